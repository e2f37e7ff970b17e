#pragma once
// Additions to dictionaries (QVariantMap): typed reads, key-path reads and writes into nested dictionaries,
// merging, a digest of the JSON form and form encoding. The plain typed reads (`intForKey`, `boolForKey`,
// `stringForKey`, `doubleForKey`) are the value readers of platform/foundation/Values.h.
//
// Nested dictionaries are values here, so the key-path writers take the outer dictionary by reference and write
// the changed inner dictionaries back along the path.
#include "platform/foundation/Values.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// The entry's int value as a number (a text "12" gives 12, an absent key 0).
QVariant numberForKey(const QVariantMap& map, const QString& key);
// `intForKey` seconds after 1970-01-01 00:00 UTC.
QDateTime dateForKey(const QVariantMap& map, const QString& key);
// The entry; the empty text when it is absent or the null object.
QVariant sin(const QVariantMap& map, const QString& key);
// The entry; the number 0 when it is absent or the null object.
QVariant nin(const QVariantMap& map, const QString& key);
// The entry of an index keyed by numbers: the key is first read as a number (its int value), so "007", 7 and
// 7.0 all find the entry stored under "7".
QVariant objectForAnyTypeOfKeyOnNumberIndex(const QVariantMap& map, const QVariant& key);
// The first value in key order; invalid for an empty dictionary.
QVariant aValue(const QVariantMap& map);
// Every value, sorted ascending by the value's own entry for `key` (numbers by value, anything else as text);
// values that are not dictionaries sort as if their entry were absent. Stable.
QVariantList arraySortedBy(const QVariantMap& map, const QString& key);
// The receiver's entries with every entry of `other` set over them (`other` wins on equal keys).
QVariantMap dictionaryByMergingDictionary(const QVariantMap& map, const QVariantMap& other);
// SHA-1 (40 lower-case hex digits) of the dictionary's JSON text; the empty text when it cannot be written.
QString SHA1Hash(const QVariantMap& map);
// Form encoding, pieces joined with "&" in key order: a dictionary value gives "key[inner]=value" per entry, an
// array "key[]=element" per element, the null object nothing, anything else "key=value". Values are escaped
// with `percentEscape`; keys are written as they are.
QString URLEncodedString(const QVariantMap& map);

// Sets `value` under `key` only when both are given (a valid value, a non-null key).
void safe_setObject(QVariantMap& map, const QVariant& value, const QString& key);
// The value at a dotted key path; invalid when a step is missing or not a dictionary.
QVariant safeValueForKeyPath(const QVariantMap& map, const QString& path);
// Sets `value` at a dotted key path (an invalid value removes the entry). Nothing happens when a dictionary on
// the way is missing (or the entry there is not a dictionary).
void safeSetValue(QVariantMap& map, const QVariant& value, const QString& path);
// Creates empty dictionaries at every prefix of the path (the whole path included) that has no value yet, from
// the shortest to the longest; a path of fewer than two components changes nothing. A prefix that holds a value
// other than a dictionary stops the filling below it.
void fillWithDictionariesToKeyPath(QVariantMap& map, const QString& path);
// `fillWithDictionariesToKeyPath` then `safeSetValue`: how rows are stored at key paths.
void setValueAndFillToPath(QVariantMap& map, const QVariant& value, const QString& path);
