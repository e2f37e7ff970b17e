/*
 * Holds calls until a guid is stored in the user defaults, and fetches one when a held call finds
 * none. `fetch` sends the request from the main thread, `fetched` stores a usable reply, and the
 * held calls are then released whether or not the fetch succeeded.
 */
#include "data/sync/MGNGUID.h"

#include "data/extras/DefaultsHelpers.h"
#include "platform/foundation/MainQueue.h"

MGNGUID* MGNGUID::mainGUID()
{
    static MGNGUID* gate = [] {
        auto* g = new MGNGUID;
        if (g->guid().isEmpty())
            g->fetch();
        return g;
    }();
    return gate;
}

QString MGNGUID::guid() const
{
    const QVariant value = getDefault(QStringLiteral("guid"));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool MGNGUID::isFetching() const
{
    std::lock_guard lock(mutex_);
    return fetching_;
}

void MGNGUID::fetch()
{
    {
        std::lock_guard lock(mutex_);
        // Many held calls may arrive together; the flag lets one of them start the fetch, and its
        // reply releases them all.
        if (fetching_)
            return;
        fetching_ = true;
    }
    APIRequestPtr request = APIRequest::initWithMethod(
        QStringLiteral("guid"), false, QString(), this, [this](const APIRequestPtr& r) { fetched(r); },
        QStringLiteral("connect"), 0);
    request->setCallbackOnMain(true);
    dispatchMain([request] { request->start(); });
}

void MGNGUID::fetched(const APIRequestPtr& request)
{
    if (request->success()) {
        // A text or a number; anything else (a list, an object) is no guid.
        const QVariant guid = request->JSONResponse().value(QStringLiteral("guid"));
        const bool usable = guid.typeId() == QMetaType::QString || guid.typeId() == QMetaType::LongLong
                            || guid.typeId() == QMetaType::Double;
        // A number is stored as text, so 42 becomes "42", because `guid` accepts only a stored
        // string.
        if (usable && !guid.toString().isEmpty())
            setDefault(QStringLiteral("guid"), guid.toString());
    }
    {
        std::lock_guard lock(mutex_);
        // Cleared before the release: a call held after the list is taken must be able to start a
        // new fetch, or nothing would release it.
        fetching_ = false;
    }
    startPendingRequests();
}

bool MGNGUID::canPerformRequest(const APIRequestPtr&)
{
    return !guid().isEmpty();
}

void MGNGUID::processGate()
{
    fetch();
}
