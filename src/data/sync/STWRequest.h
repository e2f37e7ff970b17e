#pragma once
// A small HTTP request for subscription-site logins: any URL, any method, a plain body, a finished callback.
// Without a body it is a GET. It keeps itself alive until it has finished; cookies come from and go to the
// shared cookie jar. The connection runs on the starting thread's run loop.
#include "platform/net/UrlConnection.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class STWRequest;
using STWRequestPtr = std::shared_ptr<STWRequest>;

class STWRequest : public std::enable_shared_from_this<STWRequest>, private UrlConnectionDelegate {
public:
    using FinishedCallback = std::function<void(const STWRequestPtr& request)>;
    static constexpr double kTimeout = 90.0;

    // `params` null: no body (a GET); `method` applies only together with a body.
    static STWRequestPtr initWithURL(const QUrl& url, const QString& params, FinishedCallback isFinished,
                                     const QString& method, bool autostart);
    ~STWRequest() override;

    void start();
    void cancel();

    QUrl url() const { return url_; }
    QString params() const { return params_; }
    QString method() const { return method_; }
    void setHeaderFields(const QVariantMap& fields) { headerFields_ = fields; }

    const UrlResponse& response() const { return response_; }
    QVariantMap headers() const { return headers_; }
    QByteArray data() const { return data_; }
    // The body as UTF-8 text, made on first read.
    QString getResult();
    QString result() { return getResult(); }
    // The HTTP status was 200 or 201.
    bool success() const { return success_; }
    bool isFinished() const { return finished_; }

private:
    STWRequest() = default;
    void finish();
    void didReceiveResponse(UrlConnection* connection, const UrlResponse& response) override;
    void didReceiveData(UrlConnection* connection, const QByteArray& data) override;
    void didFinishLoading(UrlConnection* connection) override;
    void didFailWithError(UrlConnection* connection, const UrlError& error) override;

    QUrl url_;
    QString params_;
    QString method_;
    QVariantMap headerFields_;
    FinishedCallback isFinished_;
    std::shared_ptr<UrlConnection> connection_;
    STWRequestPtr self_; // held while running
    UrlResponse response_;
    QVariantMap headers_;
    QByteArray data_;
    QString result_;
    bool resultMade_ = false;
    bool success_ = false;
    bool finished_ = false;
};
