/*
 * Carries out client actions on one account's database and builds the JSON result for each.
 * apply() passes the action to applyOne(), which chooses a branch by the action's name, and then
 * logs the outcome. Branches about an item look it up through findItem() and stamp it with the
 * caller's revision through touchItem(). Sharing is the path that reaches other accounts:
 * shareTo() either parks a share in the registry or lets deliverShare() write it into the
 * recipient's list under that list's own revision. releaseHeldShares() sends parked shares down
 * the same delivery path later.
 */
#include "ActionApplier.h"

#include "JsonUtil.h"

#include <QDateTime>
#include <QJsonArray>

namespace devserver {

namespace {

// Binds the arguments from position 1 in list order, so the list must match the question marks in
// the SQL one for one.
bool run(SqliteDb& db, const char* sql, std::initializer_list<QVariant> args)
{
    SqliteStatement s = db.prepare(sql);
    int i = 1;
    for (const QVariant& a : args)
        s.bind(i++, a);
    return s.run();
}

} // namespace

// The registry is kept by reference and must outlive this object. Both callbacks may be empty:
// without a page lookup items get no page facts, and without dataFor_ deliverShare() writes
// nothing.
ActionApplier::ActionApplier(Registry& registry, DataForAccount dataFor, PageLookup pages)
    : registry_(registry), dataFor_(std::move(dataFor)), pages_(std::move(pages))
{
}

// The first non-empty value wins, and the action's own members come before those of its nested
// "item". An action with an empty "url" and a filled "item.given_url" therefore yields the latter.
// The result is the raw text; callers normalize it.
QString ActionApplier::urlOf(const QJsonObject& action)
{
    for (const char* key : {"url", "given_url"}) {
        const QString s = json::toText(action.value(key));
        if (!s.isEmpty())
            return s;
    }
    const QJsonObject item = action.value("item").toObject();
    for (const char* key : {"given_url", "url", "resolved_url"}) {
        const QString s = json::toText(item.value(key));
        if (!s.isEmpty())
            return s;
    }
    return {};
}

// Answers an id only if this account holds the item, else 0. The id is tried first, from the
// action and then from its nested item; an id the account does not hold is no failure yet, because
// the URL may still lead to an item.
qint64 ActionApplier::findItem(AccountData& data, const QJsonObject& action)
{
    qint64 id = json::toInt(action.value("item_id"));
    if (id <= 0)
        id = json::toInt(action.value("item").toObject().value("item_id"));
    if (id > 0 && data.hasItem(id))
        return id;
    const QString normalized = normalizeUrl(urlOf(action));
    if (normalized.isEmpty())
        return 0;
    // A plain SELECT keeps the lookup free of side effects: asking about an unknown URL assigns no
    // id.
    SqliteStatement s = registry_.db().prepare("SELECT id FROM urls WHERE url = ?");
    s.bindAll(normalized);
    if (!s.step())
        return 0;
    // Global item ids are the URL's row id shifted by a fixed base, so row 7 is item kItemIdBase +
    // 7. The registry serves all accounts, so a known URL still has to be checked against this
    // account's items.
    id = Registry::kItemIdBase + s.int64(0);
    return data.hasItem(id) ? id : 0;
}

// Only fills a struct; the caller decides whether and where it is inserted. A URL that normalizes
// to nothing leaves itemId at 0, which add(), shareTo() and deliverShare() test for.
NewItem ActionApplier::newItemForUrl(const QString& givenUrl, const QString& title)
{
    NewItem item;
    const QString normalized = normalizeUrl(givenUrl);
    if (normalized.isEmpty())
        return item;
    item.itemId = registry_.itemIdForUrl(normalized);
    item.givenUrl = givenUrl.trimmed();
    item.resolvedUrl = normalized;
    item.givenTitle = title;
    // An empty lookup is treated like a page the server does not hold, as PageFacts starts with
    // found set to false.
    const PageFacts facts = pages_ ? pages_(normalized) : PageFacts();
    if (facts.found) {
        item.resolvedTitle = facts.title;
        item.excerpt = facts.excerpt;
        item.wordCount = facts.wordCount;
        item.isArticle = facts.isArticle;
        item.hasImage = facts.hasImage ? 1 : 0;
        item.hasVideo = facts.hasVideo ? 1 : 0;
        item.images = facts.images; // the list shows the first as the item's thumbnail
    } else {
        // Replaces the struct's default of -1. The resolved title stays empty, so resultItem()
        // falls back to the given one.
        item.isArticle = 0;
    }
    return item;
}

// Reads the item back from the database, so the answer shows what is stored after the change and
// not what the action asked for. "title" is added on top: the resolved title, or the given title
// while there is no resolved one.
QJsonObject ActionApplier::resultItem(AccountData& data, qint64 itemId)
{
    QJsonObject item = data.itemObject(itemId);
    const QString resolvedTitle = item.value("resolved_title").toString();
    item["title"] = resolvedTitle.isEmpty() ? item.value("given_title").toString() : resolvedTitle;
    return item;
}

// The log entry comes last because it holds the result. Refused actions are logged too, with
// false. The revision is the caller's: it must come from beginChange() on the same `data`.
QJsonValue ActionApplier::apply(const Account& account, AccountData& data, const QJsonObject& action, qint64 rev)
{
    const QJsonValue result = applyOne(account, data, action, rev);
    data.logAction(action, result);
    return result;
}

// An item the account already holds is put back into the list and keeps its tags and favorite
// flag, since that branch reads neither from the action. Otherwise a new item is built from the
// URL and inserted; an unusable URL or a failed insert answers false.
QJsonValue ActionApplier::add(AccountData& data, const QJsonObject& action, qint64 rev, bool readd)
{
    const qint64 time = json::toInt(action.value("time"), QDateTime::currentSecsSinceEpoch());
    qint64 id = findItem(data, action);
    if (id > 0) {
        // Status 0 brings the item back whether it was archived (1), deleted (2) or kept only for
        // a share (3). A time of zero or below is replaced by the current time.
        run(data.db(), "UPDATE items SET status = 0, time_added = ? WHERE item_id = ?",
            {time > 0 ? time : QDateTime::currentSecsSinceEpoch(), id});
        // The title only fills a gap: the WHERE clause leaves a given title that is already stored
        // as it is.
        const QString title = json::toText(action.value("title"));
        if (!title.isEmpty())
            run(data.db(), "UPDATE items SET given_title = ? WHERE item_id = ? AND given_title = ''", {title, id});
        data.touchItem(id, rev);
    } else {
        const QJsonObject given = action.value("item").toObject();
        QString title = json::toText(action.value("title"));
        if (title.isEmpty())
            title = json::toText(given.value("title"));
        NewItem item = newItemForUrl(urlOf(action), title);
        if (item.itemId <= 0)
            return false;
        item.timeAdded = time > 0 ? time : QDateTime::currentSecsSinceEpoch();
        item.favorite = json::toInt(given.value("favorite")) ? 1 : 0;
        // The presence of "tags" on the action decides, not its content: an empty list there hides
        // the tags of the nested item.
        item.tags = json::toNameList(action.contains("tags") ? action.value("tags") : given.value("tags"));
        if (!data.insertItem(item, rev))
            return false;
        id = item.itemId;
    }
    Q_UNUSED(readd);
    return resultItem(data, id);
}

// The two flags select the mode: clearFirst replaces the item's tags, remove takes the listed ones
// away, and neither adds them. "tags_clear" is clearFirst with an empty list. The item is touched
// in each mode, so callers need not do it again.
QJsonValue ActionApplier::setTags(AccountData& data, qint64 itemId, const QStringList& tags, bool clearFirst,
                                  bool remove, qint64 rev)
{
    if (clearFirst)
        run(data.db(), "DELETE FROM item_tags WHERE item_id = ?", {itemId});
    for (const QString& tag : tags) {
        if (remove)
            run(data.db(), "DELETE FROM item_tags WHERE item_id = ? AND tag = ?", {itemId, tag});
        else
            run(data.db(), "INSERT OR IGNORE INTO item_tags (item_id, tag) VALUES (?,?)", {itemId, tag});
    }
    data.touchItem(itemId, rev);
    return true;
}

// Settles what is shared, collects the recipients, checks the limits and then handles the
// recipients one by one. The item need not be in the sender's list; a usable URL is enough. The
// answer lists only recipients matched to an account, so one who is unknown or has not confirmed
// the address does not appear in it.
QJsonValue ActionApplier::shareTo(const Account& account, AccountData& data, const QJsonObject& action, qint64 rev)
{
    qint64 id = findItem(data, action);
    NewItem shared;
    if (id > 0) {
        const QJsonObject item = data.itemObject(id);
        // Rebuilding the item from its stored URL takes fresh page facts and leaves the sender's
        // tags and favorite flag out of what the recipient gets.
        shared = newItemForUrl(item.value("given_url").toString(), item.value("given_title").toString());
    } else {
        shared = newItemForUrl(urlOf(action), json::toText(action.value("title")));
        id = shared.itemId;
    }
    if (id <= 0)
        return false;

    // Recipients: the client's rewritten "to" list, or the raw comma-separated "to_emails".
    QList<QJsonObject> recipients;
    for (const QJsonValue& v : action.value("to").toArray()) {
        if (v.isObject())
            recipients << v.toObject();
    }
    for (const QString& piece : json::toText(action.value("to_emails")).split(',', Qt::SkipEmptyParts)) {
        const QString p = piece.trimmed();
        if (p.contains('@'))
            recipients << QJsonObject{{"email", p}};
        else if (p.toLongLong() > 0)
            recipients << QJsonObject{{"friend_id", p}};
    }

    const QString comment = json::toText(action.value("comment"));
    const QString quote = json::toText(action.value("quote"));
    // A product server's limits: a share goes to so many people at most, with a comment and a quote of
    // bounded length. A share beyond them is refused whole.
    if (recipients.size() > Limits::kMaxRecipients || comment.size() > Limits::kMaxCommentLength
        || quote.size() > Limits::kMaxQuoteLength)
        return false;
    // The share's time is the action's (a share queued offline keeps its time), never one in the future.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 actionTime = json::toInt(action.value("time"));
    // With now at 1000, an action time of 900 is kept, while 0 or 1060 becomes 1000.
    const qint64 timeShared = actionTime > 0 && actionTime <= now ? actionTime : now;
    QJsonArray matched;
    for (const QJsonObject& r : recipients) {
        const QString email = json::toText(r.value("email")).trimmed();
        const qint64 friendId = json::toInt(r.value("friend_id"));
        // A friend id takes precedence over the address. The address is still remembered for
        // autocomplete below, with friend id 0 when no account was found.
        Account to = friendId > 0 ? registry_.accountForUserId(friendId) : registry_.accountForEmail(email);
        if (!email.isEmpty())
            data.addAutoCompleteEmail(email, to.isValid() ? to.userId : 0, rev);
        // An address someone added and has not confirmed is not theirs yet: the share waits for the confirmation.
        if (!to.isValid() && !email.isEmpty()) {
            // Nothing is held when nobody claims the address or when the claimant is the sender.
            // In each of these cases the recipient is skipped.
            const Account claimant = registry_.accountForUnconfirmedAlias(email);
            if (claimant.isValid() && claimant.userId != account.userId)
                registry_.holdShare({0, email, claimant.userId, account.userId, shared.givenUrl, shared.givenTitle, comment,
                                     quote, timeShared});
            continue;
        }
        // Drops an unknown friend id that came without an address, and the sender's own account.
        if (!to.isValid() || to.userId == account.userId)
            continue;
        // The friend is recorded and reported before delivery is tried, so a recipient whose share
        // has to be held still counts as matched.
        data.upsertFriend(to, rev);
        QJsonObject f{{"friend_id", QString::number(to.userId)},
                      {"username", to.username},
                      {"name", (to.firstName + ' ' + to.lastName).trimmed()},
                      {"avatar_url", to.avatarUrl}};
        if (!email.isEmpty())
            f["email"] = email;
        if (r.contains("local_friend_id"))
            f["local_friend_id"] = json::toText(r.value("local_friend_id"));
        matched.append(f);

        // An account without any address receives nothing until it has one.
        if (!registry_.hasAddress(to.userId)) {
            // "noemail" takes the place of an address as the key; releaseHeldShares() must be
            // called with the same word to find the share again.
            registry_.holdShare({0, QStringLiteral("noemail"), to.userId, account.userId, shared.givenUrl, shared.givenTitle,
                                 comment, quote, timeShared});
            continue;
        }
        // Delivery reports nothing back, so the sender's result looks the same when the recipient
        // has blocked them.
        deliverShare(account, to, shared, comment, quote, timeShared);
    }
    return QJsonObject{{"to_friends", matched}};
}

void ActionApplier::deliverShare(const Account& from, const Account& to, const NewItem& shared, const QString& comment,
                                 const QString& quote, qint64 timeShared)
{
    // Delivery into the recipient's list: the item (kept for the share when not in their list) and a pending share
    // from the sender, unless the recipient blocked the sender.
    AccountData* theirs = dataFor_ ? dataFor_(to) : nullptr;
    // Without the recipient's data, with an unusable URL or with a blocked sender, the method
    // returns before anything is written.
    const qint64 id = shared.itemId;
    if (!theirs || id <= 0 || theirs->isFriendBlocked(from.userId))
        return;
    // The revision, item, share and friend rows belong to one transaction, so the recipient's list
    // never shows a share without its item. The revision is taken from the recipient's data
    // because each account counts its own.
    SqliteTransaction tx(theirs->db());
    const qint64 theirRev = theirs->beginChange();
    // An item the recipient already has keeps its status and times. A new one gets status 3, which
    // "share_added" later turns into 0, and the time of delivery, not of sharing.
    if (!theirs->hasItem(id)) {
        NewItem copy = shared;
        copy.status = 3;
        copy.timeAdded = QDateTime::currentSecsSinceEpoch();
        theirs->insertItem(copy, theirRev);
    }
    // A share starts with status 0, pending. The recipient's answer sets it to 1 when added, or to
    // 2 when ignored or blocked.
    run(theirs->db(),
        "INSERT INTO shares (share_id, item_id, from_friend_id, comment, quote, time_shared, status) VALUES "
        "(?,?,?,?,?,?,0)",
        {registry_.nextShareId(), id, from.userId, comment, quote, timeShared});
    theirs->upsertFriend(from, theirRev);
    // Needed for an item that was already there: its row would otherwise keep its old revision and
    // the new share would not show up as a change to it.
    theirs->touchItem(id, theirRev);
    tx.commit();
}

// Each item is built anew from the held URL, so page facts learned while the share was waiting are
// included. Shares from senders whose account no longer resolves are passed over and not counted.
int ActionApplier::releaseHeldShares(const Account& to, const QString& email)
{
    int delivered = 0;
    for (const Registry::HeldShare& h : registry_.takeHeldShares(to.userId, email)) {
        const Account from = registry_.accountForUserId(h.fromUserId);
        if (!from.isValid())
            continue;
        deliverShare(from, to, newItemForUrl(h.url, h.title), h.comment, h.quote, h.timeShared);
        ++delivered;
    }
    return delivered;
}

// Actions that do not start from a list item, such as tag-wide and friend actions, have branches
// of their own. The item actions share one lookup, one time and one closing touchItem(). A refusal
// returns false before its branch writes anything.
QJsonValue ActionApplier::applyOne(const Account& account, AccountData& data, const QJsonObject& action, qint64 rev)
{
    const QString name = json::toText(action.value("action"));
    if (name.isEmpty())
        return false;

    if (name == "add" || name == "readd")
        return add(data, action, rev, name == "readd");
    if (name == "shared_to")
        return shareTo(account, data, action, rev);

    if (name == "tag_rename" || name == "tag_delete") {
        const QString oldTag = json::toText(action.value("old_tag"));
        const QString newTag = json::toText(action.value("new_tag")).trimmed();
        // Only a rename needs a new tag. The old tag is compared untrimmed, so it must match the
        // stored text exactly.
        if (oldTag.isEmpty() || (name == "tag_rename" && newTag.isEmpty()))
            return false;
        // The ids are collected first because the loop below changes the very table this SELECT
        // reads.
        std::vector<qint64> affected;
        SqliteStatement s = data.db().prepare("SELECT item_id FROM item_tags WHERE tag = ?");
        s.bindAll(oldTag);
        while (s.step())
            affected.push_back(s.int64(0));
        for (qint64 id : affected) {
            if (name == "tag_rename")
                run(data.db(), "INSERT OR IGNORE INTO item_tags (item_id, tag) VALUES (?,?)", {id, newTag});
            run(data.db(), "DELETE FROM item_tags WHERE item_id = ? AND tag = ?", {id, oldTag});
            data.touchItem(id, rev);
        }
        return true;
    }

    if (name == "friend_blocked" || name == "friend_unblocked") {
        const qint64 friendId = json::toInt(action.value("friend_id"));
        if (friendId <= 0)
            return false;
        data.setFriendBlocked(friendId, name == "friend_blocked", rev);
        return true;
    }

    if (name == "share_added" || name == "share_ignored" || name == "share_blocked") {
        const qint64 shareId = json::toInt(action.value("share_id"));
        SqliteStatement s = data.db().prepare("SELECT item_id, from_friend_id FROM shares WHERE share_id = ?");
        s.bindAll(shareId);
        // Shares are looked up in this account's own database, so an account can only answer
        // shares it received.
        if (shareId <= 0 || !s.step())
            return false;
        const qint64 itemId = s.int64(0);
        const qint64 from = s.int64(1);
        // Accepting puts the item into the list as unread with a fresh time. Ignoring or blocking
        // leaves the item's status alone and only closes the share; blocking also blocks its
        // sender.
        if (name == "share_added") {
            run(data.db(), "UPDATE shares SET status = 1 WHERE share_id = ?", {shareId});
            run(data.db(), "UPDATE items SET status = 0, time_added = ? WHERE item_id = ?",
                {QDateTime::currentSecsSinceEpoch(), itemId});
        } else {
            run(data.db(), "UPDATE shares SET status = 2 WHERE share_id = ?", {shareId});
            if (name == "share_blocked")
                data.setFriendBlocked(from, true, rev);
        }
        data.touchItem(itemId, rev);
        return true;
    }

    static const QStringList itemActions{"archive",    "delete",       "favorite",    "unfavorite",
                                         "tags_add",   "tags_replace", "tags_remove", "tags_clear",
                                         "scrolled",   "add_list_meta"};
    if (itemActions.contains(name)) {
        const qint64 id = findItem(data, action);
        if (id <= 0)
            return false;
        const qint64 time = json::toInt(action.value("time"), QDateTime::currentSecsSinceEpoch());
        // Deleting keeps the row and only marks it with status 2, so the item can still be found
        // and added again. Both actions store their time as time_read.
        if (name == "archive" || name == "delete") {
            run(data.db(), "UPDATE items SET status = ?, time_read = ? WHERE item_id = ?",
                {name == "archive" ? 1 : 2, time, id});
        } else if (name == "favorite" || name == "unfavorite") {
            const bool fav = name == "favorite";
            // Removing the favorite also resets its time to 0.
            run(data.db(), "UPDATE items SET favorite = ?, time_favorited = ? WHERE item_id = ?",
                {fav ? 1 : 0, fav ? time : qint64(0), id});
        } else if (name.startsWith("tags_")) {
            // These return directly because setTags() touches the item itself. "tags_replace" with
            // an empty list leaves the item without tags, just like "tags_clear".
            const QStringList tags = json::toNameList(action.value("tags"));
            if (name == "tags_clear")
                return setTags(data, id, {}, true, false, rev);
            return setTags(data, id, tags, name == "tags_replace", name == "tags_remove", rev);
        } else if (name == "scrolled") {
            // Any view other than 1 or 2 is refused before the position is written, so the item's
            // revision stays as it was.
            const int view = int(json::toInt(action.value("view")));
            if (view != 1 && view != 2)
                return false;
            run(data.db(),
                "REPLACE INTO positions (item_id, view, section, page, node_index, percent, time_updated) VALUES "
                "(?,?,?,?,?,?,?)",
                {id, view, json::toInt(action.value("section")), json::toInt(action.value("page")),
                 json::toInt(action.value("node_index")), json::toInt(action.value("percent")),
                 json::toInt(action.value("time_updated"), time)});
        } else if (name == "add_list_meta") {
            // The member names are meta ids written as text: {"12": "x"} stores "x" under meta id
            // 12.
            const QJsonObject meta = action.value("meta").toObject();
            for (auto it = meta.begin(); it != meta.end(); ++it)
                run(data.db(), "REPLACE INTO meta_values (item_id, meta_id, value) VALUES (?,?,?)",
                    {id, it.key().toLongLong(), json::toText(it.value())});
        }
        data.touchItem(id, rev);
        return true;
    }

    // Publisher messages: a view ("pmv") or a click on the message's link ("pmc") or its save button ("pmp"),
    // kept with the page and the message's attributes.
    if (name == "pmv" || name == "pmc" || name == "pmp") {
        const QString url = json::toText(action.value("url"));
        const QString attributes = json::toText(action.value("stwa"));
        const QString clickUrl = json::toText(action.value("click_url"));
        // The attributes are required for all three events, the click URL only for the two clicks.
        if (attributes.isEmpty() || (name != "pmv" && clickUrl.isEmpty()))
            return false;
        // The event is kept even if its page is not in the list; its item id is then 0.
        data.recordMessageEvent(name, qMax<qint64>(0, findItem(data, action)), url, clickUrl, attributes);
        return true;
    }

    // Events the server only records.
    static const QStringList recorded{
        "opened_article", "opened_web",      "opened_video",    "opened_app",       "closed_app",
        "logged_out",     "pv",              "pv_ab",           "liked",            "unliked",
        "commented",      "comment_deleted", "share_viewed",    "register_push",    "deregister_push",
        "opened_image",   "tweet_replied",   "tweet_retweeted", "tweet_favorited",  "saved_from_clipboard",
        "left_item",      "shared"};
    // Nothing is written here, since apply() logs the action in any case. The result only tells a
    // known event name from an unknown one.
    return recorded.contains(name);
}

} // namespace devserver
