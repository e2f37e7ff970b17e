// The list web-app host's services: routing of page notifications, toolbar items, ready and reappear callbacks.
#include "data/extras/WebHelpers.h"
#include "data/services/ReaderServices.h"
#include "data/services/STWSharedDelegate.h"
#include "data/services/WebAppHostServices.h"
#include "platform/foundation/Values.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Sends notifications, toolbar taps, ready reports and reappear events to headless web-app hosts
// and looks at what they recorded. Notifications posted through the free function arrive by way of
// the event loop, so those tests wait before looking, while calls made directly on a host show
// their effect at once. The last two tests check the reader and the delegate that the whole
// process shares, each reached through a static call and cast to its headless type to read the
// recordings.
TEST(WebNotification, TargetedNotificationsReachOnlyTheTargetPage)
{
    HeadlessWebAppHost list(QStringLiteral("list"), QStringLiteral("list.html"));
    HeadlessWebAppHost settings(QStringLiteral("settings"), QStringLiteral("settings.html"));

    postWebNotification(QStringLiteral("refresh"), QStringLiteral("settings"));
    ASSERT_TRUE(test::waitUntil([&] { return settings.postedNotifications().size() == 1; }, 2000));
    // Gives a wrongly routed copy time to arrive. Without it the list could look empty only
    // because it was checked too early.
    test::runEventsFor(20);
    EXPECT_TRUE(list.postedNotifications().isEmpty());
    EXPECT_EQ(settings.postedNotifications().first().name, QStringLiteral("refresh"));
    // No object given: the page gets the null object.
    EXPECT_TRUE(isNullValue(settings.postedNotifications().first().object));
}

TEST(WebNotification, UntargetedNotificationsReachEveryPageWithTheirObject)
{
    HeadlessWebAppHost list(QStringLiteral("list"), QStringLiteral("list.html"));
    HeadlessWebAppHost settings(QStringLiteral("settings"), QStringLiteral("settings.html"));
    const QVariantMap object{{QStringLiteral("unique_id"), 7}};

    // Posted from another thread: delivered on the main thread.
    std::thread([&] { postWebNotification(QStringLiteral("changed"), QString(), object); }).join();
    // The posting thread has already been joined, but delivery still needs this thread's event
    // loop, which the wait keeps running.
    ASSERT_TRUE(test::waitUntil([&] {
        return list.postedNotifications().size() == 1 && settings.postedNotifications().size() == 1;
    }, 2000));
    EXPECT_EQ(list.postedNotifications().first().object, QVariant(object));
}

TEST(WebNotification, TheSendingPageIgnoresItsOwnNotification)
{
    HeadlessWebAppHost list(QStringLiteral("list"), QStringLiteral("list.html"));
    // The "fileName" entry names the sender. It equals this host's own file, so the call returns
    // false and records nothing; the call with "other.html" is accepted and is the one
    // notification counted below.
    EXPECT_FALSE(list.handleWebNotification({{QStringLiteral("name"), QStringLiteral("x")},
                                             {QStringLiteral("fileName"), QStringLiteral("list.html")}}));
    EXPECT_TRUE(list.handleWebNotification({{QStringLiteral("name"), QStringLiteral("x")},
                                            {QStringLiteral("fileName"), QStringLiteral("other.html")}}));
    EXPECT_EQ(list.postedNotifications().size(), 1);
}

TEST(ToolbarItems, WebItemsRunTheirSelectorWithTheValueEscaped)
{
    HeadlessWebAppHost host;
    // Each single quote in the value gets a backslash before it is put in place of "%@", so the
    // whole value stays inside the selector's quoted text and cannot end it early.
    host.toolbarButtonTapped({{QStringLiteral("delegate"), QStringLiteral("web")},
                              {QStringLiteral("selector"), QStringLiteral("app.filter('%@')")}},
                             QStringLiteral("it's');evil('"));
    host.toolbarButtonTapped({{QStringLiteral("delegate"), QStringLiteral("web")},
                              {QStringLiteral("selector"), QStringLiteral("app.reload()")}},
                             QString());
    // Without the "web" delegate no script is run: the item goes to the host's own handling and
    // shows up in handledToolbarItems.
    host.toolbarButtonTapped({{QStringLiteral("type"), QStringLiteral("back")}}, QString());
    EXPECT_EQ(host.evaluatedScripts(),
              (QStringList{QStringLiteral("app.filter('it\\'s\\');evil(\\'')"), QStringLiteral("app.reload()")}));
    ASSERT_EQ(host.handledToolbarItems().size(), 1);
    EXPECT_EQ(host.handledToolbarItems().first().value(QStringLiteral("type")), QVariant(QStringLiteral("back")));
}

TEST(PageCallbacks, PostReadyRunsOnEveryReadyReportAndReappearCallbacksOnce)
{
    HeadlessWebAppHost host;
    int ready = 0;
    int reappeared = 0;
    EXPECT_FALSE(host.isPageReady());
    host.setPostReadyFunction([&](const QVariantList& args) {
        EXPECT_TRUE(args.isEmpty());
        ++ready;
    });
    host.pageDidReportReady();
    host.pageDidReportReady();
    EXPECT_TRUE(host.isPageReady());
    EXPECT_EQ(ready, 2);
    // A replacement takes the place of the first.
    int replaced = 0;
    host.setPostReadyFunction([&](const QVariantList&) { ++replaced; });
    // The third report reaches the replacement alone, so the first counter stays at 2 while the
    // new one goes to 1.
    host.pageDidReportReady();
    EXPECT_EQ(ready, 2);
    EXPECT_EQ(replaced, 1);

    host.reappearCallbacks().append([&](const QVariantList&) { ++reappeared; });
    host.viewDidReappear();
    host.viewDidReappear();
    EXPECT_EQ(reappeared, 1);
    // The first reappearance empties the list, so the second finds nothing to run. Code that wants
    // another call has to append again.
    EXPECT_TRUE(host.reappearCallbacks().isEmpty());
}

TEST(ReaderServices, MainReaderIsMadeOnFirstUseAndRecordsFullscreen)
{
    const auto reader = ReaderServices::mainReader();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(ReaderServices::mainReader(), reader);
    reader->setFullscreen(false, true);
    const auto headless = std::dynamic_pointer_cast<HeadlessReader>(reader);
    ASSERT_NE(headless, nullptr);
    // The reader is one object for the whole process and keeps its recorded calls, so this count
    // holds only if nothing set fullscreen on it earlier.
    ASSERT_EQ(headless->fullscreenCalls().size(), 1);
    EXPECT_FALSE(headless->fullscreenCalls().first().fullscreen);
    EXPECT_TRUE(headless->fullscreenCalls().first().animated);
}

TEST(SharedDelegate, RecordsPromptsAndActivity)
{
    const auto shared = STWSharedDelegate::mainDelegate();
    const auto headless = std::dynamic_pointer_cast<HeadlessSharedDelegate>(shared);
    ASSERT_NE(headless, nullptr);
    shared->showPromptTitled(QStringLiteral("Error"), QStringLiteral("Try again"));
    shared->displayActivity(QStringLiteral("Saving..."));
    EXPECT_EQ(headless->activityText(), QStringLiteral("Saving..."));
    shared->displayCompleted(QStringLiteral("Saved"));
    // Completing also ends the activity: its text goes back to null and does not stay at
    // "Saving...".
    EXPECT_TRUE(headless->activityText().isNull());
    EXPECT_EQ(headless->completedTexts(), QStringList{QStringLiteral("Saved")});
    ASSERT_EQ(headless->prompts().size(), 1);
    EXPECT_EQ(headless->prompts().first().second, QStringLiteral("Try again"));
}

} // namespace
