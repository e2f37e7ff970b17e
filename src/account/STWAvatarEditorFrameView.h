#pragma once
// The crop editor's overlay: covers everything outside a circle (filled with the even-odd rule over the
// bounds and the circle) and strokes the circle in white with a soft shadow. The circle's square is the crop
// area. It takes no touches: they reach the zooming picture under it.
#include "platform/ui/View.h"

class STWAvatarEditorFrameView : public ui::View {
public:
    explicit STWAvatarEditorFrameView(const ui::Rect& frame = ui::Rect());

    static constexpr double kSideInset = 27;

    // The circle's square: the bounds inset by 27 points on the left and on the right, and of that inset width
    // a square centred in the bounds (no taller than the bounds), on whole points.
    ui::Rect imageRect() const;
    // The crop area (the circle's square), set from `imageRect` whenever the frame changes.
    ui::Rect cropRect() const { return m_cropRect; }
    // The fill outside the circle: grey 37 in the dark theme, white at 0.91015625 otherwise.
    static ui::Color coverColor();

    void setFrame(const ui::Rect& frame) override;
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    QString className() const override { return QStringLiteral("STWAvatarEditorFrameView"); }

private:
    void updateCrop();
    ui::Rect m_cropRect;
};
