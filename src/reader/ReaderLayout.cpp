/*
 * Computes how much room the bars and the header take, and keeps the scroll view's insets, its
 * indicators and its offset in line with that. The metrics read the live frames of the toolbar,
 * page bar and header, so `updateScrollInsets` has to run after one of these changes.
 * `setFullscreen` changes the status bar, the insets, the offset and the toolbar, in that order.
 * The scroll callbacks keep the bars aligned, snap the page bar open or shut, and tell the article
 * once when a scroll starts.
 */
#include "reader/ReaderLayout.h"

#include "reader/Reader.h"
#include "reader/ReaderControls.h"
#include "reader/ReaderFastScroll.h"
#include "reader/ReaderHeader.h"
#include "reader/ReaderPositionKeeper.h"
#include "reader/ReaderStyles.h"
#include "reader/ReaderSupport.h"
#include "reader/ReaderWebView.h"
#include "reader/Scrollbar.h"

#include "platform/app/Application.h"
#include "platform/ui/Animation.h"
#include "screens/MGNLoadingIndicator.h"
#include "screens/MGNToolbar.h"

#include <cmath>

using readersupport::isTablet;
using readersupport::literal;

namespace {

// One handler for all readers; when set, it takes over the status bar in `setFullscreen` entirely.
ReaderLayout::StatusBarHandler& statusBarHandler()
{
    static ReaderLayout::StatusBarHandler handler;
    return handler;
}

} // namespace

struct ReaderLayout::Private {
    bool fullscreen = false;
    // Full screen hides the status bar; leaving it puts back the state it had before (a program whose screen
    // has no status bar keeps it hidden).
    bool fullscreenHidStatusBar = false, statusBarHiddenBeforeFullscreen = false;
    // True while the next user scroll is still to be announced to the article; cleared by the
    // announcement and set again when the movement ends.
    bool notifyOnScrollStart = true;
    double lastScrollOffsetY = 0;
    int lastScrollDirection = 0;
};

ReaderLayout::ReaderLayout(Reader& reader) : m_reader(reader), d(std::make_unique<Private>()) {}

ReaderLayout::~ReaderLayout() = default;

void ReaderLayout::setStatusBarHandler(StatusBarHandler handler)
{
    statusBarHandler() = std::move(handler);
}

// ---- metrics and insets -----------------------------------------------------------------------------------------

double ReaderLayout::statusBarSpace() const
{
    if (isTablet() && m_reader.selectedViewType() == 3)
        return 0;
    const ui::Rect f = ui::Application::sharedApplication().statusBarFrame();
    // The shorter side is the height even when the frame is given for a turned screen: 20 by 1024
    // still yields 20.
    return std::min(f.width(), f.height());
}

// The top inset. On a phone, a header of 60, a page bar of 44 and a status bar of 20 give 124, or
// 104 in full screen. Bars count only while they have a superview.
double ReaderLayout::topPadding() const
{
    const auto toolbar = m_reader.controls().toolbar();
    const auto pageBar = m_reader.controls().pageBar();
    const double T = toolbar ? toolbar->frame().height() : 44;
    const double A = m_reader.header().attributionInsetHeight();
    if (isTablet())
        return A + (d->fullscreen ? 0 : statusBarSpace() + ((toolbar && toolbar->superview()) ? T : 0));
    const double P = (pageBar && pageBar->superview()) ? pageBar->frame().height() : 0;
    return A + P + (d->fullscreen ? 0 : statusBarSpace());
}

// The offset at which the header starts right below the bars, with the page bar left out. For the
// phone with a header of 60 and a status bar of 20 this is -80, while `-topPadding()` with a page
// bar of 44 is -124.
double ReaderLayout::zeroY() const
{
    const double A = m_reader.header().attributionInsetHeight();
    if (d->fullscreen)
        return -A;
    return -A - statusBarSpace() - (isTablet() ? 44 : 0);
}

// The offset just past the page bar, taken from the inset currently set: 44 - 124 = -80. It is
// right only once `updateScrollInsets` has run for the present state.
double ReaderLayout::topOfContent() const
{
    const auto pageBar = m_reader.controls().pageBar();
    const double P = pageBar ? pageBar->frame().height() : 0;
    return P - m_reader.webView()->scrollView()->contentInset().top;
}

void ReaderLayout::updateScrollInsets()
{
    auto scroll = m_reader.webView()->scrollView();
    const auto toolbar = m_reader.controls().toolbar();
    ui::EdgeInsets inset = scroll->contentInset();
    inset.top = topPadding();
    inset.bottom = (!isTablet() && !d->fullscreen && toolbar) ? toolbar->frame().height() : 0;
    scroll->setContentInset(inset);
    updateIndicatorInsets();
    const auto loadingBar = m_reader.controls().loadingBar();
    if (!loadingBar)
        return;
    const double A = m_reader.header().attributionInsetHeight();
    if (loadingBar->frame().origin.y != -A) {
        ui::Rect f = loadingBar->frame();
        f.origin.y = -A;
        loadingBar->setFrame(f);
    }
    // The header and the page bar may have been added to the scroll view later and would otherwise
    // lie over the loading bar.
    scroll->bringSubviewToFront(loadingBar);
}

void ReaderLayout::updateIndicatorInsets()
{
    auto web = m_reader.webView();
    auto scroll = web->scrollView();
    const auto toolbar = m_reader.controls().toolbar();
    const auto pageBar = m_reader.controls().pageBar();
    const double B = d->fullscreen ? 0 : statusBarSpace();
    const double P = (pageBar && pageBar->superview()) ? pageBar->frame().height() : 0;
    double top = B + P;
    if (!isTablet()) {
        // The page bar's height cancels out, so out of full screen this is simply the negated
        // offset. With a status bar of 20, an offset of -64 gives 64, and 300 gives -300, which
        // the next line raises to 20. The indicator thus follows the content's top edge until that
        // passes under the status bar.
        top += -P - statusBarSpace() - scroll->contentOffset().y;
        top = std::max(top, B);
    } else if (!d->fullscreen) {
        top += 44;
    }
    const double bottom = (!isTablet() && !d->fullscreen && toolbar) ? toolbar->frame().height() : 0;
    scroll->setScrollIndicatorInsets(ui::EdgeInsets(top, 0, bottom, 0));
    if (const auto bar = m_reader.fastScroll().scrollbar()) {
        const ui::Rect f = bar->frame();
        // The bar covers the same stretch as the indicators: a web view of 600 with insets of 64
        // and 44 leaves it 492.
        bar->setFrame(ui::Rect(f.origin.x, top, f.width(), web->frame().height() - top - bottom));
    }
}

QString ReaderLayout::maxViewHeightScript() const
{
    // Empty unless view type 1 is loading or selected, since the script calls into the article
    // page.
    if (m_reader.viewTypeLoading() != 1 && m_reader.selectedViewType() != 1)
        return QString();
    return QStringLiteral("article.updateMaxViewHeight(%1);")
        .arg(literal(QString::number(m_reader.webView()->frame().height(), 'f', 6)));
}

void ReaderLayout::updateMaxViewHeight()
{
    const QString script = maxViewHeightScript();
    if (!script.isEmpty())
        m_reader.js(script);
}

void ReaderLayout::openTray(bool animated)
{
    if (isTablet() || !m_reader.viewIsVisible())
        return;
    auto scroll = m_reader.webView()->scrollView();
    // Scrolls up only; a page already at or above the open position stays put.
    if (scroll->contentOffset().y > -topPadding())
        scroll->setContentOffset(ui::Point(0, -topPadding()), animated);
}

// ---- full screen --------------------------------------------------------------------------------------------------

bool ReaderLayout::fullscreen() const
{
    return d->fullscreen;
}

void ReaderLayout::setFullscreen(bool f, bool animated)
{
    Reader& r = m_reader;
    if (r.styles().textStylesView())
        return; // the styles panel holds the screen as it is
    // Set before the early return below, so the metrics and the article know the new state even
    // when there are no bars to move yet.
    d->fullscreen = f;
    if (r.viewTypeLoaded() == 1 || r.viewTypeLoading() == 1)
        r.js(QStringLiteral("article.changedFullscreen(%1);").arg(f ? QStringLiteral("true") : QStringLiteral("false")));
    const auto toolbar = r.controls().toolbar();
    // Entering needs a visible reader, but leaving does not, so a reader that is out of sight can
    // still put the status bar back.
    if ((f && !r.viewIsVisible()) || !r.isViewLoaded() || !toolbar)
        return;
    ReaderPositionKeeper& positions = r.positions();
    auto scroll = r.webView()->scrollView();
    if (r.controls().pageBar())
        positions.setPageBarWasOpen(scroll->contentOffset().y < topOfContent());
    // Both are taken before the insets change. If they are equal, the page stood exactly at its
    // top and is moved to the new top. With a status bar of 20 and no header, that is from -20 to
    // 0 on entering.
    const double y0 = scroll->contentOffset().y;
    const double t0 = topOfContent();
    const auto animation = !animated ? ui::StatusBarAnimation::None
                                     : (isTablet() ? ui::StatusBarAnimation::Fade : ui::StatusBarAnimation::Slide);
    ui::Application& app = ui::Application::sharedApplication();
    if (statusBarHandler()) {
        statusBarHandler()(f, animation);
    } else {
        // Remembered only on the first entry; a second call with `f` true would otherwise store
        // the hidden state as the one to restore.
        if (f && !d->fullscreenHidStatusBar) {
            d->statusBarHiddenBeforeFullscreen = app.isStatusBarHidden();
            d->fullscreenHidStatusBar = true;
        }
        if (f || d->fullscreenHidStatusBar)
            app.setStatusBarHidden(f || d->statusBarHiddenBeforeFullscreen, animation);
        if (!f)
            d->fullscreenHidStatusBar = false;
    }
    // Comes after the status bar change, because `statusBarSpace` reads the bar's current frame.
    updateScrollInsets();
    const bool scrollAnimated = animated && !isTablet();
    if (!isTablet() && scroll->contentOffset().y < topOfContent() && !positions.pageBarWasOpen()) {
        scroll->setContentOffset(ui::Point(0, topOfContent()), scrollAnimated);
    } else if (y0 == t0) {
        scroll->setContentOffset(ui::Point(0, topOfContent()), scrollAnimated);
    } else if (!isTablet() && positions.pageBarWasOpen()) {
        scroll->setContentOffset(ui::Point(0, -scroll->contentInset().top), scrollAnimated);
    }
    auto root = r.view();
    auto move = [toolbar, root, f] {
        if (isTablet()) {
            toolbar->setAlpha(f ? 0 : 1);
            return;
        }
        // The shadow sticks out beyond the toolbar, so the bar goes down by that much more. In a
        // view 568 high, a toolbar of 44 with a shadow of 4 moves from 524 to 572.
        const double shadow = toolbar->flatShadow() ? toolbar->flatShadow()->frame().height() : 0;
        ui::Rect frame = toolbar->frame();
        frame.origin = ui::Point(0, f ? root->bounds().height() + shadow : root->bounds().height() - frame.height());
        toolbar->setFrame(frame);
    };
    if (animated)
        ui::View::animate(0.3, move);
    else
        move();
}

void ReaderLayout::customStatusBarTouched()
{
    if (!m_reader.viewIsVisible())
        return;
    auto scroll = m_reader.webView()->scrollView();
    scroll->setContentOffset(ui::Point(0, -scroll->contentInset().top), true);
}

// ---- the scroll handler ---------------------------------------------------------------------------------------

void ReaderLayout::userHasScrolled()
{
    // Once the user scrolls, automatic attempts to reach a position must not pull the page away.
    m_reader.positions().setKeepTryingToScroll(false);
    if (d->notifyOnScrollStart) {
        if (m_reader.selectedViewType() == 1)
            m_reader.js(QStringLiteral("article.scrollStarted()"));
        d->notifyOnScrollStart = false;
    }
}

void ReaderLayout::scrollViewDidScroll(ui::ScrollView* s)
{
    Reader& r = m_reader;
    const auto web = r.webView();
    // Callbacks from other scroll views, or with no web view present, are ignored.
    if (!s || !web || s != web->scrollView().get())
        return;
    updateIndicatorInsets();
    const auto pageBar = r.controls().pageBar();
    const auto attribution = r.header().attribution();
    ReaderPositionKeeper& positions = r.positions();
    const double y = s->contentOffset().y;
    const double last = d->lastScrollOffsetY;
    d->lastScrollDirection = y < last ? -1 : y > last ? 1 : 0;
    if (y < 0 && positions.shouldHideTrayOnScroll()) {
        // Cleared before the offset is set, so that a nested call of this handler cannot do the
        // move twice.
        positions.setShouldHideTrayOnScroll(false);
        if (!isTablet())
            s->setContentOffset(ui::Point(0, zeroY()));
    }
    // A jump of 31 or more that lands exactly on the document view's top edge has skipped what
    // lies above it, so the page is brought back to show the header.
    if (int(std::fabs(s->contentOffset().y - last)) > 30 && (pageBar || attribution)) {
        const ui::ViewPtr page = web->documentView();
        if (page && page->frame().origin.y > 0 && s->contentOffset().y == page->frame().origin.y)
            s->setContentOffset(ui::Point(0, zeroY()));
    }
    if (!isTablet() && pageBar && pageBar->superview().get() == s) {
        ui::Rect f = pageBar->frame();
        // Following the horizontal offset keeps the bar in place on screen while a wide page is
        // moved sideways.
        f.origin.x = s->contentOffset().x;
        pageBar->setFrame(f);
    }
    if (attribution && attribution->superview()) {
        ui::Rect f = attribution->frame();
        if (attribution->superview().get() == s && f.origin.x != s->contentOffset().x) {
            f.origin.x = s->contentOffset().x;
            attribution->setFrame(f);
        }
    }
    if (r.viewTypeLoaded() == 3) {
        // The video view keeps to its band: the player and the header above it.
        const double Z = zeroY();
        const double h = isTablet() ? web->frame().height() : 300;
        const double A = attribution ? attribution->frame().height() : 0;
        const double W = web->frame().height();
        // The scroll range left to the video view. On a phone with a header of 60, a web view 568
        // high gives max(360, 568) - 568 = 0, so the page stays at `Z`; one 320 high gives 40.
        const double E = std::max(h + A, W) - W;
        const ui::Point offset = s->contentOffset();
        if (!isTablet() && offset.y < Z)
            s->setContentOffset(ui::Point(0, Z));
        else if (offset.y > Z + E)
            s->setContentOffset(ui::Point(0, Z + E));
        if (s->contentOffset().x != 0)
            s->setContentOffset(ui::Point(0, s->contentOffset().y));
    }
    // Read again because the corrections above may have moved the page since `y` was taken.
    d->lastScrollOffsetY = s->contentOffset().y;
}

void ReaderLayout::scrollViewWillBeginDragging()
{
    userHasScrolled();
}

void ReaderLayout::scrollViewWillEndDragging(ui::Point* target)
{
    if (isTablet() || !target)
        return;
    // Lets the page bar come to rest only fully open or shut. With a status bar of 20, a page bar
    // of 44 and no header, a target of -40 becomes -64 when scrolling up and -20 when scrolling
    // down. Without a direction the target stands.
    if (target->y < zeroY() && d->lastScrollDirection != 0)
        *target = d->lastScrollDirection < 0 ? ui::Point(0, -topPadding()) : ui::Point(0, zeroY());
}

void ReaderLayout::scrollViewDidEndDragging(bool willDecelerate)
{
    // If the page glides on, the same scroll is still under way, and
    // `scrollViewDidEndDecelerating` sets the flag instead.
    if (!willDecelerate)
        d->notifyOnScrollStart = true;
}

void ReaderLayout::scrollViewDidEndDecelerating()
{
    d->notifyOnScrollStart = true;
}

void ReaderLayout::scrollViewDidScrollToTop()
{
    // A jump to the top comes without a drag, so it is announced here and the flag is set again at
    // once.
    userHasScrolled();
    d->notifyOnScrollStart = true;
}
