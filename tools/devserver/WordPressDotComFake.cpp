/*
 * Stands in for a blog service with an OAuth 2 code sign-in and one call that publishes a post.
 * Control enters through handle(), which routes on path and method. The consent page checks a
 * request with checkConsent() and takes its redirect from answerTarget(), which stores a code;
 * token() trades that code for a bearer token, and post() accepts the token and keeps the
 * submitted form. Codes, tokens, planned failures and posts are members shared between these
 * calls, so a client must go through them in that order.
 */
#include "WordPressDotComFake.h"

#include "Registry.h"
#include "SecretLedger.h"

#include <QRegularExpression>

namespace devserver {

namespace {

ServiceReply wordPressError(int status, const QString& error, const QString& message)
{
    return jsonReply(status, {{"error", error}, {"message", message}});
}

// OAuth errors name their text "error_description", whereas the REST calls use "message". The
// status is 400 for each token refusal, a wrong client secret included.
ServiceReply tokenError(const QString& error, const QString& description)
{
    return jsonReply(400, {{"error", error}, {"error_description", description}});
}

// The callback registered for the demo client: this fake's own page.
QString registeredCallback(const ServiceRequest& request)
{
    // settings() builds the same address from its `base`. The two must agree, or checkConsent()
    // refuses the application's own sign-in.
    return request.mountUrl + QStringLiteral("/callback");
}

} // namespace

WordPressDotComFake::WordPressDotComFake()
    : ConsentFake(QStringLiteral("WordPress.com"),
                  {QStringLiteral("Publish posts on your blog"), QStringLiteral("See your blog's address")})
{
    SecretLedger::record(QStringLiteral("client secret"), QString::fromLatin1(kClientSecret));
}

QJsonObject WordPressDotComFake::settings(const QString& base) const
{
    return {{"WordPressDotComAPIBaseURL", base},
            {"WordPressDotComClientID", QString::fromLatin1(kClientId)},
            {"WordPressDotComClientSecret", QString::fromLatin1(kClientSecret)},
            {"WordPressDotComCallbackURL", base + "/callback"}};
}

QString WordPressDotComFake::signIn() const
{
    return QStringLiteral("no password: Allow on the fake's page signs in to the blog stowlydemo");
}

ServiceReply WordPressDotComFake::handle(const ServiceRequest& request)
{
    // The greedy group takes whatever stands between "sites/" and "/posts/new", so a name such as
    // "stowlydemo" also reaches post(), which picks the error for it.
    static const QRegularExpression postPath(QStringLiteral("^/rest/v1/sites/(.+)/posts/new$"));
    // No method is tested here, unlike the routes below: whatever is sent to this path goes to
    // consent().
    if (request.path == QLatin1String("/oauth2/authorize"))
        return consent(request);
    if (request.path == QLatin1String("/callback") && request.method == QLatin1String("GET"))
        return callbackPage();
    if (request.path == QLatin1String("/oauth2/token") && request.method == QLatin1String("POST"))
        return token(request);
    if (const auto m = postPath.match(request.path); m.hasMatch() && request.method == QLatin1String("POST"))
        return post(request, m.captured(1));
    return wordPressError(404, QStringLiteral("unknown_endpoint"), QStringLiteral("Unknown endpoint."));
}

// An empty second field means the request is acceptable; otherwise it holds the reason for
// refusing. The client goes back in either case.
WordPressDotComFake::ConsentCheck WordPressDotComFake::checkConsent(const ServiceRequest& request) const
{
    const QString client = request.value(QStringLiteral("client_id"));
    if (client != QLatin1String(kClientId))
        return {client, QStringLiteral("This application is not known.")};
    if (request.value(QStringLiteral("response_type")) != QLatin1String("code"))
        return {client, QStringLiteral("This page hands out codes only (response_type=code).")};
    if (request.value(QStringLiteral("redirect_uri")) != registeredCallback(request))
        return {client, QStringLiteral("The return address is not the one registered for this application.")};
    return {client, {}};
}

QString WordPressDotComFake::answerTarget(const ServiceRequest& request, bool allowed)
{
    const QString redirect = request.value(QStringLiteral("redirect_uri"));
    // The client's "state" goes back as it was sent.
    QList<QPair<QString, QString>> state;
    // Tests for null rather than empty, so a value that is empty but not null is still returned to
    // the client.
    if (const QString value = request.value(QStringLiteral("state")); !value.isNull())
        state << qMakePair(QStringLiteral("state"), value);
    if (!allowed)
        return withQuery(redirect, QList<QPair<QString, QString>>{{"error", "access_denied"},
                                                                  {"error_description", "You need to log in to WordPress.com"}}
                                       + state);
    const QString code = randomHex(12);
    // The code is stored with its redirect address because token() demands the same address again.
    m_codes.insert(code, redirect);
    SecretLedger::record(QStringLiteral("authorization code"), code);
    return withQuery(redirect, QList<QPair<QString, QString>>{{"code", code}} + state);
}

QString WordPressDotComFake::issueToken()
{
    std::lock_guard lock(m_mutex);
    return newToken();
}

// Expects the caller to hold m_mutex. token() already does, so it calls this directly instead of
// issueToken(), which would lock a second time. Appending leaves earlier tokens in the list.
QString WordPressDotComFake::newToken()
{
    m_tokens << randomHex(24);
    SecretLedger::record(QStringLiteral("OAuth 2 access token"), m_tokens.last());
    return m_tokens.last();
}

void WordPressDotComFake::failNextPosts(int count, int status)
{
    // Replaces a plan that is still running; the counts do not add up.
    std::lock_guard lock(m_mutex);
    m_failures = {count, status};
}

QList<QList<QPair<QString, QString>>> WordPressDotComFake::posts() const
{
    std::lock_guard lock(m_mutex);
    return m_posts;
}

ServiceReply WordPressDotComFake::token(const ServiceRequest& request)
{
    std::lock_guard lock(m_mutex);
    if (request.value(QStringLiteral("client_id")) != QLatin1String(kClientId)
        || request.value(QStringLiteral("client_secret")) != QLatin1String(kClientSecret))
        return tokenError(QStringLiteral("invalid_client"), QStringLiteral("Unknown client_id or wrong client_secret."));
    if (request.value(QStringLiteral("grant_type")) != QLatin1String("authorization_code"))
        return tokenError(QStringLiteral("unsupported_grant_type"), QStringLiteral("Only authorization_code is supported."));
    const QString code = request.value(QStringLiteral("code"));
    if (!m_codes.contains(code))
        return tokenError(QStringLiteral("invalid_grant"), QStringLiteral("Invalid or used code."));
    if (request.value(QStringLiteral("redirect_uri")) != m_codes.value(code))
        return tokenError(QStringLiteral("invalid_request"), QStringLiteral("The redirect_uri does not match the code's."));
    // The code is spent only once each check has passed, so a request with a wrong redirect_uri
    // leaves it usable, while a second exchange after a success gets invalid_grant.
    m_codes.remove(code);
    return jsonReply(200, {{"access_token", newToken()},
                           {"token_type", "bearer"},
                           {"blog_id", QString::fromLatin1(kBlogId)},
                           {"blog_url", QString::fromLatin1(kBlogURL)},
                           {"scope", ""}});
}

ServiceReply WordPressDotComFake::post(const ServiceRequest& request, const QString& site)
{
    std::lock_guard lock(m_mutex);
    if (!bearerMatches(request, m_tokens))
        return wordPressError(403, QStringLiteral("authorization_required"),
                              QStringLiteral("An active access token must be used to publish posts."));
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    // A site that is not all digits is unknown (404), and a number other than kBlogId is a blog
    // the user may not write to (403).
    if (!number.match(site).hasMatch())
        return wordPressError(404, QStringLiteral("unknown_blog"), QStringLiteral("Unknown blog"));
    if (site != QLatin1String(kBlogId))
        return wordPressError(403, QStringLiteral("unauthorized"), QStringLiteral("User cannot publish posts"));
    // Consumed only after the token and site checks, so requests refused there do not use up a
    // planned failure. It comes before the checks of the form, so an invalid post does use one.
    if (const int status = m_failures.take())
        return status == 403 ? wordPressError(403, QStringLiteral("unauthorized"), QStringLiteral("User cannot publish posts"))
                             : wordPressError(status, QStringLiteral("http_error"), QStringLiteral("Told to fail."));
    // The empty entry lets a post without a status through; it is answered as "publish".
    static const QStringList statuses{"", "publish", "published", "private", "draft", "pending"};
    const QString status = request.value(QStringLiteral("status"));
    if (!statuses.contains(status))
        return wordPressError(400, QStringLiteral("invalid_input"), QStringLiteral("Invalid post status"));
    const QString title = request.value(QStringLiteral("title"));
    if (title.isEmpty() && request.value(QStringLiteral("content")).isEmpty())
        return wordPressError(400, QStringLiteral("invalid_input"), QStringLiteral("A post needs a title or content."));
    m_posts << request.form;
    // The id is the list's size after appending: the first stored post gets 1 and a URL ending in
    // "/?p=1". Refused posts return earlier and take no number.
    const int id = int(m_posts.size());
    return jsonReply(200, {{"ID", id},
                           {"site_ID", QString::fromLatin1(kBlogId).toLongLong()},
                           {"URL", QStringLiteral("%1/?p=%2").arg(QLatin1String(kBlogURL)).arg(id)},
                           {"status", status.isEmpty() || status.startsWith("publish") ? "publish" : status},
                           {"title", title}});
}

} // namespace devserver
