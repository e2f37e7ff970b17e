/*
 * Cuts, compares and trims QString text, counting in UTF-16 code units. The cuts rest on two
 * helpers that shift an index out of the middle of a surrogate pair, one backward and one forward.
 * The insensitive comparisons reduce both sides to the same folded form and compare the results.
 * No state is kept between calls.
 */
#include "platform/foundation/Text.h"

#include <unicode/unistr.h>

qsizetype safeBoundaryBefore(const QString& s, qsizetype index)
{
    if (index <= 0)
        return 0;
    if (index >= s.size())
        return s.size();
    // In "a", a surrogate pair and "b" (4 units), index 2 falls inside the pair and becomes 1.
    // Both neighbours exist, since the ends returned above.
    if (s[index - 1].isHighSurrogate() && s[index].isLowSurrogate())
        return index - 1;
    return index;
}

qsizetype safeBoundaryAfter(const QString& s, qsizetype index)
{
    if (index <= 0)
        return 0;
    if (index >= s.size())
        return s.size();
    if (s[index - 1].isHighSurrogate() && s[index].isLowSurrogate())
        return index + 1;
    return index;
}

QString safeLeft(const QString& s, qsizetype n)
{
    if (n <= 0)
        return QString();
    return s.left(safeBoundaryBefore(s, n));
}

QString safeMid(const QString& s, qsizetype position, qsizetype length)
{
    const qsizetype start = safeBoundaryAfter(s, std::max<qsizetype>(0, position));
    if (start >= s.size())
        return QString();
    // The end counts from the requested position, not from the moved start, so a moved start
    // shortens the result. In that same text, position 2 with length 1 gives start 3 and end 3: a
    // null string.
    qsizetype end = length < 0 ? s.size() : std::min(s.size(), std::max<qsizetype>(0, position) + length);
    end = safeBoundaryBefore(s, end);
    if (end <= start)
        return QString();
    return s.mid(start, end - start);
}

QString nfc(const QString& s)
{
    return s.normalized(QString::NormalizationForm_C);
}

QString foldCaseAndDiacritics(const QString& s)
{
    // Compatibility decomposition (KD) also takes apart characters such as the "fi" ligature,
    // which then matches plain "fi".
    const QString decomposed = s.normalized(QString::NormalizationForm_KD);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            continue;
        stripped.append(c);
    }
    // ICU's full case folding ("ß" folds to "ss"; Qt's folding is the simple one-to-one form).
    icu::UnicodeString folded(reinterpret_cast<const UChar*>(stripped.utf16()), int32_t(stripped.size()));
    folded.foldCase();
    // Hangul syllables were split into jamo, which are not marks and so survive the loop;
    // composing joins them again.
    return QString(reinterpret_cast<const QChar*>(folded.getBuffer()), folded.length())
        .normalized(QString::NormalizationForm_C);
}

bool containsInsensitive(const QString& haystack, const QString& needle)
{
    if (needle.isEmpty())
        return true;
    return foldCaseAndDiacritics(haystack).contains(foldCaseAndDiacritics(needle));
}

bool equalsInsensitive(const QString& a, const QString& b)
{
    return foldCaseAndDiacritics(a) == foldCaseAndDiacritics(b);
}

QString trimWhitespaceAndNewlines(const QString& s)
{
    return s.trimmed();
}

QString trimWhitespace(const QString& s)
{
    auto isBlank = [](QChar c) {
        return c == u' ' || c == u'\t' || (c.category() == QChar::Separator_Space);
    };
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && isBlank(s[start]))
        ++start;
    while (end > start && isBlank(s[end - 1]))
        --end;
    return s.mid(start, end - start);
}

QString trimCharacters(const QString& s, QStringView chars)
{
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && chars.contains(s[start]))
        ++start;
    while (end > start && chars.contains(s[end - 1]))
        --end;
    return s.mid(start, end - start);
}
