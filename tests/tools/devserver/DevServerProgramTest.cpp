// The built `devserver` program, started as `scripts/run` starts it (the demo and the outside services' fakes,
// a data folder of its own): every address its demo serves is fetched (the demo site's pages and pictures, the
// friends' avatars, the corpus, the fakes' listing and the pages they link to), and the program is still up at
// the end. The other tests run the server inside a test program, which is not where a console program's faults
// show. Its inspection addresses (what a test of the program reads of its memory) answer under the demo only.
#include <httplib.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

class DevServerProgram : public ::testing::Test {
protected:
    // The program's options besides its data folder and port: as `scripts/run` starts it.
    virtual QStringList options() const { return {"--demo", "--demo-services", "--slow-page-ms", "0"}; }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(m_dir.filePath("stderr.txt"));
        m_process.start(QStringLiteral(STW_DEVSERVER), options() + QStringList{"--data-dir", m_dir.filePath("server"), "--port", "0"});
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

    // The status a GET or POST (without a body) to the program answers with; -1 when none came.
    int statusOf(const std::string& method, const char* path) const
    {
        httplib::Client client("127.0.0.1", m_port);
        client.set_read_timeout(20, 0);
        const auto reply = method == "POST" ? client.Post(path) : client.Get(path);
        return reply ? reply->status : -1;
    }
    // The JSON object of a GET that answers 200.
    QJsonObject getObject(httplib::Client& client, const char* path) const
    {
        const auto reply = client.Get(path);
        if (!reply || reply->status != 200) {
            ADD_FAILURE() << path << " answered " << (reply ? reply->status : -1) << ": " << errorOutput();
            return {};
        }
        EXPECT_EQ(reply->get_header_value("Content-Type"), "application/json") << path;
        return QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object();
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// The program without the demo: a server someone runs with their own accounts.
class DevServerProgramWithoutDemo : public DevServerProgram {
protected:
    QStringList options() const override { return {"--demo-services", "--seed-account", "someone:a-password-1"}; }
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

// A fake's state and what it received (the password masked, as on "/svc/"), the secrets the program handed out,
// the last request of a name, and a fake's steer; a name that is none is refused.
TEST_F(DevServerProgram, InspectionShowsWhatTheFakesHoldAndSteersThem)
{
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(20, 0);
    const auto signIn = client.Post("/svc/googlereader/accounts/ClientLogin",
                                    "service=reader&accountType=GOOGLE&source=test&Email=demo%40example.com&Passwd=demo",
                                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(signIn) << errorOutput();
    ASSERT_EQ(signIn->status, 200) << signIn->body;
    const QString sid = QString::fromStdString(signIn->body).section(u'\n', 0, 0).section(u'=', 1);
    ASSERT_TRUE(sid.startsWith("SID-")) << signIn->body;

    const QJsonObject reader = getObject(client, "/inspect/services/googlereader");
    EXPECT_EQ(reader.value("state").toObject().value("sessionsIssued").toInt(), 1);
    const QJsonArray received = reader.value("received").toArray();
    ASSERT_EQ(received.size(), 1);
    const QJsonObject login = received[0].toObject();
    EXPECT_EQ(login.value("method").toString(), "POST");
    EXPECT_EQ(login.value("path").toString(), "/accounts/ClientLogin");
    QMap<QString, QString> params;
    for (const QJsonValue& param : login.value("params").toArray())
        params.insert(param.toArray().at(0).toString(), param.toArray().at(1).toString());
    EXPECT_EQ(params.value("Email"), "demo@example.com");
    EXPECT_EQ(params.value("Passwd"), "(hidden)");

    bool listed = false;
    for (const QJsonValue& entry : getObject(client, "/inspect/secrets").value("secrets").toArray())
        listed |= entry.toObject().value("kind").toString() == "session SID" && entry.toObject().value("value").toString() == sid;
    EXPECT_TRUE(listed) << "the session handed out is not among the secrets";

    ASSERT_TRUE(client.Get("/demo/"));
    EXPECT_EQ(getObject(client, "/inspect/requests/GET%20%2Fdemo%2F").value("path").toString(), "/demo/");
    EXPECT_TRUE(getObject(client, "/inspect/requests/no-such-method").isEmpty());

    EXPECT_TRUE(getObject(client, "/inspect/services/twitter").value("state").toObject().value("posts").isArray());
    EXPECT_EQ(statusOf("POST", "/inspect/services/twitter/revoke-user-tokens"), 200);
    for (const char* refused : {"/inspect/services/twitter/no-such-steer", "/inspect/services/no-such-service/revoke-user-tokens"})
        EXPECT_EQ(statusOf("POST", refused), 404) << refused;
    EXPECT_EQ(statusOf("GET", "/inspect/services/no-such-service"), 404);
}

// Without the demo none of the inspection addresses is there, though the fakes are.
TEST_F(DevServerProgramWithoutDemo, HasNoInspectionAddresses)
{
    ASSERT_EQ(statusOf("GET", "/svc/?format=json"), 200) << errorOutput();
    for (const char* path : {"/inspect/secrets", "/inspect/services/twitter", "/inspect/requests/GET%20%2Fsvc%2F"})
        EXPECT_EQ(statusOf("GET", path), 404) << path;
    EXPECT_EQ(statusOf("POST", "/inspect/services/twitter/revoke-user-tokens"), 404);
}

} // namespace
