#pragma once
// Dates written the way the tests read best.
#include <QDateTime>
#include <QString>

namespace test {

// The moment an ISO 8601 text (milliseconds allowed) names, in UTC.
inline QDateTime utc(const char* iso)
{
    QDateTime d = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    d.setTimeSpec(Qt::UTC);
    return d;
}

} // namespace test
