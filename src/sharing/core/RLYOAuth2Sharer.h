#pragma once
// The base of the sharers whose service hands out an OAuth 2.0 bearer token on its own page: the page is
// `RLYOAuthView`, the token is this sharer's credential "accessToken" (Keychain), and logout removes it with the
// service's cookies for its authorization page (its own host and path), so the next sign-in is asked again.
//
// A subclass sets its client and addresses in its constructor (`setClient`, `setEndpoints`; addresses come from
// the settings through `RLYOAuthSharer::settingURL`: HTTPS, or plain HTTP on this machine), gives the page's
// address (`authorizePageURL`) and takes the callback's values in `authorizationReturned`: an implicit grant
// finds the token in the fragment, a code grant exchanges the query's code with a token call. Every sign-in
// sends an unguessable `state` of its own (`authorizationState`, in the page's address); only a callback that
// returns it ends the sign-in, any other ends nothing (see RLYOAuthView). A load failure on
// the page, or a callback without values, ends the share with a clear error and nothing stored; Cancel on the
// page cancels. Token replies are never logged.
#include "sharing/core/RLYOAuthView.h"
#include "sharing/core/RLYSharer.h"

class RLYOAuth2Sharer : public RLYSharer, public RLYOAuthViewDelegate {
public:
    // ---- RLYSharer ----
    // A stored access token.
    bool isAuthorized() override;
    // Opens the authorization page (offline: the base's alert; a quiet replay: a failure asking for sign-in).
    void promptAuthorization() override;
    // The page is the sign-in: there is no login form.
    QList<RLYFormFieldSettings> authorizationFormFields() const override { return {}; }
    // Removes every stored credential (`credentialKeys`) and the service's cookies.
    void logout() override;

    // ---- RLYOAuthViewDelegate ----
    QUrl authorizeCallbackURL() const override { return authorizeCallbackURL_; }
    // The callback returns this sign-in's `state`.
    bool acceptsCallback(const RLYAuthorizeCallback& callback) const override;
    void tokenAuthorizeView(RLYOAuthView& view, bool success, const RLYAuthorizeCallback& callback,
                            const STWError& error) override;
    void tokenAuthorizeCancelledView(RLYOAuthView& view) override;

    // The stored bearer token (a null text when there is none).
    QString accessToken() const;
    // The value of the "Authorization" header field for the stored token.
    QString bearerAuthorization() const;
    // The page shown now (until it ends).
    std::shared_ptr<RLYOAuthView> authorizeView() const { return view_.lock(); }
    // The `state` of the sign-in under way: 128 random bits in hexadecimal, new for every page shown.
    QString authorizationState() const { return state_; }

    QString clientID() const { return clientID_; }
    QString clientSecret() const { return clientSecret_; }
    QUrl authorizeURL() const { return authorizeURL_; }
    QUrl accessTokenURL() const { return accessTokenURL_; }

    static inline const QString kAccessToken = QStringLiteral("accessToken");

protected:
    void setClient(const QString& clientID, const QString& clientSecret);
    void setEndpoints(const QUrl& authorizeURL, const QUrl& accessTokenURL, const QUrl& authorizeCallbackURL);
    // The keys of this sharer's credentials.
    virtual QStringList credentialKeys() const { return {accessTokenKey()}; }
    // The credential key of the access token.
    virtual QString accessTokenKey() const { return kAccessToken; }
    // The page `promptAuthorization` shows for `url`.
    virtual std::shared_ptr<RLYOAuthView> makeAuthorizeView(const QUrl& url);
    // The authorization page's address with the client's parameters, `authorizationState` among them.
    virtual QUrl authorizePageURL() const = 0;
    // The page ended on the callback with values: the subclass stores the token (or asks for it) and goes on.
    virtual void authorizationReturned(const RLYAuthorizeCallback& callback) = 0;
    // "client_id=...&..." with every value percent-escaped, in the given order.
    static QUrl withQuery(const QUrl& url, const QList<QPair<QString, QString>>& pairs);
    // Stores the token; an empty token is not stored (false).
    bool storeAccessToken(const QString& token);
    // Starts a POST to `url` with a form (`params`) or a byte body (`body`, of `contentType`), carrying the stored
    // token when `withToken`; `finished` runs on the main thread while this sharer lives. Held as `request`.
    void startRequest(const QUrl& url, const QString& params, const QByteArray& body, const QString& contentType,
                      bool withToken, std::function<void(RLYRequest&)> finished);

private:
    QString clientID_;
    QString clientSecret_;
    QUrl authorizeURL_;
    QUrl accessTokenURL_;
    QUrl authorizeCallbackURL_;
    QString state_;
    std::weak_ptr<RLYOAuthView> view_;
};
