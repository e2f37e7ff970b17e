#pragma once
// Main thread only.
#include "screens/MGNTransparentToolbar.h"

class MGNToolbar;

// The inner toolbar: its drawing is the owning MGNToolbar's.
class MGNToolbarView : public MGNTransparentToolbar {
public:
    explicit MGNToolbarView(const ui::Rect& frame = ui::Rect()) : MGNTransparentToolbar(frame) {}
    MGNToolbar* drawDelegate() const { return m_drawDelegate; }
    void setDrawDelegate(MGNToolbar* d) { m_drawDelegate = d; }
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    QString className() const override { return QStringLiteral("MGNToolbarView"); }

private:
    MGNToolbar* m_drawDelegate = nullptr;
};
