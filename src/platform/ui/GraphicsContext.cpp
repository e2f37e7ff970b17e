/*
 * Turns drawing calls in user-space points into QPainter operations. Graphics state is split:
 * transform, clip, opacity, blend mode and antialiasing live in the painter, while colours, line
 * settings and shadow live in m_states, so both stacks must be pushed and popped together. Rect
 * and path fills, strokes, images and text go through withShadow, which may run the drawing twice:
 * once offscreen for the shadow and once for real. Gradients, tiled images and clearRect go
 * straight to the painter and cast no shadow.
 */
#include "platform/ui/GraphicsContext.h"

#include <QBitmap>
#include <QLinearGradient>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace ui {

// ---- Path -------------------------------------------------------------------------------------------------

Path Path::rect(const Rect& r)
{
    Path p;
    p.addRect(r);
    return p;
}

Path Path::ellipse(const Rect& r)
{
    Path p;
    p.addEllipse(r);
    return p;
}

Path Path::roundedRect(const Rect& r, double radius)
{
    return roundedRect(r, CornerAll, Size(radius, radius));
}

// Walks the outline clockwise on screen from the top edge, just after the top-left corner. A
// corner whose bit is not set gets offsets of 0 and no arc, so the two edges meet there in a sharp
// point.
Path Path::roundedRect(const Rect& rect, unsigned corners, Size radii)
{
    Path p;
    Rect r = rect.standardized();
    // Each radius is limited to half its side so that neighbouring arcs cannot overlap: a 100 by
    // 20 rect with radii of 15 gets rx = 15 and ry = 10, elliptical corners. The sides must not be
    // negative here, as std::clamp needs its upper bound to be at least the lower one.
    double rx = std::clamp(radii.width, 0.0, r.size.width / 2);
    double ry = std::clamp(radii.height, 0.0, r.size.height / 2);
    auto rxFor = [&](unsigned c) { return (corners & c) ? rx : 0.0; };
    auto ryFor = [&](unsigned c) { return (corners & c) ? ry : 0.0; };
    QPainterPath& q = p.m_path;
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    q.moveTo(x0 + rxFor(CornerTopLeft), y0);
    q.lineTo(x1 - rxFor(CornerTopRight), y0);
    // arcTo takes the box of the full ellipse, hence 2 * rx by 2 * ry, and counter-clockwise
    // degrees from three o'clock. Starting at 90 with a sweep of -90 runs from the top of the
    // ellipse to its right side, clockwise on screen.
    if (corners & CornerTopRight)
        q.arcTo(QRectF(x1 - 2 * rx, y0, 2 * rx, 2 * ry), 90, -90);
    q.lineTo(x1, y1 - ryFor(CornerBottomRight));
    if (corners & CornerBottomRight)
        q.arcTo(QRectF(x1 - 2 * rx, y1 - 2 * ry, 2 * rx, 2 * ry), 0, -90);
    q.lineTo(x0 + rxFor(CornerBottomLeft), y1);
    if (corners & CornerBottomLeft)
        q.arcTo(QRectF(x0, y1 - 2 * ry, 2 * rx, 2 * ry), 270, -90);
    q.lineTo(x0, y0 + ryFor(CornerTopLeft));
    if (corners & CornerTopLeft)
        q.arcTo(QRectF(x0, y0, 2 * rx, 2 * ry), 180, -90);
    q.closeSubpath();
    return p;
}

void Path::moveTo(Point p)
{
    m_path.moveTo(p.toQt());
}
void Path::lineTo(Point p)
{
    m_path.lineTo(p.toQt());
}
void Path::curveTo(Point end, Point c1, Point c2)
{
    m_path.cubicTo(c1.toQt(), c2.toQt(), end.toQt());
}
void Path::quadCurveTo(Point end, Point c)
{
    m_path.quadTo(c.toQt(), end.toQt());
}

void Path::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise)
{
    // Qt's angles are counter-clockwise degrees with y up; ours are radians with y down, so negate.
    double startDeg = -startAngle * 180 / M_PI;
    // Still in our direction, positive being clockwise on screen; the sign is flipped when it is
    // passed to arcTo.
    double sweep = (endAngle - startAngle) * 180 / M_PI;
    if (clockwise) {
        // Brings the sweep to the sign of the requested direction. From 0 to -pi/2 clockwise is
        // -90 at first, becomes 270 and so goes the long way round. Exactly 360 is kept, so 0 to 2
        // pi clockwise draws a full circle.
        while (sweep < 0)
            sweep += 360;
        if (sweep > 360)
            sweep = std::fmod(sweep, 360);
    } else {
        while (sweep > 0)
            sweep -= 360;
        if (sweep < -360)
            sweep = std::fmod(sweep, 360);
    }
    QRectF box(center.x - radius, center.y - radius, 2 * radius, 2 * radius);
    QPointF start(center.x + radius * std::cos(startAngle), center.y + radius * std::sin(startAngle));
    // A new path has to move to the start of the arc; Qt would otherwise begin at (0, 0) and add a
    // line from there.
    if (m_path.elementCount() == 0)
        m_path.moveTo(start);
    else
        m_path.lineTo(start);
    m_path.arcTo(box, startDeg, -sweep);
}

void Path::addRect(const Rect& r)
{
    m_path.addRect(r.toQt());
}
void Path::addEllipse(const Rect& r)
{
    m_path.addEllipse(r.toQt());
}
void Path::addPath(const Path& other)
{
    m_path.addPath(other.m_path);
}
void Path::close()
{
    m_path.closeSubpath();
}

bool Path::contains(Point p, bool evenOdd) const
{
    // The fill rule is part of a QPainterPath, so it is set on a copy and this path keeps its own.
    QPainterPath copy = m_path;
    copy.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    return copy.contains(p.toQt());
}

Path Path::transformed(const AffineTransform& t) const
{
    Path p;
    p.m_path = t.toQt().map(m_path);
    return p;
}

// ---- blur -------------------------------------------------------------------------------------------------

namespace {

// One box pass along every row (`horizontal`) or every column: each pixel becomes the mean of the 2r+1 pixels
// around it on its line, those off the image counting as transparent. Shadows are blurred on every paint, so the
// pass walks the pixels directly (one detach, no call per pixel).
void boxBlurPass(QImage& img, int r, bool horizontal)
{
    const int inner = horizontal ? img.width() : img.height();
    const int outer = horizontal ? img.height() : img.width();
    const int window = 2 * r + 1;
    // Strides are counted in pixels, not bytes, because they are added to a uint32_t pointer.
    // Swapping step and lineStep is all that turns the row pass into a column pass.
    const qsizetype rowStride = img.bytesPerLine() / qsizetype(sizeof(uint32_t));
    const qsizetype step = horizontal ? 1 : rowStride;
    const qsizetype lineStep = horizontal ? rowStride : 1;
    uint32_t* const pixels = reinterpret_cast<uint32_t*>(img.bits());
    std::vector<uint32_t> line(static_cast<size_t>(inner));
    uint32_t* const in = line.data();
    for (int o = 0; o < outer; ++o) {
        uint32_t* const out = pixels + o * lineStep;
        // The line is copied first since results are written in place, and pixels leaving the
        // window later must be subtracted with their original values.
        for (int i = 0; i < inner; ++i)
            in[i] = out[i * step];
        int blue = 0, green = 0, red = 0, alpha = 0;
        // Sums the window of pixel 0, which is pixels 0 to r; the bound on `last` covers lines
        // shorter than that.
        for (int i = 0, last = std::min(r, inner - 1); i <= last; ++i) {
            blue += int(in[i] & 0xff);
            green += int((in[i] >> 8) & 0xff);
            red += int((in[i] >> 16) & 0xff);
            alpha += int(in[i] >> 24);
        }
        for (int i = 0; i < inner; ++i) {
            // A mean of values from 0 to 255 stays in that range.
            out[i * step] = uint32_t(blue / window) | uint32_t(green / window) << 8 | uint32_t(red / window) << 16
                | uint32_t(alpha / window) << 24;
            // Slides the window from pixel i to i + 1: i - r drops out and i + r + 1 comes in.
            // Positions off the line were never added, so they are skipped on both sides, while
            // the divisor stays the full window.
            if (const int leaving = i - r; leaving >= 0) {
                blue -= int(in[leaving] & 0xff);
                green -= int((in[leaving] >> 8) & 0xff);
                red -= int((in[leaving] >> 16) & 0xff);
                alpha -= int(in[leaving] >> 24);
            }
            if (const int entering = i + r + 1; entering < inner) {
                blue += int(in[entering] & 0xff);
                green += int((in[entering] >> 8) & 0xff);
                red += int((in[entering] >> 16) & 0xff);
                alpha += int(in[entering] >> 24);
            }
        }
    }
}

// Normal, like a value outside the enum, leaves the switch and gives SourceOver.
QPainter::CompositionMode compositionFor(BlendMode m)
{
    switch (m) {
    case BlendMode::Multiply: return QPainter::CompositionMode_Multiply;
    case BlendMode::Screen: return QPainter::CompositionMode_Screen;
    case BlendMode::Overlay: return QPainter::CompositionMode_Overlay;
    case BlendMode::Clear: return QPainter::CompositionMode_Clear;
    case BlendMode::Copy: return QPainter::CompositionMode_Source;
    case BlendMode::SourceIn: return QPainter::CompositionMode_SourceIn;
    case BlendMode::SourceAtop: return QPainter::CompositionMode_SourceAtop;
    case BlendMode::DestinationOut: return QPainter::CompositionMode_DestinationOut;
    case BlendMode::Normal: break;
    }
    return QPainter::CompositionMode_SourceOver;
}

} // namespace

void blurImage(QImage& image, double radius)
{
    // Leaves the image untouched, its format included.
    if (radius <= 0.5 || image.isNull())
        return;
    // boxBlurPass reads raw 32-bit pixels, so the format must be fixed before the passes.
    // Premultiplied colour also keeps the hidden colour of transparent pixels out of the means.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of this size approximate a Gaussian with sigma = radius / 2.
    int r = std::max(1, int(std::lround(radius / 2)));
    // A square box blur separates into a row pass and a column pass, which is far cheaper than
    // averaging the square for each pixel.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(image, r, true);
        boxBlurPass(image, r, false);
    }
}

// ---- GraphicsContext --------------------------------------------------------------------------------------

GraphicsContext::GraphicsContext(QPainter& painter) : m_painter(painter)
{
    m_states.push_back(State());
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing, true);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
}

GraphicsContext::~GraphicsContext()
{
    // Unwinds saves the caller left open, then undoes the save made by the constructor.
    while (m_states.size() > 1)
        restore();
    m_painter.restore();
}

void GraphicsContext::save()
{
    m_states.push_back(m_states.back());
    m_painter.save();
}

void GraphicsContext::restore()
{
    // The base entry is never popped: state() needs an element to return, and its painter save
    // belongs to the destructor.
    if (m_states.size() <= 1)
        return;
    m_states.pop_back();
    m_painter.restore();
}

void GraphicsContext::translate(double tx, double ty)
{
    m_painter.translate(tx, ty);
}
void GraphicsContext::scale(double sx, double sy)
{
    m_painter.scale(sx, sy);
}
void GraphicsContext::rotate(double radians)
{
    // QPainter takes degrees, so pi / 2 becomes 90, a clockwise quarter turn with y pointing down.
    m_painter.rotate(radians * 180 / M_PI);
}
void GraphicsContext::concat(const AffineTransform& t)
{
    // The `true` combines t with the current transform instead of replacing it; new drawing passes
    // through t first.
    m_painter.setTransform(t.toQt(), true);
}
AffineTransform GraphicsContext::currentTransform() const
{
    return AffineTransform::fromQt(m_painter.transform());
}

void GraphicsContext::setLineDash(double phase, std::vector<double> lengths)
{
    // Lengths and phase are stored in user units and converted in pen(), so the line width may
    // still change afterwards. An empty list gives a solid line.
    state().dashPhase = phase;
    state().dash = std::move(lengths);
}

void GraphicsContext::setAlpha(double a)
{
    // Sets the opacity outright and does not multiply the previous one.
    m_painter.setOpacity(std::clamp(a, 0.0, 1.0));
}

void GraphicsContext::setBlendMode(BlendMode m)
{
    m_painter.setCompositionMode(compositionFor(m));
}

void GraphicsContext::setShouldAntialias(bool on)
{
    m_painter.setRenderHint(QPainter::Antialiasing, on);
}

void GraphicsContext::setShadow(Size offset, double blur, const Color& color)
{
    // What switches the shadow on is a colour with alpha above 0. A blur of 0 is still a shadow,
    // with a hard edge.
    state().shadowOffset = offset;
    state().shadowBlur = std::max(0.0, blur);
    state().shadowColor = color;
}

void GraphicsContext::clipToRect(const Rect& r)
{
    // The first clip replaces and later ones intersect, so the clip methods never widen the area;
    // getting it back takes a restore() to an earlier save().
    m_painter.setClipRect(r.toQt(), m_painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void GraphicsContext::clipToPath(const Path& p, bool evenOdd)
{
    QPainterPath path = p.qt();
    path.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    m_painter.setClipPath(path, m_painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void GraphicsContext::clipToEllipse(const Rect& r)
{
    clipToPath(Path::ellipse(r));
}

// Turns the mask into a hard-edged region and clips to that. A null mask or an empty rect leaves
// the clip as it was.
void GraphicsContext::clipToMask(const Rect& r, const ImagePtr& mask)
{
    if (!mask || r.isEmpty())
        return;
    // Sampling at four pixels per point makes the steps along the edge a quarter point: a 10 by 5
    // rect gives a 40 by 20 mask.
    QImage scaled = mask->qimage().scaled(std::max(1, int(std::lround(r.width() * 4))),
                                          std::max(1, int(std::lround(r.height() * 4))), Qt::IgnoreAspectRatio,
                                          Qt::SmoothTransformation);
    QRegion region(QBitmap::fromImage(scaled.createAlphaMask(Qt::ThresholdAlphaDither)));
    // The region is in quarter points; map it into the rect.
    QTransform t;
    t.translate(r.minX(), r.minY());
    t.scale(0.25, 0.25);
    QPainterPath path;
    path.addRegion(region);
    path = t.map(path);
    m_painter.setClipPath(path, m_painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

// The result is in user space. Without a clip it is the whole device area mapped back through the
// inverse transform; under a rotation that is the box around the turned area.
Rect GraphicsContext::clipBoundingBox() const
{
    if (!m_painter.hasClipping()) {
        QRectF device(0, 0, m_painter.device()->width(), m_painter.device()->height());
        return Rect::fromQt(m_painter.transform().inverted().mapRect(device));
    }
    return Rect::fromQt(m_painter.clipBoundingRect());
}

QPen GraphicsContext::pen() const
{
    const State& s = state();
    QPen pen(brushFor(s.stroke), s.lineWidth);
    pen.setCapStyle(s.cap == LineCap::Round ? Qt::RoundCap : s.cap == LineCap::Square ? Qt::SquareCap : Qt::FlatCap);
    pen.setJoinStyle(s.join == LineJoin::Round   ? Qt::RoundJoin
                     : s.join == LineJoin::Bevel ? Qt::BevelJoin
                                                 : Qt::MiterJoin);
    // Qt measures dashes in pen widths, so lengths and phase are divided by the line width: 6, 3
    // at width 2 becomes 3, 1.5. A width of 0 would divide by zero and stays solid.
    if (!s.dash.empty() && s.lineWidth > 0) {
        QList<qreal> pattern;
        // Zero or negative lengths are raised to 0.01 of a unit.
        for (double d : s.dash)
            pattern << std::max(d, 0.01) / s.lineWidth;
        // Qt needs an even number of entries, so a lone 3 becomes 3, 3: the dash, then an equal
        // gap.
        if (pattern.size() % 2)
            pattern << pattern; // the platform repeats odd patterns
        pen.setDashPattern(pattern);
        pen.setDashOffset(s.dashPhase / s.lineWidth);
    }
    return pen;
}

QBrush GraphicsContext::brushFor(const Color& c) const
{
    if (c.pattern() && !c.pattern()->qimage().isNull()) {
        QBrush brush(c.pattern()->qimage());
        QTransform t;
        // Maps image pixels to points: at scale 2 each pixel covers half a point. The tiles start
        // at the user-space origin, not at the shape being filled.
        t.scale(1 / c.pattern()->scale(), 1 / c.pattern()->scale());
        brush.setTransform(t);
        return brush;
    }
    return QBrush(c.toQt());
}

// `draw` must paint on the painter it is given and give the same result when run twice. It must
// not save or restore this context, since `s` refers into m_states and is read again after the
// first run. An empty `shape` gets no shadow.
void GraphicsContext::withShadow(const QRectF& shape, const std::function<void(QPainter&)>& draw)
{
    const State& s = state();
    if (s.shadowColor.alpha() > 0 && !shape.isEmpty()) {
        // Draw the shape into an offscreen image in device pixels, colour it, blur it, and composite it at the
        // offset before the shape itself.
        QTransform t = m_painter.transform();
        // The root of the determinant is the mean scale of the transform: doubling both axes gives
        // 4, so 2. A blur of 3 points is then 6 pixels, and the box grows by 8 on each side.
        double deviceScale = std::sqrt(std::abs(t.determinant()));
        double blurPx = s.shadowBlur * deviceScale;
        QRect box = t.mapRect(shape).toAlignedRect().adjusted(-int(blurPx) - 2, -int(blurPx) - 2,
                                                              int(blurPx) + 2, int(blurPx) + 2);
        // An oversized box skips only the shadow, which bounds the memory used; the shape itself
        // is still drawn below.
        if (box.width() > 0 && box.height() > 0 && box.width() < 8192 && box.height() < 8192) {
            QImage img(box.size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            {
                // This painter must be gone before blurImage, which may replace the image or write
                // to its pixels; hence the inner scope.
                QPainter p(&img);
                p.setRenderHints(m_painter.renderHints());
                // User space goes to device pixels first and then shifts so that the corner of the
                // box is the image's (0, 0).
                p.setTransform(t * QTransform::fromTranslate(-box.x(), -box.y()));
                draw(p);
                // SourceIn keeps the alpha of what was drawn and replaces its colour with the
                // shadow's.
                p.setCompositionMode(QPainter::CompositionMode_SourceIn);
                p.resetTransform();
                p.fillRect(img.rect(), s.shadowColor.toQt());
            }
            blurImage(img, blurPx);
            m_painter.save();
            // The image is already in device pixels, so it is placed without the transform. The
            // painter's clip, opacity and blend mode still apply to it. The offset grows with the
            // scale but does not turn with a rotation.
            m_painter.resetTransform();
            m_painter.drawImage(QPointF(box.x() + s.shadowOffset.width * deviceScale,
                                        box.y() + s.shadowOffset.height * deviceScale),
                                img);
            m_painter.restore();
        }
    }
    draw(m_painter);
}

void GraphicsContext::fillRect(const Rect& r)
{
    fillRect(r, state().fill);
}

void GraphicsContext::fillRect(const Rect& r, const Color& c)
{
    QRectF rect = r.toQt();
    QBrush brush = brushFor(c);
    withShadow(rect, [&](QPainter& p) { p.fillRect(rect, brush); });
}

// Makes the pixels transparent instead of painting over them. The save and restore keep the Clear
// mode from reaching later drawing.
void GraphicsContext::clearRect(const Rect& r)
{
    m_painter.save();
    m_painter.setCompositionMode(QPainter::CompositionMode_Clear);
    m_painter.fillRect(r.toQt(), Qt::transparent);
    m_painter.restore();
}

void GraphicsContext::strokeRect(const Rect& r)
{
    Path p = Path::rect(r);
    strokePath(p);
}

void GraphicsContext::fillEllipse(const Rect& r)
{
    fillPath(Path::ellipse(r));
}

void GraphicsContext::strokeEllipse(const Rect& r)
{
    strokePath(Path::ellipse(r));
}

void GraphicsContext::fillPath(const Path& path, bool evenOdd)
{
    // Copied because the fill rule is set on the path itself.
    QPainterPath q = path.qt();
    q.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    QBrush brush = brushFor(state().fill);
    withShadow(q.boundingRect(), [&](QPainter& p) { p.fillPath(q, brush); });
}

void GraphicsContext::strokePath(const Path& path)
{
    QPen pn = pen();
    const QPainterPath& q = path.qt();
    double w = state().lineWidth;
    // The bounds of a bare path leave out the pen. A horizontal line of length 50 has height 0 and
    // would count as empty, losing its shadow; at width 2 it grows to 54 by 4.
    withShadow(q.boundingRect().adjusted(-w, -w, w, w), [&](QPainter& p) { p.strokePath(q, pn); });
}

void GraphicsContext::strokeLine(Point from, Point to)
{
    Path p;
    p.moveTo(from);
    p.lineTo(to);
    strokePath(p);
}

void GraphicsContext::drawLinearGradient(const std::vector<GradientStop>& stops, Point start, Point end,
                                         bool extendBefore, bool extendAfter)
{
    if (stops.empty())
        return;
    QLinearGradient g(start.toQt(), end.toQt());
    for (const GradientStop& s : stops)
        g.setColorAt(std::clamp(s.location, 0.0, 1.0), s.color.toQt());
    // Beyond the end points the end colours continue; the band below cuts them off on sides that
    // must not extend.
    g.setSpread(QGradient::PadSpread);
    Rect area = clipBoundingBox();
    if (area.isNull())
        return;
    m_painter.save();
    if (!extendBefore || !extendAfter) {
        // Limit the fill to the band between the end points on the sides that do not extend.
        double dx = end.x - start.x, dy = end.y - start.y;
        double len = std::hypot(dx, dy);
        // Coinciding end points have no direction, and dividing by their distance would fail.
        if (len > 0) {
            double big = 1e5;
            double ux = dx / len, uy = dy / len;
            // Distances along the gradient line from `start`. `big` stands in for infinity, both
            // along the line and across it.
            double from = extendBefore ? -big : 0, to = extendAfter ? len + big : len;
            QPainterPath band;
            QPointF a(start.x + ux * from, start.y + uy * from), b(start.x + ux * to, start.y + uy * to);
            // The normal to the line, long enough to reach past the drawing. From (0, 0) to (0,
            // 10) without extension, the band spans y from 0 to 10 and x from -1e5 to 1e5.
            QPointF n(-uy * big, ux * big);
            band.moveTo(a + n);
            band.lineTo(b + n);
            band.lineTo(b - n);
            band.lineTo(a - n);
            band.closeSubpath();
            m_painter.setClipPath(band, m_painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        }
    }
    m_painter.fillRect(area.toQt(), QBrush(g));
    m_painter.restore();
}

// Cuts source and target into three columns and three rows and draws each cell into its
// counterpart. Corners keep their size, edges stretch along one axis and the centre along both.
void GraphicsContext::drawNineSlice(QPainter& p, const Image& image, const QRectF& r)
{
    const QImage& px = image.qimage();
    const double s = image.scale();
    const EdgeInsets& c = image.capInsets();
    const double W = px.width(), H = px.height();
    // Caps in pixels of the source and points of the target; caps larger than the target shrink evenly.
    double l = c.left, rt = c.right, t = c.top, b = c.bottom;
    // Caps of 10 and 10 in a target 15 wide give fx = 0.75, so each takes 7.5 and the middle
    // column vanishes.
    double fx = (l + rt > r.width() && l + rt > 0) ? r.width() / (l + rt) : 1.0;
    double fy = (t + b > r.height() && t + b > 0) ? r.height() / (t + b) : 1.0;
    // Source cuts are in pixels, so caps are multiplied by the image scale; target cuts stay in
    // points.
    double xs[4] = {0, l * s, W - rt * s, W};
    double ys[4] = {0, t * s, H - b * s, H};
    double xd[4] = {r.left(), r.left() + l * fx, r.right() - rt * fx, r.right()};
    double yd[4] = {r.top(), r.top() + t * fy, r.bottom() - b * fy, r.bottom()};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            QRectF src(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]);
            QRectF dst(xd[i], yd[j], xd[i + 1] - xd[i], yd[j + 1] - yd[j]);
            // Skips cells without area, such as all the outer ones when the caps are 0.
            if (src.width() > 0 && src.height() > 0 && dst.width() > 0 && dst.height() > 0)
                p.drawImage(dst, px, src);
        }
}

void GraphicsContext::drawImage(const ImagePtr& image, const Rect& r, double alpha)
{
    if (!image || image->qimage().isNull() || r.isEmpty())
        return;
    if (image->isTemplate()) {
        // The fill colour carries `alpha` in its own alpha, as the tinted call has no such
        // parameter.
        drawImageTinted(image, r, state().fill.withAlpha(state().fill.alpha() * alpha));
        return;
    }
    QRectF rect = r.toQt();
    withShadow(rect, [&](QPainter& p) {
        p.save();
        // Multiplies, so 0.5 on a painter at 0.5 draws at 0.25. The restore matters in the shadow
        // pass too, where withShadow goes on to colour the image with the same painter.
        p.setOpacity(p.opacity() * std::clamp(alpha, 0.0, 1.0));
        if (image->isResizable())
            drawNineSlice(p, *image, rect);
        else
            p.drawImage(rect, image->qimage());
        p.restore();
    });
}

void GraphicsContext::drawImageTinted(const ImagePtr& image, const Rect& r, const Color& tint)
{
    if (!image || image->qimage().isNull() || r.isEmpty())
        return;
    // Tinted once, outside the lambda, because withShadow may run that twice.
    ImagePtr tinted = image->tinted(tint);
    QRectF rect = r.toQt();
    withShadow(rect, [&](QPainter& p) {
        if (tinted->isResizable())
            drawNineSlice(p, *tinted, rect);
        else
            p.drawImage(rect, tinted->qimage());
    });
}

void GraphicsContext::drawTiledImage(const ImagePtr& image, const Rect& r)
{
    if (!image || image->qimage().isNull() || r.isEmpty())
        return;
    m_painter.save();
    QBrush brush(image->qimage());
    QTransform t;
    // Anchors the tiles at the rect's corner; pixels are scaled to points first and then moved.
    t.translate(r.minX(), r.minY());
    t.scale(1 / image->scale(), 1 / image->scale());
    brush.setTransform(t);
    m_painter.fillRect(r.toQt(), brush);
    m_painter.restore();
}

void GraphicsContext::drawText(const QString& text, const Rect& r, const Font& font, const Color& color,
                               TextAlignment alignment, LineBreakMode mode, int maxLines)
{
    TextLayout layout(text, font, color);
    layout.setAlignment(alignment);
    layout.setLineBreakMode(mode);
    // The whole rect bounds the shadow image, not just the glyphs, so an empty rect gives text
    // without a shadow.
    withShadow(r.toQt(), [&](QPainter& p) { layout.draw(p, r, maxLines); });
}

void GraphicsContext::drawText(const AttributedString& text, const Rect& r, const Font& defaultFont,
                               const Color& defaultColor, LineBreakMode mode, int maxLines)
{
    TextLayout layout(text, defaultFont, defaultColor);
    layout.setLineBreakMode(mode);
    withShadow(r.toQt(), [&](QPainter& p) { layout.draw(p, r, maxLines); });
}

Size GraphicsContext::drawText(const QString& text, Point p, const Font& font, const Color& color)
{
    TextLayout layout(text, font, color);
    Size s = layout.sizeThatFits(0, 1);
    layout.setLineBreakMode(LineBreakMode::Clip);
    // The rect is one point wider than the measured text; the returned size leaves that point out.
    Rect r(p, Size(s.width + 1, s.height));
    withShadow(r.toQt(), [&](QPainter& painter) { layout.draw(painter, r, 1); });
    return s;
}

} // namespace ui
