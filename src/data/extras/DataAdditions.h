#pragma once
// Additions to byte arrays: Base64 texts and UTF-8 reading.
#include <QByteArray>
#include <QString>

// Standard Base64 (RFC 4648, "=" padding, no line breaks); the empty text for no bytes.
QString stringByBase64EncodingData(const QByteArray& bytes);
// The bytes read as Base64 up to the first byte outside the alphabet (padding and white space end it too),
// decoded and read as ASCII text; a null text when what was read does not decode.
QString stringByBase64DecodingData(const QByteArray& bytes);
// The bytes as UTF-8 text; a null text when they are not valid UTF-8.
QString UTF8String(const QByteArray& bytes);
