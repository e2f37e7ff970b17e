#pragma once
// One account's list on the server, in its own SQLite file: items (keyed by the global item id), tags,
// reading positions, images, videos, meta values, shares received, friends, e-mail addresses for
// autocomplete, and the log of every action applied. Every change carries the account's revision number, so
// "changes since" is exact. Not thread-safe; the server serialises access.
#include "SqliteDb.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace devserver {

struct Account;

// What the server knows about a page (from a page it holds), used to resolve saved items.
struct PageFacts {
    bool found = false;
    QString title;
    QString excerpt;
    int wordCount = 0;
    int isArticle = -1;
    bool hasImage = false;
    bool hasVideo = false;
    QJsonObject images; // the article's images: image id -> {"image_id", "src", "width", "height"}
};

// A query of the list as the "get" method takes it; every member optional.
struct ListFilter {
    QString state;     // "unread" (the default when any filter is given), "archive", "all"
    int favorite = -1; // 0 or 1; -1: either
    QString tag;       // a tag, or "_untagged_" for items without tags; empty: any
    QString search;    // words that must all appear in the title or the URL (case-insensitive)
    QString sort;      // "newest" (default), "oldest", "title", "site"
    qint64 count = 0;  // 0: all
    qint64 offset = 0;
    qint64 since = 0;  // only items changed after this revision
};

struct NewItem {
    qint64 itemId = 0;
    QString givenUrl;
    QString resolvedUrl;
    QString givenTitle;
    QString resolvedTitle;
    QString excerpt;
    qint64 timeAdded = 0;
    int status = 0;
    int favorite = 0;
    int isArticle = -1;
    int hasImage = 0;
    int hasVideo = 0;
    int wordCount = 0;
    QStringList tags;
    QJsonObject images; // image id -> {"src", "width", "height"}: listed with the item (its thumbnail source)
};

class AccountData {
public:
    bool open(const QString& path);
    SqliteDb& db() { return db_; }

    qint64 revision() const;
    // Starts a change: the revision every row written by it carries (the stored revision advances at once).
    qint64 beginChange();

    bool hasItem(qint64 itemId) const;
    int itemStatus(qint64 itemId) const; // -1 when absent
    bool insertItem(const NewItem& item, qint64 rev);
    void touchItem(qint64 itemId, qint64 rev);

    // Items currently in the list (status 0 or 3, or with a pending share) created at or before `rev`,
    // newest first.
    std::vector<qint64> listedItems(qint64 rev) const;
    // Items changed after `rev`; with `includeGone` NO, archived and deleted ones are left out.
    std::vector<qint64> changedSince(qint64 rev, bool includeGone) const;
    int countItems() const;
    // The items a list query selects, in its order, within its page.
    std::vector<qint64> filteredItems(const ListFilter& filter) const;

    // Server item format, every scalar as text (as the real service sends them). Each table is read through its
    // item-id key, so the cost follows the number of ids asked for, not the size of the list.
    QHash<qint64, QJsonObject> itemObjects(const QSet<qint64>& ids) const;
    QJsonObject itemObject(qint64 itemId) const;
    // {"<item id>": {...}, ...} in the order given; "{}" when empty. The same bytes as writing itemObjects() with
    // Qt's compact JSON writer, written directly.
    QByteArray listJson(const std::vector<qint64>& ids) const;

    QStringList tags() const;

    void upsertFriend(const Account& friendAccount, qint64 rev);
    void addAutoCompleteEmail(const QString& email, qint64 friendId, qint64 rev);
    QJsonObject friendsJson(qint64 sinceRev) const;     // friend id -> friend
    QJsonArray autoCompleteEmailsJson(qint64 sinceRev) const;
    bool isFriendBlocked(qint64 friendId) const;
    void setFriendBlocked(qint64 friendId, bool blocked, qint64 rev);

    void logAction(const QJsonObject& action, const QJsonValue& result);
    QList<QJsonObject> loggedActions() const;

    // The account's settings ("setSettings"), as one JSON object; merging replaces members at the top level and
    // merges one level down ({"notifications": {"3": ...}} keeps the other notifications).
    QJsonObject settings() const;
    void mergeSettings(const QJsonObject& changes);
    // `changes` laid over `into` as mergeSettings() does.
    static void mergeOneLevel(QJsonObject& into, const QJsonObject& changes);

    // Publisher-message events ("pmv" views, "pmc"/"pmp" clicks), in order: {"action", "item_id", "url",
    // "click_url", "stwa"}.
    void recordMessageEvent(const QString& action, qint64 itemId, const QString& url, const QString& clickUrl,
                            const QString& attributes);
    QList<QJsonObject> messageEvents() const;

    // Adds `count` items quickly (one transaction); returns how many were added.
    int seedItems(const std::vector<NewItem>& items);

private:
    void setMeta(const char* key, qint64 value);
    SqliteDb db_;
};

} // namespace devserver
