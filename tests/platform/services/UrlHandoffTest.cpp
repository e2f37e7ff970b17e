// What another start of the program sends is outside input: only well-formed URL lines get through.
#include "platform/services/UrlHandoff.h"

#include "support/Wait.h"

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs both ends of the hand-over between two starts of the program inside one process: a listener
// on a local socket and a sender that writes JSON lines to it. Parsing is checked alone first, and
// the later tests go through a real socket. Each of those puts its socket path in its own
// temporary directory, so no test meets another's listener. The callbacks only append to a list or
// raise a counter, and they run while events are processed, which is why a test waits before it
// reads them.
TEST(UrlHandoffTest, OnlyWellFormedUrlLinesGetThrough)
{
    // Each bad line breaks one rule: no JSON, a number as the URL, an array instead of an object,
    // no scheme, a space in the host, an empty line. The good lines stand first and last, so a bad
    // line must not end the parsing, and the last line must count without a closing newline.
    const QByteArray message = "{\"url\":\"stowly://add?url=http%3A%2F%2Fa\",\"source\":\"browser\"}\n"
                               "not json at all\n"
                               "{\"url\":42}\n"
                               "[\"stowly://x\"]\n"
                               "{\"url\":\"no scheme\"}\n"
                               "{\"url\":\"http://exa mple.com\"}\n"
                               "\n"
                               "{\"url\":\"stowly-oauth-v1://authorize?request_token=t\"}";
    const auto parsed = UrlHandoff::parseMessage(message);
    ASSERT_EQ(parsed.size(), 2);
    EXPECT_EQ(parsed[0].first, QUrl("stowly://add?url=http%3A%2F%2Fa"));
    EXPECT_EQ(parsed[0].second, "browser");
    EXPECT_EQ(parsed[1].first, QUrl("stowly-oauth-v1://authorize?request_token=t"));
    EXPECT_TRUE(parsed[1].second.isEmpty());
}

TEST(UrlHandoffTest, AnOverlongMessageIsDroppedWhole)
{
    QTemporaryDir dir;
    const QString name = dir.path() + "/handoff.socket";
    UrlHandoff handoff;
    QList<QUrl> got;
    ASSERT_TRUE(handoff.listen(name, [&](const QUrl& url, const QString&) { got.append(url); }));
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(3000));
    // A valid line stands before and after 71680 filler bytes. If lines were delivered as they
    // came in, "first" would get through before the limit was noticed.
    QByteArray big = "{\"url\":\"stowly://first\"}\n" + QByteArray(70 * 1024, 'x') + "\n{\"url\":\"stowly://last\"}\n";
    socket.write(big);
    socket.flush();
    // The test never closes its socket, so this state can only come from the listener's end.
    ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 10000));
    // Gives a late delivery time to show up; an empty list straight after the disconnect would
    // prove little.
    test::runEventsFor(100);
    EXPECT_TRUE(got.isEmpty());

    // The listener still serves the next start.
    ASSERT_TRUE(UrlHandoff::handToRunningInstance(name, {QUrl("stowly://next")}));
    ASSERT_TRUE(test::waitUntil([&] { return !got.isEmpty(); }));
    EXPECT_EQ(got, QList<QUrl>({QUrl("stowly://next")}));
}

TEST(UrlHandoffTest, AHandOverLongerThanTheListenerTakesIsRefusedToItsSender)
{
    QTemporaryDir dir;
    const QString name = dir.path() + "/handoff.socket";
    UrlHandoff handoff;
    QList<QUrl> got;
    int activations = 0;
    ASSERT_TRUE(handoff.listen(name, [&](const QUrl& url, const QString&) { got.append(url); }, [&] { ++activations; }));
    const QList<QUrl> urls{QUrl("stowly://first"), QUrl("stowly://add?url=" + QString(70 * 1024, 'x'))};
    // Guards the test itself: were the limit raised above this message, the refusal below would no
    // longer be tested.
    ASSERT_GT(UrlHandoff::message(urls).size(), UrlHandoff::kMaxMessageBytes);
    QString error;
    EXPECT_FALSE(UrlHandoff::handToRunningInstance(name, urls, {}, 3000, &error));
    EXPECT_TRUE(error.contains("too long")) << error.toStdString();

    // A hand-over that fits arrives, and brings the program to the front; one with nothing in it only does that.
    ASSERT_TRUE(UrlHandoff::handToRunningInstance(name, {QUrl("stowly://next")}));
    ASSERT_TRUE(test::waitUntil([&] { return !got.isEmpty(); }));
    EXPECT_EQ(got, QList<QUrl>({QUrl("stowly://next")}));
    // One, not two: the refused hand-over must not have brought the program forward either.
    EXPECT_EQ(activations, 1);
    ASSERT_TRUE(UrlHandoff::handToRunningInstance(name, {}));
    ASSERT_TRUE(test::waitUntil([&] { return activations == 2; }));
    EXPECT_EQ(got.size(), 1);
}

TEST(UrlHandoffTest, ASecondListenerIsRefusedAndNobodyListeningTakesNothing)
{
    QTemporaryDir dir;
    const QString name = dir.path() + "/handoff.socket";
    UrlHandoff first, second;
    ASSERT_TRUE(first.listen(name, {}));
    EXPECT_FALSE(second.listen(name, {}));
    EXPECT_FALSE(UrlHandoff::handToRunningInstance(dir.path() + "/nobody.socket", {QUrl("stowly://x")}, {}, 500));
}

} // namespace

namespace {

TEST(UrlHandoffTest, ASocketLeftByADeadInstanceIsReplaced)
{
    QTemporaryDir dir;
    const QString name = dir.path() + "/handoff.socket";
    {
        // A plain file stands for the socket of an instance that died.
        QFile stale(name);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    UrlHandoff handoff;
    QList<QUrl> got;
    // A leftover file at the path must not count as a live listener, which would make this call
    // fail as it does for a second listener.
    ASSERT_TRUE(handoff.listen(name, [&](const QUrl& url, const QString&) { got.append(url); }));
    ASSERT_TRUE(UrlHandoff::handToRunningInstance(name, {QUrl("stowly://after-crash")}));
    ASSERT_TRUE(test::waitUntil([&] { return !got.isEmpty(); }));
    EXPECT_EQ(got.first(), QUrl("stowly://after-crash"));
}

} // namespace
