/*
 * Draws one avatar source as a table row and keeps the row in step with that source. setService()
 * swaps the observed source and shows its name and icon at once; later changes of "loadingState"
 * arrive through loadingStateChanged(), which picks the picture and the accessory view.
 * layoutSubviews() then places the pieces from the content view's height. setup() has to run
 * before setService(), which uses m_imageView without a check.
 */
#include "account/STWAvatarServiceCell.h"

#include "data/extras/DeviceHelpers.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "screens/STWTableCellBackgroundView.h"
#include "screens/ViewAdditions.h"

#include <QPainterPath>

namespace {

// The icon's square: its left corners round like the row's.
QPainterPath leftRoundedRect(const ui::Rect& r, double radius)
{
    QPainterPath path;
    path.moveTo(r.minX() + radius, r.minY());
    path.lineTo(r.maxX(), r.minY());
    path.lineTo(r.maxX(), r.maxY());
    path.lineTo(r.minX() + radius, r.maxY());
    // Qt measures arc angles counterclockwise from three o'clock, so 270 is the bottom of the
    // circle and -90 sweeps to its left. For a square 43 high at the origin with radius 4, the arc
    // runs from (4, 43) to (0, 39).
    path.arcTo(QRectF(r.minX(), r.maxY() - 2 * radius, 2 * radius, 2 * radius), 270, -90);
    path.lineTo(r.minX(), r.minY() + radius);
    path.arcTo(QRectF(r.minX(), r.minY(), 2 * radius, 2 * radius), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

STWAvatarServiceCell::STWAvatarServiceCell(const QString& reuseIdentifier) : STWTableViewCell(reuseIdentifier) {}

STWAvatarServiceCell::~STWAvatarServiceCell() = default;

void STWAvatarServiceCell::setup()
{
    STWTableViewCell::setup();
    const double h = contentView()->bounds().height();
    m_imageView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, h, h));
    m_imageView->setContentMode(ui::ContentMode::ScaleAspectFill);
    m_imageView->setClipsToBounds(true);
    contentView()->addSubview(m_imageView);
    auto background = cellBackgroundView();
    const ui::Color stroke = background ? background->cellStrokeColor() : ui::Color::white(0.73);
    // The 44 is a starting place: layoutSubviews() moves the line to the image's right edge.
    m_strokeView = mgn::strokeViewWithColorAtX(stroke, 44, ui::EdgeInsets{-1, 0, -1, 0}, *contentView());
    // Kept so that loadingStateChanged() can put it back after a spinner has taken its place.
    m_originalAccessoryView = accessoryView();
}

void STWAvatarServiceCell::setService(const std::shared_ptr<STWAvatarService>& service)
{
    // Ended before the source is replaced, so the former source can't update a row that shows
    // another one.
    m_observation.reset();
    m_service = service;
    if (!service)
        return;
    textLabel()->setText(service->serviceCellName());
    setAccessibilityLabel(service->serviceCellName());
    m_imageView->setImage(service->serviceIcon());
    // The row owns the observation, so a strong reference in its block would keep the row alive
    // through itself.
    std::weak_ptr<STWAvatarServiceCell> weak = sharedAs<STWAvatarServiceCell>();
    m_observation = service->observeValueForKey(QStringLiteral("loadingState"), [weak] {
        if (auto self = weak.lock())
            self->loadingStateChanged();
    });
    loadingStateChanged();
}

void STWAvatarServiceCell::loadingStateChanged()
{
    if (!m_service)
        return;
    quint32 state = m_service->loadingState();
    if (state == STWAvatarService::StateLoaded) {
        if (auto picture = m_service->image())
            m_imageView->setImage(picture);
    }
    // Loaded and any other state count as idle here; the spinner belongs to loading alone.
    if (state != STWAvatarService::StateLoading)
        state = STWAvatarService::StateIdle;
    textLabel()->setText(m_service->serviceCellName());
    if (state == STWAvatarService::StateLoading) {
        auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
        spinner->setAlpha(1);
        spinner->setHidden(false);
        spinner->startAnimating();
        setAccessoryView(spinner);
    } else {
        setAccessoryView(m_originalAccessoryView);
        if (m_originalAccessoryView)
            m_originalAccessoryView->setHidden(false);
    }
    setNeedsLayout();
}

void STWAvatarServiceCell::layoutSubviews()
{
    STWTableViewCell::layoutSubviews();
    if (!m_imageView)
        return;
    const ui::Rect content = contentView()->bounds();
    const double h = content.height();
    const double grow = roundToScreenPixel(0.4);
    // Negative insets enlarge the square: with h 43 and a grow of 0.5 it runs from -0.5 to 43.5.
    m_imageView->setFrame(ui::Rect(0, 0, h, h).insetBy(-grow, -grow));
    if (m_strokeView) {
        ui::Rect stroke = m_strokeView->frame();
        stroke.origin.x = m_imageView->frame().maxX();
        m_strokeView->setFrame(stroke);
    }
    m_imageView->layer().setMaskPath(leftRoundedRect(m_imageView->bounds(), roundToScreenPixel(4)));
    if (auto label = textLabel()) {
        ui::Rect frame = label->frame();
        frame.origin.x = h + 12;
        frame.size.width = std::max(0.0, content.maxX() - frame.origin.x);
        label->setFrame(frame);
    }
    if (auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(accessoryView()))
        spinner->setFrame(ui::Rect(content.maxX() + 11, 13, 20, 20));
}
