#include "platform/ui/View.h"

#include "platform/ui/Animation.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiDispatch.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <cxxabi.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace ui {

// ---- Layer ------------------------------------------------------------------------------------------------

Layer::~Layer()
{
    for (auto& sub : m_sublayers)
        sub->m_superlayer = nullptr;
}

std::shared_ptr<Layer> Layer::make(const Rect& frame)
{
    std::shared_ptr<Layer> layer(new Layer(nullptr));
    layer->m_frame = frame;
    return layer;
}

View* Layer::ownerView() const
{
    const Layer* l = this;
    while (l && !l->m_view)
        l = l->m_superlayer;
    return l ? l->m_view : nullptr;
}

void Layer::changed()
{
    if (View* v = ownerView())
        v->setNeedsDisplay();
}

void Layer::setCornerRadius(double r)
{
    m_cornerRadius = std::max(0.0, r);
    changed();
}
void Layer::setBorderWidth(double w)
{
    m_borderWidth = std::max(0.0, w);
    changed();
}
void Layer::setBorderColor(const Color& c)
{
    m_borderColor = c;
    changed();
}
void Layer::setShadowColor(const Color& c)
{
    m_shadowColor = c;
    changed();
}
void Layer::setShadowOpacity(double o)
{
    o = std::clamp(o, 0.0, 1.0);
    if (o == m_shadowOpacity)
        return;
    if (!m_view) {
        m_shadowOpacity = o;
        return; // sublayers draw no shadow
    }
    AnimationValue from = Animator::instance().startValue(m_view, AnimationKey::ShadowOpacity, m_shadowOpacity);
    m_shadowOpacity = o;
    Animator::instance().propertyChanged(m_view, AnimationKey::ShadowOpacity, from, o);
    changed();
}
double Layer::presentationShadowOpacity() const
{
    if (m_view)
        if (auto v = Animator::instance().presentationValue(m_view, AnimationKey::ShadowOpacity))
            if (const double* d = std::get_if<double>(&*v))
                return *d;
    return m_shadowOpacity;
}
void Layer::setShadowRadius(double r)
{
    m_shadowRadius = std::max(0.0, r);
    changed();
}
void Layer::setShadowOffset(Size s)
{
    m_shadowOffset = s;
    changed();
}
void Layer::setShadowPath(std::optional<QPainterPath> p)
{
    m_shadowPath = std::move(p);
    changed();
}
bool Layer::masksToBounds() const
{
    return m_view ? m_view->clipsToBounds() : m_masksToBounds;
}
void Layer::setMasksToBounds(bool on)
{
    if (m_view) {
        m_view->setClipsToBounds(on);
        return;
    }
    m_masksToBounds = on;
    changed();
}
void Layer::setMaskPath(std::optional<QPainterPath> p)
{
    m_maskPath = std::move(p);
    changed();
}
void Layer::setContents(std::shared_ptr<const Image> image)
{
    m_contents = std::move(image);
    changed();
}
void Layer::setContentsGravity(ContentsGravity g)
{
    m_contentsGravity = g;
    changed();
}
void Layer::setFrame(const Rect& frame)
{
    if (m_view) {
        m_view->setFrame(frame);
        return;
    }
    m_frame = frame;
    changed();
}
void Layer::setBackgroundColor(const Color& c)
{
    if (m_view) {
        m_view->setBackgroundColor(c);
        return;
    }
    m_backgroundColor = c;
    changed();
}
void Layer::setOpacity(double o)
{
    if (m_view) {
        m_view->setAlpha(o);
        return;
    }
    m_opacity = std::clamp(o, 0.0, 1.0);
    changed();
}
void Layer::setHidden(bool h)
{
    if (m_view) {
        m_view->setHidden(h);
        return;
    }
    m_hidden = h;
    changed();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer)
{
    if (!layer || layer.get() == this || layer->m_view)
        return; // a view's own layer moves with its view
    for (const Layer* l = this; l; l = l->m_superlayer)
        if (l == layer.get())
            return; // would make a cycle
    auto keep = layer;
    layer->removeFromSuperlayer();
    layer->m_superlayer = this;
    m_sublayers.push_back(layer);
    changed();
}

void Layer::removeFromSuperlayer()
{
    Layer* super = m_superlayer;
    if (!super)
        return;
    super->changed();
    m_superlayer = nullptr;
    auto& subs = super->m_sublayers;
    subs.erase(std::remove_if(subs.begin(), subs.end(), [this](auto& l) { return l.get() == this; }), subs.end());
}

namespace {
ContentMode contentModeFor(ContentsGravity g)
{
    switch (g) {
    case ContentsGravity::Center: return ContentMode::Center;
    case ContentsGravity::Top: return ContentMode::Top;
    case ContentsGravity::Bottom: return ContentMode::Bottom;
    case ContentsGravity::Left: return ContentMode::Left;
    case ContentsGravity::Right: return ContentMode::Right;
    case ContentsGravity::TopLeft: return ContentMode::TopLeft;
    case ContentsGravity::TopRight: return ContentMode::TopRight;
    case ContentsGravity::BottomLeft: return ContentMode::BottomLeft;
    case ContentsGravity::BottomRight: return ContentMode::BottomRight;
    case ContentsGravity::Resize: return ContentMode::ScaleToFill;
    case ContentsGravity::ResizeAspect: return ContentMode::ScaleAspectFit;
    case ContentsGravity::ResizeAspectFill: return ContentMode::ScaleAspectFill;
    }
    return ContentMode::ScaleToFill;
}

// Draws a layer's contents image in `bounds` by its gravity.
void drawContents(GraphicsContext& ctx, const std::shared_ptr<const Image>& contents, ContentsGravity gravity,
                  const Rect& bounds)
{
    if (contents)
        ctx.drawImage(contents, rectForContentMode(contentModeFor(gravity), contents->size(), bounds));
}
} // namespace

Rect rectForContentMode(ContentMode mode, Size s, const Rect& b)
{
    if (s.width <= 0 || s.height <= 0)
        return b;
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        double fx = b.width() / s.width, fy = b.height() / s.height;
        double f = mode == ContentMode::ScaleAspectFit ? std::min(fx, fy) : std::max(fx, fy);
        Size d(s.width * f, s.height * f);
        return Rect(b.midX() - d.width / 2, b.midY() - d.height / 2, d.width, d.height);
    }
    case ContentMode::Center:
        return Rect(b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height);
    case ContentMode::Top:
        return Rect(b.midX() - s.width / 2, b.minY(), s.width, s.height);
    case ContentMode::Bottom:
        return Rect(b.midX() - s.width / 2, b.maxY() - s.height, s.width, s.height);
    case ContentMode::Left:
        return Rect(b.minX(), b.midY() - s.height / 2, s.width, s.height);
    case ContentMode::Right:
        return Rect(b.maxX() - s.width, b.midY() - s.height / 2, s.width, s.height);
    case ContentMode::TopLeft:
        return Rect(b.minX(), b.minY(), s.width, s.height);
    case ContentMode::TopRight:
        return Rect(b.maxX() - s.width, b.minY(), s.width, s.height);
    case ContentMode::BottomLeft:
        return Rect(b.minX(), b.maxY() - s.height, s.width, s.height);
    case ContentMode::BottomRight:
        return Rect(b.maxX() - s.width, b.maxY() - s.height, s.width, s.height);
    }
    return b;
}

void Layer::render(GraphicsContext& ctx) const
{
    if (m_hidden || m_opacity <= 0)
        return;
    QPainter& p = ctx.painter();
    ctx.save();
    p.translate(m_frame.minX(), m_frame.minY());
    p.setOpacity(p.opacity() * m_opacity);
    const Rect b = bounds();
    const Path shape = m_cornerRadius > 0 ? Path::roundedRect(b, m_cornerRadius) : Path::rect(b);
    if (!m_backgroundColor.isClear()) {
        ctx.setFillColor(m_backgroundColor);
        ctx.fillPath(shape);
    }
    ctx.save();
    if (m_masksToBounds)
        ctx.clipToPath(shape);
    drawContents(ctx, m_contents, m_contentsGravity, b);
    renderSublayers(ctx);
    ctx.restore();
    if (m_borderWidth > 0 && m_borderColor.alpha() > 0) {
        const double w = m_borderWidth;
        const Rect inner = b.insetBy(w / 2, w / 2);
        if (!inner.isNull()) {
            ctx.setStrokeColor(m_borderColor);
            ctx.setLineWidth(w);
            ctx.strokePath(m_cornerRadius > 0 ? Path::roundedRect(inner, std::max(0.0, m_cornerRadius - w / 2))
                                              : Path::rect(inner));
        }
    }
    ctx.restore();
}

void Layer::renderSublayers(GraphicsContext& ctx) const
{
    for (size_t i = 0; i < m_sublayers.size(); ++i) {
        std::shared_ptr<Layer> sub = m_sublayers[i];
        sub->render(ctx);
    }
}

void Layer::addRotation(const QString& key, double radiansPerSecond)
{
    m_rotations[key] = {radiansPerSecond, Animations::now()};
    Animator::instance().setSpinning(m_view, true);
    m_view->setNeedsDisplay();
}

void Layer::removeAnimation(const QString& key)
{
    m_rotations.erase(key);
    if (m_rotations.empty())
        Animator::instance().setSpinning(m_view, false);
    m_view->setNeedsDisplay();
}

std::vector<QString> Layer::animationKeys() const
{
    std::vector<QString> keys;
    for (const auto& [k, v] : m_rotations)
        keys.push_back(k);
    static const char* names[] = {"position", "bounds", "opacity", "transform", "backgroundColor", "shadowOpacity",
                                  "contentInset"};
    for (const auto& [k, v] : m_view->m_animations)
        keys.push_back(QString::fromLatin1(names[k]));
    return keys;
}

void Layer::removeAllAnimations()
{
    m_rotations.clear();
    Animator::instance().setSpinning(m_view, false);
    Animator::instance().removeAll(m_view, false);
}

// ---- layout scheduling ------------------------------------------------------------------------------------

namespace {

bool g_layoutScheduled = false;
std::vector<std::weak_ptr<View>>& dirtyViews()
{
    static std::vector<std::weak_ptr<View>> v;
    return v;
}

void scheduleLayoutPass()
{
    if (g_layoutScheduled)
        return;
    g_layoutScheduled = true;
    postNextTurn([] {
        g_layoutScheduled = false;
        View::runLayoutPass();
    });
}

// The value an animation of a property starts from: what is shown when beginning from the current state,
// else the model value (the previous animation's target).
template <typename T>
AnimationValue currentFor(const View* v, const T& model, T (View::*presentation)() const)
{
    if (Animator::instance().beginsFromCurrentState())
        return (v->*presentation)();
    return model;
}

} // namespace

void View::runLayoutPass()
{
    for (int round = 0; round < 8; ++round) {
        std::vector<ViewPtr> roots;
        auto pending = std::move(dirtyViews());
        dirtyViews().clear();
        for (auto& weak : pending)
            if (ViewPtr v = weak.lock()) {
                ViewPtr root = v;
                while (ViewPtr s = root->superview())
                    root = s;
                if (std::find(roots.begin(), roots.end(), root) == roots.end())
                    roots.push_back(root);
            }
        for (const auto& w : Screen::main().windows())
            if (std::find(roots.begin(), roots.end(), w) == roots.end())
                roots.push_back(w);
        for (auto& root : roots)
            root->layoutIfNeeded();
        if (dirtyViews().empty())
            break;
    }
}

// ---- View -------------------------------------------------------------------------------------------------

View::View(const Rect& frame)
{
    Rect f = frame.standardized();
    m_bounds = Rect(0, 0, f.size.width, f.size.height);
    m_center = Point(f.midX(), f.midY());
}

View::~View()
{
    Animator::instance().viewDestroyed(this);
    for (auto& r : m_recognizers)
        r->setView(nullptr);
    for (auto& sub : m_subviews) {
        sub->m_superviewRaw = nullptr;
        sub->m_superview.reset();
    }
}

Rect View::frame() const
{
    Rect local(-m_bounds.size.width / 2, -m_bounds.size.height / 2, m_bounds.size.width, m_bounds.size.height);
    Rect r = m_transform.isIdentity() ? local : m_transform.apply(local);
    return r.offsetBy(m_center.x, m_center.y);
}

void View::setFrame(const Rect& frame)
{
    Rect f = frame.standardized();
    if (f.isNull())
        return;
    // With a transform set the platform leaves the frame undefined; we keep the transform and size the bounds.
    const Point oldCenter = m_center;
    const Size oldSize = m_bounds.size;
    setCenter(Point(f.midX(), f.midY()));
    setBounds(Rect(m_bounds.origin, f.size));
    if (m_center != oldCenter || m_bounds.size != oldSize)
        didChangeValueForKey(QStringLiteral("frame"));
}

void View::setBounds(const Rect& b)
{
    Rect nb = b.standardized();
    if (nb.isNull() || nb == m_bounds)
        return;
    Rect old = m_bounds;
    AnimationValue from = currentFor(this, old, &View::presentationBounds);
    m_bounds = nb;
    Animator::instance().propertyChanged(this, AnimationKey::Bounds, from, nb);
    if (old.size != nb.size)
        boundsSizeChanged(old.size);
    setNeedsDisplay();
    didChangeValueForKey(QStringLiteral("bounds"));
}

bool View::endEditing(bool force)
{
    auto first = std::dynamic_pointer_cast<View>(Responder::firstResponder());
    if (!first || (first.get() != this && !first->isDescendantOf(this)))
        return true;
    if (!force && !first->canResignFirstResponder())
        return false;
    return first->resignFirstResponder();
}

void View::setCenter(Point c)
{
    if (c == m_center)
        return;
    AnimationValue from = currentFor(this, m_center, &View::presentationCenter);
    m_center = c;
    Animator::instance().propertyChanged(this, AnimationKey::Center, from, c);
    setNeedsDisplay();
}

void View::setTransform(const AffineTransform& t)
{
    if (t == m_transform)
        return;
    AnimationValue from = currentFor(this, m_transform, &View::presentationTransform);
    m_transform = t;
    Animator::instance().propertyChanged(this, AnimationKey::Transform, from, t);
    setNeedsDisplay();
}

void View::setAlpha(double a)
{
    a = std::clamp(a, 0.0, 1.0);
    if (a == m_alpha)
        return;
    AnimationValue from = currentFor(this, m_alpha, &View::presentationAlpha);
    m_alpha = a;
    Animator::instance().propertyChanged(this, AnimationKey::Alpha, from, a);
    setNeedsDisplay();
}

void View::setBackgroundColor(const Color& c)
{
    if (c == m_backgroundColor)
        return;
    AnimationValue from = currentFor(this, m_backgroundColor,
                                     &View::presentationBackgroundColor);
    m_backgroundColor = c;
    Animator::instance().propertyChanged(this, AnimationKey::BackgroundColor, from, c);
    setNeedsDisplay();
}

namespace {
template <typename T>
T presentationOf(const std::map<int, std::shared_ptr<PropertyAnimation>>& anims, AnimationKey key, const T& model)
{
    auto it = anims.find(int(key));
    if (it == anims.end())
        return model;
    AnimationValue value = it->second->valueAt(Animations::now());
    if (const T* t = std::get_if<T>(&value))
        return *t;
    return model;
}
} // namespace

Rect View::presentationBounds() const
{
    return presentationOf(m_animations, AnimationKey::Bounds, m_bounds);
}
Point View::presentationCenter() const
{
    return presentationOf(m_animations, AnimationKey::Center, m_center);
}
AffineTransform View::presentationTransform() const
{
    AffineTransform t = presentationOf(m_animations, AnimationKey::Transform, m_transform);
    if (!m_layer.m_rotations.empty() && !Animations::spinnersAtRest()) {
        double now = Animations::now();
        for (const auto& [key, spin] : m_layer.m_rotations)
            t = AffineTransform::rotation(std::fmod(spin.first * (now - spin.second), 2 * M_PI)).concat(t);
    }
    return t;
}
double View::presentationAlpha() const
{
    return presentationOf(m_animations, AnimationKey::Alpha, m_alpha);
}
Color View::presentationBackgroundColor() const
{
    return presentationOf(m_animations, AnimationKey::BackgroundColor, m_backgroundColor);
}
Rect View::presentationFrame() const
{
    Rect b = presentationBounds();
    Point c = presentationCenter();
    AffineTransform t = presentationTransform();
    Rect local(-b.size.width / 2, -b.size.height / 2, b.size.width, b.size.height);
    return (t.isIdentity() ? local : t.apply(local)).offsetBy(c.x, c.y);
}
bool View::hasAnimations() const
{
    return !m_animations.empty() || !m_layer.m_rotations.empty();
}

bool View::blocksTouchesWhileAnimating() const
{
    for (const auto& [key, anim] : m_animations)
        if (!(anim->options & AnimationAllowUserInteraction))
            return true;
    return false;
}

void View::setHidden(bool h)
{
    if (h == m_hidden)
        return;
    m_hidden = h;
    setNeedsDisplay();
}

void View::setClipsToBounds(bool c)
{
    m_clipsToBounds = c;
    setNeedsDisplay();
}

void View::setContentMode(ContentMode m)
{
    m_contentMode = m;
    setNeedsDisplay();
}

ViewPtr View::viewWithTag(int tag)
{
    if (m_tag == tag)
        return sharedAs<View>();
    for (auto& sub : m_subviews)
        if (ViewPtr v = sub->viewWithTag(tag))
            return v;
    return nullptr;
}

// ---- the tree ---------------------------------------------------------------------------------------------

ViewPtr View::superview() const
{
    if (!m_superviewRaw)
        return nullptr;
    ViewPtr s = m_superview.lock();
    if (!s) {
        // Subviews added while the parent was being constructed: its shared owner exists only now. The raw
        // pointer is valid while set (a view clears it in its subviews when it goes).
        std::weak_ptr<Responder> weak = m_superviewRaw->weak_from_this();
        s = std::static_pointer_cast<View>(weak.lock());
        m_superview = s;
    }
    return s;
}

Window* View::windowRaw() const
{
    const View* v = this;
    while (v->m_superviewRaw)
        v = v->m_superviewRaw;
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

std::shared_ptr<Window> View::window() const
{
    Window* w = windowRaw();
    if (!w)
        return nullptr;
    std::weak_ptr<Responder> weak = w->weak_from_this();
    return std::static_pointer_cast<Window>(weak.lock());
}

void View::notifyWindowChange(Window* oldWindow, Window* newWindow, bool after)
{
    if (oldWindow == newWindow)
        return;
    if (after)
        didMoveToWindow();
    else
        willMoveToWindow(newWindow);
    auto subs = m_subviews;
    for (auto& s : subs)
        s->notifyWindowChange(oldWindow, newWindow, after);
}

void View::moveToSuperview(View* newSuper, size_t index)
{
    ViewPtr self = sharedAs<View>();
    View* oldSuper = m_superviewRaw;
    Window* oldWindow = windowRaw();
    Window* newWindow = newSuper ? newSuper->windowRaw() : nullptr;
    if (oldSuper == newSuper) {
        // Reordering within the same superview: no moves reported.
        auto& subs = newSuper->m_subviews;
        subs.erase(std::find(subs.begin(), subs.end(), self));
        subs.insert(subs.begin() + std::min(index, subs.size()), self);
        newSuper->setNeedsDisplay();
        return;
    }
    willMoveToSuperview(newSuper);
    notifyWindowChange(oldWindow, newWindow, false);
    if (oldSuper) {
        oldSuper->willRemoveSubview(this);
        auto& subs = oldSuper->m_subviews;
        auto it = std::find(subs.begin(), subs.end(), self);
        if (it != subs.end())
            subs.erase(it);
        oldSuper->setNeedsDisplay();
    }
    m_superviewRaw = newSuper;
    if (newSuper) {
        std::weak_ptr<Responder> weakSuper = newSuper->weak_from_this();
        m_superview = std::static_pointer_cast<View>(weakSuper.lock());
        auto& subs = newSuper->m_subviews;
        subs.insert(subs.begin() + std::min(index, subs.size()), self);
    } else {
        m_superview.reset();
    }
    didMoveToSuperview();
    notifyWindowChange(oldWindow, newWindow, true);
    if (newSuper) {
        newSuper->didAddSubview(this);
        newSuper->setNeedsLayout();
        if (m_needsLayout || m_descendantNeedsLayout)
            markAncestorsForLayout();
    }
    setNeedsDisplay();
}

void View::addSubview(const ViewPtr& view)
{
    if (!view || view.get() == this || isDescendantOf(view.get()))
        return; // a view cannot contain itself or an ancestor
    size_t end = m_subviews.size();
    if (view->m_superviewRaw == this)
        end = m_subviews.size() - 1;
    view->moveToSuperview(this, end);
}

void View::insertSubview(const ViewPtr& view, size_t index)
{
    if (!view || view.get() == this || isDescendantOf(view.get()))
        return;
    if (view->m_superviewRaw == this) {
        // Index counts positions without the view itself.
        view->moveToSuperview(this, std::min(index, m_subviews.size() - 1));
        return;
    }
    view->moveToSuperview(this, std::min(index, m_subviews.size()));
}

void View::insertSubviewAbove(const ViewPtr& view, const ViewPtr& sibling)
{
    auto it = std::find(m_subviews.begin(), m_subviews.end(), sibling);
    if (!sibling || it == m_subviews.end()) {
        addSubview(view);
        return;
    }
    if (view == sibling)
        return;
    size_t idx = size_t(it - m_subviews.begin());
    if (view && view->m_superviewRaw == this) {
        size_t cur = size_t(std::find(m_subviews.begin(), m_subviews.end(), view) - m_subviews.begin());
        insertSubview(view, cur < idx ? idx : idx + 1);
    } else {
        insertSubview(view, idx + 1);
    }
}

void View::insertSubviewBelow(const ViewPtr& view, const ViewPtr& sibling)
{
    auto it = std::find(m_subviews.begin(), m_subviews.end(), sibling);
    if (!sibling || it == m_subviews.end()) {
        addSubview(view);
        return;
    }
    if (view == sibling)
        return;
    size_t idx = size_t(it - m_subviews.begin());
    if (view && view->m_superviewRaw == this) {
        size_t cur = size_t(std::find(m_subviews.begin(), m_subviews.end(), view) - m_subviews.begin());
        insertSubview(view, cur < idx ? idx - 1 : idx);
    } else {
        insertSubview(view, idx);
    }
}

void View::removeFromSuperview()
{
    if (!m_superviewRaw)
        return;
    ViewPtr keep = sharedAs<View>();
    moveToSuperview(nullptr, 0);
}

void View::bringSubviewToFront(const ViewPtr& view)
{
    if (view && view->m_superviewRaw == this)
        view->moveToSuperview(this, m_subviews.size());
}

void View::sendSubviewToBack(const ViewPtr& view)
{
    if (view && view->m_superviewRaw == this)
        view->moveToSuperview(this, 0);
}

void View::exchangeSubviews(size_t a, size_t b)
{
    if (a < m_subviews.size() && b < m_subviews.size()) {
        std::swap(m_subviews[a], m_subviews[b]);
        setNeedsDisplay();
    }
}

bool View::isDescendantOf(const View* view) const
{
    for (const View* v = this; v; v = v->m_superviewRaw)
        if (v == view)
            return true;
    return false;
}

// ---- coordinates ------------------------------------------------------------------------------------------

AffineTransform View::toSuperviewTransform(bool presentation) const
{
    Rect b = presentation ? presentationBounds() : m_bounds;
    Point c = presentation ? presentationCenter() : m_center;
    const AffineTransform t = presentation ? presentationTransform() : m_transform;
    AffineTransform m = AffineTransform::translation(-b.origin.x - b.size.width / 2, -b.origin.y - b.size.height / 2);
    if (!t.isIdentity())
        m = m.concat(t);
    return m.concat(AffineTransform::translation(c.x, c.y));
}

// From this view's coordinates to its root's (the window's) coordinates.
AffineTransform View::toWindowTransform() const
{
    AffineTransform m;
    for (const View* v = this; v->m_superviewRaw; v = v->m_superviewRaw)
        m = m.concat(v->toSuperviewTransform(false));
    return m;
}

namespace {
const View* rootOf(const View* v)
{
    while (v->superview())
        v = v->superview().get();
    return v;
}
// From a view's coordinates to screen coordinates (through its window's frame when the root is a window).
AffineTransform toScreen(const View* v, AffineTransform toRoot)
{
    const View* root = rootOf(v);
    if (dynamic_cast<const Window*>(root))
        return toRoot.concat(AffineTransform::translation(root->frame().minX(), root->frame().minY()));
    return toRoot;
}
} // namespace

Point View::convertPointToView(Point p, const View* view) const
{
    AffineTransform mine = toWindowTransform();
    if (!view)
        return mine.apply(p);
    if (rootOf(view) == rootOf(this))
        return view->toWindowTransform().inverted().apply(mine.apply(p));
    return toScreen(view, view->toWindowTransform()).inverted().apply(toScreen(this, mine).apply(p));
}

Point View::convertPointFromView(Point p, const View* view) const
{
    if (!view)
        return toWindowTransform().inverted().apply(p);
    return view->convertPointToView(p, this);
}

Rect View::convertRectToView(const Rect& r, const View* view) const
{
    AffineTransform mine = toWindowTransform();
    AffineTransform m;
    if (!view)
        m = mine;
    else if (rootOf(view) == rootOf(this))
        m = mine.concat(view->toWindowTransform().inverted());
    else
        m = toScreen(this, mine).concat(toScreen(view, view->toWindowTransform()).inverted());
    return m.apply(r);
}

Rect View::convertRectFromView(const Rect& r, const View* view) const
{
    if (!view)
        return toWindowTransform().inverted().apply(r);
    return view->convertRectToView(r, this);
}

// ---- autoresizing and layout ------------------------------------------------------------------------------

void View::boundsSizeChanged(Size oldSize)
{
    if (m_autoresizesSubviews) {
        auto subs = m_subviews;
        for (auto& s : subs)
            s->autoresize(oldSize, m_bounds.size);
    }
    setNeedsLayout();
}

// The platform's springs and struts: the change in the superview's size is shared among the flexible parts
// (left margin, size, right margin) in proportion to their current lengths; equally when they are all zero.
namespace {
void distribute(double delta, bool flexA, bool flexSize, bool flexB, double& a, double& size, double& b)
{
    int count = int(flexA) + int(flexSize) + int(flexB);
    if (count == 0 || delta == 0)
        return;
    double total = (flexA ? a : 0) + (flexSize ? size : 0) + (flexB ? b : 0);
    if (total > 0) {
        double da = flexA ? delta * a / total : 0, ds = flexSize ? delta * size / total : 0;
        double db = flexB ? delta * b / total : 0;
        a += da;
        size += ds;
        b += db;
    } else {
        double share = delta / count;
        if (flexA)
            a += share;
        if (flexSize)
            size += share;
        if (flexB)
            b += share;
    }
    if (size < 0)
        size = 0;
}
} // namespace

void View::autoresize(Size oldSuper, Size newSuper)
{
    unsigned m = m_autoresizingMask;
    if (m == AutoresizingNone)
        return;
    Rect f = frame();
    double left = f.minX(), width = f.width(), right = oldSuper.width - f.maxX();
    double top = f.minY(), height = f.height(), bottom = oldSuper.height - f.maxY();
    distribute(newSuper.width - oldSuper.width, m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin,
               left, width, right);
    distribute(newSuper.height - oldSuper.height, m & FlexibleTopMargin, m & FlexibleHeight,
               m & FlexibleBottomMargin, top, height, bottom);
    Rect nf(left, top, width, height);
    if (nf != f)
        setFrame(nf);
}

void View::markAncestorsForLayout()
{
    for (View* v = m_superviewRaw; v && !v->m_descendantNeedsLayout; v = v->m_superviewRaw)
        v->m_descendantNeedsLayout = true;
    std::weak_ptr<Responder> weak = weak_from_this();
    if (!weak.expired())
        dirtyViews().push_back(std::static_pointer_cast<View>(weak.lock()));
    scheduleLayoutPass();
}

void View::setNeedsLayout()
{
    m_needsLayout = true;
    m_descendantNeedsLayout = true;
    markAncestorsForLayout();
}

void View::layoutIfNeeded()
{
    // Lay out from the topmost ancestor that is waiting, as the platform does.
    View* top = this;
    for (View* v = m_superviewRaw; v; v = v->m_superviewRaw)
        if (v->m_needsLayout)
            top = v;
    if (!top->m_needsLayout && !top->m_descendantNeedsLayout)
        return;
    std::weak_ptr<Responder> alive = top->weak_from_this();
    std::function<void(View*)> pass = [&pass](View* v) {
        if (!v->m_needsLayout && !v->m_descendantNeedsLayout)
            return;
        if (v->m_needsLayout && !v->m_inLayout) {
            v->m_needsLayout = false;
            v->m_inLayout = true;
            if (v->m_controller)
                v->m_controller->viewWillLayoutSubviews();
            v->layoutSubviews();
            if (v->m_controller)
                v->m_controller->viewDidLayoutSubviews();
            v->m_inLayout = false;
        }
        v->m_descendantNeedsLayout = false;
        auto subs = v->m_subviews;
        for (auto& s : subs)
            pass(s.get());
    };
    pass(top);
}

Size View::sizeThatFits(Size) const
{
    return m_bounds.size;
}

void View::sizeToFit()
{
    Size s = sizeThatFits(m_bounds.size);
    Rect f = frame();
    setFrame(Rect(f.origin, s));
}

// ---- display ----------------------------------------------------------------------------------------------

void View::drawRect(GraphicsContext&, const Rect&) {}

void View::setNeedsDisplay()
{
    // Only views on screen cost a redraw.
    if (windowRaw())
        Screen::main().setNeedsDisplay();
}

void View::setNeedsDisplayInRect(const Rect&)
{
    setNeedsDisplay();
}

namespace {
View::RenderGate* g_renderGate = nullptr;
} // namespace

void View::setRenderGate(RenderGate* gate)
{
    g_renderGate = gate;
}

void View::render(GraphicsContext& ctx)
{
    if (m_hidden || (g_renderGate && g_renderGate->stopped))
        return;
    double alpha = presentationAlpha();
    if (alpha <= 0)
        return;
    QPainter& p = ctx.painter();
    ctx.save();
    ctx.concat(toSuperviewTransform(true));
    p.setOpacity(p.opacity() * alpha);
    renderContent(ctx);
    ctx.restore();
}

void View::renderContent(GraphicsContext& ctx)
{
    QPainter& p = ctx.painter();
    const Rect b = presentationBounds();

    // Shadow: of the shadow path when given, else of the content's own alpha.
    const bool gatedOut = g_renderGate && (!g_renderGate->drawing || g_renderGate->stopped ||
                                           g_renderGate->startAfter == this);
    const double shadowOpacity = m_layer.presentationShadowOpacity();
    if (!gatedOut && shadowOpacity > 0 && m_layer.m_shadowColor.alpha() > 0) {
        Color color = m_layer.m_shadowColor.withAlpha(m_layer.m_shadowColor.alpha() * shadowOpacity);
        // A positive height moves the shadow down.
        Size offset = m_layer.m_shadowOffset;
        ctx.save();
        ctx.setShadow(offset, m_layer.m_shadowRadius, color);
        if (m_layer.m_shadowPath) {
            Path sp;
            sp.qt() = *m_layer.m_shadowPath;
            sp.qt().translate(b.origin.x, b.origin.y);
            // Only the shadow: draw the shape through a clip that excludes it.
            QPainterPath outside;
            outside.addRect(sp.qt().boundingRect().adjusted(-1e4, -1e4, 1e4, 1e4));
            outside = outside.subtracted(sp.qt());
            ctx.clipToPath([&] { Path o; o.qt() = outside; return o; }());
            drawCachedPathShadow(p, sp.qt(), color, offset);
        } else {
            // Render the content offscreen, then draw only its shadow.
            QTransform t = p.transform();
            double s = std::sqrt(std::abs(t.determinant()));
            Rect area = b.insetBy(-2, -2);
            QSize px(std::max(1, int(std::ceil(area.width() * s))), std::max(1, int(std::ceil(area.height() * s))));
            if (px.width() < 4096 && px.height() < 4096) {
                QImage img(px, QImage::Format_ARGB32_Premultiplied);
                img.fill(Qt::transparent);
                {
                    QPainter ip(&img);
                    ip.scale(s, s);
                    ip.translate(-area.minX(), -area.minY());
                    GraphicsContext inner(ip);
                    RenderGate* gate = g_renderGate; // the shadow's shape is the whole content
                    g_renderGate = nullptr;
                    renderOwnContentWithoutShadow(inner, b);
                    g_renderGate = gate;
                }
                QImage shadow = img;
                {
                    QPainter sp(&shadow);
                    sp.setCompositionMode(QPainter::CompositionMode_SourceIn);
                    sp.fillRect(shadow.rect(), color.toQt());
                }
                blurImage(shadow, m_layer.m_shadowRadius * s);
                p.save();
                p.drawImage(QRectF(area.minX() + offset.width, area.minY() + offset.height, area.width(),
                                   area.height()),
                            shadow);
                p.restore();
            }
        }
        ctx.restore();
    }
    renderOwnContentWithoutShadow(ctx, b);
}

void View::drawCachedPathShadow(QPainter& p, const QPainterPath& path, const Color& color, Size offset)
{
    const QTransform t = p.transform();
    const double deviceScale = std::sqrt(std::abs(t.determinant()));
    const QPointF origin = t.map(QPointF(0, 0));
    const QPointF whole(std::floor(origin.x()), std::floor(origin.y()));
    const QPointF subpixel = origin - whole;
    const QTransform linear(t.m11(), t.m12(), t.m21(), t.m22(), subpixel.x(), subpixel.y());
    const QRgb rgba = color.toQt().rgba();
    const double radius = m_layer.m_shadowRadius;
    auto& cache = m_layer.m_shadowCache;
    const QPointF shift(offset.width * deviceScale, offset.height * deviceScale);
    if (!cache || cache->path != path || cache->linear != linear || cache->color != rgba || cache->radius != radius ||
        cache->shift != shift) {
        // The shape in the shadow's colour, in device pixels, blurred; as the context's shadow draws it.
        const double blurPx = radius * deviceScale;
        const QRect box = linear.map(path).boundingRect().toAlignedRect().adjusted(
            -int(blurPx) - 2, -int(blurPx) - 2, int(blurPx) + 2, int(blurPx) + 2);
        if (box.width() <= 0 || box.height() <= 0 || box.width() >= 8192 || box.height() >= 8192)
            return;
        QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter ip(&image);
            ip.setRenderHints(p.renderHints());
            ip.setTransform(linear * QTransform::fromTranslate(-box.x(), -box.y()));
            ip.fillPath(path, Qt::black);
            ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
            ip.resetTransform();
            ip.fillRect(image.rect(), color.toQt());
        }
        blurImage(image, blurPx);
        {
            // Only around the shape, never over it: the shape's own place (the image is drawn moved by the
            // offset) is cut out of the shadow.
            QPainter ip(&image);
            ip.setRenderHints(p.renderHints());
            ip.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            ip.setTransform(linear * QTransform::fromTranslate(-box.x() - shift.x(), -box.y() - shift.y()));
            ip.fillPath(path, Qt::black);
        }
        cache = Layer::ShadowCache{path, linear, rgba, radius, shift, std::move(image), box.topLeft()};
    }
    p.save();
    p.resetTransform();
    p.drawImage(QPointF(whole.x() + cache->origin.x() + shift.x(), whole.y() + cache->origin.y() + shift.y()),
                cache->image);
    p.restore();
}

void View::renderOwnContentWithoutShadow(GraphicsContext& ctx, const Rect& b)
{
    const double radius = m_layer.m_cornerRadius;
    const Path shape = radius > 0 ? Path::roundedRect(b, radius) : Path::rect(b);
    // Layers around native islands: which parts of this view the current layer draws.
    bool drawOwn = true, drawSubviews = true, stopAfterOwn = false;
    if (RenderGate* gate = g_renderGate) {
        if (gate->stopped)
            return;
        if (gate->stopAt == this) {
            drawOwn = gate->drawing;
            drawSubviews = false;
            stopAfterOwn = true;
        } else if (gate->startAfter == this) {
            drawOwn = false;
            gate->drawing = true;
        } else {
            drawOwn = gate->drawing;
        }
    }
    ctx.save();
    if (m_layer.m_maskPath) {
        Path mask;
        mask.qt() = *m_layer.m_maskPath;
        mask.qt().translate(b.origin.x, b.origin.y);
        ctx.clipToPath(mask);
    }
    Color bg = presentationBackgroundColor();
    if (drawOwn && !bg.isClear()) {
        ctx.setFillColor(bg);
        if (radius > 0)
            ctx.fillPath(shape);
        else
            ctx.fillRect(b, bg);
    }
    if (m_clipsToBounds) {
        if (radius > 0)
            ctx.clipToPath(shape);
        else
            ctx.clipToRect(b);
    }
    if (drawOwn)
        drawContents(ctx, m_layer.m_contents, m_layer.m_contentsGravity, b);
    if (drawOwn) {
        ctx.save();
        drawRect(ctx, b);
        ctx.restore();
        m_layer.renderSublayers(ctx);
    }
    for (size_t i = 0; drawSubviews && i < m_subviews.size(); ++i) {
        ViewPtr sub = m_subviews[i]; // drawing must not change the tree, but keep the view alive anyway
        sub->render(ctx);
    }
    if (drawSubviews && (!g_renderGate || (g_renderGate->drawing && !g_renderGate->stopped))) {
        ctx.save();
        drawAboveSubviews(ctx, b);
        ctx.restore();
    }
    ctx.restore();
    if (stopAfterOwn)
        g_renderGate->stopped = true;
    if (g_renderGate && !stopAfterOwn && !(g_renderGate->drawing && !g_renderGate->stopped))
        return; // the border is the view's own content, drawn above its subviews
    if (m_layer.m_borderWidth > 0 && m_layer.m_borderColor.alpha() > 0) {
        ctx.save();
        double w = m_layer.m_borderWidth;
        Rect inner = b.insetBy(w / 2, w / 2);
        if (!inner.isNull()) {
            Path border = radius > 0 ? Path::roundedRect(inner, std::max(0.0, radius - w / 2)) : Path::rect(inner);
            ctx.setStrokeColor(m_layer.m_borderColor);
            ctx.setLineWidth(w);
            ctx.strokePath(border);
        }
        ctx.restore();
    }
}

std::shared_ptr<const Image> View::snapshotImage(double scale)
{
    if (scale <= 0)
        scale = Screen::main().scale();
    runLayoutPass();
    Rect b = presentationBounds();
    QImage img(std::max(1, int(std::ceil(b.width() * scale))), std::max(1, int(std::ceil(b.height() * scale))),
               QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.scale(scale, scale);
        p.translate(-b.minX(), -b.minY());
        GraphicsContext ctx(p);
        renderContent(ctx);
    }
    return std::make_shared<Image>(std::move(img), scale);
}

// ---- hit testing and touches ------------------------------------------------------------------------------

ViewPtr View::hitTest(Point p, const Event* event)
{
    if (m_hidden || !m_userInteraction || m_alpha < 0.01 || blocksTouchesWhileAnimating())
        return nullptr;
    if (!pointInside(p, event))
        return nullptr;
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        ViewPtr sub = *it;
        Point q = sub->toSuperviewTransform(false).inverted().apply(p);
        if (ViewPtr hit = sub->hitTest(q, event))
            return hit;
    }
    return sharedAs<View>();
}

bool View::pointInside(Point p, const Event*) const
{
    return m_bounds.contains(p);
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& r)
{
    if (!r)
        return;
    if (auto old = r->view())
        old->removeGestureRecognizer(r.get());
    m_recognizers.push_back(r);
    r->setView(this);
}

void View::removeGestureRecognizer(const GestureRecognizer* r)
{
    auto it = std::find_if(m_recognizers.begin(), m_recognizers.end(), [r](auto& p) { return p.get() == r; });
    if (it == m_recognizers.end())
        return;
    auto keep = *it;
    m_recognizers.erase(it);
    keep->setView(nullptr);
}

Responder* View::nextResponder() const
{
    if (m_controller)
        return m_controller;
    return m_superviewRaw;
}

// ---- description ------------------------------------------------------------------------------------------

QString View::className() const
{
    int status = 0;
    const char* mangled = typeid(*this).name();
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    free(demangled);
    int colon = name.lastIndexOf(QLatin1String("::"));
    return colon >= 0 ? name.mid(colon + 2) : name;
}

QString View::description() const
{
    Rect f = frame();
    QString text = QStringLiteral("<%1: %2; frame = (%3 %4; %5 %6)")
                       .arg(className())
                       .arg(QString::number(quintptr(this), 16).prepend(QLatin1String("0x")))
                       .arg(f.minX())
                       .arg(f.minY())
                       .arg(f.width())
                       .arg(f.height());
    if (!m_transform.isIdentity())
        text += QStringLiteral("; transform = [%1, %2, %3, %4, %5, %6]")
                    .arg(m_transform.a).arg(m_transform.b).arg(m_transform.c).arg(m_transform.d)
                    .arg(m_transform.tx).arg(m_transform.ty);
    if (m_alpha < 1)
        text += QStringLiteral("; alpha = %1").arg(m_alpha);
    if (m_hidden)
        text += QStringLiteral("; hidden = YES");
    if (m_clipsToBounds)
        text += QStringLiteral("; clipsToBounds = YES");
    if (!m_userInteraction)
        text += QStringLiteral("; userInteractionEnabled = NO");
    if (m_tag)
        text += QStringLiteral("; tag = %1").arg(m_tag);
    if (m_autoresizingMask)
        text += QStringLiteral("; autoresize = %1").arg(m_autoresizingMask);
    return text + QLatin1Char('>');
}

QString View::recursiveDescription() const
{
    QString out;
    std::function<void(const View*, int)> walk = [&](const View* v, int depth) {
        out += QString(depth * 3, QLatin1Char(' ')) + (depth ? QStringLiteral("| ") : QString()) + v->description() +
               QLatin1Char('\n');
        for (auto& s : v->m_subviews)
            walk(s.get(), depth + 1);
    };
    walk(this, 0);
    return out;
}

// ---- animation entry points -------------------------------------------------------------------------------

void View::animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                   std::function<void(bool)> completion)
{
    Animator& a = Animator::instance();
    a.beginBlock(duration, delay, options, std::move(completion));
    if (animations)
        animations();
    if (options & AnimationLayoutSubviews)
        runLayoutPass();
    a.endBlock();
}

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion)
{
    animate(duration, 0, 0, animations, std::move(completion));
}

void View::performWithoutAnimation(const std::function<void()>& changes)
{
    Animator::instance().pushDisabled();
    if (changes)
        changes();
    Animator::instance().popDisabled();
}

} // namespace ui
