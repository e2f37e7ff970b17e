#pragma once
// The system's store of social accounts, as far as Twitter requests need it: whether the user let the
// application use the Twitter accounts, which accounts there are, and requests signed by the system for one of
// them. The platform services register the real store; until then a store without access answers.
#include "platform/net/UrlRequest.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

struct TwitterAccount {
    QString identifier;
    QString username;
    bool operator==(const TwitterAccount&) const = default;
};

class TwitterAccountStore {
public:
    virtual ~TwitterAccountStore() = default;
    // The store exists and the user granted access to the Twitter account type.
    virtual bool accessGranted() = 0;
    // Asks the user for access when not asked yet; `completion` runs on the main queue. The default answers
    // what `accessGranted` says.
    virtual void requestAccess(std::function<void(bool granted)> completion);
    virtual QList<TwitterAccount> twitterAccounts() = 0;
    // A request for the URL, method ("GET", "POST", "DELETE") and parameters, signed by the system.
    virtual UrlRequest signedRequest(const QUrl& url, const QString& method, const QVariantMap& parameters,
                                     const TwitterAccount& account) = 0;

    static std::shared_ptr<TwitterAccountStore> shared();
    // The accounts of the shared store to choose from, identifier to user name: only when there is a choice
    // (two accounts or more), else empty. Access is not requested here.
    static QVariantMap accountChoices();
    // Null restores the store without access.
    static void setShared(std::shared_ptr<TwitterAccountStore> store);
};

// No access, no accounts.
class HeadlessTwitterAccountStore : public TwitterAccountStore {
public:
    bool accessGranted() override { return false; }
    QList<TwitterAccount> twitterAccounts() override { return {}; }
    UrlRequest signedRequest(const QUrl& url, const QString& method, const QVariantMap& parameters,
                             const TwitterAccount& account) override;
};

// The platform's account store (SystemAccounts: the local accounts file and the user's access answer).
class SystemTwitterAccountStore : public TwitterAccountStore {
public:
    bool accessGranted() override;
    void requestAccess(std::function<void(bool granted)> completion) override;
    QList<TwitterAccount> twitterAccounts() override;
    UrlRequest signedRequest(const QUrl& url, const QString& method, const QVariantMap& parameters,
                             const TwitterAccount& account) override;
};
