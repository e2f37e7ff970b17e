#pragma once
// The row of one additional e-mail address: the address as its label and, at the right, a trash button for a
// confirmed address or "Unconfirmed" with the caret otherwise. Touches up to 30 points left of the accessory go
// to it, so the small trash button is easy to hit. A confirmed row shows no highlight or selection. Main thread
// only.
#include "platform/ui/Button.h"
#include "screens/STWTableViewCell.h"

#include <QVariantMap>

class STWEmailAliasCell : public STWTableViewCell {
public:
    explicit STWEmailAliasCell(const QString& reuseIdentifier);

    // {"email", "confirmed"}; confirmed is the string "1" or the number 1.
    static bool isConfirmedAlias(const QVariantMap& alias);
    QVariantMap emailAlias() const { return m_emailAlias; }
    void setEmailAlias(const QVariantMap& alias);
    bool isConfirmed() const { return isConfirmedAlias(m_emailAlias); }

    ui::ViewPtr confirmedAccessoryView();
    ui::ViewPtr unconfirmedAccessoryView();
    // Asks the screen showing the row whether to delete the address.
    void trashCanTapped();
    std::shared_ptr<ui::Button> trashButton() const { return m_trashButton; }

    void setHighlighted(bool highlighted, bool animated) override;
    void setSelected(bool selected, bool animated) override;
    ui::ViewPtr hitTest(ui::Point p, const ui::Event* event) override;
    QString className() const override { return QStringLiteral("STWEmailAliasCell"); }

    // The extra reach of the accessory, in points.
    static constexpr double kAccessoryReach = 30;

private:
    QVariantMap m_emailAlias;
    std::shared_ptr<ui::Button> m_trashButton;
};
