#pragma once
// A linear gradient by locations and colours, drawn top to bottom into a rectangle.
// Any thread to make and share; it draws on the thread of the context it is given (views: main).
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <memory>
#include <vector>

namespace ui {
class GraphicsContext;
}

class STWGradient {
public:
    static std::shared_ptr<STWGradient> gradientWithLocations(std::vector<double> locations,
                                                              std::vector<ui::Color> colors);
    // Clipped to the rectangle; from (mid x, min y) to (mid x, max y), not extended beyond its ends.
    void drawInContext(ui::GraphicsContext& context, const ui::Rect& rect) const;
    // The locations in reverse order with the same colours.
    std::shared_ptr<STWGradient> inverseGradient() const;

    const std::vector<double>& locations() const { return m_locations; }
    const std::vector<ui::Color>& colors() const { return m_colors; }

private:
    std::vector<double> m_locations;
    std::vector<ui::Color> m_colors;
};
