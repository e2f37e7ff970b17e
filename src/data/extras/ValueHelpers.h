#pragma once
// Boxing and null handling for loose values (see platform/foundation/Values.h: the null object is a QVariant
// holding nullptr, "nothing" an invalid QVariant).
#include "platform/foundation/Values.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <initializer_list>

QVariant boxInt(int value);
QVariant boxInteger(qint64 value);
// The null object for nothing, else the value.
QVariant objectOrNull(const QVariant& value);
// Nothing for the null object, else the value.
QVariant nullToNil(const QVariant& value);
// Neither nothing nor the null object.
bool isNotNull(const QVariant& value);
// Walks the values in order skipping nothing (invalid) entries; at the first that is something, gives nothing
// when it is the null object, else that value. A list with no such entry gives nothing. So
// {value, fallback, nullValue()} gives the value, else the fallback, else nothing.
QVariant firstNonNull(std::initializer_list<QVariant> values);
// The entry under `key` when there is one (whatever it is); otherwise "resolved_<key>" when it is a text of at
// least one character; otherwise "given_<key>" (nothing when absent too).
QVariant givenOrResolvedValue(const QVariantMap& item, const QString& key);
