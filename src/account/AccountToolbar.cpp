/*
 * Fills a screen's top toolbar with a Back item, any trailing items and the title, hiding the bar
 * during the change; a screen without a bar is left alone.
 */
#include "account/AccountToolbar.h"

#include "data/extras/DeviceHelpers.h"
#include "platform/foundation/Localized.h"
#include "screens/MGNToolbar.h"

namespace account {

std::shared_ptr<MGNBarButtonItem> shortBackItem(MGNViewController& screen)
{
    // The weak reference keeps the item from holding its screen alive; once the screen is gone,
    // Back does nothing.
    std::weak_ptr<ui::Responder> weak = screen.shared_from_this();
    auto item = MGNBarButtonItem::withTitle(localizedString(QStringLiteral("Back")), static_cast<int>(ui::BarButtonItemStyle::Bordered), 0,
                                            &screen, QStringLiteral("MGN_close"), [weak](MGNBarButtonItem&) {
                                                if (auto self = weak.lock())
                                                    self->performAction(QStringLiteral("MGN_close"));
                                            });
    item->setType(MGNItemBack);
    return item;
}

void setUpToolbar(STWTableViewController& screen, const std::vector<ui::BarButtonItemPtr>& trailing)
{
    auto bar = screen.topToolbar();
    if (!bar)
        return;
    screen.setTopToolbarHidden(true, false);
    std::vector<ui::BarButtonItemPtr> items{shortBackItem(screen)};
    // The spacer is added only when something follows it: two trailing items make four in all,
    // none leaves Back alone.
    if (!trailing.empty()) {
        items.push_back(MGNBarButtonItem::spacerItem());
        items.insert(items.end(), trailing.begin(), trailing.end());
    }
    bar->setItems(items);
    bar->setTitle(screen.title());
    bar->setHasRainbowBar(!isPadDevice());
    screen.setTopToolbarHidden(false, false);
}

} // namespace account
