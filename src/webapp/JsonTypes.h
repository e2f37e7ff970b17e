#pragma once
// The JSON type of a value read from a page or a page file (see platform/foundation/Json.h): an object, an
// array, a text. Numbers and booleans are `isNumberValue` minus texts.
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace webapp {

inline bool isMap(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<QVariantMap>();
}
inline bool isList(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<QVariantList>();
}
inline bool isString(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<QString>();
}

} // namespace webapp
