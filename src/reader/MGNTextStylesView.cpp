/*
 * Builds the reader's styles panel in code and repaints it for a theme number. `create` constructs
 * the view and then runs `build`, which makes the toolbar, slider and icons and ends with a first
 * `updateStyle`. After that, `setStyle` stores a new number and runs the same pass over those
 * children. `drawRect` reads the stored number too, so the phone background follows the theme
 * along with the controls.
 */
#include "reader/MGNTextStylesView.h"
#include "reader/ReaderSupport.h"

#include "reader/Reader.h"
#include "reader/ReaderStyles.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "screens/ColorAdditions.h"

namespace {

QString themeName(int style)
{
    // Sepia is the fallback for every number but 0 and 1, as it is in the colour and button code
    // functions below; keep them in step when adding a theme.
    return style == 0 ? QStringLiteral("light") : style == 1 ? QStringLiteral("dark") : QStringLiteral("sepia");
}

// "slider_fill_dark_tablet": the dark slider art differs on tablets, where the popover's dark fill is lighter.
ui::ImagePtr sliderImage(const QString& base, int style)
{
    QString name = base + QLatin1Char('_') + themeName(style);
    if (style == 1 && readersupport::isTablet())
        name += QStringLiteral("_tablet");
    return ui::Image::named(name);
}

} // namespace

std::shared_ptr<MGNTextStylesView> MGNTextStylesView::create(const ui::Rect& frame)
{
    auto panel = std::make_shared<MGNTextStylesView>(frame);
    // No shared pointer to the panel exists until `make_shared` returns, so the children are made
    // here and not in the constructor. A panel constructed directly has null children, which
    // `updateStyle` would dereference.
    panel->build();
    return panel;
}

MGNTextStylesView::MGNTextStylesView(const ui::Rect& frame) : ui::View(frame) {}

void MGNTextStylesView::build()
{
    const ui::Rect f = frame();
    // This split matches the one in `drawRect`: a tablet panel stays clear and paints nothing,
    // while a phone panel paints itself and casts a shadow.
    if (readersupport::isTablet()) {
        setBackgroundColor(ui::Color::clear());
        setOpaque(false);
    } else {
        layer().setShadowColor(MGNColor::gray(103));
        layer().setShadowOpacity(1.0);
        layer().setShadowRadius(4.0);
        layer().setShadowOffset(ui::Size(0, 3.0));
    }

    // Starts at 2 to leave the two rows above it to the lines drawn in `drawRect`.
    m_toolbar = std::make_shared<MGNTransparentToolbar>(ui::Rect(0, 2, f.width(), 44));
    m_toolbar->setAutoresizingMask(ui::FlexibleWidth);
    // The buttons act on the shared reader, looked up at the tap (the panel never keeps it alive).
    auto make = [](const QString& image, void (ReaderStyles::*action)()) {
        // The handler captures only the member function pointer. A tap while no reader exists does
        // nothing.
        auto item = MGNBarButtonItem::buttonFrom(image, 0, nullptr, QString(), [action](MGNBarButtonItem&) {
            if (Reader::mainReaderExists())
                (Reader::mainReader()->styles().*action)();
        });
        item->setName(image);
        return item;
    };
    m_buttonFontDown = make(QStringLiteral("toolbar_font_down"), &ReaderStyles::decreaseFontSize);
    m_buttonFontUp = make(QStringLiteral("toolbar_font_up"), &ReaderStyles::increaseFontSize);
    m_buttonFont = make(QStringLiteral("toolbar_font"), &ReaderStyles::toggleFont);
    m_buttonAlign = make(QStringLiteral("toolbar_align"), &ReaderStyles::toggleAlign);
    m_buttonNight = make(QStringLiteral("toolbar_night"), &ReaderStyles::toggleTheme);
    // An item may come without a button, so the label is set only when there is one.
    if (m_buttonFontDown->button())
        m_buttonFontDown->button()->setAccessibilityLabel(QStringLiteral("Smaller Text"));
    if (m_buttonFontUp->button())
        m_buttonFontUp->button()->setAccessibilityLabel(QStringLiteral("Larger Text"));
    auto F = [] { return MGNBarButtonItem::spacerItem(); };
    m_toolbar->setItems({m_buttonFontDown, F(), m_buttonFontUp, F(), m_buttonFont, F(), m_buttonAlign, F(), m_buttonNight});
    addSubview(m_toolbar);

    // In a panel 320 wide the slider runs from 38 to 276, between the left icon, which is laid out
    // from 18 to 30, and the right icon, which starts at 282.
    m_slider = std::make_shared<ui::Slider>(ui::Rect(38, 65, f.width() - 82, 23));
    m_slider->setAutoresizingMask(ui::FlexibleWidth);
    addSubview(m_slider);

    // The sizes given to both icons are provisional: `updateStyle` replaces them with the size of
    // the loaded image and keeps the origin.
    m_lessBrightnessIcon = std::make_shared<ui::ImageView>(ui::Rect(18, f.height() - 30, 12, 12));
    m_lessBrightnessIcon->setAutoresizingMask(ui::FlexibleRightMargin);
    addSubview(m_lessBrightnessIcon);
    m_moreBrightnessIcon = std::make_shared<ui::ImageView>(ui::Rect(f.width() - 38, f.height() - 35, 22, 22));
    m_moreBrightnessIcon->setAutoresizingMask(ui::FlexibleLeftMargin);
    addSubview(m_moreBrightnessIcon);
    // Must come last, since it uses the toolbar, the slider and both icons.
    updateStyle();
}

void MGNTextStylesView::setStyle(int style)
{
    // Compares the raw numbers, so going from 2 to 3 restyles the panel although both are sepia. A
    // new panel is already styled for 0, so `setStyle(0)` on it does nothing.
    if (style == m_style)
        return;
    m_style = style;
    updateStyle();
}

int MGNTextStylesView::buttonCode(int style)
{
    return style == 0 ? 4 : style == 1 ? 2 : 6;
}

ui::Color MGNTextStylesView::fillColor(int style)
{
    return style == 0 ? MGNColor::r(236, 236, 236) : style == 1 ? MGNColor::r(22, 22, 22) : MGNColor::r(220, 204, 172);
}

ui::Color MGNTextStylesView::topLineColor(int style)
{
    return style == 0 ? MGNColor::r(188, 188, 188) : style == 1 ? MGNColor::r(85, 85, 85) : MGNColor::r(180, 168, 143);
}

ui::Color MGNTextStylesView::secondLineColor(int style)
{
    return style == 0 ? ui::Color::whiteColor() : ui::Color::clear();
}

void MGNTextStylesView::updateStyle()
{
    // The track images are stretched before use, so a missing one is skipped and the slider keeps
    // the track it had. The thumb images below are handed over as they come, null included.
    if (auto fill = sliderImage(QStringLiteral("slider_fill"), m_style))
        m_slider->setMinimumTrackImage(fill->stretchable(4, 0), ui::ControlStateNormal);
    if (auto empty = sliderImage(QStringLiteral("slider_empty"), m_style))
        m_slider->setMaximumTrackImage(empty->resizableWithCapInsets(ui::EdgeInsets(0, 0, 0, 4)), ui::ControlStateNormal);
    m_slider->setThumbImage(sliderImage(QStringLiteral("slider_thumb"), m_style), ui::ControlStateNormal);
    m_slider->setThumbImage(sliderImage(QStringLiteral("slider_thumb_pressed"), m_style), ui::ControlStateHighlighted);

    const QString n = themeName(m_style);
    // A missing image clears the icon but leaves its frame. Otherwise the frame grows or shrinks
    // from its top left corner, so the right icon has 38 units before it reaches the panel's edge
    // at the built width.
    auto place = [](const std::shared_ptr<ui::ImageView>& icon, const ui::ImagePtr& image) {
        icon->setImage(image);
        if (image) {
            ui::Rect f = icon->frame();
            f.size = image->size();
            icon->setFrame(f);
        }
    };
    place(m_lessBrightnessIcon, ui::Image::named(QStringLiteral("brightness_down_") + n));
    place(m_moreBrightnessIcon, ui::Image::named(QStringLiteral("brightness_up_") + n));

    const int code = buttonCode(m_style);
    for (const auto& item : m_toolbar->items()) {
        // Items of another type fail the cast and are passed over.
        if (auto button = std::dynamic_pointer_cast<MGNBarButtonItem>(item)) {
            button->setToolbarStyle(code);
            button->updateIconStyles();
        }
    }
    // The colours in `drawRect` depend on the style, so the background has to be painted again as
    // well.
    setNeedsDisplay();
}

void MGNTextStylesView::drawRect(ui::GraphicsContext& context, const ui::Rect& rect)
{
    if (readersupport::isTablet())
        return;
    // The fill goes first because the lines are painted over it. They sit at rows 0 and 1 of the
    // panel whatever the vertical position of `rect`, which gives them only their horizontal
    // extent.
    context.fillRect(rect, fillColor(m_style));
    context.fillRect(ui::Rect(rect.origin.x, 0, rect.width(), 1), topLineColor(m_style));
    context.fillRect(ui::Rect(rect.origin.x, 1, rect.width(), 1), secondLineColor(m_style));
}
