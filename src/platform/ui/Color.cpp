/*
 * Builds, converts and blends colours held as four components from 0 to 1, with an optional
 * pattern image. The constructor and withAlpha() clamp, so blending can pass them values out of
 * range.
 */
#include "platform/ui/Color.h"

#include <algorithm>

namespace ui {

namespace {
double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}
} // namespace

Color::Color(double r, double g, double b, double a)
    : m_r(clamp01(r)), m_g(clamp01(g)), m_b(clamp01(b)), m_a(clamp01(a))
{
}

Color Color::fromHex(const QString& text, bool* ok)
{
    QString hex = text.trimmed();
    if (hex.startsWith('#'))
        hex.remove(0, 1);
    // The length check comes first, then the parse may still clear the flag, as for six characters
    // that are not hex digits.
    bool good = hex.size() == 6 || hex.size() == 8;
    uint value = good ? hex.toUInt(&good, 16) : 0;
    if (ok)
        *ok = good;
    if (!good)
        return Color();
    if (hex.size() == 6)
        return rgb255((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
    // Eight digits put alpha last: FF800080 is red 255, green 128, blue 0 and alpha 128 / 255,
    // about 0.5.
    return rgb255((value >> 24) & 0xff, (value >> 16) & 0xff, (value >> 8) & 0xff, (value & 0xff) / 255.0);
}

Color Color::fromQt(const QColor& c)
{
    return Color(c.redF(), c.greenF(), c.blueF(), c.alphaF());
}

Color Color::patternImage(std::shared_ptr<const Image> image)
{
    Color c(0, 0, 0, 1);
    c.m_pattern = std::move(image);
    return c;
}

Color Color::withAlpha(double a) const
{
    Color c = *this;
    c.m_a = clamp01(a);
    return c;
}

QColor Color::toQt() const
{
    return QColor::fromRgbF(float(m_r), float(m_g), float(m_b), float(m_a));
}

QString Color::toString() const
{
    if (m_pattern)
        return QStringLiteral("pattern");
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(m_r).arg(m_g).arg(m_b).arg(m_a);
}

bool Color::operator==(const Color& o) const
{
    return m_r == o.m_r && m_g == o.m_g && m_b == o.m_b && m_a == o.m_a && m_pattern == o.m_pattern;
}

Color lerp(const Color& from, const Color& to, double t)
{
    // Patterns cannot be mixed, so the start colour holds until t reaches 1 and then switches.
    if (to.pattern() || from.pattern())
        return t < 1 ? from : to;
    return Color(from.r() + (to.r() - from.r()) * t, from.g() + (to.g() - from.g()) * t,
                 from.b() + (to.b() - from.b()) * t, from.alpha() + (to.alpha() - from.alpha()) * t);
}

} // namespace ui
