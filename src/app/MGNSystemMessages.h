#pragma once
// Server system messages: the message's page in the in-app browser, or an action sheet of its buttons and
// "Close" over the top screen. A campaign's message is reported to the tracker when its sheet shows and at each
// tap; a message meant to be shown once is never shown again; a button's link opens inside (the in-app browser)
// or with the system, and only when it is a web address. Main thread.
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace ui {
class ActionSheet;
class ActionSheetDelegate;
class ViewController;
}

class MGNSystemMessages {
public:
    // `topScreen` answers the screen the sheet and the browser come up over.
    explicit MGNSystemMessages(std::function<std::shared_ptr<ui::ViewController>()> topScreen);
    ~MGNSystemMessages();
    MGNSystemMessages(const MGNSystemMessages&) = delete;
    MGNSystemMessages& operator=(const MGNSystemMessages&) = delete;

    void show(const QVariantMap& message);
    // The sheet's button handler.
    void clickedButtonAtIndex(int index);
    // The sheet of the message shown, until a button is tapped.
    std::shared_ptr<ui::ActionSheet> sheet() const { return m_sheet; }

private:
    class SheetDelegate;
    void openLink(const QString& link, bool inside);

    std::function<std::shared_ptr<ui::ViewController>()> m_topScreen;
    QVariantMap m_message; // the message whose sheet is up, until a button is tapped
    std::shared_ptr<ui::ActionSheet> m_sheet;
    std::shared_ptr<SheetDelegate> m_sheetDelegate;
};
