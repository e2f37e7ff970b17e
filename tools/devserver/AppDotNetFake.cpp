/*
 * Plays App.net's sign-in page and post call from memory. handle() sends the page to the base
 * class, which relies on checkConsent() to judge the request and answerTarget() to build the
 * redirect, and sends posts to post(). Tokens made by newToken() gather in m_tokens, the list
 * post() checks a bearer token against, so a token must be issued before a post can succeed.
 * Tokens, injected failures, the attempt count and accepted posts are shared state, which the post
 * call and the public accessors use under m_mutex.
 */
#include "AppDotNetFake.h"

#include "Registry.h"
#include "SecretLedger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace devserver {

namespace {

// The status goes out twice, as the HTTP status and as "code" in the body.
ServiceReply appDotNetError(int status, const QString& slug, const QString& message)
{
    return jsonReply(status, {{"meta", QJsonObject{{"code", status}, {"error_slug", slug}, {"error_message", message}}}});
}

// Why the post's link entities do not fit its text ("" when they do).
QString linkProblem(const QJsonValue& entities, qsizetype textLength)
{
    // Missing entities are fine, but a JSON null is not undefined and fails the object test below.
    if (entities.isUndefined())
        return {};
    const QJsonValue links = entities.toObject().value("links");
    if (!entities.isObject() || (!links.isUndefined() && !links.isArray()))
        return QStringLiteral("Entities must be an object of arrays.");
    for (const QJsonValue& link : links.toArray()) {
        const QJsonObject l = link.toObject();
        const QJsonValue pos = l.value("pos");
        const QJsonValue len = l.value("len");
        if (!l.value("url").isString() || !pos.isDouble() || !len.isDouble())
            return QStringLiteral("A link entity needs url, pos and len.");
        const qint64 p = qint64(pos.toDouble());
        const qint64 n = qint64(len.toDouble());
        // The end may touch the end of the text: with 10 units, pos 4 and len 6 pass, while len 7
        // reaches 11 and is refused.
        if (p < 0 || n < 1 || p + n > textLength)
            return QStringLiteral("Link entity position is out of range of the text.");
    }
    return {};
}

} // namespace

AppDotNetFake::AppDotNetFake()
    : ConsentFake(QStringLiteral("App.net"), {QStringLiteral("Write posts to your stream"),
                                              QStringLiteral("See your user name")})
{
}

QJsonObject AppDotNetFake::settings(const QString& base) const
{
    // The callback is the application's own address, the same for the service and its fake.
    return {{"AppDotNetAuthorizeURL", base + "/oauth/authenticate"},
            {"AppDotNetAPIBaseURL", base},
            {"AppDotNetClientID", QString::fromLatin1(kClientId)}};
}

QString AppDotNetFake::signIn() const
{
    return QStringLiteral("no password: Allow on the fake's page signs in as stowly_demo");
}

// The method counts for posts only: a GET on the posts path falls through to the 404.
ServiceReply AppDotNetFake::handle(const ServiceRequest& request)
{
    if (request.path == QLatin1String("/oauth/authenticate"))
        return consent(request);
    if (request.path == QLatin1String("/stream/0/posts") && request.method == QLatin1String("POST"))
        return post(request);
    return appDotNetError(404, QStringLiteral("not-found"), QStringLiteral("Not found."));
}

// The checks run in order and the first failure supplies the message; an empty message means the
// request is accepted.
AppDotNetFake::ConsentCheck AppDotNetFake::checkConsent(const ServiceRequest& request) const
{
    const QString client = request.value(QStringLiteral("client_id"));
    const QString redirect = request.value(QStringLiteral("redirect_uri"));
    if (client != QLatin1String(kClientId))
        return {client, QStringLiteral("This application is not known.")};
    if (request.value(QStringLiteral("response_type")) != QLatin1String("token"))
        return {client, QStringLiteral("This page hands out tokens only (response_type=token).")};
    // Scopes may be separated by spaces or commas, and the match is on whole names:
    // "basic,write_post" passes, "write_posts" does not.
    if (!request.value(QStringLiteral("scope")).split(QRegularExpression(QStringLiteral("[ ,]"))).contains("write_post"))
        return {client, QStringLiteral("The application must ask for the write_post scope.")};
    if (redirect != QLatin1String(kCallbackURL) && redirect != QLatin1String(kCallbackURL) + '?')
        return {client, QStringLiteral("The return address is not the one registered for this application.")};
    return {client, {}};
}

// Takes no lock itself, because issueToken() calls it with m_mutex already held. Tokens are only
// ever added, so earlier ones stay in the list.
QString AppDotNetFake::newToken()
{
    m_tokens << QStringLiteral("adn-") + randomHex(16);
    SecretLedger::record(QStringLiteral("OAuth 2 access token"), m_tokens.last());
    return m_tokens.last();
}

QString AppDotNetFake::answerTarget(const ServiceRequest& request, bool allowed)
{
    // The implicit grant answers in the fragment, with the client's "state" as it was sent.
    const QString state = request.value(QStringLiteral("state"));
    // A null state adds no field, while an empty one that is not null is echoed as "&state=".
    // Encoding keeps characters such as "&" from splitting the fragment.
    const QString stateField =
        state.isNull() ? QString() : QStringLiteral("&state=") + QString::fromLatin1(QUrl::toPercentEncoding(state));
    // The target is built from the constant, so a request whose return address ended in "?" is
    // answered at the plain callback too. A token is created only when access was allowed.
    return QLatin1String(kCallbackURL) + (allowed ? QStringLiteral("#access_token=") + newToken()
                                                  : QStringLiteral("#error=access_denied"))
           + stateField;
}

QString AppDotNetFake::issueToken()
{
    std::lock_guard lock(m_mutex);
    return newToken();
}

// A new call replaces what is left of an earlier one; the counts do not add up.
void AppDotNetFake::failNextPosts(int count, int status)
{
    std::lock_guard lock(m_mutex);
    m_failures = {count, status};
}

QList<QJsonObject> AppDotNetFake::posts() const
{
    std::lock_guard lock(m_mutex);
    return m_posts;
}

int AppDotNetFake::postAttempts() const
{
    std::lock_guard lock(m_mutex);
    return m_attempts;
}

// The order of the checks matters. The attempt is counted first, so refused posts show in
// postAttempts(). The token comes before the injected failures, so a 401 uses none of them up, and
// the failures come before the body is parsed, so a malformed body still gets the injected status.
ServiceReply AppDotNetFake::post(const ServiceRequest& request)
{
    std::lock_guard lock(m_mutex);
    ++m_attempts;
    if (!bearerMatches(request, m_tokens))
        return appDotNetError(401, QStringLiteral("not-authorized"), QStringLiteral("Call requires authentication."));
    if (const int status = m_failures.take())
        return appDotNetError(status, QStringLiteral("server-error"), QStringLiteral("Told to fail."));
    QJsonParseError parsed;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parsed);
    // Only the start of the content type is compared, which lets "application/json; charset=utf-8"
    // through.
    if (parsed.error != QJsonParseError::NoError || !doc.isObject()
        || !request.headers.value(QStringLiteral("content-type")).startsWith(QLatin1String("application/json")))
        return appDotNetError(400, QStringLiteral("invalid-request"), QStringLiteral("The body must be a JSON object."));
    const QJsonObject body = doc.object();
    const QString text = body.value("text").toString();
    if (text.trimmed().isEmpty())
        return appDotNetError(400, QStringLiteral("invalid-request"), QStringLiteral("Text is required."));
    // size() counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two.
    if (text.size() > 256)
        return appDotNetError(400, QStringLiteral("invalid-request"), QStringLiteral("Text must be 256 characters or fewer."));
    if (const QString problem = linkProblem(body.value("entities"), text.size()); !problem.isEmpty())
        return appDotNetError(400, QStringLiteral("invalid-request"), problem);
    if (body.contains("annotations") && !body.value("annotations").isArray())
        return appDotNetError(400, QStringLiteral("invalid-request"), QStringLiteral("Annotations must be an array."));
    // Reached only after every check, so posts() holds accepted bodies alone. The id is the list's
    // length after the append: the first post is "1". Entities are echoed in the answer,
    // annotations are only kept in the stored body.
    m_posts << body;
    QJsonObject data{{"id", QString::number(m_posts.size())},
                     {"text", text},
                     {"user", QJsonObject{{"username", "stowly_demo"}}}};
    if (body.contains("entities"))
        data.insert("entities", body.value("entities"));
    return jsonReply(200, {{"meta", QJsonObject{{"code", 200}}}, {"data", data}});
}

} // namespace devserver
