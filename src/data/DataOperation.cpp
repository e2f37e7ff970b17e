#include "data/DataOperation.h"

#include "data/DataOperationQueue.h"
#include "data/extras/DictionaryAdditions.h"
#include "data/extras/NameHelpers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"

#include <QMetaMethod>

#include <cxxabi.h>
#include <cstdlib>

DataOperation::DataOperation(std::shared_ptr<Database> db) : db_(std::move(db)) {}

DataOperation::~DataOperation() = default;

DataOperationPtr DataOperation::self()
{
    return std::static_pointer_cast<DataOperation>(weak_from_this().lock());
}

void DataOperation::main()
{
    if (!checkSafety() || !openDb()) {
        success_ = false;
        sendCallback();
        return;
    }
    success_ = operation();
    sendCallback();
}

bool DataOperation::operation()
{
    return false;
}

bool DataOperation::checkSafety()
{
    if (runningInDataOperationQueue_)
        return true;
    const QString message = QStringLiteral(
        "%1 run in improper NSOperationQueue. DataOperation's MUST be run on [DataOperationQueue mainQueue]. "
        "Absolutely no exceptions. Otherwise it can cause thread-safety issues and database corruption.")
                                .arg(description());
    qCCritical(lcData).noquote() << message;
    Q_ASSERT_X(false, "data/DataOperation", qPrintable(message));
    return false;
}

void DataOperation::sendCallback()
{
    if (reported_.exchange(true))
        return; // a result reaches the main thread once
    DataOperationPtr me = self();
    if (!me)
        return; // run without an owner (start() on a stack object): nobody to hand the operation to
    if (callback_) {
        dispatchMain([me] {
            Callback callback = std::move(me->callback_);
            me->callback_ = nullptr;
            if (callback)
                callback(me);
        });
        return;
    }
    if (delegate_ && !selector_.isEmpty()) {
        QPointer<QObject> delegate = delegate_;
        const QByteArray selector = selector_;
        dispatchMain([me, delegate, selector] {
            QObject* target = delegate.data();
            if (!target)
                return;
            const QMetaObject* meta = target->metaObject();
            for (int i = 0; i < meta->methodCount(); ++i) {
                const QMetaMethod method = meta->method(i);
                if (method.name() == selector && method.parameterCount() == 1
                    && method.parameterMetaType(0) == QMetaType::fromType<DataOperationPtr>()) {
                    method.invoke(target, Qt::DirectConnection, Q_ARG(DataOperationPtr, me));
                    return;
                }
            }
        });
    }
}

std::shared_ptr<Database> DataOperation::db() const
{
    if (db_)
        return db_;
    return DataOperationQueue::mainQueue()->db();
}

void DataOperation::setDb(std::shared_ptr<Database> db)
{
    db_ = std::move(db);
}

std::shared_ptr<Database> DataOperation::openDb()
{
    std::shared_ptr<Database> connection = db();
    if (connection && connection->isOpen())
        return connection;
    qCWarning(lcData).noquote() << description() << "has no open list database";
    return nullptr;
}

bool DataOperation::startTransaction()
{
    const auto connection = openDb();
    return connection && connection->beginTransaction();
}

bool DataOperation::endTransaction()
{
    const auto connection = openDb();
    return connection && connection->commit();
}

void DataOperation::addQuery(const QString& sql, const QVariantList& arguments)
{
    if (const auto connection = openDb()) {
        if (!connection->executeUpdate(sql, arguments))
            qCDebug(lcData).noquote() << "statement failed:" << connection->lastErrorMessage() << sql;
    }
}

std::optional<QString> DataOperation::getQueryValue(const QString& sql, const QVariantList& arguments)
{
    const auto connection = openDb();
    if (!connection)
        return std::nullopt;
    const auto rows = connection->executeQuery(sql, arguments);
    if (!rows || connection->hadError())
        return std::nullopt;
    if (!rows->next() || connection->hadError() || rows->columnIndexIsNull(0))
        return std::nullopt;
    return rows->stringForColumnIndex(0);
}

std::optional<QVariantMap> DataOperation::getQueryRow(const QString& sql, const QVariantList& arguments)
{
    const auto connection = openDb();
    if (!connection)
        return std::nullopt;
    const auto rows = connection->executeQuery(sql, arguments);
    if (!rows || connection->hadError())
        return std::nullopt;
    if (!rows->next() || connection->hadError())
        return std::nullopt;
    return rows->resultDict();
}

bool DataOperation::getQuery(const QString& sql, const QVariantList& arguments, QVariantMap& merge,
                             const QString& variableKeyPath)
{
    return getQuery(sql, arguments, merge, variableKeyPath, QString());
}

bool DataOperation::getQuery(const QString& sql, const QVariantList& arguments, QVariantMap& merge,
                             const QString& variableKeyPath, const QString& valueColumn)
{
    const auto connection = openDb();
    if (!connection)
        return false;
    const auto rows = connection->executeQuery(sql, arguments);
    if (!rows || connection->hadError())
        return false;
    while (rows->next()) {
        const QVariantMap row = rows->resultDict();
        const QString path = expandKeyPath(row, variableKeyPath);
        setValueAndFillToPath(merge, valueColumn.isEmpty() ? QVariant(row) : row.value(valueColumn), path);
    }
    return !connection->hadError();
}

QString DataOperation::description() const
{
    const QString given = name();
    if (!given.isEmpty())
        return given;
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString type = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return QStringLiteral("<%1: 0x%2>").arg(type).arg(quintptr(this), 0, 16);
}
