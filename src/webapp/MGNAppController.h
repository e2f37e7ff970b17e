#pragma once
// The screen that hosts one web-app page (the list and every other page shown as HTML). Over the bridge of
// `WebAppController` it adds the page's life cycle as script calls, a stored page state that outlives the
// screen, the page's configuration flags, the notifications the data layer and other pages send into the page,
// and the command table (MGNAppCommands.cpp). Its parts of their own: the server calls and thumbnails
// (`WebAppServerClient`), the page's dialogs and picker (`WebAppDialogs`), where "showPage" leads and the
// popovers it opens (`WebAppNavigation`, `WebAppPopover`), scrolling (`WebAppScrolling`) and the stored page
// states (`WebAppPageState`).
//
// Page notifications posted while the view is not loaded wait in `notificationQueue` and reach the page through
// "lifecycle.onWillResume" at its next appearance. Page-to-page notifications ("webNotification") are relayed
// by name: a target names one page's notification name; the sender's page file never hears its own.
#include "webapp/WebAppController.h"
#include "webapp/WebAppDialogs.h"
#include "webapp/WebAppNavigation.h"
#include "webapp/WebAppPageState.h"
#include "webapp/WebAppScrolling.h"
#include "webapp/WebAppServerClient.h"

#include "data/services/WebAppHostServices.h"
#include "screens/MGNPageHost.h"

#include <QList>
#include <QVariantMap>

namespace ui {
class ImageView;
class Popover;
}

class MGNAppController : public WebAppController, public WebAppHostServices, public MGNPageHost {
public:
    MGNAppController() = default;
    ~MGNAppController() override;
    void load() override;

    // The command table.
    virtual void registerWebFunctions();

    // The page's setup, then the base's boot; once the page's boot-time commands have run, its background,
    // scroll indicators, pull-to-refresh header and cover while fetching follow its configuration.
    void bootstrap() override;

    // WebAppHostServices.
    void postNotification(const QString& name, const QVariant& object) override { postNotification(name, object, false); }
    void postNotification(const QString& name, const QVariant& object, bool delayed) override;
    QVariantMap itemsToWatch() const override { return watchedItems(); }
    QList<PageCallback>& reappearCallbacks() override { return m_reappearCallbacks; }
    void setPostReadyFunction(PageCallback callback) override { m_postReadyFunction = std::move(callback); }
    PageCallback postReadyFunction() const { return m_postReadyFunction; }
    using MGNPageHost::setPostReadyFunction;
    bool isPageReady() const override { return m_pageReady; }
    QString notificationName() const override { return m_notificationName; }
    QString fileName() const override { return WebAppController::fileName(); }

    // Page-to-page notifications.
    void postWebNotification(const QString& name, const QVariant& object = QVariant(), const QString& target = QString());

    // Page state (`WebAppPageState`): the state this page stored, kept under its page file's name.
    QString pageStateKey() const { return WebAppPageState::keyForFile(fileName()); }
    QVariantMap pageState() const { return WebAppPageState::stateForKey(pageStateKey()); }
    void setPageState(const std::optional<QVariantMap>& state) { WebAppPageState::setStateForKey(state, pageStateKey()); }
    static void setPageState(const std::optional<QVariantMap>& state, const QString& key)
    {
        WebAppPageState::setStateForKey(state, key);
    }
    static void resetAllPageStates() { WebAppPageState::resetAll(); }
    // Asks the page for its state and stores it (nothing for a page that has not booted).
    void saveState();

    // Configuration.
    QVariantMap pageConfiguration() const { return m_pageConfiguration; }
    void setPageConfiguration(const QVariantMap& c) { m_pageConfiguration = c; }
    bool booleanPageConfigurationForKey(const QString& key) const;
    QVariantMap pageOptions() const { return m_pageOptions; }
    void setPageOptions(const QVariantMap& o) { m_pageOptions = o; }

    // Screen.
    void addNotifications() override;
    void removeNotifications() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void updateAppStyle() override;
    int contextStyle() const override;
    void performReappearCallbacks();
    // Foreground, resign-active and terminate observers, present only while the page is on screen.
    void addLifecycleNotifications();
    void removeLifecycleNotifications();
    void customStatusBarTouched();

    // The keyboard for the page's fields: the page's form bar is removed, scrolling locked while it moves
    // when the page asks for it.
    void keyboardWillChange();
    void keyboardDidChange();
    void cleanUpKeyboard();
    void toolbarButtonWasTapped() override;
    // The tablet's sign-in container ("splash-tablet.html") stays as it is while the keyboard moves: the sign-in
    // screen over it makes room for the keyboard itself.
    void keyboardWillChangeAnimation(const ui::Rect& nonOverlapped, const Notification& notification) override;
    // Native items reach the operation named after their selector; the item is at hand while it runs.
    void toolbarButtonTapped(MGNBarButtonItem& item, const QString& value) override;
    void addItemsToWatch(const QVariantMap& items, bool append);

    // Scrolling (`WebAppScrolling`).
    void webAppViewDidScroll(MGNWebAppView* view) override;
    void scrollViewWillEndDragging(ui::ScrollView*, ui::Point velocity, ui::Point* target) override;
    void webAppViewDidEndDragging(MGNWebAppView* view, bool willDecelerate) override;
    void webAppViewDidEndDecelerating(MGNWebAppView* view) override;
    void webAppViewDidScrollToTop(MGNWebAppView* view) override;
    bool shouldQueueNotifications() const override;

    void killScroll();

    // Orientation: portrait only once the page booted, unless it allows landscape.
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;

    // Pull to refresh and sync.
    bool pullToRefreshDidBeginRefreshing(PullToRefreshView& header) override;
    void pullToRefreshDidCancelRefreshing(PullToRefreshView& header) override;
    void beginSync();
    void updatePullToRefreshState();
    // The sync engine or the downloads started or stopped (wherever they were started): on tablets the sync
    // button spins while either runs, on phones the pull-to-refresh header shows whether a sync runs.
    void syncStatusChanged();
    void updateSyncButtonState();
    void updateViewIfFetching();
    // What the page's configuration decides here: the scroll indicators, the pull-to-refresh header and the cover
    // while the first list download runs. At bootstrap, and again when the page configures itself.
    void applyPageConfiguration();

    // What the commands do with the host.
    void pageIsReady(const QVariantList& arguments);
    void showPage(const QVariantList& arguments);
    void showController(const std::shared_ptr<ui::ViewController>& controller, const QVariantMap& transitionInfo);
    // The popover this page opened, while it shows.
    std::shared_ptr<ui::Popover> popover() const { return m_navigation.popover(); }
    void freezeView();
    void unfreezeView();
    // The page's dialogs and picker.
    WebAppDialogs& dialogs() { return m_dialogs; }
    std::shared_ptr<ui::AlertView> alertView() const { return m_dialogs.alertView(); }
    std::shared_ptr<ui::View> pickerView() const { return m_dialogs.pickerView(); }
    // The page's server calls and thumbnails; each ready thumbnail reaches "app.loadImage".
    WebAppServerClient& serverClient() { return m_serverClient; }
    QString parentTitle() const;
    void setParentTitle(const QString& title) { m_parentTitle = title; }
    // Runs once when the page reports ready (after the post-ready function).
    std::function<void()> isReadyHook;

    // Fields.
    bool pageReady() const { return m_pageReady; }
    void setNotificationName(const QString& n) { m_notificationName = n; }
    bool closing() const { return m_closing; }
    void setClosing(bool c) { m_closing = c; }
    // Runs once this page has closed, for a screen below it that is not a web-app page (the reader under its
    // subscription pages); a web-app page below runs its reappear callbacks instead.
    void setWhenClosed(std::function<void()> whenClosed) { m_whenClosed = std::move(whenClosed); }
    bool resuming() const { return m_navigation.resuming(); }
    bool appearing() const { return m_appearing; }
    bool isWaitingToOpenNewPage() const { return m_navigation.isWaitingToOpenNewPage(); }
    bool enableInfiniteScroll() const { return m_scrolling.enableInfiniteScroll(); }
    void setEnableInfiniteScroll(bool e) { m_scrolling.setEnableInfiniteScroll(e); }
    bool loadingNextPage() const { return m_scrolling.loadingNextPage(); }
    bool isShowingSomethingFixed() const { return m_scrolling.isShowingSomethingFixed(); }
    void setShowingSomethingFixed(bool f) { m_scrolling.setShowingSomethingFixed(f); }
    void setLoadingNextPage(bool l) { m_scrolling.setLoadingNextPage(l); }
    QVariantList notificationQueue() const { return m_notificationQueue; }

protected:
    void bootstrapDidFinish() override;
    // WebAppHostServices.
    void evaluateJavaScript(const QString& script) override { evaluateJavaScriptCommand(script); }
    void handleToolbarItem(const QVariantMap& item, const QString& value) override;
    // A web link the user tapped in the page opens in the in-app browser, as a page's own "showPage" of an
    // address does.
    void openLinkOutsideFolder(const QUrl& url) override;

private:
    void listNeedsRefreshAnnounced();
    void toggleBulkEdit();
    void bulkEditDelete();
    void handOverQueuedNotifications();

    QVariantMap m_pageOptions;
    QVariantMap m_pageConfiguration;
    QString m_notificationName;
    QVariantList m_notificationQueue;
    QList<PageCallback> m_reappearCallbacks;
    PageCallback m_postReadyFunction;
    bool m_pageReady = false;
    QString m_parentTitle;
    WebAppDialogs m_dialogs;
    WebAppNavigation m_navigation;
    WebAppServerClient m_serverClient;
    std::shared_ptr<ui::ImageView> m_freezeImageView;
    NotificationToken m_webNotificationObserver;
    std::vector<NotificationToken> m_lifecycleObservers;
    bool m_closing = false, m_appearing = false;
    std::function<void()> m_whenClosed;
    WebAppScrolling m_scrolling;
    bool m_listRefreshPending = false;
    bool m_reappearWaitRunning = false;
    // The toolbar item whose native operation is running (only during `toolbarButtonTapped`).
    MGNBarButtonItem* m_tappedItem = nullptr;
};

// Registers the command table on a host.
class MGNAppCommands {
public:
    static void registerAll(MGNAppController& host);
};
