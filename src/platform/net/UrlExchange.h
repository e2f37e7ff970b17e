#pragma once
// One HTTP exchange whose reply is collected whole, the common part of the program's small request classes.
// The request (a URL, a time-out and extra header fields; method and body are the subclass's) goes out on the
// calling thread's connection; the final response, its header fields and its body are kept (a redirect starts
// the body again), and `exchangeDidEnd` runs once, on that thread, when the exchange ends: a status of 200 or
// 201 counts as success. While the exchange runs it holds its owner (usually the object deriving from it), so
// the caller may let go of everything meanwhile. A cancelled exchange reports nothing.
#include "platform/net/UrlConnection.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlResponse.h"

#include <QByteArray>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class UrlExchange : private UrlConnectionDelegate {
public:
    ~UrlExchange() override;
    UrlExchange(const UrlExchange&) = delete;
    UrlExchange& operator=(const UrlExchange&) = delete;

    // Extra request header fields, name to value (for example "Authorization"). Set before sending.
    QVariantMap headerFields() const { return headerFields_; }
    void setHeaderFields(const QVariantMap& fields) { headerFields_ = fields; }

    // What came back: the final response, its header fields and its body.
    const UrlResponse& response() const { return response_; }
    QVariantMap headers() const { return headers_; }
    QByteArray data() const { return data_; }
    // The status was 200 or 201.
    bool success() const { return success_; }
    // Sent and neither ended nor cancelled yet (also while `exchangeDidEnd` runs).
    bool isRunning() const { return owner_ != nullptr; }

protected:
    UrlExchange() = default;

    // A GET request for `url` with this time-out (seconds without progress) and the extra header fields.
    UrlRequest makeRequest(const QUrl& url, double timeout) const;
    // Sends `request`, holding `owner` until `exchangeDidEnd` has returned or the exchange is cancelled. The body
    // collected so far is dropped. Nothing while the exchange runs.
    void send(const UrlRequest& request, std::shared_ptr<void> owner);
    // Stops the exchange: nothing more is reported and the owner is let go.
    void cancelExchange();
    // The exchange ended; `error` is null when a response came whole, else why it failed.
    virtual void exchangeDidEnd(const UrlError* error) = 0;

private:
    void didReceiveResponse(UrlConnection* connection, const UrlResponse& response) override;
    void didReceiveData(UrlConnection* connection, const QByteArray& data) override;
    void didFinishLoading(UrlConnection* connection) override;
    void didFailWithError(UrlConnection* connection, const UrlError& error) override;
    void end(const UrlError* error);

    QVariantMap headerFields_;
    std::shared_ptr<UrlConnection> connection_;
    std::shared_ptr<void> owner_;
    UrlResponse response_;
    QVariantMap headers_;
    QByteArray data_;
    bool success_ = false;
};
