// Plain-http GETs and HEADs go over the connection's own HTTP/1.1 transport. These tests talk to a server that
// writes raw bytes, so that every framing, every broken answer and every way a kept connection ends can be
// shown, and look at what reached the server and on how many connections.
#include "NetTestSupport.h"

#include "platform/net/CookieJar.h"
#include "platform/net/HttpExchange.h"

#include <gtest/gtest.h>

#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using nettest::Recorder;
using Events = std::vector<std::string>;

namespace {

void sendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += size_t(n);
    }
}

// A loopback server that reads each request's head and lets the test write the answer, byte for byte. The
// answer returns whether the connection stays open for another request.
class RawServer {
public:
    using Answer = std::function<bool(int fd, const std::string& request)>;

    explicit RawServer(Answer answer)
        : answer_(std::move(answer))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener_, 64);
        socklen_t length = sizeof(address);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~RawServer()
    {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        {
            std::lock_guard lock(mutex_);
            for (int fd : open_)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& handler : handlers_)
            handler.join();
    }

    QUrl url(const QString& pathAndQuery) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(pathAndQuery));
    }

    int connections() const { return connections_; }
    std::vector<std::string> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void acceptLoop()
    {
        for (;;) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0 || stopping_) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            ++connections_;
            {
                std::lock_guard lock(mutex_);
                open_.push_back(fd);
            }
            handlers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd)
    {
        std::string pending;
        for (;;) {
            size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                char chunk[4096];
                const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
                if (n <= 0) {
                    closeConnection(fd);
                    return;
                }
                pending.append(chunk, size_t(n));
            }
            const std::string request = pending.substr(0, end + 4);
            pending.erase(0, end + 4);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            if (!answer_(fd, request)) {
                closeConnection(fd);
                return;
            }
        }
    }

    void closeConnection(int fd)
    {
        {
            std::lock_guard lock(mutex_);
            open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
        }
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }

    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::string> requests_;
    std::thread acceptor_;
    std::vector<std::thread> handlers_;
};

// `text` compressed: "gzip", "zlib" or "raw" deflate.
std::string compressed(const std::string& text, const std::string& format)
{
    z_stream stream{};
    const int bits = format == "gzip" ? 15 + 16 : format == "raw" ? -15 : 15;
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, uLong(text.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string withLength(const std::string& head, const std::string& body)
{
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sends a GET (or the given method) and waits for its end.
void fetch(Recorder& r, const QUrl& url, const QString& method = QStringLiteral("GET"))
{
    UrlRequest request(url, 5);
    request.setHttpMethod(method);
    auto connection = UrlConnection::connectionWithRequest(request, &r);
    ASSERT_TRUE(r.waitDone());
}

// ---- What the server answers ----

struct AnswerCase {
    const char* name;
    std::string answer;         // written as it stands; the connection is closed after it
    Events milestones;          // what the delegate hears
    std::string body;           // the body it gets
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, IsReadAsItsFramingSays)
{
    const AnswerCase& c = GetParam();
    RawServer server([&](int fd, const std::string&) {
        sendAll(fd, c.answer);
        return false;
    });
    Recorder r;
    fetch(r, server.url("/page"));
    EXPECT_EQ(r.milestones(), c.milestones);
    EXPECT_EQ(r.body.toStdString(), c.body);
}

// A body of one-byte chunks: its chunk lines together are longer than a header may be.
std::string manyChunks(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "1\r\nx\r\n";
    return out;
}

std::string manyTrailerFields(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "X-Trailer-" + std::to_string(i) + ": value\r\n";
    return out;
}

const std::string kText = std::string(2000, 'a') + " the body of a page " + std::string(2000, 'z');

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTest,
    ::testing::Values(
        AnswerCase{"Chunked",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;name=value\r\n world\r\n0\r\n"
                   "Trailing: field\r\n\r\n",
                   {"response 200", "finish"},
                   "hello world"},
        AnswerCase{"UntilClose", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nall of it", {"response 200", "finish"},
                   "all of it"},
        AnswerCase{"InterimAnswerPassedOver",
                   "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
                   {"response 200", "finish"},
                   "ok"},
        AnswerCase{"FoldedFieldAndStrayLine", "HTTP/1.1 200 OK\r\nX-Long: one\r\n two\r\nnot a field\r\nContent-Length: 2\r\n\r\nok",
                   {"response 200", "finish"}, "ok"},
        AnswerCase{"SameLengthTwice", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nok", {"response 200", "finish"}, "ok"},
        AnswerCase{"NoContent", "HTTP/1.1 204 No Content\r\n\r\n", {"response 204", "finish"}, ""},
        AnswerCase{"Gzip", withLength("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n", compressed(kText, "gzip")),
                   {"response 200", "finish"}, kText},
        AnswerCase{"ZlibDeflate", withLength("HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\n", compressed(kText, "zlib")),
                   {"response 200", "finish"}, kText},
        AnswerCase{"RawDeflate", withLength("HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\n", compressed(kText, "raw")),
                   {"response 200", "finish"}, kText},
        AnswerCase{"NotHttp", "SSH-2.0-OpenSSH_9.2\r\n\r\n", {"fail -1011"}, ""},
        AnswerCase{"HeaderBeyondTheLimit",
                   "HTTP/1.1 200 OK\r\nX-Huge: " + std::string(HttpExchange::kMaximumHeaderBytes, 'x') + "\r\n\r\n",
                   {"fail -1011"}, ""},
        AnswerCase{"TwoLengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", {"fail -1011"}, ""},
        AnswerCase{"LengthNotANumber", "HTTP/1.1 200 OK\r\nContent-Length: -2\r\n\r\nab", {"fail -1011"}, ""},
        AnswerCase{"ProtocolSwitchNotAskedFor", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n", {"fail -1011"}, ""},
        AnswerCase{"ChunkSizeNotHex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",
                   {"response 200", "fail -1011"}, ""},
        AnswerCase{"ChunkWithoutItsEnd", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokX\r\n0\r\n\r\n",
                   {"response 200", "fail -1011"}, "ok"},
        AnswerCase{"ManySmallChunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + manyChunks(40000) + "0\r\n\r\n",
                   {"response 200", "finish"}, std::string(40000, 'x')},
        AnswerCase{"TrailerBeyondTheLimit",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n" + manyTrailerFields(20000) + "\r\n",
                   {"response 200", "fail -1011"}, "ok"},
        AnswerCase{"CutShortOfItsLength", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
                   {"response 200", "fail -1005"}, "abc"},
        AnswerCase{"CutShortOfItsChunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",
                   {"response 200", "fail -1005"}, "hel"},
        AnswerCase{"CorruptGzip", withLength("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n", "\x1f\x8b this is not gzip"),
                   {"response 200", "fail -1011"}, ""},
        AnswerCase{"ClosedWithoutAWord", "", {"fail -1005"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An inflated body reports no length (the one sent counts compressed bytes), and comes in pieces of a bounded
// size however small the compressed body is; a receiver that stops at the first piece hears nothing more.
TEST(HttpExchangeTest, InflatedBodyComesInBoundedPiecesWithoutTheWireLength)
{
    const std::string big(8 * 1024 * 1024, 'x');
    RawServer server([&](int fd, const std::string&) {
        sendAll(fd, withLength("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n", compressed(big, "gzip")));
        return false;
    });
    Recorder r;
    int pieces = 0;
    qsizetype largest = 0;
    r.onData = [&](UrlConnection* connection, const QByteArray& data) {
        largest = std::max(largest, data.size());
        if (++pieces == 3)
            connection->cancel();
    };
    UrlRequest request(server.url("/big"), 5);
    auto connection = UrlConnection::connectionWithRequest(request, &r);
    ASSERT_TRUE(test::waitUntil([&] { return pieces >= 3; }));
    test::runEventsFor(50);
    EXPECT_EQ(pieces, 3);
    EXPECT_LE(largest, 64 * 1024);
    ASSERT_EQ(r.responses.size(), 1);
    EXPECT_FALSE(r.responses[0].hasHeaderField(QStringLiteral("Content-Length")));
    EXPECT_FALSE(r.done());
}

// ---- What reaches the server ----

TEST(HttpExchangeTest, TheRequestCarriesItsTargetHostAndCookiesAndNoInjectedField)
{
    CookieJar::shared()->deleteAllCookies();
    RawServer server([](int fd, const std::string&) {
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        return false;
    });
    ASSERT_TRUE(CookieJar::shared()->setCookiesFromHeader("session=abc; Path=/", server.url("/")));

    UrlRequest request(server.url(QStringLiteral("/a%20b/page?q=1&r=%C3%A9#part")), 5);
    request.setValue(QStringLiteral("text/html"), QStringLiteral("Accept"));
    request.setValue(QStringLiteral("x\r\nInjected: yes"), QStringLiteral("X-Note"));
    // A length no port number can hold, so only the caller's field could put it in the request.
    request.setValue(QStringLiteral("987654321"), QStringLiteral("Content-Length"));
    Recorder r;
    auto connection = UrlConnection::connectionWithRequest(request, &r);
    ASSERT_TRUE(r.waitDone());
    CookieJar::shared()->deleteAllCookies();

    ASSERT_EQ(server.requests().size(), 1u);
    const std::string sent = server.requests()[0];
    EXPECT_EQ(sent.rfind("GET /a%20b/page?q=1&r=%C3%A9 HTTP/1.1\r\n", 0), 0u) << sent;
    EXPECT_NE(sent.find("\r\nHost: 127.0.0.1:" + std::to_string(server.url("/").port()) + "\r\n"), std::string::npos);
    EXPECT_NE(sent.find("\r\nAccept: text/html\r\n"), std::string::npos);
    EXPECT_NE(sent.find("\r\nAccept-Encoding: gzip, deflate\r\n"), std::string::npos);
    EXPECT_NE(sent.find("\r\nCookie: session=abc\r\n"), std::string::npos);
    EXPECT_EQ(sent.find("Injected"), std::string::npos);
    EXPECT_EQ(sent.find("987654321"), std::string::npos) << sent;
}

TEST(HttpExchangeTest, CookiesAnAnswerSetsAreKept)
{
    CookieJar::shared()->deleteAllCookies();
    RawServer server([](int fd, const std::string&) {
        sendAll(fd, "HTTP/1.1 200 OK\r\nSet-Cookie: token=xyz; Path=/\r\nContent-Length: 0\r\n\r\n");
        return false;
    });
    Recorder r;
    fetch(r, server.url("/login"));
    EXPECT_EQ(CookieJar::shared()->cookieHeaderForUrl(server.url("/other")), QStringLiteral("token=xyz"));
    CookieJar::shared()->deleteAllCookies();
}

// ---- Connections kept and reused ----

struct ReuseCase {
    const char* name;
    const char* answer;  // the answer to every request
    bool serverKeepsIt;  // whether the server reads a next request on the connection
    int connections;     // for three requests one after another
};

void PrintTo(const ReuseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReuseTest : public ::testing::TestWithParam<ReuseCase> {};

TEST_P(ReuseTest, AConnectionIsKeptOnlyWhenBothSidesMayKeepIt)
{
    const ReuseCase& c = GetParam();
    RawServer server([&](int fd, const std::string&) {
        sendAll(fd, c.answer);
        return c.serverKeepsIt;
    });
    for (int i = 0; i < 3; ++i) {
        Recorder r;
        fetch(r, server.url(QStringLiteral("/file-%1").arg(i)));
        EXPECT_EQ(r.milestones(), (Events{"response 200", "finish"})) << i;
        EXPECT_EQ(r.body, "ok") << i;
        test::runEventsFor(20); // the server's close, when it closes, is seen
    }
    EXPECT_EQ(server.connections(), c.connections);
}

INSTANTIATE_TEST_SUITE_P(
    Reuse, ReuseTest,
    ::testing::Values(
        ReuseCase{"KeptByDefault", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true, 1},
        ReuseCase{"KeptAfterChunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", true, 1},
        ReuseCase{"ServerSaysClose", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", false, 3},
        ReuseCase{"OldServerWithoutKeepAlive", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false, 3},
        ReuseCase{"OldServerWithKeepAlive", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok", true, 1},
        // The server closes without saying so: the next request finds it closed and goes on a new one.
        ReuseCase{"ClosedQuietlyByTheServer", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A kept connection the server closed just as the next request went out on it (the close not yet seen): the
// request goes once more on a new connection, and the caller sees only its answer.
TEST(HttpExchangeTest, ARequestLostOnAClosedKeptConnectionIsSentAgain)
{
    std::atomic<int> answered{0};
    RawServer server([&](int fd, const std::string&) {
        if (answered++ == 1)
            return false; // the second request on the first connection: closed unanswered
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        return true;
    });
    for (int i = 0; i < 2; ++i) {
        Recorder r;
        fetch(r, server.url(QStringLiteral("/file-%1").arg(i)));
        EXPECT_EQ(r.milestones(), (Events{"response 200", "finish"})) << i;
    }
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(server.requests().size(), 3u);
}

// Many requests at once to one host: never more than the limit of connections open together, and every request
// answered (those beyond the limit wait their turn).
TEST(HttpExchangeTest, AHostGetsAtMostTheLimitOfConnectionsAtOnce)
{
    std::atomic<int> answering{0};
    std::atomic<int> mostAtOnce{0};
    RawServer server([&](int fd, const std::string&) {
        const int now = ++answering;
        int most = mostAtOnce;
        while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        --answering; // before the answer: the client can only start another request once it has this one
        sendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok");
        return false;
    });
    std::vector<std::unique_ptr<Recorder>> recorders;
    std::vector<std::shared_ptr<UrlConnection>> connections;
    for (int i = 0; i < 15; ++i) {
        recorders.push_back(std::make_unique<Recorder>());
        connections.push_back(UrlConnection::connectionWithRequest(
            UrlRequest(server.url(QStringLiteral("/asset-%1").arg(i)), 10), recorders.back().get()));
    }
    ASSERT_TRUE(test::waitUntil(
        [&] { return std::all_of(recorders.begin(), recorders.end(), [](const auto& r) { return r->done(); }); }, 10000));
    for (const auto& r : recorders)
        EXPECT_EQ(r->milestones(), (Events{"response 200", "finish"}));
    EXPECT_EQ(server.connections(), 15);
    EXPECT_EQ(mostAtOnce.load(), HttpExchange::kConnectionsPerHost);
}

// A HEAD's answer has no body whatever its length says; the connection carries the next request.
TEST(HttpExchangeTest, AHeadAnswerHasNoBodyAndKeepsTheConnection)
{
    RawServer server([](int fd, const std::string& request) {
        if (request.rfind("HEAD ", 0) == 0)
            sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        else
            sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        return true;
    });
    Recorder head;
    fetch(head, server.url("/file"), QStringLiteral("HEAD"));
    EXPECT_EQ(head.milestones(), (Events{"response 200", "finish"}));
    EXPECT_TRUE(head.body.isEmpty());
    Recorder get;
    fetch(get, server.url("/file"));
    EXPECT_EQ(get.body, "ok");
    EXPECT_EQ(server.connections(), 1);
}

// A cancelled request's connection, in the middle of its answer, is closed and never handed to the next.
TEST(HttpExchangeTest, AConnectionLeftMidAnswerIsNotReused)
{
    RawServer server([](int fd, const std::string& request) {
        if (request.find("/slow") != std::string::npos) {
            sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst part");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            sendAll(fd, std::string(90, 'x'));
            return true;
        }
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        return true;
    });
    Recorder slow;
    slow.onData = [](UrlConnection* connection, const QByteArray&) { connection->cancel(); };
    auto first = UrlConnection::connectionWithRequest(UrlRequest(server.url("/slow"), 5), &slow);
    ASSERT_TRUE(test::waitUntil([&] { return slow.dataCalls.load() > 0; }));
    first.reset();
    test::runEventsFor(150);
    Recorder next;
    fetch(next, server.url("/next"));
    EXPECT_EQ(next.milestones(), (Events{"response 200", "finish"}));
    EXPECT_EQ(next.body, "ok");
    EXPECT_EQ(server.connections(), 2);
}

// A thread that ends while one of its exchanges is in the middle of an answer takes its connections down without
// telling that exchange anything, and the exchange can still be deleted afterwards.
TEST(HttpExchangeTest, AThreadEndingMidAnswerClosesItsConnectionsQuietly)
{
    RawServer server([](int fd, const std::string&) {
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst part");
        return true; // the rest never comes
    });
    std::atomic<int> heads{0};
    std::atomic<int> ends{0};
    QThread thread;
    QObject onThread;
    onThread.moveToThread(&thread);
    thread.start();
    HttpExchange* exchange = nullptr;
    QMetaObject::invokeMethod(&onThread, [&] {
        HttpExchange::Receiver receiver;
        receiver.head = [&](int, const UrlResponse::HeaderList&) { ++heads; };
        receiver.body = [](const QByteArray&) {};
        receiver.end = [&](int) { ++ends; };
        receiver.progress = [] {};
        exchange = new HttpExchange(UrlRequest(server.url("/held"), 5), receiver);
        exchange->start();
        // After the thread's connections are gone, as an owner deleted at the thread's end would be.
        QObject::connect(&thread, &QThread::finished, exchange, [exchange] { delete exchange; }, Qt::DirectConnection);
    });
    ASSERT_TRUE(test::waitUntil([&] { return heads.load() == 1; }));
    thread.quit();
    ASSERT_TRUE(thread.wait(5000));
    EXPECT_EQ(ends.load(), 0);
}

} // namespace
