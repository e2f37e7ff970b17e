/*
 * Drives UrlConnection against a loopback server and checks what its delegate hears: which
 * callbacks come, in what order, on which thread, and that none follow a cancel. A typical test
 * builds a request, starts a connection with a Recorder, runs the event loop until the request
 * ends and compares the milestones. Later groups cover owners kept alive by their connection,
 * upload progress, worker and serving threads, the synchronous form, cookies and TLS. The cookie
 * jar, the simulated-offline switch and the default TLS configuration are shared by the whole
 * process, so tests that touch them clear or restore them.
 */
#include "NetTestSupport.h"

#include "platform/net/CookieJar.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <algorithm>
#include <thread>

using nettest::Recorder;
using Events = std::vector<std::string>;

namespace {

class UrlConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The jar is shared by the whole process; without this a cookie set by one test would be
        // sent in the next.
        CookieJar::shared()->deleteAllCookies();
        nettest::addTestRoutes(server);
        ASSERT_TRUE(server.start());
    }
    // Lets the tests name a route by its path alone. The time-out is in seconds and limits idle
    // time.
    UrlRequest request(const QString& path, double timeout = 5.0) { return nettest::request(server, path, timeout); }

    test::LoopbackServer server;
};

// ---- Plain requests ----

TEST_F(UrlConnectionTest, GetReportsResponseThenBodyThenFinish)
{
    UrlRequest get = request("/hello");
    get.setValue("identity", "Accept-Encoding"); // uncompressed, so the length is the body's
    // Declared before the connection in this and the tests like it: locals go in reverse order, so
    // the handle on the connection is released while its delegate still exists.
    Recorder r;
    auto connection = UrlConnection::connectionWithRequest(get, &r);
    ASSERT_TRUE(r.waitDone());
    EXPECT_EQ(r.milestones(), (Events{"response 200", "finish"}));
    // The milestones leave data out, so its place is checked here: event 0 is the response and
    // event 1 must be the first piece of the body.
    EXPECT_EQ(r.events.at(1), "data");
    EXPECT_EQ(r.body, "hello world");
    const UrlResponse& response = r.responses.at(0);
    EXPECT_EQ(response.url(), server.url("/hello"));
    EXPECT_EQ(response.mimeType(), "text/plain");
    EXPECT_EQ(response.textEncodingName(), "utf-8");
    // The eleven bytes of "hello world".
    EXPECT_EQ(response.expectedContentLength(), 11);
    // Header names compare without regard to case.
    EXPECT_EQ(response.valueForHeaderField("x-custom-header"), "yes");
    EXPECT_EQ(response.valueForHeaderField("X-CUSTOM-HEADER"), "yes");
    // An absent header gives a null text, which can be told from a header that is present but
    // empty.
    EXPECT_TRUE(response.valueForHeaderField("X-Absent").isNull());
    EXPECT_EQ(response.allHeaderFields().value("X-Custom-Header"), "yes");
}

TEST_F(UrlConnectionTest, PostSendsBodyWithFormTypeByDefault)
{
    UrlRequest post = request("/echo");
    post.setHttpMethod("POST");
    post.setHttpBody("a=1&b=two");
    Recorder r;
    auto connection = UrlConnection::connectionWithRequest(post, &r);
    ASSERT_TRUE(r.waitDone());
    ASSERT_TRUE(r.finished);
    // The route echoes method, content type and body with bars between them. The request set no
    // content type, so the form type seen here was filled in by default.
    EXPECT_EQ(r.body, "POST|application/x-www-form-urlencoded|a=1&b=two");

    // The name is in lower case here: it must take the place of the default type whatever its
    // case, and not be sent beside it.
    post.setValue("application/json", "content-type");
    post.setHttpBody("{}");
    Recorder json;
    auto second = UrlConnection::connectionWithRequest(post, &json);
    ASSERT_TRUE(json.waitDone());
    EXPECT_EQ(json.body, "POST|application/json|{}");
}

class HttpStatusTest : public UrlConnectionTest, public ::testing::WithParamInterface<int> {};

TEST_P(HttpStatusTest, ErrorStatusIsAResponseWithBodyNotAFailure)
{
    const QString status = QString::number(GetParam());
    Recorder r;
    auto connection = UrlConnection::connectionWithRequest(request("/status/" + status), &r);
    ASSERT_TRUE(r.waitDone());
    EXPECT_EQ(r.milestones(), (Events{"response " + status.toStdString(), "finish"}));
    EXPECT_EQ(r.body, "body of " + status.toUtf8());
    // The server also sends a header called "status" that says 200 OK for each of these rows. The
    // milestone still has the real number, such as "response 404", so the status must not be read
    // from that header.
    EXPECT_EQ(r.responses.at(0).valueForHeaderField("status"), "200 OK");
}

INSTANTIATE_TEST_SUITE_P(Statuses, HttpStatusTest, ::testing::Values(200, 401, 403, 404, 500, 503));

// ---- Redirects ----

TEST_F(UrlConnectionTest, RedirectChainReportsEveryResponseAndKeepsOnlyTheFinalBody)
{
    Recorder r;
    auto connection = UrlConnection::connectionWithRequest(request("/chain/a"), &r);
    ASSERT_TRUE(r.waitDone());
    // A redirect gives two events: the redirecting response itself, then the question whether to
    // follow, noted with the path of the new request. Two redirects and the final answer make five
    // events, and the finish comes once at the very end.
    EXPECT_EQ(r.milestones(), (Events{"response 301", "redirect /chain/b", "response 302", "redirect /chain/c",
                                      "response 200", "finish"}));
    EXPECT_EQ(r.body, "the final body");
    EXPECT_EQ(r.responses.last().url(), server.url("/chain/c"));
    EXPECT_EQ(r.responses.last().textEncodingName(), "iso-8859-1");
    // The server sent a relative location, and the header is reported as sent; making it a full
    // URL happens only in the request that follows.
    EXPECT_EQ(r.responses.first().valueForHeaderField("location"), "/chain/b");
}

TEST_F(UrlConnectionTest, DelegateCanRefuseARedirect)
{
    Recorder r;
    // An empty optional means "do not follow". The 301 then counts as the final answer: its own
    // body is delivered and the request finishes, without a failure.
    r.onRedirect = [](UrlConnection*, const UrlRequest&, const UrlResponse&) { return std::optional<UrlRequest>(); };
    auto connection = UrlConnection::connectionWithRequest(request("/chain/a"), &r);
    ASSERT_TRUE(r.waitDone());
    EXPECT_EQ(r.milestones(), (Events{"response 301", "redirect /chain/b", "finish"}));
    EXPECT_EQ(r.body, "body of the 301");
}

struct RedirectMethodCase {
    const char* name;
    const char* path;
    const char* expectedEcho; // method || body as the final server saw them
};

void PrintTo(const RedirectMethodCase& c, std::ostream* os)
{
    *os << c.name;
}


class RedirectMethodTest : public UrlConnectionTest, public ::testing::WithParamInterface<RedirectMethodCase> {};

TEST_P(RedirectMethodTest, MethodAndBodyFollowTheStatus)
{
    UrlRequest post = request(GetParam().path);
    post.setHttpMethod("POST");
    post.setHttpBody("payload");
    Recorder r;
    auto connection = UrlConnection::connectionWithRequest(post, &r);
    ASSERT_TRUE(r.waitDone());
    ASSERT_TRUE(r.finished) << r.error.code;
    // "GET||" means that after the 302 neither the content type nor the body was sent again. After
    // the 307 all three parts, "POST", the form type and "payload", must arrive as in the first
    // request.
    EXPECT_EQ(r.body, GetParam().expectedEcho);
}

INSTANTIATE_TEST_SUITE_P(Statuses, RedirectMethodTest,
                         ::testing::Values(RedirectMethodCase{"Found302BecomesGet", "/redirect/302", "GET||"},
                                           RedirectMethodCase{"Temporary307KeepsPost", "/redirect/307",
                                                              "POST|application/x-www-form-urlencoded|payload"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UrlConnectionTest, EndlessRedirectsFailWithTooManyRedirects)
{
    Recorder r;
    auto connection = UrlConnection::connectionWithRequest(request("/loop"), &r);
    ASSERT_TRUE(r.waitDone());
    ASSERT_TRUE(r.failed);
    EXPECT_EQ(r.error.code, UrlError::HTTPTooManyRedirects);
    // Each redirecting answer is reported before the limit is applied, so the recorder holds
    // exactly as many responses as the limit allows and the failure comes in place of a further
    // one.
    EXPECT_EQ(r.responses.size(), UrlConnection::kMaximumRedirects);
}

// ---- Failures ----

TEST_F(UrlConnectionTest, InactivityTimeOutFailsQuicklyWithTimedOut)
{
    Recorder r;
    // The request gives up after 0.2 s while the test waits up to 3 s, which leaves room for a
    // slow machine but still fails if the time-out does not work.
    auto connection = UrlConnection::connectionWithRequest(request("/stall", 0.2), &r);
    ASSERT_TRUE(r.waitDone(3000));
    EXPECT_EQ(r.milestones(), (Events{"fail -1001"}));
    EXPECT_EQ(r.error.code, UrlError::TimedOut);
    EXPECT_EQ(r.error.text, "The request timed out.");
    // The error names the URL that failed, so a caller with several requests can tell which one it
    // was.
    EXPECT_EQ(r.error.failingUrl, server.url("/stall"));
}

TEST_F(UrlConnectionTest, TimeOutCountsIdleTimeNotTotalTime)
{
    // 600 ms in all, never idle for 300 ms.
    Recorder r;
    // The limit of 0.3 s is half the time the whole answer takes. A timer that ran from the start
    // would end this request midway; one that starts again with each piece of data lets it finish
    // with all six bytes.
    auto connection = UrlConnection::connectionWithRequest(request("/slow-steady", 0.3), &r);
    ASSERT_TRUE(r.waitDone(5000));
    EXPECT_TRUE(r.finished) << r.error.code;
    EXPECT_EQ(r.body, "xxxxxx");
}

TEST_F(UrlConnectionTest, RefusedPortGivesCannotConnect)
{
    test::LoopbackServer closed;
    ASSERT_TRUE(closed.start());
    // Taken before stop(), while the server still has its port.
    const QUrl url = closed.url("/hello");
    closed.stop(); // nothing listens on that port any more

    Recorder r;
    auto connection = UrlConnection::connectionWithRequest(UrlRequest(url, 5), &r);
    ASSERT_TRUE(r.waitDone());
    EXPECT_EQ(r.milestones(), (Events{"fail -1004"}));
}

TEST_F(UrlConnectionTest, ConnectionDroppedMidBodyIsAFailureAfterTheResponse)
{
    Recorder r;
    auto connection = UrlConnection::connectionWithRequest(request("/cut"), &r);
    ASSERT_TRUE(r.waitDone());
    // The status had already arrived, so the response is reported first. The missing rest of the
    // body must then end the request as a failure and not as a finish with a short body.
    EXPECT_EQ(r.milestones(), (Events{"response 200", "fail -1005"}));
}

TEST_F(UrlConnectionTest, InflatedBodyShorterThanTheWireLengthIsWhole)
{
    Recorder r;
    auto connection = UrlConnection::connectionWithRequest(request("/gzip"), &r);
    ASSERT_TRUE(r.waitDone());
    EXPECT_EQ(r.milestones(), (Events{"response 200", "finish"}));
    // Two bytes of text are shorter than their gzip form, whose header and trailer alone take 18
    // bytes. A check that compared the delivered bytes with the length sent by the server would
    // take this whole body for a cut one.
    EXPECT_EQ(r.body, "hi");
}

struct EarlyFailureCase {
    const char* name;
    QString url;
    int code;
};

void PrintTo(const EarlyFailureCase& c, std::ostream* os)
{
    *os << c.name;
}


// Needs no server: these requests fail before any HTTP is spoken.
class EarlyFailureTest : public ::testing::TestWithParam<EarlyFailureCase> {};

TEST_P(EarlyFailureTest, ReportedFromTheLoopNotFromStart)
{
    Recorder r;
    // The caller has no handle on the connection until this call returns. A failure reported from
    // inside it would reach a delegate whose owner has not yet stored the connection.
    auto connection = UrlConnection::connectionWithRequest(UrlRequest(QUrl(GetParam().url), 5), &r);
    EXPECT_TRUE(r.events.empty()); // never called back from inside start()
    ASSERT_TRUE(r.waitDone());
    EXPECT_EQ(r.milestones(), (Events{"fail " + std::to_string(GetParam().code)}));
}

// A well-formed URL with a scheme that is not handled gets another code than one that is empty,
// relative or without a host. The last row is a good URL whose name cannot resolve, as names under
// .invalid are reserved for that.
INSTANTIATE_TEST_SUITE_P(
    Urls, EarlyFailureTest,
    ::testing::Values(EarlyFailureCase{"UnknownScheme", "gopher://example.com/", UrlError::UnsupportedURL},
                      EarlyFailureCase{"Empty", "", UrlError::BadURL},
                      EarlyFailureCase{"Relative", "just/a/path", UrlError::BadURL},
                      EarlyFailureCase{"HttpWithoutHost", "http:///path", UrlError::BadURL},
                      EarlyFailureCase{"UnknownHost", "http://no-such-host.invalid/", UrlError::CannotFindHost}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UrlConnectionFileTest, FileUrlsAreReadWithoutHttpStatus)
{
    // The test writes its page under the directory named by STW_HOME, which must exist and be
    // writable.
    const QString path = qEnvironmentVariable("STW_HOME") + "/page.html";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<p>saved</p>");
    // Closing flushes the text to disk; the connection opens the file by its path and would
    // otherwise find it empty.
    file.close();

    Recorder r;
    auto connection = UrlConnection::connectionWithRequest(UrlRequest(QUrl::fromLocalFile(path)), &r);
    ASSERT_TRUE(r.waitDone());
    // A file has no HTTP status, so the code is 0, and isHttp() lets a caller tell this from a web
    // answer.
    EXPECT_EQ(r.milestones(), (Events{"response 0", "finish"}));
    EXPECT_EQ(r.body, "<p>saved</p>");
    EXPECT_FALSE(r.responses.at(0).isHttp());

    Recorder missing;
    auto second = UrlConnection::connectionWithRequest(UrlRequest(QUrl::fromLocalFile(path + ".none")), &missing);
    ASSERT_TRUE(missing.waitDone());
    EXPECT_EQ(missing.milestones(), (Events{"fail -1100"}));
}

TEST_F(UrlConnectionTest, SimulatedOfflineFailsWithNotConnected)
{
    UrlConnection::setSimulatedOffline(true);
    Recorder r;
    auto connection = UrlConnection::connectionWithRequest(request("/hello"), &r);
    ASSERT_TRUE(r.waitDone());
    // The switch is static and belongs to no single connection, so it must be turned off again
    // before other tests use the network.
    UrlConnection::setSimulatedOffline(false);
    EXPECT_EQ(r.milestones(), (Events{"fail -1009"}));
}

// ---- Cancel ----

TEST_F(UrlConnectionTest, CancelFromAnotherThreadStopsEveryCallback)
{
    Recorder r;
    auto connection = UrlConnection::connectionWithRequest(request("/stream"), &r);
    // Waits for three pieces so that the cancel falls in the middle of a running stream and not
    // before the first callback.
    ASSERT_TRUE(test::waitUntil([&] { return r.dataCalls >= 3; }));

    // The lambda holds its own reference, so the connection cannot go away while the other thread
    // is inside cancel().
    std::thread other([connection] { connection->cancel(); });
    // After the join, cancel() has returned. From then on the count must not change, even for data
    // that had arrived but was not yet delivered when the cancel came.
    other.join();
    const int callbacksAtCancel = r.callbacks;
    test::runEventsFor(200); // the server keeps streaming meanwhile
    EXPECT_EQ(r.callbacks, callbacksAtCancel);
    EXPECT_FALSE(r.done()); // a cancel is never reported
    EXPECT_TRUE(connection->isCancelled());
}

TEST_F(UrlConnectionTest, CancelFromInsideDataCallback)
{
    Recorder r;
    // The cancel comes while the connection is still inside its own delivery. It must then return
    // without passing on further data: the count stays at 1 although the stream goes on.
    r.onData = [](UrlConnection* c, const QByteArray&) { c->cancel(); };
    auto connection = UrlConnection::connectionWithRequest(request("/stream"), &r);
    ASSERT_TRUE(test::waitUntil([&] { return r.dataCalls >= 1; }));
    test::runEventsFor(100);
    EXPECT_EQ(r.dataCalls, 1);
    EXPECT_EQ(r.milestones(), (Events{"response 200"}));
}

// ---- Every request ends, and ends once ----

// Fails the test on Qt's complaint that a reply was ended a second time (an abort of a reply that had already
// ended with an error).
class ReplyEndedTwiceCatcher {
public:
    // Only one catcher may exist at a time: a second one would store this class's own handler as
    // the previous one, and handle() would then call itself without end.
    ReplyEndedTwiceCatcher() { previous_ = qInstallMessageHandler(&ReplyEndedTwiceCatcher::handle); }
    ~ReplyEndedTwiceCatcher() { qInstallMessageHandler(previous_); }
    static int count() { return count_.load(); }

private:
    // Qt takes a plain function pointer here, so the handler has to be static, and with it the
    // earlier handler and the count.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // Recognised by Qt's own wording; the test depends on that text staying the same.
        if (message.contains(QLatin1String("must only be called once")))
            ++count_;
        // Passed on, so that messages still appear in the log while the catcher is in place.
        if (previous_)
            previous_(type, context, message);
    }
    static inline QtMessageHandler previous_ = nullptr;
    // Atomic because Qt may call the handler from whichever thread logs a message.
    static inline std::atomic<int> count_{0};
};

struct EndCase {
    const char* name;
    const char* path; // on the test server; a full URL when it has a scheme; "refused": a port nobody listens on
    // Where the delegate cancels: not at all, at the first response or at the first data.
    enum Stop { Never, AtResponse, AtData } stop;
    double timeout;
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReplyEndsOnceTest : public UrlConnectionTest, public ::testing::WithParamInterface<EndCase> {};

// Every way a request ends, as the downloaders end them (an error page is given up at its response): Qt never
// hears of a reply's end twice.
TEST_P(ReplyEndsOnceTest, QtHearsOfEachEndOnce)
{
    const EndCase& c = GetParam();
    ReplyEndedTwiceCatcher catcher;
    // The count is static and is not reset, so each row compares it with the value it found.
    const int before = catcher.count();
    QString path = QString::fromLatin1(c.path);
    if (path == "refused") {
        test::LoopbackServer closed;
        ASSERT_TRUE(closed.start());
        path = closed.url("/hello").toString();
        closed.stop();
    }
    // "://" marks a full URL, used as it stands; this also takes in the URL just made for the
    // "refused" row. Other paths are put on the test server.
    const UrlRequest get = path.contains("://") ? UrlRequest(QUrl(path), c.timeout) : request(path, c.timeout);
    Recorder r;
    std::atomic<bool> stopped{false};
    if (c.stop == EndCase::AtResponse)
        r.onResponse = [&](UrlConnection* connection, const UrlResponse&) {
            // Cancelled from inside the response callback, while the body may still be on its way.
            connection->cancel();
            stopped = true;
        };
    if (c.stop == EndCase::AtData)
        r.onData = [&](UrlConnection* connection, const QByteArray&) {
            connection->cancel();
            stopped = true;
        };
    auto connection = UrlConnection::connectionWithRequest(get, &r);
    // A cancelled request reports no end, so done() would stay false for those rows; the flag set
    // by the hook stands in for it.
    ASSERT_TRUE(test::waitUntil([&] { return r.done() || stopped.load(); }));
    connection.reset(); // the reply goes on a later turn
    // Without these turns the reply would not yet be gone when the count is compared, and a
    // complaint raised while it is cleaned up would be missed.
    test::runEventsFor(50);
    EXPECT_EQ(catcher.count(), before);
}

// The 404 occurs twice on purpose: given up at its response, the reply is ended by the caller;
// read to the end, it has already ended by itself when the connection goes.
INSTANTIATE_TEST_SUITE_P(
    Ends, ReplyEndsOnceTest,
    ::testing::Values(EndCase{"NotFoundGivenUpAtItsResponse", "/status/404", EndCase::AtResponse, 5},
                      EndCase{"ServerErrorGivenUpAtItsResponse", "/status/500", EndCase::AtResponse, 5},
                      EndCase{"NotFoundReadToTheEnd", "/status/404", EndCase::Never, 5},
                      EndCase{"StreamGivenUpMidBody", "/stream", EndCase::AtData, 5},
                      EndCase{"DroppedMidBody", "/cut", EndCase::Never, 5},
                      EndCase{"TimedOut", "/stall", EndCase::Never, 0.2},
                      EndCase{"Refused", "refused", EndCase::Never, 5},
                      EndCase{"UnknownHost", "https://no-such-host.invalid/", EndCase::Never, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A host that cannot be reached ----

struct UnreachableCase {
    const char* name;
    const char* url; // "refused": a loopback port nobody listens on
    int code;
};

void PrintTo(const UnreachableCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnreachableHostTest : public UrlConnectionTest, public ::testing::WithParamInterface<UnreachableCase> {};

// Several requests to one host that cannot be reached, all at once (as a page's assets are fetched): each fails
// at once with the reason, none waits for its time-out (Qt's connection to a host reported a failed name lookup
// to one of the requests queued on it and left the others queued).
TEST_P(UnreachableHostTest, EveryRequestFailsAtOnce)
{
    const UnreachableCase& c = GetParam();
    QString base = QString::fromLatin1(c.url);
    if (base == "refused") {
        test::LoopbackServer closed;
        ASSERT_TRUE(closed.start());
        // Ends in a slash like the URLs in the table, so that the asset names can simply be
        // appended.
        base = closed.url("/").toString();
        closed.stop();
    }
    // The recorders are held by pointer because the connections keep their addresses: the vector
    // may move its elements as it grows, but each Recorder stays in place.
    std::vector<std::unique_ptr<Recorder>> recorders;
    std::vector<std::shared_ptr<UrlConnection>> connections;
    for (int i = 0; i < 8; ++i) {
        recorders.push_back(std::make_unique<Recorder>());
        // A time-out of 60 s against a wait of 10 s below: a request that was left queued cannot
        // end by its time-out within the test, so it shows up with no events at all.
        const UrlRequest get(QUrl(base + QStringLiteral("asset-%1.png").arg(i)), 60);
        connections.push_back(UrlConnection::connectionWithRequest(get, recorders.back().get()));
    }
    // The result is not checked here. If some requests are still open after 10 s, the comparison
    // below fails for each of them separately.
    test::waitUntil([&] { return std::all_of(recorders.begin(), recorders.end(), [](const auto& r) { return r->done(); }); },
                    10000);
    const Events expected{"fail " + std::to_string(c.code)};
    for (const auto& r : recorders)
        EXPECT_EQ(r->milestones(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, UnreachableHostTest,
    ::testing::Values(UnreachableCase{"NameNotFound", "http://no-such-host.example.test/", UrlError::CannotFindHost},
                      UnreachableCase{"NameNotFoundSecure", "https://no-such-host.example.test/", UrlError::CannotFindHost},
                      UnreachableCase{"ReservedInvalidName", "https://cdn.site.invalid/", UrlError::CannotFindHost},
                      UnreachableCase{"ConnectionRefused", "refused", UrlError::CannotConnectToHost}),
    [](const auto& info) { return std::string(info.param.name); });

// The lookup runs away from the asking thread; its answer comes back there, to a connection on a worker thread
// with a loop of its own as to one on the main thread, and never to a connection cancelled meanwhile.
TEST_F(UrlConnectionTest, ALookupAnswersOnTheAskingThreadAndNotAfterCancel)
{
    QUrl found = server.url("/hello");
    // The host is set to a name, so the request that succeeds has something to look up as well.
    found.setHost(QStringLiteral("localhost"));
    const QUrl notFound(QStringLiteral("http://no-such-host.example.test/a"));
    Recorder foundThere, notFoundThere;
    QThread* asking = nullptr;
    QThread* worker = QThread::create([&] {
        // Noted inside the thread, so that the callbacks' threads can be compared with it
        // afterwards.
        asking = QThread::currentThread();
        auto a = UrlConnection::connectionWithRequest(UrlRequest(found, 10), &foundThere);
        auto b = UrlConnection::connectionWithRequest(UrlRequest(notFound, 10), &notFoundThere);
        // A thread made with QThread::create runs only this function and has no event loop of its
        // own. This one has to turn here, or no answer would be delivered.
        QEventLoop loop;
        // Each pass sleeps until there is an event, then the flags are looked at again; both
        // requests must end before the thread may.
        while (!foundThere.done() || !notFoundThere.done())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    });
    worker->start();
    // After the wait the worker has ended, so the recorders' lists can be read here without a
    // lock.
    ASSERT_TRUE(worker->wait(10000));
    delete worker;
    EXPECT_EQ(foundThere.milestones(), (Events{"response 200", "finish"}));
    EXPECT_EQ(notFoundThere.milestones(), (Events{"fail " + std::to_string(UrlError::CannotFindHost)}));
    for (QThread* t : foundThere.threads)
        EXPECT_EQ(t, asking);
    for (QThread* t : notFoundThere.threads)
        EXPECT_EQ(t, asking);

    Recorder cancelled, kept;
    auto a = UrlConnection::connectionWithRequest(UrlRequest(notFound, 10), &cancelled);
    // The same name is asked for a second time and this request is left running. Once it has its
    // failure, the lookup has been answered, and an answer to the cancelled request would be due
    // as well.
    auto b = UrlConnection::connectionWithRequest(UrlRequest(notFound, 10), &kept);
    a->cancel();
    // The last handle goes too, so the lookup may come back to a connection that no longer exists.
    a.reset();
    ASSERT_TRUE(kept.waitDone());
    test::runEventsFor(50);
    EXPECT_EQ(cancelled.callbacks.load(), 0);
}

TEST_F(UrlConnectionTest, DestroyingTheConnectionInsideItsCallbackIsSafe)
{
    Recorder r;
    // Declared empty first because the hook captures it by reference and has to release the very
    // handle that is assigned below.
    std::shared_ptr<UrlConnection> connection;
    // This lets go of the test's only reference while the connection is still calling the
    // delegate. The connection has to survive until it returns from that call, and must deliver
    // nothing afterwards: the count stays at 1.
    r.onData = [&](UrlConnection*, const QByteArray&) { connection.reset(); };
    connection = UrlConnection::connectionWithRequest(request("/stream"), &r);
    ASSERT_TRUE(test::waitUntil([&] { return !connection; }));
    test::runEventsFor(100);
    EXPECT_EQ(r.dataCalls, 1);
}

// An owner that holds its connection and is kept alive by it, as a server call is.
struct SelfHeldCall : Recorder {
    // With the keep-alive this makes a ring: the call holds the connection and the connection
    // holds the call. Neither goes until the connection drops its keep-alive at the end or on a
    // cancel.
    std::shared_ptr<UrlConnection> connection;
};

TEST_F(UrlConnectionTest, KeepAliveHoldsTheOwnerUntilTheLastCallback)
{
    std::weak_ptr<SelfHeldCall> watch;
    std::atomic<bool> finished{false};
    {
        auto call = std::make_shared<SelfHeldCall>();
        watch = call;
        // Captures the local flag and not the call: a hook holding a shared pointer to its own
        // call would be one more ring, and that one nobody would break.
        call->onData = [&finished](UrlConnection*, const QByteArray&) { finished = true; };
        // The call is passed twice: as a plain pointer for the callbacks and as a shared pointer
        // that the connection holds until it is over.
        call->connection = UrlConnection::connectionWithRequest(request("/hello"), call.get(), call);
    } // nobody outside holds the call any more
    // The block above has dropped the only outside reference, so it is the connection that keeps
    // the call alive here.
    EXPECT_FALSE(watch.expired());
    // Expiry shows that the ring was broken after the end of the request; if the connection kept
    // its owner, this would run into the time limit.
    ASSERT_TRUE(test::waitUntil([&] { return watch.expired(); }));
    EXPECT_TRUE(finished);
}

TEST_F(UrlConnectionTest, CancelLetsTheOwnerGoSafely)
{
    std::weak_ptr<SelfHeldCall> watch;
    {
        auto call = std::make_shared<SelfHeldCall>();
        watch = call;
        // The stream is still running, so only the cancel can end it. The cancel comes from a
        // callback of the very object it sets free, which must last until that callback has
        // returned.
        call->onData = [](UrlConnection* c, const QByteArray&) { c->cancel(); };
        call->connection = UrlConnection::connectionWithRequest(request("/stream"), call.get(), call);
    }
    ASSERT_TRUE(test::waitUntil([&] { return watch.expired(); }));
}

// ---- Upload progress ----

TEST_F(UrlConnectionTest, UploadProgressReachesTheTotal)
{
    // 3145728 bytes; the route answers with the number it received, written as text.
    const QByteArray body(3 * 1024 * 1024, 'u');
    UrlRequest post = request("/upload");
    post.setHttpMethod("POST");
    post.setHttpBody(body);
    post.setValue("application/octet-stream", "Content-Type");
    Recorder r;
    auto connection = UrlConnection::connectionWithRequest(post, &r);
    ASSERT_TRUE(r.waitDone());
    ASSERT_TRUE(r.finished) << r.error.code;
    EXPECT_EQ(r.body, QByteArray::number(body.size()));
    ASSERT_FALSE(r.uploads.isEmpty());
    EXPECT_EQ(r.uploads.last(), (QPair<qint64, qint64>(body.size(), body.size())));
    // Each report must be larger than the one before, so neither a repeated value nor a step back
    // is passed on.
    for (int i = 1; i < r.uploads.size(); ++i)
        EXPECT_GT(r.uploads[i].first, r.uploads[i - 1].first);
    // All progress comes before the response.
    const auto firstResponse = std::find(r.events.begin(), r.events.end(), "response 200");
    // Looks only at the events from the response onwards; reaching the end means that no upload
    // report is among them.
    EXPECT_EQ(std::find(firstResponse, r.events.end(), "upload"), r.events.end());
}

// ---- Threads ----

TEST_F(UrlConnectionTest, ConnectionOnAWorkerThreadCallsBackOnThatThread)
{
    Recorder r;
    QThread* worker = QThread::create([&] {
        // Made and started on the worker, so its callbacks belong there. The route redirects
        // twice, so the following requests have to stay on that thread as well.
        auto connection = UrlConnection::connectionWithRequest(request("/chain/a"), &r);
        QEventLoop loop;
        while (!r.done())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    });
    worker->start();
    ASSERT_TRUE(worker->wait(5000));
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.body, "the final body");
    ASSERT_FALSE(r.threads.empty());
    // Checks each event, including the questions about redirects, not only the last one.
    for (QThread* t : r.threads)
        EXPECT_EQ(t, worker);
    delete worker;
}

TEST_F(UrlConnectionTest, EachThreadHasItsOwnManager)
{
    QNetworkAccessManager* mainManager = UrlConnection::networkManagerForCurrentThread();
    // The same pointer again: a thread keeps one manager, and asking does not make a new one.
    EXPECT_EQ(UrlConnection::networkManagerForCurrentThread(), mainManager);
    QNetworkAccessManager* workerManager = nullptr;
    QThread* worker = QThread::create([&] { workerManager = UrlConnection::networkManagerForCurrentThread(); });
    worker->start();
    ASSERT_TRUE(worker->wait(5000));
    EXPECT_NE(workerManager, nullptr);
    // Only the addresses are compared. The worker has ended by now, so the pointer must not be
    // used to reach its manager.
    EXPECT_NE(workerManager, mainManager);
    delete worker;
}

// A thread that only spins its event loop, as a thread serving the connections of other threads does.
class ServingThread {
public:
    // The thread's default run() is an event loop, so it needs no function of its own.
    ServingThread() { thread.start(); }
    ~ServingThread()
    {
        // The loop must be asked to end and be waited for, since destroying a QThread that is
        // still running aborts the program.
        thread.quit();
        thread.wait();
    }
    QThread thread;
};

TEST_F(UrlConnectionTest, ConnectionsStartedOnAnotherThreadShareItsManagerAndCallBackThere)
{
    // Declared first so that it goes last: the connections and recorders below are released while
    // their thread still runs.
    ServingThread serving;
    Recorder fromMain;
    Recorder fromWorker;
    std::atomic<QNetworkAccessManager*> mainSeen{nullptr};
    std::atomic<QNetworkAccessManager*> workerSeen{nullptr};
    // Asks from inside the callback, so the answer is the manager of the thread that delivers it.
    fromMain.onResponse = [&](UrlConnection*, const UrlResponse&) {
        mainSeen = UrlConnection::networkManagerForCurrentThread();
    };
    fromWorker.onResponse = [&](UrlConnection*, const UrlResponse&) {
        workerSeen = UrlConnection::networkManagerForCurrentThread();
    };
    auto first = std::make_shared<UrlConnection>(request("/chain/a"), &fromMain);
    // Building a connection does not start it. startOn() hands it to the serving thread, and from
    // then on its work and its callbacks take place there.
    first->startOn(&serving.thread);
    std::shared_ptr<UrlConnection> second;
    // The second connection is made and started on a third thread, which runs no event loop. The
    // handle lives outside the lambda, so the connection outlasts the thread.
    QThread* worker = QThread::create([&] {
        second = std::make_shared<UrlConnection>(request("/hello"), &fromWorker);
        second->startOn(&serving.thread);
    });
    worker->start();
    ASSERT_TRUE(worker->wait(5000)); // the starting thread may end: the connection does not need it
    delete worker;

    ASSERT_TRUE(fromMain.waitDone());
    ASSERT_TRUE(fromWorker.waitDone());
    EXPECT_TRUE(fromMain.finished);
    EXPECT_EQ(fromMain.body, "the final body");
    EXPECT_TRUE(fromWorker.finished);
    EXPECT_EQ(first->thread(), &serving.thread);
    for (const Recorder* r : {&fromMain, &fromWorker}) {
        ASSERT_FALSE(r->threads.empty());
        for (QThread* t : r->threads)
            EXPECT_EQ(t, &serving.thread);
    }
    ASSERT_NE(mainSeen.load(), nullptr);
    // Two connections started from different threads must meet the same manager, the serving
    // thread's. The next line makes sure that it is not the main thread's.
    EXPECT_EQ(mainSeen.load(), workerSeen.load());
    EXPECT_NE(mainSeen.load(), UrlConnection::networkManagerForCurrentThread());
}

TEST_F(UrlConnectionTest, CancelStopsAConnectionStartedOnAnotherThreadAndLetsGoOfItsOwner)
{
    ServingThread serving;
    // Cancelled while streaming, from the thread that started it.
    Recorder streaming;
    auto owner = std::make_shared<int>(1);
    std::weak_ptr<int> ownerWatch = owner;
    auto connection = std::make_shared<UrlConnection>(request("/stream"), &streaming);
    // Any shared pointer will do as the thing to keep alive. It is moved in, so the connection has
    // the only reference and the weak pointer shows when it lets go.
    connection->setKeepAlive(std::move(owner));
    connection->startOn(&serving.thread);
    ASSERT_TRUE(test::waitUntil([&] { return streaming.dataCalls >= 3; }));
    connection->cancel();
    // The connection lives on the serving thread, so the test waits for the owner to go and does
    // not expect it at once.
    ASSERT_TRUE(test::waitUntil([&] { return ownerWatch.expired(); }));
    const int callbacksAtCancel = streaming.callbacks;
    test::runEventsFor(200); // the server keeps streaming meanwhile
    EXPECT_EQ(streaming.callbacks, callbacksAtCancel);
    EXPECT_FALSE(streaming.done());

    // Cancelled before it was started: nothing is reported and nothing is held.
    Recorder never;
    auto second = std::make_shared<int>(2);
    std::weak_ptr<int> secondWatch = second;
    UrlConnection unstarted(request("/hello"), &never);
    unstarted.setKeepAlive(std::move(second));
    // The cancel has to be remembered: the startOn() that follows must send nothing and must not
    // hold on to the owner.
    unstarted.cancel();
    unstarted.startOn(&serving.thread);
    // Checked without running any events, so the owner must already be gone when startOn()
    // returns.
    EXPECT_TRUE(secondWatch.expired());
    test::runEventsFor(100);
    EXPECT_EQ(never.callbacks, 0);
}

// ---- Synchronous form ----

TEST_F(UrlConnectionTest, SynchronousRequestReturnsFinalBodyAndResponse)
{
    UrlResponse response;
    UrlError error;
    // No delegate is involved; redirects are followed, and the response filled in is the last one
    // of the chain.
    const QByteArray body = UrlConnection::sendSynchronousRequest(request("/chain/a"), &response, &error);
    EXPECT_EQ(body, "the final body");
    EXPECT_EQ(response.statusCode(), 200);
    EXPECT_EQ(response.url(), server.url("/chain/c"));
    EXPECT_FALSE(error.isError());

    // The same two objects are passed again. The call has to put the time-out into an error that
    // was clear before, and return an empty body.
    const QByteArray failed = UrlConnection::sendSynchronousRequest(request("/stall", 0.2), &response, &error);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(error.code, UrlError::TimedOut);
}

// ---- Cookies through connections ----

TEST_F(UrlConnectionTest, CookiesSetByServerAreSentBackAndSurviveARestart)
{
    Recorder set;
    auto first = UrlConnection::connectionWithRequest(request("/cookies/set"), &set);
    ASSERT_TRUE(set.waitDone());

    Recorder echo;
    auto second = UrlConnection::connectionWithRequest(request("/cookies/echo"), &echo);
    ASSERT_TRUE(echo.waitDone());
    // Looks for each cookie separately, since their order in the header does not matter here.
    EXPECT_TRUE(echo.body.contains("session_id=abc")) << echo.body.toStdString();
    EXPECT_TRUE(echo.body.contains("remember=xyz")) << echo.body.toStdString();

    // A fresh jar on the same file is what the next launch sees: the persistent cookie, not the session one.
    const QString file = CookieJar::shared()->filePath();
    // Reads the file with a new jar on each try and allows two seconds, because the jar may write
    // it somewhat later than the cookie arrives. The comparison is exact: the session cookie must
    // not be there.
    EXPECT_TRUE(test::waitUntil([&] { return CookieJar(file).cookieHeaderForUrl(server.url("/")) == "remember=xyz"; },
                                2000));

    // Deleting the site's cookies: nothing is sent any more, and nothing survives a restart.
    EXPECT_EQ(CookieJar::shared()->deleteCookiesForUrl(server.url("/")), 2);
    Recorder after;
    auto third = UrlConnection::connectionWithRequest(request("/cookies/echo"), &after);
    ASSERT_TRUE(after.waitDone());
    EXPECT_EQ(after.body, "");
    EXPECT_TRUE(test::waitUntil([&] { return CookieJar(file).allCookies().isEmpty(); }, 2000));
}

TEST_F(UrlConnectionTest, RequestCanOptOutOfCookies)
{
    // Put into the jar directly and valid for the whole server, so an ordinary request to this
    // route would send it. The empty echo below shows that the opt-out held it back.
    CookieJar::shared()->setCookiesFromHeader("kept=1; Path=/", server.url("/"));
    UrlRequest plain = request("/cookies/echo");
    plain.setHttpShouldHandleCookies(false);
    Recorder r;
    auto connection = UrlConnection::connectionWithRequest(plain, &r);
    ASSERT_TRUE(r.waitDone());
    EXPECT_EQ(r.body, "");
}

// ---- TLS ----

class UrlConnectionTlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nettest::addTestRoutes(server);
        ASSERT_TRUE(server.start());
    }
    // The configuration belongs to the whole process. Without this, the certificate added by one
    // test would still count in the next, and the test that expects a failure could pass or fail
    // depending on the order.
    void TearDown() override { QSslConfiguration::setDefaultConfiguration(original); }

    test::LoopbackServer server{test::LoopbackServer::Tls::On};
    // Read when the fixture is built, before a test body can change it.
    QSslConfiguration original = QSslConfiguration::defaultConfiguration();
};

TEST_F(UrlConnectionTlsTest, HttpsWorksWithATrustedCertificate)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The loopback server's certificate was issued by no known authority, so it is added to the
    // list of authorities. The new default must be in place before the connection is made.
    config.addCaCertificates(QSslCertificate::fromData(test::LoopbackServer::certificatePem()));
    QSslConfiguration::setDefaultConfiguration(config);

    Recorder r;
    auto connection = UrlConnection::connectionWithRequest(UrlRequest(server.url("/chain/a"), 5), &r);
    ASSERT_TRUE(r.waitDone());
    EXPECT_TRUE(r.finished) << r.error.code;
    EXPECT_EQ(r.body, "the final body");
    // The redirects in the chain must stay on HTTPS, up to the last response.
    EXPECT_EQ(r.responses.last().url().scheme(), "https");
}

TEST_F(UrlConnectionTlsTest, UntrustedCertificateFailsSecurely)
{
    Recorder r;
    auto connection = UrlConnection::connectionWithRequest(UrlRequest(server.url("/hello"), 5), &r);
    ASSERT_TRUE(r.waitDone());
    // Here the certificate is not added, so the handshake fails. The failure is the only event: no
    // response and no part of the body reaches the delegate.
    EXPECT_EQ(r.milestones(), (Events{"fail -1200"}));
}

} // namespace
