#pragma once
// The older, action-sheet form of the share choice: the favourite sharers of the item's share type as buttons
// (least recent first), then "More..." (the full share menu) and "Cancel". Its own delegate. Choosing a sharer
// starts it with the item; "More..." has the sharing helper show the menu with the item; any other way out
// posts "RLYDidCancel" with the sheet as object. Main thread only.
#include "data/services/RLYItem.h"
#include "platform/ui/ActionSheet.h"

#include <QStringList>

#include <memory>

class RLYActionSheet : public ui::ActionSheet, public ui::ActionSheetDelegate {
public:
    RLYActionSheet();
    ~RLYActionSheet() override;

    // A sheet for a new empty item of the share type.
    static std::shared_ptr<RLYActionSheet> actionSheetForType(int shareType);
    // A sheet for the item's share type, holding the item.
    static std::shared_ptr<RLYActionSheet> actionSheetForItem(const std::shared_ptr<RLYItem>& item);

    std::shared_ptr<RLYItem> item() const { return m_item; }
    void setItem(const std::shared_ptr<RLYItem>& item) { m_item = item ? item : std::make_shared<RLYItem>(); }
    // The sharer class names behind the first buttons, in button order.
    const QStringList& sharers() const { return m_sharers; }

    void dismissWithClickedButtonIndex(int index, bool animated) override;
    QString className() const override { return QStringLiteral("RLYActionSheet"); }

private:
    std::shared_ptr<RLYItem> m_item;
    QStringList m_sharers;
    bool m_answered = false;
};
