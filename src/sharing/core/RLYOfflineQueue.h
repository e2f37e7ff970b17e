#pragma once
// The offline share queue: a share that needs the network but is started offline is kept on disk, in the
// folder "RLY" of the caches folder, and sent again when the network returns.
//   - "RLYOfflineQueue.plist": an array, in the order queued, of {"item": the item's property-list form,
//     "sharer": the sharer id, "uid": the entry's id}; written durably (written, synced, renamed into place);
//   - one spooled file per image or file share, named by its uid: the image as JPEG (quality 100) or the bytes;
//   - "RLYOfflineQueue.states": the entries' states, one line "<state> <uid>" appended (one write) for each
//     change: "sending" before each send, "done" once the replay had an outcome, "waiting" when it is to be
//     tried again; an entry without a line waits, and the last line of an entry counts. Done entries leave the
//     list in batches (with their spooled files), and the states file is then written anew with the lines that
//     still matter; until then a "done" line keeps them from being sent again, even across a crash. A kill can
//     only leave a send in doubt whose entry is marked sending: only those can go twice, and a service that
//     takes the share's key (`RLYSharer::shareKey`, the uid) takes them once.
// A replay whose failure may pass (no answer, a time-out, 5xx, 429) keeps its entry and is tried again after a
// growing wait; a definite refusal (the service says the request is wrong, the sign-in is gone) ends it, and
// the user is told which share failed and why, once, before its entry goes. Only sharers that queue are
// replayed. Each replay is an operation (`RLYOfflineSharer`) on the queue's own operation queue; the sharer runs
// quietly on the main thread while the operation waits for its outcome, at most `replayWait` seconds (then its
// calls are stopped before the entry can be sent again). Everything but the replay's waiting runs on the main
// thread.
#include "data/services/RLYItem.h"
#include "platform/foundation/Operation.h"
#include "sharing/core/RLYSharer.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <optional>

class OperationQueue;
class QThread;

class RLYOfflineQueue {
public:
    // The queue folder (made when missing) and the list file's path.
    static QString offlineQueuePath();
    static QString offlineQueueListPath();
    // The path of an entry's spooled file; empty when `uid` is not a plain file name.
    static QString spoolPath(const QString& uid);

    // An entry's state, as the states file tells (see above), and that file's path.
    enum class EntryState { Waiting, Sending, Done };
    static EntryState entryState(const QString& uid);
    static QString statesPath();
    // The last state of each entry the states file names.
    static QHash<QString, EntryState> readStates();

    // The stored list: an empty list when there is none; nothing when the file is there but cannot be read.
    // A list that does not parse whole (cut short, written by something else) keeps the entries that can be
    // read: they are written back as the list and the rest is logged.
    static std::optional<QVariantList> getOfflineQueueList();
    // Writes the list durably; false (and a log line) when it could not be written.
    static bool saveOfflineQueueList(const QVariantList& list);
    // Queues the share: spools its image or data, then appends the entry. False, with nothing left behind,
    // when anything could not be written. Main thread.
    static bool addToOfflineQueue(const RLYItem& item, const QString& sharerId);
    // Starts the replay of every waiting entry whose wait is over, when connected. Entries without a sharer id,
    // that cannot be read, or that name a sharer that never queues (templates, apps, mail) are dropped with
    // their files and logged; entries naming a sharer this program does not have are kept and logged. Main
    // thread.
    static void flushOfflineQueue();
    // At launch: removes the files of the queue folder that no entry names (a spooled file whose entry was never
    // written, a write cut short), then flushes now and kFlushAfterReconnect seconds after each time
    // the network comes back. Main thread.
    static void startFlushing();
    // Removes the queue folder with everything in it and stops the replays under way (at sign-out: the next
    // user must not send these shares).
    static void removeQueue();
    // The uids being replayed now, or done and waiting to leave the list.
    static QSet<QString> entriesInFlight();
    // The operation queue of the replays.
    static OperationQueue& operationQueue();

    // How a replay ended.
    enum class ReplayEnd {
        Sent,      // the service took it
        Refused,   // a definite refusal: the user is told, then the entry goes
        TryLater,  // the failure may pass: the entry waits, a growing wait, for its next try
        NotTried,  // nothing was sent (offline, its sharer missing): the entry waits for the next flush
    };
    // An entry's replay has ended (`generation`: the queue's when the replay began; a replay of a queue removed
    // since changes nothing). For a refusal, `sharerTitle`, `share` and `why` say what failed. Main thread.
    static void replayEnded(const QString& uid, quint64 generation, ReplayEnd end, const QString& sharerTitle = {},
                            const QString& share = {}, const QString& why = {});
    // Removes the done entries from the list, with their spooled files, and writes the states file anew.
    static void removeReportedEntries();
    static quint64 generation();

    // The uid of a new entry: "<sharer id>-<type>-<seconds since 1970>-<random signed 32-bit>".
    static QString makeUid(const QString& sharerId, int shareType);
    // The wait before the next try of an entry whose replay failed in a way that may pass, `attempts` times.
    static double retryWait(int attempts);
    // The longest wait of a replay for its outcome; zero restores kReplayWait.
    static void setReplayWait(double seconds);
    static double replayWait();

    static constexpr double kReplayWait = 120;
    static constexpr double kFlushAfterReconnect = 2;
    static constexpr double kFirstRetryWait = 30;
    static constexpr double kLongestRetryWait = 3600;
    // Done entries leave the list together: at most this many, at most this many seconds after the first.
    static constexpr int kRemovalBatch = 64;
    static constexpr double kRemovalDelay = 1;
};

// One queued share's replay.
class RLYOfflineSharer : public Operation, public RLYSharerDelegate {
public:
    RLYOfflineSharer(std::shared_ptr<RLYItem> item, const QString& sharerId, const QString& uid);

    void main() override;
    void cancel() override;
    bool shouldRun() const;
    // Main thread: makes the sharer and sends it quietly.
    void share();
    // Ends the wait with how the replay ended (`why`: the reason of a failure).
    void finish(RLYOfflineQueue::ReplayEnd end, const QString& why = {});

    QString uid() const { return uid_; }
    QString sharerId() const { return sharerId_; }

    void sharerStartedSending(RLYSharer& sharer) override;
    void sharerFinishedSending(RLYSharer& sharer) override;
    void sharerFailedWithError(RLYSharer& sharer, const STWError& error, int should) override;
    void sharerCancelledSending(RLYSharer& sharer) override;

private:
    // The replay's wait ran out: the sharer's calls are stopped and the share ends, so nothing of it can still
    // reach the service when the entry is sent again.
    void timedOut();

    std::shared_ptr<RLYItem> item_;
    QString sharerId_;
    QString uid_;
    quint64 generation_ = 0;
    QString sharerTitle_;
    std::shared_ptr<RLYSharer> sharer_; // main thread
    bool ended_ = false;                // main thread
    std::atomic<bool> readyToFinish_{false};
    std::atomic<bool> stop_{false};
    std::atomic<QThread*> runLoopThread_{nullptr};
};
