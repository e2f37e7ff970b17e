#include "data/sync/STWRequest.h"

STWRequestPtr STWRequest::initWithURL(const QUrl& url, const QString& params, FinishedCallback isFinished,
                                      const QString& method, bool autostart)
{
    STWRequestPtr r(new STWRequest);
    r->url_ = url;
    r->params_ = params;
    r->method_ = method;
    r->isFinished_ = std::move(isFinished);
    if (autostart)
        r->start();
    return r;
}

STWRequest::~STWRequest() = default;

void STWRequest::start()
{
    if (self_)
        return;
    self_ = shared_from_this();
    finished_ = false;
    data_.clear();
    UrlRequest request(url_, kTimeout);
    for (auto it = headerFields_.constBegin(); it != headerFields_.constEnd(); ++it)
        request.setValue(it.value().toString(), it.key());
    if (!params_.isNull()) {
        request.setHttpMethod(method_.isEmpty() ? QStringLiteral("POST") : method_);
        request.setHttpBody(params_.toUtf8());
        if (request.valueForHTTPHeaderField(QStringLiteral("Content-Type")).isNull())
            request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    }
    connection_ = std::make_shared<UrlConnection>(request, static_cast<UrlConnectionDelegate*>(this));
    connection_->start();
}

void STWRequest::cancel()
{
    if (connection_)
        connection_->cancel();
    connection_.reset();
    self_.reset();
}

QString STWRequest::getResult()
{
    if (!resultMade_) {
        result_ = QString::fromUtf8(data_);
        resultMade_ = true;
    }
    return result_;
}

void STWRequest::didReceiveResponse(UrlConnection*, const UrlResponse& response)
{
    response_ = response;
    headers_ = response.allHeaderFields();
    data_.clear();
}

void STWRequest::didReceiveData(UrlConnection*, const QByteArray& data)
{
    data_ += data;
}

void STWRequest::didFinishLoading(UrlConnection*)
{
    finish();
}

void STWRequest::didFailWithError(UrlConnection*, const UrlError&)
{
    finish();
}

void STWRequest::finish()
{
    if (finished_)
        return;
    finished_ = true;
    const STWRequestPtr self = self_ ? self_ : shared_from_this();
    const int status = response_.statusCode();
    success_ = status == 200 || status == 201;
    if (isFinished_)
        isFinished_(self);
    connection_.reset();
    self_.reset();
}
