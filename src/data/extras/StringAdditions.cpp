/*
 * Gathers text operations, mostly thin fronts over the platform's primitives, that return a new
 * text and leave their argument alone; replaceOccurrencesOfRegexString is the one that edits in
 * place. Where failure must be told from an empty result, a null text or byte array stands for
 * failure, so callers should test isNull rather than isEmpty. Patterns given by the caller are
 * built and checked on each call, while the fixed ones are built once.
 */
#include "data/extras/StringAdditions.h"

#include "data/extras/DataAdditions.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/MimeTypes.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"

#include <QtGlobal>

QString trim(const QString& text)
{
    return trimWhitespaceAndNewlines(text);
}

// Blanks and commas inside the tag stay: " new york, " gives "new york".
QString trimTag(const QString& text)
{
    return trimCharacters(text, u" ,");
}

QString trunicateTo(const QString& text, int n)
{
    return trunicateTo(text, n, true);
}

QString trunicateTo(const QString& text, int n, bool elp)
{
    // With n = 10 and `elp` the limit is 7: "abcdefg" comes back whole and "abcdefgh" becomes
    // "...abcdefg", ten characters. The floor of 0 keeps a small n from giving a negative length.
    const qsizetype limit = qMax(0, elp ? n - 3 : n);
    if (text.size() <= limit)
        return text;
    const QString head = safeLeft(text, limit);
    return elp ? QStringLiteral("...") + head : head;
}

QString stringByAddingPercentEscapes(const QString& text)
{
    return addPercentEscapes(text);
}

QString stringByAddingPercentEscapesExceptForHash(const QString& text)
{
    return addPercentEscapesExceptHash(text);
}

QString urlEncoded(const QString& text)
{
    return urlEncoded(text, false);
}

QString urlEncoded(const QString& text, bool unescapeFirst)
{
    QString s = unescapeFirst ? percentUnescapeOrSame(text) : text;
    // The entity is undone before escaping, so "a&amp;b=c" becomes "a&b=c" and ends as "a%26b=c".
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    s = addPercentEscapes(s);
    // Done last, because the lenient escaping leaves "&" alone and the "%" inserted here must not
    // pass through it again.
    s.replace(QLatin1Char('&'), QLatin1String("%26"));
    return s;
}

QString stringByRemovingLineBreaks(const QString& text)
{
    QString s = text;
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

QString stringBySlashingApostrophes(const QString& text)
{
    QString s = text;
    s.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return s;
}

// Adds no surrounding quotes: "it's" becomes "it''s", and the caller writes the literal's own
// quotes.
QString stringByEscapingForSQLite(const QString& text)
{
    QString s = text;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return s;
}

QString stringBySurroundingWithQuotes(const QString& text)
{
    return QStringLiteral("\u201C") + trim(text) + QStringLiteral("\u201D");
}

QString regexSafe(const QString& text)
{
    static const Regex nonWord(QStringLiteral("\\W"));
    // In the template the doubled backslash stands for one literal backslash and "$0" for the
    // matched character, so "a.b" becomes "a\.b".
    return nonWord.replace(text, QStringLiteral("\\\\$0"));
}

QString stringByReplacingOccurrencesOfRegex(const QString& text, const QString& pattern,
                                            const QString& replacementTemplate)
{
    const Regex regex(pattern);
    if (!regex.isValid())
        return QString();
    return regex.replace(text, replacementTemplate);
}

int replaceOccurrencesOfRegexString(QString& text, const QString& pattern, const QString& replacementTemplate)
{
    const Regex regex(pattern);
    if (!regex.isValid())
        return 0;
    qsizetype count = 0;
    const QString replaced = regex.replace(text, replacementTemplate, &count);
    // A null result means the template was rejected; returning before the assignment keeps the
    // caller's text.
    if (replaced.isNull())
        return 0;
    text = replaced;
    return int(count);
}

bool isMatchedByRegex(const QString& text, const QString& pattern)
{
    const Regex regex(pattern);
    return regex.isValid() && regex.matches(text);
}

QStringList matchesForRegex(const QString& text, const QString& pattern)
{
    const Regex regex(pattern);
    if (!regex.isValid())
        return {};
    const std::optional<RegexMatch> match = regex.firstMatch(text);
    if (!match)
        return {};
    QStringList groups;
    // Group 0, the whole match, is left out, so a pattern without groups gives an empty list even
    // when it matches. "(a)|(b)" on "b" gives "" and "b".
    for (int g = 1; g <= match->groupCount(); ++g)
        groups << (match->hasGroup(g) ? match->captured(g) : QStringLiteral(""));
    return groups;
}

bool isEmailAddress(const QString& text)
{
    static const Regex email(
        QStringLiteral("^[_a-z0-9\\-\\+]+(\\.[_a-z0-9\\-\\+]+)*@[a-z0-9-]+(\\.[a-z0-9-]+)*(\\.[a-z]{2,6})$"),
        Regex::CaseInsensitive);
    return email.matches(trim(text));
}

bool isASpecialFileType(const QString& mimeType)
{
    return extensionForMimeType(mimeType) != QLatin1String(".html");
}

QString SHA1Hash(const QString& text)
{
    return sha1Hex(text);
}

QByteArray UTF8Data(const QString& text)
{
    return text.toUtf8();
}

QString stringByBase64EncodingString(const QString& text)
{
    return stringByBase64EncodingData(text.toUtf8());
}

QByteArray dataByBase64DecodingString(const QString& text)
{
    std::optional<QByteArray> bytes = base64DecodeLenient(text);
    if (!bytes)
        return QByteArray();
    // An empty but valid result may arrive as a null array, which callers would read as failure,
    // so it is swapped for a non-null empty one.
    if (bytes->isNull())
        return QByteArray(""); // empty, but not "bad input"
    return *bytes;
}

QString stringByBase64DecodingString(const QString& text)
{
    const QByteArray bytes = dataByBase64DecodingString(text);
    // Tests for null, not empty: input that decodes to no bytes is still valid.
    if (bytes.isNull())
        return QString();
    return UTF8String(bytes);
}

QString randomASCIIStringWithLength(int n)
{
    const QString s = randomAsciiString(n);
    // Active in debug builds only; a negative n is exempt, as no text can have that length.
    Q_ASSERT_X(n < 0 || s.size() == n, "randomASCIIStringWithLength",
               qPrintable(QStringLiteral("Random string length is not %1 but is %2").arg(n).arg(s.size())));
    return s;
}
