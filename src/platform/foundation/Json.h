#pragma once
// JSON reading and writing over the client's loose values (see Values.h): objects are QVariantMap, arrays
// QVariantList, null the null object, true/false booleans (never 1/0), integral numbers qint64, others double.
#include <QByteArray>
#include <QString>
#include <QVariant>

struct JsonParseResult {
    QVariant value;   // invalid when parsing failed
    QString error;    // empty on success
    bool ok() const { return error.isEmpty(); }
};

// Parses JSON text. Bytes that are not valid UTF-8 are replaced by U+FFFD first, so a server reply with a broken
// byte still parses. A bare scalar (true, 12, "x", null) is accepted at the top level. Surrounding white space is
// ignored; anything else after the value is an error.
JsonParseResult parseJson(const QByteArray& json);
JsonParseResult parseJson(const QString& json);
// The value, or an invalid QVariant on error.
QVariant jsonValue(const QByteArray& json);

struct JsonWriteOptions {
    // Write "/" as "\/" (safe inside an HTML script element).
    bool escapeSlashes = false;
};

// Compact JSON bytes, deterministic: object members sorted by key (UTF-16 order), integral numbers without a
// fraction, other numbers in their shortest round-trip form, U+2028/U+2029 and control characters escaped,
// other characters as UTF-8. An absent value inside a container is written as null. Values that JSON cannot
// hold (NaN, infinity, dates, byte arrays, other types) make the whole result null (QByteArray()) and fill
// `error`.
QByteArray writeJson(const QVariant& value, const JsonWriteOptions& options = {}, QString* error = nullptr);
// writeJson as text (UTF-8 decoded); a null QString on failure.
QString jsonString(const QVariant& value, const JsonWriteOptions& options = {});
