// The details of an unconfirmed address (resend, remove, none for the account's own address) and the
// change-password screen (its three messages, success closing it, a refusal keeping it) against the loopback
// product server; and the reference images of the three account screens on phones and tablets in both themes.
#include "AccountTestSupport.h"

#include "account/STWChangePasswordViewController.h"
#include "account/STWEditAccountViewController.h"
#include "account/STWEmailAliasCell.h"
#include "account/STWTextFieldTableViewCell.h"
#include "account/STWUnconfirmedEmailAliasViewController.h"
#include "screens/STWLabelTableViewCell.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/ui/TableView.h"
#include "support/LogRecorder.h"
#include "support/ui/ReferenceImage.h"

#include <httplib.h>

namespace accounttest {
namespace {

// Drives the details of an email address and the change-password screen through synthesised taps
// and typing, and checks both what the screens show and what the loopback server received. A
// screen is made, given its data, pushed and laid out, and only then are its row rectangles read
// and tapped. Requests finish asynchronously, so the tests wait on the server's counters, a
// screen's state or the navigation stack before they compare results. The password rules are
// checked apart, by a static call that needs no window. The last part walks through the account
// screens in one window and compares a screenshot of each.
class AddressDetailsTest : public AccountFixture {
protected:
    // The address is handed over before the push, so the screen already knows whose details it
    // shows when it is laid out. The forced layout pass gives the table its row rectangles without
    // waiting for the event loop; tapRow depends on them.
    std::shared_ptr<STWUnconfirmedEmailAliasViewController> openDetails(const QString& email)
    {
        showWindow();
        auto details = MGNViewController::make<STWUnconfirmedEmailAliasViewController>();
        details->setEmailAlias({{"email", email}, {"confirmed", "0"}});
        nav->pushViewController(details, false);
        ui::View::runLayoutPass();
        return details;
    }

    // Taps the middle of the section's first row, in the table's own coordinates. On the details
    // screen section 2 resends the link and section 3 removes the address.
    void tapRow(const std::shared_ptr<STWTableViewController>& screen, int section)
    {
        auto table = screen->tableView();
        const ui::Rect r = table->rectForRowAtIndexPath(ui::IndexPath(section, 0));
        tapAt(*table, ui::Point(r.midX(), r.midY()));
    }
};

TEST_F(AddressDetailsTest, TheOwnAddressHasNoRemoveButton)
{
    // The count of sections tells the two cases apart: the signed-in account's address has three,
    // and another address has a fourth, which holds the remove row.
    auto details = openDetails("demo@example.com");
    EXPECT_EQ(details->tableView()->numberOfSections(), 3);
    auto other = openDetails("other@example.com");
    EXPECT_EQ(other->tableView()->numberOfSections(), 4);
    // Its back item closes it.
    EXPECT_TRUE(other->performAction("MGN_close"));
    EXPECT_TRUE(test::waitUntil([&] { return nav->topViewController() != other; }, 5000));
}

// The explanation is text on the table's own background, its row as high as its lines at the width the row
// really has (a tablet's grouped rows are narrower than its table by wider margins than a phone's).
class AddressDetailsDeviceTest : public AddressDetailsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AddressDetailsDeviceTest, TheExplanationRowFitsItsLinesAndHasNoBand)
{
    // The window is shown here rather than through openDetails, which would open it without the
    // device choice.
    showWindow(GetParam(), 0);
    auto details = MGNViewController::make<STWUnconfirmedEmailAliasViewController>();
    details->setEmailAlias({{"email", "dana.home@example.com"}, {"confirmed", "0"}});
    nav->pushViewController(details, false);
    test::runEventsFor(100);
    ui::View::runLayoutPass();
    auto table = details->tableView();
    auto shown = std::dynamic_pointer_cast<STWLabelTableViewCell>(table->cellForRowAtIndexPath(ui::IndexPath(1, 0)));
    ASSERT_TRUE(shown);
    // The table's height for the row must equal the height the cell works out at its final width.
    // If the table measured at another width, the text could wrap differently and the two would
    // part.
    const double rowHeight = table->rectForRowAtIndexPath(ui::IndexPath(1, 0)).height();
    EXPECT_DOUBLE_EQ(rowHeight, shown->rowHeight()) << "measured at width " << shown->bounds().width();
    EXPECT_GE(rowHeight, 2 * 14) << "two lines of 14 points at least";
    EXPECT_EQ(shown->backgroundColor().alpha(), 0.0);
    EXPECT_EQ(shown->textLabel()->backgroundColor().alpha(), 0.0);
    // An assertion rather than an expectation, because the next line dereferences the view.
    ASSERT_TRUE(shown->backgroundView());
    EXPECT_TRUE(shown->backgroundView()->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Devices, AddressDetailsDeviceTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "tablet" : "phone"); });

TEST_F(AddressDetailsTest, ResendMailsTheLinkAgainAndStays)
{
    // Adding the address mails the first confirmation link, so a successful resend brings the
    // number of links for the account to two.
    ASSERT_TRUE(api("addAlias", "email=" + percentEscape("extra@example.com")));
    auto details = openDetails("extra@example.com");
    tapRow(details, 2);
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("resendEmailConfirmation") == 1; }, 10000));
    EXPECT_EQ(server.lastRequest("resendEmailConfirmation").param("email"), "extra@example.com");
    // The request count rises as soon as the request arrives, so the second link is waited for
    // separately.
    EXPECT_TRUE(test::waitUntil([&] { return server.confirmationLinks("demo").size() == 2; }, 10000));
    EXPECT_EQ(nav->topViewController(), details);
}

TEST_F(AddressDetailsTest, RemovingClosesTheDetailsAndTheRowGoes)
{
    ASSERT_TRUE(api("addAlias", "email=" + percentEscape("extra@example.com")));
    showWindow();
    auto edit = MGNViewController::make<STWEditAccountViewController>();
    nav->pushViewController(edit, false);
    // The alias list comes from the server; until the screen has loaded there is no row for the
    // new address to tap.
    ASSERT_TRUE(test::waitUntil([&] { return edit->isLoaded(); }, 10000));
    ui::View::runLayoutPass();
    ASSERT_EQ(edit->emailAliases().size(), 1);
    // Section 2 of the edit screen lists the further addresses. The rectangle is in the table's
    // content coordinates, so it stays valid after the scroll that brings the row into view for
    // the touch.
    const ui::Rect r = edit->tableView()->rectForRowAtIndexPath(ui::IndexPath(2, 0));
    edit->tableView()->scrollRectToVisible(r, false);
    ui::View::runLayoutPass();
    tapAt(*edit->tableView(), ui::Point(r.minX() + 40, r.midY()));
    std::shared_ptr<STWUnconfirmedEmailAliasViewController> details;
    ASSERT_TRUE(test::waitUntil([&] {
        // The cast gives null while the edit screen is still on top, so the wait ends only once
        // the tap has pushed the details.
        details = std::dynamic_pointer_cast<STWUnconfirmedEmailAliasViewController>(nav->topViewController());
        return details != nullptr;
    }, 5000));
    ui::View::runLayoutPass();
    tapRow(details, 3);
    ASSERT_EQ(ui::ActionSheet::visibleActionSheets().size(), 1u);
    auto sheet = ui::ActionSheet::visibleActionSheets().front();
    // Choosing the destructive button stands for the user's confirmation. The index is asked of
    // the sheet, so the test does not depend on the order of its buttons.
    sheet->dismissWithClickedButtonIndex(sheet->destructiveButtonIndex(), false);
    // Both conditions matter: the details must have closed, and the edit screen below must have
    // dropped the address from its own list.
    ASSERT_TRUE(test::waitUntil([&] { return nav->topViewController() == edit && edit->emailAliases().isEmpty(); }, 10000));
    EXPECT_EQ(server.lastRequest("deleteAlias").param("email"), "extra@example.com");
    // One row remains in the section although the list of addresses is now empty.
    EXPECT_EQ(edit->tableView()->numberOfRowsInSection(2), 1);
}

// ---- change password -----------------------------------------------------------------------------------------------

struct FormCase {
    const char* name;
    const char* current;
    const char* newPassword;
    const char* confirmation;
    const char* message; // empty: valid
};

class PasswordFormTest : public ::testing::TestWithParam<FormCase> {};

// A valid form yields no message, which value_or turns into an empty string, so one comparison
// serves valid and invalid cases alike.
TEST_P(PasswordFormTest, TheFirstBrokenRuleSpeaks)
{
    const auto message = STWChangePasswordViewController::invalidFormMessage(
        QString::fromUtf8(GetParam().current), QString::fromUtf8(GetParam().newPassword), QString::fromUtf8(GetParam().confirmation));
    EXPECT_EQ(message.value_or(QString()), QString::fromUtf8(GetParam().message));
}

// The cases fix the order of the rules. AllEmpty also has an empty new password, yet the current
// password is reported; NewEmpty also differs from its confirmation, yet emptiness is reported.
// The comparison heeds letter case, and spaces and characters beyond ASCII are accepted.
INSTANTIATE_TEST_SUITE_P(
    Forms, PasswordFormTest,
    ::testing::Values(FormCase{"AllEmpty", "", "", "", "You must enter your current password to save a new password."},
                      FormCase{"NewEmpty", "old", "", "filled", "You can't save an empty password."},
                      FormCase{"OtherLetterCase", "old", "Secret", "secret", "Your passwords must match."},
                      FormCase{"Valid", "old", "s\u00e9cr\u00eat \u2603", "s\u00e9cr\u00eat \u2603", ""}),
    [](const auto& info) { return std::string(info.param.name); });

class ChangePasswordTest : public AddressDetailsTest {
protected:
    std::shared_ptr<STWChangePasswordViewController> open()
    {
        showWindow();
        auto screen = MGNViewController::make<STWChangePasswordViewController>();
        nav->pushViewController(screen, false);
        ui::View::runLayoutPass();
        return screen;
    }
    // The same text goes into the new and the confirmation field, so the form passes its own rules
    // whenever neither argument is empty, and the server decides the rest.
    void fill(const std::shared_ptr<STWChangePasswordViewController>& screen, const QString& current, const QString& next)
    {
        typeInto(screen->cellAt(screen->currentPasswordFieldIndexPath())->textField(), current);
        typeInto(screen->cellAt(screen->newPasswordFieldIndexPath())->textField(), next);
        typeInto(screen->cellAt(screen->confirmPasswordFieldIndexPath())->textField(), next);
    }
};

TEST_F(ChangePasswordTest, AnInvalidFormSendsNothing)
{
    auto screen = open();
    screen->validateAndSave();
    ASSERT_FALSE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(ui::AlertView::visibleAlerts().back()->title(), "Could not change");
    EXPECT_EQ(ui::AlertView::visibleAlerts().back()->message(), "You must enter your current password to save a new password.");
    // A request sent by mistake would arrive asynchronously, so events run for a while before the
    // count of zero means anything.
    test::runEventsFor(100);
    EXPECT_EQ(server.requestCount("acctchange"), 0);
}

TEST_F(ChangePasswordTest, ANewPasswordSignsInAndTheScreenCloses)
{
    auto screen = open();
    // Recording starts before the typing, so a password logged by the fields, the form or the
    // request would be caught.
    test::LogRecorder log;
    fill(screen, "demo", "n\u00e9w-pass");
    screen->validateAndSave();
    ASSERT_TRUE(test::waitUntil([&] { return nav->topViewController() != screen; }, 10000));
    EXPECT_EQ(server.lastRequest("acctchange").param("newpassword"), "n\u00e9w-pass");
    EXPECT_FALSE(log.contains("n\u00e9w-pass"));
    // The new password is the account's now: the server takes it for the next change, not the old one.
    EXPECT_FALSE(api("acctchange", "newfirst_name=Dana&password=demo"));
    // The password holds a non-ASCII letter, so it is read as UTF-8 and escaped before it goes
    // into the form body.
    EXPECT_TRUE(api("acctchange", "newfirst_name=Dana&password=" + percentEscape(QString::fromUtf8("n\u00e9w-pass"))));
}

TEST_F(ChangePasswordTest, AWrongCurrentPasswordShowsFailedAndKeepsTheScreen)
{
    auto screen = open();
    test::LogRecorder log;
    fill(screen, "not-the-one", "next-pass");
    screen->validateAndSave();
    // Neither condition is enough alone: the count rises before the answer has been handled, and
    // the screen is also not saving before the request has begun.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("acctchange") == 1 && !screen->isSaving(); }, 10000));
    EXPECT_TRUE(indicatorShows("Failed"));
    EXPECT_EQ(nav->topViewController(), screen);
    // The typed text survives the refusal, so the user can correct the current password without
    // entering the new one again.
    EXPECT_EQ(screen->textForFieldAtIndexPath(screen->newPasswordFieldIndexPath()), "next-pass");
    EXPECT_FALSE(log.contains("not-the-one"));
    EXPECT_FALSE(log.contains("next-pass"));
}

TEST_F(ChangePasswordTest, ARowTappedAgainIsEmptied)
{
    auto screen = open();
    auto field = screen->cellAt(screen->newPasswordFieldIndexPath())->textField();
    typeInto(field, "typed");
    // Giving up the focus first makes the tap a fresh entry into a filled field, which is the case
    // that empties it.
    field->resignFirstResponder();
    const ui::Rect r = screen->tableView()->rectForRowAtIndexPath(screen->newPasswordFieldIndexPath());
    tapAt(*screen->tableView(), ui::Point(r.minX() + 30, r.midY()));
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->text(), "");
}

// ---- reference images ----------------------------------------------------------------------------------------------

struct Look {
    // Serves twice: as the end of the test's name and as the suffix of the image names, as in
    // edit_account_phone_dark.
    const char* name;
    bool tablet;
    int textStyle;
};

class AccountLookTest : public AddressDetailsTest, public ::testing::WithParamInterface<Look> {};

TEST_P(AccountLookTest, TheAccountScreens)
{
    ASSERT_TRUE(api("acctchange", "newfirst_name=Dana&newlast_name=Reed&password=demo"));
    ASSERT_TRUE(api("addAlias", "email=" + percentEscape("dana.work@example.com")));
    httplib::Client http("127.0.0.1", server.port());
    // The link is opened by a separate HTTP client, outside the app. No other address has been
    // added yet, so the first link belongs to dana.work; the one added next stays unconfirmed, and
    // the edit screen has one of each kind to show.
    ASSERT_TRUE(http.Get(server.confirmationLinks("demo").first().toStdString()));
    ASSERT_TRUE(api("addAlias", "email=" + percentEscape("dana.home@example.com")));
    showWindow(GetParam().tablet, GetParam().textStyle);
    const QString suffix = QString::fromUtf8(GetParam().name);
    auto edit = MGNViewController::make<STWEditAccountViewController>();
    nav->pushViewController(edit, false);
    ASSERT_TRUE(test::waitUntil([&] { return edit->isLoaded(); }, 10000));
    test::runEventsFor(100);
    uitest::expectMatchesReference(uitest::settledScreenshot(), "account/reference", "edit_account_" + suffix);

    // Confirming a new address.
    typeInto(edit->emailField(), "dana@example.org");
    // The focus is given up so that the screenshot does not show a field being edited.
    edit->emailField()->resignFirstResponder();
    test::runEventsFor(100);
    uitest::expectMatchesReference(uitest::settledScreenshot(), "account/reference", "edit_account_confirming_" + suffix);

    auto details = MGNViewController::make<STWUnconfirmedEmailAliasViewController>();
    details->setEmailAlias({{"email", "dana.home@example.com"}, {"confirmed", "0"}});
    nav->pushViewController(details, false);
    test::runEventsFor(100);
    uitest::expectMatchesReference(uitest::settledScreenshot(), "account/reference", "address_details_" + suffix);
    // Returns to the edit screen, so the password screen is pushed from there and not on top of
    // the details.
    nav->popViewControllerAnimated(false);

    auto password = MGNViewController::make<STWChangePasswordViewController>();
    nav->pushViewController(password, false);
    test::runEventsFor(100);
    uitest::expectMatchesReference(uitest::settledScreenshot(), "account/reference", "change_password_" + suffix);
}

INSTANTIATE_TEST_SUITE_P(Devices, AccountLookTest,
                         ::testing::Values(Look{"phone_light", false, 0}, Look{"phone_dark", false, 1},
                                           Look{"tablet_light", true, 0}, Look{"tablet_dark", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace accounttest
