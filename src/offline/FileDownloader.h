#pragma once
// Downloads one URL into memory over a URL connection on the shared network thread (`networkThread`) while the
// thread that runs it spins its run loop, and hands itself to its delegate's selector when done, on the thread
// that runs it. It refuses files that are too large (by their "Content-Length" or while the body arrives), audio
// and video, replies that are not HTTP and replies whose final status is not 2xx (a 404 or 500 page is a failed
// download, never a saved page or image); it works out the text encoding of what it got. Cookies go through the
// shared cookie jar.
//
// Life: made -> `main` (connection running on the network thread, run loop spinning until the transfer ends) ->
// finishing (delegate told once) -> ready (run loop ends) -> `main` returns. A cancelled download never tells its
// delegate. `cancel` may come from any thread.
#include "data/extras/NSOperationAwaiter.h"
#include "offline/Asset.h"
#include "platform/foundation/Charset.h"
#include "platform/foundation/Url.h"
#include "platform/net/UrlConnection.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class AssetDownloadClaim;
class FileDownloader;

// Whoever is told when a download ends. A delegate that stopped caring (cancelled, finished, reported) answers
// NO to `shouldStillRun` and is not called.
class FileDownloaderDelegate {
public:
    virtual ~FileDownloaderDelegate() = default;
    virtual bool shouldStillRun() const { return true; }
};

class FileDownloader : public NSOperationAwaiter, private UrlConnectionDelegate {
public:
    // Performed on the delegate with the downloader, on the downloading thread.
    using Selector = std::function<void(FileDownloader*)>;

    // The largest body kept, tested on the header and on every received chunk.
    static constexpr qint64 kMaximumFileSize = 3000000;
    static constexpr double kDefaultTimeoutInterval = 30.0;
    static const QString kLatin1; // "ISO-8859-1", the encoding of a body without a known character set

    FileDownloader(const Url& url, FileDownloaderDelegate* delegate, Selector selector);
    // The same for the asset's URL, keeping the asset.
    FileDownloader(const AssetPtr& asset, FileDownloaderDelegate* delegate, Selector selector);
    ~FileDownloader() override;

    // The request, made on first use (the URL, no local cache, the time-out). A caller may give its own
    // before `main`; `main` still sets its user agent.
    UrlRequest request();
    void setRequest(const UrlRequest& request);

    // The thread whose network manager carries every file download: one manager for all of them, so its
    // connections are kept and reused whatever worker runs a download. Started on first use.
    static QThread* networkThread();

    void main() override;
    // Stops the run loop and the connection from any thread; the delegate is not told.
    void cancel() override;
    void wasCancelled();

    // The MIME type is not exactly "text/html".
    bool isFile() const;
    // The body as text: in the declared character set, else ISO Latin-1 (then `encoding` becomes Latin-1 and
    // `textEncodingName` empty). Made once.
    QString result();
    // How `result` was read, for writing it back byte for byte.
    const DecodedText& decodedResult();

    Url url() const { return url_; }
    QUrl finalURL() const { return finalURL_; }
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
    const UrlResponse& response() const { return response_; }
    // The final HTTP status (0 before a response).
    int statusCode() const { return response_.statusCode(); }
    const QByteArray& data() const { return data_; }
    const AssetPtr& asset() const { return asset_; }
    QString encoding() const { return encoding_; }
    QString textEncodingName() const { return textEncodingName_; }
    QString mimeType() const { return mimeType_; }
    bool success() const { return success_.load(); }
    bool readyToFinish() const { return readyToFinish_.load(); }
    void setReadyToFinish(bool ready);
    bool finishing() const { return finishing_.load(); }
    bool invalidFile() const { return invalidFile_.load(); }
    QThread* runThread() const { return runThread_.load(); }
    bool shouldBeImage() const { return shouldBeImage_; }
    void setShouldBeImage(bool value) { shouldBeImage_ = value; }
    FileDownloaderDelegate* delegate() const { return delegate_; }

    // The registry's hold on the asset's URL (downloaders handed out by `Assets`). Whoever continues the
    // work (the file writer, the stylesheet processor) shares it; the downloader lets go when `main` ends.
    std::shared_ptr<AssetDownloadClaim> assetClaim() const;
    void setAssetClaim(std::shared_ptr<AssetDownloadClaim> claim);

private:
    void didReceiveResponse(UrlConnection* connection, const UrlResponse& response) override;
    void didReceiveData(UrlConnection* connection, const QByteArray& data) override;
    void didFinishLoading(UrlConnection* connection) override;
    void didFailWithError(UrlConnection* connection, const UrlError& error) override;
    // On the network thread: the transfer is over; the downloading thread reports it.
    void endTransfer(bool success);
    void finish(bool success);
    void cancelConnection();

    Url url_;
    QUrl finalURL_;
    double timeoutInterval_ = kDefaultTimeoutInterval;
    UrlResponse response_;
    QByteArray data_;
    AssetPtr asset_;
    bool resultMade_ = false;
    DecodedText decoded_;
    FileDownloaderDelegate* delegate_ = nullptr;
    Selector selector_;
    QString encoding_;
    QString textEncodingName_;
    QString mimeType_;
    std::atomic<bool> success_{false};
    std::atomic<bool> readyToFinish_{false};
    std::atomic<bool> finishing_{false};
    std::atomic<bool> invalidFile_{false};
    std::atomic<QThread*> runThread_{nullptr};
    bool shouldBeImage_ = false;
    bool hasRequest_ = false;
    static constexpr int kTransferRunning = -1;
    static constexpr int kTransferFailed = 0;
    static constexpr int kTransferSucceeded = 1;
    bool transferEnded_ = false; // network thread only
    std::atomic<int> transferOutcome_{kTransferRunning};
    UrlRequest request_;

    mutable std::mutex mutex_; // guards connection_ and claim_
    std::shared_ptr<UrlConnection> connection_;
    std::shared_ptr<AssetDownloadClaim> claim_;
};
