/*
 * Shows three password fields and sends the change once the form holds. The rows are built in
 * viewDidLoad() and kept, and the index paths lead through cellAt() to their fields, so validation
 * and the request read the texts straight from the rows. Save runs validateAndSave(): a broken
 * rule ends in an alert, a valid form goes on to save(). The reply is handled on the main queue,
 * where it clears m_saving and, on success, closes the screen.
 */
#include "account/STWChangePasswordViewController.h"

#include "account/AccountToolbar.h"
#include "account/AccountValues.h"
#include "account/STWTextFieldTableViewCell.h"
#include "data/extras/DeviceHelpers.h"
#include "data/sync/Sync.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/ui/TableView.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNToolbar.h"
#include "sharing/ui/RLYActivityIndicator.h"
#include "webapp/ClosePage.h"

std::optional<QString> STWChangePasswordViewController::invalidFormMessage(const QString& current, const QString& newPassword,
                                                                           const QString& confirmation)
{
    if (current.isEmpty())
        return localizedString(QStringLiteral("You must enter your current password to save a new password."));
    // Checked before the comparison below, because two empty texts are equal and would pass it.
    if (newPassword.isEmpty())
        return localizedString(QStringLiteral("You can't save an empty password."));
    if (newPassword != confirmation)
        return localizedString(QStringLiteral("Your passwords must match."));
    return std::nullopt;
}

void STWChangePasswordViewController::load()
{
    STWTableViewController::load();
    // The back item's action: popped from the stack, or dismissed when presented alone.
    std::weak_ptr<STWChangePasswordViewController> weakSelf = sharedAs<STWChangePasswordViewController>();
    setAction(QStringLiteral("MGN_close"), [weakSelf](const QVariant&) {
        if (auto self = weakSelf.lock())
            mgn::close(*self);
    });
    setTitle(localizedString(QStringLiteral("Password")));
}

void STWChangePasswordViewController::viewDidLoad()
{
    // The rows exist before the table first asks for them.
    auto row = [this](const QString& label) {
        auto cell = STWTableViewCell::create<STWTextFieldTableViewCell>(QStringLiteral("Password"));
        cell->textField()->setSecureTextEntry(true);
        cell->textLabel()->setText(label);
        cell->setAccessibilityLabel(label);
        cell->setTableViewController(sharedAs<STWTableViewController>());
        return cell;
    };
    m_current = row(localizedString(QStringLiteral("Current Password")));
    m_new = row(localizedString(QStringLiteral("New Password")));
    m_confirm = row(localizedString(QStringLiteral("Confirm Password")));
    // The current password stands alone in its section, so it is rounded on both sides; the other
    // two share a section and round its top and its bottom.
    m_current->setRoundedTop(true);
    m_current->setRoundedBottom(true);
    m_new->setRoundedTop(true);
    m_confirm->setRoundedBottom(true);
    STWTableViewController::viewDidLoad();
    tableView()->setScrollEnabled(false);
    // Weak, so the button's handler doesn't keep the screen alive.
    std::weak_ptr<STWChangePasswordViewController> weak = sharedAs<STWChangePasswordViewController>();
    auto saveItem = MGNBarButtonItem::withTitleHandler(localizedString(QStringLiteral("Save")), 1, [weak](MGNBarButtonItem&) {
        if (auto self = weak.lock())
            self->validateAndSave();
    });
    account::setUpToolbar(*this, {saveItem});
}

// Maps a path to one of the kept rows. Any other path gives null, and so does every path before
// viewDidLoad() has built the rows.
std::shared_ptr<STWTextFieldTableViewCell> STWChangePasswordViewController::cellAt(const ui::IndexPath& path) const
{
    if (path == currentPasswordFieldIndexPath())
        return m_current;
    if (path == newPasswordFieldIndexPath())
        return m_new;
    if (path == confirmPasswordFieldIndexPath())
        return m_confirm;
    return nullptr;
}

QString STWChangePasswordViewController::textForFieldAtIndexPath(const ui::IndexPath& path) const
{
    auto cell = cellAt(path);
    // A missing row reads as an empty text, so a form whose rows aren't built fails at the first
    // rule instead of crashing.
    return cell ? cell->textField()->text() : QString();
}

std::shared_ptr<ui::TableViewCell> STWChangePasswordViewController::cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath& path)
{
    return cellAt(path);
}

void STWChangePasswordViewController::validateAndSave()
{
    if (validate())
        save();
}

// Besides giving the result, this shows the alert for the first broken rule, so a caller has
// nothing left to report.
bool STWChangePasswordViewController::validate()
{
    const auto message = invalidFormMessage(textForFieldAtIndexPath(currentPasswordFieldIndexPath()),
                                            textForFieldAtIndexPath(newPasswordFieldIndexPath()),
                                            textForFieldAtIndexPath(confirmPasswordFieldIndexPath()));
    if (message)
        displayInvalidFormMessage(*message);
    return !message;
}

void STWChangePasswordViewController::displayInvalidFormMessage(const QString& message)
{
    auto alert = std::make_shared<ui::AlertView>(localizedString(QStringLiteral("Could not change")), message, nullptr,
                                                 localizedString(QStringLiteral("OK")));
    alert->show();
}

void STWChangePasswordViewController::closeKeyboardIfNeeded()
{
    // The rows are null until viewDidLoad() has run.
    for (const auto& cell : {m_current, m_new, m_confirm})
        if (cell)
            cell->textField()->resignFirstResponder();
}

void STWChangePasswordViewController::save()
{
    // A second tap on Save while a request is under way does nothing; the reply clears the flag
    // whether it succeeded or failed. The texts aren't checked here, so callers go through
    // validateAndSave().
    if (m_saving)
        return;
    closeKeyboardIfNeeded();
    m_saving = true;
    auto indicator = RLYActivityIndicator::currentIndicator();
    indicator->displayActivity(localizedString(QStringLiteral("Changing password\u2026")));
    indicator->show();
    // The confirmation has done its work in validate() and isn't sent.
    const QString params = formEncode({{QStringLiteral("password"), textForFieldAtIndexPath(currentPasswordFieldIndexPath())},
                                       {QStringLiteral("newpassword"), textForFieldAtIndexPath(newPasswordFieldIndexPath())}});
    std::weak_ptr<STWChangePasswordViewController> weak = sharedAs<STWChangePasswordViewController>();
    Sync::mainDelegate()->request(QStringLiteral("acctchange"), true, params, QStringLiteral("change password"), 2,
                                  [weak](const APIRequestPtr& r) {
                                      // Success needs a "status" of one in the reply. Without a
                                      // reply object the change counts as failed and is logged
                                      // with status 0.
                                      const bool ok = r && account::isNumberOne(r->JSONResponse().value(QStringLiteral("status")));
                                      const int httpStatus = r ? r->statusCode() : 0;
                                      // Just the outcome and the status number travel to the main
                                      // queue, not the request with its passwords.
                                      dispatchMain([weak, ok, httpStatus] {
                                          auto self = weak.lock();
                                          // The screen may be gone by now; the shared indicator
                                          // still has to leave its "Changing password" state, so
                                          // it is updated either way.
                                          if (self)
                                              self->m_saving = false;
                                          auto indicator = RLYActivityIndicator::currentIndicator();
                                          if (ok) {
                                              indicator->displayCompleted(localizedString(QStringLiteral("Changed!")));
                                              indicator->hideAfterDelay();
                                              // Only success closes the screen. After a failure
                                              // the fields keep their texts for another try.
                                              if (self)
                                                  mgn::close(*self);
                                              return;
                                          }
                                          // Neither the request nor the reply: the passwords must never reach a log.
                                          qCWarning(lcAccount) << "Couldn't change password, status" << httpStatus;
                                          indicator->displayActivity(localizedString(QStringLiteral("Failed")));
                                          indicator->show();
                                          indicator->hideAfterDelay();
                                      });
                                  });
}
