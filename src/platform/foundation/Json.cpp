#include "platform/foundation/Json.h"

#include "platform/foundation/Values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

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

void writeString(QByteArray& out, QStringView s, const JsonWriteOptions& options)
{
    out.append('"');
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        switch (c) {
        case u'"': out.append("\\\""); continue;
        case u'\\': out.append("\\\\"); continue;
        case u'\b': out.append("\\b"); continue;
        case u'\f': out.append("\\f"); continue;
        case u'\n': out.append("\\n"); continue;
        case u'\r': out.append("\\r"); continue;
        case u'\t': out.append("\\t"); continue;
        case u'/':
            out.append(options.escapeSlashes ? "\\/" : "/");
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x2028 || c == 0x2029 || c == 0x7F) {
            out.append(QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0')).toLatin1());
        } else if (c < 0x80) {
            out.append(char(c));
        } else if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            out.append(s.mid(i, 2).toUtf8());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            out.append("\\ufffd"); // an unpaired surrogate has no UTF-8 form
        } else {
            out.append(s.mid(i, 1).toUtf8());
        }
    }
    out.append('"');
}

bool writeValue(QByteArray& out, const QVariant& v, const JsonWriteOptions& options, QString* error, int depth)
{
    if (depth > 512) {
        if (error)
            *error = QStringLiteral("JSON nesting too deep");
        return false;
    }
    const int id = v.typeId();
    if (!v.isValid() || id == QMetaType::Nullptr) {
        out.append("null");
        return true;
    }
    switch (id) {
    case QMetaType::Bool:
        out.append(v.toBool() ? "true" : "false");
        return true;
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Long: case QMetaType::Short:
    case QMetaType::Char: case QMetaType::SChar:
        out.append(QByteArray::number(v.toLongLong()));
        return true;
    case QMetaType::UInt: case QMetaType::ULongLong: case QMetaType::ULong: case QMetaType::UShort:
    case QMetaType::UChar:
        out.append(QByteArray::number(v.toULongLong()));
        return true;
    case QMetaType::Double: case QMetaType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d)) {
            if (error)
                *error = QStringLiteral("JSON cannot hold a non-finite number");
            return false;
        }
        if (d == std::trunc(d) && std::fabs(d) < 9.007199254740992e15) {
            out.append(QByteArray::number(static_cast<qint64>(d)));
        } else {
            out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
        }
        return true;
    }
    case QMetaType::QString:
        writeString(out, v.toString(), options);
        return true;
    case QMetaType::QStringList: {
        out.append('[');
        const QStringList list = v.toStringList();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i)
                out.append(',');
            writeString(out, list[i], options);
        }
        out.append(']');
        return true;
    }
    case QMetaType::QVariantList: {
        out.append('[');
        const QVariantList list = v.toList();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i)
                out.append(',');
            if (!writeValue(out, list[i], options, error, depth + 1))
                return false;
        }
        out.append(']');
        return true;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QList<QPair<QString, QVariant>> members;
        if (id == QMetaType::QVariantMap) {
            const QVariantMap map = v.toMap();
            for (auto it = map.begin(); it != map.end(); ++it)
                members.append({it.key(), it.value()});
        } else {
            const QVariantHash hash = v.toHash();
            for (auto it = hash.begin(); it != hash.end(); ++it)
                members.append({it.key(), it.value()});
        }
        std::sort(members.begin(), members.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        out.append('{');
        for (qsizetype i = 0; i < members.size(); ++i) {
            if (i)
                out.append(',');
            writeString(out, members[i].first, options);
            out.append(':');
            if (!writeValue(out, members[i].second, options, error, depth + 1))
                return false;
        }
        out.append('}');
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
    QByteArray out;
    if (!writeValue(out, value, options, error, 0))
        return QByteArray();
    if (error)
        error->clear();
    return out;
}

QString jsonString(const QVariant& value, const JsonWriteOptions& options)
{
    const QByteArray bytes = writeJson(value, options);
    if (bytes.isNull())
        return QString();
    return QString::fromUtf8(bytes);
}
