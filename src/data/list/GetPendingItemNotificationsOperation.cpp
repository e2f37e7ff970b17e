/*
 * Hands the inherited pending-share query's notices out as one typed QVariant.
 */
#include "data/list/GetPendingItemNotificationsOperation.h"

bool GetPendingItemNotificationsOperation::operation()
{
    response().insert("notifications", QVariant::fromValue(STWNotificationList(pendingItemNotifications())));
    return true;
}
