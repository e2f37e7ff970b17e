#pragma once
// One way for every screen to close itself, however it was shown: popped from its navigation stack when it is
// the top of a stack of two or more, else dismissed from its presentation; its view is released 0.5 s later.
// A web-app host still sliding in is marked closing and closes (with the first request's animation choice)
// right after its appearance ends.
namespace ui {
class ViewController;
}

namespace mgn {
void closeAnimated(ui::ViewController& screen, bool animated);
inline void close(ui::ViewController& screen) { closeAnimated(screen, true); }
inline void closeImmediately(ui::ViewController& screen) { closeAnimated(screen, false); }
// viewWillUnload, the view released, viewDidUnload.
void unloadView(ui::ViewController& screen);
} // namespace mgn
