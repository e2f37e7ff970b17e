#pragma once
// Text helpers over QString (UTF-16, like the platform's strings): lengths and cuts that never split a surrogate
// pair, normalisation, insensitive comparison and trimming.
#include <QString>

// Length in UTF-16 code units (the platform's string length).
inline qsizetype utf16Length(const QString& s) { return s.size(); }

// The first `n` code units, one fewer when the cut would split a surrogate pair. n <= 0 gives "".
QString safeLeft(const QString& s, qsizetype n);
// `length` code units from `position` (length < 0: to the end); both ends move inward off a surrogate pair's
// middle.
QString safeMid(const QString& s, qsizetype position, qsizetype length = -1);
// A boundary moved back (or forward) so that it does not fall between a high and a low surrogate.
qsizetype safeBoundaryBefore(const QString& s, qsizetype index);
qsizetype safeBoundaryAfter(const QString& s, qsizetype index);

// Canonical composition (NFC).
QString nfc(const QString& s);
// Case- and diacritic-insensitive form: NFD, combining marks removed, case folded, recomposed.
QString foldCaseAndDiacritics(const QString& s);
// Whether `needle` occurs in `haystack` ignoring case and diacritics ("Éte" is found in "l'ete"). An empty needle
// is found everywhere.
bool containsInsensitive(const QString& haystack, const QString& needle);
bool equalsInsensitive(const QString& a, const QString& b);

// Without leading and trailing white space and line breaks (Unicode white space).
QString trimWhitespaceAndNewlines(const QString& s);
// Without leading and trailing blanks and tabs (line breaks stay).
QString trimWhitespace(const QString& s);
// Without leading and trailing characters from `chars`.
QString trimCharacters(const QString& s, QStringView chars);
