/*
 * Computes with rectangles and transforms as plain values: the functions return new values and
 * leave their operands alone. Rectangles may carry negative sizes, so the code works from the min
 * and max edges or from the standardised form. A null rectangle is marked by an infinite origin.
 * Transforms treat points as row vectors, so in a.concat(b) a acts first, and the composing
 * helpers rely on that order. The lerp overloads rest on the one for doubles.
 */
#include "platform/ui/Geometry.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
QString num(double v)
{
    // Up to ten significant digits without trailing zeros: 320 prints as 320, and 0.1 + 0.2 as
    // 0.3.
    return QString::number(v, 'g', 10);
}
} // namespace

Rect Rect::null()
{
    return Rect(kInf, kInf, 0, 0);
}

bool Rect::isNull() const
{
    // One infinite coordinate is enough. A zero-sized rectangle at a finite origin is empty but
    // not null.
    return std::isinf(origin.x) || std::isinf(origin.y);
}

bool Rect::isEmpty() const
{
    return isNull() || size.width == 0 || size.height == 0;
}

Rect Rect::standardized() const
{
    // A negative size extends to the left or upwards: Rect(10, 0, -4, 5) becomes Rect(6, 0, 4, 5).
    Rect r = *this;
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

double Rect::minX() const { return std::min(origin.x, origin.x + size.width); }
double Rect::minY() const { return std::min(origin.y, origin.y + size.height); }
double Rect::maxX() const { return std::max(origin.x, origin.x + size.width); }
double Rect::maxY() const { return std::max(origin.y, origin.y + size.height); }

bool Rect::contains(Point p) const
{
    if (isEmpty())
        return false;
    // Half-open ranges give a shared edge to one neighbour only: x = 10 is outside Rect(0, 0, 10,
    // 10) but inside Rect(10, 0, 10, 10).
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& r) const
{
    if (isNull() || r.isNull())
        return false;
    // All edges are inclusive here, so a rectangle contains itself.
    return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
}

bool Rect::intersects(const Rect& r) const
{
    return !intersected(r).isNull();
}

Rect Rect::intersected(const Rect& r) const
{
    if (isNull() || r.isNull())
        return null();
    double x0 = std::max(minX(), r.minX()), x1 = std::min(maxX(), r.maxX());
    double y0 = std::max(minY(), r.minY()), y1 = std::min(maxY(), r.maxY());
    if (x1 < x0 || y1 < y0)
        return null();
    // Rectangles that only touch along an edge do not intersect, unless one of them is itself flat.
    if ((x1 == x0 && width() > 0 && r.width() > 0) || (y1 == y0 && height() > 0 && r.height() > 0))
        return null();
    // The result can be flat: Rect(0, 0, 10, 10) with Rect(5, 0, 0, 10) gives Rect(5, 0, 0, 10),
    // which is empty but not null, so intersects() says true.
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::united(const Rect& r) const
{
    // Null operands must be handled first, as their infinite edges would stretch the union without
    // end. An empty operand that is not null does count and extends the union to its position.
    if (isNull())
        return r.standardized();
    if (r.isNull())
        return standardized();
    double x0 = std::min(minX(), r.minX()), x1 = std::max(maxX(), r.maxX());
    double y0 = std::min(minY(), r.minY()), y1 = std::max(maxY(), r.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::insetBy(double dx, double dy) const
{
    if (isNull())
        return *this;
    // Standardised first, so that a positive inset shrinks a rectangle with a negative size too.
    Rect s = standardized();
    s.origin.x += dx;
    s.origin.y += dy;
    s.size.width -= 2 * dx;
    s.size.height -= 2 * dy;
    // Ten wide inset by 6 leaves -2 and becomes null; inset by 5 leaves a flat rectangle, which is
    // kept.
    if (s.size.width < 0 || s.size.height < 0)
        return null();
    return s;
}

Rect Rect::offsetBy(double dx, double dy) const
{
    if (isNull())
        return *this;
    Rect s = standardized();
    s.origin.x += dx;
    s.origin.y += dy;
    return s;
}

Rect Rect::inset(const EdgeInsets& e) const
{
    // Unlike insetBy(), this does not turn an oversized inset into null: ten wide with 6 on both
    // sides has width -2.
    Rect s = standardized();
    return Rect(s.origin.x + e.left, s.origin.y + e.top, s.size.width - e.left - e.right,
                s.size.height - e.top - e.bottom);
}

Rect Rect::integral() const
{
    if (isNull())
        return *this;
    // Rounds the edges outwards and not the size: x 0.5 with width 1 spans 0.5 to 1.5 and becomes
    // 0 to 2, two wide.
    double x0 = std::floor(minX()), y0 = std::floor(minY());
    double x1 = std::ceil(maxX()), y1 = std::ceil(maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

AffineTransform AffineTransform::rotation(double radians)
{
    double c = std::cos(radians), s = std::sin(radians);
    // Snap the tiny residues of quarter turns, so 90-degree rotations stay exact.
    auto snap = [](double v) { return std::abs(v) < 1e-15 ? 0.0 : v; };
    return {snap(c), snap(s), snap(-s), snap(c), 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& t) const
{
    // The translation of this one passes through t: translation(10, 0).concat(scale(2, 2)) has tx
    // 20, while the reverse order has tx 10.
    return {a * t.a + b * t.c,         a * t.b + b * t.d,         c * t.a + d * t.c,
            c * t.b + d * t.d,         tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

AffineTransform AffineTransform::translated(double x, double y) const
{
    // The new step stands on the left and so acts first: scale(2, 2).translated(10, 0) moves by
    // 20.
    return translation(x, y).concat(*this);
}

AffineTransform AffineTransform::scaled(double sx, double sy) const
{
    return scale(sx, sy).concat(*this);
}

AffineTransform AffineTransform::rotated(double radians) const
{
    return rotation(radians).concat(*this);
}

bool AffineTransform::isInvertible() const
{
    // The same limit as in inverted(); the two must stay equal, since callers can tell a failed
    // inversion only by asking here.
    return std::abs(determinant()) > 1e-12;
}

AffineTransform AffineTransform::inverted() const
{
    double det = determinant();
    if (std::abs(det) <= 1e-12)
        return *this;
    // Inverts the 2 x 2 part, then sends the translation back through it with the sign turned:
    // scale 2 with tx 10 gives scale 0.5 with tx -5.
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

Rect AffineTransform::apply(const Rect& r) const
{
    // Infinity times a zero coefficient is NaN, so a null rectangle must not reach the arithmetic.
    if (r.isNull())
        return r;
    // Any corner can become an extreme once rotated: a quarter turn takes Rect(0, 0, 10, 20) to
    // Rect(-20, 0, 20, 10).
    Point p[4] = {apply(Point(r.minX(), r.minY())), apply(Point(r.maxX(), r.minY())),
                  apply(Point(r.minX(), r.maxY())), apply(Point(r.maxX(), r.maxY()))};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

double lerp(double from, double to, double t)
{
    // The factor is not clamped, so t = 1.2 between 0 and 10 gives 12.
    return from + (to - from) * t;
}
Point lerp(Point from, Point to, double t)
{
    return {lerp(from.x, to.x, t), lerp(from.y, to.y, t)};
}
Size lerp(Size from, Size to, double t)
{
    return {lerp(from.width, to.width, t), lerp(from.height, to.height, t)};
}
Rect lerp(const Rect& from, const Rect& to, double t)
{
    return {lerp(from.origin, to.origin, t), lerp(from.size, to.size, t)};
}
EdgeInsets lerp(const EdgeInsets& from, const EdgeInsets& to, double t)
{
    return {lerp(from.top, to.top, t), lerp(from.left, to.left, t), lerp(from.bottom, to.bottom, t),
            lerp(from.right, to.right, t)};
}
AffineTransform lerp(const AffineTransform& f, const AffineTransform& to, double t)
{
    // Interpolate scale, rotation and translation separately, so a rotation animates as a turn and not as a
    // squeeze through zero.
    auto decompose = [](const AffineTransform& m, double& sx, double& sy, double& angle) {
        sx = std::hypot(m.a, m.b);
        // The determinant carries the sign, so a mirrored transform shows up as a negative sy:
        // scale(1, -1) yields 1, -1 and angle 0. The guard avoids a division by zero.
        sy = m.determinant() / (sx == 0 ? 1 : sx);
        angle = std::atan2(m.b, m.a);
    };
    double sx0, sy0, a0, sx1, sy1, a1;
    decompose(f, sx0, sy0, a0);
    decompose(to, sx1, sy1, a1);
    // Takes the shorter way round: from 170 to -170 degrees, the end becomes 190 and the turn
    // covers 20 degrees, not 340.
    if (a1 - a0 > M_PI)
        a0 += 2 * M_PI;
    else if (a0 - a1 > M_PI)
        a1 += 2 * M_PI;
    double angle = lerp(a0, a1, t);
    // Scale must come before rotation, since the decomposition reads a and b as sx times the
    // cosine and sine of the angle.
    AffineTransform r = AffineTransform::scale(lerp(sx0, sx1, t), lerp(sy0, sy1, t))
                            .concat(AffineTransform::rotation(angle));
    r.tx = lerp(f.tx, to.tx, t);
    r.ty = lerp(f.ty, to.ty, t);
    return r;
}

QString toString(Point p)
{
    return QStringLiteral("{%1, %2}").arg(num(p.x), num(p.y));
}
QString toString(Size s)
{
    return QStringLiteral("{%1, %2}").arg(num(s.width), num(s.height));
}
QString toString(const Rect& r)
{
    return QStringLiteral("{%1, %2}").arg(toString(r.origin), toString(r.size));
}

} // namespace ui
