#pragma once
// Main thread only.
#include "screens/STWTableViewCell.h"

// A row: icons centred on x 30, the title at x 70, no accessory.
class MGNOptionSelectorCell : public STWTableViewCell {
public:
    explicit MGNOptionSelectorCell(const QString& reuseIdentifier) : STWTableViewCell(reuseIdentifier) {}
    void setup() override;
    void layoutSubviews() override;
    ui::Color textLabelColor() const override;
    ui::Color textLabelHighlightedColor() const override;
    QString className() const override { return QStringLiteral("MGNOptionSelectorCell"); }

    // The titles' and icons' grey, and their grey while touched, for the reading theme.
    static ui::Color textGrey();
    static ui::Color highlightGrey();
};
