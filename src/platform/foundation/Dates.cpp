#include "platform/foundation/Dates.h"

#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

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
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

qint64 calendarDaysBetween(const QDateTime& from, const QDateTime& to)
{
    return from.toLocalTime().date().daysTo(to.toLocalTime().date());
}

QString mediumDateString(const QDateTime& date, const QLocale& locale)
{
    const icu::Locale icuLocale(locale.name().toLatin1().constData());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale));
    if (!format)
        return locale.toString(date.toLocalTime().date(), QLocale::ShortFormat);
    icu::UnicodeString out;
    format->format(static_cast<UDate>(date.toMSecsSinceEpoch()), out);
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}
