/*
 * Keeps the local list in step with the server. A first download comes in numbered chunks, with
 * its plan and progress in the user defaults so that an interrupted one can go on. After it, each
 * sync runs in a fixed order: queued actions are sent, and the end of that send starts the get
 * that brings the server's changes. The flags for fetching, syncing, sending, getting and waiting
 * to get decide what may start, while generation numbers and the identity of the current request
 * keep late replies from disturbing a newer run. Replies with a list are stored by operations on
 * the data queue, not here.
 */
#include "data/sync/Sync.h"

#include "data/DataOperationQueue.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/DeviceHelpers.h"
#include "data/extras/UrlAdditions.h"
#include "data/list/Action.h"
#include "data/list/ListServices.h"
#include "data/services/AppDelegateServices.h"
#include "data/sync/APIRequestQueue.h"
#include "data/sync/STWUser.h"
#include "data/sync/Subscriptions.h"
#include "data/sync/SyncGetProcessOperation.h"
#include "data/sync/SyncPrepOperation.h"
#include "data/sync/SyncSendResponseOperation.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"

#include <cmath>

namespace {

// More later chunks than any list needs: a reply asking for more is not followed.
constexpr qint64 kMaxFetchChunks = 100000;

UserDefaults& defaults()
{
    return UserDefaults::standardUserDefaults();
}

// Chunk 0 is the first reply and the later chunks count from 1, so "chunkReceived_2" marks the
// second later chunk. The marks decide which chunks a resumed fetch asks for.
QString chunkKey(int chunk)
{
    return QStringLiteral("chunkReceived_%1").arg(chunk);
}

void post(const char* name, const QVariantMap& userInfo = {})
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), nullptr, userInfo);
}

bool loggedIn()
{
    return STWUser::loggedInUser()->isLoggedIn();
}

// Guards both hooks below. Callers copy a hook under the lock and run the copy after letting go,
// so that a hook may itself set a hook without deadlocking.
std::mutex hooksMutex;
std::function<void()> statusBarHook;
std::function<void(bool)> askAboutDataHook;

} // namespace

// ---- the shared engine ----

Sync* Sync::mainDelegate()
{
    // Built once, on first use, and never deleted, so callbacks that captured the engine stay
    // valid until the process ends.
    static Sync* engine = [] {
        Sync* made = new Sync;
        registerSendHook();
        return made;
    }();
    return engine;
}

void Sync::registerSendHook()
{
    // The hook looks the engine up when it runs, not now: this runs while mainDelegate() is still
    // building its static, which must not be entered again from here.
    ListServices::setSendHook([] { Sync::mainDelegate()->send(); });
}

Sync::Sync() = default;

OperationQueue& Sync::requests()
{
    return APIRequestQueue::shared()->requests();
}

void Sync::setStatusBarQueueUpdatedHook(std::function<void()> hook)
{
    std::lock_guard lock(hooksMutex);
    statusBarHook = std::move(hook);
}

void Sync::setShouldAskAboutDataBeforeDownloadingHook(std::function<void(bool)> hook)
{
    std::lock_guard lock(hooksMutex);
    askAboutDataHook = std::move(hook);
}

void Sync::statusBarQueueUpdated()
{
    // Progress is passed on only while a first fetch has the status bar; the flag goes up in
    // continueFetching and down when the fetch completes or fails.
    if (!isStatusBarDelegate_)
        return;
    std::function<void()> hook;
    {
        std::lock_guard lock(hooksMutex);
        hook = statusBarHook;
    }
    if (hook)
        hook();
}

void Sync::resetForTesting()
{
    if (getRequest_)
        getRequest_->cancel();
    fetching_ = syncing_ = sending_ = getting_ = waitingToGet_ = false;
    syncWasCancelled_ = NotCancelled;
    hasAutoSynced_ = false;
    getRequest_.reset();
    for (std::function<void()>& done : std::exchange(sendEndWaiters_, {}))
        dispatchMain(std::move(done)); // nothing is sent any more: whoever waited goes on
    // A get still waiting for its turn compares this number before making its call, so raising it
    // makes that call lapse.
    ++getGeneration_;
    pendingGetOperation_.reset();
    isStatusBarDelegate_ = false;
    awaitedSend_ = 0;
    SyncSendResponseOperation::resetRememberedFirstAction();
    SyncPrepOperation::releaseAllRows();
}

void Sync::setFetching(bool fetching)
{
    fetching_ = fetching;
    post("fetchingStatusChanged");
}

// Waiters go only on the change from sending to not sending, and after the flag is down, so they
// already see the send as ended. The list is swapped out first: a waiter added afterwards belongs
// to the next send.
void Sync::setSending(bool sending)
{
    const bool ended = sending_ && !sending;
    sending_ = sending;
    if (!ended)
        return;
    // What waited for the queued actions to reach the server goes now, each on a later turn.
    for (std::function<void()>& done : std::exchange(sendEndWaiters_, {}))
        dispatchMain(std::move(done));
}

// The callback is dispatched in both cases and not called directly, so a caller can count on the
// same order whether or not a send is under way.
void Sync::whenSendEnds(std::function<void()> done)
{
    if (sending_)
        sendEndWaiters_.push_back(std::move(done));
    else
        dispatchMain(std::move(done));
}

// ---- the first fetch ----

bool Sync::fetch()
{
    // The connection is tested only when a first fetch is really needed, so a list already fetched
    // raises no prompt here. False also covers a fetch that is already running, which is why
    // sync() tests fetching_ again for itself.
    if (!loggedIn() || defaults().boolForKey(QStringLiteral("hasFetched"))
        || !appDelegate()->connectedPrompt(QStringLiteral("get your list")) || fetching_)
        return false;
    // continueFetching asks only for chunks 1 and up. Without the mark of chunk 0 the fetch
    // therefore starts over with the first reply, even when later chunks are in.
    if (defaults().boolForKey(QStringLiteral("isFetching")) && defaults().boolForKey(chunkKey(0)))
        continueFetching();
    else
        startFetching();
    return true;
}

void Sync::startFetching()
{
    // Raised before the call is made on the next turn, so a second fetch() in between returns
    // false and does not ask for the list twice.
    setFetching(true);
    nextTurn([this] {
        if (!fetching_)
            return;
        request(QStringLiteral("fetch"), true, QStringLiteral("shares=1"), this,
                [this](const APIRequestPtr& r) { firstFetched(r); }, QStringLiteral("get your list"), 1);
    });
}

// Turns the first reply into the plan for the rest: how many items remain, in how many chunks, and
// from which point in time. The plan is stored before the reply's own list is processed, because
// processing may already test for completion against it.
void Sync::firstFetched(const APIRequestPtr& request)
{
    const QVariantMap reply = request ? request->JSONResponse() : QVariantMap();
    if (!request || !request->success() || intForKey(reply, QStringLiteral("status")) <= 0) {
        fetchingFailed();
        return;
    }
    const QVariantMap passthrough = mapForKey(reply, QStringLiteral("passthrough"));
    const qint64 total = longLongForKey(reply, QStringLiteral("total"));
    const qint64 firstChunkSize = longLongForKey(passthrough, QStringLiteral("firstChunkSize"));
    const qint64 fetchChunkSize = longLongForKey(passthrough, QStringLiteral("fetchChunkSize"));
    // With a total of 2500 and a first chunk of 500, 2000 items remain. A total no larger than the
    // first chunk gives 0, and then no later chunk is planned and the chunk size is not needed.
    const qint64 remaining = std::max<qint64>(0, total - firstChunkSize);
    if (remaining >= 1 && (fetchChunkSize < 1 || firstChunkSize < 0)) {
        // Items remain but the reply gives no usable chunk size: nothing could ever fetch them.
        qCWarning(lcData) << "first fetch: the server's reply has no usable chunk size";
        fetchingFailed();
        return;
    }
    // Rounded up so that a partly filled last chunk is asked for too: 2000 items in chunks of 1000
    // make 2 chunks, 2001 make 3. The test above has already ruled out a division by zero.
    const qint64 chunks = remaining >= 1 ? qint64(std::ceil(float(remaining) / float(fetchChunkSize))) : 0;
    // The limit also keeps chunk numbers well within int, which the loops and keys of the fetch
    // use.
    if (chunks > kMaxFetchChunks) {
        qCWarning(lcData) << "first fetch: the server's reply asks for" << chunks << "chunks";
        fetchingFailed();
        return;
    }
    // One value with two uses: as a number it becomes "updatedBefore" of the later chunks, so that
    // they all page through the list as of the same moment; as text it is the "since" from which
    // the regular get asks for changes.
    const QVariant since = valueForKey(reply, QStringLiteral("since"));

    // The fetch's plan, written together: a resumed fetch never sees a chunk count without its sizes.
    defaults().setValues({
        {QStringLiteral("firstChunkSize"), firstChunkSize},
        {QStringLiteral("fetchChunkSize"), fetchChunkSize},
        {QStringLiteral("fetchTotal"), remaining},
        {QStringLiteral("fetchTotalChunks"), chunks},
        {QStringLiteral("fetchStartTime"), longLongValue(since)},
        {QStringLiteral("since"), isAbsent(since) ? QVariant() : QVariant(stringValue(since))},
    });

    // Asked only above 100 items, so a list of exactly 100 raises no question, and not on pads.
    if (!isPadDevice() && total > 100) {
        std::function<void(bool)> hook;
        {
            std::lock_guard lock(hooksMutex);
            hook = askAboutDataHook;
        }
        if (hook)
            hook(true);
    }
    // Comes before continueFetching because an empty first reply without later chunks completes
    // the whole fetch right here, and hasFetched then stops the next call.
    processFetch(request);
    continueFetching();
    setDefault(QStringLiteral("needsToStartFetching"), false);
}

// Takes the first reply and those of the later chunks alike. Once one chunk has failed, fetching_
// is down and replies still on their way are dropped; chunks stored before keep their marks.
void Sync::processFetch(const APIRequestPtr& request)
{
    if (!fetching_)
        return;
    const QVariantMap reply = request ? request->JSONResponse() : QVariantMap();
    if (!request || !request->success() || intForKey(reply, QStringLiteral("status")) <= 0) {
        fetchingFailed();
        return;
    }
    // The chunk this call asked for; the server's echo only for the first call, which is chunk 0 anyway.
    const QVariantMap info = request->info();
    const int chunk = info.contains(QStringLiteral("chunk"))
                          ? intForKey(info, QStringLiteral("chunk"))
                          : intForKey(mapForKey(reply, QStringLiteral("passthrough")), QStringLiteral("chunk"));
    const QVariant list = reply.value(QStringLiteral("list"));
    // Anything but a map counts as empty, an empty array included. Such a chunk has nothing to
    // store but must still be marked, or the count would never reach the total.
    const bool empty = list.typeId() != QMetaType::QVariantMap || list.toMap().isEmpty();
    if (empty) {
        fetchProcessed(chunk);
        return;
    }
    // The "chunk" key is also what tells queueGetProcess that this list belongs to the first fetch
    // and not to a regular get.
    QVariantMap extra{{QStringLiteral("chunk"), chunk}};
    if (chunk != 0)
        extra.insert(QStringLiteral("typeOfChange"), 0);
    queueGetProcess(reply, extra);
}

void Sync::queueGetProcess(const QVariantMap& reply, const QVariantMap& extra)
{
    auto operation = std::make_shared<SyncGetProcessOperation>();
    QVariantMap& arguments = operation->arguments();
    arguments.insert(QStringLiteral("list"), reply.value(QStringLiteral("list")));
    // Copies a value under the operation's own name for it, such as "auto_complete_emails" to
    // "emails". A missing or null value adds no argument at all.
    const auto copy = [&](const char* from, const char* to) {
        const QVariant value = reply.value(QLatin1String(from));
        if (!isAbsentOrNull(value))
            arguments.insert(QLatin1String(to), value);
    };
    copy("friends", "friends");
    copy("auto_complete_emails", "emails");
    copy("account", "account");
    copy("unconfirmed_shares", "unconfirmedShares");
    // Inserted after the reply's values, so an extra argument replaces one of the same name.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        arguments.insert(it.key(), it.value());
    // A regular get. Its operation is remembered so that getCompleted can tell it from that of a
    // cancelled get. "since" is passed on only here, as firstFetched has stored its own for the
    // chunks.
    if (!extra.contains(QStringLiteral("chunk"))) {
        copy("tags", "tags");
        copy("settings", "settings");
        copy("since", "since");
        pendingGetOperation_ = operation;
    }
    DataOperationQueue::mainQueue()->addOperation(operation);
}

void Sync::fetchProcessed(int chunk)
{
    // A chunk stored twice (a retry overtaking an earlier attempt) counts once.
    const bool counted = defaults().boolForKey(chunkKey(chunk));
    qint64 done = defaults().integerForKey(QStringLiteral("fetchChunksDone"));
    // The chunk's mark and the count it adds to, in one write.
    QVariantMap changes{{chunkKey(chunk), true}};
    // Chunk 0 is marked but not counted, since fetchTotalChunks covers the later chunks only. With
    // 3 of those and a count of 2, a new chunk brings the count to 3 and completes the fetch,
    // while a repeated one leaves it at 2.
    if (chunk != 0 && !counted)
        changes.insert(QStringLiteral("fetchChunksDone"), ++done);
    defaults().setValues(changes);
    const qint64 total = defaults().integerForKey(QStringLiteral("fetchTotalChunks"));
    // Complete only once the first chunk is stored too, so that a fetch marked done never lacks it.
    if (defaults().boolForKey(chunkKey(0)) && (total == 0 || done >= total))
        fetchingCompleted();
    else
        statusBarQueueUpdated();
}

// Asks for the chunks that have no mark yet. Both a fresh fetch after its first reply and a
// resumed one come through here, so everything needed is read back from the defaults.
void Sync::continueFetching()
{
    // The first reply carried the whole list and has been stored already: nothing is left to fetch.
    if (defaults().boolForKey(QStringLiteral("hasFetched")))
        return;
    if (!fetching_)
        setFetching(true);
    const qint64 chunkSize = defaults().integerForKey(QStringLiteral("fetchChunkSize"));
    const qint64 total = defaults().integerForKey(QStringLiteral("fetchTotalChunks"));
    const qint64 startTime = defaults().integerForKey(QStringLiteral("fetchStartTime"));
    qint64 offset = defaults().integerForKey(QStringLiteral("firstChunkSize"));
    int done = 0;
    int requested = 0;
    // The offset moves in the loop header, so a skipped chunk advances it too. With a first chunk
    // of 500 and later ones of 1000, chunk 1 starts at 500 and chunk 2 at 1500, whether or not
    // chunk 1 is already in.
    for (int j = 1; j <= total; ++j, offset += chunkSize) {
        if (defaults().boolForKey(chunkKey(j))) {
            ++done;
            continue;
        }
        const QString params = QStringLiteral("updatedBefore=%1&offset=%2&count=%3&chunk=%4&shares=1")
                                   .arg(startTime)
                                   .arg(offset)
                                   .arg(chunkSize)
                                   .arg(j);
        // Only the first request of the batch carries showErrors, so one lost connection is not
        // reported once per chunk. The chunk number travels in the request's info, where
        // processFetch reads it back.
        request(QStringLiteral("fetch"), true, params, this, [this](const APIRequestPtr& r) { processFetch(r); },
                QStringLiteral("get your list"), requested == 0 ? 1 : 0, QVariantMap{{QStringLiteral("chunk"), j}});
        ++requested;
    }
    if (requested == 0) {
        // Every later chunk is in; the fetch completes now, or when the first chunk has been stored.
        if (defaults().boolForKey(chunkKey(0)))
            fetchingCompleted();
        return;
    }
    // The count is rebuilt from the marks themselves, so a resumed fetch starts from what is
    // really stored.
    setDefault(QStringLiteral("fetchChunksDone"), done);
    if (isStatusBarDelegate_ && done >= 1) {
        statusBarQueueUpdated();
    } else {
        isStatusBarDelegate_ = true;
        appDelegate()->setCustomStatusBarOn(true, this);
    }
}

// The order matters. The status bar is updated while the progress keys and its flag still exist;
// hasFetched is set and fetching_ lowered before sync(), which would otherwise start the fetch
// again or return at once. "since" is kept because the get of that sync needs it.
void Sync::fetchingCompleted()
{
    statusBarQueueUpdated();
    // Marked fetched and cleared of the fetch's progress in one write: a crash leaves either a fetch to resume
    // or a finished one.
    const qint64 total = defaults().integerForKey(QStringLiteral("fetchTotalChunks"));
    QStringList finished;
    for (qint64 j = 0; j <= total; ++j)
        finished.append(chunkKey(int(j)));
    for (const char* key : {"isFetching", "firstChunkSize", "fetchChunkSize", "fetchTotal", "fetchChunksDone",
                            "fetchStartTime"})
        finished.append(QLatin1String(key));
    defaults().update({{QStringLiteral("hasFetched"), true}}, finished);
    isStatusBarDelegate_ = false;
    setFetching(false);
    sync(true);
}

// fetching_ must be down before the user can try again, as fetch() refuses while it is up. The
// plan and the chunk marks are left in the defaults for the retry.
void Sync::fetchingFailed()
{
    setFetching(false);
    isStatusBarDelegate_ = false;
    appDelegate()->setCustomStatusBarOn(false);
    appDelegate()->showError(
        QStringLiteral("Could Not Load List"),
        QStringLiteral("There was a problem fetching your list from the server. Please make sure you are "
                       "connected to the Internet."),
        QStringLiteral("Try Again"), [this] { fetch(); });
}

int Sync::processedForStatusBar() const
{
    const qint64 total = defaults().integerForKey(QStringLiteral("fetchTotal"));
    const qint64 processed = defaults().integerForKey(QStringLiteral("firstChunkSize"))
                             + defaults().integerForKey(QStringLiteral("fetchChunkSize"))
                                   * defaults().integerForKey(QStringLiteral("fetchChunksDone"));
    return int(std::min(total, processed));
}

int Sync::totalForStatusBar() const
{
    return int(defaults().integerForKey(QStringLiteral("fetchTotal")));
}

QString Sync::verbForStatusBar() const
{
    return QStringLiteral("Retrieving List");
}

// ---- the regular sync ----

bool Sync::sync(bool showErrors)
{
    // A list that was never fetched gets its first fetch in place of a sync; fetchingCompleted
    // then calls sync itself.
    if (fetch() || syncing_ || fetching_)
        return false;
    const bool connected = showErrors ? appDelegate()->connectedPrompt(QStringLiteral("sync"))
                                      : appDelegate()->connected();
    if (!connected)
        return false;
    syncing_ = true;
    syncWasCancelled_ = NotCancelled;
    // This flag makes the end of the send go on to the get. A send asked for by itself leaves it
    // down and ends without one.
    waitingToGet_ = true;
    return send(showErrors);
}

// Off the main thread the caller blocks until the main thread has run the send, so it must not
// hold anything the main thread is waiting for.
bool Sync::send()
{
    if (isMainThread())
        return send(false);
    bool sending = false;
    dispatchMainSync([this, &sending] {
        send(false);
        // The flag is read, not the result of send(false), so a send that was already under way
        // also answers true.
        sending = sending_;
    });
    return sending;
}

bool Sync::send(bool showErrors)
{
    if (getting_) {
        // A send asked for during a get: the get is dropped and the sync runs again, send first.
        cancelSync(CancelledToRestart);
        // A get made outside a sync leaves syncing_ down, so the first cancelSync does nothing.
        // This sync then raises it and comes back here through send, where cancelSync does clear
        // getting_, and the next round reaches the real send.
        return sync(showErrors);
    }
    if (sending_ || fetching_)
        return false;
    if (appDelegate()->connected() && loggedIn()) {
        setSending(true);
        // The number goes along in the operation's options, so the end of a send can say which one
        // it belongs to. If send 4 is cancelled and send 5 started, a late end of 4 is ignored.
        const quint64 generation = ++sendGeneration_;
        awaitedSend_ = generation;
        auto prep = std::make_shared<SyncPrepOperation>();
        prep->arguments().insert(QStringLiteral("options"),
                                 QVariantMap{{QStringLiteral("showErrors"), int(showErrors)},
                                             {QStringLiteral("generation"), generation}});
        DataOperationQueue::mainQueue()->addOperation(prep);
        return true;
    }
    sendNothing(showErrors);
    return false;
}

// Ends a send that had no actions to carry and goes straight on to a waiting get. Generation 0
// stands for a call that belongs to no numbered send and skips the test.
void Sync::sendNothing(int showErrors, quint64 generation)
{
    if (generation != 0 && !awaitsSend(generation))
        return;
    awaitedSend_ = 0;
    syncing_ = false;
    setSending(false);
    if (waitingToGet_)
        get(true, showErrors);
}

// Gives 0 for a null request or one without a number, which sendCompleted takes as the end of the
// current send.
static quint64 sendGenerationOf(const APIRequestPtr& request)
{
    return request ? request->info().value(QStringLiteral("generation")).toULongLong() : 0;
}

void Sync::sendCallback(const APIRequestPtr& request)
{
    // A reply is stored also when the sync was cancelled while it was on its way: the server has carried the
    // actions out, and rows left queued would be sent a second time. The reply names exactly the rows its
    // call carried (row ids are never reused), so nothing queued since can be mistaken for them.
    if (request && request->success()) {
        // The send is not ended here: sending_ stays up, so that no second send starts while the
        // reply is being stored.
        auto operation = std::make_shared<SyncSendResponseOperation>();
        operation->setRequest(request);
        DataOperationQueue::mainQueue()->addOperation(operation);
        return;
    }
    if (request) {
        // The rows the failed call carried are given back before the send is ended, so that a send
        // started afterwards can take them again.
        const QVariantMap info = request->info();
        SyncPrepOperation::releaseRows(info.value(QStringLiteral("epoch")).toULongLong(),
                                       listForKey(info, QStringLiteral("rowids")));
    }
    sendCompleted(false, request);
}

void Sync::sendCompleted(bool success, const APIRequestPtr& request)
{
    // The end of a send the engine no longer waits for leaves the engine's state to the current one.
    const quint64 generation = sendGenerationOf(request);
    if (generation != 0 && !awaitsSend(generation))
        return;
    awaitedSend_ = 0;
    syncing_ = false;
    setSending(false);
    if (waitingToGet_) {
        if (success) {
            get(true, request ? request->errorReporting() : 0);
        } else {
            // No get after a failed send: the next sync sends the same actions first.
            waitingToGet_ = false;
            getCompleted(nullptr);
        }
    }
    // Reached only by a send the engine still waits for, after its get has been started or given
    // up.
    post("sendDidFinish", QVariantMap{{QStringLiteral("success"), success ? 1 : 0}});
}

// Acts only during a sync; a send running by itself is left alone.
void Sync::cancelSync(int reason)
{
    if (!syncing_)
        return;
    syncWasCancelled_ = reason;
    syncing_ = false;
    awaitedSend_ = 0;
    setSending(false);
    getting_ = false;
    waitingToGet_ = false;
    // Covers a get whose call has not been made yet; the request cancelled below covers one that
    // is already on its way.
    ++getGeneration_;
    pendingGetOperation_.reset();
    // The member is emptied before cancelling, so a callback arriving during the cancel no longer
    // matches it and getCallback drops it.
    if (APIRequestPtr running = std::exchange(getRequest_, nullptr))
        running->cancel();
    // A restart skips this because the new sync reports its own end.
    if (reason == Cancelled)
        getCompleted(nullptr);
}

// ---- get ----

bool Sync::get(bool withinSync, int showErrors)
{
    if (!appDelegate()->connected() || !loggedIn() || (withinSync && getting_)) {
        getCallback(nullptr);
        return false;
    }
    if (withinSync)
        syncing_ = true;
    getting_ = true;
    waitingToGet_ = false;

    QString params = QStringLiteral("&tags=1&taglist=1&settings=1&&meta=1&images=1&videos=1&shares=1&positions=1"
                                    "&loginRuleCheck=1&account=1&since=%1")
                         .arg(defaults().stringForKey(QStringLiteral("since")));
    // Three cases: before the first stored sync, tags, settings, emails and account are all
    // forced; a device that has synced but not yet for sharing also asks for the share upgrade;
    // after that only changes since the last get are asked for.
    if (!defaults().boolForKey(QStringLiteral("hasSynced"))) {
        params += QStringLiteral("&forcetaglist=1&forcesettings=1&forceemails=1&forceaccount=1");
        setDefault(QStringLiteral("hasSyncedForSharing"), true);
    } else if (!defaults().boolForKey(QStringLiteral("hasSyncedForSharing"))) {
        params += QStringLiteral("&forcesettings=1&forceemails=1&forceaccount=1&forceshareupgrade=1");
    }
    post("getting");
    const quint64 generation = ++getGeneration_;
    nextTurn([this, params, showErrors, generation] {
        // A get cancelled before its call was made makes no call.
        if (generation == getGeneration_ && getting_)
            makeGetRequest(params, showErrors);
    });
    post(kOfflineSyncStatusChangedNotification);
    return true;
}

void Sync::makeGetRequest(const QString& params, int showErrors)
{
    getRequest_ = request(QStringLiteral("get"), true, params, this, [this](const APIRequestPtr& r) { getCallback(r); },
                          QStringLiteral("sync"), showErrors);
}

void Sync::getCallback(const APIRequestPtr& request)
{
    // The reply of a get that was cancelled or replaced while its delivery was on its way is dropped.
    if (request && (request->cancelled() || request != getRequest_))
        return;
    if (request && request->success() && syncWasCancelled_ != Cancelled) {
        const QVariantMap reply = request->JSONResponse();
        const QVariant systemMessage = reply.value(QStringLiteral("systemMessage"));
        if (systemMessage.typeId() == QMetaType::QVariantMap)
            appDelegate()->showMarginoteSystemMessage(systemMessage.toMap());
        // With a list queued, syncing_ and getting_ stay up until getCompleted is called for its
        // operation. Without one, the get ends at the bottom of this method.
        bool queued = false;
        if (intForKey(reply, QStringLiteral("status")) > 0 && reply.contains(QStringLiteral("list"))) {
            queueGetProcess(reply, {});
            queued = true;
        }
        // Login templates are fetched again only when the server's number has grown or none is
        // stored: with 7 stored, a reply of 8 fetches them and stores 8, another 7 does nothing.
        const QVariant ruleCheck = reply.value(QStringLiteral("lastLoginRuleCheck"));
        if (!isAbsentOrNull(ruleCheck)
            && (!defaults().hasKey(QStringLiteral("lastLoginRuleCheck"))
                || intValue(ruleCheck) > defaults().integerForKey(QStringLiteral("lastLoginRuleCheck")))) {
            Subscriptions::currentSubscriptions()->fetchLoginTemplates();
            setDefault(QStringLiteral("lastLoginRuleCheck"), intValue(ruleCheck));
        }
        if (queued)
            return;
    }
    getCompleted(nullptr);
    syncing_ = false;
    getting_ = false;
}

// A null operation means that the get ended without a list to store: the state is cleared and
// listeners are told, but nothing is marked as synced.
void Sync::getCompleted(const DataOperationPtr& operation)
{
    if (operation && operation != pendingGetOperation_) {
        // An operation of a get that was cancelled meanwhile: its changes are in, the running sync goes on.
        if (operation->success() && loggedIn()) {
            setDefault(QStringLiteral("hasSynced"), true);
            setDefault(QStringLiteral("hasSyncedForSharing"), true);
        }
        post("listNeedsRefresh");
        return;
    }
    pendingGetOperation_.reset();
    syncing_ = false;
    getting_ = false;
    getRequest_.reset();
    // The user may have signed out while the list was being stored; then no marks are set and no
    // downloads start.
    if (!loggedIn())
        return;
    if (operation) {
        setDefault(QStringLiteral("hasSynced"), true);
        setDefault(QStringLiteral("hasSyncedForSharing"), true);
    }
    const auto delegate = appDelegate();
    // With autoOnlyWifi set, downloads wait for Wi-Fi; otherwise any connection will do. A sync
    // cancelled for either reason starts none.
    if (delegate->connected() && syncWasCancelled_ == NotCancelled
        && (!defaults().boolForKey(QStringLiteral("autoOnlyWifi")) || delegate->connectedWifi()))
        ListServices::shared()->loadQueueWithReadingList();
    post(kOfflineSyncStatusChangedNotification);
    hasAutoSynced_ = true;
    post("listNeedsRefresh");
}

// ---- the request queue ----

APIRequestPtr Sync::request(const QString& method, bool login, const QString& params, APIRequestDelegate* delegate,
                            APIRequestSelector selector, const QString& name, int showErrors)
{
    return request(method, login, params, delegate, std::move(selector), name, showErrors, QVariantMap());
}

// What is put into `info` stays with the request and is read back from it in the callback, as
// processFetch does with the chunk number.
APIRequestPtr Sync::request(const QString& method, bool login, const QString& params, APIRequestDelegate* delegate,
                            APIRequestSelector selector, const QString& name, int showErrors, const QVariantMap& info)
{
    return APIRequestQueue::shared()->request(method, login, params, delegate, std::move(selector), name, showErrors,
                                              info);
}

APIRequestPtr Sync::request(const QString& method, bool login, const QString& params, const QString& name,
                            int showErrors, APIRequestCallback callback)
{
    return APIRequestQueue::shared()->request(method, login, params, name, showErrors, std::move(callback));
}

void Sync::performAPIRequest(const APIRequestPtr& request)
{
    APIRequestQueue::shared()->performAPIRequest(request);
}

// ---- helpers ----

void Sync::getShortUrl(const Url& url, const QString& service, std::function<void(const APIRequestPtr&)> callback)
{
    // Offline, the callback runs before this method returns and gets a null request, so callers
    // must be ready for both.
    if (!appDelegate()->connected()) {
        if (callback)
            callback(nullptr);
        return;
    }
    // Escaping keeps an "&" inside the address from starting a new parameter. Both values go into
    // one arg() call because a second call would take an escape such as "%20" in the first value
    // for a place marker.
    const QString params =
        QStringLiteral("url=%1&service=%2").arg(percentEscape(decoded(url)), percentEscape(service));
    request(QStringLiteral("shorten"), true, params, QStringLiteral("get share url"), 0,
            [callback](const APIRequestPtr& r) {
                if (callback)
                    callback(r);
            });
}

void Sync::shared(const Url& url, const QString& service)
{
    Action::action(QStringLiteral("shared"),
                   QVariantMap{{QStringLiteral("url"), decoded(url)}, {QStringLiteral("service"), service}})
        ->commitDelayedAction();
}

APIRequestPtr Sync::reportArticle(const Url& url, APIRequestDelegate* delegate, APIRequestSelector selector,
                                  const QString& shareKey)
{
    QString params = QStringLiteral("url=%1").arg(percentEscape(decoded(url)));
    // Left out entirely when there is no key. It is appended, not filled in by another arg(),
    // which could mistake the address's percent escapes for place markers.
    if (!shareKey.isEmpty())
        params += QStringLiteral("&shareKey=") + percentEscape(shareKey);
    return APIRequest::initAndStart(QStringLiteral("reportArticleView"), true, params, delegate,
                                    std::move(selector),
                                    localizedString(QStringLiteral("sending Article View report"),
                                                    QStringLiteral("sync")),
                                    0);
}
