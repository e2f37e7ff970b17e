/*
 * Turns the maps a page sends into alerts, text prompts and a picker, and carries the user's
 * choice back to the page. Dialogs and prompts read their callbacks out of the map before showing
 * and bind them to that one alert, so the answer needs no lookup later. The picker instead builds
 * a script for the page at each selection. The state shared between calls is the current dialog,
 * the picker and its rows; callbacks reach it through a weak pointer, since an alert or a delayed
 * call may outlive the object.
 */
#include "webapp/WebAppDialogs.h"

#include "webapp/JsonTypes.h"
#include "webapp/WebFunction.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Values.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TextField.h"
#include "screens/AlertCallbacks.h"

#include <functional>
#include <optional>

namespace {

// Both the picker's height and the distance it slides, so showing and hiding must use the same
// value to cancel out.
constexpr double kPickerHeight = 180;

// A value that is not text counts as missing, which lets the title lookups below go on to their
// next source.
QString text(const QVariant& v)
{
    return webapp::isString(v) ? v.toString() : QString();
}

// The first button's title: the dialog's own, its cancel part's label, else "Cancel"; the second's: the dialog's
// own or its action part's label (none when both are empty).
std::pair<QString, QString> buttonTitles(const QVariantMap& dialog)
{
    QString first = text(dialog.value(QStringLiteral("cancelButton")));
    if (first.isEmpty())
        first = text(dialog.value(QStringLiteral("cancel")).toMap().value(QStringLiteral("label")));
    if (first.isEmpty())
        first = QStringLiteral("Cancel");
    // Unlike the first title this one has no default: it may stay empty, and the callers then add
    // no second button.
    QString second = text(dialog.value(QStringLiteral("actionButton")));
    if (second.isEmpty())
        second = text(dialog.value(QStringLiteral("action")).toMap().value(QStringLiteral("label")));
    return {first, second};
}

// The order of adding fixes the indexes the answers rely on: the cancel button is 0, the action
// button, if there is one, is 1.
std::shared_ptr<ui::AlertView> makeAlert(const QVariantMap& dialog)
{
    auto alert = std::make_shared<ui::AlertView>(text(dialog.value(QStringLiteral("title"))),
                                                 text(dialog.value(QStringLiteral("message"))));
    const auto [first, second] = buttonTitles(dialog);
    alert->setCancelButtonIndex(alert->addButtonWithTitle(first));
    if (!second.isEmpty())
        alert->addButtonWithTitle(second);
    return alert;
}

// The picker's rows: titles and keys, in order; a selection runs `selected` with the row.
class PickerRows : public ui::PickerViewDataSource, public ui::PickerViewDelegate {
public:
    // Parallel lists: row n has its title and its key at index n, so they must be filled together.
    QStringList titles, keys;
    std::function<void(int row)> selected;
    int numberOfRowsInComponent(ui::PickerView*, int) override { return int(titles.size()); }
    std::optional<QString> titleForRow(ui::PickerView*, int row, int) override { return titles.value(row); }
    void didSelectRow(ui::PickerView*, int row, int) override
    {
        if (selected)
            selected(row);
    }
};

} // namespace

struct WebAppDialogs::Private {
    std::shared_ptr<ui::AlertView> alert;
    std::shared_ptr<ui::View> picker;
    std::shared_ptr<PickerRows> pickerRows;

    // View and rows change together, so the rows kept here are those of the picker on screen.
    void setPicker(std::shared_ptr<ui::View> view, std::shared_ptr<PickerRows> rows)
    {
        picker = std::move(view);
        pickerRows = std::move(rows);
    }
};

WebAppDialogs::WebAppDialogs() : d(std::make_shared<Private>()) {}

WebAppDialogs::~WebAppDialogs() = default;

void WebAppDialogs::showDialog(const QVariantMap& dialog)
{
    // The answer belongs to this dialog: a later dialog has its own and never takes this one's.
    std::function<void(int)> answer;
    if (const WebFunction callback = webFunctionValue(dialog.value(QStringLiteral("callback")))) {
        // With a callback of its own the dialog tells nobody else: the cancel and action parts and
        // "onHide" are not even read.
        answer = [callback](int index) { callback({index}); };
    } else {
        const WebFunction onCancel =
            webFunctionValue(dialog.value(QStringLiteral("cancel")).toMap().value(QStringLiteral("callback")));
        const WebFunction onAction =
            webFunctionValue(dialog.value(QStringLiteral("action")).toMap().value(QStringLiteral("callback")));
        const WebFunction onHide = webFunctionValue(dialog.value(QStringLiteral("onHide")));
        // Index 1 goes to the action part and any other index to the cancel part; "onHide" follows
        // with the same index.
        answer = [onCancel, onAction, onHide](int index) {
            (index == 1 ? onAction : onCancel)({index});
            onHide({index});
        };
    }
    auto alert = makeAlert(dialog);
    std::weak_ptr<Private> weak = d;
    // The shown alert is forgotten only if it is still the current one, so a late answer to an
    // older dialog leaves a newer one in place. This happens before the answer runs, because the
    // answer may itself open a dialog. The answer does not depend on the weak pointer: it is given
    // even when this object is gone.
    mgn::setCallback(*alert, [weak, answer](ui::AlertView& shown, int index) {
        if (auto p = weak.lock())
            if (p->alert.get() == &shown)
                p->alert.reset();
        answer(index);
    });
    d->alert = alert;
    alert->show();
}

std::shared_ptr<ui::AlertView> WebAppDialogs::alertView() const
{
    return d->alert;
}

void WebAppDialogs::dismissDialog()
{
    // The member is emptied before the alert is dismissed, so `alertView` already reports nothing
    // while the callbacks run. Without a dialog nothing happens.
    if (auto alert = std::exchange(d->alert, nullptr))
        alert->dismissWithClickedButtonIndex(0, false);
}

// Static, so the prompt is not recorded: `alertView` does not report it and `dismissDialog` does
// not reach it.
void WebAppDialogs::showPrompt(const QVariantMap& prompt)
{
    // Titles as text whatever their type; no button is the cancel button.
    auto alert = std::make_shared<ui::AlertView>(stringValue(prompt.value(QStringLiteral("title"))),
                                                 stringValue(prompt.value(QStringLiteral("message"))));
    const auto [first, second] = buttonTitles(prompt);
    alert->addButtonWithTitle(first);
    if (!second.isEmpty())
        alert->addButtonWithTitle(second);
    alert->setAlertViewStyle(boolValue(prompt.value(QStringLiteral("secure"))) ? ui::AlertViewStyle::SecureTextInput
                                                                                : ui::AlertViewStyle::PlainTextInput);
    const WebFunction onCancel = webFunctionValue(prompt.value(QStringLiteral("cancel")).toMap().value(QStringLiteral("callback")));
    const WebFunction onAction = webFunctionValue(prompt.value(QStringLiteral("action")).toMap().value(QStringLiteral("callback")));
    const WebFunction onHide = webFunctionValue(prompt.value(QStringLiteral("onHide")));
    mgn::setCallback(*alert, [onCancel, onAction, onHide](ui::AlertView& shown, int index) {
        // The text is read from the alert handed to the callback, as capturing the alert in its
        // own callback would keep it alive; without a field the page gets an empty text.
        const auto field = shown.textFieldAtIndex(0);
        const QString typed = field ? field->text() : QString();
        (index == 1 ? onAction : onCancel)({typed});
        onHide({});
    });
    alert->show();
}

void WebAppDialogs::showPicker(ui::View& view, const QVariantMap& request, std::weak_ptr<WebScriptTarget> page)
{
    const QString delegate = text(request.value(QStringLiteral("delegate")));
    const QString selector = text(request.value(QStringLiteral("selector")));
    if (delegate.isEmpty() || selector.isEmpty())
        return;
    // The old picker leaves without sliding, before the new one is built.
    if (auto old = d->picker) {
        old->removeFromSuperview();
        d->setPicker(nullptr, nullptr);
    }
    auto rows = std::make_shared<PickerRows>();
    for (const QVariant& option : request.value(QStringLiteral("options")).toList()) {
        rows->titles << stringValue(option.toMap().value(QStringLiteral("title")));
        rows->keys << stringValue(option.toMap().value(QStringLiteral("key")));
    }
    const ui::Rect frame = view.frame();
    // Starts just below the view's bottom edge: in a view 480 high it is placed at y = 480, and
    // the animation lifts it to 300.
    auto picker = std::make_shared<ui::PickerView>(ui::Rect(0, frame.height(), frame.width(), kPickerHeight));
    picker->setShowsSelectionIndicator(true);
    picker->setDataSource(rows);
    picker->setDelegate(rows);
    const QVariantList fixed = request.value(QStringLiteral("args")).toList();
    // Weak because the rows own this function; a strong pointer would be a cycle that never frees
    // them.
    std::weak_ptr<PickerRows> weakRows = rows;
    rows->selected = [page, weakRows, delegate, selector, fixed](int row) {
        auto target = page.lock();
        auto r = weakRows.lock();
        if (!target || !r)
            return;
        // Works on a copy, so each selection starts again from the request's own arguments. With
        // "args" [7] and a row of key "a" and title "A" the page function gets (7, "a", "A").
        QVariantList arguments = fixed;
        arguments << r->keys.value(row) << r->titles.value(row);
        // The names are passed as JSON strings: a page cannot break out of the expression with them.
        target->stringByEvaluatingJavaScriptFromString(QStringLiteral("window[%1][%2].apply(window[%1], (%3))")
                                                           .arg(jsonString(delegate), jsonString(selector), jsonString(arguments)));
    };
    // The first row with that key wins, and -1 means no row has it. The `contains` test below
    // keeps a request without "selected" from choosing a row, whatever the missing value converts
    // to.
    const int selected = rows->keys.indexOf(stringValue(request.value(QStringLiteral("selected"))));
    picker->reloadAllComponents();
    if (request.contains(QStringLiteral("selected")) && selected >= 0)
        picker->selectRow(selected, 0, false);
    d->setPicker(picker, rows);
    view.addSubview(picker);
    ui::View::animate(0.3, [picker] {
        ui::Rect f = picker->frame();
        f.origin.y -= kPickerHeight;
        picker->setFrame(f);
    });
}

void WebAppDialogs::hidePicker()
{
    auto picker = d->picker;
    if (!picker)
        return;
    ui::View::animate(0.3, [picker] {
        ui::Rect f = picker->frame();
        f.origin.y += kPickerHeight;
        picker->setFrame(f);
    });
    std::weak_ptr<Private> weak = d;
    // Runs shortly after the 0.3 s slide has ended; until then `pickerView` still returns the
    // picker. If another one was shown meanwhile, the comparison leaves it and its rows alone.
    performAfter(0.35, [weak, picker] {
        picker->removeFromSuperview();
        if (auto p = weak.lock())
            if (p->picker == picker)
                p->setPicker(nullptr, nullptr);
    });
}

std::shared_ptr<ui::View> WebAppDialogs::pickerView() const
{
    return d->picker;
}
