/*
 * Declares a view whose style fixes its size and its starting colour, and whose visibility follows
 * the start and stop calls through m_hidesWhenStopped.
 */
#pragma once
// The spinning activity indicator: twelve spokes turning while animating, hidden when stopped unless told
// otherwise.
#include "platform/ui/View.h"

namespace ui {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);

    ActivityIndicatorStyle style() const { return m_style; }
    // Also resets the colour to the style's own, dropping one given to setColor.
    void setStyle(ActivityIndicatorStyle s);
    const Color& color() const { return m_color; }
    void setColor(const Color& c);
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool h);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }

    // Ignores the size passed in: 37 by 37 for WhiteLarge, 20 by 20 otherwise.
    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    ActivityIndicatorStyle m_style;
    Color m_color;
    bool m_hidesWhenStopped = true, m_animating = false;
};

} // namespace ui
