#include "offline/FileWriter.h"

#include "data/DataOperationQueue.h"
#include "data/extras/BundleHelpers.h"
#include "data/list/UpdateImageSizeOperation.h"
#include "offline/Assets.h"
#include "offline/ImageInfo.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"

FileWriter::FileWriter(const QByteArray& data, const QString& path)
    : data_(data)
    , hasData_(true)
    , path_(path)
{
}

FileWriter::FileWriter(const QString& string, const QString& path)
    : string_(string)
    , hasString_(!string.isNull())
    , path_(path)
{
}

FileWriter::~FileWriter() = default;

void FileWriter::setDelegate(const std::shared_ptr<Operation>& delegate, Selector selector)
{
    delegate_ = delegate;
    selector_ = std::move(selector);
}

void FileWriter::setAsset(const AssetPtr& asset, std::shared_ptr<AssetDownloadClaim> claim)
{
    asset_ = asset;
    claim_ = std::move(claim);
}

namespace {

// The file replaced whole. The folders above it are made only when the write finds them missing: most files
// go into a folder that is there already, and a look before every write costs about as much as naming the file.
bool replaceWith(const QString& path, const QByteArray& bytes, bool durable)
{
    const auto replace = [&] {
        return durable ? Paths::writeFileAtomically(path, bytes) : Paths::replaceFile(path, bytes);
    };
    if (replace())
        return true;
    // Another writer of the same new folder (an item's page and its article text) may make it meanwhile: what
    // the folder check or its making says proves nothing, the second write alone tells.
    createParentDirectories(path);
    return replace();
}

} // namespace

int FileWriter::write()
{
    if (hasData_) {
        if (!replaceWith(path_, data_, durable())) {
            qCWarning(lcOffline) << "could not write" << path_;
            return 0;
        }
        return 1;
    }
    if (hasString_) {
        std::optional<QByteArray> bytes;
        if (source_)
            bytes = encodeBack(*source_, string_);
        else
            bytes = encodeStrict(string_, encoding_);
        if (!bytes) {
            qCWarning(lcOffline) << "text cannot be written in" << encoding_ << path_;
            return 0;
        }
        if (!replaceWith(path_, *bytes, durable())) {
            qCWarning(lcOffline) << "could not write" << path_;
            return 0;
        }
        return 1;
    }
    return -1;
}

void FileWriter::main()
{
    if (!isCancelled() && !path_.isEmpty()) {
        if (encoding_.isEmpty())
            encoding_ = QStringLiteral("UTF-8");
        if (!hasData_ && !hasString_)
            createParentDirectories(path_); // nothing to write, but the place is made as for a file
        const int value = write();
        result_ = value;
        const std::shared_ptr<Operation> delegate = delegate_.lock();
        if (delegate && selector_ && delegate->isExecuting()) {
            if (dynamic_cast<OpThreadDelegate*>(delegate.get()))
                selector_(value);
            else
                dispatchMainSync([&] { selector_(value); });
        }
    }
    clearAsset();
}

void FileWriter::cancel()
{
    Operation::cancel(); // first, so that a cancelled writer records no image size
    clearAsset();
}

void FileWriter::clearAsset()
{
    if (!asset_ || assetCleared_.exchange(true))
        return;
    const QVariant imageId = asset_->objectForKey(QStringLiteral("image_id"));
    const QVariant uniqueId = asset_->objectForKey(QStringLiteral("unique_id"));
    if (hasData_ && !isCancelled() && imageId.isValid() && uniqueId.isValid()) {
        const QSize size = imageSizeOfData(data_).value_or(QSize(0, 0));
        auto operation = std::make_shared<UpdateImageSizeOperation>();
        operation->arguments().insert(QStringLiteral("unique_id"), uniqueId);
        operation->arguments().insert(QStringLiteral("image_id"), imageId);
        operation->arguments().insert(QStringLiteral("width"), size.width());
        operation->arguments().insert(QStringLiteral("height"), size.height());
        DataOperationQueue::mainQueue()->addOperation(operation);
    }
    if (claim_)
        claim_->release();
    else
        Assets::removeFromCurrentlyDownloading(asset_);
}
