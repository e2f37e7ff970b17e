#include "sharing/core/RLYOfflineQueue.h"

#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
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
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QThread>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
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

// A definite refusal the user has not been told of yet.
struct Refusal {
    QString uid;
    QString sharerTitle;
    QString share;
    QString why;
};

struct QueueState {
    std::recursive_mutex mutex;
    // Entries replayed now, and done ones until they have left the list: no flush sends them.
    QSet<QString> inFlight;
    // Entries whose replay had its outcome, waiting to leave the list.
    QSet<QString> done;
    // Refusals to tell (their entries count as in flight until told and marked done).
    QList<Refusal> untold;
    // Tries that failed in a way that may pass, per entry, and the clock time before which it is not tried again.
    QHash<QString, int> attempts;
    QHash<QString, double> retryAt;
    // The list as last read or written, while the file is that version (saves parsing it for every change).
    FileStamp cachedStamp;
    QVariantList cachedList;
    // The XML text of each cached entry, in order (empty when not made yet): a new share appends its own text
    // rather than writing the whole list anew.
    QList<QByteArray> cachedEntryXml;
    bool removalScheduled = false;
    // The flush armed for the next entry whose wait ends (0: none), and which arming is current.
    double retryFlushDue = 0;
    quint64 retryGeneration = 0;
    // Changes with every removal of the queue: replays of an earlier queue change nothing.
    quint64 generation = 1;
    double replayWait = 0;
    // The states file, open for appending (-1: not open).
    int statesFd = -1;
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

// Removes an entry's spooled file (an image or a file share has one).
void removeSpool(const QString& uid)
{
    const QString path = RLYOfflineQueue::spoolPath(uid);
    if (!path.isEmpty() && ::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        qCWarning(lcSharing) << "share queue: the spooled file of" << uid << "could not be removed";
}

bool spoolsData(const QVariant& entry)
{
    const int type = entry.toMap().value(kItemKey).toMap().value(QStringLiteral("shareType")).toInt();
    return type == RLYItem::ShareTypeImage || type == RLYItem::ShareTypeFile;
}

const char* stateWord(RLYOfflineQueue::EntryState state)
{
    switch (state) {
    case RLYOfflineQueue::EntryState::Sending:
        return "sending";
    case RLYOfflineQueue::EntryState::Done:
        return "done";
    case RLYOfflineQueue::EntryState::Waiting:
        break;
    }
    return "waiting";
}

// What a person recognises a share by: its title, else its link or text, else its kind.
QString shareDescription(const RLYItem& item)
{
    QString text = item.title().simplified();
    if (text.isEmpty() && item.URL().isValid())
        text = item.URL().absoluteString();
    if (text.isEmpty())
        text = item.text().simplified();
    if (text.isEmpty())
        text = item.shareType() == RLYItem::ShareTypeImage ? RLYText("a picture") : RLYText("a file");
    return text.size() > 80 ? text.left(79) + QChar(0x2026) : text;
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

namespace {

// Whether `uid` can name a file of the queue folder (and no other file of it).
bool isPlainUid(const QString& uid)
{
    return !uid.isEmpty() && !uid.contains(QLatin1Char('/')) && !uid.startsWith(QLatin1Char('.'))
        && !uid.startsWith(QLatin1String("RLYOfflineQueue."));
}

} // namespace

QString RLYOfflineQueue::spoolPath(const QString& uid)
{
    if (!isPlainUid(uid))
        return {};
    return Paths::confinedPath(offlineQueuePath(), uid);
}

QString RLYOfflineQueue::statesPath()
{
    return offlineQueuePath() + QStringLiteral("/RLYOfflineQueue.states");
}

QHash<QString, RLYOfflineQueue::EntryState> RLYOfflineQueue::readStates()
{
    QHash<QString, EntryState> states;
    bool ok = false;
    const QByteArray text = Paths::readFile(statesPath(), &ok);
    if (!ok)
        return states;
    // The last piece has no line end: empty, or a line cut short (the machine stopped in the middle of it).
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype blank = line.indexOf(' ');
        if (blank <= 0)
            continue;
        const QByteArray word = line.left(blank);
        const QString uid = QString::fromUtf8(line.mid(blank + 1));
        if (word == "sending")
            states.insert(uid, EntryState::Sending);
        else if (word == "done")
            states.insert(uid, EntryState::Done);
        else if (word == "waiting")
            states.insert(uid, EntryState::Waiting);
    }
    return states;
}

RLYOfflineQueue::EntryState RLYOfflineQueue::entryState(const QString& uid)
{
    return readStates().value(uid, EntryState::Waiting);
}

QString RLYOfflineQueue::makeUid(const QString& sharerId, int shareType)
{
    return QStringLiteral("%1-%2-%3-%4")
        .arg(sharerId)
        .arg(shareType)
        .arg(QDateTime::currentSecsSinceEpoch())
        .arg(qint32(QRandomGenerator::global()->generate()));
}

double RLYOfflineQueue::retryWait(int attempts)
{
    if (attempts <= 0)
        return 0;
    return std::min(kLongestRetryWait, kFirstRetryWait * std::pow(2.0, std::min(attempts - 1, 20)));
}

void RLYOfflineQueue::setReplayWait(double seconds)
{
    std::lock_guard lock(state().mutex);
    state().replayWait = seconds > 0 ? seconds : 0;
}

double RLYOfflineQueue::replayWait()
{
    std::lock_guard lock(state().mutex);
    return state().replayWait > 0 ? state().replayWait : kReplayWait;
}

quint64 RLYOfflineQueue::generation()
{
    std::lock_guard lock(state().mutex);
    return state().generation;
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

// The entries of an XML list that does not parse whole: each element of the top array that is complete and
// reads as a property list, in order. `skipped` counts the elements that did not.
QVariantList readableEntries(const QByteArray& bytes, int* skipped)
{
    *skipped = 0;
    const QString text = QString::fromUtf8(bytes);
    QXmlStreamReader xml(text);
    QVariantList entries;
    int depth = 0;
    qint64 entryStart = -1;
    bool inArray = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2 && xml.name() == QLatin1String("array") && !inArray)
                inArray = true;
            else if (depth == 3 && inArray)
                entryStart = text.lastIndexOf(u'<', xml.characterOffset() - 1); // the reader reads ahead
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 3 && inArray && entryStart >= 0) {
                const QString element = text.mid(entryStart, xml.characterOffset() - entryStart);
                const QVariant list = Plist::fromData(kListHead + element.toUtf8() + kListTail);
                if (list.typeId() == QMetaType::QVariantList && list.toList().size() == 1)
                    entries.append(list.toList().front());
                else
                    ++*skipped;
                entryStart = -1;
            }
            --depth;
        }
    }
    if (entryStart >= 0)
        ++*skipped; // the element the file breaks off in
    return entries;
}

} // namespace

std::optional<QVariantList> RLYOfflineQueue::getOfflineQueueList()
{
    std::lock_guard lock(state().mutex);
    const QString path = offlineQueueListPath();
    const FileStamp stamp = stampOf(path);
    if (!stamp.exists)
        return QVariantList();
    if (stamp == state().cachedStamp)
        return state().cachedList;
    bool readable = false;
    const QByteArray bytes = Paths::readFile(path, &readable);
    if (!readable) {
        // Not overwritten: whatever it holds may still be read later.
        qCWarning(lcSharing) << "share queue: the list cannot be read from disk";
        return std::nullopt;
    }
    QString why;
    const QVariant list = Plist::fromData(bytes, &why);
    if (list.typeId() == QMetaType::QVariantList) {
        state().cachedStamp = stamp;
        state().cachedList = list.toList();
        state().cachedEntryXml.clear();
        return state().cachedList;
    }
    // Cut short or written by something else: the entries that read whole are kept, the rest is logged.
    int skipped = 0;
    const QVariantList kept = readableEntries(bytes, &skipped);
    qCWarning(lcSharing).noquote() << "share queue: the list cannot be read whole ("
                                   << (why.isEmpty() ? QStringLiteral("not an array") : why) << "); kept"
                                   << kept.size() << "entries, left out" << skipped << "unreadable ones and"
                                   << bytes.size() << "bytes in all";
    if (!saveOfflineQueueList(kept))
        return std::nullopt;
    return kept;
}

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
    const std::optional<QVariantList> stored = getOfflineQueueList();
    if (!stored)
        return false;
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
    QVariantList list = *stored;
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

namespace {

// Appends the entry's new state to the states file: one write of one line. False when it could not be written.
bool recordState(const QString& uid, RLYOfflineQueue::EntryState entryState)
{
    QueueState& s = state();
    if (s.statesFd < 0) {
        s.statesFd = ::open(QFile::encodeName(RLYOfflineQueue::statesPath()).constData(),
                            O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (s.statesFd < 0)
            return false;
        // A line cut short (the machine stopped in the middle of it) is ended first, so the next one stands alone,
        // and so that it names no entry (uids have no blanks).
        struct stat info {};
        char last = '\n';
        static const QByteArray cutShort = QByteArrayLiteral(" (cut short)\n");
        if (::fstat(s.statesFd, &info) == 0 && info.st_size > 0 && ::pread(s.statesFd, &last, 1, info.st_size - 1) == 1
            && last != '\n' && ::write(s.statesFd, cutShort.constData(), size_t(cutShort.size())) != cutShort.size())
            return false;
    }
    const QByteArray line = QByteArray(stateWord(entryState)) + ' ' + uid.toUtf8() + '\n';
    ssize_t written;
    do {
        written = ::write(s.statesFd, line.constData(), size_t(line.size()));
    } while (written < 0 && errno == EINTR);
    return written == line.size();
}

void closeStates()
{
    if (state().statesFd >= 0) {
        ::close(state().statesFd);
        state().statesFd = -1;
    }
}

// Writes the states file anew with the lines that still matter: the entries of `list` that are not waiting.
void rewriteStates(const QVariantList& list, const QHash<QString, RLYOfflineQueue::EntryState>& states)
{
    QByteArray text;
    for (const QVariant& entry : list) {
        const QString uid = entryUid(entry);
        const auto found = states.constFind(uid);
        if (found != states.constEnd() && *found != RLYOfflineQueue::EntryState::Waiting)
            text += QByteArray(stateWord(*found)) + ' ' + uid.toUtf8() + '\n';
    }
    closeStates();
    if (!Paths::replaceFile(RLYOfflineQueue::statesPath(), text))
        qCWarning(lcSharing) << "share queue: the states file could not be written anew; it grows until the next time";
}

// Runs a flush when the earliest entry waiting for its next try is due (one armed flush at a time).
void armRetryFlush(double due)
{
    QueueState& s = state();
    if (s.retryFlushDue > 0 && s.retryFlushDue <= due)
        return;
    s.retryFlushDue = due;
    const quint64 generation = ++s.retryGeneration;
    RLYClock::shared()->after(due - RLYClock::shared()->now(), [generation] {
        {
            std::lock_guard lock(state().mutex);
            if (generation != state().retryGeneration)
                return;
            state().retryFlushDue = 0;
        }
        RLYOfflineQueue::flushOfflineQueue();
    });
}

// Removes the done entries on a later turn: at once when no replay runs (or for a large batch), else a
// second after the first of a batch.
void scheduleRemoval()
{
    QueueState& s = state();
    bool othersRunning = false;
    for (const QString& running : std::as_const(s.inFlight))
        if (!s.done.contains(running)) {
            othersRunning = true;
            break;
        }
    if (!othersRunning || s.done.size() >= RLYOfflineQueue::kRemovalBatch) {
        dispatchMain([] { RLYOfflineQueue::removeReportedEntries(); });
    } else if (!s.removalScheduled) {
        s.removalScheduled = true;
        RLYClock::shared()->after(RLYOfflineQueue::kRemovalDelay, [] {
            {
                std::lock_guard lock(state().mutex);
                state().removalScheduled = false;
            }
            RLYOfflineQueue::removeReportedEntries();
        });
    }
}

// Marks the entry done (its state file says so at once) and lets it leave the list with the next batch.
void markDone(const QString& uid)
{
    if (!recordState(uid, RLYOfflineQueue::EntryState::Done))
        qCWarning(lcSharing) << "share queue: the entry" << uid << "could not be marked done; it leaves with the list";
    state().done.insert(uid);
    state().inFlight.insert(uid);
    state().attempts.remove(uid);
    state().retryAt.remove(uid);
    scheduleRemoval();
}

// Tells the user of every refusal waiting to be told, in one notice, then lets their entries go.
void tellRefusals()
{
    QList<Refusal> refusals;
    {
        std::lock_guard lock(state().mutex);
        refusals = std::exchange(state().untold, {});
    }
    if (refusals.isEmpty())
        return;
    QStringList lines;
    for (const Refusal& r : refusals)
        lines << RLYText("%@, \u201C%@\u201D: %@", {r.sharerTitle, r.share, r.why});
    STWSharedDelegate::mainDelegate()->showPromptTitled(
        refusals.size() == 1 ? RLYText("A Share Was Not Sent") : RLYText("Shares Were Not Sent"), lines.join('\n'));
    std::lock_guard lock(state().mutex);
    for (const Refusal& r : refusals)
        markDone(r.uid);
}

} // namespace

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
    QHash<QString, bool> queues; // whether each sharer class queues, asked once per flush
    bool dropped = false;
    bool doneFound = false;
    double nextDue = 0;
    const double now = RLYClock::shared()->now();
    const QHash<QString, EntryState> states = readStates();
    for (const QVariant& entry : *stored) {
        const QVariantMap map = entry.toMap();
        const QString uid = entryUid(entry);
        const QVariant sharer = map.value(kSharerKey);
        const QVariant item = map.value(kItemKey);
        if (entry.typeId() != QMetaType::QVariantMap || !isPlainUid(uid) ||
            sharer.typeId() != QMetaType::QString || sharer.toString().isEmpty() ||
            item.typeId() != QMetaType::QVariantMap) {
            qCWarning(lcSharing) << "share queue: an entry without a sharer, an id or an item is dropped";
            if (isPlainUid(uid))
                removeSpool(uid);
            dropped = true;
            continue;
        }
        const QString sharerId = sharer.toString();
        if (RLYSharer::isRegistered(sharerId) && !queues.contains(sharerId)) {
            const std::shared_ptr<RLYSharer> probe = RLYSharer::make(sharerId);
            queues.insert(sharerId, probe && probe->canBeQueued());
        }
        if (queues.contains(sharerId) && !queues.value(sharerId)) {
            // Its sharer never queues (a template, an app, mail): replaying it would act in the user's name.
            qCWarning(lcSharing) << "share queue: the entry" << uid << "names" << sharerId
                                 << ", which never queues; it is dropped";
            removeSpool(uid);
            dropped = true;
            continue;
        }
        kept.append(entry);
        if (state().inFlight.contains(uid))
            continue;
        if (states.value(uid) == EntryState::Done) {
            // Its outcome came before the list could let it go (the program ended in between).
            state().done.insert(uid);
            state().inFlight.insert(uid);
            doneFound = true;
            continue;
        }
        if (!queues.contains(sharerId)) {
            qCWarning(lcSharing) << "share queue: the entry" << uid << "names no sharer of this program; it stays queued";
            continue;
        }
        if (const double due = state().retryAt.value(uid, 0); due > now) {
            nextDue = nextDue > 0 ? std::min(nextDue, due) : due;
            continue;
        }
        replays.push_back(std::make_shared<RLYOfflineSharer>(RLYItem::itemFromDictionary(item.toMap()), sharerId, uid));
    }
    if (dropped)
        saveOfflineQueueList(kept);
    if (doneFound)
        scheduleRemoval();
    if (nextDue > 0)
        armRetryFlush(nextDue);
    for (const auto& replay : replays) {
        state().inFlight.insert(replay->uid());
        operationQueue().addOperation(replay);
    }
}

void RLYOfflineQueue::replayEnded(const QString& uid, quint64 generation, ReplayEnd end, const QString& sharerTitle,
                                  const QString& share, const QString& why)
{
    std::lock_guard lock(state().mutex);
    if (generation != state().generation)
        return;
    switch (end) {
    case ReplayEnd::Sent:
        markDone(uid);
        return;
    case ReplayEnd::Refused:
        // Told first, then done: a crash in between sends it again rather than letting it go untold.
        qCInfo(lcSharing) << "share queue: the replay of" << uid << "was refused; the user is told";
        state().untold.append({uid, sharerTitle, share, why});
        if (state().untold.size() == 1)
            dispatchMain([] { tellRefusals(); });
        return;
    case ReplayEnd::TryLater: {
        const int attempts = state().attempts.value(uid, 0) + 1;
        state().attempts.insert(uid, attempts);
        const double due = RLYClock::shared()->now() + retryWait(attempts);
        state().retryAt.insert(uid, due);
        qCInfo(lcSharing) << "share queue: the replay of" << uid << "may pass later; try" << attempts + 1 << "in"
                          << retryWait(attempts) << "s";
        if (!recordState(uid, EntryState::Waiting))
            qCWarning(lcSharing) << "share queue: the entry" << uid << "could not be marked as waiting";
        state().inFlight.remove(uid);
        armRetryFlush(due);
        return;
    }
    case ReplayEnd::NotTried:
        state().inFlight.remove(uid);
        return;
    }
}

void RLYOfflineQueue::removeReportedEntries()
{
    std::lock_guard lock(state().mutex);
    const QSet<QString> uids = state().done;
    if (uids.isEmpty())
        return;
    const auto stored = getOfflineQueueList();
    if (!stored)
        return;
    const QString path = offlineQueueListPath();
    // The texts of the entries that stay are written as they are, rather than converted anew.
    const bool reuseTexts = cachedTextsAreCurrent(path, stored->size());
    QVariantList list;
    QList<QByteArray> texts;
    QStringList spooled;
    list.reserve(stored->size());
    for (qsizetype i = 0; i < stored->size(); ++i) {
        if (uids.contains(entryUid(stored->at(i)))) {
            if (spoolsData(stored->at(i)))
                spooled << entryUid(stored->at(i));
            continue;
        }
        list.append(stored->at(i));
        if (reuseTexts)
            texts.append(state().cachedEntryXml.at(i));
    }
    if (list.size() != stored->size() &&
        !(reuseTexts ? writeListDocument(path, list, texts) : saveOfflineQueueList(list)))
        return; // kept for the next batch; their "done" lines say so meanwhile
    // The lines of the entries gone go; those of the entries still in flight stay.
    rewriteStates(list, readStates());
    for (const QString& uid : spooled)
        removeSpool(uid);
    for (const QString& uid : uids) {
        state().done.remove(uid);
        state().inFlight.remove(uid);
    }
}

namespace {

// Removes the files of the queue folder that no entry of the list names.
void sweepFolder()
{
    const std::optional<QVariantList> stored = RLYOfflineQueue::getOfflineQueueList();
    if (!stored)
        return; // without the list nothing can be told apart
    QSet<QString> named{QStringLiteral("RLYOfflineQueue.plist"), QStringLiteral("RLYOfflineQueue.states")};
    for (const QVariant& entry : *stored) {
        const QString uid = entryUid(entry);
        if (isPlainUid(uid))
            named << uid;
    }
    const QString folder = RLYOfflineQueue::offlineQueuePath();
    for (const QString& name : Paths::children(folder)) {
        if (named.contains(name))
            continue;
        qCInfo(lcSharing) << "share queue: removing" << name << ", which no entry names";
        if (!Paths::removeRecursively(folder + QLatin1Char('/') + name))
            qCWarning(lcSharing) << "share queue:" << name << "could not be removed";
    }
}

} // namespace

void RLYOfflineQueue::startFlushing()
{
    {
        std::lock_guard lock(state().mutex);
        if (state().inFlight.isEmpty())
            sweepFolder();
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
    ++state().generation;
    closeStates();
    state().inFlight.clear();
    state().done.clear();
    state().untold.clear();
    state().attempts.clear();
    state().retryAt.clear();
    ++state().retryGeneration;
    state().retryFlushDue = 0;
    state().cachedStamp = {};
    state().cachedList.clear();
    state().cachedEntryXml.clear();
    state().removalScheduled = false;
    const QString path = Paths::cachesDirectory() + QStringLiteral("/RLY");
    if (!Paths::removeRecursively(path))
        qCWarning(lcSharing) << "share queue: the queue folder could not be removed";
}

// ---- the replay ----

RLYOfflineSharer::RLYOfflineSharer(std::shared_ptr<RLYItem> item, const QString& sharerId, const QString& uid)
    : item_(std::move(item)), sharerId_(sharerId), uid_(uid), generation_(RLYOfflineQueue::generation())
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
        dispatchMain([uid = uid_, generation = generation_] {
            RLYOfflineQueue::replayEnded(uid, generation, RLYOfflineQueue::ReplayEnd::NotTried);
        });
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
    using End = RLYOfflineQueue::ReplayEnd;
    auto self = std::static_pointer_cast<RLYOfflineSharer>(shared_from_this());
    if (generation_ != RLYOfflineQueue::generation() || isCancelled()) {
        finish(End::NotTried);
        return;
    }
    if (!RLY::connected()) {
        finish(End::NotTried); // the next flush after the network is back sends it
        return;
    }
    sharer_ = RLYSharer::make(sharerId_);
    if (!sharer_) {
        finish(End::NotTried);
        return;
    }
    sharerTitle_ = sharer_->sharerTitle();
    sharer_->setItem(item_);
    sharer_->setQuiet(true);
    sharer_->setShareDelegate(self);
    sharer_->setQueuedEntry(uid_);
    if (!sharer_->isAuthorized()) {
        qCInfo(lcSharing) << "share queue: the sharer of" << uid_ << "is signed out; the share is refused";
        finish(End::Refused, RLYText("You are no longer signed in to %@.", {sharerTitle_}));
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
    // Its state says "sending" before anything can leave: a crash from here on leaves the send in doubt.
    if (!recordState(uid_, RLYOfflineQueue::EntryState::Sending)) {
        qCWarning(lcSharing) << "share queue: the entry" << uid_ << "cannot be marked as sending; it waits";
        finish(End::TryLater, RLYText("The share could not be sent."));
        return;
    }
    // The longest wait for an outcome: then the sharer's calls stop before the entry can be sent again.
    RLYClock::shared()->after(RLYOfflineQueue::replayWait(), [self] {
        if (!self->ended_)
            self->timedOut();
    });
    // The replay counts as a started share of its own (held until its outcome), without short URL, sign-in
    // or form.
    sharer_->beginShare();
    auto sharer = sharer_;
    if (!sharer->tryToSend() && !ended_) {
        // Refused without an outcome (the item no longer validates): nothing will come.
        qCWarning(lcSharing) << "share queue: the sharer refused the replay of" << uid_;
        sharer->sendDidFailWithError(RLY::error(QStringLiteral("This item cannot be shared with %@."), {sharerTitle_}));
    }
}

void RLYOfflineSharer::timedOut()
{
    qCWarning(lcSharing) << "share queue: the replay of" << uid_ << "had no outcome in time; its calls are stopped";
    std::shared_ptr<RLYSharer> sharer = sharer_;
    if (sharer) {
        sharer->setShareDelegate(nullptr);
        sharer->stopSending();
    }
    finish(RLYOfflineQueue::ReplayEnd::TryLater);
    // The share ends for everyone else too (the running shares let it go).
    if (sharer && !sharer->hasEnded())
        sharer->sendDidCancel();
}

void RLYOfflineSharer::finish(RLYOfflineQueue::ReplayEnd end, const QString& why)
{
    if (ended_)
        return;
    ended_ = true;
    if (sharer_) {
        sharer_->setShareDelegate(nullptr);
        sharer_.reset();
    }
    RLYOfflineQueue::replayEnded(uid_, generation_, end, sharerTitle_.isEmpty() ? sharerId_ : sharerTitle_,
                                 shareDescription(*item_), why);
    readyToFinish_ = true;
    stop_ = true;
    if (QThread* thread = runLoopThread_.load())
        RunLoop::wakeThread(thread);
}

void RLYOfflineSharer::sharerStartedSending(RLYSharer&) {}

void RLYOfflineSharer::sharerFinishedSending(RLYSharer&)
{
    finish(RLYOfflineQueue::ReplayEnd::Sent);
}

void RLYOfflineSharer::sharerFailedWithError(RLYSharer& sharer, const STWError& error, int should)
{
    QString why = error.localizedDescription;
    if (why.isEmpty())
        why = should == RLYSharer::FailureRelogin ? RLYText("Please sign in to %@ again.", {sharer.sharerTitle()})
                                                  : RLYText("There was an error while sharing");
    finish(should == RLYSharer::FailureKeepQueued ? RLYOfflineQueue::ReplayEnd::TryLater
                                                  : RLYOfflineQueue::ReplayEnd::Refused,
           why);
}

void RLYOfflineSharer::sharerCancelledSending(RLYSharer&)
{
    // Nothing in a quiet replay cancels on the user's behalf: the share did not go, and the user hears so.
    finish(RLYOfflineQueue::ReplayEnd::Refused, RLYText("The share was cancelled."));
}
