#pragma once
// What a social service's refusal says: the message of its JSON error body and whether it means the user must
// sign in again. Bodies are read as the services write them: {"errors": [{"code", "message"}]},
// {"errors": [{"title", "detail"}]}, {"error": "..."} or {"meta": {"status", "msg"}}; anything else (not JSON, another shape) falls back to a text
// for the HTTP status.
#include <QByteArray>
#include <QList>
#include <QString>

struct ServiceFailure {
    QString message;       // for people; never empty
    QList<int> codes;      // the service's own error codes, in order
    // 401 (as the status or the "meta" status), an authentication code (32, 89, 215) or an authentication text
    // ("Could not authenticate with OAuth.", "Invalid / used nonce").
    bool signInAgain = false;
};

ServiceFailure serviceFailure(int status, const QByteArray& body);

// The service's message in a failure body, or a text for the status.
QString twitterFailureMessage(int status, const QByteArray& body);
