#pragma once
// The process-wide notification centre. `post` delivers synchronously on the posting thread, in the order the
// observers were added, to every observer of that name (an empty name observes every notification) whose
// sender filter is empty or equals the posted object. Block observers (`addObserverForName`) are delivered on
// the main thread: inline when the post is on the main thread, otherwise through the main queue.
//
// Removal is final: once `removeObserver` returns, the callback is never entered again, even when a post is
// in flight on another thread (removal waits for such a delivery to end; a callback may remove itself or
// others during its own delivery). So a callback must not wait for a thread that is removing it.
#include "platform/foundation/MainQueue.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct Notification {
    QString name;
    const void* object = nullptr; // identity of the sender; never dereferenced
    QVariantMap userInfo;
};

using NotificationCallback = std::function<void(const Notification&)>;

// Identifies a block observer; keep it to remove the observer.
struct NotificationToken {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const NotificationToken&) const = default;
};

class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    void post(const Notification& notification);
    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = QVariantMap());
    // Posts on the main thread on a later turn; returns at once.
    void postOnMain(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = QVariantMap());

    // `observerKey` is the observing object's identity; `sender` null observes any sender.
    void addObserver(const void* observerKey, const QString& name, const void* sender, NotificationCallback callback);
    // Removes every registration of `observerKey`, or only those for `name` (and `sender` when not null).
    void removeObserver(const void* observerKey);
    void removeObserver(const void* observerKey, const QString& name, const void* sender = nullptr);

    NotificationToken addObserverForName(const QString& name, const void* sender, NotificationCallback callback);
    void removeObserver(NotificationToken token);

private:
    struct Entry;
    void removeEntries(const std::function<bool(const Entry&)>& match);
    static void deliver(const std::shared_ptr<Entry>& entry, const Notification& notification);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    std::uint64_t nextToken_ = 1;
};

// Names of the system events the platform stand-ins post.
extern const QString UIApplicationWillResignActiveNotification;
extern const QString UIApplicationDidEnterBackgroundNotification;
extern const QString UIApplicationWillEnterForegroundNotification;
extern const QString UIApplicationDidBecomeActiveNotification;
extern const QString UIApplicationWillTerminateNotification;
extern const QString UIApplicationDidReceiveMemoryWarningNotification;
extern const QString UIKeyboardWillShowNotification;
extern const QString UIKeyboardDidShowNotification;
extern const QString UIKeyboardWillHideNotification;
extern const QString UIKeyboardDidHideNotification;
extern const QString UIKeyboardWillChangeFrameNotification;
extern const QString UIKeyboardDidChangeFrameNotification;
extern const QString UIDeviceOrientationDidChangeNotification;
extern const QString UIApplicationWillChangeStatusBarOrientationNotification;
extern const QString UIApplicationDidChangeStatusBarOrientationNotification;
extern const QString UIApplicationWillChangeStatusBarFrameNotification;
extern const QString UIApplicationDidChangeStatusBarFrameNotification;
extern const QString kReachabilityChangedNotification; // object = the reachability monitor

// userInfo keys of the keyboard notifications: the end frame (QRectF, in screen points), the animation
// duration (double, seconds) and curve (int).
extern const QString UIKeyboardFrameBeginUserInfoKey;
extern const QString UIKeyboardFrameEndUserInfoKey;
extern const QString UIKeyboardAnimationDurationUserInfoKey;
extern const QString UIKeyboardAnimationCurveUserInfoKey;
// userInfo keys of the status-bar notifications: the new orientation (int) and the new frame (QRectF).
extern const QString UIApplicationStatusBarOrientationUserInfoKey;
extern const QString UIApplicationStatusBarFrameUserInfoKey;
