#pragma once
// The rows of one query, read forward with `next`. Columns are read by index or by name (names compare without
// regard to case; an unknown name reads as NULL). Closing (or destroying) the set releases its statement;
// closing the database closes every set still open, after which `next` is false.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include "platform/sqlite/Database.h"

#include <memory>

class ResultSet {
public:
    ~ResultSet();
    ResultSet(const ResultSet&) = delete;
    ResultSet& operator=(const ResultSet&) = delete;

    // Steps to the next row; false after the last row, on an error (recorded on the database) or when closed.
    bool next();
    void close();
    bool isClosed() const { return !statement_; }

    int columnCount() const;
    QString columnName(int index) const;
    int columnIndexForName(const QString& name) const; // -1 when there is no such column

    // Text of a column (SQLite's own conversion of numbers: 2041 -> "2041"); a null QString for NULL.
    QString stringForColumnIndex(int index) const;
    QString stringForColumn(const QString& name) const;
    int intForColumnIndex(int index) const;
    int intForColumn(const QString& name) const;
    qint64 longLongIntForColumnIndex(int index) const;
    qint64 longLongIntForColumn(const QString& name) const;
    double doubleForColumnIndex(int index) const;
    double doubleForColumn(const QString& name) const;
    QByteArray dataForColumnIndex(int index) const;
    QByteArray dataForColumn(const QString& name) const;
    bool columnIndexIsNull(int index) const;
    bool columnIsNull(const QString& name) const;

    // The current row: column name -> text; NULL columns are left out.
    QVariantMap resultDict() const;

private:
    friend class Database;
    ResultSet(Database* db, std::shared_ptr<Database::Statement> statement);
    void detach(); // the database is closing
    sqlite3_stmt* rowStatement(int index) const; // the statement when a row and the column exist

    Database* db_;
    std::shared_ptr<Database::Statement> statement_;
    bool onRow_ = false;
    mutable QHash<QString, int> columnIndexes_; // lower-cased name -> index, filled on first lookup
};
