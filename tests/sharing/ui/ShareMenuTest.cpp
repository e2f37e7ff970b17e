// The share menu and the action sheet, shown by the sharing helper over a window, driven with synthesised
// touches: the sections follow the sharer list and the item's share type; a row starts its sharer with the very
// item and the menu goes; Edit shows every sharer with a switch, a row's touch flips it and Done stores the
// exclusions (Close in edit mode drops them); Close posts "RLYDidCancel" once; a share's outcome answers only
// the one who waits for that item. Reference images of the menu and its edit mode on phone and tablet, light
// and dark.
#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/MGNNavigationController.h"
#include "screens/MGNToolbar.h"
#include "screens/STWSwitch.h"
#include "sharing/core/RLYClock.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYSharer.h"
#include "sharing/core/SharingFixtures.h"
#include "sharing/ui/ShareChoiceFixtures.h"
#include "sharing/ui/RLYActionSheet.h"
#include "sharing/ui/RLYShareMenu.h"
#include "sharing/ui/RLYViewControllerWrapper.h"
#include "support/ReferenceImage.h"
#include "support/Wait.h"
#include "support/screens/TableScreenTest.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>
#include <ostream>

// Checks what a user sees and what gets stored when choosing how to share an item. The fixture
// writes a fixed sharer list, shows a navigation controller as the window and names it as the
// place sharing screens are presented from; only then can a menu be opened. Tests tap through the
// screen and then read the menu's data, the running shares, the stored exclusions and the recorded
// cancels and answers, settling after each touch. The printer for QVariant at the top lets a
// failed comparison show the value's text.
inline void PrintTo(const QVariant& value, std::ostream* os)
{
    *os << value.toString().toStdString();
}

namespace share_menu_test {
namespace {

using share_choice_test::CancelRecorder;
using share_choice_test::centreOf;
using share_choice_test::fakeSpecs;
using share_choice_test::FakeSharer;

// The base fixture supplies the pieces used without declaration here, such as root, window, clock,
// link(), settle() and shownMenu(). This one adds the sharer list and the helpers that open and
// touch a menu.
class ShareMenuTest : public share_choice_test::ShareChoiceTest {
protected:
    void SetUp() override { start(false, tables::Theme::Light); }

    // Kept apart from SetUp so that a test with a device and theme of its own can pass them in; it
    // has to run before anything is opened.
    void start(bool tablet, tables::Theme theme)
    {
        startSharing(tablet, theme);
        // The tests count on these positions. For a link, RLYNoSuchSharer and RLYFakeRetired never
        // become rows, so section 1 holds RLYFakeBrowser at row 0 and RLYFakeReport at row 1, and
        // section 2 holds just RLYFakeBookmarks, as RLYFakePictures takes no links.
        writeSharerList({{"popular", {"RLYFakeMail", "RLYFakeLink"}},
                         {"actions", {"RLYFakeBrowser", "RLYNoSuchSharer", "RLYFakeRetired", "RLYFakeReport"}},
                         {"services", {"RLYFakeBookmarks", "RLYFakePictures"}}});
        auto navigation = std::make_shared<MGNNavigationController>(std::make_shared<ui::ViewController>());
        navigation->setNavigationBarHidden(true, false);
        window = tables::show(navigation);
        presentSharingFrom(navigation);
    }

    void TearDown() override
    {
        // The visible sheets are kept in a static list, so one left up by a test that stopped
        // early would still be there for the next test. Each is closed through its cancel button,
        // without animation, before the base fixture takes the rest down.
        for (const auto& sheet : ui::ActionSheet::visibleActionSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        share_choice_test::ShareChoiceTest::TearDown();
    }

    // Opens the menu for an item through the share entry and waits until it shows.
    std::shared_ptr<RLYShareMenu> open(const std::shared_ptr<RLYItem>& item, std::function<void(bool)> answer = {})
    {
        // A fatal assertion can't be used in a function that returns a value, so a refusal is only
        // recorded here. Callers check the returned menu themselves before using it.
        EXPECT_TRUE(RLYShareMenu::showForItem(item, ui::Rect(10, 10, 44, 44), std::move(answer)));
        settle();
        return shownMenu();
    }
    // Reads the menu's data, not the table's cells, so it also works for a menu that was never
    // shown. A section out of range gives an empty list.
    static QStringList namesIn(const RLYShareMenu& menu, int section)
    {
        QStringList names;
        for (const QVariant& row : menu.tableData().value(section))
            names << row.toMap().value(QStringLiteral("className")).toString();
        return names;
    }
    // The touch goes to the screen at the row's centre instead of calling the menu, so it lands on
    // whatever is there. The row number counts the rows shown at that moment: row 1 of a section
    // may exist in edit mode and not outside it.
    void tapRow(RLYShareMenu& menu, int section, int row)
    {
        auto table = menu.tableView();
        ui::Screen::main().tap(centreOf(*table, table->rectForRowAtIndexPath(ui::IndexPath(section, row))));
        settle();
    }
    void tapToolbarItem(RLYShareMenu& menu, const QString& name)
    {
        auto button = menu.topToolbar()->buttonByName(name);
        // A fatal failure here leaves only this helper; the calling test runs on, and its own
        // expectations then fail too.
        ASSERT_TRUE(button) << name.toStdString();
        ui::Screen::main().tap(centreOf(*button, button->bounds()));
        settle();
    }
    // Gives null when the table returns no cell or one of another class, so the result needs a
    // check before use.
    std::shared_ptr<RLYCustomShareMenuCell> cellAt(RLYShareMenu& menu, int section, int row)
    {
        return std::dynamic_pointer_cast<RLYCustomShareMenuCell>(
            menu.tableView()->cellForRowAtIndexPath(ui::IndexPath(section, row)));
    }
};

// ---- sections ----

struct SectionCase {
    // Becomes the end of the test's name, so it must be unique among the cases and made of
    // letters, digits and underscores.
    const char* name;
    int shareType;
    // In the stored form: the sharer's class name as key, "1" as value.
    QVariantMap excluded;
    std::vector<QStringList> rows; // popular, actions, services, apps
};

class ShareMenuSections : public ShareMenuTest, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(ShareMenuSections, FollowTheListTheShareTypeAndTheExclusions)
{
    const SectionCase c = GetParam();
    // Stored before the menu is made, because a menu takes its exclusions from the defaults. With
    // no exclusions the key is left unset, which covers that state too.
    if (!c.excluded.isEmpty())
        UserDefaults::standardUserDefaults().setObject(c.excluded, QStringLiteral("RLYExcluded"));
    auto item = std::make_shared<RLYItem>();
    item->setShareType(c.shareType);
    // Made directly and never presented: the sections depend on the item and the stored settings
    // alone.
    auto menu = MGNViewController::make<RLYCustomShareMenu>(ui::TableViewStyle::Grouped);
    menu->setItem(item);
    // Empty sections still count, so a section keeps its number whatever it holds. Stopping here
    // on another size also keeps the loop below within the data.
    ASSERT_EQ(menu->tableData().size(), 4);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(namesIn(*menu, s), c.rows[size_t(s)]) << "section " << s;
        // A section left empty shows no header.
        EXPECT_EQ(menu->titleForHeaderInSection(nullptr, s).has_value(), !c.rows[size_t(s)].isEmpty());
    }
    // With an empty first section, as for an image or a text, asking for row 0 must give empty
    // data and so an empty name. For a link it is the title of RLYFakeMail.
    EXPECT_EQ(menu->rowDataAtIndexPath(ui::IndexPath(0, 0)).value(QStringLiteral("name")).toString(),
              c.rows[0].isEmpty() ? QString() : fakeSpecs().at(c.rows[0].front()).title);
}

// A link gets five rows. With RLYFakeLink and RLYFakeBookmarks excluded three remain, and the
// services section, which had only the bookmarks, ends up empty. The last section is empty in each
// case because the list written by the fixture names no apps.
INSTANTIATE_TEST_SUITE_P(
    Menu, ShareMenuSections,
    ::testing::Values(
        SectionCase{"link", RLYItem::ShareTypeURL, {},
                    {{"RLYFakeMail", "RLYFakeLink"}, {"RLYFakeBrowser", "RLYFakeReport"}, {"RLYFakeBookmarks"}, {}}},
        SectionCase{"image", RLYItem::ShareTypeImage, {}, {{}, {}, {"RLYFakePictures"}, {}}},
        SectionCase{"text", RLYItem::ShareTypeText, {}, {{}, {}, {}, {}}},
        SectionCase{"linkWithExclusions", RLYItem::ShareTypeURL,
                    {{"RLYFakeLink", "1"}, {"RLYFakeBookmarks", "1"}},
                    {{"RLYFakeMail"}, {"RLYFakeBrowser", "RLYFakeReport"}, {}, {}}}),
    [](const ::testing::TestParamInfo<SectionCase>& info) { return std::string(info.param.name); });

// ---- choosing, editing, closing ----

TEST_F(ShareMenuTest, ARowStartsItsSharerWithTheItemAndTheMenuGoes)
{
    auto item = link();
    // Every call is kept, so a second answer would show as a second entry.
    std::vector<bool> answers;
    auto menu = open(item, [&answers](bool sent) { answers.push_back(sent); });
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->topToolbar()->title(), "Share");
    CancelRecorder cancels;

    tapRow(*menu, 1, 0); // Open in Browser
    settle();
    EXPECT_FALSE(root->presentedViewController()) << "the menu is still shown";
    EXPECT_FALSE(RLYHelper::currentHelper().currentView());
    EXPECT_TRUE(cancels.objects.empty()) << "a choice is not a cancel";
    // A copy of the list, so its front stays the same share while the real list changes.
    const auto running = RLYSharer::runningShares();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running.front()->sharerId().toStdString(), "RLYFakeBrowser");
    EXPECT_EQ(running.front()->item(), item) << "the sharer shares the menu's own item";
    // Choosing a row also records the sharer as a favourite of the item's type. The favourites run
    // from least to most recent, so the newest comes last.
    EXPECT_EQ(RLY::favoriteSharersForType(RLYItem::ShareTypeURL).last(), "RLYFakeBrowser");

    clock->advance(1);
    settle();
    // Sending is not the end of a share: the fake has sent by now, yet the waiting callback is
    // answered only by sendDidFinish below.
    ASSERT_EQ(FakeSharer::sent.size(), 1u);
    EXPECT_TRUE(answers.empty()) << "answered before the share ended";
    running.front()->sendDidFinish();
    EXPECT_EQ(answers, std::vector<bool>{true});
}

TEST_F(ShareMenuTest, EditShowsEverySharerWithASwitchAndDoneStoresTheExclusions)
{
    // One sharer starts out hidden, so the test can follow one exclusion being lifted and another
    // being added.
    UserDefaults::standardUserDefaults().setObject(QVariantMap{{"RLYFakeLink", "1"}}, QStringLiteral("RLYExcluded"));
    auto menu = open(link());
    ASSERT_TRUE(menu);
    EXPECT_EQ(namesIn(*menu, 0), QStringList{"RLYFakeMail"});
    EXPECT_FALSE(menu->topToolbar()->buttonByName(QStringLiteral("done")));

    tapToolbarItem(*menu, QStringLiteral("edit"));
    ASSERT_TRUE(menu->isEditingSharers());
    EXPECT_TRUE(menu->topToolbar()->buttonByName(QStringLiteral("done")));
    EXPECT_EQ(namesIn(*menu, 0), (QStringList{"RLYFakeMail", "RLYFakeLink"})) << "the hidden sharer comes back";
    // The data and the table are checked separately: rows are added to a table already on screen,
    // and both must agree on the count.
    EXPECT_EQ(menu->tableView()->numberOfRowsInSection(0), 2);
    // Fetched once edit mode is on and kept for the checks after the taps, which also shows that a
    // touch changes the switch of the existing cell.
    auto mail = cellAt(*menu, 0, 0);
    auto linkCell = cellAt(*menu, 0, 1);
    ASSERT_TRUE(mail && linkCell);
    EXPECT_FALSE(mail->toggle()->isHidden());
    EXPECT_TRUE(mail->toggle()->isOn());
    EXPECT_FALSE(linkCell->toggle()->isOn());
    // The row that was the section's last is last no more: its rounded bottom goes.
    ASSERT_TRUE(mail->cellBackgroundView() && linkCell->cellBackgroundView());
    EXPECT_FALSE(mail->cellBackgroundView()->isLast());
    EXPECT_TRUE(linkCell->cellBackgroundView()->isLast());

    // A row's touch flips its switch; nothing is stored yet and nothing is shared.
    tapRow(*menu, 0, 1);
    tapRow(*menu, 0, 0);
    EXPECT_TRUE(linkCell->toggle()->isOn());
    EXPECT_FALSE(mail->toggle()->isOn());
    EXPECT_FALSE(menu->tableView()->indexPathForSelectedRow());
    EXPECT_TRUE(RLYSharer::runningShares().empty());
    // Still the exclusion from before Edit, though both switches have been flipped.
    EXPECT_EQ(RLY::excludedSharers(), QStringList{"RLYFakeLink"});

    tapToolbarItem(*menu, QStringLiteral("done"));
    EXPECT_FALSE(menu->isEditingSharers());
    EXPECT_TRUE(menu->topToolbar()->buttonByName(QStringLiteral("edit")));
    // Done replaces the whole dictionary: RLYFakeLink, switched on, loses its key instead of
    // keeping one with another value, and RLYFakeMail gains one.
    EXPECT_EQ(UserDefaults::standardUserDefaults().dictionaryForKey(QStringLiteral("RLYExcluded")),
              (QVariantMap{{"RLYFakeMail", "1"}}));
    EXPECT_EQ(namesIn(*menu, 0), QStringList{"RLYFakeLink"});
    EXPECT_EQ(menu->tableView()->numberOfRowsInSection(0), 1);
    // The favourites follow the menu's switches.
    RLY::pushOnFavorites(QStringLiteral("RLYFakeMail"), RLYItem::ShareTypeURL);
    // Even when pushed just now, an excluded sharer is not listed among the favourites.
    EXPECT_FALSE(RLY::favoriteSharersForType(RLYItem::ShareTypeURL).contains("RLYFakeMail"));

    // Closing in edit mode drops what changed since Edit.
    tapToolbarItem(*menu, QStringLiteral("edit"));
    // Both rows are back in edit mode, so row 1 is RLYFakeLink, which is on; this touch switches
    // it off, and Close must forget that.
    tapRow(*menu, 0, 1);
    tapToolbarItem(*menu, QStringLiteral("close"));
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(UserDefaults::standardUserDefaults().dictionaryForKey(QStringLiteral("RLYExcluded")),
              (QVariantMap{{"RLYFakeMail", "1"}}));

    // A new menu reads what was stored.
    auto again = open(link());
    ASSERT_TRUE(again);
    EXPECT_EQ(namesIn(*again, 0), QStringList{"RLYFakeLink"});
}

TEST_F(ShareMenuTest, ASectionWhoseSharersAreAllHiddenLosesItsHeaderAndGetsItBack)
{
    auto menu = open(link());
    ASSERT_TRUE(menu);
    EXPECT_GT(menu->tableView()->rectForHeaderInSection(2).height(), 0);
    tapToolbarItem(*menu, QStringLiteral("edit"));
    tapRow(*menu, 2, 0); // Bookmarks, the only service
    tapToolbarItem(*menu, QStringLiteral("done"));
    EXPECT_TRUE(namesIn(*menu, 2).isEmpty());
    // The section itself stays, with no rows and a header of no height, so the sections after it
    // keep their numbers.
    EXPECT_EQ(menu->tableView()->rectForHeaderInSection(2).height(), 0);
    tapToolbarItem(*menu, QStringLiteral("edit"));
    EXPECT_GT(menu->tableView()->rectForHeaderInSection(2).height(), 0);
    // One row and not two: edit mode brings back excluded sharers, but RLYFakePictures still can't
    // share a link and stays out.
    EXPECT_EQ(menu->tableView()->numberOfRowsInSection(2), 1);
}

TEST_F(ShareMenuTest, CloseCancelsOnceAndAnswersOnlyItsOwnItem)
{
    CancelRecorder cancels;
    auto item = link();
    std::vector<bool> answers, otherAnswers;
    auto other = link(QStringLiteral("Another page"));
    // A second waiter, for an item that is never shared here; any answer it got would mean
    // outcomes are not matched by item.
    RLYShareMenu::answerWithOutcomeOf(other, [&otherAnswers](bool sent) { otherAnswers.push_back(sent); });
    auto menu = open(item, [&answers](bool sent) { answers.push_back(sent); });
    ASSERT_TRUE(menu);

    // Outcomes of other shares are not this one's: a sharer of another item, a cancel with no screen.
    auto elsewhere = RLYSharer::shareItem(QStringLiteral("RLYFakeLink"), link(QStringLiteral("Elsewhere")));
    ASSERT_TRUE(elsewhere);
    elsewhere->sendDidFinish();
    // Posted by hand with no sender. The recorder counts it, so it is the first of the two cancels
    // expected below and Close makes the second.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kRLYDidCancelNotification));
    EXPECT_TRUE(answers.empty());

    tapToolbarItem(*menu, QStringLiteral("close"));
    settle();
    EXPECT_FALSE(root->presentedViewController());
    ASSERT_EQ(cancels.objects.size(), 2u) << "Close posts once, leaving adds none";
    EXPECT_EQ(cancels.objects.back(), static_cast<const RLYShareMenu*>(menu.get()));
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_TRUE(otherAnswers.empty());
    // Cancelling a menu that has already ended must do nothing: no third post and no second
    // answer.
    menu->cancel();
    EXPECT_EQ(cancels.objects.size(), 2u);
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(ShareMenuTest, AMenuThatLeavesWithoutAChoiceCountsAsCancelled)
{
    CancelRecorder cancels;
    std::vector<bool> answers;
    auto menu = open(link(), [&answers](bool sent) { answers.push_back(sent); });
    ASSERT_TRUE(menu);
    // Another sharing screen takes its place.
    RLYHelper::currentHelper().showViewController(std::make_shared<ui::ViewController>());
    settle();
    clock->advance(1);
    settle();
    // Nobody touched Close, yet being replaced ends the menu with one post and one answer of
    // false.
    EXPECT_EQ(cancels.objects.size(), 1u);
    EXPECT_EQ(answers, std::vector<bool>{false});
}

// ---- the action sheet ----

TEST_F(ShareMenuTest, TheActionSheetOffersUsableFavouritesThenMoreAndCancel)
{
    // The numbers set the order, lowest first. Of 3, 4, 5 and 6, the sharers at 4 and 5 can't be
    // used, which leaves RLYFakeMail and then RLYFakeLink.
    RLY::setFavorites(QVariantMap{{"RLYFakeMail", 3}, {"RLYFakeRetired", 4}, {"RLYNoSuchSharer", 5}, {"RLYFakeLink", 6}},
                      RLYItem::ShareTypeURL);
    auto item = link();
    auto sheet = RLYActionSheet::actionSheetForItem(item);
    EXPECT_EQ(sheet->item(), item);
    EXPECT_EQ(sheet->sharers(), (QStringList{"RLYFakeMail", "RLYFakeLink"}));
    // Two sharers plus More and Cancel: the sharers take buttons 0 and 1, More is 2 and Cancel is
    // 3.
    ASSERT_EQ(sheet->numberOfButtons(), 4);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Email");
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "More...");
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);

    // A sharer's button starts it with the item.
    sheet->showInView(root->view().get());
    settle();
    // Button indexes follow sharers(), so button 1 is RLYFakeLink.
    ui::Screen::main().tap(centreOf(*sheet->buttonAtIndex(1), sheet->buttonAtIndex(1)->bounds()));
    settle();
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_EQ(RLYSharer::runningShares().size(), 1u);
    EXPECT_EQ(RLYSharer::runningShares().front()->item(), item);
    RLYSharer::runningShares().front()->sendDidFinish(); // the service answered
}

TEST_F(ShareMenuTest, TheActionSheetsMoreOpensTheMenuAndCancelPostsDidCancel)
{
    CancelRecorder cancels;
    auto item = link();
    // Given only a type, the sheet makes an item of its own with that type. This sheet is never
    // shown.
    auto sheet = RLYActionSheet::actionSheetForType(RLYItem::ShareTypeImage);
    EXPECT_EQ(sheet->item()->shareType(), RLYItem::ShareTypeImage);
    auto linkSheet = RLYActionSheet::actionSheetForItem(item);
    ASSERT_EQ(linkSheet->numberOfButtons(), 2) << "no usable favourites: More and Cancel only";
    linkSheet->showInView(root->view().get());
    settle();
    // With no sharers in front of it, More is button 0.
    ui::Screen::main().tap(centreOf(*linkSheet->buttonAtIndex(0), linkSheet->buttonAtIndex(0)->bounds()));
    settle();
    auto menu = shownMenu();
    ASSERT_TRUE(menu) << "More opens the full menu";
    EXPECT_EQ(menu->item(), item);
    EXPECT_TRUE(cancels.objects.empty());

    std::vector<bool> answers;
    // The waiter is tied to the item, not to a screen, so it can be added while the menu is open
    // and be answered by a sheet shown later for the same item.
    RLYShareMenu::answerWithOutcomeOf(item, [&answers](bool sent) { answers.push_back(sent); });
    auto second = RLYActionSheet::actionSheetForItem(item);
    second->showInView(root->view().get());
    settle();
    second->dismissWithClickedButtonIndex(second->cancelButtonIndex(), false);
    settle();
    // Only the second sheet has posted; the menu opened by More is still up and has not been
    // cancelled.
    ASSERT_EQ(cancels.objects.size(), 1u);
    EXPECT_EQ(cancels.objects.front(), static_cast<const RLYActionSheet*>(second.get()));
    EXPECT_EQ(answers, std::vector<bool>{false});
}

// ---- reference images ----

struct LookCase {
    bool tablet;
    tables::Theme theme;
    bool editing;
};

class ShareMenuLook : public ShareMenuTest, public ::testing::WithParamInterface<LookCase> {
protected:
    // Left empty because the device and theme come from the case; the test calls start itself, and
    // the inherited version would start sharing a first time as a light phone.
    void SetUp() override {}
};

TEST_P(ShareMenuLook, MatchesTheStoredScreen)
{
    const LookCase c = GetParam();
    start(c.tablet, c.theme);
    // Makes the two modes differ in more than their switches: RLYFakeReport is missing from the
    // plain menu and comes back, switched off, in edit mode.
    UserDefaults::standardUserDefaults().setObject(QVariantMap{{"RLYFakeReport", "1"}}, QStringLiteral("RLYExcluded"));
    auto menu = open(link());
    ASSERT_TRUE(menu);
    if (c.editing)
        tapToolbarItem(*menu, QStringLiteral("edit"));
    menu->tableView()->setShowsVerticalScrollIndicator(false);
    settle();
    // The dash belongs to "-edit", so a plain phone menu gives "share-menu-phone-" and the theme's
    // name, and an edited one "share-menu-edit-phone-" and the theme's name, with no doubled dash.
    reference::compareWithReference(QStringLiteral(STW_TEST_SOURCE_DIR "/sharing/ui/reference"),
                                    QStringLiteral("share-menu%1-%2-%3")
                                        .arg(c.editing ? "-edit" : "", c.tablet ? "tablet" : "phone",
                                             tables::themeName(c.theme)),
                                    tables::snapshot(), QStringLiteral("stw-sharing-"));
}

// All eight combinations of device, theme and mode, each with its own stored image.
INSTANTIATE_TEST_SUITE_P(Menu, ShareMenuLook,
                         ::testing::Values(LookCase{false, tables::Theme::Light, false},
                                           LookCase{false, tables::Theme::Dark, false},
                                           LookCase{true, tables::Theme::Light, false},
                                           LookCase{true, tables::Theme::Dark, false},
                                           LookCase{false, tables::Theme::Light, true},
                                           LookCase{false, tables::Theme::Dark, true},
                                           LookCase{true, tables::Theme::Light, true},
                                           LookCase{true, tables::Theme::Dark, true}),
                         [](const ::testing::TestParamInfo<LookCase>& info) {
                             // Test names may not contain dashes, so underscores join the parts
                             // here, unlike in the image names.
                             return std::string(info.param.editing ? "edit_" : "") +
                                    (info.param.tablet ? "tablet_" : "phone_") + tables::themeName(info.param.theme);
                         });

// The wrapper turns with the device every way, where a plain phone screen stays upright.
TEST_F(ShareMenuTest, TheWrapperTurnsEveryWayAPlainPhoneScreenDoesNot)
{
    // The last expectation means something only on a phone, so the test stops if the fixture
    // started as a tablet.
    ASSERT_FALSE(ui::Device::current().isTablet());
    auto wrapper = std::make_shared<RLYViewControllerWrapper>();
    auto plain = std::make_shared<ui::ViewController>();
    using O = ui::InterfaceOrientation;
    for (O o : {O::Portrait, O::PortraitUpsideDown, O::LandscapeLeft, O::LandscapeRight})
        EXPECT_TRUE(wrapper->allowsRotationTo(o)) << int(o);
    EXPECT_FALSE(plain->allowsRotationTo(O::LandscapeLeft));
}

} // namespace
} // namespace share_menu_test
