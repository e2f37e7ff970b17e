#pragma once
// Loose values as the client passes them around: dictionaries (QVariantMap), arrays (QVariantList), texts,
// numbers, booleans, the null object (a QVariant holding nullptr) and "absent" (an invalid QVariant or a missing
// key). The readers below convert any of them with the phone platform's value rules, so a database row's text
// "12" reads as the number 12 and a missing key reads as 0 / NO / "".
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// The null object: a value that is present but stands for "nothing" (JSON null, a stored null).
QVariant nullValue();
bool isNullValue(const QVariant& v);
// No value at all (invalid QVariant).
bool isAbsent(const QVariant& v);
// Absent or the null object.
bool isAbsentOrNull(const QVariant& v);

// True for texts, numbers and booleans of any width.
bool isNumberValue(const QVariant& v);
bool isTextValue(const QVariant& v);

// Integer reading. Text: leading white space skipped, an optional sign, then decimal digits; the value is clamped
// to the type's range and anything that does not start that way reads 0 ("12abc" is 12, "abc" is 0). Booleans
// are 1/0; floating numbers are truncated toward zero (and clamped). Anything else (absent, null, containers)
// reads 0.
int intValue(const QVariant& v);
qint64 longLongValue(const QVariant& v);
// Text scanned as a C floating literal after leading white space ("  -2.5e1x" is -25); anything else 0.
double doubleValue(const QVariant& v);
// Text: after leading white space, an optional sign and any zeros, YES when the next character is one of
// "YyTt123456789" (so "YES", "true", "t", "7", "-01" read YES; "NO", "0", "0.5" read NO). Numbers: non-zero.
bool boolValue(const QVariant& v);
// Texts as they are; integers in decimal; booleans "1"/"0"; floating numbers with up to 16 significant digits and
// no trailing ".0" ("3", "0.1", "1e+20"); absent, null and containers give the empty text.
QString stringValue(const QVariant& v);

// The same readers over a dictionary entry; a missing key or the null object reads as absent.
int intForKey(const QVariantMap& map, const QString& key);
qint64 longLongForKey(const QVariantMap& map, const QString& key);
double doubleForKey(const QVariantMap& map, const QString& key);
bool boolForKey(const QVariantMap& map, const QString& key);
QString stringForKey(const QVariantMap& map, const QString& key);
// The entry when it is a dictionary / an array; empty otherwise.
QVariantMap mapForKey(const QVariantMap& map, const QString& key);
QVariantList listForKey(const QVariantMap& map, const QString& key);
// The entry when it is present and not the null object, else an invalid QVariant.
QVariant valueForKey(const QVariantMap& map, const QString& key);
