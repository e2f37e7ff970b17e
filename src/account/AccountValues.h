#pragma once
// Reading the server's account replies: a number is a JSON number (never a string or a boolean).
#include <QVariant>

namespace account {

inline bool isNumber(const QVariant& v)
{
    const int type = v.typeId();
    return type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong
        || type == QMetaType::Double;
}

// The number 1 ("status" of a reply that succeeded, "confirmed" of a confirmed address).
inline bool isNumberOne(const QVariant& v) { return isNumber(v) && v.toDouble() == 1.0; }

} // namespace account
