#pragma once
// Response `notifications`: the notices of every friend's share awaiting an answer (a QList of
// std::shared_ptr<STWNotification>), oldest share first.
#include "data/list/GetListOperation.h"

class GetPendingItemNotificationsOperation : public GetListOperation {
public:
    using GetListOperation::GetListOperation;

    bool operation() override;
};

using STWNotificationList = QList<std::shared_ptr<STWNotification>>;
Q_DECLARE_METATYPE(STWNotificationList)
