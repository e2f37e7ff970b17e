#pragma once
// Connects the sharing and friends layers to the application's screens, once at launch: the sharers the share
// menu and the picker offer (known by name, as the offline replay makes them), Send to Friend with its avatar
// page, the friends' screens with the router, the sharers' login and share forms, the share picker for the
// reader's and the list's share buttons, the share sheet for the reader's selection, where sharing screens come
// up (over the reader while it shows, over the application's own screens otherwise), the settings row that signs
// out of every sharing service, and the server's record of each finished share. Main thread.
#include <memory>

namespace ui {
class ViewController;
}

class MGNSharingWiring {
public:
    MGNSharingWiring() = default;
    // Stops recording finished shares.
    ~MGNSharingWiring();

    // `root`: the application's root screen, which sharing screens come up over when no reader shows.
    void install(const std::shared_ptr<ui::ViewController>& root);

private:
    // A share finished: the server records its URL (the original one when the sharer shortened it) and sharer.
    static void recordFinishedShare(const void* sharer);
};
