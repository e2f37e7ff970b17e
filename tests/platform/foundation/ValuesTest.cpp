/*
 * Pins down how loosely typed values turn into ints, doubles, booleans and strings. Three tables
 * of texts drive parameterized tests: each text becomes a QString and goes through intValue,
 * doubleValue or boolValue. The plain tests then pass typed variants, absent and null values,
 * containers and entries read by key from a map. The tests share no state, so they can run in any
 * order.
 */
#include "platform/foundation/Values.h"

#include <gtest/gtest.h>

#include "support/CaseText.h"

#include <ostream>
#include <string>

#include <climits>

namespace {

struct IntCase {
    const char* text;
    int expected;
};

// GoogleTest finds this overload through the argument's namespace, so it must stay beside IntCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const IntCase& c, std::ostream* os)
{
    *os << test::quoted(c.text);
}

class IntValueOfText : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntValueOfText, ReadsLikeThePlatform)
{
    const IntCase& c = GetParam();
    EXPECT_EQ(intValue(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// Blanks and one sign may precede the digits, and the first character that is not a digit ends the
// scan: "1.9" gives 1, "0x10" gives 0. The sign must touch the digits, so "- 3" is 0. Results
// outside the range clamp: 2147483648, one above INT_MAX, gives INT_MAX.
INSTANTIATE_TEST_SUITE_P(Texts, IntValueOfText,
                         ::testing::Values(IntCase{"12", 12}, IntCase{"  12", 12}, IntCase{"\t\n-7", -7},
                                           IntCase{"+5", 5}, IntCase{"12abc", 12}, IntCase{"1.9", 1},
                                           IntCase{"abc", 0}, IntCase{"", 0}, IntCase{"-", 0},
                                           IntCase{"- 3", 0}, IntCase{"0x10", 0}, IntCase{"007", 7},
                                           IntCase{"2147483647", INT_MAX}, IntCase{"2147483648", INT_MAX},
                                           IntCase{"99999999999999999999999", INT_MAX},
                                           IntCase{"-2147483648", INT_MIN}, IntCase{"-2147483649", INT_MIN}));

struct DoubleCase {
    const char* text;
    double expected;
};

void PrintTo(const DoubleCase& c, std::ostream* os)
{
    *os << test::quoted(c.text);
}

class DoubleValueOfText : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(DoubleValueOfText, ScansLikeAFloatingLiteral)
{
    const DoubleCase& c = GetParam();
    // The comparison allows four units in the last place, so decimals such as 6.1 need not match
    // bit for bit.
    EXPECT_DOUBLE_EQ(doubleValue(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// An exponent counts only with digits behind it, so "3e+" stays 3. In "  -2.5e1x" the scan takes
// -2.5e1, or -25, and stops at x; in "5.1.1" it stops at the second point.
INSTANTIATE_TEST_SUITE_P(Texts, DoubleValueOfText,
                         ::testing::Values(DoubleCase{"1.5", 1.5}, DoubleCase{"  -2.5e1x", -25.0},
                                           DoubleCase{".5", 0.5}, DoubleCase{"5.", 5.0},
                                           DoubleCase{"3e", 3.0}, DoubleCase{"3e+", 3.0},
                                           DoubleCase{"1E3", 1000.0}, DoubleCase{"abc", 0.0},
                                           DoubleCase{".", 0.0}, DoubleCase{"", 0.0}, DoubleCase{"6.1", 6.1},
                                           DoubleCase{"5.1.1", 5.1}));

struct TextBool {
    const char* text;
    bool expected;
};

void PrintTo(const TextBool& c, std::ostream* os)
{
    *os << test::quoted(c.text);
}

class BoolValueOfText : public ::testing::TestWithParam<TextBool> {};

TEST_P(BoolValueOfText, ReadsLikeThePlatform)
{
    const TextBool& c = GetParam();
    EXPECT_EQ(boolValue(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// The sign and leading zeros are passed over before one character decides: "-01" reaches 1 and is
// true, "000" runs out and is false. "0.5" stops at the point and is false too.
INSTANTIATE_TEST_SUITE_P(Texts, BoolValueOfText,
                         ::testing::Values(TextBool{"YES", true}, TextBool{"yes", true}, TextBool{"true", true},
                                           TextBool{"True", true}, TextBool{"y", true}, TextBool{"t", true},
                                           TextBool{"1", true}, TextBool{"  7", true}, TextBool{"-01", true},
                                           TextBool{"NO", false}, TextBool{"false", false},
                                           TextBool{"0", false}, TextBool{"000", false},
                                           TextBool{"0.5", false}, TextBool{"", false}, TextBool{"n", false},
                                           TextBool{"x1", false}));

TEST(Values, NumbersAndBooleansConvertByTheirOwnRules)
{
    EXPECT_EQ(intValue(QVariant(3.99)), 3);
    // Truncation goes towards zero; rounding down would give -4.
    EXPECT_EQ(intValue(QVariant(-3.99)), -3);
    EXPECT_EQ(intValue(QVariant(1e12)), INT_MAX);
    EXPECT_EQ(intValue(QVariant(true)), 1);
    EXPECT_EQ(intValue(QVariant(false)), 0);
    // Clamped, not wrapped: keeping only the low 32 bits would give 705032704.
    EXPECT_EQ(intValue(QVariant(qint64(5000000000))), INT_MAX);
    EXPECT_EQ(longLongValue(QVariant(qint64(5000000000))), 5000000000LL);
    EXPECT_EQ(longLongValue(QStringLiteral("5000000000")), 5000000000LL);
    // A number is compared with zero without being cut to an int first, unlike the text "0.5",
    // which reads as false.
    EXPECT_TRUE(boolValue(QVariant(0.1)));
    EXPECT_FALSE(boolValue(QVariant(0)));
    EXPECT_DOUBLE_EQ(doubleValue(QVariant(qint64(7))), 7.0);
}

TEST(Values, AbsentNullAndContainersReadAsNothing)
{
    for (const QVariant& v : {QVariant(), nullValue(), QVariant(QVariantMap{{"a", 1}}), QVariant(QVariantList{1})}) {
        EXPECT_EQ(intValue(v), 0);
        EXPECT_EQ(doubleValue(v), 0.0);
        EXPECT_FALSE(boolValue(v));
        // Qt treats null and empty strings as equal, so this accepts either.
        EXPECT_EQ(stringValue(v), QString());
    }
    EXPECT_TRUE(isNullValue(nullValue()));
    // Null is a value that is there, absent is an invalid variant; only isAbsentOrNull accepts
    // both.
    EXPECT_FALSE(isAbsent(nullValue()));
    EXPECT_TRUE(isAbsent(QVariant()));
    EXPECT_FALSE(isNullValue(QVariant(0)));
    EXPECT_FALSE(isNullValue(QVariant(QString())));
    EXPECT_TRUE(isAbsentOrNull(nullValue()));
}

TEST(Values, StringValuePrintsNumbersAsThePlatformDoes)
{
    EXPECT_EQ(stringValue(QVariant(3.0)), "3");
    EXPECT_EQ(stringValue(QVariant(0.1)), "0.1");
    EXPECT_EQ(stringValue(QVariant(-2.5)), "-2.5");
    EXPECT_EQ(stringValue(QVariant(qint64(-42))), "-42");
    EXPECT_EQ(stringValue(QVariant(1e20)), "1e+20");
    // QVariant's own toString would give "true" here.
    EXPECT_EQ(stringValue(QVariant(true)), "1");
    EXPECT_EQ(stringValue(QStringLiteral("as is")), "as is");
}

TEST(Values, DictionaryReadsTreatMissingAndNullAlike)
{
    const QVariantMap row{{"count", QStringLiteral("12")}, {"flag", QStringLiteral("YES")},
                          {"gone", nullValue()}, {"ratio", 0.5}, {"sub", QVariantMap{{"x", 1}}},
                          {"list", QVariantList{1, 2}}};
    EXPECT_EQ(intForKey(row, "count"), 12);
    EXPECT_TRUE(boolForKey(row, "flag"));
    EXPECT_EQ(intForKey(row, "gone"), 0);
    EXPECT_EQ(intForKey(row, "missing"), 0);
    // A stored null comes back as an invalid variant, so a caller testing isValid sees the same as
    // for a missing key.
    EXPECT_FALSE(valueForKey(row, "gone").isValid());
    EXPECT_EQ(stringForKey(row, "gone"), QString());
    EXPECT_DOUBLE_EQ(doubleForKey(row, "ratio"), 0.5);
    EXPECT_EQ(mapForKey(row, "sub").value("x").toInt(), 1);
    // A value of the wrong container type gives an empty map, not a conversion.
    EXPECT_TRUE(mapForKey(row, "list").isEmpty());
    EXPECT_EQ(listForKey(row, "list").size(), 2);
}

} // namespace
