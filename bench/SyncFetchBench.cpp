// The first fetch of a list of 10,000 items from the loopback product server into an empty list database,
// end to end (the sync engine's chunked "fetch" calls, their replies parsed and applied by the sync
// operations), against a baseline that parses the same reply bodies with Qt's JSON reader and inserts the same
// item and tag rows with plain SQLite statements (prepared once) in one transaction. Both use the list
// database copied from the seed. A third benchmark applies the same bodies with the client's own parser and
// sync operations, without the server, to show the client's share. "items_per_second" is the figure to
// compare; "peak_rss_mb" is the process's peak resident memory after the run (run the end-to-end benchmark
// alone to read its own peak).
#include "BenchMain.h"
#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/list/ListDataOperation.h"
#include "data/services/AppDelegateServices.h"
#include "data/sync/APIRequest.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "data/sync/SyncGetProcessOperation.h"
#include "platform/foundation/Json.h"
#include "devserver/DevServer.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/sqlite/Database.h"

#include <optional>
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <sqlite3.h>

#include <functional>
#include <memory>

namespace {

// The number of items seeded on the server, the number of rows two of the benchmarks insist on,
// and the factor in the rates.
constexpr int kItems = 10000;
constexpr char kUser[] = "bench";

// The four flags cover the engine's own phases. The two counts cover work that can outlast them:
// requests still queued, and replies whose rows are still waiting to be written on the database
// queue.
bool engineIdle(Sync* engine)
{
    return !engine->syncing() && !engine->sending() && !engine->getting() && !engine->fetching()
           && engine->requests().operationCount() == 0 && DataOperationQueue::mainQueue()->operationCount() == 0;
}

// Clears the stored progress of an earlier fetch, so that the next one starts from the beginning
// and not from a remembered chunk or "since" time.
void resetFetchState()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // keys() returns a list of its own, so removing entries inside the loop does not disturb the
    // iteration.
    for (const QString& key : defaults.dictionaryRepresentation().keys())
        if (key.startsWith("chunkReceived_") || key.startsWith("fetch") || key == "since" || key == "hasSynced"
            || key == "hasSyncedForSharing" || key == "firstChunkSize")
            defaults.removeObjectForKey(key);
    appDelegate()->loggedIn(false);
}

// A new, empty list database and id counter, as at a first sign-in; false (the run marked failed) when the
// database did not open.
bool openEmptyList(benchmark::State& state)
{
    if (!DataOperationQueue::createAndOpenDatabase(true)) {
        state.SkipWithError("the list database did not open");
        return false;
    }
    // Done only once the new database is open, so the local ids start over together with the empty
    // table.
    ListDataOperation::resetUniqueIdCounter();
    return true;
}

void BM_SyncFirstFetch(benchmark::State& state)
{
    Sync* engine = Sync::mainDelegate();
    for (auto _ : state) {
        // The preparation is untimed and runs in a fixed order: the empty database, then the
        // engine, then the stored fetch state. All three must be done before fetch is called.
        state.PauseTiming();
        if (!openEmptyList(state))
            return;
        engine->resetForTesting();
        resetFetchState();
        state.ResumeTiming();

        // A refused fetch fails at once without waiting. Otherwise the flag and the idle test are
        // needed together: the flag alone could be seen while operations are still queued, and
        // idleness alone does not show that a fetch took place.
        if (!engine->fetch()
            || !bench::spinUntil([engine] {
                   return UserDefaults::standardUserDefaults().boolForKey("hasFetched") && engineIdle(engine);
               }, 120000)) {
            state.SkipWithError("the first fetch did not complete");
            return;
        }

        state.PauseTiming();
        // Stays 0 if opening, preparing or stepping fails, so a failed check ends as "items
        // stored: 0" and never as a pass.
        int count = 0;
        DataOperationQueue::mainQueue()->waitUntilAllOperationsAreFinished();
        // The queue is idle: reading the file with a connection of our own is safe.
        sqlite3* check = nullptr;
        if (sqlite3_open_v2(DataOperationQueue::databasePath().toUtf8().constData(), &check, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(check, "SELECT COUNT(*) FROM items", -1, &stmt, nullptr) == SQLITE_OK
                && sqlite3_step(stmt) == SQLITE_ROW)
                count = sqlite3_column_int(stmt, 0);
            // The statement is finalized before its connection is closed. Both calls accept a null
            // pointer, so the failure paths can share them.
            sqlite3_finalize(stmt);
        }
        sqlite3_close_v2(check);
        // Only the exact number passes: a lost chunk would make the fetch look faster than it is.
        if (count != kItems) {
            state.SkipWithError(("items stored: " + std::to_string(count)).c_str());
            return;
        }
        state.ResumeTiming();
    }
    state.counters["items_per_second"] =
        benchmark::Counter(double(state.iterations()) * kItems, benchmark::Counter::kIsRate);
    state.counters["peak_rss_mb"] = bench::peakResidentMegabytes();
}
// Wall time is needed because much of a fetch is spent waiting for replies and for work on the
// queues, which this thread's processor time would not show.
BENCHMARK(BM_SyncFirstFetch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The reply bodies of the chunked first fetch, as the server sends them.
QList<QByteArray> fetchBodies()
{
    // Bodies are kept in the order of the calls, the first reply at the front. Both benchmarks
    // that use them go through them in that order.
    QList<QByteArray> bodies;
    const auto call = [&](const QString& params) -> QVariantMap {
        // The completion callback refers to this local flag, so the call waits for it before
        // returning.
        bool done = false;
        APIRequestPtr request = APIRequest::initWithMethod("fetch", true, params, "bench", 0,
                                                           [&done](const APIRequestPtr&) { done = true; });
        request->start();
        bench::spinUntil([&done] { return done; }, 60000);
        // The untouched bytes are kept, so that each benchmark can parse them with its own reader.
        // The parsed form is returned only for the paging values.
        bodies << request->receivedData();
        return request->JSONResponse();
    };
    const QVariantMap first = call("shares=1");
    const QVariantMap passthrough = first.value("passthrough").toMap();
    const qint64 total = first.value("total").toLongLong();
    const qint64 firstSize = passthrough.value("firstChunkSize").toLongLong();
    // A missing chunk size reads as 0, and the loop below would then never advance. The lower
    // bound of 1 guarantees that it ends.
    const qint64 chunkSize = std::max<qint64>(1, passthrough.value("fetchChunkSize").toLongLong());
    int chunk = 1;
    // The first reply already covers the items before firstSize. With, say, a total of 10,000, a
    // first size of 2,000 and chunks of 3,000, the offsets are 2,000, 5,000 and 8,000 for chunks 1
    // to 3, and the last one asks for more than remains. Each call passes the "since" of the first
    // reply, so all chunks share one cut-off.
    for (qint64 offset = firstSize; offset < total; offset += chunkSize, ++chunk)
        call(QStringLiteral("updatedBefore=%1&offset=%2&count=%3&chunk=%4&shares=1")
                 .arg(first.value("since").toLongLong())
                 .arg(offset)
                 .arg(chunkSize)
                 .arg(chunk));
    return bodies;
}

// Owns one connection and its two prepared statements. The caller checks ok() before inserting and
// opens and commits the transaction itself through exec.
class PlainFetchInserts {
public:
    explicit PlainFetchInserts(const QString& path)
    {
        // The chain stops at the first failure. The pointers not reached stay null, which the
        // destructor can handle.
        ok_ = sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
              && prepare(&item_,
                         "INSERT INTO items (unique_id, item_id, resolved_id, given_url, url, title, time_added, "
                         "favorite, domain, excerpt, has_image, has_video, is_article, word_count, offline_web, "
                         "offline_text, time_added_to_device, status, has_pending_share) VALUES "
                         "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
              && prepare(&tag_, "INSERT INTO item_tags (unique_id, tag) VALUES (?,?)");
    }
    ~PlainFetchInserts()
    {
        // Statements go before the connection they belong to.
        sqlite3_finalize(item_);
        sqlite3_finalize(tag_);
        sqlite3_close_v2(db_);
    }
    bool ok() const { return ok_; }
    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // Writes one item row and then one row for each of its tags, all under the same uid. It stops
    // at the first failed step and leaves the rows already written to the caller's transaction.
    bool insert(qint64 uid, const QJsonObject& item, qint64 now)
    {
        // Anything that is not a string, a missing field included, becomes empty bytes and is
        // stored as empty text, not as NULL.
        const auto text = [](const QJsonValue& v) { return v.isString() ? v.toString().toUtf8() : QByteArray(); };
        // Takes a number written either as "42" or as 42. A missing field or a text that is not a
        // number gives 0.
        const auto number = [](const QJsonValue& v) { return v.isString() ? v.toString().toLongLong() : qint64(v.toDouble()); };
        // The resolved address wins, and the given one is used only when the resolved one is
        // missing or empty. The title below follows the same rule.
        const QByteArray url = text(item.value("resolved_url")).isEmpty() ? text(item.value("given_url"))
                                                                         : text(item.value("resolved_url"));
        const QByteArray title = text(item.value("resolved_title")).isEmpty() ? text(item.value("given_title"))
                                                                             : text(item.value("resolved_title"));
        const QByteArray given = text(item.value("given_url"));
        const QByteArray domain = QUrl(QString::fromUtf8(url)).host().toUtf8();
        const QByteArray excerpt = text(item.value("excerpt"));
        // SQLite numbers parameters from 1. The 19 binds must keep the order of the columns in the
        // INSERT, because a swapped pair would be stored without an error.
        int slot = 1;
        sqlite3_bind_int64(item_, slot++, uid);
        sqlite3_bind_int64(item_, slot++, number(item.value("item_id")));
        sqlite3_bind_int64(item_, slot++, number(item.value("resolved_id")));
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes during the call, so the
        // statement never points into these local buffers.
        sqlite3_bind_text(item_, slot++, given.constData(), int(given.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(item_, slot++, url.constData(), int(url.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(item_, slot++, title.constData(), int(title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(item_, slot++, number(item.value("time_added")));
        sqlite3_bind_int64(item_, slot++, number(item.value("favorite")));
        sqlite3_bind_text(item_, slot++, domain.constData(), int(domain.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(item_, slot++, excerpt.constData(), int(excerpt.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(item_, slot++, number(item.value("has_image")));
        sqlite3_bind_int64(item_, slot++, number(item.value("has_video")));
        sqlite3_bind_int64(item_, slot++, number(item.value("is_article")));
        sqlite3_bind_int64(item_, slot++, number(item.value("word_count")));
        // This 0 and the next fill offline_web and offline_text, which are not read from the
        // reply.
        sqlite3_bind_int64(item_, slot++, 0);
        sqlite3_bind_int64(item_, slot++, 0);
        sqlite3_bind_int64(item_, slot++, now);
        sqlite3_bind_int64(item_, slot++, number(item.value("status")));
        sqlite3_bind_int64(item_, slot++, number(item.value("has_pending_share")));
        if (!step(item_))
            return false;
        // The tag names are the keys of this object. An item without tags gives an empty object
        // and so no tag rows.
        const QJsonObject tags = item.value("tags").toObject();
        for (auto it = tags.begin(); it != tags.end(); ++it) {
            const QByteArray tag = it.key().toUtf8();
            sqlite3_bind_int64(tag_, 1, uid);
            sqlite3_bind_text(tag_, 2, tag.constData(), int(tag.size()), SQLITE_TRANSIENT);
            if (!step(tag_))
                return false;
        }
        return true;
    }

private:
    bool prepare(sqlite3_stmt** stmt, const char* sql) { return sqlite3_prepare_v2(db_, sql, -1, stmt, nullptr) == SQLITE_OK; }
    static bool step(sqlite3_stmt* stmt)
    {
        // The result is kept before the reset, which has to come before the statement can be bound
        // again. Clearing the bindings stops a value from carrying over into the next row. An
        // INSERT that worked ends in SQLITE_DONE.
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        return rc == SQLITE_DONE;
    }

    sqlite3* db_ = nullptr;
    bool ok_ = false;
    sqlite3_stmt* item_ = nullptr;
    sqlite3_stmt* tag_ = nullptr;
};

// The client's own share of the first fetch: the same reply bodies parsed as the client parses them and
// applied by the sync operations on the database queue, one after the other, with no server in the way.
void BM_SyncApplyFetchReplies(benchmark::State& state)
{
    // Fetched once, before the loop, so the server's time stays out of the result.
    const QList<QByteArray> bodies = fetchBodies();
    for (auto _ : state) {
        state.PauseTiming();
        if (!openEmptyList(state))
            return;
        state.ResumeTiming();

        std::shared_ptr<SyncGetProcessOperation> last;
        for (const QByteArray& body : bodies) {
            // Parsing is timed too, and it happens on this thread before the operation is queued.
            const QVariantMap reply = parseJson(body).value.toMap();
            last = std::make_shared<SyncGetProcessOperation>();
            last->arguments().insert("list", reply.value("list"));
            last->arguments().insert("typeOfChange", 0);
            DataOperationQueue::mainQueue()->addOperation(last);
        }
        // Waiting for the last operation is enough because the queue runs them in order. It cannot
        // be null, since fetchBodies returns at least the first reply.
        last->waitUntilFinished();

        state.PauseTiming();
        // Handles events left by the operations outside the timing, for at most 10 milliseconds,
        // so they do not pile up into the next iteration.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.ResumeTiming();
    }
    state.counters["items_per_second"] =
        benchmark::Counter(double(state.iterations()) * kItems, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SyncApplyFetchReplies)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_PlainFetchBaseline(benchmark::State& state)
{
    const QList<QByteArray> bodies = fetchBodies();
    const QString path = Paths::temporaryDirectory() + "/baseline.sqlite";
    const QString seed = Paths::resourcePath(DataOperationQueue::databaseFileName());
    for (auto _ : state) {
        state.PauseTiming();
        // The side files must go with the database: SQLite could otherwise apply an old journal or
        // log to the fresh copy.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(path + suffix);
        if (!Paths::copyFile(seed, path, true)) {
            state.SkipWithError("cannot copy the seed database");
            return;
        }
        // Opening the file and preparing the statements stay outside the timing, so the floor is
        // parsing and inserting only.
        auto inserts = std::make_unique<PlainFetchInserts>(path);
        if (!inserts->ok()) {
            state.SkipWithError("cannot prepare the baseline statements");
            return;
        }
        state.ResumeTiming();

        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Incremented before use, so the first row gets 101.
        qint64 uid = 100;
        int stored = 0;
        // One transaction for all the rows spares a commit for each insert, which would otherwise
        // dominate the time.
        inserts->exec("BEGIN EXCLUSIVE TRANSACTION;");
        for (const QByteArray& body : bodies) {
            // A body that is not valid JSON gives an empty list here and shows up below as too few
            // rows.
            const QJsonObject list = QJsonDocument::fromJson(body).object().value("list").toObject();
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (!inserts->insert(++uid, it.value().toObject(), now)) {
                    // Returning destroys the inserter, and closing its connection rolls the
                    // unfinished transaction back.
                    state.SkipWithError("a baseline insert failed");
                    return;
                }
                ++stored;
            }
        }
        inserts->exec("COMMIT TRANSACTION;");
        if (stored != kItems) {
            state.SkipWithError(("baseline rows: " + std::to_string(stored)).c_str());
            return;
        }

        state.PauseTiming();
        // The connection must be closed before the next iteration deletes and replaces the
        // database file.
        inserts.reset();
        state.ResumeTiming();
    }
    state.counters["items_per_second"] =
        benchmark::Counter(double(state.iterations()) * kItems, benchmark::Counter::kIsRate);
    state.counters["peak_rss_mb"] = bench::peakResidentMegabytes();
}
BENCHMARK(BM_PlainFetchBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    // Lives in main and not in the callback, so the server outlasts the set-up and serves the
    // whole run.
    std::optional<devserver::DevServer> devServer;
    return bench::run<QCoreApplication>(argc, argv, [&devServer] {
        devServer.emplace();
        if (!devServer->start()) {
            fprintf(stderr, "the loopback server did not start: %s\n", qPrintable(devServer->errorString()));
            return false;
        }
        const QString token = devServer->addAccount(kUser, "secret");
        // The account has to exist before its items are seeded. Seeding fewer than 10,000 ends the
        // set-up here, since the row checks could not pass.
        if (devServer->seedItems(kUser, kItems) != kItems)
            return false;
        APIRequest::setServerURLs(devServer->apiBaseUrl(), devServer->textServiceUrl());
        // The name and token must be those of the seeded account, so that the fetch returns its
        // list.
        STWUser::loggedInUser()->setUsername(kUser);
        STWUser::loggedInUser()->setAccessToken(token);
        return true;
    });
}
