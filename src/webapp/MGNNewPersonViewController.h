#pragma once
// The new-person sheet with a page callback, and the "showAddContactScreen" command's work: the product's own
// contact card (organisation, Twitter profile, home page, picture, save-by-e-mail address) in the sheet, in a
// navigation controller presented as a form sheet from the host. When the user finishes, the sheet is
// dismissed and the callback hears ["1"] (saved: the card is in the address book) or ["0"] (cancelled).
#include "platform/sheets/NewPersonViewController.h"
#include "webapp/WebFunction.h"

class MGNAppController;

class MGNNewPersonViewController : public sheets::NewPersonViewController {
public:
    const WebFunction& cb() const { return m_cb; }
    void setCb(WebFunction cb) { m_cb = std::move(cb); }

    // The card the sheet is filled with.
    static AddressBookPerson productContactCard();
    // Presents the sheet from `host`; `cb` may be empty (then nobody is answered).
    static std::shared_ptr<MGNNewPersonViewController> showFromHost(MGNAppController& host, WebFunction cb);

private:
    WebFunction m_cb;
};
