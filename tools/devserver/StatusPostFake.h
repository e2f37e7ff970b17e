#pragma once
// The status posts of the social services the system composer posts to, one fake per service: Twitter
// ("/1.1/statuses/update.json", field "status"), Facebook ("/me/feed", field "message") and Sina Weibo
// ("/2/statuses/update.json", field "status"). A post needs the OAuth 1.0 signature of the account the fake
// accepts: at first the service's demo consumer and demo account (`demoAccount`, the values
// `scripts/run --system-accounts` writes to the accounts file); anything else gets 401 with the service's error
// body, and an application's bearer token, which acts for no user, 403. Each nonce is taken once, and only with a
// timestamp within 15 minutes of now (see NonceMemory): a reused nonce or an old timestamp gets 401 too. An empty
// text gets 400, the same text twice in a row 403. `failNextWrites` makes the next writes fail with a given
// status whatever they carry.
//
// Thread-safe: a test may serve the fake on its own server, whose handlers run side by side.
#include "OAuthCheck.h"
#include "ServiceFake.h"

#include <QStringList>

#include <functional>
#include <mutex>

namespace devserver {

class StatusPostFake : public ServiceFake {
public:
    enum class Service { Twitter, Facebook, SinaWeibo };
    explicit StatusPostFake(Service service);

    // The account type's name ("twitter", "facebook", "sinaweibo"), also the mount point.
    QString name() const override;
    QJsonObject settings(const QString& base) const override;
    QString signIn() const override;
    ServiceReply handle(const ServiceRequest& request) override;

    // The consumer and the account the fake accepts at first, with the account's name and identifier.
    struct DemoAccount {
        OAuthSecrets secrets;
        QString username;
        QString identifier;
    };
    static DemoAccount demoAccount(Service service);
    // The path and the text field of a post.
    QString postPath() const;
    QString textField() const;

    // The consumer and the account whose signatures the fake accepts from now on.
    void setConsumer(const QString& key, const QString& secret);
    void setUserToken(const QString& token, const QString& secret);

    // The next `count` writes (posts, and the other writes a service has) get `status` whatever they carry.
    void failNextWrites(int count, int status);
    // The service's clock runs `seconds` off the client's: timestamps farther off than its window are refused.
    void setClockSkew(qint64 seconds);
    // The texts posted, oldest first.
    QStringList posts() const;
    // {"posts": posts()}.
    QJsonObject inspection() const override;
    // Every write asked for, taken or not.
    int writeCount() const;
    // Why the last signature was refused ("" when it was accepted).
    QString lastProblem() const;

protected:
    // The service's error body; `code` is the service's own error number (0: the usual one for `status`).
    ServiceReply error(int status, const QString& message, int code = 0) const;
    // Runs a write that acts for the account: counts it, applies an injected failure, checks the account's
    // signature, then answers `apply()`. Takes the lock; `apply` runs under it.
    ServiceReply signedWrite(const ServiceRequest& request, const std::function<ServiceReply()>& apply);
    // Whether the request carries the OAuth signature of the consumer and a user token the fake accepts, with a
    // fresh nonce, which it takes (the reason kept for `lastProblem`). Under the lock.
    bool signedByAccount(const ServiceRequest& request);
    // The same for an "OAuth ..." header signed for `method` on `url` with `params` (an OAuth Echo header: none).
    bool signedByAccount(const QString& authorization, const QString& method, const QString& url,
                         const QMap<QString, QString>& params = {});
    // Whether the request is signed by `signer` with a fresh nonce, which it takes. Under the lock.
    bool signedBy(const ServiceRequest& request, const OAuthSecrets& signer);
    // The 401 for the signature refused last: a reused nonce and an old timestamp are named as the service
    // names them, anything else gets `message` (and `code`).
    ServiceReply signatureRefusal(const QString& message, int code = 0) const;
    // The secret of a user token the fake accepts besides the account's own (a null string: none). Under the lock.
    virtual QString issuedTokenSecret(const QString& token) const;
    // The answer to a post the service took, numbered `id`. Under the lock.
    virtual ServiceReply posted(const ServiceRequest& request, const QString& text, const QString& id);

    mutable std::mutex m_mutex;
    OAuthSecrets m_account;
    QString m_problem; // why the last signed call was refused

private:
    bool checkSignature(const QString& authorization, const QString& method, const QString& url,
                        const QMap<QString, QString>& params, const OAuthSecrets& signer);

    Service m_service;
    int m_failures = 0;
    int m_failureStatus = 0;
    int m_writes = 0;
    QStringList m_posts;
    NonceMemory m_nonces;
};

} // namespace devserver
