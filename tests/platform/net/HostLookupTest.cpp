// The name lookups of URL connections, with a stand-in resolver that counts what it is asked and answers only
// when the test lets it: connections asking for one name at once share one lookup, on whatever thread they
// run; answers are remembered until the network changes; reserved and literal names are never asked.
#include "NetTestSupport.h"

#include "platform/foundation/Reachability.h"
#include "platform/net/HostLookup.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QSet>

#include <algorithm>

#include <condition_variable>
#include <memory>
#include <mutex>

using nettest::Recorder;

namespace {

// Answers "found" for the names it knows, once the test opens its gate; counts the lookups of each name.
class StandInResolver {
public:
    explicit StandInResolver(QSet<QString> known) : known_(std::move(known))
    {
        HostLookup::setResolverForTesting([this](const QString& host) { return resolve(host); });
    }
    ~StandInResolver()
    {
        open();
        HostLookup::setResolverForTesting(nullptr);
    }
    void close()
    {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    int lookups(const QString& host)
    {
        std::lock_guard lock(mutex_);
        return calls_.value(host);
    }

private:
    bool resolve(const QString& host)
    {
        std::unique_lock lock(mutex_);
        ++calls_[host];
        changed_.wait(lock, [this] { return open_; });
        return known_.contains(host);
    }

    QSet<QString> known_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    QHash<QString, int> calls_;
};

struct LookupCase {
    const char* name;
    const char* host;
    bool resolverKnowsIt;
    int expectedLookups;
    int expectedCode; // 0: the request reaches the server
};

void PrintTo(const LookupCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostLookupTest : public ::testing::TestWithParam<LookupCase> {
protected:
    void SetUp() override
    {
        nettest::addTestRoutes(server);
        ASSERT_TRUE(server.start());
    }
    test::LoopbackServer server;
};

// Four connections on the main thread and two on a worker thread ask for one name while the resolver is still
// thinking: each ends as the answer says, each on its own thread.
TEST_P(HostLookupTest, ConnectionsAskingAtOnceShareOneLookup)
{
    const LookupCase& c = GetParam();
    const QString host = QString::fromLatin1(c.host);
    StandInResolver resolver(c.resolverKnowsIt ? QSet<QString>{host} : QSet<QString>{});
    resolver.close();
    QUrl url = server.url("/hello");
    url.setHost(host);

    std::vector<std::unique_ptr<Recorder>> onMain;
    std::vector<std::shared_ptr<UrlConnection>> connections;
    for (int i = 0; i < 4; ++i) {
        onMain.push_back(std::make_unique<Recorder>());
        connections.push_back(UrlConnection::connectionWithRequest(UrlRequest(url, 10), onMain.back().get()));
    }
    Recorder first, second;
    std::atomic<bool> asked{false};
    QThread* worker = QThread::create([&] {
        auto a = UrlConnection::connectionWithRequest(UrlRequest(url, 10), &first);
        auto b = UrlConnection::connectionWithRequest(UrlRequest(url, 10), &second);
        asked = true;
        QEventLoop loop;
        while (!first.done() || !second.done())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    });
    worker->start();
    ASSERT_TRUE(test::waitUntil([&] { return asked.load(); }));
    resolver.open();

    ASSERT_TRUE(worker->wait(10000));
    delete worker;
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(onMain.begin(), onMain.end(), [](const auto& r) { return r->done(); });
    }));
    const std::string expected = c.expectedCode ? "fail " + std::to_string(c.expectedCode) : "finish";
    for (Recorder* r : {onMain[0].get(), onMain[1].get(), onMain[2].get(), onMain[3].get(), &first, &second}) {
        ASSERT_FALSE(r->milestones().empty());
        EXPECT_EQ(r->milestones().back(), expected);
    }
    for (QThread* t : first.threads)
        EXPECT_NE(t, QThread::currentThread());
    EXPECT_EQ(resolver.lookups(host), c.expectedLookups);
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostLookupTest,
    ::testing::Values(LookupCase{"NameThatCannotBeFound", "gone.example.test", false, 1, UrlError::CannotFindHost},
                      LookupCase{"NameThatIsFound", "localhost", true, 1, 0},
                      LookupCase{"ReservedInvalidName", "cdn.site.invalid", false, 0, UrlError::CannotFindHost},
                      LookupCase{"LiteralAddress", "127.0.0.1", false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class HostLookupMemoryTest : public ::testing::Test {
protected:
    void TearDown() override { Reachability::reachabilityForInternetConnection()->clearStatusForTesting(); }

    static std::string end(const QString& url)
    {
        Recorder r;
        auto connection = UrlConnection::connectionWithRequest(UrlRequest(QUrl(url), 10), &r);
        if (!r.waitDone())
            return "no end";
        return r.milestones().back();
    }
};

// A name that was not found is not asked for again by the next connections, until the network changes.
TEST_F(HostLookupMemoryTest, AnAnswerIsRememberedUntilTheNetworkChanges)
{
    StandInResolver resolver({});
    EXPECT_EQ(end("http://gone.example.test/a"), "fail -1003");
    EXPECT_EQ(end("https://gone.example.test/b"), "fail -1003");
    EXPECT_EQ(resolver.lookups("gone.example.test"), 1);

    Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);
    EXPECT_EQ(end("http://gone.example.test/c"), "fail -1003");
    EXPECT_EQ(resolver.lookups("gone.example.test"), 2);
}

// A connection cancelled while its name is being looked up hears nothing of the answer.
TEST_F(HostLookupMemoryTest, ACancelledConnectionHearsNothingOfItsLookup)
{
    StandInResolver resolver({});
    resolver.close();
    Recorder cancelled, kept;
    auto a = UrlConnection::connectionWithRequest(UrlRequest(QUrl("http://slow.example.test/a"), 10), &cancelled);
    auto b = UrlConnection::connectionWithRequest(UrlRequest(QUrl("http://slow.example.test/b"), 10), &kept);
    a->cancel();
    resolver.open();
    ASSERT_TRUE(kept.waitDone());
    a.reset(); // the task goes too: a late answer finds nobody
    test::runEventsFor(50);
    EXPECT_EQ(cancelled.callbacks.load(), 0);
    EXPECT_EQ(kept.milestones(), (std::vector<std::string>{"fail -1003"}));
}

} // namespace
