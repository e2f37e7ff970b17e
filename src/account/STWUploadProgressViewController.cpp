/*
 * Covers another controller's screen with a dimmed view and a progress bar, and moves the bar from
 * an upload request's callback. The view has to be loaded before reports or the layout can use the
 * bar, since loadView is what creates it. A report goes through a weak pointer to
 * progressReported, which drops it unless its request is still the attached one, and then through
 * barValueFor to the bar. The attached request is kept under a mutex, so it can be swapped on one
 * thread while another reads it.
 */
#include "account/STWUploadProgressViewController.h"

#include "data/extras/DeviceHelpers.h"
#include "platform/foundation/MainQueue.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kBarHeight = 13;
constexpr double kBarSideInset = 55;
} // namespace

STWUploadProgressViewController::STWUploadProgressViewController() = default;

std::shared_ptr<STWUploadProgressViewController> STWUploadProgressViewController::showInViewController(
    const std::shared_ptr<ui::ViewController>& controller, const APIRequestPtr& request)
{
    auto overlay = std::make_shared<STWUploadProgressViewController>();
    overlay->view();
    overlay->setRequest(request);
    overlay->showInViewController(controller);
    return overlay;
}

void STWUploadProgressViewController::loadView()
{
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 300, 300));
    root->setBackgroundColor(ui::Color(0, 0, 0, 0.75));
    root->setOpaque(false);
    m_progressView = std::make_shared<STWUploadProgressView>();
    root->addSubview(m_progressView);
    setView(root);
}

double STWUploadProgressViewController::barValueFor(double fraction, bool finished)
{
    // NaN is caught first because every comparison with it is false, so clamp would pass it on to
    // the bar. Unfinished, 0.5 gives 0.475 and 1.0 gives 0.95; finished, 0.5 stays 0.5.
    const double f = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
    return finished ? f : f * 0.95;
}

void STWUploadProgressViewController::setRequest(const APIRequestPtr& request)
{
    {
        // The lock covers only the comparison and the swap. It is released before
        // setProgressCallback, so a callback that reads request() on this thread cannot block on
        // this non-recursive mutex.
        std::lock_guard lock(m_requestMutex);
        if (m_request == request)
            return;
        m_request = request;
    }
    // The old request keeps its callback (it may be reading it on its own thread now); the callback asks
    // whether its request is still the attached one, so its late reports no longer move the bar.
    if (!request)
        return;
    // Weak, because the overlay holds the request and the request holds this callback; a strong
    // pointer here would close the circle and keep both alive.
    std::weak_ptr<STWUploadProgressViewController> weakSelf = sharedAs<STWUploadProgressViewController>();
    request->setProgressCallback([weakSelf](const APIRequestPtr& r, float fraction, bool finished) {
        if (auto self = weakSelf.lock())
            self->progressReported(r, fraction, finished);
    });
}

APIRequestPtr STWUploadProgressViewController::request() const
{
    std::lock_guard lock(m_requestMutex);
    return m_request;
}

void STWUploadProgressViewController::progressReported(const APIRequestPtr& request, double fraction, bool finished)
{
    // Reports arrive on the main queue.
    if (!request || request != this->request() || !m_progressView)
        return;
    m_progressView->setProgress(barValueFor(fraction, finished), true);
}

void STWUploadProgressViewController::showInViewController(const std::shared_ptr<ui::ViewController>& controller)
{
    if (!controller)
        return;
    const ui::ViewPtr covered = controller->view();
    const ui::ViewPtr overlay = view();
    overlay->setFrame(covered->bounds());
    overlay->setAlpha(0);
    overlay->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    const ui::Rect b = overlay->bounds();
    const double y = roundToScreenPixel((b.size.height - kBarHeight) / 2);
    // On a 375 by 667 screen the bar is 375 - 110 = 265 wide, with y at (667 - 13) / 2 = 327.
    // Below a width of 110 the max keeps it at 0 instead of negative.
    m_progressView->setFrame(ui::Rect(kBarSideInset, y, std::max(0.0, b.size.width - 2 * kBarSideInset), kBarHeight));
    m_progressView->setAutoresizingMask(ui::FlexibleWidth);
    controller->addChildViewController(sharedAs<ui::ViewController>());
    covered->addSubview(overlay);
    ui::View::animate(0.2, [overlay] { overlay->setAlpha(1); });
}

void STWUploadProgressViewController::hide()
{
    const ui::ViewPtr overlay = view();
    std::weak_ptr<STWUploadProgressViewController> weakSelf = sharedAs<STWUploadProgressViewController>();
    // The completion holds the view itself, so the view can be taken down even when the controller
    // is gone by then.
    ui::View::animate(0.3, [overlay] { overlay->setAlpha(0); }, [weakSelf, overlay](bool) {
        overlay->removeFromSuperview();
        // A failed upload's overlay must not stay a child of the screen it covered.
        if (auto self = weakSelf.lock())
            if (self->parentViewController())
                self->removeFromParentViewController();
    });
}
