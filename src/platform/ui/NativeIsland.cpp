#include "platform/ui/NativeIsland.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiDispatch.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace ui {

namespace {

// Never destroyed: an island may be torn down by another static's destructor at exit.
std::vector<NativeIsland*>& registry()
{
    static auto* islands = new std::vector<NativeIsland*>;
    return *islands;
}

bool g_syncScheduled = false;
bool g_inPaint = false;

// Qt hands the keyboard focus of a widget that hides to the next widget of its window's tab chain, as if the
// user had pressed Tab; a page's engine takes that for the user tabbing into the page, focuses the page's first
// focusable element and scrolls it into view. A view that goes out of sight resigns its focus instead, and no
// other island takes it.
void hideIslandWidget(QWidget* widget)
{
    QWidget* focus = QApplication::focusWidget();
    if (widget->isVisible() && focus && (focus == widget || widget->isAncestorOf(focus)))
        focus->clearFocus();
    widget->hide();
}

// Draws the views between one island and the next over the first island's widget.
class IslandOverlay : public QWidget {
public:
    IslandOverlay(QWidget* parent, NativeIsland* island) : QWidget(parent), m_island(island)
    {
        setObjectName(QStringLiteral("NativeIslandOverlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto shown = NativeIsland::shownIslandsInDrawingOrder();
        auto it = std::find(shown.begin(), shown.end(), m_island);
        if (it == shown.end())
            return;
        View::RenderGate gate;
        gate.startAfter = m_island->underlayEnd();
        gate.stopAt = (it + 1) != shown.end() ? (*(it + 1))->underlayEnd() : nullptr;
        gate.drawing = false;
        QPainter p(this);
        const double scale = Screen::main().scale();
        p.scale(scale, scale);
        g_inPaint = true;
        View::setRenderGate(&gate);
        for (auto& w : Screen::main().windows()) {
            GraphicsContext ctx(p);
            w->render(ctx);
        }
        View::setRenderGate(nullptr);
        g_inPaint = false;
    }

private:
    NativeIsland* m_island;
};

// Takes the mouse where views above an island take touches (its mask) and hands it to the screen's widget, which
// turns it into touches of the view tree. It draws nothing.
class TouchCatcher : public QWidget {
public:
    explicit TouchCatcher(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("NativeIslandTouchCatcher"));
        setAttribute(Qt::WA_NoSystemBackground);
        setAutoFillBackground(false);
    }

protected:
    void forward(QMouseEvent* e)
    {
        QWidget* screen = Screen::main().widget();
        const QPointF at = mapTo(screen, e->position());
        QMouseEvent copy(e->type(), at, e->globalPosition(), e->button(), e->buttons(), e->modifiers());
        QCoreApplication::sendEvent(screen, &copy);
    }
    void mousePressEvent(QMouseEvent* e) override { forward(e); }
    void mouseMoveEvent(QMouseEvent* e) override { forward(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { forward(e); }
};

// A rectangle in window points as screen pixels.
QRect toScreenPixels(const Rect& inWindow, Point windowOrigin)
{
    const double scale = Screen::main().scale();
    const int x = int(std::lround((inWindow.minX() + windowOrigin.x) * scale));
    const int y = int(std::lround((inWindow.minY() + windowOrigin.y) * scale));
    const int right = int(std::lround((inWindow.maxX() + windowOrigin.x) * scale));
    const int bottom = int(std::lround((inWindow.maxY() + windowOrigin.y) * scale));
    return QRect(x, y, std::max(0, right - x), std::max(0, bottom - y));
}

} // namespace

NativeIsland::NativeIsland(View& owner) : m_owner(owner)
{
    registry().push_back(this);
}

NativeIsland::~NativeIsland()
{
    auto& r = registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
    delete m_catcher.data();
    delete m_overlay.data();
    delete m_widget.data();
    scheduleSync();
}

void NativeIsland::setWidget(QWidget* widget)
{
    if (m_widget == widget)
        return;
    delete m_widget.data();
    m_widget = widget;
    m_placed = Placement();
    if (widget) {
        widget->setParent(Screen::main().widget());
        widget->hide();
    }
    sync();
}

const View* NativeIsland::underlayEnd() const
{
    const View* v = m_underlayEnd ? m_underlayEnd() : nullptr;
    return v ? v : &m_owner;
}

Rect NativeIsland::islandRect() const
{
    return m_rectProvider ? m_rectProvider() : m_owner.bounds();
}

void NativeIsland::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    sync();
}

bool NativeIsland::shouldShow() const
{
    if (!m_enabled || !m_widget)
        return false;
    auto win = m_owner.window();
    if (!win || win->isHidden())
        return false;
    for (const View* v = &m_owner; v; v = v->superview().get())
        if (v->isHidden() || v->alpha() < 0.01)
            return false;
    const auto windows = Screen::main().windows();
    if (std::find(windows.begin(), windows.end(), win) == windows.end())
        return false;
    return !visiblePixelRect().isEmpty();
}

QRect NativeIsland::visiblePixelRect() const
{
    auto win = m_owner.window();
    if (!win)
        return QRect();
    // The island's rectangle (cut to the part that may show) cut by the bounds of each ancestor that clips, in
    // window coordinates.
    Rect own = islandRect();
    if (m_visibleRectProvider)
        own = own.intersected(m_visibleRectProvider());
    if (own.isNull())
        return QRect();
    Rect visible = m_owner.convertRectToView(own, nullptr);
    for (View* v = m_owner.superview().get(); v; v = v->superview().get())
        if (v->clipsToBounds() || v == win.get()) {
            visible = visible.intersected(v->convertRectToView(v->bounds(), nullptr));
            if (visible.isNull())
                return QRect();
        }
    return toScreenPixels(visible, win->frame().origin);
}

QRect NativeIsland::screenPixelRect() const
{
    auto win = m_owner.window();
    if (!win)
        return QRect();
    return toScreenPixels(m_owner.convertRectToView(islandRect(), nullptr), win->frame().origin);
}

QRegion NativeIsland::touchRegion() const
{
    return shouldShow() ? touchRegion(shownIslandsInDrawingOrder()) : QRegion();
}

// Not cut to the island's own rectangle: views above this island may also cover islands drawn before it, whose
// catchers lie below this one.
QRegion NativeIsland::touchRegion(const std::vector<NativeIsland*>& shown) const
{
    QRegion region;
    auto it = std::find(shown.begin(), shown.end(), this);
    const View* stopAt = (it != shown.end() && it + 1 != shown.end()) ? (*(it + 1))->underlayEnd() : nullptr;
    const View* start = underlayEnd();
    // The views this island's overlay draws, in drawing order, with the platform's hit-testing rules: hidden or
    // nearly transparent views and those without interaction (or under one without) take no touches, and a view
    // is reached only within the bounds of its ancestors (hit-testing looks into a view's subviews only at points
    // inside the view).
    bool drawing = false, stopped = false;
    Point origin;
    std::function<void(const View*, bool, const Rect&)> walk = [&](const View* v, bool interactive,
                                                                  const Rect& clip) {
        if (stopped || v->isHidden() || v->alpha() < 0.01)
            return;
        interactive = interactive && v->isUserInteractionEnabled();
        const Rect frame = v->convertRectToView(v->bounds(), nullptr).intersected(clip);
        const bool isOwner = v == start;
        if (drawing && interactive && !isOwner && !frame.isNull() && !(m_standsForWidget && m_standsForWidget(*v)))
            region += toScreenPixels(frame, origin);
        if (v == stopAt) { // the next island's own view is drawn here; its subviews lie above the next island
            stopped = true;
            return;
        }
        if (isOwner)
            drawing = true;
        for (const auto& sub : v->subviews())
            walk(sub.get(), interactive, frame);
    };
    for (auto& w : Screen::main().windows()) {
        origin = w->frame().origin;
        walk(w.get(), true, w->convertRectToView(w->bounds(), nullptr));
    }
    return region;
}

NativeIsland::Placement NativeIsland::wantedPlacement(const std::vector<NativeIsland*>* shown) const
{
    Placement p;
    p.shown = shouldShow();
    if (p.shown) {
        p.rect = screenPixelRect();
        p.visible = visiblePixelRect();
        p.touch = shown ? touchRegion(*shown) : touchRegion(shownIslandsInDrawingOrder());
    }
    return p;
}

void NativeIsland::sync()
{
    if (g_inPaint) {
        scheduleSync(); // widgets are not moved while the screen paints
        return;
    }
    if (!m_widget)
        return;
    const Placement wanted = wantedPlacement();
    QWidget* screen = Screen::main().widget();
    if (m_widget->parentWidget() != screen)
        m_widget->setParent(screen);
    if (wanted.shown) {
        if (m_widget->geometry() != wanted.rect)
            m_widget->setGeometry(wanted.rect);
        // A widget partly outside a clipping ancestor shows only its inside part.
        if (wanted.visible == wanted.rect)
            m_widget->clearMask();
        else
            m_widget->setMask(QRegion(wanted.visible.translated(-wanted.rect.topLeft())));
        m_widget->show();
    } else {
        hideIslandWidget(m_widget);
    }
    const bool stackChanged = wanted.shown != m_placed.shown;
    m_placed = wanted;
    if (stackChanged || wanted.shown)
        restack();
}

void NativeIsland::syncAll()
{
    g_syncScheduled = false;
    for (NativeIsland* island : std::vector<NativeIsland*>(registry()))
        island->sync();
    restack();
}

void NativeIsland::scheduleSync()
{
    if (g_syncScheduled)
        return;
    g_syncScheduled = true;
    postNextTurn([] {
        if (g_syncScheduled)
            syncAll();
    });
}

std::vector<NativeIsland*> NativeIsland::shownIslandsInDrawingOrder()
{
    std::vector<NativeIsland*> out;
    if (registry().empty())
        return out;
    std::unordered_map<const View*, NativeIsland*> byView;
    for (NativeIsland* island : registry())
        byView.emplace(&island->owner(), island);
    std::function<void(const View*)> walk = [&](const View* v) {
        if (v->isHidden() || v->alpha() < 0.01)
            return;
        if (auto it = byView.find(v); it != byView.end() && it->second->shouldShow())
            out.push_back(it->second);
        for (const auto& sub : v->subviews())
            walk(sub.get());
    };
    for (auto& w : Screen::main().windows())
        walk(w.get());
    return out;
}

void NativeIsland::restack()
{
    if (g_inPaint) {
        scheduleSync();
        return;
    }
    QWidget* screen = Screen::main().widget();
    const auto shown = shownIslandsInDrawingOrder();
    for (NativeIsland* island : registry())
        if (std::find(shown.begin(), shown.end(), island) == shown.end()) {
            if (island->m_overlay)
                island->m_overlay->hide();
            if (island->m_catcher)
                island->m_catcher->hide();
        }
    for (NativeIsland* island : shown) {
        if (!island->m_widget)
            continue;
        island->m_widget->raise();
        if (!island->m_overlay)
            island->m_overlay = new IslandOverlay(screen, island);
        island->m_overlay->setGeometry(QRect(QPoint(0, 0), screen->size()));
        island->m_overlay->show();
        island->m_overlay->raise();
        island->m_overlay->update();
        const QRegion& touch = island->m_placed.touch;
        if (touch.isEmpty()) {
            if (island->m_catcher)
                island->m_catcher->hide();
            continue;
        }
        if (!island->m_catcher)
            island->m_catcher = new TouchCatcher(screen);
        island->m_catcher->setGeometry(QRect(QPoint(0, 0), screen->size()));
        if (island->m_catcher->mask() != touch)
            island->m_catcher->setMask(touch);
        island->m_catcher->show();
        island->m_catcher->raise();
    }
}

void NativeIsland::paintScreenBase(Screen& screen, QPainter& painter)
{
    const auto shown = shownIslandsInDrawingOrder();
    g_inPaint = true;
    if (shown.empty()) {
        screen.render(painter);
    } else {
        View::RenderGate gate;
        gate.stopAt = shown.front()->underlayEnd();
        View::setRenderGate(&gate);
        screen.render(painter);
        View::setRenderGate(nullptr);
    }
    g_inPaint = false;
    for (NativeIsland* island : registry())
        if (island->m_widget && island->wantedPlacement(&shown) != island->m_placed) {
            scheduleSync();
            break;
        }
}

} // namespace ui
