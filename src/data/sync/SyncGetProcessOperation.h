#pragma once
// Applies a "get" reply, or one chunk of the first fetch, to the list database and the user defaults: friends
// and addresses, the account, unconfirmed shares, then each listed item (removed, updated or added), the tag
// list, the settings and the server time of the reply ("since").
//
// Arguments: "list" (server item id -> item), and when present "tags", "friends", "emails", "settings",
// "account", "unconfirmedShares", "since" (from a get), "chunk" (from a fetch chunk), "typeOfChange".
// "since" is stored only after the changes are committed, so an interrupted run fetches them again.
#include "data/list/ListDataOperation.h"

class SyncGetProcessOperation : public ListDataOperation {
public:
    using ListDataOperation::ListDataOperation;

    bool operation() override;
    void sendCallback() override;

protected:
    void willCommit() override;

private:
    struct LocalRow {
        qint64 uniqueId = 0;
        qint64 resolvedId = 0;
    };
    void applyItem(const QString& itemId, const QVariantMap& item, const LocalRow* localRow);
    bool replaceTags_ = false;
};
