#include "platform/services/SystemAccounts.h"

#include "platform/foundation/Digest.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PercentEscape.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QUrlQuery>

#include <mutex>

const QString SystemAccounts::kTwitter = QStringLiteral("twitter");

namespace {

std::mutex& accountsMutex()
{
    static std::mutex m;
    return m;
}

SystemAccounts::AccessPrompt& accessPrompt()
{
    static SystemAccounts::AccessPrompt prompt;
    return prompt;
}

QVariantMap readJsonMap(const QString& path)
{
    bool ok = false;
    const QByteArray bytes = Paths::readFile(path, &ok);
    if (!ok)
        return {};
    return jsonValue(bytes).toMap();
}

bool writePrivateJson(const QString& path, const QVariantMap& value)
{
    if (!Paths::writeFileAtomically(path, writeJson(value)))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QVariantMap typeSection(const QString& type)
{
    return readJsonMap(SystemAccounts::accountsFilePath()).value(type).toMap();
}

} // namespace

QString SystemAccounts::accountsFilePath()
{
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
    if (answer.typeId() != QMetaType::Bool)
        return std::nullopt;
    return answer.toBool();
}

void SystemAccounts::setAccessAnswer(const QString& type, std::optional<bool> granted)
{
    std::lock_guard lock(accountsMutex());
    Paths::makeDirectories(Paths::supportDirectory() + QStringLiteral("/Accounts"));
    QVariantMap answers = readJsonMap(accessFilePath());
    if (granted)
        answers.insert(type, *granted);
    else
        answers.remove(type);
    writePrivateJson(accessFilePath(), answers);
}

void SystemAccounts::setAccessPrompt(AccessPrompt prompt)
{
    dispatchMainSync([&] { accessPrompt() = std::move(prompt); });
}

void SystemAccounts::requestAccess(const QString& type, std::function<void(bool granted)> completion)
{
    dispatchMain([type, completion = std::move(completion)] {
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

QList<SystemAccount> SystemAccounts::accounts(const QString& type)
{
    if (accessAnswer(type) != true)
        return {};
    std::lock_guard lock(accountsMutex());
    QList<SystemAccount> result;
    for (const QVariant& entry : typeSection(type).value(QStringLiteral("accounts")).toList()) {
        const QVariantMap map = entry.toMap();
        SystemAccount account;
        account.identifier = map.value(QStringLiteral("identifier")).toString();
        account.username = map.value(QStringLiteral("username")).toString();
        account.token = map.value(QStringLiteral("token")).toString();
        account.secret = map.value(QStringLiteral("secret")).toString();
        if (!account.identifier.isEmpty() && !account.username.isEmpty())
            result << account;
    }
    return result;
}

std::optional<SystemAccount> SystemAccounts::accountWithIdentifier(const QString& type, const QString& identifier)
{
    for (const SystemAccount& account : accounts(type))
        if (account.identifier == identifier)
            return account;
    return std::nullopt;
}

bool SystemAccounts::writeAccounts(const QString& type, const QString& consumerKey, const QString& consumerSecret,
                                   const QList<SystemAccount>& accounts)
{
    std::lock_guard lock(accountsMutex());
    Paths::makeDirectories(Paths::supportDirectory() + QStringLiteral("/Accounts"));
    QVariantMap file = readJsonMap(accountsFilePath());
    QVariantList list;
    for (const SystemAccount& account : accounts)
        list << QVariantMap{{QStringLiteral("identifier"), account.identifier},
                            {QStringLiteral("username"), account.username},
                            {QStringLiteral("token"), account.token},
                            {QStringLiteral("secret"), account.secret}};
    file.insert(type, QVariantMap{{QStringLiteral("consumerKey"), consumerKey},
                                  {QStringLiteral("consumerSecret"), consumerSecret},
                                  {QStringLiteral("accounts"), list}});
    return writePrivateJson(accountsFilePath(), file);
}

QString SystemAccounts::oauthAuthorization(const QString& method, const QUrl& url, const QVariantMap& parameters,
                                           const QString& consumerKey, const QString& consumerSecret,
                                           const QString& token, const QString& tokenSecret)
{
    QVariantMap protocol{{QStringLiteral("oauth_nonce"), uuidString()},
                         {QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1")},
                         {QStringLiteral("oauth_version"), QStringLiteral("1.0")},
                         {QStringLiteral("oauth_timestamp"), QString::number(QDateTime::currentSecsSinceEpoch())},
                         {QStringLiteral("oauth_consumer_key"), consumerKey}};
    if (!token.isEmpty())
        protocol.insert(QStringLiteral("oauth_token"), token);
    // Request and protocol parameters together, sorted by name (a map keeps its keys sorted).
    QVariantMap all = parameters;
    for (auto it = protocol.cbegin(); it != protocol.cend(); ++it)
        all.insert(it.key(), it.value());
    QStringList encoded;
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        encoded << percentEscape(it.key()) + QLatin1Char('=') + percentEscape(it.value().toString());
    QUrl bare = url;
    bare.setQuery(QString());
    bare.setFragment(QString());
    const QString base = method.toUpper() + QLatin1Char('&') + percentEscape(bare.toString(QUrl::FullyEncoded)) +
        QLatin1Char('&') + percentEscape(encoded.join(QLatin1Char('&')));
    const QString key = percentEscape(consumerSecret) + QLatin1Char('&') + percentEscape(tokenSecret);
    protocol.insert(QStringLiteral("oauth_signature"), hmacSha1Base64(key.toUtf8(), base.toUtf8()));
    QStringList header;
    for (auto it = protocol.cbegin(); it != protocol.cend(); ++it)
        header << QStringLiteral("%1=\"%2\"").arg(it.key(), percentEscape(it.value().toString()));
    return QStringLiteral("OAuth ") + header.join(QStringLiteral(", "));
}

UrlRequest SystemAccounts::signedRequest(const QString& type, const QUrl& url, const QString& method,
                                         const QVariantMap& parameters, const SystemAccount& account)
{
    const QString verb = method.toUpper();
    QList<QPair<QString, QString>> pairs;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        pairs << qMakePair(it.key(), it.value().toString());
    QUrl target = url;
    if (verb != QLatin1String("POST") && !pairs.isEmpty())
        target.setQuery(formEncode(pairs, true), QUrl::StrictMode);
    UrlRequest request(target);
    request.setHttpMethod(verb);
    if (verb == QLatin1String("POST")) {
        request.setHttpBody(formEncode(pairs, true).toUtf8());
        request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    }
    QVariantMap section;
    {
        std::lock_guard lock(accountsMutex());
        section = typeSection(type);
    }
    request.setValue(oauthAuthorization(verb, url, parameters, section.value(QStringLiteral("consumerKey")).toString(),
                                        section.value(QStringLiteral("consumerSecret")).toString(), account.token,
                                        account.secret),
                     QStringLiteral("Authorization"));
    return request;
}
