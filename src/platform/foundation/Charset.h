#pragma once
// Text in named character sets (IANA names such as "windows-1252", "Shift_JIS", "UTF-8"), over ICU-backed
// QStringDecoder/QStringEncoder.
#include <QByteArray>
#include <QString>

#include <optional>

// Whether a codec exists for the name.
bool isKnownCharset(const QString& name);

// Decodes the bytes in the named character set; std::nullopt for an unknown name or bytes that are not valid
// in it (an invalid or incomplete sequence). `error`, when given, says which.
std::optional<QString> decodeStrict(const QByteArray& bytes, const QString& charset, QString* error = nullptr);
// Encodes the text; std::nullopt for an unknown name or a character the set cannot hold.
std::optional<QByteArray> encodeStrict(const QString& text, const QString& charset, QString* error = nullptr);

// A downloaded text and how it was read. ISO Latin-1 takes every byte, so decoding always gives text.
struct DecodedText {
    QString text;
    QString charset;       // the name it was read with ("ISO-8859-1" after a fallback)
    bool usedFallback = false;
    QByteArray source;     // the bytes it was read from
};

// Reads the bytes in `charset`; when the name is unknown, empty, or the bytes are not valid in it, reads them
// as ISO Latin-1 instead.
DecodedText decodeWithFallback(const QByteArray& bytes, const QString& charset);

// The bytes to write back for `text`: the original bytes when the text is unchanged (so a page read and written
// back unchanged is byte-for-byte the same even where a character set has two byte forms of one character);
// otherwise the text encoded in the set it was read with. std::nullopt when a changed text cannot be encoded.
std::optional<QByteArray> encodeBack(const DecodedText& decoded, const QString& text);
