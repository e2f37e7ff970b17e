// The article's link to the report page, in the real engine: in the article view it starts the report of the
// shown article (its address) and the page is not opened; in a web page it is an ordinary link.
#include "ReaderTestSupport.h"

#include "data/extras/AppSettings.h"
#include "support/servers/LoopbackServer.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

#include <atomic>

namespace {

using readertest::ReaderScreen;

struct ReportLinkCase {
    const char* name;
    int view;           // 1 article, 2 web page
    bool reported;      // the report started for the article
};

void PrintTo(const ReportLinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReaderReportLink : public ::testing::TestWithParam<ReportLinkCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
        site.server().Get("/support/report", [this](const httplib::Request&, httplib::Response& res) {
            ++pageLoads;
            res.set_content("<html><body><p>Report a page</p></body></html>", "text/html");
        });
        ASSERT_TRUE(site.start());
        reportPage = site.url(QStringLiteral("/support/report"));
        ASSERT_TRUE(overrides.open());
        overrides.write(QJsonDocument(QJsonObject{{"ReportPageURL", reportPage.toString()}}).toJson());
        overrides.flush();
        qputenv("STW_SETTINGS_OVERRIDES", overrides.fileName().toUtf8());
        AppSettings::reload();
        Reader::setReportStarter([this](const QUrl& article) { reported << article.toString(); });
    }
    void TearDown() override
    {
        Reader::setReportStarter(nullptr);
        qunsetenv("STW_SETTINGS_OVERRIDES");
        AppSettings::reload();
    }

    test::LoopbackServer site;
    QUrl reportPage;
    QTemporaryFile overrides;
    std::atomic<int> pageLoads{0};
    QStringList reported;
};

TEST_P(ReaderReportLink, ReportsTheArticleOnlyOutsideAWebPage)
{
    const ReportLinkCase& c = GetParam();
    ReaderScreen screen(false);
    ASSERT_TRUE(readertest::openSavedArticle(screen, 421, "<p>A story that saved badly.</p>", c.view));
    const QString article = QStringLiteral("https://railjournal.example/night-421");

    // The page's link, written as the support site spells it (the reader compares addresses ignoring case).
    const QString link = c.view == 1 ? reportPage.toString().replace(QLatin1String("/support/report"),
                                                                     QLatin1String("/SUPPORT/Report"))
                                     : reportPage.toString();
    screen.js(QStringLiteral("location.href = %1; 'ok'").arg(readertest::literalFor(link)));
    if (c.reported) {
        ASSERT_TRUE(test::waitUntil([&] { return !reported.isEmpty(); }, 10000)) << "no report started";
        EXPECT_EQ(reported, QStringList{article});
        test::runEventsFor(300);
        EXPECT_EQ(pageLoads.load(), 0) << "the report page was opened as well";
    } else {
        ASSERT_TRUE(test::waitUntil([&] { return pageLoads.load() == 1; }, 10000)) << "the web page's link was not followed";
        test::runEventsFor(100);
        EXPECT_TRUE(reported.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderReportLink,
                         ::testing::Values(ReportLinkCase{"ArticleView", 1, true},
                                           ReportLinkCase{"WebPage", 2, false}),
                         [](const ::testing::TestParamInfo<ReportLinkCase>& info) { return std::string(info.param.name); });

} // namespace
