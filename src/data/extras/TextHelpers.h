#pragma once
// App-wide text helpers: escaping for URLs and for page scripts, small formatting and comparison helpers.
// `percentEscape`, `percentUnescape` and `md5Hex` are the platform's (PercentEscape.h, Digest.h), included here
// so callers find the whole family in one place.
#include "platform/foundation/Digest.h"
#include "platform/foundation/PercentEscape.h"

#include <QString>
#include <QVariant>

// Makes `text` safe inside a JavaScript string literal quoted with either quote character, and inside an inline
// script element: each line feed becomes one blank (page scripts get single-line texts); backslash, both quote
// characters, CR, U+2028 and U+2029 are written as escape sequences and "</" as "<\/". The result evaluates to
// the original text with its line feeds turned into blanks. `escapeDoubleQuotes` is kept for callers that
// pass it; double quotes are escaped either way (an escaped double quote reads the same in both kinds of
// literal).
QString escapeForJavaScriptQuoting(const QString& text, bool escapeDoubleQuotes);
// `escapeForJavaScriptQuoting` with the flag off.
QString escapeForJavaScript(const QString& text);
// The same for any value: a value that is not text comes back unchanged.
QVariant escapeValueForJavaScript(const QVariant& value, bool escapeDoubleQuotes = false);

// The decimal form of `value`.
QString intString(int value);
// The empty text for a null text, else the text.
QString stringOrEmpty(const QString& text);
// Null and empty texts are equal to each other; any other text equals only the same text.
bool stringsEqual(const QString& a, const QString& b);
// "<base>_<style>", then "_tablet" when `tablet` is set and the device is a tablet (themed bundle images).
QString styledImageName(const QString& base, const QString& style, bool tablet);
