// The reader as the device turns, in the real engine, on phone and tablet: the styles panel closes, an article in
// pages goes back to scrolling, and once the screen has turned the article hears the web view's new height and
// gets its media again. A status bar that comes or goes moves the scroll insets with it.
#include "ReaderTestSupport.h"

#include "data/extras/DefaultsHelpers.h"
#include "reader/MGNTextStylesView.h"
#include "screens/MGNBasicViewPopover.h"

#include <gtest/gtest.h>

namespace {

using readertest::ReaderScreen;

class ReaderRotation : public readertest::ReaderArticleTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override
    {
        ui::Device::current().setOrientation(ui::DeviceOrientation::Portrait);
        ui::Application::sharedApplication().setStatusBarHidden(false);
        readertest::ReaderArticleTest::TearDown();
    }

    // An article with a video slot after its first paragraph, and the item's video for it; true once it shows.
    static bool openArticleWithVideo(ReaderScreen& screen, qint64 uniqueId)
    {
        QByteArray text = readertest::fixtureBytes("long.html");
        const qsizetype paragraphEnd = text.indexOf("</p>");
        if (paragraphEnd < 0)
            return false;
        text.insert(paragraphEnd + 4, "<div class=\"MGN_video\" data-video-id=\"1\"></div>");
        if (!readertest::writeFile(AssetManager::generalManager()->pathForText(uniqueId), text))
            return false;
        auto item = readertest::savedItem(uniqueId, 4000 + uniqueId, "https://railjournal.example/turn-" + QString::number(uniqueId),
                                          true, false);
        item->setVideos({{"1", QVariantMap{{"video_id", 1}, {"src", "https://videos.example/clip.mp4"}, {"type", 0}, {"vid", ""}}}});
        return screen.reader()->showWithItem(item, false, std::nullopt, 1) && screen.waitShown(1, uniqueId);
    }

    static bool videoSlotFilled(ReaderScreen& screen)
    {
        return screen.js("String(document.querySelector('.MGN_video[data-video-id=\"1\"]').childElementCount > 0)") == "true";
    }
};

TEST_P(ReaderRotation, ATurnClosesThePanelLeavesPagesAndLaysTheArticleOutAgain)
{
    ReaderScreen screen(GetParam());
    ASSERT_TRUE(openArticleWithVideo(screen, 951));
    auto reader = screen.reader();
    ASSERT_TRUE(test::waitUntil([&] { return videoSlotFilled(screen); }, 10000)) << "the video never reached its slot";
    const double portraitHeight = reader->webView()->frame().height();
    EXPECT_EQ(readertest::articleState(screen).value("maxViewHeight").toDouble(), portraitHeight);

    screen.js("article.setPageMode(true); 'ok'");
    ASSERT_TRUE(test::waitUntil([&] { return reader->paging().isPaging() && readertest::articleState(screen).value("paging").toBool(); }, 10000));
    ASSERT_TRUE(test::waitUntil([&] { return !reader->paging().frozenView(); }, 5000)) << "the page stayed covered";
    reader->styles().openTextStyles();
    ASSERT_TRUE(reader->styles().textStylesView() && reader->styles().textStylesView()->open());
    // The video handed over at the load is taken out again: a turn hands the media over once more.
    screen.js("document.querySelector('.MGN_video[data-video-id=\"1\"]').innerHTML = ''; 'ok'");
    ASSERT_FALSE(videoSlotFilled(screen));

    ui::Device::current().setOrientation(ui::DeviceOrientation::LandscapeLeft);
    ASSERT_TRUE(ui::isLandscape(ui::Screen::main().statusBarOrientation()));
    EXPECT_TRUE(test::waitUntil([&] { return !reader->styles().textStylesView(); }, 5000)) << "the styles panel stayed open";
    EXPECT_FALSE(MGNBasicViewPopover::openPopover());
    EXPECT_TRUE(test::waitUntil([&] { return !readertest::articleState(screen).value("paging").toBool() && !reader->paging().isPaging(); }, 5000))
        << "the article stayed in pages";
    const double landscapeHeight = reader->webView()->frame().height();
    EXPECT_LT(landscapeHeight, portraitHeight);
    EXPECT_TRUE(test::waitUntil([&] {
        return readertest::articleState(screen).value("maxViewHeight").toDouble() == landscapeHeight;
    }, 5000)) << "the article kept the height " << readertest::articleState(screen).value("maxViewHeight").toDouble();
    EXPECT_TRUE(test::waitUntil([&] { return videoSlotFilled(screen); }, 5000)) << "the media were not handed over again";
}

TEST_P(ReaderRotation, AStatusBarThatGoesAndComesMovesTheInsets)
{
    ReaderScreen screen(GetParam());
    ASSERT_TRUE(readertest::openSavedArticle(screen, 952, readertest::fixtureBytes("long.html")));
    auto scroll = screen.reader()->webView()->scrollView();
    const double withBar = scroll->contentInset().top;
    ui::Application& app = ui::Application::sharedApplication();
    app.setStatusBarHidden(true);
    EXPECT_TRUE(test::waitUntil([&] { return scroll->contentInset().top == withBar - 20; }, 3000))
        << "the top inset stayed " << scroll->contentInset().top << " with the status bar gone";
    app.setStatusBarHidden(false);
    EXPECT_TRUE(test::waitUntil([&] { return scroll->contentInset().top == withBar; }, 3000))
        << "the top inset stayed " << scroll->contentInset().top << " with the status bar back";
}

INSTANTIATE_TEST_SUITE_P(Devices, ReaderRotation, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "tablet" : "phone"); });

} // namespace
