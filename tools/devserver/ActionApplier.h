#pragma once
// Applies the client's queued actions to an account's list, in order, the way the client applies them to its
// own copy, and answers one result per action: the item as the server now knows it for "add" and "readd", the
// matched friends for "shared_to", true for an action carried out or recorded, false for one that cannot be
// (unknown item, unusable URL, unknown action name).
#include "AccountData.h"
#include "Registry.h"

#include <QJsonObject>
#include <QJsonValue>

#include <functional>

namespace devserver {

class ActionApplier {
public:
    using DataForAccount = std::function<AccountData*(const Account&)>;
    using PageLookup = std::function<PageFacts(const QString& normalizedUrl)>;

    ActionApplier(Registry& registry, DataForAccount dataFor, PageLookup pages);

    // Applies one action within the change `rev` of `data` and logs it with its result.
    QJsonValue apply(const Account& account, AccountData& data, const QJsonObject& action, qint64 rev);

    // The item in "add" form for a URL: global id, resolved fields from a page the server holds.
    NewItem newItemForUrl(const QString& givenUrl, const QString& title);

    // Puts a share into the recipient's list as a pending share (and the item, when not listed), unless the
    // recipient blocked the sender.
    void deliverShare(const Account& from, const Account& to, const NewItem& shared, const QString& comment,
                      const QString& quote, qint64 timeShared);
    // Delivers the shares held for `to` under `email` (an address just confirmed, or "noemail" once the account
    // has an address). Answers how many were delivered.
    int releaseHeldShares(const Account& to, const QString& email);

private:
    QJsonValue applyOne(const Account& account, AccountData& data, const QJsonObject& action, qint64 rev);
    qint64 findItem(AccountData& data, const QJsonObject& action);
    static QString urlOf(const QJsonObject& action);
    QJsonValue add(AccountData& data, const QJsonObject& action, qint64 rev, bool readd);
    QJsonValue shareTo(const Account& account, AccountData& data, const QJsonObject& action, qint64 rev);
    QJsonValue setTags(AccountData& data, qint64 itemId, const QStringList& tags, bool clearFirst, bool remove,
                       qint64 rev);
    QJsonObject resultItem(AccountData& data, qint64 itemId);

    Registry& registry_;
    DataForAccount dataFor_;
    PageLookup pages_;
};

} // namespace devserver
