#pragma once
// Writes one piece of data or text to a file path as a queued operation, creating the folders above it, and
// tells its delegate the result: 1 written, 0 write failed, -1 nothing to write. The file takes its name only
// once it is whole, so a crash never leaves a truncated file that later counts as present (an asset that a
// power loss left empty counts as missing, see `Asset::exists`). When it writes a downloaded image whose item lacks the image's size, it stores the size in the
// database; and it always takes its asset off the registry of downloads in progress, written or cancelled.
#include "offline/Asset.h"
#include "platform/foundation/Charset.h"
#include "platform/foundation/Operation.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

class AssetDownloadClaim;

// A delegate that spins its own thread's run loop (a view downloader) takes the writer's result on the
// writer's thread; any other delegate gets it on the main thread.
class OpThreadDelegate {
public:
    virtual ~OpThreadDelegate() = default;
    virtual QThread* opThread() const = 0;
};

class FileWriter : public Operation {
public:
    using Selector = std::function<void(int result)>;

    FileWriter(const QByteArray& data, const QString& path);
    FileWriter(const QString& string, const QString& path);
    ~FileWriter() override;

    void main() override;
    void cancel() override;
    // Records the image size when asked to and takes the asset off the download registry. Runs once.
    void clearAsset();

    // The character set of `string` (an IANA name); UTF-8 when empty.
    QString encoding() const { return encoding_; }
    void setEncoding(const QString& charset) { encoding_ = charset; }
    // How `string` was first read: an unchanged text is written back as its original bytes, a changed one in
    // the character set it was read with.
    void setDecodedSource(const DecodedText& source) { source_ = source; }

    const QByteArray& data() const { return data_; }
    const QString& string() const { return string_; }
    const QString& path() const { return path_; }

    // The delegate (an operation, not owned) is told only while it is executing.
    void setDelegate(const std::shared_ptr<Operation>& delegate, Selector selector);

    const AssetPtr& asset() const { return asset_; }
    // The asset the file belongs to, and the registry claim the download handed over (when any).
    void setAsset(const AssetPtr& asset, std::shared_ptr<AssetDownloadClaim> claim = nullptr);

    // Whether the file is flushed to disk before it replaces the old one. Unless set, a writer with an asset
    // (a downloaded file that can be fetched again) skips the flush and every other writer flushes: either
    // way the file is replaced whole, never seen in part.
    bool durable() const { return durable_.value_or(!asset_); }
    void setDurable(bool durable) { durable_ = durable; }

    // The result of the last run (1, 0 or -1); nothing before it ran.
    std::optional<int> result() const { return result_; }

private:
    int write();

    QString encoding_;
    std::optional<DecodedText> source_;
    QByteArray data_;
    bool hasData_ = false;
    QString string_;
    bool hasString_ = false;
    QString path_;
    std::weak_ptr<Operation> delegate_;
    Selector selector_;
    AssetPtr asset_;
    std::shared_ptr<AssetDownloadClaim> claim_;
    std::atomic<bool> assetCleared_{false};
    std::optional<int> result_;
    std::optional<bool> durable_;
};
