#pragma once
// The list-changing database operation: applies committed actions to the list database inside one exclusive
// transaction (adding items with their media, meta values, positions and shares; removing items; tags;
// positions), hands out local unique ids, and writes each action's JSON into `action_queue` in the same
// transaction, so an action is never applied without being queued for the server or queued without being
// applied. After the commit it asks for a send to the server and tells the screens the list changed.
//
// Arguments: `action` (ActionPtr), `delayed` (queue without scheduling a send), `typeOfChange`.
// Every operation that changes the list derives from it and inherits its finishing steps.
#include "data/TransactionDataOperation.h"
#include "data/list/Action.h"

#include <QList>
#include <QMap>
#include <QStringList>

#include <optional>

class STWFriend;
class ListDataOperation;

// The friend lookups the list operations need for shares; the friends cache implements it and registers
// itself. Used only on the database queue, through the operation that asks.
class ListFriendsCache {
public:
    virtual ~ListFriendsCache() = default;
    // The local id of a server friend id (a negative id -n stands for local id n); nothing for 0 or unknown.
    virtual std::optional<qint64> localIdForFriendId(ListDataOperation& operation, const QVariant& friendId) = 0;
    // The person who owns an e-mail address, or null.
    virtual std::shared_ptr<STWFriend> friendForAutoCompleteEmail(ListDataOperation& operation,
                                                                  const QString& email) = 0;
    // Records a typed address as a new person; their new local id.
    virtual qint64 addAutoCompleteEmail(ListDataOperation& operation, const QString& email) = 0;

    static std::shared_ptr<ListFriendsCache> shared();
    static void setShared(std::shared_ptr<ListFriendsCache> cache);
};

class ListDataOperation : public TransactionDataOperation {
public:
    explicit ListDataOperation(std::shared_ptr<Database> db = nullptr);
    ~ListDataOperation() override;

    // Applies the `action` argument; false without one.
    bool operation() override;
    // Applies one action (and queues it for the server when `sync`). False when the action is refused:
    // it concerns an item but names no id and no URL, so the server could never tell which item it means.
    bool action(const ActionPtr& action, bool sync);

    // Adds the action's `item` (or, without one, the action's own dictionary) and writes the new unique id
    // into the action. The id, or nothing when no item was added.
    std::optional<qint64> addItem(const ActionPtr& action);
    // Inserts an items row with its tags, positions, media, meta and shares. The new id, the id of the row
    // already holding the same item, or nothing for a URL that cannot be saved.
    std::optional<qint64> addItemFromDictionary(const QVariantMap& item);

    void saveExtras(qint64 uniqueId, const QVariantMap& data, bool replace);
    void saveMeta(qint64 uniqueId, const QVariantMap& meta, bool replace);
    void saveMedia(qint64 uniqueId, const QVariantMap& data, bool replace);
    // Views "2" then "1"; with `replace` the item's stored positions are deleted once first.
    void savePositions(qint64 uniqueId, const QVariantMap& positions, bool replace);
    // With `replace` only this view's stored position is replaced; the other view's stays.
    void savePosition(qint64 uniqueId, const QVariantMap& position, bool replace);
    void saveShares(qint64 uniqueId, const QVariantMap& shares);
    std::optional<qint64> saveShare(const QVariantMap& share, qint64 uniqueId);
    void resolveItemId(qint64 itemId, qint64 uniqueId);
    // Columns the server fills in after resolving an item, then its media.
    void updateExtendedItem(const QVariantMap& item, qint64 uniqueId);
    bool itemHasPendingShare(qint64 uniqueId);
    void updateHasPendingShare(qint64 uniqueId);
    // Removes the item, or only sets its status while a friend's share of it awaits an answer.
    void attemptToRemoveItem(qint64 uniqueId, int newStatus);
    // Deletes the item's rows in every table and asks the offline store to remove its files.
    void removeItem(qint64 uniqueId);
    void tagWasAdded(const QString& tag);
    void addSyncAction(const ActionPtr& action, bool syncWhenFinished);
    // `to_emails` ("," separated friend ids and e-mail addresses) becomes `to`, a list of recipients.
    void shareDictionaryWithAction(const ActionPtr& action);

    // The next local id (items and friends share the counter); stored with this operation's transaction.
    qint64 nextUniqueId();
    void flushUniqueId();
    // Asks the sync engine to send 0.5 s from now; a burst of calls gives one send, 0.5 s after the last.
    static void makeSendCall();
    // Forget the loaded counter; the next id is loaded from the database again.
    static void resetUniqueIdCounter();

    // Runs after the commit: a send when asked, "listNeedsRefresh" when the list changed, then the report.
    void sendCallback() override;

    bool syncWhenFinished() const { return syncWhenFinished_; }
    void setSyncWhenFinished(bool value) { syncWhenFinished_ = value; }
    bool refreshListWhenFinished() const { return refreshListWhenFinished_; }
    void setRefreshListWhenFinished(bool value) { refreshListWhenFinished_ = value; }
    bool skipAddItemDupeCheck() const { return skipAddItemDupeCheck_; }
    void setSkipAddItemDupeCheck(bool value) { skipAddItemDupeCheck_ = value; }
    bool uniqueIdNeedsFlush() const { return uniqueIdNeedsFlush_; }
    const QList<ActionPtr>& syncActions() const { return syncActions_; }
    QStringList possibleNewTags() const { return possibleNewTags_.keys(); }
    // Why actions were refused, in order (also in response "errors").
    QStringList errors() const { return errors_; }

protected:
    // New tag names, the queued actions and the id counter go into the same transaction as the changes.
    void willCommit() override;
    void reportError(const QString& error);

private:
    bool syncWhenFinished_ = false;
    bool refreshListWhenFinished_ = false;
    bool skipAddItemDupeCheck_ = false;
    bool uniqueIdNeedsFlush_ = false;
    QList<ActionPtr> syncActions_;
    QMap<QString, QString> possibleNewTags_;
    QStringList errors_;
};

// Applies a batch of action dictionaries sent by the list web app. Entries that are not actions, or that are
// refused, are reported in response "errors"; the rest of the batch is applied. Never posts
// "listNeedsRefresh" (the web app refreshes itself).
class JSONActionsOperation : public ListDataOperation {
public:
    using ListDataOperation::ListDataOperation;

    bool operation() override;
    void sendCallback() override;

    QVariantList actions() const { return actions_; }
    void setActions(const QVariantList& actions) { actions_ = actions; }
    QVariantMap context() const { return context_; }
    void setContext(const QVariantMap& context) { context_ = context; }

private:
    QVariantList actions_;
    QVariantMap context_;
};
