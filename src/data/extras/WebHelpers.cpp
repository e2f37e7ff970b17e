/*
 * Posts named events for the web pages through the default NotificationCenter and builds two texts
 * for web requests, the locale query and the user agent. Both texts are worked out afresh at each
 * call, so a changed system or user setting shows in the next one.
 */
#include "data/extras/WebHelpers.h"

#include "data/extras/ValueHelpers.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QVariantMap>

void postWebNotification(const QString& name, const QString& target, const QVariant& object)
{
    QVariantMap userInfo{
        {QStringLiteral("name"), name},
        {QStringLiteral("object"), objectOrNull(object)},
    };
    // Unlike "object", which is filled with the null object, a missing target has no key at all.
    // An empty but non-null target is still sent.
    if (!target.isNull())
        userInfo.insert(QStringLiteral("target"), target);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kWebNotification), nullptr, userInfo);
}

QString localeQuery()
{
    const QLocale locale = QLocale::system();
    const QStringList languages = locale.uiLanguages();
    const QString language = languages.isEmpty() ? QString() : languages.first();
    QString country;
    if (locale.territory() != QLocale::AnyTerritory)
        country = QLocale::territoryToCode(locale.territory());
    // The offset of the present moment, so daylight saving time is included.
    const int offsetSeconds = QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTime());
    // 19800 seconds give 330 and -12600 give -210.
    const int minutes = offsetSeconds / 60; // truncated toward zero
    return QStringLiteral("&locale=%1&country=%2&timezone=%3").arg(language, country).arg(minutes);
}

QString webUserAgent()
{
    if (UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("userAgentMobile"))) {
        return QStringLiteral("Mozilla/5.0 (iPhone; U; CPU iPhone OS 4_0 like Mac OS X; en-us) AppleWebKit/532.9 "
                              "(KHTML, like Gecko) Version/4.0.5 Mobile/8A293 Safari/6531.22.7");
    }
    return QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_7_2) AppleWebKit/534.51.22 (KHTML, like Gecko) "
                          "Version/5.1.1 Safari/534.51.22");
}
