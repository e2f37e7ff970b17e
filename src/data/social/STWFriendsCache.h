#pragma once
// The people the user shares with, indexed in memory over the `friends` and `ac_emails` tables: by local
// friend id, by the server's friend id and by e-mail address. Merges what the server reports about friends
// and addresses into the tables and the indexes, so that one person keeps one local id even when they were
// first known only by an address the user typed (the smaller, older local id survives a merge).
//
// One instance per process, used only on the database queue from inside list operations: each operation that
// asks for the cache becomes its bound operation, whose connection and transaction the cache's statements use.
// Write statements are executed at once and not examined; the indexes change either way.
//
// A merge that retires a local id also moves the shares sent by that person (`shared_items`) to the surviving
// id, so no share loses its sender.
#include "data/list/ListDataOperation.h"
#include "data/social/STWFriend.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <atomic>
#include <optional>

class STWFriendsCache : public ListFriendsCache {
public:
    STWFriendsCache();
    ~STWFriendsCache() override;

    // The process-wide cache (made and registered for the list operations on first use), bound to `operation`.
    static std::shared_ptr<STWFriendsCache> getFriendsCache(ListDataOperation& operation);
    static std::shared_ptr<STWFriendsCache> shared();

    ListDataOperation* operation() const { return operation_.load(); }
    void setOperation(ListDataOperation* operation) { operation_.store(operation); }
    // Unbinds `operation` when it is the bound one (an operation going away; safe from any thread).
    void detachOperation(ListDataOperation* operation);
    // The same on the process-wide cache, when there is one.
    static void detachFromShared(ListDataOperation* operation);
    bool isReady() const { return isReady_; }

    // Loads the indexes from the database once; a failed load leaves the cache not ready (tried again later).
    void makeReady();

    // Lookups take ids of any kind (numbers or texts, as rows give them) and compare int values.
    STWFriendPtr friendForLocalId(const QVariant& localId);
    // Null for no id or 0.
    STWFriendPtr friendForFriendId(const QVariant& friendId);
    // Nothing for no id or 0; n for -n; else the local id of that server friend.
    std::optional<qint64> localIdForFriendId(const QVariant& friendId);
    std::optional<qint64> friendIdForLocalId(const QVariant& localId);
    // By address, ignoring letter case. The record's own `email` may be another of the person's addresses.
    std::optional<qint64> localIdForAutoCompleteEmail(const QString& email);
    STWFriendPtr friendForAutoCompleteEmail(const QString& email);

    // The people the recipient autocomplete offers: every friend once (server friend 796 is left out of the
    // first pass), then one more record for each further address of a person; each record's `email` is the
    // address to offer.
    QList<STWFriendPtr> allFriends();

    void addFriendToCache(const STWFriendPtr& person);
    void addAutoCompleteEmailToCache(const QString& email, qint64 localFriendId);

    // Merges a friend dictionary from the server.
    void updateFriendIfChanged(const QVariantMap& dictionary);
    void updateFriendForLocalId(const QVariant& localId, const STWFriendPtr& newFriend);
    void updateFriendForFriendId(const QVariant& friendId, const STWFriendPtr& newFriend);
    void updateFriend(const STWFriendPtr& oldFriend, const STWFriendPtr& newFriend);

    // Deletes the friends row and drops the person from the id indexes (addresses stay).
    void removeLocalFriend(qint64 localFriendId);
    // Moves the addresses of one local id onto another. The table keeps one address per local id: when both
    // ids have one, the address `confirmed` (the one the server reported, when given) stays, else the
    // address the target already had; the other row goes, from the table and the index alike.
    void updateLocalIdForAutoCompleteEmailsWithLocalId(qint64 oldLocalFriendId, qint64 newLocalFriendId,
                                                       const QString& confirmed = {});
    void updateLocalIdForAutoCompleteEmail(const QString& email, qint64 newLocalFriendId, qint64 oldLocalFriendId);

    // A typed address as a new person; their new local id.
    qint64 addAutoCompleteEmail(const QString& email);
    void addAutoCompleteEmailForLocalFriendID(const QString& email, qint64 localFriendId);
    // Merges an address the server reports for a friend.
    void addAutoCompleteEmailForFriendID(const QString& email, const QVariant& friendId);
    // Each dictionary's "email" and "friend_id", in order.
    void updateAutoCompleteEmails(const QVariantList& emails);

    // Rewrites the recent people after a merge: friends become their current records (each friend once, at
    // its most recent place), typed addresses that belong to a server friend become that friend.
    void updateRecents();

    // Empties the indexes; the next lookup reloads. Called when the user signs out.
    void clear();

    const QMap<qint64, STWFriendPtr>& indexByLocalId() const { return indexByLocalId_; }
    const QMap<qint64, STWFriendPtr>& indexByFriendId() const { return indexByFriendId_; }
    const QMap<QString, qint64>& indexByAutoCompleteEmail() const { return indexByAutoCompleteEmail_; }

    // The list operations' view of the cache.
    std::optional<qint64> localIdForFriendId(ListDataOperation& operation, const QVariant& friendId) override;
    std::shared_ptr<STWFriend> friendForAutoCompleteEmail(ListDataOperation& operation, const QString& email) override;
    qint64 addAutoCompleteEmail(ListDataOperation& operation, const QString& email) override;

private:
    void execute(const QString& sql, const QVariantList& arguments);
    qint64 nextUniqueId();
    // The address the table holds for a local id (empty when none).
    QString storedAutoCompleteEmail(qint64 localFriendId);
    // Drops from the index every address of a local id except `kept` (the table holds one per id).
    void forgetAutoCompleteEmailsOf(qint64 localFriendId, const QString& kept);
    // Shares sent by a retired local id now come from the surviving one.
    void moveShares(qint64 fromLocalFriendId, qint64 toLocalFriendId);

    QMap<qint64, STWFriendPtr> indexByLocalId_;
    QMap<qint64, STWFriendPtr> indexByFriendId_;
    QMap<QString, qint64> indexByAutoCompleteEmail_;
    std::atomic<ListDataOperation*> operation_{nullptr};
    bool isReady_ = false;
};
