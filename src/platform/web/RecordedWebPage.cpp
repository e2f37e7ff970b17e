/*
 * Stands in for a web engine by playing navigation, history, loading and scrolling in memory, and
 * reports each step to the host as an engine would. A navigation is first put to the host; if it
 * is allowed and concerns the main frame, a load opens, which then commits and finishes or fails.
 * Whether a load is open, whether it has committed and its serial number are shared by these
 * steps, so that late or repeated calls fall through. Scripts are not run but logged and answered
 * from prepared values.
 */
#include "platform/web/RecordedWebPage.h"

#include "platform/foundation/MainQueue.h"
#include "platform/web/WebView.h"

#include <QFileInfo>

#include <cmath>

namespace ui {

namespace {
std::shared_ptr<RecordedWebPage>& prototype()
{
    static std::shared_ptr<RecordedWebPage> p;
    return p;
}
} // namespace

// The returned object is not a page on show but the template for later ones. Each web view's
// backend copies its script answers and handler when it is made, so they must be set before the
// web view creates its backend; later changes here do not reach existing pages.
std::shared_ptr<RecordedWebPage> RecordedWebPage::install()
{
    prototype() = std::make_shared<RecordedWebPage>();
    WebView::setBackendFactory([] {
        auto page = std::make_unique<RecordedWebPage>();
        if (auto p = prototype())
            page->m_script = p->m_script;
        return page;
    });
    return prototype();
}

void RecordedWebPage::uninstall()
{
    WebView::setBackendFactory({});
    prototype().reset();
}

RecordedWebPage& RecordedWebPage::of(WebView& webView)
{
    auto* page = dynamic_cast<RecordedWebPage*>(&webView.backend());
    Q_ASSERT_X(page, "RecordedWebPage::of", "the web view was made without the recorded fake installed");
    return *page;
}

RecordedWebPage::RecordedWebPage() = default;

RecordedWebPage::~RecordedWebPage()
{
    *m_alive = false;
}

void RecordedWebPage::answer(const QString& script, const QVariant& value)
{
    // Answers for one script queue up in the order they were added; `runScript` uses them from the
    // front.
    m_script.answers[script].push_back(value);
}

void RecordedWebPage::setAnswer(const QString& script, const QVariant& value)
{
    // A single entry is never used up by `runScript`, so this value is given every time until it
    // is replaced or more are queued.
    m_script.answers[script] = {value};
}

void RecordedWebPage::setScriptHandler(std::function<std::optional<QVariant>(const QString&)> handler)
{
    m_script.handler = std::move(handler);
}

void RecordedWebPage::clearLog()
{
    m_evaluations.clear();
    m_navigations.clear();
}

// With no host, everything is allowed. Refused navigations are logged too, with `allowed` false.
bool RecordedWebPage::decide(const UrlRequest& request, WebViewNavigationType type, bool mainFrame, bool redirect)
{
    bool allowed = true;
    if (m_host) {
        WebView::EngineCallbackScope scope; // as in the engine: page scripts cannot run in the hook
        allowed = m_host->decideNavigation(request, type, mainFrame, redirect);
    }
    m_navigations.push_back({request, type, mainFrame, allowed});
    return allowed;
}

bool RecordedWebPage::navigate(const UrlRequest& request, WebViewNavigationType type, bool mainFrame)
{
    return navigate(request, type, mainFrame, false);
}

// Returns whether the navigation was allowed, not whether a load began: a move within the document
// and a subframe navigation both give true without one.
bool RecordedWebPage::navigate(const UrlRequest& request, WebViewNavigationType type, bool mainFrame, bool requested)
{
    const QUrl& url = request.url();
    if (mainFrame && url.hasFragment() && m_url.isValid() &&
        url.adjusted(QUrl::RemoveFragment) == m_url.adjusted(QUrl::RemoveFragment)) {
        // A place in the same document: as with the engine, held back and put to the web view afterwards.
        m_navigations.push_back({request, type, mainFrame, true});
        WebView::EngineCallbackScope scope;
        if (m_host)
            m_host->pageFollowsFragment(url, type);
        return true;
    }
    if (!decide(request, type, mainFrame, false))
        return false;
    // A subframe leaves the main document's URL, history and load state as they are.
    if (!mainFrame)
        return true;
    // Going back or forward moves the index itself and a reload stays on its entry; adding one
    // here would cut off the forward history.
    const bool addToHistory = type != WebViewNavigationType::BackForward && type != WebViewNavigationType::Reload;
    startLoad(url, addToHistory, true, requested);
    return true;
}

void RecordedWebPage::loadInSubframe(const QUrl& url)
{
    m_subframeLoads.push_back(url);
    decide(UrlRequest(url), WebViewNavigationType::Other, false, false);
}

bool RecordedWebPage::navigate(const QUrl& url, WebViewNavigationType type, bool mainFrame)
{
    return navigate(UrlRequest(url), type, mainFrame);
}

bool RecordedWebPage::redirect(const QUrl& url)
{
    if (!decide(UrlRequest(url), WebViewNavigationType::Other, true, true)) {
        // The new serial also makes the completion already queued by `startLoad` stale.
        m_loadOpen = false; // the engine drops the load; the web view reports it
        ++m_loadSerial;
        return false;
    }
    m_url = url;
    return true;
}

void RecordedWebPage::startLoad(const QUrl& url, bool addToHistory, bool fromFile, bool requested)
{
    m_loadRequested = requested;
    m_loadCommitted = false;
    m_url = url;
    if (addToHistory) {
        // A new entry drops everything ahead of the current one: with three entries and index 0,
        // the list shrinks to one, grows to two, and the index becomes 1.
        m_history.resize(size_t(m_historyIndex + 1));
        m_history.push_back(url);
        m_historyIndex = int(m_history.size()) - 1;
    }
    m_scroll = Point();
    m_loadOpen = true;
    // Taken before the host is told, so a load or stop from within the callback outdates this one.
    const int serial = ++m_loadSerial;
    {
        WebView::EngineCallbackScope scope;
        if (m_host)
            m_host->pageLoadStarted(url);
    }
    // The load then stays open until `finishLoad`, `failLoad`, `stop` or a refused redirect ends
    // it.
    if (!m_autoFinish)
        return;
    std::weak_ptr<bool> alive = m_alive;
    dispatchMain([this, alive, serial, url, fromFile] {
        // The lifetime check must come first, as the others read members of the page. If load 4 is
        // followed by load 5, the completion of 4 finds a different serial and does nothing.
        if (alive.expired() || serial != m_loadSerial || !m_loadOpen)
            return;
        if (fromFile && url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
            failLoad(UrlError::FileDoesNotExist);
        else
            finishLoad();
    });
}

// Reports at most one commit per load; `commitLoadAgain` clears the flag to get another for the
// same load.
void RecordedWebPage::commitLoad()
{
    if (!m_loadOpen || m_loadCommitted)
        return;
    m_loadCommitted = true;
    WebView::EngineCallbackScope scope;
    if (m_host)
        m_host->pageCommitted(m_url, m_loadRequested);
}

void RecordedWebPage::commitLoadAgain()
{
    if (!m_loadOpen)
        return;
    m_loadCommitted = false;
    commitLoad();
}

void RecordedWebPage::finishLoad()
{
    if (!m_loadOpen)
        return;
    // Makes sure the host hears of a commit before the finish, even if none was made by hand.
    commitLoad();
    m_loadOpen = false;
    WebView::EngineCallbackScope scope;
    if (m_host)
        m_host->pageLoadFinished(m_url);
}

void RecordedWebPage::failLoad(int code, const QString& text)
{
    if (!m_loadOpen)
        return;
    m_loadOpen = false;
    // A cancelled or interrupted load leaves the old page in place, and one that has committed
    // keeps its own, so neither gets an error page.
    if (!m_loadCommitted && code != UrlError::Cancelled && code != WebKitErrorFrameLoadInterrupted) {
        // The engine's own error page takes the place of the page that failed.
        m_loadCommitted = true;
        WebView::EngineCallbackScope scope;
        if (m_host)
            m_host->pageCommitted(QUrl(QStringLiteral("chrome-error://chromewebdata/")), false);
    }
    UrlError error;
    error.code = code;
    error.text = text.isEmpty() ? UrlError::descriptionForCode(code) : text;
    error.failingUrl = m_url;
    WebView::EngineCallbackScope scope;
    if (m_host)
        m_host->pageLoadFailed(error);
}

void RecordedWebPage::load(const UrlRequest& request)
{
    navigate(request, WebViewNavigationType::Other, true, true);
}

// The content is recorded only once the host agrees, so a refusal keeps the previous record. The
// load skips the file check, since a local base URL need not name an existing file.
void RecordedWebPage::loadHtml(const QString& html, const QUrl& baseUrl)
{
    const QUrl url = baseUrl.isEmpty() ? QUrl(QStringLiteral("about:blank")) : baseUrl;
    if (!decide(UrlRequest(url), WebViewNavigationType::Other, true, false))
        return;
    m_lastHtml = html;
    m_lastData.clear();
    m_lastBaseUrl = baseUrl;
    startLoad(url, true, false, true);
}

void RecordedWebPage::loadData(const QByteArray& data, const QString& mimeType, const QString& encoding,
                               const QUrl& baseUrl)
{
    (void)mimeType;
    (void)encoding;
    const QUrl url = baseUrl.isEmpty() ? QUrl(QStringLiteral("about:blank")) : baseUrl;
    if (!decide(UrlRequest(url), WebViewNavigationType::Other, true, false))
        return;
    // Only one of the HTML and data records is filled at a time, showing which call came last.
    m_lastHtml.clear();
    m_lastData = data;
    m_lastBaseUrl = baseUrl;
    startLoad(url, true, false, true);
}

// Tells the host nothing; the raised serial silences a completion still waiting.
void RecordedWebPage::stop()
{
    m_loadOpen = false;
    ++m_loadSerial;
}

void RecordedWebPage::reload()
{
    if (m_url.isValid())
        navigate(UrlRequest(m_url), WebViewNavigationType::Reload, true, true);
}

void RecordedWebPage::goBack()
{
    if (!canGoBack())
        return;
    // The index moves only after the host agrees, so a refusal leaves the history untouched.
    // Asking directly also means that entries differing only in their fragment get a full load.
    if (decide(UrlRequest(m_history[size_t(m_historyIndex - 1)]), WebViewNavigationType::BackForward, true, false)) {
        --m_historyIndex;
        startLoad(m_history[size_t(m_historyIndex)], false, true, true);
    }
}

void RecordedWebPage::goForward()
{
    if (!canGoForward())
        return;
    if (decide(UrlRequest(m_history[size_t(m_historyIndex + 1)]), WebViewNavigationType::BackForward, true, false)) {
        ++m_historyIndex;
        startLoad(m_history[size_t(m_historyIndex)], false, true, true);
    }
}

// Queued answers come before the handler, and with neither the result is an invalid value. The
// last answer stays: after 1 and 2 are queued, calls give 1, 2, 2 and so on. `done` runs before
// this returns.
void RecordedWebPage::runScript(const QString& script, std::function<void(const QVariant&)> done)
{
    m_evaluations << script;
    QVariant value;
    auto it = m_script.answers.find(script);
    if (it != m_script.answers.end() && !it->second.empty()) {
        value = it->second.front();
        if (it->second.size() > 1)
            it->second.erase(it->second.begin());
    } else if (m_script.handler) {
        if (auto v = m_script.handler(script))
            value = *v;
    }
    if (done)
        done(value);
}

void RecordedWebPage::scrollTo(Point offset)
{
    // Content smaller than the viewport gives a limit of 0, which keeps the clamp's range valid.
    // Content 1000 high in a viewport of 600 can scroll to 400, so 450 becomes 400.
    const double maxX = std::max(0.0, m_contentSize.width - m_viewport.width);
    const double maxY = std::max(0.0, m_contentSize.height - m_viewport.height);
    m_scroll = Point(std::clamp(offset.x, 0.0, maxX), std::clamp(offset.y, 0.0, maxY));
}

// Scrolling by the page itself, which the host is told of, with the clamped position; `scrollTo`
// alone reports nothing.
void RecordedWebPage::pageScrollsTo(Point offset)
{
    scrollTo(offset);
    WebView::EngineCallbackScope scope;
    if (m_host)
        m_host->pageScrolled(m_scroll);
}

void RecordedWebPage::setPageContentSize(Size size)
{
    m_contentSize = size;
    WebView::EngineCallbackScope scope;
    if (m_host)
        m_host->pageContentSizeChanged(size);
}

void RecordedWebPage::setViewportSize(Size size, double scale)
{
    m_viewport = size;
    m_scale = scale;
}

QImage RecordedWebPage::grabPage(double scale)
{
    // At least one pixel each way, as an image with a zero side would be null. A width of 100.4 at
    // scale 2 rounds to 201.
    const QSize px(std::max(1, int(std::lround(m_viewport.width * scale))),
                   std::max(1, int(std::lround(m_viewport.height * scale))));
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    image.fill(m_background.isClear() ? QColor(Qt::transparent) : m_background.toQt());
    return image;
}

} // namespace ui
