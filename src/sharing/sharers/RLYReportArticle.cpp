#include "sharing/sharers/RLYReportArticle.h"

#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "data/sync/Sync.h"
#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Hands the server's answers to the main thread. One for all reports: it holds nothing of a sharer, so an
// answer that comes after its sharer has gone reaches nobody.
class MainThreadReceiver : public APIRequestDelegate {
public:
    QThread* opThread() override { return QCoreApplication::instance()->thread(); }
};

MainThreadReceiver& receiver()
{
    static MainThreadReceiver r;
    return r;
}

} // namespace

bool RLYReportArticle::send()
{
    if (!validateItem())
        return false;
    std::weak_ptr<RLYReportArticle> weak = sharedAs<RLYReportArticle>();
    Sync::mainDelegate()->reportArticle(item()->URL(), &receiver(), [weak](const APIRequestPtr& request) {
        if (auto self = weak.lock())
            self->reportCallback(request);
    });
    if (!quiet())
        STWSharedDelegate::mainDelegate()->displayActivity(RLY::localizedFormat(QStringLiteral("Sending Report")));
    return true;
}

void RLYReportArticle::reportCallback(const APIRequestPtr& request)
{
    if (request && request->success()) {
        if (!quiet())
            STWSharedDelegate::mainDelegate()->displayCompleted(QStringLiteral("Reported!"));
        sendDidFinish();
        return;
    }
    qCInfo(lcSharing) << "sharing: the article report failed, status" << (request ? request->statusCode() : 0);
    sendDidFailWithError(STWError{});
}
