// Saving whole pages from the loopback web site: the rewritten page with every asset present, documents and
// text byte for byte, refusals and failures with their result codes, and the download registry left empty.
#include "offline/Assets.h"
#include "offline/WebDownloader.h"

#include "OfflineTestSupport.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Regex.h"
#include "platform/net/CookieJar.h"
#include "support/Wait.h"
#include "support/servers/WebSite.h"

#include <gtest/gtest.h>

#include <QThread>

namespace {

class WebDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site.start());
        // The default item's page may be kept by an earlier test of this process.
        ASSERT_TRUE(Paths::removeRecursively(AssetManager::generalManager()->PATH_PAGES() + "/7"));
    }

    Item itemFor(const QString& url, qint64 uniqueId = 7)
    {
        return Item(QVariantMap{{"unique_id", uniqueId}, {"url", url}, {"given_url", url}});
    }

    // Saves the item's page; returns the downloader once it has reported and its operation ended.
    std::shared_ptr<WebDownloader> save(std::optional<Item> item)
    {
        auto downloader = std::make_shared<WebDownloader>(std::move(item));
        downloader->setIsDoneHook([this](const std::shared_ptr<WebDownloader>&) { ++reports; });
        lane.addOperation(downloader);
        EXPECT_TRUE(test::waitUntil([&] { return reports > 0 && downloader->isFinished(); }, 15000));
        return downloader;
    }

    std::shared_ptr<WebDownloader> savePath(const QString& path) { return save(itemFor(site.url(path).toString())); }

    // An item whose address is exactly the given text, escapes and all.
    Item itemWithAddress(const QString& address)
    {
        Item item = itemFor(address);
        item.setGivenURL(Url(address));
        return item;
    }

    QString cacheFolder() const { return AssetManager::generalManager()->PATH_CACHE(); }

    test::WebSite site;
    OperationQueue lane;
    std::atomic<int> reports{0};
};

struct ResultCase {
    const char* path;
    int statusCode;
};

void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << c.path;
}

class WebDownloaderResults : public WebDownloaderTest, public ::testing::WithParamInterface<ResultCase> {};

} // namespace

TEST_F(WebDownloaderTest, SavesARewrittenPageWithEveryAsset)
{
    const auto downloader = savePath("/dir/page.html");
    EXPECT_EQ(reports, 1);
    ASSERT_TRUE(downloader->success());
    EXPECT_EQ(downloader->statusCode(), 1);
    EXPECT_EQ(downloader->mimeType(), "text/html");
    EXPECT_EQ(downloader->markupEncodingName(), "utf-8");
    const QString webPath = AssetManager::generalManager()->PATH_PAGES() + "/7/web.html";
    EXPECT_EQ(downloader->markupPath(), webPath);

    bool ok = false;
    const QString saved = QString::fromUtf8(Paths::readFile(webPath, &ok));
    ASSERT_TRUE(ok);
    const QString domain = site.assetDomain();
    EXPECT_TRUE(saved.contains("<img src='MGN_assets/" + domain + "/img/a.png'"));
    EXPECT_TRUE(saved.contains("href=\"MGN_assets/" + domain + "/dir/css/site.css\""));
    EXPECT_TRUE(saved.contains("href='MGN_assets/" + domain + "/dir/css/after.css'"));
    EXPECT_TRUE(saved.contains("@import 'MGN_assets/" + domain + "/dir/css/imp1.css';"));
    EXPECT_TRUE(saved.contains("@import url('MGN_assets/" + domain + "/dir/css/imp2.css');"));
    EXPECT_TRUE(saved.contains("background:url('MGN_assets/" + domain + "/dir/img/bg.png')"));
    EXPECT_TRUE(saved.contains("<link rel=\"icon\" href=\"/favicon.ico\">"));
    EXPECT_TRUE(saved.contains("<script src=\"\"></script>"));
    EXPECT_FALSE(saved.contains("other.test"));
    EXPECT_TRUE(saved.contains("src=\"http://www.youtube.com/embed/abc123\""));
    EXPECT_FALSE(saved.contains("vimeo"));
    EXPECT_FALSE(saved.contains("evil.test"));
    EXPECT_TRUE(saved.contains(QString::fromUtf8("✓")));

    // Every local path written into the page resolves to a file below the generation folder, except the
    // image the server does not have and the empty stylesheet (nothing to save).
    const Regex localPath(QStringLiteral("MGN_assets/[^'\"\\)]+"));
    int present = 0;
    for (const RegexMatch& match : localPath.allMatches(saved)) {
        const QString path = cacheFolder() + "/" + match.captured(0);
        if (match.captured(0).endsWith("missing.png") || match.captured(0).endsWith("empty.css")) {
            EXPECT_FALSE(Paths::fileExists(path));
            continue;
        }
        EXPECT_TRUE(Paths::fileExists(path)) << path.toStdString();
        ++present;
    }
    EXPECT_GE(present, 10);

    // Stylesheets are rewritten relative to their own file, and their assets fetched too.
    const QString assets = cacheFolder() + "/MGN_assets/" + domain;
    const QString css = QString::fromUtf8(Paths::readFile(assets + "/dir/css/site.css"));
    EXPECT_TRUE(css.contains("@import '../../../../MGN_assets/" + domain + "/dir/css/nested.css';"));
    EXPECT_TRUE(css.contains("url('../../../../MGN_assets/" + domain + "/dir/img/c.png')")) << css.toStdString();
    EXPECT_EQ(Paths::readFile(assets + "/dir/img/c.png"), test::WebSite::pngBytes());
    EXPECT_EQ(Paths::readFile(assets + "/img/nested.png"), test::WebSite::pngBytes());
    EXPECT_EQ(Paths::readFile(Asset::assetFromUrl(site.url("/dir/img/q.png?a=1&b=2").toString())->localPath()),
              test::WebSite::pngBytes());

    // Each image was fetched once although the page uses it three times.
    EXPECT_EQ(site.requestCount("/img/a.png"), 1);
    EXPECT_EQ(site.requestCount("/favicon.ico"), 0);
    EXPECT_EQ(site.requestCount("/img/missing.png"), 1);
    // Failed and finished downloads all left the registry, also the stylesheet that had nothing to save.
    EXPECT_EQ(site.requestCount("/dir/css/empty.css"), 1);
    EXPECT_EQ(Assets::manager()->currentlyDownloadingCount(), 0);
    // The item's use of the domain was recorded.
    EXPECT_FALSE(Assets::manager()->retainDomains().isEmpty());
}

TEST_F(WebDownloaderTest, SavingAgainFetchesNothingThatIsOnDisk)
{
    savePath("/dir/page.html");
    reports = 0;
    const auto again = save(itemFor(site.url("/dir/page.html").toString(), 8));
    EXPECT_TRUE(again->success());
    EXPECT_EQ(site.requestCount("/img/a.png"), 1);
    EXPECT_EQ(site.requestCount("/dir/page.html"), 2);
}

TEST_F(WebDownloaderTest, DocumentsAreSavedByteForByteUnderTheirExtension)
{
    const auto pdf = savePath("/doc.pdf");
    ASSERT_TRUE(pdf->success());
    EXPECT_EQ(pdf->mimeType(), "application/pdf");
    EXPECT_EQ(Paths::readFile(AssetManager::generalManager()->PATH_PAGES() + "/7/web.pdf"), test::WebSite::pdfBytes());

    reports = 0;
    const auto doc = save(itemFor(site.url("/doc.doc").toString(), 9));
    ASSERT_TRUE(doc->success());
    EXPECT_EQ(Paths::readFile(AssetManager::generalManager()->PATH_PAGES() + "/9/web.doc"), test::WebSite::pdfBytes());
}

TEST_F(WebDownloaderTest, ANonHtmlTypeIsSavedUnchanged)
{
    const auto xhtml = savePath("/page.xhtml");
    ASSERT_TRUE(xhtml->success());
    EXPECT_EQ(Paths::readFile(AssetManager::generalManager()->PATH_PAGES() + "/7/web.html"),
              "<html><body><img src=\"/img/a.png\"></body></html>");
    EXPECT_EQ(site.requestCount("/img/a.png"), 0);
}

TEST_F(WebDownloaderTest, Windows1252PageIsWrittenBackByteForByte)
{
    const auto page = savePath("/cp1252.html");
    ASSERT_TRUE(page->success());
    EXPECT_EQ(page->markupEncodingName(), "windows-1252");
    EXPECT_EQ(Paths::readFile(page->markupPath()), test::WebSite::cp1252Page());

    reports = 0;
    const auto withImage = save(itemFor(site.url("/cp1252-image.html").toString(), 11));
    ASSERT_TRUE(withImage->success());
    QByteArray expected = test::WebSite::cp1252ImagePage();
    expected.replace("/img/a.png", ("MGN_assets/" + site.assetDomain() + "/img/a.png").toLatin1());
    EXPECT_EQ(Paths::readFile(withImage->markupPath()), expected);
}

TEST_F(WebDownloaderTest, Utf8PageStaysUtf8)
{
    const auto page = savePath("/utf8.html");
    ASSERT_TRUE(page->success());
    EXPECT_EQ(page->markupEncodingName(), "UTF-8");
    QByteArray expected = test::WebSite::utf8Page();
    expected.replace("/img/a.png", ("MGN_assets/" + site.assetDomain() + "/img/a.png").toLatin1());
    EXPECT_EQ(Paths::readFile(page->markupPath()), expected);
}

TEST_F(WebDownloaderTest, UndecodableOrUnknownCharsetIsKeptAsLatin1Bytes)
{
    const auto bad = savePath("/bad-utf8.html");
    ASSERT_TRUE(bad->success());
    EXPECT_TRUE(bad->markupEncodingName().isEmpty());
    EXPECT_EQ(Paths::readFile(bad->markupPath()), test::WebSite::cp1252Page());

    reports = 0;
    const auto unknown = save(itemFor(site.url("/unknown.html").toString(), 12));
    ASSERT_TRUE(unknown->success());
    EXPECT_TRUE(unknown->markupEncodingName().isEmpty());
    EXPECT_EQ(Paths::readFile(unknown->markupPath()), test::WebSite::unknownCharsetPage());
}

TEST_F(WebDownloaderTest, HashbangIsFetchedAsItsCrawlableForm)
{
    const auto page = save(itemFor(site.baseUrl() + "/hashbang#!article-5"));
    ASSERT_TRUE(page->success());
    EXPECT_EQ(site.lastQuery("/hashbang"), "_escaped_fragment_=article-5");
    EXPECT_TRUE(Paths::readFile(page->markupPath()).contains("crawlable article-5"));
}

TEST_F(WebDownloaderTest, CookiesSetByThePageReachItsImages)
{
    // Cookies do not tell ports apart: one an earlier test's site left on this host would make this pass alone.
    CookieJar::shared()->deleteCookiesForUrl(site.url("/cookie/"));
    const auto page = savePath("/cookie/page.html");
    ASSERT_TRUE(page->success());
    EXPECT_EQ(Paths::readFile(cacheFolder() + "/MGN_assets/" + site.assetDomain() + "/cookie/img.png"),
              test::WebSite::pngBytes());
}

TEST_P(WebDownloaderResults, RefusedAndFailedPagesReportTheirCode)
{
    const ResultCase c = GetParam();
    const auto page = savePath(QString::fromLatin1(c.path));
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(page->success());
    EXPECT_EQ(page->statusCode(), c.statusCode);
    EXPECT_FALSE(Paths::directoryExists(AssetManager::generalManager()->PATH_PAGES() + "/7"))
        << "nothing is saved for a failed page";
    EXPECT_EQ(site.requestCount("/img/a.png"), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, WebDownloaderResults,
                         ::testing::Values(ResultCase{"/oversize-header", -2}, ResultCase{"/audio.mp3", -2},
                                           ResultCase{"/video.mp4", -2}, ResultCase{"/oversize-chunked", -1},
                                           ResultCase{"/missing.html", -1}, ResultCase{"/error.html", -1}));

TEST_F(WebDownloaderTest, NoItemOrNoUsableUrl)
{
    EXPECT_EQ(save(std::nullopt)->statusCode(), -1);
    reports = 0;
    EXPECT_EQ(save(Item(QVariantMap{{"unique_id", 3}}))->statusCode(), 404);
}

TEST_F(WebDownloaderTest, CancellingWhilePageLoadsReportsNothing)
{
    site.setSlowDelayMs(10000);
    auto downloader = std::make_shared<WebDownloader>(itemFor(site.url("/slow").toString()));
    downloader->setIsDoneHook([this](const std::shared_ptr<WebDownloader>&) { ++reports; });
    lane.addOperation(downloader);
    ASSERT_TRUE(test::waitUntil([&] { return site.requestCount("/slow") == 1; }));
    downloader->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return downloader->isFinished(); }, 3000));
    test::runEventsFor(50);
    EXPECT_EQ(reports, 0);
    EXPECT_FALSE(downloader->item()->savingOffline());
}

namespace {

// Pages that make a search from every unfinished tag or declaration scan to the end of the text, each with one
// real image before its hostile part: the page is saved in linear time, with its image rewritten (no pass is
// given up on the way).
struct HostileCase {
    const char* name;
    QByteArray head; // holds the image /img/a.png
    QByteArray piece; // repeated to nearly 3 MB
    QByteArray tail;
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

class WebDownloaderHostilePages : public WebDownloaderTest, public ::testing::WithParamInterface<HostileCase> {};

} // namespace

TEST_P(WebDownloaderHostilePages, AreRewrittenWholeAndInTime)
{
    const HostileCase c = GetParam();
    QByteArray body = "<html><body>" + c.head;
    body.reserve(2900000 + 200);
    // Nearly 3 MB: the largest page that is kept.
    while (body.size() < 2900000)
        body += c.piece;
    body += c.tail + "</body></html>";
    const QString path = site.addServed(QStringLiteral("hostile-%1.html").arg(c.name), body, "text/html; charset=utf-8");

    auto downloader = std::make_shared<WebDownloader>(itemFor(site.url(path).toString()));
    downloader->setIsDoneHook([this](const std::shared_ptr<WebDownloader>&) { ++reports; });
    lane.addOperation(downloader);
    // Linear rewriting takes well under a second here; a quadratic one takes hours.
    ASSERT_TRUE(test::waitUntil([&] { return reports > 0 && downloader->isFinished(); }, 90000));
    ASSERT_TRUE(downloader->success());
    const QByteArray saved = Paths::readFile(downloader->markupPath());
    EXPECT_TRUE(saved.contains(("MGN_assets/" + site.assetDomain() + "/img/a.png").toLatin1()));
    EXPECT_FALSE(saved.contains("\"/img/a.png\""));
    EXPECT_FALSE(saved.contains("(/img/a.png)"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WebDownloaderHostilePages,
    ::testing::Values(HostileCase{"unfinishedTags", "<img src=\"/img/a.png\">", "<img ", ""},
                      HostileCase{"unfinishedTagsClosedAtTheEnd", "<img src=\"/img/a.png\">", "<img ", ">"},
                      HostileCase{"declarations", "<div style=\"background:url(/img/a.png)\">x</div>", "background:",
                                  "("},
                      HostileCase{"ampersands", "<img src=\"/img/a.png\"><img src=\"", "&", "\">"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// Addresses whose escapes must reach the server as they were given.
struct EscapedCase {
    const char* name;
    const char* pathAndQuery;
};

void PrintTo(const EscapedCase& c, std::ostream* os)
{
    *os << c.pathAndQuery;
}

class WebDownloaderEscapes : public WebDownloaderTest, public ::testing::WithParamInterface<EscapedCase> {};

} // namespace

TEST_P(WebDownloaderEscapes, FetchTheAddressAsGiven)
{
    const QString pathAndQuery = QString::fromLatin1(GetParam().pathAndQuery);
    const auto page = save(itemWithAddress(site.baseUrl() + pathAndQuery));
    ASSERT_TRUE(page->success()) << page->statusCode();
    EXPECT_TRUE(Paths::readFile(page->markupPath()).contains("fetched " + pathAndQuery.toLatin1()))
        << Paths::readFile(page->markupPath()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, WebDownloaderEscapes,
                         ::testing::Values(EscapedCase{"utf8Name", "/echo/wiki/Caf%C3%A9"},
                                           EscapedCase{"space", "/echo/a%20b.html"},
                                           EscapedCase{"slash", "/echo/a%2Fb.html"},
                                           EscapedCase{"questionMark", "/echo/what%3F.html"},
                                           EscapedCase{"ampersandInQuery", "/echo/q?x=a%26b&y=1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Resources the store once gave one file between them (a query run into the name, a stylesheet named without
// ".css", escapes, names cut short) are each saved in a file of their own, and the saved page shows each one:
// every address written into it leads to the bytes of the resource it named. Escapes reach the server as the
// page gave them.
TEST_F(WebDownloaderTest, ResourcesThatOnceSharedAFileAreEachSavedAndShown)
{
    const QString longName(120, QLatin1Char('n'));
    const QStringList images{"/echo/img.png?v=1", "/echo/img.png?v1", "/echo/imgv1.png", "/echo/a%20b.png",
                             "/echo/a20b.png", "/echo/caf%C3%A9.png", "/echo/p?url=%2Fimg%2Fa.png",
                             "/echo/" + longName + "1.png", "/echo/" + longName + "2.png"};
    const QStringList stylesheets{"/echo/style", "/echo/style.css"};
    QByteArray body = "<html><head>";
    for (const QString& stylesheet : stylesheets)
        body += "<link rel=\"stylesheet\" href=\"" + stylesheet.toLatin1() + "\">";
    body += "</head><body>";
    for (const QString& image : images)
        body += "<img src=\"" + image.toLatin1() + "\">";
    body += "</body></html>";
    const auto page = savePath(site.addServed("collisions.html", body, "text/html; charset=utf-8"));
    ASSERT_TRUE(page->success());
    const QString saved = QString::fromUtf8(Paths::readFile(page->markupPath()));

    const Regex localPath(QStringLiteral("(?:src|href)=\"(MGN_assets/[^\"]+)\""));
    QStringList shown;
    for (const RegexMatch& match : localPath.allMatches(saved)) {
        // Each echo answers with the request target exactly as it arrived.
        const QString bytes = QString::fromUtf8(Paths::readFile(cacheFolder() + "/" + match.captured(1)));
        const qsizetype at = bytes.indexOf("fetched ");
        ASSERT_GE(at, 0) << match.captured(1).toStdString();
        shown << bytes.mid(at + 8, bytes.indexOf("</p>") - at - 8);
    }
    EXPECT_EQ(shown, stylesheets + images);
}

TEST_F(WebDownloaderTest, AHashbangKeepsTheEscapesOfItsFragment)
{
    const auto page = save(itemWithAddress(site.baseUrl() + "/hashbang#!caf%C3%A9"));
    ASSERT_TRUE(page->success());
    EXPECT_EQ(site.lastQuery("/hashbang"), QString::fromUtf8("_escaped_fragment_=café"));
}

TEST_F(WebDownloaderTest, ALatin1StylesheetIsWrittenBackInItsOwnBytes)
{
    // Not valid UTF-8, so read as ISO Latin-1; one stylesheet is rewritten (it has an image), one is not.
    const QByteArray rewritten("/* caf\xE9 cr\xE8me */ body { background:url(../../img/a.png) }\n");
    const QByteArray unchanged("/* na\xEFve \xA9 */ p { color: red }\n");
    site.addServed("latin1/rewritten.css", rewritten, "text/css");
    site.addServed("latin1/unchanged.css", unchanged, "text/css");
    const QString page = site.addServed(
        "latin1/page.html",
        "<html><head><link rel=\"stylesheet\" href=\"rewritten.css\"><link rel=\"stylesheet\" href=\"unchanged.css\">"
        "</head><body>x</body></html>");
    ASSERT_TRUE(savePath(page)->success());

    const QString assets = cacheFolder() + "/MGN_assets/" + site.assetDomain();
    EXPECT_EQ(Paths::readFile(assets + "/served/latin1/unchanged.css"), unchanged);
    QByteArray expected = rewritten;
    expected.replace("../../img/a.png", ("'../../../../MGN_assets/" + site.assetDomain() + "/img/a.png'").toLatin1());
    EXPECT_EQ(Paths::readFile(assets + "/served/latin1/rewritten.css"), expected);
}

namespace {

// Stands for a slow disk: holds the view's writer queue until it is cancelled.
class HeldWrite : public Operation {
public:
    void main() override
    {
        while (!isCancelled())
            QThread::msleep(2);
    }
};

} // namespace

TEST_F(WebDownloaderTest, ACancelWhileTheWritesAreAwaitedEndsTheDownloadingState)
{
    // A page without assets: its own write is the only one after the held one.
    auto downloader = std::make_shared<WebDownloader>(itemFor(site.url("/cp1252.html").toString()));
    downloader->setIsDoneHook([this](const std::shared_ptr<WebDownloader>&) { ++reports; });
    // One write at a time: the page's write waits behind the held one, and the downloader waits for it.
    downloader->writers()->addOperation(std::make_shared<HeldWrite>());
    lane.addOperation(downloader);
    ASSERT_TRUE(test::waitUntil([&] { return downloader->writers()->operationCount() == 2; }, 15000));
    ASSERT_TRUE(downloader->item()->savingOffline());

    downloader->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return downloader->isFinished(); }, 5000));
    test::runEventsFor(50);
    EXPECT_EQ(reports, 0);
    EXPECT_FALSE(downloader->item()->savingOffline()) << "the list would show the item as downloading for good";
}
