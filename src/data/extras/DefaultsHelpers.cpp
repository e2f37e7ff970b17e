/*
 * Wraps the standard user defaults and the account's keychain entry, and combines the download
 * switches into two answers.
 */
#include "data/extras/DefaultsHelpers.h"

#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"

QVariant getDefault(const QString& key)
{
    return UserDefaults::standardUserDefaults().objectForKey(key);
}

void setDefault(const QString& key, const QVariant& value)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(value, key);
    defaults.synchronize();
}

void storeKeychainPassword(const QString& password, const QString& username)
{
    const QString service = QString::fromLatin1(kAccountKeychainService);
    // Tests for null, not for empty: an empty but non-null password is stored, and only a null one
    // deletes the entry.
    if (password.isNull())
        Keychain::deletePassword(service, username);
    else
        Keychain::setPassword(password, service, username);
}

QString keychainPassword(const QString& username)
{
    return Keychain::passwordForService(QString::fromLatin1(kAccountKeychainService), username);
}

// Turning on downloadAuto makes this false whatever downloadWeb says, while downloadsTextView
// becomes true. A switch that was never stored counts as whatever boolForKey gives for it.
bool downloadsWebViewOnly()
{
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    return !defaults.boolForKey(QStringLiteral("downloadAuto")) && defaults.boolForKey(QStringLiteral("downloadWeb"));
}

bool downloadsTextView()
{
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    return defaults.boolForKey(QStringLiteral("downloadAuto")) || defaults.boolForKey(QStringLiteral("downloadText"));
}
