#pragma once
// A download pass: decides which views of which saved items to download and queues their downloaders in the
// offline queue's lanes and tables. It runs on the database queue, outside any transaction, with the offline
// queue suspended while it queues (so priorities, not arrival order, decide what starts first).
//
// This class queues the items handed to it in "items" (a refresh); the list, host and tweet passes choose
// their items from the database. Arguments: "items" (list of ItemPtr), "priority" (-4 when absent), "refresh",
// "view" (1 article, 2 web; 0 or absent: what the settings choose), "host" (host pass).
#include "data/list/Item.h"
#include "data/list/ListDataOperation.h"

#include <QList>
#include <optional>

class OfflineQueue;

class OfflineQueueLoadOperation : public ListDataOperation {
public:
    // Results of `addItemViewToQueue`.
    static constexpr int NothingDone = 0;
    static constexpr int Queued = 2;
    static constexpr int PriorityChanged = 3;

    using ListDataOperation::ListDataOperation;

    void main() override;
    bool operation() override;
    // What the pass keeps once its downloaders are queued, run after the lanes go on again (so that they do not
    // wait for it).
    virtual void passQueued() {}

    void loadSettings();
    bool shouldTryAddingView(int view, const Item& item) const;
    void addItemToQueue(Item item) { addItemToQueue(std::move(item), -4, false); }
    void addItemToQueue(Item item, int priority, bool refresh);
    int addItemViewToQueue(int view, Item& item, int priority, bool refresh);

    bool downloadAuto() const { return downloadAuto_; }
    bool downloadWeb() const { return downloadWeb_; }
    bool downloadText() const { return downloadText_; }

protected:
    // Every row of a select on this operation's connection, in order; nothing when it could not be run.
    std::optional<QList<QVariantMap>> selectRows(const QString& sql, const QVariantList& arguments = {});
    // An item from a row of the passes' selects.
    static Item itemFromRow(const QVariantMap& row);

    OfflineQueue* offlineQueue_ = nullptr;
    bool downloadAuto_ = false;
    bool downloadWeb_ = false;
    bool downloadText_ = false;
};
