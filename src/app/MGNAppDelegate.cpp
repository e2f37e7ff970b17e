#include "app/MGNAppDelegate.h"

#include "account/STWFacebookAvatarService.h"

#include "app/BrowserRoutes.h"
#include "app/FriendsRoutes.h"
#include "app/STW3rdPartyApp.h"
#include "app/STWAuthorizationController.h"
#include "app/STWRouter.h"
#include "app/STWSplashScreenViewController.h"
#include "app/UpdateBadgeOperation.h"
#include "app/ScreenDevice.h"

#include "data/DataOperationQueue.h"
#include "data/extras/AppSettings.h"
#include "screens/FixedPositionProblem.h"
#include "data/extras/BundleHelpers.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/DeviceHelpers.h"
#include "data/list/Item.h"
#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "data/sync/STWAuthorizationGate.h"
#include "data/sync/STWTracker.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "offline/AppCache.h"
#include "offline/OfflineQueue.h"
#include "offline/OfflineQueueServices.h"
#include "offline/OfflineScreenServices.h"
#include "offline/TwitterAccountStore.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/services/UrlOpener.h"
#include "platform/sheets/AccountAccessPrompt.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Color.h"
#include "platform/ui/Screen.h"
#include "platform/web/EngineWebPage.h"
#include "reader/Reader.h"
#include "screens/ErrorView.h"
#include "screens/STWAppDetector.h"
#include "screens/ImageAdditions.h"
#include "screens/MGNDefaultView.h"
#include "screens/MGNNavigationController.h"
#include "screens/MGNStatusBar.h"
#include "screens/MGNViewController.h"
#include "screens/TransientErrorView.h"
#include "screens/VorodIvevor.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYOfflineQueue.h"
#include "sharing/core/RLYSharer.h"
#include "sharing/ui/RLYIndicatorSharedDelegate.h"
#include "sharing/ui/RLYFormController.h"
#include "sharing/ui/STWSharingPickerViewController.h"
#include "sharing/sharers/RLYActionSharers.h"
#include "sharing/sharers/RLYEvernote.h"
#include "sharing/sharers/RLYFacebook.h"
#include "sharing/sharers/RLYBookmarkSharers.h"
#include "sharing/sharers/RLYSocialSharer.h"
#include "sharing/sharers/RLYTemplateSharers.h"
#include "sharing/sharers/RLYWebSignInSharers.h"
#include "webapp/MGNAppController.h"
#include "webapp/STWJSONListViewController.h"
#include "webapp/SupportMail.h"
#include "webapp/STWUpgradedController.h"
#include "webapp/WebAppRouting.h"
#include "friends/STWMailComposeViewController.h"
#include "friends/STWSendToFriendRegistration.h"
#include "friends/STWShareViewController.h"

#include <QUrlQuery>

#include <climits>

namespace {

// The status window, above the main window while the custom status bar shows: a touch on the bar is a touch on
// the status-bar area, which the main window hears of as such (a tap there is announced).
class StatusWindow : public ui::Window {
public:
    StatusWindow(const ui::Rect& frame, std::weak_ptr<VorodIvevor> main) : ui::Window(frame), m_main(std::move(main)) {}
    void sendEvent(const ui::Event& event) override
    {
        if (auto main = m_main.lock())
            for (const auto& touch : event.allTouches())
                if (touch->phase() == ui::TouchPhase::Began || touch->phase() == ui::TouchPhase::Ended) {
                    main->statusBarTouched(touch->phase(), convertPointToWindow(touch->locationInWindow(), main.get()));
                    break;
                }
        ui::Window::sendEvent(event);
    }

private:
    std::weak_ptr<VorodIvevor> m_main;
};

UserDefaults& userDefaults()
{
    return UserDefaults::standardUserDefaults();
}

bool isSignedIn()
{
    return STWUser::loggedInUser()->isLoggedIn();
}

// A navigation controller with its bar hidden around `root`.
std::shared_ptr<MGNNavigationController> barlessNavigation(const std::shared_ptr<ui::ViewController>& root)
{
    auto nav = std::make_shared<MGNNavigationController>(root);
    nav->setNavigationBarHidden(true, false);
    return nav;
}

} // namespace

std::function<bool(const QUrl&)>& MGNAppDelegate::facebookAvatarSignOn()
{
    static std::function<bool(const QUrl&)> handler;
    return handler;
}

void MGNAppDelegate::setFacebookAvatarSignOn(std::function<bool(const QUrl&)> handler)
{
    facebookAvatarSignOn() = std::move(handler);
}

MGNAppDelegate::MGNAppDelegate() = default;

MGNAppDelegate::~MGNAppDelegate()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // The screens go with the delegate that showed them; the shared reader among them, which would otherwise
    // outlive it in no window and be the next delegate's reader (a test process launches one after another).
    dropScreens();
    Reader::releaseIfNotInUse();
    if (m_verifyAccountWait)
        NotificationCenter::defaultCenter().removeObserver(*m_verifyAccountWait);
    for (const auto& w : {std::static_pointer_cast<ui::Window>(m_window), m_statusWindow, m_darkWindow})
        if (w)
            w->setHidden(true);
}

// ---- launch --------------------------------------------------------------------------------------------------------

void MGNAppDelegate::applicationDidFinishLaunching()
{
    // The data and offline layers see the device the program runs as, and the offline store, its download
    // queue and thumbnails serve the list.
    DeviceServices::setShared(std::make_shared<ScreenDevice>());
    OfflineQueueServices::install();
    // URLs of the application's own schemes (from a second start, another program or the program itself) reach
    // openURL only once the platform knows the schemes as the application's.
    for (const QString& scheme : STWOpenURLHandler::ownSchemes())
        UrlOpener::registerOwnScheme(scheme);
    UserDefaults& d = userDefaults();
    // A password kept in the defaults by an old version moves to the keychain.
    const QString legacy = d.stringForKey(QStringLiteral("password"));
    if (!legacy.isEmpty()) {
        STWUser::loggedInUser()->setLegacyPassword(legacy);
        d.removeObjectForKey(QStringLiteral("password"));
    }
    if (!d.hasKey(QStringLiteral("pageFlipping")))
        d.setObject(true, QStringLiteral("pageFlipping"));
    d.synchronize();
    CrashReporter& reporter = CrashReporter::sharedManager();
    reporter.configureWithIdentifier(stringValue(AppSettings::value(QStringLiteral("MGNHockeyID"))), this);
    reporter.setShowAlwaysButton(true);
    reporter.startManager();
    qCInfo(lcApp).noquote() << "Stowly 3: Version" << appShortVersion();

    AppCache* cache = AppCache::mainCache();
    cache->reset();
    cache->setBaseURL(webAppFolder());
    // Every scroll view's offset passes the guard from here on: the reader and the pages lock scrolling and
    // refuse an offset through it.
    FixedPositionProblem::install();

    const ui::Rect screen(ui::Point(), ui::Device::current().screenSize());
    const ui::Rect statusFrame = ui::Application::sharedApplication().statusBarFrame();
    // The status-bar area follows the interface orientation: the custom bar is laid out again after a turn.
    NotificationCenter::defaultCenter().addObserver(this, UIApplicationDidChangeStatusBarOrientationNotification, nullptr,
                                                    [this](const Notification&) { layoutStatusBar(); });

    m_window = std::make_shared<VorodIvevor>(screen);
    m_statusWindow = std::make_shared<StatusWindow>(statusFrame, m_window);
    m_statusWindow->setWindowLevel(ui::WindowLevelStatusBar + 1);
    m_statusWindow->setBackgroundColor(ui::Color::clear());
    m_statusWindow->setOpaque(false);
    m_statusWindow->setHidden(true);
    m_statusWindow->setClipsToBounds(true);
    m_darkWindow = std::make_shared<ui::Window>(screen);
    m_darkWindow->setWindowLevel(ui::WindowLevelStatusBar + 2);
    m_darkWindow->setBackgroundColor(ui::Color::black());
    m_darkWindow->setOpaque(false);
    m_darkWindow->setUserInteractionEnabled(false);
    m_darkWindow->setClipsToBounds(true);
    m_darkWindow->setAlpha(0);
    m_darkWindow->setHidden(false);
    // The program's screen has no system status bar over it (the screens start at its top edge): the status bar
    // is hidden, so no screen leaves room for one or parks a bar behind it.
    ui::Application::sharedApplication().setStatusBarHidden(true);

    m_window->setBackgroundColor(ui::Color::clear());
    m_window->setOpaque(false);
    m_navigationController = std::make_shared<MGNNavigationController>();
    m_navigationController->setNavigationBarHidden(true, false);
    m_window->setRootViewController(m_navigationController);
    m_window->makeKeyAndVisible();
    // Sharing screens are presented from the root navigation controller.
    RLYHelper::setRootViewController(m_navigationController);

    installServices();
    // Items the list asks to open go to the shared reader.
    webapp::setReaderOpener([](const QVariantMap& item, const QVariant& context) -> bool {
        std::optional<QVariantMap> cxt;
        if (context.isValid() && !isNullValue(context))
            cxt = context.toMap();
        return Reader::mainReader()->showWithItem(std::make_shared<Item>(item), true, cxt);
    });
    // The sharers the menu and the picker offer, known by name (the offline replay makes them by name too); the
    // reader's report link starts the report. The share buttons (the reader's, its selection's and the list's
    // rows') open the share picker for the item from the tapped rectangle; the list page hears the outcome of
    // that share alone.
    registerActionSharers();
    registerBookmarkSharers();
    registerTemplateSharers();
    registerComposerSharers();
    registerWebSignInSharers();
    // Send to Friend: its sharer and composer; after a first share the composer shows the avatar page, whose
    // "Choose Photo" shows only while the router has the photo picker.
    registerSendToFriend();
    STWMailComposeViewController::setAvatarPageFactory([] {
        STWRouter& router = STWRouter::sharedRouter();
        const bool canChoose = router.hasNativeScreen(QStringLiteral("avatar-picker"));
        return router.viewControllerNamed(QStringLiteral("walkthrough-avatar.html"),
                                          {{QStringLiteral("singlePage"), true},
                                           {QStringLiteral("canChoosePhoto"), canChoose}},
                                          {});
    });
    // The sharers' login and share forms.
    registerFormFactory();
    // Sharing screens come up over the reader while it shows, over the application's own screens otherwise.
    Reader::setSharingRootHandler([weak = weak_from_this()](const std::shared_ptr<ui::ViewController>& root) {
        if (root) {
            RLYHelper::setRootViewController(root);
        } else if (auto self = std::static_pointer_cast<MGNAppDelegate>(weak.lock())) {
            RLYHelper::setRootViewController(self->m_navigationController);
        }
    });
    Reader::setSharePresenter([](Reader& reader, const std::shared_ptr<RLYItem>& item, const ui::Rect& from) {
        return STWSharingPickerViewController::showForItem(item, from, reader.sharedAs<ui::ViewController>(),
                                                           nullptr) != nullptr;
    });
    // The selection's "Share" on a saved item: the share sheet, presented over the reader, the selection as quote.
    Reader::setSelectionSharePresenter([](Reader& reader, const ItemPtr& item, const QString& quote) {
        auto sheet = STWShareViewController::initWithItem(item);
        sheet->setQuotedText(quote);
        reader.presentViewController(sheet, true);
        return true;
    });
    webapp::setSharePresenter([](ui::ViewController& host, const QVariantMap& item, const QRectF& rect,
                                 webapp::ShareAnswer answer) {
        auto sharing = std::make_shared<Item>(item)->shareItem();
        if (!sharing)
            return false;
        return STWSharingPickerViewController::showForItem(
                   sharing, ui::Rect(rect.x(), rect.y(), rect.width(), rect.height()),
                   host.sharedAs<ui::ViewController>(), std::move(answer)) != nullptr;
    });
    // The reader's full screen hides the status bar through this delegate, so the custom bar goes with it.
    std::weak_ptr<STWAppDelegate> weak = weak_from_this();
    Reader::setStatusBarHandler([weak](bool hidden, ui::StatusBarAnimation animation) {
        if (auto self = std::static_pointer_cast<MGNAppDelegate>(weak.lock()))
            self->setStatusBarHidden(hidden, animation);
        else
            ui::Application::sharedApplication().setStatusBarHidden(hidden, animation);
    });
    // The reader's help and subscription pages open over it, made by the router.
    Reader::setShowPageHandler([](const QString& name, const QVariantMap& options, std::function<void()> whenClosed) {
        auto screen = std::dynamic_pointer_cast<MGNViewController>(
            STWRouter::sharedRouter().viewControllerNamed(name, options, {}));
        if (!screen)
            return;
        if (auto host = std::dynamic_pointer_cast<MGNAppController>(screen))
            host->setWhenClosed(std::move(whenClosed));
        screen->showModal();
    });

    showDefaultView();
    STWAppDelegate::applicationDidFinishLaunching();
}

namespace {

// The shared prompts with screens: a prompt is an alert with its title, message and "OK" (failed sign-ins
// report through it); activity and completed messages show on the heads-up display.
class AlertSharedDelegate : public RLYIndicatorSharedDelegate {
public:
    void showPromptTitled(const QString& title, const QString& message) override
    {
        RLYIndicatorSharedDelegate::showPromptTitled(title, message);
        dispatchMain([title, message] {
            auto alert = std::make_shared<ui::AlertView>(title, message, nullptr, QStringLiteral("OK"));
            alert->show();
        });
    }
};

// The offline queue's view of the custom status bar: the delegate's bar, once made. The rest stays as the
// headless services answer it.
class StatusBarOfflineScreens : public HeadlessOfflineScreenServices {
public:
    explicit StatusBarOfflineScreens(std::weak_ptr<STWAppDelegate> owner) : m_owner(std::move(owner)) {}
    bool hasStatusBar() override { return bar() != nullptr; }
    STWStatusBarDelegate* statusBarDelegate() override
    {
        MGNStatusBar* b = bar();
        return b ? b->delegate() : nullptr;
    }
    void setStatusBarDelegate(STWStatusBarDelegate* delegate) override
    {
        if (MGNStatusBar* b = bar())
            b->setDelegate(delegate);
    }
    void statusBarQueueUpdated() override
    {
        if (MGNStatusBar* b = bar())
            b->queueUpdated();
    }

private:
    MGNStatusBar* bar() const
    {
        auto owner = m_owner.lock();
        return owner ? owner->statusBar() : nullptr;
    }
    std::weak_ptr<STWAppDelegate> m_owner;
};

} // namespace

void MGNAppDelegate::recordFinishedShare(const void* sharer)
{
    // The sharer that finished is still among the running shares while its outcome is announced.
    for (const auto& running : RLYSharer::runningShares()) {
        if (running.get() != sharer)
            continue;
        const std::shared_ptr<RLYItem> item = running->item();
        if (!item)
            return;
        Url url = item->URL();
        const QVariant original = item->customValueForKey(QStringLiteral("originalUrl"));
        if (original.typeId() == QMetaType::QString && !original.toString().isEmpty())
            if (const Url longUrl(original.toString()); longUrl.isValid())
                url = longUrl;
        if (url.isValid())
            Sync::mainDelegate()->shared(url, running->sharerId());
        return;
    }
}

void MGNAppDelegate::installServices()
{
    // Page names reach the router, which knows the browser's screens too.
    STWRouter::install();
    installBrowserRoutes(STWRouter::sharedRouter());
    installFriendsRoutes(STWRouter::sharedRouter());
    STWSharedDelegate::setMainDelegate(std::make_shared<AlertSharedDelegate>());
    TwitterAccountStore::setShared(std::make_shared<SystemTwitterAccountStore>());
    sheets::installAccountAccessPrompt();
    // The progress sources reach the custom status bar: the offline queue through its screen services, the
    // sync engine's first fetch through its hook (on the main thread, where the bar lives).
    std::weak_ptr<STWAppDelegate> weak = weak_from_this();
    OfflineScreenServices::setShared(std::make_shared<StatusBarOfflineScreens>(weak));
    Sync::setStatusBarQueueUpdatedHook([weak] {
        auto update = [weak] {
            auto self = weak.lock();
            if (MGNStatusBar* bar = self ? self->statusBar() : nullptr)
                bar->queueUpdated();
        };
        if (isMainThread())
            update();
        else
            dispatchMain(update);
    });

    // Another app's authorization request replaces any under way; the flow ends the program through `exit`.
    urls.setListHostProvider([this] { return webApp(); });
    urls.setAuthorizationRequestHandler([](const QString& requestToken, const QUrl& redirectURL) {
        STWAuthorizationController::showWithRequestToken(requestToken, redirectURL);
    });
    // The callback's state is checked against the exchange this application started.
    urls.setReverseAuthorizationHandler([](const QUrl& url) {
        if (!STW3rdPartyApp::handleReverseCallback(url))
            qCWarning(lcApp) << "A reverse authorization answer for no exchange of ours was ignored";
    });
    // Facebook's sign-on return: to the avatar source waiting for it, else to the Facebook sharer, which stores
    // the token and goes on with the share that waited for the sign-on.
    urls.setFacebookAppId(RLYFacebook::appId());
    setFacebookAvatarSignOn(&STWFacebookAvatarService::handleSignOnURL);
    // Evernote's return ends the page of the share waiting for it.
    urls.setEvernoteConsumerKey(RLYEvernote::consumerKey());
    urls.setSignOnHandler([](const STWIncomingURL& incoming) {
        if (incoming.kind == STWIncomingURL::Kind::EvernoteSignOn) {
            if (!RLYEvernote::handleSignOnURL(incoming.url))
                qCInfo(lcApp) << "an Evernote return for no sign-in under way was ignored";
            return;
        }
        if (incoming.kind != STWIncomingURL::Kind::FacebookSignOn) {
            qCInfo(lcApp) << "a sign-on return arrived but no sign-on is waiting for it";
            return;
        }
        if (const auto& avatar = facebookAvatarSignOn(); avatar && avatar(incoming.url))
            return;
        if (!RLYFacebook::handleSignOnURL(incoming.url))
            qCInfo(lcApp) << "a Facebook return that is no sign-on was ignored";
    });
    std::weak_ptr<bool> alive = m_alive;
    STWAuthorizationController::setExitHandler([this, alive] {
        if (alive.lock())
            exit();
    });

    // Sharing: the settings row signs out of every sharing service; a finished share is recorded with the
    // server, as the original URL when the sharer shortened it.
    STWJSONListViewController::setLogoutOfShareServices([] { RLYHelper::logoutOfAll(); });
    NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(kRLYSendDidFinishNotification), nullptr,
                                                    [](const Notification& n) { recordFinishedShare(n.object); });

    push.setItemOpener([](const std::shared_ptr<Item>& item, const QVariantMap& context) {
        Reader::mainReader()->showWithItem(item, false, context);
    });
    push.setOverlayHandler([this](bool shown) {
        if (shown)
            showDefaultView();
        else
            hideDefaultView();
    });
    push.setListBootedQuery([this] { return m_webApp && m_webApp->bootstrapFinished(); });
    clipboard.setTopViewControllerProvider([this] { return topScreen(); });
}

bool MGNAppDelegate::openURL(const QUrl& url, const QString& sourceApplication, const QVariant& annotation)
{
    return urls.openURL(url, sourceApplication, annotation);
}

OperationQueue* MGNAppDelegate::authorizationRequestQueue()
{
    return STWAuthorizationController::requestQueue();
}

void MGNAppDelegate::showUpgradedPage()
{
    STWUpgradedController::show({});
}

void MGNAppDelegate::finishInit()
{
    NotificationCenter::defaultCenter().addObserver(this, kReachabilityChangedNotification, nullptr,
                                                    [this](const Notification& n) { reachabilityChanged(n); });
    Reachability::reachabilityForInternetConnection()->startNotifier();
    STWAppDelegate::finishInit();

    dropContradictingRotationLock();
    if (isSignedIn() && connected() && userDefaults().stringForKey(QStringLiteral("uid")).size() <= 9)
        requestUserId();
    attemptToRegisterForPushNotifications();
}

void MGNAppDelegate::requestUserId()
{
    // The hash is a fixed value the server expects; like every key it lives in the settings file.
    const QString hash = AppSettings::string(QStringLiteral("GetUserHash"));
    if (hash.isEmpty()) {
        qCWarning(lcApp) << "The settings file holds no GetUserHash; the user id is not asked for";
        return;
    }
    const QString params = QStringLiteral("hash=") + QString::fromLatin1(QUrl::toPercentEncoding(hash));
    Sync::mainDelegate()->request(QStringLiteral("getuser"), true, params, QStringLiteral("updating Stowly"), 0,
                                  [](const APIRequestPtr& request) {
                                      if (!request->success())
                                          return;
                                      const QVariant user = request->JSONResponse().value(QStringLiteral("user"));
                                      const QVariant uid = user.toMap().value(QStringLiteral("user_id"));
                                      const QString text = isNullValue(uid) ? QString() : stringValue(uid);
                                      if (!text.isEmpty())
                                          UserDefaults::standardUserDefaults().setObject(text, QStringLiteral("uid"));
                                  });
}

void MGNAppDelegate::afterFullyLoaded()
{
    STWAppDelegate::afterFullyLoaded();
    // Shares queued while offline go now, and again shortly after each time the network comes back.
    RLYOfflineQueue::startFlushing();
    if (m_justUpgraded) {
        m_justUpgraded = false;
        upgradePagePending = true;
    }
}

void MGNAppDelegate::checkUpgradePath()
{
    if (UpgradeWork::forPreviousVersion(userDefaults().stringForKey(QStringLiteral("version"))).reseedSharingFavourites) {
        const QVariantMap current = RLY::favoriteSharersByDateForType(1);
        qint64 lowest = INT_MAX;
        for (auto it = current.cbegin(); it != current.cend(); ++it)
            lowest = std::min<qint64>(lowest, it.value().toLongLong());
        QVariantMap favourites;
        int step = 1;
        for (const char* id : {"RLYTwitter", "RLYSocialTwitter", "RLYFacebook", "RLYSocialFacebook", "MGNEvernote",
                               "RLYSafari", "RLYBuffer"})
            favourites.insert(QLatin1String(id), lowest - step++);
        for (auto it = current.cbegin(); it != current.cend(); ++it)
            favourites.insert(it.key(), it.value());
        favourites.insert(QStringLiteral("RLYMail"), INT_MIN + 2);
        favourites.insert(QStringLiteral("RLYMGNMail"), INT_MIN + 1);
        RLY::setFavorites(favourites, 1);
    }
    STWAppDelegate::checkUpgradePath();
}

void MGNAppDelegate::reachabilityChanged(const Notification& notification)
{
    STWAppDelegate::reachabilityChanged(notification);
    if (notification.object == Reachability::reachabilityForInternetConnection())
        OfflineQueue::mainQueue()->shouldCheckNetwork();
}

Url MGNAppDelegate::webAppFolder() const
{
    return Url::fromLocalFile(AppCache::shippedFolder() + QLatin1Char('/'));
}

bool MGNAppDelegate::webAppFilesUpdating() const
{
    return AppCache::mainCache()->updating();
}

// ---- start view ----------------------------------------------------------------------------------------------------

QString MGNAppDelegate::setupPageName()
{
    return isPadDevice() ? QStringLiteral("splash-tablet.html") : QStringLiteral("login.html");
}

void MGNAppDelegate::showStartView()
{
    STWUser* user = STWUser::loggedInUser();
    if (!user->isLoggedIn() && user->hasNSNullUsername()) {
        logout();
        return;
    }
    AppCache* cache = AppCache::mainCache();
    if (!cache->isInstalled() && !cache->baseURL().isValid())
        return;
    // The launch overlay stays until the start page is ready: the page host, the first-run screen and the
    // approval page each take it away when they are.
    if (!user->isLoggedIn() && user->legacyPassword().isEmpty()) {
        showSetup();
        return;
    }
    if (!userDefaults().boolForKey(QStringLiteral("haveSeenSharingTour"))) {
        showStowlyTour();
        if (!isPadDevice())
            return;
    }
    // The old list host itself goes, wherever it is in the stack.
    if (m_webApp) {
        m_webApp->removeNotifications();
        std::vector<std::shared_ptr<ui::ViewController>> stack = m_navigationController->viewControllers();
        std::erase(stack, std::static_pointer_cast<ui::ViewController>(m_webApp));
        m_navigationController->setViewControllers(stack, false);
        m_webApp.reset();
    }
    auto host = MGNViewController::make<MGNAppController>();
    m_webApp = host;
    host->setBaseURL(cache->baseURL());
    host->setEnableInfiniteScroll(true);
    m_navigationController->pushViewController(host, false);
    host->loadFileNamed(QStringLiteral("mobile.html"));

    // A link that came before the list existed reaches it once its page booted.
    std::weak_ptr<MGNAppController> weak = host;
    host->setPostBootstrapFunction([this, weak](const QVariantList&) {
        if (auto h = weak.lock())
            urls.deliverLaunchedURL(*h);
    });

    auto previous = std::make_shared<WebAppHostServices::PageCallback>(host->postReadyFunction());
    host->setPostReadyFunction([this, previous](const QVariantList& arguments) {
        if (upgradePagePending) {
            upgradePagePending = false;
            showUpgradedPage();
        } else if (push.openedPushNotificationItemID().isValid() && connected()) {
            showOpenedPushNotification();
        } else {
            checkPasteboardForURL();
        }
        if (*previous) {
            auto run = std::move(*previous);
            *previous = nullptr;
            run(arguments);
        }
    });
    m_hasInit = true;
}

void MGNAppDelegate::appCacheUpdateCompleted()
{
    STWAppDelegate::appCacheUpdateCompleted();
    if (m_isWaitingForAppCache) {
        m_isWaitingForForcedAppCacheUpdate = false;
        m_isWaitingForAppCache = false;
        showStartView();
    } else if (m_isWaitingForForcedAppCacheUpdate) {
        m_isWaitingForForcedAppCacheUpdate = false;
        showStartView();
    }
}

void MGNAppDelegate::showSetup()
{
    if (STWAuthorizationGate::sharedGate()->isAuthorizing3rdPartyApp())
        return;
    STWAppDelegate::showSetup();
    const QString page = setupPageName();
    std::shared_ptr<ui::ViewController> screen = webapp::viewControllerNamed(page, {}, {});
    if (auto host = std::dynamic_pointer_cast<MGNAppController>(screen); host && isPadDevice()) {
        host->setBaseURL(AppCache::mainCache()->baseURL());
        host->setPageOptions({{QStringLiteral("pageToLaunch"), QStringLiteral("login.html")}});
    }
    if (!screen) {
        // Nothing will become ready to take the overlay away.
        qCWarning(lcApp).noquote() << "No first-run screen for" << page;
        hideDefaultView();
        return;
    }
    // The wrapper takes the screen's own presentation (the sign-in screen is a form sheet on tablets).
    auto nav = barlessNavigation(screen);
    nav->setModalPresentationStyle(screen->modalPresentationStyle());
    if (auto top = topNavController())
        top->presentViewController(nav, false);
    m_hasInit = true;
}

void MGNAppDelegate::showStowlyTour()
{
    clipboard.setBlocked(true);
    if (!m_observingTour) {
        m_observingTour = true;
        NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("webAppPageIsReady"), nullptr,
                                                        [this](const Notification& n) { updateTourReady(n); });
    }
    auto tour = MGNViewController::make<MGNAppController>();
    tour->setBaseURL(AppCache::mainCache()->baseURL());
    if (isPadDevice()) {
        tour->setPageOptions({{QStringLiteral("pageToLaunch"), QStringLiteral("walkthrough-updateTour.html")}});
        tour->loadFileNamed(QStringLiteral("splash-tablet.html"));
    } else {
        tour->loadFileNamed(QStringLiteral("walkthrough-updateTour.html"));
    }
    m_navigationController->presentViewController(barlessNavigation(tour), m_hasInit);
    m_hasInit = true;
    userDefaults().setObject(true, QStringLiteral("haveSeenSharingTour"));
}

void MGNAppDelegate::updateTourReady(const Notification& notification)
{
    if (stringValue(notification.userInfo.value(QStringLiteral("fileName"))) != QLatin1String("walkthrough-updateTour.html")
        || isPadDevice())
        return;
    NotificationCenter::defaultCenter().removeObserver(this, QStringLiteral("webAppPageIsReady"));
    m_observingTour = false;
    showStartView();
}

bool MGNAppDelegate::isVisibleViewWebControllerNamed(const QString& fileName)
{
    std::shared_ptr<ui::ViewController> top = topNavController();
    if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(top))
        top = nav->visibleViewController();
    auto host = std::dynamic_pointer_cast<WebAppController>(top);
    return host && host->fileName() == fileName;
}

void MGNAppDelegate::showVerifyAccountScreen()
{
    if (!isMainThread()) {
        // Handed to the main thread without waiting: the caller may be a request whose completion needs main.
        std::weak_ptr<STWAppDelegate> weak = weak_from_this();
        dispatchMain([weak] {
            if (auto self = weak.lock())
                self->showVerifyAccountScreen();
        });
        return;
    }
    const QString page = QStringLiteral("login-verify-mobile.html");
    if (isVisibleViewWebControllerNamed(page))
        return;
    if (webAppFilesUpdating()) {
        // The page may be replaced while it loads: shown once the update completes. Later calls meanwhile wait
        // for the same completion, and only the first completion acts.
        if (m_verifyAccountWait)
            return;
        std::weak_ptr<STWAppDelegate> weak = weak_from_this();
        m_verifyAccountWait = NotificationCenter::defaultCenter().addObserverForName(
            AppCache::kCompletedNotification, nullptr, [weak](const Notification&) {
                auto self = std::static_pointer_cast<MGNAppDelegate>(weak.lock());
                if (!self)
                    return;
                const std::optional<NotificationToken> token = std::exchange(self->m_verifyAccountWait, std::nullopt);
                if (!token)
                    return;
                NotificationCenter::defaultCenter().removeObserver(*token);
                self->showVerifyAccountScreen();
            });
        return;
    }
    Sync::mainDelegate()->cancelSync();
    OfflineQueue::mainQueue()->cancelAllOperations();
    auto host = MGNViewController::make<MGNAppController>();
    host->setBaseURL(AppCache::mainCache()->baseURL());
    host->setPreviousController(std::dynamic_pointer_cast<WebAppController>(topScreen()));
    host->loadFileNamed(page);
    host->showModal();
}

// ---- system messages -----------------------------------------------------------------------------------------------

namespace {

class SystemMessageSheetDelegate : public ui::ActionSheetDelegate {
public:
    explicit SystemMessageSheetDelegate(MGNAppDelegate* owner) : m_owner(owner) {}
    void clickedButtonAtIndex(ui::ActionSheet*, int index) override { m_owner->actionSheetClickedButtonAtIndex(index); }

private:
    MGNAppDelegate* m_owner;
};

void trackSystemMessage(const QVariantMap& message, int stage)
{
    if (!message.contains(QStringLiteral("camp")))
        return;
    STWTracker::trackCampaign(intValue(message.value(QStringLiteral("camp"))), intValue(message.value(QStringLiteral("model"))),
                              intValue(message.value(QStringLiteral("version"))), stage);
}

} // namespace

void MGNAppDelegate::openSystemMessageLink(const QString& link, bool inside)
{
    const QUrl url(link);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        qCWarning(lcApp) << "A system message link that is not a web address is not opened";
        return;
    }
    if (!inside) {
        UrlOpener::openURL(url);
        return;
    }
    auto browser = STWRouter::sharedRouter().viewControllerNamed(link, {}, {{QStringLiteral("urlType"), QStringLiteral("internal")}});
    if (auto top = topScreen(); browser && top)
        top->presentViewController(browser, true);
}

void MGNAppDelegate::showMarginoteSystemMessage(const QVariantMap& message)
{
    m_systemMessage = message;
    const QString onceKey = QStringLiteral("message-%1").arg(stringValue(message.value(QStringLiteral("messageId"))));
    const bool onlyOnce = boolValue(message.value(QStringLiteral("showOnlyOnce")));
    if (onlyOnce && userDefaults().boolForKey(onceKey))
        return;
    const QString page = stringValue(message.value(QStringLiteral("messageURL")));
    if (!page.isEmpty()) {
        openSystemMessageLink(page, true);
    } else {
        if (!m_systemMessageSheetDelegate)
            m_systemMessageSheetDelegate = std::make_shared<SystemMessageSheetDelegate>(this);
        auto sheet = std::make_shared<ui::ActionSheet>(stringValue(message.value(QStringLiteral("message"))),
                                                       m_systemMessageSheetDelegate);
        trackSystemMessage(message, 101);
        int destructive = -1;
        for (const QVariant& entry : message.value(QStringLiteral("buttons")).toList()) {
            const QVariantMap button = entry.toMap();
            const int index = sheet->addButtonWithTitle(stringValue(button.value(QStringLiteral("title"))));
            if (boolValue(button.value(QStringLiteral("highlight"))))
                destructive = index;
        }
        if (destructive >= 0)
            sheet->setDestructiveButtonIndex(destructive);
        sheet->setCancelButtonIndex(sheet->addButtonWithTitle(QStringLiteral("Close")));
        m_systemMessageSheet = sheet;
        std::shared_ptr<ui::ViewController> top = topScreen();
        if (top && top->isViewLoaded())
            sheet->showInView(top->view().get());
    }
    if (onlyOnce)
        userDefaults().setObject(true, onceKey);
}

void MGNAppDelegate::actionSheetClickedButtonAtIndex(int index)
{
    const QVariantMap message = m_systemMessage;
    const QVariantList buttons = message.value(QStringLiteral("buttons")).toList();
    if (index >= 0 && index < buttons.size()) {
        const QVariantMap button = buttons.at(index).toMap();
        openSystemMessageLink(stringValue(button.value(QStringLiteral("link"))),
                              boolValue(button.value(QStringLiteral("openInside"))));
    }
    if (auto sheet = m_systemMessageSheet; sheet && sheet->isVisible())
        sheet->dismissWithClickedButtonIndex(index, true);
    trackSystemMessage(message, index);
    m_systemMessage.clear();
    m_systemMessageSheet.reset();
}

// ---- life cycle ----------------------------------------------------------------------------------------------------

void MGNAppDelegate::finishUp(bool terminating)
{
    STWAppDelegate::finishUp(terminating);
    // The unread count on the icon, counted on the database queue; cleared rather than left stale when off.
    if (userDefaults().boolForKey(QStringLiteral("badge")))
        DataOperationQueue::mainQueue()->addOperation(std::make_shared<UpdateBadgeOperation>());
    else
        ui::Application::sharedApplication().setApplicationIconBadgeNumber(0);
}

void MGNAppDelegate::willStartBackgroundDrain()
{
    if (Reader::mainReaderExists()) {
        auto reader = Reader::mainReader();
        if (reader->viewIsVisible())
            reader->shouldSavePosition();
    }
}

void MGNAppDelegate::applicationWillEnterForeground()
{
    STWAppDelegate::applicationWillEnterForeground();
    if (!m_hasInit)
        return;
    if (isSignedIn()) {
        clipboard.setBlocked(false);
        // Back in front, the reader shows its bars again.
        if (Reader::mainReaderExists()) {
            auto reader = Reader::mainReader();
            if (reader->fullscreen())
                reader->setFullscreen(false, false);
        }
    }
    checkPasteboardForURL();
}

void MGNAppDelegate::cleanUpMemory()
{
    STWAppDelegate::cleanUpMemory();
    MGNImage::clearCache();
    Reader::releaseIfNotInUse();
    ErrorView::releaseIfNotInUse();
}

void MGNAppDelegate::logout()
{
    showDefaultViewWithSpinner();
    STWAppDelegate::logout();
    dropScreens();
}

void MGNAppDelegate::dropScreens()
{
    if (m_webApp)
        m_webApp->removeNotifications();
    if (m_navigationController) {
        if (m_navigationController->presentedViewController())
            m_navigationController->dismissViewControllerAnimated(false);
        m_navigationController->setViewControllers({}, false);
    }
    m_webApp.reset();
}

void MGNAppDelegate::forgetWebSessions()
{
    STWAppDelegate::forgetWebSessions();
    // The pages' own stores (the engine's cookies, cache, local storage, IndexedDB, HTTP credentials) go with
    // the web engine's profile; the shared reader's page goes first, so nothing keeps the old one open.
    Reader::releaseIfNotInUse();
    ui::discardWebViewData();
}

void MGNAppDelegate::didLogOut()
{
    // The next user starts signed out of every sharing service, with no share of this one's left to send.
    RLYHelper::logoutOfAll();
    RLYOfflineQueue::removeQueue();
    MGNAppController::resetAllPageStates();
    userDefaults().removeObjectForKey(QStringLiteral("dev_rev_auth_schemes"));
    RLY::setFavorites({}, 1);
}

void MGNAppDelegate::loggedIn(bool hasFetched)
{
    clipboard.setBlocked(true);
    // The first-run screen goes with the sign-in it served. Another app's authorization request stays: its own
    // sign-in page signed the user in, and the approval comes next.
    if (m_navigationController && m_navigationController->presentedViewController()
        && !STWAuthorizationGate::sharedGate()->isAuthorizing3rdPartyApp())
        m_navigationController->dismissViewControllerAnimated(false);
    STWAppDelegate::loggedIn(hasFetched);
}

void MGNAppDelegate::loggedInAction()
{
    STWAppDelegate::loggedInAction();
    checkIPU();
}

bool MGNAppDelegate::isIPU()
{
    STWAppDetector& detector = STWAppDetector::sharedDetector();
    return detector.canOpenURL(QUrl(QStringLiteral("instapaper://?"))) || detector.canOpenURL(QUrl(QStringLiteral("ihttp://")));
}

void MGNAppDelegate::checkIPU()
{
    if (isIPU())
        STWTracker::trackMeta(1, QStringLiteral("1"));
}

// ---- services ------------------------------------------------------------------------------------------------------

std::shared_ptr<WebAppHostServices> MGNAppDelegate::webApp()
{
    return m_webApp;
}

bool MGNAppDelegate::connected()
{
    return Reachability::reachabilityForInternetConnection()->currentReachabilityStatus() != NotReachable;
}

bool MGNAppDelegate::connectedWifi()
{
    return Reachability::reachabilityForInternetConnection()->currentReachabilityStatus() == ReachableViaWiFi;
}

bool MGNAppDelegate::connectedPrompt(const QString& action)
{
    if (connected())
        return true;
    std::shared_ptr<ui::ViewController> top = topScreen();
    if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(top))
        top = nav->topViewController();
    ui::View* holder = top && top->isViewLoaded() ? top->view().get() : m_window.get();
    if (holder)
        TransientErrorView::showInView(*holder, QStringLiteral("You must be connected to the Internet to %1").arg(action),
                                       0, QString(), 0.0);
    return false;
}

void MGNAppDelegate::setCustomStatusBarOn(bool on, STWStatusBarDelegate* delegate)
{
    const ui::Rect system = ui::Application::sharedApplication().statusBarFrame();
    if (std::min(system.width(), system.height()) > 20)
        return; // a double-height status bar (a call) leaves no room: ignored, not deferred
    // The system status bar stays hidden: this program's screen has none (see the header).
    m_customStatusBarOn = on;
    if (on && m_screenHidesStatusBar) {
        // Full screen: shown once the screen shows the status bar again.
        m_waitingToShowCustomStatusBar = true;
        return;
    }
    if (!on)
        m_waitingToShowCustomStatusBar = false;
    updateStatusBarRoom(true);

    if (!m_statusBar) {
        m_statusBarWrapper = std::make_shared<ui::View>(customStatusBarFrame());
        m_statusBarWrapper->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        m_statusBar = MGNStatusBar::create(m_statusBarWrapper->bounds());
        m_statusBar->setDelegate(delegate ? delegate : OfflineQueue::mainQueue());
    } else if (delegate) {
        m_statusBar->setDelegate(delegate);
    }
    if (m_statusWindow) {
        if (on) {
            layoutStatusBar();
            m_statusWindow->setUserInteractionEnabled(true);
            m_statusWindow->setHidden(false);
            if (m_statusBarWrapper->superview() != m_statusWindow)
                m_statusWindow->addSubview(m_statusBarWrapper);
            if (m_statusBar->superview() != m_statusBarWrapper)
                m_statusBarWrapper->addSubview(m_statusBar);
            m_statusBar->setAlpha(1);
            animateCustomStatusBarAsHidden(false);
        } else {
            animateCustomStatusBarAsHidden(true);
        }
    }
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kOfflineSyncStatusChangedNotification));
}

void MGNAppDelegate::updateStatusBarRoom(bool animated)
{
    if (!m_window)
        return;
    // The main window itself moves down, so the screens in it and those presented over them all start below
    // the bar.
    ui::Rect frame = ui::Screen::main().bounds();
    if (m_customStatusBarOn && !m_screenHidesStatusBar && !m_waitingToShowCustomStatusBar) {
        const double room = ui::Screen::main().statusBarAreaFrame().height();
        frame.origin.y += room;
        frame.size.height -= room;
    }
    if (m_window->frame() == frame)
        return;
    auto window = m_window;
    if (animated)
        ui::View::animate(ui::Application::kStatusBarAnimationDuration, [&] { window->setFrame(frame); });
    else
        window->setFrame(frame);
}

ui::Rect MGNAppDelegate::customStatusBarFrame() const
{
    const ui::Size s = m_statusWindow ? m_statusWindow->frame().size : ui::Screen::main().statusBarAreaFrame().size;
    return ui::Rect(0, 0, std::max(s.width, s.height), std::min(s.width, s.height));
}

void MGNAppDelegate::layoutStatusBar()
{
    if (!m_customStatusBarOn || !m_statusWindow || !m_statusBar)
        return;
    if (m_statusWindow->alpha() == 0)
        m_statusWindow->setAlpha(1);
    // The screen turns its windows with the interface, so the area lies along the top edge whatever the
    // orientation and the bar reads upright without being turned.
    m_statusWindow->setFrame(ui::Screen::main().statusBarAreaFrame());
    m_statusBarWrapper->setFrame(m_statusWindow->bounds());
    m_statusBar->setFrame(customStatusBarFrame());
    updateStatusBarRoom(false);
}

void MGNAppDelegate::animateCustomStatusBarAsHidden(bool hidden)
{
    auto bar = m_statusBar;
    ui::Rect frame = bar->frame();
    frame.origin.y = hidden ? 0 : frame.height();
    ui::View::performWithoutAnimation([&] { bar->setFrame(frame); });
    frame.origin.y = hidden ? frame.height() : 0;
    std::weak_ptr<STWAppDelegate> weak = weak_from_this();
    ui::View::animate(ui::Application::kStatusBarAnimationDuration, [&] { bar->setFrame(frame); }, [weak, hidden](bool) {
        auto self = std::static_pointer_cast<MGNAppDelegate>(weak.lock());
        if (!self || !hidden || self->m_customStatusBarOn)
            return;
        self->m_statusBarWrapper->removeFromSuperview();
        self->m_statusWindow->setHidden(true);
    });
}

void MGNAppDelegate::setStatusBarHidden(bool hidden, ui::StatusBarAnimation animation)
{
    m_screenHidesStatusBar = hidden;
    updateStatusBarRoom(animation != ui::StatusBarAnimation::None);
    if (!hidden) {
        std::weak_ptr<STWAppDelegate> weak = weak_from_this();
        performAfter(QStringLiteral("MGNAppDelegate.layoutStatusBar"), 2 * ui::Device::kRotationDuration, [weak] {
            if (auto self = std::static_pointer_cast<MGNAppDelegate>(weak.lock()))
                self->layoutStatusBar();
        });
        if (m_customStatusBarOn && m_waitingToShowCustomStatusBar) {
            m_waitingToShowCustomStatusBar = false;
            setCustomStatusBarOn(true);
        }
    }
    if (!m_statusWindow || !m_statusBar)
        return;
    // Gone with the status bar, the bar takes no touches from the screen below.
    m_statusWindow->setUserInteractionEnabled(!hidden);
    switch (animation) {
    case ui::StatusBarAnimation::Slide: {
        m_statusBar->setAlpha(1);
        // Out across the top edge by its height, and back.
        ui::Rect frame = ui::Screen::main().statusBarAreaFrame();
        if (hidden)
            frame.origin.y = -frame.height();
        auto window = m_statusWindow;
        ui::View::animate(ui::Application::kStatusBarAnimationDuration, [&] { window->setFrame(frame); });
        break;
    }
    case ui::StatusBarAnimation::None:
        m_statusBar->setAlpha(hidden ? 0 : 1);
        break;
    case ui::StatusBarAnimation::Fade: {
        auto bar = m_statusBar;
        ui::View::animate(0.15, hidden ? 0.0 : 0.15, 0, [&] { bar->setAlpha(hidden ? 0 : 1); });
        break;
    }
    }
}

MGNErrorPage* MGNAppDelegate::showError(const QString& title, const QString& description, const QString& button,
                                        std::function<void()> callback)
{
    if (!m_window)
        return nullptr;
    auto view = ErrorView::mainView();
    view->setTitle(title, description, button, false, std::move(callback));
    view->setFrame(m_window->bounds());
    m_window->addSubview(view);
    return nullptr; // the page lives in the window; callers keep no handle to it
}

QVariantMap MGNAppDelegate::topViewActionContext()
{
    auto screen = std::dynamic_pointer_cast<MGNViewController>(topScreen());
    return screen ? screen->actionContext() : QVariantMap();
}

std::shared_ptr<ui::NavigationController> MGNAppDelegate::rootNavigationController() const
{
    return m_navigationController;
}

std::shared_ptr<ui::ViewController> MGNAppDelegate::topNavController() const
{
    if (!m_navigationController)
        return nullptr;
    if (auto presented = m_navigationController->presentedViewController())
        return presented;
    return m_navigationController;
}

std::shared_ptr<ui::ViewController> MGNAppDelegate::topFullscreenViewController() const
{
    if (!m_navigationController)
        return nullptr;
    auto presented = m_navigationController->presentedViewController();
    if (presented && presented->modalPresentationStyle() == ui::ModalPresentationStyle::FullScreen)
        return presented;
    return m_navigationController;
}

bool MGNAppDelegate::startViewIsReady() const
{
    std::shared_ptr<ui::ViewController> top = topViewController();
    if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(top))
        top = nav->topViewController();
    if (auto host = std::dynamic_pointer_cast<MGNAppController>(top))
        return host->pageReady();
    if (auto splash = std::dynamic_pointer_cast<STWSplashScreenViewController>(top)) {
        const auto page = splash->signInPage();
        return page && page->didAnimateIn();
    }
    return false;
}

bool MGNAppDelegate::sendEmail(const QString& htmlBody, const QString& subject, const QString& to)
{
    return webapp::presentMail(to, subject, htmlBody) != nullptr;
}

std::shared_ptr<ui::ViewController> MGNAppDelegate::topViewController() const
{
    return topScreen();
}

std::shared_ptr<ui::ViewController> MGNAppDelegate::topScreen() const
{
    if (!m_navigationController)
        return nullptr;
    std::shared_ptr<ui::ViewController> top = m_navigationController->topViewController();
    if (!top)
        top = m_navigationController;
    while (auto presented = top->presentedViewController())
        top = presented;
    return top;
}

namespace {

bool g_displayHasBacklight = false;

} // namespace

bool MGNAppDelegate::screenBrightnessSettable()
{
    return g_displayHasBacklight && ui::Device::current().systemVersionNumber() >= 5;
}

void MGNAppDelegate::setDisplayHasBacklight(bool backlight)
{
    g_displayHasBacklight = backlight;
}

void MGNAppDelegate::changeBrightness(double value)
{
    if (!m_darkWindow)
        return;
    value = std::clamp(value, 0.0, 1.0);
    if (!screenBrightnessSettable()) {
        m_darkWindow->setAlpha(0.5 - value / 2);
    } else if (value > 0.25) {
        ui::Screen::main().setBrightness((value - 0.25) / 0.75);
        m_darkWindow->setAlpha(0);
    } else {
        // Below the screen's own range the dark window dims further.
        ui::Screen::main().setBrightness(0);
        m_darkWindow->setAlpha(0.5 - 2 * value);
    }
}

double MGNAppDelegate::getBrightness() const
{
    if (!m_darkWindow)
        return 1;
    if (!screenBrightnessSettable())
        return 1 - 2 * m_darkWindow->alpha();
    const double b = ui::Screen::main().brightness();
    return b > 0 ? 0.75 * b + 0.25 : (0.5 - m_darkWindow->alpha()) / 2;
}
