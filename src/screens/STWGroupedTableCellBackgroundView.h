#pragma once
// A grouped row's background: a rounded outline whose top corners round on the first row and bottom corners
// on the last. Main thread only.
#include "screens/STWTableCellBackgroundView.h"

class STWGroupedTableCellBackgroundView : public STWTableCellBackgroundView {
public:
    explicit STWGroupedTableCellBackgroundView(const ui::Rect& frame);
    // 4.5 points on the pixel grid.
    double cornerRadius() const;
    // The outline: the bounds (reaching one point up, under the row above, unless first), inset by half the
    // stroke, rounded at the top when first and at the bottom when last.
    ui::Path bezierPath() const;
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    QString className() const override { return QStringLiteral("STWGroupedTableCellBackgroundView"); }
};
