#pragma once
// Sends one of the user's Twitter writes (a post, a retweet, a favourite) and reports how it ended. Success is a
// 2xx answer: any other status is a failure carrying the service's own message (from its {"errors": [{"message",
// "code"}]} or {"error": "..."} body, else the status), as is a transport error. The report runs on the main
// thread, once.
#include "platform/net/UrlRequest.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>

struct TwitterWriteResult {
    bool ok = false;
    int status = 0;      // the HTTP status (0: no answer)
    QString message;     // the failure's text (empty on success)
    QVariantMap tweet;   // the answered JSON object on success
};

void sendTwitterWrite(const UrlRequest& request, std::function<void(const TwitterWriteResult&)> done);
