#pragma once
// Posts a link or a text to the user's Facebook timeline through the Facebook client (FacebookClient.h): the
// feed dialog, in an in-application page, with the link or the text filled in. It stands in for the system's
// Facebook composer (`RLYSocialFacebook`) and hides while that one can share.
//
// Sign-on: the session reads the stored "accessToken" and "expirationDate" (seconds since 1970, written with
// "%f"); without a valid pair the item is kept as the user default "RLYFacebookSSOShareItem" (JSON; values JSON
// cannot hold are left out) and Facebook's sign-in page opens, in an in-application page (or, with the setting
// "FacebookSignOnInBrowser" = "1", in the desktop's browser). Its return address
// "fb<application id>://authorize#access_token=..." is caught by the page's navigation hook, or arrives through
// the open-URL entry (`handleSignOnURL`): the token and expiry are stored and the share goes on to the dialog.
// The kept item waits for this sign-on only: a sign-on that fails or is refused drops it and ends the share
// (failed or cancelled); a share whose sign-in left for the browser and that finds no sign-on 0.1 s after the
// application is back in the foreground drops it and ends cancelled.
//
// The dialog's return "fbconnect://success?post_id=..." finishes the share; no post id, or Cancel, cancels it.
// Images are not offered (the dialog posts no pictures).
#include "platform/services/FacebookClient.h"
#include "sharing/core/RLYSharer.h"

#include <QList>
#include <QPair>

class RLYOAuthView;

class RLYFacebook : public RLYSharer, public FBSessionDelegate, public FBDialogDelegate {
public:
    enum FacebookAction { ActionNone = 0, ActionSignOn = 1, ActionFeedPost = 2, ActionImage = 3 };

    RLYFacebook();
    ~RLYFacebook() override;

    QString sharerTitle() const override { return QStringLiteral("Facebook"); }
    QString sharerIconName() const override { return QStringLiteral("Facebook"); }
    // No while the system's Facebook composer can share.
    bool canShare() const override;
    bool canShareURL() const override { return true; }
    bool canShareText() const override { return true; }
    // The feed dialog carries no picture: an image share would open nothing and never end.
    bool canShareImage() const override { return false; }
    bool canShareOffline() const override { return false; }
    bool shouldAutoShare() const override { return true; }
    bool shouldSTWShorten() const override { return true; }
    QList<RLYFormFieldSettings> authorizationFormFields() const override { return {}; }

    // Removes "accessToken" and "expirationDate" and the sign-in page's cookies.
    void logout() override;

    // The session, made once; every call loads the stored token and expiry into it.
    std::shared_ptr<FBSession> session();
    bool isAuthorized() override;
    // Keeps the item for this sign-on and opens Facebook's sign-in page.
    void promptAuthorization() override;
    // The feed dialog; false for an image (nothing opens).
    bool send() override;
    // The dialog's parameters for the item (in order).
    QList<QPair<QString, QString>> feedParameters();
    // The failure of an image share.
    void sendImage();

    int pendingFacebookAction() const { return pendingFacebookAction_; }
    // The sign-in page shown now (until it ends).
    std::shared_ptr<RLYOAuthView> signInPage() const { return signInPage_.lock(); }
    // The feed dialog shown now (until it ends), and its page.
    std::shared_ptr<FBDialog> dialog() const { return dialog_; }
    std::shared_ptr<RLYOAuthView> dialogPage() const { return dialogPage_.lock(); }

    // FBSessionDelegate.
    void fbDidLogin() override;
    void fbDidNotLogin(bool cancelled) override;

    // FBDialogDelegate.
    void dialogDidComplete(FBDialog& dialog) override;
    void dialogDidNotComplete(FBDialog& dialog) override;
    void dialogDidFailWithError(FBDialog& dialog, const QString& message) override;

    // ---- shared with the application shell and the avatar sources ----
    static inline const QString kAccessToken = QStringLiteral("accessToken");
    static inline const QString kExpirationDate = QStringLiteral("expirationDate");
    static inline const QString kShareItemDefault = QStringLiteral("RLYFacebookSSOShareItem");
    static inline const QStringList kPermissions{QStringLiteral("publish_stream")};

    // The Facebook application id (setting "FacebookAppID").
    static QString appId();
    // The schemes of the sign-on and dialog returns, for the web engine (call before the application object).
    static QStringList returnSchemes();
    // A session for the application id and Facebook's pages (setting "FacebookDialogBaseURL"), without a token.
    static std::shared_ptr<FBSession> makeSession(std::weak_ptr<FBSessionDelegate> delegate = {});
    // Loads the stored token and expiry into `session` (a missing expiry reads as 0: not valid).
    static void loadStoredCredentials(FBSession& session);
    // Stores the session's token and expiry under this sharer's id.
    static void storeCredentials(const FBSession& session);
    // The item's JSON for the user default: the item's dictionary without the values JSON cannot hold.
    static QByteArray waitingItemJson(const RLYItem& item);
    // The item kept for a sign-on, or null.
    static std::shared_ptr<RLYItem> waitingItem();
    // The share waiting for its sign-on now, or null.
    static std::shared_ptr<RLYFacebook> waitingForSignOn();

    // A sign-on return from outside (the open-URL entry): to the share that waits for it, else to a new session
    // whose token is stored and which shares the kept item. False for an address that is no sign-on return.
    static bool handleSignOnURL(const QUrl& url);

private:
    void showSignInPage(const QUrl& url);
    void showDialogPage(const std::shared_ptr<FBDialog>& dialog);
    void signInPageReturned(const QUrl& url, bool loadFailed, const STWError& error);
    // Ends the wait for the sign-on: the kept item goes, the foreground check stops.
    void stopWaiting();
    void enteredForeground();

    std::shared_ptr<FBSession> session_;
    int pendingFacebookAction_ = ActionNone;
    std::weak_ptr<RLYOAuthView> signInPage_;
    std::shared_ptr<FBDialog> dialog_;
    std::weak_ptr<RLYOAuthView> dialogPage_;
    bool waiting_ = false;
};
