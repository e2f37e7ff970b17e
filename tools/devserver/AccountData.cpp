/*
 * Keeps one account's reading list in a SQLite database and turns its rows into the JSON the
 * development server sends. Changes are tracked by a revision counter in the meta table:
 * beginChange raises it, the new number is passed to the writing methods, and readers such as
 * changedSince compare it with the revision stored on each row. The list queries return only item
 * ids; itemRows then loads the details for a set of ids, and itemJson or appendItemJson renders
 * them. The database has to be opened first, since the other methods prepare statements on the
 * tables made there.
 */
#include "AccountData.h"

#include "JsonUtil.h"
#include "Registry.h"

#include <QDateTime>
#include <QJsonDocument>

namespace devserver {

namespace {

// Numbers go out as JSON strings, so 42 becomes "42"; the JSON builders below pass their integers
// through here.
QString num(qint64 n)
{
    return QString::number(n);
}

} // namespace

// Opens the database and creates whatever tables and indexes are not there yet, so it works on a
// new file and on an existing one. Stops at the first statement that fails and returns false,
// leaving the earlier ones applied.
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
        "CREATE INDEX IF NOT EXISTS shares_item ON shares (item_id)",
        "CREATE TABLE IF NOT EXISTS friends (friend_id INTEGER PRIMARY KEY, username TEXT, name TEXT, email TEXT, "
        "avatar_url TEXT, blocked INTEGER DEFAULT 0, updated_rev INTEGER)",
        "CREATE TABLE IF NOT EXISTS ac_emails (email TEXT PRIMARY KEY COLLATE NOCASE, friend_id INTEGER, "
        "updated_rev INTEGER)",
        "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)",
        "CREATE TABLE IF NOT EXISTS message_events (seq INTEGER PRIMARY KEY AUTOINCREMENT, action TEXT, item_id "
        "INTEGER, url TEXT, click_url TEXT, stwa TEXT, time_recorded INTEGER)",
        "CREATE TABLE IF NOT EXISTS action_log (seq INTEGER PRIMARY KEY AUTOINCREMENT, action TEXT, result TEXT, "
        "time_applied INTEGER)",
    };
    for (const char* sql : schema) {
        if (!db_.exec(sql))
            return false;
    }
    // The counter is seeded only when its row is absent. Writing it at each opening would replace
    // the stored count with the clock and break its order relative to revisions already stamped on
    // rows. A new database starts from the current epoch seconds, not from zero.
    if (db_.queryInt("SELECT COUNT(1) FROM meta WHERE key = 'revision'", 0) == 0)
        setMeta("revision", QDateTime::currentSecsSinceEpoch());
    return true;
}

// The key column is the primary key, so REPLACE overwrites the earlier value and a key has one row
// at most.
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

// Raises the counter by one, stores it and returns the new number for the caller to stamp on the
// rows it writes. For example, with the counter at 1000 this returns 1001, and a later
// changedSince(1000) finds the rows stamped 1001. Reading and storing are separate statements, so
// a caller that needs them to stand or fall with its rows wraps all of it in a transaction, as
// seedItems does.
qint64 AccountData::beginChange()
{
    const qint64 rev = revision() + 1;
    setMeta("revision", rev);
    return rev;
}

// An item counts as present whatever its stored status, also when the lists leave it out, because
// -1 is the answer for a missing row.
bool AccountData::hasItem(qint64 itemId) const
{
    return itemStatus(itemId) >= 0;
}

// Returns -1 when there is no such item; hasItem depends on that value lying below the stored
// statuses.
int AccountData::itemStatus(qint64 itemId) const
{
    return int(db_.queryInt("SELECT status FROM items WHERE item_id = ?", -1, itemId));
}

// Writes the item row first, then its tags and images. The insert is a plain one, so an item id
// that already exists fails on the primary key and returns false before any tag or image is
// touched.
bool AccountData::insertItem(const NewItem& item, qint64 rev)
{
    SqliteStatement s = db_.prepare(
        "INSERT INTO items (item_id, resolved_id, given_url, resolved_url, given_title, resolved_title, favorite, "
        "status, time_added, time_updated, time_favorited, time_read, excerpt, is_article, has_image, has_video, "
        "word_count, created_rev, updated_rev) VALUES (?,?,?,?,?,?,?,?,?,?,0,0,?,?,?,?,?,?,?)");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The values must follow the order of the placeholders. The item id is bound twice because
    // resolved_id starts out equal to item_id, and the revision twice because a new row was
    // created and last updated in the same change. A timeAdded of zero or less means the current
    // time; time_favorited and time_read are the literal zeros in the SQL.
    s.bindAll(item.itemId, item.itemId, item.givenUrl, item.resolvedUrl, item.givenTitle, item.resolvedTitle,
              item.favorite, item.status, item.timeAdded > 0 ? item.timeAdded : now, now, item.excerpt,
              item.isArticle, item.hasImage, item.hasVideo, item.wordCount, rev, rev);
    if (!s.run())
        return false;
    // One prepared statement serves the whole loop. OR IGNORE drops a tag that is repeated in the
    // item's list, which would otherwise hit the (item_id, tag) key.
    SqliteStatement tag = db_.prepare("INSERT OR IGNORE INTO item_tags (item_id, tag) VALUES (?,?)");
    for (const QString& t : item.tags) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset has to come before bindAll.
        tag.reset();
        tag.bindAll(item.itemId, t);
        tag.run();
    }
    SqliteStatement image = db_.prepare("INSERT INTO images (item_id, image_id, src, width, height) VALUES (?,?,?,?,?)");
    for (auto it = item.images.begin(); it != item.images.end(); ++it) {
        // The object's key is the image id as text, so "3" is stored as image_id 3. A width or
        // height that is not a JSON number is stored as 0, and caption and credit stay NULL.
        const QJsonObject o = it.value().toObject();
        image.reset();
        image.bindAll(item.itemId, it.key().toLongLong(), o.value("src").toString(), o.value("width").toInteger(),
                      o.value("height").toInteger());
        image.run();
    }
    return true;
}

// Marks an item as changed in the given revision, so that changedSince reports it. An id without a
// row updates nothing.
void AccountData::touchItem(qint64 itemId, qint64 rev)
{
    SqliteStatement s = db_.prepare("UPDATE items SET updated_rev = ?, time_updated = ? WHERE item_id = ?");
    s.bindAll(rev, QDateTime::currentSecsSinceEpoch(), itemId);
    s.run();
}

// Ids for the main list, newest first: items with status 0 or 3, plus items of other statuses that
// still have a share with status 0. Items created after rev are left out, so rev 1001 admits
// created_rev 1001 but not 1002; status and shares are read as they are now. The item id breaks
// ties between items added in the same second, which keeps the order stable.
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

// Ids of items updated after rev, the oldest change first. The comparison is strict, so a caller
// passes the last revision it has already seen. With includeGone the status test is dropped, and
// items that have left the main list are reported too; without it the same test as in listedItems
// applies.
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

// Builds the query piece by piece from the filter. Placeholders are positional, so each piece that
// adds a "?" must append its value to args at the same point. Favorite 1, tag "x" and search "a"
// give the arguments 1, "x", "a", "a", "a", limit, offset. Filter text goes in as bound values and
// is never pasted into the SQL.
std::vector<qint64> AccountData::filteredItems(const ListFilter& f) const
{
    QString sql = QStringLiteral("SELECT item_id FROM items WHERE ");
    QVariantList args;
    if (f.state == "archive")
        sql += "status = 1";
    else if (f.state == "all")
        sql += "status IN (0, 1, 3)";
    else
        sql += "(status IN (0, 3) OR item_id IN (SELECT item_id FROM shares WHERE status = 0))";
    // Values other than 0 and 1 mean no favorite filter.
    if (f.favorite == 0 || f.favorite == 1) {
        sql += " AND favorite = ?";
        args << f.favorite;
    }
    // This reserved name selects items without any tag, so it is tested before the ordinary tag
    // lookup.
    if (f.tag == "_untagged_") {
        sql += " AND item_id NOT IN (SELECT item_id FROM item_tags)";
    } else if (!f.tag.isEmpty()) {
        sql += " AND item_id IN (SELECT item_id FROM item_tags WHERE tag = ?)";
        args << f.tag;
    }
    // Each word adds its own AND group, so all the words must occur, though each may be found in a
    // different column. Repeated spaces yield no empty words. SQLite's built-in lower() folds
    // ASCII letters only, so other letters have to match in case.
    for (const QString& word : f.search.split(' ', Qt::SkipEmptyParts)) {
        // instr() on lower-cased text: the word is matched literally, with no LIKE wildcards to escape.
        sql += " AND (instr(lower(resolved_title), lower(?)) > 0 OR instr(lower(given_title), lower(?)) > 0 OR "
               "instr(lower(given_url), lower(?)) > 0)";
        args << word << word << word;
    }
    if (f.since > 0) {
        sql += " AND updated_rev > ?";
        args << f.since;
    }
    if (f.sort == "oldest")
        sql += " ORDER BY time_added ASC, item_id ASC";
    else if (f.sort == "title")
        sql += " ORDER BY lower(CASE WHEN resolved_title != '' THEN resolved_title ELSE given_title END), item_id";
    else if (f.sort == "site")
        sql += " ORDER BY lower(substr(resolved_url, instr(resolved_url, '//') + 2)), item_id";
    else
        sql += " ORDER BY time_added DESC, item_id DESC";
    sql += " LIMIT ? OFFSET ?";
    // SQLite takes a negative LIMIT as no limit, and it accepts OFFSET only after a LIMIT, so -1
    // is bound when no count is given. Negative offsets become 0.
    args << (f.count > 0 ? f.count : qint64(-1)) << qMax<qint64>(0, f.offset);

    SqliteStatement s = db_.prepare(sql.toUtf8().constData());
    // SQLite numbers its parameters from 1.
    int i = 1;
    for (const QVariant& a : args)
        s.bind(i++, a);
    std::vector<qint64> ids;
    while (s.step())
        ids.push_back(s.int64(0));
    return ids;
}

// Counts the stored rows of any status, so the result can be larger than the main list.
int AccountData::countItems() const
{
    return int(db_.queryInt("SELECT COUNT(1) FROM items", 0));
}

namespace {

// One item as the server sends it: its own columns, and its rows in the other tables as JSON objects (each
// left empty when the item has none there).
struct ItemRow {
    qint64 resolvedId = 0;
    QString givenUrl;
    QString resolvedUrl;
    QString givenTitle;
    QString resolvedTitle;
    QString excerpt;
    qint64 favorite = 0;
    qint64 status = 0;
    qint64 timeAdded = 0;
    qint64 timeUpdated = 0;
    qint64 timeFavorited = 0;
    qint64 timeRead = 0;
    qint64 isArticle = 0;
    qint64 hasImage = 0;
    qint64 hasVideo = 0;
    qint64 wordCount = 0;
    // Set when one of the item's shares has status 0, the same condition that keeps an item in the
    // list queries whatever its own status.
    bool pendingShare = false;
    QJsonObject tags;
    QJsonObject positions;
    QJsonObject images;
    QJsonObject videos;
    QJsonObject meta;
    QJsonObject shares;
};

// The ids as a JSON array, for "IN (SELECT value FROM json_each(?))": each table is then read through its
// item-id key, so a chunk of the list costs its own rows rather than a pass over every table.
QString idArray(const QSet<qint64>& ids)
{
    QByteArray text;
    // Twelve bytes per id is only an estimate for digits and comma; longer ids make the array
    // grow.
    text.reserve(ids.size() * 12 + 2);
    text += '[';
    for (qint64 id : ids) {
        // The text holds just the bracket before the first id, so no comma is written there. The
        // ids 5 and 9 give [5,9] or [9,5], as a QSet has no fixed order.
        if (text.size() > 1)
            text += ',';
        text += QByteArray::number(id);
    }
    text += ']';
    return QString::fromLatin1(text);
}

// Loads everything the JSON needs for a set of ids, with one query per table instead of one per
// item. The items table is read first and decides which ids are in the result; the other tables
// only fill in rows that exist by then. Unknown ids are simply absent, and when none is found the
// remaining queries are skipped.
QHash<qint64, ItemRow> itemRows(const SqliteDb& db, const QSet<qint64>& ids)
{
    QHash<qint64, ItemRow> items;
    if (ids.isEmpty())
        return items;
    items.reserve(ids.size());
    const QString wanted = idArray(ids);
    SqliteStatement s = db.prepare(
        "SELECT item_id, resolved_id, given_url, resolved_url, given_title, resolved_title, favorite, status, "
        "time_added, time_updated, time_favorited, time_read, excerpt, is_article, has_image, has_video, "
        "word_count FROM items WHERE item_id IN (SELECT value FROM json_each(?))");
    s.bindAll(wanted);
    while (s.step()) {
        // Indexing the hash inserts an empty row for the id and returns a reference to fill in
        // place. The column numbers below follow the order of the SELECT, so both must change
        // together.
        ItemRow& o = items[s.int64(0)];
        o.resolvedId = s.int64(1);
        o.givenUrl = s.text(2);
        o.resolvedUrl = s.text(3);
        o.givenTitle = s.text(4);
        o.resolvedTitle = s.text(5);
        o.favorite = s.int64(6);
        o.status = s.int64(7);
        o.timeAdded = s.int64(8);
        o.timeUpdated = s.int64(9);
        o.timeFavorited = s.int64(10);
        o.timeRead = s.int64(11);
        o.excerpt = s.text(12);
        o.isArticle = s.int64(13);
        o.hasImage = s.int64(14);
        o.hasVideo = s.int64(15);
        o.wordCount = s.int64(16);
    }
    if (items.isEmpty())
        return items;

    // Rows of the other tables count only for items that exist.
    const auto rowFor = [&items](qint64 id) -> ItemRow* {
        // Uses find rather than indexing, which would insert an empty item for an unknown id. As
        // nothing is inserted from here on, the returned pointer stays valid while a row is being
        // filled.
        auto it = items.find(id);
        return it == items.end() ? nullptr : &it.value();
    };
    SqliteStatement t =
        db.prepare("SELECT item_id, tag FROM item_tags WHERE item_id IN (SELECT value FROM json_each(?))");
    t.bindAll(wanted);
    // Tags are keyed by their own text; positions, images, videos, meta values and shares below
    // are keyed by their number as text.
    while (t.step()) {
        if (ItemRow* row = rowFor(t.int64(0)))
            row->tags[t.text(1)] = QJsonObject{{"item_id", num(t.int64(0))}, {"tag", t.text(1)}};
    }
    SqliteStatement p = db.prepare(
        "SELECT item_id, view, section, page, node_index, percent, time_updated FROM positions WHERE item_id IN "
        "(SELECT value FROM json_each(?))");
    p.bindAll(wanted);
    while (p.step()) {
        if (ItemRow* row = rowFor(p.int64(0)))
            row->positions[num(p.int64(1))] =
                QJsonObject{{"view", num(p.int64(1))},       {"section", num(p.int64(2))},
                            {"page", num(p.int64(3))},       {"node_index", num(p.int64(4))},
                            {"percent", num(p.int64(5))},    {"time_updated", num(p.int64(6))}};
    }
    SqliteStatement im = db.prepare(
        "SELECT item_id, image_id, src, width, height, caption, credit FROM images WHERE item_id IN (SELECT value "
        "FROM json_each(?))");
    im.bindAll(wanted);
    while (im.step()) {
        const qint64 id = im.int64(0);
        if (ItemRow* row = rowFor(id))
            row->images[num(im.int64(1))] =
                QJsonObject{{"item_id", num(id)},         {"image_id", num(im.int64(1))},
                            {"src", im.text(2)},          {"width", num(im.int64(3))},
                            {"height", num(im.int64(4))}, {"caption", im.text(5)},
                            {"credit", im.text(6)}};
    }
    SqliteStatement v = db.prepare(
        "SELECT item_id, video_id, src, type, vid FROM videos WHERE item_id IN (SELECT value FROM json_each(?))");
    v.bindAll(wanted);
    while (v.step()) {
        const qint64 id = v.int64(0);
        if (ItemRow* row = rowFor(id))
            row->videos[num(v.int64(1))] = QJsonObject{{"item_id", num(id)},  {"video_id", num(v.int64(1))},
                                                       {"src", v.text(2)},   {"type", num(v.int64(3))},
                                                       {"vid", v.text(4)}};
    }
    SqliteStatement m = db.prepare(
        "SELECT item_id, meta_id, value FROM meta_values WHERE item_id IN (SELECT value FROM json_each(?))");
    m.bindAll(wanted);
    // Unlike the other nested tables, the value here is a plain string and not an object.
    while (m.step()) {
        if (ItemRow* row = rowFor(m.int64(0)))
            row->meta[num(m.int64(1))] = m.text(2);
    }
    // The outer join keeps a share whose sender has no row in friends; its friend columns are NULL
    // then, where an inner join would lose the share and its pending mark.
    SqliteStatement sh = db.prepare(
        "SELECT s.share_id, s.item_id, s.from_friend_id, s.comment, s.quote, s.time_shared, s.status, f.name, "
        "f.username, f.email, f.avatar_url FROM shares s LEFT OUTER JOIN friends f ON (f.friend_id = "
        "s.from_friend_id) WHERE s.item_id IN (SELECT value FROM json_each(?))");
    sh.bindAll(wanted);
    while (sh.step()) {
        const qint64 id = sh.int64(1);
        ItemRow* row = rowFor(id);
        if (!row)
            continue;
        QJsonObject share{{"share_id", num(sh.int64(0))},      {"item_id", num(id)},
                          {"from_friend_id", num(sh.int64(2))}, {"comment", sh.text(3)},
                          {"quote", sh.text(4)},                {"time_shared", num(sh.int64(5))},
                          {"status", num(sh.int64(6))},         {"from_friend_name", sh.text(7)},
                          {"from_friend_username", sh.text(8)}, {"avatar_url", sh.text(10)}};
        // The email key is left out when there is no address, whereas the other friend fields are
        // written even when empty.
        if (!sh.text(9).isEmpty())
            share["from_friend_email"] = sh.text(9);
        row->shares[num(sh.int64(0))] = share;
        if (sh.int64(6) == 0)
            row->pendingShare = true;
    }
    return items;
}

// Builds the item as a QJsonObject, with nested objects present only when they have entries.
// appendItemJson writes the same content as text, so a field added or renamed here must be changed
// there as well.
QJsonObject itemJson(qint64 id, const ItemRow& row)
{
    QJsonObject o;
    o["item_id"] = num(id);
    o["resolved_id"] = num(row.resolvedId);
    o["given_url"] = row.givenUrl;
    o["resolved_url"] = row.resolvedUrl;
    o["given_title"] = row.givenTitle;
    o["resolved_title"] = row.resolvedTitle;
    o["favorite"] = num(row.favorite);
    o["status"] = num(row.status);
    o["time_added"] = num(row.timeAdded);
    o["time_updated"] = num(row.timeUpdated);
    o["time_favorited"] = num(row.timeFavorited);
    o["time_read"] = num(row.timeRead);
    o["excerpt"] = row.excerpt;
    o["is_article"] = num(row.isArticle);
    o["has_image"] = num(row.hasImage);
    o["has_video"] = num(row.hasVideo);
    o["word_count"] = num(row.wordCount);
    o["has_pending_share"] = row.pendingShare ? QStringLiteral("1") : QStringLiteral("0");
    if (!row.tags.isEmpty())
        o["tags"] = row.tags;
    if (!row.positions.isEmpty())
        o["positions"] = row.positions;
    if (!row.images.isEmpty())
        o["images"] = row.images;
    if (!row.videos.isEmpty())
        o["videos"] = row.videos;
    if (!row.meta.isEmpty())
        o["meta"] = row.meta;
    if (!row.shares.isEmpty())
        o["shares"] = row.shares;
    return o;
}

// A JSON string as Qt's compact writer gives it: '"', '\\' and controls escaped (\b \f \n \r \t, others
// \u00xx), the rest as UTF-8, and a surrogate without its pair as \uxxxx.
void appendJsonString(QByteArray& out, const QString& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const auto escapeUnit = [&out](char16_t u) {
        const char digits[6] = {'\\', 'u', hex[(u >> 12) & 0xf], hex[(u >> 8) & 0xf], hex[(u >> 4) & 0xf],
                                hex[u & 0xf]};
        out.append(digits, 6);
    };
    out += '"';
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* const end = p + text.size();
    while (p != end) {
        // A run of plain ASCII goes in at once.
        const char16_t* run = p;
        while (p != end && *p >= 0x20 && *p < 0x80 && *p != u'"' && *p != u'\\')
            ++p;
        if (p != run) {
            const qsizetype start = out.size();
            out.resize(start + (p - run));
            // The pointer is taken after the resize, because growing the array may move its
            // buffer. Each unit of the run is below 0x80 and therefore fits one byte.
            char* dst = out.data() + start;
            for (const char16_t* c = run; c != p; ++c)
                *dst++ = char(*c);
        }
        if (p == end)
            break;
        // The unit is consumed here, so from now on p points at the one after it; the surrogate
        // test below relies on that.
        const char16_t u = *p++;
        if (u < 0x80) {
            switch (u) {
            case u'"': out += "\\\""; break;
            case u'\\': out += "\\\\"; break;
            case u'\b': out += "\\b"; break;
            case u'\f': out += "\\f"; break;
            case u'\n': out += "\\n"; break;
            case u'\r': out += "\\r"; break;
            case u'\t': out += "\\t"; break;
            default: escapeUnit(u); break;
            }
        } else if (u < 0x800) {
            // Two bytes: U+00E9 becomes C3 A9.
            out += char(0xc0 | (u >> 6));
            out += char(0x80 | (u & 0x3f));
        } else if (!QChar::isSurrogate(u)) {
            // Three bytes: U+20AC becomes E2 82 AC.
            out += char(0xe0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3f));
            out += char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
            // The low half of the pair is consumed too, so that the loop does not meet it again as
            // a lone surrogate. D83D DE00 combine to U+1F600, which is written as F0 9F 98 80.
            const char32_t c = QChar::surrogateToUcs4(u, *p++);
            out += char(0xf0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3f));
            out += char(0x80 | ((c >> 6) & 0x3f));
            out += char(0x80 | (c & 0x3f));
        } else {
            // A surrogate without its partner has no UTF-8 form, so it is kept as an escape.
            escapeUnit(u);
        }
    }
    out += '"';
}

// The compact JSON of itemJson(id, row), written directly: the keys in the sorted order Qt's writer uses, the
// nested objects through Qt's writer.
void appendItemJson(QByteArray& out, qint64 id, const ItemRow& row)
{
    const auto text = [&out](const char* key, const QString& value) {
        out += key;
        appendJsonString(out, value);
    };
    const auto number = [&out](const char* key, qint64 value) {
        out += key;
        out += '"';
        out += QByteArray::number(value);
        out += '"';
    };
    // An empty object is skipped together with its key and leading comma, which matches the keys
    // itemJson leaves out.
    const auto object = [&out](const char* key, const QJsonObject& value) {
        if (value.isEmpty())
            return;
        out += key;
        out += json::compact(value);
    };
    // This key is always written and carries the opening brace, which is why each later key can
    // begin with a comma, whichever optional objects are skipped. A new key has to go in at its
    // sorted place, and one that sorts before this must take over the brace.
    text("{\"excerpt\":", row.excerpt);
    number(",\"favorite\":", row.favorite);
    text(",\"given_title\":", row.givenTitle);
    text(",\"given_url\":", row.givenUrl);
    number(",\"has_image\":", row.hasImage);
    number(",\"has_pending_share\":", row.pendingShare ? 1 : 0);
    number(",\"has_video\":", row.hasVideo);
    object(",\"images\":", row.images);
    number(",\"is_article\":", row.isArticle);
    number(",\"item_id\":", id);
    object(",\"meta\":", row.meta);
    object(",\"positions\":", row.positions);
    number(",\"resolved_id\":", row.resolvedId);
    text(",\"resolved_title\":", row.resolvedTitle);
    text(",\"resolved_url\":", row.resolvedUrl);
    object(",\"shares\":", row.shares);
    number(",\"status\":", row.status);
    object(",\"tags\":", row.tags);
    number(",\"time_added\":", row.timeAdded);
    number(",\"time_favorited\":", row.timeFavorited);
    number(",\"time_read\":", row.timeRead);
    number(",\"time_updated\":", row.timeUpdated);
    object(",\"videos\":", row.videos);
    number(",\"word_count\":", row.wordCount);
    out += '}';
}

} // namespace

// The result may hold fewer entries than ids, since ids without a stored item are left out.
QHash<qint64, QJsonObject> AccountData::itemObjects(const QSet<qint64>& ids) const
{
    QHash<qint64, QJsonObject> items;
    const QHash<qint64, ItemRow> rows = itemRows(db_, ids);
    items.reserve(rows.size());
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        items.insert(it.key(), itemJson(it.key(), it.value()));
    return items;
}

// Gives an empty object for an unknown id, because value() falls back to a default one.
QJsonObject AccountData::itemObject(qint64 itemId) const
{
    return itemObjects(QSet<qint64>{itemId}).value(itemId);
}

// Writes an object keyed by item id, with the members in the order of ids. A QJsonObject would
// sort its keys as text and lose the list order: ids 9, 2 stay in that order here, while it would
// put "2" first. The set serves only for loading the rows. Each occurrence in ids is written, so
// the caller passes an id once.
QByteArray AccountData::listJson(const std::vector<qint64>& ids) const
{
    QSet<qint64> set;
    set.reserve(qsizetype(ids.size()));
    for (qint64 id : ids)
        set.insert(id);
    const QHash<qint64, ItemRow> items = itemRows(db_, set);
    QByteArray out;
    out.reserve(qsizetype(ids.size()) * 600 + 2);
    out += '{';
    bool first = true;
    for (qint64 id : ids) {
        // Ids without a row are skipped, which is why the comma depends on a flag and not on the
        // position in the list.
        auto it = items.constFind(id);
        if (it == items.constEnd())
            continue;
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += QByteArray::number(id);
        out += "\":";
        appendItemJson(out, id, it.value());
    }
    out += '}';
    return out;
}

// Each tag name once, in sorted order, taken from items of any status.
QStringList AccountData::tags() const
{
    QStringList names;
    SqliteStatement s = db_.prepare("SELECT DISTINCT tag FROM item_tags ORDER BY tag");
    while (s.step())
        names << s.text(0);
    return names;
}

// Adds a friend or refreshes the profile of a known one. The blocked column is set to 0 for a new
// row only and is missing from the update part, so refreshing a blocked friend does not unblock
// them.
void AccountData::upsertFriend(const Account& friendAccount, qint64 rev)
{
    // Trimming removes the joining space when either name is empty.
    const QString name = (friendAccount.firstName + ' ' + friendAccount.lastName).trimmed();
    SqliteStatement s = db_.prepare(
        "INSERT INTO friends (friend_id, username, name, email, avatar_url, blocked, updated_rev) VALUES "
        "(?,?,?,?,?,0,?) ON CONFLICT (friend_id) DO UPDATE SET username = excluded.username, name = "
        "excluded.name, email = excluded.email, avatar_url = excluded.avatar_url, updated_rev = "
        "excluded.updated_rev");
    s.bindAll(friendAccount.userId, friendAccount.username, name, friendAccount.email, friendAccount.avatarUrl, rev);
    s.run();
}

// The email key ignores ASCII case, so an address that differs only in case replaces the earlier
// row and brings its own spelling, friend id and revision.
void AccountData::addAutoCompleteEmail(const QString& email, qint64 friendId, qint64 rev)
{
    SqliteStatement s = db_.prepare("REPLACE INTO ac_emails (email, friend_id, updated_rev) VALUES (?,?,?)");
    s.bindAll(email.trimmed(), friendId, rev);
    s.run();
}

// Friends changed after sinceRev, keyed by friend id. Blocked friends are left out without any
// notice, so a caller that asks for changes is not told that a friend has become blocked.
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

// A friend without a row counts as not blocked.
bool AccountData::isFriendBlocked(qint64 friendId) const
{
    return db_.queryInt("SELECT blocked FROM friends WHERE friend_id = ?", 0, friendId) != 0;
}

// Works for an unknown friend as well: a row with empty profile fields is created to hold the
// flag, and a later upsertFriend fills in the profile and keeps the flag. For a known friend only
// the flag and the revision change, and the new revision makes an unblocked friend show up again
// in friendsJson.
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
    // An object result is kept as compact JSON. Anything else is reduced to true or false, and
    // toBool gives false for values that are not booleans, such as strings, numbers and null.
    const QByteArray resultText = result.isObject() ? json::compact(result.toObject())
                                                    : (result.toBool() ? QByteArray("true") : QByteArray("false"));
    s.bindAll(QString::fromUtf8(json::compact(action)), QString::fromUtf8(resultText),
              QDateTime::currentSecsSinceEpoch());
    s.run();
}

// Reads the actions back in the order they were logged, each parsed from its stored text; results
// and times are not returned.
QList<QJsonObject> AccountData::loggedActions() const
{
    QList<QJsonObject> actions;
    SqliteStatement s = db_.prepare("SELECT action FROM action_log ORDER BY seq");
    while (s.step())
        actions << QJsonDocument::fromJson(s.text(0).toUtf8()).object();
    return actions;
}

QJsonObject AccountData::settings() const
{
    QJsonObject o;
    SqliteStatement s = db_.prepare("SELECT key, value FROM settings ORDER BY key");
    while (s.step()) {
        // A value may be a bare true, number or string, but QJsonDocument parses only an array or
        // object at the top level. The text is therefore wrapped in brackets and the first element
        // taken: true is read as [true]. Text that does not parse yields an undefined value, and
        // inserting that leaves the key out.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + s.text(1).toUtf8() + "]");
        o.insert(s.text(0), doc.array().at(0));
    }
    return o;
}

// Merges changes into the target one level deep. When both sides hold an object under a key, their
// members are combined: {"a":{"x":1,"y":2}} with {"a":{"y":3}} gives {"a":{"x":1,"y":3}}. Anything
// nested deeper, or of another type on either side, is replaced whole. A null in changes is stored
// as null and does not remove the key.
void AccountData::mergeOneLevel(QJsonObject& into, const QJsonObject& changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isObject() && into.value(it.key()).isObject()) {
            // This is a copy, so it has to be inserted again after the members are merged.
            QJsonObject merged = into.value(it.key()).toObject();
            const QJsonObject add = it.value().toObject();
            for (auto m = add.begin(); m != add.end(); ++m)
                merged.insert(m.key(), m.value());
            into.insert(it.key(), merged);
        } else {
            into.insert(it.key(), it.value());
        }
    }
}

void AccountData::mergeSettings(const QJsonObject& changes)
{
    // The stored settings are read first, so that an object value keeps the members the change
    // does not mention. Only the keys named in changes are written back; the other rows stay as
    // they are.
    QJsonObject merged = settings();
    mergeOneLevel(merged, changes);
    SqliteStatement s = db_.prepare("REPLACE INTO settings (key, value) VALUES (?,?)");
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        s.reset();
        // Stored as JSON text: the value written alone, outside its one-element array.
        s.bindAll(it.key(), QString::fromUtf8(QJsonDocument(QJsonArray{merged.value(it.key())}).toJson(QJsonDocument::Compact))
                                .mid(1)
                                .chopped(1));
        s.run();
    }
}

void AccountData::recordMessageEvent(const QString& action, qint64 itemId, const QString& url,
                                     const QString& clickUrl, const QString& attributes)
{
    SqliteStatement s = db_.prepare("INSERT INTO message_events (action, item_id, url, click_url, stwa, "
                                    "time_recorded) VALUES (?,?,?,?,?,?)");
    s.bindAll(action, itemId, url, clickUrl, attributes, QDateTime::currentSecsSinceEpoch());
    s.run();
}

// Returns the events in the order they were recorded, with the item id as a string; the recording
// time stays in the table and is not part of the result.
QList<QJsonObject> AccountData::messageEvents() const
{
    QList<QJsonObject> events;
    SqliteStatement s = db_.prepare("SELECT action, item_id, url, click_url, stwa FROM message_events ORDER BY seq");
    while (s.step())
        events << QJsonObject{{"action", s.text(0)}, {"item_id", QString::number(s.int64(1))}, {"url", s.text(2)},
                              {"click_url", s.text(3)}, {"stwa", s.text(4)}};
    return events;
}

// Adds the items that are not stored yet and returns how many were added. Stored items are left
// untouched, so seeding the same list twice adds nothing the second time, though the revision
// still goes up. An id repeated within the list is added once, as hasItem already sees the first
// row.
int AccountData::seedItems(const std::vector<NewItem>& items)
{
    // Opened before beginChange so that the raised revision and the rows stamped with it are
    // committed together. It also spares SQLite a separate commit for each statement.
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
