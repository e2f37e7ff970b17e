/*
 * Applies user actions and fetched items to the list database within one transaction, and queues
 * the actions for the server. An action passes through action(), which first completes its ids and
 * URL, then runs the statements for its code and, when asked, remembers it for sending. New tags,
 * remembered actions and the id counter are held in memory and written by willCommit, so they
 * share the transaction of the rows they belong to. After a commit, sendCallback arms the send and
 * posts the list refresh. Local ids come from one counter shared by the operations, loaded from
 * the database on first use. JSONActionsOperation feeds a whole list of action dictionaries
 * through the same path.
 */
#include "data/list/ListDataOperation.h"

#include "data/DataOperationQueue.h"
#include "data/list/GetItemOperation.h"

#include "platform/foundation/Dates.h"
#include "data/extras/UrlAdditions.h"
#include "data/extras/UrlHelpers.h"
#include "data/extras/ValueHelpers.h"
#include "data/list/ListServices.h"
#include "data/list/Position.h"
#include "data/social/STWFriend.h"
#include "data/social/STWFriendsCache.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Values.h"

#include <QDateTime>

namespace {
// The last local id handed out; 0 until loaded. Touched only on the database queue.
qint64 uniqueIdCounter = 0;

// Guards registeredFriendsCache. shared() lets go of it before falling back to
// STWFriendsCache::shared(), because a registration made from there through setShared would lock
// this same non-recursive mutex again.
std::mutex friendsCacheMutex;
std::shared_ptr<ListFriendsCache> registeredFriendsCache;

// A value from outside input as a statement argument: texts, numbers and booleans as they are, anything else
// (null, containers) as NULL.
QVariant sqlValue(const QVariant& value)
{
    return isNumberValue(value) || isTextValue(value) ? value : nullValue();
}

// Statement argument: the value, or `fallback` when it is absent or null.
QVariant sqlValueOr(const QVariant& value, const QVariant& fallback)
{
    // Only an absent or null value takes the fallback; a list or a dictionary still goes through
    // sqlValue and becomes NULL.
    return isAbsentOrNull(value) ? fallback : sqlValue(value);
}

// The names of a `tags` entry: the keys of a dictionary or the elements of a list.
QStringList tagNames(const QVariant& tags)
{
    QStringList names;
    // For a dictionary only the keys count, and they come out sorted; the values are ignored. A
    // value of another type gives no names.
    if (tags.typeId() == QMetaType::QVariantMap)
        names = tags.toMap().keys();
    else if (tags.typeId() == QMetaType::QVariantList)
        for (const QVariant& tag : tags.toList())
            names.append(stringValue(tag));
    // In Qt a null text equals an empty one, so this drops empty names too and no item_tags row is
    // made for them.
    names.removeAll(QString());
    return names;
}

// The item's `key` when present, else its non-empty resolved text, else its given value: the rule of
// givenOrResolvedValue, with the three keys made once by the caller.
QVariant givenOrResolved(const QVariantMap& item, const QString& key, const QString& resolvedKey,
                         const QString& givenKey)
{
    const auto it = item.constFind(key);
    // Presence decides here, not content: a `title` of "" wins over a filled `resolved_title`, and
    // so does a JSON null, which is still a valid QVariant.
    if (it != item.constEnd() && it->isValid())
        return *it;
    const auto resolved = item.constFind(resolvedKey);
    // The resolved value must be a non-empty text to be used, so a null or empty one falls through
    // to the given value.
    if (resolved != item.constEnd() && resolved->typeId() == QMetaType::QString && !resolved->toString().isEmpty())
        return *resolved;
    return item.value(givenKey);
}

// The host without a leading "www." or "www" and one digit and "." (the pattern ^www[0-9]?\. replaced by
// nothing), by hand: it runs for every item added.
QString withoutWwwPrefix(const QString& host)
{
    if (!host.startsWith(QLatin1String("www")))
        return host;
    const qsizetype dot = host.size() > 3 && host.at(3) >= QLatin1Char('0') && host.at(3) <= QLatin1Char('9') ? 4 : 3;
    if (host.size() > dot && host.at(dot) == QLatin1Char('.'))
        return host.mid(dot + 1);
    return host;
}

bool isPositive(const QVariant& value)
{
    // Real ids start at 1, so zero and negative numbers both count as having no id.
    return longLongValue(value) >= 1;
}

bool hasText(const QVariantMap& map, const QString& key)
{
    return !stringValue(map.value(key)).isEmpty();
}

// Codes whose effect concerns one item: without an id or a URL such an action can be neither applied here nor
// matched by the server.
bool concernsAnItem(int code)
{
    switch (code) {
    case Action::Add:
    case Action::Readd:
    case Action::Archive:
    case Action::Delete:
    case Action::Favorite:
    case Action::Unfavorite:
    case Action::TagsAdd:
    case Action::TagsReplace:
    case Action::TagsRemove:
    case Action::TagsClear:
    case Action::Scrolled:
    case Action::AddListMeta:
        return true;
    // Tag rename and tag delete land here because they work on a tag across items; the share codes
    // land here too, so these pass the identity check in action() without an item id or URL.
    default:
        return false;
    }
}
} // namespace

std::shared_ptr<ListFriendsCache> ListFriendsCache::shared()
{
    {
        std::lock_guard lock(friendsCacheMutex);
        // A registered cache takes precedence over the built-in one.
        if (registeredFriendsCache)
            return registeredFriendsCache;
    }
    return STWFriendsCache::shared(); // made and registered on first use
}

// Setting null makes shared() fall back to STWFriendsCache again. The previous pointer is released
// while the lock is held, so the destructor of a cache must not call shared() or setShared.
void ListFriendsCache::setShared(std::shared_ptr<ListFriendsCache> cache)
{
    std::lock_guard lock(friendsCacheMutex);
    registeredFriendsCache = std::move(cache);
}

ListDataOperation::ListDataOperation(std::shared_ptr<Database> db) : TransactionDataOperation(std::move(db)) {}

ListDataOperation::~ListDataOperation()
{
    STWFriendsCache::detachFromShared(this); // the cache must not keep a finished operation
}

// Runs the single action found under the "action" argument, with syncing on; without one nothing
// is done and the result is false.
bool ListDataOperation::operation()
{
    const ActionPtr given = arguments().value("action").value<ActionPtr>();
    if (!given)
        return false;
    return action(given, true);
}

void ListDataOperation::reportError(const QString& error)
{
    qCWarning(lcData).noquote() << error;
    errors_.append(error);
    // The response holds a copy of the list, so the whole list is stored again after each new
    // error. Reporting does not stop the operation; the caller decides whether to go on.
    response().insert("errors", errors_);
}

// Completes, checks, applies and queues one action. `d` refers to the action's own dictionary, so
// the ids and URL filled in here also end up in the JSON written by willCommit. A false result
// comes before the switch, so a refused action has changed no rows and is not queued.
bool ListDataOperation::action(const ActionPtr& action, bool sync)
{
    QVariantMap& d = action->dictionary();
    const bool delayed = boolValue(arguments().value("delayed"));
    const int code = action->actionId();

    // Ids and URL from the item the action carries.
    const QVariant itemEntry = d.value("item");
    if (itemEntry.typeId() == QMetaType::QVariantMap) {
        const QVariantMap item = itemEntry.toMap();
        // The action's own ids win; those of the carried item only fill gaps.
        if (!d.contains("unique_id") && item.contains("unique_id"))
            d.insert("unique_id", item.value("unique_id"));
        if (!d.contains("item_id") && item.contains("item_id"))
            d.insert("item_id", item.value("item_id"));
        if (!d.contains("given_url") && hasText(item, "given_url"))
            d.insert("url", item.value("given_url"));
    }
    // A negative local id is dropped from the dictionary so that it does not go into the queued
    // JSON either.
    if (d.contains("unique_id") && longLongValue(d.value("unique_id")) < 0)
        d.remove("unique_id");
    const qint64 uid = longLongValue(d.value("unique_id"));
    // An item the server has not answered for is stored with item_id 0, and that 0 is copied here
    // on purpose of the next step: for unique_id 107 with item_id 0, the block below sees an id
    // under 1 and no `url`, and takes given_url from the row to identify the item.
    if (uid >= 1 && !d.contains("item_id")) {
        if (const auto itemId = getQueryValue("SELECT item_id FROM items WHERE unique_id = ?", {uid}))
            d.insert("item_id", *itemId);
    }
    if (d.contains("item_id") && longLongValue(d.value("item_id")) < 1 && !d.contains("url")) {
        if (hasText(d, "given_url")) {
            d.insert("url", d.value("given_url"));
        } else if (const auto givenUrl = getQueryValue("SELECT given_url FROM items WHERE unique_id = ?", {uid});
                   givenUrl && !givenUrl->isEmpty()) {
            d.insert("url", *givenUrl);
        } else {
            reportError(QStringLiteral("Action has no item_id or url. There is no way to identify it when "
                                       "syncing. Action: %1")
                            .arg(action->JSONString()));
            return false;
        }
    }
    // The server knows an item by its id or its URL; an action about an item that has neither is refused
    // rather than queued for ever.
    if (concernsAnItem(code) && !isPositive(d.value("item_id")) && !hasText(d, "url") && !hasText(d, "given_url")) {
        const QVariantMap item = mapForKey(d, "item");
        const bool itemHasUrl = hasText(item, "url") || hasText(item, "given_url") || hasText(item, "resolved_url");
        // An add gets by with a URL inside the carried item, since addItem reads that item itself;
        // the other codes need the id or URL in the action's own dictionary.
        if (!(code == Action::Add || code == Action::Readd) || !itemHasUrl) {
            reportError(QStringLiteral("Action has no item_id or url. There is no way to identify it when syncing. "
                                       "Action: %1")
                            .arg(action->JSONString()));
            return false;
        }
    }

    // `uid` was read before this point, so the cases below work on the local id the action arrived
    // with. Without one the item cases change no rows.
    switch (code) {
    case Action::Add:
    case Action::Readd:
        addItem(action);
        break;
    case Action::Archive:
        if (uid >= 1)
            attemptToRemoveItem(uid, 1);
        break;
    case Action::Delete:
        if (uid >= 1)
            attemptToRemoveItem(uid, 2);
        break;
    case Action::Favorite:
    case Action::Unfavorite:
        if (uid >= 1)
            addQuery("UPDATE items SET favorite = ? WHERE unique_id = ?",
                     {code == Action::Favorite ? QStringLiteral("1") : QStringLiteral("0"), uid});
        break;
    // Replacing means clearing the item's rows and then running the add case, so an empty `tags`
    // leaves the item with no tags.
    case Action::TagsReplace:
        if (uid >= 1)
            addQuery("DELETE FROM item_tags WHERE unique_id = ?", {uid});
        [[fallthrough]];
    case Action::TagsAdd:
        if (uid >= 1) {
            for (const QString& tag : tagNames(d.value("tags"))) {
                addQuery("INSERT INTO item_tags (unique_id, tag) VALUES (?,?)", {uid, tag});
                tagWasAdded(tag);
            }
        }
        break;
    case Action::TagsRemove:
        if (uid >= 1)
            for (const QString& tag : tagNames(d.value("tags")))
                addQuery("DELETE FROM item_tags WHERE unique_id = ? AND tag = ?", {uid, tag});
        break;
    case Action::TagsClear:
        if (uid >= 1)
            addQuery("DELETE FROM item_tags WHERE unique_id = ?", {uid});
        break;
    case Action::TagRename:
        // The statement has no item condition and renames the tag on each row that has it, so it
        // is kept to actions that name no local item.
        if (uid < 1) {
            addQuery("UPDATE item_tags SET tag = ? WHERE tag = ?",
                     {sqlValue(d.value("new_tag")), sqlValue(d.value("old_tag"))});
            if (hasText(d, "new_tag"))
                tagWasAdded(stringValue(d.value("new_tag")));
        }
        break;
    case Action::TagDelete:
        if (uid < 1)
            addQuery("DELETE FROM item_tags WHERE tag = ?", {sqlValue(d.value("old_tag"))});
        break;
    case Action::Scrolled:
        // Passing true replaces the stored position of the scrolled view only; see savePosition.
        if (uid >= 1)
            savePosition(uid, d, true);
        break;
    case Action::AddListMeta:
        if (uid >= 1) {
            const QVariantMap meta = mapForKey(d, "meta");
            for (auto it = meta.begin(); it != meta.end(); ++it)
                addQuery("REPLACE INTO list_meta (unique_id,meta_id,value) VALUES (?,?,?)",
                         {uid, it.key(), sqlValue(it.value())});
        }
        refreshListWhenFinished_ = true; // a local note: never sent to the server
        return true;
    case Action::SharedTo:
        // Touches only the action, turning its recipients into the form that gets queued; the
        // item's row stays as it is.
        shareDictionaryWithAction(action);
        break;
    case Action::ShareIgnored:
        if (uid >= 1) {
            addQuery("UPDATE shared_items SET status = 2 WHERE share_id = ?", {sqlValue(d.value("share_id"))});
            // Has to follow the status change above, because it counts the item's shares that
            // still have status 0.
            updateHasPendingShare(uid);
        }
        break;
    case Action::ShareAdded:
        if (uid >= 1) {
            // Accepting a share moves the item into the list (status 0) as if it had been saved
            // just now.
            addQuery("UPDATE items SET status = 0, time_added = ? WHERE unique_id = ?",
                     {QDateTime::currentSecsSinceEpoch(), uid});
            addQuery("UPDATE shared_items SET status = 1 WHERE share_id = ?", {sqlValue(d.value("share_id"))});
            updateHasPendingShare(uid);
        }
        break;
    default:
        break;
    }

    if (sync)
        addSyncAction(action, !delayed);
    refreshListWhenFinished_ = true;
    return true;
}

// Inserts the item an add action describes and writes the local id back into the action, so that
// the queued JSON names the row. For a duplicate this is the id of the row already there.
std::optional<qint64> ListDataOperation::addItem(const ActionPtr& action)
{
    QVariantMap source;
    const QVariant itemEntry = action->attr("item");
    if (itemEntry.typeId() == QMetaType::QVariantMap) {
        source = itemEntry.toMap();
        // An item added again must not bring along its old time and status; without them the
        // insert uses the current time.
        if (action->actionId() == Action::Readd) {
            source.remove("time_added");
            source.remove("status");
        }
    } else {
        // Without a carried item the action's own dictionary describes the page.
        source = action->dictionary();
    }
    const auto uid = addItemFromDictionary(source);
    if (uid)
        action->setObject(*uid, "unique_id");
    return uid;
}

// Returns the id of the new row, the id of an existing one for a duplicate, or nothing when the
// URL cannot be saved. The id is taken before these checks, so a refused or duplicate item leaves
// a gap: ids are unique, not consecutive.
std::optional<qint64> ListDataOperation::addItemFromDictionary(const QVariantMap& item)
{
    // Runs for every item of a fetched list: the keys are literals (no text made per lookup), and the
    // "www" prefix is taken off without a regular expression.
    const qint64 uid = nextUniqueId();
    const QString title = stringValue(givenOrResolved(item, QStringLiteral("title"), QStringLiteral("resolved_title"),
                                                      QStringLiteral("given_title")));
    const QString url = stringValue(
        givenOrResolved(item, QStringLiteral("url"), QStringLiteral("resolved_url"), QStringLiteral("given_url")));
    const Url parsed = saveableURL(url);
    if (!parsed.isValid())
        return std::nullopt;
    const QString domain = withoutWwwPrefix(parsed.host());
    const QVariant itemIdValue = item.value(QStringLiteral("item_id"));

    // The check costs a query per item, so callers can switch it off; they must then be sure that
    // the items are not in the table yet.
    if (!skipAddItemDupeCheck_) {
        const qint64 itemId = longLongValue(itemIdValue);
        std::optional<QString> existing;
        if (itemId > 0) {
            existing = getQueryValue("SELECT unique_id FROM items WHERE item_id = ?", {itemId});
        } else {
            // An item not yet known to the server is found by its URL, so saving it twice before the first
            // send does not make two rows. "+item_id" keeps SQLite on the two URL indexes: the item_id index
            // would walk every item the server has not answered for yet, on every add.
            existing = getQueryValue("SELECT unique_id FROM items WHERE +item_id = 0 AND (given_url = ? OR url = ?) "
                                     "ORDER BY unique_id LIMIT 1",
                                     {url, url});
        }
        // The existing row is left exactly as it is: none of the new dictionary's values, tags or
        // extras are written to it.
        if (existing && longLongValue(*existing) > 0)
            return longLongValue(*existing);
    }

    const auto givenUrlEntry = item.constFind(QStringLiteral("given_url"));
    // A missing `given_url` takes the URL chosen above, while one that is present but null does
    // not.
    const QVariant givenUrl = givenUrlEntry != item.cend() ? sqlValueOr(*givenUrlEntry, QString()) : QVariant(url);
    // A time of 0 counts as missing and gives way to the current time, which is also stored as the
    // time the item reached this device.
    const qint64 timeAdded = longLongValue(item.value(QStringLiteral("time_added")));
    const qint64 now = downloadTimeValue();
    // Stored as -1 when the dictionary does not say, which keeps "unknown" apart from a definite
    // 0.
    const QVariant isArticle = item.value(QStringLiteral("is_article"));
    addQuery(QStringLiteral("INSERT INTO items     (unique_id, item_id, resolved_id, given_url, url, title, time_added, "
                            "favorite, domain, excerpt, has_image, has_video, is_article, word_count, offline_web, "
                            "offline_text, time_added_to_device,status, has_pending_share)     VALUES     "
                            "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
             {uid, longLongValue(itemIdValue), longLongValue(item.value(QStringLiteral("resolved_id"))), givenUrl,
              url, title, timeAdded != 0 ? timeAdded : now, intValue(item.value(QStringLiteral("favorite"))), domain,
              stringValue(item.value(QStringLiteral("excerpt"))), intValue(item.value(QStringLiteral("has_image"))),
              intValue(item.value(QStringLiteral("has_video"))), isAbsentOrNull(isArticle) ? -1 : intValue(isArticle),
              intValue(item.value(QStringLiteral("word_count"))), 0, 0, now,
              intValue(item.value(QStringLiteral("status"))),
              intValue(item.value(QStringLiteral("has_pending_share")))});

    for (const QString& tag : tagNames(item.value(QStringLiteral("tags")))) {
        addQuery(QStringLiteral("INSERT INTO item_tags (unique_id, tag) VALUES (?,?)"), {uid, tag});
        tagWasAdded(tag);
    }
    // No replacing is needed, since a fresh id has no rows in the other tables yet.
    saveExtras(uid, item, false);
    return uid;
}

void ListDataOperation::saveExtras(qint64 uniqueId, const QVariantMap& data, bool replace)
{
    savePositions(uniqueId, mapForKey(data, QStringLiteral("positions")), replace);
    saveMedia(uniqueId, data, replace);
    saveMeta(uniqueId, mapForKey(data, QStringLiteral("meta")), replace);
    // Shares take no `replace`: saveShare removes the old row by share id, and the item's other
    // shares stay.
    saveShares(uniqueId, mapForKey(data, QStringLiteral("shares")));
}

void ListDataOperation::saveMeta(qint64 uniqueId, const QVariantMap& meta, bool replace)
{
    if (replace)
        addQuery("DELETE FROM list_meta WHERE unique_id = ?", {uniqueId});
    for (auto it = meta.begin(); it != meta.end(); ++it)
        addQuery("REPLACE INTO list_meta (unique_id, meta_id, value) VALUES (?,?,?)",
                 {uniqueId, it.key(), sqlValue(it.value())});
}

void ListDataOperation::saveMedia(qint64 uniqueId, const QVariantMap& data, bool replace)
{
    // The delete does not depend on there being new videos: with `replace`, data without a
    // `videos` entry leaves the item with none. Images below follow the same rule.
    if (replace)
        addQuery("DELETE FROM item_videos WHERE unique_id = ?", {uniqueId});
    // The outer keys are ignored; the id stored is the one inside each entry.
    for (const QVariant& value : mapForKey(data, QStringLiteral("videos"))) {
        const QVariantMap video = value.toMap();
        addQuery("REPLACE INTO item_videos (unique_id, video_id, src, type, vid) VALUES (?,?,?,?,?)",
                 {uniqueId, sqlValue(video.value("video_id")), sqlValue(video.value("src")),
                  sqlValue(video.value("type")), sqlValue(video.value("vid"))});
    }
    if (replace)
        addQuery("DELETE FROM item_images WHERE unique_id = ?", {uniqueId});
    for (const QVariant& value : mapForKey(data, QStringLiteral("images"))) {
        const QVariantMap image = value.toMap();
        addQuery("REPLACE INTO item_images (unique_id, image_id, src, caption, credit, width, height) VALUES "
                 "(?,?,?,?,?,?,?)",
                 {uniqueId, sqlValue(image.value("image_id")), sqlValue(image.value("src")),
                  sqlValue(image.value("caption")), sqlValue(image.value("credit")), sqlValue(image.value("width")),
                  sqlValue(image.value("height"))});
    }
}

void ListDataOperation::savePositions(qint64 uniqueId, const QVariantMap& positions, bool replace)
{
    // No positions in the data means no news, so the stored ones are kept even with `replace`.
    if (positions.isEmpty())
        return;
    bool cleared = false;
    for (const char* view : {"2", "1"}) {
        const QVariant entry = positions.value(view);
        if (entry.typeId() != QMetaType::QVariantMap || !entry.toMap().contains("view") || uniqueId < 1)
            continue;
        // The delete covers both views, so it runs once, just before the first usable entry. With
        // entries "2" and "1", view 2 clears and saves and view 1 only saves; a second delete
        // would wipe the view 2 row just written. If neither entry is usable, nothing is deleted.
        if (replace && !cleared) {
            addQuery("DELETE FROM scroll WHERE unique_id = ?", {uniqueId});
            cleared = true;
        }
        savePosition(uniqueId, entry.toMap(), false);
    }
}

// Stores one view's position. With `replace` only the row of that same view is deleted, so saving
// the article position leaves the web position alone.
void ListDataOperation::savePosition(qint64 uniqueId, const QVariantMap& dictionary, bool replace)
{
    if (uniqueId < 1 || dictionary.isEmpty() || !dictionary.contains("view"))
        return;
    const Position position = Position::positionWithDictionary(dictionary);
    if (replace)
        addQuery("DELETE FROM scroll WHERE unique_id = ? AND view = ?", {uniqueId, QString::number(position.view())});
    addQuery("REPLACE INTO scroll (unique_id, view, section, page, node_index, percent, time_updated) VALUES "
             "(?,?,?,?,?,?,?)",
             {QString::number(uniqueId), QString::number(position.view()), QString::number(position.section()),
              QString::number(position.page()), QString::number(position.nodeIndex()),
              QString::number(position.percent()), QString::number(position.timeUpdated())});
}

void ListDataOperation::saveShares(qint64 uniqueId, const QVariantMap& shares)
{
    for (const QVariant& share : shares)
        if (share.typeId() == QMetaType::QVariantMap)
            saveShare(share.toMap(), uniqueId);
}

std::optional<qint64> ListDataOperation::saveShare(const QVariantMap& share, qint64 uniqueId)
{
    // The share id is what identifies the row for later status changes and for the delete below,
    // so a share without one is not stored.
    if (isAbsentOrNull(share.value("share_id")))
        return std::nullopt;
    const QVariant shareId = sqlValue(share.value("share_id"));
    QVariant localFriendId = nullValue();
    const QVariant fromFriendId = share.value("from_friend_id");
    // The row refers to the sender by local friend id, which the cache works out from the server's
    // id; when it knows none, the column stays NULL.
    if (const auto cache = ListFriendsCache::shared()) {
        if (const auto local = cache->localIdForFriendId(*this, fromFriendId))
            localFriendId = *local;
    } else if (longLongValue(fromFriendId) < 0) {
        // For example, -42 stands for the friend with local id 42.
        localFriendId = -longLongValue(fromFriendId); // a friend not yet known to the server: -local id
    }
    // Deleting by share id first means a share received again gives one row, and one that now
    // belongs to another item moves to it.
    addQuery("DELETE FROM shared_items WHERE share_id = ?", {shareId});
    addQuery("INSERT INTO shared_items (share_id, from_local_friend_id, unique_id, time_shared, comment, quote, "
             "status) VALUES (?,?,?,?,?,?,?)",
             {shareId, localFriendId, uniqueId, sqlValue(share.value("time_shared")), sqlValue(share.value("comment")),
              sqlValue(share.value("quote")), sqlValue(share.value("status"))});
    return longLongValue(shareId);
}

void ListDataOperation::resolveItemId(qint64 itemId, qint64 uniqueId)
{
    // 0 means "no id" on either side, so a known item_id is never overwritten with 0 here.
    if (itemId != 0 && uniqueId != 0)
        addQuery("UPDATE items SET item_id = ? WHERE unique_id = ?", {itemId, uniqueId});
}

// Writes the fuller details the server found for a saved page, replaces its media, then has the
// row read back and announced. The statement grows with the data, so each added column and its
// argument must be appended together, with the unique id last.
void ListDataOperation::updateExtendedItem(const QVariantMap& item, qint64 uniqueId)
{
    if (uniqueId < 1)
        return;
    QString sql = QStringLiteral("UPDATE items SET                              resolved_id = ?,                  "
                                 "            excerpt = ?,                              has_image = ?,            "
                                 "                  has_video = ?,                              is_article = ?,   "
                                 "                           word_count =?");
    // The order has to match the placeholders above. These six columns are overwritten even when
    // the item lacks the values; title and URL below are only touched when there is a non-empty
    // text.
    QVariantList arguments{longLongValue(item.value("resolved_id")), stringValue(item.value("excerpt")),
                           intValue(item.value("has_image")), intValue(item.value("has_video")),
                           isAbsentOrNull(item.value("is_article")) ? -1 : intValue(item.value("is_article")),
                           intValue(item.value("word_count"))};
    if (isTextValue(item.value("title")) && !item.value("title").toString().isEmpty()) {
        sql += ",title=?";
        arguments.append(item.value("title").toString());
    }
    if (isTextValue(item.value("resolved_url")) && !item.value("resolved_url").toString().isEmpty()) {
        const QString resolved = item.value("resolved_url").toString();
        sql += ",url=?,domain=?";
        arguments.append(resolved);
        arguments.append(URLWithStringEncode(resolved).host());
    }
    sql += " WHERE unique_id = ?";
    arguments.append(uniqueId);
    addQuery(sql, arguments);
    saveMedia(uniqueId, item, true);

    // Runs after this transaction commits, so the row it reads is the updated one.
    auto read = std::make_shared<GetItemOperation>();
    read->arguments().insert("unique_id", uniqueId);
    read->arguments().insert("returnDictionary", true);
    // The local id is captured by value because the callback runs later and must not depend on
    // this operation still existing.
    read->setCallback([uniqueId](const DataOperationPtr& done) {
        const QVariant row = done->response().value("item");
        // No row, for instance because the item was removed in the meantime, means no
        // notification.
        if (row.typeId() != QMetaType::QVariantMap)
            return;
        NotificationCenter::defaultCenter().post("itemExtendedUpdated", nullptr,
                                                 {{"unique_id", uniqueId}, {"item", row}});
    });
    DataOperationQueue::mainQueue()->addOperation(read);
}

// A share with status 0 is still waiting for an answer; adding it sets 1 and ignoring it sets 2. A
// query that gives no value counts as none pending.
bool ListDataOperation::itemHasPendingShare(qint64 uniqueId)
{
    const auto count =
        getQueryValue("SELECT COUNT(1) FROM shared_items WHERE unique_id = ? AND status = 0", {uniqueId});
    return count && intValue(*count) != 0;
}

// The flag is counted afresh, not simply cleared, because an item can have several shares: with
// two pending and one ignored, the count is 1 and the flag stays 1.
void ListDataOperation::updateHasPendingShare(qint64 uniqueId)
{
    addQuery("UPDATE items SET has_pending_share = ? WHERE unique_id = ?",
             {itemHasPendingShare(uniqueId) ? 1 : 0, uniqueId});
}

// Removes the item outright unless a share of it is still pending. Deleting the row would take the
// shared_items rows with it, so the item is then kept with the new status: 1 for archived, 2 for
// deleted.
void ListDataOperation::attemptToRemoveItem(qint64 uniqueId, int newStatus)
{
    if (uniqueId < 1)
        return;
    if (!itemHasPendingShare(uniqueId))
        removeItem(uniqueId);
    else
        addQuery("UPDATE items SET status = ? WHERE unique_id = ?", {newStatus, uniqueId});
}

void ListDataOperation::removeItem(qint64 uniqueId)
{
    if (uniqueId < 1)
        return;
    // A table name cannot be bound as a statement argument, so it is put into the text; the names
    // come only from this fixed list. A new table keyed by unique_id has to be added here, or its
    // rows outlive the item.
    for (const char* table : {"items", "item_tags", "list_meta", "scroll", "item_images", "item_videos",
                              "shared_items", "assets_items"})
        addQuery(QStringLiteral("DELETE FROM %1 WHERE unique_id = ?").arg(QLatin1String(table)), {uniqueId});
    ListServices::shared()->removeFolderForUniqueId(uniqueId);
}

void ListDataOperation::tagWasAdded(const QString& tag)
{
    if (!tag.isEmpty())
        possibleNewTags_.insert(tag, tag);
}

void ListDataOperation::addSyncAction(const ActionPtr& action, bool syncWhenFinished)
{
    // The queued form of a re-add leaves out the item. This may only happen after addItem has read
    // it, which is why action() queues last.
    if (action->actionId() == Action::Readd)
        action->dictionary().remove("item");
    // The action itself is kept, not its text, so changes made to it before willCommit still reach
    // the queue.
    syncActions_.append(action);
    // Only ever switched on, so a delayed action cannot cancel the send another one asked for.
    if (syncWhenFinished)
        syncWhenFinished_ = true;
}

// Turns the comma-separated `to_emails` into the `to` list. "12,,34" gives two recipients with
// friend_id 12 and 34, the empty piece being skipped. An action without `to_emails` is left
// untouched.
void ListDataOperation::shareDictionaryWithAction(const ActionPtr& action)
{
    QVariantMap& d = action->dictionary();
    if (!d.contains("to_emails"))
        return;
    const auto cache = ListFriendsCache::shared();
    QVariantList recipients;
    for (const QString& rawPiece : stringValue(d.value("to_emails")).split(',')) {
        const QString piece = rawPiece.trimmed();
        if (piece.isEmpty())
            continue;
        qint64 friendId = 0;
        std::shared_ptr<STWFriend> found;
        // A piece without "@" is read as a server friend id; one with "@" is looked up in the
        // cache.
        if (!piece.contains('@')) {
            friendId = longLongValue(piece);
        } else if (cache) {
            found = cache->friendForAutoCompleteEmail(*this, piece);
            if (found)
                friendId = found->friendId().value_or(0);
        }
        // A friend the server knows is sent by id alone; the rest go by email below.
        if (friendId > 0) {
            recipients.append(QVariantMap{{"friend_id", friendId}});
            continue;
        }
        QVariantMap recipient{{"email", piece}};
        // Reuses the local id of a friend already known here; otherwise the cache adds the address
        // and supplies one, so that the recipient can be tied to a local friend before the server
        // has given an id.
        if (found && !found->email().isEmpty() && found->localFriendId())
            recipient.insert("local_friend_id", *found->localFriendId());
        else if (cache && piece.contains('@'))
            recipient.insert("local_friend_id", cache->addAutoCompleteEmail(*this, piece));
        recipients.append(recipient);
    }
    d.remove("to_emails");
    d.insert("to", recipients);
}

qint64 ListDataOperation::nextUniqueId()
{
    // The database is consulted only until the counter is set; later calls just add one in memory.
    if (uniqueIdCounter < 1) {
        const qint64 stored =
            longLongValue(getQueryValue("SELECT value FROM vars WHERE var = ? LIMIT 1", {"unique_id"}).value_or(""));
        // Friends take their local ids from the same counter, so they count too.
        qint64 largest = 0;
        for (const char* sql : {"SELECT unique_id FROM items ORDER BY unique_id DESC LIMIT 1",
                                "SELECT local_friend_id FROM friends ORDER BY local_friend_id DESC LIMIT 1",
                                "SELECT local_friend_id FROM ac_emails ORDER BY local_friend_id DESC LIMIT 1"})
            largest = std::max(largest, longLongValue(getQueryValue(sql).value_or("")));
        // With 500 stored and 620 the largest in use, the stored value is behind, so the counter
        // jumps to 1620 and the next id is 1621. With 700 stored and 620 in use it goes on at 701.
        // An empty database starts at 101.
        if (stored < largest && largest >= 1)
            uniqueIdCounter = largest + 1000;
        else
            uniqueIdCounter = stored < 1 ? 100 : stored;
    }
    ++uniqueIdCounter;
    // Marks this operation as the one that must save the counter. The number in memory stays
    // advanced even if the transaction fails, so ids already handed out are not given again.
    uniqueIdNeedsFlush_ = true;
    return uniqueIdCounter;
}

// Writes the counter only if this operation took an id, and only its last value, however many were
// taken.
void ListDataOperation::flushUniqueId()
{
    if (uniqueIdNeedsFlush_ && uniqueIdCounter >= 1) {
        addQuery("REPLACE INTO vars (var, value) VALUES (?,?)", {"unique_id", QString::number(uniqueIdCounter)});
        uniqueIdNeedsFlush_ = false;
    }
}

void ListDataOperation::resetUniqueIdCounter()
{
    // The next nextUniqueId call reads the stored value and the largest ids again.
    uniqueIdCounter = 0;
}

void ListDataOperation::makeSendCall()
{
    // Keyed: re-arming replaces the pending call, so a burst of actions gives one send.
    performAfter(QStringLiteral("ListDataOperation.send"), 0.5, [] { ListServices::sendQueuedActions(); });
}

// Last writes inside the transaction: a local change and the queue entry that reports it to the
// server are stored together or not at all.
void ListDataOperation::willCommit()
{
    for (const QString& tag : possibleNewTags_)
        addQuery("INSERT OR IGNORE INTO tags (tag) VALUES (?)", {tag});
    for (const ActionPtr& queued : syncActions_) {
        const QString json = queued->JSONString();
        // A null text means the action could not be written as JSON; it is reported and skipped,
        // and the remaining actions are still queued.
        if (json.isNull()) {
            reportError(QStringLiteral("Action %1 cannot be queued: not writable as JSON").arg(queued->name()));
            continue;
        }
        addQuery("INSERT INTO action_queue (action) VALUES (?)", {json});
    }
    flushUniqueId();
}

void ListDataOperation::sendCallback()
{
    // If the transaction did not commit there is nothing to send or show, but the base class still
    // delivers the callback.
    if (committed()) {
        // Needs both a queued action and a request to send, so purely delayed actions wait for a
        // later send.
        if (!syncActions_.isEmpty() && syncWhenFinished_)
            makeSendCall();
        const QVariant typeOfChange = arguments().value("typeOfChange");
        // An operation that names no type of change counts as a list change; one that names
        // another type posts no refresh.
        if (refreshListWhenFinished_ && (isAbsent(typeOfChange) || intValue(typeOfChange) == TypeOfChangeList))
            NotificationCenter::defaultCenter().postOnMain("listNeedsRefresh");
    }
    TransactionDataOperation::sendCallback();
}

// Runs each entry in order as an action of its own. Bad entries are reported and passed over, and
// the result is true even if all were skipped; only an empty list gives false.
bool JSONActionsOperation::operation()
{
    if (actions_.isEmpty())
        return false;
    int index = 0;
    for (const QVariant& entry : actions_) {
        // Counted before the checks, so the number in a message is the entry's place in the list,
        // starting at 1.
        ++index;
        if (entry.typeId() != QMetaType::QVariantMap) {
            reportError(QStringLiteral("Entry %1 of the actions is not an action dictionary; skipped.").arg(index));
            continue;
        }
        const ActionPtr parsed = Action::fromDictionary(entry.toMap());
        if (!parsed) {
            reportError(QStringLiteral("Entry %1 of the actions has no \"action\" name; skipped.").arg(index));
            continue;
        }
        // Set before action() runs, so that an id or URL from the context counts when the action
        // is identified.
        for (auto it = context_.begin(); it != context_.end(); ++it)
            parsed->setObject(it.value(), it.key());
        // The result is not used: a refused action has already been reported and must not hold
        // back those after it.
        action(parsed, true);
    }
    return true;
}

void JSONActionsOperation::sendCallback()
{
    // Has to come before the base call, which reads the flag to decide on the refresh
    // notification; the actions themselves have switched it on.
    setRefreshListWhenFinished(false);
    ListDataOperation::sendCallback();
}
