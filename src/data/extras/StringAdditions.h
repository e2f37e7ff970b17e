#pragma once
// Additions to texts: trimming, truncation, escaping for URLs, scripts and SQL, regular-expression shortcuts,
// the e-mail test, SHA-1 and Base64 in text form and random nonces. Built on the platform's primitives
// (Regex, PercentEscape, Digest, Text).
#include <QByteArray>
#include <QString>
#include <QStringList>

// Without leading and trailing white space and line breaks.
QString trim(const QString& text);
// Without leading and trailing blanks and commas (tag input).
QString trimTag(const QString& text);
// `trunicateTo(text, n, true)`.
QString trunicateTo(const QString& text, int n);
// With `elp` the limit is n - 3, else n. A text not longer than the limit comes back unchanged; a longer one
// becomes its first `limit` characters, led by "..." when `elp` is set (so the result is at most n long). The
// cut never splits a surrogate pair.
QString trunicateTo(const QString& text, int n, bool elp);

// The platform's lenient URL escaping (only what a URI never allows; reserved characters stay).
QString stringByAddingPercentEscapes(const QString& text);
// The same, but "#" stays a fragment separator.
QString stringByAddingPercentEscapesExceptForHash(const QString& text);
// `urlEncoded(text, false)`.
QString urlEncoded(const QString& text);
// With `unescapeFirst` existing escapes are removed first (when they decode); then "&amp;" becomes "&", the
// lenient escaping is applied and every "&" becomes "%26": "&" always ends up escaped, "=", "?" and "/" stay.
QString urlEncoded(const QString& text, bool unescapeFirst);

// Every line feed replaced by one blank.
QString stringByRemovingLineBreaks(const QString& text);
// Every apostrophe preceded by a backslash.
QString stringBySlashingApostrophes(const QString& text);
// Every apostrophe doubled, for SQL text literals.
QString stringByEscapingForSQLite(const QString& text);
// The trimmed text between typographic double quotes.
QString stringBySurroundingWithQuotes(const QString& text);

// A backslash before every character that is not a word character, so the text matches itself as a pattern.
QString regexSafe(const QString& text);
// Every match of `pattern` replaced by `replacementTemplate` ("$0", "$1"...); a null text when the pattern or
// the template is invalid.
QString stringByReplacingOccurrencesOfRegex(const QString& text, const QString& pattern,
                                            const QString& replacementTemplate);
// In place; the number of replacements (0 for an invalid pattern, and then the text is unchanged).
int replaceOccurrencesOfRegexString(QString& text, const QString& pattern, const QString& replacementTemplate);
// The pattern matches somewhere in the text (NO for an invalid pattern).
bool isMatchedByRegex(const QString& text, const QString& pattern);
// The texts of capture groups 1..n of the first match; empty when nothing matches. A group that took no part
// gives the empty text, so positions stay aligned with the groups.
QStringList matchesForRegex(const QString& text, const QString& pattern);
// The trimmed text is an e-mail address (case-insensitive; the last part two to six letters).
bool isEmailAddress(const QString& text);

// On a MIME type: YES when the extension a page of that type is stored under is not ".html".
bool isASpecialFileType(const QString& mimeType);

// SHA-1 of the UTF-8 bytes as 40 lower-case hexadecimal digits.
QString SHA1Hash(const QString& text);
QByteArray UTF8Data(const QString& text);
// Base64 of the UTF-8 bytes.
QString stringByBase64EncodingString(const QString& text);
// The bytes the Base64 text stands for; a null QByteArray for bad input (white space and "=" are skipped).
QByteArray dataByBase64DecodingString(const QString& text);
// `dataByBase64DecodingString` read as UTF-8; a null text for bad input.
QString stringByBase64DecodingString(const QString& text);
// `n` characters drawn uniformly from "abcdefghijklmnopqrstuvwxyz0123456789".
QString randomASCIIStringWithLength(int n);
