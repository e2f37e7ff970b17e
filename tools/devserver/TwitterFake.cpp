#include "TwitterFake.h"

#include "DemoSite.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace devserver {

namespace {

ServiceReply jsonBody(const QByteArray& json)
{
    return {200, json, QStringLiteral("application/json; charset=utf-8"), {}};
}

ServiceReply empty(int status)
{
    return {status, {}, QStringLiteral("text/plain"), {}};
}

} // namespace

TwitterFake::TwitterFake() : StatusPostFake(Service::Twitter) {}

QJsonObject TwitterFake::settings(const QString& base) const
{
    std::lock_guard lock(m_mutex);
    // The consumer the application reads tweets with (an application token from oauth2/token).
    return {{"TwitterAPIBaseURL", base},
            {"TwitterConsumerKey", m_account.consumerKey},
            {"TwitterConsumerSecret", m_account.consumerSecret}};
}

QString TwitterFake::signIn() const
{
    return StatusPostFake::signIn() + QStringLiteral("; tweets are read with the demo consumer");
}

void TwitterFake::addDemoTweet()
{
    addTweet(QStringLiteral("4242"),
             QJsonDocument(QJsonObject{
                               {"id_str", "4242"},
                               {"text", "Saved three long reads for the train home. Offline at last, and the tunnel "
                                        "no longer matters."},
                               {"created_at", "Mon Dec 14 09:00:00 +0000 2026"},
                               {"user", QJsonObject{{"screen_name", "stowaway"},
                                                    {"name", "Stowaway"},
                                                    {"profile_image_url", "$BASE/profile_images/stowaway_normal.png"}}}})
                 .toJson(QJsonDocument::Compact));
    addProfileImage(QStringLiteral("stowaway_normal.png"), demo::pngImage(4242, 48, 48));
    addProfileImage(QStringLiteral("stowaway_reasonably_small.png"), demo::pngImage(4242, 128, 128));
}

ServiceReply TwitterFake::handle(const ServiceRequest& request)
{
    static const QRegularExpression image(QStringLiteral("^/profile_images/([A-Za-z0-9_.-]+)$"));
    static const QRegularExpression retweetPath(QStringLiteral(R"(^/1\.1/statuses/retweet/(\d+)\.json$)"));
    static const QRegularExpression favoritePath(QStringLiteral(R"(^/1\.1/favorites/(create|destroy)\.json$)"));
    const bool get = request.method == QLatin1String("GET");
    const bool post = request.method == QLatin1String("POST");
    if (get && request.path == QLatin1String("/1.1/statuses/show.json"))
        return show(request);
    if (const auto m = image.match(request.path); get && m.hasMatch())
        return profileImage(m.captured(1));
    if (post && request.path == QLatin1String("/oauth2/token"))
        return token(request);
    if (const auto m = retweetPath.match(request.path); post && m.hasMatch())
        return retweet(request, m.captured(1));
    if (const auto m = favoritePath.match(request.path); post && m.hasMatch())
        return favorite(request, m.captured(1) == QLatin1String("create"));
    return StatusPostFake::handle(request);
}

ServiceReply TwitterFake::show(const ServiceRequest& request)
{
    const QString authorization = request.headers.value(QStringLiteral("authorization"));
    std::lock_guard lock(m_mutex);
    ++m_shows;
    m_authorizations.append(authorization);
    if (m_rejectShows > 0) {
        --m_rejectShows;
        return empty(401);
    }
    const bool ok = authorization.startsWith(QLatin1String("Bearer "))
                        ? !m_bearer.isEmpty() && authorization == QStringLiteral("Bearer ") + m_bearer
                        : signedByAccount(request);
    if (!ok)
        return error(401, QStringLiteral("Invalid or expired token."), 89);
    const QString id = request.value(QStringLiteral("id"));
    if (!m_tweets.contains(id) || request.value(QStringLiteral("include_entities")) != QLatin1String("1"))
        return error(404, QStringLiteral("No status found with that ID."), 144);
    return jsonBody(QByteArray(m_tweets.value(id)).replace("$BASE", request.mountUrl.toUtf8()));
}

ServiceReply TwitterFake::profileImage(const QString& name)
{
    std::function<void(const QString&)> hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_profileImageHook;
    }
    if (hook)
        hook(name);
    std::lock_guard lock(m_mutex);
    ++m_imageRequests;
    if (!m_images.contains(name))
        return empty(404);
    return {200, m_images.value(name), QStringLiteral("image/png"), {}};
}

ServiceReply TwitterFake::token(const ServiceRequest& request)
{
    std::lock_guard lock(m_mutex);
    const QString expected = QStringLiteral("Basic ")
        + QString::fromLatin1((oauthEncode(m_account.consumerKey) + QLatin1Char(':') + oauthEncode(m_account.consumerSecret))
                                  .toUtf8()
                                  .toBase64());
    if (request.headers.value(QStringLiteral("authorization")) != expected
        || request.body != "grant_type=client_credentials"
        || !request.headers.value(QStringLiteral("content-type")).startsWith(QLatin1String("application/x-www-form-urlencoded")))
        return empty(403);
    ++m_tokens;
    m_bearer = QStringLiteral("token-%1").arg(m_tokens);
    return jsonBody(QJsonDocument(QJsonObject{{"token_type", "bearer"}, {"access_token", m_bearer}}).toJson(QJsonDocument::Compact));
}

ServiceReply TwitterFake::retweet(const ServiceRequest& request, const QString& id)
{
    return signedWrite(request, [&] {
        if (!m_tweets.contains(id))
            return error(404, QStringLiteral("No status found with that ID."), 144);
        if (m_retweeted.contains(id))
            return error(403, QStringLiteral("You have already retweeted this Tweet."), 327);
        m_retweeted.insert(id);
        return jsonBody("{\"id_str\":\"" + QByteArray::number(m_nextRetweetId++) + "\",\"retweeted_status\":"
                        + m_tweets.value(id) + "}");
    });
}

ServiceReply TwitterFake::favorite(const ServiceRequest& request, bool create)
{
    const QString id = request.value(QStringLiteral("id"));
    return signedWrite(request, [&] {
        if (!m_tweets.contains(id) || (!create && !m_favorited.contains(id)))
            return error(404, QStringLiteral("No status found with that ID."), 144);
        if (create && m_favorited.contains(id))
            return error(403, QStringLiteral("You have already favorited this status."), 139);
        if (create)
            m_favorited.insert(id);
        else
            m_favorited.remove(id);
        return jsonBody(m_tweets.value(id));
    });
}

ServiceReply TwitterFake::posted(const ServiceRequest& request, const QString& text, const QString& id)
{
    QJsonObject tweet{{"id_str", id}, {"text", text}};
    const QString replyTo = request.value(QStringLiteral("in_reply_to_status_id"));
    if (!replyTo.isNull())
        tweet["in_reply_to_status_id_str"] = replyTo;
    const QByteArray json = QJsonDocument(tweet).toJson(QJsonDocument::Compact);
    m_tweets.insert(id, json);
    return jsonBody(json);
}

void TwitterFake::setBearerToken(const QString& token)
{
    std::lock_guard lock(m_mutex);
    m_bearer = token;
}

QString TwitterFake::bearerToken() const
{
    std::lock_guard lock(m_mutex);
    return m_bearer;
}

void TwitterFake::addTweet(const QString& id, const QByteArray& json)
{
    std::lock_guard lock(m_mutex);
    m_tweets.insert(id, json);
}

void TwitterFake::addProfileImage(const QString& name, const QByteArray& bytes)
{
    std::lock_guard lock(m_mutex);
    m_images.insert(name, bytes);
}

int TwitterFake::profileImageCount() const
{
    std::lock_guard lock(m_mutex);
    return m_imageRequests;
}

void TwitterFake::setProfileImageHook(std::function<void(const QString&)> hook)
{
    std::lock_guard lock(m_mutex);
    m_profileImageHook = std::move(hook);
}

void TwitterFake::rejectNextShows(int count)
{
    std::lock_guard lock(m_mutex);
    m_rejectShows = count;
}

bool TwitterFake::isRetweeted(const QString& id) const
{
    std::lock_guard lock(m_mutex);
    return m_retweeted.contains(id);
}

bool TwitterFake::isFavorited(const QString& id) const
{
    std::lock_guard lock(m_mutex);
    return m_favorited.contains(id);
}

int TwitterFake::showCount() const
{
    std::lock_guard lock(m_mutex);
    return m_shows;
}

int TwitterFake::tokenCount() const
{
    std::lock_guard lock(m_mutex);
    return m_tokens;
}

QList<QString> TwitterFake::showAuthorizations() const
{
    std::lock_guard lock(m_mutex);
    return m_authorizations;
}

} // namespace devserver
