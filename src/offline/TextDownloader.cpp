/*
 * Saves the article view of an item or of a bare URL. main either fetches the page's source first,
 * for hosts that need it, or goes straight to the text service; both ways lead through
 * requestFromTextAPI to textCallback, which requests the pictures and resources named in the reply
 * and has the markup written. The callbacks check shouldStillRun before doing anything, and
 * request_ is read and set under mutex_.
 */
#include "offline/TextDownloader.h"

#include "data/DataOperationQueue.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/DeviceHelpers.h"
#include "data/list/UpdateResolvedDataFromTextOperation.h"
#include "data/sync/Subscriptions.h"
#include "offline/Asset.h"
#include "offline/OfflineQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PercentEscape.h"

namespace {

// The given URL wins when it is valid. The fallback may itself be invalid, in which case
// requestFromTextAPI makes no request.
Url itemPageUrl(const Item& item)
{
    return item.givenURL().isValid() ? item.givenURL() : item.url();
}

bool isNonEmptyMap(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap && !value.toMap().isEmpty();
}

// Integer value of a reply number; null and missing count as 0.
double numberValue(const QVariant& value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? number : 0;
}

} // namespace

QString TextDownloader::resourcePlaceholder(int index)
{
    // Index 3 gives {%stw_resource_path_3}. arg replaces just the %1, as a percent sign followed
    // by a letter is no place marker.
    return QStringLiteral("{%stw_resource_path_%1}").arg(index);
}

TextDownloader::TextDownloader(const Item& item)
    : ViewDownloader(ViewArticle, item)
    , url_(itemPageUrl(item))
{
}

// With no item there is no unique id: lazyLoadObjects takes a temporary path derived from the URL,
// and textCallback skips the item update, the extra web view and the image dimension data.
TextDownloader::TextDownloader(const Url& url)
    : ViewDownloader(ViewArticle, std::nullopt)
    , url_(url)
{
    setReportsAsTextURL(true);
}

TextDownloader::~TextDownloader()
{
    // The request was given `this` and a lambda that captures it, so it is told to stop before the
    // object goes away.
    if (APIRequestPtr request = this->request())
        request->wasCancelled();
}

void TextDownloader::lazyLoadObjects()
{
    DownloaderBase::lazyLoadObjects();
    const std::optional<Item> current = item();
    if (current)
        setMarkupPath(assetManager()->pathForText(current->uniqueId()));
    else
        setMarkupPath(assetManager()->folderPathForTempURL(url_));
    setImages(QVariantMap());
}

void TextDownloader::main()
{
    ViewDownloader::main();
    if (!shouldStillRun())
        return;
    if (url_.isValid() && Subscriptions::currentSubscriptions()->hostShouldBeSourced(url_.host()))
        requestSource();
    else
        requestFromTextAPI(std::nullopt);
    // A request exists once requestFromTextAPI has run with a valid URL. For a sourced host this
    // counts on sourceFetched having been called by the time start returns; with no request there
    // is no reply to wait for.
    if (request())
        awaitEvents();
    else
        finish(false, StatusNoRequest); // ignored when the source fetch already reported
}

void TextDownloader::requestSource()
{
    auto source = std::make_shared<FileDownloader>(url_, this, [this](FileDownloader* f) { sourceFetched(f); });
    source->start();
}

void TextDownloader::sourceFetched(FileDownloader* f)
{
    if (!shouldStillRun())
        return;
    if (f->success()) {
        const QString text = f->result();
        if (!text.isEmpty()) {
            requestFromTextAPI(text);
            return;
        }
    }
    // A fetch that succeeds with empty text ends here too, just like a failed one: the text
    // service is not asked.
    finish(false, 0);
}

QString TextDownloader::requestParameters(const std::optional<QString>& source) const
{
    const QString uid = getDefault(QStringLiteral("uid")).toString();
    // All five values go into one arg call, which substitutes them in a single pass. With chained
    // calls, an escaped space (%20) in an earlier value would be taken for a place marker. %4
    // follows the URL directly because its value brings its own "&", and a missing source leaves
    // "source=" empty.
    return QStringLiteral("getItem=1&promptSubs=1&msg=1&u=%1&formfactor=%2&output=json&url=%3%4&source=%5")
        .arg(percentEscape(uid), isPadDevice() ? QStringLiteral("tablet") : QStringLiteral("phone"),
             percentEscape(url_.absoluteString()), refresh() ? QStringLiteral("&refresh=1") : QString(),
             source ? percentEscape(*source) : QString());
}

void TextDownloader::requestFromTextAPI(const std::optional<QString>& source)
{
    if (!url_.isValid())
        return;
    const QString params = requestParameters(source);
    {
        // Kept before the start: a request refused at once reports through `textCallback` right away.
        std::lock_guard lock(mutex_);
        request_ = APIRequest::initWithMethod(QStringLiteral("text"), false, params, this,
                                              [this](const APIRequestPtr& r) { textCallback(r); },
                                              QStringLiteral("retrieve the text view"), 0);
    }
    // Started after the lock is released, since textCallback may run inside this call and code
    // reached from it may use request(), which locks mutex_ again.
    request()->start();
}

APIRequestPtr TextDownloader::request() const
{
    std::lock_guard lock(mutex_);
    return request_;
}

void TextDownloader::textCallback(const APIRequestPtr& r)
{
    if (!shouldStillRun())
        return;
    if (!r->success()) {
        setErrorMessage(r->errorMessage());
        const int status = r->statusCode();
        // 413 and 415 are both reported as StatusRefused; another code, such as 500, is passed on
        // unchanged.
        finish(false, (status == 413 || status == 415) ? StatusRefused : status);
        return;
    }

    // The article's text is in: reading the reply, its pictures and the writes need no place in the lane, which
    // may start its next download meanwhile.
    yieldQueueSlotWhenLendable();

    const QVariantMap reply = r->JSONResponse();
    const std::optional<Item> current = item();
    const bool validItem = current && current->hasValidUniqueId();
    const QVariant resolved = reply.value(QStringLiteral("item"));
    if (resolved.typeId() == QMetaType::QVariantMap) {
        if (validItem) {
            auto update = std::make_shared<UpdateResolvedDataFromTextOperation>();
            update->arguments().insert(QStringLiteral("JSONResponse"), reply);
            update->arguments().insert(QStringLiteral("unique_id"), current->uniqueId());
            DataOperationQueue::mainQueue()->addOperation(update);
        }
        const QVariant isArticle = resolved.toMap().value(QStringLiteral("is_article"));
        bool isInt = false;
        const int articleValue = isArticle.toInt(&isInt);
        // The value must really convert to 0. A missing, null or non-numeric is_article would also
        // come out of toInt as 0, so those cases are ruled out first and do not trigger the web
        // view.
        if (getDefault(QStringLiteral("downloadAuto")).toBool() && validItem && isArticle.isValid()
            && !isArticle.isNull() && isInt && articleValue == 0) {
            // The service says this is no article: save the web view as well (main-thread queue call).
            const Item web = *current;
            dispatchMain([web] { OfflineQueue::mainQueue()->refreshItem(web, ViewWeb, true); });
        }
    }

    if (getDefault(QStringLiteral("downloadArticleImages")).toBool()) {
        const QVariant images = reply.value(QStringLiteral("images"));
        if (isNonEmptyMap(images)) {
            const QVariantMap map = images.toMap();
            setImages(map);
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                const QVariantMap entry = it.value().toMap();
                AssetPtr asset = Asset::assetFromUrl(entry.value(QStringLiteral("src")).toString());
                if (!asset)
                    continue;
                if (validItem) {
                    const QSizeF size(numberValue(entry.value(QStringLiteral("width"))),
                                      numberValue(entry.value(QStringLiteral("height"))));
                    asset->addImageDimensionCheckData(entry.value(QStringLiteral("image_id")),
                                                      QVariant(current->uniqueId()), size);
                }
                requestAsset(asset, AssetProcessor::TypeImage);
            }
        } else {
            setImages(QVariantMap());
        }
        const QVariant videos = reply.value(QStringLiteral("videos"));
        // Videos depend on the same setting as pictures: with it off, neither map is touched here.
        setVideos(isNonEmptyMap(videos) ? videos.toMap() : QVariantMap());
    }

    getTweet();

    const QVariant article = reply.value(QStringLiteral("article"));
    // Stays empty when the reply has no string under "article", which keeps a missing article
    // distinct from an article of zero length.
    std::optional<QString> markup;
    if (article.typeId() == QMetaType::QString)
        markup = article.toString();

    bool requestedResource = false;
    const QVariantList resources = reply.value(QStringLiteral("resources")).toList();
    for (int n = 0; n < resources.size(); ++n) {
        const QVariantMap resource = resources.at(n).toMap();
        AssetPtr asset = Asset::assetFromUrl(resource.value(QStringLiteral("url")).toString());
        if (!asset)
            continue;
        if (requestAsset(asset, resource.value(QStringLiteral("type")).toInt()))
            requestedResource = true;
        // The placeholder number is the position in the reply's list, so a skipped entry does not
        // shift the later ones: entry 2 fills {%stw_resource_path_2} even if entry 1 gave no
        // asset. The path is filled in whether or not requestAsset accepted the asset.
        if (markup)
            markup->replace(resourcePlaceholder(n), asset->localPath(), Qt::CaseSensitive);
    }
    setMarkup(markup);

    if (operations()->operationCount() > 0) {
        setWaitForOpsAtEnd(true);
        // A requested resource holds the markup back until the queue's events arrive. When just
        // other operations, such as pictures, are outstanding, the markup is written now and the
        // wait comes at the end.
        if (requestedResource)
            awaitQueueEvents();
        else
            writeMarkupToFile();
    } else {
        writeMarkupToFile();
    }
}

void TextDownloader::wasCancelled()
{
    // The local copy of the pointer is taken under the lock and used outside it, so the request is
    // stopped without holding mutex_, before the base class handles the cancellation.
    if (APIRequestPtr r = request())
        r->wasCancelled();
    ViewDownloader::wasCancelled();
}
