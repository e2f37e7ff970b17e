#pragma once
// One plain HTTP/1.1 exchange without a request body (GET, HEAD) to an "http" URL, carried on the calling
// thread's event loop. URL connections use it in place of Qt's network access for such requests: Qt carries
// every exchange through a thread of its own and reads each response's header one byte per system call, which
// a pass that downloads hundreds of small files pays for in processor time.
//
// - Connections are kept open and reused per host and port on each thread, at most `kConnectionsPerHost` at
//   once (as browsers and Qt do); an exchange beyond that waits for one to come free. An idle connection is
//   closed after `kIdleSeconds`, or as soon as the server closes it or sends anything unasked.
// - A request that went out on a reused connection the server had closed meanwhile is sent once more on a new
//   connection, as long as nothing of its response had come.
// - Unless the request names its own "Accept-Encoding", gzip and deflate are asked for and inflated; such a
//   response is reported without its "Content-Length" (which counts the compressed bytes).
// - Cookies come from and go to the shared cookie jar unless the request opts out.
// - What the server sends is checked: a status line that is not HTTP/1.x, a header beyond `kMaximumHeaderBytes`,
//   an unreadable "Content-Length" or chunk size, or a body that does not inflate end the exchange with
//   "bad server response"; a connection that closes before the framed body is whole ends it with "connection
//   lost" (a body framed by the connection's close is whole when it closes).
//
// Reported to the receiver, in order: the final head (informational 1xx heads are skipped), the body as it
// arrives, then the end (0: complete, else a URL error number), plus `progress` whenever bytes move. `stop()`
// ends the exchange without a word; after it, or after the end, nothing more is reported. A receiver may stop
// the exchange from inside any of its calls. The time-out is the caller's: it restarts on `progress`.
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlResponse.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QTcpSocket;
struct HttpInflater;

class HttpExchange : public QObject {
public:
    static constexpr int kConnectionsPerHost = 6;
    static constexpr int kIdleSeconds = 30;
    static constexpr int kMaximumHeaderBytes = 128 * 1024;

    struct Receiver {
        std::function<void(int status, const UrlResponse::HeaderList& headers)> head;
        std::function<void(const QByteArray& data)> body;
        std::function<void(int error)> end;
        std::function<void()> progress;
    };

    // Whether this transport carries the request: an "http" URL with a host and no user name, "GET" or "HEAD"
    // without a body, and no proxy for its host in the application's or the system's settings.
    static bool carries(const UrlRequest& request);

    HttpExchange(const UrlRequest& request, Receiver receiver, QObject* parent = nullptr);
    ~HttpExchange() override;

    // Takes a connection (or waits for one) and sends the request. Reports nothing from inside this call.
    void start();
    // Ends the exchange quietly; a connection in the middle of its response is closed, not reused.
    void stop();

private:
    friend class HttpConnectionPool;

    enum class Phase { Idle, Waiting, Connecting, StatusLine, Headers, Body, Finished };
    enum class Framing { None, Length, Chunked, UntilClose };
    enum class ChunkPart { Size, Data, DataEnd, Trailer };

    static QString poolKeyFor(const QUrl& url);
    void useConnection(QTcpSocket* socket, bool reused);
    void sendRequest();
    QByteArray requestBytes() const;
    void onReadable();
    void onClosed();
    void onSocketError();
    void parse();
    void parseSteps();
    bool takeLine(QByteArray* line, int limit);
    bool takeStatusLine(const QByteArray& line);
    bool takeHeaderLine(const QByteArray& line);
    void headComplete();
    bool takeBody(const QByteArray& body);
    bool parseChunked();
    void complete();
    void fail(int code);
    void releaseConnection(bool reusable);
    bool report(const std::function<void()>& call);

    UrlRequest request_;
    Receiver receiver_;
    QString poolKey_;
    QPointer<QTcpSocket> socket_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    Phase phase_ = Phase::Idle;
    Framing framing_ = Framing::None;
    ChunkPart chunkPart_ = ChunkPart::Size;
    qint64 remaining_ = 0;
    int status_ = 0;
    int minorVersion_ = 1;
    qsizetype headerBytes_ = 0;
    UrlResponse::HeaderList headers_;
    std::unique_ptr<HttpInflater> inflater_;
    bool askedForEncoding_ = false;
    bool reused_ = false;
    bool retried_ = false;
    bool heardAnything_ = false;
    bool keepAlive_ = false;
    bool stopped_ = false;
    bool parsing_ = false;
};
