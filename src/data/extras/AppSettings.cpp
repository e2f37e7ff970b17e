/*
 * Serves settings from one map that is filled on first access and then kept in memory.
 * loadedSettings does this under the mutex: it reads the resource file, lays the overrides over it
 * and returns a copy, which the public readers search after the lock is released. reload just
 * drops the kept map, so the next reader pays for the file access.
 */
#include "data/extras/AppSettings.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <QUrl>

#include <mutex>

namespace {

std::mutex settingsMutex;
bool settingsLoaded = false;
QVariantMap settings;

// A file that cannot be read and one that is not a JSON object both give an empty map, so later
// lookups find nothing and callers get their fallbacks.
QVariantMap readSettingsFile()
{
    bool ok = false;
    const QByteArray bytes = Paths::readFile(Paths::resourcePath(QStringLiteral("Settings.json")), &ok);
    if (!ok) {
        qCWarning(lcData) << "cannot read Settings.json from the resources folder";
        return {};
    }
    const JsonParseResult parsed = parseJson(bytes);
    if (!parsed.ok() || parsed.value.typeId() != QMetaType::QVariantMap) {
        qCWarning(lcData) << "Settings.json is not a JSON object:" << parsed.error;
        return {};
    }
    return parsed.value.toMap();
}

bool acceptableOverride(const QString& text)
{
    if (!text.contains(QLatin1String("://")))
        return true;  // not an address (a mail address, a name)
    const QUrl url(text);
    const QString host = url.host().toLower();
    return url.isValid()
           && (url.scheme() == QLatin1String("https")
               || (url.scheme() == QLatin1String("http")
                   && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"))));
}

// The members of $STW_SETTINGS_OVERRIDES' file that may replace the settings' own.
void applyOverrides(QVariantMap& into)
{
    const QString path = qEnvironmentVariable("STW_SETTINGS_OVERRIDES");
    if (path.isEmpty())
        return;
    bool ok = false;
    const JsonParseResult parsed = parseJson(Paths::readFile(path, &ok));
    if (!ok || !parsed.ok() || parsed.value.typeId() != QMetaType::QVariantMap) {
        qCWarning(lcData) << "STW_SETTINGS_OVERRIDES is not a readable JSON object; ignored";
        return;
    }
    const QVariantMap overrides = parsed.value.toMap();
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        // A key that the settings lack gives an invalid value here, so the one type test rejects
        // unknown keys as well as entries that are not text.
        const QVariant current = into.value(it.key());
        if (current.typeId() != QMetaType::QString || it.value().typeId() != QMetaType::QString
            || !acceptableOverride(it.value().toString())) {
            qCWarning(lcData) << "settings override ignored:" << it.key();
            continue;
        }
        into.insert(it.key(), it.value());
    }
}

QVariantMap loadedSettings()
{
    std::lock_guard lock(settingsMutex);
    if (!settingsLoaded) {
        settings = readSettingsFile();
        applyOverrides(settings);
        // Set even when reading failed, so a missing file is not tried again on each lookup but
        // only after reload.
        settingsLoaded = true;
    }
    return settings;
}

} // namespace

QVariant AppSettings::value(const QString& key)
{
    return loadedSettings().value(key);
}

QString AppSettings::string(const QString& key, const QString& fallback)
{
    // A number or boolean is not converted to text; it gives the fallback.
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

QVariantMap AppSettings::all()
{
    return loadedSettings();
}

void AppSettings::reload()
{
    std::lock_guard lock(settingsMutex);
    settingsLoaded = false;
    settings.clear();
}
