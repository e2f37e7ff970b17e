#pragma once
// Attributed text drawn with a limit on its lines: the last drawn line ends in an ellipsis when text remains
// after it. The truncation kind (head, middle, tail) applies only when one line is drawn; with more lines the
// last one is cut at its tail. The ellipsis takes the attributes of the text where it is cut, a final newline
// of the line is dropped first, and the last line can be inset on the right. Also: the text rectangle with a
// vertical alignment, fitting sizes, and attributed strings built from a colour, font, alignment and
// line-height multiple. Main thread (drawing contexts of views).
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayout.h"
#include "screens/STWFramesetter.h"

#include <optional>

// Vertical alignment of the text rectangle.
enum STWVerticalAlignment { STWVerticalAlignmentCenter = 0, STWVerticalAlignmentTop = 1, STWVerticalAlignmentBottom = 2 };

struct STWComptability {
    // A new framesetter for the string.
    static STWFramesetter newFramesetter(const ui::AttributedString& text);
    // Draws at most `maxLines` lines (0: all) into `rect`; returns the text rectangle. Without a framesetter
    // one is made for the call.
    static ui::Rect drawInRect(const ui::AttributedString& text, ui::GraphicsContext& context, const ui::Rect& rect,
                               int maxLines, double lastLineInset = 0,
                               ui::LineBreakMode mode = ui::LineBreakMode::WordWrap,
                               int verticalAlignment = STWVerticalAlignmentTop,
                               const STWFramesetter* framesetter = nullptr);
    // Where the text sits in `bounds`: its suggested height, placed by the vertical alignment.
    static ui::Rect textRectForBounds(const ui::AttributedString& text, const ui::Rect& bounds, int lines,
                                      int verticalAlignment = STWVerticalAlignmentTop,
                                      const STWFramesetter* framesetter = nullptr);
    // 0 lines: within the width; 1: the whole text on one line; more: the text up to the end of that line.
    static ui::Size sizeThatFits(const ui::AttributedString& text, ui::Size size, int lines,
                                 const STWFramesetter* framesetter = nullptr);
    // More lines than `maxLines` within the size's width.
    static bool willBeTruncatedInSize(const ui::AttributedString& text, ui::Size size, int maxLines,
                                      const STWFramesetter* framesetter = nullptr);
    static ui::AttributedString attributedStringWithString(const QString& string, std::optional<ui::Color> color,
                                                           std::optional<ui::Font> font,
                                                           ui::TextAlignment alignment = ui::TextAlignment::Left,
                                                           double lineHeightMultiple = 1.0);

    // The rectangle the text takes within `size` (origin 0, 0): the attributed text's own where the system has
    // attributed text, else `plainBoundingRect`.
    static ui::Rect safeBoundingRectWithSize(const ui::AttributedString& text, ui::Size size);
    // Draws the text in `rect`: as attributed text where the system has it, else `plainDrawWithRect`.
    static void safeDrawWithRect(const ui::AttributedString& text, const ui::Rect& rect, ui::GraphicsContext& context);
    // The fallbacks: the plain string in the font of the first character (the system font of 17 points
    // without one), word-wrapped; drawn in the first character's colour, or the shared styles' header colour.
    static ui::Rect plainBoundingRect(const ui::AttributedString& text, ui::Size size);
    static void plainDrawWithRect(const ui::AttributedString& text, const ui::Rect& rect, ui::GraphicsContext& context);
};
