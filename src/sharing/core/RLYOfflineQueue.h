#pragma once
// The offline share queue: a share that needs the network but is started offline is kept on disk, in the
// folder "RLY" of the caches folder, and sent again when the network returns.
//   - "RLYOfflineQueue.plist": an array, in the order queued, of {"item": the item's property-list form,
//     "sharer": the sharer id, "uid": the entry's id};
//   - one spooled file per image or file share, named by its uid: the image as JPEG (quality 100) or the bytes.
// Every write is durable (written, synced, renamed into place). An entry leaves the list only once its replay
// has reported an outcome (or the replay found the sharer signed out, or the entry unusable): a crash in
// between replays it again rather than losing it. Each replay is an operation (`RLYOfflineSharer`) on the
// queue's own operation queue; the sharer runs quietly on the main thread while the operation waits for its
// outcome, at most kReplayWait seconds. Everything but the replay's waiting runs on the main thread.
#include "data/services/RLYItem.h"
#include "platform/foundation/Operation.h"
#include "sharing/core/RLYSharer.h"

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

    // The stored list: an empty list when there is none; nothing when the file cannot be read as an array (it
    // is then moved aside, beside the list, so that nothing overwrites it, and a log line says so).
    static std::optional<QVariantList> getOfflineQueueList();
    // Writes the list durably; false (and a log line) when it could not be written.
    static bool saveOfflineQueueList(const QVariantList& list);
    // Queues the share: spools its image or data, then appends the entry. False, with nothing left behind,
    // when anything could not be written. Main thread.
    static bool addToOfflineQueue(const RLYItem& item, const QString& sharerId);
    // Starts the replay of every queued entry that is not being replayed already, when connected. Entries
    // without a sharer id or that cannot be read are dropped (with their spooled files) and logged; entries
    // naming a sharer this program does not have are kept and logged. Main thread.
    static void flushOfflineQueue();
    // Flushes now, and kFlushAfterReconnect seconds after each time the network comes back. Main thread.
    static void startFlushing();
    // Removes the queue folder with everything in it and stops the replays under way (at sign-out: the next
    // user must not send these shares).
    static void removeQueue();
    // The uids being replayed now.
    static QSet<QString> entriesInFlight();
    // The operation queue of the replays.
    static OperationQueue& operationQueue();

    // An entry's replay has ended: `reported` (an outcome came, or the entry cannot be replayed) removes the
    // entry and its spooled file on a later main-queue turn, together with the others reported by then;
    // otherwise (the wait ran out) it stays for the next flush. Main thread.
    static void replayEnded(const QString& uid, bool reported);
    static void removeReportedEntries();

    // The uid of a new entry: "<sharer id>-<type>-<seconds since 1970>-<random signed 32-bit>".
    static QString makeUid(const QString& sharerId, int shareType);

    static constexpr double kReplayWait = 120;
    static constexpr double kFlushAfterReconnect = 2;
    // Reported entries leave the list together: at most this many, at most this many seconds after the first.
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
    // Ends the wait; `reported` says whether the entry may leave the queue.
    void finish(bool reported);

    QString uid() const { return uid_; }
    QString sharerId() const { return sharerId_; }

    void sharerStartedSending(RLYSharer& sharer) override;
    void sharerFinishedSending(RLYSharer& sharer) override;
    void sharerFailedWithError(RLYSharer& sharer, const STWError& error, int should) override;
    void sharerCancelledSending(RLYSharer& sharer) override;

private:
    std::shared_ptr<RLYItem> item_;
    QString sharerId_;
    QString uid_;
    std::shared_ptr<RLYSharer> sharer_; // main thread
    bool ended_ = false;                // main thread
    std::atomic<bool> readyToFinish_{false};
    std::atomic<bool> stop_{false};
    std::atomic<QThread*> runLoopThread_{nullptr};
};
