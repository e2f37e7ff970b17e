#pragma once
// Shortcuts on every view of the program: autoresizing presets, frame moves and centring, hairline dividers,
// label factories and a depth-limited search of the subviews. Main thread only, as the views they work on.
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <QString>

namespace mgn {

// Autoresizing presets; each also turns on the autoresizing of the view's own subviews.
void autoWidth(ui::View& view);        // flexible width
void autoHeight(ui::View& view);       // flexible height
void autoWidthHeight(ui::View& view);  // fills its parent
void autoMargins(ui::View& view);      // stays centred sideways
void autoCenter(ui::View& view);       // stays centred both ways
void autoTopBar(ui::View& view);       // full-width bar keeping its distance to the top
void autoBottomBar(ui::View& view);    // full-width bar keeping its distance to the bottom

void moveFrame(ui::View& view, ui::Point origin);
void resize(ui::View& view, ui::Size size);
// (0, y, the parent's on-screen width, height).
void fillWidth(ui::View& view);
void centerInView(ui::View& view, const ui::View& in);
void centerXInView(ui::View& view, const ui::View& in);
ui::ViewPtr emptyView(ui::Size size);

// Half a point rounded to the screen's pixels: one pixel at scale 2, one point at scale 1.
double hairline();
// A horizontal divider of `color` at `y` across `in` (inset by `insets`), added to `in`.
ui::ViewPtr strokeViewWithColor(const ui::Color& color, double y, const ui::EdgeInsets& insets, ui::View& in);
ui::ViewPtr strokeViewWithColor(const ui::Color& color, double y, ui::View& in);
// A vertical divider at `x`.
ui::ViewPtr strokeViewWithColorAtX(const ui::Color& color, double x, const ui::EdgeInsets& insets, ui::View& in);

std::shared_ptr<ui::Label> label(const QString& text, const ui::Rect& frame, const ui::Color& color,
                                 const ui::Font& font);
std::shared_ptr<ui::Label> addLabel(ui::View& in, const QString& text, const ui::Rect& frame,
                                    const ui::Color& color, const ui::Font& font);
std::shared_ptr<ui::Label> addLabel(ui::View& in, const QString& text, const ui::Rect& frame,
                                    const ui::Color& color, double fontSize, bool bold);

// Depth-first: the first subview whose description starts with `prefix`, searching at most five levels down.
ui::ViewPtr findPrefixInSubviews(const ui::View& view, const QString& prefix, int depth = 0);

} // namespace mgn
