/*
 * Runs two class-level registrations straight away, then leaves the router a lambda that makes the
 * inbox screen only when called and ignores the page options.
 */
#include "app/FriendsRoutes.h"

#include "app/STWRouter.h"
#include "friends/STWItemLayout.h"
#include "friends/STWNotificationsViewController.h"
#include "friends/STWShareAttributionCell.h"

void installFriendsRoutes(STWRouter& router)
{
    STWItemLayoutQueue::registerLayoutClasses();
    STWShareAttributionCell::registerWithReader();
    router.registerNativeScreen(QStringLiteral("notifications"), [](const QVariantMap&) {
        return std::static_pointer_cast<ui::ViewController>(MGNViewController::make<STWNotificationsViewController>());
    });
}
