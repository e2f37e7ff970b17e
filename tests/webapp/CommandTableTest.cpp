// The command table driven from a fixture page with good and bad arguments (missing, wrong type, null, unknown
// names): each case either answers its callback exactly as the conventions say or stays silent, and the page
// keeps working (a marker command queued after it is still answered). Then the faults mended in the table:
// each dialog keeps its own callback, a dialog taken down answers [0] then onHide, secrets never reach a page,
// "confirmOptionChange" offline answers [false], "listNeedsRefresh" is coalesced, and "preventOverscroll"
// keeps the offset inside the page.
#include "WebAppTestSupport.h"

#include "data/DataOperationQueue.h"
#include "data/services/AppDelegateServices.h"
#include "data/sync/APIRequest.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"
#include "data/sync/STWUser.h"
#include "platform/foundation/NotificationCenter.h"
#include "offline/TwitterAccountStore.h"
#include "platform/foundation/Reachability.h"
#include "platform/services/SystemAccounts.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/PickerView.h"
#include "screens/FixedPositionProblem.h"
#include "screens/MGNDefaultView.h"
#include "webapp/WebAppRouting.h"
#include "support/servers/WebSite.h"

namespace {

using webapptest::HostTest;

// What a case can see of the host and the program besides the page's answers.
using Observation = QString (*)(MGNAppController&);

// Loads pages into real host controllers, lets their scripts queue commands, and reads back what
// the page recorded or what changed in the host and the program. The first part is a table: one
// parameterized test runs each case's script, follows it with a marker command and compares the
// answers and, where given, a side effect. The later tests take single behaviours through several
// steps, with alerts, navigation, notifications and shares. Delegates, account stores and the
// share presenter are shared by the process, so a test installs its own and puts them back at the
// end.
struct CommandCase {
    const char* name;
    const char* call;     // the script that queues the command (record('a') records its answers)
    const char* expected; // the JSON of what 'a' recorded; "" for silence
    // Runs after the answers have been compared. Null means that the case is judged by its answers
    // alone.
    Observation observe = nullptr; // where the command's effect shows, when it is not an answer
    // Compared only when observe is set.
    const char* observed = "";
};

// The first value of a query on the list database, once the database queue has run what was queued.
QString databaseValue(const QString& sql)
{
    // Commands write to the database through this queue, so reading before it is empty could miss
    // a row. A failed query and one without rows both give an empty string.
    DataOperationQueue::mainQueue()->waitUntilAllOperationsAreFinished();
    const auto rows = DataOperationQueue::mainQueue()->db()->executeQuery(sql);
    return rows && rows->next() ? rows->stringForColumnIndex(0) : QString();
}

QString committedPageViews(MGNAppController&)
{
    // Lists the committed page views as "action:detail", joined by commas. A "pv" names its
    // section; where that is absent, as for a "pv_ab", coalesce() takes the name of the test,
    // which gives "pv:list,pv_ab:test".
    return databaseValue("SELECT group_concat(json_extract(action, '$.action') || ':' || "
                         "coalesce(json_extract(action, '$.section'), json_extract(action, '$.ab_test')), ',') "
                         "FROM action_queue WHERE json_extract(action, '$.action') IN ('pv', 'pv_ab')");
}

QString topToolbarState(MGNAppController& h)
{
    // Flags print as 0 or 1. For the bottom toolbar, -1 means there is none, while 0 means that it
    // exists and is empty.
    return QStringLiteral("%1 hidden=%2 shadow=%3 bottomItems=%4")
        .arg(h.topToolbar()->title())
        .arg(h.isTopToolbarHidden())
        .arg(h.topToolbar()->shadowStyle())
        .arg(h.bottomToolbar() ? qsizetype(h.bottomToolbar()->items().size()) : -1);
}

QString pageConfiguration(MGNAppController& h)
{
    return jsonString(h.pageConfiguration());
}

QString scrollBackground(MGNAppController& h)
{
    // name() gives the colour as "#rrggbb", so rgb(1, 2, 3) on the page reads "#010203" here.
    return h.webView()->scrollView()->backgroundColor().toQt().name();
}

QString linkedRequestKept(MGNAppController&)
{
    // Three results are kept apart, so a request that can no longer be found under its name is not
    // mistaken for one that was cancelled.
    const auto request = APIRequest::requestForIdentifier("kept");
    return !request ? QStringLiteral("gone") : request->cancelled() ? QStringLiteral("cancelled") : QStringLiteral("kept");
}

// The alerts on screen, by title; each is taken down once seen.
QString alertsShown(MGNAppController&)
{
    QStringList titles;
    for (const auto& alert : ui::AlertView::visibleAlerts()) {
        // Only the first text field is looked for, so the number says whether there is a field,
        // not how many.
        titles << QStringLiteral("'%1' fields=%2").arg(alert->title()).arg(alert->textFieldAtIndex(0) ? 1 : 0);
        // Visible alerts are listed for the whole program, so one left up would show in the next
        // case as well.
        alert->dismissWithClickedButtonIndex(0, false);
    }
    return titles.join(QLatin1Char(','));
}

QString navigationState(MGNAppController& h)
{
    // A page that opened nothing leaves "stack=1 presented=0 waiting=0": itself on the stack,
    // nothing over it and no page on its way.
    return QStringLiteral("stack=%1 presented=%2 waiting=%3")
        .arg(h.navigationController()->viewControllers().size())
        .arg(h.navigationController()->presentedViewController() != nullptr)
        .arg(h.isWaitingToOpenNewPage());
}

QString pickerState(MGNAppController& h)
{
    return h.pickerView() ? QStringLiteral("picker") : QStringLiteral("no picker");
}

QString presented(MGNAppController& h)
{
    return h.presentedViewController() ? QStringLiteral("presented") : QStringLiteral("nothing presented");
}

QString nextPageState(MGNAppController& h)
{
    // The spinner counts as shown only when it is in the view tree and not hidden; either alone is
    // not enough.
    return QStringLiteral("loading=%1 spinner=%2 fixed=%3")
        .arg(h.loadingNextPage())
        .arg(h.webView()->appendingSpinner()->superview() && !h.webView()->appendingSpinner()->isHidden())
        .arg(h.isShowingSomethingFixed());
}

QString scrollCallbacks(MGNAppController& h)
{
    return QString::number(h.webView()->pendingScrollStartCallbacks());
}

QString ignoredIsRegistered(MGNAppController& h)
{
    // An ignored command looks the same as an unknown one from the page, since neither answers.
    // Only the handler's presence tells them apart.
    return h.webFunctionForCommand("queueTopBarStateChanged") ? QStringLiteral("registered") : QStringLiteral("unknown");
}

// Page-to-page notifications relayed while a case runs.
QStringList& relayedNotes()
{
    // Static because both the notification observer, which captures nothing, and the plain
    // function below need to reach it. It outlives a case and must be cleared for the next one.
    static QStringList notes;
    return notes;
}

QString notesRelayed(MGNAppController&)
{
    return relayedNotes().join(QLatin1Char(','));
}

QString linesLogged(MGNAppController&)
{
    // Fetching the captured output also ends the capture, so this may run only after
    // CaptureStdout() and once per capture. The text after the first ": " is kept, and a line
    // logged without text stays in the list as an empty entry: "one||" stands for three lines.
    QStringList lines;
    for (const QString& line : QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n'))
        if (line.startsWith("JS> "))
            lines << line.section(QStringLiteral(": "), 1); // without the time stamp
    return lines.join(QLatin1Char('|'));
}

class CommandTable : public HostTest, public ::testing::WithParamInterface<CommandCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
        relayedNotes().clear();
        // Collects the name of each "webNotification" posted while the case runs, in the order of
        // posting.
        m_relay = NotificationCenter::defaultCenter().addObserverForName(
            "webNotification", nullptr, [](const Notification& n) { relayedNotes() << n.userInfo.value("name").toString(); });
        // A server call linked under a name, never started: only an abort of that name may cancel it.
        m_linked = APIRequest::initWithMethod("get", false, QString(), "get", 0, [](const APIRequestPtr&) {});
        m_linked->linkWithIdentifier("kept");
    }
    // The observer belongs to the shared notification centre, so leaving it would record the next
    // case's notes twice. The request is cancelled because no case ever starts it.
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(m_relay);
        m_linked->cancel();
    }
    NotificationToken m_relay;
    APIRequestPtr m_linked;
};

TEST_P(CommandTable, AnswersAsTheConventionsSayOrStaysSilent)
{
    const CommandCase c = GetParam();
    auto host = showHost("fixture.html", QVariantMap{{"name", "table"}});
    relayedNotes().clear(); // the page's own "webAppPageIsReady"
    // Capturing starts before the script runs, and only for the case whose observer ends it again.
    if (c.observe == linesLogged)
        testing::internal::CaptureStdout();
    js(*host, QString::fromUtf8(c.call));
    // Queued after the case's own commands, so its answer shows that they did not stop the page or
    // the host from working. What they do asynchronously may still be under way.
    js(*host, "app.call('isOnWiFi', record('marker'))");
    ASSERT_TRUE(waitForAnswer(*host, "marker")) << "the page still works after " << c.name;
    const QString expected = QString::fromUtf8(c.expected);
    // Silence cannot be waited for, so it is checked in steps: the marker is answered, the
    // database queue runs empty, another 100 ms of events pass, and still nothing was recorded.
    if (expected.isEmpty()) {
        // Database answers come later than the marker: give them time to show up if they were wrongly sent.
        ASSERT_TRUE(test::waitUntil([] { return DataOperationQueue::mainQueue()->operationCount() == 0; }));
        test::runEventsFor(100);
        EXPECT_EQ(answers(*host, "a"), "[]") << c.name;
    } else {
        // Waits for as many answers as the expected JSON lists, for example two for "[[[]],[]]",
        // and then compares the text exactly.
        EXPECT_TRUE(waitForAnswer(*host, "a", int(jsonValue(expected.toUtf8()).toList().size())));
        EXPECT_EQ(answers(*host, "a"), expected) << c.name;
    }
    if (c.observe) {
        EXPECT_EQ(c.observe(*host).toStdString(), c.observed) << c.name;
    }
}

// A recorded answer is the array of the callback's arguments. "[[]]" is one call without
// arguments, "[[0]]" one call with 0, and "[[[]],[]]" a call with an empty list followed by a call
// with nothing, as when success is followed by completion. An empty expected text means that the
// callback stays silent. Cases on argument counts often mix calls: in "toolbarBadCounts" the title
// "Good" is set properly first, and the malformed calls after it must leave it standing. The
// expected text is compared as it is, so its spacing and key order matter.
const CommandCase kCases[] = {
    {"unknown", "app.call('noSuchCommand', record('a'))", ""},
    {"unknownDotted", "app.call('requestData.noSuchPart', {onSuccess: record('a'), onError: record('a'), onComplete: record('a')})",
     "[[\"Cannot handle request\"],[]]"},
    {"fallbackLastArgument", "app.call('requestData.other', 1, 'x', {onError: record('a')})", "[[\"Cannot handle request\"]]"},
    {"fallbackWithoutArguments", "app.call('requestData.other'); app.call('requestData.other', {onError: record('a')})",
     "[[\"Cannot handle request\"]]"},
    {"methodNotAString", "app.callRaw({method: 5, args: [record('a')]}); app.callRaw({args: []})", ""},
    {"getWithoutArguments", "app.call('requestData.get'); app.call('requestData.get', {onComplete: record('a')})", "[[]]"},
    {"getWithNullData", "app.call('requestData.get', {data: null, onSuccess: function (r) { record('a')(typeof r.list); }})",
     "[[\"object\"]]"},
    {"getNotAnObject", "app.call('requestData.get', 'rows'); app.call('requestData.get', [{onComplete: record('a')}])", ""},
    {"tagsOnAnEmptyList", "app.call('requestData.getTags', {onSuccess: record('a'), onComplete: record('a')})", "[[[]],[]]"},
    {"actionsNotText", "app.call('requestData.actions', {data: {actions: [{action: 'archive'}]}, onError: record('a'), onComplete: record('a')})",
     "[[\"Could not save changes\"],[]]"},
    {"actionsNull", "app.call('requestData.actions', null, {onError: record('a')})", ""},
    {"abortUnknown", "app.call('requestData.abort', 'nothing'); app.call('requestData.abort', null); app.call('requestData.abort', ['kept'])",
     "", linkedRequestKept, "kept"},
    {"abortLinked", "app.call('requestData.abort', 'kept')", "", linkedRequestKept, "cancelled"},
    {"attributesWrongCount", "app.call('getNativeAttributesForItems', {}, record('a'));"
                             "app.call('getNativeAttributesForItems', {}, 0, record('a'), 1)", ""},
    {"attributesEmptyList", "app.call('getNativeAttributesForItems', {}, 0, record('a'))", "[[]]"},
    {"attributesNotAList", "app.call('getNativeAttributesForItems', 'x', 0, record('a'))", "[[]]"},
    {"notificationsNone", "app.call('getNotifications', record('a'))", "[[[]]]"},
    {"pageIsReadyNotAString", "app.call('pageIsReady', 5, record('a'))", "[[]]"},
    {"configureNull", "app.call('configurePage', {kept: 1}); app.call('configurePage', null); app.call('configurePage', [1, 2])",
     "", pageConfiguration, "{\"kept\":1}"},
    {"canOpenUrlOneArgument", "app.call('canOpenUrl', 'https://example.com/'); app.call('canOpenUrl', 'not a url', record('a'))",
     "[[0]]"},
    {"canOpenUrlNotAUrl", "app.call('canOpenUrl', 'not a url', record('a'))", "[[0]]"},
    {"openableURLsMissingCallback", "app.call('openableURLs', ['https://example.com/']); app.call('openableURLs', ['x:'], record('a'))",
     "[[[],[\"x:\"]]]"},
    {"setAppStyleWrongCount", "document.body.style.background = 'rgb(1, 2, 3)'; app.call('setAppStyle'); app.call('setAppStyle', 1, 2)",
     "", scrollBackground, "#f7f4ef"},
    {"setAppStyle", "document.body.style.background = 'rgb(1, 2, 3)'; app.call('setAppStyle', 1)", "", scrollBackground, "#010203"},
    {"isOnWiFiWithoutCallback", "app.call('isOnWiFi'); app.call('isOnWiFi', null); app.call('isOnWiFi', record('a'))", "[[true]]"},
    {"toolbarBadCounts", "app.call('setToolbarTitle', 'primary', 'Good'); app.call('setToolbarVisible', 'primary');"
                         "app.call('setToolbarVisible', 'primary', true, null, null, 5); app.call('setToolbarTitle', 'primary');"
                         "app.call('setToolbarTitle', 'primary', 'Bad', 1); app.call('setShadowVisible', 'primary', false, 1);"
                         "app.call('setButtonEnabled', 'primary', 'x'); app.call('replaceToolbarButton', 'primary', 'x', 5)",
     "", topToolbarState, "Good hidden=1 shadow=1 bottomItems=0"},
    {"toolbarGood", "app.call('setToolbarVisible', 'primary', true, null, null); app.call('setToolbarTitle', 'primary', 'Title'); "
                    "app.call('setToolbarItems', 'secondary', [], false); app.call('setShadowVisible', 'primary', false)",
     "", topToolbarState, "Title hidden=0 shadow=0 bottomItems=0"},
    {"scrollCallbackWrongCount", "app.call('performCallbackOnStartOfNativeScroll', record('a'), 1);"
                                 "app.call('performCallbackOnStartOfNativeScroll')", "", scrollCallbacks, "0"},
    {"scrollCallback", "app.call('performCallbackOnStartOfNativeScroll', record('a'))", "", scrollCallbacks, "1"},
    {"dialogBadArguments", "app.call('showDialog'); app.call('showDialog', 'text'); app.call('showDialog', null);"
                           "app.call('showDialog', {title: 'Shown'})",
     "", alertsShown, "'Shown' fields=0"},
    {"promptWithoutSpec", "app.call('showPrompt')", "", alertsShown, "'' fields=1"},
    {"pickerOptions", "app.call('getPickerOptions', 'TwitterAccountIdentifier', record('a')); "
                      "app.call('getPickerOptions', 'other', record('a'))", "[[],[{}]]"},
    {"optionChangeLocal", "app.call('confirmOptionChange', 'fontSize', 3, record('a'))", "[[true]]"},
    {"optionChangeNoKey", "app.call('confirmOptionChange', null, 3, record('a'))", "[[false]]"},
    {"getOptionsNoKeys", "app.call('getOptions', null, record('a'))", "[[{}]]"},
    {"getOptionsNothing", "app.call('getOptions'); app.call('getOptions', record('a'))", "[[{}]]"},
    {"setOptionsNotAnObject", "app.call('setOptions', 'x', record('a'))", ""},
    {"setIterationsBadTests", "app.call('setIterations', 5, record('a'))", "[[]]"},
    {"notifyBad", "app.call('notify'); app.call('notify', 5); app.call('notify', 'sent')", "", notesRelayed, "sent"},
    {"pvWrongCount", "app.call('pv', 'a', 'b', 'c'); app.call('pv', 'a', 'b', 'c', 'd', 'e'); app.call('pv_ab', 'a');"
                     "app.call('pv', 'list', 'b', 'c', 'd'); app.call('pv_ab', 'test', 'b', false)",
     "", committedPageViews, "pv:list,pv_ab:test"},
    {"ignoredName", "app.call('queueTopBarStateChanged', 1, 2)", "", ignoredIsRegistered, "registered"},
    {"log", "app.call('log', 'one'); app.call('log', {text: 'x'}); app.call('log')", "", linesLogged, "one||"},
    {"showPageBad", "app.call('showPage'); app.call('showPage', 5)", "", navigationState, "stack=1 presented=0 waiting=0"},
    {"pickerWithoutSpec", "app.call('showPicker'); app.call('showPicker', {delegate: 'x'}); app.call('hidePicker')", "",
     pickerState, "no picker"},
    {"subscriptionsBadCounts", "app.call('getSubscriptions'); app.call('subscriptionLogin', 'h', 'u', record('a'))", ""},
    {"shareWithoutPicker", "app.call('shareItem', {title: 'a &amp; b', url: 'https://x.example/'}, {}, record('a'))", "[[false]]"},
    {"emailBad", "app.call('createEmail'); app.call('createEmail', 'to')", "", presented, "nothing presented"},
    {"loadingNextPage", "app.call('setLoadingNextPage', true); app.call('setLoadingNextPage', false, 1); app.call('topBarIsFixed', 1)",
     "", nextPageState, "loading=1 spinner=1 fixed=1"},
    {"loadingNextPageEnds", "app.call('setLoadingNextPage', true); app.call('setLoadingNextPage', false); app.call('topBarIsFixed', 1, 2)",
     "", nextPageState, "loading=0 spinner=0 fixed=0"},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Commands, CommandTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// "loadImages" skips what is not a thumbnail description (not an object, no address, an address the thumbnail
// service cannot fetch) and goes on to the descriptions after them: the served picture is answered, alone.
TEST_F(CommandTable, LoadImagesServesOnlyItsDescriptions)
{
    test::WebSite site;
    ASSERT_TRUE(site.start());
    auto host = showHost("fixture.html", QVariantMap{{"name", "images"}});
    js(*host, "window.heard = []; app.page.onImage = function (id) { heard.push(id); };");
    // The unusable entries come first, so a loop that stopped at one of them would never reach the
    // served picture.
    js(*host, QStringLiteral("app.call('loadImages', 5, null, 'x', {imageRequestId: 'none'},"
                             " {src: 'ftp://127.0.0.1/a.png', width: 10, height: 10, imageRequestId: 'ftp'},"
                             " {src: %1, width: 10, height: 10, imageRequestId: 'served'})")
                  .arg(jsonString(site.url("/img/a.png").toString())));
    // js() hands back the result as text, hence the comparison with "0" in quotes. The long limit
    // leaves room for the picture to be fetched.
    ASSERT_TRUE(test::waitUntil([&] { return js(*host, "heard.length") != "0"; }, 20000)) << "no picture answered";
    EXPECT_EQ(js(*host, "JSON.stringify(heard)"), "[\"served\"]");
}

// Every command a list page may send, as the pages know them, and the one name accepted and ignored.
const char* const kPageCommands[] = {
    "log", "pv", "pv_ab", "pageIsReady", "configurePage", "notify", "getAuthBundle", "freezeView", "unfreezeView",
    "setAppStyle", "flashScrollIndicators", "isOnWiFi", "showDialog", "getPickerOptions", "showPicker", "hidePicker",
    "showPrompt", "showConfirmation", "confirmOptionChange", "showTransientError", "createEmail", "getSubscriptions", "subscriptionLogin",
    "customLoginIsDone", "loggedIn", "logout", "setIterations", "cancelDownload", "clearOfflineFiles", "logoutOfShareServices", "listNeedsRefresh", "turnOffAutoShare",
    "setToolbarVisible", "setToolbarTitle", "updateToolbarWithConfig", "setToolbarItemsNamed", "setToolbarItems",
    "replaceToolbarButton", "setButtonEnabled", "changeToolbarButtonValue", "setShadowVisible", "topBarIsFixed",
    "contentSizeChanged", "showFullscreenSpinner", "showSpinner", "setSpinnerAsBlocked",
    "performCallbackOnStartOfNativeScroll", "setLoadingNextPage", "canOpenUrl", "openableURLs",
    "loadBookmarkletToClipboard", "showPage", "loadImages", "shareItem", "requestData.abort", "requestData.actions",
    "requestData.get", "requestData.apiRequest", "requestData.getTags", "requestData", "getNotifications",
    "popoverAppeared", "popoverDisappeared", "setOptions", "getOptions", "getNativeAttributesForItems", "closePage",
    "closeAllPages", "track", "showAddContactScreen", "queueTopBarStateChanged",
};

TEST(CommandRegistration, EveryPageCommandHasAHandler)
{
    // No page is loaded: the handlers must be there as soon as the controller has been made.
    auto host = MGNViewController::make<MGNAppController>();
    QStringList missing;
    for (const char* name : kPageCommands)
        if (!host->webFunctionForCommand(QString::fromLatin1(name)))
            missing << QString::fromLatin1(name);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
    // The counter-check: a lookup that found a handler for any name would pass the loop above.
    EXPECT_FALSE(host->webFunctionForCommand("noSuchCommand")) << "only the table's names are known";
}

// Opens the database anew before each test, as the commands expect one. Its tests find their
// dialogs by title.
class HostFaults : public HostTest {
protected:
    void SetUp() override { ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true)); }
    // Gives the first visible alert with this title, or null. Dialogs that are up together
    // therefore need different titles.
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
    // Both dialogs are up at once. The second uses one recorder for both of its buttons, so the
    // recorded index tells which was pressed.
    js(*host, "app.call('showDialog', {title: 'First', callback: record('first')});"
              "app.call('showDialog', {title: 'Second', cancel: {label: 'No', callback: record('second')},"
              " action: {label: 'Yes', callback: record('second')}, onHide: record('hide')})");
    ASSERT_TRUE(test::waitUntil([&] { return visibleAlert("First") && visibleAlert("Second"); }));
    // The host refers to the dialog shown last, although the first one is still on screen.
    EXPECT_EQ(host->alertView(), visibleAlert("Second"));
    // The older dialog is closed first. If the host kept a single callback for its current dialog,
    // this answer would land in the second one's recorder.
    visibleAlert("First")->dismissWithClickedButtonIndex(0, false);
    ASSERT_TRUE(waitForAnswer(*host, "first"));
    EXPECT_EQ(answers(*host, "first"), "[[0]]");
    EXPECT_EQ(answers(*host, "second"), "[]");
    // Index 1 is the action button, index 0 the cancel button.
    visibleAlert("Second")->dismissWithClickedButtonIndex(1, false);
    // onHide is the last to be called, so once it is recorded the button's own answer can be read
    // without waiting.
    ASSERT_TRUE(waitForAnswer(*host, "hide"));
    EXPECT_EQ(answers(*host, "second"), "[[1]]");
    EXPECT_EQ(answers(*host, "hide"), "[[1]]");
    EXPECT_EQ(answers(*host, "first"), "[[0]]");
    EXPECT_FALSE(host->alertView());
}

TEST_F(HostFaults, ADialogTakenDownWithItsPageAnswersZeroThenHides)
{
    auto host = showHost("fixture.html");
    // Both buttons and onHide share one recorder, which makes the order of the calls visible.
    js(*host, "app.call('showDialog', {title: 'Leave?', cancel: {callback: record('answer')},"
              " action: {label: 'Go', callback: record('answer')}, onHide: record('answer')})");
    ASSERT_TRUE(test::waitUntil([&] { return visibleAlert("Leave?") != nullptr; }));
    auto cover = makeHost("second.html");
    // Covering the page with another one must take its dialog down, though no button was pressed.
    window.nav->pushViewController(cover, false);
    ASSERT_TRUE(test::waitUntil([&] { return window.nav->topViewController() == cover; }, 30000));
    EXPECT_FALSE(visibleAlert("Leave?"));
    // The first [0] is the cancel button's callback and the second is onHide. Both must be
    // recorded by the time the dialog is gone, as nothing is waited for here.
    EXPECT_EQ(answers(*host, "answer"), "[[0],[0]]");
}

TEST_F(HostFaults, SecretsNeverReachAPageAndOnlySignInPagesSetTheToken)
{
    STWUser::loggedInUser()->setUsername("reader");
    STWUser::loggedInUser()->setAccessToken("secret-token");
    STWUser::loggedInUser()->setLegacyPassword("secret-password");
    // The secrets are listed among the settings keys on purpose: a request for all options goes by
    // such a list, and must leave them out even so.
    UserDefaults::standardUserDefaults().setObject(QVariantList{"accessToken", "password", "fontSize"}, "settingsKeys");
    UserDefaults::standardUserDefaults().setObject(3, "fontSize");
    auto host = showHost("fixture.html");
    js(*host, "app.call('getOptions', ['accessToken', 'password', 'username', 'fontSize', 'none'], record('given'));"
              "app.call('getOptions', record('all'));"
              "app.call('setOptions', {accessToken: 'stolen', password: 'typed', theme: 'x'}, record('set'))");
    // This command was queued last, so the two earlier answers are expected to be there as well.
    ASSERT_TRUE(waitForAnswer(*host, "set"));
    // A secret asked for by name is missing from the answer altogether, while an unknown name
    // comes back as null. The page thus gets no entry at all for the token or the password.
    EXPECT_EQ(answers(*host, "given"), "[[{\"fontSize\":3,\"none\":null,\"username\":\"reader\"}]]");
    EXPECT_EQ(answers(*host, "all"), "[[{\"fontSize\":3}]]");
    // Only "theme" is taken over from the three values sent; the token and the password are
    // neither stored nor echoed.
    EXPECT_EQ(answers(*host, "set"), "[[{\"fontSize\":3,\"theme\":\"x\"}]]");
    EXPECT_EQ(STWUser::loggedInUser()->accessToken(), "secret-token") << "a page that is not a sign-in page";
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("accessToken"));
    EXPECT_NE(UserDefaults::standardUserDefaults().stringForKey("password"), "typed");

    // The sign-in page hands the token over: it goes to the keychain, never to the defaults.
    auto signIn = makeHost("login.html");
    // The same command is sent from the sign-in page, where the token must be accepted. It changes
    // the user's token and still appears neither in the defaults nor in the answer.
    window.nav->pushViewController(signIn, false);
    ASSERT_TRUE(test::waitUntil([&] { return signIn->pageReady(); }, 30000));
    js(*signIn, "app.call('setOptions', {accessToken: 'fresh-token'}, record('set'))");
    ASSERT_TRUE(waitForAnswer(*signIn, "set"));
    EXPECT_EQ(STWUser::loggedInUser()->accessToken(), "fresh-token");
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("accessToken"));
    EXPECT_FALSE(answers(*signIn, "set").contains("fresh-token"));
}

TEST_F(HostFaults, TwitterPickerOptionsAreTheAccountStoresAccountsWhenThereIsAChoice)
{
    // Two accounts make a choice, and the picker gets their identifiers mapped to their names.
    SystemAccounts::writeAccounts(SystemAccounts::kTwitter, "ck", "cs",
                                  {{"id-1", "alice", "t1", "s1"}, {"id-2", "bob", "t2", "s2"}});
    // Settles the question of access to the accounts beforehand, so the store can read them during
    // the test.
    SystemAccounts::setAccessAnswer(SystemAccounts::kTwitter, true);
    TwitterAccountStore::setShared(std::make_shared<SystemTwitterAccountStore>());
    auto host = showHost("fixture.html");
    js(*host, "app.call('getPickerOptions', 'TwitterAccountIdentifier', record('two'))");
    ASSERT_TRUE(waitForAnswer(*host, "two"));
    EXPECT_EQ(answers(*host, "two"), "[[{\"id-1\":\"alice\",\"id-2\":\"bob\"}]]");

    // One account is no choice.
    SystemAccounts::writeAccounts(SystemAccounts::kTwitter, "ck", "cs", {{"id-1", "alice", "t1", "s1"}});
    js(*host, "app.call('getPickerOptions', 'TwitterAccountIdentifier', record('one'))");
    ASSERT_TRUE(waitForAnswer(*host, "one"));
    // The callback is still called, but without arguments, so the page is not left waiting for
    // options.
    EXPECT_EQ(answers(*host, "one"), "[[]]");
    // The store and the access answer are shared by the process; later tests must find them as
    // they were.
    TwitterAccountStore::setShared(nullptr);
    SystemAccounts::setAccessAnswer(SystemAccounts::kTwitter, std::nullopt);
}

// The delegate's answers about the start view, and how often the pasteboard was offered.
class StartViewDelegate : public HeadlessAppDelegate {
public:
    bool forcedUpdatePending = false;
    int pasteboardChecks = 0;
    bool isWaitingForForcedAppCacheUpdate() const override { return forcedUpdatePending; }
    void checkPasteboardForURL() override { ++pasteboardChecks; }
};

TEST_F(HostFaults, AReadyPageTakesTheLaunchOverlayAwayUnlessAForcedUpdateIsComing)
{
    auto delegate = std::make_shared<StartViewDelegate>();
    AppDelegateServices::setShared(delegate);
    // Set before the page is shown, because the host asks the delegate when the page becomes
    // ready.
    delegate->forcedUpdatePending = true;
    showDefaultView();
    auto waiting = showHost("fixture.html");
    // Gives a removal of the overlay that should not happen time to show.
    test::runEventsFor(100);
    EXPECT_TRUE(MGNDefaultView::isShown()) << "the forced update is still to come";
    EXPECT_EQ(delegate->pasteboardChecks, 1) << "only the page's appearance offers the pasteboard";

    delegate->forcedUpdatePending = false;
    auto ready = makeHost("second.html");
    window.nav->pushViewController(ready, false);
    ASSERT_TRUE(test::waitUntil([&] { return ready->pageReady(); }, 30000));
    EXPECT_FALSE(MGNDefaultView::isShown());
    // The count goes from 1 to 3: the second page appears, as the first did, and its readiness
    // brings one more offer, which the first page did not make while the update was pending.
    EXPECT_TRUE(test::waitUntil([&] { return delegate->pasteboardChecks == 3; })) << delegate->pasteboardChecks;
    AppDelegateServices::setShared(nullptr);
}

// Downloads that run, as the custom status bar says (wherever they were started).
class DownloadingDelegate : public HeadlessAppDelegate {
public:
    bool downloading = false;
    bool customStatusBarOn() override { return downloading; }
};

class TabletHost : public HostTest {
protected:
    // Runs the host as on a tablet. Unlike HostFaults, this fixture opens no database of its own.
    TabletHost() : HostTest(ui::Device::Kind::Tablet) {}
};

TEST_F(TabletHost, TheSyncButtonSpinsWhileDownloadsStartedElsewhereRun)
{
    auto delegate = std::make_shared<DownloadingDelegate>();
    AppDelegateServices::setShared(delegate);
    auto host = showHost("fixture.html");
    js(*host, "app.call('setToolbarItems', 'primary', [{type: 'image', image: 'toolbar_sync', name: 'sync'}]);"
              "app.call('setToolbarVisible', 'primary', true)");
    ASSERT_TRUE(test::waitUntil([&] { return host->topToolbar()->buttonByName("sync") != nullptr; }));
    auto image = host->topToolbar()->buttonByName("sync")->imageView();
    ASSERT_TRUE(image);
    // The starting point: without downloads the button must not turn, or the checks below would
    // prove nothing.
    EXPECT_TRUE(image->layer().animationKeys().empty());

    // The flag changes before the notification is posted, because the notification itself carries
    // no state and the host has to ask the delegate.
    delegate->downloading = true;
    // Posted twice, since the same state may be announced repeatedly; a second animation under
    // another key would lengthen the list of keys.
    for (int i = 0; i < 2; ++i)
        NotificationCenter::defaultCenter().post(kOfflineSyncStatusChangedNotification);
    EXPECT_EQ(image->layer().animationKeys(), std::vector<QString>{"SyncRotationAnimation"}) << "one spin, however often told";
    delegate->downloading = false;
    NotificationCenter::defaultCenter().post(kOfflineSyncStatusChangedNotification);
    EXPECT_TRUE(image->layer().animationKeys().empty());
    AppDelegateServices::setShared(nullptr);
}

TEST_F(TabletHost, TheSignInContainerKeepsItsFrameWhenTheKeyboardMoves)
{
    // The part of the window the keyboard leaves free: 500 points high from the top.
    const ui::Rect uncovered(0, 0, 768, 500);
    auto list = showHost("fixture.html");
    const ui::Rect listFrame = list->view()->frame();
    list->keyboardWillChangeAnimation(uncovered, Notification{});
    EXPECT_EQ(list->view()->frame().height(), 500) << "a page makes room for the keyboard";
    // Gives the list its full frame back before the next page is pushed over it.
    list->keyboardWillChangeAnimation(listFrame, Notification{});

    auto container = makeHost("splash-tablet.html");
    window.nav->pushViewController(container, false);
    ASSERT_TRUE(test::waitUntil([&] { return container->pageReady(); }, 30000));
    const ui::Rect frame = container->view()->frame();
    // The same rectangle that shrank the list is handed to the sign-in container, whose frame must
    // come out unchanged.
    container->keyboardWillChangeAnimation(uncovered, Notification{});
    EXPECT_EQ(container->view()->frame(), frame);
}

TEST_F(HostFaults, OfflineOptionChangeAnswersFalse)
{
    // Overrides the reachability shared by the process, so it is cleared again at the end. In the
    // table above the same command answers true for "fontSize"; this key must answer false while
    // the network is away, and must not leave the page waiting.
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
    // All three are posted before the event loop runs again, so they fall into one turn and may
    // reach the page only once.
    for (int i = 0; i < 3; ++i)
        NotificationCenter::defaultCenter().post("listNeedsRefresh");
    ASSERT_TRUE(waitForAnswer(*host, "note:listNeedsRefresh"));
    // A second, unwanted refresh would come after the first, so some events are run before
    // counting.
    test::runEventsFor(200);
    EXPECT_EQ(answerList(*host, "note:listNeedsRefresh").size(), 1);

    // While covered: one refresh waits for the page's return, however many announcements came.
    auto cover = makeHost("second.html");
    window.nav->pushViewController(cover, false);
    ASSERT_TRUE(test::waitUntil([&] { return window.nav->topViewController() == cover; }, 30000));
    for (int i = 0; i < 4; ++i)
        NotificationCenter::defaultCenter().post("listNeedsRefresh");
    // Four announcements leave one callback waiting. It is checked before the page returns, since
    // the callbacks are used up then.
    EXPECT_EQ(host->reappearCallbacks().size(), 1);
    window.nav->popViewControllerAnimated(false);
    ASSERT_TRUE(waitForAnswer(*host, "note:listNeedsRefresh", 2));
    test::runEventsFor(200);
    // One refresh for the first three announcements and one for the four made while covered gives
    // two in all.
    EXPECT_EQ(answerList(*host, "note:listNeedsRefresh").size(), 2);
    // The reappearance does not wait on the main thread for the database queue: its flag clears when a
    // barrier at the end of the queue has run.
    EXPECT_TRUE(test::waitUntil([&] { return !host->isWaitingToOpenNewPage(); }));
}

TEST_F(HostFaults, AShareIsAnsweredOnceByItsOwnOutcomeAlone)
{
    // Keeps each item together with its answer function, so the test decides when and how a share
    // ends.
    std::vector<std::pair<QVariantMap, webapp::ShareAnswer>> shares;
    bool canShare = true;
    webapp::setSharePresenter([&](ui::ViewController&, const QVariantMap& item, const QRectF&, webapp::ShareAnswer answer) {
        // Returning false says that there is nothing to share with. The answer function is not
        // kept in that case, so the host itself has to answer the page.
        if (!canShare)
            return false;
        shares.emplace_back(item, std::move(answer));
        return true;
    });
    auto host = showHost("fixture.html");
    js(*host, "app.call('shareItem', {title: 'Salt &amp; Pepper', url: 'https://x.example/a'}, {x: 1, y: 2, width: 3, height: 4},"
              " record('shared'))");
    ASSERT_TRUE(test::waitUntil([&] { return shares.size() == 1; }));
    // The title arrives with its HTML entity decoded, ready to be shown as plain text.
    EXPECT_EQ(shares[0].first.value("title").toString(), "Salt & Pepper");
    // Other shares' outcomes, and a choice abandoned elsewhere, are not this page's.
    for (const char* name : {"RLYSendDidFinish", "RLYSendDidFailWithError", "RLYSendDidCancel", "RLYDidCancel"})
        NotificationCenter::defaultCenter().post(QString::fromLatin1(name));
    test::runEventsFor(100);
    EXPECT_EQ(answers(*host, "shared"), "[]");
    // Its own outcome answers, once.
    shares[0].second(true);
    // A second outcome for the same share must be dropped: the page keeps the single answer true.
    shares[0].second(false);
    ASSERT_TRUE(waitForAnswer(*host, "shared"));

    // A second share waits; a third with nothing to share with is answered at once, and alone.
    js(*host, "app.call('shareItem', {title: 'Two', url: 'https://x.example/b'}, {}, record('second'))");
    ASSERT_TRUE(test::waitUntil([&] { return shares.size() == 2; }));
    canShare = false;
    // Fails while the second share is still open. Its false must go to the third callback and
    // leave the second one waiting.
    js(*host, "app.call('shareItem', {title: 'Three', url: 'https://x.example/c'}, {}, record('third'))");
    ASSERT_TRUE(waitForAnswer(*host, "third"));
    test::runEventsFor(100);
    EXPECT_EQ(answers(*host, "second"), "[]");
    shares[1].second(false);
    ASSERT_TRUE(waitForAnswer(*host, "second"));
    test::runEventsFor(100);
    // Read at the end, so an answer that any later share sent to the wrong callback would show up
    // here.
    EXPECT_EQ(answers(*host, "shared"), "[[true]]");
    EXPECT_EQ(answers(*host, "second"), "[[false]]");
    EXPECT_EQ(answers(*host, "third"), "[[false]]");
    // The presenter refers to this test's local variables, so it must not stay installed once the
    // test returns.
    webapp::setSharePresenter(nullptr);
}

TEST_F(HostFaults, APickerCallsThePageFunctionWithItsArgumentsKeyAndTitle)
{
    auto host = showHost("fixture.html");
    // The page function passes on all its arguments as they come, so the record shows both their
    // number and their order.
    js(*host, "window.sorter = {chosen: function () { record('pick').apply(null, arguments); }};"
              "app.call('showPicker', {delegate: 'sorter', selector: 'chosen', args: ['list', 2],"
              " options: [{title: 'Newest', key: 'newest'}, {title: 'Oldest', key: 'oldest'}, {title: 'Title', key: 'title'}],"
              " selected: 'title'})");
    ASSERT_TRUE(test::waitUntil([&] { return host->pickerView() != nullptr; }));
    auto picker = std::dynamic_pointer_cast<ui::PickerView>(host->pickerView());
    ASSERT_TRUE(picker);
    // Rows count from 0, so the selected key "title" is row 2, the third option.
    EXPECT_EQ(picker->selectedRowInComponent(0), 2);
    // Stands in for the user's choice: row 1 of the only column, which is "Oldest".
    picker->delegate()->didSelectRow(picker.get(), 1, 0);
    // The given args come first, then the key and the title of the chosen row.
    EXPECT_EQ(answers(*host, "pick"), "[[\"list\",2,\"oldest\",\"Oldest\"]]");
    // The second call finds no picker any more and must do nothing.
    js(*host, "app.call('hidePicker'); app.call('hidePicker')");
    // The host must let go of the picker and the view must leave the screen. The local pointer
    // keeps the object alive for that last check.
    EXPECT_TRUE(test::waitUntil([&] { return host->pickerView() == nullptr && !picker->superview(); }));
}

TEST_F(HostFaults, TheKeyboardComesWithoutTheFormBarAndLocksScrollingWhenAsked)
{
    auto host = showHost("fixture.html");
    js(*host, "app.call('configurePage', {lockScrollingOnKeyboardChange: true})");
    ASSERT_TRUE(test::waitUntil([&] { return host->booleanPageConfigurationForKey("lockScrollingOnKeyboardChange"); }));
    EXPECT_FALSE(host->webView()->isFormAccessoryHidden());
    // The count is shared by all pages, so the test compares with its value before the keyboard
    // moves and does not assume 0.
    const int locks = FixedPositionProblem::lockCount();
    NotificationCenter::defaultCenter().post(UIKeyboardWillChangeFrameNotification);
    // Scrolling is locked within the notification itself, while the form bar goes on a later turn
    // and has to be waited for.
    EXPECT_GT(FixedPositionProblem::lockCount(), locks);
    EXPECT_TRUE(test::waitUntil([&] { return host->webView()->isFormAccessoryHidden(); }));
    // The end of the movement must give back every lock that its beginning took, or scrolling
    // would stay blocked.
    NotificationCenter::defaultCenter().post(UIKeyboardDidChangeFrameNotification);
    EXPECT_EQ(FixedPositionProblem::lockCount(), locks);
}

TEST_F(HostFaults, PreventOverscrollKeepsTheOffsetInsideThePage)
{
    auto host = showHost("fixture.html");
    js(*host, "document.getElementById('spacer').style.height = '4000px'; app.call('configurePage', {preventOverscroll: true})");
    // The page's call reaches the host on a later turn than its layout may.
    ASSERT_TRUE(test::waitUntil([&] { return host->booleanPageConfigurationForKey("preventOverscroll"); }));
    auto scroll = host->webView()->scrollView();
    // The content height follows the layout with some delay, and the end of the page computed
    // below depends on it.
    ASSERT_TRUE(test::waitUntil([&] { return scroll->contentSize().height > 4000; }, 10000))
        << scroll->contentSize().height << " " << js(*host, "String(document.documentElement.scrollHeight)").toStdString();
    // The largest offset that still fills the view: with content of 4100 and a view of 800 it
    // would be 3300.
    const double end = scroll->contentSize().height - host->webView()->frame().height();
    scroll->setContentOffset(ui::Point(0, end));
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, end) << "the end of a long page is not thrown back to the top";
    // Eighty points past the end are pulled back to the end, and fifty above the top are pulled
    // back to 0.
    scroll->setContentOffset(ui::Point(0, end + 80));
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, end);
    scroll->setContentOffset(ui::Point(0, -50));
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
}

} // namespace
