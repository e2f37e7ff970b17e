#pragma once
// A small RAII wrapper over the SQLite C API for the server's own files: open, execute, prepared statements
// with bound parameters. Not thread-safe; the server serialises all data access.
#include <QString>
#include <QVariant>

#include <sqlite3.h>

namespace devserver {

class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isValid() const { return stmt_ != nullptr; }
    // Binds values to the positions 1..n; a null QVariant binds NULL.
    SqliteStatement& bind(int index, const QVariant& value);
    template <typename... Args>
    SqliteStatement& bindAll(const Args&... args)
    {
        int i = 1;
        (bind(i++, QVariant::fromValue(args)), ...);
        return *this;
    }
    bool step();  // true while a row is available
    bool run();   // executes to completion; true on success
    void reset();

    qint64 int64(int column) const;
    int integer(int column) const { return int(int64(column)); }
    QString text(int column) const;
    bool isNull(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool failed_ = false;
};

class SqliteDb {
public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    bool open(const QString& path);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    bool exec(const char* sql);
    SqliteStatement prepare(const char* sql) const { return SqliteStatement(db_, sql); }
    qint64 lastInsertId() const;
    QString lastError() const;

    // Single-value query helper: first column of the first row, or `fallback`.
    template <typename... Args>
    qint64 queryInt(const char* sql, qint64 fallback, const Args&... args) const
    {
        SqliteStatement s = prepare(sql);
        s.bindAll(args...);
        return s.step() ? s.int64(0) : fallback;
    }

private:
    sqlite3* db_ = nullptr;
};

// Scoped transaction: BEGIN at construction, COMMIT unless rolled back or destroyed without commit().
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDb& db) : db_(db) { active_ = db_.exec("BEGIN IMMEDIATE"); }
    ~SqliteTransaction()
    {
        if (active_)
            db_.exec("ROLLBACK");
    }
    bool commit()
    {
        if (!active_)
            return false;
        active_ = false;
        return db_.exec("COMMIT");
    }

private:
    SqliteDb& db_;
    bool active_ = false;
};

} // namespace devserver
