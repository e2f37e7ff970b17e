#pragma once
// The application's own Twitter sharer: the user signs in once with user name and password, exchanged for an
// access token by xAuth (the access-token call in client-auth mode; the token is kept under "RLYTwitter", the
// password never), edits the status in `RLYTwitterForm`, and the status goes out signed with OAuth 1.0. A
// picture goes first to the image host through OAuth Echo (the host checks a verify_credentials signature made
// for it); the link the host answers is appended to the status, whose post ends the share. The first send
// after a sign-in with the "Follow" switch on also follows the product's own account.
//
// Counting: 140 characters, each link the link detector finds counting as the service's fixed link length
// (whatever it looks like in the text), and with a picture the link appended after the upload reserved too.
// Refusals are read from the service's JSON error body; an authentication error or a 401 removes the stored
// token and asks for the sign-in again. A share replayed from the offline queue (quiet) never opens a screen:
// a status that does not fit fails there.
//
// Hosts come from the settings ("TwitterAPIBaseURL", "TwitterImageHostBaseURL", "TwitterCallbackURL"): HTTPS,
// or plain HTTP on this machine for the loopback fakes. Without an image host pictures are not offered.
#include "sharing/core/RLYOAuthSharer.h"

#include <QByteArray>
#include <QImage>
#include <QList>

class RLYTwitterForm;

class RLYTwitter : public RLYOAuthSharer {
public:
    RLYTwitter();

    // ---- class values ----
    QString sharerTitle() const override { return QStringLiteral("Twitter"); }
    bool canShareURL() const override { return true; }
    bool canShareText() const override { return true; }
    // Only with an image host in the settings.
    bool canShareImage() const override;
    bool shouldSTWShorten() const override { return true; }
    bool shouldAutoShare() const override { return false; }
    // Not while the system composer's Twitter sharer can share.
    bool canShare() const override;
    // "Username", "Password" and the switch "Follow Stowly" (key "followMe", on).
    QList<RLYFormFieldSettings> authorizationFormFields() const override;
    QString authorizationFormCaption() const override;

    bool xAuth() const { return xAuth_; }
    void setXAuth(bool on) { xAuth_ = on; }

    // ---- sign-in ----
    // The login form (xAuth), or the service's page without xAuth. A quiet share cannot sign in: it fails.
    void promptAuthorization() override;
    // Starts the access-token call with the entered values; the form stays until the service answers.
    void authorizationFormValidate(const RLYFormValues& values) override;
    // After a sign-in by the login form: its "followMe" goes on the item, the form leaves, the share goes on.
    void tryPendingAction() override;

    // ---- the composer ----
    // Chooses the status by the item's type, then opens the composer (a link after a short wait).
    void show() override;
    void shortenURLFinished();
    // " <attribution>" and " #longreads" for a long read, or "".
    QString suffix() const;
    void showTwitterForm();
    // The composer's text becomes the status, then `tryToSend`.
    void sendForm(RLYTwitterForm& form, const QString& text);
    // An alert of the composer (through the sharers' alert presenter).
    void showComposerAlert(const QString& title, const QString& message);

    // Characters left of the 140: each link counts as kLinkLength, and `withImage` reserves the picture's link
    // (a blank and kLinkLength).
    static int remainingCharactersInTweetWithText(const QString& text, bool withImage = false);
    static constexpr int kLimit = 140;
    static constexpr int kLinkLength = 20;

    // ---- sending ----
    // The status is present, not empty, and fits (with the picture's link when there is a picture).
    bool validate() const;
    bool send() override;
    void stopSending() override;
    void sendStatus();
    void sendImage();
    void followMe();

    // The picture as sent: JPEG at quality 90, then 80, 70, ... while above kMaxUploadBytes, 10 at the lowest
    // (the last encoding goes whatever its size). `qualities` gets every quality tried, in order.
    static QByteArray uploadJPEG(const QImage& image, QList<int>* qualities = nullptr);
    static constexpr qsizetype kMaxUploadBytes = 700000;
    static inline const QByteArray kBoundary = QByteArrayLiteral("0xSrHyKpJzCpFxP");
    // The link an upload reply names between "<url>" and "</url>" (either written in any case); null without.
    static QString uploadedLink(const QByteArray& reply);

    // The service's addresses.
    static QUrl apiURL(const QString& path);
    static QUrl imageHostURL(const QString& path);
    static inline const QString kFollowScreenName = QStringLiteral("Stowly");

protected:
    void tokenAccessModifyParameters(OAuthParameters& parameters) override;
    void tokenCallFailed(const QString& title, const QString& message) override;

private:
    // Posts `text` as the status (with a picture: the status and the picture's link).
    void postStatus(const QString& text);
    void statusFinished(const OAuthTicket& ticket, const QByteArray& body);
    void uploadFinished(const OAuthTicket& ticket, const QByteArray& body);
    // A refused call: when the service says the token is gone ("Invalid or expired token") it is removed and
    // the user signs in again; any other refusal (a clock the service finds wrong, a signature it does not take)
    // fails with `prefix` (may be empty) and the service's message, and the token stays.
    void refused(const OAuthTicket& ticket, const QByteArray& body, const QString& call, const QString& prefix);
    // Runs a signed call; `done` runs on the main thread unless the share has ended.
    void fetch(const UrlRequest& request, void (RLYTwitter::*done)(const OAuthTicket&, const QByteArray&));
    QString status() const;

    bool xAuth_ = true;
    // The login form's values while the access-token call runs (the password only then).
    std::optional<QVariantMap> login_;
    std::shared_ptr<OAuthFetcher> call_;
};

