/*
 * Holds the reader's web view and its parts, passes work on to them, and keeps the state they
 * share: the selected view, what is shown, and whether the screen is leaving. The show methods
 * choose between system, overlay and this screen; ReaderLoading tracks the running load, and
 * setLoaded(true) copies its values into d->shown when the load ends. close starts the leaving,
 * and viewDidDisappear finishes it and runs a presentation that was put off meanwhile.
 * Notifications reach the parts on the main thread through weak pointers. One reader is shared by
 * the application; the tablet overlay hosts a second.
 */
#include "reader/Reader.h"

#include "reader/ModalVideoPlayerController.h"
#include "reader/ReaderActions.h"
#include "reader/ReaderCommands.h"
#include "reader/ReaderControls.h"
#include "reader/ReaderFastScroll.h"
#include "reader/ReaderHeader.h"
#include "reader/ReaderHistory.h"
#include "reader/ReaderLayout.h"
#include "reader/ReaderLoading.h"
#include "reader/ReaderMedia.h"
#include "reader/ReaderPageDelegate.h"
#include "reader/ReaderPaging.h"
#include "reader/ReaderPositionKeeper.h"
#include "reader/ReaderStyles.h"
#include "reader/ReaderSupport.h"
#include "reader/ReaderVideoOverlay.h"
#include "reader/ReaderWebView.h"

#include "data/extras/DefaultsHelpers.h"
#include "data/extras/UrlAdditions.h"
#include "data/extras/UrlHelpers.h"
#include "data/services/AppDelegateServices.h"
#include "offline/AssetManager.h"
#include "offline/ImageCache.h"
#include "offline/OfflineQueue.h"
#include "platform/app/Application.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Screen.h"
#include "platform/web/ConfinedFileScheme.h"
#include "screens/ColorAdditions.h"
#include "screens/MGNNavigationController.h"
#include "screens/MGNToolbar.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

using readersupport::decodedText;
using readersupport::isTablet;

namespace {

std::shared_ptr<Reader>& sharedReader()
{
    static std::shared_ptr<Reader> reader;
    return reader;
}

// One value for the process, so the shared reader and the overlay's reader see the same flag.
bool g_userSwitchedView = false;

// An observer that runs `handler` with the notification's information on the reader, on the main thread (the
// offline queue posts from its own threads), while the reader is there.
template <class Handler>
auto onMainThread(std::weak_ptr<ui::Responder> weak, Handler handler)
{
    return [weak, handler](const Notification& n) {
        // The information is copied because the notification may be gone when the block runs. The
        // weak pointer is locked inside that block, so the posting thread never holds the reader
        // and cannot be the one to destroy it.
        const QVariantMap info = n.userInfo;
        dispatchMain([weak, handler, info] {
            if (auto self = readersupport::locked<Reader>(weak))
                handler(*self, info);
        });
    };
}

// The observers held from the screen's appearance until it has gone: the downloads a load waits for, the
// thumbnail service's answers, and the application's leaving, which saves the reading position.
const QStringList& loadObserverNames()
{
    // Must name the same notifications that addLoadObservers registers. viewDidDisappear removes
    // observers by this list, so a name left out would stay registered and be added again at the
    // next appearance.
    static const QStringList names{QString::fromLatin1(kItemIsDoneNotification), QString::fromLatin1(kTextURLIsDoneNotification),
                                   QString::fromLatin1(kOfflineWasCancelledNotification),
                                   UIApplicationWillResignActiveNotification, UIApplicationWillTerminateNotification,
                                   QString::fromLatin1(kImageInfoFetchedNotification)};
    return names;
}

void addLoadObservers(Reader& reader)
{
    auto& center = NotificationCenter::defaultCenter();
    const auto weak = reader.weakSelf();
    center.addObserver(&reader, QString::fromLatin1(kItemIsDoneNotification), nullptr,
                       onMainThread(weak, [](Reader& r, const QVariantMap& info) { r.loading().queueItemIsDone(info); }));
    center.addObserver(&reader, QString::fromLatin1(kTextURLIsDoneNotification), nullptr,
                       onMainThread(weak, [](Reader& r, const QVariantMap& info) { r.loading().textURLIsDone(info); }));
    center.addObserver(&reader, QString::fromLatin1(kOfflineWasCancelledNotification), nullptr,
                       onMainThread(weak, [](Reader& r, const QVariantMap&) { r.loading().offlineWasCancelled(); }));
    const auto savePosition = [](Reader& r, const QVariantMap&) { r.positions().savePosition(); };
    center.addObserver(&reader, UIApplicationWillResignActiveNotification, nullptr, onMainThread(weak, savePosition));
    center.addObserver(&reader, UIApplicationWillTerminateNotification, nullptr, onMainThread(weak, savePosition));
    center.addObserver(&reader, QString::fromLatin1(kImageInfoFetchedNotification), nullptr,
                       onMainThread(weak, [](Reader& r, const QVariantMap& info) { r.media().imageInfoFetched(info); }));
}

} // namespace

struct Reader::Private {
    // The parts are built before Reader::d is assigned, so their constructors may store the
    // reference but must not call accessors such as loading(), which go through d.
    explicit Private(Reader& reader)
        : loading(reader), commands(reader), controls(reader), actions(reader), layout(reader), styles(reader),
          paging(reader), fastScroll(reader), media(reader), header(reader), positions(reader), history(reader),
          page(std::make_shared<ReaderPageDelegate>(reader))
    {
    }

    std::shared_ptr<ReaderWebView> webView;
    // 1 is the article view and 3 the video view; 2 is what showWithItem picks for an item that is
    // not an article.
    int selectedViewType = 1;
    // What the screen shows: the last load that ended.
    bool loaded = false;
    // The values stay when a new load begins, while loaded turns false; read them together with
    // that flag where it matters whether the page is current.
    struct Shown {
        int viewType = 0;
        ItemPtr item;
        QUrl url;
    } shown;
    // Set by close and cleared in viewDidDisappear; in between, further close calls are ignored
    // and presentations wait.
    bool closing = false;
    // Opened again while it was leaving: it comes back (animated or not) once it has gone.
    std::optional<bool> presentWhenGone;
    // Guards against registering twice when viewWillAppear runs again without a viewDidDisappear
    // between.
    bool loadObserversAdded = false;

    ReaderLoading loading;
    ReaderCommands commands;
    ReaderControls controls;
    ReaderActions actions;
    ReaderLayout layout;
    ReaderStyles styles;
    ReaderPaging paging;
    ReaderFastScroll fastScroll;
    ReaderMedia media;
    ReaderHeader header;
    ReaderPositionKeeper positions;
    ReaderHistory history;
    ReaderVideoOverlay videoOverlay;
    // The web view's delegate (the view holds it weakly).
    std::shared_ptr<ReaderPageDelegate> page;
};

// ---- the shared instance --------------------------------------------------------------------------------------

std::shared_ptr<Reader> Reader::mainReader()
{
    auto& reader = sharedReader();
    // The reader holds a web view (a native widget): it goes with the application object, not at exit when the
    // widgets and the kit's registries are gone.
    static const bool releasedWithTheApplication = [] {
        // Registered once through the static's initializer, although the reader may be released
        // and made again many times. The routine looks up the pointer when it runs, so it releases
        // whichever reader exists then.
        qAddPostRoutine([] {
            sharedReader().reset();
            ReaderServices::setMainReader(nullptr);
        });
        return true;
    }();
    Q_UNUSED(releasedWithTheApplication);
    if (!reader) {
        reader = MGNViewController::make<Reader>();
        ReaderServices::setMainReader(reader);
    }
    return reader;
}

bool Reader::mainReaderExists()
{
    return sharedReader() != nullptr;
}

void Reader::releaseIfNotInUse()
{
    auto& reader = sharedReader();
    // A reader that is covered by another screen is not visible but still has a parent, so it is
    // kept. After a release the next mainReader call makes a fresh one; anyone holding a shared
    // pointer keeps the old one alive.
    if (reader && !reader->viewIsVisible() && !reader->parentViewController()) {
        reader.reset();
        ReaderServices::setMainReader(nullptr);
    }
}

bool Reader::userSwitchedView()
{
    return g_userSwitchedView;
}

void Reader::setUserSwitchedView(bool switched)
{
    g_userSwitchedView = switched;
}

void Reader::setShowPageHandler(ShowPageHandler handler)
{
    readersupport::setShowPage(std::move(handler));
}

void Reader::setStatusBarHandler(StatusBarHandler handler)
{
    ReaderLayout::setStatusBarHandler(std::move(handler));
}

Reader::Reader() : d(std::make_unique<Private>(*this)) {}

Reader::~Reader()
{
    // Observers are registered under this object's address, so they must be removed before the
    // address becomes invalid.
    NotificationCenter::defaultCenter().removeObserver(this);
    if (d->webView)
        d->webView->setDelegate(nullptr); // no load call of the view reaches the parts as they go
}

void Reader::load()
{
    MGNViewController::load();
    // The web view is made here, without a size, rather than in loadView, so the parts can use it
    // before the screen has a view. loadView gives it its frame and relies on it being there.
    d->webView = std::make_shared<ReaderWebView>(ui::Rect());
    d->webView->setDelegate(d->page);
    d->webView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    setBaseView(d->webView);
    d->webView->initCustomBehaviors();
    setWantsFullScreenLayout(true);
}

void Reader::loadView()
{
    auto root = std::make_shared<ui::View>(ui::Screen::main().bounds());
    root->setBackgroundColor(ui::Color::black());
    root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    setView(root);
    d->webView->setFrame(ui::Rect(0, 0, root->bounds().width(), root->bounds().height()));
    root->addSubview(d->webView);
    d->webView->setBackgroundColor(MGNColor::gray(250));
    d->styles.setTextBgColor();
}

// ---- the parts ------------------------------------------------------------------------------------------------

ReaderLoading& Reader::loading() const { return d->loading; }
// These const methods hand out parts that can be changed, because constness does not pass through
// the d pointer.
ReaderCommands& Reader::commands() const { return d->commands; }
ReaderControls& Reader::controls() const { return d->controls; }
ReaderActions& Reader::actions() const { return d->actions; }
ReaderLayout& Reader::layout() const { return d->layout; }
ReaderStyles& Reader::styles() const { return d->styles; }
ReaderPaging& Reader::paging() const { return d->paging; }
ReaderFastScroll& Reader::fastScroll() const { return d->fastScroll; }
ReaderMedia& Reader::media() const { return d->media; }
ReaderHeader& Reader::header() const { return d->header; }
ReaderPositionKeeper& Reader::positions() const { return d->positions; }
ReaderHistory& Reader::linkHistory() const { return d->history; }
ReaderVideoOverlay& Reader::videoOverlay() const { return d->videoOverlay; }

// ---- what it shows --------------------------------------------------------------------------------------------------

bool Reader::loaded() const { return d->loaded; }
// This and the next two describe the last load that ended, also while another one is running.
int Reader::viewTypeLoaded() const { return d->shown.viewType; }
Reader::ItemPtr Reader::itemLoaded() const { return d->shown.item; }
QUrl Reader::URLloaded() const { return d->shown.url; }
int Reader::viewTypeLoading() const { return d->loading.viewTypeLoading(); }
Reader::ItemPtr Reader::itemLoading() const { return d->loading.itemLoading(); }
QUrl Reader::URLloading() const { return d->loading.URLloading(); }
bool Reader::isLoadingRemotely() const { return d->loading.isLoadingRemotely(); }
int Reader::selectedViewType() const { return d->selectedViewType; }
void Reader::setSelectedViewType(int viewType) { d->selectedViewType = viewType; }
std::shared_ptr<ReaderWebView> Reader::webView() const { return d->webView; }
bool Reader::fullscreen() const { return d->layout.fullscreen(); }

void Reader::setItemLoaded(const ItemPtr& item)
{
    d->shown.item = item;
}

Reader::ItemPtr Reader::getItem() const
{
    // The item being loaded wins over the one shown. While a bare address loads there is no
    // loading item and loaded is false, so the result is null and the previous item is not
    // mistaken for the new page's.
    if (const ItemPtr loading = itemLoading())
        return loading;
    return d->loaded ? d->shown.item : nullptr;
}

QUrl Reader::addressShown() const
{
    const QUrl loading = URLloading();
    // Unlike getItem, this falls back to the last address shown without asking whether the page is
    // loaded.
    return !loading.isEmpty() ? loading : d->shown.url;
}

void Reader::setLoaded(bool loaded)
{
    if (d->loaded && !loaded)
        d->positions.savePositionOfReplacedPage(); // a load begins: it does not wait for the page's answer
    d->loaded = loaded;
    d->controls.setNeedsUpdate();
    if (!loaded)
        return;
    // The values are copied from the loading part before loadEnded is called, since that call ends
    // the load they belong to.
    d->shown.viewType = viewTypeLoading();
    d->shown.item = itemLoading();
    d->shown.url = URLloading();
    d->actions.clearMessage();
    d->loading.loadEnded();
    d->positions.setPageBarWasOpen(false);
    d->paging.setIsPaging(false);
}

// ---- opening --------------------------------------------------------------------------------------------------

bool Reader::showWithItem(const ItemPtr& item, bool animated, const std::optional<QVariantMap>& context, int forceView)
{
    // False means that the reader did not open: there is no item, the link went to the system, or
    // a video was asked for while offline. True covers both this screen and the tablet overlay.
    if (!item)
        return false;
    if (context)
        d->loading.setPendingContextForOpen(*context);
    if (isStoreOrAffiliateLink(item->givenURL())) {
        ui::Application::sharedApplication().openURL(item->givenURL().toQUrl());
        return false;
    }
    auto app = AppDelegateServices::shared();
    if (item->isVideo() == 1 && !app->connected()) {
        auto alert = std::make_shared<ui::AlertView>(
            QStringLiteral("Offline Video"),
            QStringLiteral("Most video sites prohibit downloading content from their website.  Due to these "
                           "restrictions, offline video is not supported."),
            nullptr, QStringLiteral("Close"));
        alert->show();
        return false;
    }
    int type;
    // Being a video outranks forceView, which outranks the automatic choice, which outranks the
    // saved setting. An item with isVideo 1 and forceView 2 therefore opens as 3.
    if (item->isVideo() == 1)
        type = 3;
    else if (forceView != 0)
        type = forceView;
    else if (getDefault(QStringLiteral("autoOpenBestView")).toBool())
        type = item->isArticle() != 0 ? 1 : 2;
    else
        type = getDefault(QStringLiteral("selectedViewType")).toInt();
    // A setting that is missing or not a number reads as 0 and, like other values outside 1 to 3,
    // becomes the article view.
    if (type < 1 || type > 3)
        type = 1;
    // On tablets a video plays in the overlay over the current screen, in a second reader.
    if (isTablet() && type == 3 && !viewIsVisible() && !d->videoOverlay.presentingContainer() &&
        ReaderVideoOverlay::show(item))
        return true;
    // Also reached when the overlay could not be shown; the video then opens in this reader. The
    // view type is set before loadItem so that the load finds the new choice.
    d->selectedViewType = type;
    loadItem(item);
    if (!viewIsVisible())
        presentSelf(animated);
    return true;
}

bool Reader::showWithURL(const QUrl& url, bool animated, const std::optional<QVariantMap>& context)
{
    if (!url.isValid() || url.isRelative())
        return false;
    if (context)
        d->loading.setPendingContextForOpen(*context);
    if (isStoreOrAffiliateLink(Url(url.toString(QUrl::FullyEncoded)))) {
        ui::Application::sharedApplication().openURL(url);
        return false;
    }
    // A visible reader loads at once. Otherwise the address is left with ReaderLoading before the
    // screen is presented, and viewWillAppear calls its screenAppears.
    if (viewIsVisible()) {
        loadURL(url);
        return true;
    }
    d->loading.loadWhenShown(url);
    presentSelf(animated);
    return true;
}

void Reader::presentSelf(bool animated)
{
    // Still on its way out (an item opened before the leaving animation ended): a presentation now would be
    // refused, or undone as the leaving ends.
    if (d->closing || viewIsClosing()) {
        // A later request replaces an earlier one, so the last animated value counts.
        // viewDidDisappear picks it up.
        d->presentWhenGone = animated;
        return;
    }
    auto self = sharedSelf();
    auto app = AppDelegateServices::shared();
    if (isTablet()) {
        setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
        showModalFullscreen(true);
        return;
    }
    // On phones the reader goes onto the application's navigation stack; without a navigation
    // controller nothing is presented.
    if (auto* nav = app->navigationController())
        nav->pushViewController(self, animated);
}

void Reader::loadRequest(const UrlRequest& request, bool goForward, bool isForm)
{
    // Just a form passes its whole request on; other pages are loaded again from their address.
    // The direction is 1 for forward and -1 for back, while a plain loadURL passes 0.
    loadURL(request.url(), isForm ? std::optional<UrlRequest>(request) : std::nullopt, goForward ? 1 : -1);
}

void Reader::loadURL(const QUrl& url)
{
    loadURL(url, std::nullopt, 0);
}

void Reader::loadURL(const QUrl& url, const std::optional<UrlRequest>& request, int direction)
{
    d->loading.loadURL(url, request, direction);
}

void Reader::loadItem(const ItemPtr& item)
{
    d->loading.loadItem(item);
}

void Reader::refresh(bool live)
{
    // Written on every live refresh, so a true left over from an article does not carry over to
    // another view type.
    if (live)
        d->loading.setRefreshNextLiveText(d->selectedViewType == 1);
    const ItemPtr item = getItem() ? getItem() : d->shown.item;
    if (item) {
        // A forced refresh of an item in the list downloads the selected view again.
        if (live && item->status() == 0)
            OfflineQueue::mainQueue()->refreshItem(*item, d->selectedViewType);
        loadItem(item);
        return;
    }
    const QUrl url = addressShown();
    if (live && d->selectedViewType == 1 && !url.isEmpty()) {
        // The live article of a bare link is downloaded again.
        const QString folder = AssetManager::generalManager()->folderPathForTempURL(Url(url.toString(QUrl::FullyEncoded)));
        // An empty path must not get through: QDir takes it for the current directory, and the
        // removal would delete what is there.
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }
    if (!url.isEmpty())
        loadURL(url);
}

// ---- the page -------------------------------------------------------------------------------------------------

void Reader::setErrorView(const ui::ViewPtr& v)
{
    // Checked before the base class stores the new value, since afterwards errorView() would no
    // longer give the view to remove. Just an error view placed directly in the web view is taken
    // out here.
    if (!v && errorView() && errorView()->superview().get() == d->webView.get())
        errorView()->removeFromSuperview();
    MGNViewController::setErrorView(v);
    d->loading.errorViewChanged(v);
}

QString Reader::js(const QString& script)
{
    // This call waits for the script's answer, so it is refused while the engine is in the middle
    // of calling us. The empty string returned then looks the same as a script without a result.
    if (ui::WebView::isInsideEngineCallback() || !d->webView)
        return QString();
    return d->webView->stringByEvaluatingJavaScriptFromString(script);
}

void Reader::jsWithoutWaiting(const QString& script, std::function<void(const QString&)> done)
{
    // When the call is refused, done is not run, so callers must not depend on it for clean-up.
    if (!ui::WebView::isInsideEngineCallback() && d->webView)
        d->webView->evaluateJavaScript(script, std::move(done));
}

// ---- the screen -----------------------------------------------------------------------------------------------

void Reader::setFullscreen(bool f, bool animated)
{
    d->layout.setFullscreen(f, animated);
}

void Reader::shouldSavePosition()
{
    d->positions.shouldSavePosition();
}

void Reader::listWasRefreshed()
{
    if (!viewIsVisible() || d->closing)
        return;
    const ItemPtr item = getItem();
    QVariantMap arguments;
    // The strongest key available is used: the unique id, then the item id, then the address. An
    // item with unique id 0 and item id 42 is looked up by "item_id" 42. With none of them there
    // is nothing to ask for.
    if (item && item->uniqueId() > 0)
        arguments.insert(QStringLiteral("unique_id"), item->uniqueId());
    else if (item && item->itemId().value_or(0) > 0)
        arguments.insert(QStringLiteral("item_id"), *item->itemId());
    else if (!(URLloading().isEmpty() && d->shown.url.isEmpty()))
        arguments.insert(QStringLiteral("url"), decodedText(addressShown()));
    else
        return;
    // The answer arrives in a callback, when the reader may be gone or showing something else.
    // Hence the weak pointer and the comparison of ids before anything is replaced.
    readersupport::readItem(arguments, [weak = weakSelf()](const ItemPtr& r) {
        auto self = readersupport::locked<Reader>(weak);
        if (!self)
            return;
        const ItemPtr loading = self->itemLoading();
        // A reference, so that assigning to it below replaces the shown item itself.
        ItemPtr& loaded = self->d->shown.item;
        if (r && r->uniqueId() > 0) {
            if (loading && loading->uniqueId() == r->uniqueId()) {
                self->d->loading.setItemLoading(r);
                self->d->controls.updateControls(true);
            }
            // An item shown without a unique id, such as one not yet stored when it was opened, is
            // matched by its given address and so takes on the stored row with its id.
            if (loaded && (loaded->uniqueId() == r->uniqueId() ||
                           (loaded->uniqueId() <= 0 && loaded->givenURL() == r->givenURL()))) {
                loaded = r;
                self->d->controls.updateControls(true);
            }
            return;
        }
        // No stored row came back, so the item being loaded, or else the one shown, gets status 2.
        // It then no longer has status 0, which refresh requires for downloading again.
        if (auto shown = loading ? loading : loaded)
            shown->setStatus(2);
        self->d->controls.updateControls(true);
    });
}

void Reader::goBack()
{
    d->history.goBack();
}

void Reader::close()
{
    if (d->closing)
        return;
    d->closing = true;
    // In the overlay the panel does the closing: it stops this reader's player and slides out with
    // the reader's view inside.
    if (auto* container = d->videoOverlay.presentingContainer()) {
        container->close();
        return;
    }
    if (isTablet()) {
        // A presented reader is dismissed by its presenter; closeModal is the way out when there
        // is none.
        if (auto* presenter = presentingViewController())
            presenter->dismissViewControllerAnimated(true);
        else
            closeModal();
        return;
    }
    if (auto* nav = navigationController())
        nav->popViewControllerAnimated(true);
}

void Reader::stopPlayer()
{
    // The player object is part of the video page, so the script runs just when that page has
    // finished loading. It has to come before the web view is cleared.
    if (d->loaded && d->shown.viewType == 3)
        js(QStringLiteral("player.kill()"));
    // Ends a load that may still be running, so its state is wound up in the usual way. d->shown
    // takes over whatever the loading part held at this point.
    setLoaded(true);
    d->loading.clearWebView();
}

void Reader::viewWillAppear(bool animated)
{
    MGNViewController::viewWillAppear(animated);
    setViewIsVisible(true);
    // The reader appears with its bars showing, even if it was left in fullscreen.
    if (fullscreen())
        setFullscreen(false, false);
    d->controls.updateControls(true);
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(true, false);
    if (!d->loadObserversAdded) {
        d->loadObserversAdded = true;
        addLoadObservers(*this);
    }
    // Runs after the observers are registered, so a load started from here cannot miss the
    // notification it waits for.
    d->loading.screenAppears();
    // With an error view or another screen in front, the scroll position is left as it was;
    // otherwise the page starts at the layout's top offset.
    if (!errorView() && !presentedViewController()) {
        d->webView->scrollView()->setContentOffset(ui::Point(0, d->layout.zeroY()), false);
        d->positions.setShouldHideTrayOnScroll(true);
    }
    if (const auto toolbar = d->controls.toolbar(); isTablet() && toolbar) {
        ui::Rect f = toolbar->frame();
        f.origin.y = d->layout.statusBarSpace();
        toolbar->setFrame(f);
    }
    d->fastScroll.updateScrollbar();
    d->paging.updateSwipeRecognizer();
}

void Reader::viewDidAppear(bool animated)
{
    MGNViewController::viewDidAppear(animated);
    d->actions.handOverSharingRoot(true);
}

namespace {

// On tablets, the list web-app host the reader covers as a page or form sheet; null otherwise.
std::shared_ptr<ui::ViewController> listBehindSheet(const ui::ViewController& reader)
{
    // The style of what was presented: the reader, or the navigation controller around it.
    const ui::ViewController* presented = &reader;
    while (presented->parentViewController())
        presented = presented->parentViewController();
    const ui::ModalPresentationStyle style = presented->modalPresentationStyle();
    // presentSelf presents with the FullScreen style, so a reader opened that way on a tablet
    // gives null here: the list was fully covered and needs no extra appearance call.
    if (!isTablet() || (style != ui::ModalPresentationStyle::PageSheet && style != ui::ModalPresentationStyle::FormSheet))
        return nullptr;
    return readersupport::listHost();
}

} // namespace

void Reader::viewWillDisappear(bool animated)
{
    // The position is saved while the page is still there; viewDidDisappear may clear the web
    // view.
    shouldSavePosition();
    d->controls.closeOpenSheet(false);
    // Lets the screen dim and lock by itself again once the reader leaves.
    ui::Screen::main().setIdleTimerDisabled(false);
    MGNViewController::viewWillDisappear(animated);
    // A sheet leaves the list in view behind it on tablets, so the list never disappeared: it hears its appearance
    // here, as the sheet goes.
    if (const auto list = listBehindSheet(*this))
        list->viewWillAppear(animated);
}

void Reader::viewDidDisappear(bool animated)
{
    MGNViewController::viewDidDisappear(animated);
    d->actions.handOverSharingRoot(false);
    // Reset together with the removal below, so that the next viewWillAppear registers the
    // observers again.
    d->loadObserversAdded = false;
    for (const QString& name : loadObserverNames())
        NotificationCenter::defaultCenter().removeObserver(this, name);
    auto* nav = navigationController();
    // Still being in the stack means that another screen was pushed on top, not that the reader
    // was left.
    const bool inStack = nav && std::any_of(nav->viewControllers().begin(), nav->viewControllers().end(),
                                            [this](const auto& c) { return c.get() == this; });
    // History and page are dropped just when the reader has really gone; coming back from a
    // covering screen finds both unchanged.
    if (!presentedViewController() && !inStack) {
        d->history.clear();
        stopPlayer();
    }
    if (const auto list = listBehindSheet(*this))
        list->viewDidAppear(animated);
    // Has to be cleared before the waiting presentation runs, or presentSelf would put it off
    // again.
    d->closing = false;
    // The exchange takes the request and empties the field in one step, so it is carried out once.
    if (const std::optional<bool> again = std::exchange(d->presentWhenGone, std::nullopt)) {
        // The leaving ends after this returns (the presenter or the navigation stack lets go then).
        dispatchMain([weak = weakSelf(), animated = *again] {
            auto self = readersupport::locked<Reader>(weak);
            // Another call may have shown the reader before this block got its turn.
            if (self && !self->viewIsVisible())
                self->presentSelf(animated);
        });
    }
}

void Reader::addActiveViewNotifications()
{
    MGNViewController::addActiveViewNotifications();
    auto& center = NotificationCenter::defaultCenter();
    // Adapts a handler that needs no notification details. Handlers are plain function pointers,
    // so the lambdas passed in cannot capture anything and work on the reader they are given.
    auto on = [weak = weakSelf()](void (*handler)(Reader&)) {
        return onMainThread(weak, [handler](Reader& reader, const QVariantMap&) { handler(reader); });
    };
    center.addObserver(this, QStringLiteral("customStatusBarTouched"), nullptr,
                       on([](Reader& r) { r.layout().customStatusBarTouched(); }));
    center.addObserver(this, QStringLiteral("listNeedsRefresh"), nullptr, on([](Reader& r) { r.listWasRefreshed(); }));
    center.addObserver(this, QStringLiteral("itemExtendedUpdated"), nullptr, on([](Reader& r) { r.listWasRefreshed(); }));
    // A status bar that comes or goes (hidden, shown, or taller during a call) moves the content.
    center.addObserver(this, UIApplicationDidChangeStatusBarFrameNotification, nullptr,
                       on([](Reader& r) { r.layout().updateScrollInsets(); }));
}

void Reader::removeActiveViewNotifications()
{
    MGNViewController::removeActiveViewNotifications();
    auto& center = NotificationCenter::defaultCenter();
    // The names match those added above. Removing by name leaves the load observers in place,
    // which have to last until viewDidDisappear.
    for (const QString& name : {QStringLiteral("customStatusBarTouched"), QStringLiteral("listNeedsRefresh"),
                                QStringLiteral("itemExtendedUpdated"), UIApplicationDidChangeStatusBarFrameNotification})
        center.removeObserver(this, name);
}

void Reader::willRotateAction()
{
    d->styles.closeTextStyles();
    // Sent without waiting for an answer, so the rotation is not held up by the page.
    if (d->selectedViewType == 1)
        jsWithoutWaiting(QStringLiteral("article.setPageMode(false)"));
}

void Reader::didRotateAction(int deviceOrientation, bool viewOrientationChanged)
{
    MGNViewController::didRotateAction(deviceOrientation, viewOrientationChanged);
    // Without a view there is nothing to resize, and the layout is done when the view appears.
    if (!isViewLoaded())
        return;
    d->header.updateSize();
    // The device can turn without the screen following; the height limit and the media are redone
    // just when the view itself has changed orientation.
    if (viewOrientationChanged) {
        d->layout.updateMaxViewHeight();
        d->media.loadMedia();
    }
}

int Reader::contextStyle() const
{
    return getDefault(QStringLiteral("textStyle")).toInt() == 1 ? 1 : 0;
}

QVariantMap Reader::customActionContext() const
{
    QVariantMap context{{QStringLiteral("cxt_view"), QStringLiteral("reader")},
                        {QStringLiteral("cxt_reader_view"), d->selectedViewType},
                        {QStringLiteral("cxt_fullscreen"), fullscreen() ? QStringLiteral("1") : QStringLiteral("0")}};
    // Until a page is loaded the scroll position and address would belong to no finished page, so
    // just the three entries above are returned.
    if (!d->loaded || !d->webView)
        return context;
    auto scroll = d->webView->scrollView();
    if (d->selectedViewType == 1 || d->selectedViewType == 2) {
        // Gives the visible part of the page as percentages of its height. With content 4000 high,
        // offset 1000, a frame of 844 and a bottom inset of 44, V is 800, so the top is 25 and the
        // bottom 45.
        const double H = scroll->contentSize().height;
        if (H > 0) {
            // Pulling the page below its top gives a negative offset, which counts as 0; the cap
            // of 100 does the same at the other end.
            const double y = std::max(0.0, scroll->contentOffset().y);
            const double V = d->webView->frame().height() - scroll->contentInset().bottom;
            context.insert(QStringLiteral("cxt_top"), std::max(0.0, y / H * 100));
            context.insert(QStringLiteral("cxt_bottom"), std::min(100.0, (y + V) / H * 100));
        }
    }
    QString url;
    const QUrl page = d->webView->request().url();
    // A page served from local files or about: has no address of use outside the reader. The
    // item's address is taken instead if its resolved id is above 0, and failing that the address
    // that was loaded.
    if (page.isValid() && !page.isEmpty() && page.scheme() != QLatin1String("file") &&
        page.scheme() != ui::ConfinedFileScheme::scheme() && page.scheme() != QLatin1String("about")) {
        url = decodedText(page);
    } else if (d->shown.item && d->shown.item->resolvedId().value_or(0) > 0 && d->shown.item->url().isValid()) {
        url = decoded(d->shown.item->url());
    } else if (!d->shown.url.isEmpty()) {
        url = decodedText(d->shown.url);
    }
    if (!url.isEmpty())
        context.insert(QStringLiteral("cxt_url"), url);
    return context;
}
