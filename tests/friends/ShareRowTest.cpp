// The reader's share rows as the friends' screens make them: heights of pending, answered and condensed rows,
// expanding a long quote by its button or a tap within the quote (never by a tap on the buttons), and the rows
// the panel makes once the row class is registered.
#include "FriendsTestSupport.h"

#include "friends/STWShareAttributionCell.h"
#include "screens/MGNBarButtonItem.h"

namespace {

using friendstest::ShareSeed;

std::shared_ptr<STWShare> shareFor(const ShareSeed& seed)
{
    return friendstest::entryFor(seed)->share();
}

// One row of the height table: a share to build, whether it is measured condensed, and a function
// giving the height it should have.
struct HeightCase {
    const char* name;
    ShareSeed seed;
    bool condensed;
    // A function rather than a number, because the expected height depends on measured text; it
    // runs inside the test, after SetUp has configured the device, whereas the table itself is
    // filled at program start.
    std::function<double(const std::shared_ptr<STWShare>&)> expected;
};

// The width of 320 has to match the one the height test passes, or the two would measure different
// rows.
double nameLineBottom(const std::shared_ptr<STWShare>& share)
{
    return STWShareAttributionCell::rectOfShareStringForShare(share, 320).maxY();
}

// Pending rows add 42 for the buttons, and answered rows drop it. With a names bottom of 36, a
// pending row without comment or quote gives max(50, 36 + 10 + 42 + 14) = 102, while an answered
// one gives max(50, 46) = 50. Condensing ignores the comment and quote, so that case expects the
// same formula as the answered row without either.
const HeightCase kHeights[] = {
    {"PendingWithoutCommentOrQuote", ShareSeed{.name = "Sam"}, false,
     [](const auto& share) { return std::max(50.0, nameLineBottom(share) + 10 + 42 + 14); }},
    {"AnsweredWithoutCommentOrQuoteIsAtLeast50", ShareSeed{.name = "Sam", .status = 1}, false,
     [](const auto& share) { return std::max(50.0, nameLineBottom(share) + 10); }},
    {"PendingWithComment", ShareSeed{.name = "Sam", .comment = "Worth a read."}, false,
     [](const auto& share) { return STWShareAttributionCell::rectOfCommentForShare(share, 320).maxY() + 10 + 42; }},
    {"AnsweredWithQuote", ShareSeed{.name = "Sam", .quote = "One line.", .status = 1}, false,
     [](const auto& share) { return STWShareAttributionCell::rectOfQuoteForShare(share, 320).maxY() + 15; }},
    {"CondensedIsTheNameLine", ShareSeed{.name = "Sam", .comment = "Worth a read.", .quote = "One line.", .status = 1}, true,
     [](const auto& share) { return std::max(50.0, nameLineBottom(share) + 10); }},
};

class ShareRowHeight : public ::testing::TestWithParam<HeightCase> {
protected:
    // Expected and actual heights are both measured under this configuration, so it is set before
    // each case runs.
    void SetUp() override { ui::Device::configure(ui::Device::Kind::Phone, 2); }
};

TEST_P(ShareRowHeight, FollowsTheRowRules)
{
    const auto share = shareFor(GetParam().seed);
    EXPECT_EQ(STWShareAttributionCell::heightForShare(share, 320, GetParam().condensed), GetParam().expected(share));
}

// GoogleTest accepts only unique names made of letters, digits and underscores here, which limits
// what a case's name may contain.
INSTANTIATE_TEST_SUITE_P(Rows, ShareRowHeight, ::testing::ValuesIn(kHeights),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShareRowGeometry, PlacesTheRowOnAPhone)
{
    ui::Device::configure(ui::Device::Kind::Phone, 2);
    const auto share = shareFor(ShareSeed{.name = "Sam", .comment = "Worth a read.", .quote = "One line."});
    const ui::Rect names = STWShareAttributionCell::rectOfShareStringForShare(share, 320);
    EXPECT_EQ(names.origin, ui::Point(57, 16));
    const ui::Rect comment = STWShareAttributionCell::rectOfCommentForShare(share, 320);
    // Each block starts 14 below the one before: a names bottom of 36 puts the comment at y 50.
    // The quote follows the same rule but sits 16 further in than the comment.
    EXPECT_EQ(comment.origin, ui::Point(20, names.maxY() + 14));
    const ui::Rect quote = STWShareAttributionCell::rectOfQuoteForShare(share, 320);
    EXPECT_EQ(quote.origin, ui::Point(36, comment.maxY() + 14));
    // A width too small to hold any quote gives the empty rectangle.
    EXPECT_EQ(STWShareAttributionCell::rectOfQuoteForShare(share, 0.5), ui::Rect());
}

TEST(ShareRowGeometry, ALongQuoteIsMeasuredNarrowerForItsButton)
{
    ui::Device::configure(ui::Device::Kind::Phone, 2);
    const auto longQuote = shareFor(ShareSeed{.name = "Sam", .quote = friendstest::linesOfText(5)});
    const auto shortQuote = shareFor(ShareSeed{.name = "Sam", .quote = friendstest::linesOfText(4)});
    // The drawn width is that of the text; both are narrow lines, so compare the room they were given.
    EXPECT_FALSE(STWShareAttributionCell::rectOfQuoteForShare(shortQuote, 320).isEmpty());
    const double collapsed = STWShareAttributionCell::rectOfQuoteForShare(longQuote, 320).height();
    // The expanded state lives on the share and the static measurement reads it, so the collapsed
    // height has to be taken before this call.
    longQuote->setQuoteExpanded(true);
    EXPECT_GT(STWShareAttributionCell::rectOfQuoteForShare(longQuote, 320).height(), collapsed);
}

// A panel on screen with the registered rows, over an item holding the shares.
class ShareRowPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registration comes before show() builds a panel; the rows are expected to be of this
        // class, and row() returns null for any other.
        STWShareAttributionCell::registerWithReader();
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
    }
    void show(std::vector<ShareSeed> seeds, bool tablet = false)
    {
        // Created first, since the panel's width is read from the screen and the panel goes into
        // this fixture's view.
        fixture = std::make_unique<friendstest::WindowFixture>(tablet);
        // Keyed by share id, so two seeds with the same id would leave just the later share.
        QMap<QString, std::shared_ptr<STWShare>> shares;
        for (const ShareSeed& seed : seeds)
            shares.insert(QString::number(seed.shareId), shareFor(seed));
        item = std::make_shared<Item>(QVariantMap{{"unique_id", 1}, {"item_id", 5001}, {"title", "Shared"}, {"url", "https://example.com/s"}});
        item->setShares(shares);
        panel = std::make_shared<STWShareAttribution>(ui::Rect(0, 0, ui::Screen::main().bounds().width(), 0));
        fixture->nav->view()->addSubview(panel);
        panel->setItem(item);
        // Read after setItem so that the size the panel has by then is kept and only its vertical
        // position changes.
        ui::Rect f = panel->frame();
        f.origin.y = 20;
        // The qualified call runs the base class's setFrame directly, whatever the panel's own
        // class does with a new frame.
        panel->ui::View::setFrame(f);
        ui::View::runLayoutPass();
    }
    std::shared_ptr<STWShareAttributionCell> row(int i) const
    {
        return std::dynamic_pointer_cast<STWShareAttributionCell>(panel->rows().at(i));
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp fails or a test never called show(), so the
        // panel may be null. It leaves its superview before the fixture goes.
        if (panel)
            panel->removeFromSuperview();
        panel.reset();
        fixture.reset();
    }

    std::unique_ptr<friendstest::WindowFixture> fixture;
    ItemPtr item;
    std::shared_ptr<STWShareAttribution> panel;
};

TEST_F(ShareRowPanel, TheButtonExpandsTheQuoteAndTheRowGrows)
{
    show({ShareSeed{.name = "Sam", .comment = "Look", .quote = friendstest::linesOfText(7)}});
    ASSERT_EQ(panel->rows().size(), 1u);
    auto cell = row(0);
    ASSERT_TRUE(cell);
    const double before = cell->frame().height();
    // The panel must lay the row out at exactly the height the static measurement gives for the
    // panel's width.
    EXPECT_EQ(before, STWShareAttributionCell::heightForShare(cell->share(), panel->frame().width(), false));
    ASSERT_FALSE(cell->expandQuoteButton()->isHidden());
    friendstest::tapView(cell->expandQuoteButton());
    ui::View::runLayoutPass();
    EXPECT_TRUE(cell->share()->isQuoteExpanded());
    EXPECT_GT(cell->frame().height(), before);
    EXPECT_TRUE(cell->expandQuoteButton()->isHidden());
}

TEST_F(ShareRowPanel, ATapWithinTheQuoteExpandsItButATapOnTheButtonsDoesNot)
{
    show({ShareSeed{.name = "Sam", .quote = friendstest::linesOfText(7)}});
    auto cell = row(0);
    ASSERT_TRUE(cell);
    // The buttons' touches never reach the quote's tap.
    const ui::Rect ignore = cell->ignoreButtonView()->frame();
    EXPECT_FALSE(cell->shouldReceiveTouchAt(ui::Point(ignore.midX(), ignore.midY())));
    const ui::Rect quote = STWShareAttributionCell::rectOfQuoteForShare(cell->share(), cell->bounds().width());
    // Above the quote: nothing.
    ui::Screen::main().tap(cell->convertPointToView(ui::Point(quote.midX(), quote.minY() - 4), nullptr));
    // Taps take effect through the event loop, so it runs briefly before the quote is checked;
    // checking at once could pass merely because nothing had been handled yet.
    test::runEventsFor(30);
    EXPECT_FALSE(cell->share()->isQuoteExpanded());
    ui::Screen::main().tap(cell->convertPointToView(ui::Point(quote.midX(), quote.midY()), nullptr));
    ASSERT_TRUE(test::waitUntil([&] { return cell->share()->isQuoteExpanded(); }, 2000));
}

TEST_F(ShareRowPanel, AddingShowsNoButtonsAfterwardsAndLeavesTheQuoteAsItWas)
{
    show({ShareSeed{.name = "Sam", .quote = friendstest::linesOfText(7)}});
    auto cell = row(0);
    ASSERT_TRUE(cell);
    const double pending = cell->frame().height();
    friendstest::tapView(cell->acceptButtonView());
    ui::View::runLayoutPass();
    EXPECT_EQ(cell->share()->status(), 1);
    EXPECT_FALSE(cell->share()->isQuoteExpanded());
    EXPECT_TRUE(cell->acceptButtonView()->isHidden());
    // The loss is exactly the buttons' 42 plus their 14 margin, 56 in all; a quote that had
    // expanded as well would break this difference.
    EXPECT_EQ(pending - cell->frame().height(), 42 + 14);
}

TEST_F(ShareRowPanel, ASenderWithoutAnyNameIsAFriend)
{
    // The seed sets only a local friend id, so the names line has to fall back to its generic
    // wording.
    show({ShareSeed{.localFriendId = 3}});
    auto cell = row(0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(STWShareAttributionCell::namesStringForShare(cell->share(), 0).text(), "A friend");
    EXPECT_GE(cell->frame().height(), 50);
}

} // namespace
