#pragma once
// Where a web-app page's "showPage" leads: the reader for an item, otherwise the screen the page router makes for
// the name (a new web-app page, a native screen, the in-app browser), shown as the transition asks (pushed,
// modal, in a popover). After an opening the page may open nothing else until its host appears again, or for
// 5 s at most. An item the reader declines is answered with "app.childPageWillClose": at once, or for a store
// link (handed to the store program) once this program is active again. The in-app browser opened with a done
// button carries the page's title on its back item; its Done closes it and calls the page's function when the
// page shows again.
//
// Main thread; owned by its host. Its timers and observers hold neither the host nor this object.
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class MGNAppController;

namespace ui {
class Popover;
class ViewController;
}

class WebAppNavigation {
public:
    WebAppNavigation();
    ~WebAppNavigation();
    WebAppNavigation(const WebAppNavigation&) = delete;
    WebAppNavigation& operator=(const WebAppNavigation&) = delete;

    // "showPage" [name, transitionInfo, pageOptions] from the host's page.
    void showPage(MGNAppController& host, const QVariantList& arguments);
    // Shows `controller` over the host as `transitionInfo` asks ("type": "navigation", "modal" or "popover";
    // "animated"; for a popover "targetRect" and "size"; for a modal screen on a tablet "fullscreen").
    void showController(MGNAppController& host, const std::shared_ptr<ui::ViewController>& controller,
                        const QVariantMap& transitionInfo);

    // An opening is under way: further "showPage" commands are dropped.
    bool isWaitingToOpenNewPage() const;
    // The host appeared again (or its deferred work has run): the page may open the next screen.
    void stopWaiting();
    // The host's page will be shown again after a screen it opened (told to the page at its next start).
    bool resuming() const;
    // The popover the page opened, while it shows.
    std::shared_ptr<ui::Popover> popover() const;

private:
    struct Private;
    std::shared_ptr<Private> d; // shared, weakly, with the timers and the presentations' ends
};
