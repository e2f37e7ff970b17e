/*
 * Shows a fast-scroll bar over the page's right edge and decides for each touch whether the bar or
 * the page gets it. While hidden, a touch goes straight to the page view beneath and a short timer
 * also starts; if the finger is still down and has not dragged when it fires, the bar appears and
 * the page's touch is cancelled. While shown, the finger's height becomes a scroll percentage sent
 * to the reader, and in the other direction the page's own indicator places the grabber. The
 * touching and dragging flags arbitrate between the two directions and hold off hiding, so each
 * end of a touch has to clear them.
 */
#include "reader/Scrollbar.h"
#include "reader/ReaderSupport.h"

#include "reader/Reader.h"
#include "reader/ReaderFastScroll.h"
#include "reader/ReaderWebView.h"

#include "platform/foundation/MainQueue.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "screens/ColorAdditions.h"

#include <cmath>

namespace {

constexpr double kBarWidth = 10;       // the visible bar: the strip's rightmost 10 points
constexpr double kGrabberWidth = 5;
constexpr double kGrabberInset = 7;    // from the bar's right edge to the grabber's left edge
constexpr double kDragThreshold = 7;   // vertical travel that makes a press a drag
constexpr double kRevealDelay = 0.1;
constexpr double kHideDelay = 2.0;

// Style 2 is the dark bar; any other value gets the light one.
std::vector<ui::Color> gradientFor(int style)
{
    if (style == 2)
        return {MGNColor::gray(47), MGNColor::gray(47), MGNColor::gray(22), MGNColor::r(18, 18, 28),
                MGNColor::gray(10), MGNColor::gray(20), MGNColor::gray(42)};
    return {MGNColor::gray(224), MGNColor::gray(224), MGNColor::gray(240), MGNColor::gray(252),
            MGNColor::gray(253), MGNColor::gray(252), MGNColor::gray(237)};
}

} // namespace

void ScrollbarContentView::setStops(std::vector<ui::Color> colors)
{
    m_colors = std::move(colors);
    setNeedsDisplay();
}

void ScrollbarContentView::drawRect(ui::GraphicsContext& context, const ui::Rect& rect)
{
    // The colours are spread evenly from 0 to 1, so seven of them sit a sixth apart; a single
    // colour would divide by zero.
    if (m_colors.size() < 2)
        return;
    std::vector<ui::GradientStop> stops;
    for (size_t i = 0; i < m_colors.size(); ++i)
        stops.push_back({double(i) / double(m_colors.size() - 1), m_colors[i]});
    const ui::Rect b = bounds();
    context.save();
    context.clipToRect(rect);
    // The gradient spans the full bounds and only the clip follows the dirty area, so a partial
    // redraw matches what is already there.
    context.drawLinearGradient(stops, ui::Point(b.origin.x, 0), ui::Point(b.origin.x + b.width(), 0));
    context.restore();
}

// The strip may be wider than the bar: at width 30 the bar starts at x 20 and the 20 points to its
// left stay transparent but still take touches. The subviews refuse touches so that they arrive at
// the strip itself.
Scrollbar::Scrollbar(const ui::Rect& frame) : ui::View(frame)
{
    const double w = frame.width(), h = frame.height();
    m_contentView = std::make_shared<ScrollbarContentView>(ui::Rect(w - kBarWidth, 0, kBarWidth, h));
    m_contentView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_contentView->setUserInteractionEnabled(false);
    m_contentView->setBackgroundColor(ui::Color::clear());
    m_contentView->setOpaque(false);
    addSubview(m_contentView);
    if (ui::Device::current().isTablet()) {
        m_border = std::make_shared<ui::View>(ui::Rect(0, 0, kBarWidth, 1));
        m_border->setAutoresizingMask(ui::FlexibleWidth);
        m_border->setUserInteractionEnabled(false);
        m_contentView->addSubview(m_border);
    }
    setMultipleTouchEnabled(true);
    setBackgroundColor(ui::Color::clear());
    setOpaque(false);
    setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleHeight);

    m_indicator = std::make_shared<ui::View>(ui::Rect(kBarWidth - kGrabberInset, 0, kGrabberWidth, 0));
    m_indicator->setBackgroundColor(ui::Color::black());
    m_indicator->setAlpha(0.5);
    m_indicator->layer().setCornerRadius(3);
    m_indicator->setUserInteractionEnabled(false);
    m_contentView->addSubview(m_indicator);
    // This needs the indicator and the border to exist already. The stored style starts at -1, so
    // 0 counts as a change and the first colours are set.
    setIndicatorStyle(0);
    // Starting hidden also keeps the hide timer out of the constructor, where no weak reference to
    // the bar can be had yet.
    setIsShowing(false, false);
}

Scrollbar::~Scrollbar()
{
    cancelPerform(timerKey("hide"));
    cancelPerform(timerKey("reveal"));
    if (auto reader = m_delegate.lock(); reader && reader->webView())
        reader->webView()->setScrollbar(nullptr);
}

QString Scrollbar::timerKey(const char* what) const
{
    // The object's address keeps the timers of two bars apart. The destructor cancels both, since
    // a later bar could get the same address and with it the same keys.
    return QStringLiteral("stw.reader.scrollbar.%1.%2").arg(QLatin1String(what)).arg(quintptr(this));
}

void Scrollbar::setDelegate(const std::shared_ptr<Reader>& reader)
{
    // The bar must already be held by a shared pointer here, because it hands itself to the web
    // view; the constructor is too early for this call.
    m_delegate = reader;
    if (reader && reader->webView())
        reader->webView()->setScrollbar(std::dynamic_pointer_cast<Scrollbar>(shared_from_this()));
}

void Scrollbar::setIsShowing(bool showing, bool animated)
{
    // The flag changes at once, even when the fade takes 0.2 s, so touches during the fade already
    // follow the new state.
    m_isShowing = showing;
    auto content = m_contentView;
    const double alpha = showing ? 1 : 0;
    if (animated)
        ui::View::animate(0.2, [content, alpha] { content->setAlpha(alpha); });
    else
        content->setAlpha(alpha);
    if (showing) {
        m_hasBeenShown = true;
        startHideTimer();
        // Not limited to an idle bar: a reveal happens with the finger down, and the grabber must
        // still start at the page's present position.
        resizeAndRepositionGrabber(false);
    }
}

void Scrollbar::startHideTimer()
{
    std::weak_ptr<ui::Responder> weak = weak_from_this();
    performAfter(timerKey("hide"), kHideDelay, [weak] {
        if (auto self = readersupport::locked<Scrollbar>(weak))
            self->hideIt();
    });
}

void Scrollbar::hideIt()
{
    // A finger on the bar buys another full delay: shown at 0 s and released at 3 s, the bar goes
    // at 4 s.
    if (m_isTouching) {
        startHideTimer();
        return;
    }
    setIsShowing(false, true);
}

// An empty rectangle when there is no reader or web view, so callers then see a height of 0.
ui::Rect Scrollbar::indicatorFrame() const
{
    auto reader = m_delegate.lock();
    if (!reader || !reader->webView())
        return ui::Rect();
    return reader->webView()->defaultScrollIndicator()->frame();
}

void Scrollbar::resizeAndRepositionGrabber(bool onlyWhenIdle)
{
    if (onlyWhenIdle && (m_isDragging || m_isTouching))
        return;
    auto reader = m_delegate.lock();
    if (!reader || !reader->webView())
        return;
    auto scroll = reader->webView()->defaultScrollView();
    // Taken from the page's indicator on each update, so the bar turns dark when the page uses a
    // white indicator.
    setIndicatorStyle(scroll->indicatorStyle() == ui::ScrollIndicatorStyle::White ? 2 : 1);
    const ui::Rect I = indicatorFrame();
    const double C = m_contentView->frame().height();
    const double S = scroll->contentSize().height;
    // An empty or short page (content no taller than the indicator) has nothing to place the grabber along.
    if (!(S - I.height() > 0))
        return;
    // Maps the indicator's travel along the content onto the bar's. With a bar of 500, an
    // indicator of 50 and content of 2000, an indicator at 975 gives 975 * 450 / 1950 = 225,
    // halfway down.
    const double y = I.origin.y * (C - I.height()) / (S - I.height());
    if (std::isfinite(y))
        m_indicator->setFrame(ui::Rect(m_contentView->frame().width() - kGrabberInset, y, kGrabberWidth, I.height()));
}

void Scrollbar::setIndicatorStyle(int style)
{
    // Grabber updates come through here on each scroll; without this test each would redraw the
    // gradient.
    if (style == m_indicatorStyle)
        return;
    m_indicatorStyle = style;
    const bool white = style == 2;
    m_indicator->setBackgroundColor(white ? ui::Color::whiteColor() : ui::Color::black());
    m_contentView->setStops(gradientFor(style));
    if (m_border)
        m_border->setBackgroundColor(white ? MGNColor::gray(47) : MGNColor::gray(224));
}

void Scrollbar::moveCursorTo(ui::Point p)
{
    const double grabber = indicatorFrame().height();
    const double C = m_contentView->frame().height();
    const double range = C - grabber;
    if (!(range > 0))
        return; // a bar no taller than the grabber scrolls nothing
    // The grabber's top edge, centred on the finger less the hold offset. With a bar of 500 and a
    // grabber of 50 the range is 450, so a finger at 250 gives 225, or 50 percent.
    double t = std::max(0.0, p.y - grabber / 2 - m_centeredOffset);
    if (t > range)
        t = range;
    // Only the drawn position keeps clear of the ends, by 1 point above and 2 below; the
    // percentage uses the unadjusted value. At 450 of 450 the grabber is drawn at 448 but the page
    // still goes to 100 percent.
    const double y = t > range - 2 ? range - 2 : std::max(1.0, t);
    m_indicator->setFrame(ui::Rect(m_contentView->frame().width() - kGrabberInset, y, kGrabberWidth, grabber));
    const double percent = t / range * 100;
    std::weak_ptr<Reader> weak = m_delegate;
    // The scroll runs after the touch has been handled, and the block carries only the reader and
    // the number, so it does not depend on the bar.
    performAfter(0.001, [weak, percent] {
        if (auto reader = weak.lock())
            reader->fastScroll().scrollToPercentNumber(percent);
    });
}

// Runs when the reveal delay is over. A finger already lifted, or one that has travelled far
// enough to be scrolling the page, leaves the bar hidden.
void Scrollbar::isFingerStillDown()
{
    if (m_isShowing || m_isDragging || !m_isTouching)
        return;
    setIsShowing(true, true);
    // The bar has the finger now: the page's touch ends, so the page starts no selection or long press of its own.
    if (m_passedTo) {
        // The timer has no touches of its own, hence the set saved when the touch began. Once the
        // target is dropped, later moves of this finger go to the bar alone.
        m_passedTo->touchesCancelled(m_passedTouches, nullptr);
        m_passedTo.reset();
    }
}

ui::ViewPtr Scrollbar::webViewResponder(ui::Point p, const ui::Event* event)
{
    auto reader = m_delegate.lock();
    if (!reader || !reader->webView())
        return nullptr;
    auto web = reader->webView();
    const ui::Point inWeb = convertPointToView(p, web.get());
    ui::ViewPtr hit = web->hitTest(inWeb, event);
    // Falls back to the web view itself, so a touch that hits none of its subviews is still
    // delivered.
    return hit ? hit : web;
}

void Scrollbar::touchesBegan(const ui::TouchSet& touches, const ui::Event* event)
{
    m_isDragging = false;
    m_isTouching = true;
    m_centeredOffset = 0;
    const ui::TouchSet all = event ? event->allTouches() : touches;
    // Only a lone finger works the bar or starts the reveal delay.
    if (all.size() == 1 && !touches.empty()) {
        m_start = touches.front()->locationInView(this);
        if (m_isShowing) {
            // On the grabber the finger keeps its hold; elsewhere the grabber jumps under it.
            const ui::Rect g = m_indicator->frame();
            const double y = m_start.y - m_contentView->frame().origin.y;
            // On a grabber spanning 100 to 150, a press at 140 stores an offset of 15. The first
            // move then gives 140 - 25 - 15 = 100, so the grabber does not jump.
            if (y >= g.origin.y && y <= g.origin.y + g.height())
                m_centeredOffset = y - (g.origin.y + g.height() / 2);
            else
                moveCursorTo(ui::Point(0, m_start.y));
            return;
        }
        std::weak_ptr<ui::Responder> weak = weak_from_this();
        performAfter(timerKey("reveal"), kRevealDelay, [weak] {
            if (auto self = readersupport::locked<Scrollbar>(weak))
                self->isFingerStillDown();
        });
    }
    // The page gets the touch at once rather than after the reveal delay, so taps and scrolls
    // under the hidden strip are not held up.
    m_passedTo = webViewResponder(m_start, event);
    m_passedTouches = touches;
    if (m_passedTo)
        m_passedTo->touchesBegan(touches, event);
}

void Scrollbar::touchesMoved(const ui::TouchSet& touches, const ui::Event* event)
{
    if (touches.empty())
        return;
    const ui::Point p = touches.front()->locationInView(this);
    // Travel is measured from the start, not from the last move: 8 points set the flag, and coming
    // back to within 7 clears it.
    if (p.y != m_start.y)
        m_isDragging = std::abs(p.y - m_start.y) > kDragThreshold;
    if (m_isShowing) {
        moveCursorTo(p);
        return;
    }
    if (m_passedTo)
        m_passedTo->touchesMoved(touches, event);
}

void Scrollbar::touchesEnded(const ui::TouchSet& touches, const ui::Event* event)
{
    // After a reveal the page has already had its cancel and the target is gone, so it does not
    // get an end as well.
    if (m_isShowing) {
        if (auto reader = m_delegate.lock())
            reader->fastScroll().scrollbarFinishedScrolling();
    } else if (m_passedTo) {
        m_passedTo->touchesEnded(touches, event);
    }
    m_passedTo.reset();
    m_isDragging = false;
    m_isTouching = false;
    m_centeredOffset = 0;
}

void Scrollbar::touchesCancelled(const ui::TouchSet& touches, const ui::Event* event)
{
    if (m_isShowing) {
        m_isDragging = false;
        m_isTouching = false;
        m_centeredOffset = 0;
        if (auto reader = m_delegate.lock())
            reader->fastScroll().scrollbarFinishedScrolling();
    } else if (m_passedTo) {
        m_passedTo->touchesCancelled(touches, event);
    }
    m_passedTo.reset();
    // A cancelled touch is over too: a bar left "touched" would never fade and never follow the page again.
    m_isTouching = false;
    m_isDragging = false;
}
