/*
 * Keeps social accounts and the user's access answers in two JSON files and signs requests with
 * what they hold. Nothing is cached: a query reads its file again under one mutex, and a change
 * reads the whole map, alters one type's entry and writes the map back. Access requests run on the
 * main queue, where a stored answer settles them and otherwise the installed prompt is asked.
 * Listing accounts for the application depends on that answer; listing the stored accounts and
 * signing do not.
 */
#include "platform/services/SystemAccounts.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/net/OAuth.h"

#include <QFile>
#include <QStringList>

#include <sys/stat.h>

#include <cerrno>
#include <mutex>

const QString SystemAccounts::kTwitter = QStringLiteral("twitter");
const QString SystemAccounts::kFacebook = QStringLiteral("facebook");
const QString SystemAccounts::kSinaWeibo = QStringLiteral("sinaweibo");

namespace {

// Guards both files and the last logged problem. It is not recursive, so a method that holds it
// must not call another that takes it; the helpers in this namespace leave the locking to their
// callers.
std::mutex& accountsMutex()
{
    static std::mutex m;
    return m;
}

// Has no lock of its own: it is set and called only in blocks handed to the main queue.
SystemAccounts::AccessPrompt& accessPrompt()
{
    static SystemAccounts::AccessPrompt prompt;
    return prompt;
}

// A file that cannot be read and one that holds no JSON object both come back as an empty map, so
// callers cannot tell them apart.
QVariantMap readJsonMap(const QString& path)
{
    bool ok = false;
    const QByteArray bytes = Paths::readFile(path, &ok);
    if (!ok)
        return {};
    return jsonValue(bytes).toMap();
}

// The folder of the accounts files, made (or kept) readable by the owner only.
bool makePrivateFolder()
{
    const QString parent = Paths::supportDirectory();
    const QByteArray path = QFile::encodeName(parent + QStringLiteral("/Accounts"));
    if (!Paths::makeDirectories(parent) || (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST))
        return false;
    // lstat does not follow links, so a link named Accounts is refused even if it leads to a
    // folder.
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // mkdir leaves an existing folder as it was, for example 0755; chmod then narrows it to 0700.
    return (info.st_mode & 0777) == 0700 || ::chmod(path.constData(), 0700) == 0;
}

// Written private from the start: the new file is made 0600 before its content goes in and it is renamed into
// place, so the tokens and the consumer secret are never readable by others, not even for a moment.
bool writePrivateJson(const QString& path, const QVariantMap& value)
{
    if (!makePrivateFolder())
        return false;
    return Paths::writeFileAtomically(path, writeJson(value), 0600);
}

// The accounts file read: its top-level map, or a problem for people ("" when the file is absent).
struct AccountsFile {
    QVariantMap map;
    QString error;
};

AccountsFile readAccountsFile()
{
    const QString path = SystemAccounts::accountsFilePath();
    // An absent file is no problem: both the map and the error stay empty.
    if (!QFile::exists(path))
        return {};
    bool ok = false;
    const QByteArray bytes = Paths::readFile(path, &ok);
    if (!ok)
        return {{}, QStringLiteral("The accounts file could not be read.")};
    const QVariant value = jsonValue(bytes);
    if (value.typeId() != QMetaType::QVariantMap)
        return {{}, QStringLiteral("The accounts file is not a JSON object of account types.")};
    return {value.toMap(), {}};
}

QString& loggedProblem()
{
    static QString problem;
    return problem;
}

// The caller holds the accounts mutex. A type that is missing, or whose value is not an object,
// gives an empty map.
QVariantMap typeSection(const QString& type)
{
    AccountsFile file = readAccountsFile();
    // Comparing with the last problem logs a broken file once however often it is read. A good
    // read stores the empty text, so the reads broken, broken, good, broken log twice.
    if (file.error != loggedProblem()) {
        // Only the problem is written: the file holds tokens.
        if (!file.error.isEmpty())
            qCWarning(lcApp) << "system accounts:" << file.error << "No accounts are offered.";
        loggedProblem() = file.error;
    }
    const QVariant section = file.map.value(type);
    return section.typeId() == QMetaType::QVariantMap ? section.toMap() : QVariantMap();
}

} // namespace

QString SystemAccounts::accountsFilePath()
{
    // The folder name must stay the one makePrivateFolder creates, since writes go into that
    // folder.
    return Paths::supportDirectory() + QStringLiteral("/Accounts/accounts.json");
}

QString SystemAccounts::accessFilePath()
{
    return Paths::supportDirectory() + QStringLiteral("/Accounts/access.json");
}

std::optional<bool> SystemAccounts::accessAnswer(const QString& type)
{
    std::lock_guard lock(accountsMutex());
    const QVariant answer = readJsonMap(accessFilePath()).value(type);
    // Only a JSON true or false counts; a string such as "yes" is treated as not asked yet.
    if (answer.typeId() != QMetaType::Bool)
        return std::nullopt;
    return answer.toBool();
}

void SystemAccounts::setAccessAnswer(const QString& type, std::optional<bool> granted)
{
    std::lock_guard lock(accountsMutex());
    // The mutex covers the read and the write, so threads changing different types cannot lose
    // each other's answers. Without a value the entry is removed, and the next request prompts
    // again.
    QVariantMap answers = readJsonMap(accessFilePath());
    if (granted)
        answers.insert(type, *granted);
    else
        answers.remove(type);
    writePrivateJson(accessFilePath(), answers);
}

void SystemAccounts::setAccessPrompt(AccessPrompt prompt)
{
    // The capture by reference relies on the block having finished when this call returns.
    dispatchMainSync([&] { accessPrompt() = std::move(prompt); });
}

void SystemAccounts::requestAccess(const QString& type, std::function<void(bool granted)> completion)
{
    dispatchMain([type, completion = std::move(completion)] {
        // accessAnswer has released the mutex by the time the completion runs, so the completion
        // may call back into this class.
        if (const std::optional<bool> answer = accessAnswer(type)) {
            completion(*answer);
            return;
        }
        if (!accessPrompt()) {
            completion(false);
            return;
        }
        // The answer is kept before the caller hears it, so a second request does not ask again.
        accessPrompt()(type, [type, completion](bool granted) {
            setAccessAnswer(type, granted);
            dispatchMain([completion, granted] { completion(granted); });
        });
    });
}

QStringList SystemAccounts::accountTypes()
{
    return {kTwitter, kFacebook, kSinaWeibo};
}

QString SystemAccounts::displayName(const QString& type)
{
    if (type == kTwitter)
        return QStringLiteral("Twitter");
    if (type == kFacebook)
        return QStringLiteral("Facebook");
    if (type == kSinaWeibo)
        return QStringLiteral("Sina Weibo");
    return type;
}

QString SystemAccounts::accountsFileError()
{
    std::lock_guard lock(accountsMutex());
    return readAccountsFile().error;
}

QList<SystemAccount> SystemAccounts::accounts(const QString& type)
{
    // The comparison also holds for an empty optional, so a type not asked yet gives no accounts,
    // just like a refused one. The mutex is free again before storedAccounts takes it.
    if (accessAnswer(type) != true)
        return {};
    return storedAccounts(type);
}

QList<SystemAccount> SystemAccounts::storedAccounts(const QString& type)
{
    std::lock_guard lock(accountsMutex());
    QList<SystemAccount> result;
    for (const QVariant& entry : typeSection(type).value(QStringLiteral("accounts")).toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = entry.toMap();
        SystemAccount account;
        account.identifier = map.value(QStringLiteral("identifier")).toString();
        account.username = map.value(QStringLiteral("username")).toString();
        account.token = map.value(QStringLiteral("token")).toString();
        account.secret = map.value(QStringLiteral("secret")).toString();
        // An entry needs an identifier and a username; one without a token or secret is still
        // listed, with those fields empty.
        if (!account.identifier.isEmpty() && !account.username.isEmpty())
            result << account;
    }
    return result;
}

std::optional<SystemAccount> SystemAccounts::accountWithIdentifier(const QString& type, const QString& identifier)
{
    // Searches through accounts(), so without access nothing is found. If an identifier occurs
    // twice, the first in file order wins.
    for (const SystemAccount& account : accounts(type))
        if (account.identifier == identifier)
            return account;
    return std::nullopt;
}

bool SystemAccounts::writeAccounts(const QString& type, const QString& consumerKey, const QString& consumerSecret,
                                   const QList<SystemAccount>& accounts)
{
    std::lock_guard lock(accountsMutex());
    QVariantMap file = readJsonMap(accountsFilePath());
    QVariantList list;
    for (const SystemAccount& account : accounts)
        list << QVariantMap{{QStringLiteral("identifier"), account.identifier},
                            {QStringLiteral("username"), account.username},
                            {QStringLiteral("token"), account.token},
                            {QStringLiteral("secret"), account.secret}};
    // Replaces the type's whole section, consumer included: accounts missing from the list are
    // gone afterwards, while the other types' sections are written back as read.
    file.insert(type, QVariantMap{{QStringLiteral("consumerKey"), consumerKey},
                                  {QStringLiteral("consumerSecret"), consumerSecret},
                                  {QStringLiteral("accounts"), list}});
    return writePrivateJson(accountsFilePath(), file);
}

UrlRequest SystemAccounts::signedRequest(const QString& type, const QUrl& url, const QString& method,
                                         const QVariantMap& parameters, const SystemAccount& account)
{
    QVariantMap section;
    {
        // The lock covers only the reading of the consumer; signing works on the copy. A type
        // without a section signs with an empty consumer key and secret.
        std::lock_guard lock(accountsMutex());
        section = typeSection(type);
    }
    return oauthSignedRequest(method, url, oauthParameters(parameters),
                              OAuthCredentials{section.value(QStringLiteral("consumerKey")).toString(),
                                               section.value(QStringLiteral("consumerSecret")).toString(),
                                               account.token, account.secret});
}
