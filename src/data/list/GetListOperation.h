#pragma once
// The list query: one page of the list, filtered and sorted as the list web app asks, with every item's tags,
// positions, authors, media, meta values and friends' shares merged in. The page is first copied into the
// in-memory table `temp_getList` (the 22 columns of `items`), so the seven merge queries join only that page
// and their cost does not grow with the list.
//
// Arguments: `params` (the web app's parameters), optionally `unique_id`, `item_id`, `url` (copied into the
// parameters). Response: `list` (unique id as text -> list row; absent when the query failed) and, with the
// `notifications` parameter, `notifications` (inbox entries).
//
// Every value from the page reaches SQL as a bound parameter; a search matches its text literally.
#include "data/DataOperation.h"

#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

class STWNotification;

class GetListOperation : public DataOperation {
public:
    using DataOperation::DataOperation;

    bool operation() override;

    // The rows of the list query (unique id as text -> row, each with its `sha1` digest and its `sort_id`
    // position), or nothing when the page could not be read.
    std::optional<QVariantMap> getListWithParameters(const QVariantMap& parameters);
    // The same rows in their order, without digest or position.
    struct ListRow {
        QString uniqueId;
        QVariantMap row;
    };
    std::optional<std::vector<ListRow>> listRows(const QVariantMap& parameters);

    // Notices for every share awaiting an answer, oldest share first.
    QList<std::shared_ptr<STWNotification>> pendingItemNotifications();
    // The inbox entries: the pending-share notices in dictionary form, then, with `unconfirmed_notifications`,
    // one entry per unconfirmed share of the signed-in user.
    QVariantList notifications(const QVariantMap& parameters);

    // The signed-in user's unconfirmed shares (each a dictionary with `from`); registered by the account layer.
    // Answers the provider it replaces.
    static std::function<QVariantList()> setUnconfirmedSharesProvider(std::function<QVariantList()> provider);

    static QString tableName(); // "temp_getList"

protected:
    // The `params` argument with `unique_id`, `item_id` and `url` arguments copied over it.
    QVariantMap parameters() const;
};
