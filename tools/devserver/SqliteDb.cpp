/*
 * Runs SQL over a SQLite connection and reports failures through return values. A statement that
 * could not be prepared keeps a null handle, and calls on it do nothing or answer false, 0 or a
 * null string. A failed bind is remembered in failed_, which stops step() and run() until reset().
 * Column values are read after step() has returned true.
 */
#include "SqliteDb.h"

#include <QByteArray>

namespace devserver {

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql)
{
    if (db && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        qWarning("devserver: cannot prepare \"%s\": %s", sql, sqlite3_errmsg(db));
        stmt_ = nullptr;
    }
}

SqliteStatement::~SqliteStatement()
{
    if (stmt_)
        sqlite3_finalize(stmt_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept : stmt_(other.stmt_), failed_(other.failed_)
{
    // The source gives up the handle, or both destructors would finalize it.
    other.stmt_ = nullptr;
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept
{
    if (this != &other) {
        if (stmt_)
            sqlite3_finalize(stmt_);
        stmt_ = other.stmt_;
        failed_ = other.failed_;
        other.stmt_ = nullptr;
    }
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const QVariant& value)
{
    if (!stmt_)
        return *this;
    int rc = SQLITE_OK;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        rc = sqlite3_bind_null(stmt_, index);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Bool:
        rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
        break;
    case QMetaType::Double:
        rc = sqlite3_bind_double(stmt_, index, value.toDouble());
        break;
    // Other types go in as UTF-8 text, so a null QString is stored as empty text, not as NULL.
    default: {
        const QByteArray utf8 = value.toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is gone at the end of this
        // block.
        rc = sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    }
    if (rc != SQLITE_OK)
        failed_ = true;
    return *this;
}

bool SqliteStatement::step()
{
    // False means the end of the rows as well as an error; run() tells the two apart.
    return stmt_ && !failed_ && sqlite3_step(stmt_) == SQLITE_ROW;
}

bool SqliteStatement::run()
{
    if (!stmt_ || failed_)
        return false;
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE;
}

void SqliteStatement::reset()
{
    if (stmt_) {
        sqlite3_reset(stmt_);
        // sqlite3_reset() keeps the old bindings; clearing them makes a parameter that is not
        // bound again NULL.
        sqlite3_clear_bindings(stmt_);
    }
    failed_ = false;
}

qint64 SqliteStatement::int64(int column) const
{
    return stmt_ ? sqlite3_column_int64(stmt_, column) : 0;
}

QString SqliteStatement::text(int column) const
{
    if (!stmt_)
        return {};
    // The text is fetched first because that may convert the value to UTF-8, and the byte count
    // must be that of the converted text.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(stmt_, column)) : QString();
}

bool SqliteStatement::isNull(int column) const
{
    return !stmt_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

SqliteDb::~SqliteDb()
{
    close();
}

bool SqliteDb::open(const QString& path)
{
    close();
    if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must be closed too.
        close();
        return false;
    }
    sqlite3_busy_timeout(db_, 2000);
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = NORMAL");
    return true;
}

void SqliteDb::close()
{
    if (db_) {
        // The v2 call accepts statements that are still alive: the connection is freed once the
        // last of them is finalized.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

bool SqliteDb::exec(const char* sql)
{
    if (!db_)
        return false;
    char* err = nullptr;
    const bool ok = sqlite3_exec(db_, sql, nullptr, nullptr, &err) == SQLITE_OK;
    if (!ok) {
        qWarning("devserver: \"%s\" failed: %s", sql, err ? err : "?");
        sqlite3_free(err);
    }
    return ok;
}

qint64 SqliteDb::lastInsertId() const
{
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

QString SqliteDb::lastError() const
{
    return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("not open");
}

} // namespace devserver
