#include "data/list/GetListOperation.h"

#include "data/extras/DeviceHelpers.h"
#include "data/extras/DictionaryAdditions.h"
#include "data/list/Item.h"
#include "data/list/ListServices.h"
#include "data/list/STWNotification.h"
#include "data/list/STWShare.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Values.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"

#include <QHash>
#include <QSizeF>

#include <algorithm>
#include <mutex>

namespace {

enum SortCode { SortNewest = 0, SortOldest = 1, SortTitle = 2, SortSite = 3, SortShares = 4 };

const char* const kItemColumns =
    "unique_id, item_id, resolved_id, normalized_url, given_url, url, title, time_added, favorite, domain, "
    "excerpt, has_image, has_video, is_article, word_count, offline_web, offline_text, encoding, mime, "
    "time_added_to_device, status, has_pending_share";

const char* const kCreateTable =
    "CREATE TEMPORARY TABLE IF NOT EXISTS temp_getList (unique_id INTEGER, item_id INTEGER, resolved_id INTEGER, "
    "normalized_url VARCHAR, given_url VARCHAR, url VARCHAR, title VARCHAR, time_added INTEGER, favorite INTEGER, "
    "domain VARCHAR, excerpt VARCHAR, has_image INTEGER, has_video INTEGER, is_article INTEGER, "
    "word_count INTEGER, offline_web INTEGER, offline_text INTEGER, encoding VARCHAR, mime VARCHAR, "
    "time_added_to_device INTEGER, status INTEGER, has_pending_share INTEGER)";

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

// The columns of a result set sorted by name, read once per query, so each row is built by appending to its
// dictionary in key order with names shared by every row.
QList<QPair<QString, int>> sortedColumns(const ResultSet& set)
{
    QList<QPair<QString, int>> columns;
    for (int i = 0; i < set.columnCount(); ++i)
        columns.append({set.columnName(i), i});
    std::stable_sort(columns.begin(), columns.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return columns;
}

// The current row as column -> text, NULL columns left out (as the wrapper's resultDict gives it).
QVariantMap readRow(const ResultSet& set, const QList<QPair<QString, int>>& columns)
{
    QVariantMap row;
    for (const auto& [name, index] : columns) {
        if (set.columnIndexIsNull(index))
            continue;
        row.insert(row.cend(), name, set.stringForColumnIndex(index));
    }
    return row;
}

// One kind of row merged into the page: the rows of `sql` (which joins the page table `i`) are stored in each
// list row's `section` dictionary under the row's value of `keyColumn` (the whole row, or only `valueColumn`).
// Keys are taken as they stand, so a tag such as "node.js" stays one key.
struct Merge {
    const char* section;
    QString sql;
    const char* keyColumn;
    const char* valueColumn = nullptr;
};

} // namespace

QString GetListOperation::tableName()
{
    return QStringLiteral("temp_getList");
}

void GetListOperation::setUnconfirmedSharesProvider(std::function<QVariantList()> provider)
{
    std::lock_guard lock(providerMutex);
    unconfirmedSharesProvider = std::move(provider);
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
    const auto connection = openDb();
    if (!connection)
        return std::nullopt;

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
    if (state == QLatin1String("shares")) {
        joins << QStringLiteral(" JOIN shared_items s ON (s.unique_id = l.unique_id AND s.status = 1)");
        conditions << QStringLiteral(" l.status IN (0,3)");
        sortCode = SortShares;
        sharesJoined = mayRepeatRows = true;
    } else if (state == QLatin1String("pending")) {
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

    QString columns;
    for (const QString& column : QString::fromLatin1(kItemColumns).split(QStringLiteral(", ")))
        columns += (columns.isEmpty() ? QStringLiteral("l.") : QStringLiteral(", l.")) + column;
    const QString select = QStringLiteral("SELECT %1%2 FROM items l%3%4 ORDER BY %5 LIMIT ?, ?")
                               .arg(mayRepeatRows ? QStringLiteral("DISTINCT ") : QString(), columns,
                                    joins.join(QString()),
                                    conditions.isEmpty() ? QString() : QStringLiteral(" WHERE") + conditions.join(QStringLiteral(" AND")),
                                    order);

    // The page table lives in memory for the connection's life and is emptied for each query: dropping and
    // re-creating it would change the schema and make SQLite prepare every cached statement again.
    if (!connection->executeUpdate(QString::fromLatin1(kCreateTable)) ||
        !connection->executeUpdate(QStringLiteral("DELETE FROM `%1`").arg(tableName()))) {
        qCWarning(lcData).noquote() << "List query: cannot create the page table:" << connection->lastErrorMessage();
        return std::nullopt;
    }
    if (!connection->executeUpdate(QStringLiteral("INSERT INTO `%1` (%2) %3").arg(tableName(), QString::fromLatin1(kItemColumns), select),
                                   arguments)) {
        qCWarning(lcData).noquote() << "List query failed:" << connection->lastErrorMessage();
        return std::nullopt;
    }

    // The page, in order. An item met twice (several matching rows) keeps its first place.
    struct Row {
        QVariantMap row;
        QHash<QString, QVariantMap> sections;
        int sortId = 0;
    };
    QList<Row> page;
    QHash<QString, qsizetype> byUniqueId;
    {
        const auto set = connection->executeQuery(QStringLiteral("SELECT * FROM `%1` ORDER BY rowid").arg(tableName()));
        if (!set || connection->hadError())
            return std::nullopt;
        const bool pad = isPadDevice();
        const auto columns = sortedColumns(*set);
        while (set->next()) {
            QVariantMap row = readRow(*set, columns);
            const QString uid = stringValue(row.value("unique_id"));
            if (byUniqueId.contains(uid))
                continue;
            const QString favicon = QStringLiteral("http://%1/favicon.ico").arg(stringValue(row.value("domain")));
            row.insert("favicon", favicon);
            if (row.contains("excerpt"))
                row.insert("excerpt", cleanExcerpt(stringValue(row.value("excerpt"))));
            if (pad) {
                const QString path = ListServices::shared()->cachedPathForUrl(favicon, longLongValue(uid), 0, QSizeF(16, 16));
                if (!path.isEmpty())
                    row.insert("faviconPath", path);
            }
            byUniqueId.insert(uid, page.size());
            page.append(Row{row, {}, int(page.size())});
        }
        if (connection->hadError())
            return std::nullopt;
    }

    const QString join = QStringLiteral(" JOIN `%1` i ON (i.unique_id = %2.unique_id)").arg(tableName());
    const QString sharesStatus = state == QLatin1String("pending") ? QString() : QStringLiteral(" AND s.status = 1");
    const Merge merges[] = {
        {"tags", QStringLiteral("SELECT t.unique_id, t.tag FROM item_tags t") + join.arg(QStringLiteral("t")), "tag"},
        {"positions",
         QStringLiteral("SELECT s.unique_id, s.view, s.section, s.page, s.node_index, s.percent, s.time_updated FROM "
                        "scroll s") + join.arg(QStringLiteral("s")) + QStringLiteral(" ORDER BY s.time_updated"),
         "view"},
        {"authors", QStringLiteral("SELECT a.unique_id, a.author_id, a.name, a.url FROM item_authors a") + join.arg(QStringLiteral("a")),
         "author_id"},
        {"images",
         QStringLiteral("SELECT m.unique_id, m.image_id, m.src, m.width, m.height, m.caption, m.credit FROM "
                        "item_images m") + join.arg(QStringLiteral("m")),
         "image_id"},
        {"videos", QStringLiteral("SELECT v.unique_id, v.video_id, v.src, v.type, v.vid FROM item_videos v") + join.arg(QStringLiteral("v")),
         "video_id"},
        {"meta", QStringLiteral("SELECT m.unique_id, m.meta_id, m.value FROM list_meta m") + join.arg(QStringLiteral("m")),
         "meta_id", "value"},
        {"shares",
         QStringLiteral("SELECT s.share_id, s.unique_id, i.item_id, s.from_local_friend_id, s.time_shared, s.comment, "
                        "s.quote, s.status, f.name AS from_friend_name, f.username AS from_friend_username, "
                        "f.friend_id AS from_friend_id, f.avatar_url AS avatar_url, e.email AS from_friend_email "
                        "FROM shared_items s JOIN `%1` i ON (i.unique_id = s.unique_id%2) "
                        "JOIN friends f ON (f.local_friend_id = s.from_local_friend_id) "
                        "LEFT JOIN ac_emails e ON (e.local_friend_id = s.from_local_friend_id)")
             .arg(tableName(), sharesStatus),
         "share_id"},
    };
    for (const Merge& merge : merges) {
        const auto set = connection->executeQuery(merge.sql);
        if (!set || connection->hadError()) {
            qCWarning(lcData).noquote() << "List query: merging" << merge.section << "failed:" << connection->lastErrorMessage();
            continue;
        }
        QHash<QString, QVariantMap> merged; // unique id -> section dictionary
        const auto columns = sortedColumns(*set);
        while (set->next()) {
            const QVariantMap row = readRow(*set, columns);
            const QString uid = stringValue(row.value("unique_id"));
            const QVariant key = row.value(merge.keyColumn);
            if (!byUniqueId.contains(uid) || isAbsent(key))
                continue;
            const QVariant value = merge.valueColumn ? row.value(merge.valueColumn) : QVariant(row);
            if (isAbsent(value))
                continue;
            merged[uid].insert(stringValue(key), value);
        }
        if (connection->hadError()) {
            qCWarning(lcData).noquote() << "List query: merging" << merge.section << "failed:" << connection->lastErrorMessage();
            continue;
        }
        for (auto it = merged.begin(); it != merged.end(); ++it)
            page[byUniqueId.value(it.key())].sections.insert(QString::fromLatin1(merge.section), it.value());
    }

    QVariantMap list;
    for (Row& entry : page) {
        for (auto it = entry.sections.begin(); it != entry.sections.end(); ++it)
            entry.row.insert(it.key(), it.value());
        entry.row.insert("sha1", SHA1Hash(entry.row));
        entry.row.insert("sort_id", entry.sortId);
        list.insert(stringValue(entry.row.value("unique_id")), entry.row);
    }
    return list;
}

QList<std::shared_ptr<STWNotification>> GetListOperation::pendingItemNotifications()
{
    QList<std::shared_ptr<STWNotification>> notices;
    const auto list = getListWithParameters({{"state", QStringLiteral("pending")}, {"count", QStringLiteral("1000000")}});
    if (!list)
        return notices;
    QList<QVariantMap> rows;
    for (const QVariant& row : *list)
        rows.append(row.toMap());
    std::sort(rows.begin(), rows.end(), [](const QVariantMap& a, const QVariantMap& b) {
        return intValue(a.value("sort_id")) < intValue(b.value("sort_id"));
    });
    for (const QVariantMap& row : rows) {
        const auto item = std::make_shared<Item>(row);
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
