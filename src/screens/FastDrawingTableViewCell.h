#pragma once
// A table cell that draws its whole content itself in one pass (`drawContentView`) instead of holding
// subviews; any change that alters the look asks for a redraw (`setNeedsDisplay`): the drawing is kept between
// frames until then. Main thread only.
#include "platform/ui/TableViewCell.h"

class FastDrawingTableViewCell : public ui::TableViewCell {
public:
    explicit FastDrawingTableViewCell(const QString& reuseIdentifier,
                                      ui::TableViewCellStyle style = ui::TableViewCellStyle::Default);
    // Draws the cell's content into `rect` (the content view's bounds); the default draws nothing.
    virtual void drawContentView(ui::GraphicsContext& context, const ui::Rect& rect);
    // Where `drawContentView` into `rect` may draw, in the same coordinates: the kept drawing covers it. The
    // default is `rect`; a cell that draws past its content view says so.
    virtual ui::Rect drawnArea(const ui::Rect& rect) const;
    void setSelected(bool selected, bool animated) override;
    void setHighlighted(bool highlighted, bool animated) override;
    void setFrame(const ui::Rect& frame) override;
    // Redraws the content.
    void setNeedsDisplay();

private:
    ui::ViewPtr m_drawingView;
};
