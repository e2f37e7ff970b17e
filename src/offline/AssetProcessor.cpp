/*
 * Runs one replacer pass after another over the shared `markup_`, so each pass sees what the
 * earlier ones wrote. `main` picks the series of passes for the mode, and `processLiteral`
 * resolves single literals to assets and asks the delegate for their downloads. A cancel takes
 * hold between passes and suppresses the final report.
 */
#include "offline/AssetProcessor.h"

#include "offline/Assets.h"
#include "offline/LiteralReplacer.h"

namespace {

bool hasNonBlank(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return true;
    }
    return false;
}

const QString kQuotedTemplate = QStringLiteral("'%@'");

} // namespace

// The delegate is a plain pointer and must outlive the operation. `assetsFolderName_` is read from
// `assetManager_`, so the class must keep declaring the manager first.
AssetProcessor::AssetProcessor(const QString& content, AssetProcessorDelegate* delegate, Mode mode)
    : markup_(content)
    , url_(delegate ? delegate->processorBaseURL() : Url())
    , delegate_(delegate)
    , mode_(mode)
    , assetManager_(AssetManager::initAndCheckForOfflinePath(false))
    , assetsFolderName_(assetManager_->ASSETS_FOLDER_NAME())
{
}

// Call it before the operation is queued: `main` reads the asset without a lock. Holding the claim
// keeps the stylesheet's URL registered while its text is processed.
void AssetProcessor::setBaseAsset(const AssetPtr& asset, std::shared_ptr<AssetDownloadClaim> claim)
{
    baseAsset_ = asset;
    baseClaim_ = std::move(claim);
}

void AssetProcessor::main()
{
    if (isCancelled())
        return;
    if (mode_ == ProcessMarkup)
        processMarkup();
    else
        processStylesheet();
    // Passes return early once cancelled, so the text may be only partly rewritten here and is not
    // reported.
    if (isCancelled() || !delegate_)
        return;
    if (mode_ == ProcessMarkup)
        delegate_->markupProcessed(this);
    else
        delegate_->stylesheetProcessed(this);
}

void AssetProcessor::processMarkup()
{
    processImages(LiteralReplacer::CompareHtml, nullptr);
    processImages(LiteralReplacer::CompareStylesheet, nullptr);
    processStylesheets(LiteralReplacer::CompareHtml, nullptr);
    processStylesheets(LiteralReplacer::CompareStylesheet, nullptr);
    if (isCancelled())
        return;
    // Last, so that the local paths written above (which do not start with http) survive it.
    LiteralReplacerAbsolutes absolutes(LiteralReplacer::absolutesPattern());
    absolutes.setProcessor(this);
    absolutes.replaceAll(markup_, QString());
}

void AssetProcessor::processStylesheet()
{
    // A relative address in a stylesheet resolves against the stylesheet: in /css/main.css,
    // ../img/a.png means /img/a.png, whichever page loads it.
    processStylesheets(LiteralReplacer::CompareStylesheet, baseAsset_);
    processImages(LiteralReplacer::CompareStylesheet, baseAsset_);
}

void AssetProcessor::processImages(int compareType, const AssetPtr& asset)
{
    if (markup_.isEmpty() || isCancelled())
        return;
    LiteralReplacerImage replacer(compareType == LiteralReplacer::CompareHtml ? LiteralReplacer::htmlImagePattern()
                                                                              : LiteralReplacer::cssImagePattern());
    replacer.setProcessor(this);
    replacer.setType(TypeImage);
    replacer.setCompareType(compareType);
    // Without an asset, the empty URL makes `processLiteral` fall back to `url_`.
    replacer.setBaseURL(asset ? Url(asset->absolute()) : Url());
    replacer.replaceAll(markup_, compareType == LiteralReplacer::CompareHtml ? QString() : kQuotedTemplate);
}

void AssetProcessor::processStylesheets(int compareType, const AssetPtr& asset)
{
    if (markup_.isEmpty() || isCancelled())
        return;
    LiteralReplacerStylesheet replacer(compareType == LiteralReplacer::CompareHtml ? LiteralReplacer::linkPattern()
                                                                                   : LiteralReplacer::importPattern());
    replacer.setProcessor(this);
    replacer.setType(TypeStylesheet);
    replacer.setCompareType(compareType);
    replacer.setBaseURL(asset ? Url(asset->absolute()) : Url());
    replacer.replaceAll(markup_, compareType == LiteralReplacer::CompareHtml ? QString() : kQuotedTemplate);
}

AssetPtr AssetProcessor::processLiteral(const QString& literal, int type, const Url& baseURL)
{
    if (literal.isEmpty() || !hasNonBlank(literal))
        return nullptr;
    if (literal.contains(assetsFolderName_))
        return nullptr; // rewritten already
    const auto cached = literals_.constFind(literal);
    if (cached != literals_.constEnd())
        return cached.value();
    const AssetPtr asset = Asset::assetFromLiteral(literal, baseURL.isValid() ? baseURL : url_,
                                                   type == TypeStylesheet ? Asset::ForceTypeStylesheet
                                                                          : Asset::ForceTypeNone);
    if (!asset)
        return nullptr;
    // Only literals that gave an asset are stored; one that gave none is resolved anew each time
    // it turns up.
    literals_.insert(literal, asset);
    // The asset is returned whether or not the delegate takes the request, and a repeat of the
    // literal does not ask again.
    if (delegate_ && delegate_->acceptsAssetRequests())
        delegate_->requestAssetPackage(asset, type);
    return asset;
}
