// The phone and tablet delegate's start view and the shell's own screens: the list web app, the first-run
// screen, the sharing tour, the verify-account page and the what's-new page.
#include "app/MGNAppDelegate.h"

#include "data/extras/DeviceHelpers.h"
#include "data/sync/STWAuthorizationGate.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "offline/AppCache.h"
#include "offline/OfflineQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "screens/MGNDefaultView.h"
#include "screens/MGNNavigationController.h"
#include "screens/MGNViewController.h"
#include "webapp/MGNAppController.h"
#include "webapp/STWUpgradedController.h"
#include "webapp/WebAppRouting.h"

namespace {

// A navigation controller with its bar hidden around `root`.
std::shared_ptr<MGNNavigationController> barlessNavigation(const std::shared_ptr<ui::ViewController>& root)
{
    auto nav = std::make_shared<MGNNavigationController>(root);
    nav->setNavigationBarHidden(true, false);
    return nav;
}

} // namespace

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
    if (!UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("haveSeenSharingTour"))) {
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
    UserDefaults::standardUserDefaults().setObject(true, QStringLiteral("haveSeenSharingTour"));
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

void MGNAppDelegate::showUpgradedPage()
{
    STWUpgradedController::show({});
}
