#pragma once
// Digests, Base64, identifiers and random texts.
#include <QByteArray>
#include <QString>

#include <optional>

// Lower-case hexadecimal digests of the bytes (texts are taken as UTF-8).
QString md5Hex(const QByteArray& bytes);
QString md5Hex(const QString& text);
QString sha1Hex(const QByteArray& bytes);
QString sha1Hex(const QString& text);
QByteArray sha1(const QByteArray& bytes);

// HMAC-SHA1 of `message` under `key`: the 20 raw bytes, or their standard Base64.
QByteArray hmacSha1(const QByteArray& key, const QByteArray& message);
QString hmacSha1Base64(const QByteArray& key, const QByteArray& message);

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks); the empty text for no bytes.
QString base64Encode(const QByteArray& bytes);
// Strict: only the standard alphabet, length a multiple of four, "=" only as the last one or two characters,
// no white space. std::nullopt for anything else.
std::optional<QByteArray> base64DecodeStrict(const QString& text);
// Lenient: white space and "=" are skipped wherever they stand; any other character outside the alphabet, a
// text that is not ASCII, or a single character left over after the last group of four fails (std::nullopt).
// Two leftover characters give one more byte, three give two. An empty text gives empty bytes.
std::optional<QByteArray> base64DecodeLenient(const QString& text);

// A new random UUID as upper-case text with hyphens ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
QString uuidString();
// `length` characters drawn uniformly from "abcdefghijklmnopqrstuvwxyz0123456789"; empty for length <= 0.
QString randomAsciiString(int length);
// Bytes from the system's secure random source.
QByteArray secureRandomBytes(int count);
