// The web view on the real engine: loads of every kind, script results and the main-queue hold, deferred
// navigation decisions, snapshots, shared cookies, the selection menu, the scroll model's delegate and guard, and
// the page on the screen (placement, views under and over it drawn and taking their touches, other islands), and
// the keyboard for the page's fields.
#include "WebTestSupport.h"

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/CookieJar.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"
#include "platform/web/EngineWebPage.h"
#include "platform/web/WebView.h"

#include "support/ChildTest.h"
#include "support/servers/LoopbackServer.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QNetworkCookie>
#include <QWebEngineView>
#include <QWebEnginePage>
#include <QWebEngineNewWindowRequest>
#include <QWidget>

using namespace ui;
using webtest::RecordingDelegate;

namespace {

using WebViewEngine = webtest::WebViewFixture;

// ---- script results ----------------------------------------------------------------------------------------------

struct ScriptCase {
    const char* script;
    const char* expected;
};

class WebViewScriptResult : public WebViewEngine, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(WebViewScriptResult, ComesBackAsThePagesText)
{
    EXPECT_EQ(js(QString::fromUtf8(GetParam().script)), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Values, WebViewScriptResult,
    ::testing::Values(ScriptCase{"undefined", ""}, ScriptCase{"null", ""}, ScriptCase{"void 0", ""},
                      ScriptCase{"1 < 2", "true"}, ScriptCase{"1 > 2", "false"}, ScriptCase{"6 * 7", "42"},
                      ScriptCase{"0.1 + 0.2", "0.30000000000000004"}, ScriptCase{"-2.5", "-2.5"},
                      ScriptCase{"1e21", "1e+21"}, ScriptCase{"'t\\u00e9xt'", "t\xc3\xa9xt"},
                      ScriptCase{"[1, 'a', null]", "1,a,"}, ScriptCase{"({a: 1})", "[object Object]"},
                      ScriptCase{"var stwDeclared = 'kept'; stwDeclared", "kept"}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(WebViewEngine, ScriptsShareThePagesGlobalsAcrossEvaluations)
{
    js(QStringLiteral("var stwCounter = 1; function stwBump() { return ++stwCounter; }"));
    EXPECT_EQ(js(QStringLiteral("stwBump()")), QStringLiteral("2"));
    EXPECT_EQ(js(QStringLiteral("stwBump()")), QStringLiteral("3"));
}

TEST_F(WebViewEngine, SynchronousEvaluationHoldsTheApplicationsQueuedAndDelayedWork)
{
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(webtest::fixtureUrl("bridge.html"))); }));
    bool queued = false, delayed = false;
    dispatchMain([&] { queued = true; });
    performAfter(0, [&] { delayed = true; });
    // A script that takes a moment, so the nested loop turns many times while it runs.
    const QString answer = js(QStringLiteral("var t = Date.now(); while (Date.now() - t < 30) {} document.title"));
    EXPECT_EQ(answer, QStringLiteral("Bridge"));
    EXPECT_FALSE(queued);
    EXPECT_FALSE(delayed);
    EXPECT_TRUE(test::waitUntil([&] { return queued && delayed; }, 2000));
}

// ---- navigation decisions ------------------------------------------------------------------------------------------

TEST_F(WebViewEngine, DeferredDecisionRunsScriptsNextTurnAndIssuesTheNavigationAgain)
{
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(webtest::fixtureUrl("bridge.html"))); }));
    int asked = 0;
    std::vector<bool> askedInsideEngine;
    QString outside;
    delegate->decide = [&](WebView* w, const UrlRequest& r, WebViewNavigationType) {
        if (!r.url().path().endsWith(QLatin1String("sibling.html")))
            return true;
        ++asked;
        askedInsideEngine.push_back(WebView::isInsideEngineCallback());
        if (w->isDecidingNavigation()) // scripts cannot run in the engine's hook: decide on the next turn
            return w->deferNavigationDecision();
        outside = w->stringByEvaluatingJavaScriptFromString(QStringLiteral("document.title"));
        return true;
    };
    web->evaluateJavaScript(QStringLiteral("clickLink('sibling.html');"));
    ASSERT_TRUE(test::waitUntil([&] { return js(QStringLiteral("document.title")) == QLatin1String("Sibling"); }));
    EXPECT_EQ(askedInsideEngine, (std::vector<bool>{true, false}));
    EXPECT_EQ(outside, QStringLiteral("Bridge"));
    EXPECT_EQ(asked, 2); // the navigation issued again passes without a third question
    EXPECT_TRUE(web->request().url().path().endsWith(QLatin1String("sibling.html")));
    // A file page reaches the files beside it.
    ASSERT_TRUE(test::waitUntil([&] { return js(QStringLiteral("window.siblingLoaded")) == QLatin1String("yes"); }));
    EXPECT_EQ(js(QStringLiteral("getComputedStyle(document.body).backgroundColor")), QStringLiteral("rgb(0, 128, 0)"));
}

TEST_F(WebViewEngine, DelegateMayRefuseANavigationAndLoadAnotherInItsPlace)
{
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(webtest::fixtureUrl("bridge.html"))); }));
    const QUrl replacement = webtest::fixtureUrl("sibling.html");
    delegate->decide = [&](WebView* w, const UrlRequest& r, WebViewNavigationType type) {
        if (r.url().host() == QLatin1String("followed.test")) {
            w->loadRequest(UrlRequest(replacement)); // as a screen that follows links through its own path
            return false;
        }
        (void)type;
        return r.url().scheme() != QLatin1String("x-mgn-cmd");
    };
    web->evaluateJavaScript(QStringLiteral("clickLink('http://followed.test/article');"));
    ASSERT_TRUE(test::waitUntil([&] { return web->request().url() == replacement && !web->isLoading() &&
                                             delegate->finishes == 2; }, 5000));
    EXPECT_EQ(js(QStringLiteral("document.title")), QStringLiteral("Sibling"));
    EXPECT_EQ(delegate->events, QStringList({"start", "finish", "start", "finish"}));
}

TEST(WebViewLifetime, DelegateMayLetGoOfTheWebViewInsideTheHook)
{
    auto web = std::make_shared<WebView>(Rect(0, 0, 320, 400));
    std::weak_ptr<WebView> watch = web;
    auto delegate = std::make_shared<RecordingDelegate>();
    web->setDelegate(delegate);
    delegate->decide = [&](WebView*, const UrlRequest& r, WebViewNavigationType) {
        if (r.url().scheme() == QLatin1String("x-mgn-cmd")) {
            web.reset(); // the screen closes on this command
            return false;
        }
        return true;
    };
    web->loadRequest(UrlRequest(webtest::fixtureUrl("bridge.html"))); // its load handler sends the boot signal
    EXPECT_TRUE(test::waitUntil([&] { return watch.expired(); }, 8000));
    test::runEventsFor(100);
}

TEST_F(WebViewEngine, SubframeNavigationsReachTheHook)
{
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(webtest::fixtureUrl("bridge.html"))); }));
    const QUrl frameUrl = webtest::fixtureUrl("red.html");
    js(QStringLiteral("var f = document.createElement('iframe'); f.src = '%1'; document.body.appendChild(f);")
           .arg(frameUrl.toString()));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->find([&](const webtest::SeenRequest& s) {
                                                  return s.request.url() == frameUrl;
                                              }) != nullptr; }));
    // The page's own request is unchanged by a subframe.
    EXPECT_TRUE(web->request().url().path().endsWith(QLatin1String("bridge.html")));
}

// ---- messages -------------------------------------------------------------------------------------------------------

struct MessageCase {
    const char* name;
    const char* script; // run in the page; its value is "taken" when the web view cancelled the event
    bool taken;         // told to the delegate as "sent"
};

class WebViewMessage : public WebViewEngine, public ::testing::WithParamInterface<MessageCase> {};

// Only the main frame's document can post a message, and only as text; then `dispatchEvent` says it was taken.
// Nothing else reaches the delegate: a frame inside the page, another kind of detail, a console line made to look
// like the web view's own. (A message the main frame posts afterwards comes through, so anything before it
// would have.)
TEST_P(WebViewMessage, OnlyTheMainFramesDocumentPostsText)
{
    const MessageCase c = GetParam();
    ASSERT_TRUE(loadAndWait([&] {
        web->loadHTMLString(QStringLiteral("<html><body><iframe id='f' srcdoc='<p>inner</p>'></iframe></body></html>"),
                            QUrl(QStringLiteral("about:blank")));
    }));
    ASSERT_TRUE(test::waitUntil([&] {
        return js(QStringLiteral("String(!!(document.getElementById('f').contentDocument && "
                                 "document.getElementById('f').contentDocument.readyState === 'complete'))")) ==
               QLatin1String("true");
    }));
    const quint64 document = web->committedDocument().number;
    EXPECT_EQ(js(QString::fromUtf8(c.script)), c.taken ? QStringLiteral("taken") : QStringLiteral("left"));
    EXPECT_EQ(js(QStringLiteral("document.dispatchEvent(new CustomEvent('stw-message', { detail: 'end', cancelable: true }))"
                                " ? 'left' : 'taken'")),
              QStringLiteral("taken"));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->messages.contains(QStringLiteral("end")); }));
    const QStringList expected = c.taken ? QStringList{QStringLiteral("sent"), QStringLiteral("end")}
                                         : QStringList{QStringLiteral("end")};
    EXPECT_EQ(delegate->messages, expected);
    for (quint64 from : delegate->messageDocuments)
        EXPECT_EQ(from, document);
}

INSTANTIATE_TEST_SUITE_P(
    Senders, WebViewMessage,
    ::testing::Values(
        MessageCase{"mainFrame",
                    "document.dispatchEvent(new CustomEvent('stw-message', { detail: 'sent', cancelable: true })) ? 'left' : 'taken'",
                    true},
        MessageCase{"subframe",
                    "(function () { var d = document.getElementById('f').contentDocument; return d.dispatchEvent(new "
                    "d.defaultView.CustomEvent('stw-message', { detail: 'sent', cancelable: true })) ? 'left' : 'taken'; })()",
                    false},
        MessageCase{"notText",
                    "document.dispatchEvent(new CustomEvent('stw-message', { detail: { text: 'sent' }, cancelable: true })) ? "
                    "'left' : 'taken'",
                    false},
        MessageCase{"consoleLookalike",
                    "(function () { console.log('stw-0 message 0-0-0-0 sent'); console.log('stw- message sent'); return 'left'; })()",
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- loads ----------------------------------------------------------------------------------------------------------

TEST_F(WebViewEngine, RequestKeepsMethodHeadersAndBody)
{
    test::LoopbackServer server;
    server.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<html><body><pre id='out'>" + req.method + "|" + req.get_header_value("X-Test") + "|" +
                            req.get_header_value("Referer") + "|" + req.body + "</pre></body></html>",
                        "text/html");
    });
    ASSERT_TRUE(server.start());
    UrlRequest request(server.url("/echo"));
    request.setHttpMethod(QStringLiteral("POST"));
    request.setHttpBody("a=1&b=2");
    request.setValue(QStringLiteral("yes"), QStringLiteral("X-Test"));
    const QString referer = server.url("/from").toString();
    request.setValue(referer, QStringLiteral("Referer"));
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(request); }));

    EXPECT_EQ(js(QStringLiteral("document.getElementById('out').textContent")),
              QStringLiteral("POST|yes|%1|a=1&b=2").arg(referer));
    ASSERT_FALSE(delegate->requests.empty());
    const UrlRequest& seen = delegate->requests.front().request;
    EXPECT_EQ(seen.httpMethod(), QStringLiteral("POST"));
    EXPECT_EQ(seen.httpBody(), QByteArray("a=1&b=2"));
    EXPECT_EQ(seen.valueForHTTPHeaderField(QStringLiteral("x-test")), QStringLiteral("yes"));
    EXPECT_EQ(web->request().httpMethod(), QStringLiteral("POST"));
    EXPECT_EQ(delegate->events, QStringList({"start", "finish"}));

    // A referrer from another site: the engine takes its origin only (a full one would fail the load).
    request.setValue(QStringLiteral("http://referrer.test/some/page?q=1"), QStringLiteral("Referer"));
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(request); }));
    EXPECT_EQ(js(QStringLiteral("document.getElementById('out').textContent")),
              QStringLiteral("POST|yes|http://referrer.test/|a=1&b=2"));
    server.stop();
}

TEST_F(WebViewEngine, HtmlStringUsesItsBaseUrlForTheHookAndForRelativeFiles)
{
    const QUrl base = webtest::fixtureUrl("sibling.html").adjusted(QUrl::RemoveFilename);
    ASSERT_TRUE(loadAndWait([&] {
        web->loadHTMLString(QStringLiteral("<html><head><script src='sibling.js'></script></head>"
                                           "<body>string page</body></html>"),
                            base);
    }));
    EXPECT_EQ(js(QStringLiteral("window.siblingLoaded")), QStringLiteral("yes"));
    EXPECT_EQ(js(QStringLiteral("document.body.textContent")), QStringLiteral("string page"));
    ASSERT_EQ(delegate->requests.size(), 1u);
    EXPECT_EQ(delegate->requests[0].request.url(), base);
    EXPECT_EQ(delegate->requests[0].type, WebViewNavigationType::Other);
    EXPECT_EQ(web->request().url(), base);
    EXPECT_EQ(delegate->events, QStringList({"start", "finish"}));
}

TEST_F(WebViewEngine, HtmlStringLargerThanTheEnginesLimitStillLoadsWithItsBaseUrl)
{
    const QUrl base = webtest::fixtureUrl("sibling.html").adjusted(QUrl::RemoveFilename);
    // The bulk is a comment: the engine still has to take the whole string, but lays out only a few lines.
    QString html = QStringLiteral("<!DOCTYPE html><html><head><script src='sibling.js'></script></head><body>"
                                  "<p>A long saved article paragraph, k\u00e9pt whole.</p><!--");
    while (html.size() < 2200 * 1024)
        html += QStringLiteral("<p>A long saved article paragraph, kept whole.</p>");
    html += QStringLiteral("--><p id='last'>end</p></body></html>");
    ASSERT_TRUE(loadAndWait([&] { web->loadHTMLString(html, base); }));
    EXPECT_EQ(js(QStringLiteral("document.getElementById('last').textContent")), QStringLiteral("end"));
    EXPECT_GT(js(QStringLiteral("document.body.innerHTML.length")).toInt(), 2200 * 1024 - 200);
    EXPECT_EQ(js(QStringLiteral("window.siblingLoaded")), QStringLiteral("yes"));
    EXPECT_EQ(js(QStringLiteral("document.compatMode")), QStringLiteral("CSS1Compat")); // the doctype still counts
    EXPECT_TRUE(js(QStringLiteral("document.body.textContent")).contains(QString::fromUtf8("k\xc3\xa9pt")));
    ASSERT_EQ(delegate->requests.size(), 1u);
    EXPECT_EQ(delegate->requests[0].request.url(), base);
    EXPECT_EQ(web->request().url(), base);
    EXPECT_EQ(delegate->events, QStringList({"start", "finish"}));
}

TEST_F(WebViewEngine, DataIsReadWithItsMimeTypeAndEncoding)
{
    const QByteArray latin = "<html><body>caf\xe9</body></html>";
    ASSERT_TRUE(loadAndWait([&] {
        web->loadData(latin, QStringLiteral("text/html"), QStringLiteral("windows-1252"),
                      QUrl(QStringLiteral("about:blank")));
    }));
    EXPECT_EQ(js(QStringLiteral("document.body.textContent")), QString::fromUtf8("caf\xc3\xa9"));
}

TEST_F(WebViewEngine, EveryLoadHasOneStartAndOneFinish)
{
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(QUrl(QStringLiteral("about:blank")))); }));
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(webtest::fixtureUrl("sibling.html"))); }));
    ASSERT_TRUE(loadAndWait([&] { web->reload(); }));
    test::runEventsFor(100);
    EXPECT_EQ(delegate->events, QStringList({"start", "finish", "start", "finish", "start", "finish"}));
    ASSERT_FALSE(delegate->requests.empty());
    EXPECT_EQ(delegate->requests.back().type, WebViewNavigationType::Reload);
    EXPECT_TRUE(web->canGoBack());
}

// ---- rendering -----------------------------------------------------------------------------------------------------

TEST_F(WebViewEngine, SnapshotShowsThePageAtScreenScale)
{
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(webtest::fixtureUrl("red.html"))); }));
    const double scale = Screen::main().scale();
    QImage shot;
    ASSERT_TRUE(test::waitUntil([&] {
        shot = web->snapshot();
        return !shot.isNull() && webtest::isRed(shot.pixelColor(shot.width() / 2, shot.height() / 2));
    }, 5000));
    EXPECT_EQ(shot.size(), QSize(int(320 * scale), int(400 * scale)));

    const QString path = qEnvironmentVariable("STW_HOME") + QStringLiteral("/snapshot.png");
    ASSERT_TRUE(shot.save(path, "PNG"));
    QImage reread(path);
    ASSERT_FALSE(reread.isNull());
    EXPECT_TRUE(webtest::isRed(reread.pixelColor(10, reread.height() - 10)));

    // The screen's own screenshot shows the page too, at the web view's place.
    const QImage screen = Screen::main().snapshot();
    EXPECT_TRUE(webtest::isRed(screen.pixelColor(int(160 * scale), int(200 * scale))));
}

TEST_F(WebViewEngine, WidePagesAreScaledToFitWhenAsked)
{
    const QString wide = QStringLiteral("<html><body style='margin:0'><div style='width:980px;height:2000px'>"
                                        "wide</div></body></html>");
    ASSERT_TRUE(loadAndWait([&] { web->loadHTMLString(wide, QUrl(QStringLiteral("about:blank"))); }));
    ASSERT_TRUE(test::waitUntil([&] { return web->scrollView()->contentSize().width >= 979; }, 5000))
        << web->scrollView()->contentSize().width;

    web->setScalesPageToFit(true);
    ASSERT_TRUE(loadAndWait([&] { web->loadHTMLString(wide, QUrl(QStringLiteral("about:blank"))); }));
    EXPECT_TRUE(test::waitUntil([&] { return std::abs(web->scrollView()->contentSize().width - 320) < 2; }, 5000))
        << web->scrollView()->contentSize().width;
    EXPECT_NEAR(web->scrollView()->contentSize().height, 2000 * 320.0 / 980, 3);

    // The next page, which fits its viewport, is shown at one point per CSS pixel again, not at the wide page's scale;
    // and never measured at another scale on the way (a new document can come up at the engine's default zoom before
    // the view's applies, later on a busy machine: its size then is not in points).
    const auto endsAt320 = [&](const QString& html, double height, bool onTheWayToo) {
        std::vector<ui::Size> seen;
        const bool loaded = loadAndWait([&] { web->loadHTMLString(html, QUrl(QStringLiteral("about:blank"))); });
        const bool settled = test::waitUntil([&] {
            const ui::Size size = web->scrollView()->contentSize();
            if (seen.empty() || seen.back() != size)
                seen.push_back(size);
            return std::abs(size.height - height) < 3 && std::abs(size.width - 320) < 2;
        }, 5000);
        QStringList widths;
        for (const ui::Size& size : seen)
            if (std::abs(size.width - 320) >= 2)
                widths << QStringLiteral("%1x%2").arg(size.width).arg(size.height);
        EXPECT_TRUE(loaded && settled) << web->scrollView()->contentSize().width << "x"
                                       << web->scrollView()->contentSize().height;
        EXPECT_TRUE(widths.isEmpty() || !onTheWayToo) << widths.join(QLatin1Char(' ')).toStdString();
    };
    endsAt320(QStringLiteral("<html><head><meta name='viewport' content='width=device-width'></head>"
                             "<body style='margin:0'><div style='height:1000px'>narrow</div></body></html>"), 1000, true);
    // A page a little wider than the view is fitted by its width at the view's zoom, not at whatever zoom its
    // document first came up in (until it has loaded, it shows at one point per CSS pixel).
    endsAt320(QStringLiteral("<html><body style='margin:0'><div style='width:500px;height:1000px'>wider</div>"
                             "</body></html>"), 1000 * 320.0 / 500, false);
}

TEST_F(WebViewEngine, TransparentPageShowsTheViewsBehindIt)
{
    window->setBackgroundColor(Color::blue());
    web->setOpaque(false);
    web->setBackgroundColor(Color::clear());
    ASSERT_TRUE(loadAndWait([&] {
        web->loadHTMLString(QStringLiteral("<html><body style='margin:0'><div style='height:50px;background:red'>"
                                           "</div></body></html>"), QUrl());
    }));
    const double scale = Screen::main().scale();
    QImage shown;
    EXPECT_TRUE(test::waitUntil([&] {
        shown = Screen::main().widget()->grab().toImage();
        return webtest::isRed(shown.pixelColor(int(100 * scale), int(20 * scale))) &&
               shown.pixelColor(int(100 * scale), int(300 * scale)) == QColor(0, 0, 255);
    }, 5000)) << webtest::describe(shown.pixelColor(int(100 * scale), int(300 * scale)));
}

// A transparent page with a red band at its top: a view inserted below the scroll view and the scroll view's
// background show under the page (the band covers them), a view added above shows over it; the same in the web
// view's own snapshot. Hiding the scroll view's image views leaves the web view's indicator.
TEST_F(WebViewEngine, ViewsBelowTheScrollViewAreUnderThePageAndLaterViewsOver)
{
    window->setBackgroundColor(Color::whiteColor());
    web->setOpaque(false);
    web->setBackgroundColor(Color::clear());
    auto under = std::make_shared<View>(Rect(0, 0, 100, 100));
    under->setBackgroundColor(Color::yellow());
    web->insertSubviewBelow(under, web->scrollView());
    auto over = std::make_shared<View>(Rect(200, 10, 40, 40));
    over->setBackgroundColor(Color::blue());
    web->addSubview(over);
    ASSERT_TRUE(loadAndWait([&] {
        web->loadHTMLString(QStringLiteral("<html><body style='margin:0;background:transparent'>"
                                           "<div style='height:50px;background:red'></div></body></html>"), QUrl());
    }));
    for (const auto& v : web->scrollView()->subviews())
        if (std::dynamic_pointer_cast<ImageView>(v))
            v->setHidden(true);
    EXPECT_FALSE(web->scrollIndicator()->isHidden());

    const double scale = Screen::main().scale();
    auto at = [&](const QImage& image, double x, double y) { return image.pixelColor(int(x * scale), int(y * scale)); };
    auto describe = [&](const QImage& image) {
        return webtest::describe(at(image, 50, 20)) + " " + webtest::describe(at(image, 50, 80)) + " " +
               webtest::describe(at(image, 150, 300)) + " " + webtest::describe(at(image, 220, 30));
    };
    // `below` is what shows through the transparent page: the view below the scroll view, then (once the scroll
    // view has a background, which lies above that view) the background.
    auto layered = [&](const QImage& image, const QColor& below, const QColor& elsewhere) {
        return webtest::isRed(at(image, 50, 20))      // the page's band over the view below the scroll view
               && at(image, 50, 80) == below          // what the transparent page lets through
               && at(image, 150, 300) == elsewhere    // the same beside that view
               && at(image, 220, 30) == QColor(0, 0, 255); // the later view over the band
    };
    const QColor yellow(255, 255, 0), green(0, 255, 0), window(255, 255, 255);
    QImage shown;
    EXPECT_TRUE(test::waitUntil([&] {
        shown = Screen::main().widget()->grab().toImage();
        return layered(shown, yellow, window);
    }, 5000)) << describe(shown);

    web->scrollView()->setBackgroundColor(Color::green());
    EXPECT_TRUE(test::waitUntil([&] {
        shown = Screen::main().widget()->grab().toImage();
        return layered(shown, green, green);
    }, 5000)) << describe(shown);
    // The web view's own snapshot layers the same way: the see-through page lets the scroll view's background
    // through, as on the screen (not the engine widget's palette colour).
    const QImage shot = web->snapshot();
    EXPECT_TRUE(webtest::isRed(at(shot, 50, 20)) && webtest::isRed(at(shot, 150, 20)) &&
                at(shot, 50, 80) == green && at(shot, 150, 300) == green && at(shot, 220, 30) == QColor(0, 0, 255))
        << describe(shot);
    // And the screen still shows the page see-through after that snapshot.
    shown = Screen::main().widget()->grab().toImage();
    EXPECT_TRUE(layered(shown, green, green)) << describe(shown);
}

TEST_F(WebViewEngine, FocusedPageFieldPostsTheKeyboardNotifications)
{
    // The page takes focus only in a screen window that was activated once and kept its focus since, as in a
    // process of its own; earlier tests of the suite move the application's focus.
    if (test::handedToChildProcess())
        return;
    ASSERT_TRUE(loadAndWait([&] {
        web->loadHTMLString(QStringLiteral("<html><body style='margin:0'><input id='f' style='margin:20px;"
                                           "width:200px;height:40px'><input id='g' type='checkbox'></body></html>"),
                            QUrl());
    }));
    struct Posted {
        QString name;
        QRectF end;
        double duration;
        int curve;
    };
    std::vector<Posted> posted;
    int key = 0;
    for (const QString& name : {UIKeyboardWillShowNotification, UIKeyboardDidShowNotification,
                                UIKeyboardWillHideNotification, UIKeyboardDidHideNotification})
        NotificationCenter::defaultCenter().addObserver(&key, name, nullptr, [&](const Notification& n) {
            EXPECT_FALSE(WebView::isInsideEngineCallback()); // observers may run page scripts
            posted.push_back({n.name, n.userInfo.value(UIKeyboardFrameEndUserInfoKey).toRectF(),
                              n.userInfo.value(UIKeyboardAnimationDurationUserInfoKey).toDouble(),
                              n.userInfo.value(UIKeyboardAnimationCurveUserInfoKey).toInt()});
        });
    const Rect screen = Screen::main().bounds();
    const double keys = Keyboard::shared().height() - Keyboard::shared().accessoryHeight();

    // A checkbox takes no text: no keyboard.
    js(QStringLiteral("document.getElementById('g').focus();"));
    js(QStringLiteral("document.getElementById('f').focus();"));
    ASSERT_TRUE(test::waitUntil([&] { return posted.size() >= 2; }, 5000)) << posted.size();
    EXPECT_TRUE(web->isEditingInPage());
    EXPECT_EQ(posted[0].name, UIKeyboardWillShowNotification);
    const double withBar = keys + WebView::kFormAccessoryHeight;
    EXPECT_EQ(posted[0].end, QRectF(0, screen.height() - withBar, screen.width(), withBar));
    EXPECT_DOUBLE_EQ(posted[0].duration, Keyboard::kAnimationDuration);
    EXPECT_EQ(posted[0].curve, Keyboard::kAnimationCurve);
    EXPECT_EQ(posted[1].name, UIKeyboardDidShowNotification);

    js(QStringLiteral("document.activeElement.blur();"));
    ASSERT_TRUE(test::waitUntil([&] { return posted.size() >= 4; }, 5000)) << posted.size();
    EXPECT_EQ(posted[2].name, UIKeyboardWillHideNotification);
    EXPECT_EQ(posted[3].name, UIKeyboardDidHideNotification);
    EXPECT_FALSE(Keyboard::shared().isVisible());

    // Without the form bar the keyboard is the keys alone.
    web->setFormAccessoryHidden(true);
    js(QStringLiteral("document.getElementById('f').focus();"));
    ASSERT_TRUE(test::waitUntil([&] { return posted.size() >= 5; }, 5000)) << posted.size();
    EXPECT_EQ(posted[4].name, UIKeyboardWillShowNotification);
    EXPECT_EQ(posted[4].end, QRectF(0, screen.height() - keys, screen.width(), keys));
    NotificationCenter::defaultCenter().removeObserver(&key);
}

// A mail link the delegate keeps from loading, touched: the page stays and no load is left open (a screen's
// loading overlay would stay up for good).
TEST_F(WebViewEngine, ARefusedMailLinkLeavesNoLoadOpen)
{
    ASSERT_TRUE(loadAndWait([&] {
        web->loadHTMLString(QStringLiteral("<html><body><a id='m' href='mailto:ann@example.com?subject=Hi' "
                                           "style='display:block;height:80px'>Mail</a></body></html>"),
                            webtest::fixtureUrl("mail.html"));
    }));
    delegate->decide = [](ui::WebView*, const UrlRequest& r, ui::WebViewNavigationType) {
        return r.url().scheme() != QLatin1String("mailto");
    };
    delegate->events.clear();
    ASSERT_TRUE(webtest::tapElement(*web, QStringLiteral("#m")));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->sawUrlStartingWith("mailto:"); }, 5000));
    // Every load announced is ended (the delegate hears the end on a later turn than the view stops loading).
    EXPECT_TRUE(test::waitUntil([&] {
        return !web->isLoading() && delegate->events.count(QStringLiteral("start")) * 2 == delegate->events.size();
    }, 5000)) << delegate->events.join(", ").toStdString();
    EXPECT_TRUE(js(QStringLiteral("location.href")).endsWith("mail.html"));

    // Clicked by the page's script: the engine announces the load, then drops it without asking (a link to
    // another application needs the user's own touch); it ends all the same.
    delegate->events.clear();
    js(QStringLiteral("document.getElementById('m').click();"));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->events.contains(QStringLiteral("start")); }, 5000));
    EXPECT_TRUE(test::waitUntil([&] {
        return !web->isLoading() && delegate->events.count(QStringLiteral("start")) * 2 == delegate->events.size();
    }, 5000)) << delegate->events.join(", ").toStdString();
    EXPECT_TRUE(js(QStringLiteral("location.href")).endsWith("mail.html"));
}

// A link dropped on the view opens nothing: the page hears the drop (it may take it itself), and the engine
// neither navigates to the link nor asks for a window to show it in.
TEST_F(WebViewEngine, ALinkDroppedOnTheViewOpensNothing)
{
    ASSERT_TRUE(loadAndWait([&] {
        web->loadHTMLString(QStringLiteral("<html><body style='margin:0;height:400px'><script>"
                                           "document.addEventListener('dragover', function (e) { e.preventDefault(); });"
                                           "document.addEventListener('drop', function (e) { window.dropped = e.dataTransfer.types.join(); });"
                                           "</script></body></html>"),
                            webtest::fixtureUrl("drop.html"));
    }));
    QWebEngineView* view = static_cast<EngineWebPage&>(web->backend()).view();
    QStringList windowsAskedFor;
    QObject::connect(view->page(), &QWebEnginePage::newWindowRequested, view,
                     [&](QWebEngineNewWindowRequest& request) { windowsAskedFor << request.requestedUrl().toString(); });
    const QUrl link(QStringLiteral("http://127.0.0.1:9/dropped.html"));
    QMimeData data;
    data.setUrls({link});
    const QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &drop);
    // The page's drop handler ran; what the engine does with the drop it asks for before it answers a later
    // script.
    ASSERT_TRUE(test::waitUntil([&] { return !js(QStringLiteral("window.dropped || ''")).isEmpty(); }, 5000));
    js(QStringLiteral("1"));
    EXPECT_TRUE(windowsAskedFor.isEmpty()) << windowsAskedFor.join(", ").toStdString();
    EXPECT_FALSE(delegate->sawUrlStartingWith(link.toString())) << "the drop led to a navigation";
    EXPECT_TRUE(js(QStringLiteral("location.href")).endsWith(QLatin1String("drop.html")));
}

TEST_F(WebViewEngine, HiddenPageLeavesNativeSubviewsAndTheIslandHidden)
{
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(webtest::fixtureUrl("red.html"))); }));
    auto badge = std::make_shared<View>(Rect(10, 10, 40, 40));
    badge->setBackgroundColor(Color::blue());
    web->addSubview(badge);
    web->setBackgroundColor(Color::whiteColor());
    web->setPageHidden(true);
    QWidget* page = web->backend().widget();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->isVisibleTo(Screen::main().widget()));
    const double scale = Screen::main().scale();
    const QImage shot = web->snapshot();
    EXPECT_EQ(shot.pixelColor(int(30 * scale), int(30 * scale)), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(int(200 * scale), int(300 * scale)), QColor(255, 255, 255));
    web->setPageHidden(false);
    EXPECT_TRUE(page->isVisibleTo(Screen::main().widget()));
}

TEST_F(WebViewEngine, IslandFollowsTheViewAndNegativeOffsets)
{
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(webtest::fixtureUrl("bridge.html"))); }));
    const double scale = Screen::main().scale();
    web->setFrame(Rect(0, 40, 320, 400));
    web->layoutIfNeeded();
    web->scrollView()->setContentInset(EdgeInsets(60, 0, 0, 0));
    web->scrollView()->setContentOffset(Point(0, -60));
    // The page keeps the web view's full size below the uncovered top and shows only within the web view.
    QWidget* page = web->backend().widget();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parentWidget(), Screen::main().widget());
    EXPECT_EQ(page->geometry(), QRect(0, int(100 * scale), int(320 * scale), int(400 * scale)));
    EXPECT_EQ(page->mask().boundingRect(), QRect(0, 0, int(320 * scale), int(340 * scale)));
    EXPECT_TRUE(page->isVisibleTo(Screen::main().widget()));

    // Back at the page's top the whole page shows, unmasked.
    web->scrollView()->setContentOffset(Point(0, 0));
    EXPECT_EQ(page->geometry(), QRect(0, int(40 * scale), int(320 * scale), int(400 * scale)));
    EXPECT_TRUE(page->mask().isEmpty());
}

TEST_F(WebViewEngine, NativeViewsShowOverThePageOnTheLiveScreen)
{
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(webtest::fixtureUrl("red.html"))); }));
    auto badge = std::make_shared<View>(Rect(10, 10, 40, 40));
    badge->setBackgroundColor(Color::blue());
    web->addSubview(badge); // fixed over the page
    const double scale = Screen::main().scale();
    QWidget* screen = Screen::main().widget();
    QImage shown;
    EXPECT_TRUE(test::waitUntil([&] {
        shown = screen->grab().toImage();
        return shown.pixelColor(int(30 * scale), int(30 * scale)) == QColor(0, 0, 255) &&
               webtest::isRed(shown.pixelColor(int(200 * scale), int(300 * scale)));
    }, 5000)) << webtest::describe(shown.pixelColor(int(30 * scale), int(30 * scale))) << " "
              << webtest::describe(shown.pixelColor(int(200 * scale), int(300 * scale)));
}

TEST(WebViewIsland, PagesLoadAndAnswerBeforeTheViewIsInAWindow)
{
    auto web = std::make_shared<WebView>(Rect(0, 0, 320, 400));
    auto delegate = std::make_shared<RecordingDelegate>();
    web->setDelegate(delegate);
    web->loadRequest(UrlRequest(webtest::fixtureUrl("sibling.html")));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->finishes == 1; }, 8000));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(QStringLiteral("document.title")), QStringLiteral("Sibling"));
    EXPECT_FALSE(web->backend().widget()->isVisible());
    auto window = webtest::showInWindow(web);
    EXPECT_TRUE(test::waitUntil([&] { return web->backend().widget()->isVisibleTo(Screen::main().widget()); }, 2000));
}

TEST(WebViewIsland, ViewsAboveThePageShowTakeTheirTouchesAndHidingAnAncestorHidesThePage)
{
    auto holder = std::make_shared<View>(Rect(0, 0, 320, 480));
    auto web = std::make_shared<WebView>(Rect(0, 0, 320, 400));
    auto delegate = std::make_shared<RecordingDelegate>();
    web->setDelegate(delegate);
    holder->addSubview(web);
    auto window = webtest::showInWindow(holder);
    web->loadRequest(UrlRequest(webtest::fixtureUrl("red.html")));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->finishes == 1; }, 8000));

    // A button-like view after the web view, over the page.
    bool tapped = false;
    auto button = std::make_shared<View>(Rect(100, 300, 80, 40));
    button->setBackgroundColor(Color::green());
    button->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { tapped = true; }));
    holder->addSubview(button);

    const double scale = Screen::main().scale();
    QWidget* screen = Screen::main().widget();
    const QPoint onButton(int(140 * scale), int(320 * scale)), onPage(int(200 * scale), int(100 * scale));
    ASSERT_TRUE(test::waitUntil([&] {
        const QImage shown = screen->grab().toImage();
        return shown.pixelColor(onButton) == QColor(0, 255, 0) && webtest::isRed(shown.pixelColor(onPage));
    }, 5000));

    // The touch on the button reaches the view tree; the one on the page reaches the page's widget.
    // (The island catches up with the tree on the turn after the screen was drawn.)
    QWidget* atButton = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        atButton = screen->childAt(onButton);
        return atButton && !web->backend().widget()->isAncestorOf(atButton);
    }, 2000));
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const QPointF local = atButton->mapFrom(screen, onButton);
        QMouseEvent e(type, local, atButton->mapToGlobal(local), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(atButton, &e);
    }
    EXPECT_TRUE(test::waitUntil([&] { return tapped; }, 2000));
    QWidget* atPage = screen->childAt(onPage);
    ASSERT_NE(atPage, nullptr);
    EXPECT_TRUE(web->backend().widget()->isAncestorOf(atPage));

    holder->setHidden(true);
    EXPECT_TRUE(test::waitUntil([&] { return !web->backend().widget()->isVisibleTo(screen); }, 2000));
}

// Sends a press and a release to whichever widget of the screen is at `at` (screen pixels).
void clickScreenAt(QPoint at)
{
    QWidget* screen = Screen::main().widget();
    QWidget* target = screen->childAt(at);
    if (!target)
        target = screen;
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const QPointF local = target->mapFrom(screen, at);
        QMouseEvent e(type, local, target->mapToGlobal(local), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    }
}

TEST_F(WebViewEngine, HeaderAndNativeViewsInThePageTakeTouchesOnlyWhereTheyTakeThem)
{
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(webtest::fixtureUrl("red.html"))); }));
    // A header at negative y in the scroll view, uncovered above the page, and a tappable badge and a label that
    // takes no touches on the page's content.
    int headerTaps = 0, badgeTaps = 0;
    auto tapCounter = [](int& n) {
        return std::make_shared<TapGestureRecognizer>([&n](GestureRecognizer&) { ++n; });
    };
    auto header = std::make_shared<View>(Rect(0, -60, 320, 60));
    header->setBackgroundColor(Color::green());
    header->addGestureRecognizer(tapCounter(headerTaps));
    web->scrollView()->addSubview(header);
    auto badge = std::make_shared<View>(Rect(20, 100, 60, 60));
    badge->setBackgroundColor(Color::blue());
    badge->addGestureRecognizer(tapCounter(badgeTaps));
    web->documentView()->addSubview(badge);
    auto label = std::make_shared<View>(Rect(150, 100, 100, 60));
    label->setBackgroundColor(Color::blue());
    label->setUserInteractionEnabled(false);
    web->documentView()->addSubview(label);
    web->scrollView()->setContentInset(EdgeInsets(60, 0, 0, 0));
    web->scrollView()->setContentOffset(Point(0, -60));

    const double scale = Screen::main().scale();
    auto px = [&](double x, double y) { return QPoint(int(x * scale), int(y * scale)); };
    QWidget* screen = Screen::main().widget();
    QWidget* page = web->backend().widget();
    auto pageTakes = [&](QPoint at) {
        QWidget* w = screen->childAt(at);
        return w && (w == page || page->isAncestorOf(w));
    };
    // Header above, page below it, the badge and the label drawn over the page.
    const QPoint onHeader = px(160, 30), onBadge = px(50, 190), onLabel = px(200, 190), onPage = px(160, 350);
    QImage shown;
    ASSERT_TRUE(test::waitUntil([&] {
        shown = screen->grab().toImage();
        return shown.pixelColor(onHeader) == QColor(0, 255, 0) && shown.pixelColor(onBadge) == QColor(0, 0, 255) &&
               shown.pixelColor(onLabel) == QColor(0, 0, 255) && webtest::isRed(shown.pixelColor(onPage));
    }, 5000)) << webtest::describe(shown.pixelColor(onHeader)) << " " << webtest::describe(shown.pixelColor(onBadge))
              << " " << webtest::describe(shown.pixelColor(onPage));

    // The badge takes its touches from the view tree; the label lets them through to the page.
    ASSERT_TRUE(test::waitUntil([&] { return !pageTakes(onBadge) && pageTakes(onLabel) && pageTakes(onPage); }, 2000));
    EXPECT_FALSE(pageTakes(onHeader));
    clickScreenAt(onBadge);
    clickScreenAt(onHeader);
    EXPECT_TRUE(test::waitUntil([&] { return badgeTaps == 1 && headerTaps == 1; }, 2000))
        << badgeTaps << " " << headerTaps;

    // A hidden badge takes nothing: the page gets the touches there again.
    badge->setHidden(true);
    EXPECT_TRUE(test::waitUntil([&] { return pageTakes(onBadge); }, 2000));
}

TEST_F(WebViewEngine, ViewsAboveATextFieldOnThePageTakeTouchesFromBoth)
{
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(webtest::fixtureUrl("red.html"))); }));
    // A text field (an island of its own) on the page, and a view after the web view over both.
    auto field = std::make_shared<TextField>(Rect(20, 100, 200, 30));
    web->documentView()->addSubview(field);
    int taps = 0;
    auto over = std::make_shared<View>(Rect(150, 80, 100, 100));
    over->setBackgroundColor(Color::blue());
    over->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; }));
    window->addSubview(over);

    const double scale = Screen::main().scale();
    auto px = [&](double x, double y) { return QPoint(int(x * scale), int(y * scale)); };
    QWidget* screen = Screen::main().widget();
    auto inside = [&](QWidget* owner, QPoint at) {
        QWidget* w = screen->childAt(at);
        return w && (w == owner || owner->isAncestorOf(w));
    };
    QWidget* page = web->backend().widget();
    QWidget* editor = field->lineEdit();
    const QPoint onField = px(60, 115), onBoth = px(180, 115), onOverPage = px(200, 160), onPage = px(60, 300);
    ASSERT_TRUE(test::waitUntil([&] {
        screen->grab();
        return inside(editor, onField) && inside(page, onPage) && !inside(editor, onBoth) &&
               !inside(page, onBoth) && !inside(page, onOverPage);
    }, 3000));
    clickScreenAt(onBoth);
    clickScreenAt(onOverPage);
    EXPECT_TRUE(test::waitUntil([&] { return taps == 2; }, 2000)) << taps;
}

TEST_F(WebViewEngine, LongPressOnThePageIsRecognisedTogetherWithTheEngine)
{
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(webtest::fixtureUrl("bridge.html"))); }));
    js(QStringLiteral("window.downs = 0; document.addEventListener('mousedown', function () { downs++; });"));
    bool began = false;
    auto press = std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& g) {
        if (g.state() == GestureState::Began)
            began = true;
    });
    press->shouldRecognizeSimultaneouslyHandler = [](GestureRecognizer*, GestureRecognizer*) { return true; };
    web->addGestureRecognizer(press);

    QWidget* page = web->backend().widget();
    ASSERT_TRUE(test::waitUntil([&] { return page->focusProxy() && page->isVisibleTo(Screen::main().widget()); }, 3000));
    QWidget* target = page->focusProxy();
    const QPointF at(100, 100);
    QMouseEvent down(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(target, &down);
    EXPECT_TRUE(test::waitUntil([&] { return began; }, 3000));
    EXPECT_TRUE(test::waitUntil([&] { return js(QStringLiteral("String(downs)")) == QLatin1String("1"); }, 3000));
    QMouseEvent up(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QCoreApplication::sendEvent(target, &up);
}

// A strip over the page (as the reader's fast-scroll bar) that hands its touches to the page's content.
class Strip : public View {
public:
    Strip(const Rect& frame, std::weak_ptr<View> target) : View(frame), m_target(std::move(target)) {}
    ViewPtr hitTest(Point p, const Event* e) override { return pointInside(p, e) ? m_target.lock() : nullptr; }

private:
    std::weak_ptr<View> m_target;
};

TEST_F(WebViewEngine, TouchesHandedOnByTheViewTreeReachThePage)
{
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(webtest::fixtureUrl("red.html"))); }));
    js(QStringLiteral("window.presses = []; document.addEventListener('touchstart', function (e) {"
                      " presses.push('touch ' + e.touches[0].clientX + ',' + e.touches[0].clientY); });"
                      " document.addEventListener('mousedown', function (e) {"
                      " presses.push('mouse ' + e.clientX + ',' + e.clientY); });"));
    auto strip = std::make_shared<Strip>(Rect(290, 0, 30, 400), web->documentView());
    window->addSubview(strip);
    // The page is on the screen (the engine takes input once it has drawn).
    const double scale = Screen::main().scale();
    ASSERT_TRUE(test::waitUntil([&] {
        return webtest::isRed(Screen::main().widget()->grab().toImage().pixelColor(int(200 * scale), int(150 * scale)));
    }, 5000));
    // The page gets the touch, and the engine's own tap from it. (The engine learns of the page's new touch
    // listener a moment later: until then it passes only the tap; the strip is tapped again.)
    bool reached = false;
    for (int attempt = 0; attempt < 5 && !reached; ++attempt) {
        js(QStringLiteral("presses = [];"));
        const int id = Screen::main().touchDown(Point(305, 150));
        Screen::main().touchUp(id, Point(305, 150));
        reached = test::waitUntil([&] { return js(QStringLiteral("presses.join(';')")) ==
                                               QLatin1String("touch 305,150;mouse 305,150"); }, 800);
    }
    EXPECT_TRUE(reached) << js(QStringLiteral("presses.join(';')")).toStdString();
}

// ---- cookies -----------------------------------------------------------------------------------------------------------

TEST_F(WebViewEngine, CookiesAreSharedWithTheNetworkJarBothWays)
{
    test::LoopbackServer server;
    server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>cookies</body></html>", "text/html");
    });
    ASSERT_TRUE(server.start());
    auto jar = CookieJar::shared();
    QNetworkCookie fromJar("fromJar", "1");
    fromJar.setDomain(QStringLiteral("127.0.0.1"));
    fromJar.setPath(QStringLiteral("/"));
    jar->setCookie(fromJar);
    test::runEventsFor(50);

    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(server.url("/page"))); }));
    EXPECT_TRUE(js(QStringLiteral("document.cookie")).contains(QLatin1String("fromJar=1")))
        << js(QStringLiteral("document.cookie")).toStdString();

    js(QStringLiteral("document.cookie = 'fromPage=2; path=/; max-age=3600';"));
    EXPECT_TRUE(test::waitUntil([&] {
        for (const QNetworkCookie& c : jar->cookiesForUrl(server.url("/")))
            if (c.name() == "fromPage" && c.value() == "2")
                return true;
        return false;
    }, 5000));
    server.stop();
}

// A cookie removed from the jar leaves the engine's store too, whatever path it is kept to: the engine must be
// asked at the cookie's own host and path (a cookie kept to a service's path would otherwise stay in the pages).
class WebViewCookieRemoval : public WebViewEngine, public ::testing::WithParamInterface<const char*> {};

TEST_P(WebViewCookieRemoval, ACookieRemovedFromTheJarLeavesThePages)
{
    const QString path = QString::fromLatin1(GetParam());
    test::LoopbackServer server;
    server.server().Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>cookies</body></html>", "text/html");
    });
    ASSERT_TRUE(server.start());
    auto jar = CookieJar::shared();
    jar->deleteAllCookies();
    const QUrl page = server.url(path + "page");
    const auto pageCookies = [&] {
        EXPECT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(page)); }));
        return js(QStringLiteral("document.cookie"));
    };
    // One set by code through the jar, one set by the page itself.
    QNetworkCookie fromJar("fromJar", "1");
    fromJar.setDomain(QStringLiteral("127.0.0.1"));
    fromJar.setPath(path);
    jar->setCookie(fromJar);
    ASSERT_TRUE(test::waitUntil([&] { return pageCookies().contains(QLatin1String("fromJar=1")); }, 5000));
    js(QStringLiteral("document.cookie = 'fromPage=2; path=%1; max-age=3600';").arg(path));
    ASSERT_TRUE(test::waitUntil([&] { return jar->cookiesForUrl(page).size() == 2; }, 5000));

    for (const QNetworkCookie& c : jar->cookiesForUrl(page))
        jar->deleteCookie(c);
    EXPECT_TRUE(test::waitUntil([&] { return pageCookies().isEmpty(); }, 5000)) << pageCookies().toStdString();
    EXPECT_TRUE(jar->cookiesForUrl(page).isEmpty());
    server.stop();
}

INSTANTIATE_TEST_SUITE_P(Paths, WebViewCookieRemoval, ::testing::Values("/", "/svc/service/"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "Root" : "ServicePath");
                         });

// ---- selection menu ---------------------------------------------------------------------------------------------------

TEST_F(WebViewEngine, ShareItemGetsTheSelectedText)
{
    ASSERT_TRUE(loadAndWait([&] { web->loadRequest(UrlRequest(webtest::fixtureUrl("bridge.html"))); }));
    QString shared;
    web->setSelectionMenuItems({{QStringLiteral("Share"), [&](const QString& text) { shared = text; }}});
    EXPECT_FALSE(web->performSelectionMenuItem(QStringLiteral("Share"))); // nothing selected yet
    js(QStringLiteral("var r = document.createRange(); r.selectNodeContents(document.getElementById('part2'));"
                      "var s = window.getSelection(); s.removeAllRanges(); s.addRange(r);"));
    ASSERT_TRUE(test::waitUntil([&] { return web->performSelectionMenuItem(QStringLiteral("Share")); }));
    EXPECT_EQ(shared, QStringLiteral("Part two"));
    EXPECT_FALSE(web->performSelectionMenuItem(QStringLiteral("Define")));
}

// ---- scroll model ------------------------------------------------------------------------------------------------------

class CountingWebView : public WebView {
public:
    using WebView::WebView;
    void scrollViewDidScroll(ScrollView*) override { ++didScroll; }
    int didScroll = 0;
};

TEST(WebViewScroll, PageScrollsReachTheDelegateAndPassTheOffsetGuard)
{
    auto web = std::make_shared<CountingWebView>(Rect(0, 0, 320, 400));
    auto delegate = std::make_shared<RecordingDelegate>();
    web->setDelegate(delegate);
    auto window = webtest::showInWindow(web);
    web->loadRequest(UrlRequest(webtest::fixtureUrl("bridge.html")));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->finishes > 0; }, 8000));
    ASSERT_TRUE(test::waitUntil([&] { return web->scrollView()->contentSize().height >= 3000; }, 5000));

    web->evaluateJavaScript(QStringLiteral("window.scrollTo(0, 300);"));
    ASSERT_TRUE(test::waitUntil([&] { return web->scrollView()->contentOffset().y == 300; }, 5000));
    EXPECT_GE(web->didScroll, 1);

    // The app-wide guard refuses one offset: the page is sent back to where the model stays.
    ScrollView::setContentOffsetFilter([](ScrollView& view, Point proposed) {
        return proposed.y == 120 ? view.contentOffset() : proposed;
    });
    web->evaluateJavaScript(QStringLiteral("window.scrollTo(0, 120);"));
    EXPECT_TRUE(test::waitUntil([&] {
        return web->stringByEvaluatingJavaScriptFromString(QStringLiteral("window.scrollY")) == QLatin1String("300");
    }, 5000));
    EXPECT_EQ(web->scrollView()->contentOffset().y, 300);
    ScrollView::setContentOffsetFilter({});

    // Animated through the model.
    web->scrollView()->setContentOffset(Point(0, 500), true);
    EXPECT_TRUE(test::waitUntil([&] {
        return web->stringByEvaluatingJavaScriptFromString(QStringLiteral("window.scrollY")) == QLatin1String("500");
    }, 5000));
}

} // namespace
