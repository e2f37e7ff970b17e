// Throughput of the threading kernel: main-queue posts (from the main thread and from a worker) and tiny
// operations through an operation queue of width 1 and 2.
#include "BenchMain.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/OperationQueue.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <thread>

namespace {

// Every benchmark here queues this many tiny closures per iteration and waits until all have run.
// The time shown is thus for a batch of 1000, while the items counter, iterations times 1000,
// gives the rate of single closures.
constexpr int kBatch = 1000;

// Spins the main thread's events until `count` reaches `target`.
void spinUntil(const std::atomic<int>& count, int target)
{
    // The posted closures run on this very thread, inside processEvents, so a blocking wait would
    // never end. The acquire load pairs with the release increments in the closures.
    while (count.load(std::memory_order_acquire) < target)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BM_MainQueuePostFromMain(benchmark::State& state)
{
    std::atomic<int> ran{0};
    for (auto _ : state) {
        ran.store(0);
        for (int i = 0; i < kBatch; ++i)
            dispatchMain([&ran] { ran.fetch_add(1, std::memory_order_release); });
        spinUntil(ran, kBatch);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MainQueuePostFromMain)->Unit(benchmark::kMicrosecond);

void BM_MainQueuePostFromWorker(benchmark::State& state)
{
    std::atomic<int> ran{0};
    for (auto _ : state) {
        ran.store(0);
        std::thread poster([&ran] {
            for (int i = 0; i < kBatch; ++i)
                dispatchMain([&ran] { ran.fetch_add(1, std::memory_order_release); });
        });
        spinUntil(ran, kBatch);
        // The count is full only after the last post, but the thread may still be returning, and
        // destroying a joinable std::thread ends the program.
        poster.join();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MainQueuePostFromWorker)->Unit(benchmark::kMicrosecond);

void BM_OperationQueueTinyOperations(benchmark::State& state)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(int(state.range(0)));
    std::atomic<int> ran{0};
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            queue.addOperationWithBlock([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
        // This wait ends the batch, not the counter, so the counter is never reset and relaxed
        // increments are enough.
        queue.waitUntilAllOperationsAreFinished();
    }
    benchmark::DoNotOptimize(ran.load());
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_OperationQueueTinyOperations)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::run<QCoreApplication>(argc, argv);
}
