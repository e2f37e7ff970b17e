#pragma once
// A change the user made to the list, or an event the server is told about: one dictionary with the action's
// name, its data, the ids of the item it concerns, the time, the session and the network state, plus the
// analytics context of the screen it came from. Committed once: the change is mirrored on the caller's Item,
// a list operation applies it to the database and queues its JSON for the server, and the screens are told.
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class Item;
class Action;
using ActionPtr = std::shared_ptr<Action>;
Q_DECLARE_METATYPE(ActionPtr)

// What a committed action changed for the screens.
enum TypeOfChange { TypeOfChangeNone = 0, TypeOfChangeList = 1, TypeOfChangeItem = 2 };

class Action : public std::enable_shared_from_this<Action> {
public:
    static ActionPtr action(const QString& name);
    static ActionPtr action(const QString& name, const QVariantMap& data);
    // Takes `item_id` and `unique_id` from the data.
    static ActionPtr action(const QString& name, const QVariantMap& data, const QVariantMap& context);
    static ActionPtr action(const QString& name, qint64 uniqueId, qint64 itemId);
    static ActionPtr action(const QString& name, qint64 uniqueId, qint64 itemId, const QVariantMap& data,
                            const QVariantMap& context);
    // An action from its dictionary (name under "action"). Null when the dictionary names no action: such
    // input comes from pages and other apps and is refused, never asserted on.
    static ActionPtr fromDictionary(const QVariantMap& dictionary);

    // The dictionary: context, then data over it, then `action`, `item_id` and `unique_id` (only when non-zero;
    // removed otherwise), `time` and `sid` (unless given) and `cxt_online` (always).
    Action(const QString& name, qint64 uniqueId, qint64 itemId, const QVariantMap& data,
           const QVariantMap& context);

    QVariant attr(const QString& key) const { return dictionary_.value(key); }
    void setObject(const QVariant& value, const QString& key);

    // The code of the action name (0 for names outside the table), cached.
    int actionId();
    void setActionId(int actionId) { actionId_ = actionId; }
    QString name() const;

    // The dictionary as JSON text; a null text when it cannot be written.
    QString JSONString() const;

    // Mirror on the item, queue the database operation, tell the screens. See commitActionOnItem.
    void commitAction();
    // Applied and queued, but no send to the server is scheduled: it leaves with the next send.
    void commitDelayedAction();
    void commitActionOnItem(Item* item);
    void commitActionOnItem(Item* item, bool delayed);

    QVariantMap& dictionary() { return dictionary_; }
    const QVariantMap& dictionary() const { return dictionary_; }
    void setDictionary(const QVariantMap& dictionary) { dictionary_ = dictionary; }

    // Action codes.
    enum Code {
        Add = 1, OpenedArticle = 2, Archive = 3, Favorite = 4, Unfavorite = 5, Delete = 6, TagsAdd = 7,
        TagsReplace = 8, TagsRemove = 9, TagRename = 10, TagsClear = 11, Scrolled = 12, OpenedWeb = 13,
        TagDelete = 14, Readd = 15, AddListMeta = 16, OpenedVideo = 17, OpenedApp = 18, ClosedApp = 19,
        LoggedOut = 20, PageView = 21, SharedTo = 27, ShareIgnored = 29, ShareBlocked = 30, ShareAdded = 31,
        Liked = 32, Unliked = 33, Commented = 34, CommentDeleted = 35, ShareViewed = 40, RegisterPush = 41,
        DeregisterPush = 42, OpenedImage = 43, TweetReplied = 44, TweetRetweeted = 45, TweetFavorited = 46,
        FriendBlocked = 49, FriendUnblocked = 50, SavedFromClipboard = 52, LeftItem = 55,
    };

private:
    QVariantMap dictionary_;
    int actionId_ = 0;
};
