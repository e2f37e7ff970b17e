/*
 * Turns text into percent-escaped text and back. The escaping functions differ in the test they
 * hand to escapeBytes, which first counts the escaped length and then fills a buffer of exactly
 * that size, straight from ASCII text or by way of UTF-8 for other text. Unescaping gathers raw
 * bytes and decodes them together at the end, because one character may be spread over several
 * escapes.
 */
#include "platform/foundation/PercentEscape.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace {

const char hexDigits[] = "0123456789ABCDEF";

bool isAlnum(uchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Escapes the UTF-8 bytes of `text` that `keep` does not keep. The result is sized once and written in place:
// request signing escapes every parameter twice, so this runs for each byte of every signed request.
template <typename Keep>
void escapeInto(QChar* out, const char* bytes, qsizetype size, Keep keep)
{
    for (qsizetype i = 0; i < size; ++i) {
        // char may be signed: without the cast a byte such as 0xC3 would give a negative index
        // into hexDigits.
        const uchar c = uchar(bytes[i]);
        if (c < 0x80 && keep(c)) {
            *out++ = QLatin1Char(char(c));
        } else {
            *out++ = u'%';
            *out++ = QLatin1Char(hexDigits[c >> 4]);
            *out++ = QLatin1Char(hexDigits[c & 0x0F]);
        }
    }
}

// `keep` is asked once to count and again to write, and must answer the same both times, or the
// uninitialised buffer would be overrun or left partly unfilled. It is asked only about values
// below 0x80. "a b" counts 1 + 3 + 1 = 5 and becomes "a%20b".
template <typename Keep>
QString escapeBytes(const QString& text, Keep keep)
{
    // Plain ASCII is its own UTF-8: escaped straight from the text.
    qsizetype escapedSize = 0;
    bool ascii = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            ascii = false;
            break;
        }
        escapedSize += keep(uchar(u)) ? 1 : 3;
    }
    if (ascii) {
        if (escapedSize == text.size())
            return text;
        QString out(escapedSize, Qt::Uninitialized);
        QChar* o = out.data();
        for (const QChar c : text) {
            const uchar u = uchar(c.unicode());
            if (keep(u)) {
                *o++ = c;
            } else {
                *o++ = u'%';
                *o++ = QLatin1Char(hexDigits[u >> 4]);
                *o++ = QLatin1Char(hexDigits[u & 0x0F]);
            }
        }
        return out;
    }
    const QByteArray bytes = text.toUtf8();
    // The first loop may have counted some leading ASCII before it stopped, so the count starts
    // again. The bytes C3 A9 of one accented letter count 6 and become "%C3%A9".
    escapedSize = 0;
    for (const char ch : bytes)
        escapedSize += uchar(ch) < 0x80 && keep(uchar(ch)) ? 1 : 3;
    QString out(escapedSize, Qt::Uninitialized);
    escapeInto(out.data(), bytes.constData(), bytes.size(), keep);
    return out;
}

bool keptByLenientEscaping(uchar c)
{
    if (isAlnum(c))
        return true;
    switch (c) {
    case '-': case '_': case '.': case '!': case '~': case '*': case '\'': case '(': case ')':
    case ';': case '/': case '?': case ':': case '@': case '&': case '=': case '+': case '$': case ',':
        return true;
    default:
        return false;
    }
}

// Takes both letter cases; -1 marks a character that is no digit, which percentUnescape must rule
// out before it combines two values.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

QString percentEscape(const QString& text)
{
    // The unreserved characters, as a table: request signing escapes every parameter twice.
    static const std::array<bool, 128> unreserved = [] {
        std::array<bool, 128> table{};
        for (int c = 0; c < 128; ++c)
            table[size_t(c)] = isAlnum(uchar(c)) || c == '-' || c == '.' || c == '_' || c == '~';
        return table;
    }();
    return escapeBytes(text, [](uchar c) { return c < 128 && unreserved[c]; });
}

// An escape already in the text is escaped again, since "%" is not kept: "%20" becomes "%2520".
QString addPercentEscapes(const QString& text)
{
    return escapeBytes(text, keptByLenientEscaping);
}

QString addPercentEscapesExceptHash(const QString& text)
{
    return escapeBytes(text, [](uchar c) { return c == '#' || keptByLenientEscaping(c); });
}

QString percentEscapeKeeping(const QString& text, QStringView keep)
{
    return escapeBytes(text, [keep](uchar c) { return keep.contains(QLatin1Char(char(c))); });
}

std::optional<QString> percentUnescape(const QString& text)
{
    if (!text.contains(u'%'))
        return text;
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == u'%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1].unicode());
            const int lo = hexValue(text[i + 2].unicode());
            if (hi >= 0 && lo >= 0) {
                // "%C3" gives 12 * 16 + 3 = 195, which may be only the first byte of a character.
                bytes.append(char(hi * 16 + lo));
                i += 3;
                continue;
            }
        }
        // Copy the run up to the next "%" as UTF-8.
        qsizetype next = text.indexOf(u'%', i + 1);
        // The search began one past i, so a "%" that starts no escape is copied and the loop still
        // moves on: in "%%41" the first "%" is copied alone and the rest gives "A".
        if (next < 0)
            next = text.size();
        bytes.append(QStringView(text).mid(i, next - i).toUtf8());
        i = next;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the QString is made, so hasError can be asked only afterwards. The
    // stateless decoder counts a sequence cut off at the end as an error: "%C3" alone gives
    // std::nullopt.
    QString decoded = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString percentUnescapeOrSame(const QString& text)
{
    return percentUnescape(text).value_or(text);
}

// With `escapeNames` off, names must already be fit for a form body, as "&" or "=" in them goes
// out unchanged. No pairs give an empty text.
QString formEncode(const QList<QPair<QString, QString>>& pairs, bool escapeNames)
{
    QString out;
    bool first = true;
    for (const auto& [name, value] : pairs) {
        if (!first)
            out.append(u'&');
        first = false;
        out.append(escapeNames ? percentEscape(name) : name);
        out.append(u'=');
        out.append(percentEscape(value));
    }
    return out;
}
