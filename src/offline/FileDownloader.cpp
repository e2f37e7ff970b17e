#include "offline/FileDownloader.h"

#include "data/extras/WebHelpers.h"
#include "offline/Assets.h"
#include "offline/ImageInfo.h"
#include "platform/foundation/Log.h"

#include <QCoreApplication>

namespace {

QThread* gNetworkThread = nullptr;

// Ends the network thread with the application object: its manager goes with it.
void stopNetworkThread()
{
    if (!gNetworkThread)
        return;
    gNetworkThread->quit();
    gNetworkThread->wait(1000);
}

} // namespace

QThread* FileDownloader::networkThread()
{
    static QThread* const thread = [] {
        auto* t = new QThread; // lives for the process: a late download may still name it
        t->setObjectName(QStringLiteral("file downloads"));
        t->start();
        gNetworkThread = t;
        if (QCoreApplication::instance())
            qAddPostRoutine(stopNetworkThread);
        return t;
    }();
    return thread;
}

const QString FileDownloader::kLatin1 = QStringLiteral("ISO-8859-1");

FileDownloader::FileDownloader(const Url& url, FileDownloaderDelegate* delegate, Selector selector)
    : url_(url)
    , delegate_(delegate)
    , selector_(std::move(selector))
    , encoding_(kLatin1)
{
}

FileDownloader::FileDownloader(const AssetPtr& asset, FileDownloaderDelegate* delegate, Selector selector)
    : FileDownloader(asset ? Url(asset->absolute()) : Url(), delegate, std::move(selector))
{
    asset_ = asset;
}

FileDownloader::~FileDownloader()
{
    // A transfer that ended delivers nothing more and lets go of its connection by itself; one still under
    // way is stopped.
    if (transferOutcome_.load() == kTransferRunning)
        cancelConnection();
}

UrlRequest FileDownloader::request()
{
    if (!hasRequest_) {
        request_ = UrlRequest(url_.isValid() ? url_.toQUrl() : QUrl(), timeoutInterval_);
        request_.setCachePolicy(1); // reload, ignoring any local cache
        hasRequest_ = true;
    }
    return request_;
}

void FileDownloader::setRequest(const UrlRequest& request)
{
    request_ = request;
    hasRequest_ = true;
}

void FileDownloader::main()
{
    if (isCancelled())
        return;
    data_.clear();
    runThread_.store(QThread::currentThread());
    if (!url_.isValid() && !hasRequest_) {
        invalidFile_ = true;
        finish(false);
    } else {
        UrlRequest req = request();
        req.setValue(webUserAgent(), QStringLiteral("User-Agent"));
        request_ = req;
        auto connection = std::make_shared<UrlConnection>(req, static_cast<UrlConnectionDelegate*>(this));
        {
            std::lock_guard lock(mutex_);
            connection_ = connection;
        }
        if (!isCancelled()) {
            // The transfer's callbacks run on the network thread: one under way when this downloader is
            // cancelled completes before the downloader can go. (A connection cancelled before or as it starts
            // lets go at once.)
            connection->setKeepAlive(weak_from_this().lock());
            connection->startOn(networkThread());
        }
        // Woken when the transfer ended (or on cancel); failures found before anything is sent come the same way.
        spinRunLoop();
    }
    const int outcome = transferOutcome_.load();
    if (isCancelled())
        wasCancelled();
    else if (outcome != kTransferRunning)
        finish(outcome == kTransferSucceeded);
    else if (!isFinished() && !finishing_)
        finish(false);
    // Only a transfer still under way is stopped: one that ended delivers nothing more, and a cancel sent after
    // it would only cost the network thread a turn.
    if (outcome == kTransferRunning)
        cancelConnection();
    {
        // A claim nobody took over (failed download, no writer) ends here.
        std::lock_guard lock(mutex_);
        claim_.reset();
    }
}

void FileDownloader::cancel()
{
    // The cancelled flag first: the woken thread must see it, or it would report a failure to the delegate.
    NSOperationAwaiter::cancel(); // also wakes the spinning run loop
    setReadyToFinish(true);
    cancelConnection();
}

void FileDownloader::wasCancelled()
{
    finishing_ = true;
    cancelConnection();
}

void FileDownloader::cancelConnection()
{
    std::shared_ptr<UrlConnection> connection;
    {
        std::lock_guard lock(mutex_);
        connection = connection_;
    }
    if (connection)
        connection->cancel();
}

bool FileDownloader::isFile() const
{
    return mimeType_ != QLatin1String("text/html");
}

const DecodedText& FileDownloader::decodedResult()
{
    if (!resultMade_) {
        decoded_ = decodeWithFallback(data_, encoding_);
        if (decoded_.usedFallback) {
            encoding_ = kLatin1;
            textEncodingName_.clear();
        }
        resultMade_ = true;
    }
    return decoded_;
}

QString FileDownloader::result()
{
    return decodedResult().text;
}

void FileDownloader::setReadyToFinish(bool ready)
{
    readyToFinish_ = ready;
    setStopRunLoop(true);
}

std::shared_ptr<AssetDownloadClaim> FileDownloader::assetClaim() const
{
    std::lock_guard lock(mutex_);
    return claim_;
}

void FileDownloader::setAssetClaim(std::shared_ptr<AssetDownloadClaim> claim)
{
    std::lock_guard lock(mutex_);
    claim_ = std::move(claim);
}

void FileDownloader::didReceiveResponse(UrlConnection* connection, const UrlResponse& response)
{
    if (transferEnded_)
        return;
    response_ = response;
    finalURL_ = response.url();
    if (!response.isHttp()) {
        connection->cancel();
        endTransfer(false);
        return;
    }
    const int status = response.statusCode();
    const bool redirect = status >= 300 && status < 400;
    if (!redirect && (status < 200 || status >= 300)) {
        // An error page is no file of ours.
        connection->cancel();
        endTransfer(false);
        return;
    }
    const QString lengthText = response.valueForHeaderField(QStringLiteral("Content-Length"));
    const qint64 length = lengthText.isNull() ? 0 : lengthText.trimmed().toLongLong();
    const QString type = response.valueForHeaderField(QStringLiteral("Content-Type"));
    if (length > kMaximumFileSize || type.contains(QLatin1String("video")) || type.contains(QLatin1String("audio"))) {
        invalidFile_ = true;
        connection->cancel();
        endTransfer(false);
        return;
    }
    const QString charset = response.textEncodingName();
    if (!charset.isEmpty() && isKnownCharset(charset)) {
        encoding_ = charset;
        textEncodingName_ = charset;
    }
    mimeType_ = response.mimeType();
    data_.clear();
    resultMade_ = false;
}

void FileDownloader::didReceiveData(UrlConnection* connection, const QByteArray& data)
{
    if (transferEnded_)
        return;
    data_.append(data);
    if (data_.size() > kMaximumFileSize) {
        // A body over the limit fails without being marked invalid (unlike a refused header): the page may
        // be smaller on a later try.
        connection->cancel();
        data_.clear(); // a refused body is never used: give its memory back at once
        endTransfer(false);
    }
}

void FileDownloader::didFinishLoading(UrlConnection* connection)
{
    (void)connection;
    const int status = response_.statusCode();
    bool ok = status >= 200 && status < 300;
    if (ok && shouldBeImage_)
        ok = imageSizeOfData(data_).has_value();
    endTransfer(ok);
}

void FileDownloader::didFailWithError(UrlConnection* connection, const UrlError& error)
{
    (void)connection;
    qCDebug(lcOffline) << "download failed" << url_.absoluteString() << error.code << error.text;
    // A name that cannot be found stays so for a while; a refused connection may be a server's moment only.
    if (asset_ && error.code == UrlError::CannotFindHost)
        Assets::noteUnreachableHost(error.failingUrl.isValid() ? error.failingUrl : url_.toQUrl());
    endTransfer(false);
}

void FileDownloader::endTransfer(bool success)
{
    if (transferEnded_)
        return;
    transferEnded_ = true;
    transferOutcome_ = success ? kTransferSucceeded : kTransferFailed;
    setStopRunLoop(true); // wakes the downloading thread, which reports
}

void FileDownloader::finish(bool success)
{
    if (isCancelled() || finishing_.exchange(true))
        return;
    success_ = success && data_.size() <= kMaximumFileSize;
    if (selector_ && (!delegate_ || delegate_->shouldStillRun()))
        selector_(this);
    setReadyToFinish(true);
}
