// The video page (its player entry points and VIDEOLOADERROR) and the offline help page (its text, Close and
// the link to the download settings through the web-app command bridge), on the real engine.
#include "ReaderPageHarness.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace readerpages;

namespace {

// Each test gets its own phone-sized Harness with the video page already loaded, so the recorder's
// commands start from that load and no count carries over from another test.
class VideoPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = std::make_unique<Harness>(false);
        // A failed ASSERT here makes gtest skip the test body, so the tests can rely on a loaded
        // page.
        ASSERT_TRUE(h->loadPage(QStringLiteral("content/video.html")));
    }
    // The JSON goes to the page as a quoted string, not as script, so even broken text such as
    // "{videos" reaches the player intact and the page has to deal with it.
    void loadVideos(const QString& json, double height = 0)
    {
        h->js(QStringLiteral("player.loadVideos(%1, false, %2)").arg(literal(json)).arg(height));
    }
    std::unique_ptr<Harness> h;
};

struct BrokenVideo {
    // Becomes the end of the gtest name through the lambda below, so it must be unique and hold
    // only letters and digits.
    const char* name;
    const char* json;
};

// VideoPage already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class VideoLoadError : public VideoPage, public ::testing::WithParamInterface<BrokenVideo> {};

TEST_P(VideoLoadError, SendsVideoLoadErrorOnce)
{
    loadVideos(QString::fromUtf8(GetParam().json));
    ASSERT_TRUE(h->waitFor(QStringLiteral("VIDEOLOADERROR")));
    // Keeps events running after the first report, so that a second one would be counted below.
    test::runEventsFor(200);
    EXPECT_EQ(h->recorder->count(QStringLiteral("VIDEOLOADERROR")), 1);
    // last() returns null for a word never recorded; the ASSERT on waitFor above makes the
    // dereference valid.
    EXPECT_EQ(h->recorder->last(QStringLiteral("VIDEOLOADERROR"))->args, QStringList());
}

// NoVideos is valid JSON without entries while NotJson does not parse, so the two fail at
// different stages. The vid of BadServiceId decodes to x" onload="y, quotes included.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoLoadError,
    ::testing::Values(BrokenVideo{"MissingFile", R"({"1": {"video_id": 1, "src": "file:///nonexistent/clip.webm", "type": 0, "vid": ""}})"},
                      BrokenVideo{"NotAVideo", R"({"1": {"video_id": 1, "src": "file:///etc/hostname", "type": 0, "vid": ""}})"},
                      BrokenVideo{"ScriptSource", R"({"1": {"video_id": 1, "src": "javascript:window.pwned=1", "type": 0, "vid": ""}})"},
                      BrokenVideo{"BadServiceId", R"({"1": {"video_id": 1, "src": "", "type": 1, "vid": "x\" onload=\"y"}})"},
                      BrokenVideo{"NoVideos", R"({})"}, BrokenVideo{"NotJson", "{videos"}),
    [](const ::testing::TestParamInfo<BrokenVideo>& info) { return std::string(info.param.name); });

// The entry with video_id 3 is written second, so a player that took the first one in the text
// would show the wrong video.
TEST_F(VideoPage, PlaysTheFirstVideoSizedToTheGivenHeightAndKillStopsIt)
{
    // Two videos: the one with the lower id plays, in the service's player; the reader gives a height.
    loadVideos(QStringLiteral(R"({"b": {"video_id": 9, "src": "https://video.example/b.webm", "type": 0, "vid": ""},)"
                              R"( "a": {"video_id": 3, "src": "", "type": 2, "vid": "76979871"}})"), 300);
    // Must be fatal, since the queries below read properties of this iframe.
    ASSERT_EQ(h->js(QStringLiteral("String(document.querySelectorAll('#MGN_player iframe').length)")), QStringLiteral("1"));
    EXPECT_EQ(h->js(QStringLiteral("document.querySelector('#MGN_player iframe').src")),
              QStringLiteral("https://player.vimeo.com/video/76979871"));
    EXPECT_EQ(h->js(QStringLiteral("document.getElementById('MGN_player').style.height")), QStringLiteral("300px"));
    // The height passed in goes to the container; the iframe inside has its own, 180px against
    // 300px.
    EXPECT_EQ(h->js(QStringLiteral("document.querySelector('#MGN_player iframe').style.height")), QStringLiteral("180px"));
    h->js(QStringLiteral("player.frameChanged()"));
    h->js(QStringLiteral("player.kill()"));
    // The selector matches every descendant, so a leftover wrapper would fail this as well as a
    // leftover iframe.
    EXPECT_EQ(h->js(QStringLiteral("String(document.querySelectorAll('#MGN_player *').length)")), QStringLiteral("0"));
    EXPECT_EQ(h->recorder->count(QStringLiteral("VIDEOLOADERROR")), 0);
    EXPECT_EQ(h->js(QStringLiteral("typeof window.pwned")), QStringLiteral("undefined"));
}

// ---- the offline help page -------------------------------------------------------------------------------------

TEST(OfflineHelpPage, BootsAndSendsCloseAndTheDownloadSettingsThroughTheBridge)
{
    Harness h(false);
    ASSERT_TRUE(h.loadPage(QStringLiteral("content/help/offline-download.html")));
    // The page announces itself by navigating to this address; the recorder refuses the navigation
    // and keeps the address in others.
    ASSERT_TRUE(test::waitUntil([&] { return h.recorder->others.contains(QStringLiteral("x-mgn-cmd:boot")); }));
    h.js(QStringLiteral("boot.finishStart()"));
    EXPECT_TRUE(h.js(QStringLiteral("document.body.textContent")).contains(QStringLiteral("download")));

    // Text that is not a JSON array parses to an empty array, so a bad answer shows up as a wrong
    // size in the checks below.
    auto drained = [&] { return QJsonDocument::fromJson(h.js(QStringLiteral("app._drainQueue();")).toUtf8()).array(); };
    // Takes pageIsReady off the queue first; the later checks for exactly one command depend on
    // each drain leaving it empty.
    QJsonArray first = drained();
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].toObject().value(QStringLiteral("method")).toString(), QStringLiteral("pageIsReady"));

    // Brings the link inside the 480-high view before it is tapped.
    h.js(QStringLiteral("document.getElementById('settings').scrollIntoView({block: 'center'})"));
    ASSERT_TRUE(webtest::tapElement(*h.web, QStringLiteral("#settings")));
    QJsonArray settings = drained();
    ASSERT_EQ(settings.size(), 1);
    const QJsonObject show = settings[0].toObject();
    EXPECT_EQ(show.value(QStringLiteral("method")).toString(), QStringLiteral("showPage"));
    EXPECT_EQ(show.value(QStringLiteral("args")).toArray().at(0).toString(), QStringLiteral("options-mobile.html"));
    EXPECT_EQ(show.value(QStringLiteral("args")).toArray().size(), 3);

    h.js(QStringLiteral("window.scrollTo(0, 0)"));
    ASSERT_TRUE(webtest::tapElement(*h.web, QStringLiteral("#close")));
    QJsonArray close = drained();
    ASSERT_EQ(close.size(), 1);
    EXPECT_EQ(close[0].toObject().value(QStringLiteral("method")).toString(), QStringLiteral("closePage"));
    // A lower bound, because others collects signals from the page load onwards, not just those
    // from the two taps.
    EXPECT_GE(h.recorder->others.count(QStringLiteral("x-mgn-cmd:signal")), 2);

    h.js(QStringLiteral("app.postNotification('appStyleChanged','{\"style\":1}');"));
    EXPECT_EQ(h.js(QStringLiteral("getComputedStyle(document.body).backgroundColor")), QStringLiteral("rgb(37, 37, 37)"));
}

} // namespace
