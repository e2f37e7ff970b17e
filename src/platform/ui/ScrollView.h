#pragma once
// A scroll view: its bounds origin is the content offset. Dragging pans the content (rubber-banding past
// the edges when it bounces), a release decelerates towards a target the delegate may rewrite, paging
// settles on whole pages, and every change of the offset passes through one app-wide hook (the
// scroll-offset guard). Scroll indicators show while the content moves and fade after; a delegate's view for
// zooming is scaled by pinches and from code between the minimum and maximum zoom scales, the content size
// following it.
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

namespace ui {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView*) {}
    virtual void scrollViewWillBeginDragging(ScrollView*) {}
    // `velocity` in points per millisecond; `targetContentOffset` may be changed.
    virtual void scrollViewWillEndDragging(ScrollView*, Point velocity, Point* targetContentOffset)
    {
        (void)velocity;
        (void)targetContentOffset;
    }
    virtual void scrollViewDidEndDragging(ScrollView*, bool willDecelerate) { (void)willDecelerate; }
    virtual void scrollViewWillBeginDecelerating(ScrollView*) {}
    virtual void scrollViewDidEndDecelerating(ScrollView*) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView*) {}
    virtual bool scrollViewShouldScrollToTop(ScrollView*) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView*) {}
    // Zooming: the view scaled by pinches and zoomScale (none: no zooming).
    virtual ViewPtr viewForZoomingInScrollView(ScrollView*) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView*, View* view) { (void)view; }
    virtual void scrollViewDidZoom(ScrollView*) {}
    virtual void scrollViewDidEndZooming(ScrollView*, View* view, double scale)
    {
        (void)view;
        (void)scale;
    }
};

enum class ScrollIndicatorStyle { Default, Black, White };

class ScrollView : public View {
public:
    explicit ScrollView(const Rect& frame = Rect());
    ~ScrollView() override;

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset);
    // Animated: moves over 0.3 s and reports scrollViewDidEndScrollingAnimation.
    void setContentOffset(Point offset, bool animated);
    Size contentSize() const { return m_contentSize; }
    void setContentSize(Size s) { m_contentSize = Size(std::max(0.0, s.width), std::max(0.0, s.height)); }
    EdgeInsets contentInset() const { return m_contentInset; }
    // Animatable: inside an animation block the insets move to the new ones over the block's duration (the
    // model value, which bounds the offset, is the new one at once). An offset outside the new insets' range
    // moves inside it, animated with them.
    void setContentInset(const EdgeInsets& e);
    // The insets shown now, while an animation runs.
    EdgeInsets presentationContentInset() const;
    EdgeInsets scrollIndicatorInsets() const { return m_indicatorInsets; }
    void setScrollIndicatorInsets(const EdgeInsets& e) { m_indicatorInsets = e; }
    ScrollIndicatorStyle indicatorStyle() const { return m_indicatorStyle; }
    void setIndicatorStyle(ScrollIndicatorStyle s)
    {
        m_indicatorStyle = s;
        setNeedsDisplay();
    }
    // Shows the indicators for a moment (they then fade).
    void flashScrollIndicators();
    bool isFlashingScrollIndicators() const;
    // How visible the indicators are now: 1 while the content moves or they flash and for
    // kIndicatorLingerDuration after, then falling to 0 over kIndicatorFadeDuration.
    double scrollIndicatorAlpha() const;
    // Where each indicator is drawn now, in bounds coordinates; empty when it does not show (hidden by its
    // switch, content that does not scroll on that axis, or faded out).
    Rect verticalScrollIndicatorFrame() const;
    Rect horizontalScrollIndicatorFrame() const;
    // Subclasses that draw indicators of their own (the web view's page scroller) answer NO.
    virtual bool drawsScrollIndicators() const { return true; }
    static constexpr double kIndicatorThickness = 2.5;
    static constexpr double kIndicatorMargin = 2.5;   // from the edges
    static constexpr double kIndicatorMinLength = 7;
    static constexpr double kIndicatorFlashDuration = 0.5;
    static constexpr double kIndicatorLingerDuration = 0.2;
    static constexpr double kIndicatorFadeDuration = 0.3;

    // Zooming (needs the delegate's view for zooming and a maximum above the minimum).
    double zoomScale() const { return m_zoomScale; }
    void setZoomScale(double scale) { setZoomScale(scale, false); }
    // Clamped to the limits; keeps the visible centre in place. Animated: over 0.3 s, ending with
    // scrollViewDidEndZooming.
    void setZoomScale(double scale, bool animated);
    double minimumZoomScale() const { return m_minZoom; }
    void setMinimumZoomScale(double s);
    double maximumZoomScale() const { return m_maxZoom; }
    void setMaximumZoomScale(double s);
    // Zooms so `rect` (in the zooming view's coordinates) fills the bounds as far as the limits allow.
    void zoomToRect(const Rect& rect, bool animated);
    bool isZooming() const { return m_zooming; }
    std::shared_ptr<PinchGestureRecognizer> pinchGestureRecognizer() const { return m_pinch; }
    bool showsVerticalScrollIndicator() const { return m_showsVertical; }
    void setShowsVerticalScrollIndicator(bool s) { m_showsVertical = s; }
    bool showsHorizontalScrollIndicator() const { return m_showsHorizontal; }
    void setShowsHorizontalScrollIndicator(bool s) { m_showsHorizontal = s; }

    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool e);
    bool bounces() const { return m_bounces; }
    void setBounces(bool b) { m_bounces = b; }
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool b) { m_alwaysBounceVertical = b; }
    bool alwaysBounceHorizontal() const { return m_alwaysBounceHorizontal; }
    void setAlwaysBounceHorizontal(bool b) { m_alwaysBounceHorizontal = b; }
    bool isPagingEnabled() const { return m_paging; }
    void setPagingEnabled(bool p) { m_paging = p; }
    // Fraction of velocity kept per millisecond: 0.998 normal, 0.99 fast.
    double decelerationRate() const { return m_decelerationRate; }
    void setDecelerationRate(double r) { m_decelerationRate = std::clamp(r, 0.5, 0.9999); }
    static constexpr double DecelerationRateNormal = 0.998;
    static constexpr double DecelerationRateFast = 0.99;
    bool scrollsToTop() const { return m_scrollsToTop; }
    void setScrollsToTop(bool s) { m_scrollsToTop = s; }
    bool isDirectionalLockEnabled() const { return m_directionalLock; }
    void setDirectionalLockEnabled(bool d) { m_directionalLock = d; }

    bool isTracking() const { return m_tracking; }
    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const { return m_decelerating; }

    std::shared_ptr<ScrollViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<ScrollViewDelegate>& d) { m_delegate = d; }
    std::shared_ptr<PanGestureRecognizer> panGestureRecognizer() const { return m_pan; }

    // The smallest and largest offsets the content allows (with insets).
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    void scrollRectToVisible(const Rect& rect, bool animated);
    // The status-bar tap: scrolls to the top when allowed; returns whether it did.
    bool scrollToTop();
    // Stops deceleration or an offset animation where it is.
    void stopScrolling();

    // The app-wide hook every offset change passes through: gets the proposed offset, returns the one to
    // use. One at a time; an empty function removes it.
    using ContentOffsetFilter = std::function<Point(ScrollView& view, Point proposed)>;
    static void setContentOffsetFilter(ContentOffsetFilter filter);

    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;
    void drawAboveSubviews(GraphicsContext& context, const Rect& rect) override;

private:
    void handlePinch(PinchGestureRecognizer& pinch);
    ViewPtr zoomingView();
    // Scales the zooming view to `scale` and sets the offset (clamped), reporting scrollViewDidZoom.
    void applyZoom(double scale, Point offset);
    Point clampOffsetForZoom(Point offset, double scale);
    void indicatorsActivity();
    bool contentMoving() const;
    void handlePan(PanGestureRecognizer& pan);
    void startMotion(Point target, double duration, bool deceleration);
    void motionStep();
    void finishMotion(bool reachedTarget);
    Point clampOffset(Point p) const;
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;

    Size m_contentSize;
    EdgeInsets m_contentInset, m_indicatorInsets;
    ScrollIndicatorStyle m_indicatorStyle = ScrollIndicatorStyle::Default;
    bool m_showsVertical = true, m_showsHorizontal = true;
    bool m_scrollEnabled = true, m_bounces = true, m_alwaysBounceVertical = false, m_alwaysBounceHorizontal = false;
    bool m_paging = false, m_scrollsToTop = true, m_directionalLock = false;
    double m_decelerationRate = DecelerationRateNormal;
    bool m_tracking = false, m_dragging = false, m_decelerating = false, m_animatingOffset = false;
    std::weak_ptr<ScrollViewDelegate> m_delegate;
    std::shared_ptr<PanGestureRecognizer> m_pan;
    Point m_dragStartOffset;
    // Offset motion (deceleration or animated offset).
    Point m_motionFrom, m_motionTo;
    double m_motionStart = 0, m_motionDuration = 0;
    double m_flashUntil = 0;
    double m_indicatorsActiveUntil = -1; // when the indicators last showed fully
    bool m_zooming = false, m_zoomedDuringDrag = false;
    double m_zoomScale = 1, m_minZoom = 1, m_maxZoom = 1, m_pinchStartScale = 1;
    Point m_pinchAnchor; // in the zooming view's coordinates
    // An animated zoom (motion from m_zoomFrom to m_zoomTo along with the offset motion).
    bool m_animatingZoom = false;
    double m_zoomFrom = 1, m_zoomTo = 1;
    std::shared_ptr<PinchGestureRecognizer> m_pinch;
    class Ticker;
    Ticker* m_ticker = nullptr;
};

} // namespace ui
