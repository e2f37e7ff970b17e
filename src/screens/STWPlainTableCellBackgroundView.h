#pragma once
// A plain row's background: the fill (or the highlight gradient) with a one-pixel separator along the bottom
// edge, and along the top edge on a section's first row. Main thread only.
#include "screens/STWTableCellBackgroundView.h"

class STWPlainTableCellBackgroundView : public STWTableCellBackgroundView {
public:
    explicit STWPlainTableCellBackgroundView(const ui::Rect& frame);
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    QString className() const override { return QStringLiteral("STWPlainTableCellBackgroundView"); }
};
