/*
 * Holds a set of keyed values in memory and mirrors it to one property-list file. Setters pass
 * each value through storable() before taking mutex_, then change values_ and call writeLocked()
 * while still holding it. Typed getters go through objectForKey(), which falls back from values_
 * to registered_, and then apply the readers from Values.h or an exact type check. A failed write
 * keeps the new values in memory and sets dirty_, which makes the next setter that reaches its
 * write check, or synchronize(), write again.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Values.h"

#include <QFileInfo>

namespace {

// A property list has no null, so a stored null is written as this one-entry dictionary and turned back into
// the null value when the file is read.
const QString kNullMarkerKey = QStringLiteral("$stw.null");

// The size test keeps a dictionary that has further keys a dictionary. The value under the marker
// is not looked at.
bool isNullMarker(const QVariant& v)
{
    if (v.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = v.toMap();
    return map.size() == 1 && map.contains(kNullMarkerKey);
}

// Replaces nulls at any depth in a copy and leaves the argument alone: {a: null, b: [1, null]}
// becomes {a: M, b: [1, M]}, M being the marker dictionary. Whatever is written must pass through
// here, and decodeNulls() undoes it after reading.
QVariant encodeNulls(const QVariant& v)
{
    if (isNullValue(v))
        return QVariantMap{{kNullMarkerKey, true}};
    switch (v.typeId()) {
    case QMetaType::QVariantList: {
        QVariantList list = v.toList();
        for (QVariant& item : list)
            item = encodeNulls(item);
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = encodeNulls(it.value());
        return map;
    }
    // A hash becomes a map, so decodeNulls() has no hash case.
    case QMetaType::QVariantHash: {
        const QVariantHash hash = v.toHash();
        QVariantMap map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), encodeNulls(it.value()));
        return map;
    }
    // String lists end up here too: their items are texts, so they hold no null to replace.
    default:
        return v;
    }
}

QVariant decodeNulls(const QVariant& v)
{
    // Must come before the switch: the marker is itself a dictionary, and the map case would
    // descend into it and leave it in place.
    if (isNullMarker(v))
        return nullValue();
    switch (v.typeId()) {
    case QMetaType::QVariantList: {
        QVariantList list = v.toList();
        for (QVariant& item : list)
            item = decodeNulls(item);
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = decodeNulls(it.value());
        return map;
    }
    default:
        return v;
    }
}

// The value as the file will give it back after a restart (integers as qint64, string lists and hashes as
// plain containers, dates in milliseconds), so memory and file never differ. Invalid when a property list
// cannot hold it.
QVariant storable(const QVariant& value, QString* error)
{
    if (isNullValue(value))
        return value;
    const QByteArray bytes = Plist::toBinary(encodeNulls(value), error);
    // Empty output counts as failure. The invalid QVariant returned here is what callers test for
    // to refuse a value.
    if (bytes.isEmpty())
        return {};
    return decodeNulls(Plist::fromData(bytes, error));
}

// Both values are as the file keeps them (see storable), so equal values have equal types too; the type is
// compared as well, so that a number never stands in for a boolean.
bool sameStoredValue(const QVariant& a, const QVariant& b)
{
    return a.metaType() == b.metaType() && a == b;
}

} // namespace

// Initialisation of a local static runs once, so threads that race on the first call wait for the
// same instance and its load.
UserDefaults& UserDefaults::standardUserDefaults()
{
    // Never destroyed: threads may still read defaults while the process exits.
    static UserDefaults* const instance =
        new UserDefaults(Paths::preferencesDirectory() + QStringLiteral("/defaults.plist"));
    return *instance;
}

UserDefaults::UserDefaults(const QString& path)
    : path_(path)
{
    // Runs without mutex_, since no other thread can reach the object before its constructor ends.
    load();
}

QString UserDefaults::path() const
{
    return path_;
}

void UserDefaults::load()
{
    if (!QFileInfo::exists(path_))
        return;
    QString error;
    const QVariant root = Plist::readFile(path_, &error);
    if (root.typeId() == QMetaType::QVariantMap) {
        values_ = decodeNulls(root).toMap();
        return;
    }
    // A file can parse well and still hold, say, an array at its root; the log then needs a reason
    // of its own.
    if (error.isEmpty())
        error = QStringLiteral("the root is not a dictionary");
    const QString aside = path_ + QStringLiteral(".corrupt");
    qCWarning(lcPlatform) << "user defaults file" << path_ << "unreadable (" << error << "); moved to" << aside;
    // Only the latest unreadable file is kept: an earlier one under this name makes room for it.
    // dirty_ stays false, so no new file appears until a value is stored.
    Paths::removeRecursively(aside);
    Paths::movePath(path_, aside);
}

// The caller must hold mutex_, which is not recursive. Keeping it during the write means files are
// written in the order of the changes, so an older state cannot replace a newer one; readers wait
// meanwhile. The whole map is written each time.
bool UserDefaults::writeLocked()
{
    QString error;
    Paths::makeDirectories(QFileInfo(path_).absolutePath());
    dirty_ = !Plist::writeFile(path_, encodeNulls(values_), &error, -1, Plist::Format::Binary);
    if (dirty_)
        qCWarning(lcPlatform) << "user defaults not saved:" << error;
    return !dirty_;
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard lock(mutex_);
    const auto stored = values_.constFind(key);
    // A stored null hides the registered default: with 5 registered and null stored, the result is
    // invalid, not 5.
    const QVariant value = stored != values_.cend() ? stored.value() : registered_.value(key);
    return isNullValue(value) ? QVariant() : value;
}

// True means the value was accepted. A failed write is logged and remembered in dirty_, not
// reported here.
bool UserDefaults::setObject(const QVariant& value, const QString& key)
{
    if (!value.isValid()) {
        // Called before the lock is taken, because removeObjectForKey() locks mutex_ itself.
        removeObjectForKey(key);
        return true;
    }
    QString error;
    const QVariant kept = storable(value, &error);
    if (!kept.isValid()) {
        qCWarning(lcPlatform) << "user default" << key << "refused:" << error;
        return false;
    }
    std::lock_guard lock(mutex_);
    // Setting what is already stored writes nothing: every write is a flushed file write.
    const auto stored = values_.constFind(key);
    // Comparing the converted value matters: an int 5 is kept as a qint64 5, so setting int 5
    // again is found equal. With dirty_ set even an equal value goes on to the write, as the file
    // may lack it.
    if (stored != values_.cend() && sameStoredValue(stored.value(), kept) && !dirty_)
        return true;
    values_.insert(key, kept);
    writeLocked();
    return true;
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    std::lock_guard lock(mutex_);
    // After a failed write, removing an absent key also triggers the retry.
    if (values_.remove(key) > 0 || dirty_)
        writeLocked();
}

bool UserDefaults::update(const QVariantMap& set, const QStringList& remove)
{
    // Converted outside the lock; any refusal leaves everything as it was.
    QVariantMap kept;
    QStringList removed = remove;
    for (auto it = set.cbegin(); it != set.cend(); ++it) {
        // Sorted out before storable(), whose invalid result would refuse the batch. With set {a:
        // 1, b: invalid} and remove [c], kept is {a: 1} and removed is [c, b].
        if (!it.value().isValid()) {
            removed.append(it.key());
            continue;
        }
        QString error;
        const QVariant value = storable(it.value(), &error);
        if (!value.isValid()) {
            qCWarning(lcPlatform) << "user defaults batch refused: the value of" << it.key() << "-" << error;
            return false;
        }
        kept.insert(it.key(), value);
    }
    std::lock_guard lock(mutex_);
    // The comparison has to finish before the insert below, after which every kept value would
    // look unchanged.
    bool changed = false;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        const auto stored = values_.constFind(it.key());
        changed = changed || stored == values_.cend() || !sameStoredValue(stored.value(), it.value());
    }
    values_.insert(kept);
    // Removing after the insert lets removal win for a key in both. remove() stands left of the ||
    // so that it runs even when changed is already true.
    for (const QString& key : removed)
        changed = values_.remove(key) > 0 || changed;
    if (changed || dirty_)
        writeLocked();
    return true;
}

bool UserDefaults::setValues(const QVariantMap& values)
{
    return update(values, {});
}

void UserDefaults::removeObjectsForKeys(const QStringList& keys)
{
    // The result can be dropped: with nothing to set, no value can be refused.
    update({}, keys);
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    // Keeps byte data out: stringValue() would decode it as UTF-8, while here it reads as empty.
    if (isTextValue(v) || isNumberValue(v))
        return stringValue(v);
    return {};
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    // Text is limited to the int range, numbers are not: the text "5000000000" reads 2147483647,
    // the stored number 5000000000 reads in full.
    if (isTextValue(v))
        return intValue(v);
    if (isNumberValue(v))
        return longLongValue(v);
    return 0;
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return (isTextValue(v) || isNumberValue(v)) && boolValue(v);
}

double UserDefaults::doubleForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return isTextValue(v) || isNumberValue(v) ? doubleValue(v) : 0.0;
}

QVariantList UserDefaults::arrayForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    // An exact type check is enough, because storable() has already turned a string list into a
    // plain list.
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QDateTime UserDefaults::dateForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
}

bool UserDefaults::hasKey(const QString& key) const
{
    std::lock_guard lock(mutex_);
    // Looks in the maps directly, since objectForKey() cannot tell a stored null from an absent
    // key.
    return values_.contains(key) || registered_.contains(key);
}

bool UserDefaults::isNullForKey(const QString& key) const
{
    std::lock_guard lock(mutex_);
    // Registered values are not consulted, so a null that is only registered gives false.
    return isNullValue(values_.value(key));
}

// Unlike update(), a refused value drops only its own key. Passing through storable() gives
// registered values the same types as stored ones, which the typed getters rely on.
void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    QVariantMap accepted;
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        QString error;
        const QVariant kept = storable(it.value(), &error);
        if (kept.isValid())
            accepted.insert(it.key(), kept);
        else
            qCWarning(lcPlatform) << "registered default" << it.key() << "left out:" << error;
    }
    std::lock_guard lock(mutex_);
    registered_.insert(accepted);
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(mutex_);
    // The returned map shares its data until either side changes, so later setters do not alter
    // the caller's copy.
    return values_;
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(mutex_);
    // Read under the lock, so a write under way on another thread finishes first and its outcome
    // is seen.
    return dirty_ ? writeLocked() : true;
}
