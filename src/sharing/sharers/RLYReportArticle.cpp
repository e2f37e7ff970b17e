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
    call_ = Sync::mainDelegate()->reportArticle(
        item()->URL(), &receiver(),
        [weak](const APIRequestPtr& request) {
            if (auto self = weak.lock())
                self->reportCallback(request);
        },
        shareKey());
    if (!quiet())
        STWSharedDelegate::mainDelegate()->displayActivity(RLY::localizedFormat(QStringLiteral("Sending Report")));
    return true;
}

void RLYReportArticle::stopSending()
{
    if (APIRequestPtr call = std::exchange(call_, nullptr))
        call->cancel();
    RLYSharer::stopSending();
}

void RLYReportArticle::reportCallback(const APIRequestPtr& request)
{
    call_.reset();
    if (hasEnded())
        return;
    if (request && request->success()) {
        if (!quiet())
            STWSharedDelegate::mainDelegate()->displayCompleted(QStringLiteral("Reported!"));
        sendDidFinish();
        return;
    }
    const int status = request ? request->statusCode() : 0;
    qCInfo(lcSharing) << "sharing: the article report failed, status" << status;
    // A reply that could not be read may come from a report that was kept: sending it again with its key is
    // safe.
    const bool garbled = status >= 200 && status < 300;
    sendDidFailWithError(STWError{}, garbled ? FailureKeepQueued : failureCodeForStatus(status));
}
