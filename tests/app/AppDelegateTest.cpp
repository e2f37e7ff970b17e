// The application delegate launched against the loopback server: the start view signed out and signed in, the
// sign-out that empties the device (and withdraws the push token on the server), and the trips to the
// background (the drain of queued actions, "closed_app") and back ("opened_app").
#include "app/AppTestSupport.h"

#include "data/extras/AppSettings.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/list/Action.h"
#include "offline/AssetManager.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CookieJar.h"
#include "platform/net/UrlRequest.h"
#include "platform/web/WebView.h"
#include "platform/services/ApplicationState.h"
#include "support/ui/ReferenceImage.h"
#include "platform/foundation/MainQueue.h"
#include "platform/services/UrlOpener.h"
#include "platform/ui/ActionSheet.h"
#include "screens/MGNDefaultView.h"
#include "screens/MGNPageHost.h"
#include "screens/STWAppDetector.h"
#include "webapp/WebAppController.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QSemaphore>

#include <mutex>

using namespace apptest;

namespace {

UserDefaults& prefs()
{
    return UserDefaults::standardUserDefaults();
}

bool showsMoreThanOneColour(const QImage& image)
{
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return true;
    return false;
}

QString deviceSuffix(ui::Device::Kind kind)
{
    return kind == ui::Device::Kind::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
}

class StartView : public AppTest, public ::testing::WithParamInterface<ui::Device::Kind> {
protected:
    StartView() : AppTest(GetParam()) {}
};

TEST_P(StartView, AFreshHomeShowsTheFirstRunScreen)
{
    launch();
    const bool tablet = GetParam() == ui::Device::Kind::Tablet;

    // First run: the defaults are written once, for this device.
    EXPECT_TRUE(delegate->justInstalled());
    EXPECT_TRUE(prefs().boolForKey("installed"));
    EXPECT_EQ(prefs().integerForKey("fontSize"), tablet ? 16 : 15);
    EXPECT_TRUE(prefs().boolForKey("haveSeenSharingTour"));

    // Signed out: no list host. The first-run screen is presented: the native sign-in screen on phones, the
    // container page launching "login.html" on tablets.
    EXPECT_EQ(delegate->webApp(), nullptr);
    EXPECT_TRUE(delegate->rootNavigation()->viewControllers().empty());
    EXPECT_TRUE(delegate->hasInit());
    if (tablet) {
        // Presented once its page is ready.
        ASSERT_TRUE(test::waitUntil([&] { return presentedHost() != nullptr; }, 30000));
        auto host = presentedHost();
        EXPECT_EQ(host->fileName(), "splash-tablet.html");
        EXPECT_EQ(host->pageOptions().value("pageToLaunch").toString(), "login.html");
        ASSERT_TRUE(waitReady(host));
        // The engine draws the page behind the card a moment after it is ready (on a busy machine, after the
        // screen has looked settled): its gradient shows once it has.
        ASSERT_TRUE(test::waitUntil([&] { return showsMoreThanOneColour(host->webView()->pageSnapshot()); }, 30000));
    } else {
        ASSERT_TRUE(test::waitUntil([&] { return presentedSignInScreen() != nullptr; }, 30000));
        EXPECT_EQ(presentedSignInScreen()->signInPage()->homeView()->isHidden(), false);
        // The stack around it takes the screen's own presentation.
        EXPECT_EQ(delegate->rootNavigation()->presentedViewController()->modalPresentationStyle(),
                  presentedScreen()->modalPresentationStyle());
    }
    // The launch overlay goes once the first-run screen is ready (on a busy machine, after the screen under it
    // has looked settled).
    ASSERT_TRUE(test::waitUntil([] { return !MGNDefaultView::isShown(); }, 30000));
    if (tablet) {
        // The screen shows the engine's last composited frame, which on a busy machine comes well after the page's
        // own snapshot has its content: wait until the page's mark below the card is on the screen too.
        ASSERT_TRUE(test::waitUntil([] {
            const QImage screen = uitest::settledScreenshot();
            return showsMoreThanOneColour(screen.copy(0, screen.height() * 9 / 10, screen.width(), screen.height() / 10));
        }, 30000));
    }

    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("app/reference"),
                                   QStringLiteral("first-run-") + deviceSuffix(GetParam()));
}

TEST_P(StartView, ASignedInStartShowsTheListAndAsksForTheUserId)
{
    signIn();
    server.seedItems("alice", 3);
    launch();

    auto host = delegate->webAppController();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(delegate->rootNavigation()->topViewController(), host);
    EXPECT_EQ(host->fileName(), "mobile.html");
    EXPECT_EQ(presentedHost(), nullptr);
    ASSERT_TRUE(waitReady(host));

    // The after-load step synced the list; "getuser" carried the hash of the settings file.
    ASSERT_TRUE(test::waitUntil([] { return itemCount() == 3; }, 30000));
    ASSERT_TRUE(test::waitUntil([] { return !prefs().stringForKey("uid").isEmpty(); }, 20000));
    EXPECT_EQ(server.requestCount("getuser"), 1);
    EXPECT_EQ(server.lastRequest("getuser").param("hash"), AppSettings::string("GetUserHash"));

    // The list page shows the three items.
    ASSERT_TRUE(test::waitUntil([&] {
        return host->stringByEvaluatingJavaScriptFromString("String(document.querySelectorAll('#rows .row').length)") == "3";
    }, 20000));
    ASSERT_TRUE(waitForDownloadsAndStatusBarToEnd());
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("app/reference"),
                                   QStringLiteral("list-") + deviceSuffix(GetParam()));
}

TEST_P(StartView, ANewStartViewRemovesTheOldListHostItselfNotTheTopScreen)
{
    signIn();
    launch();
    auto first = delegate->webAppController();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(waitReady(first));
    // A screen above the list (a page the list opened).
    auto above = std::make_shared<ui::ViewController>();
    delegate->rootNavigation()->pushViewController(above, false);

    delegate->showStartView();
    auto second = delegate->webAppController();
    ASSERT_NE(second, first);
    // Pushed over another screen, the new host waits for its page.
    ASSERT_TRUE(test::waitUntil([&] { return delegate->rootNavigation()->topViewController() == second; }, 30000));
    const auto& stack = delegate->rootNavigation()->viewControllers();
    EXPECT_EQ(std::count(stack.begin(), stack.end(), first), 0) << "the old host is gone";
    EXPECT_EQ(std::count(stack.begin(), stack.end(), above), 1) << "the screen above it stays";
    EXPECT_EQ(stack.back(), second);
}

TEST_P(StartView, TheLaunchOverlayStaysUntilTheListPageIsReady)
{
    signIn();
    launch();
    auto host = delegate->webAppController();
    ASSERT_NE(host, nullptr);
    ASSERT_FALSE(host->pageReady());
    EXPECT_TRUE(MGNDefaultView::isShown()) << "the list loads under the overlay, not as a blank screen";
    ASSERT_TRUE(waitReady(host));
    EXPECT_FALSE(MGNDefaultView::isShown());
}

INSTANTIATE_TEST_SUITE_P(Devices, StartView, ::testing::Values(ui::Device::Kind::Phone, ui::Device::Kind::Tablet),
                         [](const auto& info) { return deviceSuffix(info.param).toStdString(); });

using LifeCycle = AppTest;

TEST_F(LifeCycle, SignOutEmptiesTheDeviceAndWithdrawsThePushToken)
{
    signIn();
    server.seedItems("alice", 2);
    prefs().setObject(QVariantMap{{"token", "push-token-1"}}, "pushData");
    launch();
    ASSERT_TRUE(test::waitUntil([] { return itemCount() == 2; }, 30000));
    ASSERT_TRUE(waitReady(delegate->webAppController()));
    // A page saved for offline reading.
    auto savedPage = [] { return AssetManager::generalManager()->folderPathForUniqueId(1) + "/text.html"; };
    ASSERT_TRUE(Paths::makeDirectories(AssetManager::generalManager()->folderPathForUniqueId(1)));
    ASSERT_TRUE(Paths::writeFileAtomically(savedPage(), "saved page"));
    for (const char* key : {"textStyle", "since", "wantsPushNotifications"})
        prefs().setObject(QStringLiteral("x"), QLatin1String(key));

    LoggedOutCounter loggedOut;
    delegate->logout();
    // At once: the list and the stack are gone.
    EXPECT_EQ(delegate->webApp(), nullptr);
    EXPECT_TRUE(delegate->rootNavigation()->viewControllers().empty());

    ASSERT_TRUE(test::waitUntil([&] { return loggedOut.count > 0; }, 30000));
    EXPECT_EQ(loggedOut.count, 1);
    EXPECT_EQ(itemCount(), 0) << "the database is the fresh seed";
    EXPECT_TRUE(test::waitUntil([&] { return !QFile::exists(savedPage()); }, 20000)) << "the offline store is emptied";
    for (const char* key : {"textStyle", "since", "uid", "wantsPushNotifications", "pushData", "username"})
        EXPECT_FALSE(prefs().hasKey(QLatin1String(key))) << key;
    EXPECT_FALSE(STWUser::loggedInUser()->isLoggedIn());
    EXPECT_TRUE(Keychain::passwordForService(QString::fromLatin1(kAccountKeychainService), "accessToken").isEmpty());

    // The server no longer pushes to this device for that account.
    EXPECT_EQ(appliedCount(server, "alice", "deregister_push"), 1);
    bool sawToken = false;
    for (const QVariant& a : server.appliedActions("alice"))
        sawToken |= a.toMap().value("token").toString() == "push-token-1";
    EXPECT_TRUE(sawToken);

    // Signed out: the first-run screen.
    EXPECT_TRUE(test::waitUntil([&] { return presentedSignInScreen() != nullptr; }, 30000));
}

// What a page of a site keeps for its visitor, written before the sign-out and read by a new page after it.
struct SiteStore {
    const char* name;
    const char* write; // a script; it sets window.stwDone once written
    const char* read;  // a script; it sets window.stwRead to what it found ("" for nothing)
};

const SiteStore kSiteStores[] = {
    {"cookie", "document.cookie = 'visit=alice; max-age=86400'; window.stwDone = true;",
     "window.stwRead = document.cookie;"},
    {"local storage", "localStorage.setItem('who', 'alice'); window.stwDone = true;",
     "window.stwRead = localStorage.getItem('who') || '';"},
    {"IndexedDB",
     "var r = indexedDB.open('account', 1);"
     "r.onupgradeneeded = function () { r.result.createObjectStore('k'); };"
     "r.onsuccess = function () { var t = r.result.transaction('k', 'readwrite'); t.objectStore('k').put('alice', 'who');"
     " t.oncomplete = function () { r.result.close(); window.stwDone = true; }; };",
     "indexedDB.databases().then(function (l) { window.stwRead = l.map(function (d) { return d.name; }).join(','); });"},
};

TEST_F(LifeCycle, SignOutForgetsTheAccountsWebSessions)
{
    signIn();
    launch();
    ASSERT_TRUE(waitReady(delegate->webAppController()));
    const QUrl page(server.addPage("/site/page.html", "<!DOCTYPE html><title>A site</title><p>Hello</p>"));
    auto openPage = [&](std::shared_ptr<ui::WebView>& web, std::shared_ptr<ui::Window>& window) {
        web = std::make_shared<ui::WebView>(ui::Rect(0, 0, 320, 400));
        window = webtest::showInWindow(web);
        web->loadRequest(UrlRequest(page));
        return test::waitUntil([&] { return !web->isLoading() && web->stringByEvaluatingJavaScriptFromString("document.title") == "A site"; }, 30000);
    };
    // The account's sessions: the product site's and a subscription site's cookies in the shared jar, the mark
    // of the subscription site the user logged in to, and what a site's page kept in the engine.
    const auto jar = CookieJar::shared();
    const QUrl productSite(AppSettings::string("WebBaseURL"));
    const QUrl subscriptionSite("https://paper.example/");
    for (const QUrl& site : {productSite, subscriptionSite}) {
        QNetworkCookie cookie("sess", "alice");
        cookie.setDomain(site.host());
        cookie.setPath("/");
        cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
        ASSERT_TRUE(jar->setCookie(cookie));
    }
    prefs().setObject(true, "LI_paper.example");
    {
        std::shared_ptr<ui::WebView> web;
        std::shared_ptr<ui::Window> window;
        ASSERT_TRUE(openPage(web, window));
        for (const SiteStore& store : kSiteStores) {
            web->stringByEvaluatingJavaScriptFromString("window.stwDone = false;" + QString::fromUtf8(store.write));
            ASSERT_TRUE(test::waitUntil([&] { return web->stringByEvaluatingJavaScriptFromString("String(window.stwDone)") == "true"; }, 10000))
                << store.name;
        }
    } // the page closes, as every page does at sign-out

    LoggedOutCounter loggedOut;
    delegate->logout();
    ASSERT_TRUE(test::waitUntil([&] { return loggedOut.count > 0; }, 30000));

    EXPECT_TRUE(jar->cookiesForUrl(productSite).isEmpty());
    EXPECT_TRUE(jar->cookiesForUrl(subscriptionSite).isEmpty());
    EXPECT_FALSE(prefs().hasKey("LI_paper.example"));
    // The next account's pages find nothing of the previous one.
    std::shared_ptr<ui::WebView> web;
    std::shared_ptr<ui::Window> window;
    ASSERT_TRUE(openPage(web, window));
    for (const SiteStore& store : kSiteStores) {
        web->stringByEvaluatingJavaScriptFromString("window.stwRead = null;" + QString::fromUtf8(store.read));
        QString found;
        ASSERT_TRUE(test::waitUntil([&] {
            found = web->stringByEvaluatingJavaScriptFromString("window.stwRead === null ? 'waiting' : String(window.stwRead)");
            return found != "waiting";
        }, 10000)) << store.name;
        EXPECT_TRUE(found.isEmpty()) << store.name << " still holds " << found.toStdString();
    }
}

TEST_F(LifeCycle, SignOutWaitsAFewSecondsAtMostForTheTokensWithdrawal)
{
    signIn();
    prefs().setObject(QVariantMap{{"token", "push-token-1"}}, "pushData");
    launch();
    ASSERT_TRUE(waitReady(delegate->webAppController()));
    ASSERT_TRUE(test::waitUntil([] { return Sync::mainDelegate()->requests().operationCount() == 0; }, 30000));
    // The server takes a minute to answer the withdrawal.
    server.delayNext("send", 60000);
    LoggedOutCounter loggedOut;
    delegate->logout();
    // A liveness check: the sign-out goes on after its bound, long before the server would answer.
    EXPECT_TRUE(test::waitUntil([&] { return loggedOut.count > 0; }, 20000));
    EXPECT_FALSE(STWUser::loggedInUser()->isLoggedIn());
    EXPECT_TRUE(server.lastRequest("send").param("actions").contains("push-token-1")) << "the withdrawal was sent";
}

TEST_F(LifeCycle, BackgroundCommitsClosedAppAndDrainsTheQueuedActions)
{
    signIn();
    launch();
    ASSERT_TRUE(waitReady(delegate->webAppController()));
    ASSERT_TRUE(test::waitUntil([] { return !Sync::mainDelegate()->syncing(); }, 30000));

    // Saved while offline: the action stays queued.
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
    Action::action("add", {{"url", "https://example.com/saved-offline"}})->commitAction();
    ASSERT_TRUE(test::waitUntil([] { return queryValue("SELECT COUNT(*) FROM action_queue WHERE action LIKE '%saved-offline%'") == "1"; }, 20000));
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);

    ui::Application::sharedApplication().enterBackground();
    EXPECT_NE(delegate->bgTask(), UIBackgroundTaskInvalid);
    ASSERT_TRUE(test::waitUntil([&] { return delegate->runningDrains() == 0; }, 60000));
    EXPECT_EQ(delegate->bgTask(), UIBackgroundTaskInvalid);
    EXPECT_EQ(BackgroundTasks::openTaskCount(), 0);

    EXPECT_EQ(appliedCount(server, "alice", "closed_app"), 1);
    bool added = false;
    for (const QVariant& item : server.items("alice"))
        added |= item.toMap().value("given_url").toString() == "https://example.com/saved-offline";
    EXPECT_TRUE(added) << "the queued save reached the server within the background task";
    EXPECT_EQ(queryValue("SELECT COUNT(*) FROM action_queue"), "0");
}

TEST_F(LifeCycle, ForegroundCommitsOpenedAppOnceTheStartViewWasShown)
{
    const QString openedApp = QStringLiteral("SELECT COUNT(*) FROM action_queue WHERE action LIKE '%\"opened_app\"%'");
    // Offline, queued actions stay in the database, where they can be counted.
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
    signIn();
    launch();
    ASSERT_TRUE(waitReady(delegate->webAppController()));
    // The launch's own "opened_app", two seconds in.
    ASSERT_TRUE(test::waitUntil([&] { return queryValue(openedApp).toInt() == 1; }, 20000));
    const int before = 1;

    ui::Application::sharedApplication().enterBackground();
    ASSERT_TRUE(test::waitUntil([&] { return delegate->runningDrains() == 0; }, 60000));
    ui::Application::sharedApplication().enterForeground();
    EXPECT_TRUE(test::waitUntil([&] { return queryValue(openedApp).toInt() == before + 1; }, 20000));
}

TEST_F(LifeCycle, ComingBackToTheFrontTakesTheReaderOutOfFullScreen)
{
    auto list = launchList(true);
    ASSERT_NE(list, nullptr);
    auto reader = openFirstRow(*list);
    ASSERT_NE(reader, nullptr);
    reader->setFullscreen(true, false);
    ASSERT_TRUE(reader->fullscreen());

    ui::Application::sharedApplication().enterBackground();
    ASSERT_TRUE(test::waitUntil([&] { return delegate->runningDrains() == 0; }, 60000));
    EXPECT_TRUE(reader->fullscreen()) << "the background leaves the reader as it was";
    ui::Application::sharedApplication().enterForeground();
    EXPECT_FALSE(reader->fullscreen());
}

TEST_F(LifeCycle, TheEndOfTheBackgroundTimeEndsTheFetch)
{
    signIn();
    launch();
    ASSERT_TRUE(waitReady(delegate->webAppController()));
    ASSERT_TRUE(test::waitUntil([] { return !Sync::mainDelegate()->syncing(); }, 30000));
    Sync* sync = Sync::mainDelegate();
    sync->setFetching(true); // a first full fetch under way
    // The drain stays in the background until the database queue lets it go.
    QSemaphore release;
    DataOperationQueue::mainQueue()->addOperationWithBlock([&] { release.acquire(); });
    const QSemaphoreReleaser releaseOnExit(release); // also when an assertion ends the test early
    const double granted = BackgroundTasks::grantedTime();
    BackgroundTasks::setGrantedTime(0.2);

    ui::Application::sharedApplication().enterBackground();
    ASSERT_NE(delegate->bgTask(), UIBackgroundTaskInvalid);
    EXPECT_TRUE(test::waitUntil([&] { return !sync->fetching(); }, 20000));
    release.release();
    EXPECT_TRUE(test::waitUntil([&] { return delegate->runningDrains() == 0; }, 60000));
    BackgroundTasks::setGrantedTime(granted);
}

// The verify-account screen while the web-app files are being replaced.
class UpdatingFilesDelegate : public TestAppDelegate {
public:
    using TestAppDelegate::TestAppDelegate;
    bool updating = false;

protected:
    bool webAppFilesUpdating() const override { return updating; }
};

// How many screens in the chain presented over the root show `fileName`.
int screensShowing(const MGNAppDelegate& delegate, const QString& fileName)
{
    int n = 0;
    for (auto screen = delegate.rootNavigation()->presentedViewController(); screen;
         screen = screen->presentedViewController()) {
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(screen);
        for (const auto& shown : nav ? nav->viewControllers() : std::vector<std::shared_ptr<ui::ViewController>>{screen})
            if (auto host = std::dynamic_pointer_cast<WebAppController>(shown))
                n += host->fileName() == fileName ? 1 : 0;
    }
    return n;
}

TEST_F(LifeCycle, TheVerifyAccountScreenWaitsForTheWebAppFilesUpdate)
{
    const QString page = QStringLiteral("login-verify-mobile.html");
    signIn();
    auto updating = std::make_shared<UpdatingFilesDelegate>(pages.url());
    launch(updating);
    ASSERT_TRUE(waitReady(delegate->webAppController()));

    updating->updating = true;
    delegate->showVerifyAccountScreen();
    delegate->showVerifyAccountScreen();
    // Neither shown nor waiting for its page to show: not loaded from files that are being replaced.
    EXPECT_EQ(screensShowing(*delegate, page), 0);
    EXPECT_EQ(MGNPageHost::heldCount(*delegate->rootNavigation()), 0);

    updating->updating = false;
    NotificationCenter::defaultCenter().post(AppCache::kCompletedNotification);
    NotificationCenter::defaultCenter().post(AppCache::kCompletedNotification);
    ASSERT_TRUE(test::waitUntil([&] { return delegate->isVisibleViewWebControllerNamed(page); }, 20000));
    EXPECT_EQ(screensShowing(*delegate, page), 1);
}

// Going to the background sets the icon's count of unread items when the user asked for it, and clears a
// stale count otherwise.
class Badge : public AppTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Badge, TheIconShowsTheUnreadCountOnlyWhenAskedTo)
{
    signIn();
    ASSERT_EQ(server.seedItems("alice", 12), 12);
    launch();
    ASSERT_TRUE(waitReady(delegate->webAppController()));
    ASSERT_TRUE(test::waitUntil([] { return itemCount() == 12; }, 30000));
    ASSERT_TRUE(test::waitUntil([] { return !Sync::mainDelegate()->syncing(); }, 30000));
    const bool on = GetParam();
    prefs().setObject(on, "badge");
    ui::Application::sharedApplication().setApplicationIconBadgeNumber(3); // left from an earlier trip

    ui::Application::sharedApplication().enterBackground();
    ASSERT_TRUE(test::waitUntil([&] { return delegate->runningDrains() == 0; }, 60000));
    EXPECT_TRUE(test::waitUntil([&] {
        return ui::Application::sharedApplication().applicationIconBadgeNumber() == (on ? 12 : 0);
    }, 20000)) << "the icon shows " << ui::Application::sharedApplication().applicationIconBadgeNumber();
}

INSTANTIATE_TEST_SUITE_P(Setting, Badge, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

TEST_F(LifeCycle, ForegroundBeforeAnyStartViewCommitsNothing)
{
    delegate = std::make_shared<TestAppDelegate>(pages.url());
    AppDelegateServices::setShared(delegate);
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
    const QString actions = QStringLiteral("SELECT COUNT(*) FROM action_queue");
    const QString before = queryValue(actions);
    delegate->applicationWillEnterForeground();
    EXPECT_FALSE(delegate->hasInit());
    EXPECT_EQ(queryValue(actions), before);
}

} // namespace

namespace {

// The main thread never waits for a queue whose work needs the main thread.
using MainThreadWaits = AppTest;

TEST_F(MainThreadWaits, SignOutFinishesWhileADatabaseOperationNeedsTheMainThread)
{
    launch();
    ASSERT_TRUE(test::waitUntil([&] { return presentedScreen() != nullptr; }, 30000));
    QSemaphore started, go;
    std::atomic<bool> ranOnMain{false};
    DataOperationQueue::mainQueue()->addOperationWithBlock([&] {
        started.release();
        go.acquire();
        dispatchMainSync([&] { ranOnMain = true; });
    });
    started.acquire();
    LoggedOutCounter loggedOut;
    delegate->logoutAction(); // returns at once; its waits run off the main thread
    go.release();
    EXPECT_TRUE(test::waitUntil([&] { return loggedOut.count == 1; }, 30000));
    EXPECT_TRUE(ranOnMain);
}

TEST_F(MainThreadWaits, ExitWaitsForTheQueuesButNeverLongerThanItsBound)
{
    delegate = std::make_shared<TestAppDelegate>(pages.url());
    int exits = 0;
    delegate->setExitHandler([&] { ++exits; });

    // Work that needs the main thread to finish: exit waits for it, and it can finish.
    std::atomic<bool> ranOnMain{false};
    Sync::mainDelegate()->requests().addOperationWithBlock([&] { dispatchMainSync([&] { ranOnMain = true; }); });
    delegate->exit();
    ASSERT_TRUE(test::waitUntil([&] { return exits == 1; }, 20000));
    EXPECT_TRUE(ranOnMain);

    // Work that does not end: exit goes ahead once its bound has passed.
    QSemaphore stuck;
    Sync::mainDelegate()->requests().addOperationWithBlock([&] { stuck.acquire(); });
    delegate->exit();
    EXPECT_TRUE(test::waitUntil([&] { return exits == 2; }, int(STWAppDelegate::kExitWaitSeconds * 1000) + 20000));
    EXPECT_EQ(Sync::mainDelegate()->requests().operationCount(), 1) << "the stuck request was not waited for";
    stuck.release();
    test::runEventsFor(100);
    EXPECT_EQ(exits, 2) << "a late end of the waits does not exit twice";
}

} // namespace

namespace {

struct BrightnessCase {
    const char* systemVersion;
    bool backlight; // the display has a backlight the program drives
    double value;
    double screenBrightness; // -1: left alone
    double darkAlpha;
};

class Brightness : public AppTest, public ::testing::WithParamInterface<BrightnessCase> {
protected:
    void TearDown() override
    {
        MGNAppDelegate::setDisplayHasBacklight(false);
        AppTest::TearDown();
    }
};

TEST_P(Brightness, SplitsBetweenTheScreenAndTheDarkWindowAndReadsBack)
{
    const BrightnessCase& c = GetParam();
    ui::Device::current().setSystemVersion(QString::fromLatin1(c.systemVersion));
    MGNAppDelegate::setDisplayHasBacklight(c.backlight);
    launch();
    ui::Screen::main().setBrightness(0.6);
    delegate->changeBrightness(c.value);
    EXPECT_NEAR(delegate->darkWindow()->alpha(), c.darkAlpha, 1e-9);
    EXPECT_NEAR(ui::Screen::main().brightness(), c.screenBrightness < 0 ? 0.6 : c.screenBrightness, 1e-9);
    EXPECT_NEAR(delegate->getBrightness(), c.value, 1e-9);
}

// With a backlight (system 5 or later) the screen's brightness takes the upper three quarters; without one, or
// on an older system, the dark window shows the whole range.
INSTANTIATE_TEST_SUITE_P(Values, Brightness,
                         ::testing::Values(BrightnessCase{"6.0", true, 1.0, 1.0, 0.0}, BrightnessCase{"6.0", true, 0.25, 0.0, 0.0},
                                           BrightnessCase{"6.0", true, 0.0, 0.0, 0.5}, BrightnessCase{"6.0", true, 0.1, 0.0, 0.3},
                                           BrightnessCase{"6.0", true, 0.7, 0.6, 0.0}, BrightnessCase{"4.3", true, 0.5, -1, 0.25},
                                           BrightnessCase{"4.3", true, 1.0, -1, 0.0}, BrightnessCase{"7.0", false, 0.7, -1, 0.15},
                                           BrightnessCase{"7.0", false, 0.5, -1, 0.25}, BrightnessCase{"7.0", false, 0.0, -1, 0.5},
                                           BrightnessCase{"7.0", false, 1.0, -1, 0.0}));

// A signed-in first start after an update that brings the sharing tour: on phones the list is built only once
// the tour page is ready, beneath it.
using Tour = AppTest;

TEST_F(Tour, OnPhonesTheListIsBuiltWhenTheTourIsReady)
{
    signIn();
    prefs().setObject(true, "installed");
    prefs().setObject(QStringLiteral("4.2.1"), "version");
    prefs().setObject(false, "haveSeenSharingTour");
    launch();
    EXPECT_TRUE(delegate->justUpgraded());
    EXPECT_TRUE(prefs().boolForKey("haveSeenSharingTour"));
    EXPECT_TRUE(delegate->blockURLPopup()) << "no clipboard prompt over the tour";
    ASSERT_TRUE(test::waitUntil([&] { return presentedHost() != nullptr; }, 30000));
    EXPECT_EQ(presentedHost()->fileName(), "walkthrough-updateTour.html");
    ASSERT_TRUE(waitReady(presentedHost()));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->webAppController() != nullptr; }, 20000));
    EXPECT_EQ(delegate->webAppController()->fileName(), "mobile.html");
    EXPECT_EQ(delegate->rootNavigation()->topViewController(), delegate->webAppController());
}

// After a sign-in through a page, the phone delegate tells the tracker when another reading app, or a browser of
// the "ihttp" scheme, is installed (meta value 1 = "1"); the app detector asks the desktop which schemes it opens.
// While one lives, the desktop opens the schemes it names and no others; it records the schemes it was asked about
// on the main thread (the desktop's real answer takes a helper program a second or more).
class InstalledSchemes {
public:
    explicit InstalledSchemes(const QStringList& schemes)
    {
        UrlOpener::setDesktopHandlerQuery([schemes, asked = m_asked](const QString& scheme) {
            if (isMainThread()) {
                const std::lock_guard lock(asked->mutex);
                asked->onMain.append(scheme);
            }
            return schemes.contains(scheme);
        });
        STWAppDetector::sharedDetector().rebuildCache();
        const std::lock_guard lock(m_asked->mutex);
        m_asked->onMain.clear();
    }
    ~InstalledSchemes() { UrlOpener::setDesktopHandlerQuery(nullptr); }
    QStringList askedOnMain() const
    {
        const std::lock_guard lock(m_asked->mutex);
        return m_asked->onMain;
    }

private:
    struct Asked {
        std::mutex mutex;
        QStringList onMain;
    };
    std::shared_ptr<Asked> m_asked = std::make_shared<Asked>();
};

struct ReadingAppCase {
    const char* name;
    QStringList installed; // the schemes the desktop opens
    bool readingApp;       // what the delegate concludes
};

class ReadingApp : public ::testing::TestWithParam<ReadingAppCase> {};

TEST_P(ReadingApp, IsKnownByTheSchemesTheSystemOpens)
{
    const InstalledSchemes installed(GetParam().installed);
    EXPECT_EQ(std::make_shared<MGNAppDelegate>()->isIPU(), GetParam().readingApp);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ReadingApp,
                         ::testing::Values(ReadingAppCase{"none", {}, false},
                                           ReadingAppCase{"instapaper", {"instapaper"}, true},
                                           ReadingAppCase{"ihttp", {"ihttp"}, true},
                                           ReadingAppCase{"others", {"googlechrome", "ihttps"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

using ReadingAppReport = AppTest;

TEST_F(ReadingAppReport, FollowsASignInThroughAPage)
{
    const InstalledSchemes installed({"ihttp"});
    launch();
    signIn();
    delegate->loggedIn(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("meta") == 1; }, 20000));
    EXPECT_EQ(server.lastRequest("meta").param("p"), "1");
    EXPECT_EQ(server.lastRequest("meta").param("v"), "1");
    for (const char* scheme : {"instapaper", "ihttp"})
        EXPECT_FALSE(installed.askedOnMain().contains(scheme)) << "the main thread waited for the desktop about " << scheme;
}

} // namespace

namespace {

// Server system messages: a sheet of the message's buttons and "Close", campaign tracking on display and on
// each tap, and a message meant to be shown once never shown again.
class SystemMessage : public AppTest, public ::testing::WithParamInterface<ui::Device::Kind> {
protected:
    SystemMessage() : AppTest(GetParam()) {}
};

TEST_P(SystemMessage, ShowsItsButtonsOnceAndOpensTheTappedLink)
{
    launch();
    // The first-run screen (on phones the native one, which needs no page; on tablets its container page).
    ASSERT_TRUE(test::waitUntil([&] {
        return GetParam() == ui::Device::Kind::Tablet ? presentedHost() && presentedHost()->pageReady()
                                                      : presentedSignInScreen() != nullptr;
    }, 30000));
    // The first run's own campaign report comes first.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("stat") == 1; }, 20000));
    QList<QUrl> opened;
    UrlOpener::setDesktopOpener([&](const QUrl& url) { opened << url; return true; });
    const QVariantMap message{
        {"message", "A new version is out"},
        {"messageId", 7},
        {"showOnlyOnce", true},
        {"camp", "12"}, {"model", 3}, {"version", 4},
        {"buttons", QVariantList{QVariantMap{{"title", "Update"}, {"highlight", true}, {"link", "https://example.com/update"}},
                                 QVariantMap{{"title", "Later"}, {"link", "javascript:alert(1)"}}}}};
    delegate->showMarginoteSystemMessage(message);
    auto sheet = delegate->systemMessageSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return sheet->isVisible(); }, 5000));
    EXPECT_EQ(sheet->title(), "A new version is out");
    ASSERT_EQ(sheet->numberOfButtons(), 3);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Update");
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "Close");
    EXPECT_TRUE(prefs().boolForKey("message-7"));
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("stat") == 2; }, 20000)) << "tracked on display";
    EXPECT_EQ(server.lastRequest("stat").param("s"), "101");
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("app/reference"),
                                   QStringLiteral("system-message-") + deviceSuffix(GetParam()));

    // A tap on "Update" opens its link with the system and reports its index.
    auto update = sheet->buttonAtIndex(0);
    ASSERT_NE(update, nullptr);
    const ui::Rect frame = update->bounds();
    ui::Screen::main().tap(update->convertPointToView(ui::Point(frame.size.width / 2, frame.size.height / 2), nullptr));
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }, 5000));
    EXPECT_EQ(opened.value(0), QUrl("https://example.com/update"));
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("stat") == 3; }, 20000));
    EXPECT_EQ(server.lastRequest("stat").param("c"), "12");
    EXPECT_EQ(server.lastRequest("stat").param("s"), "0");

    // Shown once: a second delivery is dropped.
    delegate->showMarginoteSystemMessage(message);
    EXPECT_EQ(delegate->systemMessageSheet(), nullptr);

    // A link that is not a web address is never opened.
    QVariantMap other = message;
    other.insert("messageId", 8);
    delegate->showMarginoteSystemMessage(other);
    ASSERT_NE(delegate->systemMessageSheet(), nullptr);
    delegate->actionSheetClickedButtonAtIndex(1);
    EXPECT_EQ(opened.size(), 1);
    UrlOpener::setDesktopOpener(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Devices, SystemMessage, ::testing::Values(ui::Device::Kind::Phone, ui::Device::Kind::Tablet),
                         [](const auto& info) { return deviceSuffix(info.param).toStdString(); });

} // namespace
