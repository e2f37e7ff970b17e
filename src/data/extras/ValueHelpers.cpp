/*
 * Converts between the two forms of a missing value, the invalid QVariant and the null object, and
 * picks one value among several candidates.
 */
#include "data/extras/ValueHelpers.h"

QVariant boxInt(int value)
{
    return QVariant(value);
}

QVariant boxInteger(qint64 value)
{
    return QVariant(value);
}

QVariant objectOrNull(const QVariant& value)
{
    return isAbsent(value) ? nullValue() : value;
}

QVariant nullToNil(const QVariant& value)
{
    return isNullValue(value) ? QVariant() : value;
}

bool isNotNull(const QVariant& value)
{
    return !isAbsentOrNull(value);
}

QVariant firstNonNull(std::initializer_list<QVariant> values)
{
    for (const QVariant& v : values) {
        if (isAbsent(v))
            continue;
        // The null object ends the search: {null object, 5} gives nothing, not 5.
        return isNullValue(v) ? QVariant() : v;
    }
    return QVariant();
}

QVariant givenOrResolvedValue(const QVariantMap& item, const QString& key)
{
    const auto it = item.constFind(key);
    // An entry holding an invalid QVariant counts as absent; the null object or an empty text is
    // returned.
    if (it != item.constEnd() && it->isValid())
        return *it;
    const QVariant resolved = item.value(QStringLiteral("resolved_") + key);
    if (resolved.typeId() == QMetaType::QString && !resolved.toString().isEmpty())
        return resolved;
    return item.value(QStringLiteral("given_") + key);
}
