#pragma once
// One request to the thumbnail service: a source image (an asset) to be resized to a size, optionally masked
// to a circle, and the path of the sized file, which lies next to the source in the offline store. The
// request is echoed back to the caller with its ids and tags.
#include "offline/Asset.h"

#include <QMetaType>
#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <optional>

class ImageRequest {
public:
    // The callback gets the finished image (null when the caller did not ask for one).
    using ImageLoadedBlock = std::function<void(const QImage& image)>;

    // Longest sized-file name kept as it is; longer ones are shortened with a digest (file systems allow 255
    // bytes).
    static constexpr int kMaximumNameBytes = 200;

    // A request from its dictionary ("width", "height", "circleMask", "src", "uniqueId", "imageId",
    // "allowUpScale", "imageRequestId", "notificationKey", "tryToFetchFromSource", "wantsPNG"); null when "src"
    // gives no http(s) asset or no sized path can be made.
    static std::shared_ptr<ImageRequest> requestWithDictionary(const QVariantMap& dictionary);

    // Sets the source and derives `assetSizedPath` from the size and the circle flag as they are now. False
    // when no sized path can be made.
    bool setAsset(const AssetPtr& asset);
    const AssetPtr& asset() const { return asset_; }
    QString assetSizedPath() const { return assetSizedPath_; }

    QVariant uniqueId() const { return uniqueId_; }
    void setUniqueId(const QVariant& value) { uniqueId_ = value; }
    QVariant imageId() const { return imageId_; }
    void setImageId(const QVariant& value) { imageId_ = value; }
    QSizeF size() const { return size_; }
    void setSize(const QSizeF& size) { size_ = size; }
    bool allowUpScale() const { return allowUpScale_; }
    void setAllowUpScale(bool value) { allowUpScale_ = value; }
    bool circleMask() const { return circleMask_; }
    void setCircleMask(bool value) { circleMask_ = value; }
    bool tryToFetchFromSource() const { return tryToFetchFromSource_; }
    void setTryToFetchFromSource(bool value) { tryToFetchFromSource_ = value; }
    bool getUIImage() const { return getUIImage_; }
    void setGetUIImage(bool value) { getUIImage_ = value; }
    bool wantsPNG() const { return wantsPNG_; }
    void setWantsPNG(bool value) { wantsPNG_ = value; }
    QString imageRequestId() const { return imageRequestId_; }
    void setImageRequestId(const QString& value) { imageRequestId_ = value; }
    QString notificationKey() const { return notificationKey_; }
    void setNotificationKey(const QString& value) { notificationKey_ = value; }
    const ImageLoadedBlock& imageLoadedBlock() const { return imageLoadedBlock_; }
    void setImageLoadedBlock(ImageLoadedBlock block) { imageLoadedBlock_ = std::move(block); }

private:
    AssetPtr asset_;
    QVariant uniqueId_;
    QVariant imageId_;
    QSizeF size_{0, 0};
    bool allowUpScale_ = false;
    bool circleMask_ = false;
    bool tryToFetchFromSource_ = false;
    bool getUIImage_ = false;
    bool wantsPNG_ = false;
    QString imageRequestId_;
    QString notificationKey_;
    QString assetSizedPath_;
    ImageLoadedBlock imageLoadedBlock_;
};

using ImageRequestPtr = std::shared_ptr<ImageRequest>;
Q_DECLARE_METATYPE(ImageRequestPtr)
