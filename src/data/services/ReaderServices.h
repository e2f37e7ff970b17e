#pragma once
// What the screen framework asks of the reader: the shared reading screen and its full-screen mode, and the
// reader's fast-scroll bar that follows a web view's scroll indicator. The reader subsystem registers its
// implementation; until then `HeadlessReader` records the calls.
#include "data/services/ForwardTypes.h"

#include <QList>

#include <memory>
#include <mutex>

class ReaderServices {
public:
    virtual ~ReaderServices() = default;

    // Enters or leaves full-screen mode; nothing while the text-style panel is open.
    virtual void setFullscreen(bool fullscreen, bool animated) = 0;

    // The one shared reading screen, made on first use (the registered one, else a headless reader).
    static std::shared_ptr<ReaderServices> mainReader();
    // Registers the reader; null goes back to a fresh headless reader.
    static void setMainReader(std::shared_ptr<ReaderServices> reader);
};

// The reader's fast-scroll bar: copies its web view's indicator style and moves its grabber beside the
// indicator; with `skipWhileTouched` it does nothing while the user drags or touches the bar.
class ScrollbarServices {
public:
    virtual ~ScrollbarServices() = default;
    virtual void resizeAndRepositionGrabber(bool skipWhileTouched) = 0;
};

class HeadlessReader : public ReaderServices {
public:
    struct FullscreenCall {
        bool fullscreen;
        bool animated;
    };

    void setFullscreen(bool fullscreen, bool animated) override;

    QList<FullscreenCall> fullscreenCalls() const;
    bool isFullscreen() const;

private:
    mutable std::mutex mutex_;
    QList<FullscreenCall> calls_;
    bool fullscreen_ = false;
};
