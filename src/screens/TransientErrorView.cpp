/*
 * Builds, shows and hides a message banner and draws it by hand. The static showInView configures
 * a new banner, then the member showInView attaches, sizes and slides it in. Both directions of
 * the slide go through setAsVisible, which also updates a single shared slot holding the current
 * banner; the static hide and lookup calls work from that slot. Banners must be owned by a shared
 * pointer, because showing one hands out shared ownership of itself.
 */
#include "screens/TransientErrorView.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "screens/ColorAdditions.h"
#include "screens/ImageAdditions.h"

#include <algorithm>
#include <cmath>

namespace {

struct BannerColors {
    ui::Color top, bottom, line, text, icon, iconShadow;
};

// The values fill BannerColors by position, so their order must match the order of its fields.
BannerColors colorsForType(int type)
{
    switch (type) {
    case 1:
        return {MGNColor::r(246, 215, 73, 0.9), MGNColor::r(246, 179, 73, 0.9), MGNColor::r(193, 155, 90, 0.9),
                ui::Color::black(), ui::Color::black(), ui::Color(1, 1, 1, 0.75)};
    case 2:
        return {MGNColor::r(131, 236, 184, 0.95), MGNColor::r(90, 178, 134, 0.95), MGNColor::gray(162),
                ui::Color::black(), ui::Color::black(), ui::Color(0, 0, 0, 0.75)};
    default:
        return {MGNColor::r(80, 186, 181, 0.9), MGNColor::r(67, 155, 151, 0.9), MGNColor::r(87, 117, 117, 0.9),
                ui::Color::whiteColor(), ui::Color::whiteColor(), ui::Color(0, 0, 0, 0.75)};
    }
}

// The slot is a strong reference: it keeps its banner alive until another banner is shown or the
// slot is emptied.
std::shared_ptr<TransientErrorView>& visibleBanner()
{
    static std::shared_ptr<TransientErrorView> banner;
    return banner;
}

} // namespace

TransientErrorView::TransientErrorView(const ui::Rect& frame)
    : TransientView(frame, -2)
    , m_font(ui::Font::named(QStringLiteral("HelveticaNeue-Bold"), 13))
{
    setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin |
                        ui::FlexibleBottomMargin);
    // The handler captures a plain pointer; a shared one, held by the banner's own recognizer,
    // would keep the banner alive in a cycle.
    auto tap = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { hide(); });
    addGestureRecognizer(tap);
}

std::shared_ptr<TransientErrorView> TransientErrorView::showInView(ui::View& view, const QString& message)
{
    return showInView(view, message, 0, QString());
}

std::shared_ptr<TransientErrorView> TransientErrorView::showInView(ui::View& view, const QString& message, int type,
                                                                   const QString& iconName,
                                                                   std::optional<double> topOffset)
{
    auto banner = std::make_shared<TransientErrorView>(ui::Rect());
    banner->setTopOffset(topOffset.value_or(0));
    banner->setErrorMessage(message);
    banner->setType(type);
    // An empty name leaves the default icon in place.
    if (!iconName.isEmpty())
        banner->setIconName(iconName);
    banner->showInView(view);
    return banner;
}

void TransientErrorView::hideVisibleTransientView()
{
    // This copies the shared pointer, so the banner outlives the call even though hide empties the
    // slot on the way.
    if (auto banner = visibleBanner())
        banner->hide();
}

std::shared_ptr<TransientErrorView> TransientErrorView::visibleView()
{
    return visibleBanner();
}

void TransientErrorView::showInView(ui::View& view)
{
    // The order matters: the size depends on the parent's width, so the banner is attached first,
    // and setAsVisible needs the final height to place the hidden position.
    view.addSubview(sharedAs<TransientErrorView>());
    sizeToFit();
    setAsVisible(true, true);
}

void TransientErrorView::hide()
{
    setAsVisible(false, true);
}

void TransientErrorView::setAsVisible(bool visible, bool animated)
{
    const double height = frame().size.height;
    // With an offset of 20 and a height of 60, the banner rests at 20 and hides at -40, its full
    // height higher.
    slide(visible, animated, m_topOffset, m_topOffset - height, 4.0);
    visibleBanner() = visible ? sharedAs<TransientErrorView>() : nullptr;
}

double TransientErrorView::textHeight() const
{
    // The 90 is the left and right title insets, 60 + 30.
    return textHeightInParent(m_errorMessage, m_font, 90, 125);
}

ui::Size TransientErrorView::sizeThatFits(ui::Size) const
{
    // The 31 is the top and bottom title insets, 16 + 15. A 40-point message gives 71; a 20-point
    // one gives 51, which the minimum raises to 60.
    return fullWidthSize(textHeight() + 31);
}

void TransientErrorView::setErrorMessage(const QString& message)
{
    // This redraws without resizing; the height comes from the sizeToFit in showInView, so the
    // message is set before showing.
    m_errorMessage = message;
    setNeedsDisplay();
}

void TransientErrorView::setIconName(const QString& name)
{
    m_iconName = name;
    setNeedsDisplay();
}

void TransientErrorView::setType(int type)
{
    m_type = type;
    setNeedsDisplay();
}

void TransientErrorView::setFont(const ui::Font& font)
{
    m_font = font;
    setNeedsDisplay();
}

void TransientErrorView::drawRect(ui::GraphicsContext& context, const ui::Rect& rect)
{
    const BannerColors c = colorsForType(m_type);
    const ui::Rect b = bounds();
    drawGradient(context, b, c.top, c.bottom);
    drawLine(context, b, b.size.height - 0.5, c.line);
    const double scale = ui::Screen::main().scale();
    context.save();
    // One device pixel of offset without blur. It stays set until the restore, so it falls under
    // the message as well as the icon.
    context.setShadow(ui::Size(0, 1 / scale), 0, c.iconShadow);
    if (auto icon = MGNImage::cachedResource(m_iconName)) {
        const ui::Size s = icon->size();
        // Centred vertically on a whole point: a 32-point icon in a 71-point banner lands at 19.5,
        // rounded to 20.
        context.drawImageTinted(icon, ui::Rect(17, std::round(b.size.height / 2 - s.height / 2), s.width, s.height),
                                c.icon);
    }
    const double h = textHeight();
    context.drawText(m_errorMessage,
                     ui::Rect(titleInsets().left, std::round(b.size.height / 2 - h / 2), b.size.width - 90, h), m_font,
                     c.text, ui::TextAlignment::Left, ui::LineBreakMode::WordWrap);
    context.restore();
    (void)rect;
}
