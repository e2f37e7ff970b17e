#pragma once
// Main thread only.
#include "platform/ui/Toolbar.h"

// A platform toolbar that is see-through and draws nothing.
class MGNTransparentToolbar : public ui::Toolbar {
public:
    explicit MGNTransparentToolbar(const ui::Rect& frame = ui::Rect());
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    QString className() const override { return QStringLiteral("MGNTransparentToolbar"); }
};
