#pragma once
// Main thread only.
#include "platform/ui/View.h"

// Four equal colour bands across the width.
class MGNRainbowBar : public ui::View {
public:
    explicit MGNRainbowBar(const ui::Rect& frame = ui::Rect());
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    QString className() const override { return QStringLiteral("MGNRainbowBar"); }
};
