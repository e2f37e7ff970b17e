/*
 * Gives the shown article's page its pictures and videos, and opens the full-screen photo viewer.
 * The maps of both come from the reader's item or, failing that, from what the offline queue holds
 * for the loaded address. For view type 1, videos go to the page at once, while images are first
 * requested from the image cache and reach the page when an answer comes back under a key that
 * still matches what is shown. For other view types, tablets only get old video embeds rewritten
 * inside the page.
 */
#include "reader/ReaderMedia.h"

#include "reader/PhotoViewController.h"
#include "reader/Reader.h"
#include "reader/ReaderSupport.h"

#include "offline/ImageCache.h"
#include "offline/OfflineQueue.h"

ReaderMedia::ReaderMedia(Reader& reader) : m_reader(reader) {}

// ---- images and videos -----------------------------------------------------------------------------------------

QVariantMap ReaderMedia::images() const
{
    // An item whose own map is empty counts as having none, so the queue is still asked.
    if (const Reader::ItemPtr item = m_reader.getItem(); item && !item->images().isEmpty())
        return item->images();
    OfflineQueue* queue = OfflineQueue::mainQueue();
    // An address the queue does not know gives an invalid variant, which toMap() turns into an
    // empty map, so callers need only test for emptiness.
    return queue ? queue->tempImages().value(readersupport::decodedText(m_reader.URLloaded())).toMap() : QVariantMap();
}

// Chosen separately from the images: one article can take its images from the item and its videos
// from the queue.
QVariantMap ReaderMedia::videos() const
{
    if (const Reader::ItemPtr item = m_reader.getItem(); item && !item->videos().isEmpty())
        return item->videos();
    OfflineQueue* queue = OfflineQueue::mainQueue();
    return queue ? queue->tempVideos().value(readersupport::decodedText(m_reader.URLloaded())).toMap() : QVariantMap();
}

QString ReaderMedia::thumbNotificationKey() const
{
    const Reader::ItemPtr item = m_reader.getItem();
    const qint64 id = !item ? 0 : item->uniqueIdIfSet() ? item->uniqueId() : item->itemId().value_or(0);
    // All three values go into one arg() call because the encoded address may hold sequences such
    // as %20, which chained calls would take for place markers. Item 42 in portrait gives "42:",
    // the address, then ":P"; without an item the number is 0.
    return QStringLiteral("%1:%2:%3").arg(QString::number(int(id)), m_reader.URLloaded().toString(QUrl::FullyEncoded),
                                          m_reader.inPortrait() ? QStringLiteral("P") : QStringLiteral("L"));
}

void ReaderMedia::loadMedia()
{
    if (m_reader.viewTypeLoaded() == 1) {
        const QVariantMap imageMap = images();
        if (!imageMap.isEmpty()) {
            const double width = readersupport::isTablet() ? 580 : (m_reader.inPortrait() ? 280 : 435);
            // Taken once for the whole batch. It carries the orientation, so after a turn the
            // answers to these requests no longer match.
            const QString key = thumbNotificationKey();
            for (auto it = imageMap.cbegin(); it != imageMap.cend(); ++it) {
                const QVariantMap image = it.value().toMap();
                auto request = ImageRequest::requestWithDictionary({{QStringLiteral("imageId"), it.key()},
                                                                    {QStringLiteral("src"), image.value(QStringLiteral("src"))},
                                                                    {QStringLiteral("width"), width},
                                                                    {QStringLiteral("notificationKey"), key}});
                if (request && request->asset())
                    if (ImageCache* cache = ImageCache::mainCache())
                        cache->makeImageRequest(request);
            }
        }
        const QVariantMap videoMap = videos();
        for (auto it = videoMap.cbegin(); it != videoMap.cend(); ++it) {
            const QVariantMap video = it.value().toMap();
            m_reader.js(readersupport::pageCall(QStringLiteral("article.loadVideo"),
                        {QString::number(video.value(QStringLiteral("video_id")).toInt()),
                         video.value(QStringLiteral("src")).toString(),
                         QString::number(video.value(QStringLiteral("type")).toInt()),
                         video.value(QStringLiteral("vid")).toString()}));
        }
    } else if (readersupport::isTablet()) {
        convertEmbeds();
    }
}

void ReaderMedia::imageInfoFetched(const QVariantMap& userInfo)
{
    const auto request = userInfo.value(QStringLiteral("request")).value<ImageRequestPtr>();
    // Drops answers for another article, address or orientation; a missing request arrives here as
    // a null pointer.
    if (!request || request->notificationKey() != thumbNotificationKey())
        return;
    const QString imageId = request->imageId().toString();
    // Looked up again by id, since the request carries no caption or credit; an id not found sends
    // both empty.
    const QVariantMap image = images().value(imageId).toMap();
    // Captions and credits are the article's text: they go to the page as JSON and are set as text there.
    m_reader.js(readersupport::pageCall(QStringLiteral("article.loadImage"),
                {imageId, request->assetSizedPath(), image.value(QStringLiteral("caption")).toString(),
                 image.value(QStringLiteral("credit")).toString()}));
}

void ReaderMedia::openImageViewer(int imageId)
{
    const QVariantMap imageMap = images();
    if (imageMap.isEmpty())
        return;
    auto viewer = std::make_shared<PhotoViewController>(imageMap, imageId);
    viewer->showModalFullscreen(true);
}

void ReaderMedia::convertEmbeds()
{
    // The script marks each object before testing it, so a repeated run skips it. Originals are
    // hidden, not removed, because the list is live and removal would shift the indexes. An embed
    // with clip_id=123 gets a video whose source ends in clip_id=123.
    if (m_reader.selectedViewType() != 2)
        return;
    // Old Flash embeds of the video service become video elements playing through the service's redirect.
    m_reader.js(QStringLiteral(
        "(function(){var objs=document.getElementsByTagName('object');"
        "for(var i=0;i<objs.length;i++){var o=objs[i];if(o.getAttribute('data-stw-converted'))continue;"
        "o.setAttribute('data-stw-converted','1');var m=/moogaloop\\.swf\\?clip_id=(\\d+)/.exec(o.innerHTML);"
        "if(!m)continue;var v=document.createElement('video');"
        "if(o.getAttribute('width'))v.setAttribute('width',o.getAttribute('width'));"
        "if(o.getAttribute('height'))v.setAttribute('height',o.getAttribute('height'));"
        "v.setAttribute('controls','controls');var s=document.createElement('source');"
        "s.src='https://player.vimeo.com/play_redirect?clip_id='+m[1];v.appendChild(s);"
        "o.style.display='none';o.parentNode.insertBefore(v,o);}})()"));
}
