/*
 * Plays the provider's side of the three-legged sign-in in one handler that picks the step by path
 * and method. A request token is stored with its secret and callback, gains a verifier when Allow
 * is pressed, and is removed when denied or exchanged for the access token that "/1/verify" then
 * expects. Signed steps go through problem(), which also uses up the nonce, and refusals go
 * through refuse(), which keeps the reason for the test to read. One mutex guards all changing
 * state: the public methods that touch it take the lock, and the private helpers rely on handle()
 * holding it.
 */
#include "OAuthProviderFake.h"

#include "SecretLedger.h"

#include <QUrl>
#include <QUrlQuery>

namespace devserver {

namespace {

// Quotes are escaped too, so the result fits inside a double-quoted attribute as well as between
// tags.
QString htmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// Names and values are encoded one by one before joining, so a "&" or "=" inside a secret cannot
// be read as a separator.
ServiceReply formReply(const QList<QPair<QString, QString>>& fields)
{
    QStringList pairs;
    for (const auto& [name, value] : fields)
        pairs << oauthEncode(name) + QLatin1Char('=') + oauthEncode(value);
    return {200, pairs.join(QLatin1Char('&')).toUtf8(), QStringLiteral("application/x-www-form-urlencoded"), {}};
}

ServiceReply redirect(const QString& location)
{
    return {302, QByteArray(), QStringLiteral("text/plain"), {{QStringLiteral("Location"), location}}};
}

// The callback address with the fields added to its query.
QString callbackWith(const QString& callback, const QList<QPair<QString, QString>>& fields)
{
    // The callback may carry a query of its own, which stays in front: "?a=1" becomes
    // "?a=1&oauth_token=request-1&..." after Allow.
    QUrl url(callback);
    QStringList pairs;
    if (url.hasQuery())
        pairs << url.query(QUrl::FullyEncoded);
    for (const auto& [name, value] : fields)
        pairs << oauthEncode(name) + QLatin1Char('=') + oauthEncode(value);
    // The pairs are already percent-encoded, so they are set and written out in encoded form;
    // decoding in between could turn an escaped "+" or "&" into a bare one.
    url.setQuery(pairs.join(QLatin1Char('&')), QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

OAuthProviderFake::OAuthProviderFake(QString name) : m_name(std::move(name))
{
    SecretLedger::record(QStringLiteral("consumer secret"), QString::fromLatin1(kConsumerSecret));
}

void OAuthProviderFake::failPath(const QString& path, int status, const QByteArray& body)
{
    // A failure set here stays in force for each later call to the path until status 0 removes it.
    std::lock_guard lock(m_mutex);
    if (status == 0)
        m_failures.remove(path);
    else
        m_failures.insert(path, {status, body});
}

int OAuthProviderFake::verifiedCalls() const
{
    // The mutex is not recursive, so handle() reads the members directly and must not call these
    // locking accessors.
    std::lock_guard lock(m_mutex);
    return m_verified;
}

QStringList OAuthProviderFake::refusals() const
{
    std::lock_guard lock(m_mutex);
    return m_refusals;
}

QString OAuthProviderFake::accessToken() const
{
    std::lock_guard lock(m_mutex);
    return m_accessToken;
}

QString OAuthProviderFake::accessSecret() const
{
    std::lock_guard lock(m_mutex);
    return m_accessSecret;
}

// Needs m_mutex held by the caller. The reason serves both as the reply's body and as the entry in
// refusals().
ServiceReply OAuthProviderFake::refuse(int status, const QString& why)
{
    m_refusals << why;
    return {status, why.toUtf8(), QStringLiteral("text/plain"), {}};
}

// Returns an empty text when the request is properly signed for `token`. Needs m_mutex held,
// because a successful check records the nonce: sending the same request again is then refused.
QString OAuthProviderFake::problem(const ServiceRequest& request, const QString& token, const QString& tokenSecret)
{
    OAuthFields fields = request.query;
    fields += request.form;
    // The signature covers the address the client used, so the path within this fake is put back
    // behind the mount address.
    return oauthProblem(request.headers.value(QStringLiteral("authorization")), request.method,
                        request.mountUrl + request.path, fields,
                        {QString::fromLatin1(kConsumerKey), QString::fromLatin1(kConsumerSecret), token, tokenSecret},
                        &m_nonces);
}

ServiceReply OAuthProviderFake::handle(const ServiceRequest& request)
{
    std::lock_guard lock(m_mutex);
    // Comes before any other step, so a forced failure uses no nonce, issues no token and adds
    // nothing to refusals().
    if (const auto failure = m_failures.constFind(request.path); failure != m_failures.cend())
        return {failure->first, failure->second, QStringLiteral("text/plain"), {}};
    const QMap<QString, QString> header = oauthHeaderFields(request.headers.value(QStringLiteral("authorization")));

    if (request.path == QLatin1String("/oauth/request_token") && request.method == QLatin1String("POST")) {
        // No token exists yet, so the request must be signed with the consumer secret and an empty
        // token secret.
        if (const QString why = problem(request, QString(), QString()); !why.isEmpty())
            return refuse(401, why);
        const QString callback = header.value(QStringLiteral("oauth_callback"));
        if (callback.isEmpty())
            return refuse(400, QStringLiteral("no oauth_callback"));
        // The counter makes each token and secret distinct and predictable: the first are
        // "request-1" and "request secret&1=+".
        ++m_issued;
        const QString token = QStringLiteral("request-%1").arg(m_issued);
        const QString secret = QStringLiteral("request secret&%1=+").arg(m_issued);
        // The empty verifier marks the token as not yet approved; the exchange below relies on
        // that.
        m_requestTokens.insert(token, {secret, callback, QString()});
        SecretLedger::record(QStringLiteral("request token secret"), secret);
        return formReply({{QStringLiteral("oauth_token"), token},
                          {QStringLiteral("oauth_token_secret"), secret},
                          {QStringLiteral("oauth_callback_confirmed"), QStringLiteral("true")}});
    }

    if (request.path == QLatin1String("/oauth/authorize") && request.method == QLatin1String("GET")) {
        const QString token = request.value(QStringLiteral("oauth_token"));
        if (!m_requestTokens.contains(token))
            return refuse(404, QStringLiteral("unknown request token"));
        // The form's relative action resolves beside the page's own address, so the post returns
        // to this path under whatever name the fake is mounted.
        const QString page = QStringLiteral(
            "<!DOCTYPE html><html><head><meta name=\"viewport\" content=\"width=device-width\">"
            "<title>Authorize Test Reader</title><style>"
            "body{font-family:sans-serif;margin:24px;color:#222}h1{font-size:22px}"
            "button{font-size:18px;padding:12px 28px;margin:8px 8px 0 0;border-radius:6px;border:1px solid #888}"
            "#allow{background:#2a7ae2;color:white;border-color:#2a7ae2}</style></head><body>"
            "<h1>Authorize Test Reader to use your account?</h1>"
            "<p>This application will be able to post for you.</p>"
            "<form method=\"post\" action=\"authorize\">"
            "<input type=\"hidden\" name=\"oauth_token\" value=\"%1\">"
            "<button id=\"allow\" name=\"decision\" value=\"allow\">Allow</button>"
            "<button id=\"deny\" name=\"decision\" value=\"deny\">Deny</button>"
            "</form></body></html>")
                                 .arg(htmlEscaped(token));
        // The closing slash limits the cookie to addresses below this mount: for a mount path of
        // "/p" the cookie path is "/p/".
        const QString cookiePath = QUrl(request.mountUrl).path() + QLatin1Char('/');
        return {200, page.toUtf8(), QStringLiteral("text/html; charset=utf-8"),
                {{QStringLiteral("Set-Cookie"),
                  QStringLiteral("provider_session=signed-in; Path=%1; HttpOnly").arg(cookiePath)}}};
    }

    if (request.path == QLatin1String("/oauth/authorize") && request.method == QLatin1String("POST")) {
        const QString token = request.value(QStringLiteral("oauth_token"));
        auto it = m_requestTokens.find(token);
        if (it == m_requestTokens.end())
            return refuse(404, QStringLiteral("unknown request token"));
        // Any decision but "allow", a missing one included, counts as a denial.
        if (request.value(QStringLiteral("decision")) != QLatin1String("allow")) {
            // The callback is copied first because erasing the entry destroys the text that `it`
            // refers to.
            const QString callback = it->callback;
            m_requestTokens.erase(it);
            return redirect(callbackWith(callback, {{QStringLiteral("denied"), token}}));
        }
        // The space, "/" and "+" in the verifier show whether a client decodes the callback's
        // query and encodes the value again when signing.
        it->verifier = QStringLiteral("verifier %1/+").arg(token);
        if (it->callback == QLatin1String("oob")) // no callback: the user is shown the verifier as a PIN
            return {200,
                    QStringLiteral("<!DOCTYPE html><html><head><title>Your PIN</title></head><body>"
                                   "<p>Enter this PIN in the application:</p><code id=\"oauth_pin\">%1</code>"
                                   "</body></html>")
                        .arg(htmlEscaped(it->verifier))
                        .toUtf8(),
                    QStringLiteral("text/html; charset=utf-8"),
                    {}};
        return redirect(callbackWith(it->callback, {{QStringLiteral("oauth_token"), token},
                                                    {QStringLiteral("oauth_verifier"), it->verifier}}));
    }

    if (request.path == QLatin1String("/oauth/access_token") && request.method == QLatin1String("POST")) {
        // The token is looked up before the signature check, since its secret is part of the
        // signing key.
        const QString token = header.value(QStringLiteral("oauth_token"));
        const auto it = m_requestTokens.constFind(token);
        if (it == m_requestTokens.cend())
            return refuse(401, QStringLiteral("unknown request token"));
        if (const QString why = problem(request, token, it->secret); !why.isEmpty())
            return refuse(401, why);
        // The empty test matters: before approval the stored verifier is empty, and a header
        // without oauth_verifier would equal it. The nonce is already spent here, so another try
        // needs a new one.
        if (it->verifier.isEmpty() || header.value(QStringLiteral("oauth_verifier")) != it->verifier)
            return refuse(401, QStringLiteral("wrong verifier"));
        // Makes the token good for one exchange; `it` must not be used after this.
        m_requestTokens.remove(token);
        // Only the latest access token and secret are kept, so a further exchange replaces what
        // "/1/verify" compares with.
        m_accessToken = QStringLiteral("access-%1").arg(m_issued);
        m_accessSecret = QStringLiteral("access secret/%1+&=").arg(m_issued);
        SecretLedger::record(QStringLiteral("access token"), m_accessToken);
        SecretLedger::record(QStringLiteral("access token secret"), m_accessSecret);
        SecretLedger::record(QStringLiteral("session handle"), sessionHandle());
        return formReply({{QStringLiteral("oauth_token"), m_accessToken},
                          {QStringLiteral("oauth_token_secret"), m_accessSecret},
                          {QStringLiteral("oauth_session_handle"), sessionHandle()}});
    }

    if (request.path == QLatin1String("/1/verify")) {
        // Without this test the expected token and secret would both be empty, and a request
        // signed by the consumer alone would pass.
        if (m_accessToken.isEmpty())
            return refuse(401, QStringLiteral("no access token handed out"));
        if (const QString why = problem(request, m_accessToken, m_accessSecret); !why.isEmpty())
            return refuse(401, why);
        ++m_verified;
        return {200, QByteArray(R"({"ok":true})"), QStringLiteral("application/json"), {}};
    }
    return refuse(404, QStringLiteral("no such call"));
}

} // namespace devserver
