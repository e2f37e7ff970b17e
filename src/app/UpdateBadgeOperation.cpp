#include "app/UpdateBadgeOperation.h"

#include "platform/app/Application.h"
#include "platform/foundation/MainQueue.h"

bool UpdateBadgeOperation::operation()
{
    const std::optional<QString> count = getQueryValue(QStringLiteral("SELECT COUNT(*) FROM items WHERE status == 0"));
    bool ok = false;
    const int unread = count ? count->toInt(&ok) : 0;
    if (!ok)
        return false;
    dispatchMain([unread] { ui::Application::sharedApplication().setApplicationIconBadgeNumber(unread); });
    return true;
}
