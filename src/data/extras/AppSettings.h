#pragma once
// The application's settings file (resources/Settings.json): service hosts, service keys and secrets that are
// fixed for a build. Read once on first use; safe from any thread. A developer's run may point the site
// addresses elsewhere with $STW_SETTINGS_OVERRIDES, the path of a JSON object whose members replace the file's:
// only members the file has, only text values, and an address only when it is HTTPS or plain HTTP on this
// machine (the loopback product server writes such a file).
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
