#pragma once
// Logging in to subscription sites from inside the application, so that the site's cookies are kept in the
// shared cookie jar and the downloaders fetch its pages themselves. How to log in to each supported site is
// described by login templates the server publishes ("loginlist"); a site without a template can be marked as
// logged in by hand. Main thread only.
//
// A template: "name", "host" (whose cookies prove the login), "target" and "method" of the login form, the
// field names "user", "pass" and "url", "suffix", optional "token_url" with "tokens" (field -> pattern whose
// first group is the hidden token on that page), "forceLogins" (more templates posted with the same
// credentials), and the proofs "checkPage" (pattern on the reply body) or "checkVar"/"checkVal" (a cookie of
// "host" and a pattern on its value); without either, any "Set-Cookie" in the reply proves it.
#include "data/sync/APIRequest.h"
#include "data/sync/STWRequest.h"

#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class Subscriptions : public APIRequestDelegate {
public:
    using LoginCallback = std::function<void(const QVariantList& result)>;

    // The shared instance: loads the stored templates, fetches them when none are stored, and sets the
    // automatic cookies once per installation.
    static Subscriptions* currentSubscriptions();

    void fetchLoginTemplates();
    void fetched(const APIRequestPtr& request);

    // The templates and aliases are replaced on the main thread and read from download threads too.
    QVariantMap templates() const;
    QVariantMap aliases() const;
    QVariantMap templateForHost(const QString& host) const;
    bool domainMatchesATemplate(const QString& host) const;
    bool isLoggedInToHost(const QString& host) const;
    void setLoggedIn(bool loggedIn, const QString& host);
    bool hostShouldBeSourced(const QString& host) const;
    // The host's template when it has one and the user is not logged in to it; else empty.
    QVariantMap hostShouldBePrompted(const QString& host) const;
    QVariantList templatesOrderedByName() const;

    // Posts the login (with its forced logins); on proof the host is marked logged in and `callback` runs once
    // with an empty list. Without proof the user is told and the callback does not run.
    void attemptLoginForHost(const QString& host, const QString& username, const QString& password,
                             LoginCallback callback);
    void logIntoCustomHost(const QString& host);
    void logIntoHost(const QString& host);
    void clearCookiesForHost(const QString& host);
    void extendCookiesForHost(const QString& host);
    // Forgets which sites the user logged in to (at sign-out, after the shared jar was emptied): the marks go,
    // and the automatic cookies every installation gets are set again.
    static void forgetLogins();

    // Asked to download again the items saved from a host once the user logged in to it (the offline queue
    // registers itself).
    static void setRedownloadHandler(std::function<void(const QString& host)> handler);

    // Where the templates and aliases are kept.
    static QString templatesPath();
    static QString aliasesPath();

    // How long kept cookies stay valid.
    static constexpr int kCookieLifetimeDays = 5 * 365;

private:
    Subscriptions();
    void load();
    static void autoCookies();
    // One login attempt's state, kept with the attempt: overlapping logins to two hosts never share it.
    struct LoginAttempt {
        LoginCallback callback;
        QString host;
        QVariantMap form;
        QVariantMap loginTemplate;
        int outstandingLogins = 0;
        bool loginProved = false;
    };
    using LoginAttemptPtr = std::shared_ptr<LoginAttempt>;

    void getTokens(const LoginAttemptPtr& attempt);
    void tokenCallback(const LoginAttemptPtr& attempt, const STWRequestPtr& request);
    void tryLogin(const LoginAttemptPtr& attempt, const QString& tokenText);
    void sendLoginWithTemplate(const LoginAttemptPtr& attempt, const QVariantMap& loginTemplate,
                               const QString& tokenText, bool main);
    void loginCallback(const LoginAttemptPtr& attempt, const STWRequestPtr& request);
    void forcedLoginCallback(const LoginAttemptPtr& attempt, const STWRequestPtr& request);
    void checkIfAllCallbacksAreFinished(const LoginAttemptPtr& attempt);

    mutable std::mutex tablesMutex_; // guards aliases_ and templates_
    QVariantMap aliases_;
    QVariantMap templates_;
};
