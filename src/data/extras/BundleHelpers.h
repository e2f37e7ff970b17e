#pragma once
// The application's bundle values (from the settings file) and folders.
#include <QString>

// The application's short version ("CFBundleShortVersionString").
QString appShortVersion();
// The build number ("CFBundleVersion") when the whole text is one integer; otherwise 0.
int appBuildNumber();
// Reads a build-number text: white space, an optional sign, digits, white space and nothing else; else 0.
int buildNumberFromText(const QString& text);
// The Documents folder.
QString documentsDirectory();
// The read-only resources folder.
QString resourceDirectory();
// Creates the folder that would hold `filePath` (with every missing folder above it); whether that worked.
bool createParentDirectories(const QString& filePath);
