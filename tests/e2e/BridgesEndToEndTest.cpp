// Pages that try to reach the program's bridges, end to end: the real program offscreen on a phone, signed in
// with the demo account of a loopback product server this test runs itself (so it can serve a page of its own
// and count what was asked of it). A script of the list page sends the page's main frame to a page of another
// site that speaks the list's bridge: the program never asks for it, and the list keeps working. Then an item's
// web page keeps sending the reader's "open in the browser" command while the reader switches to the article,
// twice: nothing is handed to the desktop. Each step is a scenario file under scenarios/bridges/; the
// screenshots go to the build folder's e2e-screenshots/bridges/.
#include "E2ESession.h"

#include <QJsonArray>

namespace {

class BridgesEndToEnd : public e2e::Session {
protected:
    QString screenshotFolder() const override { return QStringLiteral("bridges"); }

    QString startServer(QString* error) override
    {
        return e2e::startDemoServerInProcess(m_devserver, m_home.filePath("server"), error);
    }

    void TearDown() override
    {
        Session::TearDown();
        m_devserver.reset();
    }

    std::unique_ptr<devserver::DevServer> m_devserver;
};

TEST_F(BridgesEndToEnd, PagesOfOtherSitesReachNoBridge)
{
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));

    // The list page's script sends its main frame to the other site's page (its address is this server's).
    QFile page(QStringLiteral(STW_TEST_SOURCE_DIR "/support/web/foreign-bridge.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString elsewhere = m_devserver->addPage("/elsewhere.html", page.readAll());
    const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{elsewhere}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    ASSERT_TRUE(m_driver.eval("location.href = " + literal + "; 'sent'").has_value()) << m_driver.error().toStdString();
    ASSERT_NO_FATAL_FAILURE(replay("bridges/list-stays"));
    expectScreenshot("bridges-list-stays.png");
    EXPECT_EQ(m_devserver->requestCount("GET /elsewhere.html"), 0) << "the list's frame went to the other site";
    EXPECT_EQ(m_devserver->requestCount("GET /leaked"), 0);

    ASSERT_NO_FATAL_FAILURE(replay("bridges/open-web-page"));
    for (int round = 0; round < 2; ++round)
        ASSERT_NO_FATAL_FAILURE(replay("bridges/switch-while-commanding")) << "round " << round;
    for (const QString& url : desktopOpened())
        EXPECT_FALSE(url.contains("elsewhere.example")) << url.toStdString();
}

} // namespace
