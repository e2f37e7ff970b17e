#include "data/sync/SyncGetProcessOperation.h"

#include "data/extras/DefaultsHelpers.h"
#include "data/extras/UrlAdditions.h"
#include "data/extras/ValueHelpers.h"
#include "data/social/STWFriendsCache.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/Values.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"

#include <QHash>
#include <QUrl>

#include <optional>

namespace {

// The names of a tag list from the server: texts, in order.
QStringList tagList(const QVariant& tags)
{
    QStringList names;
    const QVariantList list = tags.typeId() == QMetaType::QVariantList ? tags.toList() : QVariantList();
    for (const QVariant& tag : list) {
        const QString name = stringValue(tag);
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

bool isNonEmpty(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return !value.toMap().isEmpty();
    if (value.typeId() == QMetaType::QVariantList)
        return !value.toList().isEmpty();
    return false;
}

// The value of a whole number written in plain decimal form, the way SQLite writes an integer ("-12", "0";
// never "+1", "007", "-0" or " 1"); nothing for any other text.
std::optional<qint64> plainInteger(const QString& text)
{
    const qsizetype size = text.size();
    const qsizetype first = size > 0 && text.at(0) == QLatin1Char('-') ? 1 : 0;
    if (size == first || size > 20)
        return std::nullopt;
    if (text.at(first) == QLatin1Char('0') && size > 1)
        return std::nullopt; // a leading zero, or "-0"
    for (qsizetype i = first; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok); // fails on overflow
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QVariant numberOrZero(const QVariantMap& map, const char* key)
{
    return longLongForKey(map, QLatin1String(key));
}

} // namespace

bool SyncGetProcessOperation::operation()
{
    // Items come from the server with their own ids: two items are never one.
    setSkipAddItemDupeCheck(true);
    const QVariantMap& args = arguments();
    const QVariant list = args.value(QStringLiteral("list"));
    const QVariant friends = args.value(QStringLiteral("friends"));
    if (isAbsentOrNull(list) && isAbsentOrNull(args.value(QStringLiteral("tags"))) && isAbsentOrNull(friends))
        return false;

    // Friends and addresses.
    const QVariant emails = args.value(QStringLiteral("emails"));
    if (isNonEmpty(friends) || isNonEmpty(emails)) {
        const auto cache = STWFriendsCache::getFriendsCache(*this);
        const QVariantList people =
            friends.typeId() == QMetaType::QVariantMap ? friends.toMap().values() : friends.toList();
        for (const QVariant& person : people)
            if (person.typeId() == QMetaType::QVariantMap)
                cache->updateFriendIfChanged(person.toMap());
        if (emails.typeId() == QMetaType::QVariantList)
            cache->updateAutoCompleteEmails(emails.toList());
        cache->updateRecents();
    }

    // The account.
    STWUser* user = STWUser::loggedInUser();
    const QVariant accountValue = args.value(QStringLiteral("account"));
    if (accountValue.typeId() == QMetaType::QVariantMap) {
        const QVariantMap account = accountValue.toMap();
        user->setFirstName(stringForKey(account, QStringLiteral("first_name")));
        user->setLastName(stringForKey(account, QStringLiteral("last_name")));
        user->setEmailAddress(stringForKey(account, QStringLiteral("email")));
        const QVariantMap person = mapForKey(account, QStringLiteral("friend"));
        const QVariant avatar = valueForKey(person, QStringLiteral("avatar_url"));
        if (!isAbsent(avatar))
            user->setAvatarURL(QUrl(stringValue(avatar)));
        user->setHasSetAvatar(boolForKey(person, QStringLiteral("has_set_avatar")));
    }

    // Unconfirmed shares; an empty collection comes as a list.
    const QVariant unconfirmed = args.value(QStringLiteral("unconfirmedShares"));
    if (unconfirmed.typeId() == QMetaType::QVariantMap)
        user->setUnconfirmedShares(unconfirmed.toMap().values());
    else if (unconfirmed.typeId() == QMetaType::QVariantList)
        user->setUnconfirmedShares(QVariantList());

    // The list.
    if (list.typeId() == QMetaType::QVariantMap) {
        const auto db = openDb();
        const auto rows = db ? db->executeQuery(QStringLiteral(
                                   "SELECT unique_id, item_id, resolved_id, typeof(item_id) = 'integer', "
                                   "typeof(resolved_id) = 'integer' FROM items"))
                             : nullptr;
        if (!rows)
            return false;
        // The local rows by server item id, matched as the text of the id (the form the reply's ids come in).
        // Whole-number ids (nearly every row) are kept by value: their text is the plain decimal form, so a
        // reply id matches one exactly when it is written that way. Any other stored value (NULL, a fraction,
        // a text) is kept by its text.
        QHash<qint64, LocalRow> localByNumber;
        QHash<QString, LocalRow> localByText;
        while (rows->next()) {
            const LocalRow row{rows->longLongIntForColumnIndex(0),
                               rows->intForColumnIndex(4) != 0 ? rows->longLongIntForColumnIndex(2)
                                                               : rows->stringForColumnIndex(2).toLongLong()};
            if (rows->intForColumnIndex(3) != 0)
                localByNumber.insert(rows->longLongIntForColumnIndex(1), row);
            else
                localByText.insert(rows->stringForColumnIndex(1), row);
        }
        rows->close();
        const auto localRow = [&](const QString& itemId) -> const LocalRow* {
            if (const auto number = plainInteger(itemId)) {
                const auto found = localByNumber.constFind(*number);
                if (found != localByNumber.cend())
                    return &found.value();
            }
            const auto found = localByText.constFind(itemId);
            return found == localByText.cend() ? nullptr : &found.value();
        };
        const QVariantMap items = list.toMap();
        const QString itemIdKey = QStringLiteral("item_id");
        for (auto it = items.cbegin(); it != items.cend(); ++it) {
            if (it.value().typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap item = it.value().toMap();
            QString itemId = stringForKey(item, itemIdKey);
            if (itemId.isEmpty())
                itemId = it.key();
            applyItem(itemId, item, localRow(itemId));
        }
    }

    // The tag list replaces the stored one when the changes are committed (after the tags the items use).
    replaceTags_ = args.contains(QStringLiteral("tags"));

    // Settings.
    const QVariant settingsValue = args.value(QStringLiteral("settings"));
    if (settingsValue.typeId() == QMetaType::QVariantMap) {
        const QVariantMap notifications = mapForKey(settingsValue.toMap(), QStringLiteral("notifications"));
        setDefault(QStringLiteral("settings_notify_3"),
                   boolForKey(mapForKey(notifications, QStringLiteral("3")), QStringLiteral("enabled")));
        setDefault(QStringLiteral("settings_notify_6"),
                   boolForKey(mapForKey(notifications, QStringLiteral("6")), QStringLiteral("enabled")));
        setDefault(QStringLiteral("ios_push_activated"), boolForKey(notifications, QStringLiteral("ios_push_activated")));
    }
    return true;
}

void SyncGetProcessOperation::applyItem(const QString& itemId, const QVariantMap& item, const LocalRow* localRow)
{
    const bool pending = boolForKey(item, QStringLiteral("has_pending_share"));
    const int status = intForKey(item, QStringLiteral("status"));

    if (!localRow) {
        // Unknown here: added when it is in the list or kept for a share. This is the local effect of an "add"
        // action that is not queued for the server: the item is inserted with a new unique id.
        if (status == 0 || status == 3 || pending) {
            addItemFromDictionary(item);
            setRefreshListWhenFinished(true);
        }
        return;
    }

    const qint64 uniqueId = localRow->uniqueId;
    if (!pending && (status == 1 || status == 2)) {
        removeItem(uniqueId);
        return;
    }

    if (localRow->resolvedId != 0
        || longLongForKey(item, QStringLiteral("resolved_id")) == 0) {
        addQuery(QStringLiteral("UPDATE items SET favorite = ?, time_added = ?, has_pending_share = ?, status = ? "
                                "WHERE unique_id = ?"),
                 {numberOrZero(item, "favorite"), numberOrZero(item, "time_added"),
                  numberOrZero(item, "has_pending_share"), numberOrZero(item, "status"), uniqueId});
    } else {
        // The server has just resolved the item.
        const QString url = stringValue(givenOrResolvedValue(item, QStringLiteral("url")));
        const QString title = stringValue(givenOrResolvedValue(item, QStringLiteral("title")));
        addQuery(QStringLiteral("UPDATE items SET resolved_id = ?, favorite = ?, time_added = ?, url = ?, title = ?, "
                                "domain = ?, excerpt = ?, has_image = ?, has_video = ?, is_article = ?, "
                                "word_count = ?, has_pending_share = ?, status = ? WHERE unique_id = ?"),
                 {numberOrZero(item, "resolved_id"), numberOrZero(item, "favorite"), numberOrZero(item, "time_added"),
                  url, title, URLWithStringEncode(url).host(), stringForKey(item, QStringLiteral("excerpt")),
                  numberOrZero(item, "has_image"), numberOrZero(item, "has_video"), numberOrZero(item, "is_article"),
                  numberOrZero(item, "word_count"), numberOrZero(item, "has_pending_share"),
                  numberOrZero(item, "status"), uniqueId});
        saveMedia(uniqueId, item, true);
    }

    QVariant tags = item.value(QStringLiteral("tags"));
    if (tags.typeId() != QMetaType::QVariantMap && tags.typeId() != QMetaType::QVariantList)
        tags = QVariantMap();
    action(Action::action(QStringLiteral("tags_replace"), uniqueId, itemId.toLongLong(),
                          QVariantMap{{QStringLiteral("tags"), tags}}, QVariantMap()),
           false);
    savePositions(uniqueId, mapForKey(item, QStringLiteral("positions")), true);
    saveMeta(uniqueId, mapForKey(item, QStringLiteral("meta")), true);
    saveShares(uniqueId, mapForKey(item, QStringLiteral("shares")));
}

void SyncGetProcessOperation::willCommit()
{
    ListDataOperation::willCommit();
    if (!replaceTags_)
        return;
    addQuery(QStringLiteral("DELETE FROM tags"));
    for (const QString& tag : tagList(arguments().value(QStringLiteral("tags"))))
        addQuery(QStringLiteral("INSERT OR IGNORE INTO tags (tag) VALUES (?)"), {tag});
}

void SyncGetProcessOperation::sendCallback()
{
    const bool applied = success() && committed();
    const QVariantMap& args = arguments();
    // The server time of the reply is kept only once its changes are in the database.
    if (applied && args.contains(QStringLiteral("since")))
        setDefault(QStringLiteral("since"), stringValue(args.value(QStringLiteral("since"))));

    Sync* engine = Sync::mainDelegate();
    if (args.contains(QStringLiteral("chunk"))) {
        const int chunk = intValue(args.value(QStringLiteral("chunk")));
        // A chunk counts as received only when it is in the database; otherwise the fetch fails and is tried
        // again with this chunk.
        if (applied)
            dispatchMain([engine, chunk] { engine->fetchProcessed(chunk); });
        else
            dispatchMain([engine] {
                if (engine->fetching())
                    engine->fetchingFailed();
            });
    } else {
        const DataOperationPtr self = std::static_pointer_cast<DataOperation>(shared_from_this());
        dispatchMain([engine, self] { engine->getCompleted(self); });
    }
    ListDataOperation::sendCallback();
}
