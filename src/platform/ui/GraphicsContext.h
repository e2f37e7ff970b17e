#pragma once
// The drawing context handed to drawRect: the platform's drawing model over a QPainter (state stack, clips,
// fills and strokes of paths, linear gradients, shadows, images with 9-slice caps and template tinting, text).
// Coordinates are points in the current user space; the painter's transform maps them to pixels.
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLayout.h"

#include <QPainter>
#include <QPainterPath>

#include <vector>

namespace ui {

enum RectCorner : unsigned {
    CornerTopLeft = 1 << 0,
    CornerTopRight = 1 << 1,
    CornerBottomLeft = 1 << 2,
    CornerBottomRight = 1 << 3,
    CornerAll = 0xf,
};

// A path of lines, curves, arcs and shapes; angles in radians, y pointing down (as on the phone's screen).
class Path {
public:
    Path() = default;
    static Path rect(const Rect& r);
    static Path ellipse(const Rect& r);
    static Path roundedRect(const Rect& r, double radius);
    // Rounded only at `corners`, with elliptical radii.
    static Path roundedRect(const Rect& r, unsigned corners, Size radii);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point end, Point control1, Point control2);
    void quadCurveTo(Point end, Point control);
    // An arc around `center`; clockwise as seen on screen. Joins the current point with a line.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void addRect(const Rect& r);
    void addEllipse(const Rect& r);
    void addPath(const Path& other);
    void close();

    bool isEmpty() const { return m_path.isEmpty(); }
    Rect bounds() const { return Rect::fromQt(m_path.boundingRect()); }
    Point currentPoint() const { return Point::fromQt(m_path.currentPosition()); }
    bool contains(Point p, bool evenOdd = false) const;
    Path transformed(const AffineTransform& t) const;

    const QPainterPath& qt() const { return m_path; }
    QPainterPath& qt() { return m_path; }

private:
    QPainterPath m_path;
};

struct GradientStop {
    double location; // 0...1
    Color color;
};

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class BlendMode { Normal, Multiply, Screen, Overlay, Clear, Copy, SourceIn, SourceAtop, DestinationOut };

class GraphicsContext {
public:
    explicit GraphicsContext(QPainter& painter);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    QPainter& painter() { return m_painter; }

    // Graphics state: transform, clip, colours, line settings, alpha, shadow.
    void save();
    void restore(); // unbalanced restores are ignored
    void translate(double tx, double ty);
    void scale(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& t);
    AffineTransform currentTransform() const;

    void setFillColor(const Color& c) { state().fill = c; }
    void setStrokeColor(const Color& c) { state().stroke = c; }
    void setLineWidth(double w) { state().lineWidth = w; }
    void setLineCap(LineCap c) { state().cap = c; }
    void setLineJoin(LineJoin j) { state().join = j; }
    void setLineDash(double phase, std::vector<double> lengths);
    void setAlpha(double a);
    void setBlendMode(BlendMode m);
    void setShouldAntialias(bool on);
    // Shadow for the drawing that follows: offset in points, blur radius, colour (clear turns it off).
    void setShadow(Size offset, double blur, const Color& color);
    void clearShadow() { state().shadowColor = Color::clear(); }
    const Color& fillColor() { return state().fill; }

    // Clips intersect the current clip.
    void clipToRect(const Rect& r);
    void clipToPath(const Path& p, bool evenOdd = false);
    void clipToEllipse(const Rect& r);
    // Only where `mask` (drawn into `r`) is at least half opaque, until the state is restored.
    void clipToMask(const Rect& r, const ImagePtr& mask);
    Rect clipBoundingBox() const;

    void fillRect(const Rect& r);
    void fillRect(const Rect& r, const Color& c);
    void clearRect(const Rect& r);
    void strokeRect(const Rect& r);
    void fillEllipse(const Rect& r);
    void strokeEllipse(const Rect& r);
    void fillPath(const Path& p, bool evenOdd = false);
    void strokePath(const Path& p);
    void strokeLine(Point from, Point to);

    // A linear gradient from `start` to `end`, filling the current clip; extends beyond the end points when
    // asked to.
    void drawLinearGradient(const std::vector<GradientStop>& stops, Point start, Point end,
                            bool extendBefore = true, bool extendAfter = true);

    // Draws an image into `r`; resizable images stretch their middle only (9-slice); template images draw in
    // the fill colour. `alpha` multiplies the current alpha.
    void drawImage(const ImagePtr& image, const Rect& r, double alpha = 1.0);
    // The image's alpha mask filled with `tint`.
    void drawImageTinted(const ImagePtr& image, const Rect& r, const Color& tint);
    // The image repeated from the rect's origin.
    void drawTiledImage(const ImagePtr& image, const Rect& r);

    // Text, top-aligned inside `r`.
    void drawText(const QString& text, const Rect& r, const Font& font, const Color& color,
                  TextAlignment alignment = TextAlignment::Left, LineBreakMode mode = LineBreakMode::WordWrap,
                  int maxLines = 0);
    void drawText(const AttributedString& text, const Rect& r, const Font& defaultFont, const Color& defaultColor,
                  LineBreakMode mode = LineBreakMode::WordWrap, int maxLines = 0);
    // One line with its top-left at `p`; returns its size.
    Size drawText(const QString& text, Point p, const Font& font, const Color& color);

private:
    struct State {
        Color fill = Color::black();
        Color stroke = Color::black();
        double lineWidth = 1;
        LineCap cap = LineCap::Butt;
        LineJoin join = LineJoin::Miter;
        std::vector<double> dash;
        double dashPhase = 0;
        Size shadowOffset;
        double shadowBlur = 0;
        Color shadowColor;
    };
    State& state() { return m_states.back(); }
    const State& state() const { return m_states.back(); }
    QPen pen() const;
    QBrush brushFor(const Color& c) const;
    // Runs `draw` with the shadow (when set) drawn first under it; `shape` bounds the drawing in user space.
    void withShadow(const QRectF& shape, const std::function<void(QPainter&)>& draw);
    void drawNineSlice(QPainter& p, const Image& image, const QRectF& r);

    QPainter& m_painter;
    std::vector<State> m_states;
};

// Approximates a Gaussian blur of `radius` pixels with three box blurs (premultiplied ARGB).
void blurImage(QImage& image, double radius);

} // namespace ui
