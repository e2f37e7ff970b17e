// The web view on the real engine: the navigation types the delegate is told (the user's links and forms apart
// from a page script's own navigations, reloads and moves through history to a POST result), deferred subframe
// decisions loading in their frame, every document at the screen's scale, video inside the page, and several
// fingers passed to the page.
#include "WebTestSupport.h"

#include "platform/foundation/MainQueue.h"
#include "platform/web/WebView.h"

#include "support/servers/LoopbackServer.h"

#include <gtest/gtest.h>

using namespace ui;
using webtest::RecordingDelegate;
using webtest::SeenRequest;

namespace {

class WebViewNavigation : public webtest::WebViewFixture {
protected:
    // The last request put to the delegate whose address holds `part` (case aside).
    const SeenRequest* lastSeen(const QString& part)
    {
        for (auto it = delegate->requests.rbegin(); it != delegate->requests.rend(); ++it)
            if (it->request.url().toString().contains(part, Qt::CaseInsensitive))
                return &*it;
        return nullptr;
    }
    const SeenRequest* waitForRequest(const QString& prefix, int ms = 5000)
    {
        const SeenRequest* seen = nullptr;
        test::waitUntil([&] { return (seen = lastSeen(prefix)) != nullptr; }, ms);
        return seen;
    }
};

// ---- the user's navigations apart from the page's own ------------------------------------------------------------

struct TypeCase {
    const char* name;
    const char* tap;    // the element the user taps, or
    const char* script; // what the page's script does
    const char* url;    // a part of the navigation's address
    WebViewNavigationType type;
    const char* method;
};

class WebViewNavigationKind : public WebViewNavigation, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(WebViewNavigationKind, IsALinkOrFormOnlyWhenTheUserMadeIt)
{
    const TypeCase c = GetParam();
    const QUrl fixture = webtest::fixtureUrl("navigation.html");
    // Only the fixture loads: every navigation away is refused, so the page stays for the next step.
    delegate->decide = [&](WebView*, const UrlRequest& r, WebViewNavigationType) {
        return r.url().adjusted(QUrl::RemoveFragment) == fixture;
    };
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(fixture)); }));
    const size_t before = delegate->requests.size();
    if (c.tap)
        ASSERT_TRUE(webtest::tapElement(*web, QString::fromUtf8(c.tap)));
    else
        web->evaluateJavaScript(QString::fromUtf8(c.script));
    const SeenRequest* seen = waitForRequest(QString::fromUtf8(c.url));
    ASSERT_NE(seen, nullptr) << "no navigation to " << c.url;
    EXPECT_GE(size_t(seen - delegate->requests.data()), before);
    EXPECT_EQ(int(seen->type), int(c.type)) << seen->request.url().toString().toStdString();
    EXPECT_EQ(seen->request.httpMethod(), QString::fromUtf8(c.method));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WebViewNavigationKind,
    ::testing::Values(
        TypeCase{"UserTapsLink", "#link", nullptr, "x-mgn-cmd:clicked", WebViewNavigationType::LinkClicked, "GET"},
        TypeCase{"ScriptSetsHref", nullptr, "location.href = 'x-mgn-cmd:script';", "x-mgn-cmd:script",
                 WebViewNavigationType::Other, "GET"},
        TypeCase{"ScriptSetsLocation", nullptr, "location = 'ISMGN:READY||a';", "ismgn:READY",
                 WebViewNavigationType::Other, "GET"},
        TypeCase{"ScriptOpensIntoTheView", nullptr, "window.open('x-mgn-cmd:opened', '_self');", "x-mgn-cmd:opened",
                 WebViewNavigationType::Other, "GET"},
        TypeCase{"ScriptClicksLink", nullptr, "document.getElementById('link').click();", "x-mgn-cmd:clicked",
                 WebViewNavigationType::Other, "GET"},
        TypeCase{"PageHandlesTheUsersClick", "#handled", nullptr, "x-mgn-cmd:from-handler",
                 WebViewNavigationType::Other, "GET"},
        TypeCase{"UserSubmitsForm", "#search", nullptr, "http://form.test/search?q=words",
                 WebViewNavigationType::FormSubmitted, "GET"},
        TypeCase{"UserSubmitsPostForm", "#postSubmit", nullptr, "http://form.test/save",
                 WebViewNavigationType::FormSubmitted, "POST"},
        TypeCase{"ScriptSubmitsForm", nullptr, "document.getElementById('form').submit();", "http://form.test/search",
                 WebViewNavigationType::Other, "GET"},
        TypeCase{"UserTapsSameDocumentLink", "#sameDocument", nullptr, "navigation.html#far", WebViewNavigationType::LinkClicked,
                 "GET"},
        TypeCase{"ScriptClicksSameDocumentLink", nullptr, "document.getElementById('sameDocument').click();",
                 "navigation.html#far",
                 WebViewNavigationType::Other, "GET"}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

// ---- reloads and history: a POST result is sent again ------------------------------------------------------------

TEST_F(WebViewNavigation, ReloadOrHistoryMoveToAPostResultIsAFormResubmission)
{
    test::LoopbackServer server;
    server.server().Post("/result", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store"); // never kept: a move back cannot show it without sending
        res.set_content("<html><body>result of " + req.body + "</body></html>", "text/html");
    });
    server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>plain page</body></html>", "text/html");
    });
    server.server().Get("/form", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body style='margin:0'><form method='post' action='/result'>"
                        "<input type='hidden' name='a' value='2'>"
                        "<button id='send' style='width:200px;height:40px'>send</button></form></body></html>",
                        "text/html");
    });
    ASSERT_TRUE(server.start());
    const QString result = server.url("/result").toString(), page = server.url("/page").toString();
    auto typeOfLast = [&](const QString& prefix) {
        const SeenRequest* seen = lastSeen(prefix);
        return seen ? int(seen->type) : -1;
    };

    auto ends = [&] { return delegate->finishes + int(delegate->errors.size()); };
    auto historyMove = [&](const std::function<void()>& move) {
        const size_t before = delegate->requests.size();
        const int ended = ends();
        move();
        // Asked at once; the move then ends its own way (a result the engine no longer holds may fail).
        return test::waitUntil([&] { return delegate->requests.size() > before && ends() > ended; }, 5000);
    };

    // Through the history of GET pages: a move back is only that.
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(server.url("/page"))); }));
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(server.url("/form"))); }));
    ASSERT_TRUE(historyMove([&] { web->goBack(); }));
    EXPECT_EQ(typeOfLast(page), int(WebViewNavigationType::BackForward));

    UrlRequest post(server.url("/result"));
    post.setHttpMethod(QStringLiteral("POST"));
    post.setHttpBody("a=1");
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(post); }));
    ASSERT_TRUE(loadAndWait([&] { web->reload(); }));
    EXPECT_EQ(typeOfLast(result), int(WebViewNavigationType::FormResubmitted));

    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(server.url("/page"))); }));
    ASSERT_TRUE(loadAndWait([&] { web->reload(); }));
    EXPECT_EQ(typeOfLast(page), int(WebViewNavigationType::Reload)); // a GET page is only reloaded
    const int errorsBefore = int(delegate->errors.size());
    ASSERT_TRUE(historyMove([&] { web->goBack(); }));
    EXPECT_EQ(typeOfLast(result), int(WebViewNavigationType::FormResubmitted));
    EXPECT_EQ(lastSeen(result)->request.httpMethod(), QStringLiteral("POST"));
    // The engine does not send the form again on its own: the move ends with a failure, once.
    test::runEventsFor(100);
    ASSERT_EQ(int(delegate->errors.size()), errorsBefore + 1) << delegate->events.join(',').toStdString();
    EXPECT_EQ(delegate->errors.back().failingUrl.path(), QStringLiteral("/result"));
    EXPECT_FALSE(web->isLoading());

    // A form the user sent with POST: its page reloaded sends it again.
    web->loadRequest(UrlRequest(server.url("/form")));
    ASSERT_TRUE(test::waitUntil([&] {
        return !web->isLoading() && js(QStringLiteral("String(!!document.getElementById('send'))")) == "true";
    }, 5000));
    ASSERT_TRUE(webtest::tapElement(*web, QStringLiteral("#send")));
    ASSERT_TRUE(test::waitUntil([&] {
        return !web->isLoading() && js(QStringLiteral("document.body.textContent")) == QLatin1String("result of a=2");
    }, 5000));
    EXPECT_EQ(typeOfLast(result), int(WebViewNavigationType::FormSubmitted));
    test::runEventsFor(50); // the load's events reach the delegate
    ASSERT_TRUE(loadAndWait([&] { web->reload(); }));
    EXPECT_EQ(typeOfLast(result), int(WebViewNavigationType::FormResubmitted));
    server.stop();
}

// ---- a refused navigation changes nothing ---------------------------------------------------------------------------

// While a load asked of the web view is under way, the page being left keeps navigating its frame to addresses
// the delegate refuses (a command scheme, many times a second): the engine would give up the load for each of
// them; the load goes on, once, and its page commits and finishes.
TEST_F(WebViewNavigation, ALoadGoesOnWhileThePageBeingLeftNavigatesToRefusedAddresses)
{
    ASSERT_TRUE(loadAndWait([&] {
        web->loadHTMLString(QStringLiteral("<html><body><script>function storm() { var n = 0; (function go() {"
                                           " location.href = 'x-mgn-cmd:signal-' + n; n += 1;"
                                           " if (n < 150) setTimeout(go, 1); })(); return 'on'; }</script></body></html>"),
                            webtest::fixtureUrl("storm.html"));
    }));
    delegate->events.clear();
    const int finishes = delegate->finishes;
    const QUrl next = webtest::fixtureUrl("red.html");
    web->evaluateJavaScript(QStringLiteral("storm()"));
    web->loadRequest(UrlRequest(next));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->finishes > finishes || !delegate->errors.empty(); }, 8000))
        << "the load never ended; " << delegate->events.join(",").toStdString();
    EXPECT_TRUE(delegate->sawUrlStartingWith(QStringLiteral("x-mgn-cmd:signal-")));
    EXPECT_EQ(delegate->events, QStringList({"start", "finish"}));
    EXPECT_EQ(web->committedDocument().url, next);
    EXPECT_TRUE(web->isOwnDocument(web->committedDocument()));
    EXPECT_EQ(js(QStringLiteral("location.href")), next.toString());
}

// A page still loading (its picture never comes) navigates to a refused address just after a load asked of the
// web view began. The engine calls that navigation a redirect, as it does a server's; it is the page's own, so it
// neither interrupts the load nor takes its place: the load goes on to its page. (A load of a local file has no
// server to redirect it.)
TEST_F(WebViewNavigation, APageStillLoadingThatNavigatesAwayDoesNotInterruptTheNextLoad)
{
    test::LoopbackServer server;
    server.server().Get("/never", [&](const httplib::Request&, httplib::Response& res) {
        server.waitWhileRunning(30000);
        res.set_content("", "image/png");
    });
    ASSERT_TRUE(server.start());
    const QUrl stalled = webtest::fixtureUrl("stalled.html");
    web->loadHTMLString(QStringLiteral("<html><body><img src='%1'></body></html>").arg(server.url("/never").toString()), stalled);
    ASSERT_TRUE(test::waitUntil([&] { return web->committedDocument().url == stalled; }, 8000));
    delegate->events.clear();
    const QUrl next = webtest::fixtureUrl("red.html");
    web->loadRequest(UrlRequest(next));
    web->evaluateJavaScript(QStringLiteral("location.href = 'x-mgn-cmd:leaving'"));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->events.contains("finish"); }, 8000))
        << delegate->events.join(",").toStdString();
    EXPECT_EQ(delegate->events.filter("fail").filter(QString::number(WebKitErrorFrameLoadInterrupted)), QStringList());
    EXPECT_EQ(web->committedDocument().url, next);
    EXPECT_TRUE(web->isOwnDocument(web->committedDocument()));
}

// ---- deferred decisions of subframes -------------------------------------------------------------------------------

TEST_F(WebViewNavigation, DeferredSubframeNavigationLoadsInItsFrameWhenAllowed)
{
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(webtest::fixtureUrl("navigation.html"))); }));
    const QUrl frameUrl = webtest::fixtureUrl("frame.html");
    int asked = 0;
    bool allow = true;
    QString titleWhenDeciding;
    delegate->decide = [&](WebView* w, const UrlRequest& r, WebViewNavigationType) {
        if (r.url() != frameUrl)
            return true;
        ++asked;
        if (w->isDecidingNavigation())
            return w->deferNavigationDecision();
        titleWhenDeciding = w->stringByEvaluatingJavaScriptFromString(QStringLiteral("document.title"));
        return allow;
    };
    js(QStringLiteral("window.frameMessages = []; window.addEventListener('message', function (e) {"
                      " frameMessages.push(e.data); });"
                      "var f = document.createElement('iframe'); f.src = '%1'; document.body.appendChild(f);")
           .arg(frameUrl.toString()));
    EXPECT_TRUE(test::waitUntil([&] {
        return js(QStringLiteral("frameMessages.join(';')")) == QLatin1String("frame-loaded frame.html");
    }, 5000)) << js(QStringLiteral("frameMessages.join(';')")).toStdString();
    EXPECT_EQ(asked, 2); // issued again, it passes without a third question
    EXPECT_EQ(titleWhenDeciding, QStringLiteral("Navigation")); // asked again where scripts run
    EXPECT_TRUE(web->request().url().path().endsWith(QLatin1String("navigation.html")));

    // Refused the second time, the frame stays without it.
    allow = false;
    asked = 0;
    js(QStringLiteral("frameMessages = []; var g = document.createElement('iframe'); g.src = '%1';"
                      " document.body.appendChild(g);").arg(frameUrl.toString()));
    ASSERT_TRUE(test::waitUntil([&] { return asked == 2; }, 5000));
    test::runEventsFor(300);
    EXPECT_EQ(js(QStringLiteral("frameMessages.length")), QStringLiteral("0"));
}

// ---- every document at the screen's scale ----------------------------------------------------------------------------

TEST(WebViewScale, EveryNewDocumentShowsAtTheScreensScale)
{
    // Points are CSS pixels: a 320-point view is 320 pixels wide for its page, in fresh web views (the engine
    // takes the zoom before it has a page) and for each document after.
    const QUrl files[] = {webtest::fixtureUrl("bridge.html"), webtest::fixtureUrl("red.html"),
                          webtest::fixtureUrl("navigation.html")};
    for (int round = 0; round < 3; ++round) {
        auto web = std::make_shared<WebView>(Rect(0, 0, 320, 400));
        auto delegate = std::make_shared<RecordingDelegate>();
        web->setDelegate(delegate);
        auto window = webtest::showInWindow(web);
        for (const QUrl& url : files) {
            const int finished = delegate->finishes;
            web->loadRequest(UrlRequest(url));
            ASSERT_TRUE(test::waitUntil([&] { return delegate->finishes > finished; }, 8000));
            auto width = [&] { return web->stringByEvaluatingJavaScriptFromString(QStringLiteral("innerWidth")); };
            EXPECT_TRUE(test::waitUntil([&] { return width() == QLatin1String("320"); }, 3000))
                << round << " " << url.fileName().toStdString() << " " << width().toStdString();
        }
    }
}

// ---- video -----------------------------------------------------------------------------------------------------------

TEST_F(WebViewNavigation, VideoPlaysInsideThePageAndReportsItsStateNeverFullScreen)
{
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(webtest::fixtureUrl("video.html"))); }));
    EXPECT_EQ(js(QStringLiteral("String(document.fullscreenEnabled)")), QStringLiteral("false"));

    // A short sound made by the page plays to its end, without a gesture, and the page hears every step.
    js(QStringLiteral("video.src = silentWavUrl(0.3); video.play();"));
    ASSERT_TRUE(test::waitUntil([&] { return js(QStringLiteral("videoEvents.indexOf('ended') >= 0")) == "true"; },
                                5000))
        << js(QStringLiteral("videoEvents.join(',') + ' ' + videoError")).toStdString();
    const QString events = js(QStringLiteral("videoEvents.join(',')"));
    EXPECT_TRUE(events.contains(QLatin1String("loadedmetadata,")) && events.contains(QLatin1String("play,")) &&
                events.contains(QLatin1String("playing")))
        << events.toStdString();
    EXPECT_EQ(js(QStringLiteral("video.duration > 0.25 && video.duration < 0.35")), QStringLiteral("true"));

    // Asking for full screen is refused: the video stays in its place on the page.
    js(QStringLiteral("window.fullscreenAnswer = ''; video.requestFullscreen().then("
                      "function () { fullscreenAnswer = 'granted'; }, function () { fullscreenAnswer = 'refused'; });"));
    EXPECT_TRUE(test::waitUntil([&] { return js(QStringLiteral("fullscreenAnswer")) == QLatin1String("refused"); }));
    EXPECT_EQ(js(QStringLiteral("String(document.fullscreenElement)")), QStringLiteral("null"));
    EXPECT_EQ(js(QStringLiteral("video.getBoundingClientRect().width")), QStringLiteral("160"));
    EXPECT_FALSE(js(QStringLiteral("videoEvents.join(',')")).contains(QLatin1String("fullscreen")));

    // Without anything to play the page hears of the failure.
    js(QStringLiteral("videoEvents = []; video.src = 'missing-video.webm'; video.play().catch(function () {});"));
    EXPECT_TRUE(test::waitUntil([&] { return js(QStringLiteral("videoEvents.indexOf('error') >= 0")) == "true"; }, 5000))
        << js(QStringLiteral("videoEvents.join(',')")).toStdString();
    EXPECT_EQ(js(QStringLiteral("videoError")), QStringLiteral("4")); // MEDIA_ERR_SRC_NOT_SUPPORTED
}

// ---- several fingers on the page -------------------------------------------------------------------------------------

TEST_F(WebViewNavigation, TwoFingersReachThePageTogether)
{
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(webtest::fixtureUrl("red.html"))); }));
    js(QStringLiteral("window.touchLog = []; ['touchstart', 'touchmove', 'touchend', 'touchcancel'].forEach(function (n) {"
                      " document.addEventListener(n, function (e) { var t = [];"
                      " for (var i = 0; i < e.touches.length; i++) t.push(e.touches[i].clientX + ',' + e.touches[i].clientY);"
                      " touchLog.push(n + ' ' + t.join(' ')); }, { passive: true }); });"));
    const double scale = Screen::main().scale();
    ASSERT_TRUE(test::waitUntil([&] {
        return webtest::isRed(Screen::main().widget()->grab().toImage().pixelColor(int(200 * scale), int(150 * scale)));
    }, 5000));
    Screen& screen = Screen::main();
    // The first finger, again until the page has it (the engine takes input a moment after it first drew).
    int first = 0;
    for (int attempt = 0; attempt < 5 && !first; ++attempt) {
        first = screen.touchDown(Point(100, 100));
        if (!test::waitUntil([&] { return js(QStringLiteral("touchLog.length")) == QLatin1String("1"); }, 800)) {
            screen.touchUp(first, Point(100, 100));
            test::waitUntil([&] { return js(QStringLiteral("touchLog.length")) == QLatin1String("2"); }, 300);
            js(QStringLiteral("touchLog = [];"));
            first = 0;
        }
    }
    ASSERT_NE(first, 0);
    const int second = screen.touchDown(Point(200, 300));
    // (A move short of the scroll view's pan and pinch, which would take the touches from the page.)
    screen.touchMove(second, Point(204, 303));
    screen.touchUp(first, Point(100, 100));
    screen.touchUp(second, Point(204, 303));
    const QStringList expected = {"touchstart 100,100", "touchstart 100,100 200,300", "touchmove 100,100 204,303",
                                  "touchend 204,303", "touchend "};
    QString log;
    EXPECT_TRUE(test::waitUntil([&] {
        log = js(QStringLiteral("touchLog.join(';')"));
        return log == expected.join(QLatin1Char(';'));
    }, 3000)) << log.toStdString();
}

} // namespace
