/*
 * Edits the leading values of a contact in a form and writes the result to the address book.
 * m_person keeps the contact as given; loadView fills the fields from it, and person() merges the
 * edited fields back into a copy, so values the form does not show survive. done saves that copy
 * and reads it back, while cancel saves nothing. Both end in finish, which tells the delegate and
 * then the completion once, with a null person when there is none to hand over.
 */
#include "platform/sheets/NewPersonViewController.h"

#include "platform/foundation/Paths.h"
#include "platform/sheets/SheetForm.h"
#include "platform/ui/Screen.h"

namespace sheets {

using namespace ui;

namespace {

QString labelOr(const QString& label, const QString& fallback)
{
    return label.trimmed().isEmpty() ? fallback : label.trimmed();
}

} // namespace

NewPersonViewController::NewPersonViewController()
{
    setModalPresentationStyle(Device::current().isTablet() ? ModalPresentationStyle::FormSheet
                                                           : ModalPresentationStyle::FullScreen);
}

void NewPersonViewController::setDisplayedPerson(const AddressBookPerson& person)
{
    m_person = person;
    // The fields are made together in loadView, so m_first stands for all of them. Before that,
    // keeping the person is enough.
    if (m_first) {
        m_first->setText(person.firstName);
        m_last->setText(person.lastName);
        // value(0) on an empty list gives an empty value, so a contact without emails, profiles or
        // URLs leaves the field blank.
        m_email->setText(person.emails.value(0));
        m_social->setText(person.socialProfiles.value(0).value);
        m_url->setText(person.urls.value(0).value);
    }
}

void NewPersonViewController::loadView()
{
    SheetForm form = SheetForm::inNewRootView(*this, 620);
    form.setBar(QStringLiteral("New Contact"),
                std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel, [this](BarButtonItem&) { cancel(); }),
                std::make_shared<BarButtonItem>(BarButtonSystemItem::Done, [this](BarButtonItem&) { done(); }));
    m_first = form.addField(QStringLiteral("First"), QStringLiteral("First"));
    m_first->setAutocapitalizationType(TextAutocapitalizationType::Words);
    m_first->setText(m_person.firstName);
    m_last = form.addField(QStringLiteral("Last"), QStringLiteral("Last"));
    m_last->setAutocapitalizationType(TextAutocapitalizationType::Words);
    m_last->setText(m_person.lastName);
    const auto& social = m_person.socialProfiles.value(0);
    const auto& url = m_person.urls.value(0);
    // The row carries the label of the value it edits and falls back to "work", the same fallback
    // that person() stores with a new address.
    m_email = form.addField(labelOr(m_person.emailLabels.value(0), QStringLiteral("work")), QStringLiteral("Email"));
    m_email->setKeyboardType(KeyboardType::EmailAddress);
    m_email->setText(m_person.emails.value(0));
    m_social = form.addField(labelOr(social.label, QStringLiteral("twitter")), QStringLiteral("User name"));
    m_social->setText(social.value);
    m_url = form.addField(labelOr(url.label, QStringLiteral("homepage")), QStringLiteral("URL"));
    m_url->setKeyboardType(KeyboardType::URL);
    m_url->setText(url.value);
}

AddressBookPerson NewPersonViewController::person() const
{
    AddressBookPerson p = m_person;
    if (!m_first)
        return p;
    p.firstName = m_first->text().trimmed();
    p.lastName = m_last->text().trimmed();
    p.formattedName.clear(); // made again from the names
    const QString email = m_email->text().trimmed();
    const QString social = m_social->text().trimmed();
    const QString url = m_url->text().trimmed();
    // The first value of each kind is the one the sheet edits; the rest are kept as they were.
    auto replaceFirst = [](QList<AddressBookPerson::LabeledValue>& list, const QString& label, const QString& value) {
        // With "a" and "b" in the list, the text "c" gives "c" and "b", and a cleared field gives
        // just "b". The old first value is removed even when the new one is empty, which is how
        // the user deletes it.
        if (!list.isEmpty())
            list.removeFirst();
        if (!value.isEmpty())
            list.prepend({label, value});
    };
    // emails and emailLabels belong together by position, so the first entry leaves both lists;
    // otherwise the remaining labels would move to the wrong addresses.
    if (!p.emails.isEmpty()) {
        p.emails.removeFirst();
        if (!p.emailLabels.isEmpty())
            p.emailLabels.removeFirst();
    }
    if (!email.isEmpty()) {
        p.emails.prepend(email);
        // The label list may be shorter than the address list. With three emails including the new
        // one and no labels left, two empty labels are added, and the one put in front then lines
        // up with the new address.
        while (p.emailLabels.size() < p.emails.size() - 1)
            p.emailLabels.append(QString());
        // Taken from m_person because the first label has already been removed from p.
        p.emailLabels.prepend(labelOr(m_person.emailLabels.value(0), QStringLiteral("work")));
    }
    replaceFirst(p.socialProfiles, labelOr(m_person.socialProfiles.value(0).label, QStringLiteral("twitter")), social);
    replaceFirst(p.urls, labelOr(m_person.urls.value(0).label, QStringLiteral("homepage")), url);
    return p;
}

void NewPersonViewController::cancel()
{
    finish(nullptr);
}

void NewPersonViewController::done()
{
    if (m_finished)
        return;
    AddressBookPerson p = person();
    if (p.compositeName().isEmpty() && p.emails.isEmpty()) {
        cancel(); // nothing to save, as the platform treats an empty card
        return;
    }
    // An empty path is how a failed write shows.
    const QString path = AddressBook::writePerson(p, m_source);
    if (path.isEmpty()) {
        // Stored before finish, so the message is already there when the delegate and the
        // completion run.
        m_error = QStringLiteral("The contact could not be saved.");
        finish(nullptr);
        return;
    }
    // Read back what was written: the saved person carries its record id and file.
    bool ok = false;
    const auto saved = AddressBook::parseVCards(Paths::readFile(path, &ok), path, m_source);
    finish(ok && !saved.isEmpty() ? std::make_shared<const AddressBookPerson>(saved.first()) : nullptr);
}

void NewPersonViewController::finish(AddressBookPersonPtr saved)
{
    if (m_finished)
        return;
    m_finished = true;
    // The delegate may let go of the last reference to this controller; holding one here keeps
    // m_completion valid for the call after it.
    auto keep = sharedAs<NewPersonViewController>();
    if (m_delegate)
        m_delegate->newPersonViewController(this, saved);
    if (m_completion)
        m_completion(saved);
}

} // namespace sheets
