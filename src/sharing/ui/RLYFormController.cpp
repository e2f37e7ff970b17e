/*
 * Shows a form request as an editable table and hands the entered values to the request's
 * callbacks. Each field becomes a shared row that holds its settings and current value; the
 * reusable cells write each edit straight into their row, so the values can be read from the rows
 * at any moment, whichever cells are on screen. An option row pushes a list screen that works on
 * the same row object and reports back when it ends, so that the form refreshes the cell and pops
 * the list. Options that are not static are first fetched from a provider, and no choice is taken
 * until they have arrived.
 */
#include "sharing/ui/RLYFormController.h"

#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYSharer.h"

#include <cmath>

namespace {

// The UTF-8 literal is the text to localize; the arguments fill its "%@" places in order.
QString formText(const char* text, const QStringList& arguments = {})
{
    return RLY::localizedFormat(QString::fromUtf8(text), arguments);
}

// These two types share the text field, and they alone count towards the caption width the form
// reserves.
bool formRowIsOneLine(int type)
{
    return type == RLYFormFieldSettings::Text || type == RLYFormFieldSettings::Password;
}

QList<int> parseFormIndexes(const QString& indexes)
{
    QList<int> out;
    // "-1" stands for no choice. Blank parts, non-numbers and negatives are dropped, so "0,
    // 2,x,-3" gives 0 and 2. The upper end is not checked here, since the number of options is
    // unknown; callers compare with the list.
    if (indexes == QLatin1String("-1"))
        return out;
    for (const QString& part : indexes.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int index = part.trimmed().toInt(&ok);
        if (ok && index >= 0)
            out << index;
    }
    return out;
}

QString joinFormIndexes(const QList<int>& indexes)
{
    // Writes what `parseFormIndexes` reads: an empty list becomes "-1", and 2 and 0 become "2,0"
    // in the order given.
    if (indexes.isEmpty())
        return QStringLiteral("-1");
    QStringList parts;
    for (int index : indexes)
        parts << QString::number(index);
    return parts.join(QLatin1Char(','));
}

void showFormActivity(const QString& text)
{
    // Without a main delegate the form works on and merely shows no activity message.
    if (auto shared = STWSharedDelegate::mainDelegate())
        shared->displayActivity(text);
}

void hideFormActivity()
{
    if (auto shared = STWSharedDelegate::mainDelegate())
        shared->hideActivity();
}

} // namespace

// ---- the row ----

QString RLYFormRow::optionPickerValueForIndexes(const QString& indexes) const
{
    // With options Red, Green and Blue, "0,2" gives "Red,Blue" and "1,7" gives "Green", since an
    // index past the end is skipped. "-1" comes back both when nothing is chosen and when no index
    // fits the list.
    const QList<int> list = parseFormIndexes(indexes);
    if (list.isEmpty())
        return QStringLiteral("-1");
    QStringList texts;
    for (int index : list)
        if (index < settings.options.size())
            texts << settings.options.at(index);
    return texts.isEmpty() ? QStringLiteral("-1") : texts.join(QLatin1Char(','));
}

// ---- the cell ----

RLYFormFieldCell::RLYFormFieldCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier)
{
    // Selection is used only to move the keyboard focus (see `setSelected`), so it gets no
    // highlight.
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

void RLYFormFieldCell::setRow(const RLYFormRowPtr& row, double labelWidth, RLYFormController* form)
{
    // The cell points at the shared row and copies nothing from it but what it displays; giving it
    // another row is all that reuse takes.
    m_row = row;
    m_labelWidth = labelWidth;
    m_form = form;
    textLabel()->setText(row ? row->settings.label : QString());
    if (row && row->settings.type == RLYFormFieldSettings::Options) {
        setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        // The row's value wins; until there is one, the field's default detail text shows. The
        // detail label is checked because not each cell style has one.
        if (detailTextLabel())
            detailTextLabel()->setText(row->value ? *row->value : row->settings.optionDetailLabelDefault);
    }
    // `showValue` makes the editor this row type needs, so it runs before `labelEditors`, which
    // names only editors that already exist. The layout pass then places the editor and hides
    // those left from an earlier row.
    showValue();
    labelEditors();
    setNeedsLayout();
}

void RLYFormFieldCell::labelEditors()
{
    // The row's editor answers to the row's caption (a multi-line row shows none, but is named all the same),
    // so assistive technology finds a field by what it is for; the editors of other row types this reused cell
    // made earlier answer to nothing.
    const int type = m_row ? m_row->settings.type : -1;
    const QString caption = m_row ? m_row->settings.label : QString();
    if (m_textField)
        m_textField->setAccessibilityLabel(formRowIsOneLine(type) ? caption : QString());
    if (m_textView)
        m_textView->setAccessibilityLabel(type == RLYFormFieldSettings::TextView ? caption : QString());
    if (m_toggle)
        m_toggle->setAccessibilityLabel(type == RLYFormFieldSettings::Switch ? caption : QString());
    // An option row has no editor: the row itself answers to its caption (a touch on it opens the list).
    setAccessibilityLabel(type == RLYFormFieldSettings::Options ? caption : QString());
}

std::shared_ptr<ui::TextField> RLYFormFieldCell::textField()
{
    // Made on first need and kept for later rows, so a cell that shows only switches or options
    // has no text field.
    if (!m_textField) {
        m_textField = std::make_shared<ui::TextField>(ui::Rect(0, 0, 100, kFieldHeight));
        m_textField->setClearsOnBeginEditing(false);
        m_textField->setReturnKeyType(ui::ReturnKeyType::Done);
        m_textField->setFont(ui::Font::systemFont(17));
        m_textField->setTextColor(ui::Color::darkGray());
        m_textField->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
        m_textField->setAutocorrectionType(ui::TextAutocorrectionType::No);
        // Each change goes to the row as it is typed, so the values are up to date even while the
        // field still has the focus.
        m_textField->addTarget(this, QStringLiteral("edited"), ui::ControlEventEditingChanged,
                               [this](ui::Control&, const ui::Event*) { edited(m_textField->text()); });
        contentView()->addSubview(m_textField);
    }
    // Set on each call, since the field outlives a change of row and form. The form is the
    // delegate because it handles the return key.
    if (m_form)
        m_textField->setDelegate(m_form->sharedAs<RLYFormController>());
    return m_textField;
}

std::shared_ptr<ui::TextView> RLYFormFieldCell::textView()
{
    if (!m_textView) {
        m_textView = std::make_shared<ui::TextView>(ui::Rect(0, 0, 100, kFieldHeight));
        m_textView->setFont(ui::Font::systemFont(17));
        m_textView->setTextColor(ui::Color::darkGray());
        m_textView->setBackgroundColor(ui::Color::clear());
        m_textView->setAutocorrectionType(ui::TextAutocorrectionType::No);
        // The cell itself listens to the text view. `sharedAs` needs a cell already owned by a
        // shared pointer, so this cannot be called from the constructor.
        m_textView->setDelegate(sharedAs<RLYFormFieldCell>());
        contentView()->addSubview(m_textView);
    }
    return m_textView;
}

void RLYFormFieldCell::showValue()
{
    if (!m_row)
        return;
    // A row without a value shows as empty text, or as a switch that is off; the row itself stays
    // without one until it is edited.
    const QString value = m_row->value.value_or(QString());
    switch (m_row->settings.type) {
    case RLYFormFieldSettings::Text:
    case RLYFormFieldSettings::Password:
        // Set for plain text too, because a reused field may have shown a password before.
        textField()->setSecureTextEntry(m_row->settings.type == RLYFormFieldSettings::Password);
        textField()->setText(value);
        break;
    case RLYFormFieldSettings::TextView:
        textView()->setText(value);
        break;
    case RLYFormFieldSettings::Switch:
        // The switch is only made here; `layoutSubviews` puts it into the content view and takes
        // it out again when the cell is reused for another type.
        if (!m_toggle) {
            m_toggle = std::make_shared<ui::Switch>();
            m_toggle->addTarget(this, QStringLiteral("toggled"), ui::ControlEventValueChanged,
                                [this](ui::Control&, const ui::Event*) {
                                    edited(m_toggle->isOn() ? QStringLiteral("1") : QStringLiteral("0"));
                                });
        }
        // Only "1" is on; "0", no value and other text are off. A switch nobody has touched keeps
        // its start value, or none, and in the latter case is left out of the form's values.
        m_toggle->setOn(value == QLatin1String("1"), false);
        break;
    default:
        break;
    }
}

void RLYFormFieldCell::edited(const QString& value)
{
    if (!m_row)
        return;
    // Written to the row, not the cell, so the edit survives when the cell scrolls away and is
    // reused.
    m_row->value = value;
    m_row->edited = true;
}

void RLYFormFieldCell::textViewDidChange(ui::TextView* view)
{
    if (view == m_textView.get())
        edited(view->text());
}

void RLYFormFieldCell::setSelected(bool selected, bool animated)
{
    // The base class is told false in either case, so the row does not stay selected in its look.
    // For one-line rows the selection becomes keyboard focus instead.
    ui::TableViewCell::setSelected(false, animated);
    if (!m_row || !formRowIsOneLine(m_row->settings.type))
        return;
    if (selected)
        textField()->becomeFirstResponder();
    else if (m_textField)
        m_textField->resignFirstResponder();
}

void RLYFormFieldCell::layoutSubviews()
{
    // The base class lays out the caption first; the one-line branch below then narrows the frame
    // it got.
    ui::TableViewCell::layoutSubviews();
    if (!m_row)
        return;
    const ui::Rect bounds = contentView()->bounds();
    const double W = bounds.size.width;
    const double H = bounds.size.height;
    const int type = m_row->settings.type;
    const bool oneLine = formRowIsOneLine(type);
    textLabel()->setHidden(type == RLYFormFieldSettings::TextView);
    // A reused cell may still hold editors of earlier row types, so each one is hidden or removed
    // unless it belongs to this row.
    if (m_textField)
        m_textField->setHidden(!oneLine);
    if (m_textView)
        m_textView->setHidden(type != RLYFormFieldSettings::TextView);
    if (m_toggle && type != RLYFormFieldSettings::Switch)
        m_toggle->removeFromSuperview();
    if (oneLine) {
        auto field = textField();
        const double y = std::round(H / 2 - kFieldHeight / 2) + 2;
        // With a width of 300 and a caption width of 80, the field starts at 104 and is 186 wide,
        // ending 10 points short of the right edge.
        field->setFrame(ui::Rect(m_labelWidth + 24, y, W - 34 - m_labelWidth, kFieldHeight));
        // The caption keeps to the width the form reserved, so it never runs under the field.
        ui::Rect caption = textLabel()->frame();
        caption.size.width = std::min(caption.size.width, m_labelWidth + 10);
        textLabel()->setFrame(caption);
    } else if (type == RLYFormFieldSettings::TextView) {
        textView()->setFrame(ui::Rect(0, 0, W, H));
        // A multi-line row shows no caption (a label draws past an empty frame, so it is hidden too).
        textLabel()->setFrame(ui::Rect());
    } else if (type == RLYFormFieldSettings::Switch && m_toggle) {
        if (!m_toggle->superview())
            contentView()->addSubview(m_toggle);
        const ui::Size size = m_toggle->sizeThatFits(ui::Size(W, H));
        // Right-aligned with a 10-point margin: in a width of 300 a switch 50 wide starts at 240.
        m_toggle->setFrame(ui::Rect(W - size.width - 10, std::round(H / 2 - size.height / 2), size.width, size.height));
    }
    // Brought to the front so that neither the caption nor another subview covers the field.
    if (m_textField && oneLine)
        contentView()->bringSubviewToFront(m_textField);
}

// ---- the form ----

RLYFormController::RLYFormController(std::shared_ptr<RLYFormRequest> request)
    : ui::TableViewController(ui::TableViewStyle::Grouped), m_request(std::move(request))
{
    // A null request becomes an empty one, so the other methods use `m_request` without a check.
    if (!m_request)
        m_request = std::make_shared<RLYFormRequest>();
    setTitle(m_request->title);
    setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
}

std::shared_ptr<RLYFormController> RLYFormController::make(const std::shared_ptr<RLYFormRequest>& request)
{
    auto form = std::make_shared<RLYFormController>(request);
    // The constructor leaves the form without sections; they are filled in here, so forms should
    // be made through `make`.
    for (const RLYFormSection& section : form->m_request->sections)
        form->addSection(section);
    return form;
}

void RLYFormController::addSection(const RLYFormSection& section)
{
    Section added{section.header, section.footer, {}};
    for (const RLYFormFieldSettings& field : section.fields) {
        // Rows are shared objects because cells and the option list hold on to them too; a change
        // made through one is seen by the others.
        auto row = std::make_shared<RLYFormRow>();
        row->settings = field;
        row->value = field.start;
        added.rows.push_back(row);
    }
    // The first section alone sets the caption width: one-line captions 40 and 75 points wide give
    // 75. Later sections use the same width, so their fields line up, and a longer caption there
    // is held to that width plus 10 by the cell.
    if (m_sections.empty()) {
        const ui::Font bold = ui::Font::boldSystemFont(17);
        double width = 0;
        for (const RLYFormFieldSettings& field : section.fields)
            if (formRowIsOneLine(field.type))
                width = std::max(width, bold.widthOfText(field.label));
        m_labelWidth = width;
    }
    m_sections.push_back(std::move(added));
    // Before the view is loaded there is no table to refresh; it asks for the sections when it
    // first appears.
    if (isViewLoaded())
        tableView()->reloadData();
}

void RLYFormController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    // The form holds its navigation item and so the buttons; a strong pointer in their handlers
    // would keep the form alive in a circle.
    std::weak_ptr<RLYFormController> weak = sharedAs<RLYFormController>();
    navigationItem()->setLeftBarButtonItem(
        std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock())
                self->cancel();
        }));
    navigationItem()->setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
        m_request->rightButtonTitle, ui::BarButtonItemStyle::Done, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock())
                self->validateForm();
        }));
}

void RLYFormController::viewDidAppear(bool animated)
{
    ui::TableViewController::viewDidAppear(animated);
    // Selecting the first row puts the keyboard into its field through the cell's `setSelected`;
    // for rows that are not one-line it brings no focus.
    if (autoSelect() && !m_sections.empty() && !m_sections.front().rows.empty())
        tableView()->selectRowAtIndexPath(ui::IndexPath(0, 0), false, ui::TableViewScrollPosition::None);
}

void RLYFormController::viewDidDisappear(bool animated)
{
    ui::TableViewController::viewDidDisappear(animated);
    // An option list pushed over the form hides it without dismissing it: only a real departure is reported.
    if (auto* nav = navigationController()) {
        const auto& stack = nav->viewControllers();
        const bool onStack = std::any_of(stack.begin(), stack.end(),
                                         [this](const auto& c) { return c.get() == this; });
        // Still on the stack but not on top means an option list covers the form. If the whole
        // navigation controller is being dismissed meanwhile, the form is leaving after all and
        // goes on to report it.
        if (onStack && nav->topViewController().get() != this && !nav->isBeingDismissed())
            return;
    }
    RLY::viewWasDismissed(static_cast<const ui::ViewController*>(this));
}

void RLYFormController::validateForm()
{
    // Editing ends before the values are read, so the field has given up the keyboard by the time
    // the callback runs.
    if (m_activeField)
        m_activeField->resignFirstResponder();
    m_activeField = nullptr;
    // The callback may close the form and drop its last owner, so the form holds itself until this
    // method returns. Nothing here closes it: whether it stays up is left to the request's
    // callback.
    auto keep = sharedAs<RLYFormController>();
    if (m_request->validate)
        m_request->validate(formValues());
}

void RLYFormController::cancel()
{
    auto keep = sharedAs<RLYFormController>();
    if (m_activeField)
        m_activeField->resignFirstResponder();
    m_activeField = nullptr;
    // The form is closed before the callback runs, so a screen the callback shows does not meet
    // the form's own closing.
    close();
    // The callback is copied out first, so it stays whole while it runs even if the request is
    // changed from inside it.
    if (auto cancelled = m_request->cancel)
        cancelled();
}

void RLYFormController::close()
{
    RLYHelper::currentHelper().hideCurrentViewController(true);
}

QVariantMap RLYFormController::formValuesForSection(int section) const
{
    QVariantMap values;
    if (section < 0 || section >= int(m_sections.size()))
        return values;
    // Rows without a value or without a key are left out, so a missing key means "no value" and
    // differs from an empty text. If two rows of a section share a key, the later one wins.
    for (const RLYFormRowPtr& row : m_sections[std::size_t(section)].rows)
        if (row->value && !row->settings.key.isEmpty())
            values.insert(row->settings.key, *row->value);
    return values;
}

RLYFormValues RLYFormController::formValues() const
{
    RLYFormValues values;
    // One map for each section, empty ones included, so a map's index is its section's index.
    for (int i = 0; i < int(m_sections.size()); ++i)
        values << formValuesForSection(i);
    return values;
}

RLYFormRowPtr RLYFormController::rowAt(const ui::IndexPath& indexPath) const
{
    // A path outside the form gives null; callers check for it, and `setRow` accepts it as an
    // empty cell.
    if (indexPath.section < 0 || indexPath.section >= int(m_sections.size()))
        return nullptr;
    const auto& rows = m_sections[std::size_t(indexPath.section)].rows;
    if (indexPath.row < 0 || indexPath.row >= int(rows.size()))
        return nullptr;
    return rows[std::size_t(indexPath.row)];
}

int RLYFormController::numberOfSectionsInTableView(ui::TableView*)
{
    return int(m_sections.size());
}

int RLYFormController::numberOfRowsInSection(ui::TableView*, int section)
{
    if (section < 0 || section >= int(m_sections.size()))
        return 0;
    return int(m_sections[std::size_t(section)].rows.size());
}

std::shared_ptr<ui::TableViewCell> RLYFormController::cellForRowAtIndexPath(ui::TableView* table,
                                                                            const ui::IndexPath& indexPath)
{
    const RLYFormRowPtr row = rowAt(indexPath);
    const bool options = row && row->settings.type == RLYFormFieldSettings::Options;
    // A cell's style is fixed when it is made, so option rows, which need the detail label, are
    // reused under their own identifier and do not mix with the others.
    const QString identifier = options ? QStringLiteral("optionsCell") : QStringLiteral("Cell");
    auto cell = std::dynamic_pointer_cast<RLYFormFieldCell>(table->dequeueReusableCellWithIdentifier(identifier));
    if (!cell)
        cell = std::make_shared<RLYFormFieldCell>(options ? ui::TableViewCellStyle::Value1
                                                          : ui::TableViewCellStyle::Default,
                                                  identifier);
    cell->setRow(row, m_labelWidth, this);
    return cell;
}

std::optional<QString> RLYFormController::titleForHeaderInSection(ui::TableView*, int section)
{
    // An empty header counts as none, so that the table gets no title rather than a blank one.
    if (section < 0 || section >= int(m_sections.size()) || m_sections[std::size_t(section)].header.isEmpty())
        return std::nullopt;
    return m_sections[std::size_t(section)].header;
}

std::optional<QString> RLYFormController::titleForFooterInSection(ui::TableView*, int section)
{
    if (section < 0 || section >= int(m_sections.size()) || m_sections[std::size_t(section)].footer.isEmpty())
        return std::nullopt;
    return m_sections[std::size_t(section)].footer;
}

std::optional<double> RLYFormController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath)
{
    const RLYFormRowPtr row = rowAt(indexPath);
    return row && row->settings.type == RLYFormFieldSettings::TextView ? kTextViewRowHeight : kRowHeight;
}

void RLYFormController::didSelectRowAtIndexPath(ui::TableView* table, const ui::IndexPath& indexPath)
{
    const RLYFormRowPtr row = rowAt(indexPath);
    // Other rows need nothing here: a one-line row takes the focus through its cell's
    // `setSelected`.
    if (!row || row->settings.type != RLYFormFieldSettings::Options)
        return;
    table->deselectRowAtIndexPath(indexPath, false);
    auto* nav = navigationController();
    // The list is pushed onto the navigation controller, so without one the touch has no effect.
    if (!nav)
        return;
    if (m_activeField)
        m_activeField->resignFirstResponder();
    // The list gets the row object itself, not a copy, so a choice is in the form as soon as the
    // list writes it.
    auto list = std::make_shared<RLYFormOptionController>(row, sharedAs<RLYFormController>());
    m_optionList = list;
    nav->pushViewController(list, true);
}

bool RLYFormController::textFieldShouldReturn(ui::TextField*)
{
    // The return key does the same as the right-hand button; false leaves the field's default
    // handling of the key out.
    validateForm();
    return false;
}

void RLYFormController::optionListDidFinish(RLYFormOptionController& list)
{
    // The row is found by identity, not by key, since keys may be empty or repeated. A row that is
    // off screen may have no cell, which needs no refresh: it reads the row when the table asks
    // for it again.
    for (std::size_t s = 0; s < m_sections.size(); ++s)
        for (std::size_t r = 0; r < m_sections[s].rows.size(); ++r)
            if (m_sections[s].rows[r] == list.row()) {
                const auto path = ui::IndexPath::forRow(int(r), int(s));
                if (auto cell = std::dynamic_pointer_cast<RLYFormFieldCell>(tableView()->cellForRowAtIndexPath(path)))
                    cell->setRow(list.row(), m_labelWidth, this);
            }
    // Popped only while the list is on top; otherwise the pop would remove some other screen.
    if (auto* nav = navigationController(); nav && nav->topViewController().get() == &list)
        nav->popViewControllerAnimated(true);
}

// ---- the option list ----

RLYFormOptionController::RLYFormOptionController(RLYFormRowPtr row, const std::shared_ptr<RLYFormController>& client)
    : ui::TableViewController(ui::TableViewStyle::Plain), m_row(std::move(row)), m_client(client)
{
    // The row must not be null: it is read here and throughout the list without a check.
    setTitle(m_row->settings.optionsTitle);
}

void RLYFormOptionController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    // This may start the fetch, and a provider that answers at once has already filled the list
    // when the call returns. The Done button's condition further down therefore looks at
    // `m_loaded` afterwards.
    updateFromOptions();
    std::weak_ptr<RLYFormOptionController> weak = sharedAs<RLYFormOptionController>();
    navigationItem()->setLeftBarButtonItem(
        std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Cancel,
                                            [weak](ui::BarButtonItem&) {
                                                if (auto self = weak.lock())
                                                    self->cancel();
                                            }),
        true);
    // With a single choice the touch on a row ends the list, so only a multiple choice needs Done.
    // While options are being fetched the button waits for `optionsEnumerated`.
    if (allowMultiple() && (m_row->settings.staticOptions || m_loaded))
        showDoneButton();
}

void RLYFormOptionController::showDoneButton()
{
    std::weak_ptr<RLYFormOptionController> weak = sharedAs<RLYFormOptionController>();
    navigationItem()->setRightBarButtonItem(
        std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Done,
                                            [weak](ui::BarButtonItem&) {
                                                if (auto self = weak.lock())
                                                    self->done();
                                            }),
        true);
}

void RLYFormOptionController::updateFromOptions()
{
    const RLYFormFieldSettings& settings = m_row->settings;
    // The first call with options still to fetch starts the fetch; the call after the answer falls
    // through to hide the activity message and redraw the table.
    if (!settings.staticOptions && !m_loaded && !isLoading() && !m_finished) {
        auto provider = settings.optionProvider.lock();
        // The provider is held weakly and may be gone by now; the list then ends through the same
        // alert as an empty answer.
        if (!provider) {
            qCWarning(lcSharing) << "sharing: an option list has no provider for its options";
            failed();
            return;
        }
        showFormActivity(formText("Loading..."));
        // Recorded before the provider is called, because an answer from inside that call resets
        // it. Recorded afterwards, a finished fetch would look pending.
        m_provider = provider;
        if (isViewLoaded())
            tableView()->reloadData();
        // The provider may answer at once, from inside this call.
        provider->enumerateOptions(sharedAs<RLYFormOptionController>());
        return;
    }
    if (!isLoading())
        hideFormActivity();
    if (isViewLoaded())
        tableView()->reloadData();
}

void RLYFormOptionController::optionsEnumerated(const QStringList& options)
{
    // An answer that comes after the list has ended, or a second one, is dropped, so it cannot
    // alter a row the form is already using.
    if (m_finished || m_loaded)
        return;
    m_provider.reset();
    if (options.isEmpty()) {
        // Nothing to choose from: the row keeps its value.
        hideFormActivity();
        failed();
        return;
    }
    m_loaded = true;
    // The options are stored in the shared row's settings, where the value text is later looked up
    // by index.
    m_row->settings.options = options;
    const QList<int> chosen = parseFormIndexes(m_row->settings.curIndexes);
    // One index past the new list drops the whole choice: with three options "1,5" becomes "-1",
    // not "1". Only the checkmarks are affected; the row's value stays until `done`.
    if (std::any_of(chosen.begin(), chosen.end(), [&](int i) { return i >= options.size(); }))
        m_row->settings.curIndexes = QStringLiteral("-1");
    updateFromOptions();
    if (allowMultiple())
        showDoneButton();
}

void RLYFormOptionController::optionsEnumerationFailedWithError(const STWError& error)
{
    if (m_finished || m_loaded)
        return;
    // The reason goes to the log only; the user sees the same general alert as for an empty
    // answer.
    qCInfo(lcSharing) << "sharing: the options of" << m_row->settings.optionsTitle
                      << "could not be fetched:" << error.localizedDescription;
    m_provider.reset();
    hideFormActivity();
    failed();
}

void RLYFormOptionController::failed()
{
    // With the title "Tags" the untranslated message reads "Could not find any Tags".
    const QString message = formText("%@ %@", {formText("Could not find any"), m_row->settings.optionsTitle});
    auto alert = std::make_shared<ui::AlertView>(formText("No Options"), message, nullptr, formText("Cancel"));
    std::weak_ptr<RLYFormOptionController> weak = sharedAs<RLYFormOptionController>();
    // Closing the alert cancels the list, so the user returns to the form with the row's value as
    // it was. The weak pointer covers a list that has gone before the alert is answered.
    alert->handler = [weak](int) {
        if (auto self = weak.lock())
            self->cancel();
    };
    alert->show();
}

int RLYFormOptionController::numberOfRowsInSection(ui::TableView*, int)
{
    return int(m_row->settings.options.size());
}

std::shared_ptr<ui::TableViewCell> RLYFormOptionController::cellForRowAtIndexPath(ui::TableView* table,
                                                                                  const ui::IndexPath& indexPath)
{
    auto cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("Cell"));
    if (!cell)
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, QStringLiteral("Cell"));
    // `value` gives an empty text for an index outside the list instead of failing.
    cell->textLabel()->setText(m_row->settings.options.value(indexPath.row));
    cell->setAccessibilityLabel(m_row->settings.options.value(indexPath.row));
    // The checkmarks are worked out from the stored indexes each time, so reloading a row is
    // enough to show a change.
    const QList<int> chosen = parseFormIndexes(m_row->settings.curIndexes);
    cell->setAccessoryType(chosen.contains(indexPath.row) ? ui::TableViewCellAccessoryType::Checkmark
                                                          : ui::TableViewCellAccessoryType::None);
    return cell;
}

void RLYFormOptionController::didSelectRowAtIndexPath(ui::TableView* table, const ui::IndexPath& indexPath)
{
    table->deselectRowAtIndexPath(indexPath, false);
    // Placeholder items of a list still loading are not choices.
    if (m_finished || isLoading() || (!m_row->settings.staticOptions && !m_loaded))
        return;
    const int r = indexPath.row;
    if (!allowMultiple()) {
        // A single choice replaces the old one and ends the list at once.
        m_row->settings.curIndexes = QString::number(r);
        done();
        return;
    }
    QList<int> chosen = parseFormIndexes(m_row->settings.curIndexes);
    // A touch toggles the option: from "0,2", touching 2 leaves "0" and touching 0 next leaves
    // "-1". A new choice goes to the end, so "2" becomes "2,1", and the value's texts follow that
    // order.
    if (chosen.contains(r))
        chosen.removeAll(r);
    else
        chosen << r;
    m_row->settings.curIndexes = joinFormIndexes(chosen);
    table->reloadRowsAtIndexPaths({indexPath}, ui::TableViewRowAnimation::Fade);
}

void RLYFormOptionController::done()
{
    if (m_finished)
        return;
    const QString value = m_row->optionPickerValueForIndexes(m_row->settings.curIndexes);
    // In a multiple choice an empty selection is an answer: the value is removed and the key drops
    // out of the form's values. In a single choice "-1" means no index fitted, and the old value
    // is kept.
    if (value == QLatin1String("-1") && allowMultiple())
        m_row->value.reset();
    else if (value != QLatin1String("-1"))
        m_row->value = value;
    m_row->edited = true;
    finish();
}

void RLYFormOptionController::cancel()
{
    if (m_finished)
        return;
    hideFormActivity();
    // The pointer is set only while a fetch is pending, so a provider that has answered already is
    // not asked to stop.
    if (auto provider = m_provider.lock())
        provider->cancelEnumerateOptions(this);
    m_provider.reset();
    finish();
}

void RLYFormOptionController::finish()
{
    // Set before the form is told, so that an answer, a touch or a second button press arriving
    // while the list is popped finds it ended.
    m_finished = true;
    // Popping may release the last owner of the list while this method is still running.
    auto keep = sharedAs<RLYFormOptionController>();
    if (auto client = m_client.lock())
        client->optionListDidFinish(*this);
}

// ---- the factory ----

void registerFormFactory()
{
    // Gives the sharers their form screen. The factory returns the general view controller type,
    // so a sharer deals only with the request and its callbacks; this has to run before a sharer
    // asks for a form.
    RLYSharer::setFormFactory([](const std::shared_ptr<RLYFormRequest>& request) -> std::shared_ptr<ui::ViewController> {
        return RLYFormController::make(request);
    });
}
