#pragma once
// The tablet video overlay: a rounded, shadowed panel (650 points wide) that slides up over the current screen on
// a dimmed background and hosts a second reader showing the item's video view. A tap on the dimmed area, or the
// hosted reader's close or back, closes it: the panel slides down while the dimming fades, the close callback
// runs at once (without waiting for the animation), and the view leaves its parent when the animation ends.
// Main thread only.
#include "data/list/Item.h"
#include "platform/foundation/ObjectRuntime.h"
#include "screens/MGNViewController.h"

#include <functional>

class Reader;

class ModalVideoPlayerController : public MGNViewController {
public:
    ModalVideoPlayerController() = default;
    ~ModalVideoPlayerController() override;

    void loadView() override;
    void presentInViewController(ui::ViewController* parent, bool animated);
    void close();
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {}) override;
    double translationOffset();
    void removeFromViewHierarchy();

    std::shared_ptr<Reader> reader() const { return m_reader; }
    void setReader(std::shared_ptr<Reader> reader) { m_reader = std::move(reader); }
    ItemPtr item() const { return m_item; }
    void setItem(ItemPtr item) { m_item = std::move(item); }
    std::shared_ptr<ui::View> backgroundView() const { return m_backgroundView; }
    std::shared_ptr<ui::View> overlayView() const { return m_overlayView; }
    std::shared_ptr<ui::View> overlayContainerView() const { return m_overlayContainerView; }
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }
    bool isClosing() const { return m_closing; }

    // The panel's height for an item: 454 with a tweet, 664 with friends' shares, else 364.
    static double panelHeightForItem(const ItemPtr& item);

private:
    void updateShadowPath();

    std::shared_ptr<Reader> m_reader;
    ItemPtr m_item;
    std::shared_ptr<ui::View> m_backgroundView, m_overlayView, m_overlayContainerView;
    std::function<void()> m_onClose;
    rt::Observation m_frameObservation, m_containerObservation;
    bool m_closing = false;
};
