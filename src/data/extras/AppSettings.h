#pragma once
// The application's settings file (resources/Settings.json): service hosts, service keys and secrets that are
// fixed for a build. Read once on first use; safe from any thread.
#include <QString>
#include <QVariant>
#include <QVariantMap>

class AppSettings {
public:
    // The value stored under `key`; an invalid QVariant when the file or the key is missing.
    static QVariant value(const QString& key);
    // The value as text; `fallback` when missing or not a text.
    static QString string(const QString& key, const QString& fallback = QString());
    // Every setting.
    static QVariantMap all();
    // Reads the file again (tests that change $STW_RESOURCES).
    static void reload();
};
