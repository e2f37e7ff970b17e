#pragma once
// Dates as the client stores and shows them.
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

// Now as whole seconds since 1970-01-01 00:00 UTC (the fraction dropped).
qint64 secondsSince1970();
// The same as a 32-bit value (the time stored with downloads and items).
qint32 downloadTimeValue();
// The date `seconds` after 1970-01-01 00:00 UTC.
QDateTime dateFromSecondsSince1970(qint64 seconds);

// "%a %b %d %H:%M:%S +0000 %Y" in UTC with English day and month names, e.g. "Wed Aug 27 13:08:45 +0000 2008",
// whatever the user's locale.
QString formatUtcTimestamp(const QDateTime& date);
// Reads that format (the day name is not checked against the date). std::nullopt for any other text.
std::optional<QDateTime> parseUtcTimestamp(const QString& text);

// Calendar days from `from` to `to` in the local time zone (midnight crossings, not 24-hour spans): negative when
// `to` is on an earlier day.
qint64 calendarDaysBetween(const QDateTime& from, const QDateTime& to);

// The calendar components from `from` to `to` in the local time zone, largest first: whole years, then whole
// months, then whole days that fit, then the rest as hours, minutes and seconds (fractions dropped). All
// components are negative (or zero) when `to` is earlier.
struct CalendarDifference {
    int years = 0;
    int months = 0;
    int days = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
};
CalendarDifference calendarDifference(const QDateTime& from, const QDateTime& to);

// How long ago `date` was, as the inbox rows and share attributions show it: "" for a date after `now`,
// "just now", "1 min ago", "N mins ago" (below 45 minutes), "1 hour ago", "N hours ago", "1 day ago",
// "N days ago" (below a week), else the medium date, without its year when that is the current year.
QString relativeDateString(const QDateTime& date, const QDateTime& now, const QLocale& locale = QLocale());

// The date in the locale's medium style without time ("Jan 2, 2008" in US English), in the local time zone.
QString mediumDateString(const QDateTime& date, const QLocale& locale = QLocale());
