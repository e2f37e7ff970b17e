// Paging mode and page transitions: the swipe recogniser's tolerances (a table of first moves and travels), the
// article turned into pages by a swipe in the real engine, paged with swipes and handed back to scrolling at its
// first page (with the toasts and the fast-scroll bar hidden meanwhile), the page slide in both directions, and
// a reference image of paging mode.
#include "ReaderGestures.h"
#include "ReaderTestSupport.h"

#include "reader/MGNHorizontalGestureRecognizer.h"
#include "reader/Scrollbar.h"

#include "data/extras/DefaultsHelpers.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"
#include "screens/MGNToast.h"
#include "support/ui/ReferenceImage.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <cmath>

namespace {

using readertest::ReaderScreen;

struct SwipeCase {
    const char* name;
    bool paging;
    double firstMoveDegrees; // direction of the first move (0 right, 180 left)
    double travel;           // horizontal travel at the last move, signed
    int moves;               // moves after the first
    bool horizontal;
    int swipes;              // swipes reported (left negative, right positive)
};

class HorizontalSwipes : public ::testing::TestWithParam<SwipeCase> {};

// The first move decides the direction; a later move past the distance reports one swipe.
TEST_P(HorizontalSwipes, FollowTheTolerances)
{
    const SwipeCase c = GetParam();
    ui::Device::configure(ui::Device::Kind::Phone, 1);
    auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    auto host = std::make_shared<ui::View>(window->bounds());
    window->addSubview(host);
    window->makeKeyAndVisible();
    auto recognizer = std::make_shared<MGNHorizontalGestureRecognizer>();
    recognizer->setHorizontalMode(c.paging);
    recognizer->delegateView = [view = host.get()]() -> ui::View* { return view; }; // the host owns its recognizer
    std::vector<bool> directions;
    int swipes = 0;
    recognizer->horizontalGestureIsHorizontal = [&](bool h) { directions.push_back(h); };
    recognizer->swipedLeft = [&] { --swipes; };
    recognizer->swipedRight = [&] { ++swipes; };
    host->addGestureRecognizer(recognizer);

    auto& screen = ui::Screen::main();
    const ui::Point start(160, 240);
    const int id = screen.touchDown(start);
    const double a = c.firstMoveDegrees * M_PI / 180;
    screen.touchMove(id, ui::Point(start.x + 10 * std::cos(a), start.y + 10 * std::sin(a)));
    for (int i = 1; i <= c.moves; ++i)
        screen.touchMove(id, ui::Point(start.x + c.travel * i / c.moves, start.y + 12));
    screen.touchUp(id, ui::Point(start.x + c.travel, start.y + 12));
    test::runEventsFor(20);

    ASSERT_EQ(directions.size(), 1u);
    EXPECT_EQ(directions[0], c.horizontal);
    EXPECT_EQ(swipes, c.swipes);
    EXPECT_DOUBLE_EQ(recognizer->startPoint().x, 0); // reset after the touch
    window->setHidden(true);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HorizontalSwipes,
    ::testing::Values(SwipeCase{"short69", false, 0, 69, 1, true, 0}, SwipeCase{"long71", false, 0, 71, 1, true, 1},
                      SwipeCase{"leftward", false, 180, -120, 3, true, -1},
                      SwipeCase{"steep20", false, 20, 300, 5, false, 0},
                      SwipeCase{"edge17", false, 17.4, 200, 3, false, 0},
                      SwipeCase{"edge163", false, 163.4, -200, 3, false, 0},
                      SwipeCase{"edge164", false, 164.4, -200, 3, true, -1},
                      SwipeCase{"pagingSteep60", true, 60, 16, 1, true, 1},
                      SwipeCase{"pagingShort15", true, 0, 15, 1, true, 0},
                      SwipeCase{"onlyOnePerTouch", true, 0, 400, 12, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

class ReaderPaging : public readertest::ReaderArticleTest {
protected:
    void SetUp() override
    {
        readertest::ReaderArticleTest::SetUp();
        setDefault("pageFlipping", true);
    }
    void TearDown() override
    {
        setDefault("pageFlipping", QVariant());
        readertest::ReaderArticleTest::TearDown();
    }

    bool openArticle(ReaderScreen& screen, qint64 uniqueId)
    {
        return readertest::openSavedArticle(screen, uniqueId, readertest::fixtureBytes("long.html"));
    }

    static QVariantMap pageState(ReaderScreen& screen) { return readertest::articleState(screen); }

    // A finger swiping across the middle of the page.
    static void swipe(Reader& reader, bool left)
    {
        const ui::Rect b = reader.view()->bounds();
        const ui::Point from(left ? b.width() * 0.8 : b.width() * 0.2, b.height() / 2);
        const ui::Point to(left ? b.width() * 0.2 : b.width() * 0.8, b.height() / 2);
        readertest::drag(from, to, 8);
    }

    static QString toastText()
    {
        auto toast = MGNToast::existingToast();
        return toast ? toast->messageLabel()->text() : QString();
    }
};

// A swipe turns the article into pages (frozen while it lays out, the fast-scroll bar hidden); swipes page
// forward and back; a swipe back on the first page hands the article back to scrolling.
TEST_F(ReaderPaging, SwipesPageTheArticleAndHandOffAtTheFirstPage)
{
    ReaderScreen screen(false);
    ASSERT_TRUE(openArticle(screen, 601));
    auto reader = screen.reader();
    ASSERT_TRUE(reader->paging().horizontalGesture() && reader->paging().horizontalGesture()->isEnabled());
    ASSERT_TRUE(reader->fastScroll().scrollbar() && !reader->fastScroll().scrollbar()->isHidden());

    swipe(*reader, true);
    ASSERT_TRUE(test::waitUntil([&] { return reader->paging().isPaging() && pageState(screen).value("paging").toBool(); }, 10000));
    EXPECT_EQ(toastText(), "Page Flipping On");
    EXPECT_TRUE(reader->paging().horizontalGesture()->horizontalMode());
    EXPECT_TRUE(reader->fastScroll().scrollbar()->isHidden());
    ASSERT_TRUE(test::waitUntil([&] { return !reader->paging().frozenView(); }, 5000)) << "the page stayed covered";
    ASSERT_GT(pageState(screen).value("pages").toInt(), 2);
    EXPECT_EQ(pageState(screen).value("page").toInt(), 0);

    swipe(*reader, true);
    ASSERT_TRUE(test::waitUntil([&] { return pageState(screen).value("page").toInt() == 1; }, 5000));
    swipe(*reader, true);
    ASSERT_TRUE(test::waitUntil([&] { return pageState(screen).value("page").toInt() == 2; }, 5000));
    swipe(*reader, false);
    ASSERT_TRUE(test::waitUntil([&] { return pageState(screen).value("page").toInt() == 1; }, 5000));
    swipe(*reader, false);
    ASSERT_TRUE(test::waitUntil([&] { return pageState(screen).value("page").toInt() == 0; }, 5000));

    swipe(*reader, false);
    ASSERT_TRUE(test::waitUntil([&] { return !reader->paging().isPaging() && !pageState(screen).value("paging").toBool(); }, 5000));
    EXPECT_EQ(toastText(), "Page Flipping Off");
    EXPECT_FALSE(reader->fastScroll().scrollbar()->isHidden());
}

// The page froze for a page turn and another article opens before it unfreezes: the new article is not left
// under the old page's snapshot.
TEST_F(ReaderPaging, ALoadDuringAFreezeTakesTheSnapshotAway)
{
    ReaderScreen screen(false);
    ASSERT_TRUE(openArticle(screen, 604));
    auto reader = screen.reader();
    screen.js("location.href = 'ismgn:FREEZE'; 'sent'");
    ASSERT_TRUE(test::waitUntil([&] { return reader->paging().frozenView() != nullptr; }, 5000));
    const auto snapshot = reader->paging().frozenView();
    ASSERT_TRUE(openArticle(screen, 605));
    EXPECT_FALSE(reader->paging().frozenView());
    EXPECT_FALSE(snapshot->superview());
}

// With page flipping off in the settings, swipes do nothing.
TEST_F(ReaderPaging, SwipesDoNothingWithPageFlippingOff)
{
    setDefault("pageFlipping", false);
    ReaderScreen screen(false);
    ASSERT_TRUE(openArticle(screen, 602));
    auto reader = screen.reader();
    swipe(*reader, true);
    test::runEventsFor(800);
    EXPECT_FALSE(reader->paging().isPaging());
    EXPECT_FALSE(pageState(screen).value("paging").toBool());
}

class ReaderPageSlide : public ReaderPaging, public ::testing::WithParamInterface<bool> {};

// Forward, the new page enters from the right while the snapshot of the old one leaves to the left; backwards
// the opposite. The snapshot is gone when the slide ends.
TEST_P(ReaderPageSlide, NewPageEntersFromTheSideOfTheDirection)
{
    const bool forward = GetParam();
    ReaderScreen screen(false);
    ASSERT_TRUE(openArticle(screen, 603));
    auto reader = screen.reader();
    auto root = reader->view();
    auto snapshots = [&] {
        std::vector<std::shared_ptr<ui::ImageView>> out;
        for (const auto& v : root->subviews())
            if (auto image = std::dynamic_pointer_cast<ui::ImageView>(v); image && image != reader->styles().textBg())
                out.push_back(image);
        return out;
    };
    const size_t before = snapshots().size();
    const double width = reader->webView()->frame().width();
    double xAtLoad = 0;
    bool loaded = false;
    reader->paging().animateNext([&] { loaded = true; xAtLoad = reader->webView()->frame().origin.x; }, forward);
    ASSERT_TRUE(loaded);
    EXPECT_DOUBLE_EQ(xAtLoad, forward ? width : -width);
    auto shots = snapshots();
    ASSERT_EQ(shots.size(), before + 1);
    auto shot = shots.back();
    // The slide runs to its end: the snapshot on the far side, the page back in place, then the snapshot goes.
    ASSERT_TRUE(test::waitUntil([&] { return !shot->superview(); }, 5000));
    EXPECT_DOUBLE_EQ(shot->frame().origin.x, forward ? -width : width);
    EXPECT_DOUBLE_EQ(reader->webView()->frame().origin.x, 0);
    EXPECT_EQ(snapshots().size(), before);
}

INSTANTIATE_TEST_SUITE_P(Directions, ReaderPageSlide, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("forward") : std::string("back"); });

// Paging mode on a phone: one page of the article, the bars around it.
TEST_F(ReaderPaging, PagingModeMatchesReferenceImage)
{
    ReaderScreen screen(false);
    ASSERT_TRUE(openArticle(screen, 604));
    auto reader = screen.reader();
    screen.js("document.fonts.ready.then(function () { window.stwFonts = true; }); 'ok'");
    test::waitUntil([&] { return screen.js("String(window.stwFonts)") == "true"; }, 8000);
    swipe(*reader, true);
    ASSERT_TRUE(test::waitUntil([&] { return reader->paging().isPaging() && !reader->paging().frozenView(); }, 10000));
    swipe(*reader, true);
    ASSERT_TRUE(test::waitUntil([&] { return pageState(screen).value("page").toInt() == 1; }, 5000));
    // The toast has faded before the picture.
    test::waitUntil([] { return !MGNToast::existingToast(); }, 5000);
    uitest::expectMatchesReference(readertest::withStatusBar(uitest::settledScreenshot()),
                                   QStringLiteral("reader/reference"), QStringLiteral("paging_phone"));
}

} // namespace
