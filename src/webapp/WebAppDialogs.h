#pragma once
// The dialogs a web-app page opens through its host: the alert of "showDialog" (each dialog answers through its
// own callbacks, never a later dialog's), the text prompt of "showPrompt", and the picker of "showPicker" that
// rises from the bottom of the host's view and calls a page function with the chosen row.
//
// Main thread; owned by its host. The host lets its dialog answer when its view goes off screen
// (`dismissDialog`). Nothing here keeps the host or its page alive.
#include <QVariantMap>

#include <memory>

class WebScriptTarget;

namespace ui {
class AlertView;
class View;
}

class WebAppDialogs {
public:
    WebAppDialogs();
    ~WebAppDialogs();
    WebAppDialogs(const WebAppDialogs&) = delete;
    WebAppDialogs& operator=(const WebAppDialogs&) = delete;

    // An alert with the dialog's title and message, a cancel button ("cancelButton", the cancel part's "label",
    // else "Cancel") and an action button ("actionButton" or the action part's "label") when it has one. The
    // dialog's "callback" gets [button index]; without one the cancel or action part's callback gets it, then
    // "onHide".
    void showDialog(const QVariantMap& dialog);
    // The page's dialog while it shows.
    std::shared_ptr<ui::AlertView> alertView() const;
    // The page goes off screen: its dialog answers as its first button, then hides.
    void dismissDialog();

    // An alert with a text field (secure when "secure" is true); the cancel or action part's callback gets
    // [the text typed], then "onHide" gets [].
    static void showPrompt(const QVariantMap& prompt);

    // A picker of the request's "options" ({"title", "key"}), the row of "selected" chosen, sliding up from the
    // bottom of `view`; a choice calls window[delegate][selector] in `page` with the request's "args", the key and
    // the title. A request without delegate or selector shows nothing. A picker already up goes at once.
    void showPicker(ui::View& view, const QVariantMap& request, std::weak_ptr<WebScriptTarget> page);
    // Slides the picker out and removes it.
    void hidePicker();
    std::shared_ptr<ui::View> pickerView() const;

private:
    struct Private;
    std::shared_ptr<Private> d; // shared with the dialogs' callbacks, weakly
};
