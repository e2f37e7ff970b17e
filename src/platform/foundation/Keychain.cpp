// GLib's headers use "signals" as a field name, which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "platform/foundation/Keychain.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Plist.h"

#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <mutex>

namespace {

// ---- Secret Service -------------------------------------------------------------------------------------

const SecretSchema* passwordSchema()
{
    // The two string attributes are what an entry is found by, and the entry with a null name ends
    // the list. SECRET_SCHEMA_NONE makes libsecret match the schema name too, so changing the name
    // or an attribute hides every password stored before.
    static const SecretSchema schema = {
        "org.stowly.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

} // namespace

// Without a session bus GLib fails at once ("Cannot autolaunch D-Bus ..."); each bus call below waits at most
// half a second.
bool Keychain::probeSecretService()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        qCDebug(lcPlatform) << "keychain: no session bus (" << (error ? error->message : "") << "); using the file";
        g_clear_error(&error);
        return false;
    }
    const char* kService = "org.freedesktop.secrets";
    bool found = false;
    // First question: is the service running already? The "(s)" argument is a floating GVariant
    // that the call takes over, so it needs no unref here.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", kService), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &error);
    if (reply) {
        // g_variant_get writes a whole gboolean, which is an int, so it needs a variable of that
        // type; the address of a C++ bool would be too small.
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        found = owned;
        g_variant_unref(reply);
    }
    // GLib wants the error pointer null on entry, so it is reset before the second call may reuse
    // it.
    g_clear_error(&error);
    if (!found) {
        // Second question: could the bus start the service on demand? A desktop may have it
        // installed but not yet running, and that counts as present.
        reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                            G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &error);
        if (reply) {
            GVariantIter* names = nullptr;
            const gchar* name = nullptr;
            g_variant_get(reply, "(as)", &names);
            // "&s" borrows each name from the reply, so leaving the loop at the first match leaks
            // nothing, but the reply must outlive the loop.
            while (!found && g_variant_iter_loop(names, "&s", &name))
                found = g_strcmp0(name, kService) == 0;
            g_variant_iter_free(names);
            g_variant_unref(reply);
        }
        g_clear_error(&error);
    }
    g_object_unref(bus);
    return found;
}

namespace {

QString secretLookup(const QString& service, const QString& account)
{
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(passwordSchema(), nullptr, &error, "service",
                                                service.toUtf8().constData(), "account",
                                                account.toUtf8().constData(), nullptr);
    g_clear_error(&error);
    // A failed lookup and a missing entry both arrive as a null pointer, so the caller gets a null
    // text for either.
    if (!secret)
        return {};
    QString password = QString::fromUtf8(secret);
    secret_password_free(secret);
    // Null means "no entry" to callers, so an empty password has to come back as empty but not
    // null.
    return password.isNull() ? QString(QLatin1String("")) : password;
}

bool secretStore(const QString& password, const QString& service, const QString& account)
{
    GError* error = nullptr;
    // The label is only a display name: service "mail" and account "ann" give "mail/ann". Lookups
    // go by the attributes, and storing again with the same ones replaces the entry.
    const QByteArray label = (service + QLatin1Char('/') + account).toUtf8();
    const gboolean ok = secret_password_store_sync(passwordSchema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                   password.toUtf8().constData(), nullptr, &error, "service",
                                                   service.toUtf8().constData(), "account",
                                                   account.toUtf8().constData(), nullptr);
    g_clear_error(&error);
    return ok;
}

bool secretClear(const QString& service, const QString& account)
{
    GError* error = nullptr;
    secret_password_clear_sync(passwordSchema(), nullptr, &error, "service", service.toUtf8().constData(),
                               "account", account.toUtf8().constData(), nullptr);
    // Judged by the error because the call's own result says whether something was removed. It
    // must be read before g_clear_error sets the pointer back to null.
    const bool ok = error == nullptr; // clearing an entry that is not there is no error
    g_clear_error(&error);
    return ok;
}

// ---- File ---------------------------------------------------------------------------------------------------

std::mutex& fileMutex()
{
    // Held over a whole read, change and write, so two threads cannot each write back a map that
    // lacks the other's change. It is not recursive: the functions ending in "Locked" expect it
    // held and must not take it.
    static std::mutex mutex;
    return mutex;
}

// The whole file: service -> (account -> password). A file that is not readable as such is moved aside (so a
// later write cannot destroy it) and reads as empty.
QVariantMap readFileLocked(const QString& path)
{
    // No file yet is the normal state before the first store, so it is not treated as damage.
    if (!QFileInfo::exists(path))
        return {};
    const QVariant root = Plist::readFile(path);
    if (root.typeId() == QMetaType::QVariantMap)
        return root.toMap();
    const QString aside = path + QStringLiteral(".corrupt");
    qCWarning(lcPlatform) << "keychain file unreadable; moved aside to" << aside;
    // Makes room for the move, so just the latest damaged file is kept.
    Paths::removeRecursively(aside);
    Paths::movePath(path, aside);
    return {};
}

bool writeFileLocked(const QString& path, const QVariantMap& entries)
{
    const QString folder = QFileInfo(path).absolutePath();
    // The folder's mode is set again on each write, also when the folder already existed, and a
    // failure here stops before any password reaches the disk.
    if (!Paths::makeDirectories(folder) || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    QString error;
    const bool ok = Plist::writeFile(path, entries, &error, 0600, Plist::Format::Binary);
    if (!ok)
        qCWarning(lcPlatform) << "keychain file not written:" << error; // names the file, never a value
    return ok;
}

QString fileLookup(const QString& service, const QString& account)
{
    std::lock_guard lock(fileMutex());
    // A missing service gives an invalid value, then an empty map, then another invalid value, so
    // each kind of miss ends at the type check below.
    const QVariant value = readFileLocked(Keychain::filePath()).value(service).toMap().value(account);
    if (value.typeId() != QMetaType::QString)
        return {};
    const QString password = value.toString();
    return password.isNull() ? QString(QLatin1String("")) : password;
}

bool fileStore(const QString& password, const QString& service, const QString& account)
{
    std::lock_guard lock(fileMutex());
    const QString path = Keychain::filePath();
    QVariantMap entries = readFileLocked(path);
    QVariantMap accounts = entries.value(service).toMap();
    // insert replaces an existing account's password, while the service's other accounts stay in
    // the map.
    accounts.insert(account, password.isNull() ? QString(QLatin1String("")) : password);
    entries.insert(service, accounts);
    return writeFileLocked(path, entries);
}

bool fileClear(const QString& service, const QString& account)
{
    std::lock_guard lock(fileMutex());
    const QString path = Keychain::filePath();
    QVariantMap entries = readFileLocked(path);
    QVariantMap accounts = entries.value(service).toMap();
    // Nothing to remove counts as success and skips the write, so clearing an unknown entry never
    // creates the file.
    if (!accounts.contains(account))
        return true;
    accounts.remove(account);
    // A service goes with its last account: removing "ann" from {"mail": {"ann"}} drops "mail" as
    // well, rather than leaving an empty map behind.
    if (accounts.isEmpty())
        entries.remove(service);
    else
        entries.insert(service, accounts);
    return writeFileLocked(path, entries);
}

} // namespace

Keychain::Backend Keychain::backend()
{
    // Threads that arrive during the first call wait in call_once until the choice is made;
    // afterwards it never changes, so it is read without a lock. If the Secret Service fails
    // later, calls report failure and do not turn to the file.
    static std::once_flag once;
    static Backend chosen = Backend::File;
    std::call_once(once, [] {
        // Compared without regard to case, so "FILE" works too; any other value leaves the choice
        // to the probe.
        if (qEnvironmentVariable("STW_KEYCHAIN").compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
            chosen = Backend::File;
        else
            chosen = probeSecretService() ? Backend::SecretService : Backend::File;
    });
    return chosen;
}

QString Keychain::filePath()
{
    return Paths::home() + QStringLiteral("/Library/Keychains/keychain.plist");
}

QString Keychain::passwordForService(const QString& service, const QString& account)
{
    return backend() == Backend::SecretService ? secretLookup(service, account) : fileLookup(service, account);
}

bool Keychain::setPassword(const QString& password, const QString& service, const QString& account)
{
    // Tests for null, not for empty: an empty password is a real value and gets stored.
    if (password.isNull())
        return deletePassword(service, account);
    return backend() == Backend::SecretService ? secretStore(password, service, account)
                                               : fileStore(password, service, account);
}

bool Keychain::deletePassword(const QString& service, const QString& account)
{
    return backend() == Backend::SecretService ? secretClear(service, account) : fileClear(service, account);
}
