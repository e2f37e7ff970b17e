#pragma once
// The keychain: generic passwords by (service, account). Stored in the desktop's Secret Service (libsecret)
// when a session bus offers one, else in a file only the user may read: <home>/Library/Keychains/keychain.plist
// (a binary property list, so any text fits; mode 0600, in a folder of mode 0700, replaced atomically on every
// change). $STW_KEYCHAIN=file forces the
// file; the choice is made once per process, on first use, and a missing Secret Service costs no waiting.
// Errors are silent (a failed read gives a null text); secrets never reach a log line. Safe from any thread.
#include <QString>

class Keychain {
public:
    enum class Backend { SecretService, File };

    // The stored password; a null QString when there is none or on any error (an empty password stored reads
    // as an empty, non-null text).
    static QString passwordForService(const QString& service, const QString& account);
    // Adds or replaces. A null `password` deletes the entry. True when stored.
    static bool setPassword(const QString& password, const QString& service, const QString& account);
    // True when no such entry remains.
    static bool deletePassword(const QString& service, const QString& account);

    static Backend backend();
    // Asks the session bus now whether a Secret Service runs or can be started there; backend() asks once.
    // Answers false at once without a session bus, and waits at most about a second for a bus that answers.
    static bool probeSecretService();
    // The file of the file form (under the current application home).
    static QString filePath();
};
