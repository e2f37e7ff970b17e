#include "AccountData.h"

#include "JsonUtil.h"
#include "Registry.h"

#include <QDateTime>
#include <QJsonDocument>

namespace devserver {

namespace {

QString num(qint64 n)
{
    return QString::number(n);
}

} // namespace

bool AccountData::open(const QString& path)
{
    if (!db_.open(path))
        return false;
    const char* schema[] = {
        "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value INTEGER)",
        "CREATE TABLE IF NOT EXISTS items (item_id INTEGER PRIMARY KEY, resolved_id INTEGER, given_url TEXT, "
        "resolved_url TEXT, given_title TEXT, resolved_title TEXT, favorite INTEGER, status INTEGER, time_added "
        "INTEGER, time_updated INTEGER, time_favorited INTEGER, time_read INTEGER, excerpt TEXT, is_article "
        "INTEGER, has_image INTEGER, has_video INTEGER, word_count INTEGER, created_rev INTEGER, updated_rev "
        "INTEGER)",
        "CREATE INDEX IF NOT EXISTS items_updated ON items (updated_rev)",
        "CREATE TABLE IF NOT EXISTS item_tags (item_id INTEGER, tag TEXT, PRIMARY KEY (item_id, tag))",
        "CREATE INDEX IF NOT EXISTS item_tags_tag ON item_tags (tag)",
        "CREATE TABLE IF NOT EXISTS positions (item_id INTEGER, view INTEGER, section INTEGER, page INTEGER, "
        "node_index INTEGER, percent INTEGER, time_updated INTEGER, PRIMARY KEY (item_id, view))",
        "CREATE TABLE IF NOT EXISTS images (item_id INTEGER, image_id INTEGER, src TEXT, width INTEGER, height "
        "INTEGER, caption TEXT, credit TEXT, PRIMARY KEY (item_id, image_id))",
        "CREATE TABLE IF NOT EXISTS videos (item_id INTEGER, video_id INTEGER, src TEXT, type INTEGER, vid TEXT, "
        "PRIMARY KEY (item_id, video_id))",
        "CREATE TABLE IF NOT EXISTS meta_values (item_id INTEGER, meta_id INTEGER, value TEXT, PRIMARY KEY "
        "(item_id, meta_id))",
        "CREATE TABLE IF NOT EXISTS shares (share_id INTEGER PRIMARY KEY, item_id INTEGER, from_friend_id "
        "INTEGER, comment TEXT, quote TEXT, time_shared INTEGER, status INTEGER)",
        "CREATE TABLE IF NOT EXISTS friends (friend_id INTEGER PRIMARY KEY, username TEXT, name TEXT, email TEXT, "
        "avatar_url TEXT, blocked INTEGER DEFAULT 0, updated_rev INTEGER)",
        "CREATE TABLE IF NOT EXISTS ac_emails (email TEXT PRIMARY KEY COLLATE NOCASE, friend_id INTEGER, "
        "updated_rev INTEGER)",
        "CREATE TABLE IF NOT EXISTS action_log (seq INTEGER PRIMARY KEY AUTOINCREMENT, action TEXT, result TEXT, "
        "time_applied INTEGER)",
    };
    for (const char* sql : schema) {
        if (!db_.exec(sql))
            return false;
    }
    if (db_.queryInt("SELECT COUNT(1) FROM meta WHERE key = 'revision'", 0) == 0)
        setMeta("revision", QDateTime::currentSecsSinceEpoch());
    return true;
}

void AccountData::setMeta(const char* key, qint64 value)
{
    SqliteStatement s = db_.prepare("REPLACE INTO meta (key, value) VALUES (?,?)");
    s.bindAll(QString::fromLatin1(key), value);
    s.run();
}

qint64 AccountData::revision() const
{
    return db_.queryInt("SELECT value FROM meta WHERE key = 'revision'", 0);
}

qint64 AccountData::beginChange()
{
    const qint64 rev = revision() + 1;
    setMeta("revision", rev);
    return rev;
}

bool AccountData::hasItem(qint64 itemId) const
{
    return itemStatus(itemId) >= 0;
}

int AccountData::itemStatus(qint64 itemId) const
{
    return int(db_.queryInt("SELECT status FROM items WHERE item_id = ?", -1, itemId));
}

bool AccountData::insertItem(const NewItem& item, qint64 rev)
{
    SqliteStatement s = db_.prepare(
        "INSERT INTO items (item_id, resolved_id, given_url, resolved_url, given_title, resolved_title, favorite, "
        "status, time_added, time_updated, time_favorited, time_read, excerpt, is_article, has_image, has_video, "
        "word_count, created_rev, updated_rev) VALUES (?,?,?,?,?,?,?,?,?,?,0,0,?,?,?,?,?,?,?)");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    s.bindAll(item.itemId, item.itemId, item.givenUrl, item.resolvedUrl, item.givenTitle, item.resolvedTitle,
              item.favorite, item.status, item.timeAdded > 0 ? item.timeAdded : now, now, item.excerpt,
              item.isArticle, item.hasImage, item.hasVideo, item.wordCount, rev, rev);
    if (!s.run())
        return false;
    SqliteStatement tag = db_.prepare("INSERT OR IGNORE INTO item_tags (item_id, tag) VALUES (?,?)");
    for (const QString& t : item.tags) {
        tag.reset();
        tag.bindAll(item.itemId, t);
        tag.run();
    }
    return true;
}

void AccountData::touchItem(qint64 itemId, qint64 rev)
{
    SqliteStatement s = db_.prepare("UPDATE items SET updated_rev = ?, time_updated = ? WHERE item_id = ?");
    s.bindAll(rev, QDateTime::currentSecsSinceEpoch(), itemId);
    s.run();
}

std::vector<qint64> AccountData::listedItems(qint64 rev) const
{
    std::vector<qint64> ids;
    SqliteStatement s = db_.prepare(
        "SELECT item_id FROM items WHERE created_rev <= ? AND (status IN (0, 3) OR item_id IN (SELECT item_id "
        "FROM shares WHERE status = 0)) ORDER BY time_added DESC, item_id DESC");
    s.bindAll(rev);
    while (s.step())
        ids.push_back(s.int64(0));
    return ids;
}

std::vector<qint64> AccountData::changedSince(qint64 rev, bool includeGone) const
{
    std::vector<qint64> ids;
    SqliteStatement s = db_.prepare(
        includeGone ? "SELECT item_id FROM items WHERE updated_rev > ? ORDER BY updated_rev, item_id"
                    : "SELECT item_id FROM items WHERE updated_rev > ? AND (status IN (0, 3) OR item_id IN "
                      "(SELECT item_id FROM shares WHERE status = 0)) ORDER BY updated_rev, item_id");
    s.bindAll(rev);
    while (s.step())
        ids.push_back(s.int64(0));
    return ids;
}

int AccountData::countItems() const
{
    return int(db_.queryInt("SELECT COUNT(1) FROM items", 0));
}

QHash<qint64, QJsonObject> AccountData::itemObjects(const QSet<qint64>& ids) const
{
    QHash<qint64, QJsonObject> items;
    if (ids.isEmpty())
        return items;
    items.reserve(ids.size());
    // Whole-table scans filtered in memory: one pass per table however many items are asked for.
    SqliteStatement s = db_.prepare(
        "SELECT item_id, resolved_id, given_url, resolved_url, given_title, resolved_title, favorite, status, "
        "time_added, time_updated, time_favorited, time_read, excerpt, is_article, has_image, has_video, "
        "word_count FROM items");
    while (s.step()) {
        const qint64 id = s.int64(0);
        if (!ids.contains(id))
            continue;
        QJsonObject o;
        o["item_id"] = num(id);
        o["resolved_id"] = num(s.int64(1));
        o["given_url"] = s.text(2);
        o["resolved_url"] = s.text(3);
        o["given_title"] = s.text(4);
        o["resolved_title"] = s.text(5);
        o["favorite"] = num(s.int64(6));
        o["status"] = num(s.int64(7));
        o["time_added"] = num(s.int64(8));
        o["time_updated"] = num(s.int64(9));
        o["time_favorited"] = num(s.int64(10));
        o["time_read"] = num(s.int64(11));
        o["excerpt"] = s.text(12);
        o["is_article"] = num(s.int64(13));
        o["has_image"] = num(s.int64(14));
        o["has_video"] = num(s.int64(15));
        o["word_count"] = num(s.int64(16));
        o["has_pending_share"] = QStringLiteral("0");
        items.insert(id, o);
    }

    QHash<qint64, QJsonObject> tags, positions, images, videos, meta, shares;
    SqliteStatement t = db_.prepare("SELECT item_id, tag FROM item_tags ORDER BY tag");
    while (t.step()) {
        const qint64 id = t.int64(0);
        if (items.contains(id))
            tags[id][t.text(1)] = QJsonObject{{"item_id", num(id)}, {"tag", t.text(1)}};
    }
    SqliteStatement p = db_.prepare(
        "SELECT item_id, view, section, page, node_index, percent, time_updated FROM positions");
    while (p.step()) {
        const qint64 id = p.int64(0);
        if (items.contains(id))
            positions[id][num(p.int64(1))] = QJsonObject{{"view", num(p.int64(1))},         {"section", num(p.int64(2))},
                                                         {"page", num(p.int64(3))},         {"node_index", num(p.int64(4))},
                                                         {"percent", num(p.int64(5))},      {"time_updated", num(p.int64(6))}};
    }
    SqliteStatement im = db_.prepare("SELECT item_id, image_id, src, width, height, caption, credit FROM images");
    while (im.step()) {
        const qint64 id = im.int64(0);
        if (items.contains(id))
            images[id][num(im.int64(1))] = QJsonObject{{"item_id", num(id)},           {"image_id", num(im.int64(1))},
                                                       {"src", im.text(2)},            {"width", num(im.int64(3))},
                                                       {"height", num(im.int64(4))},   {"caption", im.text(5)},
                                                       {"credit", im.text(6)}};
    }
    SqliteStatement v = db_.prepare("SELECT item_id, video_id, src, type, vid FROM videos");
    while (v.step()) {
        const qint64 id = v.int64(0);
        if (items.contains(id))
            videos[id][num(v.int64(1))] = QJsonObject{{"item_id", num(id)},     {"video_id", num(v.int64(1))},
                                                      {"src", v.text(2)},      {"type", num(v.int64(3))},
                                                      {"vid", v.text(4)}};
    }
    SqliteStatement m = db_.prepare("SELECT item_id, meta_id, value FROM meta_values");
    while (m.step()) {
        const qint64 id = m.int64(0);
        if (items.contains(id))
            meta[id][num(m.int64(1))] = m.text(2);
    }
    SqliteStatement sh = db_.prepare(
        "SELECT s.share_id, s.item_id, s.from_friend_id, s.comment, s.quote, s.time_shared, s.status, f.name, "
        "f.username, f.email, f.avatar_url FROM shares s LEFT OUTER JOIN friends f ON (f.friend_id = "
        "s.from_friend_id)");
    while (sh.step()) {
        const qint64 id = sh.int64(1);
        if (!items.contains(id))
            continue;
        QJsonObject share{{"share_id", num(sh.int64(0))},      {"item_id", num(id)},
                          {"from_friend_id", num(sh.int64(2))}, {"comment", sh.text(3)},
                          {"quote", sh.text(4)},                {"time_shared", num(sh.int64(5))},
                          {"status", num(sh.int64(6))},         {"from_friend_name", sh.text(7)},
                          {"from_friend_username", sh.text(8)}, {"avatar_url", sh.text(10)}};
        if (!sh.text(9).isEmpty())
            share["from_friend_email"] = sh.text(9);
        shares[id][num(sh.int64(0))] = share;
        if (sh.int64(6) == 0)
            items[id]["has_pending_share"] = QStringLiteral("1");
    }
    for (auto it = items.begin(); it != items.end(); ++it) {
        const qint64 id = it.key();
        if (tags.contains(id))
            it.value()["tags"] = tags.value(id);
        if (positions.contains(id))
            it.value()["positions"] = positions.value(id);
        if (images.contains(id))
            it.value()["images"] = images.value(id);
        if (videos.contains(id))
            it.value()["videos"] = videos.value(id);
        if (meta.contains(id))
            it.value()["meta"] = meta.value(id);
        if (shares.contains(id))
            it.value()["shares"] = shares.value(id);
    }
    return items;
}

QJsonObject AccountData::itemObject(qint64 itemId) const
{
    return itemObjects(QSet<qint64>{itemId}).value(itemId);
}

QByteArray AccountData::listJson(const std::vector<qint64>& ids) const
{
    QSet<qint64> set;
    set.reserve(qsizetype(ids.size()));
    for (qint64 id : ids)
        set.insert(id);
    const QHash<qint64, QJsonObject> items = itemObjects(set);
    QByteArray out;
    out.reserve(qsizetype(ids.size()) * 600 + 2);
    out += '{';
    bool first = true;
    for (qint64 id : ids) {
        auto it = items.constFind(id);
        if (it == items.constEnd())
            continue;
        if (!first)
            out += ',';
        first = false;
        out += '"' + QByteArray::number(id) + "\":" + json::compact(it.value());
    }
    out += '}';
    return out;
}

QStringList AccountData::tags() const
{
    QStringList names;
    SqliteStatement s = db_.prepare("SELECT DISTINCT tag FROM item_tags ORDER BY tag");
    while (s.step())
        names << s.text(0);
    return names;
}

void AccountData::upsertFriend(const Account& friendAccount, qint64 rev)
{
    const QString name = (friendAccount.firstName + ' ' + friendAccount.lastName).trimmed();
    SqliteStatement s = db_.prepare(
        "INSERT INTO friends (friend_id, username, name, email, avatar_url, blocked, updated_rev) VALUES "
        "(?,?,?,?,?,0,?) ON CONFLICT (friend_id) DO UPDATE SET username = excluded.username, name = "
        "excluded.name, email = excluded.email, avatar_url = excluded.avatar_url, updated_rev = "
        "excluded.updated_rev");
    s.bindAll(friendAccount.userId, friendAccount.username, name, friendAccount.email, friendAccount.avatarUrl, rev);
    s.run();
}

void AccountData::addAutoCompleteEmail(const QString& email, qint64 friendId, qint64 rev)
{
    SqliteStatement s = db_.prepare("REPLACE INTO ac_emails (email, friend_id, updated_rev) VALUES (?,?,?)");
    s.bindAll(email.trimmed(), friendId, rev);
    s.run();
}

QJsonObject AccountData::friendsJson(qint64 sinceRev) const
{
    QJsonObject friends;
    SqliteStatement s = db_.prepare(
        "SELECT friend_id, username, name, email, avatar_url FROM friends WHERE updated_rev > ? AND blocked = 0");
    s.bindAll(sinceRev);
    while (s.step()) {
        QJsonObject f{{"friend_id", num(s.int64(0))},
                      {"username", s.text(1)},
                      {"name", s.text(2)},
                      {"avatar_url", s.text(4)}};
        if (!s.text(3).isEmpty())
            f["email"] = s.text(3);
        friends[num(s.int64(0))] = f;
    }
    return friends;
}

QJsonArray AccountData::autoCompleteEmailsJson(qint64 sinceRev) const
{
    QJsonArray emails;
    SqliteStatement s = db_.prepare("SELECT email, friend_id FROM ac_emails WHERE updated_rev > ? ORDER BY email");
    s.bindAll(sinceRev);
    while (s.step())
        emails.append(QJsonObject{{"email", s.text(0)}, {"friend_id", num(s.int64(1))}});
    return emails;
}

bool AccountData::isFriendBlocked(qint64 friendId) const
{
    return db_.queryInt("SELECT blocked FROM friends WHERE friend_id = ?", 0, friendId) != 0;
}

void AccountData::setFriendBlocked(qint64 friendId, bool blocked, qint64 rev)
{
    SqliteStatement s = db_.prepare(
        "INSERT INTO friends (friend_id, username, name, email, avatar_url, blocked, updated_rev) VALUES "
        "(?,'','','','',?,?) ON CONFLICT (friend_id) DO UPDATE SET blocked = excluded.blocked, updated_rev = "
        "excluded.updated_rev");
    s.bindAll(friendId, blocked ? 1 : 0, rev);
    s.run();
}

void AccountData::logAction(const QJsonObject& action, const QJsonValue& result)
{
    SqliteStatement s = db_.prepare("INSERT INTO action_log (action, result, time_applied) VALUES (?,?,?)");
    const QByteArray resultText = result.isObject() ? json::compact(result.toObject())
                                                    : (result.toBool() ? QByteArray("true") : QByteArray("false"));
    s.bindAll(QString::fromUtf8(json::compact(action)), QString::fromUtf8(resultText),
              QDateTime::currentSecsSinceEpoch());
    s.run();
}

QList<QJsonObject> AccountData::loggedActions() const
{
    QList<QJsonObject> actions;
    SqliteStatement s = db_.prepare("SELECT action FROM action_log ORDER BY seq");
    while (s.step())
        actions << QJsonDocument::fromJson(s.text(0).toUtf8()).object();
    return actions;
}

int AccountData::seedItems(const std::vector<NewItem>& items)
{
    SqliteTransaction tx(db_);
    const qint64 rev = beginChange();
    int added = 0;
    for (const NewItem& item : items) {
        if (!hasItem(item.itemId) && insertItem(item, rev))
            ++added;
    }
    tx.commit();
    return added;
}

} // namespace devserver
