// The people list under the recipients row, and the row with its tokens on phone and tablet in both themes.
#include "friends/STWContactAutocompleteViewController.h"
#include "friends/STWToFormFieldCell.h"

#include "data/social/STWContact.h"
#include "data/social/STWFriend.h"
#include "data/social/STWManualContact.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/services/AddressBook.h"
#include "screens/MGNViewController.h"
#include "platform/ui/GradientView.h"
#include "platform/ui/Keyboard.h"
#include "support/screens/TableGallery.h"
#include "support/ui/ReferenceImage.h"

#include <gtest/gtest.h>

namespace {

// Puts the recipients' people list on a real window and checks when it shows, which cell a person
// gets, how removal finds its person and what a tap posts, then compares pictures of it with the
// token fields. open() sets up the device, the address book and the window, and every test needs
// it to have run before using the list. The plain tests get it from SetUp, while RecipientsLook
// calls it in the test body with its own device and theme. Address book, animations and defaults
// are shared by the whole process, so TearDown resets what would leak into the next test.
STWPersonPtr friendNamed(qint64 id, const QString& name, const QString& email)
{
    return STWFriend::friendWithDictionary({{"local_friend_id", 300 + id}, {"friend_id", id}, {"name", name}, {"email", email}});
}

// The tests rely on this order: index 1 is José, index 2 is a friend whose friend id is 0, and
// index 3 has an address but no name.
QList<STWPersonPtr> samplePeople()
{
    return {friendNamed(42, "Sam Porter", "sam@example.com"),
            std::make_shared<STWManualContact>("José Álvarez", "jose@corp.example.com"),
            friendNamed(0, "Typed Friend", "typed@example.com"),
            std::make_shared<STWManualContact>(QString(), "ann@home.example.org")};
}

class AutocompleteListTest : public ::testing::Test {
protected:
    void open(bool tablet, tables::Theme theme)
    {
        // Comes before the bounds are read below, so that the window and the list take the size of
        // the chosen device.
        tables::useDevice(tablet, theme);
        ui::Animations::setCompletesImmediately(true);
        AddressBook::setFolder(Paths::home() + "/book-autocomplete");
        AddressBook::setSupportsAuthorization(true);
        AddressBook::resetAuthorization(); // undecided: the address-book row is offered
        AddressBook::setAccessResponder([] { return true; });
        // An empty value clears an answer remembered from an earlier test, which would otherwise
        // count as a decision already made.
        UserDefaults::standardUserDefaults().setObject(QVariant(), "didAuthorizeAddressBookUse");
        // The recent people outlive a test; any left over would make the list visible from the
        // start.
        STWContact::resetRecentPeople();
        const ui::Rect screen = ui::Screen::main().bounds();
        window = std::make_shared<ui::Window>(screen);
        window->setBackgroundColor(theme == tables::Theme::Dark ? ui::Color::black() : ui::Color::white(0.93));
        window->makeKeyAndVisible();
        list = MGNViewController::make<STWContactAutocompleteViewController>();
        list->view()->setFrame(ui::Rect(0, 64, screen.width(), 240));
        window->addSubview(list->view());
    }
    void SetUp() override { open(false, tables::Theme::Light); }
    // The order matters: the field gives up focus first, then the keyboard gets up to a second to
    // go, and only then is the window hidden and animation switched back on. The result of the
    // wait is ignored, so a slow keyboard fails no test.
    void TearDown() override
    {
        if (row)
            row->resignFirstResponder();
        test::waitUntil([] { return !ui::Keyboard::shared().isVisible(); }, 1000);
        window->setHidden(true);
        ui::Animations::setCompletesImmediately(false);
        AddressBook::setFolder(QString());
        AddressBook::setAccessResponder(nullptr);
        AddressBook::resetAuthorization();
        UserDefaults::standardUserDefaults().setObject(QVariant(), "textStyle");
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<STWContactAutocompleteViewController> list;
    // Set by the picture test alone; it stays null in the others, hence the check in TearDown.
    std::shared_ptr<STWToFormFieldCell> row;
};

// Walks through both reasons to be visible: an address-book row while access is undecided, and
// people in the list. With access refused and no people, neither holds.
TEST_F(AutocompleteListTest, HiddenUntilItHasSomethingToShow)
{
    EXPECT_TRUE(list->view()->isHidden()) << "no recent people and no search yet";
    list->didSearch();
    EXPECT_FALSE(list->view()->isHidden()) << "after a search the address-book row is offered";
    // People are in section 0, the address-book row in section 1.
    EXPECT_EQ(list->numberOfRowsInSection(list->tableView().get(), 1), 1);
    // Replaces the granting responder from open(), so the request below is refused. The flag is
    // atomic so that the answer may arrive on another thread.
    AddressBook::setAccessResponder([] { return false; });
    std::atomic<bool> answered{false};
    AddressBook::requestAccess([&answered](bool) { answered = true; });
    ASSERT_TRUE(test::waitUntil([&] { return bool(answered); }));
    list->updateViewVisibility();
    EXPECT_TRUE(list->view()->isHidden()) << "access decided and no people: nothing to show";
    list->setContacts(samplePeople());
    EXPECT_FALSE(list->view()->isHidden());
}

TEST_F(AutocompleteListTest, RowsByKindAndRemoval)
{
    list->setContacts(samplePeople());
    EXPECT_EQ(list->cellIdentifierForRowAtIndexPath(ui::IndexPath(0, 0)), "FriendCell");
    EXPECT_EQ(list->cellIdentifierForRowAtIndexPath(ui::IndexPath(0, 2)), "ContactCell") << "a friend with id 0";
    // An address that nobody in the list has leaves all four people in place.
    list->removeContact(std::make_shared<STWManualContact>(QString(), "nobody@example.com"));
    EXPECT_EQ(list->contacts().size(), 4);
    list->removeContact(std::make_shared<STWManualContact>(QString(), "jose@corp.example.com"));
    ASSERT_EQ(list->contacts().size(), 3);
    EXPECT_EQ(list->contacts()[1]->email(), "typed@example.com");
    ASSERT_TRUE(list->shadowView());
    EXPECT_EQ(list->shadowView()->frame().size.height, 6);
}

TEST_F(AutocompleteListTest, TappingAPersonPostsIt)
{
    list->setContacts(samplePeople());
    // The rows need their final places before a point on the screen can hit one of them.
    list->view()->layoutIfNeeded();
    list->tableView()->layoutIfNeeded();
    STWPersonPtr chosen;
    // Only the address of this variable is used, as the observer's identity for adding and
    // removing.
    int token = 0;
    NotificationCenter::defaultCenter().addObserver(&token, STWContactAutocompletedNotification, nullptr,
                                                    [&chosen](const Notification& n) {
        chosen = n.userInfo.value("contact").value<STWPersonPtr>();
    });
    // 60 points down falls in the second row, José's. The list starts at 64, so the tap lands at
    // 124 in the window.
    ui::Screen::main().tap(list->view()->convertPointToView(ui::Point(100, 40 + 20), nullptr));
    test::waitUntil([&] { return chosen != nullptr; }, 2000);
    // Removed before the assertions, because a failed one leaves the test and the handler would
    // keep a reference to a dead local.
    NotificationCenter::defaultCenter().removeObserver(&token);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->email(), "jose@corp.example.com");
}

struct LookCase {
    bool tablet;
    tables::Theme theme;
};

class RecipientsLook : public AutocompleteListTest, public ::testing::WithParamInterface<LookCase> {
protected:
    // Left empty so that the base class does not build a light phone window before the parameter
    // is applied. TearDown is still inherited and needs the window that open() makes.
    void SetUp() override {}
};

TEST_P(RecipientsLook, TokensSelectedTokenListAndCollapsedField)
{
    open(GetParam().tablet, GetParam().theme);
    const double width = ui::Screen::main().bounds().width();
    // At most 320 wide, on the tablet too. It ends at 61, ten points above the row that follows.
    auto collapsed = STWTokenField::make(ui::Rect(0, 20, std::min(width, 320.0), 41));
    window->addSubview(collapsed);
    ASSERT_TRUE(collapsed->becomeFirstResponder());
    for (const QString& title : {"a.very.long.address@example.com", "another.long.address@example.org", "third@example.net"})
        collapsed->addTokenWithTitle(title);
    // Losing focus is what folds the three tokens into the short text checked below.
    collapsed->resignFirstResponder();
    ASSERT_EQ(collapsed->text(), "3 recipients");

    row = STWTableViewCell::create<STWToFormFieldCell>("ToFormCell");
    row->setFrame(ui::Rect(0, 71, width, 44));
    window->addSubview(row);
    ASSERT_TRUE(row->tokenField()->becomeFirstResponder());
    row->setPeople({friendNamed(42, "Sam Porter", "sam@example.com"),
                    std::make_shared<STWManualContact>("José Álvarez", "jose@corp.example.com"),
                    std::make_shared<STWManualContact>(QString(), "ann@home.example.org")});
    // The height is asked for only now, with the width set and the people in, because the tokens
    // may need more than one line.
    row->setFrame(ui::Rect(0, 71, width, row->rowHeight()));
    // The middle token of three, so the picture shows a selected one between two that are not.
    row->tokenField()->selectToken(row->tokenField()->tokens()[1]);
    list->view()->setFrame(ui::Rect(0, row->frame().maxY(), width, 220));
    list->setContacts(samplePeople());
    // Access is still undecided here, so the picture also has the address-book row under the
    // people.
    list->didSearch();

    const QImage shot = uitest::settledScreenshot();
    uitest::expectMatchesReference(shot, "friends/reference",
                                   QString("recipients-%1-%2").arg(GetParam().tablet ? "tablet" : "phone",
                                                                   tables::themeName(GetParam().theme)));
}

// The suffixes come out as PhoneLight, PhoneDark, TabletLight and TabletDark; GoogleTest requires
// them to be unique and free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Devices, RecipientsLook,
                         ::testing::Values(LookCase{false, tables::Theme::Light}, LookCase{false, tables::Theme::Dark},
                                           LookCase{true, tables::Theme::Light}, LookCase{true, tables::Theme::Dark}),
                         [](const auto& info) {
                             return std::string(info.param.tablet ? "Tablet" : "Phone") +
                                    (info.param.theme == tables::Theme::Dark ? "Dark" : "Light");
                         });

} // namespace
