#pragma once
// One callback instead of a delegate object for the kit's alerts, action sheets and the mail composer. Setting a
// callback makes a small delegate object that holds it, installs it as the alert's (sheet's, composer's)
// delegate, replacing any delegate set before, and attaches it to what it serves so that it lives exactly as
// long as that. Main thread only.
#include "screens/MGNResponder_MFMailComposeViewController.h"
#include "screens/MGNResponder_UIActionSheet.h"
#include "screens/MGNResponder_UIAlertView.h"

namespace mgn {

void setCallback(ui::AlertView& alert, MGNResponder_UIAlertView::Callback callback);
// The callback of the alert's current delegate; empty when its delegate is not a callback holder.
MGNResponder_UIAlertView::Callback callback(const ui::AlertView& alert);

void setCallback(ui::ActionSheet& sheet, MGNResponder_UIActionSheet::Callback callback);
MGNResponder_UIActionSheet::Callback callback(const ui::ActionSheet& sheet);

void setCallback(sheets::MailComposeViewController& composer, MGNResponder_MFMailComposeViewController::Callback callback);
MGNResponder_MFMailComposeViewController::Callback callback(const sheets::MailComposeViewController& composer);

} // namespace mgn
