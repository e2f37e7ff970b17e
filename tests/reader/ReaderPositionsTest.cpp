// The reading position's one formula: what is saved is what a restore scrolls back to, pages without a height
// give nothing (no infinity, no NaN in the action), the top threshold, and the page's answers that do not fit.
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

// Saving and restoring agree: the offset a restore scrolls to for a saved percentage is the offset saved.
TEST(PositionFormula, RestoreScrollsToTheSavedOffsetOnAnyPage)
{
    for (double H : {900.0, 2000.0, 12345.0}) {
        for (double y : {150.0, 400.0, 777.0}) {
            const double h = 568;
            if (y > H - h)
                continue;
            const double p = *readerpos::percent(H, h, y);
            const double restored = p / 100 * (H - h); // what the restore script computes
            EXPECT_NEAR(restored, y, 1e-6) << H << " " << y;
        }
    }
    // The restore script uses the same heights and cannot scroll by NaN.
    const QString script = readerpos::restoreScript(std::nan(""));
    EXPECT_TRUE(script.contains(QLatin1String("document.documentElement.scrollHeight-window.innerHeight")));
    EXPECT_FALSE(script.contains(QLatin1String("nan"), Qt::CaseInsensitive));
    EXPECT_TRUE(readerpos::webMeasureScript().startsWith(QLatin1String("document.documentElement.scrollHeight")));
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
