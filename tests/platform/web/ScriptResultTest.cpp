// Script values as text: the page's own String() rules, which callers parse (numbers, booleans, "" for none).
#include "platform/web/ScriptResult.h"

#include <gtest/gtest.h>

#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <limits>

using ui::scriptNumberToString;
using ui::scriptResultToString;

namespace {

// One row of the table: a number and the exact text expected for it. The text is compared whole,
// so an extra digit or another spelling of the exponent fails the row.
struct NumberCase {
    double value;
    const char* text;
};

class ScriptNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ScriptNumber, ReadsAsThePageWritesIt)
{
    EXPECT_EQ(scriptNumberToString(GetParam().value), QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, ScriptNumber,
    ::testing::Values(NumberCase{0, "0"}, NumberCase{-0.0, "0"}, NumberCase{42, "42"}, NumberCase{-7, "-7"},
                      NumberCase{1.5, "1.5"}, NumberCase{0.1 + 0.2, "0.30000000000000004"},
                      NumberCase{1e21, "1e+21"}, NumberCase{1e20, "100000000000000000000"},
                      NumberCase{123456789012345680000.0, "123456789012345680000"},
                      NumberCase{0.000001, "0.000001"}, NumberCase{1e-7, "1e-7"}, NumberCase{1.23e-18, "1.23e-18"},
                      NumberCase{2.5e25, "2.5e+25"}, NumberCase{std::numeric_limits<double>::quiet_NaN(), "NaN"},
                      NumberCase{-std::numeric_limits<double>::infinity(), "-Infinity"},
                      NumberCase{4294967296.5, "4294967296.5"}));

TEST(ScriptResult, ValuesOfEveryKindBecomeText)
{
    EXPECT_EQ(scriptResultToString(QVariant()), QString());
    EXPECT_EQ(scriptResultToString(QVariant::fromValue(nullptr)), QString());
    EXPECT_EQ(scriptResultToString(true), QStringLiteral("true"));
    EXPECT_EQ(scriptResultToString(false), QStringLiteral("false"));
    EXPECT_EQ(scriptResultToString(3.0), QStringLiteral("3"));
    // QString compares null and empty as equal, so these checks accept either form for "no value".
    EXPECT_EQ(scriptResultToString(QStringLiteral("")), QString());
    EXPECT_EQ(scriptResultToString(QStringLiteral("a|b")), QStringLiteral("a|b"));
    // The missing third element still keeps its place between two commas.
    EXPECT_EQ(scriptResultToString(QVariantList{1.0, QStringLiteral("x"), QVariant(), true}),
              QStringLiteral("1,x,,true"));
    EXPECT_EQ(scriptResultToString(QVariantMap{{QStringLiteral("a"), 1}}), QStringLiteral("[object Object]"));
}

} // namespace
