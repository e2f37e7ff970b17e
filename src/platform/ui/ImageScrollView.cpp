/*
 * Shows one image in a scroll view, from a fitted minimum zoom up to a larger limit, and decides
 * which drags it handles itself. Displaying an image resets the zoom, installs a new image view
 * and derives the limits from the bounds; layout then centres whatever is smaller than the page.
 * For a change of bounds, the centre and scale are read before it and handed to the restoring
 * method after it. A flag shared by the touch handlers and the delegate separates a tap from a
 * drag or zoom.
 */
#include "platform/ui/ImageScrollView.h"

#include <algorithm>

namespace ui {

class ImageScrollView::ZoomDelegate : public ScrollViewDelegate {
public:
    explicit ZoomDelegate(ImageScrollView* owner) : m_owner(owner) {}
    ViewPtr viewForZoomingInScrollView(ScrollView*) override { return m_owner->m_imageView; }
    void scrollViewWillBeginDragging(ScrollView*) override { m_owner->m_touchMoved = true; }
    void scrollViewWillBeginZooming(ScrollView*, View*) override { m_owner->m_touchMoved = true; }

private:
    // A plain pointer, because the page holds the delegate; a shared one would make a cycle.
    ImageScrollView* m_owner;
};

ImageScrollView::ImageScrollView(const Rect& frame) : ScrollView(frame)
{
    setShowsVerticalScrollIndicator(false);
    setShowsHorizontalScrollIndicator(false);
    setBackgroundColor(Color::black());
    m_zoomDelegate = std::make_shared<ZoomDelegate>(this);
    setDelegate(m_zoomDelegate);
    // A page that shows all of its image leaves drags to the pager around it; a zoomed one pans within itself
    // until its edge, then the pager takes over.
    panGestureRecognizer()->shouldBeginHandler = [this](GestureRecognizer*) {
        const Point t = panGestureRecognizer()->translationInView(this);
        const double maxX = std::max(0.0, contentSize().width - bounds().width());
        // Ties count as horizontal. With content 600 wide in bounds of 320, maxX is 280: at offset
        // 280 a drag to the left is declined and one to the right begins. The half point absorbs
        // rounding at the edges.
        if (std::abs(t.x) >= std::abs(t.y)) {
            if (maxX <= 0.5)
                return false;
            return t.x < 0 ? contentOffset().x < maxX - 0.5 : contentOffset().x > 0.5;
        }
        return contentSize().height > bounds().height() + 0.5;
    };
}

void ImageScrollView::displayImage(ImagePtr image)
{
    // The old view goes before the zoom is reset, so the delegate has no view to offer for that
    // step. The new frame and content size are then set at scale 1, in the image's own points.
    if (m_imageView) {
        m_imageView->removeFromSuperview();
        m_imageView.reset();
    }
    setZoomScale(1.0);
    m_imageView = std::make_shared<ImageView>(image);
    const Size size = image ? image->size() : Size(0, 0);
    m_imageView->setFrame(Rect(0, 0, size.width, size.height));
    addSubview(m_imageView);
    setContentSize(size);
    setMaxMinZoomScalesForCurrentBounds();
    setZoomScale(minimumZoomScale());
    setNeedsLayout();
}

void ImageScrollView::setMaxMinZoomScalesForCurrentBounds()
{
    const Size image = m_imageView && m_imageView->image() ? m_imageView->image()->size() : Size(0, 0);
    if (image.width <= 0 || image.height <= 0 || bounds().width() <= 0 || bounds().height() <= 0) {
        setMinimumZoomScale(1);
        setMaximumZoomScale(1);
        return;
    }
    // A 1000 x 500 image in 320 x 480 gives fit = 0.32 and limits 0.32 to 1. A fit of 0.8 gives
    // 0.8 to 1.6, and a 100 x 100 image gives 1 to 2. The minimum is at most 1 and the maximum at
    // least 1, so the range is valid for std::clamp.
    const double fit = std::min(bounds().width() / image.width, bounds().height() / image.height);
    const double minimum = std::min(fit, 1.0); // a small image is not enlarged
    setMinimumZoomScale(minimum);
    setMaximumZoomScale(std::max(1.0, minimum * 2));
}

void ImageScrollView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    if (!m_imageView)
        return;
    // Centre the image while it is smaller than the bounds (through its centre: the view is scaled by its
    // transform, so its frame is not set).
    const Rect f = m_imageView->frame();
    // An image 200 wide in bounds of 320 gets x = 60 and its centre at 160. A side that is larger
    // than the bounds starts at 0 and is reached by scrolling.
    const double x = f.width() < bounds().width() ? (bounds().width() - f.width()) / 2 : 0;
    const double y = f.height() < bounds().height() ? (bounds().height() - f.height()) / 2 : 0;
    m_imageView->setCenter(Point(x + f.width() / 2, y + f.height() / 2));
}

Point ImageScrollView::pointToCenterAfterRotation() const
{
    const Point centre(bounds().midX(), bounds().midY());
    return m_imageView ? convertPointToView(centre, m_imageView.get()) : centre;
}

// Returns 0 as a marker for "at the minimum"; restoreCenterPoint() clamps it up to the new
// minimum.
double ImageScrollView::scaleToRestoreAfterRotation() const
{
    // At the minimum the page fits again after the change, whatever the new minimum is.
    return zoomScale() <= minimumZoomScale() + 1e-6 ? 0 : zoomScale();
}

void ImageScrollView::restoreCenterPoint(Point oldCenter, double oldScale)
{
    setMaxMinZoomScalesForCurrentBounds();
    setZoomScale(std::clamp(oldScale, minimumZoomScale(), maximumZoomScale()));
    // Called directly, because the conversion below needs the image view in its final place and
    // setNeedsLayout() merely asks for a layout.
    layoutSubviews();
    if (!m_imageView)
        return;
    const Point centre = m_imageView->convertPointToView(oldCenter, this);
    Point offset(centre.x - bounds().width() / 2, centre.y - bounds().height() / 2);
    const double maxX = std::max(0.0, contentSize().width - bounds().width());
    const double maxY = std::max(0.0, contentSize().height - bounds().height());
    // A centre at x = 500 in bounds of 320 asks for offset 340; with content 600 wide it is held
    // at 280, so no empty space shows past the edge.
    offset.x = std::clamp(offset.x, 0.0, maxX);
    offset.y = std::clamp(offset.y, 0.0, maxY);
    setContentOffset(offset);
}

void ImageScrollView::touchesBegan(const TouchSet& touches, const Event* event)
{
    m_touchMoved = false;
    ScrollView::touchesBegan(touches, event);
}

void ImageScrollView::touchesEnded(const TouchSet& touches, const Event* event)
{
    ScrollView::touchesEnded(touches, event);
    // Checked after the base class has handled the end of the touch. `tapped` may be unset.
    if (!m_touchMoved && !isDragging() && !isZooming() && tapped)
        tapped();
}

} // namespace ui
