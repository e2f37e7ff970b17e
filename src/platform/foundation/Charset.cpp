/*
 * Converts between bytes and text in a named character set, failing rather than substituting
 * characters. decodeWithFallback() tries the strict decoder first, then Latin-1, and keeps the
 * source bytes and the name used. encodeBack() needs that result to write an edited text in the
 * same set.
 */
#include "platform/foundation/Charset.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

const QString latin1Name = QStringLiteral("ISO-8859-1");

} // namespace

bool isKnownCharset(const QString& name)
{
    if (name.trimmed().isEmpty())
        return false;
    return QStringDecoder(name.trimmed().toLatin1().constData()).isValid();
}

std::optional<QString> decodeStrict(const QByteArray& bytes, const QString& charset, QString* error)
{
    const QByteArray name = charset.trimmed().toLatin1();
    // Stateless treats the call as the whole input, so a sequence cut off at the end is an error
    // instead of being held for a next call.
    QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
    if (name.isEmpty() || !decoder.isValid()) {
        if (error)
            *error = QStringLiteral("unknown character set \"%1\"").arg(charset);
        return std::nullopt;
    }
    // decode() returns a proxy that does its work when converted to QString, so hasError() means
    // something only after this assignment; holding the result in an `auto` variable would delay
    // the decoding.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        if (error)
            *error = QStringLiteral("bytes not valid in %1").arg(charset);
        return std::nullopt;
    }
    if (text.isNull())
        text = QString(u""_qs);
    return text;
}

std::optional<QByteArray> encodeStrict(const QString& text, const QString& charset, QString* error)
{
    const QByteArray name = charset.trimmed().toLatin1();
    QStringEncoder encoder(name.constData(), QStringEncoder::Flag::Stateless);
    if (name.isEmpty() || !encoder.isValid()) {
        if (error)
            *error = QStringLiteral("unknown character set \"%1\"").arg(charset);
        return std::nullopt;
    }
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) {
        if (error)
            *error = QStringLiteral("text cannot be written in %1").arg(charset);
        return std::nullopt;
    }
    if (bytes.isNull())
        bytes = QByteArray("");
    return bytes;
}

DecodedText decodeWithFallback(const QByteArray& bytes, const QString& charset)
{
    DecodedText result;
    result.source = bytes;
    if (auto text = decodeStrict(bytes, charset)) {
        result.text = *text;
        result.charset = charset.trimmed();
        return result;
    }
    result.text = QString::fromLatin1(bytes);
    result.charset = latin1Name;
    result.usedFallback = true;
    return result;
}

std::optional<QByteArray> encodeBack(const DecodedText& decoded, const QString& text)
{
    if (text == decoded.text)
        return decoded.source;
    if (decoded.usedFallback || decoded.charset.compare(latin1Name, Qt::CaseInsensitive) == 0) {
        // toLatin1() does not report characters it cannot hold, so they are looked for first:
        // U+00E9 becomes the byte E9, while U+20AC is above 0xFF and fails.
        for (QChar c : text) {
            if (c.unicode() > 0xFF)
                return std::nullopt;
        }
        return text.toLatin1();
    }
    return encodeStrict(text, decoded.charset);
}
