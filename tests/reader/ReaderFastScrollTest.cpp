// The fast-scroll bar over an article in the real engine: a held press reveals it and a drag to the middle of
// the bar lands the page in its middle; a quick swipe over the strip never reveals it; the bar fades after the
// finger lifts; an empty page or a bar shorter than its grabber moves nothing (no division by a zero height).
// Reference image of the bar shown on a dark article.
#include "ReaderGestures.h"
#include "ReaderTestSupport.h"

#include "reader/Scrollbar.h"

#include "data/extras/DefaultsHelpers.h"
#include "support/ui/ReferenceImage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using readertest::ReaderScreen;

class ReaderFastScroll : public readertest::ReaderArticleTest {
protected:
    // Three times the long article: a page worth a fast scroll.
    bool openLongArticle(ReaderScreen& screen, qint64 uniqueId)
    {
        const QByteArray text = readertest::fixtureBytes("long.html");
        return readertest::openSavedArticle(screen, uniqueId, text + text + text);
    }

    // A point of the strip on the screen, `fraction` of the way down the visible bar.
    static ui::Point onBar(Scrollbar& bar, double fraction)
    {
        const ui::Rect content = bar.contentView()->frame();
        const ui::Point local(content.origin.x + content.width() / 2, content.origin.y + content.height() * fraction);
        return bar.convertPointToView(local, nullptr);
    }

    static double pageFraction(ReaderScreen& screen)
    {
        return screen.js("String(window.scrollY / (document.documentElement.scrollHeight - innerHeight))").toDouble();
    }
};

// Held for a moment the strip shows the bar; dragging to the middle of the bar scrolls to the middle of the page
// (within 2%); after the lift the bar fades.
TEST_F(ReaderFastScroll, DragToTheMiddleLandsInTheMiddle)
{
    ReaderScreen screen(false);
    ASSERT_TRUE(openLongArticle(screen, 701));
    auto reader = screen.reader();
    auto bar = reader->fastScroll().scrollbar();
    ASSERT_TRUE(bar && !bar->isHidden() && !bar->isShowing());
    ASSERT_GT(screen.js("String(document.documentElement.scrollHeight - innerHeight)").toDouble(), 3000);

    auto& s = ui::Screen::main();
    const ui::Point press = onBar(*bar, 0.15);
    const int id = s.touchDown(press);
    ASSERT_TRUE(test::waitUntil([&] { return bar->isShowing(); }, 5000));
    const ui::Point middle = onBar(*bar, 0.5);
    for (int i = 1; i <= 6; ++i) {
        s.touchMove(id, ui::Point(press.x, press.y + (middle.y - press.y) * i / 6));
        test::runEventsFor(20);
    }
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(pageFraction(screen) - 0.5) <= 0.02; }, 5000))
        << "page at " << pageFraction(screen);
    const ui::Rect grabber = bar->indicator()->frame();
    EXPECT_NEAR(grabber.origin.y + grabber.height() / 2, bar->contentView()->frame().height() / 2, 2);

    // Held, it stays; once lifted it fades within the hide delay.
    test::runEventsFor(2500);
    EXPECT_TRUE(bar->isShowing());
    s.touchUp(id, middle);
    EXPECT_TRUE(test::waitUntil([&] { return !bar->isShowing(); }, 4000));
    EXPECT_NEAR(pageFraction(screen), 0.5, 0.02);
}

// A quick swipe over the strip never reveals the bar.
TEST_F(ReaderFastScroll, QuickSwipeDoesNotRevealTheBar)
{
    ReaderScreen screen(false);
    ASSERT_TRUE(openLongArticle(screen, 702));
    auto bar = screen.reader()->fastScroll().scrollbar();
    readertest::drag(onBar(*bar, 0.7), onBar(*bar, 0.3), 4, true, 10);
    test::runEventsFor(400);
    EXPECT_FALSE(bar->isShowing());
    EXPECT_FALSE(bar->hasBeenShown());
}

// An empty page (content height 0) leaves the grabber where it is, and a bar shorter than the grabber asks for
// no scroll: nothing is divided by a zero or negative height.
TEST_F(ReaderFastScroll, EmptyPageAndShortBarMoveNothing)
{
    ReaderScreen screen(false);
    auto reader = screen.reader();
    reader->view();
    auto bar = std::make_shared<Scrollbar>(ui::Rect(300, 0, 15, 400));
    bar->setDelegate(reader);
    reader->view()->addSubview(bar);
    reader->webView()->scrollView()->setContentSize(ui::Size(320, 0));
    const ui::Rect before = bar->indicator()->frame();
    bar->resizeAndRepositionGrabber(false);
    const ui::Rect after = bar->indicator()->frame();
    EXPECT_TRUE(std::isfinite(after.origin.y) && std::isfinite(after.height()));
    EXPECT_DOUBLE_EQ(after.origin.y, before.origin.y);

    bar->setFrame(ui::Rect(300, 0, 15, 20)); // shorter than the page's indicator
    const ui::Point offset = reader->webView()->scrollView()->contentOffset();
    bar->moveCursorTo(ui::Point(0, 10));
    test::runEventsFor(50);
    EXPECT_TRUE(std::isfinite(bar->indicator()->frame().origin.y));
    EXPECT_EQ(reader->webView()->scrollView()->contentOffset().y, offset.y);
    bar->removeFromSuperview();
}

// The bar held on a dark article: the dark gradient and a white grabber.
TEST_F(ReaderFastScroll, ShownBarMatchesReferenceImage)
{
    setDefault("textStyle", 1);
    ReaderScreen screen(false);
    ASSERT_TRUE(openLongArticle(screen, 703));
    screen.js("document.fonts.ready.then(function () { window.stwFonts = true; }); 'ok'");
    test::waitUntil([&] { return screen.js("String(window.stwFonts)") == "true"; }, 8000);
    auto bar = screen.reader()->fastScroll().scrollbar();
    auto& s = ui::Screen::main();
    const ui::Point press = onBar(*bar, 0.3);
    const int id = s.touchDown(press);
    ASSERT_TRUE(test::waitUntil([&] { return bar->isShowing(); }, 5000));
    EXPECT_EQ(bar->indicatorStyle(), 2);
    s.touchMove(id, onBar(*bar, 0.3));
    const QImage picture = readertest::withStatusBar(uitest::settledScreenshot());
    s.touchUp(id, press);
    uitest::expectMatchesReference(picture, QStringLiteral("reader/reference"), QStringLiteral("fastscroll_phone_dark"));
}

} // namespace
