#pragma once
// The scroll-offset guard: every scroll view's content-offset change passes through it (the kit's one offset
// hook). Code can lock all offset changes for a moment (a counted lock; a lock with a delay ends by itself 0.3
// seconds later) or have one vertical offset always refused. The reader locks scrolling around its own page
// changes; the list web-app host sets the refused offset and locks scrolling from its page commands.
// Main thread only.
namespace ui {
class ScrollView;
}

class FixedPositionProblem {
public:
    // Installs the guard as the kit's offset hook (the application shell does so at launch).
    static void install();
    static void uninstall();

    static void setLockScrolling(bool lock);
    static void setLockScrolling(bool lock, bool unlockAfterDelay);
    static void setBlockValue(double value);
    static void resetBlockValue();

    // Whether the guard lets a scroll view take the vertical offset `y` now.
    static bool allowsOffset(double y);
    static int lockCount();
    static double blockValue();
};
