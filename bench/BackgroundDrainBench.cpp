// The application delegate's drain on entering the background with 100 queued actions, against the loopback
// product server, beside its floor: one send of the same 100 actions by the sync engine (started on the main
// thread, timed to its end). Before each iteration 100 "add" actions of new pages are queued without a send
// (as actions saved offline wait for the next one); the drain also carries its own "closed_app" action and then
// waits for the database, download and web-app file queues, which are idle here. The delegate is the
// platform-neutral one, not launched: its background handler is what runs on the trip to the background.
// Counter "x_floor": the drain's mean over the send's (the floor runs first).
#include "BenchMain.h"

#include "app/STWAppDelegate.h"
#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/list/Action.h"
#include "data/services/AppDelegateServices.h"
#include "data/sync/APIRequest.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "devserver/DevServer.h"
#include "platform/foundation/Reachability.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cstdio>
#include <optional>

namespace {

constexpr int kActions = 100;
constexpr char kUser[] = "bench";

std::optional<devserver::DevServer> g_server;
std::shared_ptr<STWAppDelegate> g_delegate;
int g_round = 0;
double g_floorMs = 0;

// The number of rows in the queue of unsent actions, read on the database queue.
int queuedActions()
{
    std::atomic<int> count = -1;
    DataOperationQueue::mainQueue()->addOperationWithBlock([&count] {
        int n = -1;
        if (auto db = DataOperationQueue::mainQueue()->db())
            if (auto rows = db->executeQuery(QStringLiteral("SELECT COUNT(*) FROM action_queue")); rows && rows->next())
                n = rows->intForColumnIndex(0);
        count = n;
    });
    bench::spinUntil([&] { return count.load() != -1; }, 20000);
    return count.load();
}

// Queues 100 "add" actions of pages not saved before, without a send; false when they did not all reach the queue.
bool queueActions()
{
    ++g_round;
    for (int i = 0; i < kActions; ++i) {
        const QString url = QStringLiteral("https://site%1.example.com/round/%2/page/%3").arg(i % 17).arg(g_round).arg(i);
        Action::action(QStringLiteral("add"), {{QStringLiteral("url"), url},
                                               {QStringLiteral("title"), QStringLiteral("A page saved while away, %1").arg(i)}})
            ->commitDelayedAction();
    }
    return bench::spinUntil([] { return queuedActions() == kActions; }, 30000);
}

// Times `trip` (which returns once its work has ended) with 100 actions queued before each iteration; every
// action must have left the queue after it.
void timeTrips(benchmark::State& state, const std::function<bool()>& trip, double* meanMs)
{
    double totalMs = 0;
    int runs = 0;
    for (auto _ : state) {
        if (!queueActions()) {
            state.SkipWithError("the actions did not reach the queue");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        if (!trip()) {
            state.SkipWithError("the actions were not sent");
            return;
        }
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
        ++runs;
        if (queuedActions() != 0) {
            state.SkipWithError("actions were left in the queue");
            return;
        }
    }
    if (runs > 0)
        *meanMs = totalMs / runs;
}

void BM_SendQueuedActions_Floor(benchmark::State& state)
{
    Sync* sync = Sync::mainDelegate();
    timeTrips(state, [sync] {
        bool ended = false;
        if (!sync->send(false))
            return false;
        sync->whenSendEnds([&ended] { ended = true; });
        return bench::spinUntil([&] { return ended; }, 60000);
    }, &g_floorMs);
}

void BM_BackgroundDrainOfQueuedActions(benchmark::State& state)
{
    double meanMs = 0;
    timeTrips(state, [] {
        g_delegate->applicationDidEnterBackground();
        return g_delegate->bgTask() != UIBackgroundTaskInvalid
               && bench::spinUntil([] { return g_delegate->runningDrains() == 0; }, 60000);
    }, &meanMs);
    if (meanMs > 0 && g_floorMs > 0)
        state.counters["x_floor"] = meanMs / g_floorMs;
}

BENCHMARK(BM_SendQueuedActions_Floor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_BackgroundDrainOfQueuedActions)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    const int status = bench::run<QApplication>(argc, argv, [] {
        g_server.emplace();
        if (!g_server->start()) {
            std::fprintf(stderr, "the loopback server did not start: %s\n", qPrintable(g_server->errorString()));
            return false;
        }
        APIRequest::setServerURLs(g_server->apiBaseUrl(), g_server->textServiceUrl());
        Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);
        const QString token = g_server->addAccount(kUser, QStringLiteral("secret"));
        STWUser::loggedInUser()->setUsername(kUser);
        STWUser::loggedInUser()->setAccessToken(token);
        if (!DataOperationQueue::createAndOpenDatabase(true))
            return false;
        g_delegate = std::make_shared<STWAppDelegate>();
        AppDelegateServices::setShared(g_delegate);
        return true;
    });
    AppDelegateServices::setShared(nullptr);
    g_delegate.reset();
    return status;
}
