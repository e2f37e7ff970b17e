/*
 * Checks each scroll offset of the web view against the page's rules and either lets it stand or
 * puts a corrected one back. The rules run in a fixed order, keyboard lock, page bounds, whole
 * points, and the first that corrects ends the pass. Only an offset that passes them all is
 * remembered and may ask for the next page. The drag and deceleration handlers share one fling
 * flag to decide when the page hears that scrolling has ended.
 */
#include "webapp/WebAppScrolling.h"

#include "webapp/MGNAppController.h"
#include "webapp/MGNWebAppView.h"

#include "platform/foundation/MainQueue.h"

#include <algorithm>
#include <cmath>

struct WebAppScrolling::Private {
    // The last offset that stood, never a rejected one; the keyboard lock returns to it.
    double lastScrollY = 0;
    bool flinging = false;
    bool enableInfiniteScroll = false, loadingNextPage = false, justSentNextPageCommand = false;
    bool showingSomethingFixed = false;
};

WebAppScrolling::WebAppScrolling() : d(std::make_shared<Private>()) {}

WebAppScrolling::~WebAppScrolling() = default;

bool WebAppScrolling::offsetChanged(MGNAppController& host, MGNWebAppView& view)
{
    auto scroll = view.scrollView();
    if (!scroll)
        return false;
    const ui::Point offset = scroll->contentOffset();
    const double height = view.frame().height();
    const double contentHeight = scroll->contentSize().height;
    if (host.keyboardIsShowing() && host.booleanPageConfigurationForKey(QStringLiteral("lockScrollingWhileKeyboardIsOpen"))
        && offset.y != d->lastScrollY) {
        scroll->setContentOffset(ui::Point(offset.x, d->lastScrollY));
        return false;
    }
    if (host.booleanPageConfigurationForKey(QStringLiteral("preventOverscroll"))) {
        // Kept inside the page: a page shorter than its view stays at the top, a long one stops at its end
        // (never thrown back to the top).
        const double maxY = std::max(0.0, contentHeight - height);
        // With content 1000 and view 600 the range is 0 to 400, so 450 becomes 400 and -20 becomes
        // 0.
        const double clamped = std::clamp(offset.y, 0.0, maxY);
        if (clamped != offset.y) {
            scroll->setContentOffset(ui::Point(offset.x, clamped));
            return false;
        }
    }
    if (d->showingSomethingFixed) {
        const double whole = std::trunc(offset.y);
        // 10.4 is put back to 10, while 10.05 is within the tolerance and stands.
        if (std::abs(offset.y - whole) > 0.1) {
            scroll->setContentOffset(ui::Point(offset.x, whole));
            return false;
        }
    }
    const double scrollHeight = scroll->frame().height();
    // Asks once no more than one view height is left below the visible part: content 3000 and view
    // 600 ask from offset 1800 on.
    if (d->enableInfiniteScroll && !d->loadingNextPage && host.bootstrapFinished() && !d->justSentNextPageCommand
        && contentHeight > scrollHeight && contentHeight - offset.y <= 2 * scrollHeight) {
        d->justSentNextPageCommand = true;
        // On a later turn: the page is never asked from inside its own scroll.
        std::weak_ptr<MGNAppController> weakHost = host.sharedAs<MGNAppController>();
        std::weak_ptr<Private> weak = d;
        dispatchMain([weakHost, weak] {
            auto h = weakHost.lock();
            auto p = weak.lock();
            if (!h || !p)
                return;
            h->evaluateJavaScriptCommand(QStringLiteral("queue.loadNextPage()"));
            // Cleared only after the command has been issued; from then on `loadingNextPage` has
            // to hold off repeats.
            p->justSentNextPageCommand = false;
        });
    }
    d->lastScrollY = offset.y;
    return true;
}

void WebAppScrolling::willEndDragging(ui::Point velocity)
{
    d->flinging = std::abs(velocity.y) > 0.1;
}

void WebAppScrolling::didEndDragging(MGNAppController& host, bool willDecelerate)
{
    // The scroll still moves, so `didEndDecelerating` tells the page and clears the flag.
    if (willDecelerate)
        return;
    if (!d->flinging && host.fileName() == QLatin1String("mobile.html"))
        host.stringByEvaluatingJavaScriptFromString(QStringLiteral("queue.afterScroll()"));
    d->flinging = false;
}

void WebAppScrolling::didEndDecelerating(MGNAppController& host)
{
    host.evaluateJavaScriptCommand(QStringLiteral("queue.afterScroll()"));
    d->flinging = false;
}

bool WebAppScrolling::enableInfiniteScroll() const
{
    return d->enableInfiniteScroll;
}

void WebAppScrolling::setEnableInfiniteScroll(bool enable)
{
    d->enableInfiniteScroll = enable;
}

bool WebAppScrolling::loadingNextPage() const
{
    return d->loadingNextPage;
}

void WebAppScrolling::setLoadingNextPage(bool loading)
{
    d->loadingNextPage = loading;
}

bool WebAppScrolling::isShowingSomethingFixed() const
{
    return d->showingSomethingFixed;
}

void WebAppScrolling::setShowingSomethingFixed(bool fixed)
{
    d->showingSomethingFixed = fixed;
}
