#include "offline/TwitterAccountStore.h"

#include "data/services/ServiceSlot.h"

namespace {
ServiceSlot<TwitterAccountStore>& slot()
{
    static ServiceSlot<TwitterAccountStore> instance([] { return std::make_shared<HeadlessTwitterAccountStore>(); });
    return instance;
}
} // namespace

std::shared_ptr<TwitterAccountStore> TwitterAccountStore::shared()
{
    return slot().get();
}

void TwitterAccountStore::setShared(std::shared_ptr<TwitterAccountStore> store)
{
    slot().set(std::move(store));
}

UrlRequest HeadlessTwitterAccountStore::signedRequest(const QUrl& url, const QString& method, const QVariantMap&,
                                                      const TwitterAccount&)
{
    UrlRequest request(url);
    request.setHttpMethod(method);
    return request;
}
