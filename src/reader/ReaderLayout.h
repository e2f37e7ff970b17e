#pragma once
// Where the reader's page sits and how it scrolls: the metrics of the screen (the status bar's space, the
// padding above the content, the offset of the article's top, the top of the content with the page bar closed),
// the scroll and indicator insets, the height the article template lays out for, full screen (the bars and the
// status bar go, and come back as they were), and the scroll handler that keeps the page bar, the header and the
// video view in place as the page scrolls.
//
// Main thread; one to a reader, which it never outlives.
#include "platform/ui/Geometry.h"

#include <QString>

#include <functional>
#include <memory>

class Reader;
namespace ui {
class ScrollView;
enum class StatusBarAnimation;
}

class ReaderLayout {
public:
    explicit ReaderLayout(Reader& reader);
    ~ReaderLayout();

    // Hides or shows the status bar for full screen instead of the reader (the application registers it).
    using StatusBarHandler = std::function<void(bool hidden, ui::StatusBarAnimation animation)>;
    static void setStatusBarHandler(StatusBarHandler handler);

    // ---- metrics and insets -------------------------------------------------------------------------------------
    double statusBarSpace() const;
    double topPadding() const;
    // The content offset of the top of the article with the page bar closed.
    double zeroY() const;
    double topOfContent() const;
    void updateScrollInsets();
    void updateIndicatorInsets();
    // Tells the article the view's height (nothing when no article shows or loads).
    void updateMaxViewHeight();
    // The article page's call that tells it the view's height ("" when no article shows or loads).
    QString maxViewHeightScript() const;
    // Pulls the page bar open (phones, while the reader shows).
    void openTray(bool animated);

    // ---- full screen ----------------------------------------------------------------------------------------------
    bool fullscreen() const;
    // Nothing while the styles panel is open.
    void setFullscreen(bool fullscreen, bool animated);
    // The status bar was touched: the page scrolls to its top.
    void customStatusBarTouched();

    // ---- the scroll handler (the web view's scroll view) -----------------------------------------------------
    void scrollViewDidScroll(ui::ScrollView* scrollView);
    void scrollViewWillBeginDragging();
    void scrollViewWillEndDragging(ui::Point* targetContentOffset);
    void scrollViewDidEndDragging(bool willDecelerate);
    void scrollViewDidEndDecelerating();
    void scrollViewDidScrollToTop();

private:
    // The user scrolls: a web page is no longer kept at its saved position, and the first scroll since the last
    // one ended tells the article (`article.scrollStarted()`).
    void userHasScrolled();

    Reader& m_reader;
    struct Private;
    std::unique_ptr<Private> d;
};
