#pragma once
// User defaults and keychain helpers, and the download preferences read from the defaults.
#include <QString>
#include <QVariant>

// The standard user defaults' value for `key`; invalid when absent.
QVariant getDefault(const QString& key);
// Stores `value` under `key` (an invalid value removes the key) and writes the defaults to storage at once.
void setDefault(const QString& key, const QVariant& value);

// The keychain service of the account password.
inline constexpr char kAccountKeychainService[] = "Stowly";
// With a password: stores it for `username`, replacing an existing one; with a null password: deletes it.
void storeKeychainPassword(const QString& password, const QString& username);
// The stored password; a null text when there is none.
QString keychainPassword(const QString& username);

// `downloadAuto` is off and `downloadWeb` is on.
bool downloadsWebViewOnly();
// `downloadAuto` is on or `downloadText` is on.
bool downloadsTextView();
