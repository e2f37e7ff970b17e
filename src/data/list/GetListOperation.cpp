#include "data/list/GetListOperation.h"

#include "data/extras/DeviceHelpers.h"
#include "data/list/Item.h"
#include "data/list/ListServices.h"
#include "data/list/STWNotification.h"
#include "data/list/STWShare.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Values.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"

#include <QHash>
#include <QSet>
#include <QSizeF>
#include <QStringBuilder>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

enum SortCode { SortNewest = 0, SortOldest = 1, SortTitle = 2, SortSite = 3, SortShares = 4 };

// The statements that do not depend on the parameters are made once: the same text each time also lets the
// connection's statement cache find them without preparing again.
struct Statements {
    QString createTable;
    QString clearTable;
    QString insertPage; // followed by the page's SELECT
    QString selectedColumns; // "l.unique_id, l.item_id, ..."
    QString readPage;
};

const Statements& statements()
{
    static const Statements shared = [] {
        const QString table = GetListOperation::tableName();
        const QStringList columns = {
            QStringLiteral("unique_id"), QStringLiteral("item_id"), QStringLiteral("resolved_id"),
            QStringLiteral("normalized_url"), QStringLiteral("given_url"), QStringLiteral("url"),
            QStringLiteral("title"), QStringLiteral("time_added"), QStringLiteral("favorite"),
            QStringLiteral("domain"), QStringLiteral("excerpt"), QStringLiteral("has_image"),
            QStringLiteral("has_video"), QStringLiteral("is_article"), QStringLiteral("word_count"),
            QStringLiteral("offline_web"), QStringLiteral("offline_text"), QStringLiteral("encoding"),
            QStringLiteral("mime"), QStringLiteral("time_added_to_device"), QStringLiteral("status"),
            QStringLiteral("has_pending_share")};
        Statements made;
        made.createTable =
            QStringLiteral("CREATE TEMPORARY TABLE IF NOT EXISTS %1 (unique_id INTEGER, item_id INTEGER, "
                           "resolved_id INTEGER, normalized_url VARCHAR, given_url VARCHAR, url VARCHAR, title VARCHAR, "
                           "time_added INTEGER, favorite INTEGER, domain VARCHAR, excerpt VARCHAR, has_image INTEGER, "
                           "has_video INTEGER, is_article INTEGER, word_count INTEGER, offline_web INTEGER, "
                           "offline_text INTEGER, encoding VARCHAR, mime VARCHAR, time_added_to_device INTEGER, "
                           "status INTEGER, has_pending_share INTEGER)")
                .arg(table);
        made.clearTable = QStringLiteral("DELETE FROM `%1`").arg(table);
        made.insertPage = QStringLiteral("INSERT INTO `%1` (%2) ").arg(table, columns.join(QStringLiteral(", ")));
        made.selectedColumns = QStringLiteral("l.") + columns.join(QStringLiteral(", l."));
        made.readPage = QStringLiteral("SELECT * FROM `%1` ORDER BY rowid").arg(table);
        return made;
    }();
    return shared;
}

// One kind of row merged into the page: the rows of `sql` (which joins the page table `i`) are stored in each
// list row's `section` dictionary under the row's value of `keyColumn` (the whole row, or only `valueColumn`).
// Keys are taken as they stand, so a tag such as "node.js" stays one key.
struct Merge {
    QString section;
    QString sql;
    QString keyColumn;
    QString valueColumn; // empty: the whole row
};

using Merges = std::array<Merge, 7>;

Merges makeMerges(bool pending)
{
    const QString table = GetListOperation::tableName();
    const auto join = [&table](const char* alias) {
        return QStringLiteral(" JOIN `%1` i ON (i.unique_id = %2.unique_id)").arg(table, QLatin1String(alias));
    };
    return {{
        {QStringLiteral("tags"), QStringLiteral("SELECT t.unique_id, t.tag FROM item_tags t") + join("t"),
         QStringLiteral("tag"), {}},
        {QStringLiteral("positions"),
         QStringLiteral("SELECT s.unique_id, s.view, s.section, s.page, s.node_index, s.percent, s.time_updated FROM "
                        "scroll s") + join("s") + QStringLiteral(" ORDER BY s.time_updated"),
         QStringLiteral("view"), {}},
        {QStringLiteral("authors"),
         QStringLiteral("SELECT a.unique_id, a.author_id, a.name, a.url FROM item_authors a") + join("a"),
         QStringLiteral("author_id"), {}},
        {QStringLiteral("images"),
         QStringLiteral("SELECT m.unique_id, m.image_id, m.src, m.width, m.height, m.caption, m.credit FROM "
                        "item_images m") + join("m"),
         QStringLiteral("image_id"), {}},
        {QStringLiteral("videos"),
         QStringLiteral("SELECT v.unique_id, v.video_id, v.src, v.type, v.vid FROM item_videos v") + join("v"),
         QStringLiteral("video_id"), {}},
        {QStringLiteral("meta"), QStringLiteral("SELECT m.unique_id, m.meta_id, m.value FROM list_meta m") + join("m"),
         QStringLiteral("meta_id"), QStringLiteral("value")},
        {QStringLiteral("shares"),
         // The page drives the join (CROSS JOIN keeps SQLite from scanning every share instead), and the
         // shares come in the order they were stored, so a repeated share id keeps the last one stored.
         QStringLiteral("SELECT s.share_id, s.unique_id, i.item_id, s.from_local_friend_id, s.time_shared, s.comment, "
                        "s.quote, s.status, f.name AS from_friend_name, f.username AS from_friend_username, "
                        "f.friend_id AS from_friend_id, f.avatar_url AS avatar_url, e.email AS from_friend_email "
                        "FROM `%1` i CROSS JOIN shared_items s ON (i.unique_id = s.unique_id%2) "
                        "JOIN friends f ON (f.local_friend_id = s.from_local_friend_id) "
                        "LEFT JOIN ac_emails e ON (e.local_friend_id = s.from_local_friend_id) "
                        "ORDER BY s.local_share_id")
             .arg(table, pending ? QString() : QStringLiteral(" AND s.status = 1")),
         QStringLiteral("share_id"), {}},
    }};
}

// Shares of every status are merged for the "pending" state, only accepted ones otherwise.
const Merges& merges(bool pending)
{
    static const Merges accepted = makeMerges(false);
    static const Merges all = makeMerges(true);
    return pending ? all : accepted;
}

std::mutex providerMutex;
std::function<QVariantList()> unconfirmedSharesProvider;

int sortCodeFor(const QString& sort)
{
    if (sort == QLatin1String("oldest"))
        return SortOldest;
    if (sort == QLatin1String("title"))
        return SortTitle;
    if (sort == QLatin1String("site"))
        return SortSite;
    if (sort == QLatin1String("shares"))
        return SortShares;
    return SortNewest;
}

// A LIKE pattern that matches `text` literally anywhere (used with ESCAPE '\').
QString containsPattern(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

QString cleanExcerpt(QString excerpt)
{
    excerpt.replace(QChar(0x2028), QLatin1Char(' '));
    excerpt.replace(QChar(0x2029), QLatin1Char(' '));
    return excerpt;
}

// A dictionary under construction: the map inside a QVariantMap, filled without QMap's sharing checks.
using Dictionary = std::map<QString, QVariant>;

QVariant toVariant(Dictionary&& dictionary)
{
    return QVariant(QVariantMap(std::move(dictionary)));
}

// Reads the rows of one result set. The column names are read and sorted once per query, and each row's
// columns are read once as text (a null string for NULL, as the wrapper gives it), so a row's dictionary is
// built by appending in key order with names shared by every row, and single columns are picked without
// lookups by name.
class RowReader {
public:
    explicit RowReader(const ResultSet& set) : set_(set)
    {
        const int count = set.columnCount();
        texts_.resize(count);
        sorted_.reserve(count);
        for (int i = 0; i < count; ++i)
            sorted_.append({set.columnName(i), i});
        std::stable_sort(sorted_.begin(), sorted_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    // The index of the column called `name` (the last one of that name), or -1.
    int indexOf(const QString& name) const
    {
        int found = -1;
        for (const auto& [column, index] : sorted_)
            if (column == name)
                found = index;
        return found;
    }

    void read()
    {
        for (qsizetype i = 0; i < texts_.size(); ++i)
            texts_[i] = set_.stringForColumnIndex(int(i));
    }

    // The current row's text of column `index`; a null string for NULL or no such column.
    const QString& text(int index) const
    {
        static const QString none;
        return index >= 0 ? texts_[index] : none;
    }
    void setText(int index, const QString& text)
    {
        if (index >= 0)
            texts_[index] = text;
    }

    // The current row as column -> text, NULL columns left out (as the wrapper's resultDict gives it). The
    // texts are moved into the dictionary, so `text` is empty afterwards until the next `read`. The row is
    // built as the standard map a QVariantMap holds, which it becomes without copying.
    Dictionary takeRow()
    {
        Dictionary row;
        for (const auto& [name, index] : sorted_) {
            if (!texts_[index].isNull())
                row.insert_or_assign(row.end(), name, QVariant(std::move(texts_[index])));
        }
        return row;
    }

private:
    const ResultSet& set_;
    QList<QPair<QString, int>> sorted_;
    QVarLengthArray<QString, 32> texts_;
};

} // namespace

QString GetListOperation::tableName()
{
    return QStringLiteral("temp_getList");
}

std::function<QVariantList()> GetListOperation::setUnconfirmedSharesProvider(std::function<QVariantList()> provider)
{
    std::lock_guard lock(providerMutex);
    std::swap(unconfirmedSharesProvider, provider);
    return provider;
}

QVariantMap GetListOperation::parameters() const
{
    QVariantMap params = mapForKey(arguments(), "params");
    for (const char* key : {"unique_id", "item_id", "url"})
        if (arguments().contains(key))
            params.insert(key, arguments().value(key));
    return params;
}

bool GetListOperation::operation()
{
    const QVariantMap params = parameters();
    if (const auto list = getListWithParameters(params))
        response().insert("list", *list);
    if (boolValue(params.value("notifications")))
        response().insert("notifications", notifications(params));
    return true;
}

std::optional<QVariantMap> GetListOperation::getListWithParameters(const QVariantMap& params)
{
    auto rows = listRows(params);
    if (!rows)
        return std::nullopt;
    // The digest is that of the row's JSON text (the shared writer's UTF-8 output, hashed as it stands).
    static const QString sha1Key = QStringLiteral("sha1");
    static const QString sortIdKey = QStringLiteral("sort_id");
    QVariantMap list;
    for (size_t i = 0; i < rows->size(); ++i) {
        ListRow& entry = (*rows)[i];
        QVariantMap row(std::move(entry.row));
        const QByteArray json = writeJson(QVariant(row));
        row.insert(sha1Key, json.isNull() ? QString() : sha1Hex(json));
        row.insert(sortIdKey, int(i));
        list.insert(entry.uniqueId, row);
    }
    return list;
}

std::optional<std::vector<GetListOperation::ListRow>> GetListOperation::listRows(const QVariantMap& params)
{
    const auto connection = openDb();
    if (!connection)
        return std::nullopt;
    const Statements& sql = statements();

    int sortCode = sortCodeFor(stringValue(params.value("sort")));
    QStringList joins;
    QStringList conditions;
    QVariantList arguments;
    bool mayRepeatRows = false; // a join that can give one item several rows
    bool sharesJoined = false;

    // The item itself: by server id, local id or URL, in that order of precedence.
    const qint64 itemId = longLongValue(params.value("item_id"));
    const qint64 uniqueId = longLongValue(params.value("unique_id"));
    const QString url = stringValue(params.value("url"));
    if (itemId != 0) {
        conditions << QStringLiteral(" l.item_id = ?");
        arguments << itemId;
    } else if (uniqueId != 0) {
        conditions << QStringLiteral(" l.unique_id = ?");
        arguments << uniqueId;
    } else if (!url.isEmpty()) {
        conditions << QStringLiteral(" (l.url = ? OR l.given_url = ?)");
        arguments << url << url;
    }

    const QString tag = stringValue(params.value("tag"));
    if (tag == QLatin1String("_untagged_")) {
        joins << QStringLiteral(" LEFT JOIN item_tags t ON (t.unique_id = l.unique_id)");
        conditions << QStringLiteral(" t.tag IS NULL");
    } else if (!tag.isEmpty()) {
        joins << QStringLiteral(" JOIN item_tags t ON (t.unique_id = l.unique_id)");
        conditions << QStringLiteral(" t.tag = ?");
        arguments << tag;
        mayRepeatRows = true;
    }

    const QString contentType = stringValue(params.value("contentType"));
    if (contentType == QLatin1String("article"))
        conditions << QStringLiteral(" l.is_article = 1");
    else if (contentType == QLatin1String("video"))
        conditions << QStringLiteral(" l.has_video != 0");
    else if (contentType == QLatin1String("image"))
        conditions << QStringLiteral(" l.has_image = 2");

    const QString search = stringValue(params.value("search"));
    if (!search.isEmpty()) {
        conditions << QStringLiteral(" ( l.title LIKE ? ESCAPE '\\' OR l.url LIKE ? ESCAPE '\\' )");
        const QString pattern = containsPattern(search);
        arguments << pattern << pattern;
    }

    int count = intValue(params.value("count"));
    if (count <= 0)
        count = 25;
    const qint64 newFrom = longLongValue(params.value("newFrom"));
    if (newFrom != 0) {
        conditions << (sortCode == SortOldest ? QStringLiteral(" l.time_added < ?") : QStringLiteral(" l.time_added > ?"));
        arguments << newFrom;
        count = 100;
    }

    const QString state = stringValue(params.value("state"));
    const bool pending = state == QLatin1String("pending");
    if (state == QLatin1String("shares")) {
        joins << QStringLiteral(" JOIN shared_items s ON (s.unique_id = l.unique_id AND s.status = 1)");
        conditions << QStringLiteral(" l.status IN (0,3)");
        sortCode = SortShares;
        sharesJoined = mayRepeatRows = true;
    } else if (pending) {
        joins << QStringLiteral(" JOIN shared_items s ON (s.unique_id = l.unique_id)");
        conditions << QStringLiteral(" s.status = 0");
        sortCode = SortShares;
        sharesJoined = mayRepeatRows = true;
    } else {
        conditions << QStringLiteral(" l.status = 0");
    }

    QString order;
    switch (sortCode) {
    case SortOldest:
        order = QStringLiteral("l.time_added ASC");
        break;
    case SortTitle:
        order = QStringLiteral("l.title");
        break;
    case SortSite:
        order = QStringLiteral("l.given_url");
        break;
    case SortShares:
        // Without a shares state no shares table is joined: order by each item's earliest accepted share,
        // items without one last (newest first among them).
        order = sharesJoined ? QStringLiteral("s.time_shared")
                             : QStringLiteral("(SELECT MIN(x.time_shared) FROM shared_items x WHERE x.unique_id = "
                                              "l.unique_id AND x.status = 1) IS NULL, (SELECT MIN(x.time_shared) "
                                              "FROM shared_items x WHERE x.unique_id = l.unique_id AND x.status = 1), l.time_added DESC");
        break;
    default:
        order = QStringLiteral("l.time_added DESC");
        break;
    }

    const qint64 offset = std::max<qint64>(0, longLongValue(params.value("offset")));
    arguments << offset << count;

    QString insert;
    insert.reserve(1024);
    insert += sql.insertPage;
    insert += QStringLiteral("SELECT ");
    if (mayRepeatRows)
        insert += QStringLiteral("DISTINCT ");
    insert += sql.selectedColumns;
    insert += QStringLiteral(" FROM items l");
    for (const QString& join : joins)
        insert += join;
    if (!conditions.isEmpty()) {
        insert += QStringLiteral(" WHERE");
        insert += conditions.join(QStringLiteral(" AND"));
    }
    insert += QStringLiteral(" ORDER BY ");
    insert += order;
    insert += QStringLiteral(" LIMIT ?, ?");

    // The page table lives in memory for the connection's life and is emptied for each query: dropping and
    // re-creating it would change the schema and make SQLite prepare every cached statement again. Only the
    // page's rows are copied (the SELECT carries the LIMIT), so the merges below join at most `count` items.
    if (!connection->executeUpdate(sql.createTable) || !connection->executeUpdate(sql.clearTable)) {
        qCWarning(lcData).noquote() << "List query: cannot create the page table:" << connection->lastErrorMessage();
        return std::nullopt;
    }
    if (!connection->executeUpdate(insert, arguments)) {
        qCWarning(lcData).noquote() << "List query failed:" << connection->lastErrorMessage();
        return std::nullopt;
    }

    // The page, in order. An item met twice (several matching rows) keeps its first place, which is also its
    // sort position.
    struct Row {
        QString uniqueId;
        Dictionary row;
    };
    std::vector<Row> page;
    QHash<QString, size_t> byUniqueId;
    {
        const auto set = connection->executeQuery(sql.readPage);
        if (!set || connection->hadError())
            return std::nullopt;
        const bool pad = isPadDevice();
        RowReader reader(*set);
        const int uidColumn = reader.indexOf(QStringLiteral("unique_id"));
        const int domainColumn = reader.indexOf(QStringLiteral("domain"));
        const int excerptColumn = reader.indexOf(QStringLiteral("excerpt"));
        static const QString faviconKey = QStringLiteral("favicon");
        static const QString faviconPathKey = QStringLiteral("faviconPath");
        // Rows of one site share its domain and favicon texts (a page often holds several items of a site).
        struct Site {
            QString domain;
            QString favicon;
        };
        QHash<QString, Site> sites;
        while (set->next()) {
            reader.read();
            const QString uid = reader.text(uidColumn);
            if (byUniqueId.contains(uid))
                continue;
            const QString& excerpt = reader.text(excerptColumn);
            if (!excerpt.isNull())
                reader.setText(excerptColumn, cleanExcerpt(excerpt));
            const QString& domain = reader.text(domainColumn);
            auto site = sites.constFind(domain);
            if (site == sites.cend())
                site = sites.insert(domain, Site{domain, u"http://" % domain % u"/favicon.ico"});
            else
                reader.setText(domainColumn, site->domain);
            const QString favicon = site->favicon;
            Dictionary row = reader.takeRow();
            if (pad) {
                const QString path = ListServices::shared()->cachedPathForUrl(favicon, longLongValue(uid), 0, QSizeF(16, 16));
                if (!path.isEmpty())
                    row.insert_or_assign(faviconPathKey, path);
            }
            row.insert_or_assign(faviconKey, favicon);
            byUniqueId.insert(uid, page.size());
            page.push_back(Row{uid, std::move(row)});
        }
        if (connection->hadError())
            return std::nullopt;
    }

    // Each merge is one statement over the whole page; its rows are gathered per item and put into the rows
    // only when the statement ran to its end, so a failed merge leaves only its own kind out.
    std::vector<Dictionary> merged(page.size());
    QSet<QString> keys; // the keys met so far (tags, ids), so a key repeated over the page is stored once
    for (const Merge& merge : merges(pending)) {
        const auto set = connection->executeQuery(merge.sql);
        if (!set || connection->hadError()) {
            qCWarning(lcData).noquote() << "List query: merging" << merge.section << "failed:" << connection->lastErrorMessage();
            continue;
        }
        for (Dictionary& section : merged)
            section.clear();
        RowReader reader(*set);
        const int uidColumn = reader.indexOf(QStringLiteral("unique_id"));
        const int keyColumn = reader.indexOf(merge.keyColumn);
        const int valueColumn = merge.valueColumn.isEmpty() ? -1 : reader.indexOf(merge.valueColumn);
        while (set->next()) {
            reader.read();
            const auto found = byUniqueId.constFind(reader.text(uidColumn));
            QString key = reader.text(keyColumn);
            if (found == byUniqueId.cend() || key.isNull())
                continue;
            if (const auto known = keys.constFind(key); known != keys.cend()) {
                key = *known;
                reader.setText(keyColumn, key);
            } else {
                keys.insert(key);
            }
            if (merge.valueColumn.isEmpty()) {
                reader.setText(uidColumn, page[*found].uniqueId); // the same text, shared with the page row
                merged[*found].insert_or_assign(key, toVariant(reader.takeRow()));
            } else if (const QString& value = reader.text(valueColumn); !value.isNull()) {
                merged[*found].insert_or_assign(key, value);
            }
        }
        if (connection->hadError()) {
            qCWarning(lcData).noquote() << "List query: merging" << merge.section << "failed:" << connection->lastErrorMessage();
            continue;
        }
        for (size_t i = 0; i < page.size(); ++i) {
            if (!merged[i].empty())
                page[i].row.insert_or_assign(merge.section, toVariant(std::exchange(merged[i], Dictionary())));
        }
    }

    std::vector<ListRow> rows;
    rows.reserve(page.size());
    for (Row& entry : page)
        rows.push_back(ListRow{std::move(entry.uniqueId), QVariantMap(std::move(entry.row))});
    return rows;
}

QList<std::shared_ptr<STWNotification>> GetListOperation::pendingItemNotifications()
{
    // The rows as the query gives them, in their order: the digests and sort positions of the list web app's
    // rows are not needed here, and writing every row as JSON to hash it was most of the query's time.
    QList<std::shared_ptr<STWNotification>> notices;
    const auto rows = listRows({{"state", QStringLiteral("pending")}, {"count", QStringLiteral("1000000")}});
    if (!rows)
        return notices;
    for (const ListRow& row : *rows) {
        const auto item = std::make_shared<Item>(row.row);
        if (!item->shares())
            continue;
        for (const auto& share : *item->shares())
            if (share && share->status().value_or(0) == 0)
                notices.append(STWNotification::pendingItemNotificationWithItem(item, share));
    }
    return notices;
}

QVariantList GetListOperation::notifications(const QVariantMap& params)
{
    QVariantList entries;
    for (const auto& notice : pendingItemNotifications())
        entries.append(notice->dictionaryRepresentation());
    if (boolValue(params.value("unconfirmed_notifications"))) {
        std::function<QVariantList()> provider;
        {
            std::lock_guard lock(providerMutex);
            provider = unconfirmedSharesProvider;
        }
        const QVariantList unconfirmed = provider ? provider() : QVariantList();
        for (const QVariant& share : unconfirmed) {
            const QString from = stringValue(share.toMap().value("from"));
            entries.append(QVariantMap{
                {"friend", QVariantMap{{"name", from.isEmpty() ? QStringLiteral("a friend") : from}}}});
        }
    }
    return entries;
}
