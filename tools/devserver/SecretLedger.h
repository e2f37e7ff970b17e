#pragma once
// The secrets the loopback servers hand out or check, for the whole process: the accounts' access tokens, the
// fakes' access tokens and their secrets, request tokens' secrets, OAuth 2 access tokens and authorization codes,
// consumer and client secrets, bearer tokens, session handles. Each is recorded where it is issued or accepted;
// a test program reads them all at its end to prove that none reached its log. The values are kept for the
// process's life (a few per sign-in) and never written anywhere. Thread-safe.
#include <QList>
#include <QString>

namespace devserver {

class SecretLedger {
public:
    struct Entry {
        QString kind;   // what the secret is ("access token secret"), never the secret itself
        QString value;
    };

    // Keeps `value` as a secret of this kind (an empty value is none; a value kept before keeps its first kind).
    static void record(const QString& kind, const QString& value);
    // Every secret kept, ordered by value.
    static QList<Entry> entries();
    // Forgets every secret (for the ledger's own tests).
    static void clear();
};

} // namespace devserver
