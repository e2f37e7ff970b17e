/*
 * Serves generated pictures for e-mail addresses, looked up by the digest in the path. Each known
 * digest maps to a seed from which the picture is made. A request is noted first, then meets
 * planned failures, the query check and the lookup, in that order.
 */
#include "GravatarFake.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>

namespace devserver {

GravatarFake::GravatarFake()
{
    addAddress(QLatin1String(kDemoAddress));
}

QJsonObject GravatarFake::settings(const QString& base) const
{
    // The site domain is the host alone, without scheme or port.
    return {{"GravatarBaseURL", base}, {"GravatarSiteDomain", QUrl(base).host()}};
}

QString GravatarFake::signIn() const
{
    return QStringLiteral("no sign-in: a picture for %1").arg(QLatin1String(kDemoAddress));
}

QString GravatarFake::digest(const QString& address)
{
    return QString::fromLatin1(QCryptographicHash::hash(address.trimmed().toLower().toUtf8(), QCryptographicHash::Md5).toHex());
}

void GravatarFake::addAddress(const QString& address)
{
    std::lock_guard lock(m_mutex);
    // The first address gets seed 9100, the second 9101. No seed is 0, which lets handle() read 0
    // as unknown.
    m_known.insert(digest(address), 9100 + int(m_known.size()));
}

QStringList GravatarFake::requested() const
{
    std::lock_guard lock(m_mutex);
    return m_requested;
}

ServiceReply GravatarFake::handle(const ServiceRequest& request)
{
    static const QRegularExpression path(QStringLiteral("^/avatar/([0-9a-f]{32})\\.jpg$"));
    const auto m = path.match(request.path);
    if (request.method != QLatin1String("GET") || !m.hasMatch())
        return {404, "Not found", QStringLiteral("text/plain"), {}};
    int seed = 0;
    {
        std::lock_guard lock(m_mutex);
        // Noted before any refusal, so requested() also lists unknown digests and calls that were
        // made to fail.
        m_requested << m.captured(1);
        seed = m_known.value(m.captured(1));
    }
    if (const auto failure = m_failures.take(); failure != AvatarFailures::Kind::None)
        return AvatarFailures::reply(failure);
    if (request.value(QStringLiteral("s")) != QLatin1String("640") || request.value(QStringLiteral("d")) != QLatin1String("404")
        || request.value(QStringLiteral("r")) != QLatin1String("pg"))
        return {400, "Asks for another size, default or rating", QStringLiteral("text/plain"), {}};
    if (!seed)
        return {404, "Not found", QStringLiteral("text/plain"), {}};
    return {200, avatarJpeg(seed, 640), QStringLiteral("image/jpeg"), {}};
}

} // namespace devserver
