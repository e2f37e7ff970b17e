/*
 * Both posting calls build a Post and pass it to recordAndAnnounce(), which stores it under the
 * record's mutex and then notifies observers with the mutex released. Reading and clearing use the
 * same record and mutex, so an observer may call them from its handler without deadlocking.
 */
#include "platform/foundation/Accessibility.h"

#include "platform/foundation/NotificationCenter.h"

#include <QVariantMap>

#include <mutex>

const QString kAccessibilityPostedNotification = QStringLiteral("STWAccessibilityPostedNotification");

namespace {

struct Record {
    std::mutex mutex;
    QList<Accessibility::Post> posts;
};

Record& record()
{
    static Record* const instance = new Record; // never destroyed: posts may come while the process exits
    return *instance;
}

void recordAndAnnounce(const Accessibility::Post& post)
{
    {
        Record& r = record();
        std::lock_guard lock(r.mutex);
        // Makes room before appending: at 256 entries it removes 256 - 256 + 1 = 1, so the list
        // never grows past the limit.
        if (r.posts.size() >= Accessibility::kRecordLimit)
            r.posts.remove(0, r.posts.size() - Accessibility::kRecordLimit + 1);
        r.posts.append(post);
    }
    QVariantMap userInfo{{QStringLiteral("kind"), static_cast<int>(post.kind)}};
    if (!post.announcement.isNull())
        userInfo.insert(QStringLiteral("announcement"), post.announcement);
    NotificationCenter::defaultCenter().post(kAccessibilityPostedNotification, post.argument, userInfo);
}

} // namespace

void Accessibility::postNotification(Kind kind, const void* argument)
{
    recordAndAnnounce(Post{kind, argument, QString()});
}

void Accessibility::postAnnouncement(Kind kind, const QString& text)
{
    // A null text becomes a non-null one, because recordAndAnnounce() leaves out the
    // "announcement" key for null.
    recordAndAnnounce(Post{kind, nullptr, text.isNull() ? QString(QLatin1String("")) : text});
}

QList<Accessibility::Post> Accessibility::recordedPosts()
{
    Record& r = record();
    std::lock_guard lock(r.mutex);
    return r.posts;
}

void Accessibility::clearRecordedPosts()
{
    Record& r = record();
    std::lock_guard lock(r.mutex);
    r.posts.clear();
}
