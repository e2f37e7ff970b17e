#pragma once
// Logging: one Qt logging category per subsystem ("stw.<name>", switched with QT_LOGGING_RULES), and a
// helper that stands in for values that must never reach a log line (passwords, tokens, secrets).
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcData)
Q_DECLARE_LOGGING_CATEGORY(lcSync)
Q_DECLARE_LOGGING_CATEGORY(lcNet)
Q_DECLARE_LOGGING_CATEGORY(lcOffline)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
Q_DECLARE_LOGGING_CATEGORY(lcWeb)
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcSharing)
Q_DECLARE_LOGGING_CATEGORY(lcFriends)
Q_DECLARE_LOGGING_CATEGORY(lcAccount)
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

// What to log in place of a secret: "<redacted>" for any non-empty text, "<empty>" for an empty one. Neither
// the value nor its length is shown.
QString redacted(const QString& secret);
