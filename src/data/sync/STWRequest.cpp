/*
 * Turns a stored URL, parameters and method into a GET or a form post, hands it to the exchange
 * base together with a shared pointer to itself, and reports the end of a run once through the
 * callback.
 */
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

void STWRequest::start()
{
    if (isRunning())
        return;
    // Cleared for the new run, since exchangeDidEnd() returns early while it is set.
    finished_ = false;
    UrlRequest request = makeRequest(url_, kTimeout);
    // Null decides, not empty: an empty but non-null text still goes out as a POST with an empty
    // body.
    if (!params_.isNull()) {
        request.setHttpMethod(method_.isEmpty() ? QStringLiteral("POST") : method_);
        request.setHttpBody(params_.toUtf8());
        if (request.valueForHTTPHeaderField(QStringLiteral("Content-Type")).isNull())
            request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    }
    send(request, shared_from_this());
}

void STWRequest::cancel()
{
    cancelExchange();
}

QString STWRequest::getResult()
{
    if (!resultMade_) {
        result_ = QString::fromUtf8(data());
        resultMade_ = true;
    }
    return result_;
}

void STWRequest::exchangeDidEnd(const UrlError*)
{
    if (finished_)
        return;
    finished_ = true;
    if (isFinished_)
        isFinished_(shared_from_this());
}
