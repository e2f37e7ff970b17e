/*
 * Makes Send to Friend available for sharing: it registers the sharer class under its name and
 * installs an opener that builds a mail composer for the item, with the sharer also acting as the
 * composer's delegate.
 */
#include "friends/STWSendToFriendRegistration.h"

#include "friends/STWMailComposeViewController.h"
#include "screens/MGNViewController.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/sharers/RLYSendToFriend.h"

void registerSendToFriend()
{
    RLYSharer::registerClass<RLYSendToFriend>(QStringLiteral("RLYSendToFriend"));
    RLYSendToFriend::setComposerOpener([](const std::shared_ptr<RLYSendToFriend>& sharer, const ItemPtr& item) {
        auto composer = MGNViewController::make<STWMailComposeViewController>();
        composer->setSharer(sharer);
        composer->setItem(item);
        composer->setDelegate(sharer);
        RLYHelper::currentHelper().showViewController(composer, sharer.get());
    });
}
