#pragma once
// Main thread only, as the web view that calls it.

// What the web view tells the reader's fast-scroll bar after every scroll.
class MGNWebViewScrollbar {
public:
    virtual ~MGNWebViewScrollbar() = default;
    virtual void resizeAndRepositionGrabber(bool animated) = 0;
};
