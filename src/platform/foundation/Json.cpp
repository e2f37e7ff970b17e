#include "platform/foundation/Json.h"

#include "platform/foundation/Values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

QVariant fromJsonValue(const QJsonValue& v);

QVariant fromJsonObject(const QJsonObject& o)
{
    QVariantMap map;
    for (auto it = o.begin(); it != o.end(); ++it)
        map.insert(it.key(), fromJsonValue(it.value()));
    return map;
}

QVariant fromJsonArray(const QJsonArray& a)
{
    QVariantList list;
    list.reserve(a.size());
    for (const QJsonValue& v : a)
        list.append(fromJsonValue(v));
    return list;
}

QVariant fromJsonValue(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
        return nullValue();
    case QJsonValue::Bool:
        return QVariant(v.toBool());
    case QJsonValue::Double: {
        // Qt keeps integers that fit 64 bits exactly; its variant form tells them apart from doubles.
        const QVariant n = v.toVariant();
        if (n.typeId() == QMetaType::LongLong || n.typeId() == QMetaType::Int)
            return QVariant(n.toLongLong());
        return QVariant(v.toDouble());
    }
    case QJsonValue::String:
        return QVariant(v.toString());
    case QJsonValue::Array:
        return fromJsonArray(v.toArray());
    case QJsonValue::Object:
        return fromJsonObject(v.toObject());
    case QJsonValue::Undefined:
        break;
    }
    return QVariant();
}

bool isJsonBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

namespace {

// Parses UTF-8 bytes; `illegalUtf8` tells whether Qt refused them for a broken byte sequence.
JsonParseResult parseUtf8(QByteArray bytes, bool* illegalUtf8)
{
    JsonParseResult result;
    *illegalUtf8 = false;
    // A leading byte-order mark is not JSON, but files carry one now and then.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    qsizetype first = 0;
    while (first < bytes.size() && isJsonBlank(bytes[first]))
        ++first;
    if (first == bytes.size()) {
        result.error = QStringLiteral("no JSON value");
        return result;
    }
    const bool container = bytes[first] == '{' || bytes[first] == '[';
    if (!container) {
        // A bare scalar: parse it as the only member of an array.
        bytes = "[" + bytes + "\n]";
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || doc.isNull()) {
        *illegalUtf8 = error.error == QJsonParseError::IllegalUTF8String;
        result.error = QStringLiteral("invalid JSON at offset %1: %2")
                           .arg(container ? error.offset : std::max(0, error.offset - 1))
                           .arg(error.errorString());
        return result;
    }
    if (!container) {
        const QJsonArray array = doc.array();
        if (array.size() != 1) {
            result.error = QStringLiteral("invalid JSON: more than one value");
            return result;
        }
        result.value = fromJsonValue(array.at(0));
    } else if (doc.isArray()) {
        result.value = fromJsonArray(doc.array());
    } else {
        result.value = fromJsonObject(doc.object());
    }
    return result;
}

} // namespace

JsonParseResult parseJson(const QByteArray& json)
{
    bool illegalUtf8 = false;
    JsonParseResult result = parseUtf8(json, &illegalUtf8);
    if (illegalUtf8) {
        // Repair: every invalid sequence becomes U+FFFD, then parse again.
        result = parseUtf8(QString::fromUtf8(json).toUtf8(), &illegalUtf8);
    }
    return result;
}

JsonParseResult parseJson(const QString& json)
{
    bool illegalUtf8 = false;
    return parseUtf8(json.toUtf8(), &illegalUtf8);
}

QVariant jsonValue(const QByteArray& json)
{
    return parseJson(json).value;
}

namespace {

// Escapes for the ASCII range: 0 writes the character as it is, 'u' a \u00XX escape, any other letter the
// two-character escape with that letter ('/' is decided by the options).
constexpr std::array<char, 128> kAsciiEscapes = [] {
    std::array<char, 128> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = 'u';
    table[0x7F] = 'u';
    table['"'] = '"';
    table['\\'] = '\\';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['/'] = '/';
    return table;
}();

constexpr char kHexDigits[] = "0123456789abcdef";

// The output bytes, written through a raw pointer: `room(n)` makes sure n more bytes fit and returns where
// they go, `advance(p)` keeps what was written up to p. The array is grown geometrically and cut to the
// written length once at the end, so small pieces cost no call into QByteArray.
class JsonBuffer {
public:
    JsonBuffer() { grow(256); }

    char* room(qsizetype n)
    {
        if (end_ - next_ < n)
            grow(n);
        return next_;
    }
    void advance(char* p) { next_ = p; }
    void put(char c) { *room(1) = c; ++next_; }
    void put(const char* text, qsizetype n)
    {
        char* p = room(n);
        std::memcpy(p, text, size_t(n));
        next_ = p + n;
    }

    QByteArray take()
    {
        bytes_.resize(next_ - begin_);
        return std::move(bytes_);
    }

private:
    void grow(qsizetype n)
    {
        const qsizetype used = next_ - begin_;
        bytes_.resize(std::max(2 * bytes_.size(), used + n + 256));
        begin_ = bytes_.data();
        next_ = begin_ + used;
        end_ = begin_ + bytes_.size();
    }

    QByteArray bytes_;
    char* begin_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
};

char* writeUnicodeEscape(char* p, char16_t c)
{
    *p++ = '\\';
    *p++ = 'u';
    *p++ = kHexDigits[(c >> 12) & 0xF];
    *p++ = kHexDigits[(c >> 8) & 0xF];
    *p++ = kHexDigits[(c >> 4) & 0xF];
    *p++ = kHexDigits[c & 0xF];
    return p;
}

// Room for the worst case (six bytes per UTF-16 unit) is made one chunk at a time, so a long string never
// asks for much more than it needs.
void writeString(JsonBuffer& out, QStringView s, bool escapeSlashes)
{
    constexpr qsizetype kChunk = 4096;
    const char16_t* c = s.utf16();
    const char16_t* const end = c + s.size();
    out.put('"');
    while (c < end) {
        const qsizetype units = std::min<qsizetype>(end - c, kChunk);
        const char16_t* const chunkEnd = c + units;
        char* p = out.room(6 * units + 1);
        while (c < chunkEnd) {
#if defined(__SSE2__)
            // Eight units at a time while they are printable ASCII that needs no escape: one compare of the
            // whole group, then the low bytes are stored as they are.
            if (chunkEnd - c >= 8) {
                const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
                __m128i escaped = _mm_or_si128(_mm_subs_epu16(group, _mm_set1_epi16(0x7E)), // 0x7F and above
                                               _mm_subs_epu16(_mm_set1_epi16(0x20), group)); // below 0x20
                escaped = _mm_or_si128(escaped, _mm_cmpeq_epi16(group, _mm_set1_epi16('"')));
                escaped = _mm_or_si128(escaped, _mm_cmpeq_epi16(group, _mm_set1_epi16('\\')));
                if (escapeSlashes)
                    escaped = _mm_or_si128(escaped, _mm_cmpeq_epi16(group, _mm_set1_epi16('/')));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(escaped, _mm_setzero_si128())) == 0xFFFF) {
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(group, group));
                    p += 8;
                    c += 8;
                    continue;
                }
            }
#endif
            const char16_t u = *c++;
            if (u < 0x80) {
                const char escape = kAsciiEscapes[u];
                if (escape == 0 || (escape == '/' && !escapeSlashes)) {
                    *p++ = char(u);
                } else if (escape == 'u') {
                    p = writeUnicodeEscape(p, u);
                } else {
                    *p++ = '\\';
                    *p++ = escape;
                }
            } else if (u < 0x800) {
                *p++ = char(0xC0 | (u >> 6));
                *p++ = char(0x80 | (u & 0x3F));
            } else if (u == 0x2028 || u == 0x2029) {
                p = writeUnicodeEscape(p, u);
            } else if (QChar::isHighSurrogate(u) && c < end && QChar::isLowSurrogate(*c)) {
                // A pair is four bytes for two units, so it fits even when its second unit starts the next chunk.
                const char32_t code = QChar::surrogateToUcs4(u, *c++);
                *p++ = char(0xF0 | (code >> 18));
                *p++ = char(0x80 | ((code >> 12) & 0x3F));
                *p++ = char(0x80 | ((code >> 6) & 0x3F));
                *p++ = char(0x80 | (code & 0x3F));
            } else if (QChar::isSurrogate(u)) {
                p = writeUnicodeEscape(p, 0xFFFD); // an unpaired surrogate has no UTF-8 form
            } else {
                *p++ = char(0xE0 | (u >> 12));
                *p++ = char(0x80 | ((u >> 6) & 0x3F));
                *p++ = char(0x80 | (u & 0x3F));
            }
        }
        out.advance(p);
    }
    out.put('"');
}

template <typename Integer>
void writeInteger(JsonBuffer& out, Integer value)
{
    char* p = out.room(24);
    out.advance(std::to_chars(p, p + 24, value).ptr);
}

bool writeValue(JsonBuffer& out, const QVariant& v, const JsonWriteOptions& options, QString* error, int depth);

bool writeMembers(JsonBuffer& out, const QVariantMap& map, const JsonWriteOptions& options, QString* error, int depth)
{
    // A map already iterates in key order (QString's operator<, the UTF-16 order).
    out.put('{');
    bool first = true;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!first)
            out.put(',');
        first = false;
        writeString(out, it.key(), options.escapeSlashes);
        out.put(':');
        if (!writeValue(out, it.value(), options, error, depth + 1))
            return false;
    }
    out.put('}');
    return true;
}

bool writeMembers(JsonBuffer& out, const QVariantHash& hash, const JsonWriteOptions& options, QString* error, int depth)
{
    QVarLengthArray<QVariantHash::const_iterator, 32> members;
    members.reserve(hash.size());
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        members.append(it);
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.key() < b.key(); });
    out.put('{');
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i)
            out.put(',');
        writeString(out, members[i].key(), options.escapeSlashes);
        out.put(':');
        if (!writeValue(out, members[i].value(), options, error, depth + 1))
            return false;
    }
    out.put('}');
    return true;
}

// The values are read in place (constData) rather than converted, so containers and strings are not copied.
bool writeValue(JsonBuffer& out, const QVariant& v, const JsonWriteOptions& options, QString* error, int depth)
{
    if (depth > 512) {
        if (error)
            *error = QStringLiteral("JSON nesting too deep");
        return false;
    }
    const int id = v.typeId();
    if (!v.isValid() || id == QMetaType::Nullptr) {
        out.put("null", 4);
        return true;
    }
    switch (id) {
    case QMetaType::QString:
        writeString(out, *static_cast<const QString*>(v.constData()), options.escapeSlashes);
        return true;
    case QMetaType::QVariantMap:
        return writeMembers(out, *static_cast<const QVariantMap*>(v.constData()), options, error, depth);
    case QMetaType::QVariantHash:
        return writeMembers(out, *static_cast<const QVariantHash*>(v.constData()), options, error, depth);
    case QMetaType::QVariantList: {
        const auto& list = *static_cast<const QVariantList*>(v.constData());
        out.put('[');
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i)
                out.put(',');
            if (!writeValue(out, list[i], options, error, depth + 1))
                return false;
        }
        out.put(']');
        return true;
    }
    case QMetaType::QStringList: {
        const auto& list = *static_cast<const QStringList*>(v.constData());
        out.put('[');
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i)
                out.put(',');
            writeString(out, list[i], options.escapeSlashes);
        }
        out.put(']');
        return true;
    }
    case QMetaType::Bool:
        if (v.toBool())
            out.put("true", 4);
        else
            out.put("false", 5);
        return true;
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Long: case QMetaType::Short:
    case QMetaType::Char: case QMetaType::SChar:
        writeInteger(out, v.toLongLong());
        return true;
    case QMetaType::UInt: case QMetaType::ULongLong: case QMetaType::ULong: case QMetaType::UShort:
    case QMetaType::UChar:
        writeInteger(out, v.toULongLong());
        return true;
    case QMetaType::Double: case QMetaType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d)) {
            if (error)
                *error = QStringLiteral("JSON cannot hold a non-finite number");
            return false;
        }
        if (d == std::trunc(d) && std::fabs(d) < 9.007199254740992e15) {
            writeInteger(out, static_cast<qint64>(d));
        } else {
            const QByteArray digits = QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
            out.put(digits.constData(), digits.size());
        }
        return true;
    }
    default:
        if (error)
            *error = QStringLiteral("JSON cannot hold a value of type %1").arg(QString::fromLatin1(v.typeName()));
        return false;
    }
}

} // namespace

QByteArray writeJson(const QVariant& value, const JsonWriteOptions& options, QString* error)
{
    JsonBuffer out;
    if (!writeValue(out, value, options, error, 0))
        return QByteArray();
    if (error)
        error->clear();
    return out.take();
}

QString jsonString(const QVariant& value, const JsonWriteOptions& options)
{
    const QByteArray bytes = writeJson(value, options);
    if (bytes.isNull())
        return QString();
    return QString::fromUtf8(bytes);
}
