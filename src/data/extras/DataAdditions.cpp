/*
 * Converts bytes to and from Base64 and reads them as UTF-8, with a null text as the sign of
 * failure.
 */
#include "data/extras/DataAdditions.h"

#include "platform/foundation/Digest.h"

#include <QStringDecoder>

QString stringByBase64EncodingData(const QByteArray& bytes)
{
    return base64Encode(bytes);
}

namespace {

bool isBase64AlphabetByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

QString stringByBase64DecodingData(const QByteArray& bytes)
{
    // For "SGk=" the scan ends at "=", so the decoder gets the unpadded "SGk".
    qsizetype end = 0;
    while (end < bytes.size() && isBase64AlphabetByte(bytes.at(end)))
        ++end;
    const std::optional<QByteArray> decoded = base64DecodeLenient(QString::fromLatin1(bytes.left(end)));
    if (!decoded)
        return QString();
    for (char c : *decoded) {
        if (static_cast<unsigned char>(c) > 0x7F)
            return QString(); // not ASCII text
    }
    return QString::fromLatin1(*decoded);
}

QString UTF8String(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of holding it back for more
    // input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QString();
    // Null is kept for invalid input, so empty input must give a non-null text.
    if (text.isNull())
        text = QStringLiteral("");
    return text;
}
