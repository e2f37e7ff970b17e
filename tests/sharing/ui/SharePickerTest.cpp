// The share picker, shown from a rect over a window and driven with synthesised touches: its tiles follow the
// favourites of the item's share type (most recent first, at most six, unusable ones left out without a gap),
// with sending to a friend and the recent people first only while that sharer exists; its frames on a phone in
// portrait, turned to landscape while shown, and on a tablet; a tile starts its sharer with the very item, More
// opens the full menu, Cancel (or a tap outside the tablet's popover) ends the share cancelled, each answering
// the one who waits for that item once. Reference images on phone (portrait, landscape) and tablet, light and
// dark.
#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "data/social/STWContact.h"
#include "data/social/STWManualContact.h"
#include "platform/foundation/Accessibility.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/ImageAdditions.h"
#include "screens/MGNBasicViewPopover.h"
#include "screens/MGNNavigationController.h"
#include "screens/MGNToolbar.h"
#include "screens/VorodIvevor.h"
#include "sharing/core/RLYClock.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/SharingFixtures.h"
#include "sharing/ui/RLYShareMenu.h"
#include "sharing/ui/STWSharingPickerViewController.h"
#include "sharing/ui/ShareChoiceFixtures.h"
#include "support/ReferenceImage.h"
#include "support/Wait.h"
#include "support/screens/TableScreenTest.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <ostream>

namespace share_picker_test {
namespace {

using share_choice_test::CancelRecorder;
using share_choice_test::centreOf;
using share_choice_test::fakeSpecs;
using share_choice_test::FakeSharer;

const QString kSendToFriend = QStringLiteral("RLYSendToFriend");

// The send-to-friend sharer: a class is registered under its name, but it can be made only while a test
// turns it on, so the other tests see a build without it.
bool g_sendToFriendOn = false;

class FakeSendToFriend : public FakeSharer {
public:
    QString sharerTitle() const override { return QStringLiteral("Send to Friend"); }
    QString sharerIconName() const override { return QStringLiteral("SendToFriend"); }
    bool canShareURL() const override { return true; }
    bool canShare() const override { return true; }
};

// The screen the picker is shown over: it turns with the device, as the reader and the list do.
class TurningScreen : public ui::ViewController {
public:
    unsigned supportedInterfaceOrientations() const override { return ui::OrientationMaskAllButUpsideDown; }
};

// A tile as the tests name it: the sharer class, or "person:" and the person's name.
QString nameOf(const STWSharingPickerViewController::CellObject& object)
{
    return object.person ? QStringLiteral("person:") + object.person->fullName() : object.sharerClass;
}

QString nameOf(const STWSharingPickerCell& cell)
{
    if (auto person = dynamic_cast<const STWSharingPickerPersonCell*>(&cell))
        return QStringLiteral("person:") + (person->person() ? person->person()->fullName() : QString());
    if (auto sharer = dynamic_cast<const STWSharingPickerSharerClassCell*>(&cell))
        return sharer->sharerClass();
    return QStringLiteral("?");
}

class SharePickerTest : public share_choice_test::ShareChoiceTest {
protected:
    void SetUp() override { start(false, tables::Theme::Light); }

    void start(bool tablet, tables::Theme theme)
    {
        startSharing(tablet, theme);
        g_sendToFriendOn = false;
        RLYSharer::registerFactory(kSendToFriend, []() -> std::shared_ptr<RLYSharer> {
            if (!g_sendToFriendOn)
                return nullptr;
            return std::make_shared<FakeSendToFriend>();
        });
        writeSharerList({{"popular", {"RLYFakeMail", "RLYFakeLink"}}, {"actions", {"RLYFakeBrowser", "RLYFakeReport"}}});
        for (int type = RLYItem::ShareTypeURL; type <= RLYItem::ShareTypeFile; ++type)
            RLY::setFavorites(QVariantMap{{QStringLiteral("RLYNoSuchSharer"), 1}}, type);
        STWContact::resetRecentPeople();

        presenting = std::make_shared<TurningScreen>();
        // A page of the theme behind the shade.
        presenting->view()->setBackgroundColor(theme == tables::Theme::Dark ? ui::Color::white(0.16)
                                                                            : ui::Color::white(0.97));
        auto navigation = std::make_shared<MGNNavigationController>(presenting);
        navigation->setNavigationBarHidden(true, false);
        // The program's window: a tap outside a popover closes it.
        auto appWindow = std::make_shared<VorodIvevor>(ui::Screen::main().bounds());
        appWindow->setRootViewController(navigation);
        appWindow->makeKeyAndVisible();
        ui::View::runLayoutPass();
        window = appWindow;
        presentSharingFrom(navigation);
    }

    void TearDown() override
    {
        if (picker && picker->isVisible())
            picker->hide();
        picker.reset();
        settle();
        g_sendToFriendOn = false;
        ui::Device::current().setOrientation(ui::DeviceOrientation::Portrait);
        STWContact::resetRecentPeople();
        share_choice_test::ShareChoiceTest::TearDown();
    }

    // Shows a picker for the item from a rect near the top right, as the reader's share button would.
    std::shared_ptr<STWSharingPickerViewController> open(const std::shared_ptr<RLYItem>& item,
                                                         std::function<void(bool)> answer = {})
    {
        picker = STWSharingPickerViewController::showForItem(item, kFrom, presenting, std::move(answer));
        settle();
        return picker;
    }
    static void tap(const ui::View& view)
    {
        ui::Screen::main().tap(centreOf(view));
        settle();
    }
    static void setFavourites(int type, const QStringList& leastRecentFirst)
    {
        QVariantMap favourites;
        for (int i = 0; i < leastRecentFirst.size(); ++i)
            favourites.insert(leastRecentFirst[i], i - 100); // all before the next share's number
        RLY::setFavorites(favourites, type);
    }
    // The picker's sheet on screen.
    ui::Rect sheetOnScreen() const
    {
        auto popup = picker->popupView();
        return popup->convertRectToView(popup->bounds(), nullptr);
    }

    static inline const ui::Rect kFrom{262, 20, 44, 44};
    std::shared_ptr<ui::ViewController> presenting;
    std::shared_ptr<STWSharingPickerViewController> picker;
};

const QStringList kSevenFavourites{"RLYFakeMail",      "RLYFakeLink",  "RLYFakeBrowser",  "RLYFakeReport",
                                   "RLYFakeBookmarks", "RLYFakeNotes", "RLYFakeReadLater"};

// ---- the tiles ----

struct TileCase {
    const char* name;
    int shareType;
    QStringList favourites; // of the item's type, least recent first
    QStringList urlFavourites; // when the item is not a link: the link's favourites, which must not show
    QVariantMap excluded;
    bool sendToFriend;
    QStringList people; // recent people, oldest first
    QStringList tiles;
};

void PrintTo(const TileCase& c, std::ostream* os)
{
    *os << c.name;
}

class SharePickerTiles : public SharePickerTest, public ::testing::WithParamInterface<TileCase> {};

TEST_P(SharePickerTiles, FollowTheFavouritesOfTheItemsTypeAtMostSixWithoutGaps)
{
    const TileCase c = GetParam();
    g_sendToFriendOn = c.sendToFriend;
    if (!c.excluded.isEmpty())
        UserDefaults::standardUserDefaults().setObject(c.excluded, QStringLiteral("RLYExcluded"));
    setFavourites(c.shareType, c.favourites);
    if (!c.urlFavourites.isEmpty())
        setFavourites(RLYItem::ShareTypeURL, c.urlFavourites);
    for (const QString& name : c.people)
        STWContact::addRecentPerson(std::make_shared<STWManualContact>(name, name.toLower() + "@example.com"));
    auto item = link();
    item->setShareType(c.shareType);

    ASSERT_TRUE(open(item));
    QStringList objects;
    for (const auto& object : picker->cellObjects())
        objects << nameOf(object);
    EXPECT_EQ(objects, c.tiles);

    // One tile per object, in order, each at its place of the grid, in the sheet's content.
    ASSERT_EQ(picker->cells().size(), size_t(c.tiles.size()));
    for (size_t i = 0; i < picker->cells().size(); ++i) {
        const auto& cell = picker->cells()[i];
        EXPECT_EQ(nameOf(*cell), c.tiles[int(i)]);
        EXPECT_EQ(cell->frame().origin, picker->frameOriginForCellAtIndex(int(i))) << "tile " << i;
        EXPECT_EQ(cell->frame().size, ui::Size(106, 100));
        EXPECT_TRUE(cell->isDescendantOf(picker->contentView().get()));
        EXPECT_FALSE(cell->label()->text().isEmpty()) << "tile " << i << " has no title";
        EXPECT_TRUE(cell->imageView()->image()) << "tile " << i << " has no icon";
    }
    if (!picker->cells().empty()) {
        EXPECT_EQ(picker->cells().front()->frame().origin, ui::Point(7, 22));
    }
    // More and Cancel whatever the tiles.
    EXPECT_TRUE(picker->moreButtonItem()->button()->isDescendantOf(picker->contentView().get()));
    EXPECT_TRUE(picker->cancelButtonItem()->button()->isDescendantOf(picker->contentView().get()));
}

INSTANTIATE_TEST_SUITE_P(
    Picker, SharePickerTiles,
    ::testing::Values(
        TileCase{"noFavourites", RLYItem::ShareTypeURL, {}, {}, {}, false, {}, {}},
        TileCase{"sevenFavourites", RLYItem::ShareTypeURL, kSevenFavourites, {}, {}, false, {},
                 {"RLYFakeReadLater", "RLYFakeNotes", "RLYFakeBookmarks", "RLYFakeReport", "RLYFakeBrowser",
                  "RLYFakeLink"}},
        // Switched off, of another type, unable to share, unknown, or the send-to-friend sharer this build
        // cannot make: left out, and the next usable one takes the place.
        TileCase{"unusableFavouritesSkipped", RLYItem::ShareTypeURL,
                 {"RLYFakeMail", "RLYFakePictures", "RLYFakeRetired", "RLYNoSuchSharer", "RLYFakeLink",
                  "RLYSendToFriend", "RLYFakeBrowser"},
                 {}, {{"RLYFakeLink", "1"}}, false, {},
                 {"RLYFakeBrowser", "RLYFakeMail"}},
        // A picture: its own favourites, and only the sharers that take pictures; the link's favourites stay out.
        TileCase{"imageItem", RLYItem::ShareTypeImage, {"RLYFakePictures", "RLYFakeBrowser"}, kSevenFavourites, {},
                 false, {}, {"RLYFakePictures"}},
        TileCase{"sendToFriendAndTwoOfThreePeople", RLYItem::ShareTypeURL, kSevenFavourites, {}, {}, true,
                 {"Ada Oldest", "Bo Middle", "Cy Newest"},
                 {"RLYSendToFriend", "person:Cy Newest", "person:Bo Middle", "RLYFakeReadLater", "RLYFakeNotes",
                  "RLYFakeBookmarks"}},
        TileCase{"sendToFriendWithoutPeople", RLYItem::ShareTypeURL, kSevenFavourites, {}, {}, true, {},
                 {"RLYSendToFriend", "RLYFakeReadLater", "RLYFakeNotes", "RLYFakeBookmarks", "RLYFakeReport",
                  "RLYFakeBrowser"}}),
    [](const ::testing::TestParamInfo<TileCase>& info) { return std::string(info.param.name); });

TEST_F(SharePickerTest, TilesLookLikeTheirSharerAndATitleBreaksAfterTheAtSign)
{
    g_sendToFriendOn = true;
    setFavourites(RLYItem::ShareTypeURL, {"RLYFakeMail"});
    STWContact::addRecentPerson(std::make_shared<STWManualContact>(QString(), QStringLiteral("ada@example.com")));
    ASSERT_TRUE(open(link()));
    ASSERT_EQ(picker->cells().size(), 3u);
    auto friendTile = picker->cells()[0];
    auto person = std::dynamic_pointer_cast<STWSharingPickerPersonCell>(picker->cells()[1]);
    auto mail = picker->cells()[2];
    ASSERT_TRUE(person);
    EXPECT_EQ(friendTile->imageView()->layer().cornerRadius(), 29) << "sending to a friend is round";
    EXPECT_EQ(mail->imageView()->layer().cornerRadius(), 5);
    EXPECT_EQ(mail->label()->text(), "Email");
    EXPECT_EQ(mail->accessibilityLabel(), "Email");
    EXPECT_TRUE(mail->isAccessibilityElement());
    // A typed address is its own name: it breaks after the at sign; no picture keeps the plain figure.
    EXPECT_EQ(person->label()->text(), "ada@\nexample.com");
    EXPECT_EQ(person->accessibilityLabel(), "ada@example.com");
    ASSERT_TRUE(person->imageView()->image());
    EXPECT_EQ(person->imageView()->image()->qimage(),
              MGNImage::resource(QStringLiteral("ShareRecents_PlainAvatar"))->qimage());
    EXPECT_EQ(person->imageView()->layer().cornerRadius(), 29);

    // Held down, the icon darkens and the title takes the highlighted colour; let go, both come back.
    mail->setHighlighted(true);
    EXPECT_EQ(mail->imageView()->subviews().size(), 1u);
    EXPECT_TRUE(mail->label()->isHighlighted());
    EXPECT_EQ(mail->label()->text(), "Email");
    mail->setHighlighted(false);
    EXPECT_TRUE(mail->imageView()->subviews().empty());
    EXPECT_FALSE(mail->label()->isHighlighted());
}

// ---- frames ----

struct FrameCase {
    const char* name;
    bool tablet;
    bool landscape;
    bool turnFirst; // turned before the picker opens, else while it shows
    double height;
    ui::Rect more;
    ui::Rect cancel;
};

void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class SharePickerFrames : public SharePickerTest, public ::testing::WithParamInterface<FrameCase> {
protected:
    void SetUp() override {}
};

TEST_P(SharePickerFrames, FollowTheDeviceAndTheOrientation)
{
    const FrameCase c = GetParam();
    start(c.tablet, tables::Theme::Light);
    setFavourites(RLYItem::ShareTypeURL, kSevenFavourites);
    auto turn = [] {
        ui::Device::current().setOrientation(ui::DeviceOrientation::LandscapeLeft);
        settle();
        ASSERT_TRUE(ui::isLandscape(ui::Screen::main().statusBarOrientation())) << "the screen did not turn";
    };
    if (c.landscape && c.turnFirst)
        turn();
    ASSERT_TRUE(open(link()));
    std::vector<ui::Rect> tiles;
    for (const auto& cell : picker->cells())
        tiles.push_back(cell->frame());
    if (c.landscape && !c.turnFirst)
        turn();
    EXPECT_DOUBLE_EQ(picker->popupHeight(), c.height);
    EXPECT_EQ(picker->moreButtonFrame(), c.more);
    EXPECT_EQ(picker->cancelButtonFrame(), c.cancel);
    // The buttons stand where the frames say, and the tiles keep their places.
    EXPECT_EQ(picker->moreButtonItem()->button()->frame(), c.more);
    EXPECT_EQ(bool(picker->cancelButtonItem()), !c.tablet);
    if (picker->cancelButtonItem()) {
        EXPECT_EQ(picker->cancelButtonItem()->button()->frame(), c.cancel);
    }
    for (size_t i = 0; i < tiles.size(); ++i)
        EXPECT_EQ(picker->cells()[i]->frame(), tiles[i]);

    const ui::Rect sheet = sheetOnScreen();
    EXPECT_DOUBLE_EQ(sheet.height(), c.height);
    if (c.tablet) {
        // In a popover pointing at the tapped rectangle, with no shade.
        auto popover = picker->popover();
        ASSERT_TRUE(popover);
        EXPECT_TRUE(picker->view()->isDescendantOf(popover.get()));
        EXPECT_EQ(popover->presentationRect(), presenting->view()->convertRectToView(kFrom, popover->superview().get()));
        EXPECT_FALSE(picker->backgroundView());
        EXPECT_GE(sheet.minY(), kFrom.maxY()) << "the popover stands below the rectangle it points at";
    } else {
        // At the bottom edge, over a shade that covers the screen.
        const ui::Size screen = ui::Screen::main().bounds().size;
        EXPECT_DOUBLE_EQ(sheet.maxY(), screen.height);
        EXPECT_DOUBLE_EQ(sheet.midX(), screen.width / 2);
        const ui::Rect shade = picker->backgroundView()->convertRectToView(picker->backgroundView()->bounds(), nullptr);
        EXPECT_EQ(shade.size, screen);
        // The buttons take touches where they are drawn.
        EXPECT_EQ(picker->moreButtonItem()->button()->window(), window) << "the buttons are on screen";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Picker, SharePickerFrames,
    ::testing::Values(FrameCase{"phonePortrait", false, false, false, 350, {28, 228, 262, 54}, {28, 283, 262, 54}},
                      FrameCase{"phoneTurnedToLandscape", false, true, false, 296, {177, 229, 121, 54},
                                {28, 229, 121, 54}},
                      FrameCase{"phoneOpenedInLandscape", false, true, true, 296, {177, 229, 121, 54},
                                {28, 229, 121, 54}},
                      FrameCase{"tablet", true, false, false, 297, {28, 230, 262, 54}, {}}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// ---- choices ----

TEST_F(SharePickerTest, ATileStartsItsSharerWithTheItemAndThePickerGoes)
{
    setFavourites(RLYItem::ShareTypeURL, kSevenFavourites);
    auto item = link();
    std::vector<bool> answers;
    ASSERT_TRUE(open(item, [&answers](bool sent) { answers.push_back(sent); }));
    CancelRecorder cancels;
    ASSERT_GE(picker->cells().size(), 2u);
    // Once in, a screen reader starts on the first tile.
    ASSERT_FALSE(Accessibility::recordedPosts().isEmpty());
    EXPECT_EQ(Accessibility::recordedPosts().last().kind, Accessibility::Kind::ScreenChanged);
    EXPECT_EQ(Accessibility::recordedPosts().last().argument, static_cast<const void*>(picker->cells()[0].get()));
    auto notes = picker->cells()[1];
    ASSERT_EQ(nameOf(*notes), "RLYFakeNotes");

    tap(*notes);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_FALSE(picker->view()->superview());
    EXPECT_TRUE(cancels.objects.empty()) << "a choice is not a cancel";
    auto running = RLYSharer::runningShares();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running.front()->sharerId(), "RLYFakeNotes");
    EXPECT_EQ(running.front()->item(), item) << "the sharer shares the picker's own item";
    EXPECT_EQ(RLY::favoriteSharersForType(RLYItem::ShareTypeURL).last(), "RLYFakeNotes");

    // Taps on the going picker start nothing more.
    picker->cellTapped(*picker->cells()[0]);
    EXPECT_EQ(RLYSharer::runningShares().size(), 1u);

    clock->advance(1);
    settle();
    EXPECT_TRUE(answers.empty()) << "answered before the share ended";
    running.front()->sendDidFinish();
    EXPECT_EQ(answers, std::vector<bool>{true});
}

TEST_F(SharePickerTest, APersonsTileSendsToThatPersonAndTheFriendTileToNobodyYet)
{
    g_sendToFriendOn = true;
    auto ada = std::make_shared<STWManualContact>(QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com"));
    STWContact::addRecentPerson(ada);

    auto item = link();
    ASSERT_TRUE(open(item));
    ASSERT_EQ(picker->cells().size(), 2u);
    tap(*picker->cells()[1]);
    auto running = RLYSharer::runningShares();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running.front()->sharerId(), kSendToFriend);
    EXPECT_EQ(running.front()->item(), item);
    const QVariantList people = item->customValueForKey(QStringLiteral("STWPeople")).toList();
    ASSERT_EQ(people.size(), 1);
    auto chosen = STWPerson::decode(people.front());
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->isEqual(*ada));
    sharing_test::endRunningShares();

    auto other = link(QStringLiteral("Another page"));
    ASSERT_TRUE(open(other));
    tap(*picker->cells()[0]);
    running = RLYSharer::runningShares();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running.front()->sharerId(), kSendToFriend);
    EXPECT_FALSE(other->customValueForKey(QStringLiteral("STWPeople")).isValid()) << "nobody chosen yet";
    sharing_test::endRunningShares(); // the composers are not what this test is about
}

TEST_F(SharePickerTest, MoreOpensTheFullMenuWithTheItemWhoseCloseAnswersFalseOnce)
{
    setFavourites(RLYItem::ShareTypeURL, {"RLYFakeMail"});
    auto item = link();
    std::vector<bool> answers;
    ASSERT_TRUE(open(item, [&answers](bool sent) { answers.push_back(sent); }));
    CancelRecorder cancels;

    tap(*picker->moreButtonItem()->button());
    EXPECT_FALSE(picker->isVisible());
    auto menu = shownMenu();
    ASSERT_TRUE(menu) << "More opens the full menu";
    EXPECT_EQ(menu->item(), item);
    EXPECT_TRUE(cancels.objects.empty()) << "More is not a cancel";
    EXPECT_TRUE(answers.empty());

    auto close = menu->topToolbar()->buttonByName(QStringLiteral("close"));
    ASSERT_TRUE(close);
    tap(*close);
    settle();
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(answers, std::vector<bool>{false});
}

struct CancelCase {
    const char* name;
    bool tablet;
};

void PrintTo(const CancelCase& c, std::ostream* os)
{
    *os << c.name;
}

class SharePickerCancel : public SharePickerTest, public ::testing::WithParamInterface<CancelCase> {
protected:
    void SetUp() override {}
};

// Phones: the Cancel button. Tablets: a tap outside the popover.
TEST_P(SharePickerCancel, EndsTheShareCancelledOnceAndAnswersOnlyItsOwnItem)
{
    start(GetParam().tablet, tables::Theme::Light);
    setFavourites(RLYItem::ShareTypeURL, {"RLYFakeMail"});
    CancelRecorder cancels;
    std::vector<bool> answers, otherAnswers;
    RLYShareMenu::answerWithOutcomeOf(link(QStringLiteral("Another page")),
                                      [&otherAnswers](bool sent) { otherAnswers.push_back(sent); });
    auto item = link();
    ASSERT_TRUE(open(item, [&answers](bool sent) { answers.push_back(sent); }));

    if (GetParam().tablet) {
        ASSERT_FALSE(picker->cancelButtonItem());
        ui::Screen::main().tap(ui::Point(40, 900));
        settle();
    } else {
        tap(*picker->cancelButtonItem()->button());
    }
    EXPECT_FALSE(picker->isVisible());
    ASSERT_EQ(cancels.objects.size(), 1u);
    EXPECT_EQ(cancels.objects.front(), static_cast<const STWSharingPickerViewController*>(picker.get()));
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_TRUE(otherAnswers.empty());
    EXPECT_TRUE(RLYSharer::runningShares().empty());
    picker->cancel();
    EXPECT_EQ(cancels.objects.size(), 1u);
    EXPECT_EQ(answers.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Picker, SharePickerCancel,
                         ::testing::Values(CancelCase{"phone", false}, CancelCase{"tablet", true}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// The reader and the list page keep no hold on the picker they open: in a tablet's popover it lives on its own
// until a choice or a tap outside, and goes after.
TEST_F(SharePickerTest, InATabletsPopoverThePickerLivesUntilItsChoiceWithNoOtherHold)
{
    start(true, tables::Theme::Light);
    setFavourites(RLYItem::ShareTypeURL, {"RLYFakeMail", "RLYFakeLink"});
    auto item = link();
    std::weak_ptr<STWSharingPickerViewController> weak =
        STWSharingPickerViewController::showForItem(item, kFrom, presenting, nullptr);
    settle();
    ASSERT_FALSE(weak.expired()) << "the picker went while its popover shows";
    auto tile = weak.lock()->cells().front();
    tap(*tile);
    ASSERT_EQ(RLYSharer::runningShares().size(), 1u);
    EXPECT_EQ(RLYSharer::runningShares().front()->sharerId(), "RLYFakeLink");
    EXPECT_EQ(RLYSharer::runningShares().front()->item(), item);
    RLYSharer::runningShares().front()->sendDidFinish(); // the service answered
    settle();
    EXPECT_TRUE(weak.expired()) << "the picker stays after its choice";

    // Closed by a tap outside: cancelled, and gone.
    CancelRecorder cancels;
    weak = STWSharingPickerViewController::showForItem(link(), kFrom, presenting, nullptr);
    settle();
    ASSERT_FALSE(weak.expired());
    ui::Screen::main().tap(ui::Point(40, 900));
    settle();
    EXPECT_EQ(cancels.objects.size(), 1u);
    EXPECT_TRUE(weak.expired());
}

// ---- reference images ----

struct LookCase {
    const char* name;
    bool tablet;
    bool landscape;
    tables::Theme theme;
};

void PrintTo(const LookCase& c, std::ostream* os)
{
    *os << c.name;
}

class SharePickerLook : public SharePickerTest, public ::testing::WithParamInterface<LookCase> {
protected:
    void SetUp() override {}
};

TEST_P(SharePickerLook, MatchesTheStoredScreen)
{
    const LookCase c = GetParam();
    start(c.tablet, c.theme);
    setFavourites(RLYItem::ShareTypeURL, {"RLYFakeReport", "RLYFakeBrowser", "RLYFakeMail", "RLYFakeLink"});
    if (c.landscape) {
        ui::Device::current().setOrientation(ui::DeviceOrientation::LandscapeLeft);
        settle();
    }
    ASSERT_TRUE(open(link()));
    settle();
    reference::compareWithReference(QStringLiteral(STW_TEST_SOURCE_DIR "/sharing/ui/reference"),
                                    QStringLiteral("share-picker-%1-%2").arg(c.name, tables::themeName(c.theme)),
                                    tables::snapshot(), QStringLiteral("stw-sharing-"));
}

INSTANTIATE_TEST_SUITE_P(Picker, SharePickerLook,
                         ::testing::Values(LookCase{"phone", false, false, tables::Theme::Light},
                                           LookCase{"phone", false, false, tables::Theme::Dark},
                                           LookCase{"phone-landscape", false, true, tables::Theme::Light},
                                           LookCase{"phone-landscape", false, true, tables::Theme::Dark},
                                           LookCase{"tablet", true, false, tables::Theme::Light},
                                           LookCase{"tablet", true, false, tables::Theme::Dark}),
                         [](const ::testing::TestParamInfo<LookCase>& info) {
                             QString name = QString::fromLatin1(info.param.name).replace('-', '_');
                             return (name + "_" + tables::themeName(info.param.theme)).toStdString();
                         });

} // namespace
} // namespace share_picker_test
