#pragma once
// Synthesised touches for the reader's screen tests: taps on views and on screen points, and drags in steps.
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "support/Wait.h"

namespace readertest {

inline ui::Point centerOnScreen(const ui::View& v)
{
    const ui::Rect r = v.convertRectToView(v.bounds(), nullptr);
    return ui::Point(r.origin.x + r.width() / 2, r.origin.y + r.height() / 2);
}

inline void tapAt(ui::Point p)
{
    auto& screen = ui::Screen::main();
    const int id = screen.touchDown(p);
    test::runEventsFor(30);
    screen.touchUp(id, p);
    test::runEventsFor(60);
}

inline void tapView(const ui::View& v)
{
    tapAt(centerOnScreen(v));
}

// A finger that goes down at `from`, moves to `to` in `steps` moves, and lifts there unless `lift` is false
// (then the touch id is returned for the caller to lift).
inline int drag(ui::Point from, ui::Point to, int steps, bool lift = true, int pauseMs = 16)
{
    auto& screen = ui::Screen::main();
    const int id = screen.touchDown(from);
    test::runEventsFor(pauseMs);
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps;
        screen.touchMove(id, ui::Point(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
        test::runEventsFor(pauseMs);
    }
    if (lift) {
        screen.touchUp(id, to);
        test::runEventsFor(60);
    }
    return id;
}

} // namespace readertest
