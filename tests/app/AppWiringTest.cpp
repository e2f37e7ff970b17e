// The real delegate's connections to the other parts of the program: the list page opening the tag filter and
// the settings through the router, a failed sign-in's message shown as an alert, the push token registered for
// the settings page and withdrawn once at sign-out, another app's authorization request reaching its flow, and the
// list's thumbnails answered with sized images, and a row's Share opening the share menu, whose Close answers the
// page false.
#include "app/AppTestSupport.h"

#include "data/sync/STWAuthorizationGate.h"
#include "offline/OfflineQueue.h"
#include "data/services/STWSharedDelegate.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/CrashReporter.h"
#include "platform/services/PushNotifications.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TextField.h"
#include "screens/FixedPositionProblem.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/ui/RLYActivityIndicator.h"
#include "sharing/ui/RLYShareMenu.h"
#include "sharing/ui/STWSharingPickerViewController.h"
#include "webapp/STWJSONListViewController.h"
#include "webapp/STWTagsViewController.h"
#include "friends/STWNotificationsViewController.h"

#include <QImage>

using namespace apptest;

namespace {

using Wiring = AppTest;

TEST_F(Wiring, TheListOpensTheTagFilterAndTheSettingsThroughTheRouter)
{
    signIn();
    launch();
    auto host = delegate->webAppController();
    ASSERT_TRUE(waitReady(host));
    auto nav = delegate->rootNavigation();

    host->stringByEvaluatingJavaScriptFromString(
        "app.call('showPage', 'tags.html', {type: 'navigation', animated: false}, {})");
    ASSERT_TRUE(test::waitUntil([&] { return std::dynamic_pointer_cast<STWTagsViewController>(nav->topViewController()) != nullptr; },
                                20000));
    nav->popViewControllerAnimated(false);
    ASSERT_EQ(nav->topViewController(), host);

    // The list's own settings button: the settings screen with the main settings page.
    host->stringByEvaluatingJavaScriptFromString("document.getElementById('settings').click()");
    std::shared_ptr<STWJSONListViewController> settings;
    auto shown = [&] {
        settings = std::dynamic_pointer_cast<STWJSONListViewController>(nav->topViewController());
        if (!settings) {
            auto modal = std::dynamic_pointer_cast<ui::NavigationController>(nav->presentedViewController());
            settings = modal ? std::dynamic_pointer_cast<STWJSONListViewController>(modal->topViewController()) : nullptr;
        }
        return settings != nullptr;
    };
    ASSERT_TRUE(test::waitUntil(shown, 20000));
    EXPECT_FALSE(settings->pageURL().isEmpty()) << "the settings page file was found";
    EXPECT_EQ(settings->title(), "Settings");
}

TEST_F(Wiring, AFailedSignInShowsTheServersMessageInAnAlert)
{
    server.addAccount("alice", "secret");
    launch();
    ASSERT_TRUE(test::waitUntil([&] { return presentedSignInScreen() != nullptr; }, 30000));
    auto page = presentedSignInScreen()->signInPage();
    page->showLogIn();
    page->logInUsernameField()->setText("alice");
    page->logInPasswordField()->setText("wrong");
    page->logIn();

    ASSERT_TRUE(test::waitUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 30000));
    auto alert = ui::AlertView::visibleAlerts().front();
    EXPECT_EQ(alert->title(), "Could not log in");
    EXPECT_EQ(alert->message(), "Invalid username or password.");
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    EXPECT_FALSE(STWUser::loggedInUser()->isLoggedIn());

    // Its button closes it; the sign-in screen stays.
    auto ok = alert->buttons().at(0);
    ui::Screen::main().tap(ok->convertPointToView(ui::Point(ok->bounds().midX(), ok->bounds().midY()), nullptr));
    EXPECT_TRUE(test::waitUntil([] { return ui::AlertView::visibleAlerts().empty(); }, 5000));
    EXPECT_NE(presentedSignInScreen(), nullptr);
}

TEST_F(Wiring, TheSettingsPushSwitchRegistersAndSignOutWithdrawsTheTokenOnce)
{
    PushNotifications::shared().setServiceUrl(QUrl(server.baseUrl()));
    signIn();
    launch();
    ASSERT_TRUE(waitReady(delegate->webAppController()));

    // What the settings page does when the user turns pushes on: the delegate registers through the platform.
    QStringList outcomes;
    delegate->setPushRegistrationHandler([&](const QString& error) { outcomes << error; });
    delegate->attemptToRegisterForPushNotifications(true);
    ASSERT_TRUE(test::waitUntil([&] { return !server.registeredPushTokens("alice").isEmpty(); }, 20000));
    EXPECT_EQ(outcomes, QStringList{QString()});
    const QString token = server.registeredPushTokens("alice").first();
    EXPECT_EQ(UserDefaults::standardUserDefaults().dictionaryForKey("pushData").value("token").toString(), token);

    // Signed out the way the user does it, through the list page.
    LoggedOutCounter loggedOut;
    delegate->webAppController()->stringByEvaluatingJavaScriptFromString("app.call('logout')");
    ASSERT_TRUE(test::waitUntil([&] { return loggedOut.count == 1; }, 30000));
    EXPECT_TRUE(server.registeredPushTokens("alice").isEmpty()) << "withdrawn before the sign-out's wipe";
    EXPECT_EQ(appliedCount(server, "alice", "deregister_push"), 1);
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("pushData"));
    PushNotifications::shared().unregisterForRemoteNotifications();
}

TEST_F(Wiring, AnotherAppsAuthorizationRequestStartsTheApprovalFlow)
{
    signIn();
    launch();
    ASSERT_TRUE(waitReady(delegate->webAppController()));
    int exits = 0;
    delegate->setExitHandler([&] { ++exits; }); // the flow's end exits the program
    EXPECT_FALSE(STWAuthorizationGate::sharedGate()->isAuthorizing3rdPartyApp());
    delegate->openURL(QUrl("stowly-oauth-v1:///authorize?request_token=tok&redirect_uri=other%3A%2F%2Fback"), "other", {});
    EXPECT_TRUE(test::waitUntil([] { return STWAuthorizationGate::sharedGate()->isAuthorizing3rdPartyApp(); }, 20000));
}


// A link of the app's own scheme from outside (what a second start of the program hands over) reaches the list,
// which saves the page it names.
TEST_F(Wiring, ALinkFromOutsideReachesTheListAndItsPageIsSaved)
{
    signIn();
    launch();
    ASSERT_TRUE(waitReady(delegate->webAppController()));
    const QString page = server.baseUrl() + QStringLiteral("/demo/articles/handed-over.html");
    ui::Application::sharedApplication().handleIncomingURL(
        QUrl("stowly:///add?url=" + QString::fromLatin1(QUrl::toPercentEncoding(page))), QStringLiteral("browser"));
    auto saved = [&] {
        for (const QVariant& a : server.appliedActions("alice"))
            if (a.toMap().value("action").toString() == "add" && a.toMap().value("url").toString() == page)
                return true;
        return false;
    };
    EXPECT_TRUE(test::waitUntil(saved, 30000));
}

// The list's inbox chip in the launched program: the router makes the inbox for "notifications", which lists the
// demo friends' pending shares behind the notice of the address waiting for confirmation.
TEST_F(Wiring, TheInboxChipOpensTheInboxThroughTheRouter)
{
    signIn(QStringLiteral("demo"));
    ASSERT_GE(server.seedDemo(QStringLiteral("demo")), 1);
    launch();
    auto host = delegate->webAppController();
    ASSERT_TRUE(waitReady(host));
    ASSERT_TRUE(test::waitUntil([&] {
        return host->stringByEvaluatingJavaScriptFromString(
                   QStringLiteral("document.getElementById('inboxCount').textContent")) == QLatin1String("9");
    }, 60000)) << host->stringByEvaluatingJavaScriptFromString(QStringLiteral("document.getElementById('inboxCount').textContent")).toStdString()
               << " held: " << STWUser::loggedInUser()->unconfirmedShares().size();
    host->stringByEvaluatingJavaScriptFromString(QStringLiteral("document.getElementById('inbox').click()"));
    auto nav = delegate->rootNavigation();
    std::shared_ptr<STWNotificationsViewController> inbox;
    ASSERT_TRUE(test::waitUntil([&] {
        auto modal = std::dynamic_pointer_cast<ui::NavigationController>(nav->presentedViewController());
        inbox = modal ? std::dynamic_pointer_cast<STWNotificationsViewController>(modal->topViewController()) : nullptr;
        return inbox && inbox->hasLoadedOnce() && inbox->loadsInFlight() == 0;
    }, 20000));
    ASSERT_TRUE(inbox->notifications());
    int shares = 0, notices = 0;
    for (const auto& entry : *inbox->notifications())
        (entry->notificationType() == 0 ? shares : notices) += 1;
    EXPECT_EQ(shares, 8);
    EXPECT_GE(notices, 1);
    auto confirm = std::dynamic_pointer_cast<STWNoticeNotification>(inbox->notifications()->front());
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->email, "demo.extra@demo.test");
}

// The list's thumbnails in the launched program: the host answers the page's "loadImages" for a demo item's
// article image with the sized thumbnail, a file the page can show.
TEST_F(Wiring, TheListsThumbnailRequestIsAnsweredWithTheSizedImage)
{
    signIn(QStringLiteral("demo"));
    ASSERT_GE(server.seedDemo(QStringLiteral("demo")), 1);
    launch();
    auto host = delegate->webAppController();
    ASSERT_TRUE(waitReady(host));

    QString src;
    for (const QVariant& v : server.items(QStringLiteral("demo"))) {
        const QVariantMap images = v.toMap().value(QStringLiteral("images")).toMap();
        if (!images.isEmpty()) {
            src = images.first().toMap().value(QStringLiteral("src")).toString();
            break;
        }
    }
    ASSERT_FALSE(src.isEmpty()) << "the demo account has an item with an image";
    // As in use: the list fetched and its items saved for offline reading (with their images) first.
    ASSERT_TRUE(test::waitUntil([] { return UserDefaults::standardUserDefaults().boolForKey("hasFetched"); }, 30000));
    ASSERT_TRUE(test::waitUntil([] { return itemCount() > 0 && OfflineQueue::mainQueue()->operationCount() == 0
                                            && !Sync::mainDelegate()->fetching(); }, 60000));
    // The list page's own image handler keeps running; the test hears the answers beside it.
    host->stringByEvaluatingJavaScriptFromString(
        QStringLiteral("window.heardImages = []; var own = app.page.onImage;"
                       "app.page.onImage = function () { heardImages.push(Array.from(arguments));"
                       " if (own) return own.apply(this, arguments); };"
                       "app.call('loadImages', {src: %1, width: 152, height: 152, imageRequestId: 'thumb-1', "
                       "tryToFetchFromSource: true}); 'asked'")
            .arg(jsonString(src)));
    const QString heardThumb = QStringLiteral(
        "JSON.stringify(heardImages.filter(function (a) { return a[0] === 'thumb-1'; }))");
    ASSERT_TRUE(test::waitUntil(
        [&] { return !host->stringByEvaluatingJavaScriptFromString(heardThumb).startsWith("[]"); }, 30000))
        << "no answer to loadImages for " << src.toStdString();
    const QVariantList answer =
        jsonValue(host->stringByEvaluatingJavaScriptFromString(heardThumb).toUtf8()).toList().value(0).toList();
    ASSERT_GE(answer.size(), 2);
    EXPECT_EQ(answer.value(0).toString(), "thumb-1");
    const QImage thumbnail(answer.value(1).toString());
    EXPECT_FALSE(thumbnail.isNull()) << answer.value(1).toString().toStdString();
}

TEST_F(Wiring, TheLaunchInstallsTheScrollGuardAndStartsTheCrashReporter)
{
    signIn();
    launch();
    auto host = delegate->webAppController();
    ASSERT_TRUE(waitReady(host));
    EXPECT_TRUE(CrashReporter::sharedManager().isStarted());
    EXPECT_FALSE(CrashReporter::sharedManager().identifier().isEmpty());
    EXPECT_TRUE(CrashReporter::sharedManager().showsAlwaysButton());
    EXPECT_TRUE(CrashReporter::sharedManager().deviceIdentifier().isEmpty()) << "the delegate answers no device identifier";

    // The list's own scroll view: a blocked offset is refused, another taken; a lock refuses every offset until
    // the page's popover goes.
    auto scroll = host->webView()->scrollView();
    scroll->setContentSize(ui::Size(scroll->bounds().width(), 4000));
    FixedPositionProblem::setBlockValue(120);
    scroll->setContentOffset(ui::Point(0, 120));
    EXPECT_EQ(scroll->contentOffset().y, 0);
    scroll->setContentOffset(ui::Point(0, 119.5));
    EXPECT_EQ(scroll->contentOffset().y, 119.5);
    FixedPositionProblem::setLockScrolling(true, false);
    scroll->setContentOffset(ui::Point(0, 300));
    EXPECT_EQ(scroll->contentOffset().y, 119.5);
    host->stringByEvaluatingJavaScriptFromString("app.call('popoverDisappeared')");
    ASSERT_TRUE(test::waitUntil([] { return FixedPositionProblem::lockCount() == 0; }));
    scroll->setContentOffset(ui::Point(0, 300));
    EXPECT_EQ(scroll->contentOffset().y, 300);
    FixedPositionProblem::resetBlockValue();
}

// The list page's row Share opens the share picker for that item from the row's rectangle. Its Cancel answers
// that page's call false, once; More opens the full share menu, whose Close answers the next call false, once.
TEST_F(Wiring, ARowsShareOpensThePickerAndEachWayOutWithoutAChoiceAnswersThePageFalseOnce)
{
    signIn();
    launch();
    auto host = delegate->webAppController();
    ASSERT_TRUE(waitReady(host));
    auto answers = [&] { return host->stringByEvaluatingJavaScriptFromString("JSON.stringify(window.shareAnswers)"); };
    auto share = [&] {
        host->stringByEvaluatingJavaScriptFromString(
            "app.call('shareItem', {title: 'How bridges are built', url: 'https://example.com/bridges'},"
            " {x: 10, y: 100, width: 44, height: 44}, function (sent) { window.shareAnswers.push(sent); })");
    };
    auto shownPicker = [&]() -> std::shared_ptr<STWSharingPickerViewController> {
        for (const auto& child : host->childViewControllers())
            if (auto picker = std::dynamic_pointer_cast<STWSharingPickerViewController>(child))
                if (picker->isVisible() && picker->view()->window())
                    return picker;
        return nullptr;
    };
    auto tapCentre = [](const ui::View& view) {
        ui::Screen::main().tap(view.convertPointToView(ui::Point(view.bounds().midX(), view.bounds().midY()), nullptr));
    };
    host->stringByEvaluatingJavaScriptFromString("window.shareAnswers = [];");

    share();
    std::shared_ptr<STWSharingPickerViewController> picker;
    ASSERT_TRUE(test::waitUntil([&] { return (picker = shownPicker()) != nullptr; }, 20000));
    EXPECT_EQ(picker->item()->URL().absoluteString(), "https://example.com/bridges");
    EXPECT_EQ(picker->item()->title(), "How bridges are built");
    EXPECT_FALSE(RLYHelper::currentHelper().currentView()) << "the picker, not the menu";
    ASSERT_TRUE(picker->cancelButtonItem());
    test::runEventsFor(400); // the sheet's coming in has ended
    tapCentre(*picker->cancelButtonItem()->button());
    ASSERT_TRUE(test::waitUntil([&] { return answers() == "[false]"; }, 20000));
    EXPECT_TRUE(test::waitUntil([&] { return !shownPicker(); }, 5000));

    share();
    ASSERT_TRUE(test::waitUntil([&] { return (picker = shownPicker()) != nullptr; }, 20000));
    test::runEventsFor(400);
    tapCentre(*picker->moreButtonItem()->button());
    std::shared_ptr<RLYShareMenu> menu;
    ASSERT_TRUE(test::waitUntil([&] {
        auto shown = RLYHelper::currentHelper().currentView();
        menu = shown && !shown->childViewControllers().empty()
                   ? std::dynamic_pointer_cast<RLYShareMenu>(shown->childViewControllers().front())
                   : nullptr;
        return menu && menu->isViewLoaded() && menu->view()->window();
    }, 20000));
    EXPECT_EQ(menu->item(), picker->item());
    EXPECT_EQ(answers(), "[false]") << "More is not a cancel";
    auto close = menu->topToolbar()->buttonByName(QStringLiteral("close"));
    ASSERT_TRUE(close);
    test::runEventsFor(300); // the menu's coming in has ended
    tapCentre(*close);
    ASSERT_TRUE(test::waitUntil([&] { return answers() == "[false,false]"; }, 20000));
    test::runEventsFor(200);
    EXPECT_EQ(answers(), "[false,false]");
    EXPECT_TRUE(test::waitUntil([] { return !RLYHelper::currentHelper().currentView(); }, 5000));
}

// The shared helper's messages (an added page, a subscription sign-in, the tweet actions) show on the heads-up
// display, the topmost view of the application window, and a completed one goes by itself.
TEST_F(Wiring, TheSharedHelpersMessagesShowOnTheHeadsUpDisplay)
{
    launch();
    ASSERT_TRUE(test::waitUntil([&] { return delegate->startViewIsReady(); }, 30000));
    STWSharedDelegate::mainDelegate()->displayActivity(QStringLiteral("Logging In..."));
    const auto hud = RLYActivityIndicator::existingIndicator();
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->superview().get(), static_cast<ui::View*>(delegate->window()));
    EXPECT_EQ(delegate->window()->subviews().back(), hud);
    EXPECT_EQ(hud->subMessageLabel()->text(), "Logging In...");
    ASSERT_TRUE(hud->spinner());

    STWSharedDelegate::mainDelegate()->displayCompleted(QStringLiteral("Added to List"), QStringLiteral("+"));
    EXPECT_EQ(RLYActivityIndicator::existingIndicator(), hud);
    EXPECT_EQ(hud->centerMessageLabel()->text(), "+");
    EXPECT_EQ(hud->subMessageLabel()->text(), "Added to List");
    EXPECT_FALSE(hud->spinner());
    ASSERT_TRUE(test::waitUntil([] { return !RLYActivityIndicator::existingIndicator(); }, 5000));
    EXPECT_FALSE(hud->superview());
}

// What `stowly --screenshot` waits for: the first-run screen once its home view came in, signed out; the list
// once its page reported ready, signed in.
TEST_F(Wiring, TheStartViewIsReadyOnceItsScreenHasComeIn)
{
    launch();
    ASSERT_TRUE(test::waitUntil([&] { return delegate->startViewIsReady(); }, 30000));
    EXPECT_TRUE(presentedSignInScreen()) << "the first-run screen, its home view in";
}

TEST_F(Wiring, TheSignedInStartViewIsReadyWithItsList)
{
    signIn();
    launch();
    ASSERT_TRUE(test::waitUntil([&] { return delegate->startViewIsReady(); }, 30000));
    EXPECT_TRUE(delegate->webAppController()->pageReady());
}

} // namespace
