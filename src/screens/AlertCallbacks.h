#pragma once
// One callback instead of a delegate object for the kit's alerts, action sheets and the mail composer. Setting a
// callback makes a small delegate object that holds it, installs it as the alert's (sheet's, composer's)
// delegate, replacing any delegate set before, and attaches it to what it serves so that it lives exactly as
// long as that.
#include "platform/sheets/MailComposeViewController.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"

#include <functional>

// The copied callback a responder holds, called with what it serves and a button index.
template <typename Owner>
class MGNCallbackHolder {
public:
    using Callback = std::function<void(Owner& owner, int buttonIndex)>;
    const Callback& callback() const { return m_callback; }
    void setCallback(Callback callback) { m_callback = std::move(callback); }

protected:
    void fire(Owner* owner, int index) const
    {
        if (m_callback && owner)
            m_callback(*owner, index);
    }

private:
    Callback m_callback;
};

// The alert's delegate: calls the callback, when set, as the alert is about to be dismissed, with the index of
// the button that dismisses it.
class MGNResponder_UIAlertView : public ui::AlertViewDelegate, public MGNCallbackHolder<ui::AlertView> {
public:
    void willDismissWithButtonIndex(ui::AlertView* alert, int index) override { fire(alert, index); }
};

// The sheet's delegate: calls the callback, when set, with the index of the tapped button.
class MGNResponder_UIActionSheet : public ui::ActionSheetDelegate, public MGNCallbackHolder<ui::ActionSheet> {
public:
    void clickedButtonAtIndex(ui::ActionSheet* sheet, int index) override { fire(sheet, index); }
};

// The composer's mail-compose delegate: calls the callback, when set, with the composer, the result and the
// error text (empty when there is none).
class MGNResponder_MFMailComposeViewController : public sheets::MailComposeViewControllerDelegate {
public:
    using Callback = std::function<void(sheets::MailComposeViewController& composer, MailComposeResult result,
                                        const QString& error)>;
    const Callback& callback() const { return m_callback; }
    void setCallback(Callback callback) { m_callback = std::move(callback); }
    void mailComposeController(sheets::MailComposeViewController* composer, MailComposeResult result,
                               const QString& error) override
    {
        if (m_callback && composer)
            m_callback(*composer, result, error);
    }

private:
    Callback m_callback;
};

namespace mgn {

void setCallback(ui::AlertView& alert, MGNResponder_UIAlertView::Callback callback);
// The callback of the alert's current delegate; empty when its delegate is not a callback holder.
MGNResponder_UIAlertView::Callback callback(const ui::AlertView& alert);

void setCallback(ui::ActionSheet& sheet, MGNResponder_UIActionSheet::Callback callback);
MGNResponder_UIActionSheet::Callback callback(const ui::ActionSheet& sheet);

void setCallback(sheets::MailComposeViewController& composer, MGNResponder_MFMailComposeViewController::Callback callback);
MGNResponder_MFMailComposeViewController::Callback callback(const sheets::MailComposeViewController& composer);

} // namespace mgn
