// The launched program's sharing: the offline share queue goes after launch and shortly after the network
// returns, sign-out leaves no sharing credentials and no queued share behind, the list page's sharing commands
// and the settings row reach the sharing services, and a finished share is recorded with the server. No
// password or token reaches the log or the files the program leaves.
#include "app/AppTestSupport.h"

#include "sharing/core/SharingFixtures.h"

#include "data/services/RLY.h"
#include "data/services/RLYItem.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CookieJar.h"
#include "platform/ui/AlertView.h"
#include "sharing/core/RLYOfflineQueue.h"
#include "sharing/ui/RLYActivityIndicator.h"
#include "webapp/STWJSONListViewController.h"

#include <QDirIterator>

using namespace apptest;
using sharing_test::FakeClock;
using sharing_test::LogRecorder;
using sharing_test::TestSharer;

namespace {

const QString kSharer = QStringLiteral("RLYTestSharer");

class SharingWiring : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        clock = std::make_shared<FakeClock>();
        RLYClock::setShared(clock);
        TestSharer::config = {};
        TestSharer::config.withForm = false;
        TestSharer::sent.clear();
        RLYSharer::registerClass<TestSharer>(kSharer);
        RLYOfflineQueue::removeQueue();
    }

    void TearDown() override
    {
        RLYOfflineQueue::removeQueue();
        AppTest::TearDown();
        RLYClock::setShared(nullptr);
    }

    static bool queue(const QString& url)
    {
        return RLYOfflineQueue::addToOfflineQueue(*RLYItem::URL(Url(url), QStringLiteral("Queued")), kSharer);
    }
    static qsizetype queuedCount() { return RLYOfflineQueue::getOfflineQueueList().value_or(QVariantList()).size(); }
    static std::size_t sentCount() { return TestSharer::sent.size(); }
    static void setNetwork(NetworkStatus status)
    {
        Reachability::reachabilityForInternetConnection()->setStatusForTesting(status);
    }
    static QString queueFolder() { return Paths::cachesDirectory() + QStringLiteral("/RLY"); }

    std::shared_ptr<FakeClock> clock;
};

TEST_F(SharingWiring, QueuedSharesGoAfterLaunchAndTwoSecondsAfterTheNetworkReturns)
{
    signIn();
    ASSERT_TRUE(queue(QStringLiteral("https://one.example/")));
    launch();
    ASSERT_TRUE(test::waitUntil([] { return sentCount() == 1; }, 30000)) << "the launch replays the queued share";
    EXPECT_EQ(TestSharer::sent.front()->item()->URL().absoluteString(), "https://one.example/");
    TestSharer::sent.front()->sendDidFinish();
    ASSERT_TRUE(test::waitUntil([] { return queuedCount() == 0; }, 20000));

    // Offline, a share waits; the network comes back and goes again within a second, then stays.
    setNetwork(NotReachable);
    ASSERT_TRUE(queue(QStringLiteral("https://two.example/")));
    setNetwork(ReachableViaWiFi);
    clock->advance(1);
    setNetwork(NotReachable);
    setNetwork(ReachableViaWiFi);
    clock->advance(1.9);
    test::runEventsFor(200);
    EXPECT_EQ(sentCount(), 1u) << "nothing goes before two seconds of the last return have passed";
    clock->advance(0.2);
    ASSERT_TRUE(test::waitUntil([] { return sentCount() == 2; }, 20000));
    EXPECT_EQ(TestSharer::sent.back()->item()->URL().absoluteString(), "https://two.example/");
    test::runEventsFor(200);
    EXPECT_EQ(sentCount(), 2u) << "one replay for a burst of changes";
    TestSharer::sent.back()->sendDidFinish();
    EXPECT_TRUE(test::waitUntil([] { return queuedCount() == 0; }, 20000));
}

// Sign-out signs out of every sharer that holds credentials (this one is in no list of the sharer file) and
// takes the queue with it, the share being replayed included: the next user sends none of them.
TEST_F(SharingWiring, SignOutLeavesNoSharingCredentialsAndNoQueuedShare)
{
    TestSharer::config.requiresAuth = true;
    ASSERT_FALSE(RLY::sharerList(QStringLiteral("services")).contains(kSharer));
    RLY::setAuthValue(QStringLiteral("pat"), QStringLiteral("username"), kSharer);
    RLY::setAuthValue(QStringLiteral("hunter2-share"), QStringLiteral("password"), kSharer);
    signIn();
    ASSERT_TRUE(queue(QStringLiteral("https://one.example/")));
    launch();
    ASSERT_TRUE(test::waitUntil([] { return sentCount() == 1; }, 30000)); // in flight: no outcome reported
    setNetwork(NotReachable);
    ASSERT_TRUE(queue(QStringLiteral("https://two.example/")));
    setNetwork(ReachableViaWiFi);

    LoggedOutCounter loggedOut;
    delegate->logout();
    ASSERT_TRUE(test::waitUntil([&] { return loggedOut.count == 1; }, 30000));
    EXPECT_TRUE(RLY::getAuthValueForKey(QStringLiteral("username"), kSharer).isNull());
    EXPECT_TRUE(RLY::getAuthValueForKey(QStringLiteral("password"), kSharer).isNull());
    EXPECT_FALSE(Paths::directoryExists(queueFolder()));
    EXPECT_TRUE(RLYOfflineQueue::entriesInFlight().isEmpty());

    // The network coming back sends nothing of the last user's.
    clock->advance(5);
    test::runEventsFor(300);
    EXPECT_EQ(sentCount(), 1u);
    EXPECT_EQ(queuedCount(), 0);
}

// The list page's three sharing commands and the settings screen's row.
TEST_F(SharingWiring, TheListsSharingCommandsAndTheSettingsRowReachTheSharingServices)
{
    TestSharer::config.requiresAuth = true;
    RLY::setAuthValue(QStringLiteral("pat"), QStringLiteral("username"), kSharer);
    UserDefaults::standardUserDefaults().setObject(true, RLY::autoShareKey(kSharer));
    auto host = launchList();
    ASSERT_TRUE(host);

    host->stringByEvaluatingJavaScriptFromString(
        "app.call('showConfirmation', '<b>Saved</b> to Test'); app.call('showConfirmation')");
    ASSERT_TRUE(test::waitUntil([] { return RLYActivityIndicator::existingIndicator() != nullptr; }, 20000));
    auto hud = RLYActivityIndicator::existingIndicator();
    EXPECT_EQ(hud->subMessageLabel()->text(), "<b>Saved</b> to Test") << "the page's text is shown as text";
    EXPECT_FALSE(hud->spinner()) << "the completed state";

    host->stringByEvaluatingJavaScriptFromString("app.call('turnOffAutoShare')");
    EXPECT_TRUE(test::waitUntil(
        [] { return !UserDefaults::standardUserDefaults().objectForKey(RLY::autoShareKey(kSharer)).isValid(); }, 20000));

    host->stringByEvaluatingJavaScriptFromString("app.call('logoutOfShareServices')");
    EXPECT_TRUE(test::waitUntil([] { return RLY::getAuthValueForKey(QStringLiteral("username"), kSharer).isNull(); },
                                20000));

    // The settings row asks first; "Log Out" signs out.
    RLY::setAuthValue(QStringLiteral("pat"), QStringLiteral("username"), kSharer);
    auto settings = STWJSONListViewController::screenWithPageOptions({});
    settings->tryLogoutOfShareServices({});
    ASSERT_TRUE(test::waitUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 20000));
    auto alert = ui::AlertView::visibleAlerts().front();
    int logOut = -1;
    for (int i = 0; i < alert->numberOfButtons(); ++i)
        if (alert->buttonTitleAtIndex(i) == "Log Out")
            logOut = i;
    ASSERT_GE(logOut, 0);
    EXPECT_FALSE(RLY::getAuthValueForKey(QStringLiteral("username"), kSharer).isNull()) << "nothing before the answer";
    auto button = alert->buttons().at(logOut);
    ui::Screen::main().tap(button->convertPointToView(ui::Point(button->bounds().midX(), button->bounds().midY()), nullptr));
    EXPECT_TRUE(test::waitUntil([] { return RLY::getAuthValueForKey(QStringLiteral("username"), kSharer).isNull(); },
                                20000));
}

// A finished share is recorded with the server: its URL, the long one when the sharer shortened it, and the
// sharer's id. A failed or cancelled one is not.
TEST_F(SharingWiring, AFinishedShareIsRecordedWithTheServer)
{
    signIn();
    launch();
    ASSERT_TRUE(waitReady(delegate->webAppController()));
    auto recorded = [](const QString& url) {
        return queryValue(QStringLiteral("SELECT COUNT(*) FROM action_queue WHERE action LIKE '%\"shared\"%' AND "
                                         "action LIKE '%%1%' AND action LIKE '%RLYTestSharer%'")
                              .arg(url))
            .toInt();
    };
    auto share = [&](const QString& url, const QString& original) {
        auto item = RLYItem::URL(Url(url), QStringLiteral("Shared"));
        if (!original.isEmpty())
            item->setCustomValue(original, QStringLiteral("originalUrl"));
        const std::size_t before = sentCount();
        auto sharer = RLYSharer::shareItem(kSharer, item);
        clock->advance(RLYSharer::kShareDelay + 0.1);
        return test::waitUntil([&] { return sentCount() == before + 1; }, 20000) ? sharer : nullptr;
    };

    auto failed = share(QStringLiteral("https://failed.example/"), {});
    ASSERT_TRUE(failed);
    failed->sendDidFailWithError(RLY::error(QStringLiteral("no")), 0);
    auto finished = share(QStringLiteral("https://short.example/x"), QStringLiteral("https://long.example/article"));
    ASSERT_TRUE(finished);
    finished->sendDidFinish();
    finished->sendDidFinish(); // a second report is ignored

    EXPECT_TRUE(test::waitUntil([&] { return recorded(QStringLiteral("https://long.example/article")) == 1; }, 20000));
    test::runEventsFor(300);
    EXPECT_EQ(recorded(QStringLiteral("https://long.example/article")), 1);
    EXPECT_EQ(recorded(QStringLiteral("short.example")), 0);
    EXPECT_EQ(recorded(QStringLiteral("failed.example")), 0);
}

// Over a run of shares, the queue and sign-out, no password or token of a sharer or of the account reaches the
// log, the defaults file, the cookie file or the queue folder.
TEST_F(SharingWiring, NoSecretReachesTheLogOrTheFilesLeftBehind)
{
    const QString password = QStringLiteral("pw-7f3a9c-share");
    const QString token = QStringLiteral("tok-51d0e2-share");
    LogRecorder log;
    TestSharer::config.requiresAuth = true;
    RLY::setAuthValue(QStringLiteral("pat"), QStringLiteral("username"), kSharer);
    RLY::setAuthValue(password, QStringLiteral("password"), kSharer);
    RLY::setAuthValue(token, QStringLiteral("accessToken"), kSharer);
    signIn();
    const QString accountToken = STWUser::loggedInUser()->accessToken();
    ASSERT_FALSE(accountToken.isEmpty());
    ASSERT_TRUE(queue(QStringLiteral("https://one.example/")));
    launch();
    ASSERT_TRUE(test::waitUntil([] { return sentCount() == 1; }, 30000));
    TestSharer::sent.front()->sendDidFinish();
    setNetwork(NotReachable);
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::white);
    auto image = RLYItem::image(picture, QStringLiteral("Picture"));
    ASSERT_TRUE(RLYOfflineQueue::addToOfflineQueue(*image, kSharer));
    setNetwork(ReachableViaWiFi);

    // The files while the queue holds a share, and after sign-out.
    auto filesHolding = [&](const QString& secret) {
        QStringList found;
        QStringList paths{UserDefaults::standardUserDefaults().path(), CookieJar::shared()->filePath()};
        QDirIterator it(queueFolder(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next();
        for (const QString& path : paths) {
            bool ok = false;
            const QByteArray bytes = Paths::readFile(path, &ok);
            if (ok && bytes.contains(secret.toUtf8()))
                found << path;
        }
        return found;
    };
    UserDefaults::standardUserDefaults().synchronize();
    for (const QString& secret : {password, token, accountToken})
        EXPECT_TRUE(filesHolding(secret).isEmpty()) << filesHolding(secret).join(", ").toStdString();

    LoggedOutCounter loggedOut;
    delegate->logout();
    ASSERT_TRUE(test::waitUntil([&] { return loggedOut.count == 1; }, 30000));
    UserDefaults::standardUserDefaults().synchronize();
    for (const QString& secret : {password, token, accountToken}) {
        EXPECT_TRUE(filesHolding(secret).isEmpty()) << filesHolding(secret).join(", ").toStdString();
        EXPECT_FALSE(log.contains(secret)) << "a secret was logged";
    }
}

} // namespace
