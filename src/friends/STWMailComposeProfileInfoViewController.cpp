/*
 * Asks for the sender's name, e-mail address or both in a small table inside an action sheet, and
 * sends the answers to the server. What the form asks for is worked out from the user defaults on
 * each query and never cached, so a successful save changes the answer at once. Typing leads to
 * validateForm, which switches the Save button; Save leads to the request, whose reply stores the
 * sent values and then tells the sheet. The form finds its sheet as its parent view controller, so
 * it has to be the sheet's child before a save can be reported.
 */
#include "friends/STWMailComposeProfileInfoViewController.h"

#include "account/STWTextFieldTableViewCell.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/DictionaryAdditions.h"
#include "data/extras/StringAdditions.h"
#include "data/extras/ThemeHelpers.h"
#include "data/services/AppDelegateServices.h"
#include "data/services/STWSharedDelegate.h"
#include "data/sync/APIRequest.h"
#include "data/sync/Sync.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/TableView.h"
#include "screens/ColorAdditions.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/ProximaNova.h"
#include "screens/STWComptability.h"
#include "screens/STWLabelTableViewCell.h"

namespace {

const QString kLabelCell = QStringLiteral("LabelCell");
const QString kTextFieldCell = QStringLiteral("TextFieldCell");
const QString kButtonsCell = QStringLiteral("ButtonsCell");
// Sections 0 and 1 hold the title and the explanation. The numbers stay fixed even when a section
// is hidden, and kButtonsSection has to agree with cancelOrSaveRowIndexPath() and with the count
// of five sections in the header.
constexpr int kNameSection = 2, kEmailSection = 3, kButtonsSection = 4;

// Trimming makes a stored value of nothing but spaces count as missing, so the form asks for it
// again.
QString stored(const char* key)
{
    return UserDefaults::standardUserDefaults().stringForKey(QString::fromLatin1(key)).trimmed();
}

// The title and explanation rows: their text sits on the sheet itself, in either theme.
class STWProfilePromptLabelCell : public STWLabelTableViewCell {
public:
    using STWLabelTableViewCell::STWLabelTableViewCell;
    void updateStyle() override
    {
        // The base style runs first, so that a background it sets is replaced by the clear ones
        // below.
        STWLabelTableViewCell::updateStyle();
        setBackgroundColor(ui::Color::clear());
        contentView()->setBackgroundColor(ui::Color::clear());
        // The text is drawn by the cell; the standard label would only lay a filled block over the sheet.
        textLabel()->setHidden(true);
    }
};

} // namespace

// ---- the prompt ----

bool STWMailComposeProfileInfoViewController::shouldShowForm()
{
    return STWMailComposeProfileInfoTableViewController::shouldShowForm();
}

void STWMailComposeProfileInfoViewController::loadContentView()
{
    // The form is made once and kept, so loading the content again shows the same form with what
    // was typed in it.
    if (!m_form) {
        m_form = MGNViewController::make<STWMailComposeProfileInfoTableViewController>();
        addChildViewController(m_form);
    }
    setContentView(m_form->view());
    // Taking the bounds as the frame puts the form at the sheet's origin and keeps the size that
    // viewDidLoad measured.
    m_form->view()->setFrame(m_form->view()->bounds());
}

// Only reports the success. The sheet is still up at this point, and hiding it is left to the
// handler.
void STWMailComposeProfileInfoViewController::didSave()
{
    if (m_didSaveHandler)
        m_didSaveHandler(true);
}

void STWMailComposeProfileInfoViewController::cancel()
{
    // The base class may drop the last reference to the sheet while closing it. This one keeps the
    // object alive until the handler below has been read and called.
    auto keep = sharedAs<STWMailComposeProfileInfoViewController>();
    STWActionSheetViewController::cancel();
    if (m_didSaveHandler)
        m_didSaveHandler(false);
}

// ---- the form ----

bool STWMailComposeProfileInfoTableViewController::shouldShowEmailSection()
{
    return stored("emailAddress").isEmpty();
}

bool STWMailComposeProfileInfoTableViewController::shouldShowNameSection()
{
    // A missing address brings up the names too, even stored ones, which configureCell then fills
    // in. With an address stored, the names are asked for only when online and when both are
    // empty: a stored first name alone is enough to skip them.
    if (shouldShowEmailSection())
        return true;
    return appDelegate()->connected() && stored("firstName").isEmpty() && stored("lastName").isEmpty();
}

QString STWMailComposeProfileInfoTableViewController::explanation()
{
    // With no stored address both words are used, giving "name and email". With an address but no
    // name, while online, the text asks for the "name" only. The line break in the text is why the
    // label gets two lines in configureCell.
    QStringList words;
    if (shouldShowNameSection())
        words << QStringLiteral("name");
    if (shouldShowEmailSection())
        words << QStringLiteral("email");
    return QStringLiteral("Please provide your %1\nso your recipients can identify you.")
        .arg(words.join(QStringLiteral(" and ")));
}

STWMailComposeProfileInfoViewController* STWMailComposeProfileInfoTableViewController::dialog() const
{
    // Null while the form has no parent or sits in another kind of controller; save() then stores
    // the values but has no one to tell.
    return dynamic_cast<STWMailComposeProfileInfoViewController*>(parentViewController());
}

void STWMailComposeProfileInfoTableViewController::viewDidLoad()
{
    STWVariableHeightTableViewController::viewDidLoad();
    setTopToolbarHidden(true, false);
    setBottomToolbarHidden(true, false);
    registerClass<STWProfilePromptLabelCell>(kLabelCell);
    registerClass<STWTextFieldTableViewCell>(kTextFieldCell);
    registerClass<STWProfileInfoCancelSaveButtonCell>(kButtonsCell);
    if (auto table = tableView()) {
        // The form is 320 wide on both devices, so its groups keep the phone's side inset in a tablet popover.
        table->setGroupedRowInset(10);
        // The frame is made as tall as the content below, so the table itself never needs to move.
        // Content outside that frame could not be scrolled to.
        table->setScrollEnabled(false);
        table->setAlwaysBounceVertical(false);
        table->setBounces(false);
        ui::EdgeInsets inset = table->contentInset();
        inset.bottom = 6;
        table->setContentInset(inset);
        // The height is found in two passes. The first gives the table its final width of 320 and
        // a height of at least 1, so that rows are laid out for the right width. The second takes
        // the resulting content height plus the bottom inset: content of 300 gives a form 306
        // high.
        ui::Rect frame = view()->frame();
        frame.size = ui::Size(320, std::max(1.0, table->contentSize().height));
        view()->setFrame(frame);
        table->reloadData();
        table->layoutIfNeeded();
        frame.size = ui::Size(320, table->contentSize().height + inset.bottom);
        view()->setFrame(frame);
    }
    // Stored values may already fill the fields, so the Save button's first state is worked out
    // here and not left until the first key press.
    validateForm();
}

int STWMailComposeProfileInfoTableViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    // A section that is not wanted reports no rows instead of being taken out, which keeps the
    // numbers of the sections after it unchanged.
    switch (section) {
    case kNameSection:
        return shouldShowNameSection() ? 2 : 0;
    case kEmailSection:
        return shouldShowEmailSection() ? 1 : 0;
    default:
        return 1;
    }
}

QString STWMailComposeProfileInfoTableViewController::cellIdentifierForRowAtIndexPath(const ui::IndexPath& indexPath)
{
    if (indexPath.section < kNameSection)
        return kLabelCell;
    if (indexPath.section == kButtonsSection)
        return kButtonsCell;
    return kTextFieldCell;
}

void STWMailComposeProfileInfoTableViewController::configureCell(ui::TableViewCell& cell, const ui::IndexPath& indexPath)
{
    // The cell's class decides what is set. The buttons row matches neither cast and passes
    // through untouched, since it builds itself in setup() and gets its state from validateForm().
    if (auto* label = dynamic_cast<STWLabelTableViewCell*>(&cell)) {
        const bool title = indexPath.section == 0;
        label->setText(STWComptability::attributedStringWithString(
            title ? QStringLiteral("Complete Your Profile") : explanation(), MGNColor::gray(119),
            title ? ProximaNova::proximaNovaBoldFontWithSize(18) : ProximaNova::proximaNovaFontWithSize(14),
            ui::TextAlignment::Center));
        label->setNumberOfLines(title ? 1 : 2);
        label->setShadowOpacity(1);
        // The texts sit on the sheet itself, across its width on both devices.
        label->setBackgroundColor(ui::Color::clear());
        label->contentView()->setBackgroundColor(ui::Color::clear());
        label->setTextInsets(ui::EdgeInsets(0, 8, 0, 8));
        return;
    }
    if (auto* row = dynamic_cast<STWTextFieldTableViewCell*>(&cell)) {
        auto field = row->textField();
        // The delegate is a second base class of this controller, so it is reached by a cast
        // across from the shared view controller pointer. Without a delegate neither the live
        // check of the form nor the Return key handling would run.
        field->setDelegate(std::dynamic_pointer_cast<ui::TextFieldDelegate>(sharedAs<ui::ViewController>()));
        field->setTextAlignment(ui::TextAlignment::Left);
        field->setAutocorrectionType(ui::TextAutocorrectionType::No);
        if (indexPath.section == kNameSection) {
            const bool first = indexPath.row == 0;
            row->textLabel()->setText(first ? QStringLiteral("First") : QStringLiteral("Last"));
            // Only an empty field is filled from the defaults, so configuring the row again does
            // not overwrite what the user has typed.
            if (field->text().isEmpty())
                field->setText(stored(first ? "firstName" : "lastName"));
            field->setAutocapitalizationType(ui::TextAutocapitalizationType::Words);
            field->setKeyboardType(ui::KeyboardType::Default);
            // The condition reads as (first or address shown), then Next, else Done. It mirrors
            // textFieldShouldReturn: the first name leads to the last, the last leads to the
            // address when there is one, and the final field saves.
            field->setReturnKeyType(first || shouldShowEmailSection() ? ui::ReturnKeyType::Next : ui::ReturnKeyType::Done);
            // The two name rows join into one rounded block: the upper one rounds its top, the
            // lower one its bottom. The address row stands alone and rounds both.
            row->setRoundedTop(first);
            row->setRoundedBottom(!first);
        } else {
            row->textLabel()->setText(QStringLiteral("Email"));
            if (field->text().isEmpty())
                field->setText(stored("emailAddress"));
            field->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
            field->setKeyboardType(ui::KeyboardType::EmailAddress);
            field->setReturnKeyType(ui::ReturnKeyType::Done);
            row->setRoundedTop(true);
            row->setRoundedBottom(true);
        }
        row->setNeedsLayout();
    }
}

// A hidden section keeps a header of 1 and, from the header file, a footer of 1, so it still adds
// 2 to the content height that viewDidLoad measures.
std::optional<double> STWMailComposeProfileInfoTableViewController::heightForHeaderInSection(ui::TableView*, int section)
{
    switch (section) {
    case 0:
        return 16.0;
    case 1:
        return 4.0;
    case kNameSection:
        return shouldShowNameSection() ? 11.0 : 1.0;
    case kEmailSection:
        return shouldShowEmailSection() ? 7.0 : 1.0;
    default:
        return 8.0;
    }
}

ui::ViewPtr STWMailComposeProfileInfoTableViewController::viewForHeaderInSection(ui::TableView*, int)
{
    return std::make_shared<ui::View>(ui::Rect());
}

ui::ViewPtr STWMailComposeProfileInfoTableViewController::viewForFooterInSection(ui::TableView*, int)
{
    return std::make_shared<ui::View>(ui::Rect());
}

std::shared_ptr<ui::TextField> STWMailComposeProfileInfoTableViewController::fieldAt(const ui::IndexPath& path) const
{
    // Fields are reached through the table's cells, so a hidden section, a missing table or a row
    // without a cell gives null. Callers treat that as a value not entered.
    auto table = tableView();
    if (!table)
        return nullptr;
    auto row = std::dynamic_pointer_cast<STWTextFieldTableViewCell>(table->cellForRowAtIndexPath(path));
    return row ? row->textField() : nullptr;
}

bool STWMailComposeProfileInfoTableViewController::shouldChangeCharactersInRange(ui::TextField*, ui::TextRange,
                                                                                 const QString&)
{
    // Checked once the field holds the change.
    std::weak_ptr<STWMailComposeProfileInfoTableViewController> weak =
        sharedAs<STWMailComposeProfileInfoTableViewController>();
    // The change is applied only after this method returns true, so checking now would judge the
    // old text. The short delay lets the field take the new text first, and the weak pointer lets
    // the form go away in the meantime.
    performAfter(0.01, [weak] {
        if (auto self = weak.lock())
            self->validateForm();
    });
    return true;
}

bool STWMailComposeProfileInfoTableViewController::textFieldShouldReturn(ui::TextField* field)
{
    // Return moves from first name to last name to address, matched by comparing field pointers,
    // and the last field shown saves. If the form is not complete, the focus stays where it is.
    // The result is false on every path, as the key has been dealt with here.
    const auto first = fieldAt({kNameSection, 0});
    const auto last = fieldAt({kNameSection, 1});
    const auto email = fieldAt({kEmailSection, 0});
    if (first && field == first.get() && last) {
        last->becomeFirstResponder();
        return false;
    }
    if (last && field == last.get() && shouldShowEmailSection() && email) {
        email->becomeFirstResponder();
        return false;
    }
    if (isFormValid()) {
        field->resignFirstResponder();
        save();
    }
    return false;
}

QVariantMap STWMailComposeProfileInfoTableViewController::formData()
{
    QVariantMap data;
    if (shouldShowNameSection()) {
        if (auto first = fieldAt({kNameSection, 0}); first && !first->text().isEmpty())
            data.insert(QStringLiteral("newfirst_name"), first->text());
        if (auto last = fieldAt({kNameSection, 1}); last && !last->text().isEmpty())
            data.insert(QStringLiteral("newlast_name"), last->text());
    }
    if (shouldShowEmailSection()) {
        // An address that does not pass the check is left out altogether, so the key's presence
        // means a usable address.
        if (auto email = fieldAt({kEmailSection, 0}); email && isEmailAddress(email->text()))
            data.insert(QStringLiteral("newemail"), email->text());
    }
    return data;
}

bool STWMailComposeProfileInfoTableViewController::isFormValid()
{
    const QVariantMap data = formData();
    // One name is enough: a first name with an empty last name passes. A section that is not shown
    // counts as filled in.
    const bool names = !shouldShowNameSection() || !data.value(QStringLiteral("newfirst_name")).toString().isEmpty()
                       || !data.value(QStringLiteral("newlast_name")).toString().isEmpty();
    const bool email = !shouldShowEmailSection() || isEmailAddress(data.value(QStringLiteral("newemail")).toString());
    return names && email;
}

void STWMailComposeProfileInfoTableViewController::validateForm()
{
    auto table = tableView();
    if (!table)
        return;
    // When the buttons row has no cell nothing happens; the state is set the next time the form is
    // checked.
    if (auto buttons = std::dynamic_pointer_cast<STWProfileInfoCancelSaveButtonCell>(
            table->cellForRowAtIndexPath(cancelOrSaveRowIndexPath())))
        buttons->setCanSave(isFormValid());
}

void STWMailComposeProfileInfoTableViewController::save()
{
    // m_saving stays set until the reply has been handled on the main thread, so a second tap or
    // Return cannot start a second request. Validity is checked again because Return and the Save
    // button both lead here.
    if (m_saving || !isFormValid())
        return;
    view()->endEditing(true);
    // Read once and carried along to the reply, so the values stored later are exactly those sent,
    // even if the fields change while the request runs.
    const QVariantMap data = formData();
    m_saving = true;
    STWSharedDelegate::mainDelegate()->displayActivity(QStringLiteral("Sharing…"));
    std::weak_ptr<STWMailComposeProfileInfoTableViewController> weak =
        sharedAs<STWMailComposeProfileInfoTableViewController>();
    auto request = APIRequest::initWithMethod(
        QStringLiteral("acctchange"), true, URLEncodedString(data), QStringLiteral("Save Account"), 1,
        [weak, data](const APIRequestPtr& reply) {
            // Success needs the number 1 as status. toInt() would also turn the text "1" into 1,
            // so the type check after it turns strings away. A missing reply counts as a failure.
            const bool saved = reply && reply->success()
                               && reply->JSONResponse().value(QStringLiteral("status")).toInt() == 1
                               && reply->JSONResponse().value(QStringLiteral("status")).typeId() != QMetaType::QString;
            const QString method = reply ? reply->method() : QString();
            // The rest touches the defaults and the screen, which belong to the main thread.
            dispatchMain([weak, data, saved, method] {
                if (saved) {
                    // Only the keys that were sent are stored, and this happens before didSave()
                    // below. The composer's handler sends again straight away, and that send asks
                    // shouldShowForm(), which must already find the new values or the prompt would
                    // come back.
                    static const std::pair<const char*, const char*> keys[] = {
                        {"newfirst_name", "firstName"}, {"newlast_name", "lastName"}, {"newemail", "emailAddress"}};
                    for (const auto& [sent, key] : keys)
                        if (data.contains(QString::fromLatin1(sent)))
                            setDefault(QString::fromLatin1(key), data.value(QString::fromLatin1(sent)));
                } else {
                    qCWarning(lcUi) << "Error:" << method;
                }
                // Comes before the check for the form, so that the activity display goes away even
                // when the form has been closed during the request.
                STWSharedDelegate::mainDelegate()->hideActivity();
                auto self = weak.lock();
                if (!self)
                    return;
                // Cleared after a failure as well, so the user can try again with the text still
                // in the fields.
                self->m_saving = false;
                if (saved)
                    if (auto* prompt = self->dialog())
                        prompt->didSave();
            });
        });
    Sync::mainDelegate()->performAPIRequest(request);
}

// ---- the buttons row ----

void STWProfileInfoCancelSaveButtonCell::setup()
{
    // Setup can run again on the same cell; the buttons are made once and keep their state.
    if (m_cancelButton && m_saveButton)
        return;
    STWTwoButtonTableViewCell::setup();
    setBackgroundColor(ui::Color::clear());
    const bool dark = isDarkTextStyle();
    // The cell owns the buttons and the buttons own these handlers, so a strong pointer here would
    // keep the cell alive for good. The form is looked up at the moment of the tap, and a cell
    // outside such a form does nothing.
    std::weak_ptr<STWProfileInfoCancelSaveButtonCell> weak = sharedAs<STWProfileInfoCancelSaveButtonCell>();
    m_cancelButton = MGNBarButtonItem::withTitle(QStringLiteral("Cancel"), 1, styleCodeLightOrDark(true), this,
                                                 QStringLiteral("cancel"), [weak](MGNBarButtonItem&) {
                                                     auto self = weak.lock();
                                                     auto form = self ? std::dynamic_pointer_cast<STWMailComposeProfileInfoTableViewController>(
                                                                            self->tableViewController())
                                                                      : nullptr;
                                                     if (!form)
                                                         return;
                                                     if (auto* prompt = dynamic_cast<STWActionSheetViewController*>(
                                                             form->parentViewController()))
                                                         prompt->hide();
                                                 });
    m_cancelButton->setType(1);
    m_cancelButton->setFixedSize(true);
    // The item's own colour, so that re-applying its style keeps it.
    m_cancelButton->setCustomTitleColor(dark ? ui::Color::whiteColor() : ui::Color::black());
    m_saveButton = MGNBarButtonItem::withTitle(QStringLiteral("Save"), 2, dark ? 2 : 4, this, QStringLiteral("save"),
                                               [weak](MGNBarButtonItem&) {
                                                   auto self = weak.lock();
                                                   if (auto form = self ? std::dynamic_pointer_cast<
                                                                              STWMailComposeProfileInfoTableViewController>(
                                                                              self->tableViewController())
                                                                        : nullptr)
                                                       form->save();
                                               });
    m_saveButton->setType(1);
    m_saveButton->setFixedSize(true);
    m_saveButton->setCustomTitleColor(ui::Color::black());
    setLeftButton(m_cancelButton->button());
    setRightButton(m_saveButton->button());
    setLeftButtonHidden(false);
    // setCanSave() may have been called before the button existed, so the remembered state is
    // applied now. It starts as false, which leaves Save disabled until the form has been checked.
    setCanSave(m_canSave);
}

void STWProfileInfoCancelSaveButtonCell::setCanSave(bool canSave)
{
    m_canSave = canSave;
    if (m_saveButton)
        m_saveButton->setEnabled(canSave);
}
