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
#include "platform/services/ApplicationState.h"
#include "support/ui/ReferenceImage.h"

using namespace apptest;

namespace {

UserDefaults& prefs()
{
    return UserDefaults::standardUserDefaults();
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

    // Signed out: no list host, the first-run page presented (inside the container page on tablets).
    EXPECT_EQ(delegate->webApp(), nullptr);
    EXPECT_TRUE(delegate->rootNavigation()->viewControllers().empty());
    // Presented once its page is ready.
    ASSERT_TRUE(test::waitUntil([&] { return presentedHost() != nullptr; }, 30000));
    auto host = presentedHost();
    EXPECT_EQ(host->fileName(), tablet ? "splash-tablet.html" : "login.html");
    if (tablet)
        EXPECT_EQ(host->pageOptions().value("pageToLaunch").toString(), "login.html");
    EXPECT_TRUE(delegate->hasInit());
    ASSERT_TRUE(waitReady(host));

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

    host->stringByEvaluatingJavaScriptFromString("loadRows(20)");
    ASSERT_TRUE(test::waitUntil([&] { return host->stringByEvaluatingJavaScriptFromString("String(window.rowCount)") == "3"; },
                                20000));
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

    int loggedOut = 0;
    const NotificationToken token = NotificationCenter::defaultCenter().addObserverForName(
        kHasLoggedOutNotification, nullptr, [&](const Notification&) { ++loggedOut; });
    delegate->logout();
    // At once: the list and the stack are gone.
    EXPECT_EQ(delegate->webApp(), nullptr);
    EXPECT_TRUE(delegate->rootNavigation()->viewControllers().empty());

    ASSERT_TRUE(test::waitUntil([&] { return loggedOut > 0; }, 30000));
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(loggedOut, 1);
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
    ASSERT_TRUE(test::waitUntil([&] { return presentedHost() != nullptr; }, 30000));
    auto host = presentedHost();
    EXPECT_EQ(host->fileName(), "login.html");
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
