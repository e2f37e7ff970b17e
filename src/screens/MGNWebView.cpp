/*
 * Passes the page's scrolling on to the web view's delegate and keeps a loading spinner placed
 * while the page moves. Each scroll goes first to the delegate, then moves the spinner, then the
 * fast-scroll bar, and last runs the one-shot callbacks. The spinner's rect and cap are stored
 * when it is shown, and every later scroll computes its position again from them. Both spinners
 * are made on first use and then reused, and the inner views are looked up on demand and
 * remembered.
 */
#include "screens/MGNWebView.h"

#include "screens/ColorAdditions.h"

#include <cmath>

MGNWebView::MGNWebView(const ui::Rect& frame)
    : ui::WebView(frame)
{
    // The platform's private setting sent here has no counterpart in the engine: nothing to do.
}

std::shared_ptr<ui::WebViewDelegate> MGNWebView::forwardee() const
{
    // The casts to void give the address of the whole object. The delegate and the web view are
    // reached through different base types, so their plain pointers could differ for one object.
    // Without this check a web view that is its own delegate would call itself without end.
    auto d = delegate();
    if (!d || dynamic_cast<const void*>(d.get()) == dynamic_cast<const void*>(this))
        return nullptr;
    return d;
}

void MGNWebView::scrollViewDidScroll(ui::ScrollView* scrollView)
{
    if (auto d = forwardee())
        d->scrollViewDidScroll(scrollView);
    readjustSpinnerPosition();
    if (auto bar = scrollbar())
        bar->resizeAndRepositionGrabber(true);
    if (m_startScrollCallbacks.empty())
        return;
    // Taken out before any runs: a callback added by one of them waits for the next scroll, and the list
    // never changes while it is walked.
    std::vector<ScrollStartCallback> callbacks;
    callbacks.swap(m_startScrollCallbacks);
    for (const ScrollStartCallback& callback : callbacks)
        if (callback)
            callback(QVariantList());
}

void MGNWebView::scrollViewWillBeginDragging(ui::ScrollView* scrollView)
{
    if (auto d = forwardee())
        d->scrollViewWillBeginDragging(scrollView);
}

void MGNWebView::scrollViewWillEndDragging(ui::ScrollView* scrollView, ui::Point velocity,
                                           ui::Point* targetContentOffset)
{
    if (auto d = forwardee())
        d->scrollViewWillEndDragging(scrollView, velocity, targetContentOffset);
}

void MGNWebView::scrollViewDidEndDragging(ui::ScrollView* scrollView, bool willDecelerate)
{
    if (auto d = forwardee())
        d->scrollViewDidEndDragging(scrollView, willDecelerate);
}

void MGNWebView::scrollViewDidEndDecelerating(ui::ScrollView* scrollView)
{
    ui::WebView::scrollViewDidEndDecelerating(scrollView);
    if (auto d = forwardee())
        d->scrollViewDidEndDecelerating(scrollView);
}

void MGNWebView::scrollViewDidScrollToTop(ui::ScrollView* scrollView)
{
    ui::WebView::scrollViewDidScrollToTop(scrollView);
    if (auto d = forwardee())
        d->scrollViewDidScrollToTop(scrollView);
}

void MGNWebView::addScrollStartCallback(ScrollStartCallback callback)
{
    // An empty function is dropped here, so it does not count as pending.
    if (callback)
        m_startScrollCallbacks.push_back(std::move(callback));
}

std::shared_ptr<ui::ActivityIndicatorView> MGNWebView::makeSpinner()
{
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
    spinner->setColor(MGNColor::rgb(141));
    return spinner;
}

void MGNWebView::showSpinnerCenteredInRect(ui::Rect rect, ui::Size size, bool fixed, std::optional<double> cap)
{
    if (!m_spinner) {
        m_spinner = makeSpinner();
        m_spinner->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
        // A block asked for before the spinner existed takes effect here; later shows reuse the
        // same spinner and its alpha.
        if (m_spinnerIsBlocked)
            m_spinner->setAlpha(0);
    }
    // With bounds of 320 x 480 and a cap of 44 the rect becomes 320 x 436; the cap is added back
    // to y when the position is readjusted.
    if (rect.size.width == 0)
        rect = ui::Rect(0, 0, bounds().size.width, bounds().size.height - cap.value_or(0));
    // The spinner may change parent between two shows, from this view to the document view or
    // back.
    m_spinner->removeFromSuperview();
    m_spinner->setFrame(ui::Rect(std::round(rect.origin.x + rect.size.width / 2 - size.width / 2),
                                 std::round(rect.origin.y + rect.size.height / 2 - size.height), size.width,
                                 size.height));
    if (fixed)
        addSubview(m_spinner);
    else if (auto doc = subWebView())
        doc->addSubview(m_spinner);
    // Both values must be stored before the readjustment, which reads them. A spinner that scrolls
    // with the document gets no cap, so scrolling never repositions it.
    m_spinnerPlacementRect = rect;
    m_spinnerCapHeight = fixed ? cap : std::nullopt;
    readjustSpinnerPosition();
    m_spinner->startAnimating();
}

void MGNWebView::hideSpinner()
{
    if (!m_spinner)
        return;
    m_spinner->stopAnimating();
    m_spinner->setHidden(true);
}

void MGNWebView::blockSpinner()
{
    m_spinnerIsBlocked = true;
    if (m_spinner)
        m_spinner->setAlpha(0);
}

void MGNWebView::unblockSpinner()
{
    m_spinnerIsBlocked = false;
    if (m_spinner)
        m_spinner->setAlpha(1);
}

void MGNWebView::readjustSpinnerPosition()
{
    // A cap of less than one point counts as none.
    if (!m_spinner || !m_spinnerCapHeight || int(*m_spinnerCapHeight) == 0)
        return;
    const double cap = *m_spinnerCapHeight;
    const ui::Rect r = m_spinnerPlacementRect;
    double y = std::round(r.size.height / 2 + r.origin.y - m_spinner->frame().size.height);
    const double offset = scrollView()->contentOffset().y;
    // For a rect 436 high at y 0, a spinner 37 high and a cap of 44, y is 181. At offset 0 it
    // becomes 225, at offset 44 it is back to 181, and further scrolling leaves it there.
    if (offset <= cap)
        y += cap - offset;
    const ui::Rect f = m_spinner->frame();
    if (f.origin.y != y)
        m_spinner->setFrame(ui::Rect(f.origin.x, y, f.size.width, f.size.height));
}

void MGNWebView::showAppendingSpinner(bool show)
{
    if (show && !m_appendingSpinner) {
        m_appendingSpinner = makeSpinner();
        m_appendingSpinner->setHidesWhenStopped(true);
        m_appendingSpinner->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin |
                                                ui::FlexibleTopMargin);
        const auto doc = subWebView();
        const ui::Rect d = doc ? doc->frame() : ui::Rect();
        // In a document 1000 high the top is at 905 and the bottom at 940; 17.5 is half the width.
        m_appendingSpinner->setFrame(
            ui::Rect(std::round(d.origin.x + d.size.width / 2 - 17.5), d.size.height - 35 - 60, 35, 35));
    }
    if (!m_appendingSpinner)
        return;
    if (show)
        m_appendingSpinner->startAnimating();
    else
        m_appendingSpinner->stopAnimating();
}

std::shared_ptr<ui::ScrollView> MGNWebView::defaultScrollView()
{
    // A null result is not kept as final: the next call asks again.
    if (!m_defaultScrollView)
        m_defaultScrollView = scrollView();
    return m_defaultScrollView;
}

std::shared_ptr<ui::View> MGNWebView::subWebView()
{
    if (!m_subWebView)
        m_subWebView = documentView();
    return m_subWebView;
}

std::shared_ptr<ui::ImageView> MGNWebView::defaultScrollIndicator()
{
    // An indicator that has left its superview is stale and is searched for again.
    if (m_defaultScrollIndicator && m_defaultScrollIndicator->superview())
        return m_defaultScrollIndicator;
    flashScrollIndicators();
    m_defaultScrollIndicator.reset();
    // The indicator is recognised by its autoresizing mask, which must be exactly the flexible
    // left margin; if no image view matches, the result is null.
    if (auto scroller = defaultScrollView())
        for (const ui::ViewPtr& v : scroller->subviews())
            if (auto image = std::dynamic_pointer_cast<ui::ImageView>(v);
                image && image->autoresizingMask() == ui::FlexibleLeftMargin) {
                m_defaultScrollIndicator = image;
                break;
            }
    return m_defaultScrollIndicator;
}
