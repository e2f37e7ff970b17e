// Committing "add" actions end to end, from `Action::commitAction` on the main thread to the action's row in
// `action_queue`, against a baseline that writes the same item and action rows with plain SQLite statements
// (prepared once, one exclusive transaction per action). Both run on the list database copied from the seed,
// in write-ahead-log mode, with the synchronous level given as the argument (2 = FULL, 1 = NORMAL). The
// counter "actions_per_second" is the figure to compare.
#include "BenchMain.h"
#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/list/Action.h"
#include "data/list/ListDataOperation.h"
#include "platform/foundation/Paths.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <functional>

namespace {

constexpr int kActions = 1000;

const char* synchronousName(int level)
{
    return level >= 2 ? "FULL" : "NORMAL";
}

// Runs a function on the database queue.
class BlockOperation final : public DataOperation {
public:
    explicit BlockOperation(std::function<bool(DataOperation&)> work) : work_(std::move(work)) {}
    bool operation() override { return work_(*this); }

private:
    std::function<bool(DataOperation&)> work_;
};

// Queues `work` behind everything queued so far and spins the main thread's events until it has reported.
bool runOnQueue(std::function<bool(DataOperation&)> work)
{
    auto operation = std::make_shared<BlockOperation>(std::move(work));
    // The report arrives on the main thread, so it cannot come before the loop runs; the loop sleeps while idle.
    QEventLoop loop;
    operation->setCallback([&loop](const DataOperationPtr&) { loop.quit(); });
    DataOperationQueue::mainQueue()->addOperation(operation);
    loop.exec();
    return operation->success();
}

// A fresh list from the seed, with the synchronous level of the benchmark.
bool freshList(int synchronous)
{
    if (!DataOperationQueue::createAndOpenDatabase(true))
        return false;
    ListDataOperation::resetUniqueIdCounter();
    return runOnQueue([synchronous](DataOperation& op) {
        return op.db()->executeUpdate(QStringLiteral("PRAGMA synchronous = %1").arg(synchronousName(synchronous)));
    });
}

QVariantMap addData(int i)
{
    return {{"url", QStringLiteral("https://www.example.com/articles/%1/a-story-worth-saving").arg(i)},
            {"title", QStringLiteral("A story worth saving, number %1").arg(i)}};
}

void BM_ActionCommitAdd(benchmark::State& state)
{
    const int synchronous = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        if (!freshList(synchronous)) {
            state.SkipWithError("the list database did not open");
            return;
        }
        state.ResumeTiming();

        for (int i = 0; i < kActions; ++i)
            Action::action("add", addData(i))->commitAction();
        // Every action has its row once an operation queued after the last of them has run.
        runOnQueue([](DataOperation&) { return true; });

        state.PauseTiming();
        int queued = 0;
        runOnQueue([&queued](DataOperation& op) {
            const auto set = op.db()->executeQuery("SELECT COUNT(*) FROM action_queue");
            queued = set && set->next() ? set->intForColumnIndex(0) : -1;
            return true;
        });
        if (queued != kActions) {
            state.SkipWithError("not every action reached action_queue");
            return;
        }
        // Let the main thread's notifications and delayed calls of this round run outside the timing.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.ResumeTiming();
    }
    state.counters["actions_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kActions, benchmark::Counter::kIsRate);
    state.SetLabel(std::string("WAL, synchronous ") + synchronousName(synchronous));
}
BENCHMARK(BM_ActionCommitAdd)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The baseline: the same rows through the SQLite C API, statements prepared once.
class PlainInserts {
public:
    explicit PlainInserts(const QString& path, int synchronous)
    {
        ok_ = sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
        ok_ = ok_ && exec("PRAGMA journal_mode = WAL") && exec("PRAGMA temp_store = 2")
              && exec(QStringLiteral("PRAGMA synchronous = %1").arg(synchronousName(synchronous)).toUtf8());
        ok_ = ok_ && prepare(&begin_, "BEGIN EXCLUSIVE TRANSACTION;") && prepare(&commit_, "COMMIT TRANSACTION;")
              && prepare(&item_,
                         "INSERT INTO items (unique_id, item_id, resolved_id, given_url, url, title, time_added, "
                         "favorite, domain, excerpt, has_image, has_video, is_article, word_count, offline_web, "
                         "offline_text, time_added_to_device, status, has_pending_share) VALUES "
                         "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
              && prepare(&action_, "INSERT INTO action_queue (action) VALUES (?)")
              && prepare(&counter_, "REPLACE INTO vars (var, value) VALUES ('unique_id', ?)");
    }
    ~PlainInserts()
    {
        for (sqlite3_stmt* stmt : {begin_, commit_, item_, action_, counter_})
            sqlite3_finalize(stmt);
        sqlite3_close_v2(db_);
    }
    bool ok() const { return ok_; }

    // One action: its item row, its queued JSON and the id counter, in one transaction.
    bool add(qint64 uid, const QByteArray& url, const QByteArray& title, const QByteArray& json, qint64 now)
    {
        if (!step(begin_))
            return false;
        int slot = 1;
        sqlite3_bind_int64(item_, slot++, uid);
        sqlite3_bind_int64(item_, slot++, 0);
        sqlite3_bind_int64(item_, slot++, 0);
        sqlite3_bind_text(item_, slot++, url.constData(), static_cast<int>(url.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(item_, slot++, url.constData(), static_cast<int>(url.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(item_, slot++, title.constData(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(item_, slot++, now);
        sqlite3_bind_int64(item_, slot++, 0);
        sqlite3_bind_text(item_, slot++, "example.com", -1, SQLITE_STATIC);
        sqlite3_bind_text(item_, slot++, "", -1, SQLITE_STATIC);
        sqlite3_bind_int64(item_, slot++, 0);
        sqlite3_bind_int64(item_, slot++, 0);
        sqlite3_bind_int64(item_, slot++, -1);
        for (int i = 0; i < 3; ++i)
            sqlite3_bind_int64(item_, slot++, 0);
        sqlite3_bind_int64(item_, slot++, now);
        sqlite3_bind_int64(item_, slot++, 0);
        sqlite3_bind_int64(item_, slot++, 0);
        sqlite3_bind_text(action_, 1, json.constData(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(counter_, 1, QByteArray::number(uid).constData(), -1, SQLITE_TRANSIENT);
        return step(item_) && step(action_) && step(counter_) && step(commit_);
    }

private:
    bool exec(const QByteArray& sql) { return sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    bool prepare(sqlite3_stmt** stmt, const char* sql)
    {
        return sqlite3_prepare_v2(db_, sql, -1, stmt, nullptr) == SQLITE_OK;
    }
    static bool step(sqlite3_stmt* stmt)
    {
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        return rc == SQLITE_DONE;
    }

    sqlite3* db_ = nullptr;
    bool ok_ = false;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* item_ = nullptr;
    sqlite3_stmt* action_ = nullptr;
    sqlite3_stmt* counter_ = nullptr;
};

void BM_PlainSqliteAdd(benchmark::State& state)
{
    const int synchronous = static_cast<int>(state.range(0));
    const QString path = Paths::temporaryDirectory() + "/baseline.sqlite";
    const QString seed = Paths::resourcePath(DataOperationQueue::databaseFileName());
    // The JSON an "add" leaves in the queue, of the same length as the end-to-end one.
    const QByteArray json = Action::action("add", addData(0))->JSONString().toUtf8();
    for (auto _ : state) {
        state.PauseTiming();
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + suffix);
        if (!Paths::copyFile(seed, path, true)) {
            state.SkipWithError("cannot copy the seed database");
            return;
        }
        auto inserts = std::make_unique<PlainInserts>(path, synchronous);
        if (!inserts->ok()) {
            state.SkipWithError("cannot prepare the baseline statements");
            return;
        }
        state.ResumeTiming();

        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (int i = 0; i < kActions; ++i) {
            const QVariantMap data = addData(i);
            if (!inserts->add(101 + i, data.value("url").toString().toUtf8(), data.value("title").toString().toUtf8(),
                              json, now)) {
                state.SkipWithError("a baseline insert failed");
                return;
            }
        }

        state.PauseTiming();
        inserts.reset();
        state.ResumeTiming();
    }
    state.counters["actions_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kActions, benchmark::Counter::kIsRate);
    state.SetLabel(std::string("WAL, synchronous ") + synchronousName(synchronous));
}
BENCHMARK(BM_PlainSqliteAdd)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    return bench::run<QCoreApplication>(argc, argv);
}
