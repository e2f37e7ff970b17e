/*
 * Keeps a list of observer entries and hands each posted notification to those whose filters
 * match. A post copies the matching entries under the centre's lock, releases it, then delivers
 * one by one, so callbacks run with no lock held and may post, add or remove. Two levels of
 * locking share the work: `mutex_` guards the list and the token counter, while each entry's own
 * mutex guards its removed flag and the record of threads inside its callback. Removal first takes
 * entries off the list, then marks each one and waits on that record. The string constants at the
 * end are the names and userInfo keys that posters and observers share.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

// Held by shared_ptr because a post's copied list or a queued main-thread delivery can still refer
// to an entry that has left `entries_`.
struct NotificationCenter::Entry {
    const void* observerKey = nullptr; // null for block observers
    QString name;                      // empty: every name
    const void* sender = nullptr;      // null: every sender
    NotificationCallback callback;
    bool onMain = false;
    std::uint64_t token = 0;

    // Guards `removed` and `callers`, and is released while `callback` runs. `idle` is signalled
    // each time a thread leaves the callback.
    std::mutex mutex;
    std::condition_variable idle;
    bool removed = false;
    // A thread is listed once per nested call, so a callback that posts its own notification
    // appears twice.
    std::vector<std::thread::id> callers; // threads inside `callback` right now

    // Both filters must pass: an entry with name "A" and sender null takes "A" from any object,
    // while one with an empty name and sender p takes every name, but only from p.
    bool matches(const Notification& n) const
    {
        return (name.isEmpty() || name == n.name) && (!sender || sender == n.object);
    }
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    static std::once_flag once;
    static NotificationCenter* center = nullptr;
    std::call_once(once, [] { center = new NotificationCenter; }); // lives for the process
    return *center;
}

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

// Checking `removed` and recording the caller happen under one lock, so a remover either stops
// this delivery or sees it in `callers` and waits for it. Splitting the two steps would let a
// callback start after removal had returned.
void NotificationCenter::deliver(const std::shared_ptr<Entry>& entry, const Notification& notification)
{
    const auto self = std::this_thread::get_id();
    {
        std::lock_guard lock(entry->mutex);
        if (entry->removed)
            return;
        entry->callers.push_back(self);
    }
    entry->callback(notification);
    std::lock_guard lock(entry->mutex);
    // Erases one occurrence only, so when a nested delivery ends, the outer one on the same thread
    // stays recorded.
    entry->callers.erase(std::find(entry->callers.begin(), entry->callers.end(), self));
    entry->idle.notify_all();
}

void NotificationCenter::post(const Notification& notification)
{
    // The targets are fixed here: an observer added by a callback does not get this notification,
    // and one removed before its turn is skipped by the check in `deliver`.
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry->matches(notification))
                targets.push_back(entry);
        }
    }
    const bool onMain = isMainThread();
    for (const auto& entry : targets) {
        // The lambda copies the entry pointer and the notification, since the post may return
        // before the main queue runs it. `removed` is checked again at that point, so an observer
        // removed in between is not called.
        if (entry->onMain && !onMain)
            dispatchMain([entry, notification] { deliver(entry, notification); });
        else
            deliver(entry, notification);
    }
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo)
{
    post(Notification{name, object, userInfo});
}

void NotificationCenter::postOnMain(const QString& name, const void* object, const QVariantMap& userInfo)
{
    // Observers are matched when the queued task runs, not now, so one added in the meantime is
    // also notified. The task captures `this`, so the centre must still exist by then.
    dispatchMain([this, notification = Notification{name, object, userInfo}] { post(notification); });
}

// Registrations are not merged: adding the same key and name twice means two calls per post, and
// `removeObserver` with that key drops both.
void NotificationCenter::addObserver(const void* observerKey, const QString& name, const void* sender,
                                     NotificationCallback callback)
{
    if (!observerKey || !callback)
        return;
    auto entry = std::make_shared<Entry>();
    entry->observerKey = observerKey;
    entry->name = name;
    entry->sender = sender;
    entry->callback = std::move(callback);
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

NotificationToken NotificationCenter::addObserverForName(const QString& name, const void* sender,
                                                         NotificationCallback callback)
{
    if (!callback)
        return {};
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->sender = sender;
    entry->callback = std::move(callback);
    entry->onMain = true;
    std::lock_guard lock(mutex_);
    // Counting starts at 1, which leaves 0 to mean "no token" in an empty result and in entries
    // added by key.
    entry->token = nextToken_++;
    const NotificationToken token{entry->token};
    entries_.push_back(std::move(entry));
    return token;
}

// Works in two phases: unlist under `mutex_`, then mark and wait with that lock released, because
// a callback still running may need the centre to finish. `match` runs under `mutex_`, so it must
// not call back into the centre.
void NotificationCenter::removeEntries(const std::function<bool(const Entry&)>& match)
{
    std::vector<std::shared_ptr<Entry>> removed;
    {
        std::lock_guard lock(mutex_);
        // Stable, so the remaining observers keep their delivery order: removing B from A, B, C, D
        // leaves A, C, D.
        auto keep = std::stable_partition(entries_.begin(), entries_.end(),
                                          [&](const std::shared_ptr<Entry>& e) { return !match(*e); });
        removed.assign(std::make_move_iterator(keep), std::make_move_iterator(entries_.end()));
        entries_.erase(keep, entries_.end());
    }
    // Wait out deliveries in progress on other threads; one on this thread is the caller itself.
    const auto self = std::this_thread::get_id();
    for (const auto& entry : removed) {
        std::unique_lock lock(entry->mutex);
        // Set before waiting, so that deliveries not yet begun give up and only those already
        // inside the callback are waited for.
        entry->removed = true;
        // With no callers the condition holds at once. Entries of this thread are ignored, since a
        // callback removing itself would otherwise wait for its own return.
        entry->idle.wait(lock, [&] {
            return std::all_of(entry->callers.begin(), entry->callers.end(),
                               [&](std::thread::id id) { return id == self; });
        });
    }
}

void NotificationCenter::removeObserver(const void* observerKey)
{
    if (!observerKey)
        return;
    removeEntries([&](const Entry& e) { return e.observerKey == observerKey; });
}

void NotificationCenter::removeObserver(const void* observerKey, const QString& name, const void* sender)
{
    if (!observerKey)
        return;
    // Compares with the filters given at registration, not with what they would match: removing
    // "A" leaves an entry registered under the empty name in place, though it also receives "A".
    removeEntries([&](const Entry& e) {
        return e.observerKey == observerKey && (name.isEmpty() || e.name == name) && (!sender || e.sender == sender);
    });
}

void NotificationCenter::removeObserver(NotificationToken token)
{
    // Entries added by key all carry token 0, so letting an empty token through would remove every
    // one of them.
    if (!token)
        return;
    removeEntries([&](const Entry& e) { return e.token == token.id; });
}

const QString UIApplicationWillResignActiveNotification = QStringLiteral("UIApplicationWillResignActiveNotification");
const QString UIApplicationDidEnterBackgroundNotification = QStringLiteral("UIApplicationDidEnterBackgroundNotification");
const QString UIApplicationWillEnterForegroundNotification = QStringLiteral("UIApplicationWillEnterForegroundNotification");
const QString UIApplicationDidBecomeActiveNotification = QStringLiteral("UIApplicationDidBecomeActiveNotification");
const QString UIApplicationWillTerminateNotification = QStringLiteral("UIApplicationWillTerminateNotification");
const QString UIApplicationDidReceiveMemoryWarningNotification =
    QStringLiteral("UIApplicationDidReceiveMemoryWarningNotification");
const QString UIKeyboardWillShowNotification = QStringLiteral("UIKeyboardWillShowNotification");
const QString UIKeyboardDidShowNotification = QStringLiteral("UIKeyboardDidShowNotification");
const QString UIKeyboardWillHideNotification = QStringLiteral("UIKeyboardWillHideNotification");
const QString UIKeyboardDidHideNotification = QStringLiteral("UIKeyboardDidHideNotification");
const QString UIKeyboardWillChangeFrameNotification = QStringLiteral("UIKeyboardWillChangeFrameNotification");
const QString UIKeyboardDidChangeFrameNotification = QStringLiteral("UIKeyboardDidChangeFrameNotification");
const QString UIDeviceOrientationDidChangeNotification = QStringLiteral("UIDeviceOrientationDidChangeNotification");
const QString UIApplicationWillChangeStatusBarOrientationNotification =
    QStringLiteral("UIApplicationWillChangeStatusBarOrientationNotification");
const QString UIApplicationDidChangeStatusBarOrientationNotification =
    QStringLiteral("UIApplicationDidChangeStatusBarOrientationNotification");
const QString UIApplicationWillChangeStatusBarFrameNotification =
    QStringLiteral("UIApplicationWillChangeStatusBarFrameNotification");
const QString UIApplicationDidChangeStatusBarFrameNotification =
    QStringLiteral("UIApplicationDidChangeStatusBarFrameNotification");
// The text differs from the constant's name, so use the constant rather than a literal spelled
// like it.
const QString kReachabilityChangedNotification = QStringLiteral("kNetworkReachabilityChangedNotification");

const QString UIKeyboardFrameBeginUserInfoKey = QStringLiteral("UIKeyboardFrameBeginUserInfoKey");
const QString UIKeyboardFrameEndUserInfoKey = QStringLiteral("UIKeyboardFrameEndUserInfoKey");
const QString UIKeyboardAnimationDurationUserInfoKey = QStringLiteral("UIKeyboardAnimationDurationUserInfoKey");
const QString UIKeyboardAnimationCurveUserInfoKey = QStringLiteral("UIKeyboardAnimationCurveUserInfoKey");
const QString UIApplicationStatusBarOrientationUserInfoKey =
    QStringLiteral("UIApplicationStatusBarOrientationUserInfoKey");
const QString UIApplicationStatusBarFrameUserInfoKey = QStringLiteral("UIApplicationStatusBarFrameUserInfoKey");
