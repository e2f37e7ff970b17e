#pragma once
// The base of the sharers whose service signs requests with OAuth 1.0 and lets the user approve this
// application in the three-legged flow: a request token (signed with the consumer alone, carrying the callback
// address), the service's authorization page in `RLYOAuthView`, the verifier from the callback that names the
// request token, the access token, kept as this sharer's credentials ("accessKey", "accessSecret",
// "sessionHandle"), and then the share that was waiting for it.
//
// A subclass sets the consumer and the four addresses in its constructor (`setConsumer`, `setEndpoints`;
// `settingURL` reads an address from the application settings: HTTPS, or plain HTTP on this machine), adds its
// own parameters through the two hooks and signs its own calls with `signedRequest`. Every sign-in ends the
// share once when it does not succeed: a refused or failed token call is a failure with an alert, a denial
// on the page or Cancel is a cancel. Token replies are never logged (they carry the token secret).
#include "platform/net/OAuth.h"
#include "sharing/core/RLYOAuthView.h"
#include "sharing/core/RLYSharer.h"

#include <memory>

class RLYOAuthSharer : public RLYSharer, public RLYOAuthViewDelegate {
public:
    // ---- RLYSharer ----
    // A held access token, or a stored key and secret (restored into the access token).
    bool isAuthorized() override;
    // Starts the sign-in: `tokenRequest`.
    void promptAuthorization() override;
    // PendingTryToSend sends; anything else as the base does.
    void tryPendingAction() override;
    // Removes the stored token and the service's cookies for its authorization page (its own host and path).
    void logout() override;

    // ---- the flow, in order ----
    void tokenRequest();
    // The request token call ended (a ticket below 400 with a form-encoded token goes on to the page).
    void tokenRequestTicket(const OAuthTicket& ticket, const QByteArray& body);
    // Shows the authorization page for the request token.
    void tokenAuthorize();
    // A callback answers this sign-in only when it names the request token it obtained ("oauth_token", or
    // "denied" for a refusal); any other ends nothing.
    bool acceptsCallback(const RLYAuthorizeCallback& callback) const override;
    // The page's answers (RLYOAuthViewDelegate). A callback with "denied" does not go on.
    void tokenAuthorizeView(RLYOAuthView& view, bool success, const RLYAuthorizeCallback& callback,
                            const STWError& error) override;
    void tokenAuthorizeCancelledView(RLYOAuthView& view) override;
    QUrl authorizeCallbackURL() const override { return authorizeCallbackURL_; }
    // The access token call: with the request token and the verifier, or (`refresh`) with the access token and
    // its session handle.
    void tokenAccess(bool refresh = false);
    void tokenAccessTicket(const OAuthTicket& ticket, const QByteArray& body);
    void storeAccessToken();
    bool restoreAccessToken();
    // Asks for a fresh access token, then sends.
    void refreshToken();
    void deleteStoredAccessToken();

    // ---- for subclasses ----
    // A request to the service signed with the consumer and the access token.
    UrlRequest signedRequest(const QString& method, const QUrl& url, const OAuthParameters& parameters = {},
                             const QString& realm = QString()) const;
    // An address from the application settings: used when it is HTTPS, or HTTP on this machine (the loopback
    // fakes); otherwise, or without the setting, `fallback`.
    static QUrl settingURL(const QString& key, const QString& fallback);
    // Whether the sharers may call `url`: HTTPS, or plain HTTP on this machine.
    static bool isAllowedAddress(const QUrl& url);

    const OAuthCredentials& consumer() const { return consumer_; }
    const OAuthToken& requestToken() const { return requestToken_; }
    const std::optional<OAuthToken>& accessToken() const { return accessToken_; }
    QUrl requestURL() const { return requestURL_; }
    QUrl authorizeURL() const { return authorizeURL_; }
    QUrl accessURL() const { return accessURL_; }
    // The values of the callback that ended the approval.
    const RLYAuthorizeCallback& authorizeResponse() const { return authorizeResponse_; }
    // The page shown now (until it ends).
    std::shared_ptr<RLYOAuthView> authorizeView() const { return view_.lock(); }

    static inline const QString kAccessKey = QStringLiteral("accessKey");
    static inline const QString kAccessSecret = QStringLiteral("accessSecret");
    static inline const QString kSessionHandle = QStringLiteral("sessionHandle");

protected:
    void setConsumer(const QString& key, const QString& secret);
    void setEndpoints(const QUrl& requestURL, const QUrl& authorizeURL, const QUrl& accessURL,
                      const QUrl& authorizeCallbackURL);
    // Hooks, before the call is signed: the request token call carries "oauth_callback" already; the access
    // token call the verifier (or the session handle when refreshing). Twitter's xAuth fields go here.
    virtual void tokenRequestModifyParameters(OAuthParameters& parameters) { (void)parameters; }
    virtual void tokenAccessModifyParameters(OAuthParameters& parameters) { (void)parameters; }
    // The authorization page's address for the request token.
    virtual QUrl authorizePageURL() const;
    // A token call failed: the share ends with `message` for people, in an alert titled `title` ("Request Error",
    // "Access Error").
    virtual void tokenCallFailed(const QString& title, const QString& message);
    // Ends the share with a failure whose alert has its own title (the base's alert says "Error").
    void failWithAlert(const QString& title, const QString& message);
    void sharerFailedWithError(RLYSharer& sharer, const STWError& error, int should) override;

private:
    // The token of a token call's reply; nothing, with the share ended by `tokenCallFailed`, when the call
    // failed or the reply holds no token. `call` names the call in the log, `title` the alert.
    std::optional<OAuthToken> tokenFromReply(const OAuthTicket& ticket, const QByteArray& body, const QString& call,
                                             const QString& title, const QString& problem);
    void startTokenCall(const QUrl& url, const OAuthParameters& parameters, const QString& token,
                        const QString& tokenSecret, const QString& activity,
                        void (RLYOAuthSharer::*finished)(const OAuthTicket&, const QByteArray&));

    OAuthCredentials consumer_;
    QString failureTitle_; // the title of the failure alert under way
    QUrl requestURL_;
    QUrl authorizeURL_;
    QUrl accessURL_;
    QUrl authorizeCallbackURL_;
    OAuthToken requestToken_;
    std::optional<OAuthToken> accessToken_;
    RLYAuthorizeCallback authorizeResponse_;
    std::shared_ptr<OAuthFetcher> fetcher_;
    std::weak_ptr<RLYOAuthView> view_;
};
