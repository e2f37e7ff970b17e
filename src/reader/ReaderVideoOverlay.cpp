/*
 * Opens a video in an overlay, played by a second, freshly loaded reader instead of the current
 * one. The new overlay and reader are tied together first, then presented, and only then is the
 * panel sized, because its width and the header's height are read from the views. The close
 * callback stops the player and undoes the reader's side of the tie.
 */
#include "reader/ReaderVideoOverlay.h"

#include "reader/ModalVideoPlayerController.h"
#include "reader/Reader.h"
#include "reader/ReaderControls.h"
#include "reader/ReaderHeader.h"

#include "data/services/AppDelegateServices.h"
#include "screens/MGNNavigationController.h"
#include "screens/MGNToolbar.h"

#include <cmath>

bool ReaderVideoOverlay::show(const ItemPtr& item)
{
    const std::shared_ptr<AppDelegateServices> app = AppDelegateServices::shared();
    MGNNavigationController* nav = app ? app->navigationController() : nullptr;
    if (!nav || !item)
        return false;
    auto overlay = std::make_shared<ModalVideoPlayerController>();
    auto second = std::make_shared<Reader>();
    second->load();
    overlay->setReader(second);
    overlay->setItem(item);
    second->videoOverlay().setModalVideoPlayer(overlay); // released by the close callback
    std::weak_ptr<Reader> weakSecond = second;
    // A strong capture would close a ring: the reader owns the overlay, the overlay its callback,
    // the callback the reader.
    overlay->setOnClose([weakSecond] {
        if (auto reader = weakSecond.lock()) {
            reader->stopPlayer();
            reader->videoOverlay().setModalVideoPlayer(nullptr);
        }
    });
    overlay->presentInViewController(nav, true);
    const auto header = second->header().attribution();
    if (header)
        header->updateAttributionSize();
    // The panel's final size: the toolbar, the header and a 16:9 player across its width; centred again.
    if (const auto container = overlay->overlayContainerView()) {
        const double width = container->frame().width();
        const double headerHeight = header && header->superview() ? header->frame().height() : 0;
        const auto toolbar = second->controls().toolbar();
        const double toolbarHeight = toolbar ? toolbar->frame().height() : 44;
        // At width 600 with a 44-point toolbar and a 60-point header the height is 44 + 60 + 338 =
        // 442; the cap leaves at least 20 points above and below.
        const double height = std::min(nav->view()->bounds().height() - 40,
                                       toolbarHeight + headerHeight + std::round(width * 9 / 16));
        const ui::Rect bounds = nav->view()->bounds();
        container->setFrame(ui::Rect(std::round((bounds.width() - width) / 2), std::round((bounds.height() - height) / 2),
                                     width, height));
    }
    return true;
}
