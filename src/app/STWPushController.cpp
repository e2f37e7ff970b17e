/*
 * Keeps the server informed of the device's push token and opens the item named by a tapped push.
 * The token side compares a new token with the stored pushData, queues register and deregister
 * actions, and has a direct request for sign-out. The tap side stores the item id, and
 * showOpenedPushNotification wraps it in an Opening that lookup and finishOpening carry through
 * observers, timers and database operations. Those callbacks can arrive late, so they test
 * m_alive, the opening's done flag and whether it is still m_opening before they act.
 */
#include "app/STWPushController.h"

#include "data/DataOperationQueue.h"
#include "data/list/Action.h"
#include "data/list/GetItemOperation.h"
#include "data/list/GetPendingItemNotificationsOperation.h"
#include "data/list/Item.h"
#include "data/list/STWNotification.h"
#include "data/services/AppDelegateServices.h"
#include "data/services/WebAppHostServices.h"
#include "data/sync/MGNGUID.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "platform/app/Application.h"
#include "data/sync/APIRequest.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"

#include <limits>
#include <utility>

namespace {

// Holds a map with "token" and, when a user id was known, "uid": the last registration sent from
// here.
const QString kPushDataKey = QStringLiteral("pushData");
const QString kWantsPushKey = QStringLiteral("wantsPushNotifications");
// Names the re-check timer so that finishOpening and the destructor can cancel it.
const QString kRecheckKey = QStringLiteral("STWPushController.recheck");

UserDefaults& pushDefaults()
{
    return UserDefaults::standardUserDefaults();
}

// The item id of a push: a number, or text that starts with one (blanks, a sign, digits). None otherwise, and
// none for a number that does not fit 64 bits.
std::optional<qint64> pushItemId(const QVariant& value)
{
    // Text is read up to the first character that is not a digit: " 42abc" gives 42, "-12x" gives
    // -12, and "abc" or a lone "-" gives none.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        qsizetype end = 0;
        if (end < text.size() && (text[end] == u'-' || text[end] == u'+'))
            ++end;
        const qsizetype digitsStart = end;
        // isDigit also accepts digits of other scripts, so the second test limits the run to
        // ASCII.
        while (end < text.size() && text[end].isDigit() && text[end].unicode() < 128)
            ++end;
        if (end == digitsStart)
            return std::nullopt;
        bool ok = false;
        const qint64 id = text.left(end).toLongLong(&ok);
        return ok ? std::optional<qint64>(id) : std::nullopt;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Checked before the conversion, since an unsigned value above the signed maximum would
        // come out negative.
        if (value.typeId() == QMetaType::ULongLong && value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.toLongLong();
    case QMetaType::Double: {
        const double d = value.toDouble();
        // The bounds lie just inside the 64-bit range (about 9.223e18), so the cast below cannot
        // overflow. Written as a negation so that NaN, which fails both comparisons, is refused
        // too. A fraction is cut off: 12.9 gives 12.
        if (!(d >= -9.2e18 && d <= 9.2e18))
            return std::nullopt;
        return qint64(d);
    }
    default:
        return std::nullopt;
    }
}

bool validPushId(const QVariant& value)
{
    // Text passes here as long as it is not null; whether it starts with a number is settled by
    // pushItemId when the item is about to open.
    return value.typeId() == QMetaType::QString ? !value.toString().isNull() : pushItemId(value).has_value();
}

} // namespace

// One attempt to open a tapped item, shared by the observer, the timer and the database callbacks.
// Once done is set, whichever of them comes later does nothing.
struct STWPushController::Opening {
    qint64 itemId = 0;
    bool done = false;
    NotificationToken observer;
};

STWPushController::STWPushController() = default;

// Callbacks hold m_alive weakly, and it expires when the members are destroyed after this body.
// The timer and the observer also capture this, so both are taken down here.
STWPushController::~STWPushController()
{
    *m_alive = false;
    cancelPerform(kRecheckKey);
    if (m_opening && m_opening->observer)
        NotificationCenter::defaultCenter().removeObserver(m_opening->observer);
}

QString STWPushController::deviceTokenText(const QByteArray& token, bool beta)
{
    // The bytes 01 02 03 on a build that is not beta give "prod::AQID".
    return QStringLiteral("%1::%2").arg(beta ? QStringLiteral("beta") : QStringLiteral("prod"),
                                        QString::fromLatin1(token.toBase64()));
}

void STWPushController::attemptToRegisterForPushNotifications(bool force)
{
    // Being signed in is required even when forced; force skips just the stored preference.
    if (!STWUser::loggedInUser()->isLoggedIn())
        return;
    if (!force && !pushDefaults().boolForKey(kWantsPushKey))
        return;
    const int types = RemoteNotificationTypeBadge | RemoteNotificationTypeSound | RemoteNotificationTypeAlert;
    if (m_registrar)
        m_registrar(types);
    else
        ui::Application::sharedApplication().registerForRemoteNotificationTypes(types);
}

void STWPushController::didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& token)
{
    const QString text = deviceTokenText(token, m_beta);
    qCDebug(lcApp) << "Push notification token received";
    const QVariantMap pushData = pushDefaults().dictionaryForKey(kPushDataKey);
    const QString uid = pushDefaults().stringForKey(QStringLiteral("uid"));
    // Registers straight away when nothing is stored, the token is unchanged or the user is the
    // same. With token A of user 1 stored, token B for user 1 simply replaces it, while token B
    // for user 2 goes through the withdrawal of A first.
    if (pushData.isEmpty() || pushData.value(QStringLiteral("token")).toString() == text
        || pushData.value(QStringLiteral("uid")).toString() == uid) {
        registerPushTokenWithServer(text);
    } else {
        // Another user's token is still registered on the server: take it off first.
        std::weak_ptr<bool> alive = m_alive;
        // The withdrawal runs its completion before it returns, so "deregister_push" is committed
        // ahead of "register_push", and the handler below is called after both.
        deregisterPushTokenWithServer([this, alive, text] {
            if (!alive.expired())
                registerPushTokenWithServer(text);
        });
    }
    // A copy: the handler may replace itself.
    if (RegistrationHandler handler = m_registrationHandler)
        handler(std::nullopt);
}

void STWPushController::didFailToRegisterForRemoteNotificationsWithError(const PushRegistrationError& error)
{
    qCInfo(lcApp) << "Push notification failed to register token:" << error.domain << error.code << error.text;
    if (RegistrationHandler handler = m_registrationHandler)
        handler(error);
}

void STWPushController::registerPushTokenWithServer(const QString& tokenText)
{
    QVariantMap pushData{{QStringLiteral("token"), tokenText}};
    const QString uid = pushDefaults().stringForKey(QStringLiteral("uid"));
    if (!uid.isEmpty())
        pushData.insert(QStringLiteral("uid"), uid);
    // Replaces the whole stored map. didRegister compares against it next time, and
    // tokenToWithdraw takes the token from it.
    pushDefaults().setObject(pushData, kPushDataKey);
    QVariantMap data{{QStringLiteral("token"), tokenText}};
    const QString guid = MGNGUID::mainGUID()->guid();
    if (!guid.isEmpty())
        data.insert(QStringLiteral("guid"), guid);
    Action::action(QStringLiteral("register_push"), data)->commitAction();
}

// The stored token, when there is one to withdraw now (connected and signed in); empty otherwise. A token of
// nobody signed in is forgotten.
QString STWPushController::tokenToWithdraw()
{
    const QString token = pushDefaults().dictionaryForKey(kPushDataKey).value(QStringLiteral("token")).toString();
    // Tested before the sign-in state, so being offline leaves the stored token in place even when
    // nobody is signed in.
    if (token.isEmpty() || !AppDelegateServices::shared()->connected())
        return {};
    if (!STWUser::loggedInUser()->isLoggedIn()) {
        pushDefaults().removeObjectForKey(kPushDataKey); // nobody to withdraw it for
        return {};
    }
    return token;
}

void STWPushController::deregisterPushTokenWithServer(std::function<void()> completion)
{
    const QString token = tokenToWithdraw();
    if (!token.isEmpty()) {
        Action::action(QStringLiteral("deregister_push"), {{QStringLiteral("token"), token}})->commitAction();
        // Forgotten as soon as the action is committed, without waiting for the server.
        pushDefaults().removeObjectForKey(kPushDataKey);
    }
    if (completion)
        completion();
}

void STWPushController::withdrawPushTokenBeforeSignOut(std::function<void()> completion)
{
    // Main thread: the answer and the bound both finish here, whichever comes first.
    auto done = std::make_shared<std::function<void()>>(std::move(completion));
    // The completion is moved out of the shared holder before it runs, so a second call finds it
    // empty. If the answer comes after 1 second, the timer still fires at 4 and has nothing left
    // to run.
    auto finish = [done] {
        const std::function<void()> run = std::exchange(*done, {});
        if (run)
            run();
    };
    const QString token = tokenToWithdraw();
    if (token.isEmpty()) {
        finish();
        return;
    }
    // The action is not committed to the queue: its dictionary travels as a one-element JSON array
    // in the body of a direct request, escaped so that its characters cannot break the "actions="
    // field.
    const ActionPtr action = Action::action(QStringLiteral("deregister_push"), {{QStringLiteral("token"), token}});
    const QString body = QStringLiteral("actions=")
                         + percentEscape(QString::fromUtf8(writeJson(QVariantList{action->dictionary()})));
    pushDefaults().removeObjectForKey(kPushDataKey);
    const APIRequestPtr request = APIRequest::initWithMethod(
        QStringLiteral("send"), true, body, QString(), 0, [finish](const APIRequestPtr& r) {
            if (!r->success())
                qCWarning(lcApp) << "The push token could not be withdrawn";
            dispatchMain(finish);
        });
    request->setTimeout(kWithdrawalBoundSeconds);
    Sync::mainDelegate()->performAPIRequest(request);
    // Neither this closure nor the request's callback captures the controller, so the completion
    // still runs if the controller is gone by then.
    performAfter(kWithdrawalBoundSeconds, [request, finish] {
        request->cancel();
        finish();
    });
}

void STWPushController::didReceiveRemoteNotification(const QVariantMap& payload, bool applicationActive)
{
    const QVariant id = payload.value(QStringLiteral("i"));
    // Comes first so that a push without a usable id still brings the list up to date.
    Sync::mainDelegate()->sync(false);
    if (applicationActive)
        return;
    if (!validPushId(id)) {
        qCWarning(lcApp) << "a push without a usable item id was ignored";
        return;
    }
    // Stored before the boot test: if the page is not ready, the id waits here for a later
    // showOpenedPushNotification. A newer push overwrites an older one.
    m_openedItemID = id;
    const bool booted = m_listBooted ? m_listBooted() : [] {
        auto host = AppDelegateServices::shared()->webApp();
        return host && host->isPageReady();
    }();
    if (booted)
        showOpenedPushNotification();
}

void STWPushController::showOverlay(bool shown)
{
    if (m_overlay)
        m_overlay(shown);
}

void STWPushController::showOpenedPushNotification()
{
    // Offline, the id is kept, so a later call can still open the item.
    if (!AppDelegateServices::shared()->connected() || !m_openedItemID.isValid())
        return;
    const std::optional<qint64> id = pushItemId(m_openedItemID);
    if (!id)
        return;
    // From here on the id is the parsed number, so text such as "42abc" is now 42.
    m_openedItemID = *id;

    // A newer tapped push replaces an opening still waiting.
    if (m_opening && m_opening->observer)
        NotificationCenter::defaultCenter().removeObserver(m_opening->observer);
    auto opening = std::make_shared<Opening>();
    opening->itemId = *id;
    m_opening = opening;
    showOverlay(true);

    std::weak_ptr<bool> alive = m_alive;
    // Held weakly so that the notification center does not keep a replaced opening alive.
    std::weak_ptr<Opening> weakOpening = opening;
    opening->observer = NotificationCenter::defaultCenter().addObserverForName(
        QStringLiteral("listNeedsRefresh"), nullptr, [this, alive, weakOpening](const Notification&) {
            auto o = weakOpening.lock();
            if (!alive.expired() && o)
                lookup(o);
        });
    Sync* sync = Sync::mainDelegate();
    // With a sync under way, the lookup runs now and arranges its own waiting. Otherwise a sync is
    // started, and its "listNeedsRefresh" leads to the lookup.
    if (sync->syncing())
        lookup(opening);
    else
        sync->sync(false);
}

// Looks in two places in turn: the pending shares, then the list by item id. The second read is
// put off while a sync runs, as the item may still be on its way.
void STWPushController::lookup(const std::shared_ptr<Opening>& opening)
{
    if (opening->done)
        return;
    std::weak_ptr<bool> alive = m_alive;
    auto pending = std::make_shared<GetPendingItemNotificationsOperation>();
    pending->setCallback([this, alive, opening](const DataOperationPtr& done) {
        // Time passes between queueing and this callback. The controller may be gone, the item
        // already opened, or a newer push may have replaced this opening; comparing the pointers
        // catches the last case, even for two pushes with the same id.
        if (alive.expired() || opening->done || opening != m_opening)
            return;
        const auto notifications = done->response().value(QStringLiteral("notifications")).value<STWNotificationList>();
        for (const auto& notification : notifications) {
            if (notification && notification->item() && notification->item()->itemId() == opening->itemId) {
                finishOpening(opening, notification->item());
                return;
            }
        }
        if (Sync::mainDelegate()->syncing()) {
            // The sync's "listNeedsRefresh" runs the lookup again; a sync that fails posts nothing, so the
            // state is checked again later too. Never a read in a loop.
            performAfter(kRecheckKey, kSyncRecheckSeconds, [this, alive, opening] {
                if (!alive.expired())
                    lookup(opening);
            });
            return;
        }
        auto read = std::make_shared<GetItemOperation>();
        read->arguments().insert(QStringLiteral("item_id"), opening->itemId);
        read->setCallback([this, alive, opening](const DataOperationPtr& result) {
            if (alive.expired() || opening->done || opening != m_opening)
                return;
            const auto item = result->response().value(QStringLiteral("item")).value<ItemPtr>();
            // Without an item, the observer and the stored id stay in place; only the overlay
            // goes.
            if (item)
                finishOpening(opening, item);
            else
                showOverlay(false); // not here yet: a later list refresh may still open it
        });
        DataOperationQueue::mainQueue()->addOperation(read);
    });
    DataOperationQueue::mainQueue()->addOperation(pending);
}

void STWPushController::finishOpening(const std::shared_ptr<Opening>& opening, const std::shared_ptr<Item>& item)
{
    // Set before the opener is called, so a lookup triggered while the item opens stops at once.
    opening->done = true;
    cancelPerform(kRecheckKey);
    if (m_openItem)
        m_openItem(item, QVariantMap{{QStringLiteral("cxt_view"), QStringLiteral("notification")},
                                     {QStringLiteral("cxt_ui"), QStringLiteral("notification")}});
    showOverlay(false);
    if (opening->observer)
        NotificationCenter::defaultCenter().removeObserver(opening->observer);
    opening->observer = {};
    // With the id cleared, another showOpenedPushNotification does nothing until the next push is
    // tapped.
    m_openedItemID = QVariant();
}
