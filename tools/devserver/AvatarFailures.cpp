/*
 * Keeps a queue of failures that fake picture services hand out in place of their usual answers.
 * failNext() fills it, take() removes one entry per call, and reply() turns an entry into an error
 * status, false picture bytes or a dropped connection. The mutex guards the queue; the other
 * functions work from their arguments alone.
 */
#include "AvatarFailures.h"

#include "DemoSite.h"

#include <QBuffer>
#include <QImage>

namespace devserver {

void AvatarFailures::failNext(int count, Kind kind)
{
    std::lock_guard lock(m_mutex);
    // A new order replaces what is left of the last one, so a count of 0 cancels the pending
    // failures.
    m_next.clear();
    for (int i = 0; i < count; ++i)
        m_next.push_back(kind);
}

AvatarFailures::Kind AvatarFailures::take()
{
    std::lock_guard lock(m_mutex);
    if (m_next.empty())
        return Kind::None;
    const Kind kind = m_next.front();
    m_next.pop_front();
    return kind;
}

ServiceReply AvatarFailures::reply(Kind kind, const QByteArray& errorBody)
{
    ServiceReply r;
    r.contentType = QStringLiteral("text/plain");
    switch (kind) {
    case Kind::Unauthorized:
        r.status = 401;
        break;
    case Kind::NotFound:
        r.status = 404;
        break;
    case Kind::ServerError:
        r.status = 500;
        break;
    case Kind::Garbage:
        // Claims to be a picture and is not one.
        r.status = 200;
        r.contentType = QStringLiteral("image/jpeg");
        r.body = QByteArray("\xff\xd8\xff\xe0") + " this is no picture at all";
        return r;
    case Kind::Nothing:
        r.dropConnection = true;
        return r;
    case Kind::None:
        break;
    }
    // The garbage and dropped replies have returned by now, so errorBody cannot alter them.
    if (!errorBody.isEmpty()) {
        r.body = errorBody;
        r.contentType = QStringLiteral("application/json");
    } else {
        r.body = "Internal trouble, status " + QByteArray::number(r.status);
    }
    return r;
}

AvatarFailures::Kind AvatarFailures::kindNamed(const QString& name)
{
    if (name == QLatin1String("401"))
        return Kind::Unauthorized;
    if (name == QLatin1String("404"))
        return Kind::NotFound;
    if (name == QLatin1String("500"))
        return Kind::ServerError;
    if (name == QLatin1String("garbage"))
        return Kind::Garbage;
    if (name == QLatin1String("nothing"))
        return Kind::Nothing;
    // An unknown name gives None, which take() also returns for an empty queue.
    return Kind::None;
}

QByteArray avatarJpeg(int seed, int side)
{
    const QImage picture = QImage::fromData(demo::pngImage(seed, side, side), "PNG");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel, hence RGB32 first.
    picture.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 85);
    return bytes;
}

} // namespace devserver
