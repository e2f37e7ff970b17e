#include "screens/AlertCallbacks.h"

#include <memory>

namespace {

// Installs a new responder holding `callback` as the delegate of `owner`, owned by `owner` under `key`.
template <typename Responder, typename Owner>
void attachResponder(Owner& owner, const char* key, typename Responder::Callback callback)
{
    auto responder = std::make_shared<Responder>();
    responder->setCallback(std::move(callback));
    owner.setDelegate(responder);
    owner.setAssociatedValue(QString::fromLatin1(key), responder); // replaces (and releases) an earlier one
}

template <typename Responder, typename Owner>
typename Responder::Callback responderCallback(const Owner& owner)
{
    auto responder = std::dynamic_pointer_cast<Responder>(owner.delegate());
    return responder ? responder->callback() : typename Responder::Callback();
}

} // namespace

namespace mgn {

void setCallback(ui::AlertView& alert, MGNResponder_UIAlertView::Callback callback)
{
    attachResponder<MGNResponder_UIAlertView>(alert, "MGN.UIAlertViewResponder", std::move(callback));
}

MGNResponder_UIAlertView::Callback callback(const ui::AlertView& alert)
{
    return responderCallback<MGNResponder_UIAlertView>(alert);
}

void setCallback(ui::ActionSheet& sheet, MGNResponder_UIActionSheet::Callback callback)
{
    attachResponder<MGNResponder_UIActionSheet>(sheet, "MGN.UIActionSheetResponder", std::move(callback));
}

MGNResponder_UIActionSheet::Callback callback(const ui::ActionSheet& sheet)
{
    return responderCallback<MGNResponder_UIActionSheet>(sheet);
}

void setCallback(sheets::MailComposeViewController& composer, MGNResponder_MFMailComposeViewController::Callback callback)
{
    // The composer holds its mail-compose delegate by plain pointer: the attached value is what keeps it.
    auto responder = std::make_shared<MGNResponder_MFMailComposeViewController>();
    responder->setCallback(std::move(callback));
    composer.setMailComposeDelegate(responder.get());
    composer.setAssociatedValue(QStringLiteral("MGN.MFMailComposeResponder"), responder);
}

MGNResponder_MFMailComposeViewController::Callback callback(const sheets::MailComposeViewController& composer)
{
    auto* responder = dynamic_cast<MGNResponder_MFMailComposeViewController*>(composer.mailComposeDelegate());
    return responder ? responder->callback() : MGNResponder_MFMailComposeViewController::Callback();
}

} // namespace mgn
