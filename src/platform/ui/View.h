#pragma once
// The kit's view: a plain C++ object in a tree (a superview owns its subviews through shared pointers; parents
// are weak), with the platform's geometry in points (frame, bounds, center, transform), layer properties,
// autoresizing, layout and display passes coalesced to one per loop turn, hit testing and touches, gesture
// recognisers and animatable properties. How views and controls hold delegates: Delegates.h.
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"

#include <QImage>
#include <QPainterPath>
#include <QTransform>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace ui {

class GraphicsContext;
class Image;
class ViewController;
class Window;
struct PropertyAnimation;

using ViewPtr = std::shared_ptr<View>;

enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
};

enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// Where content of `size` goes inside `bounds` for a content mode (an image view's image, a layer's contents).
Rect rectForContentMode(ContentMode mode, Size size, const Rect& bounds);

// How a layer's contents image sits in its bounds: at its own size against an edge, a corner or the centre,
// or scaled to the bounds (stretched, fitted keeping its aspect, or filling keeping its aspect and overflowing).
enum class ContentsGravity {
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
    Resize,
    ResizeAspect,
    ResizeAspectFill,
};

// The layer part of a view: corners, border, shadow, mask, contents and sublayers. Changing any of them
// redraws the view. A layer made on its own (`Layer::make`) is a sublayer: it has a frame in its superlayer's
// bounds, a background, an opacity, contents with a gravity, corners and a border, and sublayers of its own;
// it is drawn above its view's own drawing and below the view's subviews, in the order the sublayers were added.
class Layer {
public:
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // A layer of its own, to be added to a view's layer or another layer.
    static std::shared_ptr<Layer> make(const Rect& frame = Rect());

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double r);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double w);
    const Color& borderColor() const { return m_borderColor; }
    void setBorderColor(const Color& c);
    const Color& shadowColor() const { return m_shadowColor; }
    void setShadowColor(const Color& c);
    double shadowOpacity() const { return m_shadowOpacity; }
    // Animatable (a view's layer): inside an animation block the shadow fades to the new opacity.
    void setShadowOpacity(double o);
    // The opacity shown now, while an animation runs.
    double presentationShadowOpacity() const;
    double shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(double r);
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size s);
    // In the view's bounds coordinates; none means the shape of the bounds (with the corner radius).
    const std::optional<QPainterPath>& shadowPath() const { return m_shadowPath; }
    void setShadowPath(std::optional<QPainterPath> p);
    // Same as the view's clipsToBounds (a sublayer keeps its own).
    bool masksToBounds() const;
    void setMasksToBounds(bool on);
    // A mask shape in bounds coordinates (for example an ellipse): only its inside shows.
    const std::optional<QPainterPath>& maskPath() const { return m_maskPath; }
    void setMaskPath(std::optional<QPainterPath> p);
    // An image shown as the layer's content, placed by the contents gravity (below drawRect's drawing).
    const std::shared_ptr<const Image>& contents() const { return m_contents; }
    void setContents(std::shared_ptr<const Image> image);
    // Resize (stretched to the bounds) unless set.
    ContentsGravity contentsGravity() const { return m_contentsGravity; }
    void setContentsGravity(ContentsGravity g);
    // A running z-rotation by key (spinners): radians per second, until removed.
    void addRotation(const QString& key, double radiansPerSecond);
    void removeAnimation(const QString& key);
    std::vector<QString> animationKeys() const;
    // Removes every animation of the view (completions get finished = NO).
    void removeAllAnimations();
    // The view whose own layer this is; only for a view's layer (a sublayer has none, see ownerView).
    View& view() const { return *m_view; }
    // Forgets the blurred shadow kept from the last draw (it is made again at the next one).
    void invalidateShadowCache() { m_shadowCache.reset(); }

    // Sublayers. A sublayer's geometry and looks (its view's layer takes these from the view).
    Rect frame() const { return m_frame; }
    void setFrame(const Rect& frame);
    Rect bounds() const { return Rect(Point(), m_frame.size); }
    const Color& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const Color& c);
    double opacity() const { return m_opacity; }
    void setOpacity(double o);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool h);
    // Adding a layer that is in another layer moves it here.
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void removeFromSuperlayer();
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return m_sublayers; }
    Layer* superlayer() const { return m_superlayer; }
    // The view this layer is drawn in: its own view, or its superlayers' view (none while detached).
    View* ownerView() const;

private:
    friend class View;
    explicit Layer(View* v) : m_view(v) {}
    void changed();
    // Draws this sublayer (in its superlayer's bounds coordinates) and, for any layer, its sublayers.
    void render(GraphicsContext& context) const;
    void renderSublayers(GraphicsContext& context) const;
    // The blurred shadow of the shadow path, in device pixels, kept while the path, its look and the drawing
    // transform (up to whole-pixel moves) stay the same: blurring is by far the dearest step of a draw.
    struct ShadowCache {
        QPainterPath path;
        QTransform linear; // the drawing transform without its whole-pixel move
        QRgb color = 0;
        double radius = 0;
        QPointF shift; // the offset in device pixels
        QImage image;
        QPoint origin; // the image's top left relative to the device position of the path's origin
    };
    mutable std::optional<ShadowCache> m_shadowCache;
    View* m_view;
    double m_cornerRadius = 0, m_borderWidth = 0;
    Color m_borderColor = Color::black();
    Color m_shadowColor = Color::black();
    double m_shadowOpacity = 0, m_shadowRadius = 3;
    Size m_shadowOffset{0, -3};
    std::optional<QPainterPath> m_shadowPath, m_maskPath;
    std::shared_ptr<const Image> m_contents;
    ContentsGravity m_contentsGravity = ContentsGravity::Resize;
    std::map<QString, std::pair<double, double>> m_rotations; // key -> (radians/s, start time)
    // Sublayer state.
    Rect m_frame;
    Color m_backgroundColor;
    double m_opacity = 1;
    bool m_hidden = false, m_masksToBounds = false;
    Layer* m_superlayer = nullptr;
    std::vector<std::shared_ptr<Layer>> m_sublayers;
};

class View : public Responder {
public:
    explicit View(const Rect& frame = Rect());
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    template <typename T = View>
    std::shared_ptr<T> sharedAs()
    {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }

    // Geometry (model values: what was last set). Setting a different frame (also by autoresizing) posts the
    // observable key "frame"; setting different bounds (a scroll view scrolling too) posts "bounds".
    Rect frame() const;
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return m_bounds; }
    virtual void setBounds(const Rect& bounds);
    Point center() const { return m_center; }
    void setCenter(Point center);
    const AffineTransform& transform() const { return m_transform; }
    void setTransform(const AffineTransform& t);

    // Presentation values: what is on screen now, while an animation runs.
    Rect presentationFrame() const;
    Rect presentationBounds() const;
    Point presentationCenter() const;
    AffineTransform presentationTransform() const;
    double presentationAlpha() const;
    Color presentationBackgroundColor() const;
    bool hasAnimations() const;

    double alpha() const { return m_alpha; }
    void setAlpha(double a);
    bool isHidden() const { return m_hidden; }
    virtual void setHidden(bool h);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool o) { m_opaque = o; }
    const Color& backgroundColor() const { return m_backgroundColor; }
    virtual void setBackgroundColor(const Color& c);
    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool c);
    bool isUserInteractionEnabled() const { return m_userInteraction; }
    void setUserInteractionEnabled(bool e) { m_userInteraction = e; }
    bool isMultipleTouchEnabled() const { return m_multipleTouch; }
    void setMultipleTouchEnabled(bool e) { m_multipleTouch = e; }
    bool isExclusiveTouch() const { return m_exclusiveTouch; }
    void setExclusiveTouch(bool e) { m_exclusiveTouch = e; }
    int tag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode m);
    // Depth-first search of this view and its subviews for `tag`.
    ViewPtr viewWithTag(int tag);

    unsigned autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(unsigned mask) { m_autoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool on) { m_autoresizesSubviews = on; }

    Layer& layer() { return m_layer; }
    const Layer& layer() const { return m_layer; }

    // The tree.
    ViewPtr superview() const;
    const std::vector<ViewPtr>& subviews() const { return m_subviews; }
    // The window this view is in (null when it is in none).
    std::shared_ptr<Window> window() const;
    void addSubview(const ViewPtr& view);
    void insertSubview(const ViewPtr& view, size_t index);
    void insertSubviewAbove(const ViewPtr& view, const ViewPtr& sibling);
    void insertSubviewBelow(const ViewPtr& view, const ViewPtr& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const ViewPtr& view);
    void sendSubviewToBack(const ViewPtr& view);
    void exchangeSubviews(size_t a, size_t b);
    bool isDescendantOf(const View* view) const;

    // Tree hooks.
    virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) { (void)newWindow; }
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) { (void)subview; }
    virtual void willRemoveSubview(View* subview) { (void)subview; }

    // Coordinates between views; a null view means the window's coordinates.
    Point convertPointToView(Point p, const View* view) const;
    Point convertPointFromView(Point p, const View* view) const;
    Rect convertRectToView(const Rect& r, const View* view) const;
    Rect convertRectFromView(const Rect& r, const View* view) const;

    // Layout: setNeedsLayout marks the view; the pass runs once per loop turn (or now, via layoutIfNeeded).
    virtual void layoutSubviews() {}
    void setNeedsLayout();
    void layoutIfNeeded();
    bool needsLayout() const { return m_needsLayout; }
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // Display: the screen is redrawn on the next turn; drawRect draws the view's own content in bounds
    // coordinates, after its background.
    virtual void drawRect(GraphicsContext& context, const Rect& rect);
    // Own content drawn above the subviews (within the clip), such as a scroll view's indicators.
    virtual void drawAboveSubviews(GraphicsContext& context, const Rect& rect) { (void)context; (void)rect; }
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const Rect& r);

    // Makes the first responder resign when it is this view or one inside it (a field being edited); true when
    // none is left there. Without `force` a responder that refuses to resign keeps the focus; with it, it is
    // asked all the same and loses the focus only if its resign works.
    bool endEditing(bool force);

    // Hit testing with the platform's rules: hidden views, alpha below 0.01 and views with interaction off
    // are skipped; subviews are tried front to back.
    virtual ViewPtr hitTest(Point p, const Event* event);
    virtual bool pointInside(Point p, const Event* event) const;

    // Gesture recognisers attached to this view.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& r);
    void removeGestureRecognizer(const GestureRecognizer* r);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_recognizers; }

    // The responder chain: the view's controller when it is a controller's root view, else the superview.
    Responder* nextResponder() const override;
    ViewController* viewController() const { return m_controller; }

    // Description: "<ClassName: frame = {{x, y}, {w, h}}; ...>".
    virtual QString className() const;
    QString description() const;
    // The description of this view and its subviews, indented.
    QString recursiveDescription() const;

    // Renders this view and its subviews (presentation values) into `context` in the view's superview
    // coordinates; used by the screen and by snapshots.
    void render(GraphicsContext& context);
    // This view's own content (background, drawRect, subviews, border) in bounds coordinates.
    void renderContent(GraphicsContext& context);
    // The view and its subviews as they show now, as an image of the bounds' size at `scale` (the screen's
    // scale when 0); transparent where nothing is drawn.
    std::shared_ptr<const Image> snapshotImage(double scale = 0);

    // Accessibility (recorded for callers and tests).
    QString accessibilityLabel() const { return m_accessibilityLabel; }
    void setAccessibilityLabel(const QString& s) { m_accessibilityLabel = s; }
    QString accessibilityHint() const { return m_accessibilityHint; }
    void setAccessibilityHint(const QString& s) { m_accessibilityHint = s; }
    QString accessibilityValue() const { return m_accessibilityValue; }
    void setAccessibilityValue(const QString& s) { m_accessibilityValue = s; }
    unsigned accessibilityTraits() const { return m_accessibilityTraits; }
    void setAccessibilityTraits(unsigned t) { m_accessibilityTraits = t; }
    bool isAccessibilityElement() const { return m_isAccessibilityElement; }
    void setIsAccessibilityElement(bool b) { m_isAccessibilityElement = b; }

    // Runs the pending layout passes of every view now (the loop turn's pass).
    static void runLayoutPass();

    // Drawing in layers around native islands (real widgets over the screen, see NativeIsland): while a gate
    // is set, `render` draws only part of the tree in drawing order: nothing before `startAfter`'s subviews
    // (that view's own content belongs to the layer below its widget), and nothing after `stopAt`'s own
    // content (its subviews and everything later belong to the layers above). Null ends mean open ends.
    struct RenderGate {
        const View* startAfter = nullptr;
        const View* stopAt = nullptr;
        bool drawing = true; // set from startAfter being null by the caller
        bool stopped = false;
    };
    static void setRenderGate(RenderGate* gate);

    // Animates the animatable properties (frame, bounds, center, alpha, transform, backgroundColor) changed
    // inside `animations` over `duration` seconds after `delay`, with `options` (AnimationOptions: curve,
    // begin-from-current-state, allow-interaction, repeat, autoreverse). `completion(finished)` runs on a later
    // turn once every animation of the block ended; finished is false when one was interrupted by a new
    // animation of the same property or removed.
    static void animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    // Runs `changes` with animations off, even inside an animation block.
    static void performWithoutAnimation(const std::function<void()>& changes);

protected:
    // Called by the window and controllers.
    friend class ViewController;
    friend class Window;
    friend class Animator;
    friend class Layer;
    void setViewController(ViewController* c) { m_controller = c; }
    // Whether touches can reach this view while it animates.
    bool blocksTouchesWhileAnimating() const;

private:
    void moveToSuperview(View* newSuperview, size_t index);
    void notifyWindowChange(Window* oldWindow, Window* newWindow, bool after);
    void boundsSizeChanged(Size oldSize);
    void autoresize(Size oldSuperSize, Size newSuperSize);
    void markAncestorsForLayout();
    Window* windowRaw() const;
    void renderOwnContentWithoutShadow(GraphicsContext& context, const Rect& bounds);
    // The layer's shadow of `path` (bounds coordinates) at the painter's transform, blurred once and kept.
    void drawCachedPathShadow(QPainter& painter, const QPainterPath& path, const Color& color, Size offset);
    // Transform from this view's bounds coordinates to its superview's (model or presentation values).
    AffineTransform toSuperviewTransform(bool presentation) const;
    AffineTransform toWindowTransform() const;


    Rect m_bounds;
    Point m_center;
    AffineTransform m_transform;
    double m_alpha = 1;
    bool m_hidden = false, m_opaque = true, m_clipsToBounds = false, m_userInteraction = true;
    bool m_multipleTouch = false, m_exclusiveTouch = false;
    Color m_backgroundColor;
    int m_tag = 0;
    ContentMode m_contentMode = ContentMode::ScaleToFill;
    unsigned m_autoresizingMask = AutoresizingNone;
    bool m_autoresizesSubviews = true;
    bool m_needsLayout = true, m_descendantNeedsLayout = true;
    bool m_inLayout = false;
    Layer m_layer{this};
    mutable std::weak_ptr<View> m_superview; // filled lazily when the parent was made in a constructor
    View* m_superviewRaw = nullptr;
    std::vector<ViewPtr> m_subviews;
    std::vector<std::shared_ptr<GestureRecognizer>> m_recognizers;
    ViewController* m_controller = nullptr;
    std::map<int, std::shared_ptr<PropertyAnimation>> m_animations; // by AnimationKey, kept by the animator
    QString m_accessibilityLabel, m_accessibilityHint, m_accessibilityValue;
    unsigned m_accessibilityTraits = 0;
    bool m_isAccessibilityElement = false;
};

} // namespace ui
