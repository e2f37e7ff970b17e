// The sharers' HTTP request against a loopback server: what is sent, what counts as success, and that the log
// holds the method and the host, never the body or the header fields.
#include "SharingFixtures.h"

#include "support/servers/LoopbackServer.h"
#include "sharing/core/RLYRequest.h"

#include <mutex>

namespace sharing_test {
namespace {

// Runs requests against a local HTTP server whose handlers note the method, body and Authorization
// field of what reaches them, so a test can compare both ends of an exchange. A test builds a
// request with a callback that sets a flag, waits for that flag, then reads the request's outcome
// and the notes. The handlers run on the server's threads, so the notes are written and read under
// one mutex.
class SharerRequest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.server().Post("/created", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.status = 201;
            // The two escaped bytes are é in UTF-8 and the content type names no charset, so the
            // expected "café" also shows how the answer is decoded.
            res.set_content("caf\xc3\xa9", "text/plain");
        });
        server.server().Get("/created", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.status = 201;
            res.set_content("got", "text/plain");
        });
        // 204 is in the 2xx range yet has to count as a failure, unlike the 201 of the other
        // routes.
        server.server().Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        ASSERT_TRUE(server.start());
    }
    void record(const httplib::Request& req)
    {
        std::lock_guard lock(mutex);
        methods << QString::fromStdString(req.method);
        bodies << QByteArray::fromStdString(req.body);
        authorizations << QString::fromStdString(req.get_header_value("Authorization"));
    }
    Url url(const char* path) { return *Url::parse(server.url(QString::fromLatin1(path)).toString()); }

    // Runs one request to its end; the finish callback's success and result.
    std::pair<bool, QString> run(const std::shared_ptr<RLYRequest>& request, bool& finished)
    {
        // The flag must be the one the request's own callback sets. If it never is, the wait
        // records a failure and the values are still read.
        request->start();
        EXPECT_TRUE(test::waitUntil([&] { return finished; }));
        return {request->success(), request->getResult()};
    }

    test::LoopbackServer server;
    std::mutex mutex;
    QStringList methods;
    QList<QByteArray> bodies;
    QStringList authorizations;
};

TEST_F(SharerRequest, PostsTheFormAndLogsOnlyMethodAndHost)
{
    LogRecorder log;
    bool finished = false;
    int calls = 0;
    auto request = RLYRequest::make(url("/created"), QStringLiteral("user=ann&password=s3cret&note=d\u00e9j\u00e0"),
                                    [&](RLYRequest&) { finished = true, ++calls; }, QStringLiteral("POST"), false);
    // The false passed to make leaves the request unstarted, so the header fields can still be
    // added before run() starts it.
    request->setHeaderFields({{"Authorization", "Bearer tok3n"}});
    const auto [success, result] = run(request, finished);
    EXPECT_TRUE(success) << "201 counts as success";
    EXPECT_EQ(result, QStringLiteral("caf\u00e9"));
    EXPECT_EQ(calls, 1);
    // Held to the end of the test, since the lists belong to the handlers' threads as well.
    std::lock_guard lock(mutex);
    EXPECT_EQ(methods, QStringList{"POST"});
    EXPECT_EQ(bodies.value(0), QStringLiteral("user=ann&password=s3cret&note=d\u00e9j\u00e0").toUtf8());
    EXPECT_EQ(authorizations, QStringList{"Bearer tok3n"});
    EXPECT_TRUE(log.contains(QStringLiteral("Start RLYRequest: POST 127.0.0.1")));
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("tok3n"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("/created"))) << line.toStdString();
    }
}

TEST_F(SharerRequest, WithoutABodyItIsAGet)
{
    bool finished = false;
    // POST is asked for, but the null body decides: the server must see GET.
    auto request = RLYRequest::make(url("/created"), QString(), [&](RLYRequest&) { finished = true; },
                                    QStringLiteral("POST"), false);
    EXPECT_TRUE(run(request, finished).first);
    std::lock_guard lock(mutex);
    EXPECT_EQ(methods, QStringList{"GET"});
}

TEST_F(SharerRequest, OtherStatusesAreFailures)
{
    bool finished = false;
    auto request = RLYRequest::make(url("/empty"), QString(), [&](RLYRequest&) { finished = true; }, QString(), false);
    EXPECT_FALSE(run(request, finished).first);
    EXPECT_EQ(request->response().statusCode(), 204);

    bool refused = false;
    server.stop();
    // The true makes the request start without a call to start(). With the server stopped no
    // answer arrives, so the status code stays 0.
    auto gone = RLYRequest::make(url("/created"), QString(), [&](RLYRequest&) { refused = true; }, QString(), true);
    ASSERT_TRUE(test::waitUntil([&] { return refused; }));
    EXPECT_FALSE(gone->success());
    EXPECT_EQ(gone->response().statusCode(), 0);
}

} // namespace
} // namespace sharing_test
