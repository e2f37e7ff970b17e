#pragma once
// A zoomable image page: a scroll view that shows one image fitted to its bounds (never enlarged beyond the
// screen's pixels), zooms between that fit and the image's full size, keeps the image centred while it is
// smaller than the bounds, and can keep its centre and scale across a change of bounds (a rotation). It
// carries a page index and calls `tapped` when a touch ends without dragging or zooming.
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

#include <functional>

namespace ui {

class ImageScrollView : public ScrollView {
public:
    explicit ImageScrollView(const Rect& frame = Rect());

    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }
    // Shows the image (none: an empty page) at the minimum zoom.
    void displayImage(ImagePtr image);
    ImagePtr image() const { return m_imageView ? m_imageView->image() : nullptr; }
    std::shared_ptr<ImageView> imageView() const { return m_imageView; }

    // Zoom limits for the current bounds: the minimum fits the image, the maximum shows its pixels 1:1
    // (at least the minimum).
    void setMaxMinZoomScalesForCurrentBounds();
    // Before the bounds change: the point (in the image) at the centre and the scale to restore.
    Point pointToCenterAfterRotation() const;
    double scaleToRestoreAfterRotation() const;
    // After the bounds changed: recompute the limits and restore centre and scale (clamped).
    void restoreCenterPoint(Point oldCenter, double oldScale);

    std::function<void()> tapped;

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    QString className() const override { return QStringLiteral("ImageScrollView"); }

private:
    class ZoomDelegate;
    std::shared_ptr<ImageView> m_imageView;
    std::shared_ptr<ZoomDelegate> m_zoomDelegate;
    int m_index = 0;
    bool m_touchMoved = false;
};

} // namespace ui
