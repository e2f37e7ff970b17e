#pragma once
// Screen-reader posts. There is no screen reader to drive here, so each post is recorded (the latest ones,
// in order) for callers and tests to read, and announced on the notification centre as
// kAccessibilityPostedNotification (on the posting thread; userInfo "kind" as an integer and "announcement"
// for announcements; the notification's object is the post's argument). Safe from any thread.
#include <QList>
#include <QString>

extern const QString kAccessibilityPostedNotification;

class Accessibility {
public:
    enum class Kind {
        ScreenChanged = 1, // a new screen: the reader starts on `argument` (or the first element)
        LayoutChanged,     // part of the screen changed: the reader moves to `argument` when given
        Announcement,      // a text to speak
        PageScrolled,      // a scroll by pages, with a text describing the new position
    };

    struct Post {
        Kind kind = Kind::ScreenChanged;
        const void* argument = nullptr; // identity of the element; never dereferenced
        QString announcement;
    };

    // The number of posts kept; older ones are dropped first.
    static constexpr qsizetype kRecordLimit = 256;

    static void postNotification(Kind kind, const void* argument = nullptr);
    static void postAnnouncement(Kind kind, const QString& text);

    // The recorded posts, oldest first.
    static QList<Post> recordedPosts();
    static void clearRecordedPosts();
};
