/*
 * Drives a web page from a native view controller: native events become JavaScript calls or page
 * notifications, and toolbar or page actions become native work on sync, the offline queue and
 * navigation. bootstrap() gives the page its setup object; bootstrapDidFinish() applies the page
 * configuration and delivers what m_notificationQueue gathered while the page could not listen.
 * Appearing hands over the queue and runs the stored reappear callbacks, while disappearing pauses
 * the page and saves its state. Registered callbacks hold the controller weakly, and m_closing
 * separates a view that merely goes off screen from a page that closes.
 */
#include "webapp/MGNAppController.h"

#include "data/extras/BundleHelpers.h"
#include "data/extras/DeviceHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "data/extras/WebHelpers.h"
#include "data/services/AppDelegateServices.h"
#include "data/sync/Iterations.h"
#include "data/sync/Sync.h"
#include "offline/AppAsset.h"
#include "offline/OfflineQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "screens/ColorAdditions.h"
#include "screens/LoadingOverlay.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNDefaultView.h"

#include "screens/DrawingHelpers.h"
#include "screens/FixedPositionProblem.h"
#include "offline/ImageCache.h"
#include "offline/ImageRequest.h"
#include "webapp/WebAppPageState.h"

#include <cmath>
#include <utility>

namespace {
// One name serves both sides: addNotifications() observes it natively and
// listNeedsRefreshAnnounced() posts it on to the page.
const QString kListNeedsRefresh = QStringLiteral("listNeedsRefresh");

// The returned token is what removeObserver() needs later, so the caller has to keep it.
NotificationToken observeOnMain(const QString& name, std::function<void(const Notification&)> fn)
{
    return NotificationCenter::defaultCenter().addObserverForName(name, nullptr, std::move(fn));
}
} // namespace

MGNAppController::~MGNAppController()
{
    m_closing = true;
    removeLifecycleNotifications();
    // The token is still set here if removeNotifications() did not run while closing; that method
    // resets it after removal, so the observer is not removed twice.
    if (m_webNotificationObserver)
        NotificationCenter::defaultCenter().removeObserver(m_webNotificationObserver);
}

void MGNAppController::load()
{
    WebAppController::load();
    registerWebFunctions();
}

void MGNAppController::registerWebFunctions()
{
    MGNAppCommands::registerAll(*this);
    // The list's toolbar items bound to native operations: each tells the page what to do.
    std::weak_ptr<MGNAppController> self = sharedAs<MGNAppController>();
    // Pairs an action name with a handler that ignores its argument and runs a fixed script.
    // afterBoot selects evaluateJavaScriptCommand() over direct evaluation. The weak pointer keeps
    // a handler stored with the controller from forming a reference cycle.
    auto onPage = [self](const QString& name, const QString& script, bool afterBoot) {
        return std::pair{name, [self, script, afterBoot](const QVariant&) {
                             if (auto s = self.lock()) {
                                 if (afterBoot)
                                     s->evaluateJavaScriptCommand(script);
                                 else
                                     s->stringByEvaluatingJavaScriptFromString(script);
                             }
                         }};
    };
    // Of these, only action_closeBulkEdit goes through evaluateJavaScriptCommand(); the other six
    // are evaluated directly.
    for (const auto& [name, handler] :
         {onPage(QStringLiteral("action_closeBulkEdit"), QStringLiteral("queue.showBulkEdit(false);"), true),
          onPage(QStringLiteral("action_bulkEditToggleSelectAll"), QStringLiteral("queue.bulkEditToggleSelectAll();"), false),
          onPage(QStringLiteral("action_bulkEditArchive"), QStringLiteral("queue.bulkEditArchive();"), false),
          onPage(QStringLiteral("action_bulkEditReAdd"), QStringLiteral("queue.bulkEditReAdd();"), false),
          onPage(QStringLiteral("action_bulkEditFavorite"), QStringLiteral("queue.bulkEditFavorite();"), false),
          onPage(QStringLiteral("action_bulkEditAddTags"), QStringLiteral("queue.bulkEditShowAddTags();"), false),
          onPage(QStringLiteral("action_openNotifications"), QStringLiteral("queue.showNotifications();"), false)})
        setAction(name, handler);
    // This action and action_bulkEditDelete need the tapped button's state or position, so they
    // call methods that read m_tappedItem instead of running a fixed script.
    setAction(QStringLiteral("action_toggleBulkEdit"), [self](const QVariant&) {
        if (auto s = self.lock())
            s->toggleBulkEdit();
    });
    setAction(QStringLiteral("action_bulkEditDelete"), [self](const QVariant&) {
        if (auto s = self.lock())
            s->bulkEditDelete();
    });
    setAction(QStringLiteral("action_beginSync"), [self](const QVariant&) {
        auto s = self.lock();
        Sync* sync = Sync::mainDelegate();
        if (!s || !sync)
            return;
        // One button both starts and stops. Queued downloads count as activity too: with no sync
        // running but three items in the queue, a tap cancels those three and starts nothing.
        if (sync->syncing() || OfflineQueue::mainQueue()->numberOfItemsInQueue() > 0) {
            sync->cancelSync();
            OfflineQueue::mainQueue()->cancelAllOperations();
        } else {
            s->beginSync();
        }
    });
}

unsigned MGNAppController::supportedInterfaceOrientations() const
{
    // Until the bootstrap has finished the base class decides, because the page's configuration is
    // consulted only from then on. Afterwards the page stays in portrait unless it turns
    // allowsLandscapeOrientation on.
    if (bootstrapFinished() && !booleanPageConfigurationForKey(QStringLiteral("allowsLandscapeOrientation")))
        return ui::OrientationMaskPortrait;
    return WebAppController::supportedInterfaceOrientations();
}

bool MGNAppController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const
{
    // The same rule as supportedInterfaceOrientations(), put per orientation: only the two
    // landscape values are refused here, and other requests go on to the base class.
    if (bootstrapFinished() && !booleanPageConfigurationForKey(QStringLiteral("allowsLandscapeOrientation"))
        && (o == ui::InterfaceOrientation::LandscapeLeft || o == ui::InterfaceOrientation::LandscapeRight))
        return false;
    return WebAppController::shouldAutorotateToInterfaceOrientation(o);
}

bool MGNAppController::pullToRefreshDidBeginRefreshing(PullToRefreshView&)
{
    // Downloads left in the queue are dropped before the new sync starts.
    if (OfflineQueue::mainQueue()->numberOfItemsInQueue() > 0)
        OfflineQueue::mainQueue()->cancelAllOperations();
    beginSync();
    // The answer is read after beginSync(), so it tells whether a sync is really running; without
    // a sync delegate it is false.
    return Sync::mainDelegate() && Sync::mainDelegate()->syncing();
}

void MGNAppController::pullToRefreshDidCancelRefreshing(PullToRefreshView&)
{
    if (Sync::mainDelegate() && Sync::mainDelegate()->syncing())
        Sync::mainDelegate()->cancelSync();
    // The queue is emptied even when no sync is running, since downloads can go on after the sync
    // itself has ended.
    OfflineQueue::mainQueue()->cancelAllOperations();
}

void MGNAppController::beginSync()
{
    // Set before sync() is called so that the flag is in place for whatever queue work the sync
    // brings.
    OfflineQueue::mainQueue()->setRetryAllNextTime(true);
    if (Sync* sync = Sync::mainDelegate()) {
        const bool started = sync->sync(true);
        // sync() may return false because a sync is already running, and then the header keeps
        // refreshing. Only when nothing runs is the header put back, as no status change would
        // follow to do it.
        if (!started && !sync->syncing())
            if (auto header = pullToRefreshView())
                header->setIsRefreshing(false);
    }
    updateSyncButtonState();
}

// Bootstrap.

void MGNAppController::bootstrap()
{
    // The setup reads UI state and evaluates JavaScript, which belongs on the main thread. A
    // caller on another thread blocks until that is done. The check also matters on the main
    // thread itself, where a synchronous dispatch to the same thread would deadlock.
    if (!isMainThread()) {
        auto self = sharedAs<MGNAppController>();
        dispatchMainSync([self] { self->bootstrap(); });
        return;
    }
    const ui::Device& device = ui::Device::current();
    const ui::Rect screen = ui::Screen::main().bounds();
    QVariantMap setup;
    QString head;
    // The asset's own local path comes first. The base URL is used only if that is empty and the
    // URL is a file URL; otherwise the page gets an empty path.
    if (const auto asset = AppAsset::assetForLiteral(fileName()))
        head = asset->localPathHead();
    if (head.isEmpty() && baseURL().isFileUrl())
        head = baseURL().path();
    setup.insert(QStringLiteral("path"), head);
    setup.insert(QStringLiteral("absoluteUrlHead"), head);
    // The tablet test comes first, so isTallPhone() only divides the devices that are not tablets.
    setup.insert(QStringLiteral("deviceFormFactor"), device.isTablet() ? QStringLiteral("tablet")
                                                     : isTallPhone()   ? QStringLiteral("tallphone")
                                                                       : QStringLiteral("phone"));
    setup.insert(QStringLiteral("deviceOS"), QStringLiteral("iOS"));
    setup.insert(QStringLiteral("deviceOSVersion"), device.systemVersion());
    setup.insert(QStringLiteral("appVersion"), appShortVersion());
    setup.insert(QStringLiteral("isOnline"), appDelegate()->connected());
    setup.insert(QStringLiteral("isRestoring"), m_navigation.resuming());
    setup.insert(QStringLiteral("pageOptions"), m_pageOptions);
    setup.insert(QStringLiteral("previousState"), pageState());
    setup.insert(QStringLiteral("screenSize"),
                 QVariantMap{{QStringLiteral("width"), screen.width()}, {QStringLiteral("height"), screen.height()}});
    setup.insert(QStringLiteral("appStyle"), contextStyle());
    setup.insert(QStringLiteral("oauthEnabled"), true);
    // Sent as text, unlike isOnline. In JavaScript the string "0" is truthy, so a plain truth test
    // in the page would pass for both values.
    setup.insert(QStringLiteral("viewAppearedBeforeBoot"), viewHasAppeared() ? QStringLiteral("1") : QStringLiteral("0"));
    setup.insert(QStringLiteral("iterations"), Iterations::sharedIterations()->tests());
    QString json = jsonString(setup);
    // A null string would turn the call into app.setup() with no argument; the empty object still
    // gives the page something to read keys from.
    if (json.isNull())
        json = QStringLiteral("{}");
    // The page receives its setup before the base class carries on with the bootstrap.
    stringByEvaluatingJavaScriptFromString(QStringLiteral("app.setup(%1)").arg(json));
    WebAppController::bootstrap();
}

void MGNAppController::bootstrapDidFinish()
{
    WebAppController::bootstrapDidFinish();
    if (auto web = webView()) {
        // The scroll view takes the colour of the page's body, so the area shown when scrolling
        // past an edge matches the page.
        const QString colour = stringByEvaluatingJavaScriptFromString(QStringLiteral("$(document.body).css('backgroundColor')"));
        web->scrollView()->setBackgroundColor(MGNColor::colorFromWebString(colour));
    }
    applyPageConfiguration();
    // The empty check avoids a needless lifecycle.onWillResume() after a boot. viewWillAppear()
    // has no such check, because there the call itself tells the page that it is coming back.
    if (!m_notificationQueue.isEmpty())
        handOverQueuedNotifications();
}

void MGNAppController::applyPageConfiguration()
{
    if (auto web = webView()) {
        const bool hide = booleanPageConfigurationForKey(QStringLiteral("hideScrollIndicators"));
        web->scrollView()->setShowsVerticalScrollIndicator(!hide);
        web->scrollView()->setShowsHorizontalScrollIndicator(!hide);
    }
    // The header is added on request; a configuration without the flag does not take an existing
    // one away.
    if (booleanPageConfigurationForKey(QStringLiteral("usesPullToRefresh")))
        addPullToRefreshView();
    updateViewIfFetching();
}

// Notifications.

void MGNAppController::postNotification(const QString& name, const QVariant& object, bool delayed)
{
    if (!isMainThread()) {
        // The queue and the view's state belong to the main thread.
        std::weak_ptr<MGNAppController> self = std::static_pointer_cast<MGNAppController>(shared_from_this());
        // The call is repeated on the main thread, so whether to queue is decided there, by the
        // state at that moment. If the controller has gone by then, the notification is dropped.
        dispatchMain([self, name, object, delayed] {
            if (auto s = self.lock())
                s->postNotification(name, object, delayed);
        });
        return;
    }
    // An entry holds the name and, if valid, the object. The delayed flag is not stored, because
    // queued entries reach the page together through handOverQueuedNotifications().
    if (shouldQueueNotifications()) {
        QVariantMap entry{{QStringLiteral("name"), name}};
        if (object.isValid())
            entry.insert(QStringLiteral("object"), object);
        m_notificationQueue.append(entry);
        return;
    }
    WebAppController::postNotification(name, object, delayed);
}

void MGNAppController::postWebNotification(const QString& name, const QVariant& object, const QString& target)
{
    // fileName names the sending page. The object and target keys are left out when there is
    // nothing to send, so a receiver can test for their presence.
    QVariantMap info{{QStringLiteral("fileName"), fileName()}, {QStringLiteral("name"), name}};
    if (object.isValid() && !isNullValue(object))
        info.insert(QStringLiteral("object"), object);
    if (!target.isEmpty())
        info.insert(QStringLiteral("target"), target);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kWebNotification), nullptr, info);
}

void MGNAppController::listNeedsRefreshAnnounced()
{
    // However many announcements arrive in one main-loop turn, the page runs one refresh for them.
    if (m_listRefreshPending)
        return;
    m_listRefreshPending = true;
    std::weak_ptr<MGNAppController> self = sharedAs<MGNAppController>();
    auto deliver = [self](const QVariantList&) {
        if (auto s = self.lock()) {
            // Cleared before the notification is posted, so an announcement caused by this very
            // refresh schedules another one instead of being swallowed.
            s->m_listRefreshPending = false;
            s->postNotification(kListNeedsRefresh, QVariantMap(), false);
        }
    };
    // A visible page refreshes on the next turn of the loop. For a hidden one the callback waits
    // in m_reappearCallbacks with the flag still set, so ten announcements made meanwhile lead to
    // a single refresh when the page returns.
    if (viewIsVisible())
        nextTurn([deliver] { deliver({}); });
    else
        m_reappearCallbacks.append(deliver);
}

void MGNAppController::addNotifications()
{
    WebAppController::addNotifications();
    std::weak_ptr<MGNAppController> self = sharedAs<MGNAppController>();
    // The helper is used only within this method, so it may capture by reference. The observer it
    // registers outlives the call and therefore copies self and fn.
    auto add = [&](const QString& name, std::function<void(MGNAppController&, const Notification&)> fn) {
        observers().push_back(observeOnMain(name, [self, fn](const Notification& n) {
            if (auto s = self.lock())
                fn(*s, n);
        }));
    };
    add(kListNeedsRefresh, [](MGNAppController& s, const Notification&) { s.listNeedsRefreshAnnounced(); });
    add(UIKeyboardWillChangeFrameNotification, [](MGNAppController& s, const Notification&) { s.keyboardWillChange(); });
    add(UIKeyboardDidChangeFrameNotification, [](MGNAppController& s, const Notification&) { s.keyboardDidChange(); });
    add(kCustomStatusBarTouchedNotification, [](MGNAppController& s, const Notification&) { s.customStatusBarTouched(); });
    // The connection state is read from the app delegate when the notification arrives, not from
    // the notification, and is sent as 1 or 0.
    add(kReachabilityChangedNotification, [](MGNAppController& s, const Notification&) {
        s.postNotification(QStringLiteral("reachabilityChanged"),
                           QVariantMap{{QStringLiteral("isOnline"), appDelegate()->connected() ? 1 : 0}}, false);
    });
    // Said when a get starts and when it ends, and when the downloads' status bar comes or goes.
    add(QString::fromLatin1(kOfflineSyncStatusChangedNotification),
        [](MGNAppController& s, const Notification&) { s.syncStatusChanged(); });
    add(QStringLiteral("cacheWasCleared"), [](MGNAppController& s, const Notification&) {
        s.postNotification(QStringLiteral("cacheWasCleared"), QVariantMap(), false);
    });
    // The page gets the value under "action" as the object, not the whole info map; a notification
    // without that key is ignored.
    add(QStringLiteral("itemNeedsRefreshFromAction"), [](MGNAppController& s, const Notification& n) {
        if (n.userInfo.contains(QStringLiteral("action")))
            s.postNotification(QStringLiteral("itemNeedsRefreshFromAction"), n.userInfo.value(QStringLiteral("action")), false);
    });
    // Only items registered through addItemsToWatch() are passed on. Its keys are ids written as
    // decimal text, so unique_id must give the same text to match. This is the one notification in
    // this method posted with delayed set to true.
    add(QStringLiteral("itemExtendedUpdated"), [](MGNAppController& s, const Notification& n) {
        if (s.watchedItems().contains(stringValue(n.userInfo.value(QStringLiteral("unique_id")))))
            s.postNotification(QStringLiteral("itemExtendedUpdated"), n.userInfo, true);
    });
    add(QString::fromLatin1(kImageInfoFetchedNotification), [](MGNAppController& s, const Notification& n) {
        // Other parts of the app request images too; only requests tagged with the
        // webAppImageReady key are meant for the page.
        const auto request = n.userInfo.value(QStringLiteral("request")).value<ImageRequestPtr>();
        if (!request || request->notificationKey() != QLatin1String("webAppImageReady"))
            return;
        // The three values go into one arg() call, which fills the places in a single pass, so a
        // "%2" inside a path is not taken for a placeholder. A scale of 2 is formatted as
        // "2.000000".
        s.evaluateJavaScriptFromString(QStringLiteral("app.loadImage(%1, %2, %3)")
                                           .arg(jsonString(request->imageRequestId()), jsonString(request->assetSizedPath()),
                                                jsonString(QString::number(ui::Screen::main().scale(), 'f', 6))),
                                       0);
    });
    // The sync engine is asked for its present state. The page hears of it first, then the loading
    // overlay is shown or hidden to match.
    add(QStringLiteral("fetchingStatusChanged"), [](MGNAppController& s, const Notification&) {
        const bool fetching = Sync::mainDelegate() && Sync::mainDelegate()->fetching();
        s.postNotification(QStringLiteral("fetchingStatusChanged"),
                           QVariantMap{{QStringLiteral("isFetching"), fetching ? 1 : 0}}, false);
        s.updateViewIfFetching();
    });
    // One relay per controller, kept while the view is unloaded so the page still collects what other pages
    // send; removed when the page closes for good.
    if (!m_webNotificationObserver)
        m_webNotificationObserver = observeOnMain(QString::fromLatin1(kWebNotification), [self](const Notification& n) {
            if (auto s = self.lock())
                s->handleWebNotification(n.userInfo);
        });
}

void MGNAppController::addLifecycleNotifications()
{
    // Removing first means that two viewWillAppear() calls in a row do not register the observers
    // twice. They stay until viewWillDisappear(), so a page that has gone off screen is not saved
    // again by these events.
    removeLifecycleNotifications();
    std::weak_ptr<MGNAppController> self = sharedAs<MGNAppController>();
    auto save = [self](const Notification&) {
        if (auto s = self.lock())
            s->saveState();
    };
    // A suspended app can be ended without a terminate notification, so the state is already
    // stored when the app stops being active.
    m_lifecycleObservers.push_back(observeOnMain(UIApplicationWillResignActiveNotification, save));
    m_lifecycleObservers.push_back(observeOnMain(UIApplicationWillTerminateNotification, save));
    // A sync may have ended while the app was in the background, so the header is set again from
    // the engine's state.
    m_lifecycleObservers.push_back(observeOnMain(UIApplicationWillEnterForegroundNotification, [self](const Notification&) {
        if (auto s = self.lock())
            s->updatePullToRefreshState();
    }));
}

// The pull-to-refresh header shows "Refreshing..." exactly while the sync engine syncs.
void MGNAppController::updatePullToRefreshState()
{
    if (auto header = pullToRefreshView())
        header->setIsRefreshing(Sync::mainDelegate() && Sync::mainDelegate()->syncing());
}

void MGNAppController::syncStatusChanged()
{
    // Tablets show activity by the spinning toolbar button, other devices by the pull-to-refresh
    // header.
    if (ui::Device::current().isTablet())
        updateSyncButtonState();
    else
        updatePullToRefreshState();
}

void MGNAppController::updateSyncButtonState()
{
    if (!ui::Device::current().isTablet())
        return;
    // A missing toolbar, sync button or image view ends the update quietly; viewWillAppear() calls
    // this method again later.
    auto top = topToolbar();
    auto button = top ? top->buttonByName(QStringLiteral("sync")) : nullptr;
    auto image = button ? button->imageView() : nullptr;
    if (!image)
        return;
    static const QString kSpin = QStringLiteral("SyncRotationAnimation");
    const bool busy = isSyncingOrDownloading();
    // Status changes can repeat, and adding the rotation again would restart it, so it is added
    // only when none runs. The test looks for animations of whatever name, so this layer is
    // expected to carry none but kSpin. The speed, 2 * pi / 1.2, is about 5.24 radians per second.
    const std::vector<QString> running = image->layer().animationKeys();
    if (busy && running.empty())
        image->layer().addRotation(kSpin, 2 * M_PI / 1.2); // one turn in 1.2 s, about the image's centre
    else if (!busy && !running.empty())
        image->layer().removeAnimation(kSpin);
}

void MGNAppController::removeLifecycleNotifications()
{
    for (const NotificationToken& token : m_lifecycleObservers)
        NotificationCenter::defaultCenter().removeObserver(token);
    // With the list empty a further call does nothing, which lets the destructor,
    // addLifecycleNotifications() and viewWillDisappear() each call this without checking.
    m_lifecycleObservers.clear();
}

void MGNAppController::keyboardWillChange()
{
    if (!viewIsVisible())
        return;
    std::weak_ptr<MGNAppController> self = sharedAs<MGNAppController>();
    // cleanUpKeyboard() runs one loop turn later and checks visibility again, because the page may
    // have gone off screen in between.
    nextTurn([self] {
        if (auto s = self.lock())
            s->cleanUpKeyboard();
    });
    // The lock holds until keyboardDidChange() releases it. It is set through a static call, so it
    // is not tied to this controller, and both methods test the same two conditions to keep the
    // pair matched.
    if (booleanPageConfigurationForKey(QStringLiteral("lockScrollingOnKeyboardChange")))
        FixedPositionProblem::setLockScrolling(true);
    if (fileName() == QLatin1String("login.html"))
        FixedPositionProblem::setBlockValue(ui::Device::current().isTablet() ? 90 : isTallPhone() ? 94 : 138);
}

void MGNAppController::keyboardDidChange()
{
    if (viewIsVisible() && booleanPageConfigurationForKey(QStringLiteral("lockScrollingOnKeyboardChange")))
        FixedPositionProblem::setLockScrolling(false);
}

void MGNAppController::cleanUpKeyboard()
{
    if (viewIsVisible())
        if (auto web = webView())
            web->setFormAccessoryHidden(true);
}

void MGNAppController::keyboardWillChangeAnimation(const ui::Rect& nonOverlapped, const Notification& notification)
{
    // This one page is left as it is when the keyboard moves; the base class's adjustment is
    // skipped.
    if (fileName() == QLatin1String("splash-tablet.html"))
        return;
    WebAppController::keyboardWillChangeAnimation(nonOverlapped, notification);
}

void MGNAppController::toolbarButtonWasTapped()
{
    WebAppController::toolbarButtonWasTapped();
    // Taking the focus from the active element makes the keyboard go away, after the base class
    // has handled the tap.
    if (keyboardIsShowing())
        stringByEvaluatingJavaScriptFromString(QStringLiteral("document.activeElement.blur()"));
}

void MGNAppController::customStatusBarTouched()
{
    if (!viewIsVisible())
        return;
    // The top of the content lies at minus the inset, not at zero: with a top inset of 64 the
    // target is y = -64.
    if (auto scroll = webView() ? webView()->scrollView() : nullptr)
        scroll->setContentOffset(ui::Point(0, -scroll->contentInset().top), true);
}

void MGNAppController::removeNotifications()
{
    WebAppController::removeNotifications();
    // Unloading the view keeps the relay; closing the page removes it. Resetting the token tells
    // the destructor that nothing is left to remove.
    if (m_closing && m_webNotificationObserver) {
        NotificationCenter::defaultCenter().removeObserver(m_webNotificationObserver);
        m_webNotificationObserver = NotificationToken();
    }
}

// Page state.

void MGNAppController::saveState()
{
    // A page that has not booted yet has nothing to save; the state it was given stays stored.
    if (!webView() || !bootstrapFinished())
        return;
    const JsonParseResult parsed =
        parseJson(stringByEvaluatingJavaScriptFromString(QStringLiteral("JSON.stringify(lifecycle.getSaveState())")));
    // Anything but a JSON object counts as no state. If getSaveState() gives null, the text is
    // "null", which parses but is not a map, so nullopt is passed on.
    if (!parsed.ok() || parsed.value.metaType() != QMetaType::fromType<QVariantMap>()) {
        setPageState(std::nullopt);
        return;
    }
    const QVariantMap state = parsed.value.toMap();
    setPageState(state);
    // The stored state is read back and compared as JSON text; a difference is logged and nothing
    // else changes.
    if (jsonString(pageState()) != jsonString(state))
        qCWarning(lcApp) << "Stored page state is inconsistent";
}

bool MGNAppController::booleanPageConfigurationForKey(const QString& key) const
{
    // Strings are refused even if they look like numbers, so a page that sets a flag to "1" has
    // not turned it on, while the number 1 does.
    const QVariant v = m_pageConfiguration.value(key);
    return isNumberValue(v) && v.metaType() != QMetaType::fromType<QString>() && boolValue(v);
}

// Appearance.

bool MGNAppController::shouldQueueNotifications() const
{
    // Also while a page is loading: what it would miss before its boot is handed over after it.
    return WebAppController::shouldQueueNotifications() || webViewIsLoading();
}

void MGNAppController::handOverQueuedNotifications()
{
    QVariantList queued;
    // Swapping empties the member before the script runs, so a notification queued during the call
    // lands in a fresh list and is neither lost nor sent twice. The page gets the whole batch in
    // one call, in the order of arrival.
    queued.swap(m_notificationQueue);
    const QString json = jsonString(queued);
    stringByEvaluatingJavaScriptFromString(
        QStringLiteral("lifecycle.onWillResume(%1)").arg(json.isNull() ? QStringLiteral("[]") : json));
}

void MGNAppController::viewWillAppear(bool animated)
{
    // Stays true until the end of viewDidAppear().
    m_appearing = true;
    addLifecycleNotifications();
    // A page that is about to load again, or has not booted yet, gets the queued notifications once it has booted.
    if (webView() && !needsReload() && !webViewIsLoading() && bootstrapFinished())
        handOverQueuedNotifications();
    WebAppController::viewWillAppear(animated);
    evaluateJavaScriptCommand(QStringLiteral("boot.updateAppFrame()"));
    updateSyncButtonState();
    updateAppStyle();
}

void MGNAppController::viewDidAppear(bool animated)
{
    WebAppController::viewDidAppear(animated);
    evaluateJavaScriptCommand(QStringLiteral("boot.updateAppFrame()"));
    evaluateJavaScriptCommand(QStringLiteral("lifecycle.onResumed()"));
    // Runs after lifecycle.onResumed() has been issued, so work put off while the page was hidden
    // follows its resume call.
    performReappearCallbacks();
    appDelegate()->checkPasteboardForURL();
    m_navigation.stopWaiting();
    m_appearing = false;
}

void MGNAppController::viewWillDisappear(bool animated)
{
    removeLifecycleNotifications();
    if (webView() && bootstrapFinished()) {
        // The argument tells the page whether it is closing for good or may come back.
        stringByEvaluatingJavaScriptFromString(
            QStringLiteral("lifecycle.onPause(%1)").arg(m_closing ? QStringLiteral("true") : QStringLiteral("false")));
        // Saved after onPause(), so changes the page makes to its state while pausing are
        // included.
        saveState();
    }
    WebAppController::viewWillDisappear(animated);
}

void MGNAppController::viewDidDisappear(bool animated)
{
    WebAppController::viewDidDisappear(animated);
    // The controller underneath gets its stored callbacks run from here. If its own
    // viewDidAppear() runs them too, the second call finds the list empty.
    if (auto previous = std::dynamic_pointer_cast<MGNAppController>(previousController()))
        previous->performReappearCallbacks();
    // The member is emptied before the function runs, so it is called at most once, even if it
    // leads back here.
    if (m_closing && m_whenClosed)
        std::exchange(m_whenClosed, {})();
    // A dialog taken off screen still answers its page: as its first button, then its hide callback.
    m_dialogs.dismissDialog();
}

void MGNAppController::performReappearCallbacks()
{
    QList<PageCallback> callbacks;
    // Callbacks added while these run go into the emptied member and wait for the next appearance,
    // so the loop's list does not change under it.
    callbacks.swap(m_reappearCallbacks);
    for (const PageCallback& callback : callbacks)
        callback(QVariantList());
    // Without callbacks there is no database work of theirs to wait for, so navigation is released
    // at once.
    if (callbacks.isEmpty()) {
        m_navigation.stopWaiting();
        return;
    }
    // The database work those callbacks queued ends before a new page may open. Waiting for it on the main
    // thread would freeze the screen (and deadlock when an operation hops to main): a barrier operation at the
    // end of the database queue clears the flag on main instead.
    std::weak_ptr<MGNAppController> self = sharedAs<MGNAppController>();
    WebAppServerClient::afterQueuedDatabaseWork([self] {
        if (auto s = self.lock())
            s->m_navigation.stopWaiting();
    });
}

void MGNAppController::addItemsToWatch(const QVariantMap& items, bool append)
{
    // Without append the old set is replaced, so an empty items map then clears it.
    QVariantMap watched = append ? watchedItems() : QVariantMap();
    for (auto it = items.begin(); it != items.end(); ++it) {
        const QVariantMap item = it.value().toMap();
        // unique_id is preferred and item_id is the fallback; an item with neither is skipped. The
        // map serves as a set: an item with just item_id 123 is stored under "123" with the dummy
        // value 1, and a repeated id overwrites itself.
        QVariant id = item.value(QStringLiteral("unique_id"));
        if (isAbsentOrNull(id))
            id = item.value(QStringLiteral("item_id"));
        if (!isAbsentOrNull(id))
            watched.insert(QString::number(longLongValue(id)), 1);
    }
    setWatchedItems(watched);
}

// Theme.

int MGNAppController::contextStyle() const
{
    // 1 means dark. The dark text style has to be chosen and also allowed for this page; the
    // result goes to the page as appStyle and selects the scroll indicator colour.
    return (isDarkTextStyle() && darkStyleAllowed()) ? 1 : 0;
}

void MGNAppController::updateAppStyle()
{
    WebAppController::updateAppStyle();
    if (!webView())
        return;
    std::weak_ptr<MGNAppController> self = sharedAs<MGNAppController>();
    // Unlike in bootstrapDidFinish() the colour arrives through a callback, by which time the
    // controller or its web view may be gone, so both are checked again.
    evaluateJavaScriptCommand(QStringLiteral("$(document.body).css('backgroundColor')"), [self](const QString& colour) {
        if (auto s = self.lock())
            if (auto web = s->webView())
                web->scrollView()->setBackgroundColor(MGNColor::colorFromWebString(colour));
    });
    if (auto web = webView())
        web->scrollView()->setIndicatorStyle(contextStyle() == 1 ? ui::ScrollIndicatorStyle::White
                                                                  : ui::ScrollIndicatorStyle::Default);
}

// Scrolling.

void MGNAppController::webAppViewDidScroll(MGNWebAppView* view)
{
    // m_scrolling decides first; the base class hears of the scroll only when the offset is
    // reported as changed.
    if (view && m_scrolling.offsetChanged(*this, *view))
        WebAppController::webAppViewDidScroll(view);
}

void MGNAppController::scrollViewWillEndDragging(ui::ScrollView*, ui::Point velocity, ui::Point*)
{
    // The velocity is recorded here because webAppViewDidEndDragging(), which comes next, does not
    // receive it. The target offset is left alone, so the scroll stops where it naturally would.
    m_scrolling.willEndDragging(velocity);
}

void MGNAppController::webAppViewDidEndDragging(MGNWebAppView* view, bool willDecelerate)
{
    WebAppController::webAppViewDidEndDragging(view, willDecelerate);
    m_scrolling.didEndDragging(*this, willDecelerate);
}

void MGNAppController::webAppViewDidEndDecelerating(MGNWebAppView* view)
{
    WebAppController::webAppViewDidEndDecelerating(view);
    m_scrolling.didEndDecelerating(*this);
}

void MGNAppController::webAppViewDidScrollToTop(MGNWebAppView*)
{
    evaluateJavaScriptCommand(QStringLiteral("queue.afterScroll()"));
}

void MGNAppController::toolbarButtonTapped(MGNBarButtonItem& item, const QString& value)
{
    // The pointer is set only for the length of the base call, so actions run within it can find
    // their button. Putting the previous value back serves nested taps and leaves no pointer to an
    // item that may be deleted later.
    MGNBarButtonItem* const previous = std::exchange(m_tappedItem, &item);
    WebAppController::toolbarButtonTapped(item, value);
    m_tappedItem = previous;
}

void MGNAppController::toggleBulkEdit()
{
    // Outside a tap m_tappedItem is null and nothing happens.
    const auto button = m_tappedItem ? m_tappedItem->button() : nullptr;
    if (!button)
        return;
    // The button flips first and the page is told the new state: tapping an unselected button
    // sends showBulkEdit(true).
    button->setSelected(!button->isSelected());
    // The page's text for "on" has always had a blank before its semicolon.
    evaluateJavaScriptCommand(button->isSelected() ? QStringLiteral("queue.showBulkEdit(true) ;")
                                                   : QStringLiteral("queue.showBulkEdit(false);"));
}

void MGNAppController::bulkEditDelete()
{
    const auto button = m_tappedItem ? m_tappedItem->button() : nullptr;
    const auto web = webView();
    if (!button || !web)
        return;
    // The confirmation points at the button from below the visible part of the page.
    const ui::Rect frame = button->frame();
    const double x = frame.origin.x + frame.size.width / 2;
    // Text that is not a number converts to 0, as if the page were at its top.
    const int scrollTop = int(stringByEvaluatingJavaScriptFromString(QStringLiteral("$(window).scrollTop()")).toDouble());
    // The result is in page coordinates, hence the scroll position. Scrolled by 300, with a web
    // view 600 high whose frame starts at y = 64, it is 300 + 600 - 64 - 10 = 826.
    const double y = scrollTop + web->bounds().size.height - web->frame().origin.y - 10;
    stringByEvaluatingJavaScriptFromString(
        QStringLiteral("queue.bulkEditDelete(%1, %2);").arg(QString::number(x, 'g', 6), QString::number(y, 'g', 6)));
}

void MGNAppController::handleToolbarItem(const QVariantMap& item, const QString& value)
{
    (void)value;
    if (item.value(QStringLiteral("delegate")).toString() != QLatin1String("native"))
        return;
    // The prefix leads to the names set in registerWebFunctions(): the selector "toggleBulkEdit"
    // runs action_toggleBulkEdit. A selector without a registered action is ignored.
    const QString name = QStringLiteral("action_") + item.value(QStringLiteral("selector")).toString();
    if (respondsToAction(name))
        performAction(name, item);
}

void MGNAppController::pageIsReady(const QVariantList& a)
{
    // The start view is up: the launch overlay goes (unless a forced update of the web-app files is still to
    // come) and a web address on the pasteboard is offered.
    if (!appDelegate()->isWaitingForForcedAppCacheUpdate()) {
        hideLoadingOverlay();
        hideDefaultView();
        appDelegate()->checkPasteboardForURL();
    }
    // Has to follow hideLoadingOverlay(): if the list is still being fetched, this puts the
    // overlay back with its own text.
    updateViewIfFetching();
    if (!a.isEmpty() && a[0].metaType() == QMetaType::fromType<QString>())
        m_notificationName = a[0].toString();
    // Set before the hooks below, so code they run already sees the page as ready.
    m_pageReady = true;
    if (m_postReadyFunction)
        m_postReadyFunction(QVariantList());
    if (isReadyHook)
        isReadyHook();
    // The page's own callback, if it passed one as second argument, runs after the native hooks.
    if (a.size() > 1)
        webFunctionValue(a[1])({});
    pageDidBecomeReady();
    NotificationCenter::defaultCenter().post(QStringLiteral("webAppPageIsReady"), nullptr,
                                             QVariantMap{{QStringLiteral("fileName"), fileName()}});
    // The same name goes out a second time, now through the web notification relay, so that other
    // pages hear of it as well as native observers.
    postWebNotification(QStringLiteral("webAppPageIsReady"));
}

void MGNAppController::openLinkOutsideFolder(const QUrl& url)
{
    // Builds the same argument list that showPage() takes elsewhere: address, page info and an
    // empty options map.
    const QVariantMap info{{QStringLiteral("type"), QStringLiteral("modal")},
                           {QStringLiteral("urlType"), QStringLiteral("url")}};
    showPage({url.toString(QUrl::FullyEncoded), info, QVariantMap()});
}

void MGNAppController::showPage(const QVariantList& arguments)
{
    m_navigation.showPage(*this, arguments);
}

void MGNAppController::showController(const std::shared_ptr<ui::ViewController>& controller, const QVariantMap& info)
{
    m_navigation.showController(*this, controller, info);
}

void MGNAppController::updateViewIfFetching()
{
    // The overlay needs a loaded view to sit in, and some pages are declared usable during a
    // fetch; in both cases overlay and spinner stay as they are.
    if (booleanPageConfigurationForKey(QStringLiteral("canBeViewedWhileFetching")) || !isViewLoaded())
        return;
    auto web = webView();
    if (Sync::mainDelegate() && Sync::mainDelegate()->fetching()) {
        showLoadingOverlayInView(*view(), QStringLiteral("Retrieving Your List..."));
        if (web)
            web->blockSpinner();
    } else {
        hideLoadingOverlay();
        if (web)
            web->unblockSpinner();
    }
}

void MGNAppController::freezeView()
{
    ui::ViewPtr v = view();
    // The snapshot is taken before the image view is added on top. That view is created once and
    // reused, but its frame is set each time because the bounds may have changed.
    const ui::ImagePtr image = snapshotOfView(*v, true);
    if (!m_freezeImageView) {
        m_freezeImageView = std::make_shared<ui::ImageView>();
        m_freezeImageView->setOpaque(true);
    }
    m_freezeImageView->setFrame(v->bounds());
    m_freezeImageView->setImage(image);
    v->addSubview(m_freezeImageView);
}

void MGNAppController::unfreezeView()
{
    if (!m_freezeImageView)
        return;
    m_freezeImageView->removeFromSuperview();
    // Lets go of the snapshot, which can be large, and keeps the empty image view for the next
    // freeze.
    m_freezeImageView->setImage(nullptr);
}

QString MGNAppController::parentTitle() const
{
    // An explicitly set title wins, then the previous controller's title, then its toolbar's
    // title. A previous controller of another type fails the cast and gives an empty string.
    if (!m_parentTitle.isEmpty())
        return m_parentTitle;
    if (auto previous = std::dynamic_pointer_cast<MGNAppController>(previousController())) {
        if (!previous->title().isEmpty())
            return previous->title();
        if (auto top = previous->topToolbar())
            return top->title();
    }
    return QString();
}

void MGNAppController::killScroll()
{
    auto web = webView();
    auto scroll = web ? web->scrollView() : nullptr;
    if (!scroll || !(scroll->isTracking() || scroll->isDecelerating() || scroll->isDragging()))
        return;
    processCommands();
    // Setting the present offset without animation stops a running deceleration on the spot.
    scroll->setContentOffset(scroll->contentOffset(), false);
    // Triggers the page's scroll handlers, so that they work with the position at which the scroll
    // was stopped.
    evaluateJavaScriptCommand(QStringLiteral("$(document).scroll()"));
}
