#include "reader/Reader.h"

#include "reader/MGNHorizontalGestureRecognizer.h"
#include "reader/MGNTextStylesView.h"
#include "offline/ImageCache.h"
#include "reader/ModalVideoPlayerController.h"

#include "reader/ReaderCommands.h"
#include "reader/ReaderLoading.h"
#include "reader/ReaderPositionKeeper.h"
#include "reader/ReaderSupport.h"
#include "reader/Scrollbar.h"

#include "data/DataOperationQueue.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/NetworkActivity.h"
#include "data/extras/UrlAdditions.h"
#include "data/extras/UrlHelpers.h"
#include "data/list/Action.h"
#include "data/list/GetItemOperation.h"
#include "data/services/AppDelegateServices.h"
#include "data/services/STWSharedDelegate.h"
#include "data/services/WebAppHostServices.h"
#include "data/sync/Subscriptions.h"
#include "offline/AssetManager.h"
#include "offline/OfflineQueue.h"
#include "platform/app/Application.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Screen.h"
#include "platform/web/ConfinedFileScheme.h"
#include "screens/ColorAdditions.h"
#include "screens/MGNNavigationController.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

using readersupport::decodedText;
using readersupport::isTablet;
using readersupport::literal;

namespace {

std::shared_ptr<Reader>& sharedReader()
{
    static std::shared_ptr<Reader> reader;
    return reader;
}

bool g_userSwitchedView = false;

// The network-activity key of the reader's own remote loads.
const QString kNetworkActivityKey = QStringLiteral("reader");

// An observer that runs `handler` with the notification's information on the reader, on the main thread (the
// offline queue posts from its own threads), while the reader is there.
template <class Handler>
auto onMainThread(std::weak_ptr<ui::Responder> weak, Handler handler)
{
    return [weak, handler](const Notification& n) {
        const QVariantMap info = n.userInfo;
        dispatchMain([weak, handler, info] {
            if (auto self = readersupport::locked<Reader>(weak))
                handler(*self, info);
        });
    };
}

} // namespace

// ---- the shared instance --------------------------------------------------------------------------------------

std::shared_ptr<Reader> Reader::mainReader()
{
    auto& reader = sharedReader();
    // The reader holds a web view (a native widget): it goes with the application object, not at exit when the
    // widgets and the kit's registries are gone.
    static const bool releasedWithTheApplication = [] {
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

Reader::Reader()
    : m_commands(std::make_unique<ReaderCommands>(*this)),
      m_loading(std::make_unique<ReaderLoading>(*this)),
      m_positions(std::make_unique<ReaderPositionKeeper>(*this))
{
}

Reader::~Reader()
{
    m_deallocing = true;
    NotificationCenter::defaultCenter().removeObserver(this);
    m_loading.reset(); // drops the saved page
    if (m_webView)
        m_webView->setDelegate(nullptr);
}

void Reader::load()
{
    MGNViewController::load();
    m_webView = std::make_shared<ReaderWebView>(ui::Rect());
    m_webView->setDelegate(sharedSelf());
    m_webView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    setBaseView(m_webView);
    m_webView->initCustomBehaviors();
    setWantsFullScreenLayout(true);
}

ui::Rect Reader::viewBounds() const
{
    auto self = const_cast<Reader*>(this);
    return self->isViewLoaded() ? self->view()->bounds() : ui::Screen::main().bounds();
}

void Reader::loadView()
{
    auto root = std::make_shared<ui::View>(ui::Screen::main().bounds());
    root->setBackgroundColor(ui::Color::black());
    root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    setView(root);
    m_webView->setFrame(ui::Rect(0, 0, root->bounds().width(), root->bounds().height()));
    root->addSubview(m_webView);
    m_webView->setBackgroundColor(MGNColor::gray(250));
    setTextBgColor();
}

// ---- layout -------------------------------------------------------------------------------------------------

double Reader::statusBarSpace() const
{
    if (isTablet() && m_selectedViewType == 3)
        return 0;
    const ui::Rect f = ui::Application::sharedApplication().statusBarFrame();
    return std::min(f.width(), f.height());
}

double Reader::topPadding() const
{
    const double T = m_toolbar ? m_toolbar->frame().height() : 44;
    const double A = attributionInsetHeight();
    if (isTablet())
        return A + (m_fullscreen ? 0 : statusBarSpace() + ((m_toolbar && m_toolbar->superview()) ? T : 0));
    const double P = (m_pageBar && m_pageBar->superview()) ? m_pageBar->frame().height() : 0;
    return A + P + (m_fullscreen ? 0 : statusBarSpace());
}

double Reader::zeroY() const
{
    const double A = attributionInsetHeight();
    if (m_fullscreen)
        return -A;
    return -A - statusBarSpace() - (isTablet() ? 44 : 0);
}

double Reader::topOfContent() const
{
    const double P = m_pageBar ? m_pageBar->frame().height() : 0;
    return P - m_webView->scrollView()->contentInset().top;
}

void Reader::updateScrollInsets()
{
    auto scroll = m_webView->scrollView();
    ui::EdgeInsets inset = scroll->contentInset();
    inset.top = topPadding();
    inset.bottom = (!isTablet() && !m_fullscreen && m_toolbar) ? m_toolbar->frame().height() : 0;
    scroll->setContentInset(inset);
    updateIndicatorInsets();
    if (m_loadingBar && m_loadingBar->frame().origin.y != -attributionInsetHeight()) {
        ui::Rect f = m_loadingBar->frame();
        f.origin.y = -attributionInsetHeight();
        m_loadingBar->setFrame(f);
    }
    if (m_loadingBar)
        scroll->bringSubviewToFront(m_loadingBar);
}

void Reader::updateIndicatorInsets()
{
    auto scroll = m_webView->scrollView();
    const double B = m_fullscreen ? 0 : statusBarSpace();
    const double P = (m_pageBar && m_pageBar->superview()) ? m_pageBar->frame().height() : 0;
    double top = B + P;
    if (!isTablet()) {
        top += -P - statusBarSpace() - scroll->contentOffset().y;
        top = std::max(top, B);
    } else if (!m_fullscreen) {
        top += 44;
    }
    const double bottom = (!isTablet() && !m_fullscreen && m_toolbar) ? m_toolbar->frame().height() : 0;
    scroll->setScrollIndicatorInsets(ui::EdgeInsets(top, 0, bottom, 0));
    if (m_scrollbar) {
        ui::Rect f = m_scrollbar->frame();
        m_scrollbar->setFrame(ui::Rect(f.origin.x, top, f.width(), m_webView->frame().height() - top - bottom));
    }
}

QString Reader::maxViewHeightScript() const
{
    if (m_viewTypeLoading != 1 && m_selectedViewType != 1)
        return QString();
    return QStringLiteral("article.updateMaxViewHeight(%1);").arg(literal(QString::number(m_webView->frame().height(), 'f', 6)));
}

void Reader::updateMaxViewHeight()
{
    const QString script = maxViewHeightScript();
    if (!script.isEmpty())
        js(script);
}

// ---- controls -----------------------------------------------------------------------------------------------

void Reader::initControlElements()
{
    if (m_toolbarHasInit)
        return;
    m_controlsNeedUpdate = true;
    const ui::Rect bounds = viewBounds();
    auto scroll = m_webView->scrollView();
    m_loadingBar = std::make_shared<MGNLoadingIndicator>(ui::Rect(0, 0, bounds.width(), 4));
    m_loadingBar->setAutoresizingMask(ui::FlexibleWidth);
    scroll->addSubview(m_loadingBar);

    m_toolbar = MGNToolbar::create(isTablet() ? ui::Rect(0, statusBarSpace(), bounds.width(), 44)
                                              : ui::Rect(0, bounds.height() - 44, bounds.width(), 44));
    m_toolbar->setAutoresizingMask(isTablet() ? ui::FlexibleWidth
                                              : (ui::FlexibleWidth | ui::FlexibleTopMargin));
    m_toolbar->setStyle(0);
    m_toolbar->setIsOnTop(isTablet());
    view()->addSubview(m_toolbar);

    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    auto make = [&](const QString& image, int style, const QString& label, void (Reader::*action)()) {
        auto item = MGNBarButtonItem::buttonFrom(image, style, this, QString(), [weak, action](MGNBarButtonItem&) {
            if (auto self = readersupport::locked<Reader>(weak))
                ((*self).*action)();
        });
        item->setName(image);
        if (item->button())
            item->button()->setAccessibilityLabel(label);
        return item;
    };
    const int style = m_toolbar->style();
    m_buttonBack = make(QStringLiteral("toolbar_back"), style, QStringLiteral("Return to List"), &Reader::goBack);
    m_buttonAdd = make(QStringLiteral("toolbar_add"), style, QStringLiteral("Add to List"), &Reader::addTapped);
    m_buttonArchive = make(QStringLiteral("toolbar_archive"), style, QStringLiteral("Archive"), &Reader::archiveTapped);
    m_buttonArchive->setSelectedStyle(1);
    m_buttonFavorite = make(QStringLiteral("toolbar_favorite"), style, QStringLiteral("Mark as Favorite"), &Reader::toggleFavorite);
    m_buttonFavorite->setSelectedStyle(1);
    m_buttonTextStyles = make(QStringLiteral("toolbar_styles"), style, QStringLiteral("Change visual style"), &Reader::openTextStyles);
    m_buttonBrightness = make(QStringLiteral("toolbar_brightness"), style, QStringLiteral("Change brightness"), &Reader::openTextStyles);
    m_buttonShare = make(QStringLiteral("toolbar_share"), style, QStringLiteral("Share"),
                         static_cast<void (Reader::*)()>(&Reader::share));
    m_buttonArticleView = make(QStringLiteral("toolbar_article_view"), 4, QStringLiteral("Show Article"),
                               &Reader::switchToArticleView);
    m_buttonWebView = make(QStringLiteral("toolbar_web_view"), 4, QStringLiteral("Show Web Page"), &Reader::switchToWebView);
    m_buttonRefresh = make(QStringLiteral("toolbar_sync"), 4, QStringLiteral("Refresh"), &Reader::refreshTapped);
    if (isTablet()) {
        m_buttonArticleView->setType(7);
        m_buttonWebView->setType(8);
    }

    if (!isTablet()) {
        m_pageBar = MGNToolbar::create(ui::Rect(0, -44, bounds.width(), 44));
        m_pageBar->setStyle(4);
        m_pageBar->setIsOnTop(true);
        m_pageBar->setShadowStyle(0);
        m_pageBar->setAutoresizingMask(ui::FlexibleWidth);
        m_pageBar->setItems({m_buttonArticleView, m_buttonWebView, MGNBarButtonItem::spacerItem(), m_buttonRefresh});
        scroll->addSubview(m_pageBar);
    }
    initStyleAndPagingControls();
    m_toolbarHasInit = true;
    updateScrollInsets();
    if (errorView() && scroll->contentOffset().y > -topPadding())
        scroll->setContentOffset(ui::Point(0, -topPadding()), false);
}

// The actions of the buttons whose behaviour belongs to the toolbar actions run nothing here.
void Reader::updateControls()
{
    updateControls(m_controlsNeedUpdate);
}

void Reader::updateControls(bool needed)
{
    if (!needed || !isViewLoaded())
        return;
    initControlElements();
    m_controlsNeedUpdate = false;
    const bool loadingShown = m_viewTypeLoading != 3 &&
                              ((!m_loaded && m_viewTypeLoading == 1) || !m_URLloading.isEmpty() || m_isLoadingRemotely) &&
                              !errorView();
    m_loadingBar->setOn(loadingShown);
    const ItemPtr item = getItem();
    const auto listButton = (!item || item->status() == 2 || item->status() == 3) ? m_buttonAdd : m_buttonArchive;
    auto F = [] { return MGNBarButtonItem::spacerItem(); };
    auto X = [](double w) { return MGNBarButtonItem::space(true, w); };
    std::vector<ui::BarButtonItemPtr> items;
    if (!isTablet()) {
        items = {m_buttonBack, F(), listButton, F(), m_buttonFavorite, F(),
                 m_selectedViewType == 3 ? m_buttonBrightness : m_buttonTextStyles, F(), m_buttonShare};
    } else if (m_selectedViewType == 3) {
        items = {m_buttonBack, X(1), listButton, X(1), m_buttonFavorite, F(), m_buttonBrightness, m_buttonShare};
    } else {
        items = {m_buttonBack, X(1), listButton, X(1), m_buttonFavorite, F(), m_buttonArticleView, X(-10),
                 m_buttonWebView, F(), m_buttonRefresh, X(1), m_buttonTextStyles, X(1), m_buttonShare};
    }
    m_toolbar->setItems(items);
    updateIconStates();
}

void Reader::updateIconStates()
{
    const ItemPtr item = getItem();
    const bool inList = item && item->status() != 2 && item->status() != 3;
    if (m_buttonArchive && m_buttonArchive->button())
        m_buttonArchive->button()->setSelected(inList && item->status() == 1);
    if (m_buttonFavorite && m_buttonFavorite->button())
        m_buttonFavorite->button()->setSelected(inList && item->favorite());
    updateViewControl();
}

void Reader::updateViewControl()
{
    if (m_buttonArticleView && m_buttonArticleView->button())
        m_buttonArticleView->button()->setSelected(m_selectedViewType == 1);
    if (m_buttonWebView && m_buttonWebView->button())
        m_buttonWebView->button()->setSelected(m_selectedViewType != 1);
}

double Reader::longPressScrollbarLeftEdge() const
{
    const double width = readersupport::scrollbarWidth();
    return m_webView->frame().width() - width + 1;
}

// ---- load state -----------------------------------------------------------------------------------------------

Reader::ItemPtr Reader::getItem() const
{
    if (m_itemLoading)
        return m_itemLoading;
    return m_loaded ? m_itemLoaded : nullptr;
}

QUrl Reader::savedPageBase() const
{
    return m_loading->savedPageBase();
}

void Reader::setLoaded(bool loaded, bool clear)
{
    if (m_loaded && !loaded)
        m_positions->savePositionOfReplacedPage(); // a load begins: it does not wait for the page's answer
    m_loaded = loaded;
    m_controlsNeedUpdate = true;
    if (loaded) {
        networkActivityEnded(kNetworkActivityKey);
        m_viewTypeLoaded = m_viewTypeLoading;
        m_itemLoaded = m_itemLoading;
        m_URLloaded = m_URLloading;
        m_messageAttributes.clear();
        m_messageItemloaded.reset();
        m_messageURLloaded.clear();
        m_itemLoading.reset();
        m_URLloading.clear();
        m_loading->loadEnded();
        setIsLoadingRemotely(false);
        m_positions->setPageBarWasOpen(false);
        setIsPaging(false);
    } else if (clear) {
        m_URLloaded.clear();
        m_itemLoaded.reset();
        m_itemLoading.reset();
        m_messageAttributes.clear();
        m_loading->stopWaitingForText();
    }
}

void Reader::setViewTypeLoading(int n)
{
    m_viewTypeLoading = n;
    m_loading->newLoad();
    if (n != 0) {
        // A page turn's freeze belongs to the page being left.
        if (m_frozenView) {
            m_frozenView->removeFromSuperview();
            m_frozenView.reset();
        }
        if (m_selectedViewType != 1 && m_fullscreen)
            setFullscreen(false, true);
        setLoaded(false);
        m_loading->leavePage(n);
        m_loading->aboutToLoad();
        updateControls();
        if (isTablet()) {
            m_webView->setOpaque(n != 1);
            m_webView->setBackgroundColor(n == 1 ? ui::Color::clear() : MGNColor::r(85, 87, 90));
        }
        m_positions->setKeepTryingToScroll(n == 2);
    }
    updateViewControl();
    setToolbarStyle();
    setTextBgColor();
    if (m_scrollbar)
        m_scrollbar->setUserInteractionEnabled(n != 3);
    m_webView->scrollView()->setScrollEnabled(!errorView());
    setAttributionLayout(0);
    if (!m_pageTransitionLoading)
        shouldShowAttribution();
}

void Reader::setItemLoading(const ItemPtr& item)
{
    m_itemLoading = item;
    m_controlsNeedUpdate = true;
}

void Reader::setIsLoadingRemotely(bool remote)
{
    m_isLoadingRemotely = remote;
    if (remote)
        networkActivityBegan(kNetworkActivityKey);
    else
        networkActivityEnded(kNetworkActivityKey);
    OfflineQueue::mainQueue()->setSuspended(remote && m_viewTypeLoading == 2);
}

// ---- opening --------------------------------------------------------------------------------------------------

bool Reader::showWithItem(const ItemPtr& item, bool animated, const std::optional<QVariantMap>& context, int forceView)
{
    if (!item)
        return false;
    if (context)
        m_pendingContextForOpen = context;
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
    if (item->isVideo() == 1)
        type = 3;
    else if (forceView != 0)
        type = forceView;
    else if (getDefault(QStringLiteral("autoOpenBestView")).toBool())
        type = item->isArticle() != 0 ? 1 : 2;
    else
        type = getDefault(QStringLiteral("selectedViewType")).toInt();
    if (type < 1 || type > 3)
        type = 1;
    // On tablets a video plays in the overlay over the current screen, in a second reader.
    if (isTablet() && type == 3 && !viewIsVisible() && !m_presentingContainer && showVideoOverlay(item))
        return true;
    m_selectedViewType = type;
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
        m_pendingContextForOpen = context;
    if (isStoreOrAffiliateLink(Url(url.toString(QUrl::FullyEncoded)))) {
        ui::Application::sharedApplication().openURL(url);
        return false;
    }
    if (viewIsVisible()) {
        loadURL(url);
        return true;
    }
    m_itemWaitingToAppear.reset();
    m_URLWaitingToAppear = url;
    presentSelf(animated);
    return true;
}

void Reader::presentSelf(bool animated)
{
    // Still on its way out (an item opened before the leaving animation ended): a presentation now would be
    // refused, or undone as the leaving ends.
    if (m_closing || viewIsClosing()) {
        m_presentWhenGone = animated;
        return;
    }
    auto self = sharedSelf();
    auto app = AppDelegateServices::shared();
    if (isTablet()) {
        setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
        showModalFullscreen(true);
        return;
    }
    if (auto* nav = app->navigationController())
        nav->pushViewController(self, animated);
}

void Reader::loadRequest(const UrlRequest& request, bool goForward, bool isForm)
{
    loadURL(request.url(), isForm ? std::optional<UrlRequest>(request) : std::nullopt, goForward ? 1 : -1);
}

void Reader::loadURL(const QUrl& url)
{
    loadURL(url, std::nullopt, 0);
}

void Reader::loadURL(const QUrl& url, const std::optional<UrlRequest>& request, int direction)
{
    m_loading->loadURL(url, request, direction);
}

void Reader::loadItem(const ItemPtr& item)
{
    m_loading->loadItem(item);
}

void Reader::showLearnAboutOfflineView()
{
    // The help page is a web-app page: the list's host opens it.
    if (s_showPage)
        s_showPage(QStringLiteral("content/help/offline-download.html"), {}, {});
}

void Reader::showSubscriptions()
{
    const QString host = m_URLloaded.host();
    if (host.isEmpty() || !s_showPage)
        return;
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    const auto whenClosed = [weak] {
        if (auto self = readersupport::locked<Reader>(weak))
            self->performReappearCallbacks();
    };
    const QVariantMap loginTemplate = Subscriptions::currentSubscriptions()->templateForHost(host);
    if (loginTemplate.isEmpty()) {
        s_showPage(QStringLiteral("subscriptions-mobile.html"), {}, whenClosed);
        return;
    }
    s_showPage(QStringLiteral("subscriptions-login-mobile.html"),
               {{QStringLiteral("host"), loginTemplate.value(QStringLiteral("host"))},
                {QStringLiteral("hostName"), loginTemplate.value(QStringLiteral("name"))},
                {QStringLiteral("userLabel"), loginTemplate.value(QStringLiteral("userLabel"))}},
               whenClosed);
}

void Reader::performReappearCallbacks()
{
    refresh(true);
}

void Reader::refresh(bool live)
{
    if (live)
        m_loading->setRefreshNextLiveText(m_selectedViewType == 1);
    const ItemPtr item = getItem() ? getItem() : m_itemLoaded;
    if (item) {
        // A forced refresh of an item in the list downloads the selected view again.
        if (live && item->status() == 0)
            OfflineQueue::mainQueue()->refreshItem(*item, m_selectedViewType);
        loadItem(item);
        return;
    }
    const QUrl url = addressShown();
    if (live && textOn() && !url.isEmpty()) {
        // The live article of a bare link is downloaded again.
        const QString folder = AssetManager::generalManager()->folderPathForTempURL(Url(url.toString(QUrl::FullyEncoded)));
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }
    if (!url.isEmpty())
        loadURL(url);
}

void Reader::switchToArticleView()
{
    switchView(1);
}

void Reader::switchToWebView()
{
    switchView(2);
}

void Reader::switchView(int viewType)
{
    if (m_selectedViewType == viewType)
        return;
    g_userSwitchedView = true;
    m_selectedViewType = viewType;
    setDefault(QStringLiteral("selectedViewType"), viewType);
    auto self = sharedSelf(); // kept until the reload
    performAfter(0.01, [self] {
        self->m_pendingUIContextForOpen = QStringLiteral("view_toggle");
        self->refresh(false);
    });
}

// ---- error page ---------------------------------------------------------------------------------------------

void Reader::setErrorView(const ui::ViewPtr& v)
{
    if (!v && errorView() && errorView()->superview().get() == m_webView.get())
        errorView()->removeFromSuperview();
    MGNViewController::setErrorView(v);
    m_loading->errorViewChanged(v);
}

// ---- page bridge --------------------------------------------------------------------------------------------

QString Reader::js(const QString& script)
{
    if (ui::WebView::isInsideEngineCallback() || !m_webView)
        return QString();
    return m_webView->stringByEvaluatingJavaScriptFromString(script);
}

void Reader::jsWithoutWaiting(const QString& script, std::function<void(const QString&)> done)
{
    if (!ui::WebView::isInsideEngineCallback() && m_webView)
        m_webView->evaluateJavaScript(script, std::move(done));
}

QString Reader::pageCall(const QString& function, const QVariantList& arguments)
{
    return readersupport::pageCall(function, arguments);
}

bool Reader::shouldStartLoadWithRequest(ui::WebView*, const UrlRequest& request, ui::WebViewNavigationType type)
{
    return m_commands->shouldStartLoadWithRequest(request, type);
}

void Reader::webViewDidReceiveMessage(ui::WebView*, const QString& message)
{
    m_commands->messageReceived(message);
}

void Reader::webViewDidStartLoad(ui::WebView*)
{
    m_loading->webViewDidStartLoad();
}

void Reader::webViewDidCommitLoad(ui::WebView*)
{
    m_loading->webViewDidCommitLoad();
}

void Reader::webViewDidFinishLoad(ui::WebView*)
{
    m_loading->webViewDidFinishLoad();
}

void Reader::didFailLoadWithError(ui::WebView*, const UrlError& error)
{
    m_loading->didFailLoadWithError(error);
}

void Reader::justLoadedWebView(ReaderWebView*)
{
    auto scroll = m_webView->scrollView();
    if (scroll->contentOffset().y >= zeroY() && !m_positions->pageBarWasOpen()) {
        scroll->setContentOffset(ui::Point(0, zeroY()), false);
        m_positions->setShouldHideTrayOnScroll(true);
    }
    if (m_selectedViewType >= 1 && m_selectedViewType <= 3 && !m_deallocing)
        commitOpenedAction();
    m_pendingUIContextForOpen.clear();
    m_pendingContextForOpen.reset();
}

void Reader::commitOpenedAction()
{
    static const char* names[] = {"", "opened_article", "opened_web", "opened_video"};
    const ItemPtr item = getItem();
    const QVariantMap data{
        {QStringLiteral("unique_id"), item && item->uniqueIdIfSet() && item->uniqueId() > 0 ? QVariant(item->uniqueId())
                                                                                             : QVariant(QString())},
        {QStringLiteral("item_id"), item && item->itemId() ? QVariant(*item->itemId()) : QVariant(QString())},
        {QStringLiteral("url"), m_URLloading.toString(QUrl::FullyEncoded)}};
    const QVariantMap context =
        m_pendingContextForOpen ? *m_pendingContextForOpen
                                : actionContext(m_pendingUIContextForOpen.isEmpty() ? std::nullopt
                                                                                    : std::optional<QString>(m_pendingUIContextForOpen));
    Action::action(QString::fromLatin1(names[m_selectedViewType]), data, context)->commitDelayedAction();
}

// ---- positions ------------------------------------------------------------------------------------------------

void Reader::shouldSavePosition()
{
    m_positions->shouldSavePosition();
}

void Reader::customStatusBarTouched()
{
    if (!viewIsVisible())
        return;
    m_webView->scrollView()->setContentOffset(ui::Point(0, -m_webView->scrollView()->contentInset().top), true);
}

// ---- full screen ----------------------------------------------------------------------------------------------

void Reader::setFullscreen(bool f, bool animated)
{
    if (m_textStylesView)
        return; // the styles panel holds the screen as it is
    m_fullscreen = f;
    if (m_viewTypeLoaded == 1 || m_viewTypeLoading == 1)
        js(QStringLiteral("article.changedFullscreen(%1);").arg(f ? QStringLiteral("true") : QStringLiteral("false")));
    if ((f && !viewIsVisible()) || !isViewLoaded() || !m_toolbar)
        return;
    auto scroll = m_webView->scrollView();
    if (m_pageBar)
        m_positions->setPageBarWasOpen(scroll->contentOffset().y < topOfContent());
    const double y0 = scroll->contentOffset().y;
    const double t0 = topOfContent();
    const auto animation = !animated ? ui::StatusBarAnimation::None
                                     : (isTablet() ? ui::StatusBarAnimation::Fade : ui::StatusBarAnimation::Slide);
    ui::Application& app = ui::Application::sharedApplication();
    if (s_statusBarHandler) {
        s_statusBarHandler(f, animation);
    } else {
        if (f && !m_fullscreenHidStatusBar) {
            m_statusBarHiddenBeforeFullscreen = app.isStatusBarHidden();
            m_fullscreenHidStatusBar = true;
        }
        if (f || m_fullscreenHidStatusBar)
            app.setStatusBarHidden(f || m_statusBarHiddenBeforeFullscreen, animation);
        if (!f)
            m_fullscreenHidStatusBar = false;
    }
    updateScrollInsets();
    const bool scrollAnimated = animated && !isTablet();
    if (!isTablet() && scroll->contentOffset().y < topOfContent() && !m_positions->pageBarWasOpen()) {
        scroll->setContentOffset(ui::Point(0, topOfContent()), scrollAnimated);
    } else if (y0 == t0) {
        scroll->setContentOffset(ui::Point(0, topOfContent()), scrollAnimated);
    } else if (!isTablet() && m_positions->pageBarWasOpen()) {
        scroll->setContentOffset(ui::Point(0, -scroll->contentInset().top), scrollAnimated);
    }
    auto toolbar = m_toolbar;
    auto root = view();
    auto move = [toolbar, root, f] {
        if (isTablet()) {
            toolbar->setAlpha(f ? 0 : 1);
            return;
        }
        const double shadow = toolbar->flatShadow() ? toolbar->flatShadow()->frame().height() : 0;
        ui::Rect frame = toolbar->frame();
        frame.origin = ui::Point(0, f ? root->bounds().height() + shadow : root->bounds().height() - frame.height());
        toolbar->setFrame(frame);
    };
    if (animated)
        ui::View::animate(0.3, move);
    else
        move();
}

// ---- the list, history ----------------------------------------------------------------------------------------

void Reader::readItemAgain(const QVariantMap& arguments, std::function<void(const ItemPtr&)> done)
{
    auto operation = std::make_shared<GetItemOperation>();
    operation->setArguments(arguments);
    operation->setCallback([done](const DataOperationPtr& op) {
        done(op->response().value(QStringLiteral("item")).value<ItemPtr>());
    });
    DataOperationQueue::mainQueue()->addOperation(operation);
}

void Reader::listWasRefreshed()
{
    if (!viewIsVisible() || m_closing)
        return;
    const ItemPtr item = getItem();
    QVariantMap arguments;
    if (item && item->uniqueId() > 0)
        arguments.insert(QStringLiteral("unique_id"), item->uniqueId());
    else if (item && item->itemId().value_or(0) > 0)
        arguments.insert(QStringLiteral("item_id"), *item->itemId());
    else if (!(m_URLloading.isEmpty() && m_URLloaded.isEmpty()))
        arguments.insert(QStringLiteral("url"), decodedText(addressShown()));
    else
        return;
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    readItemAgain(arguments, [weak](const ItemPtr& r) {
        auto self = readersupport::locked<Reader>(weak);
        if (!self)
            return;
        if (r && r->uniqueId() > 0) {
            if (self->m_itemLoading && self->m_itemLoading->uniqueId() == r->uniqueId()) {
                self->m_itemLoading = r;
                self->updateControls(true);
            }
            if (self->m_itemLoaded &&
                (self->m_itemLoaded->uniqueId() == r->uniqueId() ||
                 (self->m_itemLoaded->uniqueId() <= 0 && self->m_itemLoaded->givenURL() == r->givenURL()))) {
                self->m_itemLoaded = r;
                self->updateControls(true);
            }
            return;
        }
        if (auto shown = self->m_itemLoading ? self->m_itemLoading : self->m_itemLoaded)
            shown->setStatus(2);
        self->updateControls(true);
    });
}

void Reader::leftItem()
{
    const ItemPtr item = getItem();
    const QUrl url = addressShown();
    if (!item && url.isEmpty())
        return;
    const QVariantMap data{
        {QStringLiteral("unique_id"), item && item->uniqueId() > 0 ? QVariant(item->uniqueId()) : QVariant(QString())},
        {QStringLiteral("item_id"), item && item->itemId() ? QVariant(*item->itemId()) : QVariant(QString())},
        {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}};
    Action::action(QStringLiteral("left_item"), data, actionContext())->commitDelayedAction();
}

void Reader::goBack()
{
    if (m_history.isEmpty()) {
        leftItem();
        close();
        return;
    }
    const QVariantMap entry = m_history.last().toMap();
    UrlRequest request(entry.value(QStringLiteral("url")).toUrl());
    const bool post = entry.value(QStringLiteral("method")).toString().compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0;
    if (!post) {
        m_history.removeLast();
        m_selectedViewType = entry.value(QStringLiteral("viewType")).toInt();
        loadRequest(request, false, false);
        return;
    }
    // The page was the answer to a form: sending the form again is the user's choice, never silent.
    request.setHttpMethod(QStringLiteral("POST"));
    request.setHttpBody(entry.value(QStringLiteral("body")).toByteArray());
    if (const QString type = entry.value(QStringLiteral("contentType")).toString(); !type.isEmpty())
        request.setValue(type, QStringLiteral("Content-Type"));
    m_resendAlert = std::make_shared<ui::AlertView>(
        QStringLiteral("Send the Form Again?"),
        QStringLiteral("The page you are going back to is the answer to a form. Showing it again sends the form again."),
        nullptr, QStringLiteral("Cancel"), QStringList{QStringLiteral("Send Again")});
    const int send = m_resendAlert->firstOtherButtonIndex();
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    m_resendAlert->handler = [weak, send, request, entry](int index) {
        auto self = readersupport::locked<Reader>(weak);
        if (!self)
            return;
        if (!self->m_history.isEmpty())
            self->m_history.removeLast();
        if (index == send) {
            self->m_selectedViewType = entry.value(QStringLiteral("viewType")).toInt();
            self->loadRequest(request, false, true);
        }
    };
    m_resendAlert->show();
}

void Reader::close()
{
    if (m_closing)
        return;
    m_closing = true;
    if (m_presentingContainer) {
        m_presentingContainer->close();
        return;
    }
    if (isTablet()) {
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
    if (m_loaded && m_viewTypeLoaded == 3)
        js(QStringLiteral("player.kill()"));
    setLoaded(true);
    m_loading->clearWebView();
    networkActivityEnded(kNetworkActivityKey);
}

void Reader::longPressSaveLink(const QUrl& url, const QString& title)
{
    saveLink(url, title, QStringLiteral("long_press"));
}

void Reader::saveLink(const QUrl& url, const std::optional<QString>& title, const QString& uiContext)
{
    // The sheet has gone by then; the reader stays alive until the link is saved.
    auto self = sharedSelf();
    performAfter(0.35, [self, url, title, uiContext] {
        QVariantMap data{{QStringLiteral("url"), decodedText(url)}};
        if (title)
            data.insert(QStringLiteral("title"), *title);
        Action::action(QStringLiteral("add"), data, self->actionContext(uiContext))->commitAction();
        STWSharedDelegate::mainDelegate()->displayCompleted(QStringLiteral("Added to List"), QStringLiteral("+"));
        self->checkPublisherMessageAction(url, 1);
    });
}

void Reader::longPressOpenLink(const QUrl& url)
{
    m_pendingUIContextForOpen = QStringLiteral("long_press");
    loadRequest(UrlRequest(url), true, false);
}

// ---- screen ---------------------------------------------------------------------------------------------------

void Reader::viewWillAppear(bool animated)
{
    MGNViewController::viewWillAppear(animated);
    setViewIsVisible(true);
    if (m_fullscreen)
        setFullscreen(false, false);
    m_controlsNeedUpdate = true;
    updateControls();
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(true, false);
    addNotifications();
    if (m_itemWaitingToAppear) {
        loadItem(m_itemWaitingToAppear);
    } else if (!m_URLWaitingToAppear.isEmpty()) {
        const QUrl url = m_URLWaitingToAppear;
        m_URLWaitingToAppear.clear();
        loadURL(url);
    }
    if (!errorView() && !presentedViewController()) {
        m_webView->scrollView()->setContentOffset(ui::Point(0, zeroY()), false);
        m_positions->setShouldHideTrayOnScroll(true);
    }
    if (isTablet() && m_toolbar) {
        ui::Rect f = m_toolbar->frame();
        f.origin.y = statusBarSpace();
        m_toolbar->setFrame(f);
    }
    if (m_scrollbar) {
        m_scrollbar->setHidden(!scrollbarWanted() || m_isPaging);
        ui::Rect f = m_scrollbar->frame();
        f.origin.x = m_webView->frame().width() - f.width() + 1;
        m_scrollbar->setFrame(f);
    }
    if (m_horizontalGesture)
        m_horizontalGesture->setEnabled(getDefault(QStringLiteral("pageFlipping")).toBool());
}

void Reader::viewDidAppear(bool animated)
{
    MGNViewController::viewDidAppear(animated);
    handOverSharingRoot(true);
}

void Reader::viewWillDisappear(bool animated)
{
    shouldSavePosition();
    closeOpenSheet(false);
    ui::Screen::main().setIdleTimerDisabled(false);
    MGNViewController::viewWillDisappear(animated);
    // A sheet leaves the list in view behind it on tablets, so the list never disappeared: it hears its appearance
    // here, as the sheet goes.
    if (const auto list = listBehindSheet())
        list->viewWillAppear(animated);
}

std::shared_ptr<ui::ViewController> Reader::listBehindSheet()
{
    // The style of what was presented: the reader, or the navigation controller around it.
    const ui::ViewController* presented = this;
    while (presented->parentViewController())
        presented = presented->parentViewController();
    const ui::ModalPresentationStyle style = presented->modalPresentationStyle();
    if (!isTablet()
        || (style != ui::ModalPresentationStyle::PageSheet && style != ui::ModalPresentationStyle::FormSheet))
        return nullptr;
    return readersupport::listHost();
}

void Reader::viewDidDisappear(bool animated)
{
    MGNViewController::viewDidDisappear(animated);
    handOverSharingRoot(false);
    removeNotifications();
    auto* nav = navigationController();
    const bool inStack = nav && std::any_of(nav->viewControllers().begin(), nav->viewControllers().end(),
                                            [this](const auto& c) { return c.get() == this; });
    if (!presentedViewController() && !inStack) {
        m_history.clear();
        stopPlayer();
    }
    if (const auto list = listBehindSheet())
        list->viewDidAppear(animated);
    m_closing = false;
    if (const std::optional<bool> again = std::exchange(m_presentWhenGone, std::nullopt)) {
        // The leaving ends after this returns (the presenter or the navigation stack lets go then).
        dispatchMain([weak = weakSelf(), animated = *again] {
            auto self = readersupport::locked<Reader>(weak);
            if (self && !self->viewIsVisible())
                self->presentSelf(animated);
        });
    }
}

void Reader::addActiveViewNotifications()
{
    MGNViewController::addActiveViewNotifications();
    auto& center = NotificationCenter::defaultCenter();
    auto on = [weak = weakSelf()](void (Reader::*handler)()) {
        return onMainThread(weak, [handler](Reader& reader, const QVariantMap&) { (reader.*handler)(); });
    };
    center.addObserver(this, QStringLiteral("customStatusBarTouched"), nullptr, on(&Reader::customStatusBarTouched));
    center.addObserver(this, QStringLiteral("listNeedsRefresh"), nullptr, on(&Reader::listWasRefreshed));
    center.addObserver(this, QStringLiteral("itemExtendedUpdated"), nullptr, on(&Reader::listWasRefreshed));
    // A status bar that comes or goes (hidden, shown, or taller during a call) moves the content.
    center.addObserver(this, UIApplicationDidChangeStatusBarFrameNotification, nullptr, on(&Reader::updateScrollInsets));
}

void Reader::removeActiveViewNotifications()
{
    MGNViewController::removeActiveViewNotifications();
    auto& center = NotificationCenter::defaultCenter();
    for (const QString& name : {QStringLiteral("customStatusBarTouched"), QStringLiteral("listNeedsRefresh"),
                                QStringLiteral("itemExtendedUpdated"), UIApplicationDidChangeStatusBarFrameNotification})
        center.removeObserver(this, name);
}

void Reader::willRotateAction()
{
    closeTextStyles();
    if (m_selectedViewType == 1)
        jsWithoutWaiting(QStringLiteral("article.setPageMode(false)"));
}

void Reader::didRotateAction(int deviceOrientation, bool viewOrientationChanged)
{
    MGNViewController::didRotateAction(deviceOrientation, viewOrientationChanged);
    if (!isViewLoaded())
        return;
    if (m_attribution)
        m_attribution->updateAttributionSize();
    if (viewOrientationChanged) {
        updateMaxViewHeight();
        loadMedia();
    }
}

void Reader::addNotifications()
{
    if (m_notificationsAdded)
        return;
    m_notificationsAdded = true;
    auto& center = NotificationCenter::defaultCenter();
    const auto weak = weakSelf();
    center.addObserver(this, QString::fromLatin1(kItemIsDoneNotification), nullptr,
                       onMainThread(weak, [](Reader& r, const QVariantMap& info) { r.m_loading->queueItemIsDone(info); }));
    center.addObserver(this, QString::fromLatin1(kTextURLIsDoneNotification), nullptr,
                       onMainThread(weak, [](Reader& r, const QVariantMap& info) { r.m_loading->textURLIsDone(info); }));
    center.addObserver(this, QString::fromLatin1(kOfflineWasCancelledNotification), nullptr,
                       onMainThread(weak, [](Reader& r, const QVariantMap&) { r.m_loading->offlineWasCancelled(); }));
    const auto savePosition = [](Reader& r, const QVariantMap&) { r.m_positions->savePosition(); };
    center.addObserver(this, UIApplicationWillResignActiveNotification, nullptr, onMainThread(weak, savePosition));
    center.addObserver(this, UIApplicationWillTerminateNotification, nullptr, onMainThread(weak, savePosition));
    center.addObserver(this, QString::fromLatin1(kImageInfoFetchedNotification), nullptr,
                       onMainThread(weak, [](Reader& r, const QVariantMap& info) { r.imageInfoFetched(info); }));
}

void Reader::removeNotifications()
{
    m_notificationsAdded = false;
    auto& center = NotificationCenter::defaultCenter();
    for (const QString& name : {QString::fromLatin1(kItemIsDoneNotification), QString::fromLatin1(kTextURLIsDoneNotification),
                                QString::fromLatin1(kOfflineWasCancelledNotification),
                                UIApplicationWillResignActiveNotification, UIApplicationWillTerminateNotification,
                                QString::fromLatin1(kImageInfoFetchedNotification)})
        center.removeObserver(this, name);
}

int Reader::contextStyle() const
{
    return getDefault(QStringLiteral("textStyle")).toInt() == 1 ? 1 : 0;
}

QVariantMap Reader::customActionContext() const
{
    QVariantMap context{{QStringLiteral("cxt_view"), QStringLiteral("reader")},
                        {QStringLiteral("cxt_reader_view"), m_selectedViewType},
                        {QStringLiteral("cxt_fullscreen"), m_fullscreen ? QStringLiteral("1") : QStringLiteral("0")}};
    if (!m_loaded || !m_webView)
        return context;
    auto scroll = m_webView->scrollView();
    if (m_selectedViewType == 1 || m_selectedViewType == 2) {
        const double H = scroll->contentSize().height;
        if (H > 0) {
            const double y = std::max(0.0, scroll->contentOffset().y);
            const double V = m_webView->frame().height() - scroll->contentInset().bottom;
            context.insert(QStringLiteral("cxt_top"), std::max(0.0, y / H * 100));
            context.insert(QStringLiteral("cxt_bottom"), std::min(100.0, (y + V) / H * 100));
        }
    }
    QString url;
    const QUrl page = m_webView->request().url();
    if (page.isValid() && !page.isEmpty() && page.scheme() != QLatin1String("file") &&
        page.scheme() != ui::ConfinedFileScheme::scheme() && page.scheme() != QLatin1String("about")) {
        url = decodedText(page);
    } else if (m_itemLoaded && m_itemLoaded->resolvedId().value_or(0) > 0 && m_itemLoaded->url().isValid()) {
        url = decoded(m_itemLoaded->url());
    } else if (!m_URLloaded.isEmpty()) {
        url = decodedText(m_URLloaded);
    }
    if (!url.isEmpty())
        context.insert(QStringLiteral("cxt_url"), url);
    return context;
}
