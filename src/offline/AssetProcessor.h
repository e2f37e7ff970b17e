#pragma once
// Rewrites one text (a saved page or one of its stylesheets) so that it loads its images and stylesheets from
// the offline store: a fixed series of regular-expression passes finds URL literals, resolves each to an
// asset, asks the downloader to fetch it and writes the asset's local path in place of the literal. For a
// page, every remaining absolute src/background address is then emptied (YouTube embeds excepted).
//
// Literals found in HTML have their character references decoded ("&amp;" -> "&") before they are resolved.
#include "offline/Asset.h"
#include "offline/AssetManager.h"
#include "platform/foundation/Charset.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/Url.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class AssetDownloadClaim;
class AssetProcessor;

// The downloader a processor works for.
class AssetProcessorDelegate {
public:
    virtual ~AssetProcessorDelegate() = default;
    // The page's URL (literals of a page resolve against it).
    virtual Url processorBaseURL() const = 0;
    // Whether asset requests are still taken (not finished, not reported).
    virtual bool acceptsAssetRequests() const = 0;
    // Asks for one asset download (type 1 image, 2 stylesheet), with the downloader's per-page limits.
    virtual bool requestAssetPackage(const AssetPtr& asset, int type) = 0;
    // Result hooks, called on the processor's thread.
    virtual void markupProcessed(AssetProcessor* processor) { (void)processor; }
    virtual void stylesheetProcessed(AssetProcessor* processor) { (void)processor; }
};

class AssetProcessor : public Operation {
public:
    enum Mode { ProcessMarkup, ProcessStylesheet };
    // Asset kinds passed to the delegate.
    static constexpr int TypeImage = 1;
    static constexpr int TypeStylesheet = 2;

    // `url` = the delegate's page URL; a manager with its paths set up and no folders created.
    AssetProcessor(const QString& content, AssetProcessorDelegate* delegate, Mode mode);

    // Unless cancelled: the mode's passes, then the mode's result hook on the delegate.
    void main() override;

    // A page: images (HTML, then CSS), stylesheets (links, then @import), then the absolutes pass.
    void processMarkup();
    // A stylesheet file: @import rules, then CSS images, relative to the stylesheet's own asset.
    void processStylesheet();
    // One replacer pass over the text, with compare type `compareType`, relative to `asset` when given.
    void processImages(int compareType, const AssetPtr& asset);
    void processStylesheets(int compareType, const AssetPtr& asset);
    // The asset for a literal (each distinct literal resolved and requested once per text); null for an
    // empty literal, one already rewritten, or one that gives no asset.
    AssetPtr processLiteral(const QString& literal, int type, const Url& baseURL);

    const QString& markup() const { return markup_; }
    void setMarkup(const QString& markup) { markup_ = markup; }
    Url url() const { return url_; }
    void setUrl(const Url& url) { url_ = url; }
    Mode mode() const { return mode_; }
    AssetProcessorDelegate* delegate() const { return delegate_; }
    const std::shared_ptr<AssetManager>& assetManager() const { return assetManager_; }
    const AssetPtr& baseAsset() const { return baseAsset_; }
    // A stylesheet's own asset, and the download registry's hold on it (handed on to its file writer).
    void setBaseAsset(const AssetPtr& asset, std::shared_ptr<AssetDownloadClaim> claim = nullptr);
    const std::shared_ptr<AssetDownloadClaim>& baseAssetClaim() const { return baseClaim_; }
    int literalCount() const { return int(literals_.size()); }
    // How a stylesheet's text was read from its bytes (for writing it back in the same character set).
    const std::optional<DecodedText>& decodedSource() const { return source_; }
    void setDecodedSource(const DecodedText& source) { source_ = source; }

private:
    QString markup_;
    Url url_;
    AssetProcessorDelegate* delegate_ = nullptr;
    Mode mode_;
    std::shared_ptr<AssetManager> assetManager_;
    QString assetsFolderName_;
    QHash<QString, AssetPtr> literals_;
    AssetPtr baseAsset_;
    std::shared_ptr<AssetDownloadClaim> baseClaim_;
    std::optional<DecodedText> source_;
};
