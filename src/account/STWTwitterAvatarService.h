#pragma once
// A Twitter account's profile picture. The source without an account asks for access to the system's Twitter
// accounts and, granted, announces one source per account (STWAvatarServiceFoundMultipleAccountServicesNotification
// with {"services": QVariant of STWTwitterAvatarService::Services}, and `accountServices`), sorted by token and
// user name; it stays loading, as the picker replaces it. A source with an account asks
// "<TwitterAPIBaseURL>/1.1/account/verify_credentials.json", signed for the account, and fetches its
// "profile_image_url" at full size ("_normal." dropped; HTTPS or plain HTTP on this machine only). Twitter's
// error 215 means the account must sign in again; another error's message is shown as it stands.
#include "account/STWAvatarService.h"
#include "platform/services/SystemAccounts.h"

#include <QMetaType>
#include <QUrl>

#include <optional>
#include <vector>

class STWTwitterAvatarService : public STWAvatarService {
public:
    using Services = std::vector<std::shared_ptr<STWTwitterAvatarService>>;

    STWTwitterAvatarService() = default;
    explicit STWTwitterAvatarService(SystemAccount account) : m_account(std::move(account)) {}

    QString serviceName() const override { return QStringLiteral("Twitter"); }
    // "Twitter (@name)" with an account.
    QString serviceCellName() const override;
    QString serviceIconName() const override { return QStringLiteral("avatar-picker-twitter"); }
    // Whether the user granted access to the Twitter accounts.
    bool isAuthorizedToAccessService() const override;

    const std::optional<SystemAccount>& account() const { return m_account; }
    void setAccount(const SystemAccount& account) { m_account = account; }

    // Called (main thread) with the per-account sources when this source found the accounts.
    void setAccountServicesHandler(std::function<void(const Services&)> handler) { m_accountServices = std::move(handler); }

    // The full-size picture's address for a "profile_image_url": every "_normal." becomes ".".
    static QString fullSizeImageURL(const QString& profileImageURL);
    // The end of a verify_credentials reply: the picture's address, or the error to report.
    static std::optional<STWError> credentialsError(const QByteArray& body, QString* imageURL);

protected:
    void fetchImage() override;

private:
    void loadAccounts();
    void loadAvatarForAccount();

    std::optional<SystemAccount> m_account;
    std::function<void(const Services&)> m_accountServices;
};

Q_DECLARE_METATYPE(STWTwitterAvatarService::Services)
