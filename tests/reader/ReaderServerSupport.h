#pragma once
// The loopback product server's demo account, signed in, with its list fetched by a first sync: what the
// reader's tests against the server start from.
#include "ReaderTestSupport.h"

#include "devserver/DevServer.h"

#include "data/extras/DefaultsHelpers.h"
#include "data/list/ListDataOperation.h"
#include "data/services/STWSharedDelegate.h"
#include "data/sync/APIRequest.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "offline/OfflineQueueServices.h"
#include "offline/OfflineScreenServices.h"
#include "platform/foundation/UserDefaults.h"

namespace readertest {

inline bool syncIsIdle(Sync* engine)
{
    return !engine->syncing() && !engine->sending() && !engine->getting() && !engine->fetching() &&
           engine->requests().operationCount() == 0 && DataOperationQueue::mainQueue()->operationCount() == 0;
}

class DemoAccount {
public:
    // Starts the server and signs in; false (with the reason in `problem`) when something did not come up.
    bool start()
    {
        if (!server.start()) {
            problem = server.errorString();
            return false;
        }
        const QString token = server.addAccount("demo", "demo");
        if (token.isEmpty() || server.seedDemo("demo") < 20) {
            problem = QStringLiteral("no demo account");
            return false;
        }
        APIRequest::setServerURLs(server.apiBaseUrl(), server.textServiceUrl());
        APIRequest::setPersistentConnections(false);
        STWUser::loggedInUser()->setUsername("demo");
        STWUser::loggedInUser()->setAccessToken(token);
        shared = std::make_shared<HeadlessSharedDelegate>();
        STWSharedDelegate::setMainDelegate(shared);
        if (!DataOperationQueue::createAndOpenDatabase(true)) {
            problem = QStringLiteral("no database");
            return false;
        }
        ListDataOperation::resetUniqueIdCounter();
        OfflineQueueServices::install();
        OfflineScreenServices::setShared(std::make_shared<HeadlessOfflineScreenServices>());
        engine = Sync::mainDelegate();
        engine->resetForTesting();
        engine->sync(false);
        if (!test::waitUntil([&] { return UserDefaults::standardUserDefaults().boolForKey("hasFetched") && syncIsIdle(engine); },
                             30000)) {
            problem = QStringLiteral("the first sync did not finish");
            return false;
        }
        return true;
    }
    ~DemoAccount() { APIRequest::setServerURLs({}, {}); }

    // Sends what is pending and waits for the engine to settle.
    bool syncNow()
    {
        test::runEventsFor(100);
        return engine->sync(false) && test::waitUntil([&] { return syncIsIdle(engine); }, 30000);
    }

    // The actions the server applied, by name, as {"item_id", "url"...} dictionaries.
    QVariantList applied(const QString& name) const
    {
        QVariantList out;
        for (const QVariant& v : server.appliedActions("demo"))
            if (v.toMap().value("action").toString() == name)
                out << v;
        return out;
    }

    devserver::DevServer server;
    Sync* engine = nullptr;
    std::shared_ptr<HeadlessSharedDelegate> shared;
    QString problem;
};

} // namespace readertest
