// Against the loopback product server: a push the server sends to the account's registered device opens its
// item once the sync brought it; the device token is registered and taken back with the server; the clipboard
// prompt offers an unsaved http(s) URL once (by its SHA-1), never a saved one, and "Add" saves it.
#include "app/STWClipboardPrompt.h"
#include "app/STWPushController.h"

#include "data/list/ListTestSupport.h"
#include "data/sync/SyncTestSupport.h"

#include "data/extras/StringAdditions.h"
#include "data/list/Item.h"
#include "data/list/ListDataOperation.h"
#include "data/sync/Sync.h"
#include "devserver/PushService.h"
#include "platform/services/Pasteboard.h"
#include "platform/services/PushNotifications.h"
#include "platform/ui/ViewController.h"
#include "screens/TransientPopupView.h"

#include <gtest/gtest.h>

namespace {

class LinksServerTest : public synctest::ServerTest {
protected:
    void SetUp() override
    {
        synctest::ServerTest::SetUp();
        ListServices::setShared(std::make_shared<RecordingListServices>());
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
        ListDataOperation::resetUniqueIdCounter();
        engine = Sync::mainDelegate();
        engine->resetForTesting();
        for (const char* key : {"hasFetched", "since", "hasSynced", "pushData", "lastClipboardURLHash",
                                "showClipboardPrompt", "wantsPushNotifications"})
            UserDefaults::standardUserDefaults().removeObjectForKey(QLatin1String(key));
        signIn();
        storeGuid();
        setDefault("uid", "7");
        setDefault("hasFetched", true); // signed in with the list fetched: syncs send and get
    }

    void TearDown() override
    {
        EXPECT_TRUE(waitIdle());
        listtest::drainQueue();
        synctest::ServerTest::TearDown();
        ListServices::setShared(nullptr);
    }

    bool waitIdle(int ms = 10000)
    {
        return test::waitUntil([this] {
            return !engine->syncing() && !engine->sending() && !engine->getting()
                   && engine->requests().operationCount() == 0 && DataOperationQueue::mainQueue()->operationCount() == 0;
        }, ms);
    }

    Sync* engine = nullptr;
};

class PushTest : public LinksServerTest {
protected:
    void SetUp() override
    {
        LinksServerTest::SetUp();
        PushNotifications& push = PushNotifications::shared();
        push.setServiceUrl(QUrl(server.baseUrl()));
        push.setTokenHandler([this](const QByteArray& token) { controller.didRegisterForRemoteNotificationsWithDeviceToken(token); });
        push.setFailureHandler([this](const PushRegistrationError& e) { controller.didFailToRegisterForRemoteNotificationsWithError(e); });
        push.setPayloadHandler([this](const QVariantMap& payload) {
            controller.didReceiveRemoteNotification(payload, applicationActive);
        });
        controller.setPlatformRegistrar([](int types) { PushNotifications::shared().registerForRemoteNotificationTypes(types); });
        controller.setListBootedQuery([] { return true; });
        controller.setOverlayHandler([this](bool shown) { overlay << shown; });
        controller.setItemOpener([this](const ItemPtr& item, const QVariantMap& context) {
            opened << item;
            contexts << context;
        });
        controller.setPushRegistrationHandler([this](const std::optional<PushRegistrationError>& error) {
            outcomes << (error ? error->code : 0);
        });
    }
    void TearDown() override
    {
        PushNotifications::shared().unregisterForRemoteNotifications();
        LinksServerTest::TearDown();
    }

    // Registers this device and waits until the server holds its token.
    QString registerDevice()
    {
        controller.attemptToRegisterForPushNotifications();
        EXPECT_TRUE(test::waitUntil([&] { return !server.registeredPushTokens("alice").isEmpty(); }, 15000));
        EXPECT_TRUE(waitIdle());
        const QStringList tokens = server.registeredPushTokens("alice");
        return tokens.isEmpty() ? QString() : tokens.first();
    }

    STWPushController controller;
    bool applicationActive = false;
    QList<bool> overlay;
    QList<ItemPtr> opened;
    QList<QVariantMap> contexts;
    QList<int> outcomes;
};

TEST_F(PushTest, ATappedPushFromTheServerOpensItsItemOnceTheSyncBroughtIt)
{
    // Nothing without the user's wish, unless forced by the settings page.
    controller.attemptToRegisterForPushNotifications();
    EXPECT_EQ(PushNotifications::shared().enabledRemoteNotificationTypes(), 0);
    setDefault("wantsPushNotifications", true);

    const QString token = registerDevice();
    ASSERT_TRUE(token.startsWith("prod::")) << token.toStdString();
    EXPECT_EQ(outcomes, QList<int>({0}));
    EXPECT_EQ(UserDefaults::standardUserDefaults().dictionaryForKey("pushData"),
              (QVariantMap{{"token", token}, {"uid", "7"}}));
    const QByteArray deviceToken = PushNotifications::shared().deviceToken();
    ASSERT_TRUE(test::waitUntil([&] { return server.push().connectedCount(QString::fromLatin1(deviceToken.toHex())) == 1; }, 15000));

    // A friend's item lands on the server; the push names it (as text, as some payloads do).
    ASSERT_EQ(server.seedItems("alice", 1), 1);
    const QString itemId = server.items("alice").first().toMap().value("item_id").toString();
    ASSERT_FALSE(itemId.isEmpty());
    ASSERT_EQ(server.pushToAccount("alice", {{"i", itemId}, {"aps", QVariantMap{{"alert", "Sam shared"}}}}), 1);

    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }, 20000));
    ASSERT_EQ(opened.size(), 1);
    ASSERT_TRUE(opened[0]);
    EXPECT_EQ(opened[0]->itemId(), itemId.toLongLong());
    EXPECT_EQ(contexts[0], (QVariantMap{{"cxt_view", "notification"}, {"cxt_ui", "notification"}}));
    EXPECT_EQ(overlay.first(), true);
    EXPECT_EQ(overlay.last(), false);
    EXPECT_FALSE(controller.openedPushNotificationItemID().isValid());

    // While the user is in the app a push only syncs.
    applicationActive = true;
    ASSERT_EQ(server.pushToAccount("alice", {{"i", itemId.toLongLong()}}), 1);
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("get") >= 2; }, 15000));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(PushTest, ATokenOfAnotherUserIsTakenBackFirstAndSignOutTakesItBack)
{
    // This device was registered by another user with another token.
    setDefault("pushData", QVariantMap{{"token", "prod::b2xk"}, {"uid", "99"}});
    setDefault("wantsPushNotifications", true);
    controller.attemptToRegisterForPushNotifications();
    ASSERT_TRUE(test::waitUntil([&] { return server.registeredPushTokens("alice").size() == 1; }, 15000));
    ASSERT_TRUE(waitIdle());
    QStringList names;
    for (const QVariant& a : server.appliedActions("alice"))
        names << a.toMap().value("action").toString();
    EXPECT_EQ(names, QStringList({"deregister_push", "register_push"}));

    // Offline, nothing is sent and the token is kept, but the completion still runs.
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
    bool completed = false;
    controller.deregisterPushTokenWithServer([&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_FALSE(UserDefaults::standardUserDefaults().dictionaryForKey("pushData").isEmpty());

    // A sign-out withdraws it at once (the action queue is emptied next).
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);
    controller.withdrawPushTokenBeforeSignOut({});
    ASSERT_TRUE(test::waitUntil([&] { return server.registeredPushTokens("alice").isEmpty(); }, 15000));
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("pushData"));
    EXPECT_EQ(server.pushToAccount("alice", {{"i", 1}}), 0);
}

// Pushes turned on and at once off again (the settings' switch): the withdrawal follows the registration that
// still waits in the action queue, so the server ends without the token.
TEST_F(PushTest, TurnedOnAndOffAgainTheServerEndsWithoutTheToken)
{
    setDefault("wantsPushNotifications", true);
    controller.attemptToRegisterForPushNotifications();
    ASSERT_TRUE(test::waitUntil([&] { return UserDefaults::standardUserDefaults().hasKey("pushData"); }, 15000));
    bool completed = false;
    controller.deregisterPushTokenWithServer([&] { completed = true; });
    ASSERT_TRUE(test::waitUntil([&] { return completed; }, 15000));
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("pushData"));

    Sync::mainDelegate()->sync(false);
    ASSERT_TRUE(test::waitUntil([&] { return server.appliedActions("alice").size() == 2; }, 15000));
    ASSERT_TRUE(waitIdle());
    QStringList names;
    for (const QVariant& a : server.appliedActions("alice"))
        names << a.toMap().value("action").toString();
    EXPECT_EQ(names.join(' ').toStdString(), "register_push deregister_push");
    EXPECT_TRUE(server.registeredPushTokens("alice").isEmpty());
}

TEST_F(PushTest, ATappedPushWaitsForAConnectionAndAnUnknownItemLeavesNothingOpen)
{
    ASSERT_EQ(server.seedItems("alice", 1), 1);
    const qint64 itemId = server.items("alice").first().toMap().value("item_id").toLongLong();

    // Offline: nothing opens; the id waits for the next list-ready with a connection.
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
    controller.didReceiveRemoteNotification({{"i", itemId}}, false);
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(overlay.isEmpty());
    EXPECT_EQ(controller.openedPushNotificationItemID().toLongLong(), itemId);

    Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);
    controller.showOpenedPushNotification(); // what the list's post-ready step does
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }, 20000));
    EXPECT_EQ(opened[0]->itemId(), itemId);
    ASSERT_TRUE(waitIdle());

    // An id that is nowhere: the overlay goes away, nothing opens, the id still waits. Text that starts with
    // a number is read as that number; a payload without a usable id is ignored.
    overlay.clear();
    controller.didReceiveRemoteNotification({{"i", "987654321 and more"}}, false);
    ASSERT_TRUE(test::waitUntil([&] { return overlay.size() == 2; }, 20000));
    EXPECT_EQ(overlay, QList<bool>({true, false}));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(controller.openedPushNotificationItemID().toLongLong(), 987654321);
    controller.didReceiveRemoteNotification({{"i", QVariantMap{{"x", 1}}}}, false);
    controller.didReceiveRemoteNotification({{"i", "not a number"}}, false);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(overlay.count(true), 1); // no new opening began (the waiting one may hide the overlay again)
    EXPECT_EQ(overlay.last(), false);
}

TEST(PushTokenText, EnvironmentAndPaddedBase64)
{
    EXPECT_EQ(STWPushController::deviceTokenText(QByteArray("\x01\x02\xff\xfe\x10", 5), false), "prod::AQL//hA=");
    EXPECT_EQ(STWPushController::deviceTokenText(QByteArray("ab"), true), "beta::YWI=");
}

class ClipboardTest : public LinksServerTest {
protected:
    void SetUp() override
    {
        LinksServerTest::SetUp();
        top = std::make_shared<ui::ViewController>();
        top->view();
        prompt.setTopViewControllerProvider([this] { return top; });
        prompt.setListHostQuery([] { return true; });
    }

    // Runs the check, waits until the database answered, and gives the popup it showed (null: none).
    std::shared_ptr<TransientPopupView> check(const QString& pasteboardText)
    {
        const auto before = prompt.visiblePopup();
        Pasteboard::generalPasteboard().setString(pasteboardText);
        prompt.checkPasteboardForURL();
        EXPECT_TRUE(listtest::drainQueue());
        test::runEventsFor(50);
        const auto after = prompt.visiblePopup();
        return after != before ? after : nullptr;
    }

    std::shared_ptr<ui::ViewController> top;
    STWClipboardPrompt prompt;
};

TEST_F(ClipboardTest, AnUnsavedUrlIsOfferedOnceAndAddSavesIt)
{
    const auto popup = check("  \n https://www.example.com/story?id=1 \n");
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->title(), "Add copied URL to your list?");
    EXPECT_EQ(popup->description(), "example.com/story?id=1");
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("lastClipboardURLHash"),
              SHA1Hash("https://www.example.com/story?id=1"));

    popup->performCallback();
    ASSERT_TRUE(test::waitUntil([] {
        return !listtest::rows("SELECT url FROM items WHERE url = ?", {"https://www.example.com/story?id=1"}).isEmpty();
    }, 10000));

    // The same URL copied again is not offered again, even before the send reached the server.
    EXPECT_FALSE(check("https://www.example.com/story?id=1"));
    ASSERT_TRUE(test::waitUntil([&] { return server.items("alice").size() == 1; }, 15000));
    EXPECT_EQ(server.appliedActions("alice").last().toMap().value("cxt_ui").toString(), "clipboard");
}

// Text the list would refuse to save is never offered (and so never marked as offered): the prompt's "Add"
// always saves. Text of any length is looked at only as far as a saveable URL reaches.
struct RefusedClipboardText {
    const char* name;
    const char* start;
    int filler; // that many "a" after `start`
    friend void PrintTo(const RefusedClipboardText& c, std::ostream* os) { *os << c.name; }
};

class ClipboardRefusal : public ClipboardTest, public ::testing::WithParamInterface<RefusedClipboardText> {};

TEST_P(ClipboardRefusal, IsNotOffered)
{
    const QString text = QString::fromLatin1(GetParam().start) + QString(GetParam().filler, 'a');
    EXPECT_FALSE(check(text));
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("lastClipboardURLHash"));
}

INSTANTIATE_TEST_SUITE_P(Texts, ClipboardRefusal,
                         ::testing::Values(RefusedClipboardText{"HostWithoutADot", "http://intranet/page", 0},
                                           RefusedClipboardText{"OneCharacterTooLong", "https://example.com/", 981},
                                           RefusedClipboardText{"Megabytes", "https://example.com/", 4 << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClipboardTest, TheLongestUrlTheListSavesIsOfferedAndAddSavesIt)
{
    const QString longest = "https://example.com/" + QString(980, 'a');
    ASSERT_EQ(longest.size(), 1000);
    const auto popup = check(longest);
    ASSERT_TRUE(popup);
    popup->performCallback();
    EXPECT_TRUE(test::waitUntil([&] { return !listtest::rows("SELECT url FROM items WHERE url = ?", {longest}).isEmpty(); }, 10000));
}

TEST_F(ClipboardTest, SavedOtherSchemesBlockedAndSignedOutAreNotOffered)
{
    listtest::commit("add", {{"url", "http://saved.example.com/a"}, {"title", "Saved"}});
    EXPECT_FALSE(check("http://saved.example.com/a"));
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("lastClipboardURLHash"));
    EXPECT_FALSE(check("ftp://files.example.com/a"));
    EXPECT_FALSE(check("not a url at all"));

    prompt.setBlocked(true);
    EXPECT_FALSE(check("https://new.example.com/"));
    prompt.setBlocked(false);
    prompt.setSignedInQuery([] { return false; });
    EXPECT_FALSE(check("https://new.example.com/"));
    prompt.setSignedInQuery({});
    // A URL offered before a different one was copied is offered again once the other was offered.
    EXPECT_TRUE(check("https://new.example.com/"));
}

} // namespace
