// The tweet header on the offscreen screen with synthesised taps: a tweet with emoji before its links links
// the right text, and a tap on that text opens the short link; a tap on the author opens the profile and one by
// the bird the tweet; an unknown tweet keeps the header at height 0; reference images on phone and tablet, light
// and dark.
#include "MediaTestSupport.h"

#include "platform/services/UrlOpener.h"
#include "reader/TweetAttribution.h"
#include "support/ui/ReferenceImage.h"

#include <gtest/gtest.h>

namespace {

using mediatest::HostScreen;
using mediatest::tweetItem;

const QString kHeaderFace = QString::fromUtf8("\xF0\x9F\x98\x80");
const QString kHeaderSmile = QString::fromUtf8("\xF0\x9F\x98\x83");

// The entity ranges must match the raw text code point by code point. The emoji take 0 and 1, so
// the short link covers 26 to 42, #rail 43 to 48 and @ann 53 to 57. In UTF-16 units the link
// starts at 28, so a header that used 26 directly would be two units off. Any change to the
// wording means recounting all three ranges.
ItemPtr emojiTweet()
{
    // Indices in code points: the two emoji are one each.
    const QString raw = kHeaderFace + kHeaderSmile + " The 8:15 is late again https://t.co/abc #rail via @ann";
    const QString entities = R"({"urls":[{"url":"https://t.co/abc","display_url":"rail.example/late","indices":[26,42]}],
        "hashtags":[{"text":"rail","indices":[43,48]}],"user_mentions":[{"screen_name":"ann","indices":[53,57]}]})";
    return tweetItem(raw, entities);
}

// Tests call start themselves instead of relying on SetUp, because the item has to carry its final
// meta state before the header receives it, and the device and style differ between tests.
class TweetHeaderTest : public ::testing::Test {
protected:
    void start(bool tablet, const ItemPtr& item, int style = 0)
    {
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
        STWTweetAttribution::setTwitterWebBase("https://tw.example");
        // Records each URL instead of launching a browser. The lambda captures this, so it must
        // not stay installed once the fixture is gone; TearDown replaces it.
        UrlOpener::setDesktopOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
        screen = std::make_unique<HostScreen>(tablet);
        screen->item = item;
        const double width = screen->root->view()->bounds().width();
        // The header begins with height 0 and sizes itself from the item, so a height above 0
        // later shows that it opened.
        header = std::make_shared<STWTweetAttribution>(ui::Rect(0, 20, width, 0));
        screen->root->view()->addSubview(header);
        header->setReader(screen.get());
        header->setStyle(style);
        header->setItem(item);
        screen->root->view()->setBackgroundColor(style == 2 ? ui::Color::rgb255(51, 51, 51) : ui::Color::whiteColor());
        ui::View::runLayoutPass();
    }
    void TearDown() override
    {
        // The opener and the web base are static settings that would otherwise carry over into the
        // next test.
        UrlOpener::setDesktopOpener({});
        STWTweetAttribution::setTwitterWebBase(QString());
        // TearDown also runs when start stopped at its database assertion, and then there is no
        // header yet. The header holds a reader passed as a bare pointer to the screen, so it is
        // let go before the screen.
        if (header)
            header->removeFromSuperview();
        header.reset();
        screen.reset();
    }
    // A point on screen over the link that covers `text`.
    std::optional<ui::Point> pointOverLink(const QString& text)
    {
        // Probes the label every 2 points, row by row, and returns the first hit. The text
        // compared is the shown one, so pass the display form of a URL, not its short link. A link
        // laid over the wrong characters matches nothing and gives nullopt, which the callers
        // assert against.
        const auto label = header->tweetLabel();
        for (double y = 1; y < label->bounds().height(); y += 2)
            for (double x = 1; x < label->bounds().width(); x += 2)
                if (const auto link = label->linkAtPoint(ui::Point(x, y)))
                    if (label->text().mid(link->location, link->length) == text)
                        return label->convertPointToView(ui::Point(x, y), nullptr);
        return std::nullopt;
    }

    std::unique_ptr<HostScreen> screen;
    std::shared_ptr<STWTweetAttribution> header;
    // Grows over the taps of one test, so the expected size goes up by one per tap and also
    // catches a tap that opens two URLs.
    QList<QUrl> opened;
};

TEST_F(TweetHeaderTest, EmojiTweetLinksTheRightTextAndATapOpensIt)
{
    start(false, emojiTweet());
    EXPECT_GE(header->frame().height(), 123);
    EXPECT_TRUE(header->tweetLabel()->text().contains("rail.example/late"));
    EXPECT_FALSE(header->tweetLabel()->text().contains("t.co"));

    const auto overLink = pointOverLink("rail.example/late");
    ASSERT_TRUE(overLink);
    ui::Screen::main().tap(*overLink);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.back(), QUrl("https://t.co/abc"));

    const auto overTag = pointOverLink("#rail");
    ASSERT_TRUE(overTag);
    ui::Screen::main().tap(*overTag);
    ASSERT_EQ(opened.size(), 2);
    // The hash sign has to stay encoded as %23. A bare # would begin the URL's fragment, and the
    // search would lose its tag.
    EXPECT_EQ(opened.back().toString(), "https://tw.example/search?q=%23rail&src=hash");

    const auto overMention = pointOverLink("@ann");
    ASSERT_TRUE(overMention);
    ui::Screen::main().tap(*overMention);
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened.back().toString(), "https://tw.example/ann");
}

TEST_F(TweetHeaderTest, TapsOnTheAuthorAndTheBirdOpenProfileAndTweet)
{
    start(false, emojiTweet());
    const ui::Point avatar = header->convertPointToView(ui::Point(30, 25), nullptr);
    ui::Screen::main().tap(avatar);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.back().toString(), "https://tw.example/railfan");

    // Measured from the right edge, so the point follows the bird when the header's width changes.
    const ui::Point bird = header->convertPointToView(ui::Point(header->bounds().width() - 30, 25), nullptr);
    ui::Screen::main().tap(bird);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.back().toString(), "https://tw.example/railfan/statuses/42");
}

TEST_F(TweetHeaderTest, AnUnknownTweetKeepsTheHeaderClosed)
{
    // The stand-in does not know the tweet: the fetch the header starts finds nothing.
    mediatest::TwitterSetup twitter;
    // The token is in place before start, because handing over the item is what sets off the
    // fetch.
    TweetDownloader::receivedAppAccessToken("token-1");
    auto item = emojiTweet();
    item->setMeta(QVariant(), 2); // not downloaded yet
    start(false, item);
    // Checked here while the fetch may still be running, and again after it has ended, so neither
    // state may open the header.
    EXPECT_EQ(header->frame().height(), 0);
    EXPECT_TRUE(header->isHidden());
    EXPECT_TRUE(header->carrot() == nullptr || header->carrot()->isHidden());
    EXPECT_TRUE(header->replyButton()->button()->isHidden());
    ASSERT_TRUE(test::waitUntil([] { return STWTweetAttribution::runningFetches() == 0; }, 30000));
    // The condition is never true, so this waits out its whole time limit and the result is
    // ignored. A running count of 0 alone does not show that the report has been delivered.
    test::waitUntil([] { return false; }, 50); // the fetch's report reaches the main thread
    EXPECT_EQ(header->frame().height(), 0);
    TweetDownloader::receivedAppAccessToken(QString());
}

// The name serves as both the reference image's name and the test's name suffix, so it must be
// unique and use only letters, digits and underscores, as GoogleTest requires. Style 2 also makes
// start paint the dark background.
struct HeaderLook {
    const char* name;
    bool tablet;
    int style;
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second Test base
// beside the one from TweetHeaderTest.
class TweetHeaderLook : public TweetHeaderTest, public ::testing::WithParamInterface<HeaderLook> {};

TEST_P(TweetHeaderLook, MatchesReference)
{
    const HeaderLook look = GetParam();
    auto item = emojiTweet();
    item->setMeta(QVariant(1), 13); // favourited: the star shows selected
    start(look.tablet, item, look.style);
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("reader/reference"), look.name);
}

INSTANTIATE_TEST_SUITE_P(Looks, TweetHeaderLook,
                         ::testing::Values(HeaderLook{"tweet_header_phone_light", false, 0},
                                           HeaderLook{"tweet_header_phone_dark", false, 2},
                                           HeaderLook{"tweet_header_tablet_light", true, 0},
                                           HeaderLook{"tweet_header_tablet_dark", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
