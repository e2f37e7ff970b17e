#include "reader/ReaderLoading.h"

#include "reader/Reader.h"
#include "reader/ReaderActions.h"
#include "reader/ReaderCommands.h"
#include "reader/ReaderControls.h"
#include "reader/ReaderFastScroll.h"
#include "reader/ReaderHeader.h"
#include "reader/ReaderHistory.h"
#include "reader/ReaderLayout.h"
#include "reader/ReaderLoad.h"
#include "reader/ReaderMedia.h"
#include "reader/ReaderPaging.h"
#include "reader/ReaderPositionKeeper.h"
#include "reader/ReaderSavedPage.h"
#include "reader/ReaderStyles.h"
#include "reader/ReaderSupport.h"
#include "reader/ReaderWebView.h"

#include "data/DataOperationQueue.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/NetworkActivity.h"
#include "data/extras/UrlAdditions.h"
#include "data/extras/UrlHelpers.h"
#include "data/list/Action.h"
#include "data/list/GetItemOperation.h"
#include "data/services/AppDelegateServices.h"
#include "offline/AppAsset.h"
#include "offline/AssetManager.h"
#include "offline/OfflineQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/net/UrlConnection.h"
#include "platform/services/Pasteboard.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Screen.h"
#include "screens/ColorAdditions.h"
#include "screens/ErrorView.h"
#include "screens/MGNToolbar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

using readersupport::decodedText;
using readersupport::isTablet;
using readersupport::pageCall;

namespace {

// The network-activity key of the reader's own remote loads.
const QString kNetworkActivityKey = QStringLiteral("reader");

const QString kPageNotAvailable = QStringLiteral("Page Not Available");
const QString kNoTouchCallout = QStringLiteral("document.body.style.webkitTouchCallout='none';");
const QString kCouldNotFind = QStringLiteral("We could not find the specified page.");

QString templateName()
{
    return isTablet() ? QStringLiteral("article-mobile-tablet.html") : QStringLiteral("article-mobile.html");
}

// The download's own error message, else that the place it came from could not be reached.
QString downloadFailure(const QVariantMap& info, const QString& place)
{
    const QString message = info.value(QStringLiteral("errorMessage")).toString();
    if (!message.isEmpty())
        return message;
    return QStringLiteral("Could not reach %1.").arg(place.isEmpty() ? QStringLiteral("page") : place);
}

// The article file the template shows for `path`: a saved article's file, or a folder's "text.html" (a live
// article's download); a path that is not absolute names none.
QString articleFile(const QString& path)
{
    QString file = path;
    if (file.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
        file = QUrl(file).toLocalFile();
    if (file.isEmpty() || !QDir::isAbsolutePath(file))
        return QString();
    if (!file.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) && !file.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive)) {
        while (file.endsWith(QLatin1Char('/')))
            file.chop(1);
        file += QStringLiteral("/text.html");
    }
    return file;
}

// The article file's text as the page would read it: UTF-8 unless a byte order mark says UTF-16, the mark
// dropped and invalid bytes replaced. Null when the file cannot be read.
QString readArticleFile(const QString& file)
{
    QFile in(file);
    if (file.isEmpty() || !in.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return QString();
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    if (bytes.startsWith("\xFE\xFF"))
        encoding = QStringConverter::Utf16BE;
    else if (bytes.startsWith("\xFF\xFE"))
        encoding = QStringConverter::Utf16LE;
    QStringDecoder decoder(encoding);
    QString text = decoder.decode(bytes);
    if (text.isNull())
        text = QStringLiteral(""); // an empty file is read, not missing
    return text;
}

bool copyAllowed(const Item& item)
{
    if (item.status() == 0)
        return true;
    const bool anyView = item.offlineText() == 1 || item.offlineWeb() == 1;
    return anyView && item.shares() && !item.shares()->isEmpty();
}

} // namespace

struct ReaderLoading::Private {
    // The reader's load: the one under way, else the one whose page shows.
    std::shared_ptr<ReaderLoad> load = std::make_shared<ReaderLoad>();
    ReaderSavedPage savedPage;
    bool pageTransitionLoading = false;
    // The request the page shown was asked with, for its history entry.
    ReaderLoad::Request shownRequest;
    // What opens once the screen shows.
    ItemPtr itemWaitingToAppear;
    QUrl urlWaitingToAppear;
    // The context of the next opening action.
    QString pendingUIContextForOpen;
    std::optional<QVariantMap> pendingContextForOpen;
    // The number of the last start handed to a template (the page keeps it in `window.articleHandedOver`).
    int handOvers = 0;
};

OperationQueue& ReaderLoading::articleFileQueue()
{
    static OperationQueue* queue = [] {
        auto* q = new OperationQueue; // lives as long as the process
        q->setName(QStringLiteral("reader article files"));
        return q;
    }();
    return *queue;
}

ReaderLoading::ReaderLoading(Reader& reader) : m_reader(reader), d(std::make_unique<Private>()) {}

ReaderLoading::~ReaderLoading() = default;

std::shared_ptr<ReaderLoad> ReaderLoading::beginLoad()
{
    d->load = d->load->next();
    return d->load;
}

bool ReaderLoading::isCurrent(const std::shared_ptr<ReaderLoad>& load) const
{
    return load && load == d->load;
}

// ---- what is loading --------------------------------------------------------------------------------------------

int ReaderLoading::viewTypeLoading() const
{
    return d->load->viewType();
}

ReaderLoading::ItemPtr ReaderLoading::itemLoading() const
{
    return d->load->item();
}

QUrl ReaderLoading::URLloading() const
{
    return d->load->url();
}

bool ReaderLoading::isLoadingRemotely() const
{
    return d->load->remote();
}

void ReaderLoading::setIsLoadingRemotely(bool remote)
{
    d->load->setRemote(remote);
    if (remote)
        networkActivityBegan(kNetworkActivityKey);
    else
        networkActivityEnded(kNetworkActivityKey);
    OfflineQueue::mainQueue()->setSuspended(remote && viewTypeLoading() == 2);
}

bool ReaderLoading::pageTransitionLoading() const
{
    return d->pageTransitionLoading;
}

QUrl ReaderLoading::savedPageBase() const
{
    return d->savedPage.base();
}

void ReaderLoading::setItemLoading(const ItemPtr& item)
{
    d->load->setItem(item);
    m_reader.controls().setNeedsUpdate();
}

void ReaderLoading::setViewTypeLoading(int n)
{
    Reader& r = m_reader;
    d->load->startView(n);
    const auto web = r.webView();
    if (n != 0) {
        r.paging().dropFreeze(); // a page turn's freeze belongs to the page being left
        if (r.selectedViewType() != 1 && r.fullscreen())
            r.setFullscreen(false, true);
        r.setLoaded(false);
        // The template must load again; a saved page goes unless the web view (which serves its own) loads.
        if (n != 2)
            d->savedPage.drop();
        aboutToLoad();
        r.controls().updateControls();
        if (isTablet()) {
            web->setOpaque(n != 1);
            web->setBackgroundColor(n == 1 ? ui::Color::clear() : MGNColor::r(85, 87, 90));
        }
        r.positions().setKeepTryingToScroll(n == 2);
    }
    r.controls().updateViewControl();
    r.styles().setToolbarStyle();
    r.styles().setTextBgColor();
    r.fastScroll().setTakesTouches(n != 3);
    web->scrollView()->setScrollEnabled(!r.errorView());
    r.header().setAttributionLayout(0);
    if (!d->pageTransitionLoading)
        r.header().shouldShowAttribution();
}

// ---- opening ------------------------------------------------------------------------------------------------------

void ReaderLoading::loadWhenShown(const ItemPtr& item)
{
    d->itemWaitingToAppear = item;
    d->urlWaitingToAppear.clear();
}

void ReaderLoading::loadWhenShown(const QUrl& url)
{
    d->itemWaitingToAppear.reset();
    d->urlWaitingToAppear = url;
}

void ReaderLoading::screenAppears()
{
    if (d->itemWaitingToAppear) {
        loadItem(d->itemWaitingToAppear);
    } else if (!d->urlWaitingToAppear.isEmpty()) {
        loadURL(std::exchange(d->urlWaitingToAppear, QUrl()), std::nullopt, 0);
    }
}

void ReaderLoading::setRefreshNextLiveText(bool refresh)
{
    d->load->setRefreshLiveText(refresh);
}

void ReaderLoading::setPendingUIContextForOpen(const QString& context)
{
    d->pendingUIContextForOpen = context;
}

void ReaderLoading::setPendingContextForOpen(const QVariantMap& context)
{
    d->pendingContextForOpen = context;
}

void ReaderLoading::prepareLoad(const QUrl& url, int direction)
{
    Reader& r = m_reader;
    if (direction == 1 && !r.URLloaded().isEmpty()) {
        r.linkHistory().push(r.URLloaded(), d->shownRequest.method, d->shownRequest.body, d->shownRequest.contentType,
                             r.viewTypeLoaded());
    }
    r.linkHistory().leftItem();
    if (r.fullscreen())
        r.setFullscreen(false, true);
    d->pageTransitionLoading = direction != 0;
    d->load->setUrl(url);
    setViewTypeLoading(r.selectedViewType());
    d->pageTransitionLoading = false;
}

void ReaderLoading::loadURL(const QUrl& url, const std::optional<UrlRequest>& request, int direction)
{
    Reader& r = m_reader;
    const QString text = url.isValid() ? decodedText(url) : QString();
    if (text.isEmpty()) {
        r.linkHistory().leftItem();
        showErrorGoBack();
        return;
    }
    r.controls().setNeedsUpdate();
    const std::shared_ptr<ReaderLoad> load = beginLoad();
    auto prepared = std::make_shared<bool>(false);
    auto operation = std::make_shared<GetItemOperation>();
    operation->arguments().insert(QStringLiteral("url"), text);
    operation->setCallback([weak = r.weakSelf(), weakLoad = std::weak_ptr<ReaderLoad>(load), url, request, direction,
                            prepared](const DataOperationPtr& op) {
        auto self = readersupport::locked<Reader>(weak);
        const auto load = weakLoad.lock();
        if (!self || !self->loading().isCurrent(load))
            return; // a newer load replaced this one
        const ItemPtr found = op->response().value(QStringLiteral("item")).value<ItemPtr>();
        self->loading().lookupStep(url, request, direction, found, *prepared);
        *prepared = true;
    });
    DataOperationQueue::mainQueue()->addOperation(operation);
    if (r.fullscreen())
        r.setFullscreen(false, true);
    if (AppDelegateServices::shared()->connected() && direction == 1) {
        prepareLoad(url, direction);
        *prepared = true;
    }
    if (direction == 1)
        r.actions().checkPublisherMessageAction(url, 0);
}

void ReaderLoading::lookupStep(const QUrl& url, const std::optional<UrlRequest>& request, int direction,
                               const ItemPtr& found, bool prepared)
{
    Reader& r = m_reader;
    if (!found && !AppDelegateServices::shared()->connected() && !prepared && direction == 1) {
        auto sheet = std::make_shared<ui::ActionSheet>(
            QStringLiteral("You are offline and cannot open this link."), nullptr, QStringLiteral("Cancel"), QString(),
            QStringList{QStringLiteral("Save Link to Stowly"), QStringLiteral("Share"), QStringLiteral("Copy")});
        const int first = sheet->firstOtherButtonIndex();
        sheet->handler = [weak = r.weakSelf(), url, first](int index) {
            auto self = readersupport::locked<Reader>(weak);
            if (!self)
                return;
            if (index == first) {
                self->actions().saveLink(url, std::nullopt, QStringLiteral("link_menu_offline"));
            } else if (index == first + 1) {
                self->actions().share(QString(), url, QString());
            } else if (index == first + 2) {
                Pasteboard::generalPasteboard().setString(url.toString(QUrl::FullyEncoded));
            }
        };
        sheet->showInView(r.view().get());
        r.controls().keepSheet(sheet);
        r.setSelectedViewType(r.viewTypeLoaded());
        return;
    }
    if (!prepared)
        prepareLoad(url, direction);
    auto finish = [weak = r.weakSelf(), found, url, request] {
        auto self = readersupport::locked<Reader>(weak);
        if (!self)
            return;
        // The list's row, just read: it opens as it is, with or without a server id (an item without one would
        // only come back here).
        ReaderLoading& loading = self->loading();
        if (found)
            loading.openItem(found);
        else if (self->selectedViewType() == 1)
            loading.loadLiveTextView(url);
        else
            loading.loadLiveWebView(url, request);
    };
    if (direction != 0 && r.viewIsVisible())
        r.paging().animateNext(finish, direction == 1);
    else
        finish();
}

void ReaderLoading::loadItem(const ItemPtr& given)
{
    Reader& r = m_reader;
    const ItemPtr item = given; // the argument may be one of the values changed below
    if (!r.viewIsVisible()) {
        loadWhenShown(item);
        return;
    }
    if (!item || !isSaveableURL(item->givenURL())) {
        showErrorGoBack();
        return;
    }
    if (!item->itemId() || *item->itemId() == 0) {
        loadURL(item->givenURL().toQUrl(), std::nullopt, 0);
        return;
    }
    // The item opens in the state its list row holds now: the copy handed in may be older than a download
    // that ended since (a copy saying "not saved" would send the reader to the site for a view it has).
    const std::shared_ptr<ReaderLoad> load = beginLoad();
    readersupport::readItem(QVariantMap{{QStringLiteral("unique_id"), item->uniqueId()}},
                            [weak = r.weakSelf(), weakLoad = std::weak_ptr<ReaderLoad>(load), item](const ItemPtr& current) {
                                auto self = readersupport::locked<Reader>(weak);
                                if (!self || !self->loading().isCurrent(weakLoad.lock()))
                                    return;
                                self->loading().openItem(current && current->uniqueId() == item->uniqueId() ? current : item);
                            });
}

void ReaderLoading::openItem(const ItemPtr& item)
{
    Reader& r = m_reader;
    if (!r.viewIsVisible()) {
        loadWhenShown(item);
        return;
    }
    setItemLoading(item);
    d->load->setUrl(item->givenURL().toQUrl());
    d->itemWaitingToAppear.reset();
    const bool allowed = copyAllowed(*item);
    const bool text = item->offlineText() == 1;
    const bool web = item->offlineWeb() == 1;
    if (AppDelegateServices::shared()->connected()) {
        switch (r.selectedViewType()) {
        case 3:
            loadLiveVideoView();
            return;
        case 1:
            if (d->load->refreshLiveText() || !allowed)
                loadLiveTextView(item->givenURL().toQUrl());
            else if (text)
                loadOfflineTextView();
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
    auto learn = [] { readersupport::showPage(QStringLiteral("content/help/offline-download.html"), {}); };
    const bool userSwitchedView = Reader::userSwitchedView();
    const int selected = r.selectedViewType();
    if (selected == 1 && text && allowed) {
        loadOfflineTextView();
    } else if (selected != 1 && web && allowed) {
        loadOfflineWebView(item);
    } else if (!userSwitchedView && web && allowed) {
        r.setSelectedViewType(2);
        loadOfflineWebView(item);
    } else if (!userSwitchedView && text && allowed) {
        r.setSelectedViewType(1);
        loadOfflineTextView();
    } else if (!allowed) {
        showError(QStringLiteral("Page not available"),
                  QStringLiteral("Pages from your read archive can not be viewed offline.<br><br>To view this page "
                                 "offline you must re-add it to your list."),
                  QStringLiteral("Learn How"), learn);
    } else if (userSwitchedView && selected == 1) {
        showError(QStringLiteral("Article View Not Available"),
                  QStringLiteral("You are not connected to the internet and the Article View has not been downloaded "
                                 "for offline viewing.") +
                      (downloadsTextView() ? QString()
                                           : QStringLiteral("<br><br>Note: You do not have the app set to automatically "
                                                            "download the Article View.")),
                  QStringLiteral("Learn How to Download"), learn);
        Reader::setUserSwitchedView(false);
    } else if (userSwitchedView) {
        showError(QStringLiteral("The web view is not available"),
                  QStringLiteral("You are not connected to the internet and the web view has not been downloaded for "
                                 "offline viewing.") +
                      (downloadsWebViewOnly() ? QString()
                                              : QStringLiteral("<br><br>Note: You do not have Stowly set to "
                                                               "automatically download the web view.")),
                  QStringLiteral("Learn How to Download"), learn);
        Reader::setUserSwitchedView(false);
    } else {
        showError(kPageNotAvailable,
                  QStringLiteral("You are not connected to the internet and this page has not been downloaded for "
                                 "offline viewing."),
                  QStringLiteral("Learn How to Download"), learn);
    }
}

void ReaderLoading::justLoadedWebView()
{
    Reader& r = m_reader;
    auto scroll = r.webView()->scrollView();
    const double zeroY = r.layout().zeroY();
    if (scroll->contentOffset().y >= zeroY && !r.positions().pageBarWasOpen()) {
        scroll->setContentOffset(ui::Point(0, zeroY), false);
        r.positions().setShouldHideTrayOnScroll(true);
    }
    if (r.selectedViewType() >= 1 && r.selectedViewType() <= 3)
        commitOpenedAction();
    d->pendingUIContextForOpen.clear();
    d->pendingContextForOpen.reset();
}

void ReaderLoading::commitOpenedAction()
{
    static const char* names[] = {"", "opened_article", "opened_web", "opened_video"};
    Reader& r = m_reader;
    const ItemPtr item = r.getItem();
    const QVariantMap data{
        {QStringLiteral("unique_id"), item && item->uniqueIdIfSet() && item->uniqueId() > 0 ? QVariant(item->uniqueId())
                                                                                             : QVariant(QString())},
        {QStringLiteral("item_id"), item && item->itemId() ? QVariant(*item->itemId()) : QVariant(QString())},
        {QStringLiteral("url"), URLloading().toString(QUrl::FullyEncoded)}};
    const QString ui = d->pendingUIContextForOpen;
    const QVariantMap context = d->pendingContextForOpen
                                    ? *d->pendingContextForOpen
                                    : r.actionContext(ui.isEmpty() ? std::nullopt : std::optional<QString>(ui));
    Action::action(QString::fromLatin1(names[r.selectedViewType()]), data, context)->commitDelayedAction();
}

// ---- the load of each view ------------------------------------------------------------------------------------

void ReaderLoading::loadTemplate()
{
    const int view = viewTypeLoading();
    const QString name = view == 3 ? QStringLiteral("content/video.html") : templateName();
    const QString path = AppAsset::localPathForLiteral(name);
    // The article file is read while the template loads: the template starts on it as soon as it has loaded.
    if (view == 1)
        readArticle(articlePath());
    m_reader.webView()->loadRequest(UrlRequest(QUrl::fromLocalFile(path)));
}

QString ReaderLoading::articlePath() const
{
    if (!d->load->liveTextPath().isEmpty())
        return d->load->liveTextPath();
    const ItemPtr item = m_reader.getItem();
    return item ? AssetManager::generalManager()->pathForText(item->uniqueId()) : QString();
}

void ReaderLoading::readArticle(const QString& path)
{
    auto read = std::make_shared<ReaderLoad::ArticleRead>();
    read->path = path;
    d->load->setArticleRead(read);
    articleFileQueue().addOperationWithBlock([weak = m_reader.weakSelf(), weakLoad = std::weak_ptr<ReaderLoad>(d->load),
                                              weakRead = std::weak_ptr<ReaderLoad::ArticleRead>(read),
                                              file = articleFile(path)] {
        QString text = readArticleFile(file);
        dispatchMain([weak, weakLoad, weakRead, text = std::move(text)] {
            auto self = readersupport::locked<Reader>(weak);
            const auto load = weakLoad.lock();
            const auto read = weakRead.lock();
            if (!self || !read || !self->loading().isCurrent(load) || load->articleRead() != read)
                return; // a later load (or a read of another path) took its place
            read->done = true;
            read->text = text;
            if (read->templateWaits)
                self->loading().startArticle();
        });
    });
}

void ReaderLoading::startArticle()
{
    Reader& r = m_reader;
    const auto read = d->load->articleRead();
    if (!read || !read->done || !r.webView() || ui::WebView::isInsideEngineCallback())
        return;
    const QString text = read->text;
    read->templateWaits = false;
    const int handOver = ++d->handOvers;
    d->load->setHandOver(handOver);
    // One evaluation for the template's start, not waited for: the page rebuilds the article while the main
    // thread goes on (the view's height and full screen first, as the article is laid out in the call that
    // hands it over). Each call is kept apart as it would be in an evaluation of its own (one that throws does
    // not stop the next). The text goes as a value of its own, and the page builds only what its allow-list keeps.
    // The template may not have run its script yet (it is handed over as soon as its document is in): the page
    // then keeps the start and runs it once its script and the elements before it are there.
    const QStringList calls{
        r.layout().maxViewHeightScript(),
        QStringLiteral("article.changedFullscreen(%1);").arg(r.fullscreen() ? QStringLiteral("true") : QStringLiteral("false")),
        pageCall(QStringLiteral("article.loadMarkup"),
                 {text.isNull() ? QVariant::fromValue(nullptr) : QVariant(text), getDefault(QStringLiteral("fontSize")).toInt(),
                  getDefault(QStringLiteral("fontType")).toInt(), getDefault(QStringLiteral("textAlign")).toInt(),
                  getDefault(QStringLiteral("textStyle")).toInt(), ui::Screen::main().scale(), isTablet() ? 1 : 0}),
        kNoTouchCallout};
    QString script = QStringLiteral("window.articleHandedOver = %1;\n"
                                    "(function (start) { if (window.article) start(); else window.articleStart = start; })"
                                    "(function () {\n").arg(handOver);
    for (const QString& call : calls)
        if (!call.isEmpty())
            script += QStringLiteral("try { ") + call + QStringLiteral(" } catch (e) {}\n");
    script += QStringLiteral("});");
    r.jsWithoutWaiting(script);
}

void ReaderLoading::loadLiveWebView(const QUrl& url, const std::optional<UrlRequest>& request)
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
    d->load->setRequest({r.httpMethod(), r.httpBody(), r.valueForHTTPHeaderField(QStringLiteral("Content-Type"))});
    m_reader.webView()->loadRequest(r);
}

void ReaderLoading::loadOfflineWebView(const ItemPtr& item)
{
    setViewTypeLoading(2);
    // The page loads once its item's asset domains are known, unless another load has begun meanwhile.
    d->savedPage.serve(item, [weak = m_reader.weakSelf(), weakLoad = std::weak_ptr<ReaderLoad>(d->load)](const QUrl& page) {
        auto self = readersupport::locked<Reader>(weak);
        const auto load = weakLoad.lock();
        if (!self || !self->loading().isCurrent(load) || self->viewTypeLoading() != 2)
            return;
        load->setRequest({});
        self->webView()->loadRequest(UrlRequest(page));
    });
}

void ReaderLoading::loadLiveVideoView()
{
    setViewTypeLoading(3);
    loadTemplate();
}

void ReaderLoading::loadOfflineTextView()
{
    setViewTypeLoading(1);
    loadTemplate();
}

void ReaderLoading::fetchAndLoadOfflineTextView(const ItemPtr& item)
{
    const auto waiting = d->load->uniqueIdWaitingForText();
    const bool alreadyWaiting = waiting && *waiting == item->uniqueId();
    d->load->setUniqueIdWaitingForText(item->uniqueId());
    setIsLoadingRemotely(true);
    setViewTypeLoading(1);
    d->load->setUniqueIdWaitingForText(item->uniqueId());
    if (!alreadyWaiting) {
        OfflineQueue::mainQueue()->refreshItem(*item, 1, true);
        return;
    }
    if (OfflineQueue::mainQueue()->downloaderForView(1, item->uniqueId()))
        return;
    d->load->setUniqueIdWaitingForText(std::nullopt);
    // The download asked for can have ended a moment ago, its report still on its way here and the item's saved
    // state not yet written: the copy read meanwhile says "not saved". What the store holds opens (the report
    // that follows finds nothing waiting for it).
    if (OfflineQueue::savedCopyInStore(item->uniqueId(), 1)) {
        loadOfflineTextView();
        return;
    }
    showTryAgainError(QStringLiteral("Uh Oh"),
                      QStringLiteral("There was a problem loading this page.<br><br>Quite honestly, the error that "
                                     "occured shouldn't even be possible. Lucky you!"),
                      true);
}

void ReaderLoading::loadLiveTextView(const QUrl& url)
{
    const QString folder = AssetManager::generalManager()->folderPathForTempURL(Url(url.toString(QUrl::FullyEncoded)));
    setViewTypeLoading(1);
    if (!folder.isEmpty() && QFileInfo(folder + QStringLiteral("/text.html")).isFile()) {
        d->load->setLiveTextPath(folder);
        loadTemplate();
        return;
    }
    d->load->setUrlWaitingForText(url);
    setIsLoadingRemotely(true);
    OfflineQueue::mainQueue()->downloadTextURL(Url(url.toString(QUrl::FullyEncoded)), d->load->refreshLiveText());
}

// ---- the end of a load --------------------------------------------------------------------------------------------

void ReaderLoading::loadEnded()
{
    networkActivityEnded(kNetworkActivityKey);
    d->shownRequest = d->load->request();
    d->load->end();
    setIsLoadingRemotely(false);
}

bool ReaderLoading::articleHandedOver() const
{
    return d->load->handOver() != 0;
}

// ---- the web view's load events -------------------------------------------------------------------------------

void ReaderLoading::webViewDidStartLoad()
{
    m_reader.webView()->setPageHidden(false);
    m_reader.controls().updateControls();
}

void ReaderLoading::templateArrived()
{
    d->load->setTemplateLoaded(true);
    // The article read while the template loaded, or (a template that loaded again by itself) read now.
    const QString path = articlePath();
    if (!d->load->articleRead() || d->load->articleRead()->path != path)
        readArticle(path);
    const auto read = d->load->articleRead();
    read->templateWaits = true;
    if (read->done)
        startArticle();
}

void ReaderLoading::webViewDidCommitLoad()
{
    // The article goes to the template as soon as the template's own document is in, not once its stylesheet
    // and script have loaded: the page lays the article out as soon as its script has run.
    const auto web = m_reader.webView();
    const ui::WebView::Document& document = web->committedDocument();
    if (viewTypeLoading() != 1 || !web->isOwnDocument(document) || !ReaderCommands::isOurTemplate(document.url))
        return;
    if (!m_reader.loaded() && !d->load->templateLoaded())
        templateArrived();
    else if (d->load->templateLoaded() && articleHandedOver())
        // The engine committed this load's template once more (a navigation of the page being left made it give
        // the load up, it was given the load again, and both navigations went on): the new document has no
        // article, even when the first one's word that it was laid out ended the load already.
        startArticle();
}

void ReaderLoading::confirmHandOver()
{
    // The start handed over as the template's document came in is in that document only: should the engine
    // commit the template of one load a second time, the document it ends with has no article. The loaded page
    // says which start it has; without the newest, it is handed over again.
    const auto read = d->load->articleRead();
    if (!read || !read->done || read->templateWaits)
        return; // not handed over yet: it goes to the page as soon as the read is in
    const int handOver = d->load->handOver();
    m_reader.jsWithoutWaiting(
        QStringLiteral("String(window.articleHandedOver)"),
        [weak = m_reader.weakSelf(), weakLoad = std::weak_ptr<ReaderLoad>(d->load), handOver](const QString& answer) {
            if (answer == QString::number(handOver))
                return;
            dispatchMain([weak, weakLoad, handOver] {
                auto self = readersupport::locked<Reader>(weak);
                const auto load = weakLoad.lock();
                if (!self || !self->loading().isCurrent(load) || load->handOver() != handOver || self->loaded() ||
                    !load->articleRead())
                    return;
                self->loading().startArticle();
            });
        });
}

void ReaderLoading::webViewDidFinishLoad()
{
    Reader& r = m_reader;
    const auto web = r.webView();
    const QUrl page = web->request().url();
    if (page.scheme() == QLatin1String("about"))
        return; // the blank page between two loads
    if (viewTypeLoading() == 1 && ReaderCommands::isOurTemplate(page)) {
        // The template says it is ready before its load event (its start set what the page needs): the event of
        // the article shown before can be told after the next load has begun, and is not this load's.
        if (r.loaded() || !web->isOwnDocument(web->committedDocument()))
            return;
        if (!d->load->templateLoaded())
            templateArrived();
        else
            confirmHandOver();
    } else {
        r.js(kNoTouchCallout);
    }
    if (viewTypeLoading() == 1)
        return; // the template tells when its layout is done
    if (web->isPageHidden()) {
        performAfter(0.15, [weak = r.weakSelf(), weakLoad = std::weak_ptr<ReaderLoad>(d->load)] {
            auto self = readersupport::locked<Reader>(weak);
            if (self && self->loading().isCurrent(weakLoad.lock()))
                self->loading().loadingCompleted();
        });
    } else {
        loadingCompleted();
    }
}

void ReaderLoading::didFailLoadWithError(const UrlError& error)
{
    if (error.code == UrlError::Cancelled || error.code == UrlError::FileDoesNotExist)
        return;
    if (error.code == ui::WebKitErrorFrameLoadInterrupted) {
        loadingCompleted();
        return;
    }
    auto page = showError(QStringLiteral("Error while loading page"),
                          error.text.isEmpty() ? UrlError::descriptionForCode(error.code) : error.text,
                          QStringLiteral("Dismiss"), [weak = m_reader.weakSelf()] {
                              if (auto self = readersupport::locked<Reader>(weak)) {
                                  self->setErrorView(nullptr);
                                  self->webView()->setPageHidden(false);
                              }
                          });
    if (page)
        page->setAlpha(0.8);
    loadingCompleted();
    // The card is the failure's one report: the engine's own error page stays hidden under it (the next load
    // shows the page again).
    m_reader.webView()->setPageHidden(true);
}

void ReaderLoading::aboutToLoad()
{
    Reader& r = m_reader;
    if (d->pageTransitionLoading)
        return;
    const auto web = r.webView();
    web->setScalesPageToFit(viewTypeLoading() == 2);
    Reader::setUserSwitchedView(false);
    if (r.errorView())
        r.setErrorView(nullptr);
    if (r.controls().pageBar()) {
        auto scroll = web->scrollView();
        ReaderPositionKeeper& positions = r.positions();
        const double topOfContent = r.layout().topOfContent();
        positions.setPageBarWasOpen(scroll->contentOffset().y < topOfContent);
        if (!positions.pageBarWasOpen()) {
            scroll->setContentOffset(ui::Point(0, topOfContent), false);
            positions.setShouldHideTrayOnScroll(true);
        }
    }
    clearWebView();
    // The article template lays out in the engine's animation frames, which a hidden page does not get: an
    // article load keeps its page shown (blanked by clearWebView).
    if (isTablet() && viewTypeLoading() != 1)
        web->setPageHidden(true);
}

void ReaderLoading::clearWebView()
{
    Reader& r = m_reader;
    const auto web = r.webView();
    web->stopLoading();
    // Not waited for: its answer says nothing.
    r.jsWithoutWaiting(QStringLiteral("document.body.style.visibility='hidden';document.body.style.display='none';"
                                      "document.body.style.height='100px;';document.body.style.background='#5b6366';"));
    if (r.viewTypeLoaded() == 2) // not a load of the reader's own: no opening action for the blank page
        web->MGNWebView::loadRequest(UrlRequest(QUrl(QStringLiteral("about:blank"))));
}

void ReaderLoading::loadingCompleted()
{
    Reader& r = m_reader;
    if (!r.loaded()) {
        r.setLoaded(true);
        const auto web = r.webView();
        web->setPageHidden(false);
        r.positions().scrollToSavedPosition();
        r.media().loadMedia();
        if (r.viewTypeLoaded() == 3) {
            const ItemPtr item = r.itemLoaded();
            const QString videos = jsonString(item ? QVariant(item->videos()) : QVariant(QVariantMap()));
            r.js(pageCall(QStringLiteral("player.loadVideos"), {videos, false, videoHeight(item)}));
            // The screen stays on while a video view is shown.
            ui::Screen::main().setIdleTimerDisabled(true);
            // The scroll handler runs once: the video view keeps to its band from the start.
            r.layout().scrollViewDidScroll(web->scrollView().get());
        }
    }
    if (r.positions().keepTryingToScroll())
        r.positions().scrollToSavedPosition();
    r.controls().updateControls();
}

double ReaderLoading::videoHeight(const ItemPtr& item) const
{
    // On tablets a video under friends' shares fills what the header leaves of the view; elsewhere the page
    // sizes the player itself (0).
    if (!isTablet() || !item || !item->shares() || item->shares()->isEmpty())
        return 0;
    const auto header = m_reader.header().attribution();
    const double height = header ? header->frame().height() : 0;
    return std::max(0.0, m_reader.webView()->frame().height() - height);
}

// ---- error page -----------------------------------------------------------------------------------------------

std::shared_ptr<ErrorView> ReaderLoading::showError(const QString& title, const QString& description,
                                                    const QString& button, std::function<void()> callback)
{
    Reader& r = m_reader;
    if (!r.isViewLoaded())
        r.view();
    // Line breaks of the fixed texts; the page shows every text as text.
    QString text = description;
    text.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
    // Night on the dark article theme, and always in the video view, whose page and toolbar (style 7) are black
    // whatever the theme: the day look's dark title would not show there.
    const auto toolbar = r.controls().toolbar();
    const bool night = r.selectedViewType() != 2 && toolbar && (toolbar->style() == 2 || toolbar->style() == 7);
    auto page = mgn::showError(*r.webView(), title, text, button, night, std::move(callback));
    r.setErrorView(page);
    return page;
}

void ReaderLoading::showErrorGoBack()
{
    showError(kPageNotAvailable, kCouldNotFind, QStringLiteral("Go Back"), [weak = m_reader.weakSelf()] {
        if (auto self = readersupport::locked<Reader>(weak))
            self->goBack();
    });
}

void ReaderLoading::showTryAgainError(const QString& title, const QString& message, bool live)
{
    showError(title, message, QStringLiteral("Try Again"), [weak = m_reader.weakSelf(), live] {
        if (auto self = readersupport::locked<Reader>(weak)) {
            self->loading().setPendingUIContextForOpen(QStringLiteral("error_try_again"));
            self->refresh(live);
        }
    });
}

void ReaderLoading::errorViewChanged(const ui::ViewPtr& view)
{
    if (view) {
        loadingCompleted();
        m_reader.layout().openTray(false);
        repositionErrorView();
    }
    m_reader.webView()->scrollView()->setScrollEnabled(!view);
}

void ReaderLoading::repositionErrorView()
{
    Reader& r = m_reader;
    auto v = r.errorView();
    if (!v)
        return;
    r.layout().openTray(false);
    const auto web = r.webView();
    const ui::EdgeInsets inset = web->scrollView()->contentInset();
    v->setFrame(ui::Rect(0, inset.top, web->frame().width(), web->frame().height() - inset.top - inset.bottom));
}

// ---- downloads an article load waits for ----------------------------------------------------------------------

void ReaderLoading::queueItemIsDone(const QVariantMap& info)
{
    const auto waiting = d->load->uniqueIdWaitingForText();
    const ItemPtr loading = itemLoading();
    if (!waiting || !loading || loading->uniqueId() != *waiting)
        return;
    const qint64 unique = info.value(QStringLiteral("unique_id")).toLongLong();
    if (unique != *waiting || info.value(QStringLiteral("type")).toInt() == 2)
        return;
    // Saved, or a download again that failed beside a copy saved before: the article opens from the store.
    if (info.value(QStringLiteral("success")).toBool() ||
        info.value(QStringLiteral("status")).toInt() == OfflineQueue::StatusSaved) {
        readersupport::readItem(QVariantMap{{QStringLiteral("unique_id"), unique}},
                                [weak = m_reader.weakSelf(), unique](const ItemPtr& item) {
                                    auto self = readersupport::locked<Reader>(weak);
                                    if (self && item && self->itemLoading() && self->itemLoading()->uniqueId() == unique)
                                        self->loading().loadItem(item);
                                });
        return;
    }
    d->load->setUniqueIdWaitingForText(std::nullopt);
    showTryAgainError(QStringLiteral("Could not download an article view."), downloadFailure(info, loading->domain()),
                      false);
}

void ReaderLoading::textURLIsDone(const QVariantMap& info)
{
    const QUrl waiting = d->load->urlWaitingForText();
    if (waiting.isEmpty() || URLloading() != waiting)
        return;
    if (QUrl(info.value(QStringLiteral("url")).toString()) != waiting &&
        info.value(QStringLiteral("url")).toString() != waiting.toString(QUrl::FullyEncoded))
        return;
    if (info.value(QStringLiteral("success")).toBool()) {
        loadURL(URLloading(), std::nullopt, 0);
        return;
    }
    showTryAgainError(QStringLiteral("Could not open article view."), downloadFailure(info, waiting.host()), false);
}

void ReaderLoading::offlineWasCancelled()
{
    if (!d->load->urlWaitingForText().isEmpty()) {
        m_reader.refresh(true);
        return;
    }
    if (d->load->uniqueIdWaitingForText()) {
        d->load->setUniqueIdWaitingForText(std::nullopt);
        performAfter(0.1, [weak = m_reader.weakSelf(), item = itemLoading()] {
            if (auto self = readersupport::locked<Reader>(weak))
                self->loading().loadItem(item);
        });
    }
}
