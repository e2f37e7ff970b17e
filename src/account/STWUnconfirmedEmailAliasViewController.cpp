/*
 * Shows one unconfirmed address as a table of single-row sections: 0 is the address, 1 the
 * explanation, 2 the resend button and 3 the removal button. The table methods all branch on these
 * numbers, so a change of order has to be made in each of them. Both buttons send a request
 * through Sync and return to the main queue before they touch the interface. A removal goes from
 * didSelectRowAtIndexPath() through the confirmation sheet to removeAddress(), which announces the
 * deletion and then closes the screen.
 */
#include "account/STWUnconfirmedEmailAliasViewController.h"

#include "account/AccountToolbar.h"
#include "account/STWAccountNotifications.h"
#include "data/extras/DeviceHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/ui/TableView.h"
#include "screens/ColorAdditions.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNToolbar.h"
#include "screens/ProximaNova.h"
#include "screens/STWGroupedTableCellBackgroundView.h"
#include "screens/STWLabelTableViewCell.h"
#include "sharing/ui/RLYActivityIndicator.h"
#include "webapp/ClosePage.h"

void STWUnconfirmedEmailAliasViewController::load()
{
    STWTableViewController::load();
    // The back item's action: popped from the stack, or dismissed when presented alone.
    std::weak_ptr<STWUnconfirmedEmailAliasViewController> weakSelf = sharedAs<STWUnconfirmedEmailAliasViewController>();
    // The controller is captured weakly so that its stored action does not keep it alive.
    setAction(QStringLiteral("MGN_close"), [weakSelf](const QVariant&) {
        if (auto self = weakSelf.lock())
            mgn::close(*self);
    });
    setTitle(localizedString(QStringLiteral("Details")));
}

void STWUnconfirmedEmailAliasViewController::viewWillAppear(bool animated)
{
    STWTableViewController::viewWillAppear(animated);
    account::setUpToolbar(*this);
}

void STWUnconfirmedEmailAliasViewController::setEmailAlias(const QVariantMap& alias)
{
    m_emailAlias = alias;
    // Before the view is loaded, storing the alias is enough. Afterwards the whole table is
    // reloaded, because a different address can change the number of sections as well as the text.
    if (isViewLoaded())
        reloadData();
}

bool STWUnconfirmedEmailAliasViewController::isOwnAddress() const
{
    // The answer decides whether section 3 exists. The logged-in user is used without a check, so
    // this screen needs one.
    return email() == STWUser::loggedInUser()->emailAddress();
}

std::shared_ptr<ui::TableViewCell> STWUnconfirmedEmailAliasViewController::cellForRowAtIndexPath(ui::TableView*,
                                                                                                 const ui::IndexPath& path)
{
    const bool dark = isDarkTextStyle();
    // Both text rows use the same label cell and differ only in text, font, grey and top inset.
    if (path.section <= 1) {
        auto cell = STWTableViewCell::create<STWLabelTableViewCell>(QStringLiteral("LabelCell"));
        ui::AttributedString text;
        if (path.section == 0)
            text.append(email(), ProximaNova::proximaNovaSemiboldFontWithSize(19), MGNColor::gray(dark ? 187 : 61));
        else
            text.append(localizedString(QStringLiteral("This email address has not been confirmed. Please check your inbox for a "
                                                       "confirmation email, or resend the confirmation.")),
                        ProximaNova::proximaNovaSemiboldFontWithSize(14), MGNColor::gray(dark ? 187 : 102));
        text.setAlignment(ui::TextAlignment::Center);
        cell->setText(text);
        cell->setAccessibilityLabel(text.text());
        cell->setShowsBackground(false);
        cell->setTextInsets(path.section == 0 ? ui::EdgeInsets{18, 20, 0, 20} : ui::EdgeInsets{0, 20, 0, 20});
        cell->setShadowColor(ui::Color::white(1));
        // Measured at the width the row will have, so that its height is its lines'.
        cell->setFrame(ui::Rect(0, 0, tableView()->rowWidth(), 44));
        return cell;
    }
    auto cell = STWTableViewCell::create<STWTableViewCell>(QStringLiteral("ButtonCell"));
    // Each button is the only row of its section, so it is both first and last and gets all four
    // corners rounded.
    auto background = STWTableCellBackgroundView::create<STWGroupedTableCellBackgroundView>();
    background->setFirst(true);
    background->setLast(true);
    cell->setBackgroundView(background);
    cell->setAccessoryView(nullptr);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
    // Only sections 2 and 3 get this far, so anything but 2 is the removal button.
    cell->textLabel()->setText(localizedString(path.section == 2 ? QStringLiteral("Resend Confirmation Email")
                                                                 : QStringLiteral("Remove Email Address")));
    cell->setAccessibilityLabel(cell->textLabel()->text());
    return cell;
}

// Text rows are measured by building the very cell that will be shown, at the table's row width,
// and asking it for its height. Changes to text, font or insets in cellForRowAtIndexPath()
// therefore carry over to the height without a second calculation. Buttons have a fixed height.
std::optional<double> STWUnconfirmedEmailAliasViewController::heightForRowAtIndexPath(ui::TableView* table, const ui::IndexPath& path)
{
    if (path.section > 1)
        return 44.0;
    auto cell = std::dynamic_pointer_cast<STWLabelTableViewCell>(cellForRowAtIndexPath(table, path));
    return cell ? cell->rowHeight() : 44.0;
}

// Taps on the two text rows do nothing.
void STWUnconfirmedEmailAliasViewController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& path)
{
    if (path.section == 2)
        resendConfirmation();
    else if (path.section == 3)
        confirmRemoval(path);
}

// The indicator is shown before the request goes out and taken down in the reply, on success after
// a delay and on failure at once. Each path through the reply must end it, or it would stay on
// screen.
void STWUnconfirmedEmailAliasViewController::resendConfirmation()
{
    auto indicator = RLYActivityIndicator::currentIndicator();
    indicator->displayActivity(localizedString(QStringLiteral("Resending\u2026")));
    indicator->show();
    std::weak_ptr<STWUnconfirmedEmailAliasViewController> weak = sharedAs<STWUnconfirmedEmailAliasViewController>();
    Sync::mainDelegate()->request(QStringLiteral("resendEmailConfirmation"), true, formEncode({{QStringLiteral("email"), email()}}),
                                  QStringLiteral("resend email confirmation"), 1, [weak](const APIRequestPtr& r) {
                                      // The request object is read here and only two plain values
                                      // go on to the main queue. A null request counts as a
                                      // failure with status 0.
                                      const bool ok = r && r->success();
                                      const int status = r ? r->statusCode() : 0;
                                      dispatchMain([weak, ok, status] {
                                          // The shared indicator is fetched again and handled
                                          // before the weak pointer is checked, so it is ended
                                          // even if the user has left the screen.
                                          auto indicator = RLYActivityIndicator::currentIndicator();
                                          if (ok) {
                                              indicator->displayCompleted(localizedString(QStringLiteral("Resent!")));
                                              indicator->hideAfterDelay();
                                          } else {
                                              qCWarning(lcAccount) << "resendEmailConfirmation failed, status" << status;
                                              indicator->hide();
                                          }
                                          // The row stays selected while the request runs and is
                                          // released here, whether it succeeded or not.
                                          if (auto self = weak.lock(); self && self->tableView())
                                              if (auto selected = self->tableView()->indexPathForSelectedRow())
                                                  self->tableView()->deselectRowAtIndexPath(*selected, true);
                                      });
                                  });
}

void STWUnconfirmedEmailAliasViewController::confirmRemoval(const ui::IndexPath& path)
{
    // Kept in a member so that the sheet outlives this call; its handler runs only once the user
    // has chosen.
    m_sheet = std::make_shared<ui::ActionSheet>(
        localizedString(QStringLiteral("Are you sure you want to delete %1?")).arg(email()), nullptr,
        localizedString(QStringLiteral("Cancel")), localizedString(QStringLiteral("Delete")));
    std::weak_ptr<STWUnconfirmedEmailAliasViewController> weak = sharedAs<STWUnconfirmedEmailAliasViewController>();
    // The sheet owns its handler, so a strong pointer to the sheet inside it would be a cycle that
    // is never freed.
    std::weak_ptr<ui::ActionSheet> weakSheet = m_sheet;
    m_sheet->handler = [weak, weakSheet, path](int index) {
        auto self = weak.lock();
        auto sheet = weakSheet.lock();
        if (!self || !sheet)
            return;
        // Only the destructive button deletes; any other index, such as Cancel, just releases the
        // row.
        if (index == sheet->destructiveButtonIndex())
            self->removeAddress();
        else if (self->tableView())
            self->tableView()->deselectRowAtIndexPath(path, true);
    };
    // The sheet is anchored to the tapped row, or to the whole view when the table has no cell for
    // that row.
    auto cell = tableView()->cellForRowAtIndexPath(path);
    if (cell)
        m_sheet->showFromRect(cell->bounds(), cell.get(), true);
    else
        m_sheet->showInView(view().get());
}

// Deletes without asking, so the user's consent must come first, as in confirmRemoval().
void STWUnconfirmedEmailAliasViewController::removeAddress()
{
    auto indicator = RLYActivityIndicator::currentIndicator();
    indicator->displayActivity(localizedString(QStringLiteral("Deleting address\u2026")));
    indicator->show();
    std::weak_ptr<STWUnconfirmedEmailAliasViewController> weak = sharedAs<STWUnconfirmedEmailAliasViewController>();
    // Copied now because the notification needs the alias even if the controller is gone when the
    // reply arrives.
    const QVariantMap alias = m_emailAlias;
    Sync::mainDelegate()->request(QStringLiteral("deleteAlias"), true, formEncode({{QStringLiteral("email"), email()}}),
                                  QStringLiteral("delete email address"), 2, [weak, alias](const APIRequestPtr& r) {
                                      const bool ok = r && r->success();
                                      const int status = r ? r->statusCode() : 0;
                                      dispatchMain([weak, alias, ok, status] {
                                          auto indicator = RLYActivityIndicator::currentIndicator();
                                          // On failure nothing is announced and the screen stays
                                          // open, so the address is still shown.
                                          if (!ok) {
                                              qCWarning(lcAccount) << "deleteAlias failed, status" << status;
                                              indicator->hide();
                                              return;
                                          }
                                          // Posted outside the check of the weak pointer, since
                                          // the address is deleted on the server whether or not
                                          // this screen still exists.
                                          NotificationCenter::defaultCenter().post(kSTWDidDeleteEmailAliasNotification, nullptr,
                                                                                   {{QStringLiteral("alias"), alias}});
                                          // Closing comes after the notification, so observers
                                          // called during the post run before this screen begins
                                          // to go.
                                          if (auto self = weak.lock())
                                              mgn::close(*self);
                                          indicator->displayCompleted(localizedString(QStringLiteral("Deleted!")));
                                          indicator->hideAfterDelay();
                                      });
                                  });
}
