/*
 * Moves the header between normal, armed and refreshing as the owner passes on scroll calls. Each
 * scroll reaches updateState(), which works out the icon's fill and the state from the content
 * offset, and the end of a drag calls trigger() if the header is armed. A refresh goes through
 * setIsRefreshing(), which adjusts the scroll view's insets and then starts or stops the icon's
 * turning. The scroll view and the label's text both come from the delegate.
 */
#include "screens/PullToRefreshView.h"

#include "data/extras/ThemeHelpers.h"
#include "screens/ColorAdditions.h"
#include "screens/Styles.h"

#include <cmath>

namespace {

ui::EdgeInsets plus(const ui::EdgeInsets& a, const ui::EdgeInsets& b)
{
    return ui::EdgeInsets(a.top + b.top, a.left + b.left, a.bottom + b.bottom, a.right + b.right);
}

ui::EdgeInsets minus(const ui::EdgeInsets& a, const ui::EdgeInsets& b)
{
    return ui::EdgeInsets(a.top - b.top, a.left - b.left, a.bottom - b.bottom, a.right - b.right);
}

} // namespace

PullToRefreshView::PullToRefreshView(const ui::Rect& frame) : ui::View(frame)
{
    setAutoresizingMask(ui::FlexibleWidth);
    m_iconView = std::make_shared<SyncSpinnerView>();
    m_iconView->setPercentFilled(0);
    m_iconView->sizeToFit();
    addSubview(m_iconView);

    m_textLabel = std::make_shared<ui::Label>();
    m_textLabel->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(15));
    m_textLabel->setShadowOffset(ui::Size(0, 1));
    m_textLabel->setTextAlignment(ui::TextAlignment::Left);
    m_textLabel->setBackgroundColor(ui::Color::clear());
    m_textLabel->setOpaque(false);
    addSubview(m_textLabel);

    m_button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    m_button->setFrame(ui::Rect(0, 0, frame.width(), frame.height()));
    m_button->setBackgroundColor(ui::Color::clear());
    m_button->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_button->addTarget(this, QStringLiteral("tapped"), ui::ControlEventTouchUpInside,
                        [this](ui::Control&, const ui::Event*) { tapped(); });
    addSubview(m_button);
    setAutoresizesSubviews(true);

    // Uses the icon and the label, so it has to come after both are made.
    updateColors();
}

void PullToRefreshView::setDelegate(const std::weak_ptr<PullToRefreshViewDelegate>& delegate)
{
    m_delegate = delegate;
    updateState();
}

std::shared_ptr<ui::ScrollView> PullToRefreshView::scrollView() const
{
    auto d = delegate();
    return d ? d->scrollViewForPullToRefresh(*const_cast<PullToRefreshView*>(this)) : nullptr;
}

void PullToRefreshView::scrollViewDidScroll(ui::ScrollView&)
{
    updateState();
}

void PullToRefreshView::scrollViewDidEndDragging(ui::ScrollView&)
{
    // The state is that of the last update, so pulling far enough and then pushing back before
    // letting go starts nothing.
    if (m_state == Armed)
        trigger();
}

void PullToRefreshView::trigger()
{
    auto d = delegate();
    // A delegate that refuses leaves the state and the insets as they were.
    if (d && d->pullToRefreshDidBeginRefreshing(*this))
        setIsRefreshing(true);
}

void PullToRefreshView::setIsRefreshing(bool refreshing)
{
    if (refreshing == m_isRefreshing)
        return;
    // Set before the calls at the end, because updateIconAnimation() and updateState() both read
    // it.
    m_isRefreshing = refreshing;
    if (auto scroll = scrollView()) {
        // Only what this header added comes off, so insets the owner changed meanwhile stay.
        const ui::EdgeInsets base = minus(scroll->contentInset(), m_adjustments);
        const ui::EdgeInsets indicatorBase = minus(scroll->scrollIndicatorInsets(), m_adjustments);
        // With a top inset of 64 and a header 60 high, starting gives 64 - 0 + 60 = 124, and
        // stopping gives 124 - 60 + 0 = 64.
        m_adjustments = refreshing ? ui::EdgeInsets(bounds().height(), 0, 0, 0) : ui::EdgeInsets();
        const ui::EdgeInsets adjustments = m_adjustments;
        // Held weakly, so a pending animation does not keep the scroll view alive.
        std::weak_ptr<ui::ScrollView> weak = scroll;
        ui::View::animate(0.2, [weak, base, indicatorBase, adjustments] {
            if (auto s = weak.lock()) {
                s->setContentInset(plus(base, adjustments));
                s->setScrollIndicatorInsets(plus(indicatorBase, adjustments));
            }
        });
    }
    updateIconAnimation();
    updateState();
}

void PullToRefreshView::cancel()
{
    // Comes first so that isRefreshing() is already false when the delegate hears of it. The
    // delegate is told even if no refresh was running.
    setIsRefreshing(false);
    if (auto d = delegate())
        d->pullToRefreshDidCancelRefreshing(*this);
}

void PullToRefreshView::updateState()
{
    // A hidden header keeps its last state, fill and text.
    if (!canPullToRefresh())
        return;
    // The top inset now includes the header's own height, which would upset the pull arithmetic
    // below, so a refresh ends the update here.
    if (m_isRefreshing) {
        setState(Refreshing);
        m_iconView->setPercentFilled(1);
        return;
    }
    auto scroll = scrollView();
    if (!scroll)
        return;
    const double offset = scroll->contentOffset().y;
    const double inset = scroll->contentInset().top;
    const double height = bounds().height();
    // For a header 60 high the icon is empty at offset -20, half full at -40 and full at -60.
    m_iconView->setPercentFilled((-20 - offset) / (height - 20));
    // The comparison is strict: with a top inset of 0 and a height of 60, offset -60 is still
    // normal and -61 is armed.
    setState(offset < -inset - height ? Armed : Normal);
}

void PullToRefreshView::setState(int state)
{
    m_state = state;
    // The text is asked for even when the state has not changed. Without a delegate the old text
    // stays.
    if (auto d = delegate())
        m_textLabel->setText(d->pullToRefreshLabelForScrollState(state));
}

void PullToRefreshView::updateColors()
{
    // The style is read at this call only, so a change of style needs another call.
    const bool dark = isDarkTextStyle();
    m_textLabel->setTextColor(dark ? MGNColor::gray(170) : MGNColor::gray(46));
    m_textLabel->setShadowColor(dark ? ui::Color::black() : ui::Color::whiteColor());
    m_iconView->setBgColor(dark ? MGNColor::gray(90) : MGNColor::gray(169));
    m_iconView->setFillColor(dark ? MGNColor::gray(170) : MGNColor::gray(46));
    m_iconView->setShadowColor(dark ? ui::Color::black() : ui::Color::whiteColor());
}

void PullToRefreshView::updateIconAnimation()
{
    ui::Layer& layer = m_iconView->layer();
    // Any animation on the layer counts as spinning, so another animation on the icon would keep
    // the turn from starting.
    const bool spinning = !layer.animationKeys().empty();
    if (m_isRefreshing && !spinning)
        layer.addRotation(kRotationKey, 2 * M_PI / 1.2); // a turn every 1.2 s, about the icon's centre
    else if (!m_isRefreshing && spinning)
        layer.removeAnimation(kRotationKey);
}

ui::Rect PullToRefreshView::rectOfIconViewInBounds(const ui::Rect& b) const
{
    const ui::Rect content(b.minX() + m_contentInset.left, b.minY() + m_contentInset.top,
                           b.width() - m_contentInset.left - m_contentInset.right,
                           b.height() - m_contentInset.top - m_contentInset.bottom);
    const ui::Size size = m_iconView->frame().size;
    // With the default insets and bounds 60 high, the content runs from 12 to 48, its middle is 30
    // and the icon's top is 19.
    return ui::Rect(content.minX(), std::round(content.midY() - 11), size.width, size.height);
}

ui::Rect PullToRefreshView::rectOfTextLabelInBounds(const ui::Rect& b) const
{
    const double contentX = b.minX() + m_contentInset.left;
    const double contentWidth = b.width() - m_contentInset.left - m_contentInset.right;
    const double iconWidth = m_iconView->frame().width();
    // For bounds 60 high the top is round(22.5) + 6 = 29. An icon 22 wide puts the left edge at 11
    // + 22 + 12 = 45.
    return ui::Rect(contentX + iconWidth + 12, std::round(b.height() / 2 - 7.5) + 6, contentWidth - (iconWidth + 12), 15);
}

void PullToRefreshView::layoutSubviews()
{
    // The button is not placed here: its autoresizing mask makes it follow the header's size.
    m_iconView->setFrame(rectOfIconViewInBounds(bounds()));
    m_textLabel->setFrame(rectOfTextLabelInBounds(bounds()));
}
