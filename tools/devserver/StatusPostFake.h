#pragma once
// The status posts of the social services the system composer posts to, one fake per service: Twitter
// ("/1.1/statuses/update.json", field "status"), Facebook ("/me/feed", field "message") and Sina Weibo
// ("/2/statuses/update.json", field "status"). A post needs the OAuth 1.0 signature of the service's demo
// consumer and demo account (`demoAccount`, the values `scripts/run --system-accounts` writes to the accounts
// file); anything else gets 401 with the service's error body. An empty text gets 400. `failNextPosts` makes
// the next posts fail with a given status whatever they carry.
#include "OAuthCheck.h"
#include "ServiceFake.h"

#include <QStringList>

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

    // The consumer and the account the fake accepts, with the account's name and identifier.
    struct DemoAccount {
        OAuthSecrets secrets;
        QString username;
        QString identifier;
    };
    static DemoAccount demoAccount(Service service);
    // The path and the text field of a post.
    QString postPath() const;
    QString textField() const;

    void failNextPosts(int count, int status)
    {
        std::lock_guard lock(m_mutex);
        m_failures = count;
        m_failureStatus = status;
    }
    // The texts posted, oldest first.
    QStringList posts() const
    {
        std::lock_guard lock(m_mutex);
        return m_posts;
    }
    // Why the last post was refused ("" when it was accepted).
    QString lastProblem() const
    {
        std::lock_guard lock(m_mutex);
        return m_problem;
    }

private:
    ServiceReply error(int status, const QString& message) const;

    Service m_service;
    mutable std::mutex m_mutex; // the server thread answers, the test reads
    int m_failures = 0;
    int m_failureStatus = 0;
    QStringList m_posts;
    QString m_problem;
};

} // namespace devserver
