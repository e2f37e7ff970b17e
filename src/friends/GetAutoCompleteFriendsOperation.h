#pragma once
// Reads the people the recipient autocomplete offers from the friends cache, on the database queue. The
// records are kept typed (`friends`) and listed under the response's "friends" as their dictionaries.
#include "data/list/ListDataOperation.h"
#include "data/social/STWFriend.h"

#include <QList>

class GetAutoCompleteFriendsOperation : public ListDataOperation {
public:
    bool operation() override;
    // Filled by `operation`; read it once the operation has finished.
    QList<STWFriendPtr> friends() const { return friends_; }

private:
    QList<STWFriendPtr> friends_;
};
