#include "app/MGNAppDelegate.h"

#include "app/BrowserRoutes.h"
#include "app/STWRouter.h"
#include "app/ScreenDevice.h"

#include "data/extras/AppSettings.h"
#include "data/extras/BundleHelpers.h"
#include "data/extras/DeviceHelpers.h"
#include "data/list/Item.h"
#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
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
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/services/UrlOpener.h"
#include "platform/sheets/AccountAccessPrompt.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Color.h"
#include "platform/ui/Screen.h"
#include "reader/Reader.h"
#include "screens/FixedPositionProblem.h"
#include "screens/MGNDefaultView.h"
#include "screens/MGNNavigationController.h"
#include "screens/MGNStatusBar.h"
#include "screens/MGNViewController.h"
#include "screens/VorodIvevor.h"
#include "sharing/core/RLYOfflineQueue.h"
#include "sharing/ui/RLYIndicatorSharedDelegate.h"
#include "webapp/MGNAppController.h"
#include "webapp/WebAppRouting.h"

#include <QUrl>

#include <climits>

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

MGNAppDelegate::MGNAppDelegate() = default;

MGNAppDelegate::~MGNAppDelegate()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    if (m_verifyAccountWait)
        NotificationCenter::defaultCenter().removeObserver(*m_verifyAccountWait);
    // The screens go with the delegate that showed them; the shared reader among them, which would otherwise
    // outlive it in no window and be the next delegate's reader (a test process launches one after another).
    dropScreens();
    Reader::releaseIfNotInUse();
    if (m_window)
        m_window->setHidden(true);
}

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
    UserDefaults& d = UserDefaults::standardUserDefaults();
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

    makeWindows();
    installServices();
    installLinks();
    m_sharing.install(m_navigationController);
    showDefaultView();
    STWAppDelegate::applicationDidFinishLaunching();
}

void MGNAppDelegate::makeWindows()
{
    m_window = std::make_shared<VorodIvevor>(ui::Rect(ui::Point(), ui::Device::current().screenSize()));
    m_customStatusBar->install(m_window);
    m_brightness.install();
    // The program's screen has no system status bar over it (the screens start at its top edge): the status bar
    // is hidden, so no screen leaves room for one or parks a bar behind it.
    ui::Application::sharedApplication().setStatusBarHidden(true);

    m_window->setBackgroundColor(ui::Color::clear());
    m_window->setOpaque(false);
    m_navigationController = std::make_shared<MGNNavigationController>();
    m_navigationController->setNavigationBarHidden(true, false);
    m_window->setRootViewController(m_navigationController);
    m_window->makeKeyAndVisible();
}

void MGNAppDelegate::installServices()
{
    // Page names reach the router, which knows the browser's screens too.
    STWRouter::install();
    installBrowserRoutes(STWRouter::sharedRouter());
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

    // Items the list asks to open go to the shared reader.
    webapp::setReaderOpener([](const QVariantMap& item, const QVariant& context) -> bool {
        std::optional<QVariantMap> cxt;
        if (context.isValid() && !isNullValue(context))
            cxt = context.toMap();
        return Reader::mainReader()->showWithItem(std::make_shared<Item>(item), true, cxt);
    });
    // The reader's full screen hides the status bar through this delegate, so the custom bar goes with it.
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
}

void MGNAppDelegate::finishInit()
{
    NotificationCenter::defaultCenter().addObserver(this, kReachabilityChangedNotification, nullptr,
                                                    [this](const Notification& n) { reachabilityChanged(n); });
    Reachability::reachabilityForInternetConnection()->startNotifier();
    STWAppDelegate::finishInit();

    dropContradictingRotationLock();
    const QString uid = UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("uid"));
    if (STWUser::loggedInUser()->isLoggedIn() && connected() && uid.size() <= 9)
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
    const QString previous = UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("version"));
    if (UpgradeWork::forPreviousVersion(previous).reseedSharingFavourites) {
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
