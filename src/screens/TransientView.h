#pragma once
// What the transient banner and the transient popup share: a full-width view with a layer shadow along its
// bounds (renewed on every frame change), a vertical two-colour gradient, and the slide in and out of its
// parent view (removed when it has slid out, hidden by itself some time after it slid in). Main thread only.
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/View.h"

class TransientView : public ui::View {
public:
    explicit TransientView(const ui::Rect& frame, double shadowOffsetY);

    void setFrame(const ui::Rect& frame) override;
    void setBounds(const ui::Rect& bounds) override;

    // Slides out, animated.
    virtual void hide();

protected:
    // Moves to `shownY` or `hiddenY` (from the other one when animated, in 0.3 s); leaves the parent once it
    // has slid out; when shown, hides itself `hideAfter` seconds later.
    void slide(bool visible, bool animated, double shownY, double hiddenY, double hideAfter);
    // The rect's vertical gradient, `bottom` at the bottom and `top` at the top.
    static void drawGradient(ui::GraphicsContext& context, const ui::Rect& rect, const ui::Color& top,
                             const ui::Color& bottom);
    // A one-point line across the rect at `y`.
    static void drawLine(ui::GraphicsContext& context, const ui::Rect& rect, double y, const ui::Color& color);
    // The height of `text` in `font` within the parent's width less `sideInsets`, at most `maxHeight` (one
    // line, cut at the tail, when `oneLine`); 0 without a text or a parent.
    double textHeightInParent(const QString& text, const ui::Font& font, double sideInsets, double maxHeight,
                              bool oneLine = false) const;
    // The parent's width and max(60, `height`).
    ui::Size fullWidthSize(double height) const;
    // The frame changed (the button of the popup follows it).
    virtual void frameChanged() {}

private:
    void renewShadowPath();
};
