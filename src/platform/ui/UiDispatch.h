#pragma once
// Deferred calls for the kit's own bookkeeping (animation completions, the layout pass, gesture timers), on
// the application's main queue so they wait with it (for example while a synchronous page script runs).
#include <functional>

namespace ui {

// Runs `fn` on the main queue, after the work already posted.
void postToMainLoop(std::function<void()> fn);
// Runs `fn` on the next turn of the main loop.
void postNextTurn(std::function<void()> fn);
// Runs `fn` after `seconds` on the main queue; returns an id for cancelDelayed (never 0).
int performDelayed(double seconds, std::function<void()> fn);
void cancelDelayed(int id);

} // namespace ui
