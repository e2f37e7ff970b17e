// The attributed label: links over ranges that report taps with their range and URL (and only when the finger
// lifts on the link it went down on), link colours, vertical alignment, the line limit, fitting within a
// maximum height, and the last-line inset.
#include "platform/ui/Animation.h"
#include "platform/ui/AttributedLabel.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

class LinkRecorder : public AttributedLabelDelegate {
public:
    void didSelectLinkWithURL(AttributedLabel*, const QUrl& url, const TextLink& link) override
    {
        urls.push_back(url);
        links.push_back(link);
    }
    std::vector<QUrl> urls;
    std::vector<TextLink> links;
};

const QString kTweet = QStringLiteral("Read #news at paper.test today");

class AttributedLabelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        window->setBackgroundColor(Color::whiteColor());
        window->makeKeyAndVisible();
        label = std::make_shared<AttributedLabel>(Rect(10, 100, 300, 60));
        label->setFont(Font::systemFont(16));
        label->setBackgroundColor(Color::whiteColor());
        label->setVerticalAlignment(AttributedLabel::VerticalAlignment::Top);
        label->setNumberOfLines(0);
        label->setText(kTweet);
        label->addLinkToURL(QUrl(QStringLiteral("https://social.test/search?q=news")), 5, 5);
        label->addLinkToURL(QUrl(QStringLiteral("https://paper.test/")), 14, 10);
        window->addSubview(label);
        recorder = std::make_shared<LinkRecorder>();
        label->setDelegate(recorder);
    }
    void TearDown() override { window->setHidden(true); }
    // The screen point over the middle of the character range [from, from + count) of the first line.
    Point overText(int from, int count) const
    {
        const Font f = label->font();
        const double x = f.widthOfText(kTweet.left(from)) + f.widthOfText(kTweet.mid(from, count)) / 2;
        const double y = f.lineHeight() / 2; // top alignment: the first line starts at the top
        return label->convertPointToView(Point(x, y), nullptr);
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<AttributedLabel> label;
    std::shared_ptr<LinkRecorder> recorder;
};

TEST_F(AttributedLabelFixture, TappedLinkReportsItsRangeAndURL)
{
    std::vector<int> fromBlock;
    label->linkTapped = [&](const TextLink& l) { fromBlock.push_back(l.location); };
    Screen::main().tap(overText(5, 5));
    ASSERT_EQ(recorder->links.size(), 1u);
    EXPECT_EQ(recorder->links[0].location, 5);
    EXPECT_EQ(recorder->links[0].length, 5);
    EXPECT_EQ(recorder->urls[0], QUrl(QStringLiteral("https://social.test/search?q=news")));

    Screen::main().tap(overText(14, 10));
    ASSERT_EQ(recorder->links.size(), 2u);
    EXPECT_EQ(recorder->links[1].location, 14);
    EXPECT_EQ(recorder->links[1].length, 10);
    EXPECT_EQ(recorder->urls[1], QUrl(QStringLiteral("https://paper.test/")));
    EXPECT_EQ(fromBlock, (std::vector<int>{5, 14}));

    // Plain text is no link.
    Screen::main().tap(overText(0, 4));
    EXPECT_EQ(recorder->links.size(), 2u);
}

TEST_F(AttributedLabelFixture, FingerLiftedOffTheLinkIsNoTap)
{
    const int id = Screen::main().touchDown(overText(5, 5));
    Screen::main().touchMove(id, overText(0, 4));
    Screen::main().touchUp(id, overText(0, 4));
    EXPECT_TRUE(recorder->links.empty());
    // Going down on one link and up on the other is no tap either.
    const int again = Screen::main().touchDown(overText(5, 5));
    Screen::main().touchUp(again, overText(14, 10));
    EXPECT_TRUE(recorder->links.empty());
}

TEST_F(AttributedLabelFixture, LinksDrawInTheLinkColourWithoutUnderline)
{
    label->setTextColor(Color::black());
    label->setLinkColor(Color::red());
    QImage shot = label->snapshotImage(1)->qimage();
    const Font f = label->font();
    // Somewhere inside the link's glyphs the red shows, and in the plain word none does.
    auto countRed = [&](double x0, double x1, double y0, double y1) {
        int n = 0;
        for (int y = int(y0); y < int(y1); ++y)
            for (int x = int(x0); x < int(x1); ++x) {
                QColor c = shot.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 100 && c.blue() < 100)
                    ++n;
            }
        return n;
    };
    const double linkStart = f.widthOfText(kTweet.left(5)), linkEnd = f.widthOfText(kTweet.left(10));
    EXPECT_GT(countRed(linkStart, linkEnd, 0, f.lineHeight()), 5);
    EXPECT_EQ(countRed(0, f.widthOfText(kTweet.left(4)), 0, f.lineHeight()), 0);
    // No underline: the row just below the glyphs' descent is white across the link.
    const int below = int(std::ceil(f.lineHeight())) + 1;
    EXPECT_EQ(countRed(linkStart, linkEnd, below, below + 2), 0);
}

TEST_F(AttributedLabelFixture, VerticalAlignmentPlacesTheTextRect)
{
    const Rect b(0, 0, 300, 60);
    label->setText(QStringLiteral("One line"));
    const double h = label->sizeThatFits(Size(300, 0)).height;
    ASSERT_GT(h, 0);
    ASSERT_LT(h, 60);
    label->setVerticalAlignment(AttributedLabel::VerticalAlignment::Top);
    EXPECT_DOUBLE_EQ(label->textRectForBounds(b, 0).minY(), 0);
    label->setVerticalAlignment(AttributedLabel::VerticalAlignment::Bottom);
    EXPECT_DOUBLE_EQ(label->textRectForBounds(b, 0).maxY(), 60);
    label->setVerticalAlignment(AttributedLabel::VerticalAlignment::Center);
    EXPECT_DOUBLE_EQ(label->textRectForBounds(b, 0).minY(), std::floor((60 - h) / 2));
}

TEST_F(AttributedLabelFixture, FittingSizeHonoursTheLineLimitAndTheMaximumHeight)
{
    QString many;
    for (int i = 0; i < 40; ++i)
        many += QStringLiteral("word ");
    label->setText(many);
    label->setNumberOfLines(0);
    const Size all = label->sizeThatFits(Size(100, 0));
    label->setNumberOfLines(3);
    const Size three = label->sizeThatFits(Size(100, 0));
    label->setNumberOfLines(1);
    const Size one = label->sizeThatFits(Size(100, 0));
    EXPECT_GT(all.height, three.height);
    EXPECT_LE(three.width, 100);
    EXPECT_GT(one.width, 100); // one line: the whole text on it, however wide
    EXPECT_LT(one.height, three.height);
    // Within a maximum height only the lines that fit count.
    label->setNumberOfLines(0);
    const Size capped = label->sizeThatFits(Size(100, three.height + 1));
    EXPECT_DOUBLE_EQ(capped.height, three.height);
}

TEST_F(AttributedLabelFixture, LastLineInsetLeavesRoomAfterTheEllipsis)
{
    QString many;
    for (int i = 0; i < 40; ++i)
        many += QStringLiteral("word ");
    label->setTextColor(Color::black());
    label->setText(many);
    label->setNumberOfLines(2);
    auto rightmostInk = [&] {
        QImage shot = label->snapshotImage(1)->qimage();
        const int secondLine = int(label->font().lineHeight() * 1.5);
        int last = -1;
        for (int x = 0; x < shot.width(); ++x)
            for (int y = secondLine - 6; y < secondLine + 6; ++y)
                if (shot.pixelColor(x, y).lightness() < 128)
                    last = x;
        return last;
    };
    const int without = rightmostInk();
    label->setLastLineInset(80);
    const int with = rightmostInk();
    EXPECT_GT(without, 220);
    EXPECT_LE(with, 300 - 80);
}

} // namespace
