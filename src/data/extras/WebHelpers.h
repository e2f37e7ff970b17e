#pragma once
// Page notifications, the locale query handed to the list pages, and the browser user agent of downloads.
#include <QString>
#include <QVariant>

// The notification every list web-app host observes.
inline constexpr char kWebNotification[] = "webNotification";

// Posts "webNotification" (no sender) with {"name": name, "object": object or the null object, "target":
// target, only when a target is given}.
void postWebNotification(const QString& name, const QString& target = QString(), const QVariant& object = QVariant());

// "&locale=<first preferred language>&country=<country code>&timezone=<minutes east of GMT>".
QString localeQuery();
// The user agent with which page downloads present themselves: the mobile browser's with the user default
// `userAgentMobile` on, the desktop browser's with it off.
QString webUserAgent();
