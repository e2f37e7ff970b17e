#pragma once
// A view that fills its bounds with a linear gradient between colours, top to bottom unless told otherwise
// (for a soft shadow under a bar or a row). Not interactive. Main thread only.
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/View.h"

#include <vector>

namespace ui {

class GradientView : public View {
public:
    explicit GradientView(const Rect& frame = Rect());

    const std::vector<GradientStop>& stops() const { return m_stops; }
    void setStops(std::vector<GradientStop> stops);
    // Evenly spread colours.
    void setColors(const std::vector<Color>& colors);
    // Start and end in unit coordinates of the bounds ((0, 0) top left); default top middle to bottom middle.
    Point startPoint() const { return m_start; }
    Point endPoint() const { return m_end; }
    void setPoints(Point start, Point end);

    void drawRect(GraphicsContext& context, const Rect& rect) override;
    QString className() const override { return QStringLiteral("GradientView"); }

private:
    std::vector<GradientStop> m_stops;
    Point m_start{0.5, 0}, m_end{0.5, 1};
};

} // namespace ui
