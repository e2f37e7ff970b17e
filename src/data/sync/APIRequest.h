#pragma once
// One call of the product server's API: method, login flag, form-encoded parameters (or a multipart body), the
// caller's reply hook, the operation name for alerts and an error-reporting level. `start` builds the URL, asks
// the request gates whether it may run, appends the login, app, device and signature fields, posts the body on
// the calling thread's run loop, and hands the finished request back to the caller. There is no retry: a failed
// call is reported once and is over.
//
// Hosts are settings (resources/Settings.json: APIBaseURL, TextServiceURL); `setServerURLs` points the client
// at another server (tests, a developer's loopback server; also read from $STW_API_BASE_URL and
// $STW_TEXT_SERVICE_URL). The consumer keys and the signing secret come from the same settings file. Neither
// parameters nor tokens are ever logged.
#include "data/sync/STWMultipartFormData.h"
#include "platform/net/UrlConnection.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class APIRequest;
class QThread;
using APIRequestPtr = std::shared_ptr<APIRequest>;
using APIRequestCallback = std::function<void(const APIRequestPtr& request)>;
// Upload progress: the request, the fraction sent (0..1) and whether this is the final call.
using APIRequestProgressCallback = std::function<void(const APIRequestPtr& request, float progress, bool final)>;

// The receiver of a request's reply selector. The selector itself is a function bound to the receiver.
class APIRequestDelegate {
public:
    virtual ~APIRequestDelegate() = default;
    // The thread on which the delegate wants its replies; null (the default): the request's own thread.
    virtual QThread* opThread() { return nullptr; }
};
using APIRequestSelector = std::function<void(const APIRequestPtr& request)>;

class APIRequest : public std::enable_shared_from_this<APIRequest>, private UrlConnectionDelegate {
public:
    static constexpr double kDefaultTimeout = 90.0;

    // Initialisers; none starts the request.
    static APIRequestPtr initWithMethod(const QString& method, bool login, const QString& params,
                                        APIRequestDelegate* delegate, APIRequestSelector selector,
                                        const QString& name, int errorReporting);
    static APIRequestPtr initWithMethod(const QString& method, bool login, const QString& params,
                                        const QString& name, int errorReporting, APIRequestCallback callback);
    static APIRequestPtr initWithMethod(const QString& method, std::shared_ptr<STWMultipartFormData> formData,
                                        const QString& name, int errorReporting, APIRequestCallback callback);
    // The first initialiser, then `start` on the calling thread.
    static APIRequestPtr initAndStart(const QString& method, bool login, const QString& params,
                                      APIRequestDelegate* delegate, APIRequestSelector selector,
                                      const QString& name, int errorReporting);

    // A multipart body holding the consumer key, the signed-in user's access token and the signature fields.
    static std::shared_ptr<STWMultipartFormData> loggedInFormData();
    static APIRequestPtr requestForIdentifier(const QString& identifier);
    static QString userAgentString();

    // Servers. Empty texts go back to the settings file's hosts. Only HTTPS servers, or plain HTTP on this
    // machine (a loopback server), are accepted; anything else is ignored with a warning.
    static void setServerURLs(const QString& apiBaseURL, const QString& textServiceURL);
    static QString apiBaseURL();      // ends with "/"
    static QString textServiceURL();
    static QString consumerKey();
    // Whether connections stay open for the next call (default). Tests turn it off so that a loopback server
    // they stop is not held by idle connections.
    static void setPersistentConnections(bool persistent);
    // The signature fields' digest: MD5 (lower-case hex) of timestamp, nonce, token and the signing secret.
    static QString signatureHash(const QString& timestamp, const QString& nonce, const QString& token);

    ~APIRequest() override;

    // Builds and sends the call; returns without sending when a gate holds it (the gate starts it again).
    void start();
    // Marks the request finished and cancelled; it never reports. `cancel` also stops the connection.
    void wasCancelled();
    void cancel();
    // Finishes the request as failed without a reply (a gate that cannot run it; a request that cannot be made),
    // with `errorMessage` as its error when given. Reported by its own error-reporting level.
    void failWithError(const QString& errorMessage = QString());

    void linkWithIdentifier(const QString& identifier);
    void unlinkIdentifier();

    // Fields.
    QString method() const { return method_; }
    bool login() const { return login_; }
    QString params() const { return params_; }
    std::shared_ptr<STWMultipartFormData> formData() const { return formData_; }
    APIRequestDelegate* delegate() const;
    APIRequestCallback callback() const { return callback_; }
    QString operationNameForAlert() const { return operationNameForAlert_; }
    int errorReporting() const { return errorReporting_; }
    QString urlStr() const { return urlStr_; }
    bool quiet() const { return quiet_; }
    void setQuiet(bool quiet) { quiet_ = quiet; }
    QString identifier() const;
    double timeout() const { return timeout_; }
    void setTimeout(double seconds) { timeout_ = seconds; }
    QVariantMap info() const { return info_; }
    void setInfo(const QVariantMap& info) { info_ = info; }
    void setProgressCallback(APIRequestProgressCallback callback) { progressCallback_ = std::move(callback); }
    bool callbackOnMain() const { return callbackOnMain_; }
    void setCallbackOnMain(bool onMain) { callbackOnMain_ = onMain; }

    // The reply.
    QByteArray receivedData() const { return receivedData_; }
    QString getResponse();                       // the body as text in the reply's character set
    QString response() { return getResponse(); }
    QVariantMap JSONResponse() const { return JSONResponse_; }
    QString encoding() const { return encoding_; } // the reply's character set name ("UTF-8" when none)
    QVariantMap headers() const { return headers_; }
    QString headerValue(const QString& field) const; // case-insensitive; null when absent
    const UrlResponse& URLResponse() const { return URLResponse_; }
    int statusCode() const { return URLResponse_.statusCode(); }
    QString errorMessage() const { return errorMessage_; }
    bool nonMajorSystemError() const { return nonMajorSystemError_; }
    bool success() const { return success_; }
    bool cancelled() const { return cancelled_.load(); }
    bool finished() const { return finished_.load(); }

    // The body as last sent (tests and diagnostics; it holds secrets, never log it).
    QByteArray sentBody() const;

    // Called once (on the finishing thread) when the request finishes or is cancelled; the queue operation
    // running the request waits for it. Set before `start`.
    void setFinishedHook(std::function<void()> hook);

private:
    APIRequest(const QString& method, bool login, const QString& params);

    void finish();
    void handleErrors();
    void deliverReply();
    void markFinished();

    // UrlConnectionDelegate
    void didReceiveResponse(UrlConnection* connection, const UrlResponse& response) override;
    void didReceiveData(UrlConnection* connection, const QByteArray& data) override;
    void didSendBodyData(UrlConnection* connection, qint64 written, qint64 expected) override;
    void didFinishLoading(UrlConnection* connection) override;
    void didFailWithError(UrlConnection* connection, const UrlError& error) override;

    QString method_;
    bool login_ = false;
    QString params_;
    std::shared_ptr<STWMultipartFormData> formData_;
    APIRequestDelegate* delegate_ = nullptr;
    APIRequestSelector selector_;
    APIRequestCallback callback_;
    APIRequestProgressCallback progressCallback_;
    QString operationNameForAlert_;
    int errorReporting_ = 0;
    QString urlStr_;
    bool quiet_ = false;
    QString identifier_;
    double timeout_ = kDefaultTimeout;
    QVariantMap info_;

    QByteArray receivedData_;
    QString response_;
    bool responseMade_ = false;
    QVariantMap JSONResponse_;
    QString encoding_ = QStringLiteral("UTF-8");
    QVariantMap headers_;
    UrlResponse URLResponse_;
    QString errorMessage_;
    bool nonMajorSystemError_ = false;
    bool success_ = false;
    bool activityShown_ = false;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
    bool callbackOnMain_ = false;

    mutable std::mutex mutex_; // connection_, delegate_, identifier_, sentBody_, finishedHook_
    std::shared_ptr<UrlConnection> connection_;
    QByteArray sentBody_;
    std::function<void()> finishedHook_;
};
