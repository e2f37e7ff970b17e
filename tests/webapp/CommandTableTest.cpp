// The command table driven from a fixture page with good and bad arguments (missing, wrong type, null, unknown
// names): each case either answers its callback exactly as the conventions say or stays silent, and the page
// keeps working (a marker command queued after it is still answered). Then the faults mended in the table:
// each dialog keeps its own callback, a dialog taken down answers [0] then onHide, secrets never reach a page,
// "confirmOptionChange" offline answers [false], "listNeedsRefresh" is coalesced, and "preventOverscroll"
// keeps the offset inside the page.
#include "WebAppTestSupport.h"

#include "data/DataOperationQueue.h"
#include "data/sync/STWUser.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/PickerView.h"
#include "screens/FixedPositionProblem.h"
#include "webapp/WebAppRouting.h"

namespace {

using webapptest::HostTest;

struct CommandCase {
    const char* name;
    const char* call;     // the script that queues the command (record('a') records its answers)
    const char* expected; // the JSON of what 'a' recorded; "" for silence
};

class CommandTable : public HostTest, public ::testing::WithParamInterface<CommandCase> {
protected:
    void SetUp() override { ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true)); }
};

TEST_P(CommandTable, AnswersAsTheConventionsSayOrStaysSilent)
{
    const CommandCase c = GetParam();
    auto host = showHost("fixture.html", QVariantMap{{"name", "table"}});
    js(*host, QString::fromUtf8(c.call));
    js(*host, "app.call('isOnWiFi', record('marker'))");
    ASSERT_TRUE(waitForAnswer(*host, "marker")) << "the page still works after " << c.name;
    const QString expected = QString::fromUtf8(c.expected);
    if (expected.isEmpty()) {
        // Database answers come later than the marker: give them time to show up if they were wrongly sent.
        ASSERT_TRUE(test::waitUntil([] { return DataOperationQueue::mainQueue()->operationCount() == 0; }));
        test::runEventsFor(100);
        EXPECT_EQ(answers(*host, "a"), "[]") << c.name;
    } else {
        EXPECT_TRUE(waitForAnswer(*host, "a", int(jsonValue(expected.toUtf8()).toList().size())));
        EXPECT_EQ(answers(*host, "a"), expected) << c.name;
    }
}

const CommandCase kCases[] = {
    {"unknown", "app.call('noSuchCommand', record('a'))", ""},
    {"unknownDotted", "app.call('requestData.noSuchPart', {onSuccess: record('a'), onError: record('a'), onComplete: record('a')})",
     "[[\"Cannot handle request\"],[]]"},
    {"fallbackLastArgument", "app.call('requestData.other', 1, 'x', {onError: record('a')})", "[[\"Cannot handle request\"]]"},
    {"fallbackWithoutArguments", "app.call('requestData.other')", ""},
    {"methodNotAString", "app.callRaw({method: 5, args: [record('a')]}); app.callRaw({args: []})", ""},
    {"getWithoutArguments", "app.call('requestData.get')", ""},
    {"getWithNullData", "app.call('requestData.get', {data: null, onSuccess: function (r) { record('a')(typeof r.list); }})",
     "[[\"object\"]]"},
    {"getNotAnObject", "app.call('requestData.get', 'rows')", ""},
    {"tagsOnAnEmptyList", "app.call('requestData.getTags', {onSuccess: record('a'), onComplete: record('a')})", "[[[]],[]]"},
    {"actionsNotText", "app.call('requestData.actions', {data: {actions: [{action: 'archive'}]}, onError: record('a'), onComplete: record('a')})",
     "[[\"Could not save changes\"],[]]"},
    {"actionsNull", "app.call('requestData.actions', null)", ""},
    {"abortUnknown", "app.call('requestData.abort', 'nothing'); app.call('requestData.abort', null)", ""},
    {"attributesTwoArguments", "app.call('getNativeAttributesForItems', {}, record('a'))", ""},
    {"attributesEmptyList", "app.call('getNativeAttributesForItems', {}, 0, record('a'))", "[[]]"},
    {"attributesNotAList", "app.call('getNativeAttributesForItems', 'x', 0, record('a'))", "[[]]"},
    {"notificationsNone", "app.call('getNotifications', record('a'))", "[[[]]]"},
    {"pageIsReadyNotAString", "app.call('pageIsReady', 5, record('a'))", "[[]]"},
    {"configureNull", "app.call('configurePage', null); app.call('configurePage', [1, 2])", ""},
    {"canOpenUrlOneArgument", "app.call('canOpenUrl', 'https://example.com/')", ""},
    {"canOpenUrlNotAUrl", "app.call('canOpenUrl', 'not a url', record('a'))", "[[0]]"},
    {"openableURLsMissingCallback", "app.call('openableURLs', ['https://example.com/'])", ""},
    {"setAppStyleNoArgument", "app.call('setAppStyle'); app.call('setAppStyle', 1, 2)", ""},
    {"isOnWiFiWithoutCallback", "app.call('isOnWiFi'); app.call('isOnWiFi', null)", ""},
    {"freezeAndUnfreeze", "app.call('freezeView', record('a')); app.call('unfreezeView', record('a'))", "[[],[]]"},
    {"unfreezeFirst", "app.call('unfreezeView', record('a'))", "[[]]"},
    {"showSpinnerEmpty", "app.call('showSpinner', {}, record('a')); app.call('showSpinner', null, record('a'))", "[[],[]]"},
    {"showSpinnerShown", "app.call('showSpinner', {rect: {x: 0, y: 0, width: 0, height: 0}, fixed: true}, record('a'))", "[[]]"},
    {"toolbarBadCounts", "app.call('setToolbarVisible', 'primary'); app.call('setToolbarTitle', 'primary'); "
                         "app.call('setButtonEnabled', 'primary', 'x'); app.call('replaceToolbarButton', 'primary', 'x', 5)", ""},
    {"toolbarGood", "app.call('setToolbarVisible', 'primary', true, null, null); app.call('setToolbarTitle', 'primary', 'Title'); "
                    "app.call('setToolbarItems', 'secondary', [], false); app.call('setShadowVisible', 'primary', false)", ""},
    {"scrollCallbackWrongCount", "app.call('performCallbackOnStartOfNativeScroll', record('a'), 1)", ""},
    {"dialogBadArguments", "app.call('showDialog'); app.call('showDialog', 'text'); app.call('showDialog', null)", ""},
    {"promptWithoutSpec", "app.call('showPrompt')", ""},
    {"pickerOptions", "app.call('getPickerOptions', 'TwitterAccountIdentifier', record('a')); "
                      "app.call('getPickerOptions', 'other', record('a'))", "[[],[{}]]"},
    {"optionChangeLocal", "app.call('confirmOptionChange', 'fontSize', 3, record('a'))", "[[true]]"},
    {"optionChangeNoKey", "app.call('confirmOptionChange', null, 3, record('a'))", "[[false]]"},
    {"getOptionsNoKeys", "app.call('getOptions', null, record('a'))", "[[{}]]"},
    {"getOptionsNothing", "app.call('getOptions')", ""},
    {"setOptionsNotAnObject", "app.call('setOptions', 'x', record('a'))", ""},
    {"setIterationsBadTests", "app.call('setIterations', 5, record('a'))", "[[]]"},
    {"notifyBad", "app.call('notify'); app.call('notify', 5)", ""},
    {"pvWrongCount", "app.call('pv', 'a', 'b', 'c'); app.call('pv_ab', 'a')", ""},
    {"ignoredName", "app.call('queueTopBarStateChanged', 1, 2)", ""},
    {"log", "app.call('log', {text: 'x'}); app.call('log')", ""},
    {"showPageBad", "app.call('showPage'); app.call('showPage', 5)", ""},
    {"pickerWithoutSpec", "app.call('showPicker'); app.call('showPicker', {delegate: 'x'}); app.call('hidePicker')", ""},
    {"subscriptionsBadCounts", "app.call('getSubscriptions'); app.call('subscriptionLogin', 'h', 'u', record('a'))", ""},
    {"shareWithoutPicker", "app.call('shareItem', {title: 'a &amp; b', url: 'https://x.example/'}, {}, record('a'))", "[[false]]"},
    {"imagesNotDescriptions", "app.call('loadImages', 5, null, 'x', {src: 'ftp://nowhere'})", ""},
    {"emailBad", "app.call('createEmail'); app.call('createEmail', 'to')", ""},
    {"loadingNextPage", "app.call('setLoadingNextPage', true); app.call('setLoadingNextPage', false); app.call('topBarIsFixed', 1)", ""},
};

INSTANTIATE_TEST_SUITE_P(Commands, CommandTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class HostFaults : public HostTest {
protected:
    void SetUp() override { ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true)); }
    static std::shared_ptr<ui::AlertView> visibleAlert(const QString& title)
    {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            if (alert->title() == title)
                return alert;
        return nullptr;
    }
};

TEST_F(HostFaults, EachDialogKeepsItsOwnCallback)
{
    auto host = showHost("fixture.html");
    js(*host, "app.call('showDialog', {title: 'First', callback: record('first')});"
              "app.call('showDialog', {title: 'Second', cancel: {label: 'No', callback: record('second')},"
              " action: {label: 'Yes', callback: record('second')}, onHide: record('hide')})");
    ASSERT_TRUE(test::waitUntil([&] { return visibleAlert("First") && visibleAlert("Second"); }));
    EXPECT_EQ(host->alertView(), visibleAlert("Second"));
    visibleAlert("First")->dismissWithClickedButtonIndex(0, false);
    ASSERT_TRUE(waitForAnswer(*host, "first"));
    EXPECT_EQ(answers(*host, "first"), "[[0]]");
    EXPECT_EQ(answers(*host, "second"), "[]");
    visibleAlert("Second")->dismissWithClickedButtonIndex(1, false);
    ASSERT_TRUE(waitForAnswer(*host, "hide"));
    EXPECT_EQ(answers(*host, "second"), "[[1]]");
    EXPECT_EQ(answers(*host, "hide"), "[[1]]");
    EXPECT_EQ(answers(*host, "first"), "[[0]]");
    EXPECT_FALSE(host->alertView());
}

TEST_F(HostFaults, ADialogTakenDownWithItsPageAnswersZeroThenHides)
{
    auto host = showHost("fixture.html");
    js(*host, "app.call('showDialog', {title: 'Leave?', cancel: {callback: record('answer')},"
              " action: {label: 'Go', callback: record('answer')}, onHide: record('answer')})");
    ASSERT_TRUE(test::waitUntil([&] { return visibleAlert("Leave?") != nullptr; }));
    auto cover = makeHost("second.html");
    window.nav->pushViewController(cover, false);
    ASSERT_TRUE(test::waitUntil([&] { return window.nav->topViewController() == cover; }, 30000));
    EXPECT_FALSE(visibleAlert("Leave?"));
    EXPECT_EQ(answers(*host, "answer"), "[[0],[0]]");
}

TEST_F(HostFaults, SecretsNeverReachAPageAndOnlySignInPagesSetTheToken)
{
    STWUser::loggedInUser()->setUsername("reader");
    STWUser::loggedInUser()->setAccessToken("secret-token");
    STWUser::loggedInUser()->setLegacyPassword("secret-password");
    UserDefaults::standardUserDefaults().setObject(QVariantList{"accessToken", "password", "fontSize"}, "settingsKeys");
    UserDefaults::standardUserDefaults().setObject(3, "fontSize");
    auto host = showHost("fixture.html");
    js(*host, "app.call('getOptions', ['accessToken', 'password', 'username', 'fontSize', 'none'], record('given'));"
              "app.call('getOptions', record('all'));"
              "app.call('setOptions', {accessToken: 'stolen', password: 'typed', theme: 'x'}, record('set'))");
    ASSERT_TRUE(waitForAnswer(*host, "set"));
    EXPECT_EQ(answers(*host, "given"), "[[{\"fontSize\":3,\"none\":null,\"username\":\"reader\"}]]");
    EXPECT_EQ(answers(*host, "all"), "[[{\"fontSize\":3}]]");
    EXPECT_EQ(answers(*host, "set"), "[[{\"fontSize\":3,\"theme\":\"x\"}]]");
    EXPECT_EQ(STWUser::loggedInUser()->accessToken(), "secret-token") << "a page that is not a sign-in page";
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("accessToken"));
    EXPECT_NE(UserDefaults::standardUserDefaults().stringForKey("password"), "typed");

    // The sign-in page hands the token over: it goes to the keychain, never to the defaults.
    auto signIn = makeHost("login.html");
    window.nav->pushViewController(signIn, false);
    ASSERT_TRUE(test::waitUntil([&] { return signIn->pageReady(); }, 30000));
    js(*signIn, "app.call('setOptions', {accessToken: 'fresh-token'}, record('set'))");
    ASSERT_TRUE(waitForAnswer(*signIn, "set"));
    EXPECT_EQ(STWUser::loggedInUser()->accessToken(), "fresh-token");
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("accessToken"));
    EXPECT_FALSE(answers(*signIn, "set").contains("fresh-token"));
}

TEST_F(HostFaults, OfflineOptionChangeAnswersFalse)
{
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
    auto host = showHost("fixture.html");
    js(*host, "app.call('confirmOptionChange', 'settings_notify_3', true, record('a'))");
    ASSERT_TRUE(waitForAnswer(*host, "a"));
    EXPECT_EQ(answers(*host, "a"), "[[false]]");
    Reachability::reachabilityForInternetConnection()->clearStatusForTesting();
}

TEST_F(HostFaults, ListRefreshAnnouncementsAreCoalescedPerTurn)
{
    auto host = showHost("fixture.html");
    for (int i = 0; i < 3; ++i)
        NotificationCenter::defaultCenter().post("listNeedsRefresh");
    ASSERT_TRUE(waitForAnswer(*host, "note:listNeedsRefresh"));
    test::runEventsFor(200);
    EXPECT_EQ(answerList(*host, "note:listNeedsRefresh").size(), 1);

    // While covered: one refresh waits for the page's return, however many announcements came.
    auto cover = makeHost("second.html");
    window.nav->pushViewController(cover, false);
    ASSERT_TRUE(test::waitUntil([&] { return window.nav->topViewController() == cover; }, 30000));
    for (int i = 0; i < 4; ++i)
        NotificationCenter::defaultCenter().post("listNeedsRefresh");
    EXPECT_EQ(host->reappearCallbacks().size(), 1);
    window.nav->popViewControllerAnimated(false);
    ASSERT_TRUE(waitForAnswer(*host, "note:listNeedsRefresh", 2));
    test::runEventsFor(200);
    EXPECT_EQ(answerList(*host, "note:listNeedsRefresh").size(), 2);
    // The reappearance does not wait on the main thread for the database queue: its flag clears when a
    // barrier at the end of the queue has run.
    EXPECT_TRUE(test::waitUntil([&] { return !host->isWaitingToOpenNewPage(); }));
}

TEST_F(HostFaults, ShareObserversGoWithTheirShareAndAnswerOnce)
{
    QVariantMap shared;
    webapp::setSharePresenter([&](ui::ViewController&, const QVariantMap& item, const QRectF&) {
        shared = item;
        return true;
    });
    auto host = showHost("fixture.html");
    js(*host, "app.call('shareItem', {title: 'Salt &amp; Pepper', url: 'https://x.example/a'}, {x: 1, y: 2, width: 3, height: 4},"
              " record('shared'))");
    ASSERT_TRUE(test::waitUntil([&] { return !shared.isEmpty(); }));
    EXPECT_EQ(shared.value("title").toString(), "Salt & Pepper");
    NotificationCenter::defaultCenter().post("RLYSendDidFinish");
    NotificationCenter::defaultCenter().post("RLYSendDidCancel");
    ASSERT_TRUE(waitForAnswer(*host, "shared"));
    // A second share answers only for itself.
    js(*host, "app.call('shareItem', {title: 'Two', url: 'https://x.example/b'}, {}, record('second'))");
    ASSERT_TRUE(test::waitUntil([&] { return shared.value("title").toString() == "Two"; }));
    NotificationCenter::defaultCenter().post("RLYDidCancel");
    ASSERT_TRUE(waitForAnswer(*host, "second"));
    test::runEventsFor(100);
    EXPECT_EQ(answers(*host, "shared"), "[[true]]");
    EXPECT_EQ(answers(*host, "second"), "[[false]]");
    webapp::setSharePresenter(nullptr);
}

TEST_F(HostFaults, APickerCallsThePageFunctionWithItsArgumentsKeyAndTitle)
{
    auto host = showHost("fixture.html");
    js(*host, "window.sorter = {chosen: function () { record('pick').apply(null, arguments); }};"
              "app.call('showPicker', {delegate: 'sorter', selector: 'chosen', args: ['list', 2],"
              " options: [{title: 'Newest', key: 'newest'}, {title: 'Oldest', key: 'oldest'}, {title: 'Title', key: 'title'}],"
              " selected: 'title'})");
    ASSERT_TRUE(test::waitUntil([&] { return host->pickerView() != nullptr; }));
    auto picker = std::dynamic_pointer_cast<ui::PickerView>(host->pickerView());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->selectedRowInComponent(0), 2);
    picker->delegate()->didSelectRow(picker.get(), 1, 0);
    EXPECT_EQ(answers(*host, "pick"), "[[\"list\",2,\"oldest\",\"Oldest\"]]");
    js(*host, "app.call('hidePicker'); app.call('hidePicker')");
    EXPECT_TRUE(test::waitUntil([&] { return host->pickerView() == nullptr && !picker->superview(); }));
}

TEST_F(HostFaults, TheKeyboardComesWithoutTheFormBarAndLocksScrollingWhenAsked)
{
    auto host = showHost("fixture.html");
    js(*host, "app.call('configurePage', {lockScrollingOnKeyboardChange: true})");
    ASSERT_TRUE(test::waitUntil([&] { return host->booleanPageConfigurationForKey("lockScrollingOnKeyboardChange"); }));
    EXPECT_FALSE(host->webView()->isFormAccessoryHidden());
    const int locks = FixedPositionProblem::lockCount();
    NotificationCenter::defaultCenter().post(UIKeyboardWillChangeFrameNotification);
    EXPECT_GT(FixedPositionProblem::lockCount(), locks);
    EXPECT_TRUE(test::waitUntil([&] { return host->webView()->isFormAccessoryHidden(); }));
    NotificationCenter::defaultCenter().post(UIKeyboardDidChangeFrameNotification);
    EXPECT_EQ(FixedPositionProblem::lockCount(), locks);
}

TEST_F(HostFaults, PreventOverscrollKeepsTheOffsetInsideThePage)
{
    auto host = showHost("fixture.html");
    js(*host, "document.getElementById('spacer').style.height = '4000px'; app.call('configurePage', {preventOverscroll: true})");
    auto scroll = host->webView()->scrollView();
    ASSERT_TRUE(test::waitUntil([&] { return scroll->contentSize().height > 4000; }, 10000))
        << scroll->contentSize().height << " " << js(*host, "String(document.documentElement.scrollHeight)").toStdString();
    const double end = scroll->contentSize().height - host->webView()->frame().height();
    scroll->setContentOffset(ui::Point(0, end));
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, end) << "the end of a long page is not thrown back to the top";
    scroll->setContentOffset(ui::Point(0, end + 80));
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, end);
    scroll->setContentOffset(ui::Point(0, -50));
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
}

} // namespace
