/*
 * Converts dates to and from stored values and turns them into display text. The timestamp pair
 * works in UTC with fixed English names, while the calendar functions first convert to local time.
 * relativeDateString() picks its wording by elapsed seconds, takes the counts from
 * calendarDifference(), and falls back to mediumDateString() for dates a week old or more.
 */
#include "platform/foundation/Dates.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

// Monday comes first because QDate numbers weekdays from 1 for Monday to 7 for Sunday;
// formatUtcTimestamp() subtracts 1 to get the index.
const char* const dayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

qint64 secondsSince1970()
{
    return QDateTime::currentMSecsSinceEpoch() / 1000;
}

qint32 downloadTimeValue()
{
    return static_cast<qint32>(secondsSince1970());
}

QDateTime dateFromSecondsSince1970(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

// Expects a valid date, since both names are looked up by weekday and month number.
QString formatUtcTimestamp(const QDateTime& date)
{
    const QDateTime utc = date.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QString::asprintf("%s %s %02d %02d:%02d:%02d +0000 %04d", dayNames[d.dayOfWeek() - 1],
                             monthNames[d.month() - 1], d.day(), t.hour(), t.minute(), t.second(), d.year());
}

std::optional<QDateTime> parseUtcTimestamp(const QString& text)
{
    // Repeated spaces are tolerated. The six parts are day name, month name, day, clock, offset
    // and year, in that order.
    const QStringList parts = text.trimmed().split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 6 || parts[4] != u"+0000")
        return std::nullopt;
    bool dayNameOk = false;
    for (const char* name : dayNames)
        dayNameOk = dayNameOk || parts[0].compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (parts[1].compare(QLatin1String(monthNames[i]), Qt::CaseInsensitive) == 0)
            month = i + 1;
    }
    if (!dayNameOk || month == 0)
        return std::nullopt;
    // Checks each character because toInt() alone would also take a sign such as "+5" or "-1". The
    // 0x7F test is needed as isDigit() accepts digits of other scripts too.
    auto number = [](const QString& s, int maxDigits, int* out) {
        if (s.isEmpty() || s.size() > maxDigits)
            return false;
        for (QChar c : s) {
            if (!c.isDigit() || c.unicode() > 0x7F)
                return false;
        }
        *out = s.toInt();
        return true;
    };
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    const QStringList clock = parts[3].split(u':');
    if (!number(parts[2], 2, &day) || !number(parts[5], 4, &year) || clock.size() != 3
        || !number(clock[0], 2, &hour) || !number(clock[1], 2, &minute) || !number(clock[2], 2, &second))
        return std::nullopt;
    // The digits may still form no real date or time: Feb 30 and 24:00:00 are both rejected here.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

qint64 calendarDaysBetween(const QDateTime& from, const QDateTime& to)
{
    // Compares dates only, so 23:50 to 00:10 the next morning counts as 1 day.
    return from.toLocalTime().date().daysTo(to.toLocalTime().date());
}

QString mediumDateString(const QDateTime& date, const QLocale& locale)
{
    const icu::Locale icuLocale(locale.name().toLatin1().constData());
    // The factory hands over ownership of the formatter, and may return null, in which case Qt's
    // short format is used.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale));
    if (!format)
        return locale.toString(date.toLocalTime().date(), QLocale::ShortFormat);
    icu::UnicodeString out;
    format->format(static_cast<UDate>(date.toMSecsSinceEpoch()), out);
    // The buffer holds UTF-16 units and need not be null-terminated, so the length is passed
    // explicitly.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

namespace {

// The largest count n (0 <= n) such that step(from, n) <= to, for to >= from.
template <typename Step>
int largestFittingCount(const QDateTime& from, const QDateTime& to, Step step)
{
    int low = 0;
    int high = 1;
    while (step(from, high) <= to) {
        low = high;
        // Bounds the doubling. Here `low` already equals `high`, so the bisection is skipped and
        // that count is returned.
        if (high > (1 << 20))
            break;
        high *= 2;
    }
    // Throughout this loop `low` fits and `high` does not, so the answer is `low` once they are
    // neighbours.
    while (high - low > 1) {
        const int mid = low + (high - low) / 2;
        if (step(from, mid) <= to)
            low = mid;
        else
            high = mid;
    }
    return low;
}

} // namespace

CalendarDifference calendarDifference(const QDateTime& from, const QDateTime& to)
{
    if (!from.isValid() || !to.isValid())
        return {};
    // Solves the swapped pair and negates it, so the search below can rely on `to` not being
    // before `from`. The recursion goes one level deep.
    if (to < from) {
        CalendarDifference d = calendarDifference(to, from);
        return {-d.years, -d.months, -d.days, -d.hours, -d.minutes, -d.seconds};
    }
    CalendarDifference d;
    // Each unit is counted from where the larger one left the cursor, so the order matters. From
    // Jan 31 to Mar 1, 2023, one month reaches Feb 28 (Qt clamps to the month's end), two would
    // reach Mar 31, and one day remains: 1 month, 1 day.
    QDateTime cursor = from.toLocalTime();
    const QDateTime end = to.toLocalTime();
    d.years = largestFittingCount(cursor, end, [](const QDateTime& t, int n) { return t.addYears(n); });
    cursor = cursor.addYears(d.years);
    d.months = largestFittingCount(cursor, end, [](const QDateTime& t, int n) { return t.addMonths(n); });
    cursor = cursor.addMonths(d.months);
    d.days = largestFittingCount(cursor, end, [](const QDateTime& t, int n) { return t.addDays(n); });
    cursor = cursor.addDays(d.days);
    const qint64 rest = cursor.secsTo(end);
    d.hours = int(rest / 3600);
    d.minutes = int(rest % 3600 / 60);
    d.seconds = int(rest % 60);
    return d;
}

QString relativeDateString(const QDateTime& date, const QDateTime& now, const QLocale& locale)
{
    if (!date.isValid() || !now.isValid())
        return QString(QLatin1String(""));
    // Keeps the milliseconds, so a date half a second ahead gives -0.5 and counts as future
    // instead of rounding to zero.
    const double x = double(date.msecsTo(now)) / 1000.0;
    if (x < 0)
        return QString(QLatin1String(""));
    if (x < 60)
        return QStringLiteral("just now");
    if (x < 120)
        return QStringLiteral("1 min ago");
    // The tests run in ascending order, each relying on the earlier ones. Below 2700 seconds no
    // hour fits, so d.minutes is the full count: 150 seconds gives "2 mins ago".
    const CalendarDifference d = calendarDifference(date, now);
    if (x < 2700)
        return QStringLiteral("%1 mins ago").arg(d.minutes);
    if (x < 7200)
        return QStringLiteral("1 hour ago");
    if (x < 86400)
        return QStringLiteral("%1 hours ago").arg(d.hours);
    if (x < 172800)
        return QStringLiteral("1 day ago");
    if (x < 604800)
        return QStringLiteral("%1 days ago").arg(d.days);
    QString text = mediumDateString(date, locale);
    const int year = date.toLocalTime().date().year();
    if (year == now.toLocalTime().date().year()) {
        // The comma is optional to suit different locales: "Jan 2, 2008" becomes "Jan 2", and "2
        // Jan 2008" becomes "2 Jan". A text with no space before the year stays whole.
        const QRegularExpression yearPattern(QStringLiteral(",? %1").arg(year));
        const QRegularExpressionMatch match = yearPattern.match(text);
        if (match.hasMatch())
            text.remove(match.capturedStart(), match.capturedLength());
    }
    return text;
}
