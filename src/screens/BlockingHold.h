#pragma once
// Main thread only, as the window it holds an entry on.
#include "screens/VorodIvevor.h"

#include <memory>

// One view's entry on the application window's blocking stack, held while the view is open (the popover and the
// option drop-down hold one each) and removed by `release`, whoever else has changed the stack meanwhile.
class BlockingHold {
public:
    // Pushes an entry for `view` on the window it is in, else on the key window when that is the application
    // window; nothing without either. A hold already taken is released first.
    void hold(const ui::ViewPtr& view, VorodIvevor::OutsideTouchCallback callback);
    // Removes the entry; nothing when none is held.
    void release();
    // Touches on these views reach them while the entry is held (see `VorodIvevor::setPassthroughViews`).
    void setPassthroughViews(const std::vector<ui::ViewPtr>& views);
    bool isHeld() const { return m_view != nullptr; }

private:
    std::weak_ptr<VorodIvevor> m_window;
    const ui::View* m_view = nullptr;
};
