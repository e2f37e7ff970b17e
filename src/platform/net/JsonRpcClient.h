#pragma once
// A JSON-RPC 2.0 client for one endpoint: each call POSTs {"jsonrpc": "2.0", "method", "params" (positional),
// "id"} as "application/json" over a request the caller prepared (its URL, header fields and cookie handling
// are kept; method, body and content type are the call's own) and reports exactly one outcome through its
// completion, on the main queue:
// - the result, when the reply is a JSON-RPC response with the call's id and a "result";
// - a method error (code, message when the service gave one, data and trace when present), when it is one with
//   the call's id and an "error" object; the HTTP status does not matter then (services answer errors with 500);
// - a transport error otherwise: the connection's own failure, or "bad server response" (-1011) for a reply that
//   is not JSON, has no or another id, holds neither result nor error, or a status other than 200 without a
//   JSON-RPC answer.
// The client holds itself while a call runs, so the caller may let go of it.
#include "platform/net/UrlExchange.h"

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

struct JsonRpcMethodError {
    int code = 0;
    QString message;  // null when the service gave none
    QVariant data;    // invalid when absent
    QVariant trace;   // invalid when absent
};

struct JsonRpcOutcome {
    enum Kind { Result, MethodError, TransportError };
    Kind kind = TransportError;
    QVariant result;
    JsonRpcMethodError methodError;
    UrlError transportError;
};

class JsonRpcClient : public UrlExchange, public std::enable_shared_from_this<JsonRpcClient> {
public:
    using Completion = std::function<void(const JsonRpcOutcome& outcome)>;

    static std::shared_ptr<JsonRpcClient> clientWithEndpoint(const QUrl& endpoint);

    QUrl endpoint() const { return endpoint_; }
    QString userAgent() const { return userAgent_; }
    void setUserAgent(const QString& userAgent) { userAgent_ = userAgent; }

    // Calls `method` with `params` over `prepared` (its URL is replaced by the endpoint when empty). One call at
    // a time: a call while another runs is reported at once as a transport error.
    void invoke(const QString& method, const QVariantList& params, const UrlRequest& prepared, Completion completion);
    // The same over a plain request for the endpoint.
    void invoke(const QString& method, const QVariantList& params, Completion completion);

    // The body of a call: the JSON text the client POSTs.
    static QByteArray requestBody(const QString& method, const QVariantList& params, qint64 id);
    // What a reply's status and body give for the call `id`.
    static JsonRpcOutcome outcomeOfReply(int status, const QByteArray& body, qint64 id, const QUrl& url);

    static constexpr double kTimeout = 60.0;

private:
    explicit JsonRpcClient(const QUrl& endpoint) : endpoint_(endpoint) {}
    void exchangeDidEnd(const UrlError* error) override;
    void finish(const JsonRpcOutcome& outcome);

    QUrl endpoint_;
    QString userAgent_;
    qint64 callId_ = 0;
    Completion completion_;
};
