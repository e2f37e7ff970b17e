// The native settings pages: the shipped options and downloads pages read from the web-app folder, rows that
// hide and come back with their parent setting, a confirmed notification setting that reaches the loopback
// server's "setSettings" and comes back in "getuser" (and is refused offline, the switch flipping back), the
// theme choice re-styling an open list page, log out and clearing the offline files behind their alerts,
// unreadable page files shown as an empty page with the reason. Everything is driven by synthesised touches.
// Reference images: the options and downloads pages on phone and tablet, light and dark.
#include "WebAppDemoAccount.h"

#include "devserver/DevServer.h"
#include "support/ui/ReferenceImage.h"

#include "data/DataOperationQueue.h"
#include "data/extras/BundleHelpers.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/TextHelpers.h"
#include "data/extras/WebHelpers.h"
#include "data/services/AppDelegateServices.h"
#include "data/services/DeviceServices.h"
#include "data/services/STWSharedDelegate.h"
#include "data/sync/APIRequest.h"
#include "data/sync/APIRequestQueue.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "offline/AssetManager.h"
#include "offline/OfflineStoreServices.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "support/ui/Alerts.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "screens/LoadingOverlay.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/STWLabelTableViewCell.h"
#include "screens/Styles.h"
#include "webapp/STWJSONListCell.h"
#include "webapp/STWJSONListViewController.h"
#include "webapp/STWJSONSwitchCell.h"
#include "webapp/WebAppRouting.h"

namespace {


// Records the sign-out sequence.
class SignOutRecorder : public HeadlessAppDelegate {
public:
    // Counts first and then runs the inherited sign-out, so a test can check both the call itself
    // and what follows from it: the log-out test reads the count at once and waits for
    // kHasLoggedOutNotification afterwards.
    void logoutAction() override
    {
        ++logouts;
        HeadlessAppDelegate::logoutAction();
    }
    int logouts = 0;

    // Push registration: succeeds or fails as the test says, reporting on a later turn as the platform does.
    void attemptToRegisterForPushNotifications(bool force) override
    {
        // Keeps the force flag of the call in order. A test compares the complete list, so a
        // second registration would be noticed as well as a wrong flag.
        registrations.append(force);
        // The handler and the error text are copied into the closure, so the answer carries the
        // pushError of the moment of the call and a later change does not alter it. With no
        // handler set, the attempt is recorded and nothing is reported.
        if (PushRegistrationHandler handler = pushHandler_)
            dispatchMain([handler, error = pushError] { handler(error); });
    }
    // The count goes up at once, while the completion runs on a later turn of the main queue; code
    // that relies on the completion has to let events run first.
    void deregisterPushTokenWithServer(std::function<void()> completion) override
    {
        ++deregistrations;
        dispatchMain(std::move(completion));
    }
    // Empty lets a registration succeed; any text makes it fail with that text. Set it before the
    // switch is tapped.
    QString pushError;
    QList<bool> registrations;
    int deregistrations = 0;
};

// Signed in on the loopback server, the shipped settings pages in the web-app folder.
class SettingsTest : public webapptest::SignedInHost {
protected:
    // The device services are installed in the constructor, so the kind and the scale are already
    // in place when SignedInHost::SetUp runs. SettingsLook passes its own kind through here; the
    // other fixtures take the phone.
    explicit SettingsTest(ui::Device::Kind kind = ui::Device::Kind::Phone) : SignedInHost(kind)
    {
        auto device = std::make_shared<HeadlessDevice>();
        device->setPad(kind == ui::Device::Kind::Tablet);
        device->setScreenScale(2);
        DeviceServices::setShared(device);
    }
    void SetUp() override
    {
        // The base set-up comes first, so the recorder installed below is the current delegate
        // whatever the base has set up.
        SignedInHost::SetUp();
        delegate = std::make_shared<SignOutRecorder>();
        AppDelegateServices::setShared(delegate);
        QDir().mkpath(pages.path() + "/config/settings");
        // The tests read copies, which lets them put their own page files beside these without
        // touching the shipped folder. QFile::copy does not overwrite, so this counts on the
        // target names being free.
        for (const char* file : {"options.json", "downloads.json"})
            QFile::copy(webapptest::shippedFolder() + "/config/settings/" + file,
                        pages.path() + "/config/settings/" + file);
        // Shared styles outlive a test. They are dropped here so that the screens of this test are
        // not built with the styles of an earlier theme.
        STWStyles::evictSharedStyles();
    }
    void TearDown() override
    {
        // An alert left open by a test is closed through its cancel button, so none of its other
        // actions runs, and without animation, so it is gone before the base class tears down.
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        SignedInHost::TearDown();
        // The shared services are taken away only after the base tear-down, which can still reach
        // them while it runs.
        AppDelegateServices::setShared(nullptr);
        DeviceServices::setShared(nullptr);
        // Puts the theme back to the value of Light. Theme tests write to the standard defaults,
        // and a value left there would change how the screens of the next test look.
        UserDefaults::standardUserDefaults().setObject(0, "textStyle");
    }

    // A settings screen for the page file, the root of the window's stack.
    std::shared_ptr<STWJSONListViewController> showSettings(const QString& page, const QString& title = "Settings")
    {
        // Stored defaults that decide which rows show are set before this call. The push is not
        // animated and is followed by settle(), so the rows are laid out and can be touched on
        // return.
        auto screen = MGNViewController::make<STWJSONListViewController>();
        screen->setPageOptions({{"page", page}, {"title", title}});
        window.nav->pushViewController(screen, false);
        settle();
        return screen;
    }
    static void settle()
    {
        // Lays out twice around a short run of the event loop: the first pass applies pending
        // changes, the events deliver work posted to the main queue, and the second pass places
        // whatever that work changed.
        ui::View::runLayoutPass();
        test::runEventsFor(50);
        ui::View::runLayoutPass();
    }
    // The table position of the row titled `label`, scrolled into view.
    static std::optional<ui::IndexPath> rowTitled(STWJSONListViewController& screen, const QString& label)
    {
        // Searches the sections the screen holds now, so a row counts even when it is off the
        // screen, and a row hidden by its parent setting gives nullopt, which is how the tests
        // check for hidden rows. The first match wins if a label appears twice. Scrolling is left
        // to rowCentre.
        const QVariantList& sections = screen.pageSections();
        for (int s = 0; s < sections.size(); ++s) {
            const QVariantList rows = sections[s].toMap().value("list").toList();
            for (int r = 0; r < rows.size(); ++r)
                if (rows[r].toMap().value("label").toString() == label)
                    return ui::IndexPath(s, r);
        }
        return std::nullopt;
    }
    // The row's centre on the screen, once it is scrolled into view.
    static ui::Point rowCentre(STWJSONListViewController& screen, const ui::IndexPath& at)
    {
        // Some callers use this for its scrolling alone and ignore the point: the cell is fetched
        // once its row has been brought into view.
        auto table = screen.tableView();
        table->scrollToRowAtIndexPath(at, ui::TableViewScrollPosition::Middle, false);
        // The position is converted after the scroll has settled; taken earlier, the point would
        // belong to the old scroll offset and the tap would land on another row.
        settle();
        const ui::Rect rect = table->rectForRowAtIndexPath(at);
        // The middle is worked out in the table's own coordinates and then converted. A row at (0,
        // 88) of size 320 by 44 has its middle at (160, 110) before the conversion.
        return table->convertPointToView(ui::Point(rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2),
                                         nullptr);
    }
    static void tapRow(STWJSONListViewController& screen, const QString& label)
    {
        // A failed ASSERT leaves this helper but not the test that called it, so a missing row is
        // reported here with its label and the test's later checks still run.
        const auto at = rowTitled(screen, label);
        ASSERT_TRUE(at) << label.toStdString();
        // Left of the middle: clear of a switch at the right edge.
        ui::Point p = rowCentre(screen, *at);
        p.x = 60;
        ui::Screen::main().tap(p);
        settle();
    }
    // Taps the switch of the row titled `label`.
    static void tapSwitch(STWJSONListViewController& screen, const QString& label)
    {
        const auto at = rowTitled(screen, label);
        ASSERT_TRUE(at) << label.toStdString();
        rowCentre(screen, *at);
        // The cast gives null both when there is no cell for the row and when the row is of
        // another kind, so the check below covers both before the switch is used.
        auto cell = std::dynamic_pointer_cast<STWJSONSwitchCell>(screen.tableView()->cellForRowAtIndexPath(*at));
        ASSERT_TRUE(cell);
        const auto sw = cell->accessorySwitch();
        // Half the bounds is the middle in the switch's own coordinates. A real tap at the
        // converted point passes through the same touch handling as a finger, instead of setting
        // the switch's state directly.
        const ui::Point centre = sw->convertPointToView(ui::Point(sw->bounds().size.width / 2, sw->bounds().size.height / 2), nullptr);
        ui::Screen::main().tap(centre);
        settle();
    }
    static bool switchOn(STWJSONListViewController& screen, const QString& label)
    {
        // False stands for a switch that is off, but also for a row that is hidden or is not a
        // switch. Where the difference matters, the tests ask rowTitled as well.
        const auto at = rowTitled(screen, label);
        if (!at)
            return false;
        rowCentre(screen, *at);
        auto cell = std::dynamic_pointer_cast<STWJSONSwitchCell>(screen.tableView()->cellForRowAtIndexPath(*at));
        // Reads what the cell shows, not the stored default. The two are checked separately,
        // because a refused change has to restore the switch while the default stays as it was.
        return cell && cell->accessorySwitch()->isOn();
    }
    static int visibleRows(STWJSONListViewController& screen)
    {
        // Counts the rows left after hiding, over all sections, including those scrolled off the
        // screen.
        int n = 0;
        for (const QVariant& s : screen.pageSections())
            n += int(s.toMap().value("list").toList().size());
        return n;
    }

    // Shared with AppDelegateServices and created anew in SetUp, so its counts start from zero in
    // each test.
    std::shared_ptr<SignOutRecorder> delegate;
};

TEST_F(SettingsTest, TheDownloadsPageShowsTheViewSwitchesWhenTheBestViewIsTurnedOff)
{
    // The first value hides the two view rows; the second is stored while its row is still hidden,
    // so the test can see that a row appearing later picks up its stored value.
    setDefault("downloadAuto", true);
    setDefault("downloadText", true);
    auto screen = showSettings("config/settings/downloads.json", "Downloads");
    ASSERT_TRUE(screen->loadError().isEmpty()) << screen->loadError().toStdString();
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_FALSE(rowTitled(*screen, "Article View"));

    // Turning the switch off has to do three things in one step: store the value, insert the two
    // dependent rows in section 0, and fill them from the defaults. That takes the section from 2
    // rows to 4.
    tapSwitch(*screen, "Save Best View");
    EXPECT_EQ(getDefault("downloadAuto"), QVariant(false));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 4) << "the view switches came";
    EXPECT_TRUE(switchOn(*screen, "Article View")) << "a row that came shows its stored value";
    EXPECT_FALSE(switchOn(*screen, "Web View"));
    // A key changed on the page is also entered in the settingsKeys list; the password row, tested
    // further down, is the exception.
    EXPECT_TRUE(UserDefaults::standardUserDefaults().arrayForKey("settingsKeys").contains("downloadAuto"));

    // A tap on the row itself flips the switch as well.
    tapRow(*screen, "Save Best View");
    EXPECT_EQ(getDefault("downloadAuto"), QVariant(true));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 2) << "the view switches went";
    EXPECT_FALSE(rowTitled(*screen, "Web View"));
    // A row that only flips a switch opens nothing, so it may not stay highlighted after the tap.
    EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());
}

struct DownloadsPageCase {
    // Becomes the last part of the test's name, so it holds letters and digits only.
    const char* name;
    QVariant stored; // downloadAuto as the defaults hold it
    // The labels expected over all sections together, in page order.
    QStringList switches;
};

// googletest finds this overload by the argument's type and prints the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const DownloadsPageCase& c, std::ostream* os)
{
    *os << c.name;
}

class DownloadsPageTest : public SettingsTest, public ::testing::WithParamInterface<DownloadsPageCase> {};

// The downloads page shows the switches that change what a pass downloads now: the article and web view
// switches only while the best view is not chosen for each item (a pass ignores them then), the others always;
// no heading stands over a section without rows. The stored value compares as the defaults store it: a number 0
// is false, a one-character text is not.
TEST_P(DownloadsPageTest, ShowsTheSwitchesThatCountNow)
{
    const DownloadsPageCase& c = GetParam();
    // Stored before the screen is made, so the first filtering of the page already sees it. The
    // invalid QVariant of NeverStored stands for a default that has no value.
    setDefault("downloadAuto", c.stored);
    // The screen is never pushed: the page is read and filtered without a window, so this checks
    // the choice of rows apart from the table and its layout.
    auto screen = MGNViewController::make<STWJSONListViewController>();
    screen->setPageOptions({{"page", "config/settings/downloads.json"}});
    ASSERT_TRUE(screen->loadError().isEmpty()) << screen->loadError().toStdString();
    QStringList shown;
    for (const QVariant& section : screen->pageSections()) {
        const QVariantList rows = section.toMap().value("list").toList();
        // A section that loses all its rows has to disappear from the list itself, or its heading
        // would stand over nothing.
        EXPECT_FALSE(rows.isEmpty()) << section.toMap().value("header").toString().toStdString();
        for (const QVariant& row : rows)
            shown << row.toMap().value("label").toString();
    }
    // Comparing the lists as a whole checks the order too, and also catches a row that should have
    // been hidden.
    EXPECT_EQ(shown, c.switches);
}

const QStringList kBestViewSwitches{"Save Best View", "Only on Wi-Fi", "Article Images"};
// The same page with the two view rows added. They come directly after the switch that governs
// them, not at the end.
const QStringList kChosenViewSwitches{"Save Best View", "Article View", "Web View", "Only on Wi-Fi", "Article Images"};

// TextZero is the case that tells the comparisons apart. Qt converts the text "0" to the boolean
// false, so a plain toBool() would show five rows, but the page has to show three. The numbers 1
// and 0 behave like true and false, and a missing value counts as the best view being on.
INSTANTIATE_TEST_SUITE_P(
    Stored, DownloadsPageTest,
    ::testing::Values(DownloadsPageCase{"BestViewOn", true, kBestViewSwitches},
                      DownloadsPageCase{"BestViewOff", false, kChosenViewSwitches},
                      DownloadsPageCase{"NumberOne", 1, kBestViewSwitches},
                      DownloadsPageCase{"NumberZero", 0, kChosenViewSwitches},
                      DownloadsPageCase{"TextZero", QStringLiteral("0"), kBestViewSwitches},
                      DownloadsPageCase{"NeverStored", QVariant(), kBestViewSwitches}),
    [](const auto& info) { return std::string(info.param.name); });

// A sheet gives the settings screen its width after the first rows were measured: they are measured again, so a
// description wraps within its row.
TEST_F(SettingsTest, RowsAreMeasuredAgainWhenTheScreenGetsNarrower)
{
    auto screen = showSettings("config/settings/options.json");
    // A row with a description is needed, since its height depends on how the text wraps at the
    // given width.
    const auto row = rowTitled(*screen, "Open Best View");
    ASSERT_TRUE(row);
    auto table = screen->tableView();
    const double wide = table->rectForRowAtIndexPath(*row).height();
    const ui::Rect f = screen->view()->frame();
    // Only the frame changes and nothing is reloaded by the test, so the screen itself has to
    // notice the new width. A view 320 wide becomes 192 wide here.
    screen->view()->setFrame(ui::Rect(f.minX(), f.minY(), f.width() * 0.6, f.height()));
    settle();
    EXPECT_GT(table->rectForRowAtIndexPath(*row).height(), wide) << "the description takes more lines";
}

TEST_F(SettingsTest, AConfirmedNotificationSettingReachesTheServerAndComesBackInGetuser)
{
    // With the push wish off, the notification rows would be hidden and there would be no switch
    // to tap.
    setDefault("wantsPushNotifications", true);
    setDefault("settings_notify_3", true);
    auto screen = showSettings("config/settings/options.json");
    // The taps below flip whatever state they find, so the starting state is made certain first.
    ASSERT_TRUE(switchOn(*screen, "Items Shared with Me"));

    // Offline: the connection message, nothing sent, the switch back on.
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
    tapSwitch(*screen, "Items Shared with Me");
    // The tap moves the switch before the change is refused, and the way back may take some turns
    // of the event loop, so the state is polled instead of read once.
    EXPECT_TRUE(test::waitUntil([&] { return switchOn(*screen, "Items Shared with Me"); }, 5000));
    // value(0) gives an empty text when no banner was shown, so the comparison fails with a
    // message instead of reading past the end of the list.
    EXPECT_EQ(delegate->bannerMessages().value(0), "You must be connected to the Internet to change notification settings");
    // An empty parameter means that no notification change has reached the server up to here.
    EXPECT_EQ(server.lastRequest("setSettings").param("notifications"), QString());
    EXPECT_EQ(getDefault("settings_notify_3"), QVariant(true));

    // Online: saved on the server first, then stored.
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);
    tapSwitch(*screen, "Items Shared with Me");
    // The default is written after the server has accepted the change, so once it reads false the
    // request has already been received and can be inspected below.
    ASSERT_TRUE(test::waitUntil([] { return getDefault("settings_notify_3") == QVariant(false); }, 20000));
    // Just the changed setting is sent, under the last part of its key and as a plain boolean:
    // settings_notify_3 becomes {"3": false}. Sending the other settings too could overwrite a
    // change made elsewhere.
    EXPECT_EQ(jsonValue(server.lastRequest("setSettings").param("notifications").toUtf8()), QVariant(QVariantMap{{"3", false}}));
    EXPECT_FALSE(switchOn(*screen, "Items Shared with Me"));

    QVariantMap reply;
    // Asks the server again instead of trusting the local default. The callback hands the result
    // to the main queue, so reply is written on the same thread that polls it, and the captured
    // request stays alive until then.
    Sync::mainDelegate()->request("getuser", true, "hash=" + percentEscape(server.getUserHash()), "get user", 0,
                                  [&](const APIRequestPtr& r) { dispatchMain([&, r] { reply = r->JSONResponse(); }); });
    ASSERT_TRUE(test::waitUntil([&] { return !reply.isEmpty(); }, 20000));
    const QVariantMap notifications = reply.value("user").toMap().value("settings").toMap().value("notifications").toMap();
    // The answer has another shape than the request: each notification is an object with a numeric
    // "enabled", where setSettings took a bare boolean.
    EXPECT_EQ(notifications.value("3").toMap().value("enabled").toInt(), 0);
    EXPECT_EQ(notifications.value("6").toMap().value("enabled").toInt(), 1) << "the other setting is untouched";
}

TEST_F(SettingsTest, APushWishRegistersFirstAndItsRowsFollowIt)
{
    // The wish starts as off, so the tap turns it on and the notification rows are hidden at
    // first.
    setDefault("wantsPushNotifications", false);
    auto screen = showSettings("config/settings/options.json");
    tapSwitch(*screen, "Push Notifications");
    // The recorder answers on a later turn and the wish is stored after that answer, so it cannot
    // be read directly after the tap.
    ASSERT_TRUE(test::waitUntil([] { return getDefault("wantsPushNotifications") == QVariant(true); }, 5000));
    // A single attempt with force set. Without force, an attempt could be skipped because the
    // stored wish is still off at that moment.
    EXPECT_EQ(delegate->registrations, QList<bool>{true}) << "registered even though the stored wish was off";
    EXPECT_EQ(getDefault("hasBeenAskedForPushNotifications"), QVariant(true));
    EXPECT_TRUE(rowTitled(*screen, "Items Shared with Me")) << "the notification rows came";
    // No loading overlay may remain over the page once the registration has answered, as it would
    // take the touches meant for the next tap.
    EXPECT_FALSE(loadingOverlay());

    // The way back: the token is removed once, the wish is stored as off and the dependent rows
    // are hidden again without the page being reopened.
    tapSwitch(*screen, "Push Notifications");
    ASSERT_TRUE(test::waitUntil([] { return getDefault("wantsPushNotifications") == QVariant(false); }, 5000));
    EXPECT_EQ(delegate->deregistrations, 1) << "the token is removed from the server";
    EXPECT_FALSE(rowTitled(*screen, "Items Shared with Me"));
}

TEST_F(SettingsTest, APushWishThatCannotRegisterIsRefusedAndItsRowsStayHidden)
{
    // Set before the tap, because the recorder copies the text at the moment of the attempt.
    delegate->pushError = "no push service";
    setDefault("wantsPushNotifications", false);
    auto screen = showSettings("config/settings/options.json");
    EXPECT_FALSE(rowTitled(*screen, "Items Shared with Me"));
    tapSwitch(*screen, "Push Notifications");
    ASSERT_TRUE(uitest::tapAlertButton("OK")) << "Couldn't Enable Notifications";
    EXPECT_FALSE(switchOn(*screen, "Push Notifications"));
    // The mark that the user has been asked depends on the attempt, not on its outcome, so it is
    // set even though registering failed.
    EXPECT_EQ(getDefault("hasBeenAskedForPushNotifications"), QVariant(true));
    // Checks that the wish did not become true, which accepts both a stored false and no value.
    EXPECT_NE(getDefault("wantsPushNotifications"), QVariant(true));
    EXPECT_FALSE(rowTitled(*screen, "Items Shared with Me"));
}

TEST_F(SettingsTest, ChoosingTheDarkThemeRestylesAnOpenListPage)
{
    // The web list page is opened first and the settings are pushed over it, so it stays alive
    // underneath while the theme changes and has to take the new style without being loaded again.
    auto host = showHost("fixture.html", QVariantMap{{"name", "list"}});
    auto screen = MGNViewController::make<STWJSONListViewController>();
    screen->setPageOptions({{"page", "config/settings/options.json"}, {"title", "Settings"}});
    window.nav->pushViewController(screen, false);
    settle();
    int styleChanges = 0;
    // Only the address of this variable is used, as the observer's identity. The observer refers
    // to locals of this test and so has to be removed before they go out of scope.
    int key = 0;
    NotificationCenter::defaultCenter().addObserver(&key, MGNAppStyleChangedNotification, nullptr,
                                                    [&](const Notification&) { ++styleChanges; });

    tapRow(*screen, "Theme");
    auto picker = screen->pickerView();
    ASSERT_TRUE(picker) << "the theme's picker is up";
    // The picker's second row, Dark: tapped where it shows.
    const ui::Rect dark = picker->rectForRow(1, 0);
    ui::Screen::main().tap(picker->convertPointToView(ui::Point(dark.origin.x + dark.size.width / 2,
                                                                 dark.origin.y + dark.size.height / 2), nullptr));
    settle();
    EXPECT_EQ(getDefault("textStyle"), QVariant(QStringLiteral("1")));
    // One choice gives one notification; a second would restyle every open screen twice.
    EXPECT_EQ(styleChanges, 1);
    NotificationCenter::defaultCenter().removeObserver(&key);
    // The position is looked up anew after the change, and the cell is fetched afterwards, so the
    // check reads what the table shows now and not a cell from before the choice.
    const auto theme = rowTitled(*screen, "Theme");
    ASSERT_TRUE(theme);
    auto cell = std::dynamic_pointer_cast<STWJSONListCell>(screen->tableView()->cellForRowAtIndexPath(*theme));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->detailTextLabel()->text(), "Dark") << "the row shows the new choice";

    // A tap outside the picker closes it.
    ui::Screen::main().tap(ui::Point(160, 120));
    settle();
    EXPECT_FALSE(screen->pickerView());

    // Uncovers the list page again. Its style is set by script inside the page, which answers
    // later, so the class on the root element is polled; String() makes the result comparable as
    // text.
    window.nav->popViewControllerAnimated(false);
    EXPECT_TRUE(test::waitUntil([&] {
        return js(*host, "String(document.documentElement.classList.contains('app-style-dark'))") == "true";
    }, 20000)) << "the list page took the dark style";
}

TEST_F(SettingsTest, LogOutAsksFirstAndThenRunsTheSignOutSequence)
{
    auto screen = showSettings("config/settings/options.json");
    tapRow(*screen, "Log Out");
    // While the alert asks, the row shows its selection behind its whole title: the label is not filled with
    // the cell's colour (which drew a white block over the highlight).
    auto cell = screen->tableView()->cellForRowAtIndexPath(*rowTitled(*screen, "Log Out"));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->isSelected());
    EXPECT_TRUE(cell->textLabel()->backgroundColor().isClear());
    // Cancel has to leave no trace: no sign-out, the label filled again and the row deselected.
    // The second half of the test then starts from the same state and takes the other button.
    ASSERT_TRUE(uitest::tapAlertButton("Cancel"));
    EXPECT_FALSE(cell->textLabel()->backgroundColor().isClear()) << "filled again once the row is deselected";
    EXPECT_EQ(delegate->logouts, 0);
    EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow()) << "the row is deselected";

    bool loggedOut = false;
    int key = 0;
    // Added only after the cancelled round. The observer writes to a local variable, so it is
    // removed again before the test ends.
    NotificationCenter::defaultCenter().addObserver(&key, kHasLoggedOutNotification, nullptr,
                                                    [&](const Notification&) { loggedOut = true; });
    tapRow(*screen, "Log Out");
    ASSERT_TRUE(uitest::tapAlertButton("Log Out"));
    // The delegate is called as soon as the button is tapped, but the notification arrives at the
    // end of the sequence, so the first is checked at once and the second is waited for.
    EXPECT_EQ(delegate->logouts, 1);
    EXPECT_TRUE(test::waitUntil([&] { return loggedOut; }, 5000));
    NotificationCenter::defaultCenter().removeObserver(&key);
}

TEST_F(SettingsTest, ClearOfflineFilesEmptiesTheStoreAfterTheAlert)
{
    // The fixture does not install the offline store, so this test does, before it asks for the
    // manager whose folder it fills.
    OfflineStoreServices::install();
    AssetManager* general = AssetManager::generalManager();
    ASSERT_TRUE(general);
    const QString saved = general->PATH_PAGES() + "/saved.html";
    // The file is written straight into the pages folder and belongs to no saved item, so clearing
    // has to empty the folder itself and not just the files of known items.
    ASSERT_TRUE(Paths::writeFile(saved, "x"));
    auto screen = showSettings("config/settings/options.json");

    tapRow(*screen, "Clear Offline Files");
    ASSERT_TRUE(uitest::tapAlertButton("Cancel"));
    // Something that must not happen cannot be waited for, so the events run for a while to give
    // an unwanted deletion time to show.
    test::runEventsFor(300);
    EXPECT_TRUE(QFile::exists(saved)) << "Cancel keeps the files";

    tapRow(*screen, "Clear Offline Files");
    ASSERT_TRUE(uitest::tapAlertButton("Delete"));
    // The deletion goes on after the alert has closed, so the file is polled for instead of being
    // expected to be gone at once.
    EXPECT_TRUE(test::waitUntil([&] { return !QFile::exists(saved); }, 15000)) << "the saved page is gone";
    EXPECT_FALSE(QFile::exists(general->PATH_PAGES() + "/saved.html"));
}

// Rows that open screens go through the page router with the page options and transition the row gives.
struct RouterCase {
    // Finds the row on the page and, without its spaces, names the test: "Help Center" becomes
    // HelpCenter.
    const char* label;
    // What the router receives as its first argument: a web address, the name of a page file or a
    // word such as "email".
    const char* name;
    QVariantMap options;
    // How the screen is to be shown. For web addresses, urlType separates the ones opened inside
    // the app from external ones and from account pages.
    QVariantMap info;
    // Whether the row is still selected after the tap. In the cases below, just the one that
    // leaves for an external address loses its selection at once.
    bool staysSelected;
};

class RowsThroughTheRouter : public SettingsTest, public ::testing::WithParamInterface<RouterCase> {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // Replaces the app's router for the test: calls are recorded and nothing is opened, apart
        // from a nested settings page. The closure holds this fixture, so TearDown has to take it
        // out again.
        webapp::setPageRouter([this](const QString& name, const QVariantMap& options, const QVariantMap& info)
                                  -> std::shared_ptr<ui::ViewController> {
            calls.append(QVariantMap{{"name", name}, {"options", options}, {"info", info}});
            if (name == QLatin1String("options-mobile.html"))
                return STWJSONListViewController::screenWithPageOptions(options);
            return nullptr; // nothing to present
        });
    }
    void TearDown() override
    {
        // An empty router is set before the base tear-down, so nothing that still runs there can
        // call into the fixture.
        webapp::setPageRouter({});
        SettingsTest::TearDown();
    }
    QVariantList calls;
};

TEST_P(RowsThroughTheRouter, OpenTheirScreen)
{
    const RouterCase& c = GetParam();
    setDefault("username", "demo");
    auto screen = showSettings("config/settings/options.json");
    tapRow(*screen, c.label);
    // A fatal check, because first() may not be called on an empty list. It also catches a tap
    // that is routed twice.
    ASSERT_EQ(calls.size(), 1);
    const QVariantMap call = calls.first().toMap();
    EXPECT_EQ(call.value("name").toString(), c.name);
    // The maps are compared as a whole, so an extra key fails as surely as a missing one. The
    // tour's "step" has to be present with a null value, which is not the same as leaving it out.
    EXPECT_EQ(call.value("options").toMap(), c.options);
    EXPECT_EQ(call.value("info").toMap(), c.info);
    EXPECT_EQ(screen->tableView()->indexPathForSelectedRow().has_value(), c.staysSelected);
}

// The e-mail row is the one with an empty info map, as it names no transition, and the one that
// passes ready-made content in its options.
INSTANTIATE_TEST_SUITE_P(
    Rows, RowsThroughTheRouter,
    ::testing::Values(
        RouterCase{"Help Center", "https://stowly.com/help/phone", {}, {{"type", "navigation"}, {"urlType", "url"}}, true},
        RouterCase{"Stowly on the Web", "https://stowly.com/", {}, {{"type", "navigation"}, {"urlType", "externalurl"}}, false},
        RouterCase{"Account", "https://stowly.com/account", {}, {{"type", "navigation"}, {"urlType", "accounturl"}}, true},
        RouterCase{"Contact Support", "email",
                   {{"to", "support@stowly.com"}, {"subject", "Stowly Support"}, {"includeSupportData", true}}, {}, true},
        RouterCase{"Take the Tour", "walkthrough-learnmore.html", {{"step", QVariant()}, {"singlePage", true}, {"title", "Tour"}},
                   {{"type", "navigation"}}, true},
        RouterCase{"Apps and Authorization", "developer-reverse-auth.html", {}, {{"type", "navigation"}}, true},
        RouterCase{"Profile Photo", "avatar-picker", {}, {{"type", "navigation"}}, true}),
    [](const auto& info) { return QString::fromLatin1(info.param.label).remove(' ').toStdString(); });

// A nested page opens as a settings screen of its own, titled by its row, with a back item to this one.
TEST_F(SettingsTest, ANestedPageOpensAsItsOwnSettingsScreen)
{
    // Nested settings pages all ask the router for "options-mobile.html"; the page file to show is
    // in the options, which are handed on unchanged.
    webapp::setPageRouter([](const QString& name, const QVariantMap& options, const QVariantMap&)
                              -> std::shared_ptr<ui::ViewController> {
        return name == QLatin1String("options-mobile.html") ? STWJSONListViewController::screenWithPageOptions(options)
                                                            : nullptr;
    });
    // With the best view chosen, the nested page has to hide its two view rows, which shows that
    // hiding also applies to a page opened this way.
    setDefault("downloadAuto", true);
    auto screen = showSettings("config/settings/options.json");
    tapRow(*screen, "Downloads");
    auto nested = std::dynamic_pointer_cast<STWJSONListViewController>(window.nav->topViewController());
    ASSERT_TRUE(nested);
    // The first settings screen has the same class, so the cast above would succeed for it too;
    // the title proves that a new screen is on top.
    EXPECT_EQ(nested->title(), "Downloads");
    EXPECT_TRUE(nested->loadError().isEmpty());
    // The rows left are Save Best View, Only on Wi-Fi and Article Images, counted over all
    // sections.
    EXPECT_EQ(visibleRows(*nested), 3) << "the view switches are hidden while the best view is chosen";
    auto back = nested->topToolbar()->items();
    ASSERT_EQ(back.size(), 1u);
    auto item = std::dynamic_pointer_cast<MGNBarButtonItem>(back.front());
    ASSERT_TRUE(item);
    // The back item carries the title of the screen it leads to, not that of the nested page.
    EXPECT_EQ(item->customTitle(), "Settings");
    EXPECT_EQ(item->type(), MGNItemBack);

    // Back: the nested screen goes, the row is no longer selected.
    nested->performAction("MGN_close");
    EXPECT_TRUE(test::waitUntil([&] { return window.nav->topViewController() == screen; }, 5000));
    settle();
    EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());
    // SettingsTest::TearDown does not reset the router, so it is done here, and the tests that
    // follow start without this one.
    webapp::setPageRouter({});
}

// A page of every kind of row the tests below need, written into the web-app folder.
const char kRowsPage[] = R"([
  {"header": "Rows", "list": [
    {"type": "select", "label": "Theme", "prefKey": "textStyle", "options": {"0": "Light", "1": "Dark", "2": "Sepia"}},
    {"type": "select", "label": "Order", "prefKey": "queueSort", "options": {"newest": "Newest", "oldest": "Oldest"}},
    {"type": "select", "label": "Numbered", "prefKey": "numbered", "options": {"0": "Newest", "1": "Oldest"}},
    {"type": "switch", "label": "Password", "prefKey": "password"},
    {"type": "switch", "label": "Plain", "prefKey": "plainSetting", "confirmBeforeChange": false},
    {"type": "switch", "label": "Downloads", "prefKey": "downloadWeb", "callback": "downloadSettingChanged"},
    {"type": "switch", "label": "Unknown", "prefKey": "otherSetting", "callback": "noSuchCallback"},
    {"type": "page", "label": "Always", "requiredKey": "downloadAuto", "requiredValue": true},
    {"type": "action", "label": "Described", "description": "One line of text that is long enough to wrap onto a second and a third line on a phone held upright, or so we hope."},
    {"type": "url", "label": "Link", "url": "https://stowly.com/"}
  ]}
])";

class SettingsRows : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // Written before any screen is made, as a page is read from its file when the screen gets
        // its options.
        ASSERT_TRUE(Paths::writeFile(pages.path() + "/config/settings/rows.json", QByteArray(kRowsPage)));
        // Collects what the settings screen tells the web pages. The fixture serves as the
        // observer's identity and is captured by the closure, so the observer is removed in
        // TearDown before the fixture is destroyed.
        NotificationCenter::defaultCenter().addObserver(this, kWebNotification, nullptr, [this](const Notification& n) {
            webNotes.append(n.userInfo);
        });
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(this);
        SettingsTest::TearDown();
    }
    std::shared_ptr<STWJSONListCell> cellTitled(STWJSONListViewController& screen, const QString& label)
    {
        const auto at = rowTitled(screen, label);
        if (!at)
            return nullptr;
        // Called for its scrolling. Without it, a row further down the page might have no cell to
        // return.
        rowCentre(screen, *at);
        return std::dynamic_pointer_cast<STWJSONListCell>(screen.tableView()->cellForRowAtIndexPath(*at));
    }
    // Grows over a whole test in the order of sending; a test that checks single changes clears it
    // in between.
    QVariantList webNotes;
};

TEST_F(SettingsRows, ASelectRowShowsTheTitleOfTheStoredOption)
{
    // The stored text is the option's name and the row shows its title: "1" is looked up in {"0":
    // "Newest", "1": "Oldest"} and gives "Oldest".
    setDefault("numbered", "1");
    auto screen = showSettings("config/settings/rows.json");
    EXPECT_EQ(cellTitled(*screen, "Numbered")->detailTextLabel()->text(), "Oldest");
    setDefault("numbered", QVariant());
    // The default is changed behind the screen's back, so the row has to be filled again before it
    // can show the difference.
    screen->tableView()->reloadData();
    settle();
    EXPECT_EQ(cellTitled(*screen, "Numbered")->detailTextLabel()->text(), "") << "nothing stored, no detail";
}

TEST_F(SettingsRows, ChangesStoreTheirValueAndTellWhoNeedsToKnow)
{
    auto screen = showSettings("config/settings/rows.json");
    // The theme: stored as the option's name, the style notification and the page notification.
    screen->optionChangedToValue(QStringLiteral("2"), "textStyle");
    EXPECT_EQ(getDefault("textStyle"), QVariant(QStringLiteral("2")));
    // Fatal, because the lines below index the list.
    ASSERT_EQ(webNotes.size(), 1);
    EXPECT_EQ(webNotes[0].toMap().value("name"), "appStyleChanged");
    EXPECT_EQ(webNotes[0].toMap().value("object").toMap(), (QVariantMap{{"style", 0}})) << "sepia is not dark";
    webNotes.clear();

    // The list order: "sortChanged" to the list page, once per change.
    screen->optionChangedToValue(QStringLiteral("oldest"), "queueSort");
    // A change of order sends one notification, aimed at the "queue" page. A second one would make
    // that page sort again for nothing.
    ASSERT_EQ(webNotes.size(), 1);
    EXPECT_EQ(webNotes[0].toMap().value("name"), "sortChanged");
    EXPECT_EQ(webNotes[0].toMap().value("target"), "queue");
    EXPECT_EQ(cellTitled(*screen, "Order")->detailTextLabel()->text(), "Oldest") << "the row shows the new choice";

    // A password is never stored; a "false" confirmation is still a confirmation (and passes).
    screen->optionChangedToValue(true, "password");
    // Not even an empty value may be stored under this key, which is why validity is checked and
    // not the content.
    EXPECT_FALSE(getDefault("password").isValid());
    tapSwitch(*screen, "Plain");
    EXPECT_EQ(getDefault("plainSetting"), QVariant(true));
    const QVariantList keys = UserDefaults::standardUserDefaults().arrayForKey("settingsKeys");
    // The theme's key is entered once, not once per change, and the password's key must not be
    // listed at all, since that would point to a value which is never stored.
    EXPECT_EQ(keys.count("textStyle"), 1);
    EXPECT_FALSE(keys.contains("password"));
}

TEST_F(SettingsRows, ThePickerStoresEveryChoiceAndTheLastOneWins)
{
    // A stored value that matches no option must not keep the picker from opening or from storing
    // the next choice.
    setDefault("queueSort", "sideways"); // not among the options
    auto screen = showSettings("config/settings/rows.json");
    tapRow(*screen, "Order");
    auto picker = screen->pickerView();
    ASSERT_TRUE(picker);
    // Before it slides up, the picker lies below the view's lower edge, where its top would be at
    // or beyond the view's height.
    EXPECT_LT(picker->frame().origin.y, screen->view()->bounds().size.height) << "slid up";
    EXPECT_EQ(picker->frame().size.height, 180);
    auto tapPickerRow = [&](int row) {
        const ui::Rect r = picker->rectForRow(row, 0);
        ui::Screen::main().tap(picker->convertPointToView(ui::Point(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2), nullptr));
        settle();
    };
    // From "sideways" the taps give oldest, newest and oldest again. Each one differs from the
    // value before it, so three notifications are due and the last choice stays stored.
    tapPickerRow(1);
    tapPickerRow(0);
    tapPickerRow(1);
    EXPECT_EQ(getDefault("queueSort"), QVariant(QStringLiteral("oldest")));
    EXPECT_EQ(webNotes.size(), 3) << "three changes";
    EXPECT_EQ(screen->pickerView(), picker) << "the picker stays up";

    // Touching a row (above the picker) only closes the picker.
    tapRow(*screen, "Theme");
    // The tap landed on a select row, yet no second picker opens and the row is not selected:
    // while a picker is up, the touch is spent on closing it.
    EXPECT_FALSE(screen->pickerView());
    EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());
}

TEST_F(SettingsRows, ASwitchReportsOneChangePerFlipAndRunsItsCallbackAfterIt)
{
    auto screen = showSettings("config/settings/rows.json");
    // Counts the runs of the callback. Its parity also gives the value expected in the defaults:
    // after run 1 it is true, after run 2 it is false.
    int cancelled = 0;
    // The screen finds a row's callback under the prefix "action_", so this name belongs to the
    // page's "downloadSettingChanged". The handler receives the complete row.
    screen->setAction("action_downloadSettingChanged", [&](const QVariant& row) {
        ++cancelled;
        EXPECT_EQ(getDefault("downloadWeb"), QVariant(cancelled % 2 == 1)) << "the change was handed over first";
        EXPECT_EQ(row.toMap().value("label"), "Downloads");
    });
    // Once on the switch and once on the row: two ways to flip it, each of which has to report a
    // single change.
    tapSwitch(*screen, "Downloads");
    tapRow(*screen, "Downloads");
    EXPECT_EQ(cancelled, 2);
    // Filling the row again reports nothing.
    screen->tableView()->reloadData();
    // Filling a cell sets its switch to the stored value. If that counted as a change, each reload
    // would run the callback again.
    settle();
    EXPECT_EQ(cancelled, 2);
    // An unknown callback runs nothing; the change is still stored.
    tapSwitch(*screen, "Unknown");
    EXPECT_EQ(getDefault("otherSetting"), QVariant(true));
}

TEST_F(SettingsRows, HeightsAndAccessibilityFollowTheRow)
{
    // This does not meet the requirement of the "Always" row, which asks for true. The row has no
    // prefKey, however, and hiding applies only to rows that have one, so it is still there.
    setDefault("downloadAuto", false);
    auto screen = showSettings("config/settings/rows.json");
    EXPECT_TRUE(rowTitled(*screen, "Always")) << "a row without a setting of its own never hides";
    auto plain = cellTitled(*screen, "Link");
    auto described = cellTitled(*screen, "Described");
    ASSERT_TRUE(plain && described);
    EXPECT_EQ(plain->rowHeight(), 44);
    EXPECT_TRUE(plain->descriptionLabel()->isHidden());
    EXPECT_FALSE(described->descriptionLabel()->isHidden());
    // Height divided by line height gives the number of lines, for example 48 / 16 = 3. The limit
    // of 2.5 accepts three lines even when the height is rounded down a little.
    const double lines = described->descriptionLabel()->frame().size.height / described->descriptionLabel()->font().lineHeight();
    EXPECT_GE(lines, 2.5) << "the description wraps";
    // The row adds a fixed 54 to its description, so a text 48 high needs a row of 102.
    EXPECT_EQ(described->rowHeight(), described->descriptionLabel()->frame().size.height + 54);
    // The table's height for the row has to agree with the one the cell works out itself;
    // otherwise the description would be cut off or leave a gap.
    EXPECT_EQ(screen->tableView()->rectForRowAtIndexPath(*rowTitled(*screen, "Described")).size.height, described->rowHeight());

    // A row that leads to an address is announced as a button and a link, one that runs an action
    // as a button alone. The description is read out as the hint, and a switch with no stored
    // value as "off".
    EXPECT_EQ(plain->accessibilityTraits(), STWJSONListCell::kAccessibilityTraitButton | STWJSONListCell::kAccessibilityTraitLink);
    EXPECT_EQ(described->accessibilityTraits(), STWJSONListCell::kAccessibilityTraitButton);
    EXPECT_EQ(described->accessibilityHint(), described->descriptionLabel()->text());
    EXPECT_EQ(cellTitled(*screen, "Plain")->accessibilityValue(), "off");
}

// Page files that cannot be shown: an empty page that says why, never a crash.
struct BadPage {
    const char* name;
    // A null array stands for a file that does not exist, which is not the same as an empty file.
    QByteArray text;
    const char* error; // part of the reason shown; empty: the page shows
    // The rows that remain once the entries that cannot be shown are left out.
    int rows;
};

class UnreadablePage : public SettingsTest, public ::testing::WithParamInterface<BadPage> {};

TEST_P(UnreadablePage, ShowsAnEmptyPageWithTheReason)
{
    const BadPage& c = GetParam();
    // Written in each case, also for the missing page, which then asks for a different name.
    ASSERT_TRUE(Paths::writeFile(pages.path() + "/config/settings/bad.json", c.text));
    auto screen = showSettings(c.text.isNull() ? "config/settings/missing.json" : "config/settings/bad.json");
    // An error text that is not empty means the page has to fail with a reason containing it; an
    // empty one means the page has to load.
    if (*c.error) {
        EXPECT_TRUE(screen->loadError().contains(QLatin1String(c.error))) << screen->loadError().toStdString();
        // The reason appears as the footer of section 0, so that section has to provide one even
        // though the page has no rows.
        auto footer = std::dynamic_pointer_cast<STWLabelTableViewCell>(screen->viewForFooterInSection(screen->tableView().get(), 0));
        ASSERT_TRUE(footer);
        EXPECT_EQ(footer->text().text(), screen->loadError()) << "the reason is on the page";
    } else {
        EXPECT_TRUE(screen->loadError().isEmpty());
    }
    // Checked in both branches: a page that failed shows no row at all, not even those before the
    // broken place.
    EXPECT_EQ(visibleRows(*screen), c.rows);
    ui::Screen::main().snapshot(); // draws without failing
}

// In "scalars" the 1 and the "x" are no sections, and 2 and null are no rows, so they are skipped
// without failing the page. The row of unknown type stays, which gives 1. The labels with markup
// show that such text neither breaks the page nor removes its row.
INSTANTIATE_TEST_SUITE_P(
    Files, UnreadablePage,
    ::testing::Values(BadPage{"missing", QByteArray(), "could not be found", 0},
                      BadPage{"broken", "[{\"list\": [", "is not valid JSON", 0},
                      BadPage{"object", "{\"list\": []}", "is not a list of sections", 0},
                      BadPage{"scalars", "[1, \"x\", {\"list\": [2, null, {\"type\": \"mystery\", \"label\": \"<b>x</b>\"}]}]", "", 1},
                      BadPage{"script", "[{\"list\": [{\"type\": \"action\", \"label\": \"<img src=x onerror=alert(1)>\", "
                                        "\"callback\": \"noSuchOperation\"}]}]", "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFooter, FillsTheVersionAndSetsStrongSpansInSemibold)
{
    // Needs no screen and no fixture, as the text is built by a static function. The version takes
    // the place of its marker, and the tags turn into fonts and vanish from the text.
    const ui::AttributedString text =
        STWJSONListViewController::footerText("Version %appVersion% · <strong>A</strong> and <strong>B c</strong>.");
    EXPECT_EQ(text.text(), QStringLiteral("Version %1 · A and B c.").arg(appShortVersion()));
    std::vector<QString> bold;
    // The positions of a run refer to the text without tags, so they can be cut out of text.text()
    // directly. The size is checked along with the weight, so a run in a different size does not
    // count.
    for (const ui::TextRun& run : text.runs())
        if (run.font && run.font->pointSize() == 14 && run.font->fontName().contains("Semibold"))
            bold.push_back(text.text().mid(run.start, run.length));
    // Two separate runs in reading order: the space inside "B c" belongs to the bold part, the "
    // and " between them does not.
    EXPECT_EQ(bold, (std::vector<QString>{"A", "B c"}));
}

// The two pages as a person sees them, phone and tablet, light and dark.
struct PageLook {
    ui::Device::Kind kind;
    // Stored as a number here, while the picker stores text; 1 is dark and 0 is light.
    int theme;
    // Part of the image's name as well as the choice of page: "options-end" is the options page
    // scrolled to its end.
    const char* page;
};

class SettingsLook : public SettingsTest, public ::testing::WithParamInterface<PageLook> {
protected:
    // googletest sets the parameter before it constructs the fixture, so it can be read here, in
    // time for the device kind to be set ahead of SetUp.
    SettingsLook() : SettingsTest(GetParam().kind) {}
};

TEST_P(SettingsLook, MatchesItsReference)
{
    const PageLook& c = GetParam();
    // The values that could change the picture are fixed one by one, so the images do not depend
    // on what the defaults happen to hold.
    setDefault("textStyle", c.theme);
    setDefault("wantsPushNotifications", true);
    setDefault("settings_notify_3", true);
    setDefault("queueSort", "newest");
    setDefault("downloadAuto", true);
    setDefault("downloadText", true);
    setDefault("downloadArticleImages", true);
    setDefault("username", "demo");
    // SetUp has already done this, but before the theme was stored; styles built in between would
    // still have the old colours.
    STWStyles::evictSharedStyles();
    // Matches both "options" and "options-end", which show the same file.
    const bool options = QLatin1String(c.page).startsWith(QLatin1String("options"));
    auto screen = showSettings(options ? "config/settings/options.json" : "config/settings/downloads.json",
                               options ? "Settings" : "Downloads");
    if (QLatin1String(c.page) == QLatin1String("options-end")) {
        // The end of the page, with the version footer.
        auto table = screen->tableView();
        // The page is filtered, so the last section and its last row are asked of the table and
        // not assumed.
        const int last = table->numberOfSections() - 1;
        table->scrollToRowAtIndexPath(ui::IndexPath(last, table->numberOfRowsInSection(last) - 1),
                                      ui::TableViewScrollPosition::Bottom, false);
        // Scrolling to the last row stops short of the footer below it, so the offset is set to
        // the very end: content 1200 high in a table 568 high gives 632. The maximum with 0 keeps
        // a page shorter than the table at its top.
        table->setContentOffset(ui::Point(0, std::max(0.0, table->contentSize().height - table->bounds().size.height)));
    }
    // Gives names such as settings-options-end-phone-light. They have to match the stored images,
    // so a change here means renaming those too.
    const QString name = QStringLiteral("settings-%1-%2-%3")
                             .arg(QLatin1String(c.page), c.kind == ui::Device::Kind::Tablet ? "tablet" : "phone",
                                  c.theme == 1 ? "dark" : "light");
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("webapp/reference"), name);
}

// The upper part of the options page and the downloads page come in all four combinations of
// device and theme; the end of the options page is covered by two of them.
INSTANTIATE_TEST_SUITE_P(
    Pages, SettingsLook,
    ::testing::Values(PageLook{ui::Device::Kind::Phone, 0, "options"}, PageLook{ui::Device::Kind::Phone, 1, "options"},
                      PageLook{ui::Device::Kind::Tablet, 0, "options"}, PageLook{ui::Device::Kind::Tablet, 1, "options"},
                      PageLook{ui::Device::Kind::Phone, 0, "options-end"}, PageLook{ui::Device::Kind::Tablet, 1, "options-end"},
                      PageLook{ui::Device::Kind::Phone, 0, "downloads"}, PageLook{ui::Device::Kind::Phone, 1, "downloads"},
                      PageLook{ui::Device::Kind::Tablet, 0, "downloads"}, PageLook{ui::Device::Kind::Tablet, 1, "downloads"}),
    [](const auto& info) {
        // googletest allows only letters, digits and underscores in these names, so the hyphen is
        // replaced: "options-end" on a dark tablet becomes options_end_tablet_dark.
        return QString::fromLatin1(info.param.page).replace('-', '_').toStdString() + (info.param.kind == ui::Device::Kind::Tablet ? "_tablet" : "_phone")
               + (info.param.theme == 1 ? "_dark" : "_light");
    });

} // namespace
