#pragma once
// A stand-in for the Facebook client library: a session (an application id, an access token and its expiry),
// its sign-on, and its dialogs. Only what the program calls is here.
//
// Sign-on: `authorize` leaves for Facebook's sign-in page ("<dialog base>/dialog/oauth"), which returns to the
// address "fb<application id>://authorize#access_token=...&expires_in=..." (or "...?error=..." when the user
// said no). Whoever sees that address (a page's navigation hook, the open-URL entry) hands it to
// `handleOpenURL`, which keeps the token and tells the session delegate. Where the page shows is the owner's
// choice (`setAuthorizeOpener`); without an opener the desktop's browser opens it.
//
// Dialogs: `dialog` makes a dialog page ("<dialog base>/dialog/<action>?..." with the token and the return
// address "fbconnect://success") and hands it to the owner's dialog opener to show. The page's navigation hook
// asks `FBDialog::isReturnURL` and hands the return to `FBDialog::finish`: a post id completes the dialog,
// no post id (or Facebook's cancel code) cancels it, another error code fails it.
//
// Tokens never reach a log. Main thread.
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class FBDialog;

class FBSessionDelegate {
public:
    virtual ~FBSessionDelegate() = default;
    // The session holds a valid token now.
    virtual void fbDidLogin() = 0;
    // The sign-on ended without a token: the user said no (`cancelled`) or the return carried no token.
    virtual void fbDidNotLogin(bool cancelled) = 0;
    virtual void fbDidLogout() {}
};

class FBDialogDelegate {
public:
    virtual ~FBDialogDelegate() = default;
    virtual void dialogDidComplete(FBDialog& dialog) = 0;
    virtual void dialogDidNotComplete(FBDialog& dialog) = 0;
    virtual void dialogDidFailWithError(FBDialog& dialog, const QString& message) = 0;
    // A link tapped inside the dialog may open in the desktop's browser.
    virtual bool dialogShouldOpenURLInExternalBrowser(FBDialog&, const QUrl&) { return true; }
};

class FBDialog : public std::enable_shared_from_this<FBDialog> {
public:
    FBDialog(QString action, QUrl url, std::weak_ptr<FBDialogDelegate> delegate);

    QString action() const { return action_; }
    // The dialog page's address.
    QUrl url() const { return url_; }
    // The post id a completed feed dialog returned (empty before).
    QString postId() const { return postId_; }
    bool hasEnded() const { return ended_; }

    // Whether `url` is a dialog's return ("fbconnect:"). Decides from the address alone.
    static bool isReturnURL(const QUrl& url);
    // Ends the dialog with its return address; tells the delegate once.
    void finish(const QUrl& returnURL);
    // The user closed the page.
    void cancel();
    // The page could not be shown or loaded.
    void fail(const QString& message);

private:
    template <typename Report>
    void end(Report report);

    QString action_;
    QUrl url_;
    std::weak_ptr<FBDialogDelegate> delegate_;
    QString postId_;
    bool ended_ = false;
};

class FBSession {
public:
    // `dialogBaseURL`: where Facebook's pages are ("https://www.facebook.com").
    FBSession(QString appId, QUrl dialogBaseURL, std::weak_ptr<FBSessionDelegate> delegate = {});

    QString appId() const { return appId_; }
    QUrl dialogBaseURL() const { return dialogBaseURL_; }
    void setDelegate(std::weak_ptr<FBSessionDelegate> delegate) { delegate_ = std::move(delegate); }

    QString accessToken() const { return accessToken_; }
    void setAccessToken(const QString& token) { accessToken_ = token; }
    QDateTime expirationDate() const { return expirationDate_; }
    void setExpirationDate(const QDateTime& date) { expirationDate_ = date; }
    // A token, and an expiry after now.
    bool isSessionValid() const;

    // "fb<application id>" (lower case, as addresses are compared).
    QString returnScheme() const { return returnSchemeFor(appId_); }
    static QString returnSchemeFor(const QString& appId);
    // The schemes whose addresses end a sign-on or a dialog: the web engine must know them before it starts.
    static QStringList returnSchemes(const QString& appId);
    // The sign-on's return address, "fb<application id>://authorize".
    QUrl authorizeReturnURL() const;
    // Whether `url` is this session's sign-on return. Decides from the address alone.
    bool isAuthorizeReturnURL(const QUrl& url) const;

    // The sign-in page's address for `permissions`.
    QUrl authorizeURL(const QStringList& permissions) const;
    // Opens the sign-in page: through the opener when one is set, else in the desktop's browser.
    void authorize(const QStringList& permissions);
    void setAuthorizeOpener(std::function<void(const QUrl&)> opener) { authorizeOpener_ = std::move(opener); }

    // Takes a sign-on return: keeps the token and its expiry ("expires_in" seconds from now; none or 0 is a
    // token that does not expire) and tells the delegate. False for an address that is no return of this session.
    bool handleOpenURL(const QUrl& url);
    // Forgets the token and tells the delegate.
    void logout();

    // Makes the dialog `action` with `params` and hands it to the dialog opener; without an opener the dialog
    // fails at once.
    std::shared_ptr<FBDialog> dialog(const QString& action, const QList<QPair<QString, QString>>& params,
                                     std::weak_ptr<FBDialogDelegate> delegate);
    void setDialogOpener(std::function<void(const std::shared_ptr<FBDialog>&)> opener) { dialogOpener_ = std::move(opener); }

    // The expiry a sign-on without a limit gets.
    static QDateTime distantFuture();

private:
    QString appId_;
    QUrl dialogBaseURL_;
    std::weak_ptr<FBSessionDelegate> delegate_;
    QString accessToken_;
    QDateTime expirationDate_;
    std::function<void(const QUrl&)> authorizeOpener_;
    std::function<void(const std::shared_ptr<FBDialog>&)> dialogOpener_;
};
