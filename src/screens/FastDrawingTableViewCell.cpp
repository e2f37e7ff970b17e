#include "screens/FastDrawingTableViewCell.h"

#include "platform/ui/GraphicsContext.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

// Fills the content view with the cell's drawing. The drawing is kept in an image at the device's scale and
// made again only when the cell asks for a redraw (or the size or scale changes): a scrolled row shows its kept
// picture, as a layer's backing store would, instead of laying its text out again every frame.
class ContentDrawingView : public ui::View {
public:
    explicit ContentDrawingView(FastDrawingTableViewCell* cell) : m_cell(cell)
    {
        setOpaque(false);
        setBackgroundColor(ui::Color::clear());
        setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    }
    void invalidate() { m_kept = QImage(); }
    void drawRect(ui::GraphicsContext& context, const ui::Rect&) override
    {
        QPainter& painter = context.painter();
        const QTransform t = painter.transform();
        const double scale = t.m11();
        const ui::Rect b = bounds();
        // The kept picture covers all the cell draws, which may reach past this view's bounds.
        const ui::Rect area = m_cell->drawnArea(b);
        const QSize pixels(int(std::ceil(area.width() * scale)), int(std::ceil(area.height() * scale)));
        // Only an upright drawing at a whole-pixel scale is kept; anything else (a rotation, a zoom) is drawn
        // as it is.
        if (t.type() > QTransform::TxScale || scale <= 0 || t.m22() != scale || scale != std::round(scale)
            || pixels.isEmpty() || pixels.width() > 8192 || pixels.height() > 8192) {
            m_kept = QImage();
            m_cell->drawContentView(context, b);
            return;
        }
        if (m_kept.isNull() || m_kept.size() != pixels || m_keptScale != scale || m_keptArea != area) {
            QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter own(&image);
                own.setRenderHints(painter.renderHints());
                own.scale(scale, scale);
                own.translate(-area.minX(), -area.minY());
                ui::GraphicsContext ownContext(own);
                m_cell->drawContentView(ownContext, b);
            }
            m_kept = std::move(image);
            m_keptScale = scale;
            m_keptArea = area;
        }
        const QPointF origin = t.map(QPointF(area.minX(), area.minY()));
        painter.save();
        painter.resetTransform();
        painter.drawImage(QPointF(std::round(origin.x()), std::round(origin.y())), m_kept);
        painter.restore();
    }

private:
    FastDrawingTableViewCell* m_cell; // the cell owns this view through its content view
    QImage m_kept;
    double m_keptScale = 0;
    ui::Rect m_keptArea;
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

ui::Rect FastDrawingTableViewCell::drawnArea(const ui::Rect& rect) const { return rect; }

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
    const ui::Size before = this->frame().size;
    ui::TableViewCell::setFrame(frame);
    if (frame.size != before)
        setNeedsDisplay();
}

void FastDrawingTableViewCell::setNeedsDisplay()
{
    ui::View::setNeedsDisplay();
    static_cast<ContentDrawingView&>(*m_drawingView).invalidate();
    m_drawingView->setNeedsDisplay();
}
