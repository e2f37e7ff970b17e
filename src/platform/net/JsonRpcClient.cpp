/*
 * Carries JSON-RPC calls as HTTP POSTs and turns whatever comes back into one outcome. `invoke`
 * stores the completion and a new id, builds the body and sends it; when the exchange ends,
 * `exchangeDidEnd` either passes on the connection's error or has the reply judged against that
 * id, and `finish` delivers the outcome on the main queue. The stored completion and id belong to
 * the one call in progress, so a second call is turned away before it touches them.
 */
#include "platform/net/JsonRpcClient.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/MainQueue.h"

#include <atomic>

namespace {

// Shared by all clients and atomic, so two calls never get the same id even when started on
// different threads.
std::atomic<qint64> nextJsonRpcCallId{1};

UrlError badJsonRpcReply(const QUrl& url)
{
    UrlError error;
    error.code = UrlError::BadServerResponse;
    error.text = UrlError::descriptionForCode(error.code);
    error.failingUrl = url;
    return error;
}

// The id of a reply as a number, when it is one (services echo it as a number or as its text).
bool jsonRpcIdMatches(const QVariant& value, qint64 id)
{
    if (!value.isValid() || value.isNull())
        return false;
    // Text has to match exactly: for id 7, "7" is accepted but "07" and "7.0" are not.
    if (value.typeId() == QMetaType::QString)
        return value.toString() == QString::number(id);
    bool ok = false;
    // Compared as doubles, so 7 and 7.0 both match id 7; a double holds whole numbers exactly up
    // to 2^53, far beyond what a counter from 1 reaches.
    const double number = value.toDouble(&ok);
    return ok && number == double(id);
}

} // namespace

// The constructor is private, which rules out `std::make_shared`; the client must be owned by a
// shared pointer because `invoke` and `finish` call `shared_from_this`.
std::shared_ptr<JsonRpcClient> JsonRpcClient::clientWithEndpoint(const QUrl& endpoint)
{
    return std::shared_ptr<JsonRpcClient>(new JsonRpcClient(endpoint));
}

QByteArray JsonRpcClient::requestBody(const QString& method, const QVariantList& params, qint64 id)
{
    return writeJson(QVariantMap{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                 {QStringLiteral("method"), method},
                                 {QStringLiteral("params"), params},
                                 {QStringLiteral("id"), id}});
}

JsonRpcOutcome JsonRpcClient::outcomeOfReply(int status, const QByteArray& body, qint64 id, const QUrl& url)
{
    // Starts out as a bad reply, so each early return reports that; the branches that recognise an
    // answer change the kind and clear the transport error.
    JsonRpcOutcome outcome;
    outcome.kind = JsonRpcOutcome::TransportError;
    outcome.transportError = badJsonRpcReply(url);
    const JsonParseResult parsed = parseJson(body);
    if (!parsed.ok() || parsed.value.typeId() != QMetaType::QVariantMap)
        return outcome;
    const QVariantMap reply = parsed.value.toMap();
    if (!jsonRpcIdMatches(reply.value(QStringLiteral("id")), id))
        return outcome;
    const QVariant error = reply.value(QStringLiteral("error"));
    // Only an object counts as an error, so a reply with "error": null beside a "result" still
    // goes on to the result check.
    if (error.typeId() == QMetaType::QVariantMap) {
        const QVariantMap e = error.toMap();
        outcome.kind = JsonRpcOutcome::MethodError;
        outcome.methodError.code = e.value(QStringLiteral("code")).toInt();
        const QVariant message = e.value(QStringLiteral("message"));
        if (message.typeId() == QMetaType::QString && !message.toString().isEmpty())
            outcome.methodError.message = message.toString();
        if (e.contains(QStringLiteral("data")))
            outcome.methodError.data = e.value(QStringLiteral("data"));
        if (e.contains(QStringLiteral("trace")))
            outcome.methodError.trace = e.value(QStringLiteral("trace"));
        outcome.transportError = UrlError();
        return outcome;
    }
    // Tests for the key, not its value, so a null result is still a result; with status 201 the
    // same reply stays a bad server response.
    if (status == 200 && reply.contains(QStringLiteral("result"))) {
        outcome.kind = JsonRpcOutcome::Result;
        outcome.result = reply.value(QStringLiteral("result"));
        outcome.transportError = UrlError();
    }
    return outcome;
}

void JsonRpcClient::invoke(const QString& method, const QVariantList& params, Completion completion)
{
    invoke(method, params, UrlRequest(endpoint_, kTimeout), std::move(completion));
}

void JsonRpcClient::invoke(const QString& method, const QVariantList& params, const UrlRequest& prepared,
                           Completion completion)
{
    if (isRunning()) {
        JsonRpcOutcome busy;
        busy.transportError.code = UrlError::Unknown;
        busy.transportError.text = QStringLiteral("A call is already running.");
        busy.transportError.failingUrl = endpoint_;
        dispatchMain([completion = std::move(completion), busy] {
            if (completion)
                completion(busy);
        });
        return;
    }
    completion_ = std::move(completion);
    callId_ = nextJsonRpcCallId++;
    UrlRequest request = prepared;
    if (request.url().isEmpty())
        request.setUrl(endpoint_);
    request.setHttpMethod(QStringLiteral("POST"));
    request.setValue(QStringLiteral("application/json"), QStringLiteral("Content-Type"));
    request.setValue(QStringLiteral("application/json"), QStringLiteral("Accept"));
    if (!userAgent_.isEmpty())
        request.setValue(userAgent_, QStringLiteral("User-Agent"));
    request.setHttpBody(requestBody(method, params, callId_));
    send(request, shared_from_this());
}

void JsonRpcClient::exchangeDidEnd(const UrlError* error)
{
    if (error) {
        JsonRpcOutcome outcome;
        outcome.kind = JsonRpcOutcome::TransportError;
        outcome.transportError = *error;
        finish(outcome);
        return;
    }
    finish(outcomeOfReply(response().statusCode(), data(), callId_, endpoint_));
}

void JsonRpcClient::finish(const JsonRpcOutcome& outcome)
{
    // Emptying the member first means an outcome is delivered at most once, and a later call can
    // store its own completion.
    Completion completion = std::exchange(completion_, nullptr);
    if (!completion)
        return;
    // Always a later main-queue turn, so a caller's code after `invoke` runs first, whatever the thread.
    dispatchMain([completion = std::move(completion), outcome, self = shared_from_this()] { completion(outcome); });
}
