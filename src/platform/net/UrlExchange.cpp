#include "platform/net/UrlExchange.h"

UrlExchange::~UrlExchange()
{
    if (connection_)
        connection_->cancel();
}

UrlRequest UrlExchange::makeRequest(const QUrl& url, double timeout) const
{
    UrlRequest request(url, timeout);
    for (auto it = headerFields_.constBegin(); it != headerFields_.constEnd(); ++it)
        request.setValue(it.value().toString(), it.key());
    return request;
}

void UrlExchange::send(const UrlRequest& request, std::shared_ptr<void> owner)
{
    if (owner_)
        return;
    owner_ = std::move(owner);
    data_.clear();
    connection_ = std::make_shared<UrlConnection>(request, static_cast<UrlConnectionDelegate*>(this));
    connection_->start();
}

void UrlExchange::cancelExchange()
{
    if (connection_)
        connection_->cancel();
    connection_.reset();
    owner_.reset(); // last: it may be what keeps this object alive
}

void UrlExchange::didReceiveResponse(UrlConnection*, const UrlResponse& response)
{
    response_ = response;
    headers_ = response.allHeaderFields();
    data_.clear(); // a redirect starts the body again
}

void UrlExchange::didReceiveData(UrlConnection*, const QByteArray& data)
{
    data_.append(data);
}

void UrlExchange::didFinishLoading(UrlConnection*)
{
    end(nullptr);
}

void UrlExchange::didFailWithError(UrlConnection*, const UrlError& error)
{
    end(&error);
}

void UrlExchange::end(const UrlError* error)
{
    const int status = response_.statusCode();
    success_ = status == 200 || status == 201;
    // Held through the report: the subclass may cancel, and so let go of itself, from inside it.
    const std::shared_ptr<void> keep = owner_;
    exchangeDidEnd(error);
    connection_.reset();
    owner_.reset();
}
