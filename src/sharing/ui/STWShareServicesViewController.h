#pragma once
// The services page of the share sheet: its own top toolbar ("Close", title "Services", the colour band) over
// the full share menu with two sections in front, an optional send-to-friend row and "Recents" (the item's
// recent sharers, oldest first, that can share it). The embedded menu's own toolbar stays hidden; the table
// keeps a 48-point band free at its bottom for the sheet's tab bar.
//
// Choosing a service makes this page the sharing helper's root, so that the sharer's screens are presented
// from it, and starts the share; the page gives the former root back when it goes. It closes (dismissing the
// presentation it belongs to) on "Close" and when a share that was started from it finishes; a share that
// finishes elsewhere (a replay of the offline queue, another screen's) leaves it open. The send-to-friend row
// runs the opener the sheet gives (its composer). Main thread only.
#include "sharing/ui/RLYShareMenu.h"
#include "screens/STWScrollViewController.h"

#include <QSet>

#include <functional>
#include <memory>

class STWShareServicesViewController;

class STWShareServicesMenuController : public RLYCustomShareMenu {
public:
    using RLYCustomShareMenu::RLYCustomShareMenu;

    std::weak_ptr<STWShareServicesViewController> viewController() const { return m_viewController; }
    void setViewController(std::weak_ptr<STWShareServicesViewController> controller) { m_viewController = std::move(controller); }
    bool showSendToFriendAtTop() const;

    // The base sections with the send-to-friend section (when shown) and "Recents" in front.
    void rebuildTableDataAnimated(bool animated) override;
    // The favourites of the link type, oldest first, that exist and can share the item.
    QVariantList recentSharersSection() const;
    // "RLYSendToFriend" when it can share the item.
    QVariantList sendToFriendSection() const;
    // The number of sections put in front of the base ones.
    int leadingSections() const { return showSendToFriendAtTop() ? 2 : 1; }

    std::optional<QString> titleForHeaderInSection(ui::TableView* tableView, int section) override;
    std::optional<double> heightForHeaderInSection(ui::TableView* tableView, int section) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

protected:
    bool isEmbedded() const override { return true; }

private:
    QVariantList rowsOfClasses(const QStringList& names) const;

    std::weak_ptr<STWShareServicesViewController> m_viewController;
};

class STWShareServicesViewController : public STWScrollViewController {
public:
    STWShareServicesViewController();
    ~STWShareServicesViewController() override;

    void load() override;
    void loadScrollView() override;
    void loadToolbars() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void toolbarButtonTapped(MGNBarButtonItem& item, const QString& value) override;

    bool showSendToFriendAtTop() const { return m_showSendToFriendAtTop; }
    void setShowSendToFriendAtTop(bool show) { m_showSendToFriendAtTop = show; }
    std::shared_ptr<STWShareServicesMenuController> shareMenu() const { return m_shareMenu; }
    std::shared_ptr<RLYItem> item() const { return m_item; }
    void setItem(const std::shared_ptr<RLYItem>& item);
    // What the send-to-friend row does (the sheet opens its composer).
    void setSendToFriendOpener(std::function<void()> opener) { m_sendToFriendOpener = std::move(opener); }

    // Dismisses the presentation this page belongs to (the sheet's, when it is one of its pages) and gives the
    // sharing helper's root back.
    void close();
    // A share chosen on this page: the page becomes the helper's root, then the sharer starts with the item.
    void startShare(const QString& className);
    void openSendToFriend();
    // The shares started from this page that have not ended.
    int sharesInFlight() const { return int(m_startedShares.size()); }
    bool isClosed() const { return m_closed; }

    static constexpr double kTabBarBand = 48;

private:
    void giveRootBack();
    // The toolbar follows the theme, as the menu's own would.
    void updateStyle();

    bool m_showSendToFriendAtTop = false;
    bool m_closed = false;
    std::shared_ptr<STWShareServicesMenuController> m_shareMenu;
    std::shared_ptr<RLYItem> m_item;
    std::function<void()> m_sendToFriendOpener;
    std::weak_ptr<ui::ViewController> m_formerRoot;
    bool m_isRoot = false;
    QSet<const void*> m_startedShares;
};
