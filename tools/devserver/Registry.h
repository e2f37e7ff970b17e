#pragma once
// The server-wide records kept in <data dir>/server.sqlite: accounts (credentials, access tokens, profile),
// the global item ids of URLs (one id per normalised URL, the same for every account), issued device guids,
// short links and share ids. Not thread-safe; the server serialises access.
#include "SqliteDb.h"

#include <QString>
#include <QStringList>

namespace devserver {

struct Account {
    qint64 userId = 0;
    QString username;
    QString email;
    QString accessToken;
    QString firstName;
    QString lastName;
    QString avatarUrl;
    bool hasSetAvatar = false;
    bool isValid() const { return userId > 0; }
};

class Registry {
public:
    bool open(const QString& directory);

    // Creates an account; on failure (invalid or taken name, no password) returns an invalid account and the
    // reason in `error`.
    Account createAccount(const QString& username, const QString& password, const QString& email, QString* error);
    Account accountForToken(const QString& token) const;
    Account accountForUsername(const QString& username) const;
    Account accountForUserId(qint64 userId) const;
    Account accountForEmail(const QString& email) const;
    bool checkPassword(const QString& username, const QString& password, Account* account) const;
    QStringList allAccessTokens() const;

    // Profile changes; each returns false with the reason in `error` when the change is refused.
    bool updateProfile(qint64 userId, const QString& column, const QString& value, QString* error);
    bool setPassword(qint64 userId, const QString& password);
    void setAvatar(qint64 userId, const QString& url);
    // Additional e-mail addresses of an account (unconfirmed until the owner confirms them).
    bool addAlias(qint64 userId, const QString& email, QString* error);
    bool deleteAlias(qint64 userId, const QString& email);

    // The global item id of a normalised URL, allocated on first use.
    qint64 itemIdForUrl(const QString& normalizedUrl);
    SqliteDb& db() { return db_; }

    QString issueGuid();
    QString shortCodeForUrl(const QString& url);
    QString urlForShortCode(const QString& code) const;
    qint64 nextShareId();

    static constexpr qint64 kItemIdBase = 5000000;  // far from the client's local ids (which start at 101)
    static constexpr qint64 kUserIdBase = 700000;

private:
    Account readAccount(SqliteStatement& s) const;
    SqliteDb db_;
};

// The URL as the server keys it: http(s) only, host lower-cased, fragment dropped. Empty when unusable.
QString normalizeUrl(const QString& url);

// `bytes` random bytes from the system's generator, as lower-case hex (tokens, salts, codes, sessions).
QString randomHex(int bytes);

} // namespace devserver
