#pragma once
// The reader's side of the fast-scroll bar at the right edge: the bar itself (shown unless the user default
// "scrollbar" is off, and never in pages), scrolling the page to the percentage the bar is dragged to, and the
// end of a drag.
//
// Main thread; one to a reader, which it never outlives.
#include <memory>

class Reader;
class Scrollbar;

class ReaderFastScroll {
public:
    explicit ReaderFastScroll(Reader& reader);
    ~ReaderFastScroll();

    // Makes the bar (once, with the controls).
    void makeScrollbar();
    std::shared_ptr<Scrollbar> scrollbar() const;
    // Shows or hides the bar for the user default and paging; at the right edge of the page.
    void updateScrollbar();
    // Whether the bar takes touches (not over the video view).
    void setTakesTouches(bool takes);
    // The left edge of the bar's column, in the reader's view (a long press there is the bar's).
    double leftEdge() const;
    static bool scrollbarWanted();

    void scrollToPercentNumber(double percent);
    void scrollbarFinishedScrolling();

private:
    Reader& m_reader;
    std::shared_ptr<Scrollbar> m_scrollbar;
};
