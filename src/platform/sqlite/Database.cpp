/*
 * Runs SQL on one SQLite connection and keeps its prepared statements for reuse. Updates and
 * queries both go through prepare and bindArguments; an update then steps to its end and resets
 * the statement, while a query hands the bound statement to a ResultSet that steps it later. The
 * inUse flag keeps a statement held that way from being given out twice. Failures on these paths
 * are recorded as the last error, which the next success clears, so callers should read it
 * straight after a failed call.
 */
#include "platform/sqlite/Database.h"

#include "platform/sqlite/ResultSet.h"

#include <QDateTime>
#include <QMetaType>

#include <sqlite3.h>

namespace {
// A soft limit: statements held by open result sets survive the clearing, so the cache can grow
// past it while many are open.
constexpr int kMaxCachedStatements = 256;
// How long SQLite keeps retrying a lock held by another connection before the call fails as busy.
constexpr int kBusyTimeoutMs = 2000;
} // namespace

Database::Statement::~Statement()
{
    if (stmt)
        sqlite3_finalize(stmt);
}

// Resetting alone would keep the old bindings, so they are cleared separately; that also frees the
// copied texts and blobs. The result of sqlite3_reset is ignored because it only repeats the
// failure of the last step.
void Database::Statement::reset()
{
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    inUse = false;
}

std::shared_ptr<Database> Database::databaseWithPath(const QString& path)
{
    return std::make_shared<Database>(path);
}

Database::Database(const QString& path)
    : path_(path)
{
}

Database::~Database()
{
    close();
}

bool Database::open()
{
    if (db_)
        return true;
    const QByteArray file = path_.toUtf8();
    int rc = sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails. The message is read from it
        // before it is closed, and the handle must still be closed.
        recordError(rc, db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc)));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    clearError();
    return true;
}

bool Database::close()
{
    if (!db_)
        return true;
    // Result sets still open lose their statements; then the cache goes, so every statement is finalised.
    const auto sets = openResultSets_;
    // Detaching makes the sets drop their statements without calling back into openResultSets_.
    // The set objects stay with their holders and act as if they had no row.
    for (ResultSet* set : sets)
        set->detach();
    openResultSets_.clear();
    cache_.clear();
    int rc = sqlite3_close_v2(db_);
    db_ = nullptr;
    return rc == SQLITE_OK;
}

bool Database::hadError() const
{
    // SQLITE_ROW and SQLITE_DONE are normal results of a step, not failures.
    return lastErrorCode_ != SQLITE_OK && lastErrorCode_ != SQLITE_ROW && lastErrorCode_ != SQLITE_DONE;
}

void Database::recordError(int code, const QString& message)
{
    lastErrorCode_ = code;
    lastErrorMessage_ = message;
}

void Database::recordSqliteError(int code)
{
    // sqlite3_errmsg describes the most recent call on the connection, so this must run before any
    // further SQLite call, including a reset.
    recordError(code, db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(code)));
}

void Database::clearError()
{
    lastErrorCode_ = SQLITE_OK;
    lastErrorMessage_.clear();
}

std::shared_ptr<Database::Statement> Database::prepare(const QString& sql)
{
    if (!db_) {
        recordError(SQLITE_MISUSE, QStringLiteral("The database is not open"));
        return nullptr;
    }
    auto found = cache_.constFind(sql);
    // When the cached statement is in use, a second one is prepared below. It is not cached,
    // because the text already has an entry, and it is finalised when its result set lets go.
    if (found != cache_.constEnd() && !(*found)->inUse) {
        sqlite3_reset((*found)->stmt);
        sqlite3_clear_bindings((*found)->stmt);
        return *found;
    }
    auto statement = std::make_shared<Statement>();
    const QByteArray text = sql.toUtf8();
    // Only the first statement in the text is compiled; scripts go through executeStatements.
    int rc = sqlite3_prepare_v2(db_, text.constData(), static_cast<int>(text.size()), &statement->stmt, nullptr);
    if (rc != SQLITE_OK) {
        recordSqliteError(rc);
        return nullptr;
    }
    if (!statement->stmt) { // only blanks or a comment
        recordError(SQLITE_MISUSE, QStringLiteral("The statement is empty"));
        return nullptr;
    }
    if (found == cache_.constEnd()) {
        // At the limit all idle statements go at once: with 256 idle entries, a new text empties
        // the cache and is then its single entry.
        if (cache_.size() >= kMaxCachedStatements)
            clearCachedStatements();
        cache_.insert(sql, statement);
    }
    return statement;
}

bool Database::bindArguments(sqlite3_stmt* stmt, const QVariantList& arguments)
{
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != arguments.size()) {
        recordError(SQLITE_RANGE, QStringLiteral("The statement takes %1 arguments but %2 were given")
                                      .arg(expected)
                                      .arg(arguments.size()));
        return false;
    }
    for (int i = 0; i < arguments.size(); ++i) {
        const QVariant& value = arguments.at(i);
        // SQLite numbers parameters from 1, so argument 0 goes to slot 1.
        const int slot = i + 1;
        int rc = SQLITE_OK;
        switch (value.metaType().id()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            rc = sqlite3_bind_null(stmt, slot);
            break;
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(stmt, slot, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            rc = sqlite3_bind_int64(stmt, slot, value.toLongLong());
            break;
        // For example, 18446744073709551615 is stored as -1.
        case QMetaType::ULongLong:
            // Values above the signed range keep their bits, as SQLite has no unsigned type.
            rc = sqlite3_bind_int64(stmt, slot, static_cast<sqlite3_int64>(value.toULongLong()));
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, slot, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // An empty array is stored as a blob of length 0, not as NULL. Otherwise
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the local
            // array is gone before the statement is stepped.
            rc = bytes.isEmpty() ? sqlite3_bind_zeroblob(stmt, slot, 0)
                                 : sqlite3_bind_blob64(stmt, slot, bytes.constData(),
                                                       static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QDateTime:
            // Milliseconds survive as the fraction: 1500 ms is stored as 1.5.
            rc = sqlite3_bind_double(stmt, slot, value.toDateTime().toMSecsSinceEpoch() / 1000.0);
            break;
        case QMetaType::QString: {
            // A null QString becomes an empty text, not NULL, since constData gives a valid
            // pointer even then.
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text64(stmt, slot, text.constData(), static_cast<sqlite3_uint64>(text.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        default:
            if (!value.canConvert<QString>()) {
                recordError(SQLITE_MISMATCH, QStringLiteral("Argument %1 of type %2 cannot be stored")
                                                 .arg(slot)
                                                 .arg(QString::fromLatin1(value.typeName())));
                return false;
            }
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text64(stmt, slot, text.constData(), static_cast<sqlite3_uint64>(text.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        // Slots bound before the failure keep their values; the callers reset the statement to
        // drop them.
        if (rc != SQLITE_OK) {
            recordSqliteError(rc);
            return false;
        }
    }
    return true;
}

bool Database::executeUpdate(const QString& sql, const QVariantList& arguments)
{
    std::shared_ptr<Statement> statement = prepare(sql);
    if (!statement)
        return false;
    if (!bindArguments(statement->stmt, arguments)) {
        statement->reset();
        return false;
    }
    int rc;
    do {
        rc = sqlite3_step(statement->stmt);
    } while (rc == SQLITE_ROW);
    if (rc == SQLITE_DONE) {
        clearError();
    } else {
        // The step's error code (with sqlite3_prepare_v2 the step returns it directly).
        recordSqliteError(rc);
    }
    // The reset comes after the error is recorded, and it makes the cached statement ready for its
    // next use.
    statement->reset();
    return rc == SQLITE_DONE;
}

bool Database::executeStatements(const QString& sql)
{
    if (!db_) {
        recordError(SQLITE_MISUSE, QStringLiteral("The database is not open"));
        return false;
    }
    char* message = nullptr;
    // Execution stops at the first failing statement. Those before it stay in effect unless a
    // transaction around them is rolled back.
    int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) {
        clearError();
    } else {
        recordError(rc, message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc)));
    }
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

std::shared_ptr<ResultSet> Database::executeQuery(const QString& sql, const QVariantList& arguments)
{
    std::shared_ptr<Statement> statement = prepare(sql);
    if (!statement)
        return nullptr;
    if (!bindArguments(statement->stmt, arguments)) {
        statement->reset();
        return nullptr;
    }
    // Nothing has been stepped yet: an error while running the query shows up in the first call of
    // next, not here.
    clearError();
    // This must be set before the statement is moved into the result set; the set's close or
    // detach clears it again.
    statement->inUse = true;
    std::shared_ptr<ResultSet> set(new ResultSet(this, std::move(statement)));
    // The pointer is not owning. The set removes itself when it closes, which its destructor also
    // does, so no dead pointer is left for close to detach.
    openResultSets_.insert(set.get());
    return set;
}

void Database::resultSetClosed(ResultSet* set)
{
    openResultSets_.remove(set);
}

bool Database::beginTransaction()
{
    // EXCLUSIVE takes the lock now and not at the first write, so a conflict with another
    // connection fails here. Transactions do not nest: a second begin fails.
    return executeUpdate(QStringLiteral("BEGIN EXCLUSIVE TRANSACTION;"));
}

bool Database::commit()
{
    return executeUpdate(QStringLiteral("COMMIT TRANSACTION;"));
}

bool Database::rollback()
{
    return executeUpdate(QStringLiteral("ROLLBACK TRANSACTION;"));
}

bool Database::inTransaction() const
{
    // Asking SQLite, and not keeping a flag, also covers transactions started by a script or
    // rolled back by SQLite itself.
    return db_ && !sqlite3_get_autocommit(db_);
}

qint64 Database::lastInsertRowId() const
{
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

int Database::changes() const
{
    return db_ ? sqlite3_changes(db_) : 0;
}

void Database::clearCachedStatements()
{
    for (auto it = cache_.begin(); it != cache_.end();) {
        if ((*it)->inUse)
            ++it;
        else
            it = cache_.erase(it);
    }
}
