#pragma once
// The engine that keeps the local list database in step with the list on the server:
//   - the first fetch: once per sign-in the whole list is downloaded in chunks, resumable across launches
//     (the `chunkReceived_<n>` user defaults record the chunks already applied);
//   - the regular sync: the queued actions are sent ("send"), then the changes since the last sync are fetched
//     ("get") and applied;
//   - the request queue: every server call handed to the engine runs on `requests`, two at a time.
// All engine state is read and changed on the main thread; the database work runs in the sync operations on
// the database queue and reports back to the main thread. `send()` is the one entry callable from any thread.
#include "data/DataOperation.h"
#include "data/services/STWStatusBarDelegate.h"
#include "data/sync/APIRequest.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <vector>

class OperationQueue;
class Url;

class Sync : public APIRequestDelegate, public STWStatusBarDelegate {
public:
    // Why a sync was cancelled (`syncWasCancelled`).
    enum CancelReason { NotCancelled = 0, Cancelled = 1, CancelledToRestart = 2 };

    // The shared engine, made on first use (main thread). Making it registers it as the list layer's send
    // hook, so committed actions are sent by this engine.
    static Sync* mainDelegate();
    // Makes the list layer's send hook call this engine. The hook is kept apart from the list layer's
    // services, so services registered before or after the engine never take the sends away.
    static void registerSendHook();

    // Starts or resumes the first fetch when it is due (signed in, not fetched yet, connected, not running).
    bool fetch();
    // Starts a regular sync: send the queued actions, then get the changes.
    bool sync(bool showErrors = false);
    // Ends the running sync (nothing unless `syncing`). A running get call is cancelled and never applied.
    void cancelSync(int reason = Cancelled);
    // From any thread: sends the queued actions (on the main thread; another thread waits and gets `sending`).
    bool send();
    bool send(bool showErrors);
    // Fetches and applies the changes since the last sync.
    bool get(bool withinSync = false, int showErrors = 0);

    // Replies and steps of the engine's own calls and operations (main thread).
    void firstFetched(const APIRequestPtr& request);
    void processFetch(const APIRequestPtr& request);
    void fetchProcessed(int chunk);
    void continueFetching();
    void fetchingCompleted();
    void fetchingFailed();
    // `generation`: the send round that found nothing (0: not a round's report); a round the engine no longer
    // waits for changes nothing.
    void sendNothing(int showErrors, quint64 generation = 0);
    void sendCallback(const APIRequestPtr& request);
    void sendCompleted(bool success, const APIRequestPtr& request);
    void makeGetRequest(const QString& params, int showErrors);
    void getCallback(const APIRequestPtr& request);
    // `operation`: the operation that applied the get's reply, or null for a get that applied nothing.
    void getCompleted(const DataOperationPtr& operation);

    // Server calls queued on `requests` (with `callbackOnMain` set). `showErrors` is the error-reporting level.
    APIRequestPtr request(const QString& method, bool login, const QString& params, APIRequestDelegate* delegate,
                          APIRequestSelector selector, const QString& name, int showErrors);
    APIRequestPtr request(const QString& method, bool login, const QString& params, APIRequestDelegate* delegate,
                          APIRequestSelector selector, const QString& name, int showErrors, const QVariantMap& info);
    // The callback runs on the request's thread.
    APIRequestPtr request(const QString& method, bool login, const QString& params, const QString& name,
                          int showErrors, APIRequestCallback callback);
    void performAPIRequest(const APIRequestPtr& request);

    // Small helpers. `getShortUrl`: the callback (on the request's thread) gets the "shorten" call, or null at
    // once when offline. `shared`: commits the delayed action "shared". `reportArticle`: starts at once on the
    // calling thread; a non-empty `shareKey` names the report, so that the server keeps it once however often
    // it is sent.
    void getShortUrl(const Url& url, const QString& service, std::function<void(const APIRequestPtr&)> callback);
    void shared(const Url& url, const QString& service);
    APIRequestPtr reportArticle(const Url& url, APIRequestDelegate* delegate, APIRequestSelector selector,
                                const QString& shareKey = QString());

    // The custom status bar during the first fetch.
    bool showNumbersInStatusBar() const override { return false; }
    QString verbForStatusBar() const override;
    int processedForStatusBar() const override;
    int totalForStatusBar() const override;

    // State (main thread).
    bool fetching() const { return fetching_; }
    // Posts "fetchingStatusChanged"; the shell also ends the state when the background time runs out.
    void setFetching(bool fetching);
    bool syncing() const { return syncing_; }
    bool sending() const { return sending_; }
    bool getting() const { return getting_; }
    bool waitingToGet() const { return waitingToGet_; }
    int syncWasCancelled() const { return syncWasCancelled_; }
    bool hasAutoSynced() const { return hasAutoSynced_; }
    void setHasAutoSynced(bool value) { hasAutoSynced_ = value; }
    APIRequestPtr getRequest() const { return getRequest_; }
    // Whether the engine waits for the send round `generation` (each send gets its own; a cancel ends the
    // wait). Readable from any thread.
    bool awaitsSend(quint64 generation) const { return generation != 0 && awaitedSend_.load() == generation; }
    // Runs `done` on main once no send is under way: at once when none is, else when the send ends (stored,
    // failed or cancelled). Calls that must not reach the server before the queued actions start this way.
    void whenSendEnds(std::function<void()> done);
    OperationQueue& requests();

    // Hooks the layers above register (main thread). The status bar's refresh, called while this engine is
    // its progress source; the offline queue's ask-before-cellular-downloads flag, set when the first fetch
    // finds a long list on a phone.
    static void setStatusBarQueueUpdatedHook(std::function<void()> hook);
    static void setShouldAskAboutDataBeforeDownloadingHook(std::function<void(bool)> hook);

    // Forgets all state (tests that sign in again in the same process); what waited for a send goes on.
    void resetForTesting();

private:
    Sync();
    void startFetching();
    void setSending(bool sending);
    void statusBarQueueUpdated();
    void queueGetProcess(const QVariantMap& reply, const QVariantMap& extra);

    bool fetching_ = false;
    bool syncing_ = false;
    bool sending_ = false;
    bool getting_ = false;
    bool waitingToGet_ = false;
    int syncWasCancelled_ = NotCancelled;
    bool hasAutoSynced_ = false;
    APIRequestPtr getRequest_;
    std::vector<std::function<void()>> sendEndWaiters_;

    // Counts send rounds; the round the engine waits for (0: none). The reply to a send is stored whenever it
    // comes, but only the awaited round moves the engine on.
    quint64 sendGeneration_ = 0;
    std::atomic<quint64> awaitedSend_{0};
    // Counts gets: a get call made on a later turn is dropped when its get was cancelled meanwhile.
    quint64 getGeneration_ = 0;
    // The operation applying the current get's reply; a report from an older one leaves the state alone.
    DataOperationPtr pendingGetOperation_;
    // This engine made itself the status bar's progress source for the running first fetch.
    bool isStatusBarDelegate_ = false;
};
