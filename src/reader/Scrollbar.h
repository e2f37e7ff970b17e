#pragma once
// The reader's fast-scroll bar: a thin strip along the right edge of the page. While the bar is hidden the
// strip is transparent and hands its touches on to the page; a press held for 0.1 s without a drag reveals the
// bar, whose grabber then drags the page to the matching percentage. The grabber follows the page's own scroll
// indicator whenever the page scrolls and the bar is idle. The bar fades out 2 s after it was shown, later while
// a finger is still on it. Main thread only.
#include "screens/MGNWebView.h"

#include "platform/ui/View.h"

#include <memory>

class Reader;

// The visible bar: a horizontal gradient in the bar's colours.
class ScrollbarContentView : public ui::View {
public:
    explicit ScrollbarContentView(const ui::Rect& frame) : ui::View(frame) {}
    void setStops(std::vector<ui::Color> colors);
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    QString className() const override { return QStringLiteral("ScrollbarContentView"); }

private:
    std::vector<ui::Color> m_colors;
};

class Scrollbar : public ui::View, public MGNWebViewScrollbar {
public:
    explicit Scrollbar(const ui::Rect& frame);
    ~Scrollbar() override;

    // Registers the bar with the reader's web view, which then reports every scroll.
    void setDelegate(const std::shared_ptr<Reader>& reader);
    std::shared_ptr<Reader> delegate() const { return m_delegate.lock(); }

    void setIsShowing(bool showing) { setIsShowing(showing, true); }
    void setIsShowing(bool showing, bool animated);
    bool isShowing() const { return m_isShowing; }
    bool hasBeenShown() const { return m_hasBeenShown; }
    bool isTouching() const { return m_isTouching; }
    bool isDragging() const { return m_isDragging; }
    bool lefty() const { return false; }
    void setLefty(bool) {} // the bar has no left-hand placement
    double centeredOffset() const { return m_centeredOffset; }

    void resizeAndRepositionGrabber() { resizeAndRepositionGrabber(false); }
    // `onlyWhenIdle`: leaves the grabber alone while a finger is on the bar (the bar's own scrolls).
    void resizeAndRepositionGrabber(bool onlyWhenIdle) override;
    void setIndicatorStyle(int style);
    int indicatorStyle() const { return m_indicatorStyle; }
    // Moves the grabber under `p` (the strip's coordinates) and scrolls the page to the matching percentage.
    void moveCursorTo(ui::Point p);
    void startHideTimer();
    void hideIt();
    void isFingerStillDown();

    std::shared_ptr<ScrollbarContentView> contentView() const { return m_contentView; }
    std::shared_ptr<ui::View> indicator() const { return m_indicator; }
    std::shared_ptr<ui::View> border() const { return m_border; }

    void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;
    QString className() const override { return QStringLiteral("Scrollbar"); }

private:
    // The view of the reader's web view under `p` (the strip's coordinates) that takes a passed-on touch.
    ui::ViewPtr webViewResponder(ui::Point p, const ui::Event* event);
    ui::Rect indicatorFrame() const;
    QString timerKey(const char* what) const;

    std::weak_ptr<Reader> m_delegate;
    std::shared_ptr<ScrollbarContentView> m_contentView;
    std::shared_ptr<ui::View> m_indicator;
    std::shared_ptr<ui::View> m_border;
    int m_indicatorStyle = -1;
    bool m_isShowing = false, m_hasBeenShown = false, m_isTouching = false, m_isDragging = false;
    ui::Point m_start;
    double m_centeredOffset = 0;
    ui::ViewPtr m_passedTo; // the page view that got the touch handed on
    ui::TouchSet m_passedTouches;
};
