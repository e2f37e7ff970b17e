// The edit-account screen offscreen against the loopback product server: loading once, the addresses, change
// tracking and the Save rule, saving with the password, the profile row's tap split and the address rows'
// trash button, adding an address, and bad "getuser" replies.
#include "AccountTestSupport.h"

#include "account/STWAddEmailAliasCell.h"
#include "account/STWChangePasswordViewController.h"
#include "account/STWEditAccountViewController.h"
#include "account/STWEmailAliasCell.h"
#include "account/STWProfileInfoCell.h"
#include "account/STWTextFieldTableViewCell.h"
#include "account/STWUnconfirmedEmailAliasViewController.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/ui/TableView.h"
#include "screens/MGNBarButtonItem.h"
#include "support/LogRecorder.h"

#include <QRegularExpression>

#include <httplib.h>

namespace accounttest {
namespace {

// Fixture for the tests that drive a live edit screen. It pushes the screen onto the base
// fixture's navigation controller, then reads state back from the screen, its table and the
// requests the server counted. Account data is seeded through api() before open(), because the
// form is read from the server a single time and later changes made through api() would not reach
// it.
class EditAccountTest : public AccountFixture {
protected:
    // Pushes the screen and returns after its load has finished. It has to stay void, since
    // ASSERT_TRUE leaves the function without a value.
    void open(bool tablet = false, int textStyle = 0)
    {
        showWindow(tablet, textStyle);
        screen = MGNViewController::make<STWEditAccountViewController>();
        nav->pushViewController(screen, false);
        ASSERT_TRUE(test::waitUntil([&] { return screen->isLoaded(); }, 10000));
        // Lays the table out at once, so callers see the loaded rows without running more events.
        ui::View::runLayoutPass();
    }

    QStringList aliasEmails() const
    {
        QStringList emails;
        for (const QVariant& a : screen->emailAliases())
            emails << a.toMap().value("email").toString();
        return emails;
    }

    // Scrolls the row into view and lays out before asking for its cell, because a table keeps
    // cells for rows on display. The result can be null, so callers check it or cast it.
    std::shared_ptr<ui::TableViewCell> rowAt(int section, int row)
    {
        auto table = screen->tableView();
        table->scrollToRowAtIndexPath(ui::IndexPath(section, row), ui::TableViewScrollPosition::Middle, false);
        ui::View::runLayoutPass();
        return table->cellForRowAtIndexPath(ui::IndexPath(section, row));
    }

    // Reads the labels from the cells themselves, so the list shows what the user sees. A row
    // without a cell is skipped and shows up as a shorter list.
    QStringList section1Labels()
    {
        QStringList labels;
        for (int row = 0; row < screen->tableView()->numberOfRowsInSection(1); ++row)
            if (auto cell = rowAt(1, row))
                labels << cell->textLabel()->text();
        return labels;
    }

    // The add row sits right after the addresses: row 0 with none, row 2 with two. The index is
    // worked out on every call, so call this again after an address is added or removed. Gives
    // null when that row is not an add cell.
    std::shared_ptr<ui::TextField> addField()
    {
        auto cell = std::dynamic_pointer_cast<STWAddEmailAliasCell>(rowAt(2, int(screen->emailAliases().size())));
        return cell ? cell->textField() : nullptr;
    }

    // Shared ownership keeps the screen readable after it has left the navigation stack, which the
    // failed-load test relies on.
    std::shared_ptr<STWEditAccountViewController> screen;
};

TEST_F(EditAccountTest, LoadsTheFormOnceWithTheAddressesSorted)
{
    ASSERT_TRUE(api("acctchange", "newfirst_name=Dana&newlast_name=Reed&password=demo"));
    // Added in reverse alphabetical order, so the expected list differs from the order of arrival.
    ASSERT_TRUE(api("addAlias", "email=" + percentEscape("zed@example.com")));
    ASSERT_TRUE(api("addAlias", "email=" + percentEscape("amy@example.com")));
    open();
    EXPECT_EQ(server.requestCount("getuser"), 1);
    EXPECT_EQ(screen->profileInfoCell()->firstNameField()->text(), "Dana");
    EXPECT_EQ(screen->profileInfoCell()->lastNameField()->text(), "Reed");
    EXPECT_EQ(screen->usernameField()->text(), "demo");
    EXPECT_EQ(screen->emailField()->text(), "demo@example.com");
    // The account's own confirmed address is not an extra one.
    EXPECT_EQ(aliasEmails(), (QStringList{"amy@example.com", "zed@example.com"}));
    // Loading also stores the first name in the user defaults.
    EXPECT_EQ(getDefault("firstName").toString(), "Dana");
    // Filling the fields from the reply must not count as an edit.
    EXPECT_FALSE(screen->saveButton()->isEnabled());

    // Back from the password screen: no second load under the overlay.
    rowAt(1, 2);
    // Row 2 is "Change Password" while no confirmation row is showing; with one it would be row 3.
    // The delegate method is called by hand after the selection to act as the user's tap.
    screen->tableView()->selectRowAtIndexPath(ui::IndexPath(1, 2), false, ui::TableViewScrollPosition::None);
    screen->didSelectRowAtIndexPath(screen->tableView().get(), ui::IndexPath(1, 2));
    ASSERT_TRUE(test::waitUntil([&] { return std::dynamic_pointer_cast<STWChangePasswordViewController>(nav->topViewController()) != nullptr; }, 5000));
    nav->popViewControllerAnimated(false);
    // Gives an unwanted second request time to reach the server before the count is read.
    test::runEventsFor(100);
    EXPECT_EQ(server.requestCount("getuser"), 1);
}

// The load has a flag of its own: appearances before the reply (or after a reply without an address) never
// load again.
TEST_F(EditAccountTest, AppearancesBeforeTheReplyLoadNothingMore)
{
    // open() is not used here because it waits for the reply, and this test has to act between the
    // push and the reply.
    showWindow();
    screen = MGNViewController::make<STWEditAccountViewController>();
    nav->pushViewController(screen, false);
    // Both checks pin down the moment under test: the load has begun, and its reply has not been
    // handled yet.
    ASSERT_TRUE(screen->hasStartedLoading());
    ASSERT_FALSE(screen->isLoaded());
    screen->viewWillAppear(false);
    screen->viewWillAppear(false);
    ASSERT_TRUE(test::waitUntil([&] { return screen->isLoaded(); }, 10000));
    test::runEventsFor(200);
    EXPECT_EQ(server.requestCount("getuser"), 1);
}

TEST_F(EditAccountTest, AFailedLoadClosesTheScreen)
{
    // Set up before the push, because pushing the screen is what starts the load.
    server.failNext("getuser", 1, 500, "Broken.");
    showWindow();
    screen = MGNViewController::make<STWEditAccountViewController>();
    nav->pushViewController(screen, false);
    ASSERT_TRUE(test::waitUntil([&] { return nav->topViewController() != screen; }, 10000));
    EXPECT_FALSE(screen->isLoaded());
}

// ---- the addresses of a reply --------------------------------------------------------------------------------------

struct AliasCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // just letters, digits or underscores.
    const char* name;
    // A QVariant because the reply's "aliases" may be a map, a list or absent.
    QVariant aliases;
    QStringList expected;
};

// Needs no window or server, since aliasesFromUser is static and works on the reply alone.
class AliasListTest : public ::testing::TestWithParam<AliasCase> {};

TEST_P(AliasListTest, KeepsWhatIsAnAddressAndHidesTheConfirmedOwnOne)
{
    // The second argument is the account's own address. An entry is hidden when it has that
    // address and is also confirmed; one of the two is not enough.
    const QVariantList list = STWEditAccountViewController::aliasesFromUser({{"aliases", GetParam().aliases}}, "me@example.com");
    QStringList emails;
    for (const QVariant& v : list)
        emails << v.toMap().value("email").toString();
    EXPECT_EQ(emails, GetParam().expected);
}

// Takes variants rather than strings, so a case can pass a number as the address, or the flag as
// "1" or 1.
QVariantMap alias(const QVariant& email, const QVariant& confirmed) { return {{"email", email}, {"confirmed", confirmed}}; }

INSTANTIATE_TEST_SUITE_P(
    Replies, AliasListTest,
    ::testing::Values(
        AliasCase{"OwnConfirmedByStringIsHidden", QVariantMap{{"1", alias("me@example.com", "1")}, {"2", alias("b@example.com", "0")}}, {"b@example.com"}},
        AliasCase{"OwnConfirmedByNumberIsHidden", QVariantMap{{"1", alias("me@example.com", 1)}}, {}},
        AliasCase{"OwnUnconfirmedStays", QVariantMap{{"1", alias("me@example.com", "0")}}, {"me@example.com"}},
        AliasCase{"Sorted", QVariantMap{{"1", alias("c@x.org", "0")}, {"2", alias("a@x.org", "1")}, {"3", alias("b@x.org", 0)}},
                  {"a@x.org", "b@x.org", "c@x.org"}},
        AliasCase{"AListIsReadToo", QVariantList{alias("b@x.org", "0"), alias("a@x.org", "0")}, {"a@x.org", "b@x.org"}},
        AliasCase{"NumbersAndEntriesWithoutAnAddressAreDropped",
                  QVariantMap{{"1", 7}, {"2", QVariantMap{{"confirmed", "1"}}}, {"3", alias(42, "1")}, {"4", alias("ok@x.org", "1")}},
                  {"ok@x.org"}},
        AliasCase{"NoAliasesIsAnEmptyList", QVariant(), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AliasListLarge, AThousandAddressesAreAllKeptInOrder)
{
    // The map orders its keys as text, so "10" comes before "2". Padding the addresses to four
    // digits makes their text order match the number order, from a0000 to a0999.
    QVariantMap many;
    for (int i = 0; i < 1000; ++i)
        many.insert(QString::number(i), alias(QStringLiteral("a%1@x.org").arg(i, 4, 10, QLatin1Char('0')), "0"));
    const QVariantList list = STWEditAccountViewController::aliasesFromUser({{"aliases", many}}, "me@example.com");
    ASSERT_EQ(list.size(), 1000);
    EXPECT_EQ(list.front().toMap().value("email").toString(), "a0000@x.org");
    EXPECT_EQ(list.back().toMap().value("email").toString(), "a0999@x.org");
}

// ---- change tracking -----------------------------------------------------------------------------------------------

struct Edit {
    const char* field; // "first", "last", "username", "email", "confirm"
    const char* text;
};

// Edits are typed in order on one loaded form. The two flags describe the state after the last
// edit, not after each one.
struct TrackingCase {
    const char* name;
    std::vector<Edit> edits;
    bool saveEnabled;
    bool confirming;
};

// Uses WithParamInterface instead of TestWithParam because EditAccountTest already brings in
// testing::Test, and a second copy of that base would be ambiguous.
class ChangeTrackingTest : public EditAccountTest, public ::testing::WithParamInterface<TrackingCase> {
protected:
    // "confirm" has no branch of its own: a name that matches none of the four tests gets the
    // confirmation field.
    std::shared_ptr<ui::TextField> fieldNamed(const QString& name)
    {
        if (name == "first")
            return screen->profileInfoCell()->firstNameField();
        if (name == "last")
            return screen->profileInfoCell()->lastNameField();
        if (name == "username")
            return screen->usernameField();
        if (name == "email")
            return screen->emailField();
        return screen->confirmEmailField();
    }
};

TEST_P(ChangeTrackingTest, SaveAndTheConfirmationRowFollowTheEdits)
{
    // Gives the account known names, so that typing "Dana" again really is a return to the loaded
    // value.
    ASSERT_TRUE(api("acctchange", "newfirst_name=Dana&newlast_name=Reed&password=demo"));
    open();
    for (const Edit& e : GetParam().edits) {
        // Brings the top of the table back into view, so every edit starts from the same scroll
        // position.
        rowAt(0, 0);
        typeInto(fieldNamed(e.field), QString::fromUtf8(e.text));
        // Lets the confirmation row appear or go before the next edit, which may type into it.
        ui::View::runLayoutPass();
    }
    EXPECT_EQ(screen->saveButton()->isEnabled(), GetParam().saveEnabled);
    EXPECT_EQ(screen->isConfirmingEmail(), GetParam().confirming);
    const QStringList expectedRows = GetParam().confirming
        ? QStringList{"Username", "Email", "Confirm Email", "Change Password"}
        : QStringList{"Username", "Email", "Change Password"};
    EXPECT_EQ(section1Labels(), expectedRows);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, ChangeTrackingTest,
    ::testing::Values(
        TrackingCase{"NothingTyped", {}, false, false},
        TrackingCase{"FirstName", {{"first", "Sam"}}, true, false},
        TrackingCase{"NameChangedAndBack", {{"first", "Sam"}, {"first", "Dana"}}, false, false},
        TrackingCase{"UserNameChangedAndBack", {{"username", "demo2"}, {"username", "demo"}}, false, false},
        TrackingCase{"NewAddressWaitsForItsConfirmation", {{"email", "new@example.com"}}, false, true},
        TrackingCase{"ConfirmedNewAddress", {{"email", "new@example.com"}, {"confirm", "new@example.com"}}, true, true},
        TrackingCase{"ConfirmationInOtherLetterCase", {{"email", "new@example.com"}, {"confirm", "New@example.com"}}, false, true},
        TrackingCase{"OldAddressTypedBackRemovesTheRow", {{"email", "new@example.com"}, {"email", "demo@example.com"}}, false, false},
        TrackingCase{"LeftBehindConfirmationIsNoChange",
                     {{"email", "new@example.com"}, {"confirm", "other@example.com"}, {"email", "demo@example.com"}}, false, false},
        TrackingCase{"AnotherChangeStillSavesWithTheAddressBack",
                     {{"last", "Moss"}, {"email", "new@example.com"}, {"email", "demo@example.com"}}, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- saving --------------------------------------------------------------------------------------------------------

TEST_F(EditAccountTest, SavingAsksForThePasswordAndSendsTheWholeForm)
{
    STWUser::loggedInUser()->setUsername("demo");
    open();
    typeInto(screen->profileInfoCell()->firstNameField(), "Dana");
    ASSERT_TRUE(screen->saveButton()->isEnabled());
    screen->save();
    auto alert = screen->passwordAlert();
    ASSERT_TRUE(alert && alert->isVisible());
    EXPECT_EQ(alert->title(), "Enter your password");
    // The delegate method is asked directly, before and after typing, as it decides whether the
    // alert's Save button can be pressed.
    EXPECT_FALSE(screen->alertViewShouldEnableFirstOtherButton(alert.get())) << "no Save without a password";
    typeInto(alert->textFieldAtIndex(0), "demo");
    EXPECT_TRUE(screen->alertViewShouldEnableFirstOtherButton(alert.get()));
    // Stands for pressing Save in the alert; the request goes out from here with the typed
    // password.
    alert->dismissWithClickedButtonIndex(alert->firstOtherButtonIndex(), false);
    // Both conditions are needed: the server counts the request on arrival, while the screen is
    // still saving until it has handled the reply.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("acctchange") == 1 && !screen->isSaving(); }, 10000));
    const auto request = server.lastRequest("acctchange");
    EXPECT_EQ(request.param("newfirst_name"), "Dana");
    EXPECT_EQ(request.param("newusername"), "demo");
    EXPECT_EQ(request.param("newemail"), "demo@example.com");
    EXPECT_EQ(request.param("password"), "demo");
    EXPECT_EQ(request.paramCount("newlast_name"), 0) << "a value the user never had is left out";
    // Waits, because the stored name may be updated a little after saving ends.
    EXPECT_TRUE(test::waitUntil([] { return getDefault("firstName").toString() == "Dana"; }, 5000));
}

TEST_F(EditAccountTest, AWrongPasswordShowsTheServersMessageKeepsTheEditsAndNeverReachesTheLog)
{
    open();
    typeInto(screen->profileInfoCell()->firstNameField(), "Dana");
    // Must exist before the attempt, so that everything logged while the request is made is
    // captured.
    test::LogRecorder log;
    // Skips the alert and starts at the step that follows it.
    screen->attemptSaveWithPassword("wr0ng-s3cret");
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("acctchange") == 1 && !screen->isSaving(); }, 10000));
    // The alert the user is shown carries the server's own message.
    const auto shared = std::dynamic_pointer_cast<HeadlessSharedDelegate>(STWSharedDelegate::mainDelegate());
    ASSERT_TRUE(shared);
    ASSERT_TRUE(test::waitUntil([&] { return !shared->prompts().isEmpty(); }, 5000));
    EXPECT_EQ(shared->prompts().last(), (QPair<QString, QString>{"Could not Save Account", "Incorrect password."}));
    EXPECT_EQ(screen->profileInfoCell()->firstNameField()->text(), "Dana");
    // The typed name still differs from the loaded one, so the user can try again at once.
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    EXPECT_NE(getDefault("firstName").toString(), "Dana");
    EXPECT_FALSE(log.contains("wr0ng-s3cret"));
    // Shows that the recorder did capture this request; without it, the missing password above
    // would prove nothing.
    EXPECT_TRUE(log.contains("acctchange"));
}

// ---- rows ----------------------------------------------------------------------------------------------------------

TEST_F(EditAccountTest, TheProfileRowSplitsItsTaps)
{
    int pickerOpened = 0;
    // The factory belongs to the class, not to this screen, and its lambda refers to a local
    // counter. It therefore has to be cleared before the test ends.
    STWEditAccountViewController::setAvatarPickerFactory([&](const QUrl&) {
        ++pickerOpened;
        return std::static_pointer_cast<ui::ViewController>(MGNViewController::make<MGNViewController>());
    });
    open();
    auto cell = screen->profileInfoCell();
    // The button's frame is in its superview's coordinates, while the taps below are given in the
    // cell's.
    const ui::Rect avatar = cell->avatarButton()->superview()->convertRectToView(cell->avatarButton()->frame(), cell.get());
    // Two points inside the avatar's right edge, so the tap still belongs to the avatar. With an
    // edge at 90 it lands at 88, and the name taps below at 130.
    tapAt(*cell, ui::Point(avatar.maxX() - 2, 80));
    EXPECT_EQ(pickerOpened, 1);
    nav->popViewControllerAnimated(false);
    test::runEventsFor(50);
    tapAt(*cell, ui::Point(avatar.maxX() + 40, 20));
    EXPECT_TRUE(cell->firstNameField()->isFirstResponder());
    // Right of the avatar the height decides: 20 reaches the first name, 70 the last name.
    tapAt(*cell, ui::Point(avatar.maxX() + 40, 70));
    EXPECT_TRUE(cell->lastNameField()->isFirstResponder());
    // Still one, so neither tap on the names opened the picker.
    EXPECT_EQ(pickerOpened, 1);
    STWEditAccountViewController::setAvatarPickerFactory(nullptr);
    // Without a picker screen the avatar does nothing.
    tapAt(*cell, ui::Point(avatar.midX(), 40));
    EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(EditAccountTest, ATapThirtyPointsLeftOfTheTrashButtonAsksToDelete)
{
    ASSERT_TRUE(api("addAlias", "email=" + percentEscape("work@example.com")));
    ASSERT_FALSE(server.confirmationLinks("demo").isEmpty());
    httplib::Client http("127.0.0.1", server.port());
    // Opening the link confirms the address, as the user would from the mail. It comes before
    // open() because the cell takes its confirmed state from the loaded reply.
    ASSERT_TRUE(http.Get(server.confirmationLinks("demo").first().toStdString()));
    open();
    ASSERT_EQ(aliasEmails(), QStringList{"work@example.com"});
    auto cell = std::dynamic_pointer_cast<STWEmailAliasCell>(rowAt(2, 0));
    ASSERT_TRUE(cell && cell->isConfirmed() && cell->trashButton());
    const ui::Rect trash = cell->trashButton()->superview()->convertRectToView(cell->trashButton()->frame(), cell.get());
    // Lands 25 points left of the button's edge, outside the button itself, so the row has to pass
    // the tap on. With an edge at 280 the tap is at 255.
    tapAt(*cell, ui::Point(trash.minX() - 25, cell->bounds().midY()));
    ASSERT_EQ(ui::ActionSheet::visibleActionSheets().size(), 1u);
    auto sheet = ui::ActionSheet::visibleActionSheets().front();
    EXPECT_EQ(sheet->title(), "Are you sure you want to delete work@example.com?");
    // Stands for choosing the delete button; the address leaves the list some time later, hence
    // the wait.
    sheet->dismissWithClickedButtonIndex(sheet->destructiveButtonIndex(), false);
    ASSERT_TRUE(test::waitUntil([&] { return aliasEmails().isEmpty(); }, 10000));
    EXPECT_EQ(server.lastRequest("deleteAlias").param("email"), "work@example.com");
}

// ---- adding an address ---------------------------------------------------------------------------------------------

TEST_F(EditAccountTest, AnAddedAddressAppearsUnconfirmedAtTheEnd)
{
    open();
    typeInto(addField(), "new.one@example.com");
    // A second Return while the first is on its way sends nothing more.
    QLineEdit* edit = addField()->lineEdit();
    // Both keys go to the same line edit with no wait in between, so the second arrives before the
    // first request has been answered.
    pressKey(edit, Qt::Key_Return, QStringLiteral("\r"));
    pressKey(edit, Qt::Key_Return, QStringLiteral("\r"));
    ASSERT_TRUE(test::waitUntil([&] { return aliasEmails() == QStringList{"new.one@example.com"}; }, 10000));
    // "Added!" has come and gone: a second request would have been answered by now.
    ASSERT_TRUE(test::waitUntil([] { return !RLYActivityIndicator::existingIndicator(); }, 10000));
    EXPECT_EQ(server.requestCount("addAlias"), 1);
    EXPECT_EQ(aliasEmails(), QStringList{"new.one@example.com"});
    // The new entry holds the flag as the text "0", one of the forms a reply may use.
    EXPECT_EQ(screen->emailAliases().back().toMap().value("confirmed").toString(), "0");
    // addField() is looked up anew because the add row has moved from row 0 to row 1.
    EXPECT_TRUE(test::waitUntil([&] { return addField()->text().isEmpty(); }, 5000));
    auto row = std::dynamic_pointer_cast<STWEmailAliasCell>(rowAt(2, 0));
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->isConfirmed());
    EXPECT_EQ(server.confirmationLinks("demo").size(), 1);
}

TEST_F(EditAccountTest, TappingTheAddRowFocusesItsField)
{
    open();
    // With no addresses this is row 0. The tap goes to the cell, not to the field inside it, so
    // the row must hand the focus on.
    auto cell = rowAt(2, int(screen->emailAliases().size()));
    ASSERT_TRUE(cell);
    tapView(cell);
    EXPECT_TRUE(test::waitUntil([&] { return addField()->isFirstResponder(); }, 2000));
}

TEST_F(EditAccountTest, AMalformedAddressIsRefusedBeforeSendingAndKept)
{
    open();
    typeInto(addField(), "bob");
    pressReturn(addField());
    ASSERT_TRUE(test::waitUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 5000));
    EXPECT_EQ(ui::AlertView::visibleAlerts().back()->title(), "Invalid Address");
    // "bob" has no @ and is stopped on the client, so the server sees no request.
    EXPECT_EQ(server.requestCount("addAlias"), 0);
    EXPECT_EQ(addField()->text(), "bob");
}

TEST_F(EditAccountTest, AnAddressTheServerRefusesStaysInTheField)
{
    server.failNext("addAlias", 1, 400, "That email address is already in use.");
    open();
    typeInto(addField(), "taken@example.com");
    pressReturn(addField());
    // The request is counted before its reply is handled, so the wait also covers the cell's
    // saving state. Row 0 is the add row here, as the account has no extra addresses.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("addAlias") == 1 && !std::dynamic_pointer_cast<STWAddEmailAliasCell>(rowAt(2, 0))->saving(); }, 10000));
    EXPECT_EQ(addField()->text(), "taken@example.com");
    EXPECT_TRUE(aliasEmails().isEmpty());
}

TEST_F(EditAccountTest, ADeletionNoticeForAnUnknownAddressChangesNothing)
{
    ASSERT_TRUE(api("addAlias", "email=" + percentEscape("keep@example.com")));
    open();
    screen->didDeleteEmailAlias(alias("other@example.com", "0"));
    // The address is listed, but as unconfirmed, while the notice says "1". An entry has to match
    // in its flag as well as its address to be removed.
    screen->didDeleteEmailAlias(alias("keep@example.com", "1"));
    EXPECT_EQ(aliasEmails(), QStringList{"keep@example.com"});
    // One row for the kept address and one for adding another.
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(2), 2);
}

} // namespace
} // namespace accounttest
