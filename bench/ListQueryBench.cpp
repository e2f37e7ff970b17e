// The list query on a large list: the first page (30 rows, newest first) of a 10,000-item list, through the
// database queue, beside a baseline of one indexed SELECT of the same rows with their tags run the same way.
// The list query copies only the page into its temporary table, so it should stay within a small factor of
// the baseline whatever the list's length.
#include "BenchMain.h"
#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/list/GetListOperation.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

constexpr int kItems = 10000;
constexpr int kPage = 30;

class BlockOperation : public DataOperation {
public:
    explicit BlockOperation(std::function<bool(DataOperation&)> work) : work_(std::move(work)) {}
    bool operation() override { return work_(*this); }

private:
    std::function<bool(DataOperation&)> work_;
};

// Queues the operation and spins the main thread until its result has been reported there.
bool runAndWait(const std::shared_ptr<DataOperation>& operation)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    operation->setCallback([done](const DataOperationPtr&) { *done = true; });
    DataOperationQueue::mainQueue()->addOperation(operation);
    while (!*done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return operation->success();
}

bool fillList()
{
    return runAndWait(std::make_shared<BlockOperation>([](DataOperation& op) {
        const auto db = op.db();
        bool ok = db->beginTransaction();
        for (int i = 1; i <= kItems && ok; ++i) {
            const QString url = QStringLiteral("https://site%1.example.com/article/%2").arg(i % 97).arg(i);
            ok = db->executeUpdate(
                "INSERT INTO items (unique_id, item_id, resolved_id, given_url, url, title, time_added, favorite, "
                "domain, excerpt, has_image, has_video, is_article, word_count, offline_web, offline_text, "
                "time_added_to_device, status, has_pending_share) VALUES (?,?,?,?,?,?,?,0,?,?,1,0,1,500,0,0,?,?,0)",
                {i, 100000 + i, 100000 + i, url, url, QStringLiteral("Article number %1").arg(i), 1300000000 + i,
                 QStringLiteral("site%1.example.com").arg(i % 97), QStringLiteral("An excerpt of article %1").arg(i),
                 1300000000 + i, i % 10 == 0 ? 1 : 0});
            ok = ok && db->executeUpdate("INSERT INTO item_tags (unique_id, tag) VALUES (?,?),(?,?)",
                                         {i, QStringLiteral("tag%1").arg(i % 20), i, QStringLiteral("topic.%1").arg(i % 7)});
            ok = ok && db->executeUpdate("INSERT INTO scroll (unique_id, view, section, page, node_index, percent, "
                                         "time_updated) VALUES (?,1,0,1,?,?,?)",
                                         {i, i % 50, i % 100, 1300000000 + i});
            ok = ok && db->executeUpdate("INSERT INTO item_images (unique_id, image_id, src, width, height) VALUES "
                                         "(?,1,?,640,480)",
                                         {i, QStringLiteral("https://img.example.com/%1.jpg").arg(i)});
        }
        return ok && db->commit();
    }));
}

void BM_GetListFirstPage(benchmark::State& state)
{
    for (auto _ : state) {
        auto operation = std::make_shared<GetListOperation>();
        operation->arguments().insert("params", QVariantMap{{"sort", "newest"}, {"count", kPage}});
        runAndWait(operation);
        const int rows = operation->response().value("list").toMap().size();
        if (rows != kPage)
            state.SkipWithError("the list query did not give a full page");
    }
}

// The baseline's work: one indexed SELECT of the page with its tags, each row read into a dictionary.
int selectPageWithTags(DataOperation& op)
{
    const auto set = op.db()->executeQuery(
        "SELECT l.*, (SELECT group_concat(t.tag) FROM item_tags t WHERE t.unique_id = l.unique_id) AS tags "
        "FROM items l WHERE l.status = 0 ORDER BY l.time_added DESC LIMIT ?",
        {kPage});
    QVariantMap list;
    int rows = 0;
    while (set && set->next()) {
        QVariantMap row = set->resultDict();
        list.insert(row.value("unique_id").toString(), row);
        ++rows;
    }
    return rows;
}

void BM_BaselineIndexedSelectWithTags(benchmark::State& state)
{
    for (auto _ : state) {
        int rows = 0;
        runAndWait(std::make_shared<BlockOperation>([&rows](DataOperation& op) {
            rows = selectPageWithTags(op);
            return true;
        }));
        if (rows != kPage)
            state.SkipWithError("the baseline did not give a full page");
    }
}

// The same two without the queue's round trip: the time spent on the database thread only, so a change to the
// query's own work is seen apart from the cost of handing operations between threads.
template <typename Work>
void measureOnQueue(benchmark::State& state, Work work)
{
    for (auto _ : state) {
        double seconds = 0;
        bool ok = false;
        runAndWait(std::make_shared<BlockOperation>([&](DataOperation& op) {
            const auto start = std::chrono::steady_clock::now();
            ok = work(op);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return true;
        }));
        if (!ok)
            state.SkipWithError("the query did not give a full page");
        state.SetIterationTime(seconds);
    }
}

void BM_GetListFirstPageOnQueueThread(benchmark::State& state)
{
    measureOnQueue(state, [](DataOperation& op) {
        GetListOperation query(op.db());
        const auto list = query.getListWithParameters(QVariantMap{{"sort", "newest"}, {"count", kPage}});
        return list && list->size() == kPage;
    });
}

void BM_BaselineOnQueueThread(benchmark::State& state)
{
    measureOnQueue(state, [](DataOperation& op) { return selectPageWithTags(op) == kPage; });
}

BENCHMARK(BM_GetListFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BaselineIndexedSelectWithTags)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetListFirstPageOnQueueThread)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_BaselineOnQueueThread)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::run<QCoreApplication>(argc, argv, [] {
        if (DataOperationQueue::createAndOpenDatabase(true) && fillList())
            return true;
        std::fprintf(stderr, "cannot prepare the list database\n");
        return false;
    });
}
