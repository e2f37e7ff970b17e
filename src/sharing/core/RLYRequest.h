#pragma once
// The small HTTP client of the sharers that talk to plain web APIs: one request is one asynchronous exchange
// (URL, method, a form or byte body, header fields); the reply's status, header fields and body are collected
// and the finish callback runs once, on the thread that started the request, when the exchange ends.
// The log shows the method and the host only: bodies and header fields carry passwords and tokens.
#include "platform/foundation/Url.h"
#include "platform/net/UrlExchange.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// Header fields, response, reply header fields, body and success are those of the exchange (UrlExchange).
class RLYRequest : public std::enable_shared_from_this<RLYRequest>, public UrlExchange {
public:
    using FinishCallback = std::function<void(RLYRequest& request)>;

    // The request keeps itself alive from `start` until its finish callback has run.
    static std::shared_ptr<RLYRequest> make(const Url& url, const QString& params, FinishCallback finished,
                                            const QString& method, bool autostart);

    // Sends the request (once). The method applies only when there is a body; without one it is GET.
    void start();
    // Stops the exchange; the finish callback does not run.
    void cancel();

    Url url() const { return url_; }
    QString params() const { return params_; }
    QByteArray paramsData() const { return paramsData_; }
    // A byte body; sent instead of `params`. Before `start`.
    void setParamsData(const QByteArray& data) { paramsData_ = data; }
    QString method() const { return method_; }
    // Whether the shared cookie store's cookies go with the request and the reply's cookies are kept there
    // (default true). A request that carries a session of its own in its header fields turns this off, so the
    // session never reaches the store (nor its file) and no stored cookie joins it. Before `start`.
    bool handlesCookies() const { return handlesCookies_; }
    void setHandlesCookies(bool handles) { handlesCookies_ = handles; }

    // Whether the service answered 200 or 201 (what the JSON services answer for a request they took).
    bool succeeded() const
    {
        const int status = response().statusCode();
        return status == 200 || status == 201;
    }

    // The body as UTF-8 text (a null text when it is not valid UTF-8), decoded on first use.
    QString getResult();
    // The time-out of every request, in seconds.
    static constexpr double kTimeout = 90;
    // The log line written when a request starts.
    static QString logLine(const QString& method, const Url& url);

private:
    RLYRequest() = default;
    void exchangeDidEnd(const UrlError* error) override;

    Url url_;
    QString params_;
    QByteArray paramsData_;
    QString method_;
    FinishCallback finished_;
    QString result_;
    bool resultMade_ = false;
    bool started_ = false;
    bool handlesCookies_ = true;
};
