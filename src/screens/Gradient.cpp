/*
 * Pairs locations with colours by index and draws them, sorted into stops, down the vertical
 * middle line of a rectangle.
 */
#include "screens/Gradient.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>

std::shared_ptr<STWGradient> STWGradient::gradientWithLocations(std::vector<double> locations,
                                                                std::vector<ui::Color> colors)
{
    auto g = std::make_shared<STWGradient>();
    g->m_locations = std::move(locations);
    g->m_colors = std::move(colors);
    return g;
}

void STWGradient::drawInContext(ui::GraphicsContext& context, const ui::Rect& rect) const
{
    std::vector<ui::GradientStop> stops;
    // A location or colour without a partner is ignored.
    const size_t n = std::min(m_locations.size(), m_colors.size());
    for (size_t i = 0; i < n; ++i)
        stops.push_back({m_locations[i], m_colors[i]});
    std::sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.location < b.location; });
    context.save();
    context.clipToRect(rect);
    context.drawLinearGradient(stops, ui::Point(rect.midX(), rect.minY()), ui::Point(rect.midX(), rect.maxY()),
                               false, false);
    context.restore();
}

std::shared_ptr<STWGradient> STWGradient::inverseGradient() const
{
    // The colours keep their order, so reversed locations pair up anew: 0, 0.3, 1 with A, B, C
    // becomes 1, 0.3, 0, which the sort in drawInContext turns into C, B, A.
    std::vector<double> reversed(m_locations.rbegin(), m_locations.rend());
    return gradientWithLocations(reversed, m_colors);
}
