#pragma once
// A small subscription site on 127.0.0.1 for login tests: a page holding a hidden form token, a login form
// that answers a correct user name, password and token with a session cookie, and "forced" login endpoints
// that only count what they receive.
//
//   test::LoginSite site("alice", "p&ss");
//   ASSERT_TRUE(site.start());
//   QVariantMap t = site.loginTemplate("Daily Paper");   // host 127.0.0.1, token page, no proof rule
//
#include "support/servers/LoopbackServer.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>

namespace test {

class LoginSite {
public:
    static constexpr char kToken[] = "tok-8f3a1c";
    static constexpr char kSessionCookie[] = "session";
    static constexpr char kSessionValue[] = "s3cret-session";

    LoginSite(const QString& username, const QString& password);

    bool start() { return http_.start(); }
    QString baseUrl() const { return http_.baseUrl(); }

    // A template for this site, host 127.0.0.1, with the token page; `forcedLogins` more templates posted
    // alongside (host "localhost").
    QVariantMap loginTemplate(const QString& name, int forcedLogins = 0) const;

    int loginCount() const { return read(logins_); }
    int forcedCount() const { return read(forced_); }
    int tokenPageCount() const { return read(tokenPages_); }
    QString lastLoginBody() const
    {
        std::lock_guard lock(mutex_);
        return lastLoginBody_;
    }

private:
    void count(int& counter)
    {
        std::lock_guard lock(mutex_);
        ++counter;
    }
    int read(const int& counter) const
    {
        std::lock_guard lock(mutex_);
        return counter;
    }

    LoopbackServer http_;
    const QString username_;
    const QString password_;
    mutable std::mutex mutex_;
    int logins_ = 0;
    int forced_ = 0;
    int tokenPages_ = 0;
    QString lastLoginBody_;
};

} // namespace test
