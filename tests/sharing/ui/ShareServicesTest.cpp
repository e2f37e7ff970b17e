// The services page of the share sheet: its sections ("Recents" over an empty section when there are no
// favourites, the send-to-friend row first without a header, favourites in their order and only those that can
// share the item, empty base sections without header), its own toolbar over the menu's hidden one, a tapped
// service started from the page as the sharing root (given back when the page goes), closing when that share
// finishes but not for a finish elsewhere, the send-to-friend row's opener, and how it looks on a phone (light
// and dark) and a tablet.
#include "ShareChoiceFixtures.h"

#include "screens/MGNToolbar.h"
#include "sharing/ui/STWShareServicesViewController.h"
#include "support/ReferenceImage.h"

#include <gtest/gtest.h>

#include <ostream>

namespace share_services_test {
namespace {

using share_choice_test::centreOf;
using share_choice_test::FakeSharer;

// Registered under the class name RLYSendToFriend, so the row of that name finds a title, an icon
// and a yes to sharing URLs without the real sharer behind it.
class SendToFriendStandIn : public FakeSharer {
public:
    QString sharerTitle() const override { return QStringLiteral("Send to Friend"); }
    QString sharerIconName() const override { return QStringLiteral("SendToFriend"); }
    bool canShareURL() const override { return true; }
};

// Shared setup and gestures for the page tests. start() prepares the sharers, the section list and
// a window, open() presents the page from root, and tapRow() and tapClose() drive it through real
// screen taps, so the tests cover hit testing as well as the page's own logic.
class ShareServicesTest : public share_choice_test::ShareChoiceTest {
protected:
    void SetUp() override { start(false, tables::Theme::Light); }

    // Registration and the section list come before any page is opened, because open() loads the
    // page from them. The look tests call this a second time, after SetUp, to change device and
    // theme.
    void start(bool tablet, tables::Theme theme)
    {
        startSharing(tablet, theme);
        RLYSharer::registerClass<SendToFriendStandIn>(QStringLiteral("RLYSendToFriend"));
        // RLYFakePictures is listed under services, yet no expected row holds it: the page is
        // opened with a link, and a sharer that cannot take the item is dropped from the base
        // sections too.
        writeSharerList({{"popular", {"RLYFakeMail", "RLYFakeLink"}},
                         {"actions", {"RLYFakeBrowser", "RLYFakeReport"}},
                         {"services", {"RLYFakeBookmarks", "RLYFakeNotes", "RLYFakePictures"}}});
        // Favourites are stored outside the fixture, so they are emptied at the start as well as
        // in TearDown. A leftover one would add rows to Recents.
        RLY::setFavorites({}, RLYItem::ShareTypeURL);
        auto navigation = std::make_shared<MGNNavigationController>(std::make_shared<ui::ViewController>());
        navigation->setNavigationBarHidden(true, false);
        window = tables::show(navigation);
        presentSharingFrom(navigation);
    }
    void TearDown() override
    {
        RLY::setFavorites({}, RLYItem::ShareTypeURL);
        share_choice_test::ShareChoiceTest::TearDown();
    }

    // The friend row is chosen before load() and the item is set after it, then root presents the
    // page. The returned pointer keeps the page alive, so a test can still ask isClosed() once it
    // has been dismissed.
    std::shared_ptr<STWShareServicesViewController> open(bool sendToFriendAtTop)
    {
        auto page = std::make_shared<STWShareServicesViewController>();
        page->setShowSendToFriendAtTop(sendToFriendAtTop);
        page->load();
        page->setItem(link());
        root->presentViewController(page, false);
        settle();
        return page;
    }
    // Reads the menu's data rather than its cells, so rows scrolled out of view count as well. A
    // row without a className would show up as an empty string instead of vanishing from the list.
    static QStringList namesIn(const RLYShareMenu& menu, int section)
    {
        QStringList names;
        for (const QVariant& row : menu.tableData().value(section))
            names << row.toMap().value(QStringLiteral("className")).toString();
        return names;
    }
    // Asks the menu the way its table view would. A section without a title becomes "-", which
    // keeps the list as long as the number of sections and tells "no header" from an empty one.
    static QStringList headersOf(RLYShareMenu& menu)
    {
        QStringList headers;
        for (int s = 0; s < menu.numberOfSectionsInTableView(menu.tableView().get()); ++s)
            headers << menu.titleForHeaderInSection(menu.tableView().get(), s).value_or("-");
        return headers;
    }
    // Indexes count the page's own sections: without the friend row section 0 is Recents and
    // section 1 is Popular; with it everything moves down by one. The clock must be advanced by
    // hand, otherwise the tapped share would still be waiting when the test looks at it.
    void tapRow(STWShareServicesViewController& page, int section, int row)
    {
        auto table = page.shareMenu()->tableView();
        ui::Screen::main().tap(centreOf(*table, table->rectForRowAtIndexPath(ui::IndexPath(section, row))));
        settle();
        // A share starts after its pause.
        clock->advance(RLYSharer::kShareDelay);
        settle();
    }
    void tapClose(STWShareServicesViewController& page)
    {
        auto button = page.topToolbar()->buttonByName(QStringLiteral("close"));
        // An ASSERT returns only from this helper, which is why it is void; it stops a missing
        // button from being dereferenced below.
        ASSERT_TRUE(button);
        ui::Screen::main().tap(centreOf(*button, button->bounds()));
        settle();
    }
};

// ---- sections ----

struct ServicesCase {
    // Also used as the suffix of the test's name, so it must be unique in the suite and made of
    // letters and digits.
    const char* name;
    bool sendToFriendAtTop;
    QStringList favourites;  // oldest first
    // One list for each section from top to bottom, empty sections included, since their number is
    // compared too.
    std::vector<QStringList> rows;
    QStringList headers;     // "-": none
};

// Found by googletest through the namespace of ServicesCase, so it has to stay beside the struct;
// failures then show the case's name instead of its raw bytes.
void PrintTo(const ServicesCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShareServicesSections : public ShareServicesTest, public ::testing::WithParamInterface<ServicesCase> {};

TEST_P(ShareServicesSections, PutTheirOwnSectionsBeforeTheMenus)
{
    const ServicesCase& c = GetParam();
    QVariantMap favourites;
    // The number gives the order, not the map, which sorts by key: RLYFakeNotes = 1 and
    // RLYFakeLink = 2 are held with RLYFakeLink first, but Recents must show RLYFakeNotes first.
    for (int i = 0; i < c.favourites.size(); ++i)
        favourites.insert(c.favourites.at(i), i + 1);
    RLY::setFavorites(favourites, RLYItem::ShareTypeURL);
    auto page = open(c.sendToFriendAtTop);
    auto menu = page->shareMenu();
    // The loop visits only the expected sections, so a surplus one would pass unnoticed without
    // this count.
    ASSERT_EQ(menu->tableData().size(), qsizetype(c.rows.size()));
    for (std::size_t s = 0; s < c.rows.size(); ++s)
        EXPECT_EQ(namesIn(*menu, int(s)), c.rows[s]) << s;
    EXPECT_EQ(headersOf(*menu), c.headers);
}

// A favourite is repeated, not moved: RLYFakeNotes stands in Recents and again in Services. In the
// last case four favourites are stored and only the fourth, RLYFakeMail, is left to show.
INSTANTIATE_TEST_SUITE_P(
    Pages, ShareServicesSections,
    ::testing::Values(
        ServicesCase{"NoFavouritesRecentsShowsEmpty", false, {},
                     {{}, {"RLYFakeMail", "RLYFakeLink"}, {"RLYFakeBrowser", "RLYFakeReport"},
                      {"RLYFakeBookmarks", "RLYFakeNotes"}, {}},
                     {"Recents", "Popular", "Actions", "Services", "-"}},
        ServicesCase{"SendToFriendFirstThenRecentsOldestFirst", true, {"RLYFakeNotes", "RLYFakeLink"},
                     {{"RLYSendToFriend"}, {"RLYFakeNotes", "RLYFakeLink"}, {"RLYFakeMail", "RLYFakeLink"},
                      {"RLYFakeBrowser", "RLYFakeReport"}, {"RLYFakeBookmarks", "RLYFakeNotes"}, {}},
                     {"-", "Recents", "Popular", "Actions", "Services", "-"}},
        ServicesCase{"AFavouriteThatCannotShareTheItemIsLeftOut", false,
                     {"RLYFakePictures", "RLYFakeRetired", "RLYNoSuchSharer", "RLYFakeMail"},
                     {{"RLYFakeMail"}, {"RLYFakeMail", "RLYFakeLink"}, {"RLYFakeBrowser", "RLYFakeReport"},
                      {"RLYFakeBookmarks", "RLYFakeNotes"}, {}},
                     {"Recents", "Popular", "Actions", "Services", "-"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the page at work ----

TEST_F(ShareServicesTest, ItsToolbarStandsForTheMenusHiddenOne)
{
    auto page = open(false);
    EXPECT_FALSE(page->isTopToolbarHidden());
    EXPECT_TRUE(page->topToolbar()->buttonByName(QStringLiteral("close")));
    EXPECT_TRUE(page->shareMenu()->isTopToolbarHidden());
    // The inset lets the last rows scroll clear of a band of that height at the bottom of the
    // page.
    EXPECT_DOUBLE_EQ(page->shareMenu()->tableView()->contentInset().bottom, STWShareServicesViewController::kTabBarBand);
}

TEST_F(ShareServicesTest, AServiceStartsFromThePageAndItsFinishClosesIt)
{
    auto page = open(false);
    tapRow(*page, 1, 0);  // Popular: Email
    ASSERT_EQ(FakeSharer::sent.size(), 1u);
    EXPECT_EQ(RLYHelper::currentHelper().rootViewController(), page);
    // The page counts the shares started from it; the one made directly below must not be taken
    // for one of these.
    EXPECT_EQ(page->sharesInFlight(), 1);
    // A share that finishes elsewhere (a replay of the offline queue) leaves the page open.
    auto other = RLYSharer::make(QStringLiteral("RLYFakeLink"));
    other->setItem(link());
    other->beginShare();
    other->sendDidFinish();
    settle();
    EXPECT_FALSE(page->isClosed());
    EXPECT_EQ(root->presentedViewController(), page);
    // Its own share's finish closes it and gives the root back.
    FakeSharer::sent.back()->sendDidFinish();
    // The finish is followed by a settle, so that the dismissal is done before the page and root
    // are examined.
    settle();
    EXPECT_TRUE(page->isClosed());
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(RLYHelper::currentHelper().rootViewController(), root);
}

TEST_F(ShareServicesTest, CloseGivesTheRootBack)
{
    auto page = open(false);
    // Second row of Popular, RLYFakeLink. Cancelling it must leave the page as the sharing root,
    // so that another service could still be started; only the close button hands the root back.
    tapRow(*page, 1, 1);
    ASSERT_EQ(FakeSharer::sent.size(), 1u);
    FakeSharer::sent.back()->sendDidCancel();
    settle();
    EXPECT_FALSE(page->isClosed()) << "a cancelled share leaves the page open";
    EXPECT_EQ(RLYHelper::currentHelper().rootViewController(), page);
    tapClose(*page);
    EXPECT_TRUE(page->isClosed());
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(RLYHelper::currentHelper().rootViewController(), root);
}

TEST_F(ShareServicesTest, TheSendToFriendRowRunsTheSheetsOpener)
{
    auto page = open(true);
    int opened = 0;
    page->setSendToFriendOpener([&] { ++opened; });
    // Makes sure the tap below lands on the friend row and not on a favourite or a base service.
    ASSERT_EQ(namesIn(*page->shareMenu(), 0), QStringList{"RLYSendToFriend"});
    tapRow(*page, 0, 0);
    // The row takes a path of its own: the opener runs once, no sharer sends anything, and the
    // page never becomes the sharing root.
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(FakeSharer::sent.empty());
    EXPECT_EQ(RLYHelper::currentHelper().rootViewController(), root);
}

// ---- looks ----

struct ServicesLook {
    bool tablet;
    tables::Theme theme;
};

class ShareServicesLook : public ShareServicesTest, public ::testing::WithParamInterface<ServicesLook> {};

TEST_P(ShareServicesLook, MatchesTheStoredScreen)
{
    const ServicesLook c = GetParam();
    // Replaces the phone and light theme that SetUp chose. It also empties the favourites, so they
    // have to be set after it.
    start(c.tablet, c.theme);
    RLY::setFavorites({{"RLYFakeNotes", 1}, {"RLYFakeLink", 2}}, RLYItem::ShareTypeURL);
    auto page = open(true);
    // The indicator could otherwise be caught in the picture and make the comparison depend on
    // timing.
    page->shareMenu()->tableView()->setShowsVerticalScrollIndicator(false);
    settle();
    reference::compareWithReference(QStringLiteral(STW_TEST_SOURCE_DIR "/sharing/ui/reference"),
                                    QStringLiteral("share-services-%1-%2")
                                        .arg(c.tablet ? "tablet" : "phone", tables::themeName(c.theme)),
                                    tables::snapshot(), QStringLiteral("stw-sharing-"));
}

INSTANTIATE_TEST_SUITE_P(Pages, ShareServicesLook,
                         ::testing::Values(ServicesLook{false, tables::Theme::Light}, ServicesLook{false, tables::Theme::Dark},
                                           ServicesLook{true, tables::Theme::Light}),
                         [](const auto& info) {
                             // Builds PhoneLight, PhoneDark and TabletLight; a further combination
                             // gets a distinct name by the same rule, but needs a stored picture
                             // too.
                             return std::string(info.param.tablet ? "Tablet" : "Phone") +
                                    (info.param.theme == tables::Theme::Dark ? "Dark" : "Light");
                         });

} // namespace
} // namespace share_services_test
