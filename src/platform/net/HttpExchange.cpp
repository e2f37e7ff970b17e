#include "platform/net/HttpExchange.h"

#include "platform/net/CookieJar.h"
#include "platform/net/ThreadObject.h"
#include "platform/net/UrlConnection.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QLocale>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <zlib.h>

#include <algorithm>

// ---- Inflating a compressed body ----

// A zlib stream for a body sent with "Content-Encoding: gzip" or "deflate". "deflate" is meant as the zlib
// format, but some servers send raw deflate data: that is recognised by its first bytes failing as zlib.
struct HttpInflater {
    static constexpr int kPiece = 64 * 1024; // the largest piece handed on at once

    explicit HttpInflater(bool deflate)
        : deflate_(deflate)
    {
        ok_ = inflateInit2(&stream_, 15 + 32) == Z_OK; // gzip or zlib, told by the header
    }
    ~HttpInflater() { inflateEnd(&stream_); }
    HttpInflater(const HttpInflater&) = delete;
    HttpInflater& operator=(const HttpInflater&) = delete;

    // Inflates the bytes, handing each piece of output to `out`, which returns false to stop. False when the
    // data cannot be inflated.
    template <typename Out>
    bool feed(const char* data, qsizetype size, Out&& out)
    {
        if (!ok_)
            return false;
        if (ended_)
            return true; // whatever follows the end of the stream is not body
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream_.avail_in = static_cast<uInt>(size);
        for (;;) {
            QByteArray piece(kPiece, Qt::Uninitialized);
            stream_.next_out = reinterpret_cast<Bytef*>(piece.data());
            stream_.avail_out = kPiece;
            const int rc = inflate(&stream_, Z_NO_FLUSH);
            if (rc == Z_DATA_ERROR && deflate_ && !raw_ && !produced_ && stream_.total_in <= 2) {
                // Not zlib: raw deflate data, read again from its first byte.
                inflateEnd(&stream_);
                stream_ = z_stream{};
                raw_ = true;
                if (inflateInit2(&stream_, -15) != Z_OK) {
                    ok_ = false;
                    return false;
                }
                stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
                stream_.avail_in = static_cast<uInt>(size);
                continue;
            }
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                return false;
            const int made = kPiece - static_cast<int>(stream_.avail_out);
            if (made > 0) {
                produced_ = true;
                piece.truncate(made);
                if (!out(piece))
                    return true;
            }
            if (rc == Z_STREAM_END) {
                ended_ = true;
                return true;
            }
            if (stream_.avail_in == 0 && stream_.avail_out != 0)
                return true; // everything read, everything handed on
            if (rc == Z_BUF_ERROR)
                return true; // nothing more can be made of this input
        }
    }

private:
    z_stream stream_{};
    bool deflate_ = false;
    bool raw_ = false;
    bool ok_ = false;
    bool produced_ = false;
    bool ended_ = false;
};

// ---- Connections kept per host ----

// The calling thread's connections: per host and port, those in use and those kept open for the next exchange,
// and the exchanges waiting for a connection to come free.
class HttpConnectionPool : public QObject {
public:
    static HttpConnectionPool* forCurrentThread()
    {
        return ThreadObject::forCurrentThread<HttpConnectionPool>([] { return new HttpConnectionPool; });
    }

    HttpConnectionPool()
    {
        sweeper_.setInterval(HttpExchange::kIdleSeconds * 1000 / 2);
        QObject::connect(&sweeper_, &QTimer::timeout, this, [this] { closeIdleSince(now() - kIdleMs); });
    }

    // The thread is ending. Its connections close without a word to an exchange still holding one: nothing more
    // runs on this thread, and an exchange told now would reach back into a pool being taken down.
    ~HttpConnectionPool() override
    {
        const QList<QTcpSocket*> sockets = findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
        for (QTcpSocket* socket : sockets) {
            QObject::disconnect(socket, nullptr, nullptr, nullptr);
            socket->abort();
            delete socket;
        }
    }

    // Gives the exchange a connection now (an open one of its host if there is one) or queues it.
    void acquire(HttpExchange* exchange)
    {
        Lane& lane = lanes_[exchange->poolKey_];
        while (!lane.idle.isEmpty()) {
            QTcpSocket* socket = lane.idle.takeLast().socket; // the most recently used: the least likely closed
            QObject::disconnect(socket, nullptr, this, nullptr);
            if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) {
                ++lane.busy;
                exchange->useConnection(socket, true);
                return;
            }
            discard(socket);
        }
        if (lane.busy < HttpExchange::kConnectionsPerHost) {
            ++lane.busy;
            auto* socket = new QTcpSocket(this);
            socket->setProxy(QNetworkProxy::NoProxy);
            exchange->useConnection(socket, false);
            return;
        }
        exchange->phase_ = HttpExchange::Phase::Waiting;
        lane.waiting.append(exchange);
    }

    // A connection an exchange is done with: kept open when it can carry another exchange, else closed. Its
    // place goes to the first exchange waiting, on a later turn of the loop.
    void release(const QString& key, QTcpSocket* socket, bool reusable)
    {
        Lane& lane = lanes_[key];
        --lane.busy;
        if (reusable && socket->state() == QAbstractSocket::ConnectedState)
            keep(lane, socket);
        else
            discard(socket);
        if (!lane.waiting.isEmpty())
            QMetaObject::invokeMethod(this, [this, key] { serve(key); }, Qt::QueuedConnection);
        else if (lanes_.size() > kMaximumLanes)
            forgetUnusedLanes();
    }

    // Whether requests to the URL's host go without a proxy, as the application's (or the system's) proxy
    // settings say; asked again at most once a minute for each host.
    bool reachesDirectly(const QUrl& url)
    {
        Lane& lane = lanes_[HttpExchange::poolKeyFor(url)];
        const qint64 time = now();
        if (lane.proxyAskedAt == 0 || time - lane.proxyAskedAt > kProxyCheckMs) {
            const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
            lane.direct = proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy;
            lane.proxyAskedAt = time;
        }
        return lane.direct;
    }

private:
    static constexpr qint64 kIdleMs = HttpExchange::kIdleSeconds * 1000;
    static constexpr qint64 kProxyCheckMs = 60 * 1000;
    static constexpr qsizetype kMaximumLanes = 256; // hosts remembered beyond those in use

    // Every host seen would otherwise stay: those with nothing open or waiting are forgotten.
    void forgetUnusedLanes()
    {
        lanes_.removeIf([](const auto& entry) {
            const Lane& lane = entry.value();
            return lane.busy == 0 && lane.idle.isEmpty() && lane.waiting.isEmpty();
        });
    }

    struct Idle {
        QTcpSocket* socket;
        qint64 since;
    };
    struct Lane {
        QList<Idle> idle;
        int busy = 0;
        QList<QPointer<HttpExchange>> waiting;
        qint64 proxyAskedAt = 0;
        bool direct = false;
    };

    static qint64 now() { return QDeadlineTimer::current().deadline(); } // monotonic milliseconds

    void keep(Lane& lane, QTcpSocket* socket)
    {
        lane.idle.append({socket, now()});
        // An idle connection the server closes, or sends anything on, is of no further use.
        const auto drop = [this, socket] { dropIdle(socket); };
        QObject::connect(socket, &QTcpSocket::readyRead, this, drop);
        QObject::connect(socket, &QTcpSocket::disconnected, this, drop);
        QObject::connect(socket, &QAbstractSocket::errorOccurred, this, drop);
        if (!sweeper_.isActive())
            sweeper_.start();
    }

    static void discard(QTcpSocket* socket)
    {
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        socket->deleteLater();
    }

    void dropIdle(QTcpSocket* socket)
    {
        for (Lane& lane : lanes_) {
            for (qsizetype i = 0; i < lane.idle.size(); ++i) {
                if (lane.idle[i].socket == socket) {
                    lane.idle.removeAt(i);
                    discard(socket);
                    return;
                }
            }
        }
    }

    void closeIdleSince(qint64 limit)
    {
        bool anyLeft = false;
        for (Lane& lane : lanes_) {
            for (qsizetype i = lane.idle.size() - 1; i >= 0; --i) {
                if (lane.idle[i].since <= limit) {
                    discard(lane.idle[i].socket);
                    lane.idle.removeAt(i);
                }
            }
            anyLeft = anyLeft || !lane.idle.isEmpty();
        }
        if (!anyLeft)
            sweeper_.stop();
    }

    // Starts waiting exchanges while their host has room. Each is looked up again after every start: starting
    // one never reports to its receiver, but the lanes are not held across it.
    void serve(const QString& key)
    {
        for (;;) {
            auto it = lanes_.find(key);
            if (it == lanes_.end() || it->waiting.isEmpty())
                return;
            if (it->idle.isEmpty() && it->busy >= HttpExchange::kConnectionsPerHost)
                return;
            const QPointer<HttpExchange> next = it->waiting.takeFirst();
            if (next && next->phase_ == HttpExchange::Phase::Waiting && !next->stopped_)
                acquire(next);
        }
    }

    QHash<QString, Lane> lanes_;
    QTimer sweeper_;
};

// ---- The exchange ----

namespace {

bool isToken(const QByteArray& field)
{
    return !field.isEmpty() && !field.contains('\r') && !field.contains('\n') && !field.contains('\0')
        && !field.contains(':') && !field.contains(' ');
}

bool isSafeValue(const QByteArray& value)
{
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

// Header fields the transport writes itself, whatever the request says.
bool isTransportField(const QByteArray& name)
{
    static const char* const fields[]
        = {"host", "content-length", "connection", "keep-alive", "proxy-connection", "transfer-encoding", "te",
           "upgrade"};
    const QByteArray lower = name.toLower();
    return std::any_of(std::begin(fields), std::end(fields), [&](const char* f) { return lower == f; });
}

// The system's languages as a header value ("de-CH,*"), as Qt's network access sends it.
const QByteArray& acceptLanguage()
{
    static const QByteArray value = [] {
        const QString name = QLocale::system().name();
        if (name == QLatin1String("C") || name.isEmpty())
            return QByteArray("en,*");
        return QString(name).replace(QLatin1Char('_'), QLatin1Char('-')).toLatin1() + ",*";
    }();
    return value;
}

bool hasToken(const QString& list, QLatin1String token)
{
    const QStringList parts = list.split(QLatin1Char(','));
    return std::any_of(parts.begin(), parts.end(),
                       [&](const QString& part) { return part.trimmed().compare(token, Qt::CaseInsensitive) == 0; });
}

} // namespace

bool HttpExchange::carries(const UrlRequest& request)
{
    const QUrl& url = request.url();
    if (url.scheme() != QLatin1String("http") || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (!request.httpBody().isEmpty())
        return false;
    if (request.httpMethod() != QLatin1String("GET") && request.httpMethod() != QLatin1String("HEAD"))
        return false;
    return HttpConnectionPool::forCurrentThread()->reachesDirectly(url);
}

HttpExchange::HttpExchange(const UrlRequest& request, Receiver receiver, QObject* parent)
    : QObject(parent)
    , request_(request)
    , receiver_(std::move(receiver))
{
    const QUrl& url = request_.url();
    poolKey_ = poolKeyFor(url);
    askedForEncoding_ = request_.valueForHTTPHeaderField(QStringLiteral("Accept-Encoding")).isNull();
}

QString HttpExchange::poolKeyFor(const QUrl& url)
{
    return url.host().toLower() + QLatin1Char(':') + QString::number(url.port(80));
}

HttpExchange::~HttpExchange()
{
    stopped_ = true;
    releaseConnection(false);
}

void HttpExchange::start()
{
    if (phase_ != Phase::Idle || stopped_)
        return;
    HttpConnectionPool::forCurrentThread()->acquire(this);
}

void HttpExchange::stop()
{
    stopped_ = true;
    if (phase_ == Phase::Finished)
        return;
    phase_ = Phase::Finished;
    releaseConnection(false);
}

void HttpExchange::useConnection(QTcpSocket* socket, bool reused)
{
    socket_ = socket;
    reused_ = reused;
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket == socket_)
            onReadable();
    });
    QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket == socket_)
            onClosed();
    });
    // Queued: a connection that fails at once reports it from inside connectToHost, which may be inside start().
    QObject::connect(
        socket, &QAbstractSocket::errorOccurred, this,
        [this, socket] {
            if (socket == socket_)
                onSocketError();
        },
        Qt::QueuedConnection);
    if (reused) {
        sendRequest();
        return;
    }
    QObject::connect(socket, &QTcpSocket::connected, this, [this, socket] {
        if (socket != socket_)
            return;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        sendRequest();
    });
    phase_ = Phase::Connecting;
    socket->connectToHost(request_.url().host(), quint16(request_.url().port(80)));
}

QByteArray HttpExchange::requestBytes() const
{
    const QUrl& url = request_.url();
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port(80) != 80)
        host += ':' + QByteArray::number(url.port(80));

    QByteArray out;
    out.reserve(512);
    out += request_.httpMethod().toLatin1() + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool hasAgent = false;
    bool hasLanguage = false;
    bool hasCookie = false;
    for (const auto& field : request_.allHTTPHeaderFields()) {
        const QByteArray name = field.first.toLatin1();
        const QByteArray value = field.second.toLatin1();
        if (!isToken(name) || !isSafeValue(value) || isTransportField(name))
            continue; // a field that would change the message's framing is never written
        const QByteArray lower = name.toLower();
        hasAgent = hasAgent || lower == "user-agent";
        hasLanguage = hasLanguage || lower == "accept-language";
        hasCookie = hasCookie || lower == "cookie";
        out += name + ": " + value + "\r\n";
    }
    out += "Connection: keep-alive\r\n";
    if (askedForEncoding_)
        out += "Accept-Encoding: gzip, deflate\r\n";
    if (!hasLanguage)
        out += "Accept-Language: " + acceptLanguage() + "\r\n";
    if (!hasAgent)
        out += "User-Agent: Mozilla/5.0\r\n";
    if (!hasCookie && request_.httpShouldHandleCookies()) {
        const QByteArray cookies = CookieJar::shared()->cookieHeaderForUrl(url).toUtf8();
        if (!cookies.isEmpty() && isSafeValue(cookies))
            out += "Cookie: " + cookies + "\r\n";
    }
    out += "\r\n";
    return out;
}

void HttpExchange::sendRequest()
{
    phase_ = Phase::StatusLine;
    buffer_.clear();
    pos_ = 0;
    headers_.clear();
    headerBytes_ = 0;
    heardAnything_ = false;
    socket_->write(requestBytes());
}

bool HttpExchange::report(const std::function<void()>& call)
{
    if (stopped_)
        return false;
    const QPointer<HttpExchange> self(this);
    if (call)
        call();
    return self && !stopped_;
}

void HttpExchange::onReadable()
{
    if (phase_ == Phase::Finished || stopped_ || !socket_)
        return;
    const QByteArray data = socket_->readAll();
    if (data.isEmpty())
        return;
    heardAnything_ = true;
    if (parsing_) {
        // Read by a loop a receiver spun inside one of its calls: the parse under way goes on with it.
        buffer_.append(data);
        return;
    }
    if (pos_ == buffer_.size()) {
        buffer_ = data; // shared, not copied
        pos_ = 0;
    } else {
        buffer_.append(data);
    }
    if (!report(receiver_.progress))
        return;
    parse();
}

void HttpExchange::onClosed()
{
    if (phase_ == Phase::Finished || stopped_ || !socket_)
        return;
    if (parsing_) { // inside a loop a receiver spun: after the parse under way
        QMetaObject::invokeMethod(this, [this] { onClosed(); }, Qt::QueuedConnection);
        return;
    }
    const QPointer<HttpExchange> self(this);
    onReadable(); // what came before the close
    if (!self || phase_ == Phase::Finished || stopped_)
        return;
    if (phase_ == Phase::Body && framing_ == Framing::UntilClose) {
        complete();
        return;
    }
    if (reused_ && !heardAnything_ && !retried_ && phase_ == Phase::StatusLine) {
        // The server had closed the kept connection before our request reached it: once more on a new one.
        retried_ = true;
        releaseConnection(false);
        phase_ = Phase::Idle;
        HttpConnectionPool::forCurrentThread()->acquire(this);
        return;
    }
    fail(phase_ == Phase::Connecting ? UrlError::CannotConnectToHost : UrlError::NetworkConnectionLost);
}

void HttpExchange::onSocketError()
{
    if (phase_ == Phase::Finished || stopped_ || !socket_)
        return;
    switch (socket_->error()) {
    case QAbstractSocket::RemoteHostClosedError:
        onClosed();
        return;
    case QAbstractSocket::HostNotFoundError:
        fail(UrlError::CannotFindHost);
        return;
    case QAbstractSocket::SocketTimeoutError:
        fail(UrlError::TimedOut);
        return;
    default:
        break;
    }
    if (phase_ == Phase::Connecting) {
        // As Qt's network access tells them apart: no route at all means no network.
        const bool unreachable = socket_->error() == QAbstractSocket::NetworkError
            && socket_->errorString().contains(QLatin1String("unreachable"), Qt::CaseInsensitive);
        fail(unreachable ? UrlError::NotConnectedToInternet : UrlError::CannotConnectToHost);
        return;
    }
    // A reset on a kept connection is a close as well.
    onClosed();
}

bool HttpExchange::takeLine(QByteArray* line, int limit)
{
    const qsizetype end = buffer_.indexOf('\n', pos_);
    if (end < 0) {
        if (buffer_.size() - pos_ > limit)
            fail(UrlError::BadServerResponse);
        return false;
    }
    if (end - pos_ > limit) {
        fail(UrlError::BadServerResponse);
        return false;
    }
    qsizetype length = end - pos_;
    if (length > 0 && buffer_.at(end - 1) == '\r')
        --length;
    *line = buffer_.mid(pos_, length);
    headerBytes_ += end + 1 - pos_;
    pos_ = end + 1;
    return true;
}

bool HttpExchange::takeStatusLine(const QByteArray& line)
{
    // "HTTP/1.1 200 OK": the version, a space, three digits, then a reason that may be missing.
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || line.at(8) != ' ')
        return false;
    const char minor = line.at(7);
    if (minor < '0' || minor > '9')
        return false;
    int status = 0;
    for (int i = 9; i < 12; ++i) {
        const char c = line.at(i);
        if (c < '0' || c > '9')
            return false;
        status = status * 10 + (c - '0');
    }
    if (line.size() > 12 && line.at(12) != ' ')
        return false;
    if (status < 100)
        return false;
    minorVersion_ = minor - '0';
    status_ = status;
    return true;
}

bool HttpExchange::takeHeaderLine(const QByteArray& line)
{
    if (line.startsWith(' ') || line.startsWith('\t')) {
        // A folded line continues the field before it.
        if (headers_.isEmpty())
            return false;
        headers_.last().second += QLatin1Char(' ') + QString::fromLatin1(line.trimmed());
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return true; // not a field: passed over, as browsers do
    const QByteArray name = line.left(colon).trimmed();
    if (name.isEmpty())
        return true;
    headers_.append({QString::fromLatin1(name), QString::fromLatin1(line.mid(colon + 1).trimmed())});
    return true;
}

void HttpExchange::headComplete()
{
    if (status_ < 200) {
        if (status_ == 101) { // a protocol switch nobody asked for
            fail(UrlError::BadServerResponse);
            return;
        }
        headers_.clear(); // an interim answer: the real one follows
        headerBytes_ = 0;
        phase_ = Phase::StatusLine;
        return;
    }

    const bool noBody = request_.httpMethod() == QLatin1String("HEAD") || status_ == 204 || status_ == 304;
    const UrlResponse response(request_.url(), status_, headers_);
    const QString transfer = response.valueForHeaderField(QStringLiteral("Transfer-Encoding"));
    remaining_ = 0;
    if (noBody) {
        framing_ = Framing::None;
    } else if (!transfer.isNull()) {
        framing_ = transfer.split(QLatin1Char(',')).last().trimmed().compare(QLatin1String("chunked"), Qt::CaseInsensitive) == 0
            ? Framing::Chunked
            : Framing::UntilClose;
        chunkPart_ = ChunkPart::Size;
    } else {
        framing_ = Framing::UntilClose;
        bool seen = false;
        for (const auto& header : headers_) {
            if (header.first.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) != 0)
                continue;
            // Every value must be the same plain number ("12, 12" is the same length twice).
            for (const QString& part : header.second.split(QLatin1Char(','))) {
                const QString digits = part.trimmed();
                bool ok = !digits.isEmpty() && digits.size() <= 18
                    && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
                const qint64 length = ok ? digits.toLongLong(&ok) : -1;
                if (!ok || (seen && length != remaining_)) {
                    fail(UrlError::BadServerResponse);
                    return;
                }
                seen = true;
                remaining_ = length;
            }
        }
        if (seen)
            framing_ = Framing::Length;
    }

    const QString connection = response.valueForHeaderField(QStringLiteral("Connection"));
    const bool closes = hasToken(connection, QLatin1String("close"));
    const bool persistent = minorVersion_ >= 1 ? !closes : hasToken(connection, QLatin1String("keep-alive"));
    keepAlive_ = persistent && framing_ != Framing::UntilClose;

    UrlResponse::HeaderList reported = headers_;
    const QString encoding = response.valueForHeaderField(QStringLiteral("Content-Encoding")).trimmed().toLower();
    inflater_.reset();
    if (askedForEncoding_ && framing_ != Framing::None
        && (encoding == QLatin1String("gzip") || encoding == QLatin1String("x-gzip")
            || encoding == QLatin1String("deflate"))) {
        inflater_ = std::make_unique<HttpInflater>(encoding == QLatin1String("deflate"));
        // The length counts the compressed bytes, not the body the receiver gets.
        reported.removeIf([](const auto& header) {
            return header.first.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0;
        });
    }

    if (request_.httpShouldHandleCookies())
        CookieJar::shared()->setCookiesFromResponse(response);

    phase_ = Phase::Body;
    if (!report([&] {
            if (receiver_.head)
                receiver_.head(status_, reported);
        }))
        return;
    if (framing_ == Framing::None || (framing_ == Framing::Length && remaining_ == 0))
        complete();
}

bool HttpExchange::takeBody(const QByteArray& body)
{
    if (body.isEmpty())
        return true;
    const auto hand = [this](const QByteArray& piece) {
        return report([&] {
            if (receiver_.body)
                receiver_.body(piece);
        });
    };
    if (!inflater_)
        return hand(body);
    bool alive = true;
    if (!inflater_->feed(body.constData(), body.size(), [&](const QByteArray& piece) { return alive = hand(piece); })) {
        if (alive)
            fail(UrlError::BadServerResponse);
        return false;
    }
    return alive;
}

bool HttpExchange::parseChunked()
{
    for (;;) {
        QByteArray line;
        switch (chunkPart_) {
        case ChunkPart::Size: {
            if (!takeLine(&line, 1024))
                return false;
            const QByteArray digits = line.left(line.indexOf(';') < 0 ? line.size() : line.indexOf(';')).trimmed();
            bool ok = !digits.isEmpty() && digits.size() <= 15;
            const qint64 size = ok ? digits.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0) {
                fail(UrlError::BadServerResponse);
                return false;
            }
            remaining_ = size;
            chunkPart_ = size == 0 ? ChunkPart::Trailer : ChunkPart::Data;
            headerBytes_ = 0; // the trailer is held to the header's limit
            break;
        }
        case ChunkPart::Data: {
            const qint64 n = std::min<qint64>(remaining_, buffer_.size() - pos_);
            if (n <= 0)
                return false;
            const QByteArray piece = buffer_.mid(pos_, n);
            pos_ += n;
            remaining_ -= n;
            if (remaining_ == 0)
                chunkPart_ = ChunkPart::DataEnd;
            if (!takeBody(piece))
                return false;
            break;
        }
        case ChunkPart::DataEnd:
            if (!takeLine(&line, 2))
                return false;
            if (!line.isEmpty()) {
                fail(UrlError::BadServerResponse);
                return false;
            }
            chunkPart_ = ChunkPart::Size;
            break;
        case ChunkPart::Trailer:
            if (!takeLine(&line, kMaximumHeaderBytes))
                return false;
            if (headerBytes_ > kMaximumHeaderBytes) {
                fail(UrlError::BadServerResponse);
                return false;
            }
            if (line.isEmpty()) {
                complete();
                return false;
            }
            break; // trailer fields are not reported
        }
    }
}

void HttpExchange::parse()
{
    parsing_ = true;
    const QPointer<HttpExchange> self(this);
    parseSteps();
    if (self)
        parsing_ = false;
}

void HttpExchange::parseSteps()
{
    while (!stopped_ && phase_ != Phase::Finished) {
        QByteArray line;
        if (phase_ == Phase::StatusLine) {
            if (!takeLine(&line, kMaximumHeaderBytes))
                break;
            if (line.isEmpty())
                continue; // a stray empty line before the status line is passed over
            if (!takeStatusLine(line)) {
                fail(UrlError::BadServerResponse);
                break;
            }
            phase_ = Phase::Headers;
        } else if (phase_ == Phase::Headers) {
            if (!takeLine(&line, int(std::max<qsizetype>(0, kMaximumHeaderBytes - headerBytes_))))
                break;
            if (headerBytes_ > kMaximumHeaderBytes) {
                fail(UrlError::BadServerResponse);
                break;
            }
            if (line.isEmpty())
                headComplete();
            else if (!takeHeaderLine(line))
                fail(UrlError::BadServerResponse);
        } else if (phase_ == Phase::Body) {
            if (framing_ == Framing::Chunked) {
                parseChunked();
                break;
            }
            qint64 n = buffer_.size() - pos_;
            if (framing_ == Framing::Length)
                n = std::min(n, remaining_);
            if (n > 0) {
                // The whole buffer as it came is handed on without a copy.
                const QByteArray piece = (pos_ == 0 && n == buffer_.size()) ? buffer_ : buffer_.mid(pos_, n);
                pos_ += n;
                if (framing_ == Framing::Length)
                    remaining_ -= n;
                if (!takeBody(piece))
                    return;
            }
            if (framing_ == Framing::Length && remaining_ == 0)
                complete();
            break;
        } else {
            break;
        }
    }
    if (stopped_)
        return;
    if (pos_ == buffer_.size()) {
        buffer_.clear();
        pos_ = 0;
    } else if (pos_ > 64 * 1024) {
        buffer_.remove(0, pos_);
        pos_ = 0;
    }
}

void HttpExchange::complete()
{
    if (phase_ == Phase::Finished)
        return;
    phase_ = Phase::Finished;
    // Kept for another exchange only when nothing beyond this response came on it.
    releaseConnection(keepAlive_ && pos_ == buffer_.size());
    report([&] {
        if (receiver_.end)
            receiver_.end(0);
    });
}

void HttpExchange::fail(int code)
{
    if (phase_ == Phase::Finished)
        return;
    phase_ = Phase::Finished;
    releaseConnection(false);
    report([&] {
        if (receiver_.end)
            receiver_.end(code);
    });
}

void HttpExchange::releaseConnection(bool reusable)
{
    QTcpSocket* socket = socket_;
    socket_ = nullptr;
    if (!socket)
        return;
    QObject::disconnect(socket, nullptr, this, nullptr);
    HttpConnectionPool::forCurrentThread()->release(poolKey_, socket, reusable);
}
