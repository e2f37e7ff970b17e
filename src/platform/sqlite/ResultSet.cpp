/*
 * Walks the rows of one bound statement and reads their columns by index or by name. A new set
 * stands before the first row, so next has to return true before a column has a value. The getters
 * by name look up the index and call the getter by index, and those check the position through
 * rowStatement, so a wrong name, a wrong index or a missing row gives a default value and no
 * error. The statement is borrowed from the Database and returned by close, by the destructor or
 * by the Database's own detach.
 */
#include "platform/sqlite/ResultSet.h"

#include <sqlite3.h>

#include <array>

namespace {

// The texts of small integers, made once and shared (QString is implicitly shared): the flags, counts and
// states that fill most integer columns then cost no allocation when read as text.
constexpr qint64 kSharedIntegerTexts = 256;

// The value must be from 0 to 255, as it indexes the array unchecked; the caller tests the range.
const QString& sharedIntegerText(qint64 value)
{
    static const std::array<QString, kSharedIntegerTexts> texts = [] {
        std::array<QString, kSharedIntegerTexts> made;
        for (qint64 i = 0; i < kSharedIntegerTexts; ++i)
            made[i] = QString::number(i);
        return made;
    }();
    return texts[value];
}

} // namespace

ResultSet::ResultSet(Database* db, std::shared_ptr<Database::Statement> statement)
    : db_(db)
    , statement_(std::move(statement))
{
}

ResultSet::~ResultSet()
{
    close();
}

void ResultSet::close()
{
    if (!statement_)
        return;
    // Resetting the statement itself ends its read and marks it free for the cache; the next line
    // only drops this set's hold on it. A second close finds no statement and does nothing.
    statement_->reset();
    statement_.reset();
    onRow_ = false;
    if (db_)
        db_->resultSetClosed(this);
    db_ = nullptr;
}

// Called by the Database while it closes. Unlike close it does not report back, because the
// Database empties its list of open sets itself.
void ResultSet::detach()
{
    if (statement_)
        statement_->reset();
    statement_.reset();
    onRow_ = false;
    db_ = nullptr;
}

bool ResultSet::next()
{
    if (!statement_)
        return false;
    int rc = sqlite3_step(statement_->stmt);
    onRow_ = rc == SQLITE_ROW;
    // The end of the rows and a failure both return false; the Database's hadError tells them
    // apart. The statement stays held in either case until the set is closed.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && db_)
        db_->recordSqliteError(rc);
    return onRow_;
}

int ResultSet::columnCount() const
{
    return statement_ ? sqlite3_column_count(statement_->stmt) : 0;
}

QString ResultSet::columnName(int index) const
{
    if (!statement_ || index < 0 || index >= columnCount())
        return {};
    return QString::fromUtf8(sqlite3_column_name(statement_->stmt, index));
}

int ResultSet::columnIndexForName(const QString& name) const
{
    if (!statement_)
        return -1;
    // The name table is built on the first lookup and kept, as the columns are the same for each
    // row. Keys are lower case, so "ID" finds "id"; an unknown name gives -1, which the getters
    // treat as no column.
    if (columnIndexes_.isEmpty()) {
        const int count = columnCount();
        for (int i = 0; i < count; ++i) {
            const QString key = columnName(i).toLower();
            if (!columnIndexes_.contains(key)) // the first column of a name wins
                columnIndexes_.insert(key, i);
        }
    }
    return columnIndexes_.value(name.toLower(), -1);
}

// Gives the statement only when a column may be read: SQLite leaves column reads undefined without
// a current row or with an index out of range.
sqlite3_stmt* ResultSet::rowStatement(int index) const
{
    if (!statement_ || !onRow_ || index < 0 || index >= sqlite3_column_count(statement_->stmt))
        return nullptr;
    return statement_->stmt;
}

bool ResultSet::columnIndexIsNull(int index) const
{
    sqlite3_stmt* stmt = rowStatement(index);
    // A column that cannot be read counts as null too.
    return !stmt || sqlite3_column_type(stmt, index) == SQLITE_NULL;
}

bool ResultSet::columnIsNull(const QString& name) const
{
    return columnIndexIsNull(columnIndexForName(name));
}

QString ResultSet::stringForColumnIndex(int index) const
{
    sqlite3_stmt* stmt = rowStatement(index);
    if (!stmt)
        return {};
    switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_NULL:
        // NULL gives a null QString, while an empty text gives an empty one that is not null, so
        // callers can tell them apart with isNull.
        return {};
    case SQLITE_INTEGER: {
        // SQLite's text of an integer is its plain decimal form; making it here spares SQLite converting the
        // value (and allocating for it) inside the statement.
        const qint64 value = sqlite3_column_int64(stmt, index);
        // For example 7 comes from the shared texts, while 256 and -1 are converted below.
        if (value >= 0 && value < kSharedIntegerTexts)
            return sharedIntegerText(value);
        return QString::number(value);
    }
    default:
        break;
    }
    // The text is fetched before its length, because fetching may convert the value to UTF-8 and
    // change the byte count.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
    if (!text)
        return QStringLiteral("");
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, index));
}

QString ResultSet::stringForColumn(const QString& name) const
{
    return stringForColumnIndex(columnIndexForName(name));
}

int ResultSet::intForColumnIndex(int index) const
{
    sqlite3_stmt* stmt = rowStatement(index);
    // Only the low 32 bits are kept: a stored 4294967298 reads as 2. Larger values need
    // longLongIntForColumnIndex.
    return stmt ? sqlite3_column_int(stmt, index) : 0;
}

int ResultSet::intForColumn(const QString& name) const
{
    return intForColumnIndex(columnIndexForName(name));
}

qint64 ResultSet::longLongIntForColumnIndex(int index) const
{
    sqlite3_stmt* stmt = rowStatement(index);
    return stmt ? sqlite3_column_int64(stmt, index) : 0;
}

qint64 ResultSet::longLongIntForColumn(const QString& name) const
{
    return longLongIntForColumnIndex(columnIndexForName(name));
}

double ResultSet::doubleForColumnIndex(int index) const
{
    sqlite3_stmt* stmt = rowStatement(index);
    return stmt ? sqlite3_column_double(stmt, index) : 0.0;
}

double ResultSet::doubleForColumn(const QString& name) const
{
    return doubleForColumnIndex(columnIndexForName(name));
}

QByteArray ResultSet::dataForColumnIndex(int index) const
{
    sqlite3_stmt* stmt = rowStatement(index);
    if (!stmt || sqlite3_column_type(stmt, index) == SQLITE_NULL)
        return {};
    const void* bytes = sqlite3_column_blob(stmt, index);
    const int size = sqlite3_column_bytes(stmt, index);
    // An empty blob gives an empty array that is not null, unlike the null array returned for NULL
    // above.
    return bytes ? QByteArray(static_cast<const char*>(bytes), size) : QByteArray("");
}

QByteArray ResultSet::dataForColumn(const QString& name) const
{
    return dataForColumnIndex(columnIndexForName(name));
}

// Values are the text forms, and NULL columns are left out: a row with id 1 and a NULL name gives
// just id as "1". When two columns share a name the later one replaces the earlier, whereas a
// lookup by name finds the first.
QVariantMap ResultSet::resultDict() const
{
    QVariantMap row;
    const int count = onRow_ ? columnCount() : 0;
    for (int i = 0; i < count; ++i) {
        if (sqlite3_column_type(statement_->stmt, i) == SQLITE_NULL)
            continue;
        row.insert(columnName(i), stringForColumnIndex(i));
    }
    return row;
}
