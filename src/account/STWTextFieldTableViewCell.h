#pragma once
// The grouped row that holds one text field beside its label: the account screens' fields and the composer's
// profile prompt. The field sits right of the label, right-aligned in the theme's detail colour; the row shows
// no selection of its own: selecting it focuses the field (and empties a password field). Main thread only.
#include "platform/ui/TextField.h"
#include "screens/STWTableViewCell.h"

#include <memory>

class STWGroupedTableCellBackgroundView;

class STWTextFieldTableViewCell : public STWTableViewCell {
public:
    explicit STWTextFieldTableViewCell(const QString& reuseIdentifier);

    void setup() override;
    void updateStyle() override;

    std::shared_ptr<ui::TextField> textField() const { return m_textField; }
    std::shared_ptr<STWGroupedTableCellBackgroundView> groupedBackgroundView() const;

    bool roundedTop() const;
    void setRoundedTop(bool rounded);
    bool roundedBottom() const;
    void setRoundedBottom(bool rounded);

    void prepareForReuse() override;
    void setSelected(bool selected, bool animated) override;
    void layoutSubviews() override;
    double rowHeight() override { return 44; }
    QString className() const override { return QStringLiteral("STWTextFieldTableViewCell"); }

private:
    std::shared_ptr<ui::TextField> m_textField;
};
