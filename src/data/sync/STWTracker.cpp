/*
 * Builds small form-encoded report calls, marks them quiet and either starts them directly or, for
 * campaign statistics, passes them to the shared request queue.
 */
#include "data/sync/STWTracker.h"

#include "data/services/AppDelegateServices.h"
#include "data/sync/APIRequestQueue.h"
#include "platform/foundation/PercentEscape.h"

namespace {

const QString kAlertName = QStringLiteral("connect to Stowly");

// Quiet is set before start(), so the setting is in place when the call begins; the empty callback
// means the outcome is dropped.
APIRequestPtr startQuiet(const QString& method, const QString& params)
{
    APIRequestPtr r = APIRequest::initWithMethod(method, true, params, kAlertName, 0, APIRequestCallback());
    r->setQuiet(true);
    r->start();
    return r;
}

} // namespace

APIRequestPtr STWTracker::trackCampaign(qint32 campaign, qint32 model, qint32 version, qint32 stage)
{
    if (!appDelegate()->connected())
        return nullptr;
    APIRequestPtr r = APIRequest::initWithMethod(
        QStringLiteral("stat"), false,
        QStringLiteral("c=%1&m=%2&v=%3&s=%4").arg(campaign).arg(model).arg(version).arg(stage), kAlertName, 0,
        APIRequestCallback());
    r->setQuiet(true);
    APIRequestQueue::shared()->performAPIRequest(r);
    return r;
}

APIRequestPtr STWTracker::trackError(const QString& log)
{
    return startQuiet(QStringLiteral("error"), QStringLiteral("log=") + percentEscape(log));
}

APIRequestPtr STWTracker::trackMeta(qint32 identifier, const QString& value)
{
    // The escaped value goes in last: a later arg() would read an escape such as %20 inside it as
    // a place marker.
    return startQuiet(QStringLiteral("meta"), QStringLiteral("p=%1&v=%2").arg(identifier).arg(percentEscape(value)));
}

APIRequestPtr STWTracker::trackValue(qint32 identifier, const QString& value)
{
    return startQuiet(QStringLiteral("trackValue"),
                      QStringLiteral("v=%1&value=%2").arg(identifier).arg(percentEscape(value)));
}
