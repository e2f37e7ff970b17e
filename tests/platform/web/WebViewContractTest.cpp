// The web view's contract, run against the real engine with the fixture pages and against the recorded fake:
// command signals refused and drained, command arguments kept, fragment links, the three load errors,
// evaluation from a worker thread, the scroll model moving native views with the page.
#include "WebTestScheme.h"
#include "WebTestSupport.h"

#include "platform/foundation/MainQueue.h"
#include "platform/web/RecordedWebPage.h"
#include "platform/web/WebView.h"

#include "support/servers/LoopbackServer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <thread>

using namespace ui;
using webtest::RecordingDelegate;

namespace {

// How each kind of engine is made to do what a page, a server or a file would.
class Driver {
public:
    // The fixture owns its driver through a pointer to this base, so deleting it must reach the
    // derived destructor and its server.
    virtual ~Driver() = default;
    // Must run before the web view is made, and tearDown after it is gone: the fake page is
    // installed here, and the real driver's server starts here.
    virtual void setUp() {}
    virtual void tearDown() {}
    // Lets a test skip checks that read state back from a running page, such as location.hash, for
    // which the fake is given no answer.
    virtual bool realEngine() const = 0;
    // Loads the command-bridge page; once loaded it has "pageIsReady" queued and sends "x-mgn-cmd:boot".
    virtual void loadBridgePage(WebView& web) = 0;
    // The page queues a command and sends "x-mgn-cmd:signal".
    virtual void pageSends(WebView& web, const QString& method) = 0;
    // The page navigates (a script setting the location, a link).
    virtual void pageNavigates(WebView& web, const QString& url) = 0;
    // The href may be relative to the page shown, as "#part2" is.
    virtual void pageClicksLink(WebView& web, const QString& href) = 0;
    // The page scrolls itself (script, anchor, input).
    virtual void pageScrollsTo(WebView& web, double y) = 0;
    // A load that stays under way until stopped.
    virtual void startEndlessLoad(WebView& web) = 0;
    // A load whose server redirects to `target`.
    virtual void startRedirectingLoad(WebView& web, const QUrl& target) = 0;
};

// Drives the real engine from outside, through loads, scripts run in the page and touches on the
// screen. A local server supplies the redirect and a custom scheme the load without an end.
class EngineDriver : public Driver {
public:
    void setUp() override
    {
        // The target travels in the "to" parameter, so one route can redirect to whatever address
        // a test names, a custom scheme included.
        m_server.server().Get("/redirect", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect(req.get_param_value("to"), 302);
        });
        ASSERT_TRUE(m_server.start());
    }
    void tearDown() override { m_server.stop(); }
    bool realEngine() const override { return true; }
    void loadBridgePage(WebView& web) override { web.loadRequest(UrlRequest(webtest::fixtureUrl("bridge.html"))); }
    void pageSends(WebView& web, const QString& method) override
    {
        // The method name goes between the quotes as it stands, so it must hold no quote or
        // backslash.
        web.evaluateJavaScript(QStringLiteral("app.send('%1', [1]);").arg(method));
    }
    void pageNavigates(WebView& web, const QString& url) override
    {
        // Makes a quoted script literal of the address by writing it as a one-element JSON array
        // and cutting off the brackets: ["ISMGN:READY||a|b"] becomes "ISMGN:READY||a|b", quotes
        // kept. Quotes and backslashes within the address come out escaped.
        web.evaluateJavaScript(QStringLiteral("window.location.href = %1;")
                                   .arg(QString::fromUtf8(QJsonDocument(QJsonArray{url}).toJson(QJsonDocument::Compact)
                                                              .mid(1)
                                                              .chopped(1))));
    }
    void pageClicksLink(WebView& web, const QString& href) override
    {
        // The user taps a link placed where the page shows.
        web.stringByEvaluatingJavaScriptFromString(
            QStringLiteral("var a = document.createElement('a'); a.id = 'stwTapped'; a.href = '%1';"
                           " a.textContent = 'link'; a.style.cssText = 'position: fixed; left: 20px; top: 20px;"
                           " width: 120px; height: 40px; display: block; background: #ccf';"
                           " document.body.appendChild(a);")
                .arg(href));
        // The link was added by a synchronous call, so it is in the document before the first
        // touch. A real touch is used rather than a scripted click because tapElement counts
        // trusted clicks, and the engine is to report the navigation as a link clicked by the
        // user.
        EXPECT_TRUE(webtest::tapElement(web, QStringLiteral("#stwTapped")))
            << "clicked: " << web.stringByEvaluatingJavaScriptFromString(QStringLiteral("stwClickTargets.join()")).toStdString();
    }
    void pageScrollsTo(WebView& web, double y) override
    {
        web.evaluateJavaScript(QStringLiteral("window.scrollTo(0, %1);").arg(y));
    }
    void startEndlessLoad(WebView& web) override
    {
        // The handler must be in place before the load asks for the scheme. Calling this again is
        // harmless, since the first handler is kept for the whole program.
        webtest::installEndlessScheme();
        web.loadRequest(UrlRequest(QUrl(QStringLiteral("stw-test://endless/page.html"))));
    }
    void startRedirectingLoad(WebView& web, const QUrl& target) override
    {
        web.loadRequest(UrlRequest(m_server.url(QStringLiteral("/redirect?to=") +
                                                QString::fromUtf8(QUrl::toPercentEncoding(target.toString())))));
    }

private:
    test::LoopbackServer m_server;
};

// Plays the page's part by hand: answers to scripts are laid down beforehand, and navigations,
// scrolls and redirects are reported on the recorded page as if it had made them.
class FakeDriver : public Driver {
public:
    void setUp() override { RecordedWebPage::install(); }
    void tearDown() override { RecordedWebPage::uninstall(); }
    bool realEngine() const override { return false; }
    void loadBridgePage(WebView& web) override
    {
        RecordedWebPage& page = RecordedWebPage::of(web);
        // Two answers are given for the same script, first the queued command and then an empty
        // list, as a queue reads once drained. The script text must match the one evaluated in
        // loadBridgeAndServeCommands, so change both together.
        page.setAnswer(QStringLiteral("app._drainQueue();"), QStringLiteral("[{\"method\":\"pageIsReady\",\"args\":[]}]"));
        page.answer(QStringLiteral("app._drainQueue();"), QStringLiteral("[]"));
        page.answer(QStringLiteral("document.title"), QStringLiteral("Bridge"));
        // Tall enough for the header test, which waits for a content height of at least 3000
        // before it scrolls.
        page.setPageContentSize(Size(web.bounds().size.width, 3000));
        web.loadRequest(UrlRequest(webtest::fixtureUrl("bridge.html")));
        // The page's load handler sends the boot signal once it has loaded.
        std::weak_ptr<WebView> weak = web.sharedAs<WebView>();
        // Nesting puts the signal two main-queue turns behind the load call. The weak pointer lets
        // the web view go away in the meantime, in which case nothing is sent.
        dispatchMain([weak] {
            dispatchMain([weak] {
                if (auto v = weak.lock())
                    RecordedWebPage::of(*v).navigate(QUrl(QStringLiteral("x-mgn-cmd:boot")), WebViewNavigationType::Other);
            });
        });
    }
    void pageSends(WebView& web, const QString& method) override
    {
        RecordedWebPage& page = RecordedWebPage::of(web);
        // The answers are replaced before the signal goes out, because the signal is what makes
        // the host drain the queue.
        page.setAnswer(QStringLiteral("app._drainQueue();"),
                       QStringLiteral("[{\"method\":\"%1\",\"args\":[1]}]").arg(method));
        page.answer(QStringLiteral("app._drainQueue();"), QStringLiteral("[]"));
        page.navigate(QUrl(QStringLiteral("x-mgn-cmd:signal")), WebViewNavigationType::Other);
    }
    void pageNavigates(WebView& web, const QString& url) override
    {
        RecordedWebPage::of(web).navigate(QUrl(url), WebViewNavigationType::Other);
    }
    void pageClicksLink(WebView& web, const QString& href) override
    {
        RecordedWebPage& page = RecordedWebPage::of(web);
        // Resolving against the current address turns "#part2" into the bridge page's own address
        // with that fragment, which is what an engine would report for the link.
        page.navigate(page.url().resolved(QUrl(href)), WebViewNavigationType::LinkClicked);
    }
    void pageScrollsTo(WebView& web, double y) override { RecordedWebPage::of(web).pageScrollsTo(Point(0, y)); }
    void startEndlessLoad(WebView& web) override
    {
        // Set before the load, which could otherwise finish by itself. It stays off afterwards, so
        // a test that goes on to load another page must turn it on again.
        RecordedWebPage::of(web).setAutoFinishLoads(false);
        web.loadRequest(UrlRequest(QUrl(QStringLiteral("http://127.0.0.1:9/slow"))));
    }
    void startRedirectingLoad(WebView& web, const QUrl& target) override
    {
        RecordedWebPage& page = RecordedWebPage::of(web);
        // The load has to be still under way when the redirect comes, so finishing by itself is
        // turned off first and the redirect follows the request.
        page.setAutoFinishLoads(false);
        web.loadRequest(UrlRequest(QUrl(QStringLiteral("http://127.0.0.1:9/redirect"))));
        page.redirect(target);
    }
};

enum class Engine { Real, Fake };

// Runs each contract test once per engine, with the web view already shown in a window and its
// delegate recording. The tests speak to the page through the driver, so the same expectations
// hold for the real engine and the fake.
class WebViewContract : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        if (GetParam() == Engine::Real)
            driver = std::make_unique<EngineDriver>();
        else
            driver = std::make_unique<FakeDriver>();
        // Comes before the web view is made, so that with the fake driver the recorded page is
        // installed by the time the view needs one.
        driver->setUp();
        web = std::make_shared<WebView>(Rect(0, 0, 320, 400));
        delegate = std::make_shared<RecordingDelegate>();
        web->setDelegate(delegate);
        window = webtest::showInWindow(web);
    }
    void TearDown() override
    {
        // The window holds the view as a subview, so both references are dropped before the driver
        // takes away the server or the fake page.
        window.reset();
        web.reset();
        driver->tearDown();
    }

    // Loads the bridge page and answers its command signals the way the list web app's host does: refuse at
    // once, drain the page's queue on the next main-queue turn.
    void loadBridgeAndServeCommands()
    {
        // Takes the place of the delegate's default rule: other addresses, fragment links among
        // them, are allowed. A test that sets its own rule later also ends the serving of
        // commands.
        delegate->decide = [this](WebView* w, const UrlRequest& r, WebViewNavigationType) {
            if (r.url().scheme().compare(QLatin1String("x-mgn-cmd"), Qt::CaseInsensitive) != 0)
                return true;
            // The drain is a synchronous call into the page, so it waits for a later turn, when
            // the refusal has been handed back to the engine that is asking.
            dispatchMain([this, w] {
                const QString text = w->stringByEvaluatingJavaScriptFromString(QStringLiteral("app._drainQueue();"));
                // Keeps the method names and drops the arguments: [{"method":"hello","args":[1]}]
                // adds "hello". An empty answer or text that is not JSON parses to an empty array
                // and adds nothing.
                for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array())
                    commands << v.toObject().value(QLatin1String("method")).toString();
            });
            return false;
        };
        driver->loadBridgePage(*web);
        // Seeing this command proves the whole round trip: page loaded, boot signal refused, queue
        // drained. Tests start from there.
        ASSERT_TRUE(test::waitUntil([&] { return commands.contains(QLatin1String("pageIsReady")); }, 8000));
    }

    std::unique_ptr<Driver> driver;
    std::shared_ptr<WebView> web;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<Window> window;
    // Names in the order they were drained. They pile up over a test, so clear the list before
    // waiting for a name that has come before.
    QStringList commands;
};

TEST_P(WebViewContract, CommandSignalsAreRefusedAndTheQueueIsDrainedBySynchronousCalls)
{
    loadBridgeAndServeCommands();
    driver->pageSends(*web, QStringLiteral("hello"));
    ASSERT_TRUE(test::waitUntil([&] { return commands.contains(QLatin1String("hello")); }, 5000));

    EXPECT_TRUE(delegate->sawUrlStartingWith(QStringLiteral("x-mgn-cmd:boot")));
    EXPECT_TRUE(delegate->sawUrlStartingWith(QStringLiteral("x-mgn-cmd:signal")));
    // Refused: the page stays, one start and one finish for its load, no failure.
    EXPECT_TRUE(web->request().url().path().endsWith(QLatin1String("bridge.html")))
        << web->request().url().toString().toStdString();
    // The whole list is compared, so a refused signal that counted as a load of its own, or as a
    // failure, would show up here as an extra event.
    EXPECT_EQ(delegate->events, QStringList({"start", "finish"}));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(QStringLiteral("document.title")), QStringLiteral("Bridge"));
    // The hook was asked inside the engine's callback, at once.
    const auto* boot = delegate->find([](const webtest::SeenRequest& s) {
        return s.request.url().toString().startsWith(QLatin1String("x-mgn-cmd:boot"));
    });
    ASSERT_NE(boot, nullptr);
    EXPECT_TRUE(boot->insideEngineCallback);
}

TEST_P(WebViewContract, ReaderCommandKeepsItsArguments)
{
    loadBridgeAndServeCommands();
    // Set once the bridge page is up, so that the reader's command is refused while its address is
    // still recorded. The comparison is in upper case because URL parsing lowers the scheme:
    // "ISMGN:READY" may arrive as "ismgn:READY".
    delegate->decide = [](WebView*, const UrlRequest& r, WebViewNavigationType) {
        return !r.url().toString().toUpper().contains(QLatin1String("ISMGN:"));
    };
    driver->pageNavigates(*web, QStringLiteral("ISMGN:READY||a|b"));
    const webtest::SeenRequest* seen = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        seen = delegate->find([](const webtest::SeenRequest& s) {
            return s.request.url().toString().toUpper().contains(QLatin1String("ISMGN:READY"));
        });
        return seen != nullptr;
    }));
    // An engine may hand the bars over as %7C, so the address is fully encoded and then decoded to
    // reach one form. "ismgn:READY%7C%7Ca%7Cb" becomes "ismgn:READY||a|b", which splits at the
    // double bar into "ismgn:READY" and "a|b"; the single bar stays in the argument.
    const QString decoded = QUrl::fromPercentEncoding(seen->request.url().toString(QUrl::FullyEncoded).toUtf8());
    const QStringList parts = decoded.split(QStringLiteral("||"));
    ASSERT_EQ(parts.size(), 2) << decoded.toStdString();
    EXPECT_EQ(parts[0].toUpper(), QStringLiteral("ISMGN:READY"));
    EXPECT_EQ(parts[1], QStringLiteral("a|b"));
    EXPECT_TRUE(web->request().url().path().endsWith(QLatin1String("bridge.html")));
}

TEST_P(WebViewContract, FragmentLinkIsAllowedAndKeepsThePage)
{
    loadBridgeAndServeCommands();
    driver->pageClicksLink(*web, QStringLiteral("#part2"));
    const webtest::SeenRequest* seen = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        seen = delegate->find([](const webtest::SeenRequest& s) { return s.request.url().fragment() == "part2"; });
        return seen != nullptr;
    }));
    // The pointer leads into the delegate's list of requests, which may move when it grows, so it
    // is read before the next wait turns the event loop.
    EXPECT_EQ(seen->type, WebViewNavigationType::LinkClicked);
    EXPECT_TRUE(seen->request.url().path().endsWith(QLatin1String("bridge.html")));
    // The delegate is asked before the navigation takes place, so the web view's request may still
    // lack the fragment at this point.
    ASSERT_TRUE(test::waitUntil([&] { return web->request().url().fragment() == QLatin1String("part2"); }));
    if (driver->realEngine()) {
        EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(QStringLiteral("location.hash")), QStringLiteral("#part2"));
    }
    EXPECT_TRUE(delegate->errors.empty());
}

// A bridge ties a command to the document that holds the main frame as it comes. That is the one the engine
// committed last: a new load's page only once the engine committed it, not when its navigation was allowed (the
// web view's request changes then, while the page being left still holds the frame and runs); a page the page
// moved to itself belongs to no load of the web view; a load of the same address again is another document.
TEST_P(WebViewContract, TheDocumentChangesWhenTheNextOneCommitsNotWhenItIsAllowed)
{
    loadBridgeAndServeCommands();
    const WebView::Document bridge = web->committedDocument();
    EXPECT_TRUE(bridge.url.path().endsWith(QLatin1String("bridge.html"))) << bridge.url.toString().toStdString();
    EXPECT_EQ(bridge.load, web->latestLoad());
    EXPECT_TRUE(web->isOwnDocument(bridge));

    // A load that never answers: allowed, so the request is its, and nothing of it is committed.
    driver->startEndlessLoad(*web);
    // The first start belongs to the bridge page, so the second shows that the endless load was
    // allowed and is under way.
    ASSERT_TRUE(test::waitUntil([&] { return delegate->events.count(QStringLiteral("start")) == 2; }, 5000))
        << delegate->events.join(",").toStdString();
    EXPECT_FALSE(web->request().url().path().endsWith(QLatin1String("bridge.html")));
    EXPECT_EQ(web->committedDocument().number, bridge.number) << "the page being left still holds the frame";
    EXPECT_FALSE(web->isOwnDocument(bridge)) << "a document of an earlier load";
    web->stopLoading();
    // Undoes what startEndlessLoad set on the fake; without it the loads below would not finish by
    // themselves.
    if (!driver->realEngine())
        RecordedWebPage::of(*web).setAutoFinishLoads(true);

    // The page moves itself to another page.
    const int finishes = delegate->finishes;
    // The wait below looks at finishes alone, so the failure reported for the stopped load cannot
    // be taken for the end of this navigation.
    driver->pageNavigates(*web, webtest::fixtureUrl("navigation.html").toString());
    ASSERT_TRUE(test::waitUntil([&] { return delegate->finishes > finishes; }, 8000)) << delegate->events.join(",").toStdString();
    const WebView::Document moved = web->committedDocument();
    EXPECT_NE(moved.number, bridge.number);
    EXPECT_TRUE(moved.url.path().endsWith(QLatin1String("navigation.html"))) << moved.url.toString().toStdString();
    // Zero is the load number of a document that the page brought in by itself, which is why
    // isOwnDocument refuses it.
    EXPECT_EQ(moved.load, 0u);
    EXPECT_FALSE(web->isOwnDocument(moved));

    // The bridge page loaded again: a new document of the new load.
    commands.clear();
    // The list was emptied first, since the "pageIsReady" left from the first load would end the
    // wait at once.
    driver->loadBridgePage(*web);
    ASSERT_TRUE(test::waitUntil([&] { return commands.contains(QLatin1String("pageIsReady")); }, 8000));
    const WebView::Document again = web->committedDocument();
    EXPECT_NE(again.number, bridge.number);
    EXPECT_NE(again.number, moved.number);
    // Same address, different number: documents are told apart by number, not by URL.
    EXPECT_EQ(again.url, bridge.url);
    EXPECT_TRUE(web->isOwnDocument(again));
    EXPECT_FALSE(web->isOwnDocument(bridge));
}

// The order matters: failureCaseName uses these values as indexes into its table of names.
enum class Failure { MissingFile, Cancelled, Interrupted };

struct FailureCase {
    Engine engine;
    Failure failure;
    int code;
};

// Builds a test name such as "FakeInterrupted" from the engine and the failure. GoogleTest wants
// these names unique and made of letters, digits or underscores, so a new failure needs its own
// entry here.
std::string failureCaseName(const ::testing::TestParamInfo<FailureCase>& info)
{
    static const char* const names[] = {"MissingFile", "Cancelled", "Interrupted"};
    return std::string(info.param.engine == Engine::Real ? "Engine" : "Fake") + names[int(info.param.failure)];
}

// Holds no state: the test builds the driver and the web view itself, because its parameter names
// a failure as well as an engine.
class WebViewLoadFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WebViewLoadFailure, ReportsThePlatformCodeOnceWithADescription)
{
    const FailureCase c = GetParam();
    std::unique_ptr<Driver> driver;
    if (c.engine == Engine::Real) {
        driver = std::make_unique<EngineDriver>();
    } else {
        driver = std::make_unique<FakeDriver>();
    }
    driver->setUp();
    {
        // The inner block ends the life of the window, the delegate and the web view before the
        // driver is torn down.
        auto web = std::make_shared<WebView>(Rect(0, 0, 320, 400));
        auto delegate = std::make_shared<RecordingDelegate>();
        web->setDelegate(delegate);
        auto window = webtest::showInWindow(web);

        switch (c.failure) {
        case Failure::MissingFile:
            web->loadRequest(UrlRequest(webtest::fixtureUrl("no-such-page.html")));
            break;
        case Failure::Cancelled:
            driver->startEndlessLoad(*web);
            // Stopping makes sense only once the load has begun, so the start event is awaited
            // first.
            ASSERT_TRUE(test::waitUntil([&] { return delegate->events.contains("start"); }, 5000));
            web->stopLoading();
            break;
        case Failure::Interrupted:
            // Allows the first address and refuses the one it redirects to. The delegate's default
            // rule would let this scheme through, and the load would not be interrupted.
            delegate->decide = [](WebView*, const UrlRequest& r, WebViewNavigationType) {
                return r.url().scheme() != QLatin1String("stowly-oauth-v1");
            };
            driver->startRedirectingLoad(*web, QUrl(QStringLiteral("stowly-oauth-v1://callback?oauth_token=t")));
            break;
        }
        // A finish ends the wait as well, so a load that wrongly succeeds is reported by the
        // checks below with its events instead of running into the time limit.
        ASSERT_TRUE(test::waitUntil([&] { return delegate->ended(); }, 8000)) << delegate->events.join(",").toStdString();
        test::runEventsFor(150); // nothing more arrives for this load
        ASSERT_EQ(delegate->errors.size(), 1u) << delegate->events.join(",").toStdString();
        EXPECT_EQ(delegate->errors[0].code, c.code);
        EXPECT_FALSE(delegate->errors[0].text.isEmpty());
        // One start and one failure with the same code, in this order, and no finish beside them.
        EXPECT_EQ(delegate->events, QStringList({"start", QStringLiteral("fail %1").arg(c.code)}));
        EXPECT_FALSE(web->isLoading());
    }
    driver->tearDown();
}

// Both engines are held to the same code for the same failure, which lets tests written against
// the fake rely on its errors.
INSTANTIATE_TEST_SUITE_P(
    Codes, WebViewLoadFailure,
    ::testing::Values(FailureCase{Engine::Real, Failure::MissingFile, UrlError::FileDoesNotExist},
                      FailureCase{Engine::Real, Failure::Cancelled, UrlError::Cancelled},
                      FailureCase{Engine::Real, Failure::Interrupted, WebKitErrorFrameLoadInterrupted},
                      FailureCase{Engine::Fake, Failure::MissingFile, UrlError::FileDoesNotExist},
                      FailureCase{Engine::Fake, Failure::Cancelled, UrlError::Cancelled},
                      FailureCase{Engine::Fake, Failure::Interrupted, WebKitErrorFrameLoadInterrupted}),
    failureCaseName);

TEST_P(WebViewContract, WorkerThreadEvaluationReturnsThePagesAnswer)
{
    loadBridgeAndServeCommands();
    std::atomic<bool> done{false};
    QString answer;
    // The test thread has to keep its event loop turning while the worker waits for the page, so
    // it waits on the flag and joins afterwards. The answer is read after the join, when the
    // worker can no longer be writing it.
    std::thread worker([&] {
        answer = web->stringByEvaluatingJavaScriptFromString(QStringLiteral("document.title"));
        done = true;
    });
    const bool finished = test::waitUntil([&] { return done.load(); }, 5000);
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(answer, QStringLiteral("Bridge"));
}

TEST_P(WebViewContract, NativeHeaderAtNegativeYMovesWithThePage)
{
    loadBridgeAndServeCommands();
    auto scroll = web->scrollView();
    auto header = std::make_shared<View>(Rect(0, -60, 320, 60));
    scroll->addSubview(header);
    scroll->setContentInset(EdgeInsets(60, 0, 0, 0));
    // Offset -60 is the top of the range once the inset is 60. The header, at -60 in the content,
    // then shows at -60 - (-60) = 0, with the page directly below it at 60.
    scroll->setContentOffset(Point(0, -60));
    EXPECT_EQ(header->convertRectToView(header->bounds(), nullptr).origin.y, 0);
    EXPECT_EQ(web->pageRect().origin.y, 60); // the page shows below the header

    // The page must be laid out taller than the 400-point view before it can scroll to 200, and
    // its size may reach the scroll view some time after the load.
    ASSERT_TRUE(test::waitUntil([&] { return scroll->contentSize().height >= 3000; }, 5000))
        << scroll->contentSize().height;
    driver->pageScrollsTo(*web, 200);
    ASSERT_TRUE(test::waitUntil([&] { return scroll->contentOffset().y == 200; }, 5000)) << scroll->contentOffset().y;
    // The header has gone up with the content: -60 - 200 = -260. The page's own rectangle stops at
    // 0, since from there on the page scrolls inside it.
    EXPECT_EQ(header->convertRectToView(header->bounds(), nullptr).origin.y, -260);
    EXPECT_EQ(web->pageRect().origin.y, 0);

    // Back through the model: the page returns to its top and the header shows again.
    scroll->setContentOffset(Point(0, -60));
    EXPECT_EQ(header->convertRectToView(header->bounds(), nullptr).origin.y, 0);
    // The 60 points above the page belong to the native scroll view, so offset -60 is position 0
    // for the page. The engine may follow the model late, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return web->backend().scrollPosition().y == 0; }, 5000));
    if (driver->realEngine()) {
        EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(QStringLiteral("window.scrollY")), QStringLiteral("0"));
    }
}

// The generator's names end each test's name, as in
// "Engines/WebViewContract.FragmentLinkIsAllowedAndKeepsThePage/Fake", so one engine can be picked
// with a test filter.
INSTANTIATE_TEST_SUITE_P(Engines, WebViewContract, ::testing::Values(Engine::Real, Engine::Fake),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                             return info.param == Engine::Real ? "Engine" : "Fake";
                         });

} // namespace
