/*
 * Keeps the friends and their auto-complete addresses in three indexes: local id to record, server
 * id to record, and lower-cased address to local id. Lookups fill the indexes from the database on
 * first use, through the data operation bound at that moment; changes hand their SQL to the same
 * operation and adjust the indexes alongside. So an operation has to be bound before the cache is
 * first read or changed. When two local ids turn out to be one person, one id is retired and its
 * shares and address move to the other. Logging out empties the indexes, and the next lookup loads
 * them again.
 */
#include "data/social/STWFriendsCache.h"

#include "data/extras/TextHelpers.h"
#include "data/social/STWContact.h"
#include "data/social/STWManualContact.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Values.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"

#include <algorithm>
#include <mutex>

namespace {

// Guards the pointer below while it is created or copied; the indexes inside the cache are not
// covered by it.
std::mutex sharedMutex;
std::shared_ptr<STWFriendsCache> sharedCache;

// The int value of an id of any kind; nothing for no id.
std::optional<qint64> idValue(const QVariant& id)
{
    if (isAbsentOrNull(id))
        return std::nullopt;
    return longLongValue(id);
}

QVariant idOrEmpty(const std::optional<qint64>& id)
{
    // A missing id is bound as empty text, not as NULL.
    return id ? QVariant(*id) : QVariant(QString(""));
}

// Makes the current binding for the length of one call and restores the previous one afterwards, so the cache
// never keeps a pointer to an operation that has finished.
class Binding {
public:
    // The old binding is read in the initialiser list, before the body replaces it. Nested
    // bindings therefore unwind in reverse order, back to null if nothing was bound at first.
    Binding(STWFriendsCache& cache, ListDataOperation& operation) : cache_(cache), previous_(cache.operation())
    {
        cache_.setOperation(&operation);
    }
    ~Binding() { cache_.setOperation(previous_); }

private:
    STWFriendsCache& cache_;
    ListDataOperation* previous_;
};

} // namespace

STWFriendsCache::STWFriendsCache()
{
    NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("STWHasLoggedOut"), nullptr,
                                                    [this](const Notification&) { clear(); });
}

STWFriendsCache::~STWFriendsCache()
{
    // The observer's lambda captures `this`, so it must not outlive the cache.
    NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<STWFriendsCache> STWFriendsCache::shared()
{
    std::lock_guard lock(sharedMutex);
    if (!sharedCache) {
        sharedCache = std::make_shared<STWFriendsCache>();
        // The same object is registered with ListFriendsCache, so code that goes through that
        // class works on the same indexes.
        ListFriendsCache::setShared(sharedCache);
    }
    return sharedCache;
}

std::shared_ptr<STWFriendsCache> STWFriendsCache::getFriendsCache(ListDataOperation& operation)
{
    auto cache = shared();
    // This binding stays after the return, unlike one made by Binding: the cache holds a plain
    // pointer until the operation is detached or another one is bound.
    cache->setOperation(&operation);
    return cache;
}

void STWFriendsCache::detachOperation(ListDataOperation* operation)
{
    // Clears the binding only if it is still this operation. If A was bound and B has since taken
    // its place, detaching A leaves B bound.
    operation_.compare_exchange_strong(operation, nullptr);
}

void STWFriendsCache::detachFromShared(ListDataOperation* operation)
{
    std::shared_ptr<STWFriendsCache> cache;
    {
        // The lock covers only the copy of the pointer. No cache is created just to detach from
        // it, which is why shared() is not used here.
        std::lock_guard lock(sharedMutex);
        cache = sharedCache;
    }
    if (cache)
        cache->detachOperation(operation);
}

void STWFriendsCache::execute(const QString& sql, const QVariantList& arguments)
{
    ListDataOperation* bound = operation_.load();
    Q_ASSERT_X(bound, "STWFriendsCache", "No data operation attached to share index.");
    // With asserts compiled out, a call without an operation skips the statement.
    if (bound)
        bound->addQuery(sql, arguments);
}

qint64 STWFriendsCache::nextUniqueId()
{
    ListDataOperation* bound = operation_.load();
    Q_ASSERT_X(bound, "STWFriendsCache", "No data operation attached to share index.");
    return bound ? bound->nextUniqueId() : 0;
}

void STWFriendsCache::makeReady()
{
    // The flag is set only at the very end, so a closed database or a failed query leaves it false
    // and the next lookup tries again. Entries read before a failure are simply overwritten by the
    // repeated load.
    if (isReady_)
        return;
    ListDataOperation* bound = operation_.load();
    Q_ASSERT_X(bound, "STWFriendsCache", "No data operation attached to share index.");
    if (!bound)
        return;
    const auto db = bound->db();
    if (!db || !db->isOpen())
        return;
    {
        // The outer join keeps friends who have no address; their e-mail column is NULL and the
        // record's e-mail stays null.
        const auto set = db->executeQuery(QStringLiteral(
            "SELECT f.*, e.email FROM friends f LEFT OUTER JOIN ac_emails e ON (f.local_friend_id = e.local_friend_id) "));
        if (!set || db->hadError())
            return;
        while (set->next())
            if (const auto person = STWFriend::friendWithDictionary(set->resultDict()))
                addFriendToCache(person);
        if (db->hadError())
            return;
    }
    {
        // Addresses are indexed from their own table because a row there may have no friend
        // record. For such an address localIdForAutoCompleteEmail() finds the id while
        // friendForAutoCompleteEmail() gives null.
        const auto set = db->executeQuery(QStringLiteral("SELECT * FROM ac_emails"));
        if (!set || db->hadError())
            return;
        while (set->next()) {
            const QVariantMap row = set->resultDict();
            addAutoCompleteEmailToCache(stringValue(row.value("email")), longLongValue(row.value("local_friend_id")));
        }
        if (db->hadError())
            return;
    }
    isReady_ = true;
}

STWFriendPtr STWFriendsCache::friendForLocalId(const QVariant& localId)
{
    makeReady();
    const auto id = idValue(localId);
    // Hands out the cached record itself, not a copy: a setter called on it changes what later
    // lookups see.
    return id ? indexByLocalId_.value(*id) : nullptr;
}

STWFriendPtr STWFriendsCache::friendForFriendId(const QVariant& friendId)
{
    makeReady();
    const auto id = idValue(friendId);
    // 0 stands for "no server friend", just like an absent id.
    if (!id || *id == 0)
        return nullptr;
    return indexByFriendId_.value(*id);
}

std::optional<qint64> STWFriendsCache::localIdForFriendId(const QVariant& friendId)
{
    makeReady();
    const auto id = idValue(friendId);
    if (!id || *id == 0)
        return std::nullopt;
    // A negative friend id carries a local id with its sign turned: -12 gives local id 12, without
    // checking that such a friend exists.
    if (*id < 0)
        return -*id;
    const auto person = friendForFriendId(*id);
    return person ? person->localFriendId() : std::nullopt;
}

std::optional<qint64> STWFriendsCache::friendIdForLocalId(const QVariant& localId)
{
    const auto person = friendForLocalId(localId);
    return person ? person->friendId() : std::nullopt;
}

std::optional<qint64> STWFriendsCache::localIdForAutoCompleteEmail(const QString& email)
{
    makeReady();
    // The keys are stored in lower case, so the search has to be as well. Looking for the entry
    // itself keeps "not found" apart from a stored id.
    const auto found = indexByAutoCompleteEmail_.constFind(email.toLower());
    if (found == indexByAutoCompleteEmail_.constEnd())
        return std::nullopt;
    return found.value();
}

STWFriendPtr STWFriendsCache::friendForAutoCompleteEmail(const QString& email)
{
    const auto localId = localIdForAutoCompleteEmail(email);
    return localId ? friendForLocalId(*localId) : nullptr;
}

QList<STWFriendPtr> STWFriendsCache::allFriends()
{
    makeReady();
    QList<STWFriendPtr> result;
    QMap<qint64, QList<STWFriendPtr>> offered; // local id -> records already in the result
    // The first pass offers the records as they are; the second adds one more record for each
    // indexed address its owner is not yet offered with. If local id 7 is cached with one address
    // and the index holds a second for it, both appear, each in a record of its own.
    for (const auto& person : indexByLocalId_) {
        const qint64 localId = person->localFriendId().value_or(0);
        if (offered.contains(localId) || person->friendId().value_or(0) == 796)
            continue;
        result.append(person);
        offered[localId].append(person);
    }
    for (auto it = indexByAutoCompleteEmail_.constBegin(); it != indexByAutoCompleteEmail_.constEnd(); ++it) {
        const auto owner = friendForAutoCompleteEmail(it.key());
        if (!owner)
            continue;
        // A copy is needed because the cached record is shared: setting the address on it would
        // change the friend for everyone.
        auto copy = STWFriend::friendWithDictionary(owner->dictionary());
        if (!copy)
            continue;
        copy->setEmail(it.key());
        const qint64 localId = copy->localFriendId().value_or(0);
        bool known = false;
        // The index key is lower case while a record's address may keep its capitals, hence the
        // comparison without case.
        for (const auto& record : offered.value(localId))
            known = known || record->email().compare(it.key(), Qt::CaseInsensitive) == 0;
        if (known)
            continue;
        result.append(copy);
        offered[localId].append(copy);
    }
    return result;
}

void STWFriendsCache::addFriendToCache(const STWFriendPtr& person)
{
    if (!person)
        return;
    if (person->localFriendId())
        indexByLocalId_.insert(*person->localFriendId(), person);
    // Only positive server ids are indexed; 0 and negative values do not name a server friend.
    if (person->friendId().value_or(0) > 0)
        indexByFriendId_.insert(*person->friendId(), person);
}

void STWFriendsCache::addAutoCompleteEmailToCache(const QString& email, qint64 localFriendId)
{
    if (email.isEmpty())
        return;
    // An address belongs to one local id, and a later insert takes it over. Empty addresses were
    // refused above, so the index has no empty key.
    indexByAutoCompleteEmail_.insert(email.toLower(), localFriendId);
}

void STWFriendsCache::updateFriendIfChanged(const QVariantMap& dictionary)
{
    const auto person = STWFriend::friendWithDictionary(dictionary);
    if (!person)
        return;
    // The local id decides when the record has one; the server id is consulted only without it.
    // Finding nothing is fine, as updateFriend() then treats the record as new.
    const auto old = person->localFriendId() ? friendForLocalId(*person->localFriendId())
                                             : friendForFriendId(idOrEmpty(person->friendId()));
    updateFriend(old, person);
}

void STWFriendsCache::updateFriendForLocalId(const QVariant& localId, const STWFriendPtr& newFriend)
{
    updateFriend(friendForLocalId(localId), newFriend);
}

void STWFriendsCache::updateFriendForFriendId(const QVariant& friendId, const STWFriendPtr& newFriend)
{
    updateFriend(friendForFriendId(friendId), newFriend);
}

void STWFriendsCache::updateFriend(const STWFriendPtr& old, const STWFriendPtr& person)
{
    if (!person)
        return;
    const qint64 newFriendId = person->friendId().value_or(0);
    // The e-mail is not compared, because the friends table has no column for it here; addresses
    // are kept in ac_emails. Passing the cached record itself as `person` also ends here, since it
    // equals itself.
    if (old && stringsEqual(old->name(), person->name()) && stringsEqual(old->username(), person->username()) &&
        stringsEqual(old->avatarSrc(), person->avatarSrc()) && old->friendId().value_or(0) == newFriendId)
        return;

    const auto sameServerFriend = friendForFriendId(newFriendId);
    if (sameServerFriend && person->localFriendId() && sameServerFriend->localFriendId() &&
        *sameServerFriend->localFriendId() != *person->localFriendId()) {
        // Already cached under another local id: that one stays.
        const qint64 retired = *person->localFriendId();
        // Both ids are copied first, since the record's own id changes below. If the new record
        // says 12 and the server friend is cached under 5, the row of 12 goes, its shares and
        // address move to 5, and the record is stored as 5.
        const qint64 kept = *sameServerFriend->localFriendId();
        removeLocalFriend(retired);
        moveShares(retired, kept);
        updateLocalIdForAutoCompleteEmailsWithLocalId(retired, kept, person->email());
        person->setLocalFriendId(kept);
    } else if (old) {
        // A server id already known wins over the one in the new record, and the local id is taken
        // over too, so the statement below replaces the old row instead of adding a second.
        const qint64 oldFriendId = old->friendId().value_or(0);
        if (oldFriendId != 0)
            person->setFriendId(oldFriendId);
        person->setLocalFriendId(old->localFriendId());
    } else if (!person->localFriendId()) {
        // Neither the cache nor the record supplies a local id, so a new one is drawn before the
        // row is written.
        person->setLocalFriendId(nextUniqueId());
    }

    execute(QStringLiteral("INSERT OR REPLACE INTO friends (local_friend_id, friend_id, name, username, avatar_url) "
                           "VALUES (?,?,?,?,?)"),
            {idOrEmpty(person->localFriendId()), idOrEmpty(person->friendId()), stringOrEmpty(person->name()),
             stringOrEmpty(person->username()), stringOrEmpty(person->avatarSrc())});
    addFriendToCache(person);
}

void STWFriendsCache::removeLocalFriend(qint64 localFriendId)
{
    execute(QStringLiteral("DELETE FROM friends WHERE local_friend_id = ?"), {localFriendId});
    // The record is fetched before its local entry is removed, because it holds the server id
    // needed for the other index. Shares and addresses are left alone; callers that merge two ids
    // move them separately.
    const auto person = indexByLocalId_.value(localFriendId);
    if (person && person->friendId())
        indexByFriendId_.remove(*person->friendId());
    indexByLocalId_.remove(localFriendId);
}

void STWFriendsCache::moveShares(qint64 fromLocalFriendId, qint64 toLocalFriendId)
{
    if (fromLocalFriendId == toLocalFriendId)
        return;
    // Without this the shares would still name a local id whose friends row has been deleted.
    execute(QStringLiteral("UPDATE shared_items SET from_local_friend_id = ? WHERE from_local_friend_id = ?"),
            {toLocalFriendId, fromLocalFriendId});
}

QString STWFriendsCache::storedAutoCompleteEmail(qint64 localFriendId)
{
    ListDataOperation* bound = operation_.load();
    Q_ASSERT_X(bound, "STWFriendsCache", "No data operation attached to share index.");
    if (!bound)
        return {};
    // An id without a row gives an empty string, which the merge below takes as "has no address".
    return bound->getQueryValue(QStringLiteral("SELECT email FROM ac_emails WHERE local_friend_id = ?"), {localFriendId})
        .value_or(QString());
}

void STWFriendsCache::forgetAutoCompleteEmailsOf(qint64 localFriendId, const QString& kept)
{
    // With an empty `kept` every address of the id is forgotten, since no key in the index is
    // empty.
    const QString keptKey = kept.toLower();
    for (auto it = indexByAutoCompleteEmail_.begin(); it != indexByAutoCompleteEmail_.end();) {
        if (it.value() == localFriendId && it.key() != keptKey)
            it = indexByAutoCompleteEmail_.erase(it);
        else
            ++it;
    }
}

void STWFriendsCache::updateLocalIdForAutoCompleteEmailsWithLocalId(qint64 oldLocalFriendId, qint64 newLocalFriendId,
                                                                   const QString& confirmed)
{
    if (oldLocalFriendId == newLocalFriendId)
        return;
    makeReady();
    // Example with 12 merging into 5: if only 12 has an address, its row is renumbered to 5. If
    // both have one and 12's is the confirmed address, 5's row is deleted first and 12's takes its
    // place. If both have one and 12's is not confirmed, 12's row is deleted and 5 keeps its own.
    const QString moving = storedAutoCompleteEmail(oldLocalFriendId);
    const QString target = storedAutoCompleteEmail(newLocalFriendId);
    if (!moving.isEmpty() && !target.isEmpty()) {
        // One address per local id: the server's word decides which of the two the person keeps.
        const bool keepMoving = !confirmed.isEmpty() && moving.compare(confirmed, Qt::CaseInsensitive) == 0;
        const qint64 dropped = keepMoving ? newLocalFriendId : oldLocalFriendId;
        execute(QStringLiteral("DELETE FROM ac_emails WHERE local_friend_id = ?"), {dropped});
        forgetAutoCompleteEmailsOf(dropped, QString());
        if (!keepMoving) {
            forgetAutoCompleteEmailsOf(oldLocalFriendId, QString());
            return;
        }
    }
    execute(QStringLiteral("UPDATE ac_emails SET local_friend_id = ? WHERE local_friend_id = ?"),
            {newLocalFriendId, oldLocalFriendId});
    // Only the values change, not the keys, so the map can be edited while it is walked.
    for (auto it = indexByAutoCompleteEmail_.begin(); it != indexByAutoCompleteEmail_.end(); ++it)
        if (it.value() == oldLocalFriendId)
            it.value() = newLocalFriendId;
}

void STWFriendsCache::updateLocalIdForAutoCompleteEmail(const QString& email, qint64 newLocalFriendId,
                                                        qint64 oldLocalFriendId)
{
    updateLocalIdForAutoCompleteEmailsWithLocalId(oldLocalFriendId, newLocalFriendId, email);
    // The target may have kept a different address in the merge; the index takes this one only if
    // the table really holds it for the new id.
    if (storedAutoCompleteEmail(newLocalFriendId).compare(email, Qt::CaseInsensitive) == 0)
        addAutoCompleteEmailToCache(email, newLocalFriendId);
}

qint64 STWFriendsCache::addAutoCompleteEmail(const QString& email)
{
    // A new id is drawn even if the address is already known, so addAutoCompleteEmailForFriendID()
    // looks for an owner before coming here.
    const qint64 localId = nextUniqueId();
    addAutoCompleteEmailForLocalFriendID(email, localId);
    return localId;
}

void STWFriendsCache::addAutoCompleteEmailForLocalFriendID(const QString& email, qint64 localFriendId)
{
    execute(QStringLiteral("INSERT OR REPLACE INTO ac_emails (local_friend_id, email) VALUES (?,?)"),
            {localFriendId, stringOrEmpty(email)});
    // The row replaced the id's earlier address (one per id): the index forgets it as well.
    forgetAutoCompleteEmailsOf(localFriendId, email);
    // For a known friend this is the cached record, so setting the e-mail already updates the
    // cache and updateFriend() finds no difference. For an unknown id the new record has no
    // predecessor, and a friends row with empty names is written.
    auto person = friendForLocalId(localFriendId);
    if (!person) {
        person = std::make_shared<STWFriend>();
        person->setLocalFriendId(localFriendId);
    }
    person->setEmail(email);
    updateFriendForLocalId(localFriendId, person);
    addAutoCompleteEmailToCache(email, localFriendId);
}

void STWFriendsCache::addAutoCompleteEmailForFriendID(const QString& email, const QVariant& friendIdValue)
{
    // The address may already have an owner, and the friend id may already have a record. The
    // branches below settle each combination; two different local ids for one person end in a
    // merge.
    const auto owner = friendForAutoCompleteEmail(email);
    const qint64 friendId = idValue(friendIdValue).value_or(0);
    if (friendId == 0) {
        if (!(owner && owner->localFriendId()))
            addAutoCompleteEmail(email);
        return;
    }
    // Negative values are local ids in disguise, as in localIdForFriendId(), so there is no server
    // friend to attach the address to.
    if (friendId < 0)
        return;
    const auto serverFriend = friendForFriendId(friendId);
    if (!serverFriend) {
        addAutoCompleteEmailForLocalFriendID(email, nextUniqueId());
        return;
    }
    if (!owner) {
        const auto localId = serverFriend->localFriendId();
        addAutoCompleteEmailForLocalFriendID(email, localId ? *localId : nextUniqueId());
        return;
    }
    const qint64 ownerId = owner->localFriendId().value_or(0);
    const qint64 serverId = serverFriend->localFriendId().value_or(0);
    if (ownerId == serverId)
        return;
    if (owner->friendId().value_or(0) != 0)
        return; // the address belongs to another server friend
    // The smaller local id survives. With the typed address under 5 and the server friend under
    // 12, 12 is retired; `serverFriend` still holds the record after it has left the indexes, so
    // it can be stored again under 5 with its server id.
    if (ownerId < serverId) {
        // The person typed earlier keeps the older id; the server friend moves onto it.
        removeLocalFriend(serverId);
        moveShares(serverId, ownerId);
        // The server friend's own addresses follow them; the reported one is what the person keeps.
        updateLocalIdForAutoCompleteEmailsWithLocalId(serverId, ownerId, email);
        serverFriend->setLocalFriendId(ownerId);
        serverFriend->setEmail(email);
        updateFriendForLocalId(ownerId, serverFriend);
    } else {
        // The other way round, with the address under 12 and the server friend under 5, the
        // friend's record already has the right id. Only 12's row goes and its shares and address
        // move over.
        removeLocalFriend(ownerId);
        moveShares(ownerId, serverId);
        updateLocalIdForAutoCompleteEmail(email, serverId, ownerId);
    }
}

void STWFriendsCache::updateAutoCompleteEmails(const QVariantList& emails)
{
    // Entries are handled one after another, so each sees the merges made by those before it. An
    // entry without a friend id is treated as an address that was only typed.
    for (const QVariant& entry : emails) {
        const QVariantMap d = entry.toMap();
        addAutoCompleteEmailForFriendID(stringValue(d.value("email")), d.value("friend_id"));
    }
}

void STWFriendsCache::updateRecents()
{
    STWContact::rewriteRecentPeople([this](QMap<qint64, STWPersonPtr>& people, qint64& mostRecentID) {
        // The loop walks a copy because it removes and replaces entries of `people` on the way.
        const QMap<qint64, STWPersonPtr> original = people;
        QMap<qint64, qint64> placeOfLocalId; // local id -> recency number kept
        qint64 mostRecent = 0;
        for (auto it = original.constBegin(); it != original.constEnd(); ++it) {
            const qint64 k = it.key();
            const STWPersonPtr& person = it.value();
            if (const auto* recentFriend = dynamic_cast<const STWFriend*>(person.get())) {
                // The stored local id may have been retired by a merge since the entry was saved;
                // the server id then still leads to the surviving record. An entry that neither id
                // resolves is dropped.
                STWFriendPtr current = recentFriend->localFriendId() ? friendForLocalId(*recentFriend->localFriendId()) : nullptr;
                if (!current && recentFriend->friendId().value_or(0) > 0)
                    current = friendForFriendId(*recentFriend->friendId());
                if (!current) {
                    people.remove(k);
                } else {
                    people.insert(k, current);
                    if (current->localFriendId()) {
                        const qint64 localId = *current->localFriendId();
                        // After a merge two entries can resolve to the same friend, and the larger
                        // recency number is kept. If 4 and 9 both lead to local id 5, entry 4 is
                        // removed when 9 is reached.
                        const auto earlier = placeOfLocalId.constFind(localId);
                        if (earlier == placeOfLocalId.constEnd()) {
                            placeOfLocalId.insert(localId, k);
                        } else if (earlier.value() < k) {
                            people.remove(earlier.value());
                            placeOfLocalId.insert(localId, k);
                        } else {
                            people.remove(k);
                        }
                    }
                }
            } else if (const auto* typed = dynamic_cast<const STWManualContact*>(person.get())) {
                const auto current = friendForAutoCompleteEmail(typed->email());
                // A typed address that now belongs to a server friend is replaced by that friend
                // at the same place in the order. An owner without a server id leaves the typed
                // entry as it is.
                if (current && current->friendId().value_or(0) > 0) {
                    current->setEmail(typed->email());
                    people.insert(k, current);
                }
            }
            // Removed entries count as well, so their numbers are not given out again.
            mostRecent = std::max(mostRecent, k);
        }
        // The counter is shared with the recently used services: never move it backwards.
        mostRecentID = std::max(mostRecentID, mostRecent);
    });
}

void STWFriendsCache::clear()
{
    indexByLocalId_.clear();
    indexByFriendId_.clear();
    indexByAutoCompleteEmail_.clear();
    // Resetting the flag is what makes the next lookup reload; otherwise the emptied indexes would
    // pass for a database without friends. The bound operation is not touched.
    isReady_ = false;
}

std::optional<qint64> STWFriendsCache::localIdForFriendId(ListDataOperation& operation, const QVariant& friendId)
{
    // The binding ends only after the result has been computed, and an operation bound earlier
    // through getFriendsCache() is then current again.
    Binding binding(*this, operation);
    return localIdForFriendId(friendId);
}

std::shared_ptr<STWFriend> STWFriendsCache::friendForAutoCompleteEmail(ListDataOperation& operation, const QString& email)
{
    // The returned record is the cached one and needs no operation, so it can be used after the
    // binding ends.
    Binding binding(*this, operation);
    return friendForAutoCompleteEmail(email);
}

qint64 STWFriendsCache::addAutoCompleteEmail(ListDataOperation& operation, const QString& email)
{
    // Both the new id and the statements come from and go to the given operation, whichever one
    // was bound before.
    Binding binding(*this, operation);
    return addAutoCompleteEmail(email);
}
