/*
 * A small value type: the inline factories end in one of the two constructors, and the accessors
 * only read. A pattern image is held by a shared pointer to a const object, so copies of a colour
 * share one image.
 */
#pragma once
// Colours: RGBA components in 0...1 (or white + alpha), optionally a pattern image repeated as a fill.
#include <QColor>
#include <QString>

#include <memory>

namespace ui {

class Image;

class Color {
public:
    Color() = default; // clear
    Color(double r, double g, double b, double a = 1.0);
    static Color rgba(double r, double g, double b, double a = 1.0) { return Color(r, g, b, a); }
    static Color white(double w, double a = 1.0) { return Color(w, w, w, a); }
    // Divides by 255.0, so the integer channels are not truncated: rgb255(51, 0, 255) gives 0.2, 0
    // and 1. The alpha is already in 0...1 and is passed on as it is.
    static Color rgb255(int r, int g, int b, double a = 1.0) { return Color(r / 255.0, g / 255.0, b / 255.0, a); }
    // "#rrggbb", "#rrggbbaa" or "rrggbb"; clear when malformed.
    static Color fromHex(const QString& hex, bool* ok = nullptr);
    static Color fromQt(const QColor& c);
    static Color patternImage(std::shared_ptr<const Image> image);

    static Color clear() { return Color(); }
    static Color black() { return Color(0, 0, 0); }
    static Color whiteColor() { return Color(1, 1, 1); }
    static Color darkGray() { return white(1.0 / 3); }
    static Color lightGray() { return white(2.0 / 3); }
    static Color gray() { return white(0.5); }
    static Color red() { return Color(1, 0, 0); }
    static Color green() { return Color(0, 1, 0); }
    static Color blue() { return Color(0, 0, 1); }
    static Color yellow() { return Color(1, 1, 0); }

    double r() const { return m_r; }
    double g() const { return m_g; }
    double b() const { return m_b; }
    double alpha() const { return m_a; }
    Color withAlpha(double a) const;
    // A colour with a pattern is not clear even at alpha 0, which is the alpha a default-made
    // colour has.
    bool isClear() const { return m_a <= 0 && !m_pattern; }
    const std::shared_ptr<const Image>& pattern() const { return m_pattern; }

    QColor toQt() const;
    QString toString() const;
    bool operator==(const Color& o) const;
    bool operator!=(const Color& o) const { return !(*this == o); }

private:
    // Zero alpha is what makes a default-made colour clear and not black.
    double m_r = 0, m_g = 0, m_b = 0, m_a = 0;
    std::shared_ptr<const Image> m_pattern;
};

Color lerp(const Color& from, const Color& to, double t);

} // namespace ui
