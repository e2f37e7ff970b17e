#pragma once
// Readable gtest output for the kit's value types, and small helpers shared by the kit's tests.
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <QColor>
#include <QImage>

#include <ostream>

namespace ui {
inline void PrintTo(const Point& p, std::ostream* os)
{
    *os << toString(p).toStdString();
}
inline void PrintTo(const Size& s, std::ostream* os)
{
    *os << toString(s).toStdString();
}
inline void PrintTo(const Rect& r, std::ostream* os)
{
    *os << toString(r).toStdString();
}
} // namespace ui

namespace uitest {
// Whether two colours are within `tolerance` (0...255) on every channel.
inline bool near(const QColor& a, const QColor& b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}
inline std::string describe(const QColor& c)
{
    return "rgba(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) +
           "," + std::to_string(c.alpha()) + ")";
}
} // namespace uitest
