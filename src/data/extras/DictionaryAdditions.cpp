/*
 * Reads, changes, sorts and encodes dictionaries held as QVariantMap values. Lookups replace
 * missing entries with defaults, while the key-path functions walk nested dictionaries by
 * splitting the path at its first dot and calling themselves on the rest. Because an inner
 * dictionary is a value, a write takes it out, changes it and puts it back at each level.
 * setValueAndFillToPath depends on its order: the missing dictionaries are created first, since
 * the write gives up when one is absent.
 */
#include "data/extras/DictionaryAdditions.h"

#include "data/extras/StringAdditions.h"
#include "data/extras/TextHelpers.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Json.h"

#include <algorithm>

QVariant numberForKey(const QVariantMap& map, const QString& key)
{
    return QVariant(intForKey(map, key));
}

QDateTime dateForKey(const QVariantMap& map, const QString& key)
{
    return dateFromSecondsSince1970(intForKey(map, key));
}

QVariant sin(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    return isAbsentOrNull(v) ? QVariant(QString()) : v;
}

QVariant nin(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    return isAbsentOrNull(v) ? QVariant(0) : v;
}

QVariant objectForAnyTypeOfKeyOnNumberIndex(const QVariantMap& map, const QVariant& key)
{
    // The int is turned back into decimal text, so entries must be stored under keys in that plain
    // form to be found.
    return map.value(QString::number(intValue(key)));
}

QVariant aValue(const QVariantMap& map)
{
    // The empty test is required, because first() may not be called on an empty map.
    return map.isEmpty() ? QVariant() : map.first();
}

namespace {

// Orders two sort keys: numbers (and booleans) by value, anything else by its text; absent keys first.
bool sortKeyLess(const QVariant& a, const QVariant& b)
{
    const bool aAbsent = isAbsentOrNull(a);
    const bool bAbsent = isAbsentOrNull(b);
    // Two absent keys compare as equal, giving false both ways, as the sort requires.
    if (aAbsent || bAbsent)
        return aAbsent && !bAbsent;
    // By value 9 comes before 10; as text "10" would come first.
    if (isNumberValue(a) && isNumberValue(b))
        return doubleValue(a) < doubleValue(b);
    return stringValue(a) < stringValue(b);
}

} // namespace

QVariantList arraySortedBy(const QVariantMap& map, const QString& key)
{
    // The values start out in key order, and the stable sort keeps that order among equal entries.
    QVariantList values = map.values();
    std::stable_sort(values.begin(), values.end(), [&key](const QVariant& a, const QVariant& b) {
        return sortKeyLess(a.toMap().value(key), b.toMap().value(key));
    });
    return values;
}

QVariantMap dictionaryByMergingDictionary(const QVariantMap& map, const QVariantMap& other)
{
    QVariantMap merged = map;
    for (auto it = other.constBegin(); it != other.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    return merged;
}

QString SHA1Hash(const QVariantMap& map)
{
    // QVariantMap keeps its keys sorted, so the order in which entries were inserted does not
    // affect the digest.
    const QByteArray json = writeJson(QVariant(map));
    if (json.isNull())
        return QString();
    return SHA1Hash(QString::fromUtf8(json));
}

// For {a: {b: 1}, c: [2, 3]} the result is "a[b]=1&c[]=2&c[]=3". An empty inner dictionary or
// array adds no piece at all, so its key does not appear.
QString URLEncodedString(const QVariantMap& map)
{
    QStringList pieces;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString& key = it.key();
        const QVariant& value = it.value();
        if (isNullValue(value) || isAbsent(value))
            continue;
        if (value.typeId() == QMetaType::QVariantMap) {
            const QVariantMap inner = value.toMap();
            for (auto in = inner.constBegin(); in != inner.constEnd(); ++in) {
                if (isAbsentOrNull(in.value()))
                    continue;
                pieces << key + QLatin1Char('[') + in.key() + QStringLiteral("]=") + percentEscape(stringValue(in.value()));
            }
        } else if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
            const QVariantList elements = value.toList();
            for (const QVariant& element : elements) {
                if (isAbsentOrNull(element))
                    continue;
                pieces << key + QStringLiteral("[]=") + percentEscape(stringValue(element));
            }
        } else {
            pieces << key + QLatin1Char('=') + percentEscape(stringValue(value));
        }
    }
    return pieces.join(QLatin1Char('&'));
}

void safe_setObject(QVariantMap& map, const QVariant& value, const QString& key)
{
    // An invalid value leaves an existing entry as it is, whereas safeSetValue would remove it.
    if (!value.isValid() || key.isNull())
        return;
    map.insert(key, value);
}

// For "a.b.c" this looks up "a" and then calls itself with "b.c". A key that itself contains a dot
// therefore cannot be reached.
QVariant safeValueForKeyPath(const QVariantMap& map, const QString& path)
{
    const qsizetype dot = path.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return map.value(path);
    const QVariant head = map.value(path.left(dot));
    if (head.typeId() != QMetaType::QVariantMap)
        return QVariant();
    return safeValueForKeyPath(head.toMap(), path.mid(dot + 1));
}

void safeSetValue(QVariantMap& map, const QVariant& value, const QString& path)
{
    const qsizetype dot = path.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        if (value.isValid())
            map.insert(path, value);
        else
            map.remove(path);
        return;
    }
    const auto it = map.find(path.left(dot));
    if (it == map.end() || it->typeId() != QMetaType::QVariantMap)
        return;
    // Take the inner dictionary out so it is the only owner of its data and changes without a copy.
    QVariantMap inner = it->toMap();
    *it = QVariant();
    // If a deeper step is missing, the call returns without a change and the next line still puts
    // the inner dictionary back, so nothing is lost.
    safeSetValue(inner, value, path.mid(dot + 1));
    *it = QVariant(std::move(inner));
}

void fillWithDictionariesToKeyPath(QVariantMap& map, const QString& path)
{
    const QStringList components = path.split(QLatin1Char('.'));
    if (components.size() < 2)
        return;
    // With {a: {}} and the path "a.b.c", the loop collects "a.b.c" and "a.b" and stops at "a",
    // which has a value. Going through the list backwards creates "a.b" before "a.b.c"; the other
    // order would fail for lack of a parent.
    QStringList missing; // longest first
    for (qsizetype n = components.size(); n >= 1; --n) {
        const QString prefix = components.mid(0, n).join(QLatin1Char('.'));
        if (safeValueForKeyPath(map, prefix).isValid())
            break;
        missing << prefix;
    }
    for (auto it = missing.crbegin(); it != missing.crend(); ++it)
        safeSetValue(map, QVariant(QVariantMap()), *it);
}

// The fill also leaves an empty dictionary at the full path if nothing was there; the write then
// replaces it, or removes it when the value is invalid. A path without a dot skips the fill and is
// set directly.
void setValueAndFillToPath(QVariantMap& map, const QVariant& value, const QString& path)
{
    fillWithDictionariesToKeyPath(map, path);
    safeSetValue(map, value, path);
}
