/*
 * Answers profile picture requests and passes all other requests on to the status post base class.
 * Whether a token is good is decided by a callback from outside; until setTokenCheck() supplies
 * one, a picture request that no planned failure takes is refused.
 */
#include "FacebookGraphFake.h"

namespace devserver {

FacebookGraphFake::FacebookGraphFake() : StatusPostFake(Service::Facebook) {}

void FacebookGraphFake::setTokenCheck(std::function<bool(const QString&)> check)
{
    std::lock_guard lock(m_mutex);
    m_tokenCheck = std::move(check);
}

int FacebookGraphFake::pictureCount() const
{
    std::lock_guard lock(m_mutex);
    return m_pictures;
}

ServiceReply FacebookGraphFake::handle(const ServiceRequest& request)
{
    if (request.method == QLatin1String("GET") && request.path == QLatin1String("/me/picture"))
        return picture(request);
    return StatusPostFake::handle(request);
}

ServiceReply FacebookGraphFake::picture(const ServiceRequest& request)
{
    QString token = request.value(QStringLiteral("access_token"));
    const QString authorization = request.headers.value(QStringLiteral("authorization"));
    // A token in the header replaces the one from the parameter. "Bearer abc" gives "abc"; a
    // header with another scheme leaves the parameter's token in place.
    for (const QLatin1String scheme : {QLatin1String("OAuth "), QLatin1String("Bearer ")})
        if (authorization.startsWith(scheme))
            token = authorization.mid(scheme.size()).trimmed();
    std::function<bool(const QString&)> check;
    {
        std::lock_guard lock(m_mutex);
        ++m_pictures;
        // Copied under the lock and called after its release, so a check that takes locks of its
        // own never runs while m_mutex is held.
        check = m_tokenCheck;
    }
    const QByteArray invalidToken =
        R"({"error":{"message":"Error validating access token.","type":"OAuthException","code":190}})";
    // Planned failures come before the token check, so a request without a token uses one up too.
    if (const auto failure = m_pictureFailures.take(); failure != AvatarFailures::Kind::None)
        return AvatarFailures::reply(failure, failure == AvatarFailures::Kind::Unauthorized ? invalidToken : QByteArray());
    if (token.isEmpty() || !check || !check(token))
        return {400, invalidToken, QStringLiteral("application/json"), {}};
    const int width = qBound(16, request.value(QStringLiteral("width")).toInt(), 800);
    return {200, avatarJpeg(7100, width ? width : 200), QStringLiteral("image/jpeg"), {}};
}

} // namespace devserver
