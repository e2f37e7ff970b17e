#include "platform/net/UrlConnection.h"

#include "platform/net/BoundedRequest.h"
#include "platform/net/CookieJar.h"
#include "platform/net/HttpExchange.h"
#include "platform/net/ThreadObject.h"

#include "platform/foundation/HandOver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QAbstractNetworkCache>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace {

std::atomic<bool> gSimulatedOffline{false};

bool isHttpScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isSupportedScheme(const QString& scheme)
{
    return isHttpScheme(scheme) || scheme == QLatin1String("file") || scheme == QLatin1String("data");
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The platform's error number for a reply that ended with a Qt network error.
int errorCodeFor(QNetworkReply* reply)
{
    const QString scheme = reply->url().scheme();
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return UrlError::CannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
        return UrlError::NetworkConnectionLost;
    case QNetworkReply::HostNotFoundError:
        return UrlError::CannotFindHost;
    case QNetworkReply::TimeoutError:
        return UrlError::TimedOut;
    case QNetworkReply::OperationCanceledError:
        // Not ours (ours are never reported): the manager went away under the reply.
        return UrlError::NetworkConnectionLost;
    case QNetworkReply::SslHandshakeFailedError:
        return UrlError::SecureConnectionFailed;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return UrlError::NotConnectedToInternet;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return UrlError::HTTPTooManyRedirects;
    case QNetworkReply::UnknownNetworkError:
        return reply->errorString().contains(QLatin1String("unreachable"), Qt::CaseInsensitive)
            ? UrlError::NotConnectedToInternet
            : UrlError::CannotConnectToHost;
    case QNetworkReply::ProtocolUnknownError:
        return UrlError::UnsupportedURL;
    case QNetworkReply::ContentNotFoundError:
        return scheme == QLatin1String("file") ? UrlError::FileDoesNotExist : UrlError::BadServerResponse;
    case QNetworkReply::ContentAccessDenied:
        return scheme == QLatin1String("file") ? UrlError::NoPermissionsToReadFile : UrlError::BadServerResponse;
    default:
        break;
    }
    const int qtCode = reply->error();
    if (qtCode >= 101 && qtCode <= 199) // proxy errors
        return UrlError::CannotConnectToHost;
    return UrlError::BadServerResponse;
}

// Qt reports HTTP error statuses (404, 500, 401 …) as reply errors; for a URL connection they are responses
// like any other, with a body.
bool isHttpStatusError(QNetworkReply* reply)
{
    const int qtCode = reply->error();
    // A 400 comes as "invalid operation" among the protocol errors.
    const bool contentOrServer = (qtCode >= 201 && qtCode <= 299) || (qtCode >= 401 && qtCode <= 499) ||
                                 qtCode == QNetworkReply::ProtocolInvalidOperationError;
    return contentOrServer && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// A host that cannot be found or reached while the system knows it has no network at all means "offline".
// (The system's view exists only when its network information was loaded, as reachability monitoring does.)
int offlineOr(int code)
{
    if (code != UrlError::CannotFindHost && code != UrlError::CannotConnectToHost
        && code != UrlError::NetworkConnectionLost)
        return code;
    const QNetworkInformation* info = QNetworkInformation::instance();
    if (info && info->reachability() == QNetworkInformation::Reachability::Disconnected)
        return UrlError::NotConnectedToInternet;
    return code;
}

UrlError makeError(int code, const QUrl& url)
{
    UrlError error;
    error.code = code;
    error.text = UrlError::descriptionForCode(code);
    error.failingUrl = url;
    return error;
}

} // namespace

QString UrlError::descriptionForCode(int code)
{
    switch (code) {
    case 0:
        return {};
    case Cancelled:
        return QStringLiteral("The request was cancelled.");
    case BadURL:
        return QStringLiteral("The URL is not valid.");
    case TimedOut:
        return QStringLiteral("The request timed out.");
    case UnsupportedURL:
        return QStringLiteral("The URL is not supported.");
    case CannotFindHost:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case CannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case NetworkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case HTTPTooManyRedirects:
        return QStringLiteral("Too many HTTP redirects.");
    case NotConnectedToInternet:
        return QStringLiteral("The Internet connection appears to be offline.");
    case BadServerResponse:
        return QStringLiteral("The server sent a response that could not be read.");
    case FileDoesNotExist:
        return QStringLiteral("The requested file does not exist.");
    case NoPermissionsToReadFile:
        return QStringLiteral("The requested file could not be read.");
    case SecureConnectionFailed:
        return QStringLiteral("A secure connection to the server could not be made.");
    default:
        return QStringLiteral("An unknown network error occurred.");
    }
}

// What the public connection and its task share: the cancel flag (read on the connection's thread, set from
// any) and the receiver of the callbacks.
struct UrlConnection::Shared {
    std::atomic<bool> cancelled{false};
    UrlConnectionDelegate* delegate = nullptr;
    UrlConnection* connection = nullptr;
    std::shared_ptr<void> keepAlive; // released on the connection's thread when it ends
};

class UrlConnectionTask;

namespace {

// The tasks alive. A connection in flight is the network layer's until it ends, also when nothing else holds it (a
// request started and let go is kept by its connection, and keeps it): the process may end with some in flight,
// and they stay reachable from here until then. Never destroyed, as a task may end during static destruction.
struct LiveTasks {
    std::mutex mutex;
    std::unordered_set<const UrlConnectionTask*> tasks;
};
LiveTasks& liveTasks()
{
    static LiveTasks* const live = new LiveTasks;
    return *live;
}

} // namespace

// The working half of a connection. Lives on the connection's thread and is only touched there.
class UrlConnectionTask : public QObject {
public:
    UrlConnectionTask(std::shared_ptr<UrlConnection::Shared> shared, const UrlRequest& request)
        : shared_(std::move(shared))
        , request_(request)
        , timer_(this)
    {
        {
            std::lock_guard lock(liveTasks().mutex);
            liveTasks().tasks.insert(this);
        }
        timer_.setSingleShot(true);
        const double seconds
            = request.timeoutInterval() > 0 ? request.timeoutInterval() : UrlRequest::kDefaultTimeoutInterval;
        timer_.setInterval(std::max(1, static_cast<int>(std::min(seconds * 1000.0, 2.0e9))));
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { fail(UrlError::TimedOut); });
    }

    ~UrlConnectionTask() override
    {
        dropReply();
        std::lock_guard lock(liveTasks().mutex);
        liveTasks().tasks.erase(this);
    }

    void begin()
    {
        if (shared_->cancelled) {
            abort(); // lets go of what the connection holds
            return;
        }
        const QUrl& url = request_.url();
        int early = 0;
        if (UrlConnection::simulatedOffline())
            early = UrlError::NotConnectedToInternet;
        else if (!url.isValid() || url.isRelative() || (isHttpScheme(url.scheme()) && url.host().isEmpty()))
            early = UrlError::BadURL;
        else if (!isSupportedScheme(url.scheme()))
            early = UrlError::UnsupportedURL;
        if (early) {
            // Reported from the loop, as every other outcome, never from inside start().
            QTimer::singleShot(0, this, [this, early] { fail(early); });
            return;
        }
        send(request_);
    }

    // Stops everything; no callback follows.
    void abort()
    {
        done_ = true;
        timer_.stop();
        dropReply();
        // Let go on a later turn: the cancel may come from the very object this keeps alive.
        if (std::shared_ptr<void> keep = std::move(shared_->keepAlive))
            QTimer::singleShot(0, [keep = std::move(keep)]() mutable { keep.reset(); });
    }

    bool inCallback() const { return callbackDepth_ > 0; }

private:
    void send(const UrlRequest& request)
    {
        current_ = request;
        responseSeen_ = false;
        redirectTo_.reset();
        lastBytesSent_ = 0;
        bytesReceived_ = 0;

        // The name is looked up first and Qt's network access is handed only names that are found: its connection
        // to a host whose name cannot be found fails one of the requests queued on it and leaves the others
        // queued until they time out. The answer comes on this task's thread, through the thread's manager (Qt
        // never frees a lookup's call whose receiver went first, and the manager outlives the thread's tasks), and
        // finds nobody once the task is gone. Names under "invalid" never resolve (they are reserved for that) and
        // are not asked for.
        const QString host = request.url().host();
        if (isHttpScheme(request.url().scheme()) && QHostAddress(host).isNull()) {
            if (host == QLatin1String("invalid") || host.endsWith(QLatin1String(".invalid"))) {
                QTimer::singleShot(0, this, [this] { fail(offlineOr(UrlError::CannotFindHost)); });
                return;
            }
            timer_.start(); // the time-out covers the lookup
            QHostInfo::lookupHost(host, UrlConnection::networkManagerForCurrentThread(),
                                  [task = QPointer<UrlConnectionTask>(this), request](const QHostInfo& info) {
                if (!task || task->done_ || task->shared_->cancelled)
                    return;
                if (info.error() == QHostInfo::NoError)
                    task->sendOverNetwork(request);
                else
                    task->fail(offlineOr(UrlError::CannotFindHost));
            });
            return;
        }
        sendOverNetwork(request);
    }

    void sendOverNetwork(const UrlRequest& request)
    {
        if (HttpExchange::carries(request)) {
            sendOverOwnTransport(request);
            return;
        }
        QNetworkRequest qrequest(request.url());
        qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        qrequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        if (!request.httpShouldHandleCookies()) {
            qrequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
            qrequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        }
        bool hasContentType = false;
        for (const auto& header : request.allHTTPHeaderFields()) {
            if (header.first.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0)
                continue; // always computed from the body
            if (header.first.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
                hasContentType = true;
            qrequest.setRawHeader(header.first.toLatin1(), header.second.toLatin1());
        }
        if (!request.httpBody().isEmpty() && !hasContentType)
            qrequest.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");

        QNetworkAccessManager* manager = UrlConnection::networkManagerForCurrentThread();
        const QByteArray method = request.httpMethod().isEmpty() ? QByteArray("GET") : request.httpMethod().toLatin1();
        // The plain verbs through their own calls: only those work for file and data URLs.
        QNetworkReply* reply;
        if (method == "GET" && request.httpBody().isEmpty())
            reply = manager->get(qrequest);
        else if (method == "HEAD" && request.httpBody().isEmpty())
            reply = manager->head(qrequest);
        else if (method == "POST")
            reply = manager->post(qrequest, request.httpBody());
        else if (method == "PUT")
            reply = manager->put(qrequest, request.httpBody());
        else
            reply = manager->sendCustomRequest(qrequest, method, request.httpBody());
        reply_ = reply;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { onMetaData(reply); });
        QObject::connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onReadyRead(reply); });
        QObject::connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
        QObject::connect(reply, &QNetworkReply::uploadProgress, this,
                         [this, reply](qint64 sent, qint64 total) { onUploadProgress(reply, sent, total); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, this, [this, reply] {
            if (reply == reply_)
                timer_.start();
        });
        timer_.start();
    }

    // Plain-http GET and HEAD on this thread's own connections (see HttpExchange).
    void sendOverOwnTransport(const UrlRequest& request)
    {
        HttpExchange::Receiver receiver;
        receiver.head = [this](int status, const UrlResponse::HeaderList& headers) {
            if (done_)
                return;
            const UrlResponse response(current_.url(), status, headers);
            takeHead(response, response.valueForHeaderField(QStringLiteral("Location")).toLatin1());
        };
        receiver.body = [this](const QByteArray& data) {
            if (done_ || shared_->cancelled)
                return;
            timer_.start();
            takeBody(data);
        };
        receiver.progress = [this] { timer_.start(); };
        receiver.end = [this](int code) {
            if (done_ || shared_->cancelled)
                return;
            if (code) {
                fail(offlineOr(code));
                return;
            }
            if (redirectTo_) {
                followRedirect();
                return;
            }
            finish([&](UrlConnectionDelegate* d, UrlConnection* c) { d->didFinishLoading(c); });
        };
        exchange_ = new HttpExchange(request, std::move(receiver), this);
        timer_.start();
        exchange_->start();
    }

    // Runs one delegate callback unless cancelled; false when the connection must stop (cancelled or gone,
    // possibly from inside the callback).
    template <typename Call>
    bool deliver(Call&& call)
    {
        if (shared_->cancelled || (done_ && !finishing_))
            return false;
        const std::shared_ptr<UrlConnection::Shared> keep = shared_; // the connection may be destroyed inside
        ++callbackDepth_;
        call(keep->delegate, keep->connection);
        --callbackDepth_;
        return !keep->cancelled;
    }

    UrlResponse responseFor(QNetworkReply* reply) const
    {
        UrlResponse::HeaderList headers;
        for (const auto& pair : reply->rawHeaderPairs())
            headers.append({QString::fromLatin1(pair.first), QString::fromLatin1(pair.second)});
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return UrlResponse(reply->url(), status, headers);
    }

    void onMetaData(QNetworkReply* reply)
    {
        if (reply != reply_ || responseSeen_ || done_)
            return;
        takeHead(responseFor(reply), reply->rawHeader("Location"));
    }

    // A response arrived: reported, and when it redirects, the next request is chosen.
    void takeHead(const UrlResponse& response, const QByteArray& location)
    {
        responseSeen_ = true;
        timer_.start();
        if (!isHttpScheme(current_.url().scheme()) || !isRedirectStatus(response.statusCode()) || location.isEmpty()) {
            deliver([&](UrlConnectionDelegate* d, UrlConnection* c) { d->didReceiveResponse(c, response); });
            return;
        }

        const QUrl target = current_.url().resolved(QUrl(QString::fromUtf8(location)));
        if (!target.isValid()) { // a broken Location: the redirect response is the answer
            deliver([&](UrlConnectionDelegate* d, UrlConnection* c) { d->didReceiveResponse(c, response); });
            return;
        }
        if (++redirectCount_ > UrlConnection::kMaximumRedirects) {
            fail(UrlError::HTTPTooManyRedirects);
            return;
        }
        if (!isHttpScheme(target.scheme())) {
            fail(UrlError::UnsupportedURL);
            return;
        }
        if (!deliver([&](UrlConnectionDelegate* d, UrlConnection* c) { d->didReceiveResponse(c, response); }))
            return;

        UrlRequest next = current_;
        next.setUrl(target);
        const int status = response.statusCode();
        const QString method = current_.httpMethod().toUpper();
        const bool toGet = (status == 303 && method != QLatin1String("HEAD"))
            || ((status == 301 || status == 302) && method == QLatin1String("POST"));
        if (toGet) {
            next.setHttpMethod(QStringLiteral("GET"));
            next.setHttpBody({});
            next.setValue(QString(), QStringLiteral("Content-Type"));
        }
        if (target.host() != current_.url().host() || target.port() != current_.url().port())
            next.setValue(QString(), QStringLiteral("Authorization")); // credentials stay with their server

        std::optional<UrlRequest> chosen;
        if (!deliver([&](UrlConnectionDelegate* d, UrlConnection* c) { chosen = d->willSendRequest(c, next, response); }))
            return;
        if (chosen)
            redirectTo_ = std::move(chosen);
        // Otherwise the redirect response stands as the final one and its body is reported.
    }

    void onReadyRead(QNetworkReply* reply)
    {
        if (reply != reply_ || done_)
            return;
        timer_.start();
        if (!responseSeen_)
            onMetaData(reply);
        if (reply != reply_ || done_ || shared_->cancelled)
            return;
        takeBody(reply->readAll());
    }

    void takeBody(const QByteArray& data)
    {
        if (redirectTo_ || data.isEmpty())
            return; // the body of a redirect is not reported
        bytesReceived_ += data.size();
        deliver([&](UrlConnectionDelegate* d, UrlConnection* c) { d->didReceiveData(c, data); });
    }

    void onUploadProgress(QNetworkReply* reply, qint64 sent, qint64 total)
    {
        if (reply != reply_ || done_)
            return;
        timer_.start();
        if (sent <= 0 || total <= 0 || sent == lastBytesSent_)
            return;
        lastBytesSent_ = sent;
        deliver([&](UrlConnectionDelegate* d, UrlConnection* c) { d->didSendBodyData(c, sent, total); });
    }

    void onFinished(QNetworkReply* reply)
    {
        if (reply != reply_ || done_)
            return;
        timer_.stop();
        const bool answered = reply->error() == QNetworkReply::NoError || isHttpStatusError(reply);
        if (answered && !responseSeen_)
            onMetaData(reply);
        if (reply != reply_ || done_ || shared_->cancelled)
            return;

        if (answered && redirectTo_) {
            followRedirect();
            return;
        }
        if (!answered) {
            fail(offlineOr(errorCodeFor(reply)));
            return;
        }
        const QByteArray rest = reply->readAll();
        bytesReceived_ += rest.size();
        if (!rest.isEmpty()
            && !deliver([&](UrlConnectionDelegate* d, UrlConnection* c) { d->didReceiveData(c, rest); }))
            return;
        if (bodyCutShort(reply)) {
            fail(UrlError::NetworkConnectionLost);
            return;
        }
        finish([&](UrlConnectionDelegate* d, UrlConnection* c) { d->didFinishLoading(c); });
    }

    void followRedirect()
    {
        const UrlRequest next = *redirectTo_;
        dropReply();
        send(next);
    }

    // Qt ends a reply as complete when the server closes the connection while the body is still being read,
    // even when less than the declared length arrived. (Qt drops the header when it decompresses the body.)
    bool bodyCutShort(QNetworkReply* reply) const
    {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!isHttpScheme(current_.url().scheme()) || reply->operation() == QNetworkAccessManager::HeadOperation
            || status == 204 || status == 304)
            return false;
        bool ok = false;
        const qint64 declared = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        return ok && bytesReceived_ < declared;
    }

    void fail(int code)
    {
        if (done_)
            return;
        const UrlError error = makeError(code, current_.url().isEmpty() ? request_.url() : current_.url());
        finish([&](UrlConnectionDelegate* d, UrlConnection* c) { d->didFailWithError(c, error); });
    }

    // The last callback: everything is stopped first, so nothing can follow it.
    template <typename Call>
    void finish(Call&& call)
    {
        done_ = true;
        timer_.stop();
        dropReply();
        finishing_ = true;
        deliver(std::forward<Call>(call));
        finishing_ = false;
        releaseKeepAlive();
    }

    // Letting go may destroy the owner and with it the connection: counted as a callback, so that the
    // connection's destructor leaves this task to be deleted later instead of under our feet.
    void releaseKeepAlive()
    {
        if (!shared_->keepAlive)
            return;
        std::shared_ptr<void> last = std::move(shared_->keepAlive);
        ++callbackDepth_;
        last.reset();
        --callbackDepth_;
    }

    void dropReply()
    {
        if (HttpExchange* exchange = exchange_) {
            exchange_ = nullptr;
            // Later, not now: this may run inside one of the exchange's own calls.
            exchange->stop();
            exchange->deleteLater();
        }
        if (!reply_)
            return;
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        QObject::disconnect(reply, nullptr, this, nullptr);
        // Deleted, never aborted: Qt may already have an error of the reply's own on its way (an error page, whose
        // status the transfer thread reports separately), and an abort before it arrives would end the reply a
        // second time. Deleting a running reply stops its transfer quietly.
        reply->deleteLater();
    }

    std::shared_ptr<UrlConnection::Shared> shared_;
    UrlRequest request_;
    UrlRequest current_;
    QPointer<QNetworkReply> reply_;
    QPointer<HttpExchange> exchange_;
    QTimer timer_;
    std::optional<UrlRequest> redirectTo_;
    int redirectCount_ = 0;
    qint64 lastBytesSent_ = 0;
    qint64 bytesReceived_ = 0; // body bytes of the current reply
    int callbackDepth_ = 0;
    bool responseSeen_ = false;
    bool done_ = false;
    bool finishing_ = false;
};

// ---- UrlConnection ----

std::shared_ptr<UrlConnection> UrlConnection::connectionWithRequest(const UrlRequest& request,
                                                                    UrlConnectionDelegate* delegate,
                                                                    std::shared_ptr<void> keepAlive)
{
    auto connection = std::make_shared<UrlConnection>(request, delegate);
    connection->setKeepAlive(std::move(keepAlive));
    connection->start();
    return connection;
}

void UrlConnection::setKeepAlive(std::shared_ptr<void> keepAlive)
{
    if (!started_)
        shared_->keepAlive = std::move(keepAlive);
}

UrlConnection::UrlConnection(const UrlRequest& request, UrlConnectionDelegate* delegate)
    : request_(request)
    , shared_(std::make_shared<Shared>())
{
    shared_->delegate = delegate;
    shared_->connection = this;
}

UrlConnection::~UrlConnection()
{
    shared_->cancelled = true;
    UrlConnectionTask* task = task_.exchange(nullptr);
    if (!task)
        return;
    if (QThread::currentThread() == thread_) {
        task->abort();
        if (task->inCallback())
            task->deleteLater(); // destroyed from inside one of its own callbacks
        else
            delete task;
    } else {
        invokeHandedOver(task, [task] {
            task->abort();
            task->deleteLater();
        });
    }
}

void UrlConnection::start()
{
    if (started_ || shared_->cancelled)
        return;
    started_ = true;
    thread_ = QThread::currentThread();
    auto* task = new UrlConnectionTask(shared_, request_);
    task_ = task;
    task->begin();
}

void UrlConnection::startOn(QThread* thread)
{
    if (!thread || thread == QThread::currentThread()) {
        start();
        return;
    }
    if (started_)
        return;
    if (shared_->cancelled) {
        shared_->keepAlive.reset();
        return;
    }
    started_ = true;
    thread_ = thread;
    auto* task = new UrlConnectionTask(shared_, request_);
    task->moveToThread(thread);
    task_ = task;
    invokeHandedOver(task, [task] { task->begin(); });
}

void UrlConnection::cancel()
{
    if (shared_->cancelled.exchange(true))
        return;
    // Read only after the flag is set: a start racing with this cancel sees the flag and does nothing more.
    UrlConnectionTask* task = task_;
    if (!task)
        return;
    if (QThread::currentThread() == thread_)
        task->abort();
    else
        invokeHandedOver(task, [task] { task->abort(); });
}

bool UrlConnection::isCancelled() const
{
    return shared_->cancelled;
}

namespace {
std::mutex sharedCacheMutex;
std::function<QAbstractNetworkCache*()> sharedCacheMaker;
std::atomic<bool> sharedCacheStoresNothing{false};
// Counts installs of the shared cache: a manager made before the latest one takes it on its next use.
std::atomic<quint64> sharedCacheGeneration{0};
} // namespace

void UrlConnection::setSharedURLCache(std::function<QAbstractNetworkCache*()> make, bool storesNothing)
{
    {
        std::lock_guard lock(sharedCacheMutex);
        sharedCacheMaker = std::move(make);
    }
    sharedCacheStoresNothing = storesNothing;
    ++sharedCacheGeneration;
}

bool UrlConnection::sharedURLCacheStoresNothing()
{
    return sharedCacheStoresNothing.load();
}

QNetworkAccessManager* UrlConnection::networkManagerForCurrentThread()
{
    thread_local quint64 cacheGeneration = 0;
    bool made = false;
    QNetworkAccessManager* manager = ThreadObject::forCurrentThread<QNetworkAccessManager>([&made] {
        made = true;
        auto* fresh = new QNetworkAccessManager;
        fresh->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        fresh->setCookieJar(CookieJar::shared()->makeNetworkCookieJar());
        return fresh;
    });
    const quint64 generation = sharedCacheGeneration.load();
    if (made || cacheGeneration != generation) {
        // A new manager, or the shared cache changed since this one last looked: it takes the current one (on
        // its own thread, as the manager wants).
        cacheGeneration = generation;
        std::function<QAbstractNetworkCache*()> make;
        {
            std::lock_guard lock(sharedCacheMutex);
            make = sharedCacheMaker;
        }
        if (make || !made)
            manager->setCache(make ? make() : nullptr);
    }
    return manager;
}

void UrlConnection::setSimulatedOffline(bool offline)
{
    gSimulatedOffline = offline;
}

bool UrlConnection::simulatedOffline()
{
    return gSimulatedOffline;
}

// ---- Synchronous form ----

namespace {

class SynchronousReceiver : public UrlConnectionDelegate {
public:
    void didReceiveResponse(UrlConnection*, const UrlResponse& r) override
    {
        response = r;
        body.clear();
    }
    void didReceiveData(UrlConnection* connection, const QByteArray& data) override
    {
        if (done)
            return;
        if (maximumBytes >= 0 && body.size() + data.size() > maximumBytes) {
            // Past the bound: the rest is not read.
            connection->cancel();
            body.clear();
            error.code = kUrlErrorDataLengthExceedsMaximum;
            error.text = QStringLiteral("The resource exceeds the maximum size.");
            error.failingUrl = response.url();
            done = true;
            return;
        }
        body += data;
    }
    void didFinishLoading(UrlConnection*) override { done = true; }
    void didFailWithError(UrlConnection*, const UrlError& e) override
    {
        if (done)
            return;
        error = e;
        body.clear();
        done = true;
    }

    UrlResponse response;
    QByteArray body;
    UrlError error;
    qint64 maximumBytes = -1; // none
    bool done = false;
};

} // namespace

QByteArray UrlConnection::sendSynchronousRequest(const UrlRequest& request, UrlResponse* response, UrlError* error)
{
    return sendBoundedSynchronousRequest(request, -1, response, error);
}

QByteArray sendBoundedSynchronousRequest(const UrlRequest& request, qint64 maximumBytes, UrlResponse* response,
                                         UrlError* error)
{
    SynchronousReceiver receiver;
    receiver.maximumBytes = maximumBytes;
    {
        UrlConnection connection(request, &receiver);
        connection.start();
        QEventLoop loop;
        while (!receiver.done)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (response)
        *response = receiver.response;
    if (error)
        *error = receiver.error;
    return receiver.body;
}
