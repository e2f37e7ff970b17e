#pragma once
// The reading screen: one shared screen that shows a saved item (or a bare link) in its article view (1: the
// article template laying out the downloaded or live article text), its web view (2: the saved copy of the page
// or the live page) or its video view (3: the video template), inside one `ReaderWebView`.
//
// Entry points for the other screens: `mainReader()->showWithItem(item, animated, context)` opens an item (the
// list's "showPage" "reader"), `loadURL(url)` follows a link.
//
// What it keeps safe:
// - Saved pages are served through `ConfinedFileScheme` from the item's folder of the offline store and the
//   asset folders of the domains recorded for the item, never as "file:" pages: their scripts reach no local
//   file, no other item's folder and no other site's saved assets. Only the app's own templates are "file:"
//   pages.
// - Template commands ("ismgn:" navigations) count only when a script of the template's own main frame sends
//   them while a template is shown, from the template document the current load committed (never the page
//   being left, never an earlier load); a link in an article's text can never send one, and every command's
//   argument count is checked.
// - A reading position is measured before its page is replaced and saved on the item it was measured on.
// - A form is sent once: when the reader sends it itself, the engine's own submission is refused. Going back to
//   the answer of a form asks before sending the form again.
// - Texts reach the error page and page scripts as JSON.
// The work is split by concern: `ReaderCommands` (what the page asks: template commands, links, forms),
// `ReaderLoading` (loads, the web view's load events, the error page, the downloads a load waits for) and
// `ReaderPositionKeeper` (reading positions); the other concerns live in the Reader*.cpp files beside this one.
// Main thread only.
#include "reader/ReaderAttribution.h"
#include "reader/ReaderWebView.h"

#include "data/list/Item.h"
#include "data/services/ReaderServices.h"
#include "platform/net/UrlRequest.h"
#include "platform/ui/AlertView.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNLoadingIndicator.h"
#include "screens/MGNToolbar.h"
#include "screens/MGNViewController.h"

#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

class ErrorView;
class MGNHorizontalGestureRecognizer;
class MGNTextStylesView;
class RLYItem;
class STWActionSheetViewController;
class Scrollbar;
namespace ui {
class GestureRecognizer;
class ImageView;
enum class StatusBarAnimation;
}
class ModalVideoPlayerController;
class ReaderCommands;
class ReaderLoading;
class ReaderPositionKeeper;

class Reader : public MGNViewController,
               public ReaderWebViewDelegate,
               public ReaderServices,
               public ReaderAttributionHost {
public:
    using ItemPtr = std::shared_ptr<Item>;

    // The shared reader, made on first use.
    static std::shared_ptr<Reader> mainReader();
    static bool mainReaderExists();
    // Forgets the shared reader when it is neither visible nor inside a parent.
    static void releaseIfNotInUse();

    Reader();
    ~Reader() override;
    void load() override;

    // ---- opening ----------------------------------------------------------------------------------------------
    // True when the reader took the item (store links open outside, offline video is refused with an alert).
    bool showWithItem(const ItemPtr& item, bool animated, const std::optional<QVariantMap>& context,
                      int forceView = 0);
    // Opens a link (one that may or may not be in the list) in the selected view, presenting the reader.
    bool showWithURL(const QUrl& url, bool animated, const std::optional<QVariantMap>& context);
    void loadURL(const QUrl& url);
    void loadURL(const QUrl& url, const std::optional<UrlRequest>& request, int animateDirection);
    void loadRequest(const UrlRequest& request, bool goForward, bool isForm);
    void loadItem(const ItemPtr& item);
    void showLearnAboutOfflineView();
    // The login page of the shown page's site when a login template knows it, else the subscription sites.
    void showSubscriptions();
    // A page opened over the reader has closed: the item is loaded again (a site signed in to there now gives
    // its full text).
    void performReappearCallbacks();
    // Reloads what is shown (the item, else the page) in the selected view; `live` asks for a fresh article.
    void refresh(bool live);
    void switchToArticleView();
    void switchToWebView();

    // ---- error page (ReaderLoading) ----------------------------------------------------------------------------
    void setErrorView(const ui::ViewPtr& view) override;

    // ---- load state -------------------------------------------------------------------------------------------
    void setLoaded(bool loaded, bool clear = false);
    void setViewTypeLoading(int viewType);
    void setItemLoading(const ItemPtr& item);
    void setIsLoadingRemotely(bool remote);
    bool textOn() const { return m_selectedViewType == 1; }
    ItemPtr getItem() const;

    // ---- page bridge ------------------------------------------------------------------------------------------
    bool shouldStartLoadWithRequest(ui::WebView*, const UrlRequest& request, ui::WebViewNavigationType type) override;
    void webViewDidStartLoad(ui::WebView*) override;
    void webViewDidCommitLoad(ui::WebView*) override;
    void webViewDidFinishLoad(ui::WebView*) override;
    void didFailLoadWithError(ui::WebView*, const UrlError& error) override;
    void webViewDidReceiveMessage(ui::WebView*, const QString& message) override;
    void justLoadedWebView(ReaderWebView* webView) override;
    // Evaluates in the page; "" inside an engine callback (never allowed there).
    QString js(const QString& script);
    // The same without waiting: `done` (optional) gets the answer on the main thread. Nothing runs inside an
    // engine callback. The engine runs it in the page shown now, ahead of any load asked for after it.
    void jsWithoutWaiting(const QString& script, std::function<void(const QString&)> done = {});
    // The script calling a page function with these values, passed as JSON ("f(1,\"a\");").
    static QString pageCall(const QString& function, const QVariantList& arguments);

    // ---- positions (ReaderPositionKeeper) and full screen ---------------------------------------------------
    void shouldSavePosition();
    void setFullscreen(bool fullscreen, bool animated) override;
    void setFullscreen(bool fullscreen) { setFullscreen(fullscreen, true); }
    void customStatusBarTouched();

    // ---- the list, history ------------------------------------------------------------------------------------
    void listWasRefreshed();
    void leftItem();
    void goBack();
    void close();
    void stopPlayer();

    // ---- screen -----------------------------------------------------------------------------------------------
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void addActiveViewNotifications() override;
    void removeActiveViewNotifications() override;
    void addNotifications();
    void removeNotifications();
    // As the screen turns the styles panel closes and pages end; once it has turned the article hears its new
    // height and gets its media again, and the header takes its new size.
    void willRotateAction() override;
    void didRotateAction(int deviceOrientation, bool viewOrientationChanged) override;
    int contextStyle() const override;
    QVariantMap customActionContext() const override;

    // Layout and controls.
    double statusBarSpace() const;
    double topPadding() const;
    double zeroY() const;
    double topOfContent() const;
    void updateScrollInsets();
    void updateIndicatorInsets();
    void updateMaxViewHeight();
    // The article page's call that tells it the view's height ("" when no article shows or loads).
    QString maxViewHeightScript() const;
    void initControlElements();
    void updateControls();
    void updateControls(bool needed);
    void updateIconStates();
    void updateViewControl();

    // ReaderWebViewDelegate (the long-press sheet).
    ui::View* longPressHostView() override { return view().get(); }
    double longPressScrollbarLeftEdge() const override;
    void setIgnoreLinks(bool ignore) override { m_ignoreLinks = ignore; }
    void longPressSaveLink(const QUrl& url, const QString& title) override;
    void longPressOpenLink(const QUrl& url) override;
    // Saves a link to the list a moment after its sheet went (with the title when one is given) and says so.
    void saveLink(const QUrl& url, const std::optional<QString>& title, const QString& uiContext);
    void longPressSheetShown(const std::shared_ptr<ui::ActionSheet>& sheet) override { m_openActionSheet = sheet; }

    // ---- media, scrolling and the attribution header (ReaderMedia.cpp) --------------------------------------------
    QVariantMap images() const;
    QVariantMap videos() const;
    QString thumbNotificationKey() const;
    void loadMedia();
    void imageInfoFetched(const QVariantMap& userInfo);
    void openImageViewer(int imageId);
    void convertEmbeds();
    void userHasScrolled();
    void scrollViewDidScroll(ui::ScrollView* scrollView) override;
    void scrollViewWillBeginDragging(ui::ScrollView* scrollView) override;
    void scrollViewWillEndDragging(ui::ScrollView* scrollView, ui::Point velocity, ui::Point* targetContentOffset) override;
    void scrollViewDidEndDragging(ui::ScrollView* scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView* scrollView) override;
    void scrollViewDidScrollToTop(ui::ScrollView* scrollView) override;
    void shouldShowAttribution();
    std::shared_ptr<STWReaderAttribution> dequeueAttributionForClassName(const QString& className);
    std::shared_ptr<STWReaderAttribution> attribution() const { return m_attribution; }
    int attributionLayout() const { return m_attributionLayout; }
    void setAttributionLayout(int layout);
    // The header's height as far as it pushes the content down (in the content, layout 0), else 0.
    double attributionInsetHeight() const;
    void readerAttributionSizeDidChange(STWReaderAttribution* attribution) override;
    QVariantMap attributionActionContext(const QString& ui) const override { return actionContext(ui); }
    ui::View* attributionHostView() override { return view().get(); }
    ui::ViewController* attributionPresenter() override;
    // The tablet video overlay that hosts this reader, and the object that closes it instead of the reader.
    std::shared_ptr<ModalVideoPlayerController> modalVideoPlayer() const { return m_modalVideoPlayer; }
    void setModalVideoPlayer(std::shared_ptr<ModalVideoPlayerController> player) { m_modalVideoPlayer = std::move(player); }
    ModalVideoPlayerController* presentingContainer() const { return m_presentingContainer; }
    void setPresentingContainer(ModalVideoPlayerController* container) { m_presentingContainer = container; }
    // Opens a video item in the tablet overlay (a second reader); true when shown.
    bool showVideoOverlay(const ItemPtr& item);

    // ---- fields -----------------------------------------------------------------------------------------------
    std::shared_ptr<ReaderWebView> webView() const { return m_webView; }
    std::shared_ptr<MGNToolbar> toolbar() const { return m_toolbar; }
    std::shared_ptr<MGNToolbar> pageBar() const { return m_pageBar; }
    std::shared_ptr<MGNLoadingIndicator> loadingBar() const { return m_loadingBar; }
    MGNBarButtonItemPtr buttonBack() const { return m_buttonBack; }
    MGNBarButtonItemPtr buttonAdd() const { return m_buttonAdd; }
    MGNBarButtonItemPtr buttonArchive() const { return m_buttonArchive; }
    MGNBarButtonItemPtr buttonFavorite() const { return m_buttonFavorite; }
    MGNBarButtonItemPtr buttonArticleView() const { return m_buttonArticleView; }
    MGNBarButtonItemPtr buttonWebView() const { return m_buttonWebView; }
    MGNBarButtonItemPtr buttonRefresh() const { return m_buttonRefresh; }
    int selectedViewType() const { return m_selectedViewType; }
    void setSelectedViewType(int v) { m_selectedViewType = v; }
    int viewTypeLoading() const { return m_viewTypeLoading; }
    int viewTypeLoaded() const { return m_viewTypeLoaded; }
    bool loaded() const { return m_loaded; }
    bool fullscreen() const { return m_fullscreen; }
    bool isLoadingRemotely() const { return m_isLoadingRemotely; }
    ItemPtr itemLoading() const { return m_itemLoading; }
    ItemPtr itemLoaded() const { return m_itemLoaded; }
    ItemPtr itemWaitingToAppear() const { return m_itemWaitingToAppear; }
    QUrl URLloading() const { return m_URLloading; }
    QUrl URLloaded() const { return m_URLloaded; }
    const QVariantList& history() const { return m_history; }
    void clearHistory() { m_history.clear(); }
    bool ignoreLinks() const { return m_ignoreLinks; }
    QString messageAttributes() const { return m_messageAttributes; }
    void setPendingUIContextForOpen(const QString& c) { m_pendingUIContextForOpen = c; }
    std::shared_ptr<ui::ActionSheet> openActionSheet() const { return m_openActionSheet; }
    // On tablets the share picker while it shows (a second tap on share closes it); null otherwise.
    std::shared_ptr<STWActionSheetViewController> openSharePicker() const;
    // The base URL the shown saved page is served under (empty when none).
    QUrl savedPageBase() const;
    // The address being loaded, else the one shown.
    QUrl addressShown() const { return !m_URLloading.isEmpty() ? m_URLloading : m_URLloaded; }
    // The reader for work that runs later: `weakSelf()` locked with `readersupport::locked<Reader>`, or
    // `sharedSelf()`, which keeps it alive until then.
    std::weak_ptr<ui::Responder> weakSelf() { return ui::Responder::weak_from_this(); }
    std::shared_ptr<Reader> sharedSelf() { return std::static_pointer_cast<Reader>(ui::Responder::shared_from_this()); }

    // Opens a web-app page by file name with its page options, over the reader (set by the application; the
    // reader's help and subscription pages go through it). `whenClosed`, when given, runs once that page has
    // closed and the reader shows again.
    using ShowPageHandler = std::function<void(const QString& fileName, const QVariantMap& pageOptions,
                                               std::function<void()> whenClosed)>;
    static void setShowPageHandler(ShowPageHandler handler) { s_showPage = std::move(handler); }
    // Hides or shows the status bar as full screen starts or ends (set by the application, whose custom status
    // bar goes and comes with it). Without one the reader does it itself and puts it back as it found it.
    using StatusBarHandler = std::function<void(bool hidden, ui::StatusBarAnimation animation)>;
    static void setStatusBarHandler(StatusBarHandler handler) { s_statusBarHandler = std::move(handler); }

    static bool userSwitchedView();
    static void setUserSwitchedView(bool switched);

    // ---- text styles and the styles panel (ReaderStyles.cpp) -------------------------------------------------
    void openTextStyles();
    void closeTextStyles();
    void closeTextStylesAction();
    void brightnessSliderChanged();
    void decreaseFontSize();
    void increaseFontSize();
    void incFontSize(int step);
    void setFontSize(int size);
    void toggleFont();
    void toggleAlign();
    void toggleTheme();
    // The theme on the page background, scroll indicator, toolbar, page bar and attribution, for the view being
    // loaded; and on the bars for the selected view.
    void setTextBgColor();
    void setToolbarStyle();
    std::shared_ptr<MGNTextStylesView> textStylesView() const { return m_textStylesView; }
    std::shared_ptr<ui::ImageView> textBg() const { return m_textBg; }
    MGNBarButtonItemPtr buttonTextStyles() const { return m_buttonTextStyles; }
    MGNBarButtonItemPtr buttonBrightness() const { return m_buttonBrightness; }
    MGNBarButtonItemPtr buttonShare() const { return m_buttonShare; }

    // ---- toolbar actions (ReaderToolbarActions.cpp) -----------------------------------------------------------
    void share();
    // Gives the sharing screens the reader's navigation controller to present from (`shown`), or gives it back.
    void handOverSharingRoot(bool shown);
    void share(const QString& quotedText);
    void share(const QString& quotedText, const QUrl& url, const QString& title);
    void shareText();
    void refreshTapped();
    void addTapped();
    void add(const QString& uiContext);
    void archiveTapped();
    void archive(const QString& uiContext);
    void deleteItem(const QString& uiContext);
    void toggleFavorite();
    void handleArchiveLongPress(ui::GestureRecognizer& recognizer);
    void handleGoBackLongPress(ui::GestureRecognizer& recognizer);
    void checkPublisherMessageAction(const QUrl& url, int type);
    // Shows a sharing item from a rect of the reader's view; answers the sheet it showed (null when nothing
    // showed). The sharing screens register it; without one the share button shows nothing.
    using SharePresenter = std::function<std::shared_ptr<STWActionSheetViewController>(
        Reader& reader, const std::shared_ptr<RLYItem>& item, const ui::Rect& from)>;
    static void setSharePresenter(SharePresenter presenter);
    // What the text selection's "Share" does for a saved item: the application shows its share sheet with the
    // selection as quote (true when it did); without one, or when it declines, the share goes as any other.
    using SelectionSharePresenter = std::function<bool(Reader& reader, const ItemPtr& item, const QString& quote)>;
    static void setSelectionSharePresenter(SelectionSharePresenter presenter);
    // The selection menu's "Share" with the selected text.
    void shareSelection(const QString& selected);
    // Starts the report that the shown article was parsed badly, for the article's address; the article's link
    // to the report page (the setting "ReportPageURL") runs it instead of opening the page. The sharing
    // subsystem registers it; without one that link does nothing.
    using ReportStarter = std::function<void(const QUrl& article)>;
    static void setReportStarter(ReportStarter starter);
    // Where the sharing screens are presented from: the reader hands over its navigation controller when it
    // appears, and null (the application's own root again) when it disappears. The sharing subsystem registers it.
    using SharingRootHandler = std::function<void(const std::shared_ptr<ui::ViewController>& root)>;
    static void setSharingRootHandler(SharingRootHandler handler);

    // ---- paging and page transitions (ReaderPaging.cpp) -------------------------------------------------------
    void setIsPaging(bool paging);
    bool isPaging() const { return m_isPaging; }
    void horizontalGestureIsHorizontal(bool horizontal);
    void horizontalGestureStateChanged(ui::GestureRecognizer& recognizer);
    void swipedLeft();
    void swipedRight();
    // Slides the page: a snapshot of the old page leaves while the new one (started by `load`) comes in.
    void animateNext(const std::function<void()>& load, bool forward);
    void renderAnimationDidStop(const std::shared_ptr<ui::View>& snapshot);
    void freeze();
    void unfreeze();
    std::shared_ptr<MGNHorizontalGestureRecognizer> horizontalGesture() const { return m_horizontalGesture; }
    std::shared_ptr<ui::ImageView> frozenView() const { return m_frozenView; }

    // ---- the fast-scroll bar (ReaderFastScroll.cpp) -----------------------------------------------------------
    void scrollToPercentNumber(double percent);
    void scrollToPercent(int percent);
    void scrollbarFinishedScrolling();
    std::shared_ptr<Scrollbar> scrollbar() const { return m_scrollbar; }
    // Makes the bar, the swipe recogniser and the long presses of the toolbar (once, with the controls).
    void initStyleAndPagingControls();

private:
    friend class ReaderCommands;
    friend class ReaderLoading;

    // Closes the sheet the reader opened when it shows (an action sheet without choosing a button, a share picker
    // hidden) and forgets it.
    void closeOpenSheet(bool animated);
    // On tablets, the list web-app host the reader covers as a page or form sheet; null otherwise.
    std::shared_ptr<ui::ViewController> listBehindSheet();
    void add(const QString& uiContext, std::function<void(const ItemPtr&)> then);
    void swiped(const QString& entryPoint);
    void toggleStyle(const QString& key, const QString& entryPoint, const QString& offName, const QString& onName);
    // A long press on a toolbar button begins: the button leaves its pressed look and the press is over.
    static bool longPressBegins(const MGNBarButtonItemPtr& button, ui::GestureRecognizer& recognizer);
    static bool scrollbarWanted();
    void switchView(int viewType);
    void commitOpenedAction();
    void readItemAgain(const QVariantMap& arguments, std::function<void(const ItemPtr&)> done);
    void presentSelf(bool animated);
    void layoutToolbar();
    ui::Rect viewBounds() const;

    std::shared_ptr<ReaderWebView> m_webView;
    std::shared_ptr<MGNToolbar> m_toolbar, m_pageBar;
    std::shared_ptr<MGNLoadingIndicator> m_loadingBar;
    MGNBarButtonItemPtr m_buttonBack, m_buttonAdd, m_buttonArchive, m_buttonFavorite, m_buttonTextStyles,
        m_buttonBrightness, m_buttonShare, m_buttonArticleView, m_buttonWebView, m_buttonRefresh;
    std::shared_ptr<ui::ActionSheet> m_openActionSheet;
    std::shared_ptr<STWActionSheetViewController> m_openSharePicker;
    std::shared_ptr<ui::AlertView> m_resendAlert;

    int m_selectedViewType = 1, m_viewTypeLoading = 0, m_viewTypeLoaded = 0;
    bool m_loaded = false;
    ItemPtr m_itemLoading, m_itemLoaded, m_itemWaitingToAppear;
    QUrl m_URLloading, m_URLloaded;
    QUrl m_URLWaitingToAppear;
    bool m_isLoadingRemotely = false;
    // A page turn's load is under way: the page being left stays as it is until the turn's animation ends.
    bool m_pageTransitionLoading = false;
    // Full screen hides the status bar; leaving it puts back the state it had before (a program whose screen
    // has no status bar keeps it hidden).
    bool m_fullscreenHidStatusBar = false, m_statusBarHiddenBeforeFullscreen = false;
    bool m_fullscreen = false, m_ignoreLinks = false, m_closing = false, m_deallocing = false;
    // Opened again while it was leaving: it comes back (animated or not) once it has gone.
    std::optional<bool> m_presentWhenGone;
    bool m_controlsNeedUpdate = true, m_toolbarHasInit = false, m_notificationsAdded = false;
    QString m_pendingUIContextForOpen;
    std::optional<QVariantMap> m_pendingContextForOpen;
    QString m_messageAttributes;
    QUrl m_messageURLloaded;
    ItemPtr m_messageItemloaded;
    QVariantList m_history; // {"url", "method", "body", "contentType", "viewType"}
    static inline ShowPageHandler s_showPage;
    static inline StatusBarHandler s_statusBarHandler;
    // The parts of the reader, each over this reader.
    std::unique_ptr<ReaderCommands> m_commands;
    std::unique_ptr<ReaderLoading> m_loading;
    std::unique_ptr<ReaderPositionKeeper> m_positions;
    // Styles, toolbar actions, paging, fast scroll.
    std::shared_ptr<MGNTextStylesView> m_textStylesView;
    std::shared_ptr<ui::ImageView> m_textBg;
    std::shared_ptr<Scrollbar> m_scrollbar;
    std::shared_ptr<MGNHorizontalGestureRecognizer> m_horizontalGesture;
    std::shared_ptr<ui::ImageView> m_frozenView;
    bool m_isPaging = false;
    int m_addGeneration = 0;
    // Media and attribution.
    std::shared_ptr<STWReaderAttribution> m_attribution;
    bool m_attributionShown = false; // the chosen header belongs on screen
    int m_attributionLayout = 0;
    bool m_notifyWebViewOnScrollStart = true;
    std::shared_ptr<ModalVideoPlayerController> m_modalVideoPlayer;
    ModalVideoPlayerController* m_presentingContainer = nullptr;
};
