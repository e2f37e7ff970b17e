#include "data/extras/AppSettings.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <mutex>

namespace {

std::mutex settingsMutex;
bool settingsLoaded = false;
QVariantMap settings;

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

QVariantMap loadedSettings()
{
    std::lock_guard lock(settingsMutex);
    if (!settingsLoaded) {
        settings = readSettingsFile();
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
