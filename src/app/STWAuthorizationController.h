#pragma once
// Another app's request for access to the account: the approval page "authorize.html" shows what the app asks
// for (from the server's "oauth/request_meta") and answers with "oauth/approve_access"; the sign-in page
// "login-authorize-mobile.html" comes first when nobody is signed in or the server refuses the stored token.
// The flow then sends the user back to the other app and ends the process.
//
// The sign-in page signs the user in through the host ("authorize.logIn" with the user name, the password and a
// callback that gets whether it worked and, when not, what to tell the user); it then reports "loginComplete",
// and the approval page takes its place: the one it stood in for after a refused token, else a new one.
//
// Safety: every value sent to the server is form-encoded (a request token cannot add fields of its own); the
// only address opened at the end is the redirect the server holds for this request, and only when its scheme
// is the one registered for the asking app; the 15-second limit for the metadata is paused while the sign-in
// page stands in for the approval page.
#include "webapp/MGNAppController.h"

#include "data/sync/APIRequest.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>

class OperationQueue;

class STWAuthorizationController : public MGNAppController {
public:
    static constexpr double kMetadataTimeout = 15.0;

    // The entry from the URL scheme dispatch: the launch overlay, then the flow on the next main-queue turn.
    static void showWithRequestToken(const QString& requestToken, const QUrl& redirectURL);
    static void actuallyShowWithPageOptions(const QVariantMap& options);
    static OperationQueue* requestQueue();
    static void performAPIRequest(const APIRequestPtr& request);
    void trackAction(int code, int value = 0) const;
    virtual int statPage() const { return 2; }

    void initWithRequestToken(const QString& token, const QUrl& redirectURL);
    void load() override;
    // Loads this class's page ("authorize.html").
    virtual void loadPage();
    void loadFileNamed(const QString& name) override;
    void registerWebFunctions() override;
    void setPageOptions(const QVariantMap& options);

    // The metadata step, after the page reported ready.
    void isReady();
    virtual void fetchRequestMetadata(std::function<void(const QVariantMap& reply, const QString& error)> handler);
    // The answer: "request_token", "permission" and "approve_flag", each form-encoded. Not started.
    APIRequestPtr apiRequestToApproveAccess(bool approve, APIRequestCallback handler);
    // The form body of the answer (what `apiRequestToApproveAccess` sends).
    static QString approveAccessParams(const QString& token, const QString& permission, bool approve);
    void allowApp();
    void denyApp();
    void cancelAuth();
    bool shouldExit() const { return m_didAuth; }
    bool shouldCallRedirectURL() const;
    // The address the flow may open at its end: the server's redirect for this request, when its scheme is the
    // asking app's registered scheme; empty otherwise.
    QUrl checkedRedirectURL() const { return m_checkedRedirect; }
    // Accepts the server's redirect for the request (from the metadata or the answer) when it is an address of
    // the app's registered scheme; false otherwise.
    bool acceptServerRedirect(const QString& redirect, const QString& registeredScheme);
    void close();
    void closeAnimated(bool animated);
    void closeImmediately();
    virtual bool shouldUseMetadataTimeout() const { return true; }
    void metadataTimedOut();
    // The time limit: running, paused (while the page is off screen) and the time left.
    bool metadataTimeoutIsRunning() const { return m_timeout && m_timeout->isActive(); }
    bool metadataTimeoutIsPaused() const { return m_timeoutPaused; }

    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    QString requestToken() const { return m_requestToken; }
    void setRequestToken(const QString& token) { m_requestToken = token; }
    virtual QUrl redirectURL() const { return m_redirectURL; }
    void setRedirectURL(const QUrl& url) { m_redirectURL = url; }
    QString permission() const { return m_permission; }
    bool didAuth() const { return m_didAuth; }
    bool didRedirect() const { return m_didRedirect; }
    bool didBackground() const { return m_didBackground; }

    // Where the end of the flow goes (the application delegate's exit); tests record it.
    static void setExitHandler(std::function<void()> handler);

protected:
    void endWith(bool didAuth);
    void handleMetadataReply(const APIRequestPtr& request,
                             std::function<void(const QVariantMap& reply, const QString& error)> handler);
    void showSignInInstead();

private:
    void scheduleTimeout();
    void pauseTimeout();
    void stopTimeout();

    bool m_didAuth = false, m_didRedirect = false, m_didBackground = false;
    QString m_permission;
    QString m_requestToken;
    QUrl m_redirectURL;
    QUrl m_checkedRedirect;
    QString m_registeredScheme;
    std::unique_ptr<QTimer> m_timeout;
    qint64 m_timeoutLeftMs = 0;
    bool m_timeoutPaused = false;
    std::vector<NotificationToken> m_stateObservers;
};

class STWAuthorizationLoginController : public STWAuthorizationController {
public:
    void load() override;
    void loadPage() override;
    void loadFileNamed(const QString& name) override;
    QUrl redirectURL() const override;
    void fetchRequestMetadata(std::function<void(const QVariantMap&, const QString&)>) override {}
    void registerWebFunctions() override;
    bool shouldUseMetadataTimeout() const override { return false; }
    int statPage() const override { return 1; }

    std::function<void(const QVariantList&)> postLoginFunction() const { return m_postLogin; }
    void setPostLoginFunction(std::function<void(const QVariantList&)> fn) { m_postLogin = std::move(fn); }

    // The post-login step (the default `postLoginFunction` passes none): once the user is signed in, `approval`
    // (made and loaded now when none is given) replaces this page in its navigation stack and asks the server
    // for the request.
    void continueToApproval(std::shared_ptr<STWAuthorizationController> approval);

private:
    std::function<void(const QVariantList&)> m_postLogin;
};
