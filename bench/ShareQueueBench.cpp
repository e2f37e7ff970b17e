// The offline share queue against its floors, each pair in one run:
//   - queuing 200 shares (each a durable rewrite of the growing list) beside 200 atomic writes (write, sync,
//     rename) of the same list bytes; goal: at most 1.5 times the floor;
//   - replaying 200 queued report shares through the queue's operations against the loopback product server
//     beside 200 direct `Sync::reportArticle` calls; goal: at most 1.3 times the floor.
// "shares_per_second" is the figure to compare.
#include "BenchMain.h"
#include "data/services/RLY.h"
#include "data/services/RLYItem.h"
#include "data/sync/APIRequest.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "devserver/DevServer.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Plist.h"
#include "sharing/core/RLYOfflineQueue.h"
#include "sharing/core/RLYSharer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLoggingCategory>

#include <optional>

namespace {

// Shares in one pass of each benchmark here. The rate counters multiply by it as well, so 3
// iterations count as 600 shares.
constexpr int kShares = 200;

// The index goes into both the path and the title, so the 200 items differ from one another: i = 7
// gives a path with /articles/7/ and a title ending in "number 7".
std::shared_ptr<RLYItem> reportItem(int i)
{
    auto item = RLYItem::URL(*Url::parse(QStringLiteral("https://www.example.com/articles/%1/a-story").arg(i)),
                             QStringLiteral("A story worth reporting, number %1").arg(i));
    item->setCustomValue(QStringLiteral("(via @Stowly)"), QStringLiteral("appAttribution"));
    return item;
}

// Reports the item's page to the product server ("reportArticleView").
class BenchReportSharer : public RLYSharer, public APIRequestDelegate {
public:
    bool canShareURL() const override { return true; }
    bool requiresAuthentication() const override { return false; }
    // The result says only whether the send was started. The outcome comes later, in the reply
    // callback, as either sendDidFinish or sendDidFailWithError.
    bool send() override
    {
        // Leaving before sendDidStart keeps the calls paired: a share that was never sent reports
        // no start.
        if (!validateItem())
            return false;
        sendDidStart();
        // The callback holds this shared pointer, so the sharer lives until its reply has been
        // handled even if its other owners let go of it first.
        auto self = sharedAs<BenchReportSharer>();
        Sync::mainDelegate()->reportArticle(item()->URL(), this, [self](const APIRequestPtr& request) {
            if (request->success())
                self->sendDidFinish();
            else
                self->sendDidFailWithError(RLY::error(QStringLiteral("report failed")));
        });
        return true;
    }
};

void BM_QueueShares(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Each addition rewrites the whole list, so entries left from the previous iteration would
        // make these lists longer than the 1 to 200 entries the floor writes.
        RLYOfflineQueue::removeQueue();
        state.ResumeTiming();
        // The items are built inside the timed part, whereas the floor builds its items
        // beforehand, so this small cost counts against the queue.
        for (int i = 0; i < kShares; ++i)
            if (!RLYOfflineQueue::addToOfflineQueue(*reportItem(i), QStringLiteral("RLYBenchReport"))) {
                state.SkipWithError("a share was not queued");
                return;
            }
    }
    // kIsRate divides the total by the elapsed time: 2 iterations in 4 seconds would show 2 * 200
    // / 4 = 100 shares per second.
    state.counters["shares_per_second"] =
        benchmark::Counter(double(state.iterations()) * kShares, benchmark::Counter::kIsRate);
}
// Wall time is used because waiting for the disk takes hardly any processor time and would
// otherwise drop out of the figure.
BENCHMARK(BM_QueueShares)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The floor: the list as it stands after each share, written the same durable way.
void BM_AtomicWritesBaseline(benchmark::State& state)
{
    // lists[i] holds the serialized list of i + 1 entries, from 1 up to 200, which makes 20,100
    // entries written in a pass. Serializing before the loop leaves only the writes in the timing.
    QList<QByteArray> lists;
    QVariantList list;
    for (int i = 0; i < kShares; ++i) {
        list.append(QVariantMap{{"item", reportItem(i)->dictionaryRepresentation()},
                                {"sharer", "RLYBenchReport"},
                                {"uid", RLYOfflineQueue::makeUid(QStringLiteral("RLYBenchReport"), 1)}});
        lists.append(Plist::toBinary(list));
    }
    const QString folder = Paths::temporaryDirectory() + QStringLiteral("/baseline");
    Paths::makeDirectories(folder);
    // One path serves all the writes, so each one replaces the file of the write before it.
    const QString path = folder + QStringLiteral("/list.plist");
    for (auto _ : state) {
        for (const QByteArray& bytes : lists)
            if (!Paths::writeFileAtomically(path, bytes)) {
                state.SkipWithError("a write failed");
                return;
            }
    }
    state.counters["shares_per_second"] =
        benchmark::Counter(double(state.iterations()) * kShares, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AtomicWritesBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ReplayQueuedReports(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        RLYOfflineQueue::removeQueue();
        for (int i = 0; i < kShares; ++i)
            RLYOfflineQueue::addToOfflineQueue(*reportItem(i), QStringLiteral("RLYBenchReport"));
        state.ResumeTiming();

        RLYOfflineQueue::flushOfflineQueue();
        // Both conditions are needed to end the timing: no operation left in the queue and no
        // entry still marked as in flight. Running into the limit fails the run.
        if (!bench::spinUntil([] {
                return RLYOfflineQueue::operationQueue().operationCount() == 0 &&
                       RLYOfflineQueue::entriesInFlight().isEmpty();
            }, 120000)) {
            state.SkipWithError("the replays did not end");
            return;
        }
        state.PauseTiming();
        // A list that could not be read becomes a list of one element, so it fails this check
        // instead of passing as empty.
        if (!RLYOfflineQueue::getOfflineQueueList().value_or(QVariantList{1}).isEmpty()) {
            state.SkipWithError("entries are left after the replays");
            return;
        }
        // The timer has to run again here, because the next iteration starts by pausing it and the
        // library stops it when the loop ends.
        state.ResumeTiming();
    }
    state.counters["shares_per_second"] =
        benchmark::Counter(double(state.iterations()) * kShares, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReplayQueuedReports)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The floor: the same reports sent directly, all at once.
void BM_DirectReportsBaseline(benchmark::State& state)
{
    struct Delegate : APIRequestDelegate {};
    // The requests get a plain pointer to this object, so it is declared outside the loop and
    // outlives them.
    Delegate delegate;
    for (auto _ : state) {
        int done = 0;
        int failed = 0;
        for (int i = 0; i < kShares; ++i)
            Sync::mainDelegate()->reportArticle(reportItem(i)->URL(), &delegate,
                                                [&done, &failed](const APIRequestPtr& request) {
                                                    ++done;
                                                    // A failed reply still counts as done, so the wait
                                                    // below ends as soon as all 200 have answered, and
                                                    // the failure count then fails the run.
                                                    failed += request->success() ? 0 : 1;
                                                });
        if (!bench::spinUntil([&done] { return done == kShares; }, 120000) || failed) {
            state.SkipWithError("the reports did not all succeed");
            return;
        }
    }
    state.counters["shares_per_second"] =
        benchmark::Counter(double(state.iterations()) * kShares, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DirectReportsBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    // Declared outside the callback so that the server stays up until bench::run has returned, not
    // just until the set-up ends.
    std::optional<devserver::DevServer> devServer;
    return bench::run<QApplication>(argc, argv, [&devServer] {
        // Silences info and debug messages so that writing logs does not add to the measured
        // times.
        QLoggingCategory::setFilterRules(QStringLiteral("stw.*.info=false\nstw.*.debug=false"));
        devServer.emplace();
        if (!devServer->start()) {
            fprintf(stderr, "the loopback server did not start: %s\n", qPrintable(devServer->errorString()));
            return false;
        }
        const QString token = devServer->addAccount(QStringLiteral("bench"), QStringLiteral("secret"));
        // The addresses are read only after start has succeeded, and they must be set before a
        // benchmark sends a report.
        APIRequest::setServerURLs(devServer->apiBaseUrl(), devServer->textServiceUrl());
        STWUser::loggedInUser()->setUsername(QStringLiteral("bench"));
        STWUser::loggedInUser()->setAccessToken(token);
        // This name must equal the one the benchmarks pass to addToOfflineQueue, since a queued
        // entry carries the sharer's name and not its class.
        RLYSharer::registerClass<BenchReportSharer>(QStringLiteral("RLYBenchReport"));
        return true;
    });
}
