#include "reader/TwitterWrite.h"

#include "data/extras/ServiceFailure.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/MainQueue.h"
#include "platform/net/UrlConnection.h"
#include "platform/net/UrlResponse.h"

#include <memory>

namespace {

class TwitterWriteConnection : public UrlConnectionDelegate {
public:
    explicit TwitterWriteConnection(std::function<void(const TwitterWriteResult&)> done) : m_done(std::move(done)) {}

    void didReceiveResponse(UrlConnection*, const UrlResponse& response) override
    {
        m_status = response.statusCode();
        m_body.clear();
    }
    void didReceiveData(UrlConnection*, const QByteArray& data) override { m_body += data; }
    void didFinishLoading(UrlConnection*) override
    {
        TwitterWriteResult result;
        result.status = m_status;
        result.ok = m_status >= 200 && m_status < 300;
        if (result.ok)
            result.tweet = jsonValue(m_body).toMap();
        else
            result.message = twitterFailureMessage(m_status, m_body);
        finish(result);
    }
    void didFailWithError(UrlConnection*, const UrlError& error) override
    {
        TwitterWriteResult result;
        result.message = error.text.isEmpty() ? UrlError::descriptionForCode(error.code) : error.text;
        finish(result);
    }

private:
    void finish(const TwitterWriteResult& result)
    {
        if (!m_done)
            return;
        auto done = std::move(m_done);
        m_done = nullptr;
        dispatchMain([done, result] { done(result); });
    }

public:
    // The connection lives as long as this delegate, which the connection keeps until its last callback.
    std::shared_ptr<UrlConnection> connection;

private:
    std::function<void(const TwitterWriteResult&)> m_done;
    int m_status = 0;
    QByteArray m_body;
};

} // namespace

void sendTwitterWrite(const UrlRequest& request, std::function<void(const TwitterWriteResult&)> done)
{
    auto delegate = std::make_shared<TwitterWriteConnection>(std::move(done));
    delegate->connection = UrlConnection::connectionWithRequest(request, delegate.get(), delegate);
}
