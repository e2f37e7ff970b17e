/*
 * Reads the version values from the settings and passes folder requests on to Paths and the file
 * manager.
 */
#include "data/extras/BundleHelpers.h"

#include "data/extras/AppSettings.h"
#include "data/extras/MGNFileManager.h"
#include "platform/foundation/PathString.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Values.h"

QString appShortVersion()
{
    return stringValue(AppSettings::value(QStringLiteral("CFBundleShortVersionString")));
}

// Scans from left to right and accepts the text only if the scan reaches its end: " 12 " passes,
// while "1.2" stops at the dot and gives 0.
int buildNumberFromText(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    const qsizetype digitsStart = i;
    while (i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9')
        ++i;
    // Refuses empty text and a sign with no digits after it.
    if (i == digitsStart)
        return 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i != text.size())
        return 0;
    return intValue(QVariant(text));
}

int appBuildNumber()
{
    return buildNumberFromText(stringValue(AppSettings::value(QStringLiteral("CFBundleVersion"))));
}

QString documentsDirectory()
{
    return Paths::documentsDirectory();
}

QString resourceDirectory()
{
    return Paths::resourcesDirectory();
}

bool createParentDirectories(const QString& filePath)
{
    const QString parent = deletingLastPathComponent(filePath);
    // An empty parent leaves no folder to create and counts as failure.
    if (parent.isEmpty())
        return false;
    return MGNFileManager::safeManager()->createDirectory(parent, true);
}
