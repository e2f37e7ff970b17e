#pragma once
// The share sheet of one saved item: two pages side by side, the send-to-friend composer (page 0, "To Friend")
// and the services page with the send-to-friend row first (page 1, "Services"), switched by the tab bar in the
// bottom 48-point band or by a horizontal pan on the content that follows the finger and snaps to a tab. The
// chosen tab is remembered in the user default `STWShareViewSelectedTab`. The sheet closes when the composer
// sends or is cancelled, or when the services page closes (its "Close", or a share it started that finished).
// Full screen on a phone, a form sheet on a tablet, portrait only. Main thread only.
#include "data/list/Item.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"
#include "sharing/ui/STWSharingTabBar.h"

#include <QString>

#include <memory>

class RLYItem;
class STWMailComposeViewController;
class STWShareServicesViewController;

inline constexpr char kSTWShareViewSelectedTabKey[] = "STWShareViewSelectedTab";

class STWShareViewController : public ui::ViewController,
                               public STWSharingTabBarDelegate {
public:
    explicit STWShareViewController(const ItemPtr& item);
    static std::shared_ptr<STWShareViewController> initWithItem(const ItemPtr& item);

    ItemPtr item() const { return m_item; }
    std::shared_ptr<RLYItem> shareItem() const { return m_shareItem; }
    QString quotedText() const { return m_quotedText; }
    // Keeps the text and gives it to the composer.
    void setQuotedText(const QString& text);
    std::size_t selectedTabIndex() const { return m_selectedTabIndex; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // The services page takes the view's height at the second page's place; the composer the first page above
    // the tab bar.
    void layout();
    void viewDidLayoutSubviews() override;
    // A step of the pan recognizer: the content follows it, and an ended or cancelled pan snaps to a tab.
    void didPan();
    // The content moves to the chosen tab, which is remembered.
    void tabBarDidSelectItem(STWSharingTabBar& tabBar, STWSharingTabBarItem& item) override;
    // The composer's outcome: the sheet goes, whatever it was.
    void mailComposeControllerDidSend(bool sent);
    unsigned supportedInterfaceOrientations() const override;
    ui::ModalPresentationStyle modalPresentationStyle() const override;

    std::shared_ptr<ui::View> contentView() const { return m_contentView; }
    std::shared_ptr<ui::PanGestureRecognizer> panGesture() const { return m_panGesture; }
    std::shared_ptr<STWSharingTabBar> tabBar() const { return m_tabBar; }
    std::shared_ptr<STWMailComposeViewController> composerView() const { return m_composerView; }
    std::shared_ptr<STWShareServicesViewController> shareServicesView() const { return m_shareServicesView; }
    // The content's horizontal offset now (minus the shown position times the width).
    double contentOffset() const;
    bool isClosed() const { return m_closed; }

    static constexpr double kTabBarHeight = 48;

private:
    void close();
    void showComposerPage();

    ItemPtr m_item;
    std::shared_ptr<RLYItem> m_shareItem;
    std::size_t m_selectedTabIndex = 0;
    QString m_quotedText;
    std::shared_ptr<ui::View> m_contentView;
    std::shared_ptr<ui::PanGestureRecognizer> m_panGesture;
    std::shared_ptr<STWSharingTabBar> m_tabBar;
    std::shared_ptr<STWMailComposeViewController> m_composerView;
    std::shared_ptr<STWShareServicesViewController> m_shareServicesView;
    bool m_closed = false;
    double m_laidOutWidth = 0, m_laidOutHeight = 0;
};
