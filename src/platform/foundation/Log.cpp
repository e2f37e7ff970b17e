#include "platform/foundation/Log.h"

Q_LOGGING_CATEGORY(lcData, "stw.data")
Q_LOGGING_CATEGORY(lcSync, "stw.sync")
Q_LOGGING_CATEGORY(lcNet, "stw.net")
Q_LOGGING_CATEGORY(lcOffline, "stw.offline")
Q_LOGGING_CATEGORY(lcUi, "stw.ui")
// The engine's raw events (navigations, loads, markers, forms, scrolls) are its debug lines: off unless asked
// for, QT_LOGGING_RULES="stw.web.debug=true".
Q_LOGGING_CATEGORY(lcWeb, "stw.web", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApp, "stw.app")
Q_LOGGING_CATEGORY(lcSharing, "stw.sharing")
Q_LOGGING_CATEGORY(lcFriends, "stw.friends")
Q_LOGGING_CATEGORY(lcAccount, "stw.account")
Q_LOGGING_CATEGORY(lcPlatform, "stw.platform")

QString redacted(const QString& secret)
{
    return secret.isEmpty() ? QStringLiteral("<empty>") : QStringLiteral("<redacted>");
}
