#pragma once
// The sharers' forms: a grouped table of rows, each editing one text value under a key (one-line text,
// multi-line text, password, switch, or a choice from an option list). Cancel on the left, the sharer's button
// on the right; the return key of a one-line field presses that button. The form asks its sharer through the
// request's callbacks (validate with the values, cancel) and is presented and hidden by the sharing helper.
//
// Each row's value lives in the form, not in its cell: it is the row's start value until the user edits it,
// so a row scrolled away (its cell reused for another row) or never shown at all still gives its value.
//
// `RLYFormOptionController` is a row's option list: a static list, or one that a provider fetches when the list
// first opens (it may answer at once or later). A single choice closes the list at the tap; several choices
// close with Done; Cancel leaves the row's value as it was.
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "sharing/core/RLYForm.h"

#include <optional>

class RLYFormController;
class RLYFormOptionController;

namespace ui {
class Switch;
}

// One row of a form and its current value (nothing: a multiple-choice row with nothing chosen).
struct RLYFormRow {
    RLYFormFieldSettings settings;
    std::optional<QString> value;
    bool edited = false;

    // The option texts at `indexes` ("-1" or none: "-1"), in the listed order, joined with ",".
    QString optionPickerValueForIndexes(const QString& indexes) const;
};
using RLYFormRowPtr = std::shared_ptr<RLYFormRow>;

// A row's cell: a text field, text view or switch by the row's type, placed after the form's label width.
class RLYFormFieldCell : public ui::TableViewCell, public ui::TextViewDelegate {
public:
    RLYFormFieldCell(ui::TableViewCellStyle style, const QString& reuseIdentifier);

    RLYFormRowPtr row() const { return m_row; }
    // Shows `row` (its caption and value); the cell writes the user's edits back into it.
    void setRow(const RLYFormRowPtr& row, double labelWidth, RLYFormController* form);
    double labelWidth() const { return m_labelWidth; }
    // The editors (made on first use).
    std::shared_ptr<ui::TextField> textField();
    std::shared_ptr<ui::TextView> textView();
    std::shared_ptr<ui::Switch> toggle() const { return m_toggle; }

    void setSelected(bool selected, bool animated) override;
    void layoutSubviews() override;
    void textViewDidChange(ui::TextView* textView) override;
    QString className() const override { return QStringLiteral("RLYFormFieldCell"); }

    static constexpr double kFieldHeight = 25;

private:
    void showValue();
    // Names the row's editor after the row's caption.
    void labelEditors();
    void edited(const QString& value);

    RLYFormRowPtr m_row;
    double m_labelWidth = 0;
    RLYFormController* m_form = nullptr;
    std::shared_ptr<ui::TextField> m_textField;
    std::shared_ptr<ui::TextView> m_textView;
    std::shared_ptr<ui::Switch> m_toggle;
};

class RLYFormController : public ui::TableViewController, public ui::TextFieldDelegate {
public:
    explicit RLYFormController(std::shared_ptr<RLYFormRequest> request);
    // A form for the request, with its sections added.
    static std::shared_ptr<RLYFormController> make(const std::shared_ptr<RLYFormRequest>& request);

    // Appends a section; the first one also sets the label width (the widest caption of its one-line and
    // password rows in the bold system font of size 17; 0 without such rows).
    void addSection(const RLYFormSection& section);
    double labelWidth() const { return m_labelWidth; }
    bool autoSelect() const { return m_request->autoSelect; }

    // The right button: the keyboard goes, then the sharer's validate step with the values.
    void validateForm();
    // Cancel: the form leaves, then the sharer's cancel step.
    void cancel();
    // Hides the form through the sharing helper.
    void close();

    // Every section's values (key -> text), one map per section; a row without a value is left out.
    RLYFormValues formValues() const;
    QVariantMap formValuesForSection(int section) const;
    RLYFormRowPtr rowAt(const ui::IndexPath& indexPath) const;
    std::shared_ptr<RLYFormOptionController> optionList() const { return m_optionList.lock(); }

    // An option list ended: the row's cell shows its value again and the list is popped.
    void optionListDidFinish(RLYFormOptionController& list);
    void editingBegan(ui::TextField* field) { m_activeField = field; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) const override { return true; }

    int numberOfSectionsInTableView(ui::TableView*) override;
    int numberOfRowsInSection(ui::TableView*, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* table,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int section) override;
    std::optional<QString> titleForFooterInSection(ui::TableView*, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* table, const ui::IndexPath& indexPath) override;

    void textFieldDidBeginEditing(ui::TextField* field) override { editingBegan(field); }
    bool textFieldShouldReturn(ui::TextField* field) override;

    static constexpr double kRowHeight = 44;
    static constexpr double kTextViewRowHeight = 100;

private:
    struct Section {
        QString header;
        QString footer;
        std::vector<RLYFormRowPtr> rows;
    };

    std::shared_ptr<RLYFormRequest> m_request;
    std::vector<Section> m_sections;
    double m_labelWidth = 0;
    ui::TextField* m_activeField = nullptr;
    std::weak_ptr<RLYFormOptionController> m_optionList;
};

// A row's option list.
class RLYFormOptionController : public ui::TableViewController, public RLYFormOptionAnswer {
public:
    RLYFormOptionController(RLYFormRowPtr row, const std::shared_ptr<RLYFormController>& client);

    RLYFormRowPtr row() const { return m_row; }
    bool allowMultiple() const { return m_row->settings.allowMultiple; }
    bool isLoading() const { return !m_provider.expired(); }

    // Starts the fetch when the list is not static and nothing was fetched yet; else shows the items.
    void updateFromOptions();
    void optionsEnumerated(const QStringList& options) override;
    void optionsEnumerationFailedWithError(const STWError& error) override;
    // Stores the chosen options as the row's value and ends the list.
    void done();
    // Ends the list; the row's value stays as it was.
    void cancel();

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) const override { return true; }
    int numberOfRowsInSection(ui::TableView*, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* table,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* table, const ui::IndexPath& indexPath) override;

private:
    // "No Options": the alert's button ends the list.
    void failed();
    void showDoneButton();
    void finish();

    RLYFormRowPtr m_row;
    std::weak_ptr<RLYFormController> m_client;
    std::weak_ptr<RLYFormOptionProvider> m_provider;
    bool m_loaded = false;
    bool m_finished = false;
};

// Makes the sharers' forms from now on (the application registers it at launch).
void registerFormFactory();
