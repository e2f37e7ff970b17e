// The list web-app host with a fixture page in the real engine: the page boots, reads its rows from the list
// database (filled by a first fetch of the loopback server's demo account), archives one (the action reaches the
// server), notifications go from page to page by name and never back to the sender, the page's state (with a
// null in it) survives an unloaded view, a page opened with "showPage" is held back until it reports ready,
// and signals never evaluate script inside the engine's callback.
#include "WebAppDemoAccount.h"

#include "platform/ui/AlertView.h"
#include "platform/services/MailComposer.h"
#include "platform/sheets/MailComposeViewController.h"
#include "screens/MGNDefaultView.h"
#include "screens/MGNBarButtonItem.h"

#include <QRegularExpression>
#include <QThread>

#include <atomic>

#include "devserver/DevServer.h"
#include "support/ui/ReferenceImage.h"

#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/services/AppDelegateServices.h"
#include "data/services/STWSharedDelegate.h"
#include "data/sync/APIRequest.h"
#include "data/sync/APIRequestQueue.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Pasteboard.h"
#include "platform/ui/Popover.h"
#include "platform/ui/Screen.h"
#include "platform/web/WebView.h"
#include "webapp/WebAppRouting.h"
#include "webapp/WebContentController.h"

namespace {

using webapptest::HostTest;

using webapptest::SignedInHost;

// The demo account's list on a phone and on a tablet.
class DemoAccountHost : public webapptest::DemoAccount, public ::testing::WithParamInterface<ui::Device::Kind> {
protected:
    DemoAccountHost() : DemoAccount(GetParam()) {}
};

TEST_P(DemoAccountHost, ThePageGetsItsRowsAndItsArchiveReachesTheServer)
{
    auto host = showHost("fixture.html", QVariantMap{{"name", "list"}, {"title", "Demo list"}});
    EXPECT_EQ(host->notificationName(), "list");
    EXPECT_EQ(answers(*host, "ready"), "[[]]");

    js(*host, "loadRows(25)");
    ASSERT_TRUE(waitForAnswer(*host, "getComplete"));
    EXPECT_EQ(answers(*host, "getError"), "[]");
    const QVariantMap response = answerList(*host, "get").value(0).toList().value(0).toMap();
    const QVariantMap list = response.value("list").toMap();
    ASSERT_EQ(list.size(), 25);
    EXPECT_EQ(js(*host, "String(document.querySelectorAll('.row').length)"), "25");
    EXPECT_EQ(host->itemsToWatch().size(), 25) << "the rows the page shows are watched";

    // Archive the first row through the page.
    const QVariantMap first = list.first().toMap();
    const QString itemId = first.value("item_id").toString();
    ASSERT_FALSE(itemId.isEmpty());
    js(*host, QStringLiteral("app.call('requestData.actions', {data: {actions: JSON.stringify([{action: 'archive', "
                             "item_id: '%1', unique_id: '%2', time: Math.floor(Date.now() / 1000)}])}, "
                             "onSuccess: record('actions'), onError: record('actionsError'), onComplete: record('actionsDone')})")
                  .arg(itemId, first.value("unique_id").toString()));
    ASSERT_TRUE(waitForAnswer(*host, "actionsDone"));
    EXPECT_EQ(answers(*host, "actionsError"), "[]");
    EXPECT_EQ(answerList(*host, "actions").size(), 1);
    auto archivedOnServer = [&] {
        for (const QVariant& v : server.appliedActions("demo")) {
            const QVariantMap a = v.toMap();
            if (a.value("action").toString() == "archive" && a.value("item_id").toString() == itemId)
                return true;
        }
        return false;
    };
    if (!test::waitUntil(archivedOnServer, 3000))
        Sync::mainDelegate()->sync(false);
    EXPECT_TRUE(test::waitUntil(archivedOnServer, 20000)) << "the archive reached the server";

    // A fresh query no longer lists the archived item among the unread ones.
    js(*host, "app.call('requestData.get', {data: {state: 'unread', count: 100}, onSuccess: record('unread')})");
    ASSERT_TRUE(waitForAnswer(*host, "unread"));
    const QVariantMap unread = answerList(*host, "unread").value(0).toList().value(0).toMap().value("list").toMap();
    for (const QVariant& v : unread)
        EXPECT_NE(v.toMap().value("item_id").toString(), itemId);

    test::runEventsFor(300);
    uitest::expectMatchesReference(ui::Screen::main().snapshot(), QStringLiteral("webapp/reference"),
                                   GetParam() == ui::Device::Kind::Tablet ? QStringLiteral("demo-list-tablet")
                                                                          : QStringLiteral("demo-list-phone"));
}

INSTANTIATE_TEST_SUITE_P(Devices, DemoAccountHost, ::testing::Values(ui::Device::Kind::Phone, ui::Device::Kind::Tablet),
                         [](const auto& info) { return info.param == ui::Device::Kind::Tablet ? "tablet" : "phone"; });

// The bookmarklet's value is one escaped form field; the reply reaches the pasteboard on the main thread.
TEST_F(SignedInHost, TheBookmarkletValueIsEscapedAndItsAddressGoesToThePasteboard)
{
    auto host = showHost("fixture.html");
    Pasteboard::generalPasteboard().setString("before");
    js(*host, "app.call('loadBookmarkletToClipboard', 'mobile&username=other ü+1', function () {"
              " record('bookmarklet').apply(null, [].slice.call(arguments).map(String)); })");
    ASSERT_TRUE(waitForAnswer(*host, "bookmarklet"));
    const devserver::RecordedRequest sent = server.lastRequest("bookmarklet");
    EXPECT_EQ(sent.param("bookmarklet"), "mobile&username=other ü+1");
    EXPECT_EQ(sent.paramCount("username"), 0) << "the page's value added no field of its own";
    const QVariantList answer = answerList(*host, "bookmarklet").value(0).toList();
    ASSERT_EQ(answer.size(), 3);
    EXPECT_TRUE(answer[0].toString().startsWith("javascript:"));
    EXPECT_EQ(answer[1].toString(), "demo");
    EXPECT_EQ(Pasteboard::generalPasteboard().string(), answer[0].toString());
}

// The "setSettings" reply takes the overlay down on the main thread and answers the page.
TEST_F(SignedInHost, ANotificationOptionIsSavedOnTheServer)
{
    auto host = showHost("fixture.html");
    js(*host, "app.call('confirmOptionChange', 'settings_notify_3', true, record('saved'))");
    ASSERT_TRUE(waitForAnswer(*host, "saved"));
    EXPECT_EQ(answers(*host, "saved"), "[[true]]");
    EXPECT_EQ(server.lastRequest("setSettings").param("notifications"), "{\"3\":true}");
}

// A server call made for the page: its reply's list becomes an object; signed out, the user is told and the page
// hears nothing.
TEST_F(SignedInHost, AServerCallForThePageAnswersItsCallbacks)
{
    ASSERT_EQ(server.seedItems("demo", 2), 2);
    auto host = showHost("fixture.html");
    js(*host, "app.call('requestData.apiRequest', {rId: 'r1', data: {endPoint: 'get', params: {state: 'unread'},"
              " authRequired: 1}, onSuccess: function (r) { record('ok')(typeof r.list, Object.keys(r.list).length); },"
              " onError: record('ok'), onComplete: record('done')})");
    ASSERT_TRUE(waitForAnswer(*host, "done"));
    EXPECT_EQ(answers(*host, "ok"), "[[\"object\",2]]");

    auto mailer = std::make_shared<RecordingMailTransport>();
    MailComposer::setTransport(mailer);
    const QString user = STWUser::loggedInUser()->username();
    STWUser::loggedInUser()->setAccessToken(QString());
    js(*host, "app.call('requestData.apiRequest', {data: {endPoint: 'get', authRequired: 1},"
              " onSuccess: record('out'), onError: record('out'), onComplete: record('out')})");
    std::shared_ptr<ui::AlertView> signedOut;
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            if (alert->title() == "Problem Connecting to Stowly")
                signedOut = alert;
        return signedOut != nullptr;
    }));
    test::runEventsFor(200);
    EXPECT_EQ(answers(*host, "out"), "[]");

    // "Get Help" mails support what the page asked and who was signed in.
    ASSERT_EQ(signedOut->buttonTitleAtIndex(signedOut->cancelButtonIndex()), "Get Help");
    signedOut->dismissWithClickedButtonIndex(signedOut->cancelButtonIndex(), false);
    std::shared_ptr<sheets::MailComposeViewController> sheet;
    ASSERT_TRUE(test::waitUntil([&] {
        sheet = std::dynamic_pointer_cast<sheets::MailComposeViewController>(window.nav->presentedViewController());
        return sheet != nullptr;
    }, 10000));
    EXPECT_EQ(sheet->message().subject, "Stowly logged me out");
    EXPECT_TRUE(sheet->message().body.contains("<br/>Debug Info: get<br/>")) << sheet->message().body.toStdString();
    EXPECT_TRUE(sheet->message().body.endsWith("<br/>Stowly Username: " + user)) << sheet->message().body.toStdString();
    sheet->cancel();
    EXPECT_TRUE(test::waitUntil([&] { return !window.nav->presentedViewController(); }, 10000));
    MailComposer::setTransport(nullptr);
}

// A database operation that holds the database queue until it is let go.
class HoldingOperation : public DataOperation {
public:
    bool operation() override
    {
        while (!released)
            QThread::msleep(5);
        return true;
    }
    std::atomic<bool> released = false;
};

// A call that waits for the database work queued before it starts once that work has ended; meanwhile the page
// goes on being answered.
TEST_F(SignedInHost, AServerCallThatWaitsForTheDatabaseStartsOnceItsWorkHasEnded)
{
    auto host = showHost("fixture.html");
    auto hold = std::make_shared<HoldingOperation>();
    DataOperationQueue::mainQueue()->addOperation(hold);
    const int gets = server.requestCount("get");
    js(*host, "app.call('requestData.apiRequest', {data: {endPoint: 'get', authRequired: 1, waitForSend: true},"
              " onSuccess: record('waited'), onComplete: record('done')}); app.call('isOnWiFi', record('marker'))");
    ASSERT_TRUE(waitForAnswer(*host, "marker")) << "the page is answered while its call waits";
    test::runEventsFor(300);
    EXPECT_EQ(server.requestCount("get"), gets);
    EXPECT_EQ(answers(*host, "done"), "[]");
    hold->released = true;
    ASSERT_TRUE(waitForAnswer(*host, "done"));
    EXPECT_EQ(server.requestCount("get"), gets + 1);
    EXPECT_EQ(answerList(*host, "waited").size(), 1);
}

class TwoHosts : public HostTest {};

class TabletHosts : public HostTest {
protected:
    TabletHosts() : HostTest(ui::Device::Kind::Tablet) {}
};

// A page opened in a popover: a touch outside asks that page to close; it closes its popover, and the page
// below then runs its deferred work.
TEST_F(TabletHosts, APopoverPageClosesItselfWhenTouchedOutside)
{
    auto host = showHost("fixture.html", QVariantMap{{"name", "list"}});
    bool deferredRan = false;
    host->reappearCallbacks().append([&](const QVariantList&) { deferredRan = true; });
    js(*host, "app.call('showPage', 'second.html', {type: 'popover', animated: false, targetRect: {x: 100, y: 120,"
              " width: 40, height: 30}, size: {width: 320, height: 420}}, {name: 'tags'})");
    ASSERT_TRUE(test::waitUntil([&] { return host->popover() && host->popover()->isPopoverVisible(); }, 10000));
    auto child = std::dynamic_pointer_cast<MGNAppController>(host->nextController());
    ASSERT_TRUE(child);
    ASSERT_TRUE(test::waitUntil([&] { return child->pageReady(); }, 30000));
    EXPECT_DOUBLE_EQ(host->popover()->popoverContentSize().width, 320);

    // The platform asks before a touch outside dismisses it: the page is asked to close instead.
    auto popover = host->popover();
    EXPECT_FALSE(popover->delegate()->popoverControllerShouldDismissPopover(popover.get()));
    ASSERT_TRUE(test::waitUntil([&] { return !popover->isPopoverVisible(); }, 10000));
    EXPECT_TRUE(test::waitUntil([&] { return deferredRan && host->popover() == nullptr; }));
    EXPECT_TRUE(child->closing());
}

// Pages the list opens elsewhere: a web address in the in-app browser (the router's), and items the reader
// declines (the reader's answer).
class OpenedElsewhere : public HostTest {
protected:
    void SetUp() override
    {
        webapp::setPageRouter([this](const QString& name, const QVariantMap& options, const QVariantMap&) {
            auto browser = WebContentController::controllerWithURL(QUrl::fromLocalFile(pages.path() + "/" + name), false);
            browser->setDoneButtonTitle(options.value("doneButton").toMap().value("title").toString());
            opened = browser;
            return std::static_pointer_cast<ui::ViewController>(browser);
        });
        webapp::setReaderOpener([](const QVariantMap&, const QVariant&) { return false; });
    }
    void TearDown() override
    {
        webapp::setPageRouter({});
        webapp::setReaderOpener({});
    }
    // A touch on the centre of a toolbar item.
    static void tapItem(const MGNBarButtonItemPtr& item)
    {
        ui::View::runLayoutPass();
        auto button = item->button();
        ui::Screen::main().tap(button->convertPointToView(
            ui::Point(button->bounds().size.width / 2, button->bounds().size.height / 2), nullptr));
    }
    std::shared_ptr<WebContentController> opened;
};

// The browser's back item carries the list's title; Done closes the browser, and the page's function runs
// once the list shows again (not before).
TEST_F(OpenedElsewhere, TheBrowsersDoneButtonClosesItAndCallsThePageWhenItShowsAgain)
{
    auto host = showHost("fixture.html", QVariantMap{{"name", "list"}});
    ASSERT_TRUE(host->topToolbar());
    host->topToolbar()->setTitle("My List");
    js(*host, "window.tester = {done: function () { record('done')(document.visibilityState); }}; 'ok'");
    js(*host, "app.call('showPage', 'second.html', {type: 'navigation', animated: false},"
              " {doneButton: {title: 'Finished', callback: {delegate: 'tester', selector: 'done'}}})");
    ASSERT_TRUE(test::waitUntil([&] { return opened && window.nav->topViewController() == opened && opened->isViewLoaded()
                                             && opened->toolbar(); }, 10000));
    EXPECT_EQ(opened->parentTitle(), "My List");
    ui::View::runLayoutPass();
    auto back = std::dynamic_pointer_cast<MGNBarButtonItem>(opened->toolbar()->items().front());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->customTitle(), "My List") << "the back item names the list";
    auto done = opened->toolbar()->itemByName("done");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->customTitle(), "Finished");

    tapItem(done);
    ASSERT_TRUE(test::waitUntil([&] { return window.nav->topViewController() == host; }, 10000));
    ASSERT_TRUE(waitForAnswer(*host, "done"));
    EXPECT_EQ(answerList(*host, "done").size(), 1);
    EXPECT_TRUE(host->reappearCallbacks().isEmpty());
}

struct DeclinedCase {
    const char* url;
    bool waitsForTheProgram; // a store link: handed to the store, answered once the program is back in front
};

class DeclinedByTheReader : public OpenedElsewhere, public ::testing::WithParamInterface<DeclinedCase> {};

TEST_P(DeclinedByTheReader, AnswersAtOnceOrWhenTheProgramIsActiveAgain)
{
    auto host = showHost("fixture.html", QVariantMap{{"name", "list"}});
    js(*host, QStringLiteral("app.call('showPage', 'reader', {}, {item: {item_id: '7', url: %1}}); 'ok'")
                  .arg(jsonString(QString::fromLatin1(GetParam().url))));
    const QString note = QStringLiteral("note:app.childPageWillClose");
    if (GetParam().waitsForTheProgram) {
        // The page's command has run (a marker queued after it is answered), and the page has heard nothing.
        js(*host, "app.call('isOnWiFi', record('marker')); 'ok'");
        ASSERT_TRUE(waitForAnswer(*host, "marker"));
        test::runEventsFor(500);
        EXPECT_EQ(answers(*host, note), "[]");
        NotificationCenter::defaultCenter().post(UIApplicationDidBecomeActiveNotification);
    }
    ASSERT_TRUE(waitForAnswer(*host, note));
    EXPECT_EQ(answers(*host, note), "[[{}]]");
    EXPECT_FALSE(host->isWaitingToOpenNewPage()) << "a declined item holds back no next page";
    // Answered once: the program becoming active later says nothing more.
    NotificationCenter::defaultCenter().post(UIApplicationDidBecomeActiveNotification);
    test::runEventsFor(500);
    EXPECT_EQ(answerList(*host, note).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Links, DeclinedByTheReader,
                         ::testing::Values(DeclinedCase{"https://itunes.example.com/app/id1", true},
                                           DeclinedCase{"https://click.linksynergy.com/fs-bin/click?id=1", true},
                                           DeclinedCase{"https://example.com/video-offline", false}),
                         [](const auto& info) { return std::string(info.param.waitsForTheProgram ? "StoreLink" : "OtherLink") + std::to_string(info.index); });

TEST_F(TwoHosts, NotificationsGoToOtherPagesByNameAndNeverBackToTheSender)
{
    auto list = showHost("fixture.html", QVariantMap{{"name", "queue"}});
    auto other = makeHost("second.html", QVariantMap{{"name", "options"}});
    window.nav->pushViewController(other, false);
    ASSERT_TRUE(test::waitUntil([&] { return other->pageReady(); }, 30000));
    ASSERT_TRUE(test::waitUntil([&] { return window.nav->topViewController() == other; }, 5000));

    // Addressed to "queue": only the list hears it; without a target every other page file hears it.
    js(*other, "app.call('notify', 'itemChanged', {id: 5, text: \"it's\"}, 'queue')");
    js(*other, "app.call('notify', 'everyone', null, null)");
    js(*list, "app.call('notify', 'fromList', {n: 1})");
    ASSERT_TRUE(waitForAnswer(*list, "note:everyone"));
    ASSERT_TRUE(waitForAnswer(*other, "note:fromList"));
    EXPECT_EQ(answers(*list, "note:itemChanged"), "[[{\"id\":5,\"text\":\"it's\"}]]");
    EXPECT_EQ(answers(*list, "note:everyone"), "[[{}]]");
    EXPECT_EQ(answers(*other, "note:itemChanged"), "[]") << "the sender never hears its own";
    EXPECT_EQ(answers(*other, "note:everyone"), "[]");
    EXPECT_EQ(answers(*list, "note:fromList"), "[]");
    // Each page also heard the other's ready announcement.
    EXPECT_EQ(answerList(*list, "note:webAppPageIsReady").size(), 1);
}

TEST_F(TwoHosts, PageStateWithNullsOutlivesAnUnloadedView)
{
    auto host = showHost("fixture.html", QVariantMap{{"name", "list"}});
    EXPECT_EQ(js(*host, "String(state.visits)"), "1");
    js(*host, "state.note = null; state.tags = ['a', null, {x: null}]; 'ok'");
    // Resigning active saves the state of the page on screen.
    NotificationCenter::defaultCenter().post(UIApplicationWillResignActiveNotification);
    EXPECT_EQ(host->pageState().value("visits").toInt(), 1);
    EXPECT_TRUE(host->pageState().contains("note"));
    // Covered by another page, the list saves its state and hears "onPause"; a memory warning drops its view.
    auto cover = makeHost("second.html", QVariantMap{{"name", "cover"}});
    window.nav->pushViewController(cover, false);
    ASSERT_TRUE(test::waitUntil([&] { return window.nav->topViewController() == cover; }, 30000));
    const QVariantMap stored = host->pageState();
    EXPECT_EQ(jsonString(stored), "{\"note\":null,\"tags\":[\"a\",null,{\"x\":null}],\"visits\":1}");
    host->didReceiveMemoryWarning();
    ASSERT_FALSE(host->isViewLoaded());
    EXPECT_TRUE(host->needsReload());

    // A notification another page sends to the unloaded page waits for its next appearance.
    js(*cover, "app.call('notify', 'fromCover', {a: null}, 'list')");
    ASSERT_TRUE(test::waitUntil([&] { return host->notificationQueue().size() == 1; }));

    window.nav->popViewControllerAnimated(false);
    ASSERT_TRUE(test::waitUntil([&] { return host->isViewLoaded() && host->pageReady() && host->bootstrapFinished()
                                             && js(*host, "String(state.visits)") == "2"; }, 30000));
    EXPECT_EQ(jsonString(jsonValue(js(*host, "JSON.stringify(state)").toUtf8())),
              "{\"note\":null,\"tags\":[\"a\",null,{\"x\":null}],\"visits\":2}");
    // The reloaded page hears what was posted while it had no view.
    ASSERT_TRUE(waitForAnswer(*host, "note:fromCover"));
    EXPECT_EQ(answers(*host, "note:fromCover"), "[[{\"a\":null}]]");
    EXPECT_TRUE(host->notificationQueue().isEmpty());
}

// Leaving before the page has booted keeps the state stored from the last visit: such a page has nothing to save.
TEST_F(TwoHosts, APageThatHasNotBootedKeepsItsStoredState)
{
    auto host = makeHost("fixture.html", QVariantMap{{"name", "list"}});
    host->setPageState(QVariantMap{{"visits", 3}});
    ASSERT_TRUE(host->view());
    ASSERT_FALSE(host->bootstrapFinished());
    NotificationCenter::defaultCenter().post(UIApplicationWillResignActiveNotification);
    host->saveState();
    EXPECT_EQ(host->pageState().value("visits").toInt(), 3);
    window.nav->pushViewController(host, false);
    ASSERT_TRUE(test::waitUntil([&] { return host->bootstrapFinished(); }, 30000));
    EXPECT_EQ(js(*host, "String(state.visits)"), "4") << "the page started from the stored state";
}

// A page over a screen that is not a web-app page (the reader) tells that screen when it closes, once; a page
// covering it is not its closing.
TEST_F(TwoHosts, AClosedPageTellsTheScreenBelowOnce)
{
    auto list = showHost("fixture.html", QVariantMap{{"name", "list"}});
    auto page = makeHost("second.html", QVariantMap{{"name", "sites"}});
    int told = 0;
    page->setWhenClosed([&] { ++told; });
    window.nav->pushViewController(page, false);
    ASSERT_TRUE(test::waitUntil([&] { return page->bootstrapFinished(); }, 30000));
    auto cover = makeHost("second.html", QVariantMap{{"name", "cover"}});
    window.nav->pushViewController(cover, false);
    ASSERT_TRUE(test::waitUntil([&] { return window.nav->topViewController() == cover; }, 10000));
    window.nav->popViewControllerAnimated(false);
    ASSERT_TRUE(test::waitUntil([&] { return window.nav->topViewController() == page; }, 10000));
    EXPECT_EQ(told, 0) << "covered, the page had not closed";
    js(*page, "app.call('closePage')");
    ASSERT_TRUE(test::waitUntil([&] { return window.nav->topViewController() == list; }, 10000));
    EXPECT_TRUE(test::waitUntil([&] { return told == 1; }, 5000));
    test::runEventsFor(200);
    EXPECT_EQ(told, 1);
}

TEST_F(TwoHosts, ShowPageIsHeldBackUntilTheNewPageIsReady)
{
    auto host = showHost("fixture.html", QVariantMap{{"name", "list"}});
    js(*host, "app.call('showPage', 'second.html', {type: 'navigation', animated: false}, {name: 'child', holdReady: true})");
    ASSERT_TRUE(test::waitUntil([&] { return host->nextController() != nullptr; }, 10000));
    auto child = std::dynamic_pointer_cast<MGNAppController>(host->nextController());
    ASSERT_TRUE(child);
    ASSERT_TRUE(test::waitUntil([&] { return child->bootstrapFinished(); }, 30000));
    EXPECT_TRUE(host->isWaitingToOpenNewPage());
    EXPECT_EQ(window.nav->topViewController(), host) << "held until the page is ready";
    // A second request while the first is under way is dropped.
    js(*host, "app.call('showPage', 'fixture.html', {type: 'navigation'}, {})");
    test::runEventsFor(200);
    EXPECT_EQ(host->nextController(), child);

    js(*child, "app.call('pageIsReady', 'child')");
    ASSERT_TRUE(test::waitUntil([&] { return window.nav->topViewController() == child; }, 10000));
    EXPECT_EQ(child->previousController(), host);
    EXPECT_EQ(child->baseURL().absoluteString(), host->baseURL().absoluteString());

    // Closing the child brings the list back; its flag clears when it appears again.
    js(*child, "app.call('closePage')");
    ASSERT_TRUE(test::waitUntil([&] { return window.nav->topViewController() == host; }, 10000));
    EXPECT_TRUE(test::waitUntil([&] { return !host->isWaitingToOpenNewPage(); }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return js(*child, "events.join(',')").contains("pause:true") || !child->isViewLoaded(); }, 5000));
}

TEST_F(TwoHosts, ScriptsAskedBeforeBootWaitAndSignalsNeverEvaluateInsideTheEngine)
{
    auto host = makeHost("fixture.html", QVariantMap{{"name", "list"}, {"holdReady", true}});
    QStringList order;
    host->setPostBootstrapFunction([&](const QVariantList&) { order << "postBootstrap"; });
    host->evaluateJavaScriptCommand("window.early = app.booted; 'x'", [&](const QString& r) { order << "deferred:" + r; });
    EXPECT_TRUE(order.isEmpty());
    window.nav->pushViewController(host, false);
    ASSERT_TRUE(test::waitUntil([&] { return host->bootstrapFinished(); }, 30000));
    EXPECT_EQ(order, (QStringList{"postBootstrap", "deferred:x"}));
    EXPECT_EQ(js(*host, "String(window.early)"), "true") << "ran after boot.finishStart()";

    // Many commands queued in one task reach the host at once (one message), in order.
    js(*host, "for (var i = 0; i < 5; i++) app.call('isOnWiFi', record('wifi' + i)); 'ok'");
    ASSERT_TRUE(waitForAnswer(*host, "wifi4"));
    EXPECT_EQ(answers(*host, "wifi0"), appDelegate()->connectedWifi() ? "[[true]]" : "[[false]]");
    // The reader declines an item (none is installed here): the page hears that its child page closed, and
    // may open another page at once.
    js(*host, "app.call('showPage', 'reader', {}, {item: {url: 'https://example.com/a'}})");
    ASSERT_TRUE(waitForAnswer(*host, "note:app.childPageWillClose"));
    EXPECT_FALSE(host->isWaitingToOpenNewPage());
    // Booted, a page without "allowsLandscapeOrientation" stays in portrait.
    EXPECT_EQ(host->supportedInterfaceOrientations(), unsigned(ui::OrientationMaskPortrait));
    EXPECT_FALSE(host->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
    js(*host, "app.call('configurePage', {allowsLandscapeOrientation: true})");
    ASSERT_TRUE(test::waitUntil([&] { return host->booleanPageConfigurationForKey("allowsLandscapeOrientation"); }));
    EXPECT_NE(host->supportedInterfaceOrientations(), unsigned(ui::OrientationMaskPortrait));
    // A toolbar item bound to a native operation tells the page.
    js(*host, "window.queue = {showNotifications: function () { record('inbox')(); }}; 'ok'");
    ASSERT_TRUE(host->performAction("action_openNotifications", QVariantMap{{"delegate", "native"}}));
    EXPECT_EQ(answers(*host, "inbox"), "[[]]");
    // A page file missing from the folder shows the load-failure alert.
    auto missing = makeHost("missing.html");
    EXPECT_TRUE(missing->fileName().isEmpty());
    ASSERT_TRUE(missing->loadFailureAlert());
    EXPECT_EQ(missing->loadFailureAlert()->title(), "Uh-oh!");
}

// The commands a page queues while it boots run before the scripts asked of it before its boot, and the host's
// own steps after its boot follow the configuration the page sent while booting.
TEST_F(TwoHosts, BootTimeCommandsRunBeforeTheScriptsAskedBeforeBoot)
{
    auto host = makeHost("fixture.html", QVariantMap{{"name", "list"}});
    QStringList order;
    host->setPostReadyFunction([&](const QVariantList&) { order << "command:pageIsReady"; });
    host->evaluateJavaScriptCommand("'x'", [&](const QString& r) { order << "deferred:" + r; });
    host->setPostBootstrapFunction([&](const QVariantList&) {
        order << "postBootstrap";
        js(*host, "app.call('configurePage', {hideScrollIndicators: true}); 'ok'");
    });
    window.nav->pushViewController(host, false);
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 3; }, 30000)) << order.join(", ").toStdString();
    EXPECT_EQ(order, (QStringList{"postBootstrap", "command:pageIsReady", "deferred:x"}));
    EXPECT_FALSE(host->webView()->scrollView()->showsVerticalScrollIndicator());
}

// A page too busy to hand over its queued commands within the time a script evaluation may take loses none of
// them: nothing waits for its answer to the drain, and the commands run once it comes.
TEST_F(TwoHosts, CommandsAPageHandsOverLateStillRun)
{
    auto host = showHost("fixture.html", QVariantMap{{"name", "list"}});
    const int busyMs = ui::WebView::kEvaluationTimeoutMs + 1000;
    js(*host, QString::fromUtf8(webapptest::kWithoutMessages) + QStringLiteral("(function () { var drain = app._drainQueue; app._drainQueue = function () {"
                             " app._drainQueue = drain; var end = Date.now() + %1; while (Date.now() < end) {}"
                             " return drain(); }; })(); 'ok'")
                  .arg(busyMs));
    js(*host, "app.call('isOnWiFi', record('late')); 'ok'");
    ASSERT_TRUE(waitForAnswer(*host, "late", 1, busyMs + 20000));
    EXPECT_EQ(answers(*host, "late"), appDelegate()->connectedWifi() ? "[[true]]" : "[[false]]");
}

// A busy page signals more often than the engine lets one frame navigate (about 200 times in ten seconds):
// every command still reaches the host on its own signal, none held back by the engine until its window ends.
TEST_F(TwoHosts, CommandsPastTheEngineNavigationLimitAreNotHeldBack)
{
    auto host = showHost("fixture.html", QVariantMap{{"name", "list"}});
    screens_test::LogRecorder log;
    // Each answer asks again from a task of its own: one signal per command (the web view takes no messages).
    js(*host, QString::fromUtf8(webapptest::kWithoutMessages) + "window.asked = 0; (function ask() { app.call('isOnWiFi', function () {"
              " if (++window.asked < 300) setTimeout(ask, 0); }); })(); 'ok'");
    ASSERT_TRUE(test::waitUntil([&] { return js(*host, "String(window.asked)") == "300"; }, 120000));
    EXPECT_FALSE(log.contains("Throttling navigation"));
}

// The list toolbar's bulk-edit items: the toggle flips its button and tells the page the new state; delete
// tells the page where the button is, below the part of the page that shows.
TEST_F(TwoHosts, BulkEditItemsTellThePageWhatTheButtonShows)
{
    auto host = showHost("fixture.html", QVariantMap{{"name", "list"}});
    js(*host, "window.queue = {showBulkEdit: record('bulk'), bulkEditDelete: record('delete')};"
              "document.body.style.minHeight = '5000px'; window.scrollTo(0, 37); 'ok'");
    ASSERT_TRUE(test::waitUntil([&] { return js(*host, "String($(window).scrollTop())") == "37"; }));

    auto toggle = MGNBarButtonItem::buttonFromDictionary(
        QVariantMap{{"title", "Edit"}, {"delegate", "native"}, {"selector", "toggleBulkEdit"}});
    ASSERT_TRUE(toggle->button());
    host->toolbarButtonTapped(*toggle, QString());
    ASSERT_TRUE(waitForAnswer(*host, "bulk"));
    EXPECT_TRUE(toggle->button()->isSelected());
    host->toolbarButtonTapped(*toggle, QString());
    ASSERT_TRUE(waitForAnswer(*host, "bulk", 2));
    EXPECT_FALSE(toggle->button()->isSelected());
    EXPECT_EQ(answers(*host, "bulk"), "[[true],[false]]");

    auto remove = MGNBarButtonItem::buttonFromDictionary(
        QVariantMap{{"title", "Delete"}, {"delegate", "native"}, {"selector", "bulkEditDelete"}});
    remove->button()->setFrame(ui::Rect(100, 0, 41, 44));
    host->toolbarButtonTapped(*remove, QString());
    const auto web = host->webView();
    const double y = 37 + web->bounds().size.height - web->frame().origin.y - 10;
    ASSERT_TRUE(waitForAnswer(*host, "delete"));
    EXPECT_EQ(answerList(*host, "delete"), (QVariantList{QVariantList{120.5, y}}));
    EXPECT_EQ(answers(*host, "bulk"), "[[true],[false]]") << "delete leaves the bulk-edit state alone";
}

// A page that cannot be loaded offers "Get Help": a mail to support describing the device, over the start
// screen taken out of its way, and once the sheet has finished, the start screen is back and the page is tried
// again.
TEST_F(TwoHosts, GetHelpMailsSupportAndThenTriesThePageAgain)
{
    auto mailer = std::make_shared<RecordingMailTransport>();
    MailComposer::setTransport(mailer);
    STWUser::loggedInUser()->setUsername("helpme");
    showDefaultView();
    auto missing = makeHost("missing.html");
    const auto alert = missing->loadFailureAlert();
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "Get Help");
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    EXPECT_FALSE(missing->loadFailureAlert());
    EXPECT_FALSE(MGNDefaultView::isShown());

    std::shared_ptr<sheets::MailComposeViewController> sheet;
    ASSERT_TRUE(test::waitUntil([&] {
        sheet = std::dynamic_pointer_cast<sheets::MailComposeViewController>(window.nav->presentedViewController());
        return sheet != nullptr;
    }, 10000));
    const MailMessage mail = sheet->message();
    EXPECT_EQ(mail.toRecipients, QStringList{"support+iphone@stowly.com"});
    EXPECT_EQ(mail.subject, "Can't open Stowly");
    EXPECT_TRUE(mail.isHTML);
    ASSERT_TRUE(mail.body.startsWith("<br/><br/>")) << mail.body.toStdString();
    QStringList lines = mail.body.mid(10).split("<br/>");
    lines.sort();
    ASSERT_EQ(lines.size(), 3) << mail.body.toStdString();
    EXPECT_EQ(lines[0], "Stowly Username: helpme");
    EXPECT_TRUE(lines[1].contains(QRegularExpression("^Stowly Version: .+ \\(-?\\d+\\)$"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("iOS Version: ")) << lines[2].toStdString();

    // Cancelling sends nothing, takes the sheet down, and the page is tried again (and fails again here).
    sheet->cancel();
    EXPECT_TRUE(mailer->messages.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return missing->loadFailureAlert() != nullptr; }, 10000));
    EXPECT_TRUE(MGNDefaultView::isShown());
    EXPECT_TRUE(test::waitUntil([&] { return !window.nav->presentedViewController(); }, 10000));
    hideDefaultView();
    MailComposer::setTransport(nullptr);
}

} // namespace
