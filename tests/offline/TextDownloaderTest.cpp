/*
 * Downloads article texts from a loopback HTTP server and checks the form that is sent, the file
 * that is saved and the result the downloader reports. A test fills `reply` or `status` first,
 * then usually runs one item through the queue's speed lane with runForItem and looks at the
 * report, the saved file or the recorded form. The last two tests follow the queue further: one
 * downloads an address that belongs to no item, the other expects a web download to be queued
 * after the text.
 */
#include "data/extras/DefaultsHelpers.h"
#include "data/sync/APIRequest.h"
#include "offline/Asset.h"
#include "offline/AssetManager.h"
#include "offline/OfflineQueue.h"
#include "offline/OfflineQueueServices.h"
#include "offline/TextDownloader.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PercentEscape.h"
#include "support/Wait.h"
#include "support/servers/LoopbackServer.h"
#include "support/servers/WebSite.h"
#include "OfflineTestSupport.h"
#include "QueueTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QUrlQuery>

#include <mutex>

namespace {

// A text service answering every call with `reply` (or `status`), recording the form it received; it also
// serves /img/<name>.png.
class TextDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pattern takes any path that begins with /v3beta/mobile, the base address set below,
        // so whatever the request appends to it still arrives here.
        server.server().Post(R"(/v3beta/mobile.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            lastBody = QString::fromStdString(req.body);
            if (status != 200) {
                res.status = status;
                res.set_header("Status", std::to_string(status) + " Refused");
                res.set_header("X-Error", "Too big to read");
                return;
            }
            // The JSON is built anew for each request, so a test can set `reply` after SetUp, as
            // long as it does so before its download starts.
            const QByteArray json = writeJson(reply);
            res.set_header("Status", "200 OK");
            res.set_content(std::string(json.constData(), size_t(json.size())), "application/json");
        });
        // Answers late on purpose: a download of this page is still executing while a test looks
        // at it.
        server.server().Get("/slow.html", [this](const httplib::Request&, httplib::Response& res) {
            server.waitWhileRunning(1000);
            res.set_content("<p>slow</p>", "text/html");
        });
        server.server().Get(R"(/img/(.+))", [](const httplib::Request&, httplib::Response& res) {
            const QByteArray png = test::WebSite::pngBytes();
            res.set_content(std::string(png.constData(), size_t(png.size())), "image/png");
        });
        ASSERT_TRUE(server.start());
        APIRequest::setPersistentConnections(false);
        // The addresses come from baseUrl(), so the server has to be started first. If it does not
        // start, the assertion above leaves SetUp and the test body is not run.
        APIRequest::setServerURLs(server.baseUrl() + "/v3/", server.baseUrl() + "/v3beta/mobile");
        OfflineQueueServices::install();
    }
    void TearDown() override
    {
        // Work still under way may use the server and its addresses, so it is drained before they
        // are reset and before the fixture is destroyed.
        test::drainOfflineWork();
        APIRequest::setServerURLs({}, {});
    }

    QString img(const QString& name) const { return server.baseUrl() + "/img/" + name + ".png"; }

    // Runs a downloader for the item to its report; the report's downloader.
    std::shared_ptr<DownloaderBase> runForItem(qint64 uniqueId, bool refresh = false,
                                               const QString& url = "https://news.example/story?id=1&x=é")
    {
        auto d = std::make_shared<TextDownloader>(Item(QVariantMap{{"unique_id", uniqueId}, {"given_url", url}}));
        d->setRefresh(refresh);
        std::shared_ptr<DownloaderBase> reported;
        d->setIsDoneHook([&](const std::shared_ptr<DownloaderBase>& done) { reported = done; });
        OfflineQueue::mainQueue()->speedQueue()->addOperation(d);
        // Two ends are awaited, the report and then the operation itself, so callers get a
        // downloader that has stopped working and can read its results and files at once.
        EXPECT_TRUE(test::waitUntil([&] { return reported != nullptr; }));
        d->waitUntilFinished();
        return reported;
    }
    // Finds a field of the last form and undoes one level of escaping. Only the first '='
    // separates name and value, so a value may hold more of them. A missing field gives a null
    // string, which compares equal to "": this cannot tell a missing field from an empty one.
    QString param(const QString& name)
    {
        std::lock_guard lock(mutex);
        for (const QString& pair : lastBody.split('&')) {
            const QString key = pair.section('=', 0, 0);
            if (key == name)
                return percentUnescapeOrSame(pair.section('=', 1));
        }
        return QString();
    }

    test::LoopbackServer server;
    // Guards `lastBody`, which a server thread writes while the test runs in its own.
    std::mutex mutex;
    QVariantMap reply;
    int status = 200;
    QString lastBody;
};

// The number in a placeholder is an index into `resources`. Entry 0 is replaced at both of its
// places, entry 1 has a mailto address that cannot be fetched and keeps its placeholder, and entry
// 2 gets its local path although its file is not downloaded.
TEST_F(TextDownloaderTest, PlaceholdersOfUsableResourcesBecomeLocalPaths)
{
    reply = {{"article", "<img src=\"{%stw_resource_path_0}\"><img src=\"{%stw_resource_path_1}\">"
                         "<link href=\"{%stw_resource_path_2}\">{%stw_resource_path_0}"},
             {"resources", QVariantList{QVariantMap{{"url", img("a")}, {"type", 1}},
                                        QVariantMap{{"url", "mailto:nobody@example.com"}, {"type", 1}},
                                        QVariantMap{{"url", img("c")}, {"type", 3}}}}};
    auto done = runForItem(5);
    ASSERT_TRUE(done->success());
    EXPECT_EQ(done->statusCode(), 1);
    const QString saved = QString::fromUtf8(Paths::readFile(AssetManager::generalManager()->pathForText(5)));
    const QString a = Asset::assetFromUrl(img("a"))->localPath();
    const QString c = Asset::assetFromUrl(img("c"))->localPath();
    EXPECT_EQ(saved, "<img src=\"" + a + "\"><img src=\"{%stw_resource_path_1}\"><link href=\"" + c + "\">" + a);
    EXPECT_TRUE(QFile::exists(a)) << "type 1 is downloaded";
    EXPECT_FALSE(QFile::exists(c)) << "an unknown type is never downloaded";
}

TEST_F(TextDownloaderTest, TheFormCarriesTheUrlTheFormFactorAndRefresh)
{
    reply = {{"article", "<p>x</p>"}};
    runForItem(6, true);
    // The é arrives as %C3%A9 even after the form's own escaping is undone, so the address was
    // escaped before it went into the form. Its '&' must be escaped there too, or param would cut
    // the value after id=1.
    EXPECT_EQ(param("url"), "https://news.example/story?id=1&x=%C3%A9");
    EXPECT_EQ(param("formfactor"), "phone");
    EXPECT_EQ(param("u"), "") << "no uid: present and empty";
    EXPECT_EQ(param("refresh"), "1");
    // Looks at the raw form, because param gives the same answer for an empty `u` and for none at
    // all. This also fixes the order of the fields.
    EXPECT_TRUE(lastBody.contains("&u=&formfactor=phone&output=json&url="));
    EXPECT_TRUE(lastBody.contains("&refresh=1&source="));

    setDefault("uid", "77");
    // Without refresh the field is left out altogether instead of being sent as 0.
    runForItem(7, false);
    EXPECT_EQ(param("u"), "77");
    EXPECT_FALSE(lastBody.contains("refresh="));
}

// One row of the table below: the HTTP status the service answers with and the code the downloader
// must report for it. `name` becomes part of the test's name, so it holds letters only.
struct FailureCase {
    const char* name;
    int httpStatus;
    int expectedCode;
};

class TextDownloaderFailures : public TextDownloaderTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TextDownloaderFailures, ServiceRefusalsAreMinusTwoOtherFailuresTheirStatus)
{
    status = GetParam().httpStatus;
    auto done = runForItem(8);
    EXPECT_FALSE(done->success());
    EXPECT_EQ(done->statusCode(), GetParam().expectedCode);
    EXPECT_FALSE(QFile::exists(AssetManager::generalManager()->pathForText(8)));
}

INSTANTIATE_TEST_SUITE_P(Table, TextDownloaderFailures,
                         ::testing::Values(FailureCase{"tooLarge", 413, -2}, FailureCase{"unsupported", 415, -2},
                                           FailureCase{"serverError", 500, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

// The answer is HTTP 200 with readable JSON, so only the missing "article" makes it fail. Its code
// -1 differs from the -2 of a refusal.
TEST_F(TextDownloaderTest, AReplyWithoutArticleFailsWithNothingToWrite)
{
    reply = {{"item", QVariantMap{{"item_id", "1"}}}};
    auto done = runForItem(9);
    EXPECT_FALSE(done->success());
    EXPECT_EQ(done->statusCode(), -1);
}

TEST_F(TextDownloaderTest, ArticleImagesOnlyWithTheSetting)
{
    reply = {{"article", "<p>x</p>"},
             {"images", QVariantMap{{"1", QVariantMap{{"src", img("lead")}, {"image_id", 1}, {"width", QVariant::fromValue(nullptr)}, {"height", 10}}}}},
             {"videos", QVariantMap{{"1", QVariantMap{{"src", "https://v.example/1"}}}}}};
    auto without = runForItem(10);
    EXPECT_TRUE(without->images().isEmpty());
    EXPECT_TRUE(without->videos().isEmpty());
    // Both runs name the same picture, so its absence has to be checked before the setting is
    // switched on.
    EXPECT_FALSE(QFile::exists(Asset::assetFromUrl(img("lead"))->localPath()));

    setDefault("downloadArticleImages", true);
    auto with = runForItem(11);
    EXPECT_EQ(with->images().size(), 1);
    EXPECT_EQ(with->videos().size(), 1);
    // The picture may still be on its way when the text has been reported, so its file is waited
    // for.
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(Asset::assetFromUrl(img("lead"))->localPath()); }));
}

TEST_F(TextDownloaderTest, ABareUrlGoesToTheTemporaryFolderAndReportsItsImages)
{
    setDefault("downloadArticleImages", true);
    reply = {{"article", "<p>bare</p>"},
             {"images", QVariantMap{{"1", QVariantMap{{"src", img("bare")}, {"image_id", 1}}}}}};
    QVariantMap info;
    // The observer writes to a local variable by reference, so it is removed again before the test
    // returns.
    NotificationCenter::defaultCenter().addObserver(this, kTextURLIsDoneNotification, nullptr,
                                                    [&](const Notification& n) { info = n.userInfo; });
    const Url url("https://news.example/a%20b.html");
    OfflineQueue::mainQueue()->downloadTextURL(url, false);
    ASSERT_TRUE(test::waitUntil([&] { return !info.isEmpty(); }));
    NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_TRUE(info.value("success").toBool());
    const QString path = AssetManager::generalManager()->folderPathForTempURL(url);
    EXPECT_EQ(Paths::readFile(path), "<p>bare</p>");
    // The key is the address with its escapes undone: a%20b.html is found as "a b.html".
    EXPECT_TRUE(OfflineQueue::mainQueue()->tempImages().contains("https://news.example/a b.html"));
    EXPECT_EQ(OfflineQueue::mainQueue()->numberOfItemsInQueue(), 0) << "bare URLs are not counted";
}

// The service says with is_article "0" that item 12 is no article. With automatic downloads on,
// the queue must then add a download for view 2 of the same item.
TEST_F(TextDownloaderTest, NoArticleUnderAutomaticDownloadsQueuesTheWebViewInTheMainLane)
{
    setDefault("downloadAuto", true);
    reply = {{"article", "<p>x</p>"}, {"item", QVariantMap{{"item_id", "120"}, {"is_article", "0"}}}};
    runForItem(12, false, server.baseUrl() + "/slow.html"); // the page itself answers slowly
    ASSERT_TRUE(test::waitUntil([&] {
        auto web = OfflineQueue::mainQueue()->downloaderForView(2, 12);
        return web && web->isExecuting();
    }));
    auto web = OfflineQueue::mainQueue()->downloaderForView(2, 12);
    EXPECT_EQ(web->queuePriority(), OperationQueuePriority::Normal);
    const auto lane = OfflineQueue::mainQueue()->operations();
    EXPECT_NE(std::find(lane.begin(), lane.end(), web), lane.end()) << "the main lane, not the speed lane";
    // Ends the slow page's download here, so that it does not go on into TearDown.
    OfflineQueue::mainQueue()->cancelAllOperations();
}

} // namespace
