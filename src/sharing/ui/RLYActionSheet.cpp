/*
 * Buttons and sharer names are added side by side, so a button's index is also its place in
 * `m_sharers`; the index after the last name is "More...". The sheet registers with the share menu
 * when a factory builds it and unregisters in its destructor. A dismissal first acts on the
 * choice, then lets the base class close the sheet.
 */
#include "sharing/ui/RLYActionSheet.h"

#include "data/services/RLY.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/NotificationCenter.h"
#include "screens/MGNViewController.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYSharer.h"
#include "sharing/ui/RLYShareMenu.h"

RLYActionSheet::RLYActionSheet()
    : ui::ActionSheet(localizedString(QStringLiteral("Share")))
    , m_item(std::make_shared<RLYItem>())
{
}

RLYActionSheet::~RLYActionSheet()
{
    RLYShareMenu::unregisterChoiceScreen(static_cast<const RLYActionSheet*>(this));
}

std::shared_ptr<RLYActionSheet> RLYActionSheet::actionSheetForType(int shareType)
{
    auto sheet = std::make_shared<RLYActionSheet>();
    sheet->setDelegate(sheet);
    auto item = std::make_shared<RLYItem>();
    item->setShareType(shareType);
    sheet->m_item = item;
    for (const QString& name : RLY::favoriteSharersForType(shareType)) {
        // Button and name are appended together, so a skipped sharer leaves no gap: with
        // favourites A, B, C and B unable to share, A is 0, C is 1 and "More..." is 2.
        auto sharer = RLYSharer::isRegistered(name) ? RLYSharer::make(name) : nullptr;
        if (!sharer || !sharer->canShare())
            continue;
        sheet->addButtonWithTitle(sharer->sharerActionSheetTitle());
        sheet->m_sharers << name;
    }
    sheet->addButtonWithTitle(localizedString(QStringLiteral("More...")));
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(localizedString(QStringLiteral("Cancel"))));
    // A strong pointer in the registered callback would keep the sheet from reaching the
    // destructor that unregisters it.
    std::weak_ptr<RLYActionSheet> weak = sheet;
    RLYShareMenu::registerChoiceScreen(static_cast<const RLYActionSheet*>(sheet.get()),
                                       [weak]() -> std::shared_ptr<RLYItem> {
                                           auto s = weak.lock();
                                           return s ? s->item() : nullptr;
                                       });
    return sheet;
}

std::shared_ptr<RLYActionSheet> RLYActionSheet::actionSheetForItem(const std::shared_ptr<RLYItem>& item)
{
    auto sheet = actionSheetForType(item ? item->shareType() : 0);
    // A null item leaves the sheet with its own empty item of type 0.
    if (item)
        sheet->m_item = item;
    return sheet;
}

void RLYActionSheet::dismissWithClickedButtonIndex(int index, bool animated)
{
    // A second dismissal, or one of a sheet not on screen, goes straight to the base class, so no
    // sharer starts twice.
    if (!isVisible() || m_answered) {
        ui::ActionSheet::dismissWithClickedButtonIndex(index, animated);
        return;
    }
    m_answered = true;
    auto keep = sharedAs<RLYActionSheet>();
    const int sharerCount = int(m_sharers.size());
    if (index >= 0 && index < sharerCount) {
        // A share that could not start is reported as a cancel.
        if (!RLYSharer::shareItem(m_sharers[index], m_item))
            NotificationCenter::defaultCenter().post(QString::fromLatin1(kRLYDidCancelNotification),
                                                     static_cast<const RLYActionSheet*>(this));
    } else if (index == sharerCount) {
        auto menu = MGNViewController::make<RLYCustomShareMenu>(ui::TableViewStyle::Grouped);
        menu->setItem(m_item);
        RLYHelper::currentHelper().showViewController(menu);
    } else {
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kRLYDidCancelNotification),
                                                 static_cast<const RLYActionSheet*>(this));
    }
    ui::ActionSheet::dismissWithClickedButtonIndex(index, animated);
}
