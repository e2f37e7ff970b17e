#include "screens/FastDrawingTableViewCell.h"

namespace {

// Fills the content view and hands its drawing to the cell.
class ContentDrawingView : public ui::View {
public:
    explicit ContentDrawingView(FastDrawingTableViewCell* cell) : m_cell(cell)
    {
        setOpaque(false);
        setBackgroundColor(ui::Color::clear());
        setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    }
    void drawRect(ui::GraphicsContext& context, const ui::Rect&) override { m_cell->drawContentView(context, bounds()); }

private:
    FastDrawingTableViewCell* m_cell; // the cell owns this view through its content view
};

} // namespace

FastDrawingTableViewCell::FastDrawingTableViewCell(const QString& reuseIdentifier, ui::TableViewCellStyle style)
    : ui::TableViewCell(style, reuseIdentifier)
{
    m_drawingView = std::make_shared<ContentDrawingView>(this);
    m_drawingView->setFrame(contentView()->bounds());
    contentView()->setAutoresizesSubviews(true);
    contentView()->addSubview(m_drawingView);
}

void FastDrawingTableViewCell::drawContentView(ui::GraphicsContext&, const ui::Rect&) {}

void FastDrawingTableViewCell::setSelected(bool selected, bool animated)
{
    ui::TableViewCell::setSelected(selected, animated);
    setNeedsDisplay();
}

void FastDrawingTableViewCell::setHighlighted(bool highlighted, bool animated)
{
    ui::TableViewCell::setHighlighted(highlighted, animated);
    setNeedsDisplay();
}

void FastDrawingTableViewCell::setFrame(const ui::Rect& frame)
{
    ui::TableViewCell::setFrame(frame);
    setNeedsDisplay();
}

void FastDrawingTableViewCell::setNeedsDisplay()
{
    ui::View::setNeedsDisplay();
    m_drawingView->setNeedsDisplay();
}
