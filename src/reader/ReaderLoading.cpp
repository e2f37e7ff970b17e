#include "reader/ReaderLoading.h"

#include "reader/Reader.h"
#include "reader/ReaderCommands.h"
#include "reader/ReaderPositionKeeper.h"
#include "reader/ReaderSavedPage.h"
#include "reader/ReaderSupport.h"

#include "data/DataOperationQueue.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/UrlAdditions.h"
#include "data/extras/UrlHelpers.h"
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
#include "screens/ErrorView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

using readersupport::decodedText;
using readersupport::isTablet;
using readersupport::pageCall;

namespace {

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
    ReaderSavedPage savedPage;
    int loadGeneration = 0;
    bool templateLoaded = false; // the article template of this load is in (committed or loaded)
    QString pendingLiveTextViewPath;
    bool refreshNextLiveText = false;
    std::optional<qint64> uniqueIdWaitingForText;
    QUrl URLWaitingForText;
    // What the last live load sent, for the history entry of the page it shows.
    QString lastRequestMethod = QStringLiteral("GET");
    QByteArray lastRequestBody;
    QString lastRequestContentType;
    QString latestLookup; // the URL of the newest link lookup; older answers are dropped
    int itemRequest = 0;  // the newest item read for opening; older answers are dropped
    // The article file of the load under way, read while its template loads. A read of an earlier load, or one
    // whose path the template no longer asks for, is dropped when it ends.
    struct ArticleRead {
        int number = 0;
        int generation = 0; // the load it is for
        QString path;       // as handed to the template
        bool done = false;
        QString text;       // null: the file could not be read
        bool templateWaits = false; // the template has loaded and starts once the text is here
    };
    std::optional<ArticleRead> articleRead;
    int articleReads = 0;
    // The newest start handed to a template; the page keeps its number in `window.articleHandedOver`.
    int handOvers = 0;
    int handedOverIn = -1; // the load whose article was last handed over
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

// ---- opening --------------------------------------------------------------------------------------------------

void ReaderLoading::prepareLoad(const QUrl& url, int direction)
{
    Reader& r = m_reader;
    if (direction == 1 && !r.m_URLloaded.isEmpty()) {
        r.m_history.append(QVariantMap{{QStringLiteral("url"), r.m_URLloaded},
                                       {QStringLiteral("method"), d->lastRequestMethod},
                                       {QStringLiteral("body"), d->lastRequestBody},
                                       {QStringLiteral("contentType"), d->lastRequestContentType},
                                       {QStringLiteral("viewType"), r.m_viewTypeLoaded}});
    }
    r.leftItem();
    if (r.m_fullscreen)
        r.setFullscreen(false, true);
    r.m_pageTransitionLoading = direction != 0;
    r.m_URLloading = url;
    r.setViewTypeLoading(r.m_selectedViewType);
    r.m_pageTransitionLoading = false;
}

void ReaderLoading::loadURL(const QUrl& url, const std::optional<UrlRequest>& request, int direction)
{
    Reader& r = m_reader;
    const QString text = url.isValid() ? decodedText(url) : QString();
    if (text.isEmpty()) {
        r.leftItem();
        showErrorGoBack();
        return;
    }
    r.m_controlsNeedUpdate = true;
    auto prepared = std::make_shared<bool>(false);
    d->latestLookup = text;
    ++d->itemRequest; // an item being read for opening is no longer wanted
    auto operation = std::make_shared<GetItemOperation>();
    operation->arguments().insert(QStringLiteral("url"), text);
    operation->setCallback([weak = r.weakSelf(), text, url, request, direction, prepared](const DataOperationPtr& op) {
        auto self = readersupport::locked<Reader>(weak);
        if (!self)
            return;
        const ItemPtr found = op->response().value(QStringLiteral("item")).value<ItemPtr>();
        self->m_loading->lookupStep(text, url, request, direction, found, *prepared);
        *prepared = true;
    });
    DataOperationQueue::mainQueue()->addOperation(operation);
    if (r.m_fullscreen)
        r.setFullscreen(false, true);
    if (AppDelegateServices::shared()->connected() && direction == 1) {
        prepareLoad(url, direction);
        *prepared = true;
    }
    if (direction == 1)
        r.checkPublisherMessageAction(url, 0);
}

void ReaderLoading::lookupStep(const QString& decodedUrl, const QUrl& url, const std::optional<UrlRequest>& request,
                               int direction, const ItemPtr& found, bool prepared)
{
    Reader& r = m_reader;
    if (decodedUrl != d->latestLookup)
        return; // a newer link replaced this one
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
                self->saveLink(url, std::nullopt, QStringLiteral("link_menu_offline"));
            } else if (index == first + 1) {
                self->share(QString(), url, QString());
            } else if (index == first + 2) {
                Pasteboard::generalPasteboard().setString(url.toString(QUrl::FullyEncoded));
            }
        };
        sheet->showInView(r.view().get());
        r.m_openActionSheet = sheet;
        r.m_selectedViewType = r.m_viewTypeLoaded;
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
        if (found)
            self->m_loading->openItem(found);
        else if (self->m_selectedViewType == 1)
            self->m_loading->loadLiveTextView(url);
        else
            self->m_loading->loadLiveWebView(url, request);
    };
    if (direction != 0 && r.viewIsVisible())
        r.animateNext(finish, direction == 1);
    else
        finish();
}

void ReaderLoading::loadItem(const ItemPtr& given)
{
    Reader& r = m_reader;
    const ItemPtr item = given; // the argument may be one of the fields changed below
    if (!r.viewIsVisible()) {
        r.m_itemWaitingToAppear = item;
        r.m_URLWaitingToAppear.clear();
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
    d->latestLookup.clear(); // a link looked up before this is no longer wanted
    const int request = ++d->itemRequest;
    r.readItemAgain(QVariantMap{{QStringLiteral("unique_id"), item->uniqueId()}},
                    [weak = r.weakSelf(), request, item](const ItemPtr& current) {
                        auto self = readersupport::locked<Reader>(weak);
                        if (!self || self->m_loading->d->itemRequest != request)
                            return;
                        self->m_loading->openItem(current && current->uniqueId() == item->uniqueId() ? current : item);
                    });
}

void ReaderLoading::openItem(const ItemPtr& item)
{
    Reader& r = m_reader;
    if (!r.viewIsVisible()) {
        r.m_itemWaitingToAppear = item;
        r.m_URLWaitingToAppear.clear();
        return;
    }
    r.setItemLoading(item);
    r.m_URLloading = item->givenURL().toQUrl();
    r.m_itemWaitingToAppear.reset();
    const bool allowed = copyAllowed(*item);
    const bool text = item->offlineText() == 1;
    const bool web = item->offlineWeb() == 1;
    if (AppDelegateServices::shared()->connected()) {
        switch (r.m_selectedViewType) {
        case 3:
            loadLiveVideoView(item);
            return;
        case 1:
            if (d->refreshNextLiveText || !allowed)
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
    auto learn = [weak = r.weakSelf()] {
        if (auto self = readersupport::locked<Reader>(weak))
            self->showLearnAboutOfflineView();
    };
    const bool userSwitchedView = Reader::userSwitchedView();
    if (r.m_selectedViewType == 1 && text && allowed) {
        loadOfflineTextView(item);
    } else if (r.m_selectedViewType != 1 && web && allowed) {
        loadOfflineWebView(item);
    } else if (!userSwitchedView && web && allowed) {
        r.m_selectedViewType = 2;
        loadOfflineWebView(item);
    } else if (!userSwitchedView && text && allowed) {
        r.m_selectedViewType = 1;
        loadOfflineTextView(item);
    } else if (!allowed) {
        showError(QStringLiteral("Page not available"),
                  QStringLiteral("Pages from your read archive can not be viewed offline.<br><br>To view this page "
                                 "offline you must re-add it to your list."),
                  QStringLiteral("Learn How"), learn);
    } else if (userSwitchedView && r.m_selectedViewType == 1) {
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

// ---- the load of each view ------------------------------------------------------------------------------------

void ReaderLoading::loadTemplate()
{
    const QString name = m_reader.m_viewTypeLoading == 3 ? QStringLiteral("content/video.html") : templateName();
    const QString path = AppAsset::localPathForLiteral(name);
    // The article file is read while the template loads: the template starts on it as soon as it has loaded.
    if (m_reader.m_viewTypeLoading == 1)
        readArticle(articlePath());
    m_reader.m_webView->loadRequest(UrlRequest(QUrl::fromLocalFile(path)));
}

QString ReaderLoading::articlePath() const
{
    if (!d->pendingLiveTextViewPath.isEmpty())
        return d->pendingLiveTextViewPath;
    const ItemPtr item = m_reader.getItem();
    return item ? AssetManager::generalManager()->pathForText(item->uniqueId()) : QString();
}

void ReaderLoading::readArticle(const QString& path)
{
    const int number = ++d->articleReads;
    d->articleRead = Private::ArticleRead{number, d->loadGeneration, path, false, QString(), false};
    articleFileQueue().addOperationWithBlock([weak = m_reader.weakSelf(), number, file = articleFile(path)] {
        QString text = readArticleFile(file);
        dispatchMain([weak, number, text = std::move(text)] {
            auto self = readersupport::locked<Reader>(weak);
            if (!self)
                return;
            ReaderLoading& loading = *self->m_loading;
            auto& read = loading.d->articleRead;
            if (!read || read->number != number)
                return; // a later load (or a read of another path) took its place
            read->done = true;
            read->text = text;
            if (read->templateWaits)
                loading.startArticle();
        });
    });
}

void ReaderLoading::startArticle()
{
    Reader& r = m_reader;
    if (!d->articleRead || !d->articleRead->done || !m_reader.m_webView || ui::WebView::isInsideEngineCallback())
        return;
    const QString text = d->articleRead->text;
    d->articleRead->templateWaits = false;
    const int handOver = ++d->handOvers;
    d->handedOverIn = d->loadGeneration;
    // One evaluation for the template's start, not waited for: the page rebuilds the article while the main
    // thread goes on (the view's height and full screen first, as the article is laid out in the call that
    // hands it over). Each call is kept apart as it would be in an evaluation of its own (one that throws does
    // not stop the next). The text goes as a value of its own, and the page builds only what its allow-list keeps.
    // The template may not have run its script yet (it is handed over as soon as its document is in): the page
    // then keeps the start and runs it once its script and the elements before it are there.
    const QStringList calls{
        r.maxViewHeightScript(),
        QStringLiteral("article.changedFullscreen(%1);").arg(r.m_fullscreen ? QStringLiteral("true") : QStringLiteral("false")),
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
    m_reader.setViewTypeLoading(2);
    m_reader.setIsLoadingRemotely(true);
    UrlRequest r;
    if (request) {
        r = *request;
    } else {
        r = UrlRequest(unhashbang(Url(url.toString(QUrl::FullyEncoded))).toQUrl());
        r.setValue(redirectLink(Url(url.toString(QUrl::FullyEncoded))), QStringLiteral("Referer"));
    }
    d->lastRequestMethod = r.httpMethod();
    d->lastRequestBody = r.httpBody();
    d->lastRequestContentType = r.valueForHTTPHeaderField(QStringLiteral("Content-Type"));
    m_reader.m_webView->loadRequest(r);
}

void ReaderLoading::loadOfflineWebView(const ItemPtr& item)
{
    m_reader.setViewTypeLoading(2);
    // The page loads once its item's asset domains are known, unless another load has begun meanwhile.
    const int generation = d->loadGeneration;
    d->savedPage.serve(item, [weak = m_reader.weakSelf(), generation](const QUrl& page) {
        auto self = readersupport::locked<Reader>(weak);
        if (!self)
            return;
        ReaderLoading& loading = *self->m_loading;
        if (loading.d->loadGeneration != generation || self->m_viewTypeLoading != 2)
            return;
        loading.d->lastRequestMethod = QStringLiteral("GET");
        loading.d->lastRequestBody.clear();
        loading.d->lastRequestContentType.clear();
        self->m_webView->loadRequest(UrlRequest(page));
    });
}

void ReaderLoading::loadLiveVideoView(const ItemPtr&)
{
    m_reader.setViewTypeLoading(3);
    loadTemplate();
}

void ReaderLoading::loadOfflineTextView(const ItemPtr&)
{
    m_reader.setViewTypeLoading(1);
    loadTemplate();
}

void ReaderLoading::fetchAndLoadOfflineTextView(const ItemPtr& item)
{
    const bool alreadyWaiting = d->uniqueIdWaitingForText && *d->uniqueIdWaitingForText == item->uniqueId();
    d->uniqueIdWaitingForText = item->uniqueId();
    m_reader.setIsLoadingRemotely(true);
    m_reader.setViewTypeLoading(1);
    d->uniqueIdWaitingForText = item->uniqueId();
    if (!alreadyWaiting) {
        OfflineQueue::mainQueue()->refreshItem(*item, 1, true);
        return;
    }
    if (OfflineQueue::mainQueue()->downloaderForView(1, item->uniqueId()))
        return;
    d->uniqueIdWaitingForText.reset();
    // The download asked for can have ended a moment ago, its report still on its way here and the item's saved
    // state not yet written: the copy read meanwhile says "not saved". What the store holds opens (the report
    // that follows finds nothing waiting for it).
    if (OfflineQueue::savedCopyInStore(item->uniqueId(), 1)) {
        loadOfflineTextView(item);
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
    m_reader.setViewTypeLoading(1);
    if (!folder.isEmpty() && QFileInfo(folder + QStringLiteral("/text.html")).isFile()) {
        d->pendingLiveTextViewPath = folder;
        loadTemplate();
        return;
    }
    d->URLWaitingForText = url;
    m_reader.setIsLoadingRemotely(true);
    OfflineQueue::mainQueue()->downloadTextURL(Url(url.toString(QUrl::FullyEncoded)), d->refreshNextLiveText);
}

void ReaderLoading::setRefreshNextLiveText(bool refresh)
{
    d->refreshNextLiveText = refresh;
}

// ---- load state -----------------------------------------------------------------------------------------------

void ReaderLoading::newLoad()
{
    ++d->loadGeneration;
    d->articleRead.reset(); // the article file of the load before is no longer wanted
}

void ReaderLoading::leavePage(int viewTypeLoading)
{
    d->templateLoaded = false;
    if (viewTypeLoading != 2)
        d->savedPage.drop();
}

void ReaderLoading::loadEnded()
{
    // An article handed over stays until the next load: should the engine commit the template once more, the
    // new document gets it too.
    if (!articleHandedOver())
        d->articleRead.reset();
    d->uniqueIdWaitingForText.reset();
    d->pendingLiveTextViewPath.clear();
    d->refreshNextLiveText = false;
}

void ReaderLoading::stopWaitingForText()
{
    d->uniqueIdWaitingForText.reset();
}

QUrl ReaderLoading::savedPageBase() const
{
    return d->savedPage.base();
}

// ---- the web view's load events -------------------------------------------------------------------------------

void ReaderLoading::webViewDidStartLoad()
{
    m_reader.m_webView->setPageHidden(false);
    m_reader.updateControls();
}

bool ReaderLoading::articleHandedOver() const
{
    return d->handedOverIn == d->loadGeneration;
}

void ReaderLoading::templateArrived()
{
    d->templateLoaded = true;
    // The article read while the template loaded, or (a template that loaded again by itself) read now.
    const QString path = articlePath();
    auto& read = d->articleRead;
    if (!read || read->generation != d->loadGeneration || read->path != path)
        readArticle(path);
    read->templateWaits = true;
    if (read->done)
        startArticle();
}

void ReaderLoading::webViewDidCommitLoad()
{
    // The article goes to the template as soon as the template's own document is in, not once its stylesheet
    // and script have loaded: the page lays the article out as soon as its script has run.
    Reader& r = m_reader;
    const ui::WebView::Document& document = r.m_webView->committedDocument();
    if (r.m_viewTypeLoading != 1 || !r.m_webView->isOwnDocument(document) ||
        !ReaderCommands::isOurTemplate(document.url))
        return;
    if (!r.m_loaded && !d->templateLoaded)
        templateArrived();
    else if (d->templateLoaded && articleHandedOver())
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
    const auto& read = d->articleRead;
    if (!read || !read->done || read->templateWaits)
        return; // not handed over yet: it goes to the page as soon as the read is in
    const int handOver = d->handOvers;
    const int generation = d->loadGeneration;
    m_reader.jsWithoutWaiting(
        QStringLiteral("String(window.articleHandedOver)"),
        [weak = m_reader.weakSelf(), handOver, generation](const QString& answer) {
            if (answer == QString::number(handOver))
                return;
            dispatchMain([weak, handOver, generation] {
                auto self = readersupport::locked<Reader>(weak);
                if (!self)
                    return;
                ReaderLoading& loading = *self->m_loading;
                if (loading.d->loadGeneration != generation || loading.d->handOvers != handOver || self->m_loaded ||
                    !loading.d->articleRead)
                    return;
                loading.startArticle();
            });
        });
}

void ReaderLoading::webViewDidFinishLoad()
{
    Reader& r = m_reader;
    const QUrl page = r.m_webView->request().url();
    if (page.scheme() == QLatin1String("about"))
        return; // the blank page between two loads
    if (r.m_viewTypeLoading == 1 && ReaderCommands::isOurTemplate(page)) {
        // The template says it is ready before its load event (its start set what the page needs): the event of
        // the article shown before can be told after the next load has begun, and is not this load's.
        if (r.m_loaded || !r.m_webView->isOwnDocument(r.m_webView->committedDocument()))
            return;
        if (!d->templateLoaded)
            templateArrived();
        else
            confirmHandOver();
    } else {
        r.js(kNoTouchCallout);
    }
    if (r.m_viewTypeLoading == 1)
        return; // the template tells when its layout is done
    if (r.m_webView->isPageHidden()) {
        const int generation = d->loadGeneration;
        performAfter(0.15, [weak = r.weakSelf(), generation] {
            auto self = readersupport::locked<Reader>(weak);
            if (self && self->m_loading->d->loadGeneration == generation)
                self->m_loading->loadingCompleted();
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
                                  self->m_webView->setPageHidden(false);
                              }
                          });
    if (page)
        page->setAlpha(0.8);
    loadingCompleted();
    // The card is the failure's one report: the engine's own error page stays hidden under it (the next load
    // shows the page again).
    m_reader.m_webView->setPageHidden(true);
}

void ReaderLoading::aboutToLoad()
{
    Reader& r = m_reader;
    if (r.m_pageTransitionLoading)
        return;
    r.m_webView->setScalesPageToFit(r.m_viewTypeLoading == 2);
    Reader::setUserSwitchedView(false);
    if (r.errorView())
        r.setErrorView(nullptr);
    if (r.m_pageBar) {
        auto scroll = r.m_webView->scrollView();
        ReaderPositionKeeper& positions = *r.m_positions;
        positions.setPageBarWasOpen(scroll->contentOffset().y < r.topOfContent());
        if (!positions.pageBarWasOpen()) {
            scroll->setContentOffset(ui::Point(0, r.topOfContent()), false);
            positions.setShouldHideTrayOnScroll(true);
        }
    }
    clearWebView();
    // The article template lays out in the engine's animation frames, which a hidden page does not get: an
    // article load keeps its page shown (blanked by clearWebView).
    if (isTablet() && r.m_viewTypeLoading != 1)
        r.m_webView->setPageHidden(true);
}

void ReaderLoading::clearWebView()
{
    Reader& r = m_reader;
    r.m_webView->stopLoading();
    // Not waited for: its answer says nothing.
    r.jsWithoutWaiting(QStringLiteral("document.body.style.visibility='hidden';document.body.style.display='none';"
                                      "document.body.style.height='100px;';document.body.style.background='#5b6366';"));
    if (r.m_viewTypeLoaded == 2) // not a load of the reader's own: no opening action for the blank page
        r.m_webView->MGNWebView::loadRequest(UrlRequest(QUrl(QStringLiteral("about:blank"))));
}

void ReaderLoading::loadingCompleted()
{
    Reader& r = m_reader;
    if (!r.m_loaded) {
        r.setLoaded(true);
        r.m_webView->setPageHidden(false);
        r.m_positions->scrollToSavedPosition();
        r.loadMedia();
        if (r.m_viewTypeLoaded == 3) {
            const ItemPtr item = r.m_itemLoaded;
            const QString videos = jsonString(item ? QVariant(item->videos()) : QVariant(QVariantMap()));
            r.js(pageCall(QStringLiteral("player.loadVideos"), {videos, false, videoHeight(item)}));
            // The screen stays on while a video view is shown.
            ui::Screen::main().setIdleTimerDisabled(true);
            // The scroll handler runs once: the video view keeps to its band from the start.
            r.scrollViewDidScroll(r.m_webView->scrollView().get());
        }
    }
    if (r.m_positions->keepTryingToScroll())
        r.m_positions->scrollToSavedPosition();
    r.updateControls();
}

double ReaderLoading::videoHeight(const ItemPtr& item) const
{
    // On tablets a video under friends' shares fills what the header leaves of the view; elsewhere the page
    // sizes the player itself (0).
    if (!isTablet() || !item || !item->shares() || item->shares()->isEmpty())
        return 0;
    const double header = m_reader.m_attribution ? m_reader.m_attribution->frame().height() : 0;
    return std::max(0.0, m_reader.m_webView->frame().height() - header);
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
    const bool night = r.m_selectedViewType != 2 && r.m_toolbar && (r.m_toolbar->style() == 2 || r.m_toolbar->style() == 7);
    auto page = mgn::showError(*r.m_webView, title, text, button, night, std::move(callback));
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
            self->setPendingUIContextForOpen(QStringLiteral("error_try_again"));
            self->refresh(live);
        }
    });
}

void ReaderLoading::errorViewChanged(const ui::ViewPtr& view)
{
    if (view) {
        loadingCompleted();
        openTrayAnimated(false);
        repositionErrorView();
    }
    m_reader.m_webView->scrollView()->setScrollEnabled(!view);
}

void ReaderLoading::repositionErrorView()
{
    Reader& r = m_reader;
    auto v = r.errorView();
    if (!v)
        return;
    openTrayAnimated(false);
    const ui::EdgeInsets inset = r.m_webView->scrollView()->contentInset();
    v->setFrame(ui::Rect(0, inset.top, r.m_webView->frame().width(),
                         r.m_webView->frame().height() - inset.top - inset.bottom));
}

void ReaderLoading::openTrayAnimated(bool animated)
{
    Reader& r = m_reader;
    if (isTablet() || !r.viewIsVisible())
        return;
    auto scroll = r.m_webView->scrollView();
    if (scroll->contentOffset().y > -r.topPadding())
        scroll->setContentOffset(ui::Point(0, -r.topPadding()), animated);
}

// ---- downloads an article load waits for ----------------------------------------------------------------------

void ReaderLoading::queueItemIsDone(const QVariantMap& info)
{
    Reader& r = m_reader;
    if (!d->uniqueIdWaitingForText || !r.m_itemLoading || r.m_itemLoading->uniqueId() != *d->uniqueIdWaitingForText)
        return;
    const qint64 unique = info.value(QStringLiteral("unique_id")).toLongLong();
    if (unique != *d->uniqueIdWaitingForText || info.value(QStringLiteral("type")).toInt() == 2)
        return;
    // Saved, or a download again that failed beside a copy saved before: the article opens from the store.
    if (info.value(QStringLiteral("success")).toBool() ||
        info.value(QStringLiteral("status")).toInt() == OfflineQueue::StatusSaved) {
        r.readItemAgain(QVariantMap{{QStringLiteral("unique_id"), unique}}, [weak = r.weakSelf(), unique](const ItemPtr& item) {
            auto self = readersupport::locked<Reader>(weak);
            if (self && item && self->m_itemLoading && self->m_itemLoading->uniqueId() == unique)
                self->m_loading->loadItem(item);
        });
        return;
    }
    d->uniqueIdWaitingForText.reset();
    showTryAgainError(QStringLiteral("Could not download an article view."),
                      downloadFailure(info, r.m_itemLoading->domain()), false);
}

void ReaderLoading::textURLIsDone(const QVariantMap& info)
{
    Reader& r = m_reader;
    if (d->URLWaitingForText.isEmpty() || r.m_URLloading != d->URLWaitingForText)
        return;
    if (QUrl(info.value(QStringLiteral("url")).toString()) != d->URLWaitingForText &&
        info.value(QStringLiteral("url")).toString() != d->URLWaitingForText.toString(QUrl::FullyEncoded))
        return;
    if (info.value(QStringLiteral("success")).toBool()) {
        loadURL(r.m_URLloading, std::nullopt, 0);
        return;
    }
    showTryAgainError(QStringLiteral("Could not open article view."), downloadFailure(info, d->URLWaitingForText.host()),
                      false);
}

void ReaderLoading::offlineWasCancelled()
{
    if (!d->URLWaitingForText.isEmpty()) {
        m_reader.refresh(true);
        return;
    }
    if (d->uniqueIdWaitingForText) {
        d->uniqueIdWaitingForText.reset();
        const ItemPtr item = m_reader.m_itemLoading;
        performAfter(0.1, [weak = m_reader.weakSelf(), item] {
            if (auto self = readersupport::locked<Reader>(weak))
                self->m_loading->loadItem(item);
        });
    }
}
