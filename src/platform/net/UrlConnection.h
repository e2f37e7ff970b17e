#pragma once
// A URL connection: one request sent over the calling thread's network manager (or, with `startOn`, another
// thread's), its progress reported to a delegate on that same thread, through that thread's Qt event loop (the
// thread must spin its loop: a QThread's exec, a RunLoop, a QEventLoop).
//
// - Every response is reported before its body, including each redirect of a chain, so a receiver that empties
//   its buffer on each response keeps the final body only. Redirects (301, 302, 303, 307, 308) are followed by
//   the connection itself, at most `kMaximumRedirects` times; 301/302 turn a POST into a GET, 303 turns anything
//   but HEAD into a GET, 307/308 keep method and body. The bodies of redirect responses are not reported.
// - Plain-http GETs and HEADs go over the thread's own HTTP/1.1 connections (`HttpExchange`), everything else
//   over the thread's Qt network manager.
// - Nothing is cached. Cookies come from and go to the shared `CookieJar`.
// - The time-out is an inactivity time-out: it restarts with every sign of progress.
// - `cancel()` may be called from any thread. Every callback checks the cancel flag just before it is made, so
//   after `cancel()` returned nothing more is delivered (only a callback already under way on the connection's
//   thread at that instant completes). Cancelling is never reported to the delegate. Destroying the connection
//   cancels it; that is safe from inside one of its own callbacks.
// - Errors found before anything is sent (bad URL, simulated offline, a name that cannot be found) are reported
//   from the loop too, never from inside `start()`.
// - A host name is looked up before the request goes out: a request to a name that cannot be found fails at
//   once.
// - Failures carry the platform's URL error numbers (`UrlError`).
//
// The delegate is not owned; it must outlive the connection or cancel it first (or be kept alive through
// `keepAlive`).
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlResponse.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <functional>
#include <optional>

class QAbstractNetworkCache;
class QNetworkAccessManager;
class QThread;
class UrlConnection;
class UrlConnectionTask;

struct UrlError {
    enum Code : int {
        Unknown = -1,
        Cancelled = -999,
        BadURL = -1000,
        TimedOut = -1001,
        UnsupportedURL = -1002,
        CannotFindHost = -1003,
        CannotConnectToHost = -1004,
        NetworkConnectionLost = -1005,
        HTTPTooManyRedirects = -1007,
        NotConnectedToInternet = -1009,
        BadServerResponse = -1011,
        FileDoesNotExist = -1100,
        NoPermissionsToReadFile = -1102,
        SecureConnectionFailed = -1200,
    };

    int code = 0;
    QString text; // a description for people, e.g. "The request timed out."
    QUrl failingUrl;

    bool isError() const { return code != 0; }
    static QString descriptionForCode(int code);
};

class UrlConnectionDelegate {
public:
    virtual ~UrlConnectionDelegate() = default;

    // A redirect is about to be followed: return the request to send (possibly changed), or nothing to stop
    // and take the redirect response itself as the final one (its body is then reported).
    virtual std::optional<UrlRequest> willSendRequest(UrlConnection* connection, const UrlRequest& request,
                                                      const UrlResponse& redirectResponse)
    {
        (void)connection;
        (void)redirectResponse;
        return request;
    }
    virtual void didReceiveResponse(UrlConnection* connection, const UrlResponse& response) = 0;
    virtual void didReceiveData(UrlConnection* connection, const QByteArray& data) = 0;
    // Upload progress: bytes of the body written so far and the body's total size.
    virtual void didSendBodyData(UrlConnection* connection, qint64 totalBytesWritten, qint64 totalBytesExpected)
    {
        (void)connection;
        (void)totalBytesWritten;
        (void)totalBytesExpected;
    }
    virtual void didFinishLoading(UrlConnection* connection) = 0;
    virtual void didFailWithError(UrlConnection* connection, const UrlError& error) = 0;
};

class UrlConnection {
public:
    static constexpr int kMaximumRedirects = 16;

    // Makes a connection and starts it on the calling thread. `keepAlive` (usually the delegate's owner) is
    // held until the connection's last callback has returned or it is cancelled, as the platform's
    // connection keeps its delegate: the caller may let go of everything meanwhile.
    static std::shared_ptr<UrlConnection> connectionWithRequest(const UrlRequest& request,
                                                                UrlConnectionDelegate* delegate,
                                                                std::shared_ptr<void> keepAlive = {});

    UrlConnection(const UrlRequest& request, UrlConnectionDelegate* delegate);
    ~UrlConnection();
    UrlConnection(const UrlConnection&) = delete;
    UrlConnection& operator=(const UrlConnection&) = delete;

    // Sends the request on the calling thread's network manager; callbacks come on this thread. Only the first
    // call does anything; nothing after `cancel()`.
    void start();
    // The same on `thread`'s network manager: the callbacks come on that thread, which must spin its event
    // loop. Connections started from many threads so share one manager and the connections it keeps open.
    void startOn(QThread* thread);
    // What the connection holds while it runs (see `connectionWithRequest`); before `start` only.
    void setKeepAlive(std::shared_ptr<void> keepAlive);
    // Stops the connection; callable from any thread.
    void cancel();
    bool isCancelled() const;

    const UrlRequest& originalRequest() const { return request_; }
    // The thread whose loop delivers the callbacks (null before `start`).
    QThread* thread() const { return thread_; }

    // Sends `request` and waits for the whole reply, spinning a local event loop on the calling thread. Returns
    // the final body (empty on failure); `response` and `error` (code 0 on success) are filled when given.
    static QByteArray sendSynchronousRequest(const UrlRequest& request, UrlResponse* response, UrlError* error);

    // The calling thread's network manager, made on first use with the shared cookie jar; it lives until the
    // thread ends (the main thread's until the application object goes).
    static QNetworkAccessManager* networkManagerForCurrentThread();

    // The application's shared URL cache (the platform's shared cache): `make` gives each thread's network
    // manager its own cache object (the manager owns it), now for managers made already and later for new ones;
    // `storesNothing` says the cache never stores or answers, which web views follow by keeping no HTTP cache
    // of their own. A null `make` leaves managers without a cache (the default).
    static void setSharedURLCache(std::function<QAbstractNetworkCache*()> make, bool storesNothing);
    static bool sharedURLCacheStoresNothing();

    // While set, connections that start fail with "not connected to the Internet" (-1009) without touching the
    // network: the offline state for tests of the code above.
    static void setSimulatedOffline(bool offline);
    static bool simulatedOffline();

    struct Shared;

private:
    UrlRequest request_;
    std::shared_ptr<Shared> shared_;
    std::atomic<UrlConnectionTask*> task_{nullptr}; // lives on thread_
    std::atomic<QThread*> thread_{nullptr};
    bool started_ = false;
};
