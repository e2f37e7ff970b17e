/*
 * Builds a bar from a description or from setters, and keeps its background, shadow, title, items
 * and colour band in step with one style number. create makes the object and then calls setUp,
 * which must come before the other calls since they use the inner toolbar and the flat shadow.
 * setStyle passes the style on to the items, the title colours and the shadow and asks for a
 * redraw; the inner toolbar then calls back into drawToolbarRect. Switching the band changes the
 * bar's height and tells the controller.
 */
#include "screens/MGNToolbar.h"

#include "data/extras/DeviceHelpers.h"
#include "platform/foundation/Values.h"
#include "platform/ui/GraphicsContext.h"
#include "screens/ColorAdditions.h"
#include "screens/DrawingHelpers.h"
#include "screens/ImageAdditions.h"
#include "screens/Styles.h"
#include "screens/ViewAdditions.h"

#include <cmath>
#include <numbers>

MGNToolbar::MGNToolbar(const ui::Rect& frame) : ui::View(frame) {}

MGNToolbar::~MGNToolbar()
{
    // The inner toolbar and the items are shared and may outlive this object, so their raw
    // pointers back to it are cleared. An item that has since been given to another toolbar keeps
    // its new owner.
    if (m_toolbar)
        m_toolbar->setDrawDelegate(nullptr);
    for (const ui::BarButtonItemPtr& item : m_toolbar ? m_toolbar->items() : std::vector<ui::BarButtonItemPtr>()) {
        if (auto mgn = std::dynamic_pointer_cast<MGNBarButtonItem>(item); mgn && mgn->toolbar() == this)
            mgn->setToolbar(nullptr);
    }
}

std::shared_ptr<MGNToolbar> MGNToolbar::create(const ui::Rect& frame)
{
    std::shared_ptr<MGNToolbar> toolbar(new MGNToolbar(frame));
    toolbar->setUp();
    return toolbar;
}

void MGNToolbar::setUp()
{
    setOpaque(false);
    const ui::Rect b = bounds();
    m_toolbar = std::make_shared<MGNToolbarView>(ui::Rect(0, 0, b.width(), b.height()));
    m_toolbar->setDrawDelegate(this);
    m_toolbar->setAutoresizingMask(ui::FlexibleWidth);
    addSubview(m_toolbar);
    ui::ImagePtr shadow = MGNImage::cachedResource(QStringLiteral("flat_shadow"));
    const double h = shadow ? shadow->size().height : 3;
    m_flatShadow = std::make_shared<ui::ImageView>(ui::Rect(0, -h, b.width(), h));
    m_flatShadow->setImage(shadow);
    m_flatShadow->setAutoresizingMask(ui::FlexibleWidth);
    m_flatShadow->setAlpha(0);
    m_flatShadow->setUserInteractionEnabled(false);
    addSubview(m_flatShadow);
    // Both calls need the views made above. setStyle(0) brings its derived shadow, so a new
    // toolbar ends with shadow style 1, not 0.
    setShadowStyle(0);
    setStyle(0);
    setIsOnTop(true);
}

std::shared_ptr<MGNToolbar> MGNToolbar::toolbarFromDictionary(const QVariantMap& description)
{
    auto toolbar = create(ui::Rect(0, 0, 320, 44));
    toolbar->updateWithDictionary(description);
    return toolbar;
}

void MGNToolbar::updateWithDictionary(const QVariantMap& d)
{
    // setStyle also sets the derived shadow, so an explicit shadowStyle has to follow it: style 1
    // alone gives shadow 2, but with shadowStyle 1 the result is 1. In the same way the title
    // comes after the items, because setItems clears it.
    if (d.contains(QStringLiteral("style")))
        setStyle(intForKey(d, QStringLiteral("style")));
    if (d.contains(QStringLiteral("shadowStyle")))
        setShadowStyle(intForKey(d, QStringLiteral("shadowStyle")));
    if (d.contains(QStringLiteral("items")))
        setJSONItems(listForKey(d, QStringLiteral("items")), false);
    if (d.contains(QStringLiteral("title")))
        setTitle(stringForKey(d, QStringLiteral("title")));
    if (d.contains(QStringLiteral("rainbowBar"))) {
        // "always", "phone" (not on tablets) or, as the shipped toolbar files say it, a plain true or false.
        const QVariant value = d.value(QStringLiteral("rainbowBar"));
        if (value.typeId() == QMetaType::Bool) {
            setHasRainbowBar(value.toBool());
        } else {
            const QString band = stringForKey(d, QStringLiteral("rainbowBar"));
            // Any string other than these two turns the band off.
            setHasRainbowBar(band == QLatin1String("always") || (band == QLatin1String("phone") && !isPadDevice()));
        }
    }
}

// Replaces the items and with them the name index, so names of earlier items are no longer found.
// Items that are not MGNBarButtonItem go to the platform toolbar as they are.
void MGNToolbar::setItems(const std::vector<ui::BarButtonItemPtr>& items, bool animated)
{
    m_itemsByName.clear();
    for (const ui::BarButtonItemPtr& item : items) {
        if (auto mgn = std::dynamic_pointer_cast<MGNBarButtonItem>(item)) {
            // Of two items with the same name, the later one wins.
            if (!mgn->name().isNull())
                m_itemsByName[mgn->name()] = mgn;
            mgn->setToolbar(this);
            mgn->setToolbarStyle(m_style);
        }
        // m_controller may still be null at this point; the overload called here does not use it.
        addControllerAsButtonTarget(m_controller, item);
    }
    if (!m_title.isNull())
        setTitle(QString());
    m_toolbar->setItems(items, animated);
}

void MGNToolbar::setJSONItems(const QVariantList& descriptions, bool animated)
{
    std::vector<ui::BarButtonItemPtr> items;
    for (const QVariant& d : descriptions)
        items.push_back(MGNBarButtonItem::buttonFromDictionary(d.toMap()));
    setItems(items, animated);
}

MGNBarButtonItemPtr MGNToolbar::itemByName(const QString& name) const
{
    auto it = m_itemsByName.find(name);
    return it == m_itemsByName.end() ? nullptr : it->second;
}

std::shared_ptr<MGNButton> MGNToolbar::buttonByName(const QString& name) const
{
    MGNBarButtonItemPtr item = itemByName(name);
    return item ? item->button() : nullptr;
}

void MGNToolbar::addControllerAsButtonTarget(MGNToolbarController* controller)
{
    m_controller = controller;
    for (const ui::BarButtonItemPtr& item : m_toolbar->items())
        addControllerAsButtonTarget(controller, item);
}

void MGNToolbar::addControllerAsButtonTarget(MGNToolbarController*, const ui::BarButtonItemPtr& item)
{
    auto mgn = std::dynamic_pointer_cast<MGNBarButtonItem>(item);
    if (!mgn || !mgn->button())
        return; // spaces and items without a control are not routed
    std::shared_ptr<MGNButton> button = mgn->button();
    // The button itself may be among its targets; anything else means the tap is already handled
    // and must not also go to the controller.
    for (const void* target : button->allTargets()) {
        if (target != button.get())
            return; // the item has its own target (a screen operation, a handler, a selector or toggle)
    }
    button->removeTarget(mgn.get(), QStringLiteral("tellControllerOfTap"), ui::ControlEventTouchUpInside);
    mgn->setTarget(mgn.get(), QStringLiteral("tellControllerOfTap"),
                   [](MGNBarButtonItem& i) { i.tellControllerOfTap(); });
}

void MGNToolbar::setTitle(const QString& title)
{
    // QString compares null and empty as equal, but here null means no title, so the null state is
    // compared as well. As m_title starts out null, the label is first made for a title that is
    // not null.
    if (title == m_title && title.isNull() == m_title.isNull())
        return;
    m_title = title;
    if (m_titleLabel) {
        m_titleLabel->setText(title);
    } else {
        m_titleLabel = mgn::addLabel(*this, title, ui::Rect(), MGNColor::gray(119),
                                     ProximaNova::proximaNovaSemiboldFontWithSize(20));
        m_titleLabel->setLineBreakMode(ui::LineBreakMode::TruncateHead);
        m_titleLabel->setTextAlignment(ui::TextAlignment::Center);
        m_titleLabel->setShadowOffset(ui::Size(0, 1));
        m_titleLabel->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
        m_titleLabel->setUserInteractionEnabled(false);
    }
    updateTitleColors();
    setNeedsLayout();
}

void MGNToolbar::updateTitleColors()
{
    if (!m_titleLabel)
        return;
    const bool dark = isDarkStyle(m_style);
    m_titleLabel->setTextColor(MGNColor::gray(dark ? 136 : 119));
    m_titleLabel->setShadowColor(dark || m_style == 8 ? ui::Color::clear() : ui::Color::white(1, 0.75));
}

int MGNToolbar::derivedShadowStyle(int style)
{
    return (style == 1 || style == 2 || style == 3 || style == 7) ? 2 : 1;
}

// Without animation the new look applies at once. With it, a picture of the old bar is laid on top
// and faded out in 0.3 seconds while the bar beneath already has the new style.
void MGNToolbar::setStyle(int style, bool animated)
{
    const int shadow = derivedShadowStyle(style);
    if (animated && style != m_style) {
        // Taken before m_style changes, or it would show the new look.
        ui::ImagePtr snapshot = snapshotOfView(*this, false);
        // An earlier fade may still be running; its picture goes first so that there is one at a
        // time.
        removeRender();
        m_oldBar = std::make_shared<ui::ImageView>(ui::Rect(0, 0, bounds().width(), bounds().height()));
        m_oldBar->setImage(snapshot);
        m_oldBar->setOpaque(true);
        addSubview(m_oldBar);
        std::weak_ptr<MGNToolbar> weak = sharedAs<MGNToolbar>();
        auto old = m_oldBar;
        ui::View::animate(
            0.3,
            [old, this, shadow] {
                old->setAlpha(0);
                setShadowStyle(shadow);
            },
            [weak, old](bool) {
                // A newer style change may have put its own picture in m_oldBar by now; this fade
                // then leaves it alone.
                if (auto self = weak.lock(); self && self->m_oldBar == old)
                    self->removeRender();
            });
        m_style = style;
    } else {
        // Set first, because setShadowStyle reads m_style to choose the image or the opacity.
        m_style = style;
        if (!m_shadowStyleIsLocked)
            setShadowStyle(shadow);
    }
    for (const ui::BarButtonItemPtr& item : m_toolbar->items()) {
        if (auto mgn = std::dynamic_pointer_cast<MGNBarButtonItem>(item))
            mgn->setToolbarStyle(style);
    }
    if (m_rainbowBar)
        m_rainbowBar->setAlpha(style == 2 ? 0.7 : 1.0);
    updateTitleColors();
    setNeedsDisplay();
    m_toolbar->setNeedsDisplay();
}

// Style 2 uses the image view and no layer shadow, style 1 the reverse, and any other value shows
// neither.
void MGNToolbar::setShadowStyle(int style, bool forced)
{
    // Nothing in this class clears the lock again; an unanimated setStyle then leaves the shadow
    // alone.
    if (forced)
        m_shadowStyleIsLocked = true;
    m_shadowStyle = style;
    ui::Layer& l = layer();
    if (style == 2) {
        m_flatShadow->setImage(
            MGNImage::cachedResource(m_style == 3 ? QStringLiteral("flat_shadow_sepia") : QStringLiteral("flat_shadow")));
        m_flatShadow->setAlpha(1);
        l.setShadowColor(ui::Color::clear());
        l.setShadowOpacity(0);
        setNeedsLayout();
    } else if (style == 1) {
        m_flatShadow->setAlpha(0);
        if (m_style == 2) {
            l.setShadowColor(ui::Color::black());
            l.setShadowOpacity(0.6);
        } else {
            l.setShadowColor(MGNColor::r(103, 103, 103));
            l.setShadowOpacity(0.27);
        }
    } else {
        m_flatShadow->setAlpha(0);
        l.setShadowColor(ui::Color::clear());
        l.setShadowOpacity(0);
    }
    l.setShadowRadius(2);
    l.setShadowOffset(ui::Size(0, 0));
    updateShadowFrame();
}

// The path is a copy of the bounds, so it has to be rebuilt when they change; layoutSubviews does
// that.
void MGNToolbar::updateShadowFrame()
{
    QPainterPath path;
    path.addRect(bounds().toQt());
    layer().setShadowPath(path);
}

// The bar grows by the band's 4 points and the inner toolbar moves down by as much: 44 becomes 48,
// with the inner toolbar at y 4 and still 44 high. Switching off reverses this.
void MGNToolbar::setHasRainbowBar(bool on)
{
    // A repeated call has to stop here, or the height would change by another 4.
    if (on == m_hasRainbowBar)
        return;
    m_hasRainbowBar = on;
    const ui::Rect f = frame();
    if (on) {
        if (!m_rainbowBar) {
            m_rainbowBar = std::make_shared<MGNRainbowBar>(ui::Rect(0, 0, f.width(), 4));
            m_rainbowBar->setAlpha(m_style == 2 ? 0.7 : 1.0);
        }
        addSubview(m_rainbowBar);
    } else if (m_rainbowBar) {
        m_rainbowBar->removeFromSuperview();
    }
    mgn::resize(*this, ui::Size(f.width(), f.height() + (on ? 4 : -4)));
    mgn::moveFrame(*m_toolbar, ui::Point(0, on ? 4 : 0));
    // The inner toolbar keeps the bar's own height.
    mgn::resize(*m_toolbar, ui::Size(bounds().width(), bounds().height() - (on ? 4 : 0)));
    setNeedsLayout();
    setNeedsDisplay();
    // Told last, when the new frame is already in place.
    if (m_controller)
        m_controller->toolbarDidChangeHeight(*this);
}

void MGNToolbar::setIsOnTop(bool top)
{
    m_isOnTop = top;
    if (top) {
        setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin |
                            ui::FlexibleBottomMargin);
    } else {
        // A bar at the bottom gives up its band, which also takes 4 points off the height.
        if (m_hasRainbowBar)
            setHasRainbowBar(false);
        setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin |
                            ui::FlexibleTopMargin);
    }
    setNeedsLayout();
    setNeedsDisplay();
    m_toolbar->setNeedsDisplay();
}

void MGNToolbar::removeRender()
{
    if (m_oldBar) {
        m_oldBar->removeFromSuperview();
        m_oldBar.reset();
    }
}

void MGNToolbar::layoutSubviews()
{
    const ui::Rect b = bounds();
    // With the band, a bar of 48 points has its title start at 2, so the title's centre lies at
    // 26, the middle of the inner toolbar between 4 and 48. The 75 points kept free on each side
    // leave 170 of a 320 wide bar.
    if (m_titleLabel)
        m_titleLabel->setFrame(ui::Rect(75, m_hasRainbowBar ? 2 : 0, b.width() - 150, b.height()));
    const double h = m_flatShadow->image() ? m_flatShadow->image()->size().height : 3;
    if (m_isOnTop) {
        // Below a top bar, turned half a turn so that it falls downward.
        m_flatShadow->setTransform(ui::AffineTransform());
        m_flatShadow->setFrame(ui::Rect(0, b.height(), b.width(), h));
        m_flatShadow->setTransform(ui::AffineTransform::rotation(std::numbers::pi));
    } else {
        // Any turn is undone before the frame is set, as a frame does not describe a turned view's
        // own size and place.
        m_flatShadow->setTransform(ui::AffineTransform());
        m_flatShadow->setFrame(ui::Rect(0, -h, b.width(), h));
    }
    // The fading picture must stay above views added since, such as the band.
    if (m_oldBar)
        bringSubviewToFront(m_oldBar);
    updateShadowFrame();
}

// Picks colours for the style, then paints fill, gradient and edge lines in that order, each over
// the last. An empty optional skips its part, except for fill, which is read without a check and
// so must be set in each case. Coordinates are those of the inner toolbar, so the band is not
// counted.
void MGNToolbar::drawToolbarRect(ui::GraphicsContext& context, const ui::Rect& rect)
{
    if (m_style == 8)
        return;
    struct Look {
        std::optional<ui::Color> fill, inner, nextToInner, outer, gradient;
    };
    const bool bottomFlat = !m_isOnTop && m_shadowStyle == 2;
    Look look;
    switch (m_style) {
    case 0:
        look = {MGNColor::gray(236), MGNColor::gray(188), ui::Color::whiteColor(),
                m_hasRainbowBar ? std::optional(ui::Color::whiteColor()) : std::nullopt, std::nullopt};
        break;
    case 1:
        look = {ui::Color::whiteColor(), {}, {}, {}, {}};
        break;
    case 2:
    case 5:
        look.fill = bottomFlat ? MGNColor::gray(37) : ui::Color::white(0.0859375);
        if (m_isOnTop && m_shadowStyle != 2)
            look.inner = MGNColor::gray(68);
        if (m_isOnTop)
            look.outer = MGNColor::gray(68);
        break;
    case 3:
        look.fill = MGNColor::r(251, 240, 217);
        if (m_isOnTop)
            look.outer = MGNColor::gray(68);
        break;
    case 4:
        look = {MGNColor::gray(221), ui::Color::whiteColor(), MGNColor::gray(188), {}, MGNColor::rgb(199, 0.16)};
        break;
    case 6:
        look.fill = MGNColor::r(204, 189, 158);
        if (m_isOnTop)
            look.inner = ui::Color::white(1, 0.6);
        look.gradient = MGNColor::r(91, 70, 54, 0.16);
        break;
    case 7:
        look.fill = ui::Color::black();
        if (m_isOnTop && m_shadowStyle != 2)
            look.inner = MGNColor::gray(68);
        break;
    default:
        look = {MGNColor::gray(236), MGNColor::gray(188), ui::Color::whiteColor(), {}, {}};
        break;
    }
    const ui::Rect b = m_toolbar->bounds();
    context.fillRect(rect, *look.fill);
    if (look.gradient) {
        // The gradient starts at the bottom, one point higher if there is an inner line, and fades
        // to clear over 6 points: in style 4 at height 44 it runs from 43 up to 37.
        const double bottom = b.height() - (look.inner ? 1 : 0);
        withSavedGState(context, [&] {
            context.clipToRect(rect);
            context.drawLinearGradient({{0, *look.gradient}, {1, look.gradient->withAlpha(0)}},
                                       ui::Point(0, bottom), ui::Point(0, bottom - 6), false, false);
        });
    }
    const bool retina = screenScale() > 1;
    // A stroke is centred on its y. Half-point lines at 0.25 and 0.75 thus cover 0 to 0.5 and 0.5
    // to 1 without overlap; one-point lines at 0.5 and 1.5 cover 0 to 1 and 1 to 2.
    const double edge = retina ? 0.25 : 0.5;
    const double next = retina ? 0.75 : 1.5;
    const double thin = roundToScreenPixel(0.5);
    // The inner edge faces the content: the bottom of a top bar, the top of a bottom bar.
    auto line = [&](const ui::Color& color, double y, double width) {
        context.save();
        context.setStrokeColor(color);
        context.setLineWidth(width);
        context.strokeLine(ui::Point(0, y), ui::Point(b.width(), y));
        context.restore();
    };
    const double innerY = m_isOnTop ? b.height() - edge : edge;
    const double outerY = m_isOnTop ? edge : b.height() - edge;
    const double nextY = m_isOnTop ? b.height() - next : next;
    if (look.outer)
        line(*look.outer, outerY, 1);
    if (look.nextToInner)
        line(*look.nextToInner, nextY, thin);
    if (look.inner)
        line(*look.inner, innerY, thin);
}
