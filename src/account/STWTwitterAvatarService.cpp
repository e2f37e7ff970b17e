/*
 * Plays one of two roles, chosen in fetchImage() by whether m_account is set. Without an account
 * it asks for access, sorts the accounts found and hands out a new service for each. With one it
 * makes two requests in a row: a signed one whose JSON reply names the picture, then a plain one
 * for the picture itself. The callbacks hold the service weakly, so a reply that arrives after it
 * is gone is dropped.
 */
#include "account/STWTwitterAvatarService.h"

#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "sharing/core/RLYOAuthSharer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

QString STWTwitterAvatarService::serviceCellName() const
{
    if (!m_account)
        return serviceName();
    return QStringLiteral("%1 (@%2)").arg(serviceName(), m_account->username);
}

bool STWTwitterAvatarService::isAuthorizedToAccessService() const
{
    // An absent answer counts as not granted. This only looks the answer up; the request for
    // access is made in loadAccounts().
    return SystemAccounts::accessAnswer(SystemAccounts::kTwitter).value_or(false);
}

QString STWTwitterAvatarService::fullSizeImageURL(const QString& profileImageURL)
{
    // Works on a copy, because replace() changes the string in place. "me_normal.jpg" becomes
    // "me.jpg"; a name without the marker stays as it is.
    return QString(profileImageURL).replace(QStringLiteral("_normal."), QStringLiteral("."));
}

// Checks in order that the body is a JSON object, that it reports no error, and that it names an
// allowed picture. An empty result means success, and only then is imageURL written.
std::optional<STWError> STWTwitterAvatarService::credentialsError(const QByteArray& body, QString* imageURL)
{
    QJsonParseError parsed{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parsed);
    if (parsed.error != QJsonParseError::NoError || !doc.isObject())
        return STWError{QStringLiteral("Twitter"), 0, QStringLiteral("The reply is no JSON object.")};
    const QJsonObject reply = doc.object();
    const QJsonArray errors = reply.value(QStringLiteral("errors")).toArray();
    if (!errors.isEmpty()) {
        // When several errors are listed, the last one is reported.
        const QJsonObject last = errors.last().toObject();
        QString message = last.value(QStringLiteral("message")).toString();
        if (last.value(QStringLiteral("code")).toInt() == 215)
            message = localizedString(QStringLiteral("This account is not logged in. Go to the Settings app and re-enter "
                                                     "your account's password."));
        // An error without a message is not reported here; the picture check below then decides
        // the outcome.
        if (!message.isEmpty())
            return avatarError(403, message);
    }
    const QString image = reply.value(QStringLiteral("profile_image_url")).toString();
    const QUrl url(fullSizeImageURL(image));
    // The check is made on the shortened address, the one that will really be fetched.
    if (image.isEmpty() || !RLYOAuthSharer::isAllowedAddress(url))
        return STWError{QStringLiteral("Twitter"), 0, QStringLiteral("The reply names no usable picture.")};
    if (imageURL)
        *imageURL = url.toString();
    return std::nullopt;
}

void STWTwitterAvatarService::fetchImage()
{
    if (m_account)
        loadAvatarForAccount();
    else
        loadAccounts();
}

void STWTwitterAvatarService::loadAccounts()
{
    std::weak_ptr<STWAvatarService> weak = weakSelf();
    SystemAccounts::requestAccess(SystemAccounts::kTwitter, [weak](bool granted) {
        auto base = weak.lock();
        if (!base)
            return;
        // The static cast holds because weakSelf() was taken from this very object.
        auto self = std::static_pointer_cast<STWTwitterAvatarService>(base);
        if (!granted) {
            self->loadingFailedToObtainPermission();
            return;
        }
        QList<SystemAccount> accounts = SystemAccounts::accounts(SystemAccounts::kTwitter);
        if (accounts.isEmpty()) {
            self->loadingFoundNoAccount();
            return;
        }
        // Token first, user name second: two accounts with the same token, "zoe" and "bob", come
        // out as "bob", "zoe". Full ties keep the store's order.
        std::stable_sort(accounts.begin(), accounts.end(), [](const SystemAccount& a, const SystemAccount& b) {
            if (a.token != b.token)
                return a.token < b.token;
            return a.username < b.username;
        });
        Services services;
        for (const SystemAccount& account : accounts)
            services.push_back(std::make_shared<STWTwitterAvatarService>(account));
        // The handler runs before the notification is posted, and both get the same list.
        if (self->m_accountServices)
            self->m_accountServices(services);
        NotificationCenter::defaultCenter().post(STWAvatarServiceFoundMultipleAccountServicesNotification, self.get(),
                                                 {{QStringLiteral("services"), QVariant::fromValue(services)}});
    });
}

// Needs m_account to be set, which fetchImage() checks before calling.
void STWTwitterAvatarService::loadAvatarForAccount()
{
    // The account as the store has it now (its token may have changed since the list was read).
    const std::optional<SystemAccount> account = SystemAccounts::accountWithIdentifier(SystemAccounts::kTwitter, m_account->identifier);
    if (!account) {
        loadingFoundNoAccount();
        return;
    }
    QUrl url = RLYOAuthSharer::settingURL(QStringLiteral("TwitterAPIBaseURL"), QStringLiteral("https://api.twitter.com"));
    QString path = url.path();
    // Avoids a double slash: a base path of "/proxy/" becomes "/proxy" before the rest, which
    // starts with its own slash, is added.
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/1.1/account/verify_credentials.json"));
    UrlRequest request = SystemAccounts::signedRequest(SystemAccounts::kTwitter, url, QStringLiteral("GET"), {}, *account);
    request.setTimeoutInterval(30.0);
    std::weak_ptr<STWAvatarService> weak = weakSelf();
    download(request, [weak](const QByteArray& body, const UrlResponse& response, const UrlError& error) {
        auto self = weak.lock();
        if (!self)
            return;
        // The transfer itself failed, so there is no reply to parse; the base class gets the error
        // with an empty response.
        if (error.isError()) {
            self->finishPictureDownload(body, {}, error);
            return;
        }
        QString imageURL;
        // The body is read before the status is checked, so that Twitter's own message is reported
        // even when it comes with a failure status.
        if (const auto problem = credentialsError(body, &imageURL)) {
            qCInfo(lcAccount) << "avatar: Twitter's account reply was refused:" << problem->localizedDescription;
            self->loadingHadError(*problem);
            return;
        }
        if (response.statusCode() < 200 || response.statusCode() > 299) {
            self->finishPictureDownload(body, response, error);
            return;
        }
        UrlRequest picture{QUrl(imageURL), 30.0};
        download(picture, [weak](const QByteArray& bytes, const UrlResponse& response, const UrlError& failure) {
            if (auto source = weak.lock())
                source->finishPictureDownload(bytes, response, failure);
        });
    });
}
