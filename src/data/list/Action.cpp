/*
 * Builds an action's dictionary and commits it. The factories lead to the constructor, which
 * completes the dictionary at once. commitActionOnItem turns the name into a code, mirrors the
 * change on the Item when there is one, queues a ListDataOperation holding the action, and then
 * posts the refresh and starts downloads where the code calls for them. The operation shares the
 * Action object, so changes to the dictionary belong before the commit.
 */
#include "data/list/Action.h"

#include "data/DataOperationQueue.h"
#include "data/extras/NameHelpers.h"
#include "data/list/Item.h"
#include "data/list/ListDataOperation.h"
#include "data/list/ListServices.h"
#include "data/list/Position.h"
#include "data/services/AppDelegateServices.h"
#include "data/sync/MGNSessionID.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Values.h"

ActionPtr Action::action(const QString& name)
{
    return action(name, QVariantMap());
}

ActionPtr Action::action(const QString& name, const QVariantMap& data)
{
    return action(name, data, QVariantMap());
}

ActionPtr Action::action(const QString& name, const QVariantMap& data, const QVariantMap& context)
{
    return std::make_shared<Action>(name, longLongValue(data.value("unique_id")),
                                    longLongValue(data.value("item_id")), data, context);
}

ActionPtr Action::action(const QString& name, qint64 uniqueId, qint64 itemId)
{
    return action(name, uniqueId, itemId, QVariantMap(), QVariantMap());
}

ActionPtr Action::action(const QString& name, qint64 uniqueId, qint64 itemId, const QVariantMap& data,
                         const QVariantMap& context)
{
    return std::make_shared<Action>(name, uniqueId, itemId, data, context);
}

ActionPtr Action::fromDictionary(const QVariantMap& dictionary)
{
    const QVariant name = dictionary.value("action");
    // A name that is not text is refused like an empty one, which keeps such input away from the
    // constructor's assertion.
    if (!isTextValue(name) || name.toString().isEmpty()) {
        qCWarning(lcData) << "refused an action without a name";
        return nullptr;
    }
    // The whole dictionary goes in as data, so its own "time" and "sid" are kept while
    // "cxt_online" is set anew.
    return action(name.toString(), dictionary);
}

Action::Action(const QString& name, qint64 uniqueId, qint64 itemId, const QVariantMap& data,
               const QVariantMap& context)
{
    Q_ASSERT_X(!name.isEmpty(), "data/list/Action", "an action needs a name");
    // Context goes in first so that data wins where both hold a key: 1 in the context and 2 in the
    // data leave 2.
    dictionary_ = context;
    for (auto it = data.begin(); it != data.end(); ++it)
        dictionary_.insert(it.key(), it.value());
    dictionary_.insert("action", name);
    // The arguments decide, not the maps: an id of 0 also removes an "item_id" that came with data
    // or context, so no zero id is stored.
    if (itemId != 0)
        dictionary_.insert("item_id", itemId);
    else
        dictionary_.remove("item_id");
    if (uniqueId != 0)
        dictionary_.insert("unique_id", uniqueId);
    else
        dictionary_.remove("unique_id");
    if (!dictionary_.contains("time"))
        dictionary_.insert("time", secondsSince1970());
    if (!dictionary_.contains("sid"))
        dictionary_.insert("sid", appDelegate()->sessionID()->sessionID());
    dictionary_.insert("cxt_online", appDelegate()->networkStatus());
}

void Action::setObject(const QVariant& value, const QString& key)
{
    // A new name makes the cached code stale; 0 has actionId look it up again.
    if (key == QLatin1String("action"))
        actionId_ = 0;
    dictionary_.insert(key, value);
}

QString Action::name() const
{
    return stringValue(dictionary_.value("action"));
}

int Action::actionId()
{
    // 0 stands for "not looked up yet" as well as for an unknown name, so an unknown name is
    // looked up at each call.
    if (actionId_ == 0)
        actionId_ = actionIdForName(name());
    return actionId_;
}

QString Action::JSONString() const
{
    QString error;
    const QByteArray json = writeJson(dictionary_, JsonWriteOptions{}, &error);
    if (json.isNull()) {
        qCWarning(lcData).noquote() << "action" << name() << "cannot be written as JSON:" << error;
        return QString();
    }
    return QString::fromUtf8(json);
}

void Action::commitAction()
{
    commitActionOnItem(nullptr, false);
}

void Action::commitDelayedAction()
{
    commitActionOnItem(nullptr, true);
}

void Action::commitActionOnItem(Item* item)
{
    commitActionOnItem(item, false);
}

void Action::commitActionOnItem(Item* item, bool delayed)
{
    const int code = actionId();
    int typeOfChange = TypeOfChangeNone;
    bool startDownloads = false;

    // An item without an id is treated like no item: nothing is mirrored on it and the code alone
    // decides below.
    if (item && item->itemId()) {
        if (item->hasValidUniqueId())
            dictionary_.insert("unique_id", item->getUniqueId());
        // Without a positive item id the address goes along to identify the item. The item's url
        // is preferred to its given URL, and a "url" already in the dictionary stays.
        if (intValue(dictionary_.value("item_id")) <= 0 && !dictionary_.contains("url")) {
            const Url source = item->url().isValid() ? item->url() : item->givenURL();
            if (source.isValid())
                dictionary_.insert("url", source.absoluteString());
        }
        typeOfChange = TypeOfChangeItem;
        switch (code) {
        case Add:
        case Readd:
            item->setStatus(0);
            startDownloads = true;
            break;
        case Archive:
            item->setStatus(1);
            break;
        case Favorite:
            item->setFavorite(true);
            break;
        case Unfavorite:
            item->setFavorite(false);
            break;
        case Delete:
            item->setStatus(2);
            break;
        case Scrolled: {
            // Positions are keyed by view number, so scrolling in one view replaces that view's
            // entry and keeps the others. The map is a local copy and takes effect with
            // setPositions.
            const Position position = Position::positionWithDictionary(dictionary_);
            QVariantMap positions = item->positions();
            positions.insert(QString::number(position.view()), position.dictionaryRepresentation());
            item->setPositions(positions);
            break;
        }
        case AddListMeta: {
            // Merged key by key: added entries replace those of the same name and the rest stay.
            QVariantMap meta = item->meta();
            const QVariantMap added = mapForKey(dictionary_, "meta");
            for (auto it = added.begin(); it != added.end(); ++it)
                meta.insert(it.key(), it.value());
            item->setMeta(meta);
            break;
        }
        default:
            // Other actions on an item count as an item change unless the dictionary brings its
            // own "typeOfChange"; a 0 there suppresses the refresh below.
            if (dictionary_.contains("typeOfChange"))
                typeOfChange = intValue(dictionary_.value("typeOfChange"));
            break;
        }
    } else {
        // With no item to mirror on, only the listed codes cause a refresh. Archive and Favorite
        // start downloads here too, which they do not with an item.
        switch (code) {
        case Add:
        case Readd:
        case Archive:
        case Favorite:
            typeOfChange = TypeOfChangeItem;
            startDownloads = true;
            break;
        case Commented:
            typeOfChange = TypeOfChangeItem;
            break;
        default:
            break;
        }
    }

    auto operation = std::make_shared<ListDataOperation>();
    operation->arguments().insert("delayed", delayed ? 1 : 0);
    // Actions are made by the class constructors and so shared; one made otherwise is handed over as a copy.
    ActionPtr self = weak_from_this().lock();
    // The lock gives null when no shared_ptr owns this object. The operation outlives this call
    // and needs an owned action, hence the copy.
    if (!self)
        self = std::make_shared<Action>(*this);
    operation->arguments().insert("action", QVariant::fromValue(self));
    operation->arguments().insert("typeOfChange", typeOfChange);
    // Must be taken before addOperation: the notification then carries the dictionary as
    // committed, whatever the operation does to its own.
    const QVariantMap snapshot = dictionary_; // the operation owns the dictionary from here on
    DataOperationQueue::mainQueue()->addOperation(operation);

    // TypeOfChangeNone and TypeOfChangeList post nothing from here.
    if (typeOfChange == TypeOfChangeItem)
        NotificationCenter::defaultCenter().postOnMain("itemNeedsRefreshFromAction", nullptr,
                                                       {{"action", snapshot}});
    if (startDownloads)
        dispatchMain([] { ListServices::shared()->loadQueueWithReadingList(); });
}
