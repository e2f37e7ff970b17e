/*
 * Simulates a device's screen: its size and orientation, the windows shown on it, rendering, and
 * touches. Device holds the settings from which Screen derives its bounds, and a device rotation
 * passes the front controller before it reaches the windows' frames. Mouse and touch input arrives
 * at ScreenWidget, is turned from pixels into points and ends in deliver, which picks the window
 * and view, keeps the touch under its id until it ends or is cancelled, and sends the event on.
 * Windows are held weakly, so rendering and hit testing go through windows(), which skips dead
 * ones and sorts by level.
 */
#include "platform/ui/Screen.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

#include "platform/ui/Animation.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NativeIsland.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>

namespace ui {

bool isLandscape(InterfaceOrientation o)
{
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

// ---- Device -----------------------------------------------------------------------------------------------

Device& Device::current()
{
    // Runs once, at the first call of current(). An unknown device kind leaves the default in
    // place, and configure() can still change the result later.
    static Device device = [] {
        Device d;
        QByteArray kind = qgetenv("STW_DEVICE").trimmed().toLower();
        if (kind == "tablet")
            d.m_kind = Kind::Tablet;
        else if (kind == "tallphone")
            d.m_kind = Kind::TallPhone;
        else if (kind == "phone")
            d.m_kind = Kind::Phone;
        QByteArray scale = qgetenv("STW_SCALE").trimmed();
        // Compared as text, so "2.0" or "1.5" is ignored and the default scale stays.
        if (scale == "1" || scale == "2")
            d.m_scale = scale.toDouble();
        QByteArray version = qgetenv("STW_SYSTEM_VERSION").trimmed();
        if (!version.isEmpty())
            d.m_systemVersion = QString::fromLatin1(version);
        return d;
    }();
    return device;
}

void Device::configure(const QStringList& arguments)
{
    Device& d = current();
    for (const QString& arg : arguments) {
        // Gives the lower-cased text after the option's "=", or an empty string when the argument
        // is another option or has no value: "--device=Tablet" gives "tablet" for --device. An
        // empty result falls through to the next option, so "--scale=" changes nothing.
        auto value = [&](const char* option) -> QString {
            QString prefix = QString::fromLatin1(option) + QLatin1Char('=');
            return arg.startsWith(prefix) ? arg.mid(prefix.size()).toLower() : QString();
        };
        QString v;
        if (!(v = value("--device")).isEmpty()) {
            if (v == QLatin1String("tablet"))
                d.m_kind = Kind::Tablet;
            else if (v == QLatin1String("tallphone"))
                d.m_kind = Kind::TallPhone;
            else if (v == QLatin1String("phone"))
                d.m_kind = Kind::Phone;
        } else if (!(v = value("--scale")).isEmpty()) {
            if (v == QLatin1String("1") || v == QLatin1String("2"))
                d.m_scale = v.toDouble();
        } else if (!(v = value("--system-version")).isEmpty()) {
            d.m_systemVersion = v;
        }
    }
    // Called after the loop, so the widget is resized once for the final kind and scale, not once
    // per option.
    Screen::main().deviceConfigured();
}

void Device::configure(Kind kind, double scale)
{
    Device& d = current();
    d.m_kind = kind;
    // Another scale is ignored, while the kind still changes.
    if (scale == 1 || scale == 2)
        d.m_scale = scale;
    Screen::main().deviceConfigured();
}

// The portrait size in points. Screen::bounds applies the orientation, and the scale comes in
// where pixels are needed.
Size Device::screenSize() const
{
    switch (m_kind) {
    case Kind::Tablet:
        return {768, 1024};
    case Kind::TallPhone:
        return {320, 568};
    case Kind::Phone:
        break;
    }
    return {320, 480};
}

double Device::systemVersionNumber() const
{
    // "7.0.3" reads as 7.0: major and minor only.
    QStringList parts = m_systemVersion.split(QLatin1Char('.'));
    // A missing minor part counts as 0, so "7" reads as 7.0. Text that isn't a number gives 0.
    QString text = parts.value(0) + QLatin1Char('.') + (parts.size() > 1 ? parts[1] : QStringLiteral("0"));
    bool ok = false;
    double v = text.toDouble(&ok);
    return ok ? v : 0;
}

// ---- the screen widget ------------------------------------------------------------------------------------

class ScreenWidget : public QWidget {
public:
    explicit ScreenWidget(Screen& screen) : m_screen(screen)
    {
        // Without this attribute Qt sends the widget no touch events.
        setAttribute(Qt::WA_AcceptTouchEvents);
        // Qt then doesn't clear the background first, so paintEvent has to fill the whole widget.
        setAttribute(Qt::WA_OpaquePaintEvent);
        Size s = screen.bounds().size;
        // In pixels: a 320 x 480 phone at scale 2 makes a 640 x 960 widget.
        setFixedSize(int(s.width * screen.scale()), int(s.height * screen.scale()));
        setWindowTitle(QStringLiteral("Screen"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.scale(m_screen.scale(), m_screen.scale());
        NativeIsland::paintScreenBase(m_screen, p); // up to the first native island; overlays draw the rest
    }
    // Undoes the painter's scale: pixel (300, 100) at scale 2 is point (150, 50).
    Point toPoints(const QPointF& px) const { return Point(px.x() / m_screen.scale(), px.y() / m_screen.scale()); }
    void mousePressEvent(QMouseEvent* e) override
    {
        // One mouse touch at a time. 0 stands for none, which works because touch ids start at 1.
        if (e->button() != Qt::LeftButton || m_mouseTouch)
            return;
        m_mouseTouch = m_screen.touchDown(toPoints(e->position()));
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_mouseTouch)
            m_screen.touchMove(m_mouseTouch, toPoints(e->position()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton || !m_mouseTouch)
            return;
        m_screen.touchUp(m_mouseTouch, toPoints(e->position()));
        m_mouseTouch = 0;
    }
    bool event(QEvent* e) override
    {
        // Qt numbers its touch points itself, so m_touches maps those numbers to the ids from
        // touchDown. Moves and releases of a point that isn't in the map are skipped.
        switch (e->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel: {
            auto* te = static_cast<QTouchEvent*>(e);
            for (const QEventPoint& point : te->points()) {
                Point p = toPoints(point.position());
                // A cancel event ends its points whatever their own state says. The map is emptied
                // after the loop.
                if (e->type() == QEvent::TouchCancel) {
                    if (m_touches.count(point.id()))
                        m_screen.touchCancel(m_touches[point.id()]);
                    continue;
                }
                switch (point.state()) {
                case QEventPoint::Pressed:
                    m_touches[point.id()] = m_screen.touchDown(p);
                    break;
                case QEventPoint::Updated:
                    if (m_touches.count(point.id()))
                        m_screen.touchMove(m_touches[point.id()], p);
                    break;
                case QEventPoint::Released:
                    if (m_touches.count(point.id())) {
                        m_screen.touchUp(m_touches[point.id()], p);
                        m_touches.erase(point.id());
                    }
                    break;
                default:
                    break;
                }
            }
            if (e->type() == QEvent::TouchCancel)
                m_touches.clear();
            // Qt sends the updates and the end of a touch to a widget that accepted its beginning.
            // Left unaccepted, the touch could also come back as mouse events and start a second
            // one.
            e->accept();
            return true;
        }
        default:
            return QWidget::event(e);
        }
    }

private:
    Screen& m_screen;
    int m_mouseTouch = 0;
    std::map<int, int> m_touches;
};

// ---- Screen -----------------------------------------------------------------------------------------------

struct Screen::TouchUpdate {
    int id;
    TouchPhase phase;
    Point point; // screen
    double timestamp;
};

// The state that input and drawing share. A live touch id is in `touches` or in
// `statusBarTouches`, not in both. The id of a touch that hit nothing is in neither, and its later
// updates are ignored.
struct Screen::Impl {
    std::vector<std::weak_ptr<Window>> windows; // in the order shown
    std::weak_ptr<Window> key;
    ScreenWidget* widget = nullptr;
    std::map<int, TouchPtr> touches;
    std::vector<int> statusBarTouches; // touches the status bar took
    int nextTouchId = 1;
    // For tap counts.
    Point lastTapPoint;
    double lastTapTime = -10;
    int lastTapCount = 0;
};

Screen& Screen::main()
{
    static Screen screen;
    return screen;
}

Screen::Screen() : d(new Impl) {}

Rect Screen::portraitBounds() const
{
    Size s = Device::current().screenSize();
    return Rect(0, 0, s.width, s.height);
}

Rect Screen::bounds() const
{
    Size s = Device::current().screenSize();
    // Landscape swaps the sides: a 320 x 480 phone becomes 480 x 320.
    return isLandscape(m_interfaceOrientation) ? Rect(0, 0, s.height, s.width) : Rect(0, 0, s.width, s.height);
}

void Screen::setStatusBarOrientation(InterfaceOrientation o)
{
    const InterfaceOrientation old = m_interfaceOrientation;
    if (o == old)
        return;
    // Observers of the first notification get the new orientation while the screen still reports
    // the old one. Observers of the second get the old orientation, after the windows have been
    // resized.
    auto& center = NotificationCenter::defaultCenter();
    center.post(UIApplicationWillChangeStatusBarOrientationNotification, nullptr,
                {{UIApplicationStatusBarOrientationUserInfoKey, int(o)}});
    // bounds() depends on m_interfaceOrientation, so the old rectangle must be read before the
    // assignment.
    const Rect oldBounds = bounds();
    m_interfaceOrientation = o;
    const Rect newBounds = bounds();
    // A half turn keeps the bounds, so it skips the resizing and goes straight to the second
    // notification.
    if (newBounds != oldBounds) {
        // Windows that covered the screen cover the turned one; their views autoresize.
        for (auto& w : windows())
            if (w->frame() == oldBounds)
                w->setFrame(newBounds);
        // The on-screen keyboard keeps to the bottom edge, at its height for the new orientation.
        if (auto keyboard = Keyboard::shared().window())
            keyboard->setFrame(Keyboard::shared().frame());
        if (d->widget) {
            d->widget->setFixedSize(int(newBounds.width() * scale()), int(newBounds.height() * scale()));
            NativeIsland::syncAll();
        }
        setNeedsDisplay();
    }
    center.post(UIApplicationDidChangeStatusBarOrientationNotification, nullptr,
                {{UIApplicationStatusBarOrientationUserInfoKey, int(old)}});
}

void Device::setOrientation(DeviceOrientation o)
{
    if (o == m_orientation)
        return;
    // Stored and announced before anything is decided about the interface, so it holds even when
    // the front controller refuses to rotate.
    m_orientation = o;
    NotificationCenter::defaultCenter().post(UIDeviceOrientationDidChangeNotification, this);
    if (int(o) < 1 || int(o) > 4)
        return; // face up, face down, unknown: the interface stays
    // The device's landscape left (home button on the right) is the interface's landscape right, and so on:
    // the platform numbers them to match.
    const auto to = InterfaceOrientation(int(o));
    Screen& screen = Screen::main();
    const InterfaceOrientation from = screen.statusBarOrientation();
    if (to == from)
        return;
    // The front controller decides.
    auto key = screen.keyWindow();
    std::shared_ptr<ViewController> front = key ? key->rootViewController() : nullptr;
    // Follows the presented controllers to the topmost, which is the one asked. Without a key
    // window or root controller nobody can refuse, and the rotation goes ahead.
    while (front && front->presentedViewController())
        front = front->presentedViewController();
    if (front && !front->allowsRotationTo(to))
        return;
    // Built once and holding strong references, so the same controllers get the will, animate and
    // did calls even if the tree changes in between.
    std::vector<std::shared_ptr<ViewController>> controllers;
    for (auto& w : screen.windows())
        if (auto root = w->rootViewController())
            root->forEachControllerInTree([&](ViewController& c) {
                // Controllers on screen only: a navigation stack's hidden controllers lay out when shown.
                if (c.isViewLoaded() && c.view()->window())
                    controllers.push_back(std::static_pointer_cast<ViewController>(c.shared_from_this()));
            });
    // A half turn takes twice as long: portrait to upside down doubles the duration, portrait to
    // landscape doesn't.
    const double duration = isLandscape(to) == isLandscape(from) ? 2 * kRotationDuration : kRotationDuration;
    for (auto& c : controllers)
        c->willRotateToInterfaceOrientation(to, duration);
    View::animate(duration, [&] {
        screen.setStatusBarOrientation(to);
        // Layout runs here, still inside the block, so that the frame changes it makes join the
        // animation and the controllers called next find the new geometry.
        View::runLayoutPass();
        for (auto& c : controllers)
            c->willAnimateRotationToInterfaceOrientation(to, duration);
    }, [controllers, from](bool) {
        // This may run after the function has returned, which is why the list and the old
        // orientation are captured by value.
        for (auto& c : controllers)
            c->didRotateFromInterfaceOrientation(from);
    });
}

Rect Screen::statusBarFrame() const
{
    if (m_statusBarHidden)
        return Rect();
    return statusBarAreaFrame();
}

// The bar's place whether or not it is hidden; statusBarFrame is the one that becomes empty.
Rect Screen::statusBarAreaFrame() const
{
    return Rect(0, 0, bounds().width(), 20);
}

Rect Screen::applicationFrame() const
{
    Rect b = bounds();
    // With the bar shown, a 320 x 480 screen leaves a rectangle at (0, 20), 320 wide and 460 high.
    double top = m_statusBarHidden ? 0 : 20;
    return Rect(0, top, b.width(), b.height() - top);
}

void Screen::setBrightness(double b)
{
    m_brightness = std::clamp(b, 0.0, 1.0);
}

// Back to front: lower levels first and, because the sort is stable, in the order shown within a
// level. render walks the list forwards, viewAt backwards.
std::vector<std::shared_ptr<Window>> Screen::windows() const
{
    std::vector<std::shared_ptr<Window>> out;
    for (auto& w : d->windows)
        if (auto s = w.lock())
            out.push_back(s);
    std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a->windowLevel() < b->windowLevel(); });
    return out;
}

std::shared_ptr<Window> Screen::keyWindow() const
{
    return d->key.lock();
}

void Screen::windowShown(const std::shared_ptr<Window>& w)
{
    // A window already listed keeps its place. It has to be hidden and shown again to come to the
    // front of its level.
    for (auto& existing : d->windows)
        if (existing.lock() == w)
            return;
    d->windows.push_back(w);
    w->setNeedsLayout();
    setNeedsDisplay();
}

void Screen::windowHidden(Window* w)
{
    // Entries of destroyed windows go in the same sweep.
    d->windows.erase(std::remove_if(d->windows.begin(), d->windows.end(),
                                    [w](auto& weak) {
                                        auto s = weak.lock();
                                        return !s || s.get() == w;
                                    }),
                     d->windows.end());
    // The key window is just cleared here: no other window is chosen, and resignKeyWindow isn't
    // called.
    if (auto key = d->key.lock(); !key || key.get() == w)
        d->key.reset();
    setNeedsDisplay();
}

void Screen::setKeyWindow(const std::shared_ptr<Window>& w)
{
    // While the old window resigns, keyWindow() still returns it. The new one is stored before
    // becomeKeyWindow, so code running there already sees it as key. Null leaves the screen
    // without a key window.
    auto old = d->key.lock();
    if (old == w)
        return;
    if (old)
        old->resignKeyWindow();
    d->key = w;
    if (w)
        w->becomeKeyWindow();
}

void Screen::windowLevelChanged()
{
    setNeedsDisplay();
}

void Screen::setNeedsDisplay()
{
    if (d->widget)
        d->widget->update();
}

void Screen::render(QPainter& painter)
{
    // Layout comes first so that the windows are drawn with up-to-date frames.
    View::runLayoutPass();
    Rect b = bounds();
    painter.fillRect(b.toQt(), Qt::black);
    for (auto& w : windows()) {
        GraphicsContext ctx(painter);
        w->render(ctx);
    }
}

QImage Screen::snapshot()
{
    Size s = bounds().size;
    double scale = this->scale();
    QImage image(int(std::lround(s.width * scale)), int(std::lround(s.height * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    // Windows draw in points, so the painter carries the scale to the image's pixels.
    p.scale(scale, scale);
    render(p);
    // The painter has to let go of the image before it is returned.
    p.end();
    return image;
}

void Screen::deviceConfigured()
{
    // Before the widget exists there is nothing to resize, since its constructor reads the current
    // size. An unchanged pixel size returns early too, as when just the system version was set.
    if (!d->widget)
        return;
    const Rect b = bounds();
    const QSize pixels(int(b.width() * scale()), int(b.height() * scale()));
    if (d->widget->size() == pixels)
        return;
    d->widget->setFixedSize(pixels);
    NativeIsland::syncAll();
    setNeedsDisplay();
}

QWidget* Screen::widget()
{
    // Made at the first request; touches and snapshots work without it.
    if (!d->widget)
        d->widget = new ScreenWidget(*this);
    return d->widget;
}

int Screen::touchDown(Point p, double timestamp)
{
    // The id is handed out even when the touch hits nothing. The caller can still pass it to
    // touchMove and touchUp, which then have no effect.
    int id = d->nextTouchId++;
    // A negative timestamp stands for the current time.
    deliver({{id, TouchPhase::Began, p, timestamp < 0 ? Animations::now() : timestamp}});
    return id;
}

void Screen::touchMove(int id, Point p, double timestamp)
{
    deliver({{id, TouchPhase::Moved, p, timestamp < 0 ? Animations::now() : timestamp}});
}

void Screen::touchUp(int id, Point p, double timestamp)
{
    deliver({{id, TouchPhase::Ended, p, timestamp < 0 ? Animations::now() : timestamp}});
}

void Screen::touchCancel(int id)
{
    auto it = d->touches.find(id);
    if (it == d->touches.end())
        return;
    // The touch stores window coordinates but deliver expects a screen point, so the window's
    // origin is added: (10, 20) in a window at (0, 100) becomes (10, 120).
    Point p = it->second->m_location;
    if (auto w = it->second->window())
        p = Point(p.x + w->frame().minX(), p.y + w->frame().minY());
    deliver({{id, TouchPhase::Cancelled, p, Animations::now()}});
}

void Screen::tap(Point p)
{
    int id = touchDown(p);
    touchUp(id, p);
}

bool Screen::statusBarTapped()
{
    auto key = keyWindow();
    if (!key || key->isHidden())
        return false;
    // Collects the scroll views in the key window that accept scrolling to the top; a hidden view
    // leaves out its whole subtree. Exactly one must be found: with none or several, nothing
    // scrolls and the result is false.
    std::vector<ScrollView*> candidates;
    std::function<void(View*)> walk = [&](View* v) {
        if (v->isHidden())
            return;
        if (auto* s = dynamic_cast<ScrollView*>(v); s && s->scrollsToTop())
            candidates.push_back(s);
        for (auto& sub : v->subviews())
            walk(sub.get());
    };
    walk(key.get());
    if (candidates.size() != 1)
        return false;
    return candidates.front()->scrollToTop();
}

std::pair<ViewPtr, std::shared_ptr<Window>> Screen::viewAt(Point p, const Event* event) const
{
    // From the front window backwards. A window whose hitTest finds no view lets the point through
    // to the one behind.
    auto ws = windows();
    for (auto it = ws.rbegin(); it != ws.rend(); ++it) {
        const std::shared_ptr<Window>& w = *it;
        if (w->isHidden())
            continue;
        if (ViewPtr hit = w->hitTest(w->convertPointFromScreen(p), event))
            return {hit, w};
    }
    return {};
}

void Screen::deliver(const std::vector<TouchUpdate>& updates)
{
    View::runLayoutPass(); // hit testing sees laid-out views, as after the platform's commit
    auto event = std::make_shared<Event>();
    // Strong references keep the windows alive until the event has been sent to all of them.
    std::vector<std::shared_ptr<Window>> targets;
    double timestamp = 0;
    for (const TouchUpdate& u : updates) {
        timestamp = std::max(timestamp, u.timestamp);
        if (u.phase == TouchPhase::Began) {
            auto touch = std::make_shared<Touch>();
            touch->m_id = u.id;
            touch->m_phase = TouchPhase::Began;
            touch->m_timestamp = u.timestamp;
            if (auto [hit, w] = viewAt(u.point, event.get()); hit) {
                touch->m_view = hit;
                touch->m_window = w;
                // Both start at the same point, so a new touch shows no movement.
                touch->m_location = touch->m_previous = w->convertPointFromScreen(u.point);
            }
            if (!m_statusBarHidden && statusBarFrame().contains(u.point)) {
                // The status bar sits above the normal windows: it takes the touch unless a window at its
                // level or above does.
                auto owner = touch->m_window.lock();
                // The window is held as a view, hence the cast. A point that hits no window also
                // goes to the bar.
                auto* w = owner ? dynamic_cast<Window*>(owner.get()) : nullptr;
                if (!w || w->windowLevel() < WindowLevelStatusBar) {
                    // Remembered by id alone: no Touch is kept for it, and later updates are
                    // recognised by this list.
                    d->statusBarTouches.push_back(u.id);
                    if (auto key = keyWindow())
                        key->statusBarTouched(TouchPhase::Began, key->convertPointFromScreen(u.point));
                    continue;
                }
            }
            if (!touch->m_view.lock())
                continue; // nothing there takes touches
            // Tap count: a touch soon after and near the last one continues its count.
            if (u.timestamp - d->lastTapTime <= TapGestureRecognizer::kMaximumTapInterval &&
                std::hypot(u.point.x - d->lastTapPoint.x, u.point.y - d->lastTapPoint.y) <= 25)
                touch->m_tapCount = d->lastTapCount + 1;
            // The hit view's recognizers come first, then those of its ancestors. They are asked
            // once, when the touch begins; later updates don't look for new ones.
            for (View* v = touch->m_view.lock().get(); v; v = v->superview().get())
                for (auto& r : v->gestureRecognizers())
                    if (r->acceptsTouch(*touch))
                        touch->m_recognizers.push_back(r);
            d->touches[u.id] = touch;
        } else {
            auto sb = std::find(d->statusBarTouches.begin(), d->statusBarTouches.end(), u.id);
            if (sb != d->statusBarTouches.end()) {
                // Moves of a touch the status bar took are swallowed; just its end or cancellation
                // reaches the key window.
                if (u.phase == TouchPhase::Ended || u.phase == TouchPhase::Cancelled) {
                    d->statusBarTouches.erase(sb);
                    if (auto key = keyWindow())
                        key->statusBarTouched(u.phase, key->convertPointFromScreen(u.point));
                    // Lifting the finger outside the bar ends the touch without scrolling.
                    if (u.phase == TouchPhase::Ended && statusBarFrame().contains(u.point))
                        statusBarTapped();
                }
                continue;
            }
            auto it = d->touches.find(u.id);
            if (it == d->touches.end())
                continue;
            auto& touch = it->second;
            auto w = touch->window();
            // Saved before the new location overwrites it. If the window is gone, the location
            // stays as it was.
            touch->m_previous = touch->m_location;
            if (w)
                touch->m_location = w->convertPointFromScreen(u.point);
            touch->m_phase = u.phase;
            touch->m_timestamp = u.timestamp;
            // Prepares the next touch's tap count; a cancelled touch leaves the earlier values.
            // After a single tap the count is 1, so a touch soon after, 15 points across and 20
            // down (exactly 25 away), gets 2. One that is 20 across and 20 down is about 28 away
            // and starts again at 1.
            if (u.phase == TouchPhase::Ended) {
                d->lastTapPoint = u.point;
                d->lastTapTime = u.timestamp;
                d->lastTapCount = touch->m_tapCount;
            }
        }
    }
    // The event lists every live touch; those not updated now are stationary.
    std::vector<int> updated;
    for (const TouchUpdate& u : updates)
        updated.push_back(u.id);
    for (auto& [id, touch] : d->touches) {
        if (std::find(updated.begin(), updated.end(), id) == updated.end())
            touch->m_phase = TouchPhase::Stationary;
        event->m_touches.push_back(touch);
        // A window with several touches is listed once, so it gets the event once.
        if (auto w = touch->window(); w && std::find(targets.begin(), targets.end(), w) == targets.end())
            targets.push_back(w);
    }
    event->m_timestamp = timestamp;
    for (auto& w : targets)
        w->sendEvent(*event);
    // Ended and cancelled touches are removed after sending, because the windows still have to see
    // them in their last phase.
    for (auto it = d->touches.begin(); it != d->touches.end();) {
        if (it->second->m_phase == TouchPhase::Ended || it->second->m_phase == TouchPhase::Cancelled)
            it = d->touches.erase(it);
        else
            ++it;
    }
}

} // namespace ui
