/*
 * Checks two date functions: relativeDateString, which words how long ago a date was, and
 * calendarDifference, which splits a span into years down to seconds. Both are driven by tables of
 * spans, with a separate test for invalid dates. The current time and the locale are passed in as
 * fixed values, so the results do not depend on the clock or the language of the machine.
 */
#include "platform/foundation/Dates.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {

const QLocale kUsEnglish(QLocale::English, QLocale::UnitedStates);
const QDateTime kNow(QDate(2024, 6, 15), QTime(12, 0)); // local time

struct RelativeCase {
    const char* name;
    // Subtracted from kNow, so a negative number puts the date in the future.
    qint64 msecsAgo;
    const char* expected;
};

class RelativeDateStringTest : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(RelativeDateStringTest, NamesHowLongAgo)
{
    const QDateTime date = kNow.addMSecs(-GetParam().msecsAgo);
    EXPECT_EQ(relativeDateString(date, kNow, kUsEnglish), QString::fromUtf8(GetParam().expected));
}

// The rows sit on both sides of the limits. Units are cut, not rounded: 2699000 ms is 44 min 59 s
// and reads 44 mins, but from 45 minutes on the text already says 1 hour. From a week on a date is
// shown, with the year only if it differs from that of kNow: 400 days before June 15, 2024 is May
// 12, 2023. A future date gives empty text.
INSTANTIATE_TEST_SUITE_P(
    Spans, RelativeDateStringTest,
    ::testing::Values(RelativeCase{"oneSecondAhead", -1000, ""},
                      RelativeCase{"now", 0, "just now"},
                      RelativeCase{"almostAMinute", 59900, "just now"},
                      RelativeCase{"oneMinute", 60000, "1 min ago"},
                      RelativeCase{"twoMinutes", 120000, "2 mins ago"},
                      RelativeCase{"justUnder45Minutes", 2699000, "44 mins ago"},
                      RelativeCase{"45Minutes", 2700000, "1 hour ago"},
                      RelativeCase{"twoHours", 7200000, "2 hours ago"},
                      RelativeCase{"justUnderADay", 86399000, "23 hours ago"},
                      RelativeCase{"oneDay", 86400000, "1 day ago"},
                      RelativeCase{"twoDays", 172800000, "2 days ago"},
                      RelativeCase{"justUnderAWeek", 604799000, "6 days ago"},
                      RelativeCase{"tenDaysThisYear", 10LL * 86400000, "Jun 5"},
                      RelativeCase{"lastYear", 400LL * 86400000, "May 12, 2023"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RelativeDateString, InvalidDatesGiveEmptyText)
{
    EXPECT_EQ(relativeDateString(QDateTime(), kNow, kUsEnglish), QString(""));
    // Qt treats a null string as equal to an empty one, so the comparison above cannot tell them
    // apart.
    EXPECT_FALSE(relativeDateString(QDateTime(), kNow, kUsEnglish).isNull());
}

struct DifferenceCase {
    const char* name;
    QDateTime from;
    QDateTime to;
    CalendarDifference expected;
};

class CalendarDifferenceTest : public ::testing::TestWithParam<DifferenceCase> {};

TEST_P(CalendarDifferenceTest, LargestComponentsFirst)
{
    const DifferenceCase& c = GetParam();
    const CalendarDifference d = calendarDifference(c.from, c.to);
    EXPECT_EQ(d.years, c.expected.years);
    EXPECT_EQ(d.months, c.expected.months);
    EXPECT_EQ(d.days, c.expected.days);
    EXPECT_EQ(d.hours, c.expected.hours);
    EXPECT_EQ(d.minutes, c.expected.minutes);
    EXPECT_EQ(d.seconds, c.expected.seconds);
    // The other way round every component changes sign.
    const CalendarDifference back = calendarDifference(c.to, c.from);
    EXPECT_EQ(back.years, -c.expected.years);
    EXPECT_EQ(back.days, -c.expected.days);
    EXPECT_EQ(back.seconds, -c.expected.seconds);
}

// Builds a local time; the clock parts default to midnight.
QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Whole months are taken before days. One month after January 31 is clamped to February 29, and
// one more day reaches March 1. From January 15 at 12:00 to February 15 at 11:00 the month is an
// hour short, so it counts as 30 days and 23 hours. Crossing midnight does not make a day either:
// 23:00 to 01:30 is 2 hours 30 minutes.
INSTANTIATE_TEST_SUITE_P(
    Spans, CalendarDifferenceTest,
    ::testing::Values(
        DifferenceCase{"same", at(2024, 6, 15), at(2024, 6, 15), {}},
        DifferenceCase{"clock", at(2024, 6, 15, 1, 2, 3), at(2024, 6, 15, 23, 59, 59), {0, 0, 0, 22, 57, 56}},
        DifferenceCase{"overMidnight", at(2024, 6, 15, 23, 0), at(2024, 6, 16, 1, 30), {0, 0, 0, 2, 30, 0}},
        DifferenceCase{"monthEndIntoLeapFebruary", at(2024, 1, 31), at(2024, 3, 1), {0, 1, 1, 0, 0, 0}},
        DifferenceCase{"justUnderAMonth", at(2024, 1, 15, 12), at(2024, 2, 15, 11), {0, 0, 30, 23, 0, 0}},
        DifferenceCase{"yearsMonthsDays", at(2020, 3, 10, 8), at(2024, 6, 15, 9, 30), {4, 3, 5, 1, 30, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CalendarDifference, InvalidDatesGiveZero)
{
    // The end date is valid, so one invalid date is enough to give a zero result.
    const CalendarDifference d = calendarDifference(QDateTime(), kNow);
    EXPECT_EQ(d.years + d.months + d.days + d.hours + d.minutes + d.seconds, 0);
}

} // namespace
