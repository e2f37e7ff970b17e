// The recorded fake that screens' tests use in place of the engine: scripted answers, the log of evaluations
// and navigations, and the same hook, deferral and load-event rules as the real web view.
#include "WebTestSupport.h"

#include "platform/web/EngineWebPage.h"
#include "platform/web/RecordedWebPage.h"
#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace ui;
using webtest::RecordingDelegate;

namespace {

class RecordedPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        prototype = RecordedWebPage::install();
        prototype->answer(QStringLiteral("boot.finishStart()"), QStringLiteral("started"));
        web = std::make_shared<WebView>(Rect(0, 0, 320, 480));
        delegate = std::make_shared<RecordingDelegate>();
        web->setDelegate(delegate);
    }
    void TearDown() override
    {
        web.reset();
        RecordedWebPage::uninstall();
    }
    RecordedWebPage& page() { return RecordedWebPage::of(*web); }
    QString js(const QString& s) { return web->stringByEvaluatingJavaScriptFromString(s); }

    std::shared_ptr<RecordedWebPage> prototype;
    std::shared_ptr<WebView> web;
    std::shared_ptr<RecordingDelegate> delegate;
};

// The view that stands for the document (and takes the touches on the page) is never smaller than the viewport,
// also before the page is first measured: a web view made without a size and given one later, or a page laid out
// before its first frame, takes touches all over. It grows with the page.
TEST_F(RecordedPage, TheDocumentViewCoversTheViewportAndGrowsWithThePage)
{
    auto sized = std::make_shared<WebView>(Rect());
    sized->setFrame(Rect(0, 0, 320, 480));
    sized->layoutIfNeeded();
    EXPECT_EQ(sized->documentView()->frame().size, Size(320, 480));
    EXPECT_EQ(sized->hitTest(Point(160, 400), nullptr), sized->documentView());

    RecordedWebPage::of(*sized).setPageContentSize(Size(320, 2000));
    ASSERT_TRUE(test::waitUntil([&] { return sized->documentView()->frame().size == Size(320, 2000); }));
    RecordedWebPage::of(*sized).setPageContentSize(Size(200, 100));
    ASSERT_TRUE(test::waitUntil([&] { return sized->scrollView()->contentSize() == Size(200, 100); }));
    EXPECT_EQ(sized->documentView()->frame().size, Size(320, 480));
}

TEST_F(RecordedPage, AnswersScriptsAsScriptedAndLogsEveryEvaluation)
{
    EXPECT_EQ(js(QStringLiteral("boot.finishStart()")), QStringLiteral("started")); // from the prototype
    page().answer(QStringLiteral("next()"), QStringLiteral("first"));
    page().answer(QStringLiteral("next()"), QStringLiteral("second"));
    page().answer(QStringLiteral("count()"), 3.0);
    page().setScriptHandler([](const QString& script) -> std::optional<QVariant> {
        if (script.startsWith(QLatin1String("echo:")))
            return script.mid(5);
        return std::nullopt;
    });
    EXPECT_EQ(js(QStringLiteral("next()")), QStringLiteral("first"));
    EXPECT_EQ(js(QStringLiteral("next()")), QStringLiteral("second"));
    EXPECT_EQ(js(QStringLiteral("next()")), QStringLiteral("second")); // the last answer stays
    EXPECT_EQ(js(QStringLiteral("count()")), QStringLiteral("3"));
    EXPECT_EQ(js(QStringLiteral("echo:hi")), QStringLiteral("hi"));
    EXPECT_EQ(js(QStringLiteral("unknown()")), QString());
    EXPECT_EQ(page().evaluations(),
              QStringList({"boot.finishStart()", "next()", "next()", "next()", "count()", "echo:hi", "unknown()"}));
}

TEST_F(RecordedPage, LogsNavigationsWithTheHooksAnswers)
{
    const QUrl file = webtest::fixtureUrl("bridge.html");
    web->loadRequest(UrlRequest(file));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->finishes == 1; }));
    EXPECT_FALSE(page().navigate(QUrl(QStringLiteral("x-mgn-cmd:boot")), WebViewNavigationType::Other));
    EXPECT_TRUE(page().navigate(QUrl(QStringLiteral("http://example.test/a")), WebViewNavigationType::LinkClicked));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->finishes == 2; }));

    const auto& log = page().navigations();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].request.url(), file);
    EXPECT_EQ(log[0].type, WebViewNavigationType::Other);
    EXPECT_TRUE(log[0].allowed);
    EXPECT_FALSE(log[1].allowed);
    EXPECT_EQ(log[2].type, WebViewNavigationType::LinkClicked);
    EXPECT_EQ(delegate->events, QStringList({"start", "finish", "start", "finish"}));
    EXPECT_EQ(web->request().url(), QUrl(QStringLiteral("http://example.test/a")));
    EXPECT_TRUE(web->canGoBack());

    web->goBack();
    ASSERT_TRUE(test::waitUntil([&] { return delegate->finishes == 3; }));
    EXPECT_EQ(page().navigations().back().type, WebViewNavigationType::BackForward);
    EXPECT_EQ(web->request().url(), file);
}

// Documents commit as with the engine: between a load's start and its end, not when its navigation is allowed;
// a failed load leaves the engine's error page, which is no load's document; a stopped one leaves the page before.
TEST_F(RecordedPage, ALoadsDocumentCommitsBeforeItEndsAndAFailureLeavesTheErrorPage)
{
    page().setAutoFinishLoads(false);
    const QUrl file = webtest::fixtureUrl("bridge.html");
    web->loadRequest(UrlRequest(file));
    EXPECT_EQ(web->committedDocument().number, 0u) << "allowed, not committed";
    page().commitLoad();
    const WebView::Document first = web->committedDocument();
    EXPECT_EQ(first.url, file);
    EXPECT_TRUE(web->isOwnDocument(first));
    EXPECT_TRUE(web->isLoading());
    page().finishLoad();
    EXPECT_EQ(web->committedDocument().number, first.number) << "the end commits nothing more";

    web->loadRequest(UrlRequest(QUrl(QStringLiteral("http://example.test/stopped"))));
    web->stopLoading();
    EXPECT_EQ(web->committedDocument().number, first.number);
    EXPECT_FALSE(web->isOwnDocument(first));

    web->loadRequest(UrlRequest(QUrl(QStringLiteral("http://example.test/failing"))));
    page().failLoad(UrlError::CannotConnectToHost);
    const WebView::Document error = web->committedDocument();
    EXPECT_NE(error.number, first.number);
    EXPECT_EQ(error.url.scheme(), QStringLiteral("chrome-error"));
    EXPECT_FALSE(web->isOwnDocument(error));

    // The page's own navigation: its document belongs to no load of the web view, and commits as it ends.
    EXPECT_TRUE(page().navigate(QUrl(QStringLiteral("http://example.test/next")), WebViewNavigationType::Other));
    page().finishLoad();
    EXPECT_EQ(web->committedDocument().url, QUrl(QStringLiteral("http://example.test/next")));
    EXPECT_EQ(web->committedDocument().load, 0u);
}

TEST_F(RecordedPage, ScriptsInsideTheHookAreRefusedAndADeferredDecisionIsIssuedAgain)
{
    page().answer(QStringLiteral("document.title"), QStringLiteral("Page"));
    int asked = 0;
    std::vector<bool> askedInsideEngine;
    QString outside;
    delegate->decide = [&](WebView* w, const UrlRequest& r, WebViewNavigationType) {
        if (r.url().host() != QLatin1String("link.test"))
            return true;
        ++asked;
        askedInsideEngine.push_back(WebView::isInsideEngineCallback());
        if (w->isDecidingNavigation()) // scripts cannot run here: decide later
            return w->deferNavigationDecision();
        outside = w->stringByEvaluatingJavaScriptFromString(QStringLiteral("document.title"));
        return true;
    };
    EXPECT_FALSE(page().navigate(QUrl(QStringLiteral("http://link.test/next"))));
    EXPECT_TRUE(outside.isNull()); // nothing evaluated inside the hook
    ASSERT_TRUE(test::waitUntil([&] { return delegate->finishes == 1; }));
    EXPECT_EQ(outside, QStringLiteral("Page"));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(askedInsideEngine, (std::vector<bool>{true, false})); // first in the engine's hook, then outside
    EXPECT_EQ(web->request().url(), QUrl(QStringLiteral("http://link.test/next")));
    // Logged: refused at first, then the load the web view issued again.
    ASSERT_EQ(page().navigations().size(), 2u);
    EXPECT_FALSE(page().navigations()[0].allowed);
    EXPECT_TRUE(page().navigations()[1].allowed);
    EXPECT_EQ(page().evaluations(), QStringList({"document.title"})); // the refused one never reached the page
}

TEST_F(RecordedPage, DeferredSubframeDecisionIsIssuedAgainInTheFrameOnlyWhenAllowed)
{
    web->loadRequest(UrlRequest(QUrl(QStringLiteral("http://site.test/page"))));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->finishes == 1; }));
    const QUrl frame(QStringLiteral("http://ads.test/frame")), refused(QStringLiteral("http://ads.test/other"));
    int asked = 0;
    delegate->decide = [&](WebView* w, const UrlRequest& r, WebViewNavigationType) {
        if (r.url().host() != QLatin1String("ads.test"))
            return true;
        ++asked;
        if (w->isDecidingNavigation())
            return w->deferNavigationDecision();
        return r.url() == frame;
    };
    page().clearLog();
    EXPECT_FALSE(page().navigate(frame, WebViewNavigationType::Other, false));
    EXPECT_FALSE(page().navigate(refused, WebViewNavigationType::Other, false));
    ASSERT_TRUE(test::waitUntil([&] { return asked == 4; }));
    test::runEventsFor(50);
    EXPECT_EQ(asked, 4); // the one issued again passed without a third question
    EXPECT_EQ(page().subframeLoads(), std::vector<QUrl>({frame}));
    ASSERT_EQ(page().navigations().size(), 3u);
    EXPECT_EQ(page().navigations()[2].request.url(), frame);
    EXPECT_FALSE(page().navigations()[2].mainFrame);
    EXPECT_TRUE(page().navigations()[2].allowed);
    // The page itself stays, with its load.
    EXPECT_EQ(web->request().url(), QUrl(QStringLiteral("http://site.test/page")));
    EXPECT_EQ(delegate->finishes, 1);
}

TEST_F(RecordedPage, SameDocumentMovesKeepTheirTypeFromTheEngine)
{
    web->loadRequest(UrlRequest(QUrl(QStringLiteral("http://site.test/page"))));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->finishes == 1; }));
    page().navigate(QUrl(QStringLiteral("http://site.test/page#byUser")), WebViewNavigationType::LinkClicked);
    page().navigate(QUrl(QStringLiteral("http://site.test/page#byScript")), WebViewNavigationType::Other);
    ASSERT_TRUE(test::waitUntil([&] { return delegate->requests.size() == 3; }));
    EXPECT_EQ(delegate->requests[1].type, WebViewNavigationType::LinkClicked);
    EXPECT_EQ(delegate->requests[2].type, WebViewNavigationType::Other);
    EXPECT_FALSE(delegate->requests[1].insideEngineCallback); // asked on the next turn, where scripts run
    EXPECT_EQ(web->request().url().fragment(), QStringLiteral("byScript"));
}

// Touches the view tree hands to the page keep apart, each finger with its own id, and touches that began
// elsewhere never reach it.
TEST_F(RecordedPage, SeveralFingersReachThePageEachWithItsId)
{
    web->setFrame(Rect(0, 0, 320, 300));
    auto window = webtest::showInWindow(web);
    auto other = std::make_shared<View>(Rect(0, 400, 320, 80)); // beside the web view
    window->addSubview(other);
    Screen& screen = Screen::main();
    const int a = screen.touchDown(Point(50, 60));
    const int b = screen.touchDown(Point(200, 100));
    const int c = screen.touchDown(Point(100, 440)); // on the other view
    screen.touchMove(b, Point(202, 104));
    screen.touchMove(c, Point(110, 300));
    screen.touchUp(a, Point(50, 60));
    screen.touchUp(c, Point(110, 300));
    screen.touchUp(b, Point(202, 104));
    std::vector<std::tuple<int, int, double, double>> got;
    for (const auto& t : page().pageTouches())
        got.emplace_back(t.id, t.phase, t.point.x, t.point.y);
    const std::vector<std::tuple<int, int, double, double>> expected = {
        {a, 0, 50, 60}, {b, 0, 200, 100}, {b, 1, 202, 104}, {a, 2, 50, 60}, {b, 2, 202, 104}};
    EXPECT_EQ(got, expected);
    EXPECT_NE(a, b);
}

TEST_F(RecordedPage, KeepsWhatStringAndDataLoadsGaveThePage)
{
    const QUrl base(QStringLiteral("file:///templates/"));
    web->loadHTMLString(QStringLiteral("<p>article</p>"), base);
    ASSERT_TRUE(test::waitUntil([&] { return delegate->finishes == 1; }));
    EXPECT_EQ(page().lastHtml(), QStringLiteral("<p>article</p>"));
    EXPECT_EQ(page().lastBaseUrl(), base);
    ASSERT_EQ(delegate->requests.size(), 1u);
    EXPECT_EQ(delegate->requests[0].request.url(), base);

    web->loadData(QByteArray("raw"), QStringLiteral("text/plain"), QStringLiteral("utf-8"), QUrl());
    ASSERT_TRUE(test::waitUntil([&] { return delegate->finishes == 2; }));
    EXPECT_EQ(page().lastData(), QByteArray("raw"));
    EXPECT_EQ(web->request().url(), QUrl(QStringLiteral("about:blank")));
}

TEST_F(RecordedPage, ScrollIndicatorFollowsTheOffsetOnTheRightEdge)
{
    page().setPageContentSize(Size(320, 3000));
    page().pageScrollsTo(Point(0, 1260));
    ASSERT_TRUE(test::waitUntil([&] { return web->scrollView()->contentOffset().y == 1260; }));
    auto indicator = web->scrollIndicator();
    ASSERT_TRUE(indicator->superview() == web->scrollView());
    EXPECT_EQ(indicator->autoresizingMask(), unsigned(FlexibleLeftMargin));
    const double track = 480 - 2 * WebView::kIndicatorMargin;
    const double length = track * 480 / 3000;
    const Rect f = indicator->frame();
    EXPECT_DOUBLE_EQ(f.origin.x, 320 - WebView::kIndicatorWidth);
    EXPECT_DOUBLE_EQ(f.size.height, length);
    EXPECT_DOUBLE_EQ(f.origin.y, 1260 + WebView::kIndicatorMargin + (track - length) * 0.5);
    EXPECT_EQ(indicator->alpha(), 1); // shown while scrolling, then fades
    EXPECT_TRUE(test::waitUntil([&] { return indicator->alpha() == 0; }, 2000));

    // At the top with a header inset the indicator starts at the top of the track.
    web->scrollView()->setContentInset(EdgeInsets(60, 0, 0, 0));
    web->scrollView()->setContentOffset(Point(0, -60));
    EXPECT_DOUBLE_EQ(indicator->frame().origin.y, -60 + WebView::kIndicatorMargin);
    EXPECT_EQ(page().scrollPosition().y, 0); // the page itself stays at its top
}

// Evaluating a script inside the hook is a programming error: debug builds stop at an assertion instead of
// quietly giving "".
TEST_F(RecordedPage, ScriptInsideTheHookFailsTheDebugAssertion)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    delegate->decide = [&](WebView* w, const UrlRequest&, WebViewNavigationType) {
        w->stringByEvaluatingJavaScriptFromString(QStringLiteral("document.title"));
        return true;
    };
    EXPECT_DEBUG_DEATH(page().navigate(QUrl(QStringLiteral("http://link.test/next"))), "inside an engine callback");
}

TEST(RecordedPageInstall, UninstallBringsBackTheEngine)
{
    RecordedWebPage::install();
    {
        WebView faked(Rect(0, 0, 10, 10));
        EXPECT_NE(dynamic_cast<RecordedWebPage*>(&faked.backend()), nullptr);
    }
    RecordedWebPage::uninstall();
    WebView real(Rect(0, 0, 10, 10));
    EXPECT_NE(dynamic_cast<EngineWebPage*>(&real.backend()), nullptr);
}

} // namespace

namespace {

// A web view that adds to the loads (as a reader view reports every load it starts) and passes its scroll
// view's calls on to its delegate, which hears them without a cast.
class LoadReportingWebView : public WebView {
public:
    using WebView::WebView;
    void loadRequest(const UrlRequest& request) override
    {
        loads << QStringLiteral("request");
        WebView::loadRequest(request);
    }
    void loadHTMLString(const QString& html, const QUrl& baseURL) override
    {
        loads << QStringLiteral("html");
        WebView::loadHTMLString(html, baseURL);
    }
    void loadData(const QByteArray& data, const QString& type, const QString& encoding, const QUrl& base) override
    {
        loads << QStringLiteral("data");
        WebView::loadData(data, type, encoding, base);
    }
    void reload() override
    {
        loads << QStringLiteral("reload");
        WebView::reload();
    }
    void stopLoading() override
    {
        loads << QStringLiteral("stop");
        WebView::stopLoading();
    }
    void scrollViewDidScroll(ScrollView* s) override
    {
        if (auto d = delegate())
            d->scrollViewDidScroll(s);
    }
    QStringList loads;
};

class ScrollHearingDelegate : public RecordingDelegate {
public:
    void scrollViewDidScroll(ScrollView*) override { ++scrolls; }
    int scrolls = 0;
};

} // namespace

TEST(RecordedPageOverrides, LoadsGoThroughTheSubclassAndItsDelegateHearsScrolls)
{
    RecordedWebPage::install();
    {
        auto web = std::make_shared<LoadReportingWebView>(Rect(0, 0, 320, 480));
        auto delegate = std::make_shared<ScrollHearingDelegate>();
        web->setDelegate(delegate);
        web->loadHTMLString(QStringLiteral("<p>a</p>"), QUrl(QStringLiteral("file:///t/")));
        ASSERT_TRUE(test::waitUntil([&] { return delegate->finishes == 1; }));
        web->loadRequest(UrlRequest(QUrl(QStringLiteral("http://page.test/"))));
        ASSERT_TRUE(test::waitUntil([&] { return delegate->finishes == 2; }));
        web->loadData(QByteArray("raw"), QStringLiteral("text/plain"), QStringLiteral("utf-8"), QUrl());
        ASSERT_TRUE(test::waitUntil([&] { return delegate->finishes == 3; }));
        web->reload();
        ASSERT_TRUE(test::waitUntil([&] { return delegate->finishes == 4; }));
        web->stopLoading();
        EXPECT_EQ(web->loads, QStringList({"html", "request", "data", "reload", "stop"}));

        RecordedWebPage::of(*web).setPageContentSize(Size(320, 2000));
        RecordedWebPage::of(*web).pageScrollsTo(Point(0, 300));
        EXPECT_TRUE(test::waitUntil([&] { return delegate->scrolls > 0; }));
    }
    RecordedWebPage::uninstall();
}
