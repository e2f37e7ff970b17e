#include "webapp/WebAppController.h"

#include "data/extras/BundleHelpers.h"
#include "data/extras/DeviceHelpers.h"
#include "data/extras/TextHelpers.h"
#include "data/sync/STWUser.h"
#include "offline/AppAsset.h"
#include "offline/AppCache.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Values.h"
#include "platform/sheets/MailComposeViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/app/Application.h"
#include "platform/ui/Window.h"
#include "screens/AlertCallbacks.h"
#include "screens/MGNDefaultView.h"
#include "webapp/SupportMail.h"

#include <QDir>
#include <QFileInfo>

WebAppController::WebAppController()
{
    setBaseURL(AppCache::mainCache()->baseURL());
}

WebAppController::~WebAppController()
{
    if (auto next = m_next.lock())
        next->m_previous.reset();
    m_next.reset();
    if (auto previous = m_previous.lock())
        if (previous->m_next.lock().get() == this || previous->m_next.expired())
            previous->m_next.reset();
    m_previous.reset();
}

void WebAppController::load()
{
    WebToolbarController::load();
}

QString WebAppController::fileName() const
{
    std::lock_guard lock(m_mutex);
    return m_fileName;
}

// Loading.

void WebAppController::loadFileNamed(const QString& name)
{
    if (!isMainThread()) {
        auto self = sharedAs<WebAppController>();
        dispatchMainSync([self, name] { self->loadFileNamed(name); });
        return;
    }
    m_webViewIsLoading = true;
    {
        std::lock_guard lock(m_mutex);
        m_fileName = name;
    }
    QUrl pageURL;
    if (const auto asset = AppAsset::assetForLiteral(name)) {
        const QString path = asset->localPath();
        if (!path.isEmpty() && QFileInfo(path).isFile())
            pageURL = QUrl::fromLocalFile(path);
    }
    if (pageURL.isEmpty()) {
        // The copy shipped with the application; a name leading outside its folder loads nothing.
        const QString shipped = AppCache::shippedFolder();
        const QString path = QDir::cleanPath(shipped + QLatin1Char('/') + name);
        if (!shipped.isEmpty() && path.startsWith(QDir::cleanPath(shipped) + QLatin1Char('/'))) {
            pageURL = QUrl::fromLocalFile(path);
            setBaseURL(AppAsset::preloadedBaseURL());
        }
    }
    if (!pageURL.isEmpty() && QFileInfo(pageURL.toLocalFile()).isFile()) {
        view(); // builds the web view
        if (auto web = webView()) {
            // The folder the page's main frame keeps to: the web-app folder the name was found in.
            const QString path = QDir::cleanPath(pageURL.toLocalFile());
            const QString relative = QLatin1Char('/') + QDir::cleanPath(name);
            m_pageURL = pageURL;
            m_pageFolder =
                (path.endsWith(relative) ? path.chopped(relative.size()) : QFileInfo(path).path()) + QLatin1Char('/');
            web->loadRequest(UrlRequest(pageURL));
            return;
        }
    }
    loadFailedForFile(name);
}

void WebAppController::loadFailedForFile(const QString& name)
{
    m_webViewIsLoading = false;
    {
        std::lock_guard lock(m_mutex);
        m_fileName.clear();
    }
    auto alert = std::make_shared<ui::AlertView>(
        QStringLiteral("Uh-oh!"),
        QStringLiteral("There was a problem loading the app. Sorry about that! Please try again, or reinstall the app "
                       "if the issue persists."));
    const bool canMail = sheets::MailComposeViewController::canSendMail();
    int helpIndex = -1;
    if (canMail) {
        helpIndex = alert->addButtonWithTitle(QStringLiteral("Get Help"));
        alert->setCancelButtonIndex(helpIndex);
    }
    alert->addButtonWithTitle(QStringLiteral("Try Again"));
    // The alert keeps this controller alive until the user has chosen.
    auto self = sharedAs<WebAppController>();
    mgn::setCallback(*alert, [self, name, helpIndex](ui::AlertView&, int index) {
        self->m_loadFailureAlert.reset();
        // "Get Help": a mail to support, the start screen out of its way; once it is done the start screen
        // comes back and the page is tried again.
        if (index == helpIndex
            && webapp::presentSupportMail(QStringLiteral("Can't open Stowly"),
                                          webapp::supportLines(STWUser::loggedInUser()->username()), [self, name] {
                                              performAfter(0.4, [self, name] {
                                                  showDefaultView();
                                                  self->loadFileNamed(name);
                                              });
                                          }))
            return;
        self->loadFileNamed(name);
    });
    m_loadFailureAlert = alert;
    alert->show();
}

// Signals and the command queue.

bool WebAppController::isOwnPage(const ui::WebView::Document& document) const
{
    const auto web = webView();
    return web && web->isOwnDocument(document) && !m_pageURL.isEmpty() &&
           document.url.adjusted(QUrl::RemoveFragment) == m_pageURL;
}

bool WebAppController::showsOwnPage() const
{
    const auto web = webView();
    return web && isOwnPage(web->committedDocument());
}

bool WebAppController::isInsideFolder(const QUrl& url) const
{
    if (!url.isLocalFile() || m_pageFolder.isEmpty())
        return false;
    return QDir::cleanPath(url.toLocalFile()).startsWith(m_pageFolder);
}

bool WebAppController::shouldStartLoadWithRequest(ui::WebView* web, const UrlRequest& request,
                                                  ui::WebViewNavigationType type)
{
    const QUrl url = request.url();
    const WebSignal signal = webSignalForUrl(url);
    if (signal != WebSignal::NotACommand) {
        // A signal counts only while the host's own page holds the main frame (the signal frame lies inside
        // it); the page it came with must still be there when it is taken up.
        const ui::WebView::Document document = web ? web->committedDocument() : ui::WebView::Document();
        if (!isOwnPage(document)) {
            qCInfo(lcWeb) << "a signal of a page the host did not load was refused:" << document.url;
            return false;
        }
        // Inside the engine's callback no script can run: the work waits for the next main-loop turn.
        std::weak_ptr<WebAppController> self = weakSelf();
        nextTurn([self, signal, document] {
            if (auto s = self.lock(); s && s->isOwnPage(document))
                s->signalReceived(signal);
        });
        return false;
    }
    if (web && !web->navigationIsInMainFrame())
        return true;
    if (isInsideFolder(url))
        return true;
    // The page never leaves the web-app folder; a web link the user tapped opens in the in-app browser.
    const QString scheme = url.scheme();
    if (type == ui::WebViewNavigationType::LinkClicked &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        std::weak_ptr<WebAppController> self = weakSelf();
        nextTurn([self, url] {
            if (auto s = self.lock())
                s->openLinkOutsideFolder(url);
        });
    } else {
        qCInfo(lcWeb) << "the web-app page may not leave its folder for"
                      << url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    }
    return false;
}

void WebAppController::didFailLoadWithError(ui::WebView*, const UrlError& error)
{
    if (error.code == -999)
        return; // replaced by another load
    m_webViewIsLoading = false;
}

void WebAppController::webViewDidReceiveMessage(ui::WebView* web, const QString& message)
{
    // Under the rule a signal passes: the sender holds the main frame (the web view tells a message only while
    // it does) and is the document of the host's own load of its page. The commands run now, as a drained batch
    // does on the turn it arrives.
    if (!web || !isMainThread() ||
        !web->acceptsMessage("The web-app host", message,
                             [this](const ui::WebView::Document& d) { return isOwnPage(d); }))
        return;
    runCommands(message, "message");
}

void WebAppController::signalReceived(WebSignal signal)
{
    if (signal == WebSignal::Boot)
        bootstrap();
    else if (signal == WebSignal::Signal)
        processCommands();
}

void WebAppController::bootstrap()
{
    if (!isMainThread()) {
        auto self = sharedAs<WebAppController>();
        dispatchMainSync([self] { self->bootstrap(); });
        return;
    }
    stringByEvaluatingJavaScriptFromString(QStringLiteral("boot.finishStart()"));
    if (m_postBootstrap)
        m_postBootstrap(QVariantList());
    // The commands the page queued while booting come first; the rest of the boot waits for them.
    std::weak_ptr<WebAppController> self = weakSelf();
    processCommands([self] {
        if (auto s = self.lock())
            s->bootstrapDidFinish();
    });
}

void WebAppController::bootstrapDidFinish()
{
    m_bootstrapFinished = true;
    std::vector<DeferredEvaluation> deferred;
    deferred.swap(m_commandQueue);
    for (const DeferredEvaluation& d : deferred) {
        const QString result = stringByEvaluatingJavaScriptFromString(d.script);
        if (d.receiver)
            d.receiver(result);
    }
    m_webViewIsLoading = false;
}

std::optional<QVariantList> WebAppController::parseQueuedCommands(const QString& json)
{
    const JsonParseResult parsed = parseJson(json);
    if (!parsed.ok() || parsed.value.metaType() != QMetaType::fromType<QVariantList>())
        return std::nullopt;
    QVariantList commands = parsed.value.toList();
    for (const QVariant& entry : commands)
        if (entry.metaType() != QMetaType::fromType<QVariantMap>() ||
            entry.toMap().value(QStringLiteral("method")).metaType() != QMetaType::fromType<QString>())
            return std::nullopt;
    return commands;
}

QVariantList WebAppController::convertArguments(const QVariant& arguments)
{
    std::weak_ptr<WebScriptTarget> target = std::static_pointer_cast<WebScriptTarget>(sharedAs<WebAppController>());
    return transformWebFunctions(arguments, target).toList();
}

void WebAppController::processCommands(std::function<void()> then)
{
    const auto web = webView();
    // The commands of the host's own page only, and only while it is still the page that handed them over.
    const ui::WebView::Document document = web ? web->committedDocument() : ui::WebView::Document();
    if (!isMainThread() || !web || !isOwnPage(document)) {
        if (then)
            then();
        return;
    }
    // Nothing waits for the page's answer: a page busy for long (or an engine that delivers the answer only once
    // the main loop is back at its top level) would make a waiting drain give up, and the commands the page had
    // already handed over would be lost. The answer arrives in an engine callback, so the commands run a turn
    // later.
    std::weak_ptr<WebAppController> self = sharedAs<WebAppController>();
    web->evaluateJavaScript(QStringLiteral("app._drainQueue();"), [self, document, then](const QString& json) {
        nextTurn([self, json, document, then] {
            if (auto s = self.lock(); s && s->isOwnPage(document))
                s->runCommands(json, "drain");
            if (then)
                then();
        });
    });
}

void WebAppController::runCommands(const QString& json, const char* channel)
{
    const std::optional<QVariantList> commands = parseQueuedCommands(json);
    if (!commands) {
        qCInfo(lcWeb).noquote() << QStringLiteral("The web-app host refused a batch of commands (by %1): not a JSON "
                                                  "array of commands with a method each")
                                       .arg(QLatin1String(channel));
        return;
    }
    // The host may be closed by a command; it stays alive until every command has run.
    auto keep = sharedAs<WebAppController>();
    for (const QVariant& entry : *commands) {
        const QVariantMap command = entry.toMap();
        Handler handler;
        for (const QString& name : webCommandLookupNames(command.value(QStringLiteral("method")).toString()))
            if ((handler = webFunctionForCommand(name)))
                break;
        if (!handler)
            continue; // unknown commands are skipped silently
        handler(convertArguments(command.value(QStringLiteral("args"))));
    }
}

void WebAppController::registerWebFunction(const QString& command, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_webFunctions.insert(command, std::move(handler));
}

void WebAppController::ignoreWebCommandWithName(const QString& command)
{
    registerWebFunction(command, [](const QVariantList&) {});
}

WebAppController::Handler WebAppController::webFunctionForCommand(const QString& command) const
{
    std::lock_guard lock(m_mutex);
    return m_webFunctions.value(command);
}

// Scripts.

void WebAppController::evaluateJavaScriptCommand(const QString& script, Receiver receiver)
{
    if (!m_bootstrapFinished) {
        m_commandQueue.push_back({script, std::move(receiver)});
        return;
    }
    const QString result = stringByEvaluatingJavaScriptFromString(script);
    if (receiver)
        receiver(result);
}

QString WebAppController::stringByEvaluatingJavaScriptFromString(const QString& script)
{
    if (!isMainThread()) {
        QString result;
        std::weak_ptr<WebAppController> self = weakSelf();
        dispatchMainSync([&] {
            if (auto s = self.lock())
                result = s->stringByEvaluatingJavaScriptFromString(script);
        });
        return result;
    }
    if (ui::WebView::isInsideEngineCallback()) {
        // Never inside the engine's callback: the evaluation goes to the next turn, its result is lost.
        qCWarning(lcWeb) << "Script asked for inside an engine callback, run on the next turn";
        evaluateJavaScriptFromString(script, 0);
        return QString();
    }
    // Nothing of the host's (answers, options, notifications) reaches a document it did not load.
    auto web = webView();
    return web && showsOwnPage() ? web->stringByEvaluatingJavaScriptFromString(script) : QString();
}

void WebAppController::evaluateJavaScriptFromString(const QString& script, double delay)
{
    std::weak_ptr<WebAppController> self = weakSelf();
    auto run = [self, script] {
        if (auto s = self.lock())
            s->runScriptWithoutWaiting(script);
    };
    if (delay <= 0)
        dispatchMain(run);
    else
        performAfter(delay, run);
}

// A script whose result nobody reads: handed to the page in order with every other evaluation, without holding
// the main thread (and the application's queued work) until the page has run it. A busy page (a list taking in a
// page of thumbnails, one call each) would otherwise hold the main queue for most of the time, and the page's own
// signals would wait behind it.
void WebAppController::runScriptWithoutWaiting(const QString& script)
{
    if (auto web = webView(); web && showsOwnPage())
        web->evaluateJavaScript(script, {});
}

// Notifications.

bool WebAppController::shouldQueueNotifications() const
{
    return !isViewLoaded();
}

void WebAppController::postNotification(const QString& name, const QVariant& object, bool delayed)
{
    const QString script = webNotificationScript(name, object);
    std::weak_ptr<WebAppController> self;
    {
        // Callable from any thread: the weak link is made here, used on main.
        self = std::static_pointer_cast<WebAppController>(shared_from_this());
    }
    auto run = [self, script] {
        if (auto s = self.lock())
            s->runScriptWithoutWaiting(script);
    };
    if (delayed)
        dispatchMain([run] { nextTurn(run); });
    else
        dispatchMain(run);
}

// Links.

void WebAppController::setPreviousController(const std::shared_ptr<WebAppController>& previous)
{
    if (previous == m_previous.lock())
        return;
    if (auto old = m_previous.lock())
        old->m_next.reset();
    m_previous = previous;
    if (previous)
        previous->m_next = sharedAs<WebAppController>();
}

QVariantMap WebAppController::watchedItems() const
{
    std::lock_guard lock(m_mutex);
    return m_itemsToWatch;
}

void WebAppController::setWatchedItems(const QVariantMap& items)
{
    std::lock_guard lock(m_mutex);
    m_itemsToWatch = items;
}

// Screen.

void WebAppController::viewWillAppear(bool animated)
{
    if (m_needsReload) {
        m_needsReload = false;
        const QString name = fileName();
        if (!name.isEmpty())
            loadFileNamed(name);
    }
    WebToolbarController::viewWillAppear(animated);
}

void WebAppController::viewDidUnload()
{
    WebToolbarController::viewDidUnload();
    setWatchedItems(QVariantMap());
    m_needsReload = true;
}

void WebAppController::toolbarButtonTapped(MGNBarButtonItem& item, const QString& value)
{
    const QVariantMap& settings = item.creationSettings();
    if (settings.value(QStringLiteral("delegate")).toString() == QLatin1String("web")) {
        QString script = settings.value(QStringLiteral("selector")).toString();
        if (script.isEmpty())
            return;
        if (!value.isNull())
            script.replace(QLatin1String("%@"), escapeForJavaScript(value));
        evaluateJavaScriptCommand(script);
        return;
    }
    WebToolbarController::toolbarButtonTapped(item, value);
}
