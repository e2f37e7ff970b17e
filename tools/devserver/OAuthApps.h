#pragma once
// Other apps that ask for access to an account, in <data dir>/server.sqlite beside the accounts: the apps the
// server knows (id, name, URL scheme, the permission they ask for), the request tokens issued to them (each
// with its redirect address, answered once by the account's owner), the one-time codes of reverse
// authorization, and the grants (an access token of the app for one account). Not thread-safe; the server
// serialises access.
#include "SqliteDb.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace devserver {

struct RequestToken {
    QString token;
    qint64 appId = 0;
    QString redirectUri;
    QString permission;
    int state = 0;  // 0 waiting for an answer, 1 approved, 2 denied
    bool isValid() const { return appId > 0; }
};

class OAuthApps {
public:
    explicit OAuthApps(SqliteDb& db);
    bool createTables();

    // A new app; its id (0 when the name is empty).
    qint64 registerApp(const QString& name, const QString& urlScheme, const QString& permission);
    QJsonObject appJson(qint64 appId) const;  // {"app_id", "name", "scheme", "permission"}; empty when unknown
    // A request token for the app, answered later at `redirectUri`; empty when the app is unknown or the address
    // is no absolute URL.
    QString issueRequestToken(qint64 appId, const QString& redirectUri);
    RequestToken requestToken(const QString& token) const;
    // Records the owner's answer to a waiting request (and the grant when approved); false when the token is
    // unknown or already answered.
    bool answer(const QString& token, qint64 userId, bool approve);
    bool hasGrant(qint64 appId, qint64 userId) const;
    // A one-time code for reverse authorization of the app for the account; empty when the app is unknown.
    QString issueCode(qint64 appId, qint64 userId);
    // The apps the account has authorised: [{"id", "name", "scheme"?}], by name.
    QJsonArray grantedApps(qint64 userId) const;

private:
    SqliteDb& db_;
};

} // namespace devserver
