/*
 * Makes sure of the app's authorization, then finds the items by one query and hands a downloader
 * for each to the queue. A failed token fetch or a failed query ends the pass with false before
 * anything is queued.
 */
#include "offline/AddUndownloadedTweetsToOfflineQueueOperation.h"

#include "offline/OfflineQueue.h"
#include "offline/TweetDownloader.h"

bool AddUndownloadedTweetsToOfflineQueueOperation::operation()
{
    if (!TweetDownloader::isAppAccountAuthorized()) {
        QString error;
        const QString token = TweetDownloader::fetchedAppAccessTokenWithError(&error);
        if (token.isEmpty() && !error.isEmpty())
            return false;
    }
    // The inner join demands a tweet id row; the outer join with "t.value IS NULL" keeps only
    // items whose tweet text is absent.
    const auto rows = selectRows(
        QStringLiteral("SELECT i.unique_id, i.item_id, i.resolved_id, i.given_url, i.offline_text, "
                             "i.offline_web, i.is_article, i.domain, m.value AS tweet_id FROM items i "
                             "JOIN list_meta m ON (m.unique_id = i.unique_id AND m.meta_id = '1') "
                             "LEFT OUTER JOIN list_meta t ON (t.unique_id = i.unique_id AND t.meta_id = '2') "
                             "WHERE m.value IS NOT NULL AND m.value != '' AND t.value IS NULL "
                             "ORDER BY i.time_added"));
    if (!rows)
        return false;
    for (const QVariantMap& row : *rows) {
        Item item(row);
        item.setMeta(QVariantMap{{QStringLiteral("1"), row.value(QStringLiteral("tweet_id"))}});
        // An item for which the queue gives no downloader is passed over.
        if (auto downloader = offlineQueue_->getTweetDownloaderForItem(item, false))
            offlineQueue_->addOperation(downloader);
    }
    return true;
}
