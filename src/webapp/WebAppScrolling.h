#pragma once
// How a web-app page scrolls under its host's rules: the offset held while the keyboard is open (when the page
// asks for it), kept inside the page ("preventOverscroll"), on whole points while something fixed shows at the
// top, the next page of the list asked for near the end (infinite scroll), and the page told when a scroll has
// come to rest ("queue.afterScroll()").
//
// Main thread; owned by its host, which hands it the web view's scroll events.
#include "platform/ui/Geometry.h"

#include <memory>

class MGNAppController;
class MGNWebAppView;

class WebAppScrolling {
public:
    WebAppScrolling();
    ~WebAppScrolling();
    WebAppScrolling(const WebAppScrolling&) = delete;
    WebAppScrolling& operator=(const WebAppScrolling&) = delete;

    // The offset changed. True when it stands, so the host passes the scroll on; false when it was put back (the
    // correction is a scroll of its own).
    bool offsetChanged(MGNAppController& host, MGNWebAppView& view);
    void willEndDragging(ui::Point velocity);
    void didEndDragging(MGNAppController& host, bool willDecelerate);
    void didEndDecelerating(MGNAppController& host);

    // Infinite scroll: on for the list; off while the page loads its next page.
    bool enableInfiniteScroll() const;
    void setEnableInfiniteScroll(bool enable);
    bool loadingNextPage() const;
    void setLoadingNextPage(bool loading);
    // Something fixed shows at the top of the page ("topBarIsFixed"): offsets stay on whole points.
    bool isShowingSomethingFixed() const;
    void setShowingSomethingFixed(bool fixed);

private:
    struct Private;
    std::shared_ptr<Private> d; // shared, weakly, with the next-page request on its way
};
