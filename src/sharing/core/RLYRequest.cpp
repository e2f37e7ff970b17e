#include "sharing/core/RLYRequest.h"

#include "platform/foundation/Log.h"
#include "platform/net/UrlRequest.h"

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

RLYRequest::~RLYRequest()
{
    if (connection_)
        connection_->cancel();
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
    self_ = shared_from_this();
    data_.clear();

    UrlRequest request(url_.toQUrl(), kTimeout);
    for (auto it = headerFields_.constBegin(); it != headerFields_.constEnd(); ++it)
        request.setValue(it.value().toString(), it.key());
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
    connection_ = UrlConnection::connectionWithRequest(request, this, self_);
}

void RLYRequest::cancel()
{
    finished_ = nullptr;
    if (connection_)
        connection_->cancel();
    connection_.reset();
    self_.reset();
}

void RLYRequest::didReceiveResponse(UrlConnection*, const UrlResponse& response)
{
    response_ = response;
    headers_ = response.allHeaderFields();
    data_.clear(); // a redirect starts the body again
}

void RLYRequest::didReceiveData(UrlConnection*, const QByteArray& data)
{
    data_.append(data);
}

void RLYRequest::didFinishLoading(UrlConnection*)
{
    finish();
}

void RLYRequest::didFailWithError(UrlConnection*, const UrlError& error)
{
    qCInfo(lcSharing) << "RLYRequest to" << url_.toQUrl().host() << "failed:" << error.code;
    finish();
}

void RLYRequest::finish()
{
    const int status = response_.statusCode();
    success_ = status == 200 || status == 201;
    auto keep = std::move(self_);
    if (auto finished = std::exchange(finished_, nullptr))
        finished(*this);
}

QString RLYRequest::getResult()
{
    if (!resultMade_) {
        resultMade_ = true;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(data_);
        result_ = decoder.hasError() ? QString() : text;
        if (!decoder.hasError() && result_.isNull())
            result_ = QString(QLatin1String(""));
    }
    return result_;
}
