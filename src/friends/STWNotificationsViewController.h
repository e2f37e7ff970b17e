#pragma once
// The inbox: the shares friends sent that the user has neither added nor ignored, newest first, plus notices
// made on the device (confirm an address, add an address, turn on push notifications). Adding, ignoring and
// blocking commit user actions, remove the rows, tell the list web app and close the screen once nothing is
// left. In the app's popover it keeps the popover matched to its content. Made by the page router for
// "notifications". Main thread, except the pending-shares query and the resend call.
#include "friends/STWItemCollectionViewController.h"
#include "friends/STWNoticeNotification.h"

#include <QSet>

#include <optional>
#include <vector>

class STWEmptyCollectionFooterView;
class STWNotificationCell;
class STWNotification;
namespace ui {
class ActivityIndicatorView;
}

class STWNotificationsViewController : public STWItemCollectionViewController {
public:
    using Entries = std::vector<std::shared_ptr<STWNotification>>;
    STWNotificationsViewController();
    ~STWNotificationsViewController() override;

    void viewDidLoad() override;
    void updateStyle() override;
    void viewWillAppear(bool animated) override;
    void refetchData() override;
    // The load step: the pending entries (any order) become the rows with the notices.
    void loadPendingEntries(QList<std::shared_ptr<STWNotification>> pending);

    bool shouldShowConfirmEmailNotice() const;
    bool shouldShowEnablePushNotificationsNotice() const;
    // One notice per unconfirmed address (the latest sender's name), none for an address dismissed on this screen.
    std::vector<STWNoticeNotificationPtr> confirmEmailNotices();
    STWNoticeNotificationPtr confirmEmailNoticeForEmail(const QString& email, const QString& fromName);
    STWNoticeNotificationPtr enablePushNotificationsNotice();

    const std::optional<Entries>& notifications() const { return m_notifications; }
    bool hasLoadedOnce() const { return m_hasLoadedOnce; }
    bool isShowingPushNotifications() const { return m_isShowingPushNotifications; }
    // Pending-share queries not answered yet.
    int loadsInFlight() const { return m_loadsInFlight; }
    std::shared_ptr<STWEmptyCollectionFooterView> emptyView() const { return m_emptyView; }
    std::shared_ptr<ui::ActivityIndicatorView> loadingIndicatorView() const { return m_loadingIndicator; }

    std::shared_ptr<STWNotification> notificationForRowAtIndexPath(const ui::IndexPath& indexPath) const;
    int notificationTypeForRowAtIndexPath(const ui::IndexPath& indexPath) const;
    std::shared_ptr<Item> itemForIndexPath(const ui::IndexPath& indexPath) override;
    QString cellClassForRowAtIndexPath(const ui::IndexPath& indexPath) override;
    QString itemLayoutNameInListViewAtIndexPath(const ui::IndexPath& indexPath) override;
    std::shared_ptr<STWItemLayout> itemLayoutInListViewAtIndexPath(const ui::IndexPath& indexPath) override;
    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    bool shouldHighlightRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    ui::ViewPtr viewForFooterInSection(ui::TableView* tableView, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView* tableView, int section) override;
    std::optional<double> heightForHeaderInSection(ui::TableView*, int) override { return 0.0; }

    void didAcceptFromCell(STWNotificationCell* cell);
    void didIgnoreFromCell(STWNotificationCell* cell);
    void didBlockFromCell(STWNotificationCell* cell);
    void reloadCell(STWNotificationCell* cell);
    void removeNotificationRow(const std::shared_ptr<STWNotification>& entry);

    bool showsEmptyView() const;
    void showEmptyViewIfNecessary();
    void notifyQueueToUpdate();
    void updatePopoverSize();
    // Shown in a popover (the list page's or the screens' own).
    bool isInPopover() const;

private:
    void commitShareAction(const QString& name, const std::shared_ptr<STWNotification>& entry);
    void deleteRows(const std::vector<int>& rows, Entries kept);
    void afterRowsRemoved();
    void resendConfirmation(const STWNoticeNotificationPtr& notice);
    void addEmail(const STWNoticeNotificationPtr& notice);

    std::optional<Entries> m_notifications;
    std::shared_ptr<STWEmptyCollectionFooterView> m_emptyView;
    std::shared_ptr<ui::ActivityIndicatorView> m_loadingIndicator;
    bool m_hasLoadedOnce = false;
    bool m_isShowingPushNotifications = false;
    // Addresses whose confirm notice was answered on this screen: they stay away for its life.
    QSet<QString> m_dismissedAddresses;
    // Rows answered (removed) on this screen so far, and the queries on their way.
    int m_answerGeneration = 0;
    int m_loadsInFlight = 0;
    // The screen was told to close (the last row went).
    bool m_closing = false;
};
