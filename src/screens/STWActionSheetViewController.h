#pragma once
// The base of the screens shown as an action sheet over another screen: a subclass supplies the content view
// (`loadContentView`) and what it does. On phones the sheet slides up from the bottom edge over a shade, as a
// child screen of the presenting screen; taps on the shade do nothing. On tablets the sheet shows in the
// program's own popover pointing at a rect; a tap outside closes it (and cancels) while
// `hidesWhenTappedOutsideView` is set. Main thread only.
#include "screens/MGNViewController.h"

#include <QString>

#include <memory>

class MGNBasicViewPopover;

// Posted by `cancel` (no object).
extern const QString RLYDidCancelNotification; // "RLYDidCancel"

class STWActionSheetViewController : public MGNViewController {
public:
    void load() override;
    void loadView() override;

    // Overridden by subclasses.
    // Must set `contentView`.
    virtual void loadContentView() {}
    // The phone sheet has slid in.
    virtual void viewFinishedAppearing() {}
    // Posts "RLYDidCancel", then hides.
    virtual void cancel();
    // The shade: phones only.
    virtual bool hasBackgroundView() const;
    // The screen's view takes the rect the keyboard leaves.
    void keyboardWillChangeAnimation(const ui::Rect& nonOverlapped, const Notification& notification) override;

    // `rect` is in the presenting screen's view.
    void showFromRect(const ui::Rect& rect, const std::shared_ptr<ui::ViewController>& presenting, bool animated);
    void hide();
    // The sheet grows or shrinks upward: its bottom edge stays.
    void popupHeightDidChange(double height);

    ui::ViewPtr backgroundView() const { return m_backgroundView; }
    ui::ViewPtr popupView() const { return m_popupView; }
    ui::ViewPtr containerView() const { return m_containerView; }
    std::shared_ptr<MGNBasicViewPopover> popover() const { return m_popover; }
    bool hidesWhenTappedOutsideView() const { return m_hidesWhenTappedOutside; }
    void setHidesWhenTappedOutsideView(bool on) { m_hidesWhenTappedOutside = on; }
    bool isVisible() const { return m_visible; }
    ui::ViewPtr contentView() const { return m_contentView; }
    void setContentView(const ui::ViewPtr& view) { m_contentView = view; }

    static constexpr double kSheetWidth = 320;
    static constexpr double kSlideDuration = 0.3;

private:
    void fitToKeyboardNow();

    ui::ViewPtr m_backgroundView, m_popupView, m_containerView;
    std::shared_ptr<MGNBasicViewPopover> m_popover;
    bool m_hidesWhenTappedOutside = true;
    bool m_visible = false;
    ui::ViewPtr m_contentView;
    // Whether the sheet sent itself the appearance calls the presenting screen does not pass on.
    bool m_sentWillAppear = false, m_sentWillDisappear = false;
    std::shared_ptr<STWActionSheetViewController> m_keepWhileInPopover;
};
