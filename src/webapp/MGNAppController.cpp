#include "webapp/MGNAppController.h"

#include "data/DataOperationQueue.h"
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
#include "platform/foundation/Operation.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/sheets/MailComposeViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "screens/AlertCallbacks.h"
#include "screens/ColorAdditions.h"
#include "screens/LoadingOverlay.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNDefaultView.h"

#include "data/extras/TextHelpers.h"
#include "data/sync/APIRequest.h"
#include "data/sync/STWUser.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Popover.h"
#include "screens/DrawingHelpers.h"
#include "screens/FixedPositionProblem.h"
#include "screens/MGNNavigationController.h"
#include "screens/TransientErrorView.h"
#include "screens/VorodIvevor.h"
#include "offline/ImageCache.h"
#include "offline/ImageRequest.h"
#include "webapp/SupportMail.h"
#include "webapp/WebAppRouting.h"

#include <cmath>
#include <thread>
#include <utility>

namespace {
const QString kListNeedsRefresh = QStringLiteral("listNeedsRefresh");

NotificationToken observeOnMain(const QString& name, std::function<void(const Notification&)> fn)
{
    return NotificationCenter::defaultCenter().addObserverForName(name, nullptr, std::move(fn));
}
} // namespace

MGNAppController::~MGNAppController()
{
    m_closing = true;
    removeLifecycleNotifications();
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
    for (const auto& [name, handler] :
         {onPage(QStringLiteral("action_closeBulkEdit"), QStringLiteral("queue.showBulkEdit(false);"), true),
          onPage(QStringLiteral("action_bulkEditToggleSelectAll"), QStringLiteral("queue.bulkEditToggleSelectAll();"), false),
          onPage(QStringLiteral("action_bulkEditArchive"), QStringLiteral("queue.bulkEditArchive();"), false),
          onPage(QStringLiteral("action_bulkEditReAdd"), QStringLiteral("queue.bulkEditReAdd();"), false),
          onPage(QStringLiteral("action_bulkEditFavorite"), QStringLiteral("queue.bulkEditFavorite();"), false),
          onPage(QStringLiteral("action_bulkEditAddTags"), QStringLiteral("queue.bulkEditShowAddTags();"), false),
          onPage(QStringLiteral("action_openNotifications"), QStringLiteral("queue.showNotifications();"), false)})
        setAction(name, handler);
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
    if (bootstrapFinished() && !booleanPageConfigurationForKey(QStringLiteral("allowsLandscapeOrientation")))
        return ui::OrientationMaskPortrait;
    return WebAppController::supportedInterfaceOrientations();
}

bool MGNAppController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const
{
    if (bootstrapFinished() && !booleanPageConfigurationForKey(QStringLiteral("allowsLandscapeOrientation"))
        && (o == ui::InterfaceOrientation::LandscapeLeft || o == ui::InterfaceOrientation::LandscapeRight))
        return false;
    return WebAppController::shouldAutorotateToInterfaceOrientation(o);
}

bool MGNAppController::pullToRefreshDidBeginRefreshing(PullToRefreshView&)
{
    if (OfflineQueue::mainQueue()->numberOfItemsInQueue() > 0)
        OfflineQueue::mainQueue()->cancelAllOperations();
    beginSync();
    return Sync::mainDelegate() && Sync::mainDelegate()->syncing();
}

void MGNAppController::pullToRefreshDidCancelRefreshing(PullToRefreshView&)
{
    if (Sync::mainDelegate() && Sync::mainDelegate()->syncing())
        Sync::mainDelegate()->cancelSync();
    OfflineQueue::mainQueue()->cancelAllOperations();
}

void MGNAppController::beginSync()
{
    OfflineQueue::mainQueue()->setRetryAllNextTime(true);
    if (Sync* sync = Sync::mainDelegate()) {
        const bool started = sync->sync(true);
        if (!started && !sync->syncing())
            if (auto header = pullToRefreshView())
                header->setIsRefreshing(false);
    }
    updateSyncButtonState();
}

// Bootstrap.

void MGNAppController::bootstrap()
{
    if (!isMainThread()) {
        auto self = sharedAs<MGNAppController>();
        dispatchMainSync([self] { self->bootstrap(); });
        return;
    }
    const ui::Device& device = ui::Device::current();
    const ui::Rect screen = ui::Screen::main().bounds();
    QVariantMap setup;
    QString head;
    if (const auto asset = AppAsset::assetForLiteral(fileName()))
        head = asset->localPathHead();
    if (head.isEmpty() && baseURL().isFileUrl())
        head = baseURL().path();
    setup.insert(QStringLiteral("path"), head);
    setup.insert(QStringLiteral("absoluteUrlHead"), head);
    setup.insert(QStringLiteral("deviceFormFactor"), device.isTablet() ? QStringLiteral("tablet")
                                                     : isTallPhone()   ? QStringLiteral("tallphone")
                                                                       : QStringLiteral("phone"));
    setup.insert(QStringLiteral("deviceOS"), QStringLiteral("iOS"));
    setup.insert(QStringLiteral("deviceOSVersion"), device.systemVersion());
    setup.insert(QStringLiteral("appVersion"), appShortVersion());
    setup.insert(QStringLiteral("isOnline"), appDelegate()->connected());
    setup.insert(QStringLiteral("isRestoring"), m_resuming);
    setup.insert(QStringLiteral("pageOptions"), m_pageOptions);
    setup.insert(QStringLiteral("previousState"), pageState());
    setup.insert(QStringLiteral("screenSize"),
                 QVariantMap{{QStringLiteral("width"), screen.width()}, {QStringLiteral("height"), screen.height()}});
    setup.insert(QStringLiteral("appStyle"), contextStyle());
    setup.insert(QStringLiteral("oauthEnabled"), true);
    setup.insert(QStringLiteral("viewAppearedBeforeBoot"), viewHasAppeared() ? QStringLiteral("1") : QStringLiteral("0"));
    setup.insert(QStringLiteral("iterations"), Iterations::sharedIterations()->tests());
    QString json = jsonString(setup);
    if (json.isNull())
        json = QStringLiteral("{}");
    stringByEvaluatingJavaScriptFromString(QStringLiteral("app.setup(%1)").arg(json));
    WebAppController::bootstrap();
}

void MGNAppController::bootstrapDidFinish()
{
    WebAppController::bootstrapDidFinish();
    if (auto web = webView()) {
        const QString colour = stringByEvaluatingJavaScriptFromString(QStringLiteral("$(document.body).css('backgroundColor')"));
        web->scrollView()->setBackgroundColor(MGNColor::colorFromWebString(colour));
    }
    applyPageConfiguration();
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
        dispatchMain([self, name, object, delayed] {
            if (auto s = self.lock())
                s->postNotification(name, object, delayed);
        });
        return;
    }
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
            s->m_listRefreshPending = false;
            s->postNotification(kListNeedsRefresh, QVariantMap(), false);
        }
    };
    if (viewIsVisible())
        nextTurn([deliver] { deliver({}); });
    else
        m_reappearCallbacks.append(deliver);
}

void MGNAppController::addNotifications()
{
    WebAppController::addNotifications();
    std::weak_ptr<MGNAppController> self = sharedAs<MGNAppController>();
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
    add(QStringLiteral("itemNeedsRefreshFromAction"), [](MGNAppController& s, const Notification& n) {
        if (n.userInfo.contains(QStringLiteral("action")))
            s.postNotification(QStringLiteral("itemNeedsRefreshFromAction"), n.userInfo.value(QStringLiteral("action")), false);
    });
    add(QStringLiteral("itemExtendedUpdated"), [](MGNAppController& s, const Notification& n) {
        if (s.watchedItems().contains(stringValue(n.userInfo.value(QStringLiteral("unique_id")))))
            s.postNotification(QStringLiteral("itemExtendedUpdated"), n.userInfo, true);
    });
    add(QString::fromLatin1(kImageInfoFetchedNotification), [](MGNAppController& s, const Notification& n) {
        const auto request = n.userInfo.value(QStringLiteral("request")).value<ImageRequestPtr>();
        if (!request || request->notificationKey() != QLatin1String("webAppImageReady"))
            return;
        s.evaluateJavaScriptFromString(QStringLiteral("app.loadImage(%1, %2, %3)")
                                           .arg(jsonString(request->imageRequestId()), jsonString(request->assetSizedPath()),
                                                jsonString(QString::number(ui::Screen::main().scale(), 'f', 6))),
                                       0);
    });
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
    removeLifecycleNotifications();
    std::weak_ptr<MGNAppController> self = sharedAs<MGNAppController>();
    auto save = [self](const Notification&) {
        if (auto s = self.lock())
            s->saveState();
    };
    m_lifecycleObservers.push_back(observeOnMain(UIApplicationWillResignActiveNotification, save));
    m_lifecycleObservers.push_back(observeOnMain(UIApplicationWillTerminateNotification, save));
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
    if (ui::Device::current().isTablet())
        updateSyncButtonState();
    else
        updatePullToRefreshState();
}

void MGNAppController::updateSyncButtonState()
{
    if (!ui::Device::current().isTablet())
        return;
    auto top = topToolbar();
    auto button = top ? top->buttonByName(QStringLiteral("sync")) : nullptr;
    auto image = button ? button->imageView() : nullptr;
    if (!image)
        return;
    static const QString kSpin = QStringLiteral("SyncRotationAnimation");
    const bool busy = isSyncingOrDownloading();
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
    m_lifecycleObservers.clear();
}

void MGNAppController::keyboardWillChange()
{
    if (!viewIsVisible())
        return;
    std::weak_ptr<MGNAppController> self = sharedAs<MGNAppController>();
    nextTurn([self] {
        if (auto s = self.lock())
            s->cleanUpKeyboard();
    });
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
    if (fileName() == QLatin1String("splash-tablet.html"))
        return;
    WebAppController::keyboardWillChangeAnimation(nonOverlapped, notification);
}

void MGNAppController::toolbarButtonWasTapped()
{
    WebAppController::toolbarButtonWasTapped();
    if (keyboardIsShowing())
        stringByEvaluatingJavaScriptFromString(QStringLiteral("document.activeElement.blur()"));
}

void MGNAppController::customStatusBarTouched()
{
    if (!viewIsVisible())
        return;
    if (auto scroll = webView() ? webView()->scrollView() : nullptr)
        scroll->setContentOffset(ui::Point(0, -scroll->contentInset().top), true);
}

void MGNAppController::removeNotifications()
{
    WebAppController::removeNotifications();
    if (m_closing && m_webNotificationObserver) {
        NotificationCenter::defaultCenter().removeObserver(m_webNotificationObserver);
        m_webNotificationObserver = NotificationToken();
    }
}

// Page state.

QString MGNAppController::pageStateKey() const
{
    return QStringLiteral("pageState-%1").arg(fileName());
}

QVariantMap MGNAppController::pageState() const
{
    return UserDefaults::standardUserDefaults().dictionaryForKey(pageStateKey());
}

void MGNAppController::setPageState(const std::optional<QVariantMap>& state)
{
    setPageState(state, pageStateKey());
}

void MGNAppController::setPageState(const std::optional<QVariantMap>& state, const QString& key)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    QVariantList keys = defaults.arrayForKey(QString::fromLatin1(kPageStateKeys));
    if (state) {
        if (!keys.contains(key))
            keys.append(key);
        if (!defaults.setObject(*state, key))
            qCWarning(lcApp) << "Page state could not be stored";
    } else {
        keys.removeAll(key);
        defaults.removeObjectForKey(key);
    }
    defaults.setObject(keys, QString::fromLatin1(kPageStateKeys));
    defaults.synchronize();
}

void MGNAppController::resetAllPageStates()
{
    const QVariantList keys = UserDefaults::standardUserDefaults().arrayForKey(QString::fromLatin1(kPageStateKeys));
    for (const QVariant& key : keys)
        setPageState(std::nullopt, key.toString());
}

void MGNAppController::saveState()
{
    // A page that has not booted yet has nothing to save; the state it was given stays stored.
    if (!webView() || !bootstrapFinished())
        return;
    const JsonParseResult parsed =
        parseJson(stringByEvaluatingJavaScriptFromString(QStringLiteral("JSON.stringify(lifecycle.getSaveState())")));
    if (!parsed.ok() || parsed.value.metaType() != QMetaType::fromType<QVariantMap>()) {
        setPageState(std::nullopt);
        return;
    }
    const QVariantMap state = parsed.value.toMap();
    setPageState(state);
    if (jsonString(pageState()) != jsonString(state))
        qCWarning(lcApp) << "Stored page state is inconsistent";
}

bool MGNAppController::booleanPageConfigurationForKey(const QString& key) const
{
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
    queued.swap(m_notificationQueue);
    const QString json = jsonString(queued);
    stringByEvaluatingJavaScriptFromString(
        QStringLiteral("lifecycle.onWillResume(%1)").arg(json.isNull() ? QStringLiteral("[]") : json));
}

void MGNAppController::viewWillAppear(bool animated)
{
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
    performReappearCallbacks();
    appDelegate()->checkPasteboardForURL();
    m_isWaitingToOpenNewPage = false;
    m_appearing = false;
}

void MGNAppController::viewWillDisappear(bool animated)
{
    removeLifecycleNotifications();
    if (webView() && bootstrapFinished()) {
        stringByEvaluatingJavaScriptFromString(
            QStringLiteral("lifecycle.onPause(%1)").arg(m_closing ? QStringLiteral("true") : QStringLiteral("false")));
        saveState();
    }
    WebAppController::viewWillDisappear(animated);
}

void MGNAppController::viewDidDisappear(bool animated)
{
    WebAppController::viewDidDisappear(animated);
    if (auto previous = std::dynamic_pointer_cast<MGNAppController>(previousController()))
        previous->performReappearCallbacks();
    if (m_closing && m_whenClosed)
        std::exchange(m_whenClosed, {})();
    // A dialog taken off screen still answers its page: as its first button, then its hide callback.
    if (auto alert = m_alertView) {
        m_alertView.reset();
        alert->dismissWithClickedButtonIndex(0, false);
    }
}

void MGNAppController::performReappearCallbacks()
{
    QList<PageCallback> callbacks;
    callbacks.swap(m_reappearCallbacks);
    for (const PageCallback& callback : callbacks)
        callback(QVariantList());
    if (callbacks.isEmpty()) {
        m_isWaitingToOpenNewPage = false;
        return;
    }
    // The database work those callbacks queued ends before a new page may open. Waiting for it on the main
    // thread would freeze the screen (and deadlock when an operation hops to main): a barrier operation at the
    // end of the database queue clears the flag on main instead.
    std::weak_ptr<MGNAppController> self = sharedAs<MGNAppController>();
    auto barrier = std::make_shared<BlockOperation>([] {});
    barrier->setCompletionBlock([self] {
        dispatchMain([self] {
            if (auto s = self.lock())
                s->m_isWaitingToOpenNewPage = false;
        });
    });
    DataOperationQueue::mainQueue()->addOperation(barrier);
}

void MGNAppController::addItemsToWatch(const QVariantMap& items, bool append)
{
    QVariantMap watched = append ? watchedItems() : QVariantMap();
    for (auto it = items.begin(); it != items.end(); ++it) {
        const QVariantMap item = it.value().toMap();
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
    return (isDarkTextStyle() && darkStyleAllowed()) ? 1 : 0;
}

void MGNAppController::updateAppStyle()
{
    WebAppController::updateAppStyle();
    if (!webView())
        return;
    std::weak_ptr<MGNAppController> self = sharedAs<MGNAppController>();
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
    auto scroll = view ? view->scrollView() : nullptr;
    if (!scroll)
        return;
    ui::Point offset = scroll->contentOffset();
    const double height = view->frame().height();
    const double contentHeight = scroll->contentSize().height;
    if (keyboardIsShowing() && booleanPageConfigurationForKey(QStringLiteral("lockScrollingWhileKeyboardIsOpen"))
        && offset.y != m_lastScrollY) {
        scroll->setContentOffset(ui::Point(offset.x, m_lastScrollY));
        return;
    }
    if (booleanPageConfigurationForKey(QStringLiteral("preventOverscroll"))) {
        // Kept inside the page: a page shorter than its view stays at the top, a long one stops at its end
        // (never thrown back to the top).
        const double maxY = std::max(0.0, contentHeight - height);
        const double clamped = std::clamp(offset.y, 0.0, maxY);
        if (clamped != offset.y) {
            scroll->setContentOffset(ui::Point(offset.x, clamped));
            return;
        }
    }
    if (m_isShowingSomethingFixed) {
        const double whole = std::trunc(offset.y);
        if (std::abs(offset.y - whole) > 0.1) {
            scroll->setContentOffset(ui::Point(offset.x, whole));
            return;
        }
    }
    const double scrollHeight = scroll->frame().height();
    if (m_enableInfiniteScroll && !m_loadingNextPage && bootstrapFinished() && !m_justSentNextPageCommand
        && contentHeight > scrollHeight && contentHeight - offset.y <= 2 * scrollHeight) {
        m_justSentNextPageCommand = true;
        std::weak_ptr<MGNAppController> self = sharedAs<MGNAppController>();
        dispatchMain([self] {
            if (auto s = self.lock()) {
                s->evaluateJavaScriptCommand(QStringLiteral("queue.loadNextPage()"));
                s->m_justSentNextPageCommand = false;
            }
        });
    }
    m_lastScrollY = offset.y;
    WebAppController::webAppViewDidScroll(view);
}

void MGNAppController::scrollViewWillEndDragging(ui::ScrollView*, ui::Point velocity, ui::Point*)
{
    m_webViewIsFlingScrolling = std::abs(velocity.y) > 0.1;
}

void MGNAppController::webAppViewDidEndDragging(MGNWebAppView* view, bool willDecelerate)
{
    WebAppController::webAppViewDidEndDragging(view, willDecelerate);
    if (willDecelerate)
        return;
    if (!m_webViewIsFlingScrolling && fileName() == QLatin1String("mobile.html"))
        stringByEvaluatingJavaScriptFromString(QStringLiteral("queue.afterScroll()"));
    m_webViewIsFlingScrolling = false;
}

void MGNAppController::webAppViewDidEndDecelerating(MGNWebAppView* view)
{
    WebAppController::webAppViewDidEndDecelerating(view);
    evaluateJavaScriptCommand(QStringLiteral("queue.afterScroll()"));
    m_webViewIsFlingScrolling = false;
}

void MGNAppController::webAppViewDidScrollToTop(MGNWebAppView*)
{
    evaluateJavaScriptCommand(QStringLiteral("queue.afterScroll()"));
}

void MGNAppController::toolbarButtonTapped(MGNBarButtonItem& item, const QString& value)
{
    MGNBarButtonItem* const previous = std::exchange(m_tappedItem, &item);
    WebAppController::toolbarButtonTapped(item, value);
    m_tappedItem = previous;
}

void MGNAppController::toggleBulkEdit()
{
    const auto button = m_tappedItem ? m_tappedItem->button() : nullptr;
    if (!button)
        return;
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
    const int scrollTop = int(stringByEvaluatingJavaScriptFromString(QStringLiteral("$(window).scrollTop()")).toDouble());
    const double y = scrollTop + web->bounds().size.height - web->frame().origin.y - 10;
    stringByEvaluatingJavaScriptFromString(
        QStringLiteral("queue.bulkEditDelete(%1, %2);").arg(QString::number(x, 'g', 6), QString::number(y, 'g', 6)));
}

void MGNAppController::handleToolbarItem(const QVariantMap& item, const QString& value)
{
    (void)value;
    if (item.value(QStringLiteral("delegate")).toString() != QLatin1String("native"))
        return;
    const QString name = QStringLiteral("action_") + item.value(QStringLiteral("selector")).toString();
    if (respondsToAction(name))
        performAction(name, item);
}

// Dialogs.

void MGNAppController::showDialog(const QVariantMap& dialog)
{
    auto text = [](const QVariant& v) { return v.metaType() == QMetaType::fromType<QString>() ? v.toString() : QString(); };
    const QVariantMap cancel = dialog.value(QStringLiteral("cancel")).toMap();
    const QVariantMap action = dialog.value(QStringLiteral("action")).toMap();
    QString first = text(dialog.value(QStringLiteral("cancelButton")));
    if (first.isEmpty())
        first = text(cancel.value(QStringLiteral("label")));
    if (first.isEmpty())
        first = QStringLiteral("Cancel");
    QString second = text(dialog.value(QStringLiteral("actionButton")));
    if (second.isEmpty())
        second = text(action.value(QStringLiteral("label")));

    // The answer belongs to this dialog: a later dialog has its own and never takes this one's.
    std::function<void(int)> answer;
    if (const WebFunction callback = webFunctionValue(dialog.value(QStringLiteral("callback")))) {
        answer = [callback](int index) { callback({index}); };
    } else {
        const WebFunction onCancel = webFunctionValue(cancel.value(QStringLiteral("callback")));
        const WebFunction onAction = webFunctionValue(action.value(QStringLiteral("callback")));
        const WebFunction onHide = webFunctionValue(dialog.value(QStringLiteral("onHide")));
        answer = [onCancel, onAction, onHide](int index) {
            (index == 1 ? onAction : onCancel)({index});
            onHide({index});
        };
    }
    auto alert = std::make_shared<ui::AlertView>(text(dialog.value(QStringLiteral("title"))),
                                                 text(dialog.value(QStringLiteral("message"))));
    alert->setCancelButtonIndex(alert->addButtonWithTitle(first));
    if (!second.isEmpty())
        alert->addButtonWithTitle(second);
    std::weak_ptr<MGNAppController> self = sharedAs<MGNAppController>();
    mgn::setCallback(*alert, [self, answer](ui::AlertView& shown, int index) {
        if (auto s = self.lock())
            if (s->m_alertView.get() == &shown)
                s->m_alertView.reset();
        answer(index);
    });
    m_alertView = alert;
    alert->show();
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
    updateViewIfFetching();
    if (!a.isEmpty() && a[0].metaType() == QMetaType::fromType<QString>())
        m_notificationName = a[0].toString();
    m_pageReady = true;
    if (m_postReadyFunction)
        m_postReadyFunction(QVariantList());
    if (isReadyHook)
        isReadyHook();
    if (a.size() > 1)
        webFunctionValue(a[1])({});
    pageDidBecomeReady();
    NotificationCenter::defaultCenter().post(QStringLiteral("webAppPageIsReady"), nullptr,
                                             QVariantMap{{QStringLiteral("fileName"), fileName()}});
    postWebNotification(QStringLiteral("webAppPageIsReady"));
}

void MGNAppController::openLinkOutsideFolder(const QUrl& url)
{
    const QVariantMap info{{QStringLiteral("type"), QStringLiteral("modal")},
                           {QStringLiteral("urlType"), QStringLiteral("url")}};
    showPage({url.toString(QUrl::FullyEncoded), info, QVariantMap()});
}

void MGNAppController::showPage(const QVariantList& a)
{
    if (m_isWaitingToOpenNewPage)
        return;
    const QString name = a.value(0).metaType() == QMetaType::fromType<QString>() ? a.value(0).toString() : QString();
    if (name.isEmpty())
        return;
    QVariantMap transitionInfo = a.value(1).toMap();
    const QVariantMap pageOptions = a.value(2).toMap();
    if (!m_notificationName.isEmpty())
        transitionInfo.insert(QStringLiteral("parentNotificationName"), m_notificationName);
    if (name == QLatin1String("reader")) {
        if (!webapp::openInReader(pageOptions.value(QStringLiteral("item")).toMap(), pageOptions.value(QStringLiteral("context")))) {
            postNotification(QStringLiteral("app.childPageWillClose"), QVariantMap(), false);
            return;
        }
        m_resuming = true;
    } else {
        auto controller = webapp::viewControllerNamed(name, pageOptions, transitionInfo);
        if (auto next = std::dynamic_pointer_cast<MGNAppController>(controller)) {
            next->setBaseURL(baseURL());
            next->setPreviousController(sharedAs<WebAppController>());
        }
        if (controller)
            showController(controller, transitionInfo);
    }
    TransientErrorView::hideVisibleTransientView();
    m_isWaitingToOpenNewPage = true;
    // Weakly: a page closed before this runs goes at once. A pending call that held it would keep the page and
    // its web view past the application's end (the delayed calls of a quitting program never run), where the
    // engine, shutting down under a live page, makes it a new render widget after the scene graph is gone.
    std::weak_ptr<MGNAppController> self = sharedAs<MGNAppController>();
    performAfter(5.0, [self] {
        if (auto s = self.lock())
            s->m_isWaitingToOpenNewPage = false;
    });
}

namespace {
// A popover's ends: a touch outside asks the page inside to close itself (it decides how); once the popover is
// gone the opening page runs its deferred work.
class PopoverEnds : public ui::PopoverDelegate {
public:
    PopoverEnds(std::weak_ptr<MGNAppController> host, std::weak_ptr<ui::NavigationController> wrapper)
        : m_host(std::move(host)), m_wrapper(std::move(wrapper))
    {
    }
    bool popoverControllerShouldDismissPopover(ui::Popover*) override
    {
        if (auto wrapper = m_wrapper.lock())
            if (auto page = std::dynamic_pointer_cast<MGNAppController>(wrapper->topViewController()))
                page->evaluateJavaScriptCommand(QStringLiteral("app.closePage()"));
        return false;
    }
    void popoverControllerDidDismissPopover(ui::Popover*) override
    {
        if (auto host = m_host.lock())
            host->popoverDidDismiss();
    }

private:
    std::weak_ptr<MGNAppController> m_host;
    std::weak_ptr<ui::NavigationController> m_wrapper;
};
} // namespace

void MGNAppController::popoverDidDismiss()
{
    performReappearCallbacks();
    // Let go on a later turn: the popover may still be finishing its own dismissal.
    auto popover = std::move(m_popover);
    auto delegate = std::move(m_popoverDelegate);
    dispatchMain([popover, delegate] {});
}

void MGNAppController::showController(const std::shared_ptr<ui::ViewController>& controller, const QVariantMap& info)
{
    if (!controller)
        return;
    ui::ViewController* presenter = this;
    while (auto presented = presenter->presentedViewController())
        presenter = presented.get();
    ui::NavigationController* nav = dynamic_cast<ui::NavigationController*>(presenter);
    if (!nav)
        nav = presenter->navigationController();
    const bool animated = info.contains(QStringLiteral("animated")) ? boolValue(info.value(QStringLiteral("animated"))) : true;
    const QString type = info.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("navigation") && nav) {
        if (auto host = std::dynamic_pointer_cast<MGNAppController>(controller))
            if (auto top = topToolbar())
                host->setParentTitle(top->title());
        nav->pushViewController(controller, animated);
        m_resuming = true;
    } else if (type == QLatin1String("popover") && webView()) {
        auto wrapper = std::make_shared<MGNNavigationController>();
        wrapper->setNavigationBarHidden(true, false);
        wrapper->pushViewController(controller, false);
        const QVariantMap r = info.value(QStringLiteral("targetRect")).toMap();
        const QVariantMap size = info.value(QStringLiteral("size")).toMap();
        const ui::Size contentSize(doubleValue(size.value(QStringLiteral("width"))), doubleValue(size.value(QStringLiteral("height"))));
        wrapper->view()->setFrame(ui::Rect(ui::Point(), contentSize));
        auto popover = std::make_shared<ui::Popover>(wrapper);
        popover->setPopoverContentSize(contentSize);
        m_popoverDelegate = std::make_shared<PopoverEnds>(sharedAs<MGNAppController>(), wrapper);
        popover->setDelegate(m_popoverDelegate);
        // The page inside knows its popover (weakly: the popover holds the page).
        controller->setAssociatedValue(QStringLiteral("mgnPopover"), std::weak_ptr<ui::Popover>(popover));
        m_popover = popover;
        popover->presentPopoverFromRect(ui::Rect(doubleValue(r.value(QStringLiteral("x"))), doubleValue(r.value(QStringLiteral("y"))),
                                                 doubleValue(r.value(QStringLiteral("width"))), doubleValue(r.value(QStringLiteral("height")))),
                                        webView().get(), ui::PopoverArrowDirectionAny, animated);
        m_resuming = false;
    } else if (type == QLatin1String("modal")) {
        auto wrapper = std::make_shared<MGNNavigationController>();
        wrapper->setNavigationBarHidden(true, false);
        wrapper->pushViewController(controller, false);
        const bool tablet = ui::Device::current().isTablet();
        const bool sheet = tablet && !boolValue(info.value(QStringLiteral("fullscreen")));
        if (sheet)
            wrapper->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
        std::weak_ptr<MGNAppController> self = sharedAs<MGNAppController>();
        (nav ? static_cast<ui::ViewController*>(nav) : presenter)->presentViewController(wrapper, animated, [self, sheet] {
            // A sheet leaves this page in view, so it never disappears and reappears (which ends the wait for the
            // new page): once the sheet is up, the page may open the next one (after the sheet is closed, a
            // touch on the list must not be dropped). On a later turn: showPage marks the wait after this call.
            if (sheet)
                nextTurn([self] {
                    if (auto s = self.lock())
                        s->m_isWaitingToOpenNewPage = false;
                });
        });
        m_resuming = type == QLatin1String("modal");
    } else {
        m_resuming = false;
    }
}

void MGNAppController::updateViewIfFetching()
{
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
    m_freezeImageView->setImage(nullptr);
}

QString MGNAppController::parentTitle() const
{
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
    scroll->setContentOffset(scroll->contentOffset(), false);
    evaluateJavaScriptCommand(QStringLiteral("$(document).scroll()"));
}

void MGNAppController::loadImagesForWeb(const QVariantList& descriptions)
{
    std::thread([descriptions] {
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
        // The thumbnail service takes its requests on the main thread.
        dispatchMain([requests] {
            for (const ImageRequestPtr& r : requests)
                ImageCache::mainCache()->makeImageRequest(r);
        });
    }).detach();
}

void MGNAppController::performApiRequest(const QVariantMap& request)
{
    const QVariantMap data = request.value(QStringLiteral("data")).toMap();
    const WebFunction onSuccess = webFunctionValue(request.value(QStringLiteral("onSuccess")));
    const WebFunction onError = webFunctionValue(request.value(QStringLiteral("onError")));
    const WebFunction onComplete = webFunctionValue(request.value(QStringLiteral("onComplete")));
    const QString rId = request.value(QStringLiteral("rId")).toString();
    const bool login = intValue(data.value(QStringLiteral("authRequired"))) == 1;
    if (login && !STWUser::loggedInUser()->isLoggedIn()) {
        // Signed out under the page: the user is told and signed out; the page hears nothing back. "Get Help"
        // mails support what the page asked for and who was signed in.
        const QString endPoint = data.value(QStringLiteral("endPoint")).toString();
        dispatchMain([endPoint] {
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
            const QStringList lines = webapp::supportLines(STWUser::loggedInUser()->username(),
                                                           {QStringLiteral("Debug Info: %1").arg(endPoint)});
            mgn::setCallback(*alert, [helpIndex, lines](ui::AlertView&, int index) {
                if (index == helpIndex)
                    webapp::presentSupportMail(QStringLiteral("Stowly logged me out"), lines);
            });
            alert->show();
            appDelegate()->logout();
        });
        return;
    }
    const QVariant showErrors = data.value(QStringLiteral("showErrors"));
    const int level = showErrors.toString() == QLatin1String("majorOnly") ? 2 : intValue(showErrors) == 1 ? 1 : 0;
    QString name = data.value(QStringLiteral("name")).toString();
    if (name.isEmpty())
        name = QStringLiteral("connect to Stowly");
    QString params;
    const QVariant p = data.value(QStringLiteral("params"));
    if (p.metaType() == QMetaType::fromType<QVariantMap>()) {
        QStringList fields;
        const QVariantMap map = p.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            fields << percentEscape(it.key()) + QLatin1Char('=') + percentEscape(stringValue(it.value()));
        params = fields.join(QLatin1Char('&'));
    } else {
        params = stringValue(p);
    }
    const QString endPoint = data.value(QStringLiteral("endPoint")).toString();
    const bool waitForSend = boolValue(data.value(QStringLiteral("waitForSend")));
    // The call is made on a thread of its own; its reply comes back on the request's thread and reaches the
    // page through the callbacks, which evaluate on the main thread.
    std::thread([=] {
        APIRequestPtr call = APIRequest::initWithMethod(endPoint, login, params, name, level, [=](const APIRequestPtr& r) {
            if (r && r->success()) {
                QVariantMap reply = r->JSONResponse();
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
                reply.insert(QStringLiteral("list"), list);
                onSuccess({reply});
            } else {
                onError({appDelegate()->connected() ? QStringLiteral("unknown") : QStringLiteral("offline")});
            }
            onComplete({});
        });
        if (!rId.isEmpty())
            call->linkWithIdentifier(rId);
        if (waitForSend) {
            DataOperationQueue::mainQueue()->waitUntilAllOperationsAreFinished();
            dispatchMain([call] { Sync::mainDelegate()->whenSendEnds([call] { call->start(); }); });
            return;
        }
        dispatchMain([call] { call->start(); });
    }).detach();
}
