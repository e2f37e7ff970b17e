#include "screens/ErrorView.h"

#include "offline/AppAsset.h"
#include "platform/foundation/MainQueue.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString kButtonTapped = QStringLiteral("ISMGN:BUTTONTAPPED");

// The one full-window error page, made on first use. It holds a web view (a native widget), so it goes with the
// application object rather than at exit, when the widgets and the kit's registries are gone.
std::shared_ptr<ErrorView>& sharedPage()
{
    static std::shared_ptr<ErrorView> page;
    static const bool releasedWithTheApplication = [] {
        qAddPostRoutine([] { sharedPage().reset(); });
        return true;
    }();
    Q_UNUSED(releasedWithTheApplication);
    return page;
}

} // namespace

// The page's web-view delegate (the page itself, through this small object the web view can hold weakly).
class ErrorView::PageDelegate : public ui::WebViewDelegate {
public:
    explicit PageDelegate(ErrorView* page)
        : m_page(page)
    {
    }
    bool shouldStartLoadWithRequest(ui::WebView*, const UrlRequest& request, ui::WebViewNavigationType) override
    {
        return m_page->shouldStartLoad(request);
    }
    void webViewDidFinishLoad(ui::WebView*) override { m_page->didFinishLoad(); }
    void didFailLoadWithError(ui::WebView*, const UrlError& error) override { m_page->didFailLoad(error); }

private:
    ErrorView* m_page;
};

ErrorView::ErrorView(const ui::Rect& frame)
    : MGNWebView(frame)
    , m_pageDelegate(std::make_shared<PageDelegate>(this))
{
}

ErrorView::~ErrorView() = default;

std::shared_ptr<ErrorView> ErrorView::mainView()
{
    std::shared_ptr<ErrorView>& page = sharedPage();
    if (!page) {
        page = std::make_shared<ErrorView>(ui::Rect());
        page->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        page->setDelegate(page->m_pageDelegate);
        // The page draws only its texts and button: the screen behind it shows through (dark at night). The
        // kit's web view starts white, and a web view that is not opaque draws its background colour under the
        // page, so the colour must be clear as well.
        page->setOpaque(false);
        page->setBackgroundColor(ui::Color::clear());
        page->startLoading();
    }
    return page;
}

std::shared_ptr<ErrorView> ErrorView::existingMainView()
{
    return sharedPage();
}

void ErrorView::releaseIfNotInUse()
{
    std::shared_ptr<ErrorView>& page = sharedPage();
    if (page && !page->superview())
        page.reset();
}

void ErrorView::startLoading()
{
    const QString path = AppAsset::localPathForLiteral(QStringLiteral("content/error.html"));
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        loadBuiltInPage();
        return;
    }
    m_builtIn = false;
    m_ownLoadPending = true;
    loadRequest(UrlRequest(QUrl::fromLocalFile(path)));
}

void ErrorView::loadBuiltInPage()
{
    m_builtIn = true;
    m_ownLoadPending = true;
    loadHTMLString(builtInPage(), QUrl());
}

void ErrorView::reload()
{
    if (m_builtIn) {
        loadBuiltInPage();
        return;
    }
    m_ownLoadPending = true;
    MGNWebView::reload();
}

QString ErrorView::fillScript(const QString& title, const QString& description, const QString& button, bool night)
{
    const QJsonArray values{title, description, button, night ? QStringLiteral("night") : QString()};
    const QString json = QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
    return QStringLiteral("window.set ? set.apply(null, %1) : 'missing';").arg(json);
}

void ErrorView::setTitle(const QString& title, const QString& description, const QString& button, bool night,
                         Callback callback)
{
    m_callback = std::move(callback);
    m_title = title;
    m_description = description;
    setAlpha(1);
    // Kept for every later load as well: a reload shows the latest texts.
    m_postLoadFill = fillScript(title, description, button, night);
    if (m_loaded)
        runFill();
}

void ErrorView::runFill()
{
    if (!m_postLoadFill.isEmpty())
        evaluateJavaScript(m_postLoadFill);
}

bool ErrorView::shouldStartLoad(const UrlRequest& request)
{
    const QUrl url = request.url();
    if (url.toString().toUpper().contains(kButtonTapped)) {
        // The button: never a navigation, and only the page this view loaded itself has it. The callback may
        // change the page or run its scripts, which cannot happen inside the engine's navigation hook, so it runs
        // on the next main-queue turn, while that page is still the one shown.
        const Document document = committedDocument();
        if (m_callback && isOwnDocument(document)) {
            std::weak_ptr<ErrorView> self = sharedAs<ErrorView>();
            nextTurn([self, document] {
                if (auto page = self.lock(); page && page->isOwnDocument(document))
                    if (page->m_callback) {
                        const Callback callback = page->m_callback; // may replace the stored one
                        callback();
                    }
            });
        }
        return false;
    }
    if (m_ownLoadPending) {
        const QUrl expected = m_builtIn ? QUrl(QStringLiteral("about:blank"))
                                        : QUrl::fromLocalFile(AppAsset::localPathForLiteral(QStringLiteral("content/error.html")));
        if (url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) == expected) {
            m_ownLoadPending = false;
            return true;
        }
    }
    return false; // links and scripts' navigations: the error page stays the error page
}

void ErrorView::didFinishLoad()
{
    m_loaded = true;
    // Load events arrive outside the engine's callbacks; the fill goes on a later turn all the same.
    std::weak_ptr<ErrorView> self = sharedAs<ErrorView>();
    nextTurn([self] {
        if (auto page = self.lock())
            page->runFill();
    });
}

void ErrorView::didFailLoad(const UrlError& error)
{
    if (error.code == UrlError::Cancelled || m_builtIn)
        return;
    loadBuiltInPage();
}

void ErrorView::willMoveToSuperview(ui::View* newSuperview)
{
    MGNWebView::willMoveToSuperview(newSuperview);
    if (newSuperview) {
        setDelegate(m_pageDelegate);
        return;
    }
    setDelegate(nullptr);
    std::shared_ptr<ErrorView>& page = sharedPage();
    if (page.get() == this) {
        // The next `mainView` makes a new page; this one lives until the removal has finished.
        std::shared_ptr<ErrorView> leaving = std::move(page);
        dispatchMain([leaving] {});
    }
}

QString ErrorView::builtInPage()
{
    return QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, maximum-scale=1, user-scalable=no\">"
        "<style>html,body{margin:0;height:100%;background:transparent;font-family:Lato,'Helvetica Neue',sans-serif}"
        "body{display:flex;align-items:center;justify-content:center}"
        "#box{box-sizing:border-box;max-width:440px;width:100%;padding:0 28px 40px;text-align:center}"
        "#title{margin:0 0 10px;font-size:20px;font-weight:bold;color:#3b3b3b;overflow-wrap:break-word}"
        "#description{margin:0 0 24px;font-size:15px;line-height:1.45;color:#7a7a7a;overflow-wrap:break-word}"
        "#button{display:inline-block;min-width:96px;padding:9px 22px;border:1px solid #c8c8c8;border-radius:5px;"
        "background:#fff;font-size:15px;font-weight:bold;color:#4d4d4d;text-decoration:none}"
        "#button:empty,#description:empty,#title:empty{display:none}"
        "body.night #title{color:#d2d2d2}body.night #description{color:#8c8c8c}"
        "body.night #button{border-color:#4a4947;background:#353432;color:#cfcfcf}</style>"
        "<script>function set(t,d,b,n){function x(i,v){document.getElementById(i).textContent="
        "v===undefined||v===null?'':String(v);}x('title',t);x('description',d);x('button',b);"
        "document.body.className=n==='night'?'night':'';return 'ok';}</script></head>"
        "<body><div id=\"box\"><h1 id=\"title\"></h1><p id=\"description\"></p>"
        "<a id=\"button\" href=\"ismgn:BUTTONTAPPED\"></a></div></body></html>");
}

namespace mgn {

std::shared_ptr<ErrorView> showError(ui::View& view, const QString& title, const QString& description,
                                     const QString& button, bool night, ErrorView::Callback callback)
{
    return showError(view, title, description, button, night, std::move(callback), nullptr);
}

std::shared_ptr<ErrorView> showError(ui::View& view, const QString& title, const QString& description,
                                     const QString& button, bool night, ErrorView::Callback callback,
                                     const ui::ViewPtr& baseView)
{
    auto page = ErrorView::mainView();
    page->setTitle(title, description, button, night, std::move(callback));
    page->setFrame(ui::Rect(page->frame().origin, view.frame().size));
    if (baseView && baseView->superview().get() == &view)
        view.insertSubviewAbove(page, baseView);
    else
        view.addSubview(page);
    return page;
}

} // namespace mgn
