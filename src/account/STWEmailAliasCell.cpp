/*
 * Shows one additional e-mail address as a table row whose right side depends on whether the
 * address is confirmed. Setting the address fills the label and rebuilds the accessory: a trash
 * button when confirmed, an "Unconfirmed" label with a caret otherwise. A tap on the trash button
 * goes to the table's controller as an accessory tap for the row's current index path. Confirmed
 * rows ignore highlighting and selection, and hit testing widens the accessory's touch area.
 */
#include "account/STWEmailAliasCell.h"

#include "account/AccountValues.h"

#include "data/extras/DeviceHelpers.h"
#include "platform/foundation/Localized.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "screens/ProximaNova.h"
#include "screens/STWTableViewController.h"

STWEmailAliasCell::STWEmailAliasCell(const QString& reuseIdentifier)
    : STWTableViewCell(reuseIdentifier, ui::TableViewCellStyle::Default)
{
}

// Accepts the flag as a string or as another type. A string counts only when it is exactly "1", so
// "true" and "01" both mean unconfirmed; other values, a missing key included, are left to
// isNumberOne.
bool STWEmailAliasCell::isConfirmedAlias(const QVariantMap& alias)
{
    const QVariant confirmed = alias.value(QStringLiteral("confirmed"));
    if (confirmed.typeId() == QMetaType::QString)
        return confirmed.toString() == QLatin1String("1");
    return account::isNumberOne(confirmed);
}

void STWEmailAliasCell::setEmailAlias(const QVariantMap& alias)
{
    m_emailAlias = alias;
    const QVariant email = alias.value(QStringLiteral("email"));
    textLabel()->setText(email.typeId() == QMetaType::QString ? email.toString() : QString());
    // Dropped before the accessory is rebuilt, because only the confirmed branch sets it again; a
    // cell reused for an unconfirmed address would otherwise keep its old button.
    m_trashButton.reset();
    setAccessoryView(isConfirmed() ? confirmedAccessoryView() : unconfirmedAccessoryView());
    // Named for assistive technology and the automation driver: the address, and whether it is confirmed.
    setAccessibilityLabel(textLabel()->text());
    setAccessibilityValue(isConfirmed() ? localizedString(QStringLiteral("Confirmed")) : localizedString(QStringLiteral("Unconfirmed")));
    setNeedsLayout();
}

ui::ViewPtr STWEmailAliasCell::confirmedAccessoryView()
{
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setImage(ui::Image::named(QStringLiteral("trash-can")), ui::ControlStateNormal);
    button->setFrame(ui::Rect(0, -roundToScreenPixel(5.5), 13, 14));
    button->setAccessibilityLabel(localizedString(QStringLiteral("Delete")));
    // The cell holds the button, so a strong pointer in the button's handler would keep both alive
    // for good.
    std::weak_ptr<STWEmailAliasCell> weak = sharedAs<STWEmailAliasCell>();
    button->addTarget(this, QStringLiteral("trashCanTapped"), ui::ControlEventTouchUpInside, [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock())
            self->trashCanTapped();
    });
    m_trashButton = button;
    return button;
}

ui::ViewPtr STWEmailAliasCell::unconfirmedAccessoryView()
{
    auto label = std::make_shared<ui::Label>();
    label->setText(localizedString(QStringLiteral("Unconfirmed")));
    label->setTextColor(detailTextLabelColor());
    label->setHighlightedTextColor(detailTextLabelHighlightedColor());
    label->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(14));
    label->setBackgroundColor(ui::Color::clear());
    label->sizeToFit();
    ui::Rect labelFrame = label->frame();
    labelFrame.origin.y = -2;
    label->setFrame(labelFrame);
    auto caret = caretAccessoryView();
    ui::Rect caretFrame = caret->frame();
    caretFrame.origin = ui::Point(labelFrame.maxX() + 5, 0);
    caret->setFrame(caretFrame);
    // Wide enough for label, gap and caret: a label 80 wide at x 0 and a caret 8 wide put the
    // caret at 85 and make the container 93.
    auto container = std::make_shared<ui::View>(
        ui::Rect(0, 0, labelFrame.width() + caretFrame.width() + 5, labelFrame.height()));
    container->setBackgroundColor(ui::Color::clear());
    container->addSubview(label);
    container->addSubview(caret);
    return container;
}

void STWEmailAliasCell::trashCanTapped()
{
    auto controller = tableViewController();
    if (!controller || !controller->tableView())
        return;
    // Looked up at tap time, since rows added or removed since the cell was filled may have moved
    // it.
    const auto path = controller->tableView()->indexPathForCell(this);
    if (path)
        controller->accessoryButtonTappedForRowWithIndexPath(controller->tableView().get(), *path);
}

void STWEmailAliasCell::setHighlighted(bool highlighted, bool animated)
{
    if (!isConfirmed())
        STWTableViewCell::setHighlighted(highlighted, animated);
}

void STWEmailAliasCell::setSelected(bool selected, bool animated)
{
    if (!isConfirmed())
        STWTableViewCell::setSelected(selected, animated);
}

ui::ViewPtr STWEmailAliasCell::hitTest(ui::Point p, const ui::Event* event)
{
    if (!bounds().contains(p))
        return nullptr;
    const ui::ViewPtr accessory = accessoryView();
    if (accessory && !isHidden() && isUserInteractionEnabled()) {
        const ui::Rect frame = accessory->superview() ? accessory->superview()->convertRectToView(accessory->frame(), this)
                                                      : accessory->frame();
        // Only x is compared, so the accessory takes the cell's full height up to its right edge.
        // With a left edge of 280 and a reach of 20, x 261 hits it and 260 does not.
        if (p.x > frame.minX() - kAccessoryReach)
            return accessory;
    }
    // A hit on any other subview is reported as the cell itself.
    return STWTableViewCell::hitTest(p, event) ? sharedAs<ui::View>() : nullptr;
}
