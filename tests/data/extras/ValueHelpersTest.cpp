// Boxing and null handling.
#include "data/extras/ValueHelpers.h"

#include <gtest/gtest.h>

namespace {

// Checks how the value helpers treat the two kinds of absence, an invalid QVariant and the null
// object from nullValue(), and which candidate wins when several are offered. The three tests
// share no state: each one feeds literal values to a helper and compares the result. For
// firstNonNull the two kinds differ, since an invalid entry is stepped over while the null object
// ends the walk.
TEST(FirstNonNull, SkipsNothingAndStopsAtTheFirstValue)
{
    const QVariant value(QStringLiteral("v"));
    const QVariant fallback(QStringLiteral("f"));
    EXPECT_EQ(firstNonNull({QVariant(), value, nullValue()}), value);
    EXPECT_EQ(firstNonNull({QVariant(), QVariant(), fallback, nullValue()}), fallback);
    EXPECT_FALSE(firstNonNull({QVariant(), QVariant(), nullValue()}).isValid());
    // The null object before a value ends the walk: nothing.
    EXPECT_FALSE(firstNonNull({nullValue(), value, nullValue()}).isValid());
    // An empty list, without even a closing null object, gives nothing.
    EXPECT_FALSE(firstNonNull({}).isValid());
    // 0 and "" are values.
    EXPECT_EQ(firstNonNull({QVariant(0), value, nullValue()}), QVariant(0));
}

TEST(NullHandling, ConvertsBetweenNothingAndTheNullObject)
{
    EXPECT_TRUE(isNullValue(objectOrNull(QVariant())));
    EXPECT_EQ(objectOrNull(QVariant(3)), QVariant(3));
    EXPECT_FALSE(nullToNil(nullValue()).isValid());
    EXPECT_EQ(nullToNil(QVariant(QStringLiteral("x"))), QVariant(QStringLiteral("x")));
    EXPECT_FALSE(isNotNull(QVariant()));
    EXPECT_FALSE(isNotNull(nullValue()));
    EXPECT_TRUE(isNotNull(QVariant(0)));
    // A null QString inside a valid QVariant still counts as a value.
    EXPECT_TRUE(isNotNull(QVariant(QString())));
    EXPECT_EQ(boxInt(-4), QVariant(-4));
    // 2 to the power 40 needs more than 32 bits, so narrowing to int on the way would fail here.
    EXPECT_EQ(boxInteger(1LL << 40), QVariant(qint64(1) << 40));
}

TEST(GivenOrResolvedValue, FallsBackFromTheKeyToResolvedThenGiven)
{
    const QString url = QStringLiteral("url");
    EXPECT_EQ(givenOrResolvedValue({{url, QStringLiteral("u")}, {QStringLiteral("resolved_url"), QStringLiteral("r")}}, url),
              QVariant(QStringLiteral("u")));
    // Present "whatever it is": an empty text wins too.
    EXPECT_EQ(givenOrResolvedValue({{url, QStringLiteral("")}, {QStringLiteral("resolved_url"), QStringLiteral("r")}}, url),
              QVariant(QStringLiteral("")));
    // With no "url" key both fallbacks are present, and the resolved one is preferred to the given
    // one.
    EXPECT_EQ(givenOrResolvedValue({{QStringLiteral("resolved_url"), QStringLiteral("r")}, {QStringLiteral("given_url"), QStringLiteral("g")}}, url),
              QVariant(QStringLiteral("r")));
    // An empty resolved text does not count.
    EXPECT_EQ(givenOrResolvedValue({{QStringLiteral("resolved_url"), QStringLiteral("")}, {QStringLiteral("given_url"), QStringLiteral("g")}}, url),
              QVariant(QStringLiteral("g")));
    EXPECT_FALSE(givenOrResolvedValue({}, url).isValid());
}

} // namespace
