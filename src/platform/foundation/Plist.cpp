/*
 * Converts between QVariant trees and property-list bytes, with libplist doing the parsing and the
 * writing. On the way out, makeNode checks and copies a value into a tree of library nodes,
 * recursing through makeDict and makeArray, and toXml or toBinary serialises that tree. On the way
 * in, fromData parses the bytes and toValue copies the nodes into QVariants. A value that cannot
 * be carried over fails the whole conversion: the result is then a null node, an invalid QVariant
 * or an empty byte array, with the reason in `error` if the caller passed one.
 */
#include "platform/foundation/Plist.h"

#include "platform/foundation/Paths.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace Plist {

namespace {

// Bounds the recursion of both makeNode and toValue, so that deep nesting ends in an error instead
// of exhausting the stack. The root has depth 0 and depth 512 is still accepted.
constexpr int kMaxDepth = 512;
// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceDateMSecs = 978307200000LL;

// plist_free releases a node together with its children, so a Node must own only the root of a
// tree. A child is released from its Node when it is handed to its parent; otherwise it would be
// freed twice.
struct NodeFree {
    void operator()(void* node) const { ::plist_free(node); }
};
using Node = std::unique_ptr<void, NodeFree>;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// XML 1.0 carries no control characters besides tab, line feed and carriage return; the writer would drop
// them silently, so such text is refused rather than changed. The binary form holds any other control
// character; neither holds U+0000, since the library's texts end at it.
bool textFits(const QString& text, bool xml, QString* error)
{
    // An unpaired surrogate has no UTF-8 form, so toUtf8 would replace it and the stored text
    // would differ from the given one.
    if (!text.isValidUtf16()) {
        setError(error, QStringLiteral("text with broken UTF-16 cannot be stored in a property list"));
        return false;
    }
    if (!xml) {
        if (text.contains(QChar(0))) {
            setError(error, QStringLiteral("text with U+0000 cannot be stored in a property list"));
            return false;
        }
        return true;
    }
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // U+0000 is caught here too, being below 0x20, so both forms refuse it.
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') {
            setError(error, QStringLiteral("text with control character U+%1 cannot be stored in a property list")
                                .arg(u, 4, 16, QLatin1Char('0')));
            return false;
        }
    }
    return true;
}

// Declared ahead because makeDict and makeArray call it for their children while it calls them for
// containers. `depth` is the depth of `value` itself; a null result means that something in the
// value was refused.
Node makeNode(const QVariant& value, bool xml, int depth, QString* error);

Node makeDict(const QVariantMap& map, bool xml, int depth, QString* error)
{
    Node dict(::plist_new_dict());
    // Entries are added in the map's key order, so equal maps are built in the same order. A
    // partly filled dictionary is freed by its Node on an early return.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!textFits(it.key(), xml, error))
            return nullptr;
        Node child = makeNode(it.value(), xml, depth + 1, error);
        if (!child) {
            // Each level puts its place in front of the message, giving for example: under key
            // "a": at index 1: the null value cannot be stored in a property list. Both arguments
            // go into one arg call, so a key that itself contains "%2" is not taken for a
            // placeholder.
            if (error)
                *error = QStringLiteral("under key \"%1\": %2").arg(it.key(), *error);
            return nullptr;
        }
        ::plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child.release());
    }
    return dict;
}

Node makeArray(const QVariantList& list, bool xml, int depth, QString* error)
{
    Node array(::plist_new_array());
    for (qsizetype i = 0; i < list.size(); ++i) {
        Node child = makeNode(list.at(i), xml, depth + 1, error);
        if (!child) {
            if (error)
                *error = QStringLiteral("at index %1: %2").arg(i).arg(*error);
            return nullptr;
        }
        ::plist_array_append_item(array.get(), child.release());
    }
    return array;
}

Node makeDate(const QDateTime& date, bool xml, QString* error)
{
    if (!date.isValid()) {
        setError(error, QStringLiteral("an invalid date cannot be stored in a property list"));
        return nullptr;
    }
    const qint64 msecs = date.toMSecsSinceEpoch() - kReferenceDateMSecs;
    // Round down to the second, so that the microseconds are never negative.
    qint64 seconds = msecs / 1000;
    qint64 rest = msecs % 1000;
    // 1.5 s before the reference date is -1500 ms, which divides into -1 and -500; the step down
    // makes it -2 s and 500 ms, the same moment.
    if (rest < 0) {
        seconds -= 1;
        rest += 1000;
    }
    // The library takes the seconds as a signed 32-bit number, which reaches about 68 years to
    // either side of 2001.
    if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max()) {
        setError(error, QStringLiteral("the date %1 is outside the property-list date range")
                            .arg(date.toUTC().toString(Qt::ISODate)));
        return nullptr;
    }
    // The fraction is passed on for the binary form only; for XML the date is cut to the second
    // below, so -1.5 s is stored as -2 s.
    return Node(::plist_new_date(int32_t(seconds), xml ? 0 : int32_t(rest * 1000)));
}

Node makeNode(const QVariant& value, bool xml, int depth, QString* error)
{
    if (depth > kMaxDepth) {
        setError(error, QStringLiteral("values nested more than %1 levels deep").arg(kMaxDepth));
        return nullptr;
    }
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        setError(error, QStringLiteral("an absent value cannot be stored in a property list"));
        return nullptr;
    case QMetaType::Nullptr:
        setError(error, QStringLiteral("the null value cannot be stored in a property list"));
        return nullptr;
    case QMetaType::QString: {
        const QString text = value.toString();
        // The text is passed on as a zero-terminated string without a length, so this check has to
        // come first.
        if (!textFits(text, xml, error))
            return nullptr;
        return Node(::plist_new_string(text.toUtf8().constData()));
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return Node(::plist_new_data(bytes.constData(), uint64_t(bytes.size())));
    }
    case QMetaType::Bool:
        return Node(::plist_new_bool(value.toBool() ? 1 : 0));
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        // A negative number is passed as its 64-bit two's-complement pattern; toValue casts the
        // pattern back to qint64.
        return Node(::plist_new_uint(uint64_t(value.toLongLong())));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar: {
        const qulonglong n = value.toULongLong();
        // toValue reads integers as signed, so 2^63 would come back as -2^63; such values are
        // refused instead.
        if (n > qulonglong(std::numeric_limits<qint64>::max())) {
            setError(error, QStringLiteral("the integer %1 is too large for a property list").arg(n));
            return nullptr;
        }
        return Node(::plist_new_uint(uint64_t(n)));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return Node(::plist_new_real(value.toDouble()));
    case QMetaType::QDateTime:
        return makeDate(value.toDateTime(), xml, error);
    case QMetaType::QVariantList:
        return makeArray(value.toList(), xml, depth, error);
    case QMetaType::QStringList: {
        // Each string becomes a QVariant of its own, so it goes through the same text check and
        // error path as in any other list.
        QVariantList list;
        for (const QString& s : value.toStringList())
            list.append(s);
        return makeArray(list, xml, depth, error);
    }
    case QMetaType::QVariantMap:
        return makeDict(value.toMap(), xml, depth, error);
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        // The order of a hash can differ from run to run; going through a map gives equal hashes
        // the same entry order.
        QVariantMap map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return makeDict(map, xml, depth, error);
    }
    // Types without a case above, such as QUrl, are refused rather than turned into text, since
    // reading could not restore the type.
    default:
        setError(error, QStringLiteral("a value of type %1 cannot be stored in a property list")
                            .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "?")));
        return nullptr;
    }
}

// The nodes still belong to the caller's tree; texts and bytes are copied, so the result outlives
// it. An invalid QVariant is the sign of failure, which is why empty strings, data, lists and maps
// are returned as valid values.
QVariant toValue(plist_t node, int depth, QString* error)
{
    if (depth > kMaxDepth) {
        setError(error, QStringLiteral("property list nested more than %1 levels deep").arg(kMaxDepth));
        return {};
    }
    switch (::plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        ::plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t n = 0;
        ::plist_get_uint_val(node, &n);
        return QVariant(qint64(n)); // integers are signed 64-bit in the files we read and write
    }
    case PLIST_REAL: {
        double d = 0;
        ::plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t length = 0;
        const char* text = ::plist_get_string_ptr(node, &length);
        return QVariant(text ? QString::fromUtf8(text, qsizetype(length)) : QString(QLatin1String("")));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = ::plist_get_data_ptr(node, &length);
        return QVariant(bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray(""));
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t micros = 0;
        ::plist_get_date_val(node, &seconds, &micros);
        // The library splits a negative time such as -1.5 s into -1 s and +500000 us: the fraction carries the
        // sign of the whole seconds.
        const qint64 fraction = seconds < 0 ? -qint64(qAbs(micros)) / 1000 : qint64(micros) / 1000;
        // For -1 s and 500000 us this adds -1000 and -500, giving the -1500 ms that makeDate had
        // split into -2 s and 500000 us.
        const qint64 msecs = kReferenceDateMSecs + qint64(seconds) * 1000 + fraction;
        return QVariant(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = ::plist_array_get_size(node);
        list.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            QVariant item = toValue(::plist_array_get_item(node, i), depth + 1, error);
            // One unreadable item fails the whole array, as skipping it would shift the indexes of
            // those after it. The nested call has already set the error.
            if (!item.isValid())
                return {};
            list.append(item);
        }
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        ::plist_dict_new_iter(node, &it);
        if (!it)
            return map;
        for (;;) {
            char* key = nullptr;
            plist_t child = nullptr;
            ::plist_dict_next_item(node, it, &key, &child);
            // A null child marks the end of the dictionary. The key and the iterator are allocated
            // by the library and freed here, so every way out of this loop must free the iterator.
            if (!child) {
                std::free(key);
                break;
            }
            const QString name = QString::fromUtf8(key ? key : "");
            std::free(key);
            QVariant item = toValue(child, depth + 1, error);
            if (!item.isValid()) {
                std::free(it);
                return {};
            }
            // Should a name come twice, the later value replaces the earlier one.
            map.insert(name, item);
        }
        std::free(it);
        return map;
    }
    case PLIST_UID: {
        // Only keyed archives use these; shown as the XML form of such archives writes them.
        uint64_t uid = 0;
        ::plist_get_uid_val(node, &uid);
        // makeNode has no case for UIDs, so writing this value again gives an ordinary dictionary
        // with one integer entry.
        return QVariantMap{{QStringLiteral("CF$UID"), qint64(uid)}};
    }
    default:
        setError(error, QStringLiteral("property list holds a value of unknown type"));
        return {};
    }
}

} // namespace

QVariant fromData(const QByteArray& bytes, QString* error)
{
    if (bytes.isEmpty()) {
        setError(error, QStringLiteral("empty property list"));
        return {};
    }
    // The library takes the length as 32 bits; a larger size would be cut by the cast below and
    // only part of the data parsed.
    if (quint64(bytes.size()) > std::numeric_limits<uint32_t>::max()) {
        setError(error, QStringLiteral("property list too large"));
        return {};
    }
    // Starts as null so that a failed parse shows as an empty root. The library tells the XML and
    // the binary form apart itself, so no format is passed.
    plist_t raw = nullptr;
    ::plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &raw);
    const Node root(raw);
    if (!root) {
        setError(error, QStringLiteral("not a well-formed property list"));
        return {};
    }
    return toValue(root.get(), 0, error);
}

QVariant readFile(const QString& path, QString* error)
{
    // The flag tells an unreadable file from an empty one, as both give no bytes; the empty one is
    // reported by fromData.
    bool ok = false;
    const QByteArray bytes = Paths::readFile(path, &ok);
    if (!ok) {
        setError(error, QStringLiteral("cannot read %1").arg(path));
        return {};
    }
    return fromData(bytes, error);
}

QByteArray toXml(const QVariant& value, QString* error)
{
    const Node root = makeNode(value, true, 0, error);
    if (!root)
        return {};
    char* xml = nullptr;
    uint32_t length = 0;
    ::plist_to_xml(root.get(), &xml, &length);
    if (!xml) {
        setError(error, QStringLiteral("the property list could not be written"));
        return {};
    }
    // Copied before the library's buffer is released with the library's own function.
    QByteArray out(xml, qsizetype(length));
    ::plist_to_xml_free(xml);
    // Zero bytes at the end are no part of an XML text. toBinary keeps its length as given, since
    // zero bytes are ordinary data there.
    while (out.endsWith('\0'))
        out.chop(1);
    return out;
}

QByteArray toBinary(const QVariant& value, QString* error)
{
    const Node root = makeNode(value, false, 0, error);
    if (!root)
        return {};
    char* bin = nullptr;
    uint32_t length = 0;
    ::plist_to_bin(root.get(), &bin, &length);
    if (!bin) {
        setError(error, QStringLiteral("the property list could not be written"));
        return {};
    }
    QByteArray out(bin, qsizetype(length));
    ::plist_to_bin_free(bin);
    return out;
}

bool writeFile(const QString& path, const QVariant& value, QString* error, int mode, Format format)
{
    // The value is converted before the file is touched, so a value that cannot be stored leaves
    // an existing file as it was. Empty bytes mean failure, with the error already set.
    const QByteArray bytes = format == Format::Binary ? toBinary(value, error) : toXml(value, error);
    if (bytes.isEmpty())
        return false;
    // A negative mode keeps the permissions of a replaced file; any other is set exactly.
    const bool ok = mode < 0 ? Paths::writeFileAtomically(path, bytes) : Paths::writeFileAtomically(path, bytes, mode);
    if (!ok)
        setError(error, QStringLiteral("cannot write %1").arg(path));
    return ok;
}

// Builds the whole node tree and drops it, so the checks are those of a real write, at nearly the
// cost of one. The answer depends on the format: text with U+0001 fits the binary form but not
// XML.
bool canHold(const QVariant& value, QString* error, Format format)
{
    return makeNode(value, format == Format::Xml, 0, error) != nullptr;
}

} // namespace Plist
