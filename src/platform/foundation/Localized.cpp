/*
 * Looks up texts in JSON tables that are read from the resources on first use and then kept in a
 * map shared by all threads under one mutex.
 */
#include "platform/foundation/Localized.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Paths.h"

#include <QFile>
#include <QHash>
#include <QVariantMap>

#include <mutex>

namespace {

std::mutex tablesMutex;
QHash<QString, QVariantMap> tables; // loaded once per table, kept for the process

QVariantMap loadTable(const QString& name)
{
    QFile file(Paths::resourcePath(QStringLiteral("strings/%1.json").arg(name)));
    if (!file.open(QIODevice::ReadOnly))
        return QVariantMap();
    const QVariant value = jsonValue(file.readAll());
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

} // namespace

QString localizedString(const QString& key, const QString& table)
{
    const QString name = table.isEmpty() ? QStringLiteral("Localizable") : table;
    std::lock_guard lock(tablesMutex);
    auto it = tables.find(name);
    // The table is loaded with the mutex held, so it is read once. A failed load is kept as an
    // empty map and not tried again.
    if (it == tables.end())
        it = tables.insert(name, loadTable(name));
    const QVariant text = it->value(key);
    if (text.typeId() == QMetaType::QString)
        return text.toString();
    return key;
}
