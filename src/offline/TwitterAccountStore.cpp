/*
 * Holds the process-wide account store and its two implementations: one that has no accounts, and
 * one that passes each question on to SystemAccounts. Callers go through shared() and see just the
 * interface, so the platform can swap the store with setShared. Accounts are handed out as plain
 * identifier and user name pairs; when a request is to be signed, the identifier is looked up
 * again.
 */
#include "offline/TwitterAccountStore.h"

#include "data/services/ServiceSlot.h"
#include "platform/foundation/MainQueue.h"
#include "platform/services/SystemAccounts.h"

namespace {
ServiceSlot<TwitterAccountStore>& twitterAccountStoreSlot()
{
    // The factory supplies the store without access, so shared() has an answer before the platform
    // registers one.
    static ServiceSlot<TwitterAccountStore> instance([] { return std::make_shared<HeadlessTwitterAccountStore>(); });
    return instance;
}
} // namespace

std::shared_ptr<TwitterAccountStore> TwitterAccountStore::shared()
{
    return twitterAccountStoreSlot().get();
}

void TwitterAccountStore::setShared(std::shared_ptr<TwitterAccountStore> store)
{
    twitterAccountStoreSlot().set(std::move(store));
}

// The keys are the same identifiers that TweetDownloader::selectAccount saves. Entries lacking an
// identifier or a user name are left out, as they could not be saved or shown.
QVariantMap TwitterAccountStore::accountChoices()
{
    const auto store = shared();
    const QList<TwitterAccount> accounts = store ? store->twitterAccounts() : QList<TwitterAccount>();
    QVariantMap choices;
    if (accounts.size() < 2)
        return choices;
    for (const TwitterAccount& account : accounts)
        if (!account.identifier.isEmpty() && !account.username.isEmpty())
            choices.insert(account.identifier, account.username);
    return choices;
}

// Nothing is signed and the parameters are not added. TweetDownloader does not choose an account
// while access is refused, so its own choice does not lead here.
UrlRequest HeadlessTwitterAccountStore::signedRequest(const QUrl& url, const QString& method, const QVariantMap&,
                                                      const TwitterAccount&)
{
    UrlRequest request(url);
    request.setHttpMethod(method);
    return request;
}

void TwitterAccountStore::requestAccess(std::function<void(bool granted)> completion)
{
    // The answer is read now, but the completion runs later from the main queue, even for a caller
    // already on it. It must not be empty, as it is called unchecked.
    const bool granted = accessGranted();
    dispatchMain([completion = std::move(completion), granted] { completion(granted); });
}

bool SystemTwitterAccountStore::accessGranted()
{
    // Only a clear yes counts; a question the user has not answered is treated like a refusal.
    return SystemAccounts::accessAnswer(SystemAccounts::kTwitter) == true;
}

void SystemTwitterAccountStore::requestAccess(std::function<void(bool granted)> completion)
{
    SystemAccounts::requestAccess(SystemAccounts::kTwitter, std::move(completion));
}

QList<TwitterAccount> SystemTwitterAccountStore::twitterAccounts()
{
    QList<TwitterAccount> result;
    for (const SystemAccount& account : SystemAccounts::accounts(SystemAccounts::kTwitter))
        result << TwitterAccount{account.identifier, account.username};
    return result;
}

UrlRequest SystemTwitterAccountStore::signedRequest(const QUrl& url, const QString& method,
                                                    const QVariantMap& parameters, const TwitterAccount& account)
{
    // TwitterAccount has no credentials, and the account may have been removed since it was
    // listed, so it is looked up at signing time.
    const std::optional<SystemAccount> system =
        SystemAccounts::accountWithIdentifier(SystemAccounts::kTwitter, account.identifier);
    if (!system) { // an account that is gone: an unsigned request, which the service refuses
        UrlRequest request(url);
        request.setHttpMethod(method);
        return request;
    }
    return SystemAccounts::signedRequest(SystemAccounts::kTwitter, url, method, parameters, *system);
}
