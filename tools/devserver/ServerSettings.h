#pragma once
// The keys and secrets the server shares with the client, read from the application's settings file
// (resources/Settings.json): the two consumer keys, the request-signing secret and the "getuser" hash.
#include <QString>

namespace devserver {

struct ServerSettings {
    QString phoneConsumerKey;
    QString tabletConsumerKey;
    QString signingSecret;
    QString getUserHash;

    bool isComplete() const;

    // The settings file: $STW_RESOURCES/Settings.json when that variable is set, else the build's staged
    // resources, else the source tree's resources folder.
    static QString settingsPath();
    // Reads `path` (settingsPath() when empty); on failure returns incomplete settings and sets `error`.
    static ServerSettings load(const QString& path = {}, QString* error = nullptr);
};

} // namespace devserver
