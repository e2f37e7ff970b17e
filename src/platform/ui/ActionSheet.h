#pragma once
// An action sheet: a title and a column of buttons (a destructive one first, the others, a cancel one last).
// On phones it slides up from the bottom of the screen over a shade, in its own window; on tablets it shows in
// a popover pointing at the rectangle, bar item or view it was shown from, without the cancel button (a touch
// outside cancels). The chosen index goes to the delegate (clicked, will dismiss, did dismiss) and to the
// handler block (on will dismiss); dismissing from code reports only the dismissal (will and did dismiss, and
// the handler).
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class ActionSheet;
class BarButtonItem;
class BottomSheet;
class Popover;
class Toolbar;
class Window;

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet*, int index) { (void)index; }
    virtual void willPresentActionSheet(ActionSheet*) {}
    virtual void didPresentActionSheet(ActionSheet*) {}
    virtual void willDismissWithButtonIndex(ActionSheet*, int index) { (void)index; }
    virtual void didDismissWithButtonIndex(ActionSheet*, int index) { (void)index; }
    virtual void actionSheetCancel(ActionSheet*) {}
};

class ActionSheet : public View {
public:
    ActionSheet(const QString& title, std::shared_ptr<ActionSheetDelegate> delegate = {},
                const QString& cancelButtonTitle = {}, const QString& destructiveButtonTitle = {},
                const QStringList& otherButtonTitles = {});
    ~ActionSheet() override;

    QString title() const { return m_title; }
    void setTitle(const QString& t);
    std::shared_ptr<ActionSheetDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<ActionSheetDelegate>& d) { m_delegate = d; }
    // Called once with the dismissing index when the sheet is about to be dismissed (right after the
    // delegate's willDismissWithButtonIndex), whether a button was tapped or the sheet was dismissed from code.
    std::function<void(int)> handler;

    int addButtonWithTitle(const QString& title);
    QString buttonTitleAtIndex(int index) const;
    int numberOfButtons() const { return int(m_titles.size()); }
    int cancelButtonIndex() const { return m_cancelIndex; }
    void setCancelButtonIndex(int i);
    int destructiveButtonIndex() const { return m_destructiveIndex; }
    void setDestructiveButtonIndex(int i);
    int firstOtherButtonIndex() const;

    void showInView(View* view);
    void showFromToolbar(Toolbar* toolbar);
    void showFromRect(const Rect& rect, View* view, bool animated);
    void showFromBarButtonItem(BarButtonItem& item, bool animated);
    // Dismisses as if `index` were chosen (will and did dismiss, no clicked call); overridable.
    virtual void dismissWithClickedButtonIndex(int index, bool animated);
    bool isVisible() const { return m_visible; }

    // The button views while shown, by index (null for the cancel button on tablets), for tests and scripts.
    std::shared_ptr<Button> buttonAtIndex(int index) const;
    std::shared_ptr<Popover> popover() const { return m_popover; }
    std::shared_ptr<BottomSheet> bottomSheet() const { return m_sheet; }
    static std::vector<std::shared_ptr<ActionSheet>> visibleActionSheets();

    void layoutSubviews() override;
    QString className() const override { return QStringLiteral("ActionSheet"); }

    // A touch outside the tablet popover: the sheet is cancelled.
    void cancelFromOutside();

private:
    void buildButtons(bool withCancel);
    double contentHeight(double width, bool withCancel) const;
    void buttonTapped(int index);
    void presentOnPhone(bool animated);
    void presentInPopover(const Rect& rect, View* view, unsigned arrows, bool animated);
    void presented();
    void finishDismissal(int index);

    QString m_title;
    std::weak_ptr<ActionSheetDelegate> m_delegate;
    QStringList m_titles;
    int m_cancelIndex = -1, m_destructiveIndex = -1;
    bool m_visible = false, m_dismissing = false, m_tablet = false;
    std::shared_ptr<Label> m_titleLabel;
    std::vector<std::shared_ptr<Button>> m_buttons; // by index; null when not shown
    std::shared_ptr<Window> m_window;
    std::shared_ptr<BottomSheet> m_sheet;
    std::shared_ptr<Popover> m_popover;
    std::shared_ptr<class ActionSheetPopoverDelegate> m_popoverDelegate;
};

} // namespace ui
