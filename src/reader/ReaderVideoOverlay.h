#pragma once
// The tablet's video overlay as the reader sees it: a video item opens in the overlay over the current screen,
// played by a second reader that the overlay hosts (`show`); that hosted reader knows its overlay (sheets are
// presented from it) and the object that closes it instead of the reader closing itself.
//
// Main thread; one to a reader, which it never outlives.
#include "data/list/Item.h"

#include <memory>

class ModalVideoPlayerController;

class ReaderVideoOverlay {
public:
    // Opens a video item in a new overlay with a second reader; true when shown.
    static bool show(const ItemPtr& item);

    // The overlay that hosts this reader; null when none.
    std::shared_ptr<ModalVideoPlayerController> modalVideoPlayer() const { return m_modalVideoPlayer; }
    void setModalVideoPlayer(std::shared_ptr<ModalVideoPlayerController> player) { m_modalVideoPlayer = std::move(player); }
    // The object that closes this reader instead of the reader itself (not owned); null when none.
    ModalVideoPlayerController* presentingContainer() const { return m_presentingContainer; }
    void setPresentingContainer(ModalVideoPlayerController* container) { m_presentingContainer = container; }

private:
    std::shared_ptr<ModalVideoPlayerController> m_modalVideoPlayer;
    ModalVideoPlayerController* m_presentingContainer = nullptr;
};
