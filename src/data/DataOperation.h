#pragma once
// One read or write of the list database. A caller creates the operation, fills `arguments`, sets a
// `callback` (or a `delegate` and `selector`) and adds it to `DataOperationQueue::mainQueue()`. The queue runs
// `main` on its one worker thread: the work (`operation`) fills `response` and gives `success`, then the
// result is reported once on the main thread.
//
// The database connection is owned by the queue and used only on its thread; that serialisation is what keeps
// the list database consistent, so an operation refuses to run anywhere else.
#include "platform/foundation/Operation.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class Database;
class DataOperation;

using DataOperationPtr = std::shared_ptr<DataOperation>;
Q_DECLARE_METATYPE(DataOperationPtr)

class DataOperation : public Operation {
public:
    using Callback = std::function<void(const DataOperationPtr& operation)>;

    // With a null connection the operation works on the queue's connection, looked up when it runs (so an
    // operation queued before the database was reopened uses the new connection).
    explicit DataOperation(std::shared_ptr<Database> db = nullptr);
    ~DataOperation() override;

    // checkSafety; success = operation(); sendCallback. An operation whose connection is missing or not open
    // (the database could not be opened) does no work and reports failure.
    void main() override;
    // The work; returns whether it succeeded. The base does nothing and returns false.
    virtual bool operation();
    // Reports the result once on the main thread: to `callback` when set, else to the delegate's `selector`
    // when the delegate has such a method, else to nobody.
    virtual void sendCallback();

    // True when the operation was added to the database queue. Otherwise a programming error in our own code:
    // it asserts (debug builds) and the operation refuses to touch the database.
    bool checkSafety();

    bool startTransaction(); // "BEGIN EXCLUSIVE TRANSACTION;"
    bool endTransaction();   // "COMMIT TRANSACTION;"

    // Executes one write statement with positional arguments. Its outcome is not examined by callers.
    void addQuery(const QString& sql, const QVariantList& arguments = {});
    // First column of the first row as text; nothing when the query fails, reports an error or has no row.
    std::optional<QString> getQueryValue(const QString& sql, const QVariantList& arguments = {});
    // The first row (column -> text, NULL columns left out); nothing in the same cases.
    std::optional<QVariantMap> getQueryRow(const QString& sql, const QVariantList& arguments = {});
    // Stores every row, in order, into `merge` at the key path made from `variableKeyPath` (components "$col"
    // become the row's value of col), creating dictionaries on the way; a later row at the same path replaces
    // an earlier one. With `valueColumn` the row's value of that column is stored instead of the row. Returns
    // false (merge left as filled so far) when the query could not be run or reported an error.
    bool getQuery(const QString& sql, const QVariantList& arguments, QVariantMap& merge,
                  const QString& variableKeyPath);
    bool getQuery(const QString& sql, const QVariantList& arguments, QVariantMap& merge,
                  const QString& variableKeyPath, const QString& valueColumn);

    // The connection: the one given at construction, else the queue's current one (null when not open).
    std::shared_ptr<Database> db() const;
    void setDb(std::shared_ptr<Database> db);

    QVariantMap& arguments() { return arguments_; }
    const QVariantMap& arguments() const { return arguments_; }
    void setArguments(const QVariantMap& arguments) { arguments_ = arguments; }
    QVariantMap& response() { return response_; }
    const QVariantMap& response() const { return response_; }
    void setResponse(const QVariantMap& response) { response_ = response; }

    // The delegate lives on the main thread; `selector` names one of its invokable methods (a slot or
    // Q_INVOKABLE) taking a DataOperationPtr. A delegate destroyed before delivery receives nothing.
    QObject* delegate() const { return delegate_.data(); }
    void setDelegate(QObject* delegate) { delegate_ = delegate; }
    QByteArray selector() const { return selector_; }
    void setSelector(const QByteArray& selector) { selector_ = selector; }
    Callback callback() const { return callback_; }
    void setCallback(Callback callback) { callback_ = std::move(callback); }

    bool runningInDataOperationQueue() const { return runningInDataOperationQueue_; }
    void setRunningInDataOperationQueue(bool running) { runningInDataOperationQueue_ = running; }
    bool success() const { return success_; }
    void setSuccess(bool success) { success_ = success; }

    QString description() const override;

protected:
    // The connection when it is open, else null (logged once per operation).
    std::shared_ptr<Database> openDb();
    DataOperationPtr self();

private:
    std::shared_ptr<Database> db_;
    QPointer<QObject> delegate_;
    QByteArray selector_;
    Callback callback_;
    std::atomic<bool> runningInDataOperationQueue_{false};
    std::atomic<bool> success_{false};
    std::atomic<bool> reported_{false};
    QVariantMap response_;
    QVariantMap arguments_;
};
