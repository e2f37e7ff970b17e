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
//
// What the class itself is: the screen (its shared instance, presentation, appearance and rotation, the
// observers it holds while shown, its analytics context), what it shows (the loaded view, item and address)
// and the parts it wires together. Each part owns its own state and is reached through its own interface:
// - `ReaderLoading`: the loads (one `ReaderLoad` each), the web view's load events, the error page and the
//   downloads a load waits for; what is loading.
// - `ReaderCommands`: what the page asks (template commands, links, forms).
// - `ReaderPageDelegate`: the web view's delegate, handing each event to its part.
// - `ReaderControls`: the toolbar, the page bar, the loading bar, their buttons and the sheet they opened.
// - `ReaderActions`: what the buttons do (share, add, archive, favourite, the view switch, the long presses).
// - `ReaderLayout`: insets and metrics, full screen and the scroll handler.
// - `ReaderStyles`, `ReaderPaging`, `ReaderFastScroll`, `ReaderMedia`, `ReaderHeader` (the attribution
//   header), `ReaderPositionKeeper` (reading positions), `ReaderHistory` (the link history and going back) and
//   `ReaderVideoOverlay` (the tablet's video overlay).
// Main thread only.
#include "data/list/Item.h"
#include "data/services/ReaderServices.h"
#include "platform/net/UrlRequest.h"
#include "screens/MGNViewController.h"

#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class ReaderActions;
class ReaderCommands;
class ReaderControls;
class ReaderFastScroll;
class ReaderHeader;
class ReaderHistory;
class ReaderLayout;
class ReaderLoading;
class ReaderMedia;
class ReaderPaging;
class ReaderPositionKeeper;
class ReaderStyles;
class ReaderVideoOverlay;
class ReaderWebView;
class RLYItem;
class STWActionSheetViewController;
namespace ui {
enum class StatusBarAnimation;
}

class Reader : public MGNViewController, public ReaderServices {
public:
    using ItemPtr = std::shared_ptr<Item>;

    // The shared reader, made on first use.
    static std::shared_ptr<Reader> mainReader();
    static bool mainReaderExists();
    // Forgets the shared reader when it is neither visible nor inside a parent.
    static void releaseIfNotInUse();
    // Set by the view switch before it reloads: an offline load then reports the missing view instead of
    // falling back to the other one.
    static bool userSwitchedView();
    static void setUserSwitchedView(bool switched);

    // ---- what the application registers --------------------------------------------------------------------
    // Opens a web-app page by file name with its page options, over the reader (the reader's help and
    // subscription pages go through it). `whenClosed`, when given, runs once that page has closed and the reader
    // shows again.
    using ShowPageHandler = std::function<void(const QString& fileName, const QVariantMap& pageOptions,
                                               std::function<void()> whenClosed)>;
    static void setShowPageHandler(ShowPageHandler handler);
    // Hides or shows the status bar as full screen starts or ends (the application's custom status bar goes and
    // comes with it). Without one the reader does it itself and puts it back as it found it.
    using StatusBarHandler = std::function<void(bool hidden, ui::StatusBarAnimation animation)>;
    static void setStatusBarHandler(StatusBarHandler handler);
    // Shows a sharing item from a rect of the reader's view; answers the sheet it showed (null when nothing
    // showed). Without one the share button shows nothing.
    using SharePresenter = std::function<std::shared_ptr<STWActionSheetViewController>(
        Reader& reader, const std::shared_ptr<RLYItem>& item, const ui::Rect& from)>;
    static void setSharePresenter(SharePresenter presenter);
    // What the text selection's "Share" does for a saved item: the application shows its share sheet with the
    // selection as quote (true when it did); without one, or when it declines, the share goes as any other.
    using SelectionSharePresenter = std::function<bool(Reader& reader, const ItemPtr& item, const QString& quote)>;
    static void setSelectionSharePresenter(SelectionSharePresenter presenter);
    // Starts the report that the shown article was parsed badly, for the article's address; the article's link
    // to the report page (the setting "ReportPageURL") runs it instead of opening the page. Without one that
    // link does nothing.
    using ReportStarter = std::function<void(const QUrl& article)>;
    static void setReportStarter(ReportStarter starter);
    // Where the sharing screens are presented from: the reader hands over its navigation controller when it
    // appears, and null (the application's own root again) when it disappears.
    using SharingRootHandler = std::function<void(const std::shared_ptr<ui::ViewController>& root)>;
    static void setSharingRootHandler(SharingRootHandler handler);

    Reader();
    ~Reader() override;
    void load() override;
    void loadView() override;

    // ---- opening --------------------------------------------------------------------------------------------
    // True when the reader took the item (store links open outside, offline video is refused with an alert).
    bool showWithItem(const ItemPtr& item, bool animated, const std::optional<QVariantMap>& context,
                      int forceView = 0);
    // Opens a link (one that may or may not be in the list) in the selected view, presenting the reader.
    bool showWithURL(const QUrl& url, bool animated, const std::optional<QVariantMap>& context);
    void loadURL(const QUrl& url);
    // `direction` 1 goes forward (the shown page enters the history), -1 back, 0 in place.
    void loadURL(const QUrl& url, const std::optional<UrlRequest>& request, int direction);
    void loadRequest(const UrlRequest& request, bool goForward, bool isForm);
    void loadItem(const ItemPtr& item);
    // Reloads what is shown (the item, else the page) in the selected view; `live` asks for a fresh download.
    void refresh(bool live);

    // ---- the screen -----------------------------------------------------------------------------------------
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void addActiveViewNotifications() override;
    void removeActiveViewNotifications() override;
    // As the screen turns the styles panel closes and pages end; once it has turned the article hears its new
    // height and gets its media again, and the header takes its new size.
    void willRotateAction() override;
    void didRotateAction(int deviceOrientation, bool viewOrientationChanged) override;
    void setErrorView(const ui::ViewPtr& view) override;
    int contextStyle() const override;
    QVariantMap customActionContext() const override;
    void setFullscreen(bool fullscreen, bool animated) override;
    bool fullscreen() const;
    // Closes the screen (the video overlay closes instead when it hosts the reader).
    void close();
    // Back through the link history, else out of the item.
    void goBack();
    // Ends whatever plays and blanks the page.
    void stopPlayer();
    // Reads the shown item again from the list and refreshes the buttons.
    void listWasRefreshed();
    // Saves the shown position when the load under way replaces the loaded page or view.
    void shouldSavePosition();

    // ---- what it shows ----------------------------------------------------------------------------------------
    bool loaded() const;
    // The load has ended (its view, item and address are the loaded ones now), or one is about to begin.
    void setLoaded(bool loaded);
    int viewTypeLoaded() const;
    ItemPtr itemLoaded() const;
    // The list's own copy of the loaded item (read again, or just added).
    void setItemLoaded(const ItemPtr& item);
    QUrl URLloaded() const;
    // What is loading (ReaderLoading); the view loading stays the last one asked for.
    int viewTypeLoading() const;
    ItemPtr itemLoading() const;
    QUrl URLloading() const;
    bool isLoadingRemotely() const;
    // The current item: the one loading, else the loaded one once the view is loaded.
    ItemPtr getItem() const;
    // The address being loaded, else the one shown.
    QUrl addressShown() const;
    // The view the user or the opening rule chose.
    int selectedViewType() const;
    void setSelectedViewType(int viewType);

    // ---- the page -----------------------------------------------------------------------------------------------
    std::shared_ptr<ReaderWebView> webView() const;
    // Evaluates in the page; "" inside an engine callback (never allowed there).
    QString js(const QString& script);
    // The same without waiting: `done` (optional) gets the answer on the main thread. Nothing runs inside an
    // engine callback. The engine runs it in the page shown now, ahead of any load asked for after it.
    void jsWithoutWaiting(const QString& script, std::function<void(const QString&)> done = {});

    // ---- the parts ----------------------------------------------------------------------------------------------
    ReaderLoading& loading() const;
    ReaderCommands& commands() const;
    ReaderControls& controls() const;
    ReaderActions& actions() const;
    ReaderLayout& layout() const;
    ReaderStyles& styles() const;
    ReaderPaging& paging() const;
    ReaderFastScroll& fastScroll() const;
    ReaderMedia& media() const;
    ReaderHeader& header() const;
    ReaderPositionKeeper& positions() const;
    ReaderHistory& linkHistory() const;
    ReaderVideoOverlay& videoOverlay() const;

    // The reader for work that runs later: `weakSelf()` locked with `readersupport::locked<Reader>`, or
    // `sharedSelf()`, which keeps it alive until then.
    std::weak_ptr<ui::Responder> weakSelf() { return ui::Responder::weak_from_this(); }
    std::shared_ptr<Reader> sharedSelf() { return std::static_pointer_cast<Reader>(ui::Responder::shared_from_this()); }

private:
    void presentSelf(bool animated);

    struct Private;
    std::unique_ptr<Private> d;
};
