#pragma once
// The new-person sheet over the address book: first and last name, an e-mail, a social profile and a web
// page, each with its label (e-mail "work", profile "twitter", page "homepage" unless the prefilled person
// says otherwise). Done writes the person as a vCard into the address book's folder and reports the saved
// person (with its record id); Cancel reports none. Dismissing is the caller's work, as on the platform.
//
//   auto sheet = std::make_shared<NewPersonViewController>();
//   sheet->setDisplayedPerson(prefilled);
//   sheet->setCompletion([](AddressBookPersonPtr person) { ... dismiss ... });
#include "platform/services/AddressBook.h"
#include "platform/ui/ViewController.h"

#include <functional>

namespace ui {
class TextField;
}

namespace sheets {

class NewPersonViewController;

class NewPersonViewControllerDelegate {
public:
    virtual ~NewPersonViewControllerDelegate() = default;
    // `person` is null when the user cancelled (or the card could not be written).
    virtual void newPersonViewController(NewPersonViewController* controller, AddressBookPersonPtr person) = 0;
};

class NewPersonViewController : public ui::ViewController {
public:
    NewPersonViewController();

    void setDisplayedPerson(const AddressBookPerson& person);
    // The address-book source (sub-folder) to save into; the default source when empty.
    void setSource(const QString& source) { m_source = source; }
    void setNewPersonViewDelegate(NewPersonViewControllerDelegate* delegate) { m_delegate = delegate; }
    void setCompletion(std::function<void(AddressBookPersonPtr)> completion) { m_completion = std::move(completion); }

    // The person as the fields hold it now.
    AddressBookPerson person() const;
    void cancel();
    void done();

    // Shown when the card could not be written (empty otherwise).
    QString errorText() const { return m_error; }

    void loadView() override;

private:
    void finish(AddressBookPersonPtr person);

    AddressBookPerson m_person;
    QString m_source;
    QString m_error;
    NewPersonViewControllerDelegate* m_delegate = nullptr;
    std::function<void(AddressBookPersonPtr)> m_completion;
    bool m_finished = false;
    std::shared_ptr<ui::TextField> m_first, m_last, m_email, m_social, m_url;
};

} // namespace sheets
