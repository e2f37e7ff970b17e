#pragma once
// What the application does with a URL another app (or the desktop, or a second start of the program) opens:
// the Facebook and Evernote sign-on returns, another app's authorization request, the answer of a reverse
// authorization, and links for the list. `classify` reads a URL into what it asks for; `openURL` acts on it.
//
// A link for the list reaches the list host as the page notification "openURL" with {"url": <text>}; while no
// list host exists it is kept as the launch URL, which the delegate hands over when the list page boots
// (`deliverLaunchedURL`). The sign-on returns and the authorization screens belong to other parts of the
// program: they are reached through the handlers set here. Main thread.
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class WebAppHostServices;

struct STWIncomingURL {
    enum class Kind {
        Ignored,                // not one of the schemes the application answers
        FacebookSignOn,         // "fb<application id>:"
        EvernoteSignOn,         // "en-<consumer key>:"
        AuthorizationRequest,   // another app asks for authorization: request token, redirect URL
        ReverseAuthorization,   // the answer of a reverse authorization: success or not
        ListLink,               // anything else of the own schemes: a link for the list
    };
    Kind kind = Kind::Ignored;
    QUrl url;
    QString requestToken;       // AuthorizationRequest; null when the query has none
    QUrl redirectURL;           // AuthorizationRequest; empty when absent or not a URL
    bool reverseSuccess = false; // ReverseAuthorization
};

class STWOpenURLHandler {
public:
    // The application's own schemes, compared exactly.
    static const QStringList& ownSchemes();

    // What `url` asks for. `facebookAppId` and `evernoteConsumerKey` empty: those returns are not recognised.
    static STWIncomingURL classify(const QUrl& url, const QString& facebookAppId, const QString& evernoteConsumerKey);

    STWOpenURLHandler();
    ~STWOpenURLHandler();

    void setFacebookAppId(const QString& id) { m_facebookAppId = id; }
    void setEvernoteConsumerKey(const QString& key) { m_evernoteConsumerKey = key; }

    // The other parts' handlers; a missing one leaves that kind of URL unanswered (with a log line).
    void setSignOnHandler(std::function<void(const STWIncomingURL&)> handler) { m_signOn = std::move(handler); }
    void setAuthorizationRequestHandler(std::function<void(const QString& requestToken, const QUrl& redirectURL)> handler)
    {
        m_authorize = std::move(handler);
    }
    // Gets the whole answer, so its state value can be checked against the exchange under way.
    void setReverseAuthorizationHandler(std::function<void(const QUrl& url)> handler) { m_reverse = std::move(handler); }
    // Where the list host comes from; by default the application delegate's `webApp()`.
    void setListHostProvider(std::function<std::shared_ptr<WebAppHostServices>()> provider)
    {
        m_listHost = std::move(provider);
    }

    // The open-URL entry: acts on the URL and answers false, as the platform's delegate does.
    bool openURL(const QUrl& url, const QString& sourceApplication = {}, const QVariant& annotation = {});

    // The link kept for the list while no list host existed; empty when none.
    QUrl launchedURL() const { return m_launchedURL; }
    void setLaunchedURL(const QUrl& url) { m_launchedURL = url; }
    // Posts the kept link to `host` as "openURL" and forgets it; false when none was kept.
    bool deliverLaunchedURL(WebAppHostServices& host);

private:
    std::shared_ptr<WebAppHostServices> listHost() const;

    QString m_facebookAppId;
    QString m_evernoteConsumerKey;
    std::function<void(const STWIncomingURL&)> m_signOn;
    std::function<void(const QString&, const QUrl&)> m_authorize;
    std::function<void(const QUrl&)> m_reverse;
    std::function<std::shared_ptr<WebAppHostServices>()> m_listHost;
    QUrl m_launchedURL;
};
