#include "reader/Reader.h"

#include "reader/MGNHorizontalGestureRecognizer.h"
#include "reader/MGNTextStylesView.h"
#include "offline/ImageCache.h"
#include "reader/ModalVideoPlayerController.h"

#include "reader/ReaderPositions.h"
#include "reader/ReaderSavedPage.h"
#include "reader/ReaderSupport.h"
#include "reader/Scrollbar.h"

#include "data/DataOperationQueue.h"
#include "data/list/GetAssetDomainsOperation.h"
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
#include "offline/AppAsset.h"
#include "offline/AssetManager.h"
#include "offline/OfflineQueue.h"
#include "platform/app/Application.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/services/Pasteboard.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Screen.h"
#include "platform/web/ConfinedFileScheme.h"
#include "screens/ColorAdditions.h"
#include "screens/ErrorView.h"
#include "screens/MGNNavigationController.h"
#include "screens/MGNToast.h"

#include <QCoreApplication>
#include <QDir>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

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
bool g_pageTransitionLoading = false;

const QString kPageNotAvailable = QStringLiteral("Page Not Available");
const QString kCouldNotFind = QStringLiteral("We could not find the specified page.");
// The network-activity key of the reader's own remote loads.
const QString kNetworkActivityKey = QStringLiteral("reader");

QString templateName()
{
    return isTablet() ? QStringLiteral("article-mobile-tablet.html") : QStringLiteral("article-mobile.html");
}

// The web-app folder holding the templates.
QString templatesFolder()
{
    const QString article = AppAsset::localPathForLiteral(QStringLiteral("article-mobile.html"));
    return article.isEmpty() ? QString() : QFileInfo(article).absolutePath();
}

bool copyAllowed(const Item& item)
{
    if (item.status() == 0)
        return true;
    const bool anyView = item.offlineText() == 1 || item.offlineWeb() == 1;
    return anyView && item.shares() && !item.shares()->isEmpty();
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

Reader::~Reader()
{
    m_deallocing = true;
    NotificationCenter::defaultCenter().removeObserver(this);
    m_savedPage.drop();
    if (m_webView)
        m_webView->setDelegate(nullptr);
}

void Reader::load()
{
    MGNViewController::load();
    m_webView = std::make_shared<ReaderWebView>(ui::Rect());
    m_webView->setDelegate(std::static_pointer_cast<Reader>(ui::Responder::shared_from_this()));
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

void Reader::updateMaxViewHeight()
{
    if (m_viewTypeLoading == 1 || m_selectedViewType == 1)
        js(QStringLiteral("article.updateMaxViewHeight(%1);").arg(literal(QString::number(m_webView->frame().height(), 'f', 6))));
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
    const double width = isTablet() ? 30 : 15;
    return m_webView->frame().width() - width + 1;
}

// ---- load state -----------------------------------------------------------------------------------------------

Reader::ItemPtr Reader::getItem() const
{
    if (m_itemLoading)
        return m_itemLoading;
    return m_loaded ? m_itemLoaded : nullptr;
}

void Reader::setLoaded(bool loaded, bool clear)
{
    if (m_loaded && !loaded)
        shouldSavePosition();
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
        m_uniqueIdWaitingForText.reset();
        m_URLloading.clear();
        m_pendingLiveTextViewPath.clear();
        setIsLoadingRemotely(false);
        m_refreshNextLiveText = false;
        m_pageBarWasOpen = false;
        setIsPaging(false);
    } else if (clear) {
        m_URLloaded.clear();
        m_itemLoaded.reset();
        m_itemLoading.reset();
        m_messageAttributes.clear();
        m_uniqueIdWaitingForText.reset();
    }
}

void Reader::setViewTypeLoading(int n)
{
    m_viewTypeLoading = n;
    ++m_loadGeneration;
    if (n != 0) {
        // A page turn's freeze belongs to the page being left.
        if (m_frozenView) {
            m_frozenView->removeFromSuperview();
            m_frozenView.reset();
        }
        if (m_selectedViewType != 1 && m_fullscreen)
            setFullscreen(false, true);
        setLoaded(false);
        m_templateLoaded = false;
        if (n != 2)
            m_savedPage.drop();
        aboutToLoad();
        updateControls();
        if (isTablet()) {
            m_webView->setOpaque(n != 1);
            m_webView->setBackgroundColor(n == 1 ? ui::Color::clear() : MGNColor::r(85, 87, 90));
        }
        m_keepTryingToScroll = n == 2;
    }
    updateViewControl();
    setToolbarStyle();
    setTextBgColor();
    if (m_scrollbar)
        m_scrollbar->setUserInteractionEnabled(n != 3);
    m_webView->scrollView()->setScrollEnabled(!errorView());
    setAttributionLayout(0);
    if (!g_pageTransitionLoading)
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
    auto self = std::static_pointer_cast<Reader>(ui::Responder::shared_from_this());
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

void Reader::prepareLoad(const QUrl& url, int direction)
{
    if (direction == 1 && !m_URLloaded.isEmpty()) {
        UrlRequest back(m_URLloaded);
        m_history.append(QVariantMap{{QStringLiteral("url"), m_URLloaded},
                                     {QStringLiteral("method"), m_lastRequestMethod},
                                     {QStringLiteral("body"), m_lastRequestBody},
                                     {QStringLiteral("contentType"), m_lastRequestContentType},
                                     {QStringLiteral("viewType"), m_viewTypeLoaded}});
    }
    leftItem();
    if (m_fullscreen)
        setFullscreen(false, true);
    g_pageTransitionLoading = direction != 0;
    m_URLloading = url;
    setViewTypeLoading(m_selectedViewType);
    g_pageTransitionLoading = false;
}

void Reader::loadURL(const QUrl& url, const std::optional<UrlRequest>& request, int direction)
{
    const QString text = url.isValid() ? decodedText(url) : QString();
    if (text.isEmpty()) {
        leftItem();
        showErrorGoBack();
        return;
    }
    m_controlsNeedUpdate = true;
    auto prepared = std::make_shared<bool>(false);
    m_latestLookup = text;
    ++m_itemRequest; // an item being read for opening is no longer wanted
    auto operation = std::make_shared<GetItemOperation>();
    operation->arguments().insert(QStringLiteral("url"), text);
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    operation->setCallback([weak, text, url, request, direction, prepared](const DataOperationPtr& op) {
        auto self = readersupport::locked<Reader>(weak);
        if (!self)
            return;
        const ItemPtr found = op->response().value(QStringLiteral("item")).value<ItemPtr>();
        self->lookupStep(text, url, request, direction, found, *prepared);
        *prepared = true;
    });
    DataOperationQueue::mainQueue()->addOperation(operation);
    if (m_fullscreen)
        setFullscreen(false, true);
    if (AppDelegateServices::shared()->connected() && direction == 1) {
        prepareLoad(url, direction);
        *prepared = true;
    }
    if (direction == 1)
        checkPublisherMessageAction(url, 0);
}

void Reader::lookupStep(const QString& decodedUrl, const QUrl& url, const std::optional<UrlRequest>& request,
                        int direction, const ItemPtr& found, bool prepared)
{
    if (decodedUrl != m_latestLookup)
        return; // a newer link replaced this one
    if (!found && !AppDelegateServices::shared()->connected() && !prepared && direction == 1) {
        auto sheet = std::make_shared<ui::ActionSheet>(
            QStringLiteral("You are offline and cannot open this link."), nullptr, QStringLiteral("Cancel"), QString(),
            QStringList{QStringLiteral("Save Link to Stowly"), QStringLiteral("Share"), QStringLiteral("Copy")});
        const int first = sheet->firstOtherButtonIndex();
        std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
        sheet->handler = [weak, url, first](int index) {
            auto self = readersupport::locked<Reader>(weak);
            if (!self)
                return;
            if (index == first) {
                self->saveLink(url, std::nullopt, QStringLiteral("link_menu_offline"));
            } else if (index == first + 1) {
                self->share(QString(), url, QString());
            } else if (index == first + 2) {
                Pasteboard::generalPasteboard().setString(url.toString(QUrl::FullyEncoded));
            }
        };
        sheet->showInView(view().get());
        m_openActionSheet = sheet;
        m_selectedViewType = m_viewTypeLoaded;
        return;
    }
    if (!prepared)
        prepareLoad(url, direction);
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    auto finish = [weak, found, url, request] {
        auto self = readersupport::locked<Reader>(weak);
        if (!self)
            return;
        // The list's row, just read: it opens as it is, with or without a server id (an item without one would
        // only come back here).
        if (found)
            self->openItem(found);
        else if (self->m_selectedViewType == 1)
            self->loadLiveTextView(url);
        else
            self->loadLiveWebView(url, request);
    };
    if (direction != 0 && viewIsVisible())
        animateNext(finish, direction == 1);
    else
        finish();
}

void Reader::showErrorGoBack()
{
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    showError(kPageNotAvailable, kCouldNotFind, QStringLiteral("Go Back"), [weak] {
        if (auto self = readersupport::locked<Reader>(weak))
            self->goBack();
    });
}

void Reader::loadItem(const ItemPtr& given)
{
    const ItemPtr item = given; // the argument may be one of the fields changed below
    if (!viewIsVisible()) {
        m_itemWaitingToAppear = item;
        m_URLWaitingToAppear.clear();
        return;
    }
    if (!item || !isSaveableURL(item->givenURL())) {
        showErrorGoBack();
        return;
    }
    if (!item->itemId() || *item->itemId() == 0) {
        loadURL(item->givenURL().toQUrl());
        return;
    }
    // The item opens in the state its list row holds now: the copy handed in may be older than a download
    // that ended since (a copy saying "not saved" would send the reader to the site for a view it has).
    m_latestLookup.clear(); // a link looked up before this is no longer wanted
    const int request = ++m_itemRequest;
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    readItemAgain(QVariantMap{{QStringLiteral("unique_id"), item->uniqueId()}},
                  [weak, request, item](const ItemPtr& current) {
                      auto self = readersupport::locked<Reader>(weak);
                      if (!self || self->m_itemRequest != request)
                          return;
                      self->openItem(current && current->uniqueId() == item->uniqueId() ? current : item);
                  });
}

void Reader::openItem(const ItemPtr& item)
{
    if (!viewIsVisible()) {
        m_itemWaitingToAppear = item;
        m_URLWaitingToAppear.clear();
        return;
    }
    setItemLoading(item);
    m_URLloading = item->givenURL().toQUrl();
    m_itemWaitingToAppear.reset();
    const bool allowed = copyAllowed(*item);
    const bool text = item->offlineText() == 1;
    const bool web = item->offlineWeb() == 1;
    if (AppDelegateServices::shared()->connected()) {
        switch (m_selectedViewType) {
        case 3:
            loadLiveVideoView(item);
            return;
        case 1:
            if (m_refreshNextLiveText || !allowed)
                loadLiveTextView(item->givenURL().toQUrl());
            else if (text)
                loadOfflineTextView(item);
            else
                fetchAndLoadOfflineTextView(item);
            return;
        default:
            if (web && allowed)
                loadOfflineWebView(item);
            else
                loadLiveWebView(item->givenURL().toQUrl(), std::nullopt);
            return;
        }
    }
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    auto learn = [weak] {
        if (auto self = readersupport::locked<Reader>(weak))
            self->showLearnAboutOfflineView();
    };
    if (m_selectedViewType == 1 && text && allowed) {
        loadOfflineTextView(item);
    } else if (m_selectedViewType != 1 && web && allowed) {
        loadOfflineWebView(item);
    } else if (!g_userSwitchedView && web && allowed) {
        m_selectedViewType = 2;
        loadOfflineWebView(item);
    } else if (!g_userSwitchedView && text && allowed) {
        m_selectedViewType = 1;
        loadOfflineTextView(item);
    } else if (!allowed) {
        showError(QStringLiteral("Page not available"),
                  QStringLiteral("Pages from your read archive can not be viewed offline.<br><br>To view this page "
                                 "offline you must re-add it to your list."),
                  QStringLiteral("Learn How"), learn);
    } else if (g_userSwitchedView && m_selectedViewType == 1) {
        showError(QStringLiteral("Article View Not Available"),
                  QStringLiteral("You are not connected to the internet and the Article View has not been downloaded "
                                 "for offline viewing.") +
                      (downloadsTextView() ? QString()
                                           : QStringLiteral("<br><br>Note: You do not have the app set to automatically "
                                                            "download the Article View.")),
                  QStringLiteral("Learn How to Download"), learn);
        g_userSwitchedView = false;
    } else if (g_userSwitchedView) {
        showError(QStringLiteral("The web view is not available"),
                  QStringLiteral("You are not connected to the internet and the web view has not been downloaded for "
                                 "offline viewing.") +
                      (downloadsWebViewOnly() ? QString()
                                              : QStringLiteral("<br><br>Note: You do not have Stowly set to "
                                                               "automatically download the web view.")),
                  QStringLiteral("Learn How to Download"), learn);
        g_userSwitchedView = false;
    } else {
        showError(kPageNotAvailable,
                  QStringLiteral("You are not connected to the internet and this page has not been downloaded for "
                                 "offline viewing."),
                  QStringLiteral("Learn How to Download"), learn);
    }
}

void Reader::loadTemplate()
{
    const QString name = m_viewTypeLoading == 3 ? QStringLiteral("content/video.html") : templateName();
    const QString path = AppAsset::localPathForLiteral(name);
    m_webView->loadRequest(UrlRequest(QUrl::fromLocalFile(path)));
}

void Reader::loadLiveWebView(const QUrl& url, const std::optional<UrlRequest>& request)
{
    setViewTypeLoading(2);
    setIsLoadingRemotely(true);
    UrlRequest r;
    if (request) {
        r = *request;
    } else {
        r = UrlRequest(unhashbang(Url(url.toString(QUrl::FullyEncoded))).toQUrl());
        r.setValue(redirectLink(Url(url.toString(QUrl::FullyEncoded))), QStringLiteral("Referer"));
    }
    m_lastRequestMethod = r.httpMethod();
    m_lastRequestBody = r.httpBody();
    m_lastRequestContentType = r.valueForHTTPHeaderField(QStringLiteral("Content-Type"));
    m_webView->loadRequest(r);
}

void Reader::loadOfflineWebView(const ItemPtr& item)
{
    setViewTypeLoading(2);
    // The page loads once its item's asset domains are known, unless another load has begun meanwhile.
    const int generation = m_loadGeneration;
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    m_savedPage.serve(item, [weak, generation](const QUrl& page) {
        auto self = readersupport::locked<Reader>(weak);
        if (!self || self->m_loadGeneration != generation || self->m_viewTypeLoading != 2)
            return;
        self->m_lastRequestMethod = QStringLiteral("GET");
        self->m_lastRequestBody.clear();
        self->m_lastRequestContentType.clear();
        self->m_webView->loadRequest(UrlRequest(page));
    });
}

void Reader::loadLiveVideoView(const ItemPtr&)
{
    setViewTypeLoading(3);
    loadTemplate();
}

void Reader::loadOfflineTextView(const ItemPtr&)
{
    setViewTypeLoading(1);
    loadTemplate();
}

void Reader::fetchAndLoadOfflineTextView(const ItemPtr& item)
{
    const bool alreadyWaiting = m_uniqueIdWaitingForText && *m_uniqueIdWaitingForText == item->uniqueId();
    m_uniqueIdWaitingForText = item->uniqueId();
    setIsLoadingRemotely(true);
    setViewTypeLoading(1);
    m_uniqueIdWaitingForText = item->uniqueId();
    if (!alreadyWaiting) {
        OfflineQueue::mainQueue()->refreshItem(*item, 1, true);
        return;
    }
    if (OfflineQueue::mainQueue()->downloaderForView(1, item->uniqueId()))
        return;
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    showError(QStringLiteral("Uh Oh"),
              QStringLiteral("There was a problem loading this page.<br><br>Quite honestly, the error that occured "
                             "shouldn't even be possible. Lucky you!"),
              QStringLiteral("Try Again"), [weak] {
                  if (auto self = readersupport::locked<Reader>(weak)) {
                      self->m_uniqueIdWaitingForText.reset();
                      self->m_pendingUIContextForOpen = QStringLiteral("error_try_again");
                      self->refresh(true);
                  }
              });
}

void Reader::loadLiveTextView(const QUrl& url)
{
    const QString folder = AssetManager::generalManager()->folderPathForTempURL(Url(url.toString(QUrl::FullyEncoded)));
    setViewTypeLoading(1);
    if (!folder.isEmpty() && QFileInfo(folder + QStringLiteral("/text.html")).isFile()) {
        m_pendingLiveTextViewPath = folder;
        loadTemplate();
        return;
    }
    m_URLWaitingForText = url;
    setIsLoadingRemotely(true);
    OfflineQueue::mainQueue()->downloadTextURL(Url(url.toString(QUrl::FullyEncoded)), m_refreshNextLiveText);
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
        m_refreshNextLiveText = m_selectedViewType == 1;
    const ItemPtr item = getItem() ? getItem() : m_itemLoaded;
    if (item) {
        // A forced refresh of an item in the list downloads the selected view again.
        if (live && item->status() == 0)
            OfflineQueue::mainQueue()->refreshItem(*item, m_selectedViewType);
        loadItem(item);
        return;
    }
    const QUrl url = !m_URLloading.isEmpty() ? m_URLloading : m_URLloaded;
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
    auto self = std::static_pointer_cast<Reader>(ui::Responder::shared_from_this()); // kept until the reload
    performAfter(0.01, [self] {
        self->m_pendingUIContextForOpen = QStringLiteral("view_toggle");
        self->refresh(false);
    });
}

// ---- error page ---------------------------------------------------------------------------------------------

std::shared_ptr<ErrorView> Reader::showError(const QString& title, const QString& description, const QString& button,
                                             std::function<void()> callback)
{
    if (!isViewLoaded())
        view();
    // Line breaks of the fixed texts; the page shows every text as text.
    QString text = description;
    text.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
    // Night on the dark article theme, and always in the video view, whose page and toolbar (style 7) are black
    // whatever the theme: the day look's dark title would not show there.
    const bool night = m_selectedViewType != 2 && m_toolbar && (m_toolbar->style() == 2 || m_toolbar->style() == 7);
    auto page = mgn::showError(*m_webView, title, text, button, night, std::move(callback));
    setErrorView(page);
    return page;
}

void Reader::setErrorView(const ui::ViewPtr& v)
{
    if (!v && errorView() && errorView()->superview().get() == m_webView.get())
        errorView()->removeFromSuperview();
    MGNViewController::setErrorView(v);
    if (v) {
        loadingCompleted();
        openTrayAnimated(false);
        repositionErrorView();
    }
    m_webView->scrollView()->setScrollEnabled(!v);
}

void Reader::repositionErrorView()
{
    auto v = errorView();
    if (!v)
        return;
    openTrayAnimated(false);
    const ui::EdgeInsets inset = m_webView->scrollView()->contentInset();
    v->setFrame(ui::Rect(0, inset.top, m_webView->frame().width(),
                         m_webView->frame().height() - inset.top - inset.bottom));
}

void Reader::dismissError()
{
    setErrorView(nullptr);
}

void Reader::openTrayAnimated(bool animated)
{
    if (isTablet() || !viewIsVisible())
        return;
    auto scroll = m_webView->scrollView();
    if (scroll->contentOffset().y > -topPadding())
        scroll->setContentOffset(ui::Point(0, -topPadding()), animated);
}

// ---- page bridge --------------------------------------------------------------------------------------------

QString Reader::pageCall(const QString& function, const QVariantList& arguments)
{
    // One JSON array, written in one step: no value is ever read as part of the script around it.
    const QByteArray json = QJsonDocument(QJsonArray::fromVariantList(arguments)).toJson(QJsonDocument::Compact);
    return function + QLatin1Char('(') + QString::fromUtf8(json.mid(1, json.size() - 2)) + QStringLiteral(");");
}

QString Reader::js(const QString& script)
{
    if (ui::WebView::isInsideEngineCallback() || !m_webView)
        return QString();
    return m_webView->stringByEvaluatingJavaScriptFromString(script);
}

bool Reader::isOurTemplate(const QUrl& pageUrl) const
{
    if (!pageUrl.isLocalFile())
        return false;
    const QString folder = templatesFolder();
    if (folder.isEmpty())
        return false;
    const QString path = QFileInfo(pageUrl.toLocalFile()).absoluteFilePath();
    return path.startsWith(folder + QLatin1Char('/'));
}

bool Reader::shouldStartLoadWithRequest(ui::WebView*, const UrlRequest& request, ui::WebViewNavigationType type)
{
    if (m_ignoreLinks) {
        m_ignoreLinks = false;
        return false;
    }
    const QUrl url = request.url();
    if (!url.isValid() || url.isRelative())
        return false;
    if (url.scheme().compare(QLatin1String("ismgn"), Qt::CaseInsensitive) == 0) {
        // A command counts only when a script of a template's own main frame sends it while a template shows:
        // never from a link the user taps, a frame inside the page, or a web page. The template is the document
        // the current load committed: not the page being left while the template loads (it holds the frame until
        // the template commits), nor the template of an earlier load, whose commands are dropped even when they
        // are taken up after the next load began.
        const ui::WebView::Document document = m_webView->committedDocument();
        const bool fromTemplate = m_viewTypeLoading != 2 && type == ui::WebViewNavigationType::Other &&
                                  m_webView->navigationIsInMainFrame() && m_webView->isOwnDocument(document) &&
                                  isOurTemplate(document.url);
        if (fromTemplate) {
            const QString decoded = QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).toUtf8());
            std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
            dispatchMain([weak, decoded, document] {
                auto self = readersupport::locked<Reader>(weak);
                if (self && self->m_webView && self->m_webView->isOwnDocument(document))
                    self->handleCommand(decoded.toUpper(), decoded);
            });
        }
        return false;
    }
    bool allow = false;
    linkRules(request, type, &allow);
    return allow;
}

bool Reader::handleCommand(const QString& upper, const QString& decoded)
{
    const QString body = decoded.mid(decoded.indexOf(QLatin1Char(':')) + 1);
    const bool carriesUrl = body.contains(QLatin1String("|_stw_|"));
    const QStringList parts = body.split(carriesUrl ? QStringLiteral("|_stw_|") : QStringLiteral("||"));
    const QString word = parts.value(0).toUpper();
    const int count = int(parts.size());
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    auto self = [weak] { return readersupport::locked<Reader>(weak); };

    if (word == QLatin1String("WEB") && count == 1) {
        m_selectedViewType = 2;
        m_pendingUIContextForOpen = QStringLiteral("link_switch_view");
        refresh(false);
    } else if (word == QLatin1String("ERROR") && count == 1) {
        showErrorGoBack();
    } else if (word == QLatin1String("READY")) {
        loadingCompleted();
        if (count == 2) {
            m_messageAttributes = parts[1];
            m_messageURLloaded = m_URLloaded;
            m_messageItemloaded = getItem();
        }
    } else if ((word == QLatin1String("FORCEBROWSER") || word == QLatin1String("FORCEWEB") ||
                word == QLatin1String("FORCEARTICLE")) && carriesUrl && count == 2) {
        const Url target = URLWithStringEncode(parts[1]);
        if (!target.isValid())
            return false;
        if (word == QLatin1String("FORCEBROWSER")) {
            ui::Application::sharedApplication().openURL(target.toQUrl());
        } else {
            if (word == QLatin1String("FORCEARTICLE")) {
                m_refreshNextLiveText = true;
                m_selectedViewType = 1;
            } else {
                m_selectedViewType = 2;
            }
            loadRequest(UrlRequest(target.toQUrl()), true, false);
        }
    } else if (word == QLatin1String("PMV") && count == 1) {
        if (!m_messageAttributes.isEmpty()) {
            const ItemPtr item = getItem();
            QVariantMap data{{QStringLiteral("stwa"), m_messageAttributes},
                             {QStringLiteral("url"), (!m_URLloading.isEmpty() ? m_URLloading : m_URLloaded)
                                                         .toString(QUrl::FullyEncoded)}};
            const qint64 unique = item && item->uniqueIdIfSet() ? item->uniqueId() : 0;
            const qint64 itemId = item ? item->itemId().value_or(0) : 0;
            Action::action(QStringLiteral("pmv"), unique, itemId, data, actionContext())->commitDelayedAction();
        }
    } else if (word == QLatin1String("LOGIN") && count == 1) {
        showSubscriptions();
    } else if (word == QLatin1String("FREEZE") && count == 1) {
        freeze();
        js(QStringLiteral("article.didFreeze()"));
    } else if (word == QLatin1String("UNFREEZE") && count == 1) {
        unfreeze();
    } else if (word == QLatin1String("PAGINATION") && count == 2) {
        setIsPaging(parts[1].trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || parts[1].trimmed() == QLatin1String("1"));
    } else if (word == QLatin1String("PAGETOREALTOP") && count == 1) {
        m_webView->scrollView()->setContentOffset(ui::Point(0, zeroY()), false);
        js(QStringLiteral("article.didPageToRealTop()"));
        setIsPaging(true);
    } else if (word == QLatin1String("TOAST") && count == 2) {
        MGNToast::currentToast()->displayMessage(parts[1], view().get());
    } else if (word == QLatin1String("TOGGLEFULLSCREEN") && upper == QLatin1String("ISMGN:TOGGLEFULLSCREEN")) {
        setFullscreen(!m_fullscreen, false);
    } else if (word == QLatin1String("VIDEOLOADERROR") && count == 1) {
        showError(QStringLiteral("Could not play"), QStringLiteral("Sorry, we could not load the specified video."),
                  QStringLiteral("Try Again"), [self] {
                      if (auto reader = self()) {
                          reader->m_pendingUIContextForOpen = QStringLiteral("error_try_again");
                          reader->refresh(true);
                      }
                  });
    } else if (word == QLatin1String("IMG") && count == 2) {
        bool ok = false;
        const int imageId = parts[1].toInt(&ok);
        if (!ok)
            return false;
        openImageViewer(imageId);
    } else if (word == QLatin1String("LINKIMG") && count == 3) {
        // The link as the article wrote it: a relative one belongs to the article's address, not the template's.
        const QUrl base = !m_URLloading.isEmpty() ? m_URLloading : m_URLloaded;
        const Url resolved = URLWithStringEncode(parts[2].trimmed(), Url(base.toString(QUrl::FullyEncoded)));
        const QUrl link(resolved.absoluteString());
        if (!resolved.isValid() || (link.scheme() != QLatin1String("http") && link.scheme() != QLatin1String("https")))
            return false;
        auto sheet = std::make_shared<ui::ActionSheet>(link.toString(QUrl::FullyEncoded), nullptr, QStringLiteral("Cancel"), QString(),
                                                       QStringList{QStringLiteral("Open Link"), QStringLiteral("View Image")});
        const int first = sheet->firstOtherButtonIndex();
        const int imageId = parts[1].toInt();
        sheet->handler = [self, link, first, imageId](int index) {
            if (auto reader = self(); reader && index == first)
                reader->loadRequest(UrlRequest(link), true, false);
            else if (auto reader = self(); reader && index == first + 1)
                reader->openImageViewer(imageId);
        };
        sheet->showInView(view().get());
        m_openActionSheet = sheet;
    } else {
        return false;
    }
    return true;
}

void Reader::linkRules(const UrlRequest& request, ui::WebViewNavigationType type, bool* allow)
{
    using T = ui::WebViewNavigationType;
    const QUrl url = request.url();
    *allow = false;
    if (type != T::FormSubmitted && isStoreOrAffiliateLink(Url(url.toString(QUrl::FullyEncoded)))) {
        ui::Application::sharedApplication().openURL(url);
        std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
        dispatchMain([weak] {
            if (auto self = readersupport::locked<Reader>(weak))
                self->goBack();
        });
        return;
    }
    if (type == T::LinkClicked) {
        if (m_webView->isDecidingNavigation()) { // the link's title needs the page's scripts
            m_webView->deferNavigationDecision();
            return;
        }
        const QVariantMap link = getTitleOfLink(url);
        const QUrl target(link.value(QStringLiteral("url")).toString());
        UrlRequest followed = request;
        followed.setUrl(target.isValid() ? target : url);
        const QUrl shown = m_URLloaded;
        if (followed.url().host() == shown.host() && followed.url().path() == shown.path() &&
            followed.url().hasFragment() && followed.url().fragment() != shown.fragment()) {
            js(QStringLiteral("window.location.hash=%1").arg(literal(followed.url().fragment())));
            *allow = true;
            return;
        }
        m_pendingUIContextForOpen = QStringLiteral("link");
        loadRequest(followed, true, false);
        return;
    }
    if (type == T::FormSubmitted) {
        // A form whose body only the engine can read (a chosen file) goes as the engine sends it: allowed now,
        // since a navigation allowed later is issued again from its request.
        if (request.httpMethod().compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0 &&
            request.valueForHTTPHeaderField(QStringLiteral("Content-Type")).isEmpty()) {
            m_pendingUIContextForOpen = QStringLiteral("form");
            *allow = true;
            return;
        }
        if (m_webView->isDecidingNavigation()) { // the form's target needs the page's scripts
            m_webView->deferNavigationDecision();
            return;
        }
        m_pendingUIContextForOpen = QStringLiteral("form");
        if (const auto rebased = getLinkOfForm(request)) {
            // The reader sends the form itself: the engine's own submission is refused, so it leaves once.
            loadRequest(*rebased, true, true);
            return;
        }
        *allow = true;
        return;
    }
    // Only the app's own templates are local pages: no page navigates the reader to another local file.
    if (url.isLocalFile() && !isOurTemplate(url))
        return;
    m_pendingUIContextForOpen = QStringLiteral("link");
    *allow = true;
}

void Reader::webViewDidStartLoad(ui::WebView*)
{
    m_webView->setPageHidden(false);
    updateControls();
}

void Reader::webViewDidFinishLoad(ui::WebView*)
{
    const QUrl page = m_webView->request().url();
    if (page.scheme() == QLatin1String("about"))
        return; // the blank page between two loads
    if (m_viewTypeLoading == 1 && !m_loaded && !m_templateLoaded && isOurTemplate(page)) {
        m_templateLoaded = true;
        QString path = m_pendingLiveTextViewPath;
        if (path.isEmpty()) {
            const ItemPtr item = getItem();
            path = item ? AssetManager::generalManager()->pathForText(item->uniqueId()) : QString();
        }
        updateMaxViewHeight();
        js(pageCall(QStringLiteral("article.load"),
                    {path, getDefault(QStringLiteral("fontSize")).toInt(),
                     getDefault(QStringLiteral("fontType")).toInt(), getDefault(QStringLiteral("textAlign")).toInt(),
                     getDefault(QStringLiteral("textStyle")).toInt(), ui::Screen::main().scale(), isTablet() ? 1 : 0}));
        js(QStringLiteral("article.changedFullscreen(%1);").arg(m_fullscreen ? QStringLiteral("true") : QStringLiteral("false")));
    }
    js(QStringLiteral("document.body.style.webkitTouchCallout='none';"));
    if (m_viewTypeLoading == 1)
        return; // the template tells when its layout is done
    if (m_webView->isPageHidden()) {
        std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
        const int generation = m_loadGeneration;
        performAfter(0.15, [weak, generation] {
            auto self = readersupport::locked<Reader>(weak);
            if (self && self->m_loadGeneration == generation)
                self->loadingCompleted();
        });
    } else {
        loadingCompleted();
    }
}

void Reader::didFailLoadWithError(ui::WebView*, const UrlError& error)
{
    if (error.code == UrlError::Cancelled || error.code == UrlError::FileDoesNotExist)
        return;
    if (error.code == ui::WebKitErrorFrameLoadInterrupted) {
        loadingCompleted();
        return;
    }
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    auto page = showError(QStringLiteral("Error while loading page"),
                          error.text.isEmpty() ? UrlError::descriptionForCode(error.code) : error.text,
                          QStringLiteral("Dismiss"), [weak] {
                              if (auto self = readersupport::locked<Reader>(weak)) {
                                  self->dismissError();
                                  self->m_webView->setPageHidden(false);
                              }
                          });
    if (page)
        page->setAlpha(0.8);
    loadingCompleted();
    // The card is the failure's one report: the engine's own error page stays hidden under it (the next load
    // shows the page again).
    m_webView->setPageHidden(true);
}

void Reader::justLoadedWebView(ReaderWebView*)
{
    auto scroll = m_webView->scrollView();
    if (scroll->contentOffset().y >= zeroY() && !m_pageBarWasOpen) {
        scroll->setContentOffset(ui::Point(0, zeroY()), false);
        m_shouldHideTrayOnScroll = true;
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

void Reader::aboutToLoad()
{
    if (g_pageTransitionLoading)
        return;
    m_webView->setScalesPageToFit(m_viewTypeLoading == 2);
    g_userSwitchedView = false;
    if (errorView())
        dismissError();
    if (m_pageBar) {
        auto scroll = m_webView->scrollView();
        m_pageBarWasOpen = scroll->contentOffset().y < topOfContent();
        if (!m_pageBarWasOpen) {
            scroll->setContentOffset(ui::Point(0, topOfContent()), false);
            m_shouldHideTrayOnScroll = true;
        }
    }
    clearWebView();
    // The article template lays out in the engine's animation frames, which a hidden page does not get: an
    // article load keeps its page shown (blanked by clearWebView).
    if (isTablet() && m_viewTypeLoading != 1)
        m_webView->setPageHidden(true);
}

void Reader::clearWebView()
{
    m_webView->stopLoading();
    js(QStringLiteral("document.body.style.visibility='hidden';document.body.style.display='none';"
                      "document.body.style.height='100px;';document.body.style.background='#5b6366';"));
    if (m_viewTypeLoaded == 2) // not a load of the reader's own: no opening action for the blank page
        m_webView->MGNWebView::loadRequest(UrlRequest(QUrl(QStringLiteral("about:blank"))));
}

void Reader::loadingCompleted()
{
    if (!m_loaded) {
        setLoaded(true);
        m_webView->setPageHidden(false);
        scrollToSavedPosition();
        loadMedia();
        if (m_viewTypeLoaded == 3) {
            const ItemPtr item = m_itemLoaded;
            const QString videos = jsonString(item ? QVariant(item->videos()) : QVariant(QVariantMap()));
            js(pageCall(QStringLiteral("player.loadVideos"), {videos, false, videoHeight(item)}));
            // The screen stays on while a video view is shown.
            ui::Screen::main().setIdleTimerDisabled(true);
        }
    }
    if (m_keepTryingToScroll)
        scrollToSavedPosition();
    updateControls();
}

double Reader::videoHeight(const ItemPtr& item) const
{
    // On tablets a video under friends' shares fills what the header leaves of the view; elsewhere the page
    // sizes the player itself (0).
    if (!isTablet() || !item || !item->shares() || item->shares()->isEmpty())
        return 0;
    const double header = m_attribution ? m_attribution->frame().height() : 0;
    return std::max(0.0, m_webView->frame().height() - header);
}

// ---- positions ------------------------------------------------------------------------------------------------

void Reader::shouldSavePosition()
{
    if (!m_itemLoaded || m_URLloaded.isEmpty())
        return;
    if (m_URLloaded == m_URLloading && m_viewTypeLoading == m_viewTypeLoaded)
        return;
    savePosition();
}

void Reader::savePosition()
{
    // Only a shown page of the loaded item is measured, and the position goes to that item (a load that
    // replaces it has not made its own item the shown one yet). The error page is no position.
    if (!m_loaded || !m_itemLoaded || errorView())
        return;
    if (m_viewTypeLoaded == 1)
        saveTextPosition(m_itemLoaded);
    else
        saveWebPosition(m_itemLoaded);
}

void Reader::saveTextPosition(const ItemPtr& item)
{
    js(QStringLiteral("article.saveScroll()"));
    const auto m = readerpos::parseArticleMeasure(js(QStringLiteral("article.getPosition()")));
    if (m)
        saveMeasuredPosition(item, 1, m->documentHeight, m->windowHeight, m->offset, m->node, 1, m->page);
}

void Reader::saveWebPosition(const ItemPtr& item)
{
    const auto m = readerpos::parseWebMeasure(js(readerpos::webMeasureScript()));
    if (m)
        saveMeasuredPosition(item, 2, m->documentHeight, m->windowHeight, m->offset, int(m->offset), 0, 1);
}

// A position near the top resets an earlier one to the top and is not saved where there was none; an article
// position without a node is at the top.
void Reader::saveMeasuredPosition(const ItemPtr& item, int view, double documentHeight, double windowHeight,
                                  double offset, int node, int section, int page)
{
    std::optional<double> percent = readerpos::percent(documentHeight, windowHeight, offset);
    if (!percent)
        return;
    if (view == 1 && node == 0)
        percent = 0.0;
    if (offset < readerpos::kTopThreshold) {
        if (!item->position(view))
            return;
        node = 0;
        percent = 0.0;
    }
    savePositionRecord(item, QVariantMap{{QStringLiteral("view"), QString::number(view)},
                                         {QStringLiteral("section"), section},
                                         {QStringLiteral("page"), page},
                                         {QStringLiteral("node_index"), node},
                                         {QStringLiteral("percent"), *percent}});
}

void Reader::savePositionRecord(const ItemPtr& item, QVariantMap record)
{
    if (!item || !item->uniqueIdIfSet())
        return;
    record.insert(QStringLiteral("item_id"), item->itemId().value_or(0));
    record.insert(QStringLiteral("unique_id"), item->uniqueId());
    record.insert(QStringLiteral("time_updated"), QDateTime::currentSecsSinceEpoch());
    QVariantMap positions = item->positions();
    positions.insert(record.value(QStringLiteral("view")).toString(), record);
    item->setPositions(positions);
    Action::action(QStringLiteral("scrolled"), record, QVariantMap())->commitActionOnItem(item.get());
}

void Reader::scrollToSavedPosition()
{
    if (!m_itemLoaded)
        return;
    const QVariantMap position = m_itemLoaded->positions().value(QString::number(m_viewTypeLoaded)).toMap();
    if (position.isEmpty())
        return;
    if (m_viewTypeLoaded == 1) {
        js(QStringLiteral("article.scrollToNodeIndex(%1, %2, %3)")
               .arg(position.value(QStringLiteral("section")).toInt())
               .arg(position.value(QStringLiteral("page")).toInt())
               .arg(position.value(QStringLiteral("node_index")).toInt()));
        return;
    }
    const double percent = position.value(QStringLiteral("percent")).toDouble();
    if (m_keepTryingToScroll && std::floor(percent) >= 2)
        scrollToPercentOfWebView(percent);
}

void Reader::scrollToPercentOfWebView(double percent)
{
    js(readerpos::restoreScript(percent));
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
        m_pageBarWasOpen = scroll->contentOffset().y < topOfContent();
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
    if (!isTablet() && scroll->contentOffset().y < topOfContent() && !m_pageBarWasOpen) {
        scroll->setContentOffset(ui::Point(0, topOfContent()), scrollAnimated);
    } else if (y0 == t0) {
        scroll->setContentOffset(ui::Point(0, topOfContent()), scrollAnimated);
    } else if (!isTablet() && m_pageBarWasOpen) {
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

// ---- link helpers ---------------------------------------------------------------------------------------------

QVariantMap Reader::getTitleOfLink(const QUrl& url)
{
    const QString absolute = url.toString(QUrl::FullyEncoded);
    const QString answer = js(QStringLiteral(
        "(function (u) {"
        " var href = '', hits = [], links = document.getElementsByTagName('a');"
        " for (var i = 0; i < links.length; i++) {"
        "  var a = links[i];"
        "  if (a.href !== u) continue;"
        "  href = a.getAttribute('href') || '';"
        "  var t = a.getAttribute('title') || '';"
        "  if (t.length <= 1) t = a.innerHTML.replace(/<(?!\\/?(a|p|br|h[1-4])\\b)[^>]*>/gi, '').replace(/[\\n\\r\\t]/g, ' ');"
        "  if (t.length > 1) hits.push(t);"
        " }"
        " var title = hits.length ? hits[0] : '';"
        " for (var j = 1; j < hits.length; j++) if (hits[j] !== hits[0]) { title = ''; break; }"
        " return href + 'SPLITTHEURLHERE' + title;"
        "})(%1)").arg(literal(absolute)));
    const QStringList parts = answer.split(QStringLiteral("SPLITTHEURLHERE"));
    if (parts.size() >= 2) {
        const QString title = parts[1];
        const bool local = url.isLocalFile() || url.scheme() == ui::ConfinedFileScheme::scheme();
        if (local && !parts[0].isEmpty()) {
            const QUrl base = !m_URLloading.isEmpty() ? m_URLloading : m_URLloaded;
            const Url resolved = URLWithStringEncode(parts[0], Url(base.toString(QUrl::FullyEncoded)));
            if (resolved.isValid())
                return QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("url"), resolved.absoluteString()}};
        }
        return QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("url"), absolute}};
    }
    return QVariantMap{{QStringLiteral("title"), QString()}, {QStringLiteral("url"), absolute}};
}

std::optional<UrlRequest> Reader::getLinkOfForm(const UrlRequest& request)
{
    // The request is what the user's form sends: its method, body and encoding, the pressed button's name and
    // value included.
    const bool post = request.httpMethod().compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0;
    UrlRequest sent = request;
    if (!post) {
        sent.setHttpMethod(QStringLiteral("GET"));
        sent.setHttpBody(QByteArray());
    }
    const QUrl pageUrl = m_webView->request().url();
    if (pageUrl.scheme() == QLatin1String("http") || pageUrl.scheme() == QLatin1String("https"))
        return sent;
    // A saved page's form names its target relative to the page's file: it goes to the site, resolved against
    // the page's real address. The page tells the actions its forms and buttons name.
    const QString answer = js(QStringLiteral(
        "(function () { var out = [], forms = document.forms;"
        " for (var i = 0; i < forms.length; i++) { var f = forms[i]; if (f.getAttribute('target')) continue;"
        "  out.push(f.getAttribute('action') || '');"
        "  var buttons = f.querySelectorAll('[formaction]');"
        "  for (var j = 0; j < buttons.length; j++) out.push(buttons[j].getAttribute('formaction')); }"
        " return JSON.stringify(out); })()"));
    const QUrl target = request.url().adjusted(post ? QUrl::None : QUrl::RemoveQuery);
    const Url page(pageUrl.toString(QUrl::FullyEncoded));
    const QUrl baseUrl = !m_URLloading.isEmpty() ? m_URLloading : m_URLloaded;
    const Url base(baseUrl.toString(QUrl::FullyEncoded));
    for (const QVariant& entry : jsonValue(answer.toUtf8()).toList()) {
        const QString action = entry.toString();
        const Url resolved = URLWithStringEncode(action, page);
        if (!resolved.isValid() ||
            QUrl(resolved.absoluteString()).adjusted(post ? QUrl::None : QUrl::RemoveQuery) != target)
            continue;
        const Url real = URLWithStringEncode(action, base);
        QUrl rebased(real.absoluteString());
        if (!post)
            rebased.setQuery(request.url().query(QUrl::FullyEncoded), QUrl::StrictMode);
        if (!real.isValid() || !rebased.isValid())
            continue;
        sent.setUrl(rebased);
        return sent;
    }
    return std::nullopt;
}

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
        arguments.insert(QStringLiteral("url"), decodedText(!m_URLloading.isEmpty() ? m_URLloading : m_URLloaded));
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

void Reader::queueItemIsDone(const QVariantMap& info)
{
    if (!m_uniqueIdWaitingForText || !m_itemLoading || m_itemLoading->uniqueId() != *m_uniqueIdWaitingForText)
        return;
    const qint64 unique = info.value(QStringLiteral("unique_id")).toLongLong();
    if (unique != *m_uniqueIdWaitingForText || info.value(QStringLiteral("type")).toInt() == 2)
        return;
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    // Saved, or a download again that failed beside a copy saved before: the article opens from the store.
    if (info.value(QStringLiteral("success")).toBool() ||
        info.value(QStringLiteral("status")).toInt() == OfflineQueue::StatusSaved) {
        readItemAgain(QVariantMap{{QStringLiteral("unique_id"), unique}}, [weak, unique](const ItemPtr& item) {
            auto self = readersupport::locked<Reader>(weak);
            if (self && item && self->m_itemLoading && self->m_itemLoading->uniqueId() == unique)
                self->loadItem(item);
        });
        return;
    }
    m_uniqueIdWaitingForText.reset();
    QString message = info.value(QStringLiteral("errorMessage")).toString();
    if (message.isEmpty()) {
        const QString domain = m_itemLoading->domain();
        message = QStringLiteral("Could not reach %1.").arg(domain.isEmpty() ? QStringLiteral("page") : domain);
    }
    showError(QStringLiteral("Could not download an article view."), message, QStringLiteral("Try Again"), [weak] {
        if (auto self = readersupport::locked<Reader>(weak)) {
            self->m_pendingUIContextForOpen = QStringLiteral("error_try_again");
            self->refresh(false);
        }
    });
}

void Reader::textURLIsDone(const QVariantMap& info)
{
    if (m_URLWaitingForText.isEmpty() || m_URLloading != m_URLWaitingForText)
        return;
    if (QUrl(info.value(QStringLiteral("url")).toString()) != m_URLWaitingForText &&
        info.value(QStringLiteral("url")).toString() != m_URLWaitingForText.toString(QUrl::FullyEncoded))
        return;
    if (info.value(QStringLiteral("success")).toBool()) {
        loadURL(m_URLloading);
        return;
    }
    QString message = info.value(QStringLiteral("errorMessage")).toString();
    if (message.isEmpty()) {
        const QString host = m_URLWaitingForText.host();
        message = QStringLiteral("Could not reach %1.").arg(host.isEmpty() ? QStringLiteral("page") : host);
    }
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    showError(QStringLiteral("Could not open article view."), message, QStringLiteral("Try Again"), [weak] {
        if (auto self = readersupport::locked<Reader>(weak)) {
            self->m_pendingUIContextForOpen = QStringLiteral("error_try_again");
            self->refresh(false);
        }
    });
}

void Reader::offlineWasCancelled()
{
    if (!m_URLWaitingForText.isEmpty()) {
        refresh(true);
        return;
    }
    if (m_uniqueIdWaitingForText) {
        m_uniqueIdWaitingForText.reset();
        const ItemPtr item = m_itemLoading;
        std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
        performAfter(0.1, [weak, item] {
            if (auto self = readersupport::locked<Reader>(weak))
                self->loadItem(item);
        });
    }
}

void Reader::leftItem()
{
    const ItemPtr item = getItem();
    const QUrl url = !m_URLloading.isEmpty() ? m_URLloading : m_URLloaded;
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
    clearWebView();
    networkActivityEnded(kNetworkActivityKey);
}

void Reader::longPressSaveLink(const QUrl& url, const QString& title)
{
    saveLink(url, title, QStringLiteral("long_press"));
}

void Reader::saveLink(const QUrl& url, const std::optional<QString>& title, const QString& uiContext)
{
    // The sheet has gone by then; the reader stays alive until the link is saved.
    auto self = std::static_pointer_cast<Reader>(ui::Responder::shared_from_this());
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
        m_shouldHideTrayOnScroll = true;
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
}

void Reader::viewWillDisappear(bool animated)
{
    shouldSavePosition();
    if (m_openActionSheet && m_openActionSheet->isVisible())
        m_openActionSheet->dismissWithClickedButtonIndex(m_openActionSheet->cancelButtonIndex(), false);
    m_openActionSheet.reset();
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
}

void Reader::addActiveViewNotifications()
{
    MGNViewController::addActiveViewNotifications();
    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    auto on = [weak](void (Reader::*handler)()) {
        return [weak, handler](const Notification&) {
            dispatchMain([weak, handler] {
                if (auto self = readersupport::locked<Reader>(weak))
                    ((*self).*handler)();
            });
        };
    };
    center.addObserver(this, QStringLiteral("customStatusBarTouched"), nullptr, on(&Reader::customStatusBarTouched));
    center.addObserver(this, QStringLiteral("listNeedsRefresh"), nullptr, on(&Reader::listWasRefreshed));
    center.addObserver(this, QStringLiteral("itemExtendedUpdated"), nullptr, on(&Reader::listWasRefreshed));
}

void Reader::removeActiveViewNotifications()
{
    MGNViewController::removeActiveViewNotifications();
    auto& center = NotificationCenter::defaultCenter();
    for (const char* name : {"customStatusBarTouched", "listNeedsRefresh", "itemExtendedUpdated"})
        center.removeObserver(this, QLatin1String(name));
}

void Reader::addNotifications()
{
    if (m_notificationsAdded)
        return;
    m_notificationsAdded = true;
    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    // The offline queue posts from its own threads: the reader hears it on the main thread.
    auto withInfo = [weak](void (Reader::*handler)(const QVariantMap&)) {
        return [weak, handler](const Notification& n) {
            const QVariantMap info = n.userInfo;
            dispatchMain([weak, handler, info] {
                if (auto self = readersupport::locked<Reader>(weak))
                    ((*self).*handler)(info);
            });
        };
    };
    auto plain = [weak](void (Reader::*handler)()) {
        return [weak, handler](const Notification&) {
            dispatchMain([weak, handler] {
                if (auto self = readersupport::locked<Reader>(weak))
                    ((*self).*handler)();
            });
        };
    };
    center.addObserver(this, QString::fromLatin1(kItemIsDoneNotification), nullptr, withInfo(&Reader::queueItemIsDone));
    center.addObserver(this, QString::fromLatin1(kTextURLIsDoneNotification), nullptr, withInfo(&Reader::textURLIsDone));
    center.addObserver(this, QString::fromLatin1(kOfflineWasCancelledNotification), nullptr,
                       plain(&Reader::offlineWasCancelled));
    center.addObserver(this, UIApplicationWillResignActiveNotification, nullptr, plain(&Reader::savePosition));
    center.addObserver(this, UIApplicationWillTerminateNotification, nullptr, plain(&Reader::savePosition));
    center.addObserver(this, QString::fromLatin1(kImageInfoFetchedNotification), nullptr,
                       withInfo(&Reader::imageInfoFetched));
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
