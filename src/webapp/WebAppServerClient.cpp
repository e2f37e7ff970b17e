#include "webapp/WebAppServerClient.h"

#include "webapp/SupportMail.h"
#include "webapp/WebFunction.h"

#include "data/DataOperationQueue.h"
#include "data/extras/TextHelpers.h"
#include "data/services/AppDelegateServices.h"
#include "data/sync/APIRequest.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "offline/ImageCache.h"
#include "offline/ImageRequest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Values.h"
#include "platform/sheets/MailComposeViewController.h"
#include "platform/ui/AlertView.h"
#include "screens/AlertCallbacks.h"

#include <QSizeF>

#include <vector>

namespace {

// Signed out under the page: the user is told and signed out. "Get Help" mails support what the page asked for
// and who was signed in.
void showSignedOutAlert(const QString& endPoint)
{
    auto alert = std::make_shared<ui::AlertView>(
        QStringLiteral("Problem Connecting to Stowly"),
        QStringLiteral("There was a problem connecting to Stowly. Sorry about that. Please log in again."));
    int helpIndex = -1;
    if (sheets::MailComposeViewController::canSendMail()) {
        helpIndex = alert->addButtonWithTitle(QStringLiteral("Get Help"));
        alert->setCancelButtonIndex(helpIndex);
    }
    const int ok = alert->addButtonWithTitle(QStringLiteral("OK"));
    if (helpIndex < 0)
        alert->setCancelButtonIndex(ok);
    const QStringList lines =
        webapp::supportLines(STWUser::loggedInUser()->username(), {QStringLiteral("Debug Info: %1").arg(endPoint)});
    mgn::setCallback(*alert, [helpIndex, lines](ui::AlertView&, int index) {
        if (index == helpIndex)
            webapp::presentSupportMail(QStringLiteral("Stowly logged me out"), lines);
    });
    alert->show();
    appDelegate()->logout();
}

// The call's parameters as the server takes them: an object as form fields, anything else as its text.
QString formParameters(const QVariant& params)
{
    if (params.metaType() != QMetaType::fromType<QVariantMap>())
        return stringValue(params);
    QStringList fields;
    const QVariantMap map = params.toMap();
    for (auto it = map.begin(); it != map.end(); ++it)
        fields << percentEscape(it.key()) + QLatin1Char('=') + percentEscape(stringValue(it.value()));
    return fields.join(QLatin1Char('&'));
}

// "majorOnly": the server's own message and major errors only (2); 1 (number or text): every error (1); else none.
int errorLevel(const QVariant& showErrors)
{
    if (showErrors.toString() == QLatin1String("majorOnly"))
        return 2;
    return intValue(showErrors) == 1 ? 1 : 0;
}

// The thumbnail requests of the page's descriptions; descriptions that give no request, or one without a source
// or a sized path, are left out.
std::vector<ImageRequestPtr> imageRequests(const QVariantList& descriptions)
{
    std::vector<ImageRequestPtr> requests;
    for (const QVariant& v : descriptions) {
        const QVariantMap d = v.toMap();
        auto request = ImageRequest::requestWithDictionary(d);
        if (!request || !request->asset() || request->assetSizedPath().isEmpty())
            continue;
        request->setTryToFetchFromSource(true);
        request->setNotificationKey(QStringLiteral("webAppImageReady"));
        request->asset()->addImageDimensionCheckData(
            d.value(QStringLiteral("image_id")), d.value(QStringLiteral("unique_id")),
            QSizeF(doubleValue(d.value(QStringLiteral("current_width"))), doubleValue(d.value(QStringLiteral("current_height")))));
        requests.push_back(request);
    }
    return requests;
}

} // namespace

struct WebAppServerClient::Private {
    // Prepares the page's thumbnail requests off the main thread (asset look-ups touch the disk), in order.
    OperationQueue images;
};

WebAppServerClient::WebAppServerClient() : d(std::make_unique<Private>())
{
    d->images.setName(QStringLiteral("WebAppImageRequests"));
    d->images.setMaxConcurrentOperationCount(1);
}

WebAppServerClient::~WebAppServerClient() = default;

void WebAppServerClient::afterQueuedDatabaseWork(std::function<void()> done)
{
    // The database queue runs one operation at a time: one added now ends after every one added before.
    auto barrier = std::make_shared<BlockOperation>([] {});
    barrier->setCompletionBlock([done = std::move(done)] { dispatchMain(done); });
    DataOperationQueue::mainQueue()->addOperation(barrier);
}

QVariantMap WebAppServerClient::replyForPage(const QVariantMap& reply)
{
    QVariantMap answer = reply;
    const QVariantMap friends = reply.value(QStringLiteral("friends")).toMap();
    QVariantMap list;
    const QVariantMap given = reply.value(QStringLiteral("list")).toMap();
    for (auto it = given.begin(); it != given.end(); ++it) {
        QVariantMap item = it.value().toMap();
        if (item.contains(QStringLiteral("shares"))) {
            QVariantMap shares = item.value(QStringLiteral("shares")).toMap();
            for (auto sh = shares.begin(); sh != shares.end(); ++sh) {
                QVariantMap share = sh.value().toMap();
                const QVariantMap f = friends.value(stringValue(share.value(QStringLiteral("from_friend_id")))).toMap();
                if (!f.isEmpty()) {
                    share.insert(QStringLiteral("avatar_url"), f.value(QStringLiteral("avatar_url")));
                    share.insert(QStringLiteral("from_friend_name"), f.value(QStringLiteral("name")));
                    share.insert(QStringLiteral("from_friend_username"), f.value(QStringLiteral("username")));
                }
                sh.value() = share;
            }
            item.insert(QStringLiteral("shares"), shares);
        }
        list.insert(it.key(), item);
    }
    answer.insert(QStringLiteral("list"), list);
    return answer;
}

void WebAppServerClient::performApiRequest(const QVariantMap& request)
{
    const QVariantMap data = request.value(QStringLiteral("data")).toMap();
    const QString endPoint = data.value(QStringLiteral("endPoint")).toString();
    const bool login = intValue(data.value(QStringLiteral("authRequired"))) == 1;
    if (login && !STWUser::loggedInUser()->isLoggedIn()) {
        // After the command: the alert is not made inside the page's command run.
        dispatchMain([endPoint] { showSignedOutAlert(endPoint); });
        return;
    }
    QString name = data.value(QStringLiteral("name")).toString();
    if (name.isEmpty())
        name = QStringLiteral("connect to Stowly");
    const WebFunction onSuccess = webFunctionValue(request.value(QStringLiteral("onSuccess")));
    const WebFunction onError = webFunctionValue(request.value(QStringLiteral("onError")));
    const WebFunction onComplete = webFunctionValue(request.value(QStringLiteral("onComplete")));
    APIRequestPtr call = APIRequest::initWithMethod(
        endPoint, login, formParameters(data.value(QStringLiteral("params"))), name,
        errorLevel(data.value(QStringLiteral("showErrors"))), [onSuccess, onError, onComplete](const APIRequestPtr& r) {
            if (r && r->success())
                onSuccess({replyForPage(r->JSONResponse())});
            else
                onError({appDelegate()->connected() ? QStringLiteral("unknown") : QStringLiteral("offline")});
            onComplete({});
        });
    const QString rId = request.value(QStringLiteral("rId")).toString();
    if (!rId.isEmpty())
        call->linkWithIdentifier(rId);
    if (boolValue(data.value(QStringLiteral("waitForSend")))) {
        // After the database work queued so far, and after a send of the queued actions under way.
        afterQueuedDatabaseWork([call] {
            if (Sync* sync = Sync::mainDelegate())
                sync->whenSendEnds([call] { call->start(); });
            else
                call->start();
        });
        return;
    }
    // On a later turn, as the page's other answers: never inside the page's command run.
    dispatchMain([call] { call->start(); });
}

void WebAppServerClient::loadImagesForWeb(const QVariantList& descriptions)
{
    auto requests = std::make_shared<std::vector<ImageRequestPtr>>();
    auto prepare = std::make_shared<BlockOperation>([requests, descriptions] { *requests = imageRequests(descriptions); });
    // The thumbnail service takes its requests on the main thread.
    prepare->setCompletionBlock([requests] {
        dispatchMain([requests] {
            for (const ImageRequestPtr& r : *requests)
                ImageCache::mainCache()->makeImageRequest(r);
        });
    });
    d->images.addOperation(prepare);
}
