#pragma once
// One downloadable file of a saved page (an image, a stylesheet, an avatar, a thumbnail source): the absolute
// http(s) URL it comes from and the local path where the offline store keeps it. The local path is derived
// from the URL alone, so every page that uses the same URL shares one file and a rewritten page can point at
// the file before it has arrived.
//
// Distinct addresses get distinct files. An address whose path the store can keep as it is (no query, no
// escape or other character that names cannot hold, no name cut short) keeps the plain path the store has
// always given it, "<domain>/<path>", with a "." after a last name without one; any other gets its plain name
// (query run in, characters removed, cut) followed by "=" and a digest of the whole address. A host's port
// follows "=" in its folder's name ("host=8080").
//
// The mapping keeps every path inside the store's asset folder: "." and ".." components are dropped, a host
// that is "." or ".." gives no asset, and the result is checked to lie below the asset folder. The fragment
// takes no part (it names no other file), a "/" in the query stays part of the file's name ("_"), and a name
// the store already has in the other kind (a file where a folder is needed, or the reverse) gets a name of its
// own.
#include "platform/foundation/Url.h"

#include <QMetaType>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>

class AssetManager;

class Asset : public std::enable_shared_from_this<Asset> {
public:
    // Force types of `assetFromLiteral`: 2 stores the file as a stylesheet (".css"); anything else forces
    // nothing.
    static constexpr int ForceTypeNone = 0;
    static constexpr int ForceTypeStylesheet = 2;

    // Empty `info`; the general manager.
    Asset();
    virtual ~Asset();

    // An asset for the URL text, resolved against itself; null for an empty text or a URL that gives none.
    static std::shared_ptr<Asset> assetFromUrl(const QString& urlString);
    // An asset for `literal` resolved against `baseURL`; null when the literal gives no asset.
    static std::shared_ptr<Asset> assetFromLiteral(const QString& literal, const Url& baseURL, int forceType);

    // Sets `baseURL`, keeps the trimmed literal in `info` and parses it. False when it gives no asset.
    bool initWithLiteral(const QString& literal, const Url& baseURL, int forceType);
    // The URL-to-path mapping; overridden by web-app assets.
    virtual bool parseLiteral(const QString& literal, const Url& baseURL, int forceType);

    // Whether a non-empty file exists; tested once, then the kept answer.
    bool exists();
    // The path below the generation folder ("MGN_assets/<domain>/<path>"); kept after the first call.
    QString truncatedPath();
    // The path from the folder of the base URL's own asset (a stylesheet) to this asset; kept after the first
    // call.
    QString relativePath();
    // Deletes the file.
    void remove();

    // Asks the file writer to store the image's real size when the item's known size is missing.
    void addImageDimensionCheckData(const QVariant& imageId, const QVariant& uniqueId, const QSizeF& currentSize);

    // Entries of `info`; safe from any thread.
    QVariant objectForKey(const QString& key) const;
    void setObject(const QVariant& value, const QString& key);

    QString description() const;

    AssetManager* assetManager() const { return assetManager_; }
    void setAssetManager(AssetManager* manager) { assetManager_ = manager; }
    QString absolute() const { return absolute_; }
    void setAbsolute(const QString& value) { absolute_ = value; }
    QString domain() const { return domain_; }
    void setDomain(const QString& value) { domain_ = value; }
    Url baseURL() const { return baseURL_; }
    void setBaseURL(const Url& url) { baseURL_ = url; }
    QString localPath() const { return localPath_; }
    void setLocalPath(const QString& value) { localPath_ = value; }
    QString localPathHead() const { return localPathHead_; }
    void setLocalPathHead(const QString& value) { localPathHead_ = value; }
    QString filename() const { return filename_; }
    void setFilename(const QString& value) { filename_ = value; }
    QString extension() const { return extension_; }
    void setExtension(const QString& value) { extension_ = value; }
    bool checkedExists() const { return checkedExists_; }
    bool doesExist() const { return doesExist_; }
    QVariantMap info() const;

    // Each component below the domain is cut to this many characters.
    static constexpr int kMaximumComponentLength = 100;

protected:
    template <typename T>
    static std::shared_ptr<T> make(const QString& literal, const Url& baseURL, int forceType)
    {
        auto asset = std::make_shared<T>();
        if (!asset->initWithLiteral(literal, baseURL, forceType))
            return nullptr;
        return asset;
    }

private:
    AssetManager* assetManager_ = nullptr;
    QString absolute_;
    QString domain_;
    Url baseURL_;
    QString localPath_;
    QString relativePath_;
    QString truncatedPath_;
    QString localPathHead_;
    QString filename_;
    QString extension_;
    bool checkedExists_ = false;
    bool doesExist_ = false;
    mutable std::mutex infoMutex_; // `info` is also written by the registry (notify keys)
    QVariantMap info_;
};

using AssetPtr = std::shared_ptr<Asset>;
Q_DECLARE_METATYPE(AssetPtr)
