/*
 * Turns a URL and optional body into one exchange run by the UrlExchange base. start settles body
 * and method and hands over the request; exchangeDidEnd passes success and failure alike to one
 * callback, which must therefore check the outcome itself. getResult decodes the body on demand.
 */
#include "sharing/core/RLYRequest.h"

#include "platform/foundation/Log.h"

#include <QStringDecoder>

std::shared_ptr<RLYRequest> RLYRequest::make(const Url& url, const QString& params, FinishCallback finished,
                                             const QString& method, bool autostart)
{
    std::shared_ptr<RLYRequest> request(new RLYRequest);
    request->url_ = url;
    request->params_ = params;
    request->finished_ = std::move(finished);
    request->method_ = method;
    if (autostart)
        request->start();
    return request;
}

QString RLYRequest::logLine(const QString& method, const Url& url)
{
    return QStringLiteral("Start RLYRequest: %1 %2").arg(method, url.toQUrl().host());
}

void RLYRequest::start()
{
    if (started_)
        return;
    started_ = true;

    UrlRequest request = makeRequest(url_.toQUrl(), kTimeout);
    request.setHttpShouldHandleCookies(handlesCookies_);
    // Bytes already set win over params; an empty but non-null params still counts as a body.
    if (!params_.isNull() && paramsData_.isNull())
        paramsData_ = params_.toUtf8();
    const bool hasBody = !params_.isNull() || !paramsData_.isNull();
    QString sentMethod = QStringLiteral("GET");
    if (hasBody) {
        if (!method_.isEmpty())
            sentMethod = method_;
        request.setHttpMethod(sentMethod);
        request.setHttpBody(paramsData_);
    }
    qCInfo(lcSharing).noquote() << logLine(sentMethod, url_);
    send(request, shared_from_this());
}

void RLYRequest::cancel()
{
    // Cleared first, so an end reported during the stop finds no callback.
    finished_ = nullptr;
    cancelExchange();
}

void RLYRequest::exchangeDidEnd(const UrlError* error)
{
    if (error)
        qCInfo(lcSharing) << "RLYRequest to" << url_.toQUrl().host() << "failed:" << error->code;
    // Emptied before the call, so a callback that calls cancel does not destroy itself while
    // running.
    if (auto finished = std::exchange(finished_, nullptr))
        finished(*this);
}

QString RLYRequest::getResult()
{
    if (!resultMade_) {
        resultMade_ = true;
        // Stateless makes a character cut short at the end, such as E2 82, an error.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(data());
        result_ = decoder.hasError() ? QString() : text;
        if (!decoder.hasError() && result_.isNull())
            result_ = QString(QLatin1String(""));
    }
    return result_;
}
