#pragma once
// Plain geometry in points (doubles): points, sizes, rectangles, edge insets and 2-D affine transforms, with
// the platform's rules (a rectangle's standardised form, empty/null rectangles, insetting, intersection).
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <limits>

namespace ui {

struct Point {
    double x = 0, y = 0;
    constexpr Point() = default;
    constexpr Point(double x_, double y_) : x(x_), y(y_) {}
    bool operator==(const Point&) const = default;
    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
    QPointF toQt() const { return {x, y}; }
    static Point fromQt(const QPointF& p) { return {p.x(), p.y()}; }
};

struct Size {
    double width = 0, height = 0;
    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) {}
    bool operator==(const Size&) const = default;
    QSizeF toQt() const { return {width, height}; }
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    constexpr EdgeInsets() = default;
    constexpr EdgeInsets(double t, double l, double b, double r) : top(t), left(l), bottom(b), right(r) {}
    bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    constexpr Rect() = default;
    constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    bool operator==(const Rect&) const = default;

    // The null rectangle (result of intersecting disjoint rectangles).
    static Rect null();
    bool isNull() const;
    // Empty: null, or zero width or height.
    bool isEmpty() const;
    // Same rectangle with non-negative width and height.
    Rect standardized() const;

    double minX() const;
    double minY() const;
    double maxX() const;
    double maxY() const;
    double midX() const { return minX() + width() / 2; }
    double midY() const { return minY() + height() / 2; }
    double width() const { return size.width < 0 ? -size.width : size.width; }
    double height() const { return size.height < 0 ? -size.height : size.height; }
    Point center() const { return {midX(), midY()}; }

    bool contains(Point p) const; // min edges inclusive, max edges exclusive
    bool contains(const Rect& r) const;
    bool intersects(const Rect& r) const;
    Rect intersected(const Rect& r) const; // null when disjoint
    Rect united(const Rect& r) const;      // a null operand is ignored
    Rect insetBy(double dx, double dy) const;
    Rect offsetBy(double dx, double dy) const;
    Rect inset(const EdgeInsets& e) const; // shrinks by the insets (negative insets grow)
    Rect integral() const;                 // smallest integral rectangle containing this one

    QRectF toQt() const { Rect s = standardized(); return {s.origin.x, s.origin.y, s.size.width, s.size.height}; }
    static Rect fromQt(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    constexpr AffineTransform() = default;
    constexpr AffineTransform(double a_, double b_, double c_, double d_, double tx_, double ty_)
        : a(a_), b(b_), c(c_), d(d_), tx(tx_), ty(ty_) {}
    bool operator==(const AffineTransform&) const = default;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double radians);

    bool isIdentity() const { return *this == AffineTransform(); }
    // this followed by t (the platform's concat(this, t)).
    AffineTransform concat(const AffineTransform& t) const;
    AffineTransform translated(double x, double y) const; // translate, then this
    AffineTransform scaled(double sx, double sy) const;   // scale, then this
    AffineTransform rotated(double radians) const;        // rotate, then this
    AffineTransform inverted() const;                     // this when not invertible
    bool isInvertible() const;
    double determinant() const { return a * d - b * c; }

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    Rect apply(const Rect& r) const; // bounding box of the transformed corners

    QTransform toQt() const { return QTransform(a, b, c, d, tx, ty); }
    static AffineTransform fromQt(const QTransform& t) { return {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()}; }
};

// Linear interpolation helpers used by animations.
double lerp(double from, double to, double t);
Point lerp(Point from, Point to, double t);
Size lerp(Size from, Size to, double t);
Rect lerp(const Rect& from, const Rect& to, double t);
AffineTransform lerp(const AffineTransform& from, const AffineTransform& to, double t);
EdgeInsets lerp(const EdgeInsets& from, const EdgeInsets& to, double t);

QString toString(Point p);
QString toString(Size s);
QString toString(const Rect& r);

} // namespace ui
