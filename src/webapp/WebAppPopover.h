#pragma once
// The popovers of a web-app page. A screen the page opens with the transition "popover" shows in a popover
// pointing at the page's rectangle ("targetRect"), sized as the page asks ("size"), inside a navigation wrapper
// without bar; a touch outside asks the page inside to close itself (it decides how), and once the popover has
// gone the host's deferred work runs and the popover is let go on a later turn. The page's own drawn popovers
// ("popoverAppeared", "popoverDisappeared") hold its scrolling and spinner while they show.
//
// Main thread; owned by the host's navigation (`WebAppNavigation`). The popover holds the screen inside it; the
// screen knows its popover weakly (the associated value "mgnPopover").
#include <QVariantMap>

#include <functional>
#include <memory>

class MGNAppController;

namespace ui {
class Popover;
class View;
class ViewController;
}

class WebAppPopover {
public:
    WebAppPopover();
    ~WebAppPopover();
    WebAppPopover(const WebAppPopover&) = delete;
    WebAppPopover& operator=(const WebAppPopover&) = delete;

    // Shows `controller` in a popover from `from`; `dismissed` runs once the popover has gone.
    void present(const std::shared_ptr<ui::ViewController>& controller, const QVariantMap& transitionInfo, ui::View& from,
                 bool animated, std::function<void()> dismissed);
    // The popover while it shows (and until it is let go).
    std::shared_ptr<ui::Popover> popover() const;

    // The page drew a popover of its own: the page stops scrolling and its spinner stays as it is.
    static void pageShowsPopover(MGNAppController& host);
    // The page's own popover went: scrolling and the spinner are free again.
    static void pageHidesPopover(MGNAppController& host);

private:
    struct Private;
    std::shared_ptr<Private> d; // shared with the popover's delegate, weakly
};
