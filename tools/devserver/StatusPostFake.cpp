/*
 * Plays the status-posting endpoint of Twitter, Facebook or Sina Weibo, so that the application
 * can post without the real service. A request to the right path goes from handle() into
 * signedWrite(), which takes the lock, counts the write, applies an ordered failure, checks the
 * OAuth signature and only then runs the callback that stores the text. Refusals inside
 * signedWrite() leave their reason in m_problem, and error() shapes the answer as the chosen
 * service would. The mutex guards the account, posts, counters and nonces; the signature helpers
 * take no lock themselves and count on the caller holding it.
 */
#include "StatusPostFake.h"

#include "SecretLedger.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace devserver {

namespace {

// What sets the services apart: the mount point, the setting that points the application at it, the post's
// path and its text field.
struct ServiceTraits {
    const char* name;
    const char* setting;
    const char* path;
    const char* field;
};

const ServiceTraits& serviceTraits(StatusPostFake::Service service)
{
    static const ServiceTraits twitter{"twitter", "TwitterAPIBaseURL", "/1.1/statuses/update.json", "status"};
    static const ServiceTraits facebook{"facebook", "FacebookGraphBaseURL", "/me/feed", "message"};
    static const ServiceTraits weibo{"sinaweibo", "SinaWeiboAPIBaseURL", "/2/statuses/update.json", "status"};
    switch (service) {
    case StatusPostFake::Service::Twitter:
        return twitter;
    case StatusPostFake::Service::Facebook:
        return facebook;
    case StatusPostFake::Service::SinaWeibo:
        break;
    }
    // Sina Weibo is handled after the switch, so that the function returns a value on every path.
    return weibo;
}

// The secrets of a consumer and an account a fake accepts (the keys are no secrets).
void recordAccount(const OAuthSecrets& account)
{
    SecretLedger::record(QStringLiteral("consumer secret"), account.consumerSecret);
    SecretLedger::record(QStringLiteral("access token"), account.token);
    SecretLedger::record(QStringLiteral("access token secret"), account.tokenSecret);
}

} // namespace

// The account comes from the parameter, not from m_service, so the initialisation order of the two
// members does not matter.
StatusPostFake::StatusPostFake(Service service) : m_account(demoAccount(service).secrets), m_service(service)
{
    recordAccount(m_account);
}

QString StatusPostFake::name() const
{
    return QString::fromLatin1(serviceTraits(m_service).name);
}

QJsonObject StatusPostFake::settings(const QString& base) const
{
    return {{QString::fromLatin1(serviceTraits(m_service).setting), base}};
}

QString StatusPostFake::signIn() const
{
    return QStringLiteral("system account %1 (scripts/run --system-accounts)").arg(demoAccount(m_service).username);
}

StatusPostFake::DemoAccount StatusPostFake::demoAccount(Service service)
{
    // The service name keeps the credentials of the fakes apart: Twitter's consumer key is
    // "demo-twitter-consumer" and its token "demo-twitter-token". The user name is the same for
    // the three services.
    const QString name = QString::fromLatin1(serviceTraits(service).name);
    return {{QStringLiteral("demo-%1-consumer").arg(name), QStringLiteral("demo-%1-consumer-secret").arg(name),
             QStringLiteral("demo-%1-token").arg(name), QStringLiteral("demo-%1-token-secret").arg(name)},
            QStringLiteral("stowly_demo"),
            QStringLiteral("demo-%1-account").arg(name)};
}

QString StatusPostFake::postPath() const
{
    return QString::fromLatin1(serviceTraits(m_service).path);
}

QString StatusPostFake::textField() const
{
    return QString::fromLatin1(serviceTraits(m_service).field);
}

void StatusPostFake::setConsumer(const QString& key, const QString& secret)
{
    std::lock_guard lock(m_mutex);
    m_account.consumerKey = key;
    m_account.consumerSecret = secret;
    // Records the new secret along with the unchanged token secrets of the account.
    recordAccount(m_account);
}

void StatusPostFake::setUserToken(const QString& token, const QString& secret)
{
    std::lock_guard lock(m_mutex);
    m_account.token = token;
    m_account.tokenSecret = secret;
    recordAccount(m_account);
}

void StatusPostFake::failNextWrites(int count, int status)
{
    std::lock_guard lock(m_mutex);
    // Replaces what is left of an earlier order instead of adding to it. With count 2, the next
    // two writes get the given status and the third is checked normally.
    m_failures = count;
    m_failureStatus = status;
}

QStringList StatusPostFake::posts() const
{
    std::lock_guard lock(m_mutex);
    return m_posts;
}

int StatusPostFake::writeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

QString StatusPostFake::lastProblem() const
{
    std::lock_guard lock(m_mutex);
    return m_problem;
}

ServiceReply StatusPostFake::error(int status, const QString& message, int code) const
{
    switch (m_service) {
    case Service::Twitter:
        // A code of 0 means the caller has none, so one is derived from the status: 401 gives 32,
        // 403 gives 220, anything else 131.
        if (!code)
            code = status == 401 ? 32 : status == 403 ? 220 : 131;
        return jsonReply(status, {{"errors", QJsonArray{QJsonObject{{"code", code}, {"message", message}}}}});
    case Service::Facebook:
        return jsonReply(status, {{"error", QJsonObject{{"message", message}, {"type", "OAuthException"}}}});
    case Service::SinaWeibo:
        break;
    }
    return jsonReply(status, {{"error", message}, {"error_code", code ? code : status == 401 ? 21301 : 10001}});
}

namespace {

// The query and form fields of a request, which its signature covers.
QMap<QString, QString> signedFields(const ServiceRequest& request)
{
    // The map holds one value per name. The form is read after the query, so its value wins when a
    // name occurs in both.
    QMap<QString, QString> params;
    for (const auto* fields : {&request.query, &request.form})
        for (const auto& f : *fields)
            params.insert(f.first, f.second);
    return params;
}

} // namespace

bool StatusPostFake::signedByAccount(const ServiceRequest& request)
{
    // The address the client signed: this fake's mount point as it addressed it, without the query.
    return signedByAccount(request.headers.value(QStringLiteral("authorization")), request.method,
                           request.mountUrl + request.path, signedFields(request));
}

// Checks against the given signer alone, without the lookup of issued tokens that
// signedByAccount() does.
bool StatusPostFake::signedBy(const ServiceRequest& request, const OAuthSecrets& signer)
{
    return checkSignature(request.headers.value(QStringLiteral("authorization")), request.method,
                          request.mountUrl + request.path, signedFields(request), signer);
}

bool StatusPostFake::signedByAccount(const QString& authorization, const QString& method, const QString& url,
                                     const QMap<QString, QString>& params)
{
    // A copy, so that an issued token can stand in for this one check while the consumer key and
    // secret stay those of the account.
    OAuthSecrets signer = m_account;
    const QString token = oauthHeaderFields(authorization).value(QStringLiteral("oauth_token"));
    if (token != m_account.token) {
        // A null secret means the token was not issued. The signer then stays the fake's own
        // account, whose token differs from the one sent.
        if (const QString secret = issuedTokenSecret(token); !secret.isNull()) {
            signer.token = token;
            signer.tokenSecret = secret;
        }
    }
    return checkSignature(authorization, method, url, params, signer);
}

bool StatusPostFake::checkSignature(const QString& authorization, const QString& method, const QString& url,
                                    const QMap<QString, QString>& params, const OAuthSecrets& signer)
{
    // Overwrites the reason of the previous request; an empty string means the signature is
    // accepted.
    m_problem = oauthProblem(authorization, method, url, params, signer);
    if (m_problem.isEmpty()) {
        const QMap<QString, QString> fields = oauthHeaderFields(authorization);
        // The nonce is taken only after the signature has passed, so a wrongly signed request does
        // not use one up.
        m_problem = m_nonces.take(fields.value(QStringLiteral("oauth_nonce")), fields.value(QStringLiteral("oauth_timestamp")));
    }
    return m_problem.isEmpty();
}

QString StatusPostFake::issuedTokenSecret(const QString&) const
{
    // Knows no issued tokens: the null string makes signedByAccount() keep to the account's own
    // token.
    return {};
}

void StatusPostFake::setClockSkew(qint64 seconds)
{
    std::lock_guard lock(m_mutex);
    m_nonces.setSkew(seconds);
}

ServiceReply StatusPostFake::signatureRefusal(const QString& message, int code) const
{
    // Reads the reason checkSignature() has just left in m_problem, so it must run before anything
    // else changes that. The code 0 for the other services lets error() choose: Sina Weibo answers
    // a 401 with 21301.
    if (m_problem == NonceMemory::usedNonce())
        return error(401, m_problem, m_service == Service::Twitter ? 32 : 0);
    if (m_problem == NonceMemory::staleTimestamp())
        return error(401, m_problem + '.', m_service == Service::Twitter ? 135 : 0);
    // A token the service does not know (revoked, or never handed out): Twitter says it is gone.
    if (m_problem == QLatin1String("wrong token") && m_service == Service::Twitter)
        return error(401, QStringLiteral("Invalid or expired token."), 89);
    return error(401, message, code);
}

ServiceReply StatusPostFake::signedWrite(const ServiceRequest& request, const std::function<ServiceReply()>& apply)
{
    std::lock_guard lock(m_mutex);
    // Counted before any check, so writeCount() includes refused writes while posts() holds only
    // the accepted ones.
    ++m_writes;
    // Ordered failures come before the signature check, so a badly signed write uses one up as
    // well.
    if (m_failures > 0) {
        --m_failures;
        m_problem = QStringLiteral("told to fail");
        return error(m_failureStatus, QStringLiteral("Internal error."), m_service == Service::Twitter ? 131 : 0);
    }
    // An application's token acts for no user.
    if (request.headers.value(QStringLiteral("authorization")).startsWith(QLatin1String("Bearer "))) {
        m_problem = QStringLiteral("an application token");
        // Without a code, error() turns this 403 into Twitter's 220.
        return error(403, QStringLiteral("Your credentials do not allow access to this resource."));
    }
    if (!signedByAccount(request))
        return signatureRefusal(QStringLiteral("Could not authenticate you."));
    // The callback runs with m_mutex held, which is why the one in handle() uses m_posts directly.
    return apply();
}

ServiceReply StatusPostFake::posted(const ServiceRequest&, const QString& text, const QString& id)
{
    switch (m_service) {
    case Service::Twitter:
        return jsonReply(200, {{"id_str", id}, {"text", text}});
    case Service::Facebook:
        return jsonReply(200, {{"id", id}});
    case Service::SinaWeibo:
        break;
    }
    return jsonReply(200, {{"idstr", id}, {"text", text}});
}

ServiceReply StatusPostFake::handle(const ServiceRequest& request)
{
    // Such a request never reaches signedWrite(): it is not counted, uses up no ordered failure
    // and leaves m_problem as it was.
    if (request.method != QLatin1String("POST") || request.path != postPath()) {
        std::lock_guard lock(m_mutex);
        return error(404, QStringLiteral("Sorry, that page does not exist"), m_service == Service::Twitter ? 34 : 0);
    }
    return signedWrite(request, [&] {
        const QString text = request.value(textField());
        // Trimming serves only this test; the text is stored and compared as it was sent.
        if (text.trimmed().isEmpty()) {
            m_problem = QStringLiteral("empty text");
            return error(400, QStringLiteral("Missing status"), m_service == Service::Twitter ? 170 : 0);
        }
        // Only the latest post counts: A, A is refused, but A, B, A is accepted.
        if (!m_posts.isEmpty() && m_posts.last() == text) {
            m_problem = QStringLiteral("a duplicate");
            return error(403, QStringLiteral("Status is a duplicate."), m_service == Service::Twitter ? 187 : 0);
        }
        m_posts << text;
        // The size is read after the append, so the first post gets the id 700000000001 and later
        // ones count up.
        return posted(request, text, QString::number(700000000000 + m_posts.size()));
    });
}

QJsonObject StatusPostFake::inspection() const
{
    // posts() takes the lock and returns a copy, so no lock is needed here.
    return {{QStringLiteral("posts"), QJsonArray::fromStringList(posts())}};
}

} // namespace devserver
