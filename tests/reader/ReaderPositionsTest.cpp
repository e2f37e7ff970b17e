// The reading position's one formula: what is saved is what a restore scrolls back to (in a real page), pages without a height
// give nothing (no infinity, no NaN in the action), the top threshold, and the page's answers that do not fit.
#include "ReaderTestSupport.h"

#include "reader/ReaderPositions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct PercentCase {
    const char* name;
    double H, h, y;
    std::optional<double> expected;
};

class PositionPercent : public ::testing::TestWithParam<PercentCase> {};

TEST_P(PositionPercent, IsTheOffsetsShareOfTheScrollableHeight)
{
    const PercentCase c = GetParam();
    const auto p = readerpos::percent(c.H, c.h, c.y);
    ASSERT_EQ(p.has_value(), c.expected.has_value());
    if (p) {
        EXPECT_TRUE(std::isfinite(*p));
        EXPECT_NEAR(*p, *c.expected, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PositionPercent,
    ::testing::Values(PercentCase{"middle", 2000, 500, 1000, 1000.0 / 1500 * 100},
                      PercentCase{"bottom", 2000, 500, 1500, 100.0},
                      PercentCase{"pastTheBottomIsClamped", 2000, 500, 1800, 100.0},
                      PercentCase{"belowTheThresholdIsTheTop", 2000, 500, 149, 0.0},
                      PercentCase{"atTheThreshold", 2000, 500, 150, 10.0},
                      PercentCase{"pageShorterThanTheWindow", 400, 500, 0, 0.0},
                      PercentCase{"bodyWithoutHeight", 0, 500, 300, std::nullopt},
                      PercentCase{"windowWithoutHeight", 2000, 0, 300, std::nullopt},
                      PercentCase{"negativeHeight", -5, 500, 300, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Saving and restoring agree, in a real page: a position measured with the measuring script and restored with
// the restore script lands on the offset measured, on pages of any height; a percentage that is not a number
// restores to the top.
class PositionInAPage : public readertest::ReaderArticleTest {
protected:
    static double scrollY(readertest::ReaderScreen& screen) { return screen.js("String(window.scrollY)").toDouble(); }
};

TEST_F(PositionInAPage, RestoreScrollsBackToTheMeasuredOffsetOnAnyPage)
{
    readertest::ReaderScreen screen(false);
    ASSERT_TRUE(readertest::openSavedArticle(screen, 901, readertest::fixtureBytes("short.html"), 2));
    for (int height : {1500, 3000, 12345}) {
        screen.js(QStringLiteral("document.body.style.minHeight = '%1px'; 1").arg(height));
        for (int y : {150, 400, 777}) {
            screen.js(QStringLiteral("window.scrollTo(0, %1); 1").arg(y));
            ASSERT_TRUE(test::waitUntil([&] { return scrollY(screen) == y; }, 5000)) << height << " " << y;
            const auto measured = readerpos::parseWebMeasure(screen.js(readerpos::webMeasureScript()));
            ASSERT_TRUE(measured);
            EXPECT_GE(measured->documentHeight, height);
            EXPECT_DOUBLE_EQ(measured->offset, y);
            const auto percent = readerpos::percent(measured->documentHeight, measured->windowHeight, measured->offset);
            ASSERT_TRUE(percent);
            screen.js("window.scrollTo(0, 0); 1");
            ASSERT_TRUE(test::waitUntil([&] { return scrollY(screen) == 0; }, 5000));
            EXPECT_NEAR(screen.js(readerpos::restoreScript(*percent)).toDouble(), y, 1) << height << " " << y;
            EXPECT_NEAR(scrollY(screen), y, 1);
        }
    }
    screen.js("window.scrollTo(0, 300); 1");
    ASSERT_TRUE(test::waitUntil([&] { return scrollY(screen) == 300; }, 5000));
    screen.js(readerpos::restoreScript(std::nan("")));
    EXPECT_EQ(scrollY(screen), 0);
}

TEST(PositionAnswers, OnlyCompleteNumericAnswersAreRead)
{
    EXPECT_TRUE(readerpos::parseWebMeasure(QStringLiteral("2000|500|1000")));
    EXPECT_FALSE(readerpos::parseWebMeasure(QStringLiteral("2000|500")));
    EXPECT_FALSE(readerpos::parseWebMeasure(QStringLiteral("2000|500|1000|3")));
    EXPECT_FALSE(readerpos::parseWebMeasure(QStringLiteral("NaN|500|1000")));
    EXPECT_FALSE(readerpos::parseWebMeasure(QString()));

    const auto article = readerpos::parseArticleMeasure(QStringLiteral("5000|480|1200|37|12|1"));
    ASSERT_TRUE(article);
    EXPECT_EQ(article->node, 37);
    EXPECT_EQ(article->page, 1);
    EXPECT_DOUBLE_EQ(article->offset, 1200);
    EXPECT_FALSE(readerpos::parseArticleMeasure(QStringLiteral("5000|480|1200|37|12")));
    EXPECT_FALSE(readerpos::parseArticleMeasure(QStringLiteral("5000|480|x|37|12|1")));
}

} // namespace
