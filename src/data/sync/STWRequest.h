#pragma once
// A small HTTP request for subscription-site logins: any URL, any method, a plain body, a finished callback.
// Without a body it is a GET. It keeps itself alive until it has finished; cookies come from and go to the
// shared cookie jar. The connection runs on the starting thread's run loop. Header fields, response, reply
// header fields, body and success are those of the exchange (UrlExchange).
#include "platform/net/UrlExchange.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class STWRequest;
using STWRequestPtr = std::shared_ptr<STWRequest>;

class STWRequest : public std::enable_shared_from_this<STWRequest>, public UrlExchange {
public:
    using FinishedCallback = std::function<void(const STWRequestPtr& request)>;
    static constexpr double kTimeout = 90.0;

    // `params` null: no body (a GET); `method` applies only together with a body.
    static STWRequestPtr initWithURL(const QUrl& url, const QString& params, FinishedCallback isFinished,
                                     const QString& method, bool autostart);

    // Sends the request; nothing while it runs. It may be sent again once it has finished.
    void start();
    void cancel();

    QUrl url() const { return url_; }
    QString params() const { return params_; }
    QString method() const { return method_; }

    // The body as UTF-8 text, made on first read.
    QString getResult();
    QString result() { return getResult(); }
    bool isFinished() const { return finished_; }

private:
    STWRequest() = default;
    void exchangeDidEnd(const UrlError* error) override;

    QUrl url_;
    QString params_;
    QString method_;
    FinishedCallback isFinished_;
    QString result_;
    bool resultMade_ = false;
    bool finished_ = false;
};
