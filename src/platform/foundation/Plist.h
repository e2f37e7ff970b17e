#pragma once
// Property lists (the user defaults file, the file keychain, plist resources) to and from Qt values:
//   string <-> QString, integer <-> qint64, real <-> double, true/false <-> bool, date <-> QDateTime (UTC),
//   data <-> QByteArray, array <-> QVariantList, dict <-> QVariantMap.
// Writing also takes the other integer types, float, QStringList and QVariantHash. A value a property list
// cannot hold is refused with an error text and nothing is written: an invalid QVariant, the null value (a
// QVariant holding nullptr), any other type, an unsigned integer above the qint64 range, a date outside the
// format's range (1933..2069), text with broken UTF-16 or with U+0000, nesting deeper than 512 levels, and,
// in the XML form only, text with other control characters than tab, line feed and carriage return (XML
// cannot carry them; the binary form can).
// XML property lists hold dates in whole seconds: writing XML rounds a date down to its second. Binary ones
// keep microseconds.
#include <QByteArray>
#include <QString>
#include <QVariant>

namespace Plist {

// Reads an XML or binary property list (told apart by its first bytes). On failure: an invalid QVariant and
// the reason in `error`.
QVariant fromData(const QByteArray& bytes, QString* error = nullptr);
QVariant readFile(const QString& path, QString* error = nullptr);

// Writes `value` (any of the types above as the root); empty with the reason in `error` when refused.
QByteArray toXml(const QVariant& value, QString* error = nullptr);
QByteArray toBinary(const QVariant& value, QString* error = nullptr);

enum class Format { Xml, Binary };

// Writes `value` as a property list of `format` atomically (Paths::writeFileAtomically); `mode` < 0 keeps the
// permissions of a replaced file, else sets these bits.
bool writeFile(const QString& path, const QVariant& value, QString* error = nullptr, int mode = -1,
               Format format = Format::Xml);

// Whether `value` can be written in `format`; the reason in `error` when not.
bool canHold(const QVariant& value, QString* error = nullptr, Format format = Format::Xml);

} // namespace Plist
