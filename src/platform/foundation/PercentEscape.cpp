#include "platform/foundation/PercentEscape.h"

#include <QStringDecoder>

namespace {

const char hexDigits[] = "0123456789ABCDEF";

bool isAlnum(uchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

template <typename Keep>
QString escapeBytes(const QString& text, Keep keep)
{
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3 / 2);
    for (char ch : bytes) {
        const uchar c = uchar(ch);
        if (c < 0x80 && keep(c)) {
            out.append(QLatin1Char(char(c)));
        } else {
            out.append(u'%');
            out.append(QLatin1Char(hexDigits[c >> 4]));
            out.append(QLatin1Char(hexDigits[c & 0x0F]));
        }
    }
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
    return escapeBytes(text, [](uchar c) { return isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; });
}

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
                bytes.append(char(hi * 16 + lo));
                i += 3;
                continue;
            }
        }
        // Copy the run up to the next "%" as UTF-8.
        qsizetype next = text.indexOf(u'%', i + 1);
        if (next < 0)
            next = text.size();
        bytes.append(QStringView(text).mid(i, next - i).toUtf8());
        i = next;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString percentUnescapeOrSame(const QString& text)
{
    return percentUnescape(text).value_or(text);
}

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
