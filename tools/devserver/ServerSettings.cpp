/*
 * Finds the settings JSON and copies four text members out of it. load chooses the path, reads and
 * parses the file, then asks isComplete whether anything is missing. The caller gets an object
 * back in every case and tells failure by isComplete or by the error text.
 */
#include "ServerSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace devserver {

bool ServerSettings::isComplete() const
{
    return !phoneConsumerKey.isEmpty() && !tabletConsumerKey.isEmpty() && !signingSecret.isEmpty()
           && !getUserHash.isEmpty();
}

QString ServerSettings::settingsPath()
{
    const QString fromEnv = qEnvironmentVariable("STW_RESOURCES");
    QStringList candidates;
    if (!fromEnv.isEmpty())
        candidates << fromEnv + "/Settings.json";
#ifdef STW_DEVSERVER_RESOURCES_DIR
    candidates << QStringLiteral(STW_DEVSERVER_RESOURCES_DIR "/Settings.json");
#endif
#ifdef STW_DEVSERVER_SOURCE_RESOURCES_DIR
    candidates << QStringLiteral(STW_DEVSERVER_SOURCE_RESOURCES_DIR "/Settings.json");
#endif
    // The first file that exists wins, so an environment folder without a Settings.json falls
    // through to the compiled-in folders.
    for (const QString& candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    // With no file found the first candidate is still returned, so that load's error names a
    // concrete path.
    return candidates.isEmpty() ? QString() : candidates.first();
}

ServerSettings ServerSettings::load(const QString& path, QString* error)
{
    ServerSettings settings;
    const QString file = path.isEmpty() ? settingsPath() : path;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read the settings file %1").arg(file);
        return settings;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parseError);
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("the settings file %1 is not a JSON object: %2").arg(file, parseError.errorString());
        return settings;
    }
    const QJsonObject o = doc.object();
    settings.phoneConsumerKey = o.value("ConsumerKeyPhone").toString();
    settings.tabletConsumerKey = o.value("ConsumerKeyTablet").toString();
    settings.signingSecret = o.value("APISigningSecret").toString();
    settings.getUserHash = o.value("GetUserHash").toString();
    // A member that is absent or not text reads as an empty string and is reported here; the
    // members that were found are still returned.
    if (!settings.isComplete() && error)
        *error = QStringLiteral("the settings file %1 lacks a consumer key, the signing secret or the getuser hash")
                     .arg(file);
    return settings;
}

} // namespace devserver
