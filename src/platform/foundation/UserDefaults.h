#pragma once
// User defaults: a dictionary of property-list values kept in one binary property-list file (which, unlike
// XML, holds any text, control characters included, and dates to the millisecond). Every change is
// written to the file at once (atomically), so a crash never loses an acknowledged write and a new instance on
// the same file (the next launch) sees every value. Safe to use from any thread.
//
// Values: QString, integers, double, bool, QDateTime, QByteArray, QVariantList and QVariantMap of those (see
// Plist.h). The null value (a QVariant holding nullptr) can be stored too, at the top and inside containers:
// a key holding it counts as present (`hasKey`, `isNullForKey`) but reads as nothing; inside containers it
// reads back as the null value. Storing an absent (invalid) value removes the key. A value a property list
// cannot hold (another type, an out-of-range date, text with broken UTF-16) is refused: the call
// returns false, logs why and leaves the key as it was.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>

class UserDefaults {
public:
    // The application's defaults: <home>/Library/Preferences/defaults.plist, loaded on first use.
    static UserDefaults& standardUserDefaults();

    // Defaults kept in `path` (loaded now; a missing file is an empty set). A file that is not a property-list
    // dictionary is moved aside to "<path>.corrupt" so that nothing overwrites it, and the set starts empty.
    explicit UserDefaults(const QString& path);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString path() const;

    // The stored value, else the registered default; an invalid QVariant for an absent key or a stored null.
    QVariant objectForKey(const QString& key) const;
    // Stores `value` (an invalid QVariant removes the key) and writes the file. False when refused.
    bool setObject(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);

    // Batches: every change in one atomic write of the file, so a crash leaves all of them or none. Each value
    // is checked first; one a property list cannot hold refuses the whole batch (false, nothing changes). In
    // `set` an absent (invalid) value removes its key; a key both set and removed ends up removed.
    bool update(const QVariantMap& set, const QStringList& remove);
    bool setValues(const QVariantMap& values);
    void removeObjectsForKeys(const QStringList& keys);

    // Typed reads; an absent key (or a value of another kind) gives 0 / false / empty.
    QString stringForKey(const QString& key) const;        // text; numbers in decimal
    qint64 integerForKey(const QString& key) const;        // numbers; text read by the platform's intValue
    bool boolForKey(const QString& key) const;             // numbers non-zero; text "YES", "true", "1"...
    double doubleForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;
    QDateTime dateForKey(const QString& key) const;

    // Present (stored, null included, or registered): tells an absent key from a stored 0.
    bool hasKey(const QString& key) const;
    // The stored value is the null value.
    bool isNullForKey(const QString& key) const;

    // Fallback values for keys with nothing stored; kept in memory only, never written. Later calls merge
    // over earlier ones. Values a property list cannot hold are left out.
    void registerDefaults(const QVariantMap& defaults);

    // Every stored value (a stored null as the null value), without the registered defaults.
    QVariantMap dictionaryRepresentation() const;

    // Writes are already done at once; this only retries a write that failed. Cheap. True when the file
    // holds every value.
    bool synchronize();

private:
    void load();
    bool writeLocked();

    const QString path_;
    mutable std::mutex mutex_;
    QVariantMap values_;     // as stored, null values included
    QVariantMap registered_;
    bool dirty_ = false;     // the last write failed
};
