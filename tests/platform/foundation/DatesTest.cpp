/*
 * Checks the conversions between dates and a fixed English timestamp text, whole seconds since
 * 1970, day counts and a display style. parseUtcTimestamp and formatUtcTimestamp are inverses that
 * work in UTC whatever the default locale, and the parser returns no value for malformed text.
 * mediumDateString, in contrast, depends on the locale it is given.
 */
#include "platform/foundation/Dates.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

TEST(Dates, UtcTimestampRoundTrip)
{
    const auto date = parseUtcTimestamp(QStringLiteral("Wed Aug 27 13:08:45 +0000 2008"));
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(date->toSecsSinceEpoch(), 1219842525);
    EXPECT_EQ(formatUtcTimestamp(*date), "Wed Aug 27 13:08:45 +0000 2008");
    // Any time zone of the input is written in UTC.
    const QDateTime offset(QDate(2024, 1, 5), QTime(1, 2, 3), QTimeZone(3600));
    // 01:02:03 at one hour ahead of UTC is 00:02:03 in UTC.
    EXPECT_EQ(formatUtcTimestamp(offset), "Fri Jan 05 00:02:03 +0000 2024");
    EXPECT_EQ(parseUtcTimestamp(formatUtcTimestamp(offset))->toSecsSinceEpoch(), offset.toSecsSinceEpoch());
}

TEST(Dates, UtcTimestampIgnoresTheLocale)
{
    const QLocale saved;
    // German day and month names differ from the English ones, so use of the default locale would
    // show in both checks. The default is process-wide and is put back at the end.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formatUtcTimestamp(QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc())), "Thu Jan 01 00:00:00 +0000 1970");
    EXPECT_TRUE(parseUtcTimestamp(QStringLiteral("Thu Jan 01 00:00:00 +0000 1970")).has_value());
    QLocale::setDefault(saved);
}

TEST(Dates, MalformedTimestampsAreRefused)
{
    // Covers an empty text, an offset other than +0000, unknown month and day names, out-of-range
    // day and hour, missing seconds and another format.
    for (const char* bad : {"", "Wed Aug 27 13:08:45 +0100 2008", "Wed Foo 27 13:08:45 +0000 2008",
                            "Wed Aug 32 13:08:45 +0000 2008", "Wed Aug 27 25:08:45 +0000 2008",
                            "Wed Aug 27 13:08 +0000 2008", "2008-08-27T13:08:45Z", "Xyz Aug 27 13:08:45 +0000 2008"})
        EXPECT_FALSE(parseUtcTimestamp(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(Dates, SecondsSince1970AreWhole)
{
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const qint64 now = secondsSince1970();
    // Reading the clock before and after allows for a second ticking over during the test.
    EXPECT_GE(now, before);
    EXPECT_LE(now, QDateTime::currentSecsSinceEpoch());
    EXPECT_EQ(dateFromSecondsSince1970(86400).date(), QDate(1970, 1, 2));
}

TEST(Dates, CalendarDaysCountMidnights)
{
    const QDateTime lateEvening(QDate(2024, 3, 1), QTime(23, 50));
    const QDateTime earlyMorning(QDate(2024, 3, 2), QTime(0, 10));
    // Twenty minutes apart, but one midnight lies between them; twelve hours within one day count
    // as 0.
    EXPECT_EQ(calendarDaysBetween(lateEvening, earlyMorning), 1);
    EXPECT_EQ(calendarDaysBetween(earlyMorning, lateEvening), -1);
    EXPECT_EQ(calendarDaysBetween(earlyMorning, earlyMorning.addSecs(3600 * 12)), 0);
    // 2024 is a leap year, so 29 February adds a day: 37 hours, two midnights.
    EXPECT_EQ(calendarDaysBetween(QDateTime(QDate(2024, 2, 28), QTime(12, 0)), QDateTime(QDate(2024, 3, 1), QTime(1, 0))), 2);
}

TEST(Dates, MediumDateStyleFollowsTheLocale)
{
    const QDateTime date(QDate(2008, 1, 2), QTime(12, 0));
    EXPECT_EQ(mediumDateString(date, QLocale(QLocale::English, QLocale::UnitedStates)), "Jan 2, 2008");
    const QString german = mediumDateString(date, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(german.contains("2008")) << german.toStdString();
    EXPECT_NE(german, "Jan 2, 2008");
}

} // namespace
