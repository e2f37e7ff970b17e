// The built `devserver` program, started as `scripts/run` starts it (the demo and the outside services' fakes,
// a data folder of its own): every address its demo serves is fetched (the demo site's pages and pictures, the
// friends' avatars, the corpus, the fakes' listing and the pages they link to), and the program is still up at
// the end. The other tests run the server inside a test program, which is not where a console program's faults
// show.
#include <httplib.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

class DevServerProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(m_dir.filePath("stderr.txt"));
        m_process.start(QStringLiteral(STW_DEVSERVER), {"--demo", "--demo-services", "--slow-page-ms", "0", "--data-dir",
                                                        m_dir.filePath("server"), "--port", "0"});
        ASSERT_TRUE(m_process.waitForStarted(30000)) << m_process.errorString().toStdString();
        while (!m_process.canReadLine())
            ASSERT_TRUE(m_process.waitForReadyRead(60000)) << "the program printed no address: " << errorOutput();
        const QUrl base(QString::fromUtf8(m_process.readLine()).trimmed());
        ASSERT_EQ(base.host(), "127.0.0.1");
        m_port = base.port();
    }
    void TearDown() override
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(30000))
                m_process.kill();
        }
    }

    std::string errorOutput() const
    {
        QFile file(m_dir.filePath("stderr.txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().right(2000).toStdString() : std::string();
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// The server's own addresses a page links to: under the demo, the corpus and the fakes.
QStringList linksOf(const QString& page, const QString& from, int port)
{
    static const QRegularExpression attribute(QStringLiteral("(?:href|src)\\s*=\\s*[\"']([^\"'#]+)"));
    const QUrl origin(QStringLiteral("http://127.0.0.1:%1").arg(port));
    QStringList links;
    for (auto it = attribute.globalMatch(page); it.hasNext();) {
        const QUrl url = origin.resolved(QUrl(from)).resolved(QUrl(it.next().captured(1).replace(QLatin1String("&amp;"), QLatin1String("&"))));
        if (url.scheme() != QLatin1String("http") || url.host() != origin.host() || url.port() != port)
            continue;
        const QString path = url.path(QUrl::FullyEncoded) + (url.hasQuery() ? '?' + url.query(QUrl::FullyEncoded) : QString());
        if (path.startsWith(QLatin1String("/demo/")) || path.startsWith(QLatin1String("/corpus/"))
            || path.startsWith(QLatin1String("/svc/")))
            links << path;
    }
    return links;
}

TEST_F(DevServerProgram, ServesEveryDemoAddressAndStaysUp)
{
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(20, 0);
    QStringList queue{"/demo/", "/corpus/", "/svc/"};
    for (const char* friendName : {"sam", "robin", "kit"})
        queue << QStringLiteral("/demo/avatars/%1.png").arg(QLatin1String(friendName));
    QSet<QString> seen(queue.begin(), queue.end());
    int fetched = 0, pictures = 0, avatars = 0;
    while (!queue.isEmpty() && fetched < 600) {
        const QString path = queue.takeFirst();
        const auto reply = client.Get(path.toStdString());
        ASSERT_TRUE(reply) << "no answer to " << path.toStdString() << " (program "
                           << (m_process.state() == QProcess::NotRunning ? "ended" : "running") << "): " << errorOutput();
        ++fetched; // the demo's failing page answers 500 on purpose: what counts is that the program stays up
        const QString type = QString::fromStdString(reply->get_header_value("Content-Type"));
        if (type.startsWith(QLatin1String("image/"))) {
            ++pictures;
            avatars += path.startsWith(QLatin1String("/demo/avatars/")) && reply->status == 200;
        }
        if (!type.startsWith(QLatin1String("text/html")))
            continue;
        for (const QString& link : linksOf(QString::fromStdString(reply->body), path, m_port)) {
            if (!seen.contains(link)) {
                seen.insert(link);
                queue << link;
            }
        }
    }
    EXPECT_EQ(avatars, 3) << "each demo friend's picture";
    EXPECT_GE(pictures, 10) << "the demo's pictures were reached";
    EXPECT_GE(fetched, 40);
    // Still up, and still answering.
    EXPECT_EQ(m_process.state(), QProcess::Running) << errorOutput();
    const auto last = client.Get("/demo/");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->status, 200);
}

} // namespace
