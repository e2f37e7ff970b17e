#include "sharing/core/RLYOfflineQueue.h"

#include "data/services/RLY.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "sharing/core/RLYClock.h"

#include <QBuffer>
#include <QFile>
#include <QDateTime>
#include <QRandomGenerator>
#include <QThread>

#include <sys/stat.h>

#include <mutex>

namespace {

const QString kItemKey = QStringLiteral("item");
const QString kSharerKey = QStringLiteral("sharer");
const QString kUidKey = QStringLiteral("uid");
constexpr int kReplaysAtOnce = 8;

// What identifies one written version of the list file: every write renames a new file into place.
struct FileStamp {
    bool exists = false;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, quint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

struct QueueState {
    std::recursive_mutex mutex;
    QSet<QString> inFlight;
    // The list as last read or written, while the file is that version (saves parsing it for every change).
    FileStamp cachedStamp;
    QVariantList cachedList;
    // The XML text of each cached entry, in order (empty when not made yet): a new share appends its own text
    // rather than writing the whole list anew.
    QList<QByteArray> cachedEntryXml;
    // Entries whose replays reported, removed from the list together on a later turn.
    QSet<QString> reportedUids;
    bool removalScheduled = false;
    OperationQueue* operations = nullptr;
    NotificationToken reachabilityToken;
    quint64 reconnectGeneration = 0;
};

QueueState& state()
{
    static QueueState s;
    return s;
}

QString entryUid(const QVariant& entry)
{
    const QVariant uid = entry.toMap().value(kUidKey);
    return uid.typeId() == QMetaType::QString ? uid.toString() : QString();
}

void removeSpool(const QString& uid)
{
    const QString path = RLYOfflineQueue::spoolPath(uid);
    if (!path.isEmpty() && Paths::fileExists(path) && !Paths::removeRecursively(path))
        qCWarning(lcSharing) << "share queue: the spooled file of" << uid << "could not be removed";
}

QByteArray jpegData(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", 100))
        return {};
    return bytes;
}

} // namespace

QString RLYOfflineQueue::offlineQueuePath()
{
    const QString path = Paths::cachesDirectory() + QStringLiteral("/RLY");
    if (!Paths::directoryExists(path))
        Paths::makeDirectories(path);
    return path;
}

QString RLYOfflineQueue::offlineQueueListPath()
{
    return offlineQueuePath() + QStringLiteral("/RLYOfflineQueue.plist");
}

QString RLYOfflineQueue::spoolPath(const QString& uid)
{
    if (uid.isEmpty() || uid.contains(QLatin1Char('/')) || uid.startsWith(QLatin1Char('.')) ||
        uid.startsWith(QLatin1String("RLYOfflineQueue.plist")))
        return {};
    return Paths::confinedPath(offlineQueuePath(), uid);
}

QString RLYOfflineQueue::makeUid(const QString& sharerId, int shareType)
{
    return QStringLiteral("%1-%2-%3-%4")
        .arg(sharerId)
        .arg(shareType)
        .arg(QDateTime::currentSecsSinceEpoch())
        .arg(qint32(QRandomGenerator::global()->generate()));
}

std::optional<QVariantList> RLYOfflineQueue::getOfflineQueueList()
{
    std::lock_guard lock(state().mutex);
    const QString path = offlineQueueListPath();
    const FileStamp stamp = stampOf(path);
    if (!stamp.exists)
        return QVariantList();
    if (stamp == state().cachedStamp)
        return state().cachedList;
    QString why;
    const QVariant list = Plist::readFile(path, &why);
    if (list.typeId() == QMetaType::QVariantList) {
        state().cachedStamp = stamp;
        state().cachedList = list.toList();
        state().cachedEntryXml.clear();
        return state().cachedList;
    }
    // Kept aside rather than overwritten by the next share: nothing in it is lost.
    const QString aside = path + QStringLiteral(".unreadable-%1").arg(QDateTime::currentMSecsSinceEpoch());
    qCWarning(lcSharing) << "share queue: the list cannot be read (" << (why.isEmpty() ? QStringLiteral("not an array") : why)
                         << "); it is kept as" << aside;
    Paths::movePath(path, aside);
    return std::nullopt;
}

namespace {

const QByteArray kListHead = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<array>\n");
const QByteArray kListTail = QByteArrayLiteral("</array>\n</plist>\n");

// The XML text of one entry, as it stands inside the list's array; empty (with the reason) when it cannot be
// written.
QByteArray entryXml(const QVariant& entry, QString* why)
{
    const QByteArray document = Plist::toXml(entry, why);
    const QByteArray open = QByteArrayLiteral("<plist version=\"1.0\">");
    const qsizetype start = document.indexOf(open);
    const qsizetype end = document.lastIndexOf(QByteArrayLiteral("</plist>"));
    if (document.isEmpty() || start < 0 || end < start)
        return {};
    return document.mid(start + open.size(), end - start - open.size()).trimmed() + '\n';
}

// Writes the list made of these entry texts durably and keeps it as the cached version.
bool writeListDocument(const QString& path, const QVariantList& list, const QList<QByteArray>& entries)
{
    qsizetype size = kListHead.size() + kListTail.size();
    for (const QByteArray& e : entries)
        size += e.size();
    QByteArray document;
    document.reserve(size);
    document += kListHead;
    for (const QByteArray& e : entries)
        document += e;
    document += kListTail;
    state().cachedStamp = {};
    if (!Paths::writeFileAtomically(path, document)) {
        qCWarning(lcSharing) << "share queue: the list could not be written";
        return false;
    }
    state().cachedStamp = stampOf(path);
    state().cachedList = list;
    state().cachedEntryXml = entries;
    return true;
}

// Whether the cached entry texts are those of the list file as it stands, for a list of `size` entries.
bool cachedTextsAreCurrent(const QString& path, qsizetype size)
{
    return stampOf(path) == state().cachedStamp && state().cachedEntryXml.size() == size;
}

} // namespace

bool RLYOfflineQueue::saveOfflineQueueList(const QVariantList& list)
{
    std::lock_guard lock(state().mutex);
    QList<QByteArray> entries;
    entries.reserve(list.size());
    for (const QVariant& entry : list) {
        QString why;
        entries.append(entryXml(entry, &why));
        if (entries.last().isEmpty()) {
            qCWarning(lcSharing) << "share queue: the list could not be written:" << why;
            return false;
        }
    }
    return writeListDocument(offlineQueueListPath(), list, entries);
}

bool RLYOfflineQueue::addToOfflineQueue(const RLYItem& item, const QString& sharerId)
{
    std::lock_guard lock(state().mutex);
    const QString uid = makeUid(sharerId, item.shareType());
    const QString spool = spoolPath(uid);
    if (spool.isEmpty()) {
        qCWarning(lcSharing) << "share queue: no entry can be made for the sharer" << sharerId;
        return false;
    }
    bool spooled = false;
    if (item.shareType() == RLYItem::ShareTypeImage && !item.image().isNull()) {
        const QByteArray jpeg = jpegData(item.image());
        if (jpeg.isEmpty() || !Paths::writeFileAtomically(spool, jpeg)) {
            qCWarning(lcSharing) << "share queue: the image of a share could not be spooled";
            return false;
        }
        spooled = true;
    } else if (item.shareType() == RLYItem::ShareTypeFile) {
        if (!Paths::writeFileAtomically(spool, item.data())) {
            qCWarning(lcSharing) << "share queue: the file of a share could not be spooled";
            return false;
        }
        spooled = true;
    }
    QVariantList list = getOfflineQueueList().value_or(QVariantList());
    const QVariantMap entry{{kItemKey, item.dictionaryRepresentation()}, {kSharerKey, sharerId}, {kUidKey, uid}};
    const QString path = offlineQueueListPath();
    bool saved = false;
    if (cachedTextsAreCurrent(path, list.size())) {
        // The cached texts are those of the file: only the new entry is written out as XML.
        QString why;
        const QByteArray xml = entryXml(entry, &why);
        if (xml.isEmpty()) {
            qCWarning(lcSharing) << "share queue: the share cannot be written:" << why;
        } else {
            QList<QByteArray> entries = state().cachedEntryXml;
            entries.append(xml);
            list.append(entry);
            saved = writeListDocument(path, list, entries);
        }
    } else {
        list.append(entry);
        saved = saveOfflineQueueList(list);
    }
    if (!saved) {
        if (spooled)
            removeSpool(uid);
        return false;
    }
    return true;
}

OperationQueue& RLYOfflineQueue::operationQueue()
{
    std::lock_guard lock(state().mutex);
    if (!state().operations) {
        state().operations = new OperationQueue; // lives for the process, as the helper does
        state().operations->setName(QStringLiteral("share replays"));
        // A replay mostly waits for its service's answer: several wait at once, whatever the number of cores.
        state().operations->setMaxConcurrentOperationCount(kReplaysAtOnce);
    }
    return *state().operations;
}

QSet<QString> RLYOfflineQueue::entriesInFlight()
{
    std::lock_guard lock(state().mutex);
    return state().inFlight;
}

void RLYOfflineQueue::flushOfflineQueue()
{
    if (!RLY::connected())
        return;
    std::lock_guard lock(state().mutex);
    if (!Paths::fileExists(offlineQueueListPath()))
        return;
    const std::optional<QVariantList> stored = getOfflineQueueList();
    if (!stored)
        return;

    QVariantList kept;
    std::vector<std::shared_ptr<RLYOfflineSharer>> replays;
    bool dropped = false;
    for (const QVariant& entry : *stored) {
        const QVariantMap map = entry.toMap();
        const QString uid = entryUid(entry);
        const QVariant sharer = map.value(kSharerKey);
        const QVariant item = map.value(kItemKey);
        if (entry.typeId() != QMetaType::QVariantMap || uid.isEmpty() || spoolPath(uid).isEmpty() ||
            sharer.typeId() != QMetaType::QString || sharer.toString().isEmpty() ||
            item.typeId() != QMetaType::QVariantMap) {
            qCWarning(lcSharing) << "share queue: an entry without a sharer, an id or an item is dropped";
            if (!uid.isEmpty())
                removeSpool(uid);
            dropped = true;
            continue;
        }
        kept.append(entry);
        if (state().inFlight.contains(uid))
            continue;
        if (!RLYSharer::isRegistered(sharer.toString())) {
            qCWarning(lcSharing) << "share queue: the entry" << uid << "names no sharer of this program; it stays queued";
            continue;
        }
        replays.push_back(std::make_shared<RLYOfflineSharer>(RLYItem::itemFromDictionary(item.toMap()),
                                                             sharer.toString(), uid));
    }
    if (dropped)
        saveOfflineQueueList(kept);
    for (const auto& replay : replays) {
        state().inFlight.insert(replay->uid());
        operationQueue().addOperation(replay);
    }
}

void RLYOfflineQueue::replayEnded(const QString& uid, bool reported)
{
    std::lock_guard lock(state().mutex);
    if (!reported) {
        state().inFlight.remove(uid);
        return;
    }
    // Replays often end in bursts: their entries leave the list in one write on a later turn. Until then they
    // count as in flight, so no flush replays them again.
    state().reportedUids.insert(uid);
    // One write when the last running replay has reported, or for a large batch, or a second after the first
    // report of a batch, whichever comes first.
    bool othersRunning = false;
    for (const QString& running : std::as_const(state().inFlight))
        if (!state().reportedUids.contains(running)) {
            othersRunning = true;
            break;
        }
    if (!othersRunning || state().reportedUids.size() >= kRemovalBatch) {
        dispatchMain([] { removeReportedEntries(); });
    } else if (!state().removalScheduled) {
        state().removalScheduled = true;
        RLYClock::shared()->after(kRemovalDelay, [] {
            {
                std::lock_guard lock(state().mutex);
                state().removalScheduled = false;
            }
            removeReportedEntries();
        });
    }
}

void RLYOfflineQueue::removeReportedEntries()
{
    std::lock_guard lock(state().mutex);
    const QSet<QString> uids = std::exchange(state().reportedUids, {});
    if (uids.isEmpty())
        return;
    if (const auto stored = getOfflineQueueList()) {
        const QString path = offlineQueueListPath();
        // The texts of the entries that stay are written as they are, rather than converted anew.
        const bool reuseTexts = cachedTextsAreCurrent(path, stored->size());
        QVariantList list;
        QList<QByteArray> texts;
        list.reserve(stored->size());
        for (qsizetype i = 0; i < stored->size(); ++i) {
            if (uids.contains(entryUid(stored->at(i))))
                continue;
            list.append(stored->at(i));
            if (reuseTexts)
                texts.append(state().cachedEntryXml.at(i));
        }
        if (list.size() != stored->size() &&
            !(reuseTexts ? writeListDocument(path, list, texts) : saveOfflineQueueList(list))) {
            // Kept for the next try; their replays reported, so they are not sent again meanwhile.
            state().reportedUids.unite(uids);
            return;
        }
    }
    for (const QString& uid : uids) {
        removeSpool(uid);
        state().inFlight.remove(uid);
    }
}

void RLYOfflineQueue::startFlushing()
{
    {
        std::lock_guard lock(state().mutex);
        if (!state().reachabilityToken) {
            state().reachabilityToken = NotificationCenter::defaultCenter().addObserverForName(
                kReachabilityChangedNotification, nullptr, [](const Notification&) {
                    if (!Reachability::reachabilityForInternetConnection()->isReachable())
                        return;
                    // One flush for a burst of changes: only the last arming runs.
                    const quint64 generation = ++state().reconnectGeneration;
                    RLYClock::shared()->after(kFlushAfterReconnect, [generation] {
                        if (generation == state().reconnectGeneration)
                            flushOfflineQueue();
                    });
                });
        }
    }
    flushOfflineQueue();
}

void RLYOfflineQueue::removeQueue()
{
    std::lock_guard lock(state().mutex);
    // Replays under way stop waiting too: none of these shares goes out for the next user.
    if (state().operations)
        state().operations->cancelAllOperations();
    state().inFlight.clear();
    state().cachedStamp = {};
    state().cachedList.clear();
    state().cachedEntryXml.clear();
    state().reportedUids.clear();
    state().removalScheduled = false;
    const QString path = Paths::cachesDirectory() + QStringLiteral("/RLY");
    if (!Paths::removeRecursively(path))
        qCWarning(lcSharing) << "share queue: the queue folder could not be removed";
}

// ---- the replay ----

RLYOfflineSharer::RLYOfflineSharer(std::shared_ptr<RLYItem> item, const QString& sharerId, const QString& uid)
    : item_(std::move(item)), sharerId_(sharerId), uid_(uid)
{
    setName(QStringLiteral("share replay %1").arg(uid));
}

bool RLYOfflineSharer::shouldRun() const
{
    return !isCancelled() && !readyToFinish_.load() && !stop_.load();
}

void RLYOfflineSharer::main()
{
    if (!shouldRun()) {
        auto uid = uid_;
        dispatchMain([uid] { RLYOfflineQueue::replayEnded(uid, false); });
        return;
    }
    runLoopThread_ = QThread::currentThread();
    auto self = std::static_pointer_cast<RLYOfflineSharer>(shared_from_this());
    dispatchMainSync([self] { self->share(); });
    RunLoop::current().runUntil(stop_);
}

void RLYOfflineSharer::cancel()
{
    Operation::cancel();
    stop_ = true;
    if (QThread* thread = runLoopThread_.load())
        RunLoop::wakeThread(thread);
}

void RLYOfflineSharer::share()
{
    auto self = std::static_pointer_cast<RLYOfflineSharer>(shared_from_this());
    // The longest wait for an outcome: a sharer that never reports leaves the entry for the next flush.
    RLYClock::shared()->after(RLYOfflineQueue::kReplayWait, [self] {
        if (!self->ended_) {
            qCWarning(lcSharing) << "share queue: the replay of" << self->uid_ << "had no outcome in time";
            self->finish(false);
        }
    });

    sharer_ = RLYSharer::make(sharerId_);
    if (!sharer_) {
        finish(false);
        return;
    }
    sharer_->setItem(item_);
    sharer_->setQuiet(true);
    sharer_->setShareDelegate(self);
    if (!sharer_->isAuthorized()) {
        qCInfo(lcSharing) << "share queue: the sharer of" << uid_ << "is signed out; the share is dropped";
        finish(true);
        return;
    }
    const QString spool = RLYOfflineQueue::spoolPath(uid_);
    if (item_->shareType() == RLYItem::ShareTypeImage || item_->shareType() == RLYItem::ShareTypeFile) {
        bool ok = false;
        const QByteArray bytes = Paths::readFile(spool, &ok);
        if (!ok)
            qCWarning(lcSharing) << "share queue: the spooled file of" << uid_ << "cannot be read";
        if (item_->shareType() == RLYItem::ShareTypeImage) {
            const QImage image = QImage::fromData(bytes);
            if (ok && image.isNull())
                qCWarning(lcSharing) << "share queue: the spooled image of" << uid_ << "cannot be decoded";
            item_->setImage(image);
        } else {
            item_->setData(bytes);
        }
    }
    // The replay counts as a started share of its own (held until its outcome), without short URL, sign-in
    // or form.
    sharer_->beginShare();
    if (!sharer_->tryToSend() && !ended_) {
        // Refused without an outcome (the item no longer validates): nothing will come.
        qCWarning(lcSharing) << "share queue: the sharer refused the replay of" << uid_ << "; the share is dropped";
        sharer_->sendDidCancel();
    }
}

void RLYOfflineSharer::finish(bool reported)
{
    if (ended_)
        return;
    ended_ = true;
    if (sharer_) {
        sharer_->setShareDelegate(nullptr);
        sharer_.reset();
    }
    RLYOfflineQueue::replayEnded(uid_, reported);
    readyToFinish_ = true;
    stop_ = true;
    if (QThread* thread = runLoopThread_.load())
        RunLoop::wakeThread(thread);
}

void RLYOfflineSharer::sharerStartedSending(RLYSharer&) {}

void RLYOfflineSharer::sharerFinishedSending(RLYSharer&)
{
    finish(true);
}

void RLYOfflineSharer::sharerFailedWithError(RLYSharer&, const STWError&, int should)
{
    finish(should != RLYSharer::FailureKeepQueued);
}

void RLYOfflineSharer::sharerCancelledSending(RLYSharer&)
{
    finish(true);
}
