/*
 * Computes digests and keyed digests, converts Base64 and produces random values. Text overloads
 * convert to UTF-8 and call the byte versions, and the hexadecimal and Base64 forms wrap the raw
 * results. Both Base64 decoders turn characters into 6-bit digits, check them by their own rules,
 * and share decodeDigits() for the bytes.
 */
#include "platform/foundation/Digest.h"

#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUuid>

#include <cctype>

QString md5Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString md5Hex(const QString& text)
{
    return md5Hex(text.toUtf8());
}

QByteArray sha1(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

QString sha1Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(sha1(bytes).toHex());
}

QString sha1Hex(const QString& text)
{
    return sha1Hex(text.toUtf8());
}

QByteArray hmacSha1(const QByteArray& key, const QByteArray& message)
{
    // Qt takes the message before the key, the reverse of this function's own order.
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1);
}

QString hmacSha1Base64(const QByteArray& key, const QByteArray& message)
{
    return base64Encode(hmacSha1(key, message));
}

QString base64Encode(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

namespace {

int base64Digit(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

// Decodes a run of alphabet digits (no padding); `digits.size() % 4` must not be 1.
QByteArray decodeDigits(const QList<int>& digits)
{
    QByteArray out;
    out.reserve(digits.size() * 3 / 4 + 2);
    qsizetype i = 0;
    for (; i + 4 <= digits.size(); i += 4) {
        const quint32 n = (quint32(digits[i]) << 18) | (quint32(digits[i + 1]) << 12) | (quint32(digits[i + 2]) << 6)
                          | quint32(digits[i + 3]);
        out.append(char(n >> 16));
        out.append(char((n >> 8) & 0xFF));
        out.append(char(n & 0xFF));
    }
    const qsizetype rest = digits.size() - i;
    // Two digits hold 12 bits, giving one byte with 4 bits unused; three hold 18, giving two bytes
    // with 2 unused. So 19, 22, 4 gives "Ma".
    if (rest == 2) {
        out.append(char((digits[i] << 2) | (digits[i + 1] >> 4)));
    } else if (rest == 3) {
        out.append(char((digits[i] << 2) | (digits[i + 1] >> 4)));
        out.append(char(((digits[i + 1] & 0x0F) << 4) | (digits[i + 2] >> 2)));
    }
    return out;
}

} // namespace

std::optional<QByteArray> base64DecodeStrict(const QString& text)
{
    // With the padding removed below, this leaves a digit count of 0, 2 or 3 modulo 4, as
    // decodeDigits() requires. It also means padded text has at least four characters, so
    // digits.last() exists.
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    if (text.endsWith(QLatin1String("==")))
        padding = 2;
    else if (text.endsWith(u'='))
        padding = 1;
    QList<int> digits;
    digits.reserve(text.size());
    // Only trailing padding is excluded, so an "=" anywhere else reaches base64Digit() and fails.
    for (qsizetype i = 0; i < text.size() - padding; ++i) {
        const int d = base64Digit(text[i].unicode());
        if (d < 0)
            return std::nullopt;
        digits.append(d);
    }
    // The bits that padding leaves over must be zero, so that each text has one decoding.
    if (padding == 2 && (digits.last() & 0x0F) != 0)
        return std::nullopt;
    // "TWE=" ends in digit 4, whose low two bits are zero, and passes; "TWF=" ends in 5 and is
    // refused.
    if (padding == 1 && (digits.last() & 0x03) != 0)
        return std::nullopt;
    QByteArray out = decodeDigits(digits);
    if (out.isNull())
        out = QByteArray("");
    return out;
}

std::optional<QByteArray> base64DecodeLenient(const QString& text)
{
    QList<int> digits;
    digits.reserve(text.size());
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        // Must come before std::isspace(), which is defined only for unsigned char values and EOF.
        if (c >= 0x80)
            return std::nullopt;
        if (c == u'=' || std::isspace(int(c)))
            continue;
        const int d = base64Digit(c);
        if (d < 0)
            return std::nullopt;
        digits.append(d);
    }
    // Leftover bits are not checked here, unlike in the strict decoder: "TR==" gives the byte for
    // "M", while base64DecodeStrict() refuses it.
    if (digits.size() % 4 == 1)
        return std::nullopt;
    QByteArray out = decodeDigits(digits);
    if (out.isNull())
        out = QByteArray("");
    return out;
}

QString uuidString()
{
    // Qt writes the digits in lower case, hence the conversion.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString randomAsciiString(int length)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    if (length <= 0)
        return out;
    out.reserve(length);
    QRandomGenerator* random = QRandomGenerator::global();
    // The bound is exclusive, so indices run from 0 to 35 and never reach the array's terminating
    // zero. It must change along with the alphabet.
    for (int i = 0; i < length; ++i)
        out.append(QLatin1Char(alphabet[random->bounded(36)]));
    return out;
}

QByteArray secureRandomBytes(int count)
{
    QByteArray out;
    if (count <= 0)
        return out;
    out.resize(count);
    // Uses the operating system's generator, not the global() one that randomAsciiString() draws
    // from.
    QRandomGenerator& random = *QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        out[i] = char(random.bounded(256));
    return out;
}
