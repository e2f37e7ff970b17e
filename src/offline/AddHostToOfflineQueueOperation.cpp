/*
 * Reads every item and queues those whose domain belongs to the same subscription template as the
 * given host, or equals the host when no template covers it. The result is false for an empty host
 * or a failed query, yet the loading flag is cleared on every path.
 */
#include "offline/AddHostToOfflineQueueOperation.h"

#include "data/sync/Subscriptions.h"
#include "offline/OfflineQueue.h"

bool AddHostToOfflineQueueOperation::operation()
{
    QString host = arguments().value(QStringLiteral("host")).toString();
    bool ok = false;
    if (!host.isEmpty()) {
        Subscriptions* subscriptions = Subscriptions::currentSubscriptions();
        bool byDomain = true;
        const QVariantMap loginTemplate = subscriptions->templateForHost(host);
        if (!loginTemplate.isEmpty()) {
            host = loginTemplate.value(QStringLiteral("host")).toString();
            byDomain = false;
        }
        const auto rows = selectRows(QStringLiteral("SELECT unique_id, item_id, resolved_id, given_url, "
                                                          "offline_text, offline_web, is_article, domain FROM "
                                                          "items ORDER BY time_added"));
        if (rows) {
            ok = true;
            for (const QVariantMap& row : *rows) {
                const QString domain = row.value(QStringLiteral("domain")).toString();
                // A domain without a template gives an empty host here, so the emptiness test
                // keeps a template that lacks a host from matching all such items.
                const bool matches = (byDomain && domain == host)
                    || (!host.isEmpty()
                        && subscriptions->templateForHost(domain).value(QStringLiteral("host")).toString() == host);
                if (matches)
                    addItemToQueue(itemFromRow(row), 0, true);
            }
        }
    }
    offlineQueue_->setIsLoadingList(false);
    return ok;
}
