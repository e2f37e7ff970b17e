/*
 * Plays Tumblr's OAuth 1.0 sign-in and its two API calls from memory. A client gets a request
 * token, has it allowed on the consent page, trades it with the verifier for an access token, then
 * signs its user/info and post calls with that. signatureProblem checks the signed calls: it picks
 * the secrets by the kind of signer and takes the nonce, and its result stays in m_problem for
 * lastProblem. handle() takes no lock; the handlers of signed calls and the test controls lock
 * m_mutex themselves, and signatureProblem and newAccessToken rely on their callers holding it.
 */
#include "TumblrFake.h"

#include "Registry.h"
#include "SecretLedger.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace devserver {

namespace {

// A client must expect two shapes of response: an empty array here, an object in tumblrOk. The
// status goes out twice, as the HTTP status and in meta.
ServiceReply tumblrError(int status, const QString& msg, const QString& detail)
{
    return jsonReply(status, {{"meta", QJsonObject{{"status", status}, {"msg", msg}}},
                              {"response", QJsonArray{}},
                              {"errors", QJsonArray{QJsonObject{{"title", msg}, {"detail", detail}}}}});
}

ServiceReply tumblrOk(int status, const QString& msg, const QJsonObject& response)
{
    return jsonReply(status, {{"meta", QJsonObject{{"status", status}, {"msg", msg}}}, {"response", response}});
}

ServiceReply refusedText(const QString& why)
{
    return {401, why.toUtf8(), QStringLiteral("text/plain; charset=utf-8"), {}};
}


} // namespace

const QStringList& TumblrFake::blogs()
{
    // userInfo marks the first host as the primary blog, so the order matters; post() compares a
    // host with these exactly, case included.
    static const QStringList hosts{QStringLiteral("stowly-demo.tumblr.com"), QStringLiteral("longreads-demo.tumblr.com")};
    return hosts;
}

QString TumblrFake::Post::value(const QString& name) const
{
    // The first of several fields with the same name wins; a missing name gives a null string.
    for (const auto& f : fields)
        if (f.first == name)
            return f.second;
    return {};
}

TumblrFake::TumblrFake()
    : ConsentFake(QStringLiteral("Tumblr"), {QStringLiteral("Post to your blogs"), QStringLiteral("See your blogs' names")})
{
    SecretLedger::record(QStringLiteral("consumer secret"), QString::fromLatin1(kConsumerSecret));
}

QJsonObject TumblrFake::settings(const QString& base) const
{
    return {{"TumblrWebBaseURL", base},
            {"TumblrAPIBaseURL", base},
            {"TumblrConsumerKey", QString::fromLatin1(kConsumerKey)},
            {"TumblrConsumerSecret", QString::fromLatin1(kConsumerSecret)},
            {"TumblrCallbackURL", base + "/callback"}};
}

QString TumblrFake::signIn() const
{
    return QStringLiteral("no password: Allow on the fake's page signs in as stowly-demo, with two blogs");
}

ServiceReply TumblrFake::handle(const ServiceRequest& request)
{
    static const QRegularExpression postPath(QStringLiteral("^/v2/blog/([A-Za-z0-9.-]+)/post$"));
    if (request.path == QLatin1String("/oauth/authorize"))
        return consent(request);
    if (request.path == QLatin1String("/callback") && request.method == QLatin1String("GET"))
        return callbackPage();
    if (request.path == QLatin1String("/oauth/request_token"))
        return requestToken(request);
    if (request.path == QLatin1String("/oauth/access_token"))
        return accessToken(request);
    if (request.path == QLatin1String("/v2/user/info"))
        return userInfo(request);
    // Only a POST reaches post(); another method on that path ends at the 404 below, while
    // user/info answers a wrong method itself with 405.
    if (const auto m = postPath.match(request.path); m.hasMatch() && request.method == QLatin1String("POST"))
        return post(request, m.captured(1));
    return tumblrError(404, QStringLiteral("Not Found"), QStringLiteral("Not found."));
}

QString TumblrFake::signatureProblem(const ServiceRequest& request, Signer signer)
{
    const QMap<QString, QString> params = oauthRequestFields(request);
    const QString token = params.value(QStringLiteral("oauth_token"));
    OAuthSecrets secrets{QString::fromLatin1(kConsumerKey), QString::fromLatin1(kConsumerSecret), {}, {}};
    // The token is looked up before the signature is checked, because its secret is part of the
    // signing key. For Signer::Consumer both token values stay empty.
    if (signer == Signer::RequestToken) {
        if (!m_requestTokens.find(token))
            return QStringLiteral("unknown request token");
        secrets.token = token;
        secrets.tokenSecret = m_requestTokens.secret(token);
    } else if (signer == Signer::AccessToken) {
        if (!m_accessTokens.contains(token))
            return QStringLiteral("unknown access token");
        secrets.token = token;
        secrets.tokenSecret = m_accessTokens.value(token);
    }
    // The signature over the address the client used: this fake's mount point, without the query.
    // The query's and the form's own fields (names may repeat); the check adds the header's.
    const QString problem = oauthProblem(request.headers.value(QStringLiteral("authorization")), request.method,
                                         request.mountUrl + request.path, request.query + request.form, secrets);
    if (!problem.isEmpty())
        return problem;
    // The nonce is taken last, so a request with a bad signature doesn't use it up and the same
    // nonce can still come with a good one. take() gives the reason for a refusal, which becomes
    // this method's result.
    return m_nonces.take(params.value(QStringLiteral("oauth_nonce")), params.value(QStringLiteral("oauth_timestamp")));
}

ServiceReply TumblrFake::requestToken(const ServiceRequest& request)
{
    std::lock_guard lock(m_mutex);
    m_problem = signatureProblem(request, Signer::Consumer);
    if (!m_problem.isEmpty())
        return refusedText(m_problem);
    // Read only once the signature holds. An absent callback and oob both lead to the fake's own
    // page; another value goes to issue() as sent.
    const QString callback = oauthRequestFields(request).value(QStringLiteral("oauth_callback"));
    return m_requestTokens.issue(callback.isEmpty() || callback == QLatin1String("oob") ? request.mountUrl + "/callback"
                                                                                        : callback);
}

TumblrFake::ConsentCheck TumblrFake::checkConsent(const ServiceRequest& request) const
{
    if (!m_requestTokens.awaitsConsent(request.value(QStringLiteral("oauth_token"))))
        return {QString::fromLatin1(kConsumerKey),
                QStringLiteral("This request has expired or was already answered. Go back to Stowly and try again.")};
    return {QString::fromLatin1(kConsumerKey), {}};
}

QString TumblrFake::answerTarget(const ServiceRequest& request, bool allowed)
{
    return m_requestTokens.answer(request.value(QStringLiteral("oauth_token")), allowed);
}

OAuthSecrets TumblrFake::newAccessToken()
{
    // Called with m_mutex held. Tokens add up in m_accessTokens: a new sign-in leaves the earlier
    // ones working.
    const QString token = randomHex(16);
    m_accessTokens.insert(token, randomHex(20));
    SecretLedger::record(QStringLiteral("access token"), token);
    SecretLedger::record(QStringLiteral("access token secret"), m_accessTokens.value(token));
    return {QString::fromLatin1(kConsumerKey), QString::fromLatin1(kConsumerSecret), token, m_accessTokens.value(token)};
}

OAuthSecrets TumblrFake::issueAccessToken()
{
    std::lock_guard lock(m_mutex);
    return newAccessToken();
}

ServiceReply TumblrFake::accessToken(const ServiceRequest& request)
{
    std::lock_guard lock(m_mutex);
    m_problem = signatureProblem(request, Signer::RequestToken);
    if (!m_problem.isEmpty())
        return refusedText(m_problem);
    const QMap<QString, QString> params = oauthRequestFields(request);
    const QString token = params.value(QStringLiteral("oauth_token"));
    // The signature has passed and its nonce is spent by now, so another try after a wrong
    // verifier needs a fresh nonce. The reason is put in m_problem here, since signatureProblem
    // left that empty.
    if (!m_requestTokens.redeem(token, params.value(QStringLiteral("oauth_verifier")))) {
        m_problem = QStringLiteral("Invalid oauth_verifier");
        return refusedText(m_problem);
    }
    const OAuthSecrets account = newAccessToken();
    return formReply(200, {{"oauth_token", account.token}, {"oauth_token_secret", account.tokenSecret}});
}

ServiceReply TumblrFake::userInfo(const ServiceRequest& request)
{
    std::lock_guard lock(m_mutex);
    // Checked before the signature, so a wrong method leaves the nonce unused and m_problem as it
    // was.
    if (request.method != QLatin1String("GET"))
        return tumblrError(405, QStringLiteral("Method Not Allowed"), QStringLiteral("user/info is read with GET."));
    m_problem = signatureProblem(request, Signer::AccessToken);
    // The client learns only of a nonce problem; the other reasons become one general text, and
    // the exact one stays in m_problem.
    if (!m_problem.isEmpty())
        return tumblrError(401, QStringLiteral("Not Authorized"),
                           m_problem == QLatin1String("Invalid / used nonce") ? m_problem
                                                                              : QStringLiteral("Could not authenticate with OAuth."));
    QJsonArray list;
    for (const QString& host : m_withoutBlogs ? QStringList() : blogs()) {
        // stowly-demo.tumblr.com gives stowly-demo. The primary flag is worked out before append,
        // while the list is still empty for the first blog, so just that one is primary.
        const QString blog = host.section('.', 0, 0);
        list.append(QJsonObject{{"name", blog},
                                {"title", blog},
                                {"url", "https://" + host + "/"},
                                {"primary", list.isEmpty()}});
    }
    return tumblrOk(200, QStringLiteral("OK"),
                    {{"user", QJsonObject{{"name", "stowly-demo"}, {"following", 0}, {"likes", 0}, {"blogs", list}}}});
}

ServiceReply TumblrFake::post(const ServiceRequest& request, const QString& blog)
{
    std::lock_guard lock(m_mutex);
    m_problem = signatureProblem(request, Signer::AccessToken);
    if (!m_problem.isEmpty())
        return tumblrError(401, QStringLiteral("Not Authorized"),
                           m_problem == QLatin1String("Invalid / used nonce") ? m_problem
                                                                              : QStringLiteral("Could not authenticate with OAuth."));
    if (!blogs().contains(blog))
        return tumblrError(404, QStringLiteral("Not Found"), QStringLiteral("No such blog."));
    // Comes before the field checks, so a blog told to fail gives its status even for an
    // incomplete post. A blog that is not in the map gives 0, which means no failure.
    if (const int status = m_failingBlogs.value(blog); status)
        return tumblrError(status, QStringLiteral("Error"), QStringLiteral("The blog is told to fail."));
    const QString type = request.value(QStringLiteral("type"));
    // The empty entry admits a post without a state, since a null QString equals an empty one.
    static const QStringList states{"", "published", "queue", "private", "draft"};
    if (!(type == QLatin1String("link") && !request.value(QStringLiteral("url")).isEmpty())
        && !(type == QLatin1String("text") && !request.value(QStringLiteral("body")).isEmpty()))
        return tumblrError(400, QStringLiteral("Bad Request"), QStringLiteral("A link needs a url, a text a body."));
    if (!states.contains(request.value(QStringLiteral("state"))))
        return tumblrError(400, QStringLiteral("Bad Request"), QStringLiteral("Unknown state."));
    m_posts.append({blog, request.form.isEmpty() ? request.query : request.form});
    // The post is already in the list, so the first one gets id 9000001.
    return tumblrOk(201, QStringLiteral("Created"), {{"id", 9000000 + m_posts.size()}});
}

void TumblrFake::failBlog(const QString& host, int status)
{
    std::lock_guard lock(m_mutex);
    if (status)
        m_failingBlogs.insert(host, status);
    else
        m_failingBlogs.remove(host);
}

void TumblrFake::setWithoutBlogs(bool without)
{
    std::lock_guard lock(m_mutex);
    m_withoutBlogs = without;
}

QList<TumblrFake::Post> TumblrFake::posts() const
{
    std::lock_guard lock(m_mutex);
    return m_posts;
}

QString TumblrFake::lastProblem() const
{
    std::lock_guard lock(m_mutex);
    return m_problem;
}


QJsonObject TumblrFake::inspection() const
{
    QJsonArray posts;
    // posts() locks and returns a copy, so this method takes no lock itself. The this-> is needed
    // because the local array hides the method.
    for (const Post& post : this->posts()) {
        QJsonArray fields;
        for (const auto& [field, value] : post.fields)
            fields.append(QJsonArray{field, isSecretField(field) ? QStringLiteral("(hidden)") : value});
        posts.append(QJsonObject{{"blog", post.blog}, {"fields", fields}});
    }
    return {{QStringLiteral("posts"), posts}};
}

} // namespace devserver
