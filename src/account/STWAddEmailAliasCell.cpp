/*
 * Turns the text typed into a table row into one request that adds an email address, and keeps the
 * row's look in step with that request. Return runs the checks, sends the request and sets
 * m_saving; the reply comes back through the main queue into addressAdded, which clears the flag.
 * Layout derives from two facts, whether the field is first responder and whether m_saving is set,
 * so code that changes either asks for a new layout. Delayed and asynchronous steps hold the cell
 * weakly, because the table may drop it while they wait.
 */
#include "account/STWAddEmailAliasCell.h"

#include "account/STWAccountNotifications.h"
#include "account/STWEditAccountViewController.h"
#include "data/extras/StringAdditions.h"
#include "data/sync/Sync.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "sharing/ui/RLYActivityIndicator.h"

STWAddEmailAliasCell::STWAddEmailAliasCell(const QString& reuseIdentifier) : STWTextFieldTableViewCell(reuseIdentifier) {}

void STWAddEmailAliasCell::setup()
{
    STWTextFieldTableViewCell::setup();
    auto field = textField();
    field->setTextAlignment(ui::TextAlignment::Left);
    // Font and colour come from the prompt's label, so typed text matches the prompt whose place
    // it takes.
    field->setFont(textLabel()->font());
    field->setTextColor(textLabelColor());
    field->setDelegate(std::dynamic_pointer_cast<ui::TextFieldDelegate>(sharedAs<STWAddEmailAliasCell>()));
    field->setReturnKeyType(ui::ReturnKeyType::Done);
    field->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    field->setAutocorrectionType(ui::TextAutocorrectionType::No);
    field->setKeyboardType(ui::KeyboardType::EmailAddress);
    m_saving = false;
}

void STWAddEmailAliasCell::layoutSubviews()
{
    STWTextFieldTableViewCell::layoutSubviews();
    auto label = textLabel();
    auto field = textField();
    const double width = label->superview() ? label->superview()->bounds().width() : bounds().width();
    // The field starts at the label's origin and leaves 42 points free: in a superview 320 wide it
    // is 278 wide. The max keeps a very narrow row from giving a negative width.
    field->setFrame(ui::Rect(label->frame().minX(), label->frame().minY(), std::max(0.0, width - 42), label->frame().height()));
    label->setHidden(field->isFirstResponder() || m_saving);
    // The field lies over the prompt: until it edits, a touch there is a touch on the row, which focuses it.
    field->setUserInteractionEnabled(field->isFirstResponder());
}

// Looks the row up at the time of the call, since rows may have been added or removed before a
// delayed call runs. Does nothing when the edit screen is gone or the table has no index path for
// this cell.
void STWAddEmailAliasCell::scrollToMe(ui::TableViewScrollPosition position)
{
    auto screen = editAccount();
    if (!screen || !screen->tableView())
        return;
    if (const auto path = screen->tableView()->indexPathForCell(this))
        screen->tableView()->scrollToRowAtIndexPath(*path, position, true);
}

void STWAddEmailAliasCell::textFieldDidBeginEditing(ui::TextField*)
{
    // The new layout hides the prompt and lets touches through to the field, now that it is first
    // responder.
    setNeedsLayout();
    std::weak_ptr<STWAddEmailAliasCell> weak = sharedAs<STWAddEmailAliasCell>();
    performAfter(0.35, [weak] {
        if (auto self = weak.lock())
            self->scrollToMe(ui::TableViewScrollPosition::Middle);
    });
}

bool STWAddEmailAliasCell::textFieldShouldReturn(ui::TextField* field)
{
    // One address at a time: a second Return while the first is on its way would send it twice.
    if (m_saving || !field)
        return false;
    std::weak_ptr<STWAddEmailAliasCell> weak = sharedAs<STWAddEmailAliasCell>();
    auto dismiss = [weak] {
        if (auto self = weak.lock()) {
            self->textField()->resignFirstResponder();
            self->scrollToMe(ui::TableViewScrollPosition::Bottom);
            self->setNeedsLayout();
        }
    };
    // Scheduled before the text is checked, so an empty or invalid address also ends editing. It
    // runs after this method has returned, by which time m_saving is set for a valid address and
    // the prompt stays hidden during the add.
    performAfter(0.01, dismiss);
    const QString address = field->text().trimmed();
    if (address.isEmpty())
        return false;
    if (!isEmailAddress(address)) {
        auto alert = std::make_shared<ui::AlertView>(localizedString(QStringLiteral("Invalid Address")),
                                                     localizedString(QStringLiteral("Please enter a valid email address.")),
                                                     nullptr, localizedString(QStringLiteral("OK")));
        alert->show();
        return false;
    }
    m_saving = true;
    setNeedsLayout();
    auto indicator = RLYActivityIndicator::currentIndicator();
    indicator->displayActivity(localizedString(QStringLiteral("Adding alias\u2026")));
    indicator->show();
    Sync::mainDelegate()->request(QStringLiteral("addAlias"), true, formEncode({{QStringLiteral("email"), address}}),
                                  QStringLiteral("add email address"), 1, [weak, address](const APIRequestPtr& r) {
                                      // Plain values are taken from the reply here, so the
                                      // main-queue block does not hold the request. A missing
                                      // reply counts as a failure with status 0.
                                      const bool success = r && r->success();
                                      const int status = r ? r->statusCode() : 0;
                                      dispatchMain([weak, address, success, status] {
                                          if (!success)
                                              qCWarning(lcAccount) << "addAlias failed, status" << status;
                                          // With the cell gone nobody else would take the activity
                                          // display down. existingIndicator is asked for, so that
                                          // one is hidden only if there is one.
                                          if (auto self = weak.lock())
                                              self->addressAdded(address, success);
                                          else if (auto indicator = RLYActivityIndicator::existingIndicator())
                                              indicator->hide();
                                      });
                                  });
    return false;
}

void STWAddEmailAliasCell::addressAdded(const QString& address, bool success)
{
    // Cleared before the layouts requested below, which would otherwise keep the prompt hidden.
    m_saving = false;
    auto indicator = RLYActivityIndicator::currentIndicator();
    if (success) {
        NotificationCenter::defaultCenter().post(kSTWDidAddEmailAliasNotification, nullptr, {{QStringLiteral("email"), address}});
        indicator->displayCompleted(localizedString(QStringLiteral("Added!")));
        indicator->hideAfterDelay();
        // Emptied after a success only; the prompt then shows again over an empty field once
        // editing has ended.
        textField()->setText(QString());
        setNeedsLayout();
        std::weak_ptr<STWAddEmailAliasCell> weak = sharedAs<STWAddEmailAliasCell>();
        performAfter(0.01, [weak] {
            if (auto self = weak.lock()) {
                self->textField()->resignFirstResponder();
                self->scrollToMe(ui::TableViewScrollPosition::Bottom);
            }
        });
    } else {
        // The server's alert says why; the address stays for the user to correct.
        setNeedsLayout();
        indicator->hide();
    }
}
