#pragma once
// A screen whose page may not be ready yet (the list web-app host): it tells whether its page is ready, and
// runs the actions waiting for that once the page reports ready.
//
// Holding back a presentation: a push or a presentation of such a screen (or of a navigation controller whose
// top is one) whose page is not ready waits for the page. The wait is one entry kept by the presenting
// controller (so the page host never keeps the presenter or itself alive); the host holds only a weak link to
// it. The entry runs once: when the page reports ready, or when the time-out passes without that (a page that
// never loads still shows, late rather than never). Later ready reports (a reload, a reset) find nothing to do,
// and a second held screen is chained beside the first instead of replacing it. Main thread only.
#include <functional>
#include <memory>
#include <vector>

namespace ui {
class ViewController;
class NavigationController;
}

class MGNPageHost {
public:
    virtual ~MGNPageHost() = default;

    virtual bool isPageReady() const = 0;

    // Adds an action that runs once, on the next ready report; actions added before run first.
    void setPostReadyFunction(std::function<void()> action);
    bool hasPostReadyFunctions() const { return !m_postReady.empty(); }
    // Called by the host when its page reports ready: runs and drops the waiting actions.
    void pageDidBecomeReady();

    // The page host that decides for `controller`: the controller itself when it is one, or the top controller
    // of a navigation controller when that is one; null otherwise.
    static MGNPageHost* hostFor(const std::shared_ptr<ui::ViewController>& controller);

    // When `controller` has a page host whose page is not ready, keeps `perform` in a one-shot entry owned by
    // `presenter` and returns true; `perform` then runs once, on the host's ready report or after the time-out,
    // only while the presenter lives. Returns false (and does nothing) when the presentation may go ahead now.
    static bool holdUntilReady(ui::ViewController& presenter, const std::shared_ptr<ui::ViewController>& controller,
                               std::function<void()> perform);
    // How long a held presentation waits for its page before it shows anyway (seconds).
    static double holdTimeout();
    static void setHoldTimeout(double seconds);
    // How many held presentations `presenter` keeps now.
    static int heldCount(const ui::ViewController& presenter);

private:
    std::vector<std::function<void()>> m_postReady;
};
