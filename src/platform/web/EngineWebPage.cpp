#include "platform/web/EngineWebPage.h"

#include "platform/foundation/Log.h"
#include "platform/net/CookieJar.h"
#include "platform/net/UrlConnection.h"
#include "platform/web/WebCookieBridge.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewSchemes.h"
#include "platform/web/ConfinedFileScheme.h"
#include <QFile>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QElapsedTimer>
#include <QPointingDevice>
#include <QTimer>
#include <QTouchEvent>
#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QMenu>
#include <QTemporaryFile>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QPointer>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <cmath>
#include <map>
#include <optional>

namespace ui {

#if defined(__SANITIZE_ADDRESS__)
// The web engine frees some of its own objects through a base of another size, which AddressSanitizer reports as a
// new-delete type mismatch (seen in every program that shows a page, with only the engine's frames on the stack;
// its reports cannot be suppressed by library). So programs that hold the web view, and only they, leave that one
// check out; every other sanitizer check, and this one in every other program, stays on.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

namespace {

// The custom schemes are for the navigation hook only: a request that gets past it (a subresource, or a
// navigation the delegate allowed) is refused here.
class RefusingSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::UrlInvalid); }
};

// Files of ConfinedFileScheme's roots; anything else fails as not found.
class ConfinedFileSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const auto file = ConfinedFileScheme::resolve(job->requestUrl());
        if (!file || job->requestMethod() != QByteArrayLiteral("GET")) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* device = new QFile(file->path, job);
        if (!device->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply(file->mimeType, device);
    }
};

// Chromium's network error numbers mapped to the platform's URL-loading codes.
int platformCodeFor(int chromiumCode)
{
    switch (chromiumCode) {
    case -6: // FILE_NOT_FOUND
        return UrlError::FileDoesNotExist;
    case -10: // ACCESS_DENIED
        return UrlError::NoPermissionsToReadFile;
    case -7: // TIMED_OUT
    case -118: // CONNECTION_TIMED_OUT
        return UrlError::TimedOut;
    case -105: // NAME_NOT_RESOLVED
        return UrlError::CannotFindHost;
    case -102: // CONNECTION_REFUSED
    case -109: // ADDRESS_UNREACHABLE
        return UrlError::CannotConnectToHost;
    case -100: // CONNECTION_CLOSED
    case -101: // CONNECTION_RESET
        return UrlError::NetworkConnectionLost;
    case -106: // INTERNET_DISCONNECTED
        return UrlError::NotConnectedToInternet;
    case -300: // INVALID_URL
        return UrlError::BadURL;
    case -301: // DISALLOWED_URL_SCHEME
    case -302: // UNKNOWN_URL_SCHEME
        return UrlError::UnsupportedURL;
    case -310: // TOO_MANY_REDIRECTS
        return UrlError::HTTPTooManyRedirects;
    case -320: // INVALID_RESPONSE
    case -324: // EMPTY_RESPONSE
        return UrlError::BadServerResponse;
    default:
        if (chromiumCode <= -200 && chromiumCode > -300)
            return UrlError::SecureConnectionFailed;
        return UrlError::Unknown;
    }
}

WebViewNavigationType platformTypeFor(QWebEnginePage::NavigationType type)
{
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
        return WebViewNavigationType::LinkClicked;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        return WebViewNavigationType::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward:
        return WebViewNavigationType::BackForward;
    case QWebEnginePage::NavigationTypeReload:
        return WebViewNavigationType::Reload;
    default:
        return WebViewNavigationType::Other;
    }
}

// The engine drops a "Referer" given as a plain header field of a load; it takes it from an interceptor.
class RefererInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    static RefererInterceptor& instance()
    {
        static auto* interceptor = new RefererInterceptor; // lives as long as the profile that uses it
        return *interceptor;
    }
    void expect(const UrlRequest& request)
    {
        const QString referer = request.valueForHTTPHeaderField(QStringLiteral("Referer"));
        if (referer.isEmpty())
            return;
        m_pending.append({request.url(), referer.toUtf8()});
        while (m_pending.size() > 8)
            m_pending.removeFirst();
    }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        for (qsizetype i = 0; i < m_pending.size(); ++i) {
            if (m_pending[i].first == info.requestUrl()) {
                // The engine refuses (fails the load) a full referrer from another origin; it accepts that
                // origin alone, and nothing from https to http.
                const QUrl from(QString::fromUtf8(m_pending[i].second));
                const QUrl to = info.requestUrl();
                QByteArray referer = m_pending[i].second;
                if (from.scheme() == QLatin1String("https") && to.scheme() != QLatin1String("https"))
                    referer.clear();
                else if (from.scheme() != to.scheme() || from.host() != to.host() || from.port() != to.port())
                    referer = from.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                            QUrl::RemoveUserInfo).toString().toUtf8() + "/";
                if (!referer.isEmpty() && from.isValid())
                    info.setHttpHeader("Referer", referer);
                m_pending.removeAt(i);
                return;
            }
        }
    }

private:
    QList<QPair<QUrl, QByteArray>> m_pending; // main thread: the engine asks interceptors on it
};

// An address as the log may show it: without user info, query and fragment, which can carry secrets (an
// authorization callback's code or access token); "?…" and "#…" say that there was one.
QString loggable(const QUrl& url)
{
    QString text = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    if (url.hasQuery())
        text += QStringLiteral("?\u2026");
    if (url.hasFragment())
        text += QStringLiteral("#\u2026");
    return text;
}

} // namespace

namespace {
// The web views follow the application's shared URL cache: when it stores nothing, the engine keeps no HTTP
// cache either, so no reply of the application's pages is cached. Looked at on every use of the profile, so
// a cache installed after the first web view still counts for the pages made later.
void followSharedURLCache(QWebEngineProfile* profile)
{
    const auto wanted = UrlConnection::sharedURLCacheStoresNothing() ? QWebEngineProfile::NoCache
                                                                     : QWebEngineProfile::MemoryHttpCache;
    if (profile->httpCacheType() != wanted)
        profile->setHttpCacheType(wanted);
}
} // namespace

namespace {

QPointer<QWebEngineProfile>& currentProfile()
{
    static QPointer<QWebEngineProfile> profile;
    return profile;
}

// Each profile counts the pages made on it; one that was discarded goes with its last page.
const char kPagesProperty[] = "stw.pages";
const char kDiscardedProperty[] = "stw.discarded";
const char kCookieBridgeName[] = "stw-cookie-bridge";

// How long a host's load the engine gave up for a page's navigation waits for the engine's word that it stopped
// loading before it is given again anyway (milliseconds): the engine tells that word within a few turns, unless
// the page being left goes on loading.
constexpr int kResumeWait = 300;

void countPage(QWebEngineProfile* profile, int change)
{
    const int pages = profile->property(kPagesProperty).toInt() + change;
    profile->setProperty(kPagesProperty, pages);
    if (pages == 0 && profile->property(kDiscardedProperty).toBool())
        profile->deleteLater();
}

} // namespace

QWebEngineProfile* webViewProfile()
{
    QPointer<QWebEngineProfile>& profile = currentProfile();
    if (profile) {
        followSharedURLCache(profile);
        return profile;
    }
    if (!webViewSchemesRegistered())
        qWarning("WebView: registerWebViewSchemes() was not called before the application object was made; "
                 "navigations to the app's own schemes will not reach the navigation hook");
    // In memory: the persistent store of cookies is the network layer's jar, mirrored both ways.
    profile = new QWebEngineProfile(QCoreApplication::instance());
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    followSharedURLCache(profile);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setUrlRequestInterceptor(&RefererInterceptor::instance());
    auto* handler = new RefusingSchemeHandler(profile);
    for (const QString& scheme : webViewCustomSchemes())
        profile->installUrlSchemeHandler(scheme.toLatin1(), handler);
    profile->installUrlSchemeHandler(ConfinedFileScheme::scheme().toLatin1(), new ConfinedFileSchemeHandler(profile));
    (new WebCookieBridge(CookieJar::shared(), profile->cookieStore(), profile))->setObjectName(kCookieBridgeName);
    return profile;
}

void discardWebViewData()
{
    QPointer<QWebEngineProfile>& current = currentProfile();
    if (!current)
        return;
    QWebEngineProfile* old = current;
    current = nullptr; // the next web view gets a fresh profile
    // What the engine keeps outside the pages goes now, also for pages still open on the old profile; its
    // cookies are no longer mirrored with the shared jar. Local storage, IndexedDB and HTTP credentials have no
    // call of their own: they go with the profile, once its last page closes.
    delete old->findChild<QObject*>(QString::fromLatin1(kCookieBridgeName), Qt::FindDirectChildrenOnly);
    old->cookieStore()->deleteAllCookies();
    old->clearHttpCache();
    old->clearAllVisitedLinks();
    old->setProperty(kDiscardedProperty, true);
    countPage(old, 0);
}

// ---- the page -----------------------------------------------------------------------------------------------------

class EnginePage : public QWebEnginePage {
public:
    EnginePage(EngineWebPage::Impl* owner, QWebEngineProfile* profile) : QWebEnginePage(profile), m_owner(owner)
    {
        countPage(profile, +1);
    }
    ~EnginePage() override;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl&, const QString& msg) override { qInfo("page alert: %s", qPrintable(msg)); }
    bool javaScriptConfirm(const QUrl&, const QString& msg) override
    {
        qInfo("page confirm (answered no): %s", qPrintable(msg));
        return false;
    }
    bool javaScriptPrompt(const QUrl&, const QString& msg, const QString&, QString*) override
    {
        qInfo("page prompt (cancelled): %s", qPrintable(msg));
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                  const QString& source) override;
    void logConsole(const QString& message, int line, const QString& source)
    {
        qDebug("page console %s:%d: %s", qPrintable(source), line, qPrintable(message));
    }

private:
    EngineWebPage::Impl* m_owner;
};

class EngineView : public QWebEngineView {
public:
    EngineView(EngineWebPage::Impl* owner) : m_owner(owner) {}

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    EngineWebPage::Impl* m_owner;
};

// Passes the mouse on the engine's widgets (and the widgets it makes inside) to the host as touches; the engine
// gets every event too.
class TouchForwarder : public QObject {
public:
    TouchForwarder(EngineWebPage::Impl* owner, QObject* parent) : QObject(parent), m_owner(owner) {}
    bool eventFilter(QObject* watched, QEvent* event) override;
    void watch(QObject* object)
    {
        object->installEventFilter(this);
        for (QObject* child : object->children())
            if (child->isWidgetType())
                watch(child);
    }

private:
    EngineWebPage::Impl* m_owner;
    quint64 m_lastTimestamp = 0;
    QEvent::Type m_lastType = QEvent::None;
};

struct EngineWebPage::Impl {
    WebPageBackend::Host* host = nullptr;
    EngineView* view = nullptr; // owns the page through its parent chain below
    EnginePage* page = nullptr;
    // The request behind the next browser-initiated navigation (so the hook sees method, headers and body),
    // and the URL a loaded string or data stands for.
    std::optional<UrlRequest> pendingRequest;
    std::optional<QUrl> pendingContentUrl;
    QUrl pendingContentEngineUrl; // the file a large string was written to (else a data: URL is used)
    std::unique_ptr<QTemporaryFile> largeHtml;
    double scale = 1;
    double pointsPerCssPixel = 1; // below 1 while a wide page is scaled to fit
    bool scalesPageToFit = false;
    Size viewport;
    // Facts the engine does not report reliably come from a script of our own in an isolated world, as
    // console messages that start with a token the page cannot see: the document was made, the document's
    // load event fired, a same-document link was clicked (and held back).
    QString token;
    // The key of the main frame's document as it last reported itself: only its messages are passed on.
    QString documentKey;
    //
    // A main-frame load starts when the hook allows its navigation (or, for loads that pass no hook such as
    // about:blank, when the engine says so); it ends with the load event of its document, or with the engine's
    // word of success or failure. The engine's own start and success signals are not paired per load (a page
    // that navigates from its load handler never gets its success; a reload may get no start).
    bool loadUnderWay = false;
    bool loadAsked = false; // the navigation hook decided the load under way
    QUrl loadUrl;              // the engine's URL of the load under way (a data: URL for strings)
    QUrl loadReportedUrl;      // ... as the host knows it (a string's base URL)
    bool loadRequested = false; // the load under way is one the host asked for, not the page's own navigation
    bool hostMovePending = false; // the host asked for a reload or a move through history, not yet under way
    // The engine may give up the load under way for a navigation the page starts in the main frame, even one
    // the hook refuses at once; the platform's web view does not (a refused navigation changes nothing). The
    // host's last load, asked of the engine once more while it has no document yet: `hostLoad` gives the engine
    // the same load again, and its navigation (`resumingUrl`) passes the hook as the load already under way.
    // Once the engine has stopped loading (while it still loads, the load may yet commit, and a second one would
    // commit after it and replace its document), or after `kResumeWait` when the engine goes on loading the page
    // being left and never tells the end of the load it gave up. Should both commit after all, each document is
    // the load's (`hostDocumentsDue`).
    std::function<void()> hostLoad;
    QUrl hostLoadUrl; // the address its navigation has (none for strings and data: the load's own)
    int hostLoads = 0; // counts the host's loads, so a late resumption never gives the engine a newer one twice
    bool resumeQueued = false;
    bool resumeWanted = false; // a page's navigation was refused while the engine still loaded
    bool engineLoading = false; // the engine told of a load's start and not yet of its end
    QUrl resumingUrl;
    int hostDocumentsDue = 0; // navigations of the host's load under way that may still bring its document
    bool documentSeen = false; // the load's document exists (after that, no server redirect can come)
    bool succeededWithoutDocument = false; // the engine called the load done before any document of it
    QList<QUrl> refused; // main-frame navigations the hook refused, whose start the engine still reports
    bool synthesizing = false; // events made from the view tree's touches are not sent back to it
    // The user's last gesture that can start a navigation (a trusted click on a link, a trusted form
    // submission), as the isolated world saw it just before the engine asks about the navigation. The engine
    // reports a page script's own navigations as links too; only one that matches such a gesture is one.
    struct Gesture {
        enum Kind { Link, Form } kind;
        QUrl url;  // the link's address, the form's action
        bool post; // a form sent with POST
        qint64 at;
        // What a POST form sends ("Content-Type" and body), when the page could tell.
        QString contentType;
        QByteArray body;
    };
    std::optional<Gesture> gesture;
    std::optional<Gesture> submitted; // the form of the navigation being decided
    QElapsedTimer clock;
    static constexpr qint64 kGestureMs = 1500;
    // Which pages came from a POST (their reload or a move back or forward to them sends the form again): the
    // load under way, and each history entry by index.
    bool loadIsPost = false;
    std::map<int, std::pair<QUrl, bool>> historyPost;
    int historyTarget = -1; // the history index our own back/forward goes to
    // Touch points handed to the page by the view tree (id -> last point, in the widget's pixels).
    std::map<int, QPointF> pageTouches;
    std::function<QStringList()> menuTitles;
    std::function<void(const QString&)> menuChosen;

    double toPoints(double cssPixels) const { return cssPixels * pointsPerCssPixel; }
    QPointF lastScroll; // CSS pixels, as last measured
    QSizeF lastSize;
    bool measuring = false, measureAgain = false;
    // Set as the page starts to go: the engine answers the scripts still pending from inside the page's
    // destructor, when the page is no longer ours to use.
    bool pageClosing = false;
    // The scripts run for the web view that wait for their answer. A page whose renderer process has gone (it
    // crashed, or was ended with the program, as a session's logout signals the whole process group) never
    // answers them: they are answered with nothing then, and later ones at once until a load brings a new
    // renderer, so no caller waits on a page that can no longer answer.
    struct Scripts {
        std::map<quint64, std::function<void(const QVariant&)>> waiting;
        quint64 next = 0;
        bool rendererGone = false;
    };
    std::shared_ptr<Scripts> scripts = std::make_shared<Scripts>();
    void rendererTerminated()
    {
        scripts->rendererGone = true;
        auto waiting = std::move(scripts->waiting);
        scripts->waiting.clear();
        for (auto& [id, done] : waiting)
            if (done)
                done(QVariant());
    }

    // Reads the page's scroll position and size (one reading at a time; a change during one asks for another),
    // and fits a wide document to the view's width when asked. A new document can come up at the engine's default
    // zoom before ours applies to it (later on a busy machine): what it measures then is in other units, so it is
    // neither reported nor used to fit; the zoom is given again and the page measured once it had time to apply.
    void measure()
    {
        if (measuring || zoomWait) {
            measureAgain = true;
            return;
        }
        measuring = true;
        const quint64 reading = ++readings;
        QPointer<EnginePage> guard = page;
        page->runJavaScript(
            QStringLiteral("(function () { var e = document.scrollingElement || document.documentElement;"
                           " var d = document.documentElement, b = document.body;"
                           " return e ? [window.scrollX, window.scrollY, e.scrollWidth, e.scrollHeight,"
                           " window.devicePixelRatio, Math.max(d ? d.scrollWidth : 0, b ? b.scrollWidth : 0),"
                           " window.innerWidth] : []; })()"),
            QWebEngineScript::ApplicationWorld, [this, guard, reading](const QVariant& v) {
                if (pageClosing || !guard)
                    return;
                measuring = false;
                const QVariantList l = v.toList();
                if (l.size() == 7 && !zoomApplied(l[4].toDouble()) && zoomRetries < kZoomRetries) {
                    ++zoomRetries;
                    zoomWait = true;
                    page->setZoomFactor(zoom());
                    QTimer::singleShot(100, page, [this, guard] {
                        if (!guard || pageClosing)
                            return;
                        zoomWait = false;
                        measureAgain = false;
                        measure();
                    });
                    return;
                }
                if (l.size() == 7 && fitPending && reading >= fitFrom) {
                    fitPending = false;
                    const double cssWidth = l[5].toDouble();
                    const double viewportCss = l[6].toDouble();
                    if (scalesPageToFit && cssWidth > viewportCss + 1 && viewport.width > 0) {
                        pointsPerCssPixel = viewport.width / cssWidth;
                        measureAgain = false;
                        applyZoom(); // measures again at the new zoom
                        return;
                    }
                }
                if (l.size() == 7 && host) {
                    const QPointF scroll(l[0].toDouble(), l[1].toDouble());
                    const QSizeF size(l[2].toDouble(), l[3].toDouble());
                    if (size != lastSize) {
                        lastSize = size;
                        host->pageContentSizeChanged(Size(toPoints(size.width()), toPoints(size.height())));
                    }
                    if (scroll != lastScroll) {
                        lastScroll = scroll;
                        host->pageScrolled(Point(std::max(0.0, toPoints(scroll.x())), std::max(0.0, toPoints(scroll.y()))));
                    }
                }
                if (measureAgain) {
                    measureAgain = false;
                    measure();
                }
            });
    }

    double zoom() const { return std::clamp(scale * pointsPerCssPixel, 0.25, 5.0); }
    static constexpr int kZoomRetries = 20; // for one document: past them, the page is taken as it measures
    int zoomRetries = 0;                    // for the document under way
    bool zoomWait = false;                  // the zoom was given again: measuring waits until it applied
    quint64 readings = 0;                   // counts the readings started
    bool fitPending = false;                // the document's width is to be fitted ...
    quint64 fitFrom = 0;                    // ... by a reading started from this one on
    bool zoomApplied(double devicePixelRatio) const
    {
        return devicePixelRatio > 0 && std::abs(devicePixelRatio - zoom() * view->devicePixelRatioF()) < 0.01;
    }

    void applyZoom()
    {
        page->setZoomFactor(zoom());
        lastSize = QSizeF(); // the same page measures differently in points now
        lastScroll = QPointF(-1, -1);
        measure();
    }

    // The page's width beside its own CSS viewport, as the next reading at our zoom finds them: a document measured
    // before its zoom applied is as wide as that viewport and would be left alone, or shrunk for nothing.
    void fitToWidth()
    {
        if (!scalesPageToFit) {
            fitPending = false;
            if (pointsPerCssPixel != 1) {
                pointsPerCssPixel = 1;
                applyZoom();
            }
            return;
        }
        fitPending = true;
        fitFrom = readings + 1;
        measure();
    }

    void started(const QUrl& engineUrl, const QUrl& reportedUrl, bool post, bool requested)
    {
        loadIsPost = post;
        loadAsked = true;
        zoomRetries = 0;
        // Each document is fitted on its own, once it has loaded: a wide page before does not shrink the next one.
        // The new document's zoom is given when it first measures.
        pointsPerCssPixel = 1;
        fitPending = false;
        succeededWithoutDocument = false;
        loadUnderWay = true;
        loadUrl = engineUrl;
        loadReportedUrl = reportedUrl;
        loadRequested = requested;
        hostDocumentsDue = requested ? 1 : 0;
        documentSeen = false;
        if (host)
            host->pageLoadStarted(reportedUrl);
    }

    // A load the engine announced that ends without a page: refused by the navigation hook, or dropped by the
    // engine before it asked the hook (a page script's link to another application, which needs the user's own
    // touch). It ends as cancelled (nothing shows).
    void endRefusedLoad()
    {
        loadUnderWay = false;
        if (!host)
            return;
        UrlError error;
        error.code = UrlError::Cancelled;
        error.text = UrlError::descriptionForCode(error.code);
        error.failingUrl = loadUrl;
        host->pageLoadFailed(error);
    }

    // The engine stopped a load it announced and never asked the hook about.
    void endDroppedLoad(const QUrl& url)
    {
        if (loadUnderWay && !loadAsked && !documentSeen && url == loadUrl)
            endRefusedLoad();
    }

    // The host's last load as the engine was given it (none: nothing to give again), and its navigation's address.
    void setHostLoad(std::function<void()> load, const QUrl& url = QUrl())
    {
        ++hostLoads;
        resumeWanted = false;
        hostLoad = std::move(load);
        hostLoadUrl = url;
    }

    // The host's load, when it is under way without its document and the engine has given it up.
    bool hostLoadGivenUp() const
    {
        return loadUnderWay && loadAsked && loadRequested && !documentSeen && !loadIsPost && hostLoad;
    }

    void resumeHostLoad(bool evenWhileLoading = false)
    {
        if (engineLoading && !evenWhileLoading) {
            // When the engine tells the end of what it loads, or after a while without that word.
            if (!resumeWanted) {
                resumeWanted = true;
                QPointer<EnginePage> guard = page;
                QTimer::singleShot(kResumeWait, view, [this, guard, which = hostLoads] {
                    if (guard && !pageClosing && which == hostLoads && resumeWanted && hostLoadGivenUp())
                        resumeHostLoad(true);
                });
            }
            return;
        }
        resumeWanted = false;
        if (resumeQueued || !hostLoad)
            return;
        resumeQueued = true;
        QPointer<EnginePage> guard = page;
        QTimer::singleShot(0, view, [this, guard, which = hostLoads] {
            resumeQueued = false;
            if (!guard || pageClosing || which != hostLoads || !hostLoad || !loadUnderWay || !loadRequested ||
                documentSeen)
                return;
            resumingUrl = hostLoadUrl.isEmpty() ? loadUrl : hostLoadUrl;
            hostLoad();
        });
    }

    void loaded(const QUrl& url)
    {
        if (!loadUnderWay)
            return;
        loadUnderWay = false;
        const int current = page->history()->currentItemIndex();
        historyPost[current] = {page->url(), loadIsPost};
        historyPost.erase(historyPost.upper_bound(page->history()->count() - 1), historyPost.end());
        fitToWidth();
        measure(); // the document's size, and its zoom
        if (host)
            host->pageLoadFinished(url);
    }

    void onMarker(const QString& kind, const QUrl& url)
    {
        qCDebug(lcWeb) << "engine marker" << kind << loggable(url);
        if (url.scheme() == QLatin1String("chrome-error")) {
            if (kind == QLatin1String("document") && host)
                host->pageCommitted(url, false); // the engine's own page, in place of the one that failed
            // The engine's own error page in place of a document it reported as loaded: a move back or forward
            // to a form's result it no longer holds (it would have to send the form again). The load fails.
            if (kind == QLatin1String("load") && loadUnderWay && succeededWithoutDocument && host) {
                loadUnderWay = false;
                UrlError error;
                error.code = UrlError::Unknown;
                error.text = UrlError::descriptionForCode(error.code);
                error.failingUrl = loadUrl;
                host->pageLoadFailed(error);
            }
            return;
        }
        if (kind == QLatin1String("document")) {
            // The document of the load under way, unless it is at another address (a document of an earlier
            // navigation, committed before this load replaced it). Strings show at a data: address or in a file.
            // A host's load given to the engine again may bring a second document after the first one finished
            // loading: that one is the load's too.
            const auto bare = [](const QUrl& u) {
                return u.adjusted(QUrl::RemoveFragment | QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
            };
            const bool atLoad = bare(url) == bare(loadUrl) || loadUrl.scheme() == QLatin1String("data") ||
                                loadUrl == pendingContentEngineUrl;
            const bool ofLoad = atLoad && (loadUnderWay || (loadRequested && hostDocumentsDue > 0));
            if (ofLoad && hostDocumentsDue > 0)
                --hostDocumentsDue;
            if (ofLoad && !loadUnderWay) {
                loadUnderWay = true; // its load event measures it (the web view told the load's end already)
                succeededWithoutDocument = false;
            }
            documentSeen = loadUnderWay;
            if (host)
                host->pageCommitted(ofLoad ? loadReportedUrl : url, ofLoad && loadRequested);
        } else if (kind == QLatin1String("load")) {
            if (documentSeen) // not the load event of the document being replaced
                loaded(url);
        }
        else if (kind == QLatin1String("fragment") && host)
            host->pageFollowsFragment(url, WebViewNavigationType::LinkClicked);
        else if (kind == QLatin1String("fragment-script") && host)
            host->pageFollowsFragment(url, WebViewNavigationType::Other);
        else if ((kind == QLatin1String("input-focus") || kind == QLatin1String("input-blur")) && host)
            host->pageEditingChanged(kind == QLatin1String("input-focus"));
        else if (kind == QLatin1String("link"))
            gesture = Gesture{Gesture::Link, url, false, clock.elapsed(), {}, {}};
    }

    // A trusted submission as the isolated world described it (JSON: "action", "post", and for a POST whose
    // body it could build, "type" and "body").
    void onFormSubmitted(const QString& json)
    {
        const QJsonObject sent = QJsonDocument::fromJson(json.toUtf8()).object();
        const QUrl action(sent.value(QLatin1String("action")).toString());
        qCDebug(lcWeb) << "engine form" << loggable(action);
        if (!action.isValid())
            return;
        gesture = Gesture{Gesture::Form, action, sent.value(QLatin1String("post")).toBool(), clock.elapsed(),
                          sent.value(QLatin1String("type")).toString(),
                          sent.value(QLatin1String("body")).toString().toUtf8()};
    }

    // The platform's type of a navigation the engine reports as `type`: links and form submissions only when
    // the user's gesture made them, else "other". `post` tells whether the navigation sends a form by POST.
    WebViewNavigationType classify(const QUrl& url, QWebEnginePage::NavigationType type, bool mainFrame, bool& post)
    {
        post = false;
        switch (type) {
        case QWebEnginePage::NavigationTypeLinkClicked:
        case QWebEnginePage::NavigationTypeFormSubmitted: {
            std::optional<Gesture> g = gesture;
            if (!g || clock.elapsed() - g->at > kGestureMs)
                return WebViewNavigationType::Other;
            if (g->kind == Gesture::Link && g->url == url) {
                gesture.reset();
                return WebViewNavigationType::LinkClicked;
            }
            const QUrl::FormattingOptions bare = QUrl::RemoveQuery | QUrl::RemoveFragment;
            if (g->kind == Gesture::Form && g->url.adjusted(bare) == url.adjusted(bare)) {
                gesture.reset();
                post = g->post;
                submitted = g;
                return WebViewNavigationType::FormSubmitted;
            }
            return WebViewNavigationType::Other;
        }
        case QWebEnginePage::NavigationTypeBackForward:
        case QWebEnginePage::NavigationTypeReload: {
            if (!mainFrame)
                return platformTypeFor(type);
            // The entry being loaded again: the current one for a reload, the one our own back or forward
            // goes to, or the neighbour at that address when the page moved through its history itself.
            const int current = page->history()->currentItemIndex();
            std::vector<int> candidates;
            if (type == QWebEnginePage::NavigationTypeReload)
                candidates = {current};
            else if (historyTarget >= 0)
                candidates = {historyTarget};
            else
                candidates = {current - 1, current + 1};
            historyTarget = -1;
            for (int index : candidates) {
                auto it = historyPost.find(index);
                if (it != historyPost.end() && it->second.first == url && it->second.second) {
                    post = true;
                    return WebViewNavigationType::FormResubmitted;
                }
            }
            return platformTypeFor(type);
        }
        default:
            return platformTypeFor(type);
        }
    }

    void onLoading(const QWebEngineLoadingInfo& info)
    {
        qCDebug(lcWeb) << "engine load" << info.status() << loggable(info.url()) << info.errorCode() << info.errorDomain();
        if (!host)
            return;
        engineLoading = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
        if (!engineLoading && resumeWanted) {
            resumeWanted = false;
            if (hostLoadGivenUp())
                resumeHostLoad();
        }
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            if (refused.removeOne(info.url()))
                break;
            if (loadUnderWay && info.url() == loadUrl)
                break; // started when the hook allowed it
            if (info.url().scheme() == QLatin1String("about") || !loadUnderWay) {
                // Loads that pass no hook (about:blank) are the host's when it asked for that address.
                started(info.url(), info.url(), false, pendingRequest && pendingRequest->url() == info.url());
                loadAsked = false; // the hook is asked next, unless the engine drops the load first
            }
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            if (documentSeen || info.url().scheme() == QLatin1String("about"))
                loaded(info.url());
            else if (loadUnderWay)
                succeededWithoutDocument = true;
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus: {
            if (info.errorDomain() == QWebEngineLoadingInfo::HttpErrorDomain && info.errorCode() > 0) {
                loaded(info.url()); // the server's error page is a page
                break;
            }
            if (info.errorCode() == -3) { // ABORTED: stops and replaced loads are reported by the web view
                endDroppedLoad(info.url());
                break;
            }
            // Without an error: the engine stopped loading before the load's document, which is no failure of
            // the host's load (it gave it up for a page's navigation, or commits it still).
            if (info.errorCode() == 0 && info.errorDomain() == QWebEngineLoadingInfo::NoErrorDomain &&
                hostLoadGivenUp()) {
                resumeHostLoad();
                break;
            }
            loadUnderWay = false;
            UrlError error;
            error.code = platformCodeFor(info.errorCode());
            error.text = UrlError::descriptionForCode(error.code);
            error.failingUrl = info.url();
            host->pageLoadFailed(error);
            break;
        }
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            endDroppedLoad(info.url());
            break;
        }
    }
};

bool TouchForwarder::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded: {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child && child->isWidgetType())
            watch(child);
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseMove && !(mouse->buttons() & Qt::LeftButton))
            break;
        if (event->type() != QEvent::MouseMove && mouse->button() != Qt::LeftButton)
            break;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !m_owner->host || !m_owner->view || m_owner->synthesizing)
            break;
        const QPointF p = widget == m_owner->view ? mouse->position()
                                                   : QPointF(widget->mapTo(m_owner->view, mouse->position().toPoint()));
        const int phase = event->type() == QEvent::MouseButtonPress ? 0 : event->type() == QEvent::MouseMove ? 1 : 2;
        // An event passed on from a child to its parent is the same touch.
        if (mouse->timestamp() == m_lastTimestamp && event->type() == m_lastType && mouse->timestamp() != 0)
            break;
        m_lastTimestamp = mouse->timestamp();
        m_lastType = event->type();
        m_owner->host->pageTouched(phase, p.x(), p.y());
        break;
    }
    default:
        break;
    }
    return false;
}

bool EnginePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    qCDebug(lcWeb) << "engine navigation" << loggable(url) << type << isMainFrame;
    WebView::EngineCallbackScope scope;
    auto* d = m_owner;
    if (!d->host)
        return true;
    if (isMainFrame && !d->resumingUrl.isEmpty() && url == d->resumingUrl) {
        d->resumingUrl.clear();
        ++d->hostDocumentsDue;
        return true; // the host's load under way, given to the engine again
    }
    UrlRequest request(url);
    bool post = false;
    d->submitted.reset();
    WebViewNavigationType platformType = d->classify(url, type, isMainFrame, post);
    if (post)
        request.setHttpMethod(QStringLiteral("POST"));
    // A form sent by the user carries what it sends, as the platform's request of a form submission does.
    if (post && d->submitted && !d->submitted->contentType.isEmpty()) {
        request.setHttpBody(d->submitted->body);
        request.setValue(d->submitted->contentType, QStringLiteral("Content-Type"));
    }
    d->submitted.reset();
    bool requested = false; // asked for by the host (else the page's own navigation)
    if (isMainFrame && d->pendingContentUrl &&
        (url.scheme() == QLatin1String("data") || (!d->pendingContentEngineUrl.isEmpty() && url == d->pendingContentEngineUrl))) {
        request = UrlRequest(*d->pendingContentUrl);
        d->pendingContentUrl.reset();
        requested = true;
    } else if (isMainFrame && d->pendingRequest && d->pendingRequest->url() == url) {
        request = *d->pendingRequest;
        d->pendingRequest.reset();
        requested = true;
    } else if (isMainFrame && d->hostMovePending &&
               (type == NavigationTypeReload || type == NavigationTypeBackForward)) {
        d->hostMovePending = false;
        requested = true;
    }
    post = request.httpMethod().compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0;
    // A server redirect comes while a load from a server is under way and before its document exists. The engine
    // calls a navigation that a script of the page being left starts meanwhile a redirect too (the page had not
    // finished loading), as it does one from a load handler: those are navigations of their own, and a load of
    // a file or a string has no server to redirect it.
    const bool fromServer = d->loadUrl.scheme() == QLatin1String("http") || d->loadUrl.scheme() == QLatin1String("https");
    const bool redirect = type == NavigationTypeRedirect && isMainFrame && d->loadUnderWay && !d->documentSeen && fromServer;
    const bool allowed = d->host->decideNavigation(request, platformType, isMainFrame, redirect);
    if (!isMainFrame)
        return allowed;
    if (!allowed) {
        if (!redirect && d->loadUnderWay && !d->documentSeen && d->loadUrl == url) {
            d->endRefusedLoad(); // the engine told of the load before asking (a link to another application)
        } else {
            // The engine may still tell of its start: that is not a load.
            d->refused.append(url);
            while (d->refused.size() > 16)
                d->refused.removeFirst();
            if (redirect)
                d->loadUnderWay = false; // the web view reports the interruption
            else if (d->hostLoadGivenUp())
                d->resumeHostLoad(); // the engine may drop the host's load for this navigation: it goes on
        }
    } else if (redirect) {
        d->loadUrl = url; // the same load goes on at the new address
        d->loadReportedUrl = url;
        d->loadIsPost = false; // a redirected form's result is fetched with GET
    } else {
        d->started(url, request.url(), post, requested);
    }
    return allowed;
}

void EnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                          const QString& source)
{
    const QString& token = m_owner->token;
    if (message.startsWith(token)) {
        WebView::EngineCallbackScope scope;
        const QString rest = message.mid(token.size() + 1);
        const qsizetype space = rest.indexOf(QLatin1Char(' '));
        const QString kind = space > 0 ? rest.left(space) : QString();
        if (kind == QLatin1String("form")) {
            m_owner->onFormSubmitted(rest.mid(space + 1));
        } else if (kind == QLatin1String("document") || kind == QLatin1String("message")) {
            // "<kind> <document's key> <address or message>"
            const QString keyed = rest.mid(space + 1);
            const qsizetype keyEnd = keyed.indexOf(QLatin1Char(' '));
            if (keyEnd <= 0)
                return;
            if (kind == QLatin1String("document")) {
                m_owner->documentKey = keyed.left(keyEnd);
                m_owner->onMarker(kind, QUrl(keyed.mid(keyEnd + 1)));
            } else if (keyed.left(keyEnd) == m_owner->documentKey && m_owner->host) {
                m_owner->host->pageMessage(keyed.mid(keyEnd + 1));
            }
        } else if (space > 0) {
            m_owner->onMarker(kind, QUrl(rest.mid(space + 1)));
        }
        return;
    }
    logConsole(message, line, source);
}

// No callout for links or images: a menu shows only for selected text, with the app's items after Copy.
void EngineView::contextMenuEvent(QContextMenuEvent* event)
{
    const QString selected = page() ? page()->selectedText() : QString();
    if (selected.isEmpty())
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu->addAction(page()->action(QWebEnginePage::Copy));
    if (m_owner->menuTitles && m_owner->menuChosen) {
        for (const QString& title : m_owner->menuTitles()) {
            auto chosen = m_owner->menuChosen;
            menu->addAction(title, [chosen, title] { chosen(title); });
        }
    }
    menu->popup(event->globalPos());
}

// Strings up to this size go to the engine directly.
constexpr qsizetype kLargeHtmlBytes = 1500 * 1024;

// ---- EngineWebPage ------------------------------------------------------------------------------------------------

EngineWebPage::EngineWebPage() : d(std::make_unique<Impl>())
{
    d->view = new EngineView(d.get());
    d->page = new EnginePage(d.get(), webViewProfile());
    d->page->setParent(d->view);
    d->view->setPage(d->page);
    d->view->setContextMenuPolicy(Qt::DefaultContextMenu);
    (new TouchForwarder(d.get(), d->view))->watch(d->view);
    QWebEngineSettings* settings = d->page->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false); // video plays in the page
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    // A link or file dragged onto the view never replaces the page (the bridges' pages least of all).
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    d->token = QStringLiteral("stw-") + QString::number(QRandomGenerator::system()->generate64(), 36);
    QWebEngineScript watcher;
    watcher.setName(QStringLiteral("stw-watcher"));
    watcher.setInjectionPoint(QWebEngineScript::DocumentCreation);
    watcher.setWorldId(QWebEngineScript::ApplicationWorld);
    watcher.setRunsOnSubFrames(false);
    watcher.setSourceCode(QStringLiteral(R"JS(
(function () {
  var T = "%1";
  // This document's own key, for its messages: the page's scripts cannot see it, nor any other document's.
  var K = Array.prototype.join.call(crypto.getRandomValues(new Uint32Array(4)), "-");
  console.log(T + " document " + K + " " + location.href);
  // A document shown again from the engine's back-forward cache is made no more: it is told as it shows.
  window.addEventListener("pageshow", function (e) { if (e.persisted) console.log(T + " document " + K + " " + location.href); });
  // A message the document's scripts post to the web view (taken: the event is cancelled).
  document.addEventListener("stw-message", function (e) {
    if (e.target !== document || typeof e.detail !== "string") return;
    e.preventDefault();
    console.log(T + " message " + K + " " + e.detail);
  });
  window.addEventListener("load", function () { console.log(T + " load " + location.href); });
  document.addEventListener("click", function (e) {
    if (e.defaultPrevented || !e.target || !e.target.closest) return;
    var a = e.target.closest("a[href]");
    if (!a || (a.target && a.target !== "_self")) return;
    var href = a.href, hash = href.indexOf("#");
    if (hash < 0 || href.substring(0, hash) !== location.href.split("#")[0]) return;
    e.preventDefault();
    console.log(T + (e.isTrusted ? " fragment " : " fragment-script ") + href);
  });
  var noText = ["button", "checkbox", "radio", "submit", "reset", "image", "file", "hidden", "range", "color"];
  function takesText(el) {
    if (!el) return false;
    if (el.isContentEditable || el.tagName === "TEXTAREA") return true;
    return el.tagName === "INPUT" && noText.indexOf((el.type || "text").toLowerCase()) < 0;
  }
  document.addEventListener("focusin", function (e) {
    if (takesText(e.target)) console.log(T + " input-focus " + location.href);
  }, true);
  document.addEventListener("focusout", function (e) {
    if (takesText(e.target)) console.log(T + " input-blur " + location.href);
  }, true);
})();
)JS").arg(d->token));
    d->page->scripts().insert(watcher);
    // The user's own clicks on links and form submissions, in every frame, seen before the page's handlers.
    QWebEngineScript gestures;
    gestures.setName(QStringLiteral("stw-gestures"));
    gestures.setInjectionPoint(QWebEngineScript::DocumentCreation);
    gestures.setWorldId(QWebEngineScript::ApplicationWorld);
    gestures.setRunsOnSubFrames(true);
    gestures.setSourceCode(QStringLiteral(R"JS(
(function () {
  var T = "%1";
  window.addEventListener("click", function (e) {
    if (!e.isTrusted || !e.target || !e.target.closest) return;
    var a = e.target.closest("a[href], area[href]");
    if (a) console.log(T + " link " + a.href);
  }, true);
  // What a form sends, as the engine will send it (its navigation does not carry the body): the entries with
  // the pressed button's at its place, line breaks as CR LF, in the form's (or the button's) encoding. A form
  // with a chosen file, or a very large one, has no body here.
  function crlf(t) { return String(t).replace(/\r\n|\r|\n/g, "\r\n"); }
  function entriesOf(f, s) {
    var marks = [];
    if (s && s.name && !s.disabled && f.contains(s) && s.parentNode) {
      var names = s.type === "image" ? [s.name + ".x", s.name + ".y"] : [s.name];
      names.forEach(function (n) {
        var mark = document.createElement("input");
        mark.type = "hidden";
        mark.name = n;
        mark.value = s.type === "image" ? "0" : s.value;
        s.parentNode.insertBefore(mark, s);
        marks.push(mark);
      });
    }
    var list = [];
    try {
      new FormData(f).forEach(function (v, k) { list.push([crlf(k), typeof v === "string" ? crlf(v) : v]); });
    } finally {
      marks.forEach(function (m) { m.remove(); });
    }
    return list;
  }
  function encode(list, enctype) {
    var text = function (v) { return typeof v === "string" ? v : v.name; };
    if (enctype === "multipart/form-data") {
      var boundary = "----StwFormBoundary" + Math.random().toString(36).slice(2) + Math.random().toString(36).slice(2);
      var quoted = function (t) { return t.replace(/[\n\r"]/g, encodeURIComponent); };
      var body = "";
      for (var i = 0; i < list.length; ++i) {
        var v = list[i][1];
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + quoted(list[i][0]) + "\"";
        if (typeof v === "string") {
          body += "\r\n\r\n" + v + "\r\n";
        } else {
          if (v.size > 0) return null;
          body += "; filename=\"" + quoted(v.name) + "\"\r\nContent-Type: " + (v.type || "application/octet-stream") +
                  "\r\n\r\n\r\n";
        }
      }
      return {type: "multipart/form-data; boundary=" + boundary, body: body + "--" + boundary + "--\r\n"};
    }
    if (enctype === "text/plain")
      return {type: "text/plain", body: list.map(function (e) { return e[0] + "=" + text(e[1]) + "\r\n"; }).join("")};
    var params = new URLSearchParams();
    list.forEach(function (e) { params.append(e[0], text(e[1])); });
    return {type: "application/x-www-form-urlencoded", body: params.toString()};
  }
  window.addEventListener("submit", function (e) {
    var f = e.target, s = e.submitter;
    if (!e.isTrusted || !f || !f.action) return;
    var action = s && s.hasAttribute("formaction") ? s.formAction : f.action;
    var method = String(s && s.hasAttribute("formmethod") ? s.formMethod : f.method).toLowerCase();
    var enctype = String(s && s.hasAttribute("formenctype") ? s.formEnctype : f.enctype).toLowerCase();
    var sent = {action: action, post: method === "post"};
    if (sent.post) {
      var encoded = null;
      try { encoded = encode(entriesOf(f, s), enctype); } catch (x) {}
      if (encoded && encoded.body.length <= 1048576) {
        sent.type = encoded.type;
        sent.body = encoded.body;
      }
    }
    console.log(T + " form " + JSON.stringify(sent));
  }, true);
})();
)JS").arg(d->token));
    d->page->scripts().insert(gestures);
    d->clock.start();
    Impl* impl = d.get();
    QObject::connect(d->page, &QWebEnginePage::loadingChanged, d->view,
                     [impl](const QWebEngineLoadingInfo& info) {
                         WebView::EngineCallbackScope scope;
                         impl->onLoading(info);
                     });
    // The engine's own numbers for these come in units that depend on whether the renderer applied the zoom
    // yet; the page's script view of them is exact (CSS pixels).
    QObject::connect(d->page, &QWebEnginePage::scrollPositionChanged, d->view, [impl](const QPointF& p) {
        qCDebug(lcWeb) << "engine scroll" << p;
        impl->measure();
    });
    QObject::connect(d->page, &QWebEnginePage::contentsSizeChanged, d->view, [impl](const QSizeF&) {
        impl->measure();
    });
    QObject::connect(d->page, &QWebEnginePage::renderProcessTerminated, d->view,
                     [impl](QWebEnginePage::RenderProcessTerminationStatus, int) { impl->rendererTerminated(); });
    // A new load starts a new renderer.
    QObject::connect(d->page, &QWebEnginePage::loadStarted, d->view, [impl] { impl->scripts->rendererGone = false; });
    // Same-document moves (anchors, history.pushState) end no load but change the URL.
}

EnginePage::~EnginePage()
{
    m_owner->pageClosing = true;
    countPage(profile(), -1);
}

EngineWebPage::~EngineWebPage()
{
    d->host = nullptr;
    delete d->view; // and the page with it
}

void EngineWebPage::setHost(Host* host)
{
    d->host = host;
}

void EngineWebPage::load(const UrlRequest& request)
{
    d->hostMovePending = false;
    d->refused.removeAll(request.url());
    RefererInterceptor::instance().expect(request);
    d->pendingContentUrl.reset();
    d->pendingRequest = request;
    if (request.url().isLocalFile() || request.url().scheme() == QLatin1String("about")) {
        d->setHostLoad([page = d->page, url = request.url()] { page->load(url); }, request.url());
        d->page->load(request.url());
        return;
    }
    QWebEngineHttpRequest http(request.url());
    const bool post = request.httpMethod().compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0 ||
                      (!request.httpBody().isEmpty() &&
                       request.httpMethod().compare(QLatin1String("GET"), Qt::CaseInsensitive) != 0);
    http.setMethod(post ? QWebEngineHttpRequest::Post : QWebEngineHttpRequest::Get);
    if (post)
        http.setPostData(request.httpBody());
    for (const auto& field : request.allHTTPHeaderFields()) {
        if (field.first.compare(QLatin1String("Referer"), Qt::CaseInsensitive) != 0) // see RefererInterceptor
            http.setHeader(field.first.toLatin1(), field.second.toUtf8());
    }
    d->setHostLoad(
        [page = d->page, request, http] {
            RefererInterceptor::instance().expect(request);
            page->load(http);
        },
        request.url());
    d->page->load(http);
}

void EngineWebPage::loadHtml(const QString& html, const QUrl& baseUrl)
{
    d->hostMovePending = false;
    d->pendingRequest.reset();
    d->pendingContentUrl = baseUrl.isEmpty() ? QUrl(QStringLiteral("about:blank")) : baseUrl;
    d->pendingContentEngineUrl.clear();
    QByteArray utf8 = html.toUtf8();
    if (utf8.size() <= kLargeHtmlBytes) {
        d->setHostLoad([page = d->page, html, baseUrl] { page->setHtml(html, baseUrl); });
        d->page->setHtml(html, baseUrl);
        return;
    }
    // The engine shows a string through a data: URL, which cannot hold more than 2 MB. A larger one is
    // written to a file and loaded from there, with its base URL given to the page by a <base> element.
    QByteArray head = "<meta charset=\"utf-8\">";
    if (baseUrl.isValid() && !baseUrl.isEmpty())
        head += "<base href=\"" + baseUrl.toString(QUrl::FullyEncoded).toUtf8().replace('"', "%22") + "\">";
    qsizetype at = 0;
    const QByteArray lower = utf8.left(4096).toLower();
    for (const char* tag : {"<head", "<html"}) {
        const qsizetype open = lower.indexOf(tag);
        if (open >= 0) {
            const qsizetype close = lower.indexOf('>', open);
            if (close > open) {
                at = close + 1;
                break;
            }
        }
    }
    utf8.insert(at, head);
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/stw-web-XXXXXX.html"));
    if (!file->open() || file->write(utf8) != utf8.size() || !file->flush()) {
        qWarning("WebView: cannot write a large page to %s", qPrintable(file->fileName()));
        d->setHostLoad({});
        d->page->setHtml(html, baseUrl); // the engine shows what it can
        return;
    }
    file->close();
    d->largeHtml = std::move(file);
    d->pendingContentEngineUrl = QUrl::fromLocalFile(d->largeHtml->fileName());
    d->setHostLoad([page = d->page, url = d->pendingContentEngineUrl] { page->load(url); }, d->pendingContentEngineUrl);
    d->page->load(d->pendingContentEngineUrl);
}

void EngineWebPage::loadData(const QByteArray& data, const QString& mimeType, const QString& encoding,
                             const QUrl& baseUrl)
{
    d->hostMovePending = false;
    d->pendingRequest.reset();
    d->pendingContentUrl = baseUrl.isEmpty() ? QUrl(QStringLiteral("about:blank")) : baseUrl;
    QString type = mimeType.isEmpty() ? QStringLiteral("text/html") : mimeType;
    if (!encoding.isEmpty())
        type += QStringLiteral(";charset=") + encoding;
    d->setHostLoad([page = d->page, data, type, baseUrl] { page->setContent(data, type, baseUrl); });
    d->page->setContent(data, type, baseUrl);
}

void EngineWebPage::goToFragment(const QUrl& url)
{
    const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{url.toString(QUrl::FullyEncoded)})
                                                  .toJson(QJsonDocument::Compact));
    d->page->runJavaScript(QStringLiteral("window.location.href = %1[0];").arg(literal), QWebEngineScript::MainWorld);
}

void EngineWebPage::stop()
{
    d->setHostLoad({});
    d->loadUnderWay = false;
    d->page->triggerAction(QWebEnginePage::Stop);
}

void EngineWebPage::reload()
{
    d->setHostLoad({});
    d->hostMovePending = true;
    d->page->triggerAction(QWebEnginePage::Reload);
}

void EngineWebPage::goBack()
{
    d->historyTarget = canGoBack() ? d->page->history()->currentItemIndex() - 1 : -1;
    d->hostMovePending = d->historyTarget >= 0;
    d->setHostLoad({});
    d->page->triggerAction(QWebEnginePage::Back);
}

void EngineWebPage::goForward()
{
    d->historyTarget = canGoForward() ? d->page->history()->currentItemIndex() + 1 : -1;
    d->hostMovePending = d->historyTarget >= 0;
    d->setHostLoad({});
    d->page->triggerAction(QWebEnginePage::Forward);
}

bool EngineWebPage::canGoBack() const
{
    return d->page->action(QWebEnginePage::Back)->isEnabled();
}

bool EngineWebPage::canGoForward() const
{
    return d->page->action(QWebEnginePage::Forward)->isEnabled();
}

void EngineWebPage::runScript(const QString& script, std::function<void(const QVariant&)> done)
{
    const std::shared_ptr<Impl::Scripts> scripts = d->scripts;
    if (scripts->rendererGone) {
        if (done)
            done(QVariant());
        return;
    }
    const quint64 id = ++scripts->next;
    scripts->waiting.emplace(id, std::move(done));
    d->page->runJavaScript(script, QWebEngineScript::MainWorld, [scripts, id](const QVariant& v) {
        const auto it = scripts->waiting.find(id);
        if (it == scripts->waiting.end())
            return; // answered with nothing when the renderer went
        auto answer = std::move(it->second);
        scripts->waiting.erase(it);
        if (answer)
            answer(v);
    });
}

void EngineWebPage::scrollTo(Point offset)
{
    const double k = 1 / d->pointsPerCssPixel;
    // Measured at once: the engine tells of a scroll only with its next composited frame, which a busy machine
    // can hold back for long.
    Impl* impl = d.get();
    QPointer<EnginePage> guard = d->page;
    d->page->runJavaScript(QStringLiteral("window.scrollTo(%1, %2);").arg(offset.x * k).arg(offset.y * k),
                           QWebEngineScript::MainWorld, [impl, guard](const QVariant&) {
                               if (!impl->pageClosing && guard)
                                   impl->measure();
                           });
}

Point EngineWebPage::scrollPosition() const
{
    return Point(d->toPoints(d->lastScroll.x()), d->toPoints(d->lastScroll.y()));
}

Size EngineWebPage::contentSize() const
{
    return Size(d->toPoints(d->lastSize.width()), d->toPoints(d->lastSize.height()));
}

void EngineWebPage::setViewportSize(Size size, double scale)
{
    d->viewport = size;
    if (scale != d->scale) {
        d->scale = scale;
        d->applyZoom();
    }
    const QSize px(int(std::lround(size.width * scale)), int(std::lround(size.height * scale)));
    if (d->view->size() != px)
        d->view->resize(px);
}

void EngineWebPage::setScalesPageToFit(bool fit)
{
    d->scalesPageToFit = fit;
    d->fitToWidth();
}

void EngineWebPage::setPageBackground(const Color& color)
{
    d->page->setBackgroundColor(color.isClear() ? QColor(Qt::transparent) : color.toQt());
}

// The touch screen the view tree's touches come from, as the engine sees it.
static const QPointingDevice* pageTouchScreen()
{
    static const QPointingDevice* device = new QPointingDevice(
        QStringLiteral("stw touch screen"), 0x5757, QInputDevice::DeviceType::TouchScreen,
        QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position | QInputDevice::Capability::Area,
        10, 0, QString(), QPointingDeviceUniqueId(), QCoreApplication::instance());
    return device;
}

// A touch point at `local` (the engine's widget pixels). A point made by hand has no position of its own in the
// receiver; the application gives it one as it passes an unaccepted touch start from a child to its parent, so
// the point is passed once from a probe placed there to a window of our own (whole pixels).
static QEventPoint placedPoint(int id, QEventPoint::State state, QPointF local, QPointF global)
{
    static QWidget* window = nullptr;
    static QWidget* probe = nullptr;
    if (!window) {
        window = new QWidget;
        window->setAttribute(Qt::WA_DontShowOnScreen, true);
        probe = new QWidget(window);
    }
    probe->move(local.toPoint());
    QTouchEvent carrier(QEvent::TouchBegin, pageTouchScreen(), Qt::NoModifier,
                        {QEventPoint(id, state, QPointF(), global)});
    QCoreApplication::sendEvent(probe, &carrier);
    return carrier.points().constFirst();
}

// Touches go to the engine as touches, every finger down in one event, so the page sees several pointers
// (its touch and pointer events) and the engine makes its own taps and mouse events from them.
void EngineWebPage::sendTouchToPage(int id, int phase, Point point)
{
    // Only the engine's own widget takes them (made once the page shows): a touch start nobody takes would go
    // on to the widgets around, the screen's among them.
    QWidget* target = d->view->focusProxy();
    if (!target || !target->testAttribute(Qt::WA_AcceptTouchEvents)) {
        d->pageTouches.clear();
        return;
    }
    const QPointF at(point.x * d->scale, point.y * d->scale);
    const QPointF local(target->mapFrom(d->view, at.toPoint()));
    const bool known = d->pageTouches.count(id) > 0;
    if (phase != 0 && !known)
        return; // a touch the page never got
    if (phase == 0 && known)
        return;
    const bool first = phase == 0 && d->pageTouches.empty();
    QList<QEventPoint> points;
    for (const auto& [other, p] : d->pageTouches) {
        if (other != id)
            points.append(placedPoint(other, QEventPoint::State::Stationary, p, target->mapToGlobal(p)));
    }
    QEventPoint::State state = phase == 0   ? QEventPoint::State::Pressed
                               : phase == 1 ? QEventPoint::State::Updated
                                            : QEventPoint::State::Released;
    points.append(placedPoint(id, state, local, target->mapToGlobal(local)));
    if (phase >= 2)
        d->pageTouches.erase(id);
    else
        d->pageTouches[id] = local;
    QEvent::Type type = first ? QEvent::TouchBegin : d->pageTouches.empty() ? QEvent::TouchEnd : QEvent::TouchUpdate;
    if (phase == 3) {
        // A cancelled touch cancels the page's whole sequence.
        d->pageTouches.clear();
        type = QEvent::TouchCancel;
    }
    QTouchEvent event(type, pageTouchScreen(), Qt::NoModifier, points);
    d->synthesizing = true;
    QCoreApplication::sendEvent(target, &event);
    d->synthesizing = false;
}

void EngineWebPage::loadInSubframe(const QUrl& url)
{
    const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{url.toString(QUrl::FullyEncoded)})
                                                  .toJson(QJsonDocument::Compact));
    // The frame element showing that address (its src set again navigates it), searched through the frames
    // the page can reach; else the page's only frame.
    d->page->runJavaScript(QStringLiteral(R"JS(
(function (u) {
  var found = null, all = [];
  (function walk(doc) {
    var frames = doc.querySelectorAll("iframe, frame");
    for (var i = 0; i < frames.length; i++) {
      all.push(frames[i]);
      if (!found && frames[i].src === u) found = frames[i];
      try { if (frames[i].contentDocument) walk(frames[i].contentDocument); } catch (e) {}
    }
  })(document);
  if (found) { found.src = u; return true; }
  if (all.length === 1 && all[0].contentWindow) { all[0].contentWindow.location.href = u; return true; }
  return false;
})(%1[0])
)JS").arg(literal), QWebEngineScript::MainWorld, [url](const QVariant& v) {
        if (!v.toBool())
            qWarning() << "WebView: no frame to load" << loggable(url) << "in";
    });
}

QWidget* EngineWebPage::widget()
{
    return d->view;
}

QImage EngineWebPage::grabPage(double scale)
{
    // The page alone, over nothing: where it is see-through the image is too, so a snapshot shows the views
    // behind the page there, as the screen does. (A widget's grab paints the palette's window colour first.)
    const double ratio = d->view->devicePixelRatioF();
    QImage image(d->view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    d->view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QSize want(int(std::lround(d->viewport.width * scale)), int(std::lround(d->viewport.height * scale)));
    if (!image.isNull() && want.isValid() && !want.isEmpty() && image.size() != want)
        image = image.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QString EngineWebPage::selectedText() const
{
    return d->page->selectedText();
}

void EngineWebPage::setSelectionMenu(std::function<QStringList()> titles, std::function<void(const QString&)> chosen)
{
    d->menuTitles = std::move(titles);
    d->menuChosen = std::move(chosen);
}

QWebEngineView* EngineWebPage::view() const
{
    return d->view;
}

} // namespace ui
