#include "app/MGNSharingWiring.h"

#include "app/FriendsRoutes.h"
#include "app/STWRouter.h"
#include "data/list/Item.h"
#include "data/sync/Sync.h"
#include "friends/STWMailComposeViewController.h"
#include "friends/STWSendToFriendRegistration.h"
#include "friends/STWShareViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "reader/Reader.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYSharer.h"
#include "sharing/sharers/RLYActionSharers.h"
#include "sharing/sharers/RLYBookmarkSharers.h"
#include "sharing/sharers/RLYSocialSharer.h"
#include "sharing/sharers/RLYTemplateSharers.h"
#include "sharing/sharers/RLYWebSignInSharers.h"
#include "sharing/ui/RLYFormController.h"
#include "sharing/ui/STWSharingPickerViewController.h"
#include "webapp/STWJSONListViewController.h"
#include "webapp/WebAppRouting.h"

MGNSharingWiring::~MGNSharingWiring()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void MGNSharingWiring::install(const std::shared_ptr<ui::ViewController>& root)
{
    installFriendsRoutes(STWRouter::sharedRouter());
    // The sharers the menu and the picker offer, known by name (the offline replay makes them by name too); the
    // reader's report link starts the report. The share buttons (the reader's, its selection's and the list's
    // rows') open the share picker for the item from the tapped rectangle; the list page hears the outcome of
    // that share alone.
    registerActionSharers();
    registerBookmarkSharers();
    registerTemplateSharers();
    registerComposerSharers();
    registerWebSignInSharers();
    // Send to Friend: its sharer and composer; after a first share the composer shows the avatar page, whose
    // "Choose Photo" shows only while the router has the photo picker.
    registerSendToFriend();
    STWMailComposeViewController::setAvatarPageFactory([] {
        STWRouter& router = STWRouter::sharedRouter();
        const bool canChoose = router.hasNativeScreen(QStringLiteral("avatar-picker"));
        return router.viewControllerNamed(QStringLiteral("walkthrough-avatar.html"),
                                          {{QStringLiteral("singlePage"), true},
                                           {QStringLiteral("canChoosePhoto"), canChoose}},
                                          {});
    });
    // The sharers' login and share forms.
    registerFormFactory();
    // Sharing screens come up over the reader while it shows, over the application's own screens otherwise.
    RLYHelper::setRootViewController(root);
    std::weak_ptr<ui::ViewController> own = root;
    Reader::setSharingRootHandler([own](const std::shared_ptr<ui::ViewController>& reader) {
        if (reader)
            RLYHelper::setRootViewController(reader);
        else if (auto screen = own.lock())
            RLYHelper::setRootViewController(screen);
    });
    Reader::setSharePresenter([](Reader& reader, const std::shared_ptr<RLYItem>& item, const ui::Rect& from) {
        return STWSharingPickerViewController::showForItem(item, from, reader.sharedAs<ui::ViewController>(), nullptr);
    });
    // The selection's "Share" on a saved item: the share sheet, presented over the reader, the selection as quote.
    Reader::setSelectionSharePresenter([](Reader& reader, const ItemPtr& item, const QString& quote) {
        auto sheet = STWShareViewController::initWithItem(item);
        sheet->setQuotedText(quote);
        reader.presentViewController(sheet, true);
        return true;
    });
    webapp::setSharePresenter([](ui::ViewController& host, const QVariantMap& item, const QRectF& rect,
                                 webapp::ShareAnswer answer) {
        auto sharing = std::make_shared<Item>(item)->shareItem();
        if (!sharing)
            return false;
        return STWSharingPickerViewController::showForItem(
                   sharing, ui::Rect(rect.x(), rect.y(), rect.width(), rect.height()),
                   host.sharedAs<ui::ViewController>(), std::move(answer)) != nullptr;
    });
    // The settings row signs out of every sharing service; a finished share is recorded with the server.
    STWJSONListViewController::setLogoutOfShareServices([] { RLYHelper::logoutOfAll(); });
    NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(kRLYSendDidFinishNotification), nullptr,
                                                    [](const Notification& n) { recordFinishedShare(n.object); });
}

void MGNSharingWiring::recordFinishedShare(const void* sharer)
{
    // The sharer that finished is still among the running shares while its outcome is announced.
    for (const auto& running : RLYSharer::runningShares()) {
        if (running.get() != sharer)
            continue;
        const std::shared_ptr<RLYItem> item = running->item();
        if (!item)
            return;
        Url url = item->URL();
        const QVariant original = item->customValueForKey(QStringLiteral("originalUrl"));
        if (original.typeId() == QMetaType::QString && !original.toString().isEmpty())
            if (const Url longUrl(original.toString()); longUrl.isValid())
                url = longUrl;
        if (url.isValid())
            Sync::mainDelegate()->shared(url, running->sharerId());
        return;
    }
}
