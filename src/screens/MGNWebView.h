#pragma once
// The base of every web view the program shows (the error page, the reader's and the list web app's web views):
// the platform web view plus
// - its scroll view's six calls passed on to the web view's delegate (so a screen that is the delegate also
//   hears how the page scrolls), and the fast-scroll bar told of every scroll;
// - one-shot callbacks run at the next scroll;
// - a centred spinner that stays fixed over the page (clear of a header band, the cap) or scrolls with it, and
//   can be kept invisible on request; a spinner for the next page of a list;
// - the inner scroll view, document view and vertical scroll indicator.
// Main thread only.
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/web/WebView.h"
#include "screens/MGNWebViewScrollbar.h"

#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MGNWebView : public ui::WebView {
public:
    using ScrollStartCallback = std::function<void(const QVariantList&)>;

    explicit MGNWebView(const ui::Rect& frame = ui::Rect());

    // The inner scroll view's calls: passed on to the delegate (unless the web view is its own delegate).
    void scrollViewDidScroll(ui::ScrollView* scrollView) override;
    void scrollViewWillBeginDragging(ui::ScrollView* scrollView) override;
    void scrollViewWillEndDragging(ui::ScrollView* scrollView, ui::Point velocity,
                                   ui::Point* targetContentOffset) override;
    void scrollViewDidEndDragging(ui::ScrollView* scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView* scrollView) override;
    void scrollViewDidScrollToTop(ui::ScrollView* scrollView) override;

    // Runs once, at the next scroll, with an empty list. A callback added while the callbacks of a scroll
    // run waits for the next scroll.
    void addScrollStartCallback(ScrollStartCallback callback);
    size_t pendingScrollStartCallbacks() const { return m_startScrollCallbacks.size(); }

    // Centres the spinner of `size` in `rect` (a zero-width rect: the whole view less the cap), its top its
    // full height above the rect's middle. Fixed: over the page, kept below the cap band while it shows;
    // otherwise it scrolls with the document.
    void showSpinnerCenteredInRect(ui::Rect rect, ui::Size size, bool fixed, std::optional<double> cap);
    void hideSpinner();
    // Blocked, the spinner stays invisible (it keeps animating) until unblocked, also when shown again.
    void blockSpinner();
    void unblockSpinner();
    bool spinnerIsBlocked() const { return m_spinnerIsBlocked; }
    void readjustSpinnerPosition();
    // The next-page spinner: 35 x 35, centred, its bottom 60 points above the document's bottom. It is not put
    // into any view here: the caller adds it where it should show (the document view).
    void showAppendingSpinner(bool show);

    std::shared_ptr<ui::ActivityIndicatorView> spinner() const { return m_spinner; }
    std::shared_ptr<ui::ActivityIndicatorView> appendingSpinner() const { return m_appendingSpinner; }
    std::optional<double> spinnerCapHeight() const { return m_spinnerCapHeight; }
    ui::Rect spinnerPlacementRect() const { return m_spinnerPlacementRect; }

    std::shared_ptr<ui::ScrollView> defaultScrollView();
    std::shared_ptr<ui::View> subWebView();
    std::shared_ptr<ui::ImageView> defaultScrollIndicator();

    bool inited() const { return m_inited; }
    void setInited(bool inited) { m_inited = inited; }
    std::shared_ptr<MGNWebViewScrollbar> scrollbar() const { return m_scrollbar.lock(); }
    void setScrollbar(const std::shared_ptr<MGNWebViewScrollbar>& scrollbar) { m_scrollbar = scrollbar; }

    QString className() const override { return QStringLiteral("MGNWebView"); }

    // The spinners' look: large white, tinted grey 141.
    static std::shared_ptr<ui::ActivityIndicatorView> makeSpinner();

private:
    // The delegate when it is another object.
    std::shared_ptr<ui::WebViewDelegate> forwardee() const;

    bool m_inited = false;
    std::shared_ptr<ui::View> m_subWebView;
    std::shared_ptr<ui::ScrollView> m_defaultScrollView;
    std::shared_ptr<ui::ActivityIndicatorView> m_spinner;
    std::shared_ptr<ui::ActivityIndicatorView> m_appendingSpinner;
    std::optional<double> m_spinnerCapHeight;
    ui::Rect m_spinnerPlacementRect;
    std::shared_ptr<ui::ImageView> m_defaultScrollIndicator;
    std::weak_ptr<MGNWebViewScrollbar> m_scrollbar;
    bool m_spinnerIsBlocked = false;
    std::vector<ScrollStartCallback> m_startScrollCallbacks;
};
