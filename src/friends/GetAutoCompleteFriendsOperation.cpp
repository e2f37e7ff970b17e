/*
 * Copies the cached friends out twice, as typed records and as dictionaries in the response;
 * without a cache or with no friends in it, neither is set and the operation still succeeds.
 */
#include "friends/GetAutoCompleteFriendsOperation.h"

#include "data/social/STWFriendsCache.h"

bool GetAutoCompleteFriendsOperation::operation()
{
    const auto cache = STWFriendsCache::getFriendsCache(*this);
    if (cache) {
        const QList<STWFriendPtr> all = cache->allFriends();
        cache->detachOperation(this);
        if (!all.isEmpty()) {
            friends_ = all;
            QVariantList dictionaries;
            for (const auto& person : all)
                dictionaries.append(person->dictionary());
            response().insert(QStringLiteral("friends"), dictionaries);
        }
    }
    return true;
}
