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
    // Additional e-mail addresses of an account (unconfirmed until the owner confirms them). An address is an
    // account's only once confirmed: `accountForEmail` and the "in use" checks see confirmed ones alone, and an
    // unconfirmed one goes to whoever added it last.
    bool addAlias(qint64 userId, const QString& email, QString* error);
    // A new main address for the account: it waits, as an unconfirmed alias, until its confirmation link is
    // followed, and then replaces the account's address. The in-use checks of addAlias hold.
    bool requestPrimaryAddress(qint64 userId, const QString& email, QString* error);
    // Whether `email` waits for confirmation on another account than `userId`, its link still current.
    bool isPendingElsewhere(const QString& email, qint64 userId) const;
    bool deleteAlias(qint64 userId, const QString& email);
    // The account's additional addresses, sorted, each with whether it is confirmed.
    struct Alias {
        QString email;
        bool confirmed = false;
    };
    QList<Alias> aliasesOf(qint64 userId) const;
    // The account that added `email` and has not confirmed it (invalid when none).
    Account accountForUnconfirmedAlias(const QString& email) const;
    bool isUnconfirmedAliasOf(qint64 userId, const QString& email) const;
    // True when the account has an address: its own, or a confirmed alias.
    bool hasAddress(qint64 userId) const;

    // Shares waiting for their recipient's address: to an unconfirmed address (held under that address) or to an
    // account without one (held under "noemail").
    struct HeldShare {
        qint64 id = 0;
        QString email;
        qint64 toUserId = 0;
        qint64 fromUserId = 0;
        QString url, title, comment, quote;
        qint64 timeShared = 0;
    };
    void holdShare(const HeldShare& share);
    QList<HeldShare> heldSharesFor(qint64 toUserId) const;
    // Removes and answers the account's held shares under `email`.
    QList<HeldShare> takeHeldShares(qint64 toUserId, const QString& email);

    // Confirmation mails: a single-use link, valid for `kConfirmationSeconds`, recorded as a mail to the address.
    struct Mail {
        QString to, subject, body, link;
        qint64 time = 0;
    };
    static constexpr qint64 kConfirmationSeconds = 7 * 86400;
    QString issueConfirmation(qint64 userId, const QString& email);
    QList<Mail> mailsFor(qint64 userId) const;
    // Every mail sent, newest first (the server's outbox).
    QList<Mail> allMails() const;
    // Confirms the address of a token that is unused and current; false otherwise (then nothing changes).
    bool redeemConfirmation(const QString& token, qint64* userId, QString* email);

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

// The address test the client applies before it sends an address (the trimmed text; the last part two to six
// letters, case-insensitive), so that the server refuses what the client would.
bool isEmailAddress(const QString& text);

// What a product server takes of the text people give it. Each check answers the message shown when it refuses,
// or an empty string.
struct Limits {
    static constexpr int kMaxNameLength = 100;      // first and last name, each
    static constexpr int kMinPasswordLength = 6;
    static constexpr int kMaxPasswordLength = 200;
    static constexpr int kMaxCommentLength = 5000;  // a share's comment
    static constexpr int kMaxQuoteLength = 10000;   // a share's quote
    static constexpr int kMaxRecipients = 2000;     // the people one share goes to
    static QString checkName(const QString& name);
    static QString checkPassword(const QString& password);
    // Text shown to others: no control, format (zero-width, direction) or unassigned characters.
    static bool hasInvisibleControls(const QString& text, bool allowLineBreaks);
};

// The URL as the server keys it: http(s) only, host lower-cased, fragment dropped. Empty when unusable.
QString normalizeUrl(const QString& url);

// `bytes` random bytes from the system's generator, as lower-case hex (tokens, salts, codes, sessions).
QString randomHex(int bytes);

} // namespace devserver
