#pragma once
// A thin wrapper over one SQLite connection: open/close by path, statements with positional arguments, result
// sets, exclusive transactions.
//
// Not thread-safe by design: one owner (the database queue) uses a connection and its result sets, one
// statement at a time. Calls may come from different threads as long as they never overlap.
//
// Arguments bind positionally, in order, to the statement's `?` parameters:
//   QString (also a null QString) -> text      integers (any width, signed or not) -> 64-bit integer
//   double / float -> real                     bool -> integer 0 or 1
//   QByteArray -> blob                         QDateTime -> real, seconds since 1970
//   a QVariant holding nullptr, or an invalid QVariant -> NULL
//   anything else that converts to text -> text; otherwise the statement fails with an error.
// The number of arguments must equal the statement's parameter count, else the statement fails.
//
// Prepared statements are kept in a cache keyed by the SQL text and reused; a statement still held by an open
// result set is not shared: a second one is prepared for the overlapping use.
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QHash>
#include <QSet>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;
class ResultSet;

class Database {
public:
    // A connection for the file at `path` (":memory:" for an in-memory database). Not opened yet.
    static std::shared_ptr<Database> databaseWithPath(const QString& path);

    explicit Database(const QString& path);
    ~Database(); // closes
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& databasePath() const { return path_; }

    // Opens (creating the file when missing). Returns whether the connection is open.
    bool open();
    // Closes open result sets, finalises every statement and closes the connection. Returns true when closed.
    bool close();
    bool isOpen() const { return db_ != nullptr; }

    // Runs one statement to its end; rows it returns are skipped. Returns whether it succeeded.
    bool executeUpdate(const QString& sql, const QVariantList& arguments = {});
    // Runs a script of several statements separated by ";" (no arguments), e.g. a schema.
    bool executeStatements(const QString& sql);
    // Prepares and binds one query; null (and `hadError`) when it cannot be prepared or bound.
    std::shared_ptr<ResultSet> executeQuery(const QString& sql, const QVariantList& arguments = {});

    // Outcome of the last statement (prepare, bind, step).
    bool hadError() const;
    QString lastErrorMessage() const { return lastErrorMessage_; }
    int lastErrorCode() const { return lastErrorCode_; }

    bool beginTransaction(); // "BEGIN EXCLUSIVE TRANSACTION;"
    bool commit();           // "COMMIT TRANSACTION;"
    bool rollback();         // "ROLLBACK TRANSACTION;"
    bool inTransaction() const;

    qint64 lastInsertRowId() const;
    int changes() const; // rows changed by the last statement

    // Finalises cached statements that no result set holds.
    void clearCachedStatements();
    int cachedStatementCount() const { return static_cast<int>(cache_.size()); }

    sqlite3* sqliteHandle() const { return db_; }

private:
    friend class ResultSet;
    // One prepared statement; finalised when the last holder (cache or result set) lets go.
    struct Statement {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false; // held by an open result set
        ~Statement();
        void reset(); // ready for the next use: reset, bindings cleared, not in use
    };

    std::shared_ptr<Statement> prepare(const QString& sql);
    bool bindArguments(sqlite3_stmt* stmt, const QVariantList& arguments);
    void recordError(int code, const QString& message);
    void recordSqliteError(int code);
    void clearError();
    void resultSetClosed(ResultSet* set);

    QString path_;
    sqlite3* db_ = nullptr;
    QHash<QString, std::shared_ptr<Statement>> cache_;
    QSet<ResultSet*> openResultSets_;
    int lastErrorCode_ = 0;
    QString lastErrorMessage_;
};
