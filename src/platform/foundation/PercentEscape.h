#pragma once
// Percent escaping of texts for URLs and form bodies. All work on the text's UTF-8 bytes and write escapes as
// "%" and two upper-case hexadecimal digits.
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// Escapes every byte except ALPHA, DIGIT and "-._~" (so also "!*'();:@&=+$,/?%#[]" and blanks).
QString percentEscape(const QString& text);

// The lenient URL escaping: escapes only what a URI never allows (RFC 2396): blanks, control characters, "%",
// "#", '"', "<", ">", "[", "]", "{", "}", "|", "\", "^", "`" and every character outside ASCII. Reserved
// characters (";/?:@&=+$,") and the marks "-_.!~*'()" stay.
QString addPercentEscapes(const QString& text);
// addPercentEscapes, but "#" stays (a fragment separator keeps its meaning).
QString addPercentEscapesExceptHash(const QString& text);

// Escapes every byte whose character is not in `keep` (ASCII characters only) or is not ASCII at all.
QString percentEscapeKeeping(const QString& text, QStringView keep);

// Replaces every "%" followed by two hexadecimal digits by that byte and reads the result as UTF-8. A "%" that is
// not followed by two hexadecimal digits stays as it is. std::nullopt when the bytes are not valid UTF-8.
std::optional<QString> percentUnescape(const QString& text);
// percentUnescape, or the text unchanged when its escapes do not decode.
QString percentUnescapeOrSame(const QString& text);

// Form encoding of pairs in the given order: "name=value" joined with "&"; values are escaped with
// percentEscape; names are escaped the same way only when `escapeNames` is set.
QString formEncode(const QList<QPair<QString, QString>>& pairs, bool escapeNames = false);
