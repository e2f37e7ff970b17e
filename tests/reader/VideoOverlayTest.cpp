// Video items: on tablets the reader opens them in the overlay (a second reader in a rounded panel over the
// dimmed list), which plays the video view and closes with a tap on the dimmed area (the close callback stops
// the hosted reader's player at once); on phones the reader shows the video view itself. Reference images on
// phone and tablet, light and dark.
#include "ReaderTestSupport.h"

#include "data/extras/DefaultsHelpers.h"
#include "data/list/STWShare.h"
#include "friends/STWShareAttributionCell.h"
#include "reader/ModalVideoPlayerController.h"
#include "screens/ErrorView.h"
#include "support/servers/LoopbackServer.h"
#include "support/ui/ReferenceImage.h"

#include <atomic>

namespace {

using readertest::ReaderScreen;

ItemPtr videoItem()
{
    auto item = readertest::savedItem(701, 8701, "https://videos.example/watch/701", false, false);
    item->setIsVideo(1);
    item->setIsArticle(0);
    item->setVideos({{"1", QVariantMap{{"video_id", 1}, {"src", "http://127.0.0.1:9/clip.mp4"}, {"type", 0}, {"vid", ""}}}});
    return item;
}

std::shared_ptr<ModalVideoPlayerController> overlayOn(ReaderScreen& screen)
{
    for (const auto& child : screen.nav->childViewControllers())
        if (auto overlay = std::dynamic_pointer_cast<ModalVideoPlayerController>(child))
            return overlay;
    return nullptr;
}

class VideoOverlayTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true)); }
};

TEST_F(VideoOverlayTest, TabletOverlayPlaysTheVideoViewAndClosesOnTheDimmedArea)
{
    ReaderScreen screen(true);
    auto list = std::make_shared<readertest::ListBehind>();
    screen.shell->setWebApp(list);
    ASSERT_TRUE(screen.reader()->showWithItem(videoItem(), true, std::nullopt));
    auto overlay = overlayOn(screen);
    ASSERT_TRUE(overlay);
    auto hosted = overlay->reader();
    ASSERT_TRUE(hosted);
    EXPECT_NE(hosted, screen.reader()); // a second reader, not the shared one
    EXPECT_FALSE(screen.reader()->viewIsVisible());
    ASSERT_TRUE(test::waitUntil([&] { return hosted->loaded() && hosted->viewTypeLoaded() == 3; }, 30000));
    EXPECT_TRUE(hosted->view()->isDescendantOf(overlay->overlayView().get()));
    const ui::Rect panel = overlay->overlayContainerView()->frame();
    EXPECT_EQ(panel.width(), 650);
    EXPECT_NEAR(panel.midX(), screen.nav->view()->bounds().width() / 2, 1);
    EXPECT_NEAR(overlay->backgroundView()->alpha(), 0.6, 0.01);
    EXPECT_EQ(hosted->webView()->stringByEvaluatingJavaScriptFromString("String(!!document.querySelector('#MGN_player video'))"), "true");

    // A tap on the dimmed area outside the panel closes the overlay; the hosted player stops at once.
    ui::Screen::main().tap(ui::Point(20, 20));
    ASSERT_TRUE(test::waitUntil([&] { return !overlay->view()->superview(); }, 10000));
    EXPECT_FALSE(overlay->parentViewController());
    EXPECT_FALSE(hosted->videoOverlay().modalVideoPlayer());
    EXPECT_FALSE(overlayOn(screen));
    // The list under the overlay hears that it shows again.
    EXPECT_EQ(list->willAppear, 1);
    screen.shell->setWebApp(nullptr);
}

// The screen stays on while the video view shows, and may dim again once the reader leaves.
TEST_F(VideoOverlayTest, TheVideoViewKeepsTheScreenOnUntilTheReaderLeaves)
{
    ReaderScreen screen(false);
    ui::Screen::main().setIdleTimerDisabled(false);
    auto reader = screen.reader();
    ASSERT_TRUE(reader->showWithItem(videoItem(), false, std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] { return reader->loaded() && reader->viewTypeLoaded() == 3; }, 30000));
    EXPECT_TRUE(ui::Screen::main().isIdleTimerDisabled());
    screen.nav->popToRootViewControllerAnimated(false);
    ASSERT_TRUE(test::waitUntil([&] { return !reader->viewIsVisible(); }, 5000));
    EXPECT_FALSE(ui::Screen::main().isIdleTimerDisabled());
}

// On a tablet a video under friends' shares gets the height the shares' header leaves of the view.
TEST_F(VideoOverlayTest, UnderSharesThePlayerFillsWhatTheHeaderLeaves)
{
    STWShareAttributionCell::registerWithReader(); // the share rows, as the program registers them at start-up
    ReaderScreen screen(true);
    auto item = videoItem();
    const auto share = STWShare::shareFromDictionary({{"share_id", "15"}, {"comment", "watch this"},
                                                      {"time_shared", "1700000000"}, {"from_friend_name", "Ann"}});
    ASSERT_TRUE(share);
    item->setShares(QMap<QString, std::shared_ptr<STWShare>>{{"15", share}});
    ASSERT_TRUE(screen.reader()->showWithItem(item, false, std::nullopt));
    auto overlay = overlayOn(screen);
    ASSERT_TRUE(overlay);
    auto hosted = overlay->reader();
    ASSERT_TRUE(test::waitUntil([&] { return hosted->loaded() && hosted->viewTypeLoaded() == 3; }, 30000));
    ASSERT_TRUE(hosted->header().attribution() && hosted->header().attribution()->frame().height() > 0);
    const double expected = hosted->webView()->frame().height() - hosted->header().attribution()->frame().height();
    EXPECT_NEAR(hosted->webView()->stringByEvaluatingJavaScriptFromString(
                    "String(parseFloat(document.getElementById('MGN_player').style.height))").toDouble(),
                expected, 0.5);
    overlay->dismissViewControllerAnimated(false);
}

TEST_F(VideoOverlayTest, TheHostedReadersCloseClosesTheOverlay)
{
    ReaderScreen screen(true);
    ASSERT_TRUE(screen.reader()->showWithItem(videoItem(), false, std::nullopt));
    auto overlay = overlayOn(screen);
    ASSERT_TRUE(overlay);
    auto hosted = overlay->reader();
    ASSERT_TRUE(test::waitUntil([&] { return hosted->loaded(); }, 30000));
    hosted->close();
    ASSERT_TRUE(test::waitUntil([&] { return !overlay->view()->superview(); }, 10000));
    EXPECT_FALSE(overlayOn(screen));
}

// The video view shows from its top even when the page bar was pulled open over the article before it: the scroll
// handler runs once as the video comes in. (The video's address answers only once the test is over.)
TEST_F(VideoOverlayTest, TheVideoViewOpensWithThePageBarAway)
{
    std::atomic<bool> release{false};
    test::LoopbackServer site;
    site.server().Get("/clip.mp4", [&](const httplib::Request&, httplib::Response& res) {
        test::waitUntil([&] { return release.load(); }, 20000);
        res.status = 404;
    });
    ASSERT_TRUE(site.start());
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } releaseAtEnd{release};
    ReaderScreen screen(false);
    auto reader = screen.reader();
    ASSERT_TRUE(readertest::openSavedArticle(screen, 702, readertest::fixtureBytes("long.html")));
    auto scroll = reader->webView()->scrollView();
    // The page bar pulled open: the first pull after the article showed closes it again, the second stays.
    for (int pull = 0; pull < 2; ++pull)
        scroll->setContentOffset(ui::Point(0, -scroll->contentInset().top), false);
    ASSERT_LT(scroll->contentOffset().y, reader->layout().zeroY());

    auto item = videoItem();
    item->setVideos({{"1", QVariantMap{{"video_id", 1}, {"src", site.url("/clip.mp4").toString()}, {"type", 0}, {"vid", ""}}}});
    ASSERT_TRUE(reader->showWithItem(item, false, std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] { return reader->loaded() && reader->viewTypeLoaded() == 3; }, 30000));
    EXPECT_EQ(scroll->contentOffset().y, reader->layout().zeroY()) << "the page bar stayed open over the video";
}

struct VideoLook {
    const char* name;
    bool tablet;
    bool dark;
};

class VideoPlayerLook : public VideoOverlayTest, public ::testing::WithParamInterface<VideoLook> {};

TEST_P(VideoPlayerLook, MatchesReference)
{
    const VideoLook look = GetParam();
    setDefault("textStyle", look.dark ? 1 : 0);
    ReaderScreen screen(look.tablet);
    ASSERT_TRUE(screen.reader()->showWithItem(videoItem(), false, std::nullopt));
    std::shared_ptr<Reader> shown = screen.reader();
    if (look.tablet) {
        auto overlay = overlayOn(screen);
        ASSERT_TRUE(overlay);
        shown = overlay->reader();
    }
    ASSERT_TRUE(test::waitUntil([&] { return shown->loaded() && shown->viewTypeLoaded() == 3; }, 30000));
    ASSERT_TRUE(test::waitUntil([&] {
        return shown->webView()->stringByEvaluatingJavaScriptFromString(
                   "String(!!document.querySelector('#MGN_player video'))") == "true";
    }, 10000));
    // The video's address answers nothing: the error page shows over the video view, and the broken player
    // under it is gone (the error page is transparent).
    ASSERT_TRUE(test::waitUntil([&] { return shown->errorView() != nullptr; }, 30000));
    EXPECT_EQ(shown->webView()->stringByEvaluatingJavaScriptFromString(
                  "getComputedStyle(document.getElementById('MGN_player')).visibility"),
              "hidden");
    // The video view is black in every theme: the error page takes its night look there.
    auto errorPage = std::dynamic_pointer_cast<ErrorView>(shown->errorView());
    ASSERT_TRUE(errorPage);
    EXPECT_TRUE(test::waitUntil([&] {
        return errorPage->stringByEvaluatingJavaScriptFromString("document.body.className") == "night";
    }, 10000));
    // The phone's own status bar is drawn by the system over the screen: the picture shows it.
    const QImage now = look.tablet ? uitest::settledScreenshot() : readertest::withStatusBar(uitest::settledScreenshot());
    uitest::expectMatchesReference(now, QStringLiteral("reader/reference"), look.name);
    if (auto overlay = overlayOn(screen))
        overlay->dismissViewControllerAnimated(false);
}

INSTANTIATE_TEST_SUITE_P(Looks, VideoPlayerLook,
                         ::testing::Values(VideoLook{"video_phone_light", false, false},
                                           VideoLook{"video_phone_dark", false, true},
                                           VideoLook{"video_tablet_light", true, false},
                                           VideoLook{"video_tablet_dark", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
