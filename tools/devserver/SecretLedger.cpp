/*
 * Holds one process-wide map from secret to kind; record, entries and clear each lock its mutex
 * while they touch it, so entries returns a consistent copy.
 */
#include "SecretLedger.h"

#include <QMap>

#include <mutex>

namespace devserver {

namespace {

struct Ledger {
    std::mutex mutex;
    // Keyed by the secret itself, so a value recorded twice takes one slot and iteration runs in
    // value order.
    QMap<QString, QString> kinds; // value -> kind
};

Ledger& ledger()
{
    static Ledger l;
    return l;
}

} // namespace

void SecretLedger::record(const QString& kind, const QString& value)
{
    if (value.isEmpty())
        return;
    Ledger& l = ledger();
    std::lock_guard lock(l.mutex);
    if (!l.kinds.contains(value))
        l.kinds.insert(value, kind);
}

QList<SecretLedger::Entry> SecretLedger::entries()
{
    Ledger& l = ledger();
    std::lock_guard lock(l.mutex);
    QList<Entry> all;
    all.reserve(l.kinds.size());
    for (auto it = l.kinds.cbegin(); it != l.kinds.cend(); ++it)
        all.append({it.value(), it.key()});
    return all;
}

void SecretLedger::clear()
{
    Ledger& l = ledger();
    std::lock_guard lock(l.mutex);
    l.kinds.clear();
}

} // namespace devserver
