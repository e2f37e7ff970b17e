/*
 * Builds toolbar items around a button that each item creates and styles itself; spacers have
 * none, which is why many methods check for it first. The factories create the item, give it a
 * button through initImage or initTitle, and attach the tap action once a shared pointer owns the
 * item. The style setters store a number and ask for a redraw, and updateIconStyles turns the
 * stored state into icons, backgrounds, title colours and a size. Two caches save work: m_icons
 * holds rendered icon sets and m_renderedLook the look last applied, so a change that their keys
 * do not cover must reset them.
 */
#include "screens/MGNBarButtonItem.h"

#include "data/extras/NameHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "platform/foundation/Values.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "screens/ColorAdditions.h"
#include "screens/ImageAdditions.h"
#include "screens/MGNToolbar.h"
#include "screens/Styles.h"
#include "screens/ViewAdditions.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

// ---- MGNBarButtonItem ----

namespace {

// The colours of one colour style, plus the name of the image drawn behind a pressed or selected
// button that has no border. An empty `selected` makes icons fall back to `highlighted`; an empty
// `bordered` makes bordered icons use `normal`.
struct StyleColors {
    ui::Color normal, highlighted;
    std::optional<ui::Color> selected;
    ui::Color disabled;
    std::optional<ui::Color> bordered;
    const char* selectedImage;
};

// Expects the result of colorStyle(), not the raw toolbar style, because style 8 may first have to
// be turned into 5.
StyleColors colorsForToolbarStyle(int style)
{
    switch (style) {
    case 1:
        return {MGNColor::gray(204), MGNColor::gray(119), std::nullopt, MGNColor::gray(238), std::nullopt,
                "button_selected_flat"};
    case 2:
    case 7:
        return {MGNColor::gray(153), MGNColor::gray(234), MGNColor::gray(234), MGNColor::gray(88), MGNColor::gray(191),
                "button_selected_flat_dark"};
    case 3:
        // Normal icons and titles in the style's deep brown (its bordered-icon colour), pressed and selected ones a
        // step darker: the pale 220, 204, 172 and 174, 153, 130 first used here sit so close to the bar's fill
        // that enabled and selected items read as disabled.
        return {MGNColor::r(91, 70, 54), MGNColor::r(47, 36, 27), MGNColor::r(47, 36, 27),
                MGNColor::r(245, 231, 203), MGNColor::r(91, 70, 54), "button_selected_flat_sepia"};
    case 4:
        return {MGNColor::gray(119), ui::Color::black(), ui::Color::black(), MGNColor::gray(186), std::nullopt,
                "button_selected_dark"};
    case 5:
        return {MGNColor::gray(136), MGNColor::gray(199), MGNColor::gray(199), MGNColor::gray(68), std::nullopt,
                "button_selected_flat_dark"};
    case 6:
        return {MGNColor::r(91, 70, 54), MGNColor::r(47, 36, 27), MGNColor::r(47, 36, 27), MGNColor::r(184, 168, 135),
                std::nullopt, "button_selected_tray_sepia"};
    // Style 0, which several factories pass, lands here, as does 8 when colorStyle() leaves it
    // unchanged.
    default:
        return {MGNColor::gray(119), MGNColor::gray(56), MGNColor::gray(56), MGNColor::gray(208), std::nullopt,
                "button_selected"};
    }
}

// Titles on the dark styles get no shadow: a light one-point shadow under a grey title on a dark bar reads as a
// second, offset copy of the title.
ui::Color titleShadowColorForStyle(int colorStyle)
{
    return MGNToolbar::isDarkStyle(colorStyle) ? ui::Color::clear() : ui::Color::white(1, 0.75);
}

// The caps mark the edges that keep their size when the image is stretched to the button, so
// borders and corners are not distorted.
ui::ImagePtr capped(const QString& name, const ui::EdgeInsets& caps)
{
    return MGNImage::resizableImageWithCapInsetsSafe(MGNImage::cachedResource(name), caps);
}

} // namespace

// Starts with no custom view; makeButton supplies it, and the init methods call that before they
// touch the button.
MGNBarButtonItem::MGNBarButtonItem() : ui::BarButtonItem(ui::ViewPtr()) {}

MGNBarButtonItem::MGNBarButtonItem(ui::BarButtonSystemItem space) : ui::BarButtonItem(space) {}

MGNBarButtonItem::~MGNBarButtonItem()
{
    // The button is shared and can outlive the item, so its plain pointer back to the item must be
    // cleared here or it would dangle.
    if (m_button)
        m_button->setParentBarItem(nullptr);
}

void MGNBarButtonItem::makeButton()
{
    // The width of 46 is only a start value, since resizeButton and setCustomTitle replace it;
    // both keep the height of 44.
    m_button = std::make_shared<MGNButton>(ui::Rect(0, 0, 46, 44));
    m_button->setParentBarItem(this);
    m_button->imageView()->setContentMode(ui::ContentMode::Center);
    m_button->titleLabel()->setTextAlignment(ui::TextAlignment::Center);
    m_button->titleLabel()->setShadowOffset(ui::Size(0, 1));
    setCustomView(m_button);
}

void MGNBarButtonItem::initImage(ui::ImagePtr image, int toolbarStyle)
{
    makeButton();
    m_sourceImage = std::move(image);
    m_toolbarStyle = toolbarStyle;
    m_type = MGNItemImage;
}

void MGNBarButtonItem::initTitle(const QString& title, int barStyle, int toolbarStyle)
{
    makeButton();
    // The toolbar style has to be in place before setCustomTitle, which picks the title's shadow
    // colour from it.
    m_toolbarStyle = toolbarStyle;
    setStyle(barStyle);
    setCustomTitle(title);
    m_type = MGNItemTitle;
}

std::shared_ptr<MGNBarButtonItem> MGNBarButtonItem::withImage(ui::ImagePtr image, int toolbarStyle,
                                                              const void* target, const QString& actionName,
                                                              Action action)
{
    // setTarget needs weak_from_this(), which yields nothing until a shared_ptr owns the item, so
    // the action is attached here and not in a constructor. No icon is rendered yet; that waits
    // for updateIconStyles.
    std::shared_ptr<MGNBarButtonItem> item(new MGNBarButtonItem());
    item->initImage(std::move(image), toolbarStyle);
    if (action)
        item->setTarget(target, actionName, std::move(action));
    return item;
}

std::shared_ptr<MGNBarButtonItem> MGNBarButtonItem::withImageStyle(ui::ImagePtr image, int barStyle,
                                                                   const void* target, const QString& actionName,
                                                                   Action action)
{
    auto item = withImage(std::move(image), 0, target, actionName, std::move(action));
    item->setStyle(barStyle);
    return item;
}

std::shared_ptr<MGNBarButtonItem> MGNBarButtonItem::withTitle(const QString& title, int barStyle, int toolbarStyle,
                                                              const void* target, const QString& actionName,
                                                              Action action)
{
    std::shared_ptr<MGNBarButtonItem> item(new MGNBarButtonItem());
    item->initTitle(title, barStyle, toolbarStyle);
    if (action)
        item->setTarget(target, actionName, std::move(action));
    return item;
}

std::shared_ptr<MGNBarButtonItem> MGNBarButtonItem::withTitleHandler(const QString& title, int barStyle,
                                                                     Handler handler)
{
    auto item = withTitle(title, barStyle, 0);
    item->setHandler(std::move(handler));
    // The item is its own target: the tap reaches fireHandler, which looks up m_handler at that
    // moment, so a handler replaced later takes effect without a new target.
    item->setTarget(item.get(), QStringLiteral("fireHandler"), [](MGNBarButtonItem& i) { i.fireHandler(); });
    return item;
}

std::shared_ptr<MGNBarButtonItem> MGNBarButtonItem::space(bool fixed, double width)
{
    std::shared_ptr<MGNBarButtonItem> item(
        new MGNBarButtonItem(fixed ? ui::BarButtonSystemItem::FixedSpace : ui::BarButtonSystemItem::FlexibleSpace));
    item->m_type = MGNItemSpacer;
    if (fixed)
        item->setWidth(width);
    return item;
}

std::shared_ptr<MGNBarButtonItem> MGNBarButtonItem::spacerItem()
{
    // With no width in the map, buttonFromDictionary makes a flexible space.
    return buttonFromDictionary({{QStringLiteral("type"), QStringLiteral("spacer")}});
}

// Makes an item from a settings map in a fixed order: a factory builds the nearest basic kind, the
// real type then replaces the one the factory set, the tap action is attached, the map is stored,
// and only then is the look rendered, since rendering depends on the final type.
std::shared_ptr<MGNBarButtonItem> MGNBarButtonItem::buttonFromDictionary(const QVariantMap& d)
{
    const int type = toolbarItemType(stringForKey(d, QStringLiteral("type")));
    std::shared_ptr<MGNBarButtonItem> item;
    switch (type) {
    case MGNItemImage:
    case MGNItemImageSelector:
    case MGNItemImageToggle: {
        const QString imageName = stringForKey(d, QStringLiteral("image"));
        item = withImageStyle(imageName.isEmpty() ? nullptr : MGNImage::cachedResource(imageName), 0);
        break;
    }
    case MGNItemSpacer:
        if (d.contains(QStringLiteral("width"))) {
            // The width comes from a page: never negative, never wider than the screen (which would push the
            // next items off it).
            const ui::Size screen = ui::Screen::main().bounds().size;
            // Ten points are taken off the requested width before it is limited: 30 gives 20,
            // while 5 gives -5 and so 0. A value that is not finite also becomes 0.
            const double width = doubleForKey(d, QStringLiteral("width")) - 10;
            item = space(true, std::isfinite(width) ? std::clamp(width, 0.0, std::max(screen.width, screen.height)) : 0);
        }
        else
            item = space(false, 0);
        break;
    default:
        // Every type without a case of its own becomes a titled button. A title selector gets
        // button style 0, which has no border; the others get the bordered style 1.
        item = withTitle(stringForKey(d, QStringLiteral("title")), type == MGNItemTitleSelector ? 0 : 1, 0);
        if (type == MGNItemTitleSelector)
            mgn::resize(*item->m_button, ui::Size(item->m_button->frame().width(), 44));
        break;
    }
    item->setName(stringForKey(d, QStringLiteral("name")));
    // The factories know only the image, title and spacer types, so the selector and toggle types
    // have to be written over theirs.
    item->m_type = type;
    if (type == MGNItemTitle && stringForKey(d, QStringLiteral("style")) == QLatin1String("done"))
        item->setStyle(2);
    if (type == MGNItemTitleSelector || type == MGNItemImageSelector)
        item->setTarget(item.get(), QStringLiteral("toggleSelector"), [](MGNBarButtonItem& i) { i.toggleSelector(); });
    if (type == MGNItemImageToggle)
        item->setTarget(item.get(), QStringLiteral("toggleValue"), [](MGNBarButtonItem& i) { i.toggleValue(); });
    // The map is kept because changeValue, toggleSelector and firstSectionOptions read its
    // "options" when the button is tapped or its value changes.
    item->m_creationSettings = d;
    if (d.contains(QStringLiteral("accessibilityLabel"))) {
        item->setAccessibilityLabel(stringForKey(d, QStringLiteral("accessibilityLabel")));
        if (item->m_button)
            item->m_button->setAccessibilityLabel(item->accessibilityLabel());
    }
    item->updateIconStyles();
    return item;
}

std::shared_ptr<MGNBarButtonItem> MGNBarButtonItem::buttonFrom(const QString& imageName, int toolbarStyle,
                                                               const void* target, const QString& actionName,
                                                               Action action)
{
    auto item = withImage(MGNImage::cachedResource(imageName), toolbarStyle, target, actionName, std::move(action));
    // Unlike withImage, this factory renders at once, so the button has its icons before it is
    // first laid out.
    item->updateIconStyles();
    return item;
}

void MGNBarButtonItem::setTarget(const void* target, const QString& actionName, Action action)
{
    if (!m_button)
        return;
    // The item owns the button and the button owns this action, so a strong pointer here would
    // form a cycle and neither would be freed. If the item is gone when the tap arrives, nothing
    // runs.
    std::weak_ptr<ui::BarButtonItem> weak = weak_from_this();
    m_button->addTarget(target, actionName, ui::ControlEventTouchUpInside,
                        [weak, action = std::move(action)](ui::Control&, const ui::Event*) {
                            if (auto self = std::static_pointer_cast<MGNBarButtonItem>(weak.lock()))
                                action(*self);
                        });
}

void MGNBarButtonItem::tellControllerOfTap(const QString& value)
{
    // An item that is not on a toolbar, or whose toolbar has no controller, drops the tap
    // silently.
    if (m_toolbar && m_toolbar->controller())
        m_toolbar->controller()->toolbarButtonTapped(*this, value);
}

void MGNBarButtonItem::fireHandler()
{
    if (m_handler)
        m_handler(*this);
}

void MGNBarButtonItem::setType(int t)
{
    m_type = t;
    setNeedsDisplay();
}

void MGNBarButtonItem::setStyle(int barStyle)
{
    // The button style that the drawing code uses is kept in m_actualButtonStyle: 1 and 2 draw a
    // background in the normal state, other values do not. The base class is told Bordered
    // whatever the value.
    m_actualButtonStyle = barStyle;
    ui::BarButtonItem::setStyle(ui::BarButtonItemStyle::Bordered);
    setNeedsDisplay();
}

void MGNBarButtonItem::setToolbarStyle(int style)
{
    m_toolbarStyle = style;
    setNeedsDisplay();
}

void MGNBarButtonItem::setSelectedStyle(int s)
{
    m_selectedStyle = s;
    setNeedsDisplay();
}

void MGNBarButtonItem::setSourceImage(ui::ImagePtr image)
{
    // The key of m_icons does not contain the image, so icons rendered from the old one would
    // otherwise be found again. No redraw is requested here; the caller has to follow with
    // updateIconStyles, as changeValue does.
    if (image != m_sourceImage)
        m_icons.clear();
    m_sourceImage = std::move(image);
}

void MGNBarButtonItem::setCustomTitleColor(std::optional<ui::Color> c)
{
    m_customTitleColor = c;
    // The title colour is not part of the look, so without this reset updateIconStyles would
    // return early and the new colour would not be applied.
    m_renderedLook = {-1, -1, -1, -1, -1, nullptr, false};
    setNeedsDisplay();
}

void MGNBarButtonItem::setNeedsDisplay()
{
    if (!m_button)
        return;
    m_button->setNeedsLayout();
    // The qualified name calls the ui::View version directly, past any override in the button's
    // own class.
    m_button->ui::View::setNeedsDisplay();
}

// Setting null over null changes nothing and leaves the rendered look valid. Null over an existing
// title clears it but keeps the present width; any other title also resizes the button.
void MGNBarButtonItem::setCustomTitle(const QString& title)
{
    if (title.isNull() && m_customTitle.isNull())
        return;
    m_customTitle = title;
    if (!m_button)
        return;
    m_button->setTitle(title, ui::ControlStateNormal);
    // A titled button says its title to assistive technology unless the item was given a label of its own.
    if (accessibilityLabel().isEmpty())
        m_button->setAccessibilityLabel(title);
    m_button->titleLabel()->setTextAlignment(ui::TextAlignment::Center);
    m_button->titleLabel()->setShadowOffset(ui::Size(0, 1));
    m_button->setTitleShadowColor(titleShadowColorForStyle(colorStyle()), ui::ControlStateNormal);
    // The look records only whether there is a title, not its text, so a new text must force the
    // next updateIconStyles to run in full.
    m_renderedLook = {-1, -1, -1, -1, -1, nullptr, false};
    if (!title.isNull())
        mgn::resize(*m_button, ui::Size(desiredButtonWidth(), m_button->frame().height()));
}

double MGNBarButtonItem::desiredContentWidth() const
{
    const QString title = m_button ? m_button->titleForState(ui::ControlStateNormal) : QString();
    if (!title.isEmpty()) {
        // Text wider than 200 points counts as 200. For example, a text 61.2 wide rounds up to 62
        // and gives 86 with the margin of 24; as a title selector it gives 92, and
        // desiredButtonWidth adds 8 to make 100.
        const double w = std::min(200.0, std::ceil(m_button->titleLabel()->font().widthOfText(title)));
        return w + (m_type == MGNItemTitleSelector ? 30 : 24);
    }
    if (m_type == MGNItemImage || m_type == MGNItemImageToggle)
        return 49;
    // This is reached by untitled items of the remaining types, such as an image selector: an icon
    // 29 points wide gives 49, and no icon gives 20. The icon must already be set on the button
    // for its width to count.
    ui::ImagePtr image = m_button ? m_button->imageForState(ui::ControlStateNormal) : nullptr;
    return image ? image->size().width + 20 : 20;
}

double MGNBarButtonItem::desiredButtonWidth() const
{
    return desiredContentWidth() + (m_type == MGNItemTitleSelector ? 8 : 0);
}

void MGNBarButtonItem::resizeButton()
{
    if (!m_button)
        return;
    // With m_fixedSize set, the width is left alone and only the insets are updated.
    if (!m_fixedSize) {
        const double w = desiredButtonWidth();
        if (w != m_button->frame().width())
            mgn::resize(*m_button, ui::Size(w, m_button->frame().height()));
    }
    const ui::EdgeInsets insets = m_type == MGNItemBack ? ui::EdgeInsets(0, 0, 0, -6) : ui::EdgeInsets();
    if (m_button->contentEdgeInsets() != insets)
        m_button->setContentEdgeInsets(insets);
}

// Returns the shape that the icons are coloured from. Selectors get the drop arrow added beside
// their image, or the arrow alone when they have none; if the arrow cannot be loaded the image is
// used by itself, so null means there is nothing to draw.
ui::ImagePtr MGNBarButtonItem::newImageMask() const
{
    if (m_type != MGNItemTitleSelector && m_type != MGNItemImageSelector)
        return m_sourceImage;
    ui::ImagePtr arrow = MGNImage::newAlphaMask(MGNImage::cachedResource(QStringLiteral("drop")));
    if (!m_sourceImage)
        return arrow;
    if (!arrow)
        return m_sourceImage;
    // Both at the source's scale; the arrow one point right of the source, each centred vertically.
    const double scale = m_sourceImage->scale();
    const ui::Size s = m_sourceImage->size(), a = arrow->size();
    // The sizes are in points and become pixels through the scale. A source of 20 by 20 and an
    // arrow of 8 by 5 give 29 by 20; at scale 2 that is 58 by 40 pixels, with the arrow at x 42
    // and y 16.
    const double w = s.width + 1 + a.width, h = std::max(s.height, a.height);
    QImage out(qRound(w * scale), qRound(h * scale), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        // The inner block ends the painter before the finished image is handed on, as a QImage
        // should not be copied while it is being painted on.
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, std::round((h - s.height) / 2) * scale, s.width * scale, s.height * scale),
                    m_sourceImage->qimage());
        QImage arrowPixels = arrow->qimage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        p.drawImage(QRectF((s.width + 1) * scale, std::round((h - a.height) / 2) * scale, a.width * scale,
                           a.height * scale),
                    arrowPixels);
    }
    return std::make_shared<ui::Image>(out, scale);
}

int MGNBarButtonItem::colorStyle() const
{
    // Only style 8 depends on isDarkTextStyle(), so its colour style can change while
    // m_toolbarStyle stays the same. That is why the look stores both numbers.
    return m_toolbarStyle == 8 && isDarkTextStyle() ? 5 : m_toolbarStyle;
}

// Both caches must go together: with the look still in place, updateIconStyles would return before
// it asked for new icons. Nothing is redrawn until that method runs again.
void MGNBarButtonItem::invalidateRenderedIcons()
{
    m_icons.clear();
    m_renderedLook = {-1, -1, -1, -1, -1, nullptr, false};
}

// Returns the icon set for the current style numbers, rendering it on first use, or null when
// there is no mask. The pointer leads into m_icons, so it is valid only until that cache is
// cleared.
const MGNBarButtonItem::IconSet* MGNBarButtonItem::iconsForCurrentLook()
{
    const int style = colorStyle();
    const auto key = std::make_tuple(style, m_actualButtonStyle, m_selectedStyle, m_type);
    auto it = m_icons.find(key);
    if (it != m_icons.end())
        return &it->second;
    ui::ImagePtr mask = newImageMask();
    if (!mask)
        return nullptr;
    // Counts real renderings; sets found in the cache do not add to it.
    ++m_iconRenders;
    const StyleColors c = colorsForToolbarStyle(style);
    const ui::Color shadow = (style == 5 || style == 7) ? ui::Color::clear()
                             : style == 2               ? MGNColor::r(55, 55, 55, 1.0)
                                                        : ui::Color::white(1, 0.5);
    IconSet set;
    // The bordered colour applies only to button style 1 and only where the style defines one, as
    // 2, 3 and 7 do.
    const ui::Color normal = (m_actualButtonStyle == 1 && c.bordered) ? *c.bordered : c.normal;
    set.normal = MGNImage::createIconWithMask(mask, normal, shadow);
    set.highlighted = MGNImage::createIconWithMask(mask, c.highlighted, shadow);
    const bool clearDisabledShadow = style == 2 || style == 5 || style == 6;
    set.disabled = MGNImage::createIconWithMask(mask, c.disabled,
                                                clearDisabledShadow ? ui::Color::clear() : ui::Color::whiteColor());
    // Selected style 1 keeps the source image's own colours and adds just a shadow, instead of
    // filling the mask with one colour.
    if (m_selectedStyle == 1 && m_sourceImage)
        set.selected = MGNImage::addShadowToImage(m_sourceImage, shadow);
    else // style 1 has no selected colour: its selected icon uses the highlighted one rather than none
        set.selected = MGNImage::createIconWithMask(mask, c.selected.value_or(c.highlighted), shadow);
    return &m_icons.emplace(key, std::move(set)).first->second;
}

// Applies the whole look to the button: backgrounds, title, icons and then size. It can be called
// often, because it returns early while nothing in the look has changed; state outside the look
// has to reset m_renderedLook to get through.
void MGNBarButtonItem::updateIconStyles()
{
    if (!m_button)
        return;
    // The label's text and the title set for the normal state are both checked, and either one is
    // enough to count as a title.
    const bool hasTitle = !m_button->titleLabel()->text().isEmpty() ||
                          !m_button->titleForState(ui::ControlStateNormal).isEmpty();
    const int style = colorStyle();
    const auto look = std::make_tuple(m_toolbarStyle, style, m_actualButtonStyle, m_selectedStyle, m_type,
                                      static_cast<const void*>(m_sourceImage.get()), hasTitle);
    if (look == m_renderedLook)
        return; // already drawn for this look: nothing to render again
    m_renderedLook = look;

    MGNButton& b = *m_button;
    b.imageView()->setContentMode(ui::ContentMode::ScaleAspectFit);
    const StyleColors c = colorsForToolbarStyle(style);
    const bool darkBar = MGNToolbar::hasDarkButtons(m_toolbarStyle);

    // Backgrounds.
    ui::ImagePtr normalBackground, highlightedBackground, selectedBackground;
    // Button styles 1 and 2 have a normal and a pressed background but none for selected. Other
    // styles stay bare until pressed or selected and then show the colour style's image.
    if (m_actualButtonStyle == 1 || m_actualButtonStyle == 2) {
        QString name;
        ui::EdgeInsets caps(16, 7, 16, 7);
        if (m_type == MGNItemBack) {
            name = QStringLiteral("toolbarBack") + (darkBar ? QStringLiteral("Dark") : QString());
            caps = ui::EdgeInsets(15, 25, 15, 25);
        } else if (m_actualButtonStyle == 2) {
            // Names are built from parts: on a dark bar this gives "toolbarButtonDarkDone", and
            // the pressed image adds "Pressed" to that.
            name = QStringLiteral("toolbarButton") + (darkBar ? QStringLiteral("Dark") : QString()) +
                   QStringLiteral("Done");
        } else {
            name = darkBar ? QStringLiteral("toolbarButtonDark")
                   : m_toolbarStyle == 3 ? QStringLiteral("toolbarButtonSepia")
                                         : QStringLiteral("toolbarButton");
        }
        normalBackground = capped(name, caps);
        highlightedBackground = capped(name + QStringLiteral("Pressed"), caps);
    } else {
        const ui::ImagePtr selectedImage = capped(QString::fromLatin1(c.selectedImage), ui::EdgeInsets(7, 7, 7, 7));
        highlightedBackground = selectedImage;
        selectedBackground = selectedImage;
    }

    // Titles.
    if (hasTitle) {
        b.setBackgroundInsets(m_type == MGNItemTitleSelector ? ui::EdgeInsets(3, 4, 3, 0) : ui::EdgeInsets(7, 1, 6, 1));
        if (m_type == MGNItemTitle || m_type == MGNItemBack) {
            b.titleLabel()->setFont(ui::Font::boldSystemFont(13));
            ui::Color normal = darkBar ? (m_actualButtonStyle == 2 ? ui::Color::black() : MGNColor::gray(136))
                                       : MGNColor::r(46, 46, 46);
            // A custom colour replaces the computed one for the normal state; this branch sets no
            // other state's title colour.
            if (m_customTitleColor)
                normal = *m_customTitleColor;
            b.setTitleColor(normal, ui::ControlStateNormal);
        } else {
            b.titleLabel()->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(20));
            b.setTitleColor(m_customTitleColor.value_or(c.normal), ui::ControlStateNormal);
            b.setTitleColor(m_customTitleColor.value_or(c.highlighted), ui::ControlStateHighlighted);
            // When the style has no selected colour and there is no custom one, the button's
            // selected title colour is left untouched.
            if (c.selected || m_customTitleColor)
                b.setTitleColor(m_customTitleColor.value_or(c.selected.value_or(c.normal)), ui::ControlStateSelected);
        }
        b.setTitleShadowColor(titleShadowColorForStyle(style), ui::ControlStateNormal);
    } else {
        b.setBackgroundInsets(ui::EdgeInsets(5, 5, 4, 5));
    }

    // Icons.
    if (const IconSet* icons = iconsForCurrentLook()) {
        b.setImage(icons->normal, ui::ControlStateNormal);
        b.setImage(icons->highlighted, ui::ControlStateHighlighted);
        b.setImage(icons->disabled, ui::ControlStateDisabled);
        b.setImage(icons->selected, ui::ControlStateSelected);
        // Each state has its own rendered icon, so the button must not dim or tint them further.
        b.setAdjustsImageWhenDisabled(false);
        b.setAdjustsImageWhenHighlighted(false);
    } else {
        // The icons of an earlier look would stay on the button if they were not cleared for all
        // four states.
        for (unsigned s : {ui::ControlStateNormal, ui::ControlStateHighlighted, ui::ControlStateDisabled,
                           ui::ControlStateSelected})
            b.setImage(nullptr, s);
    }

    b.setBackgroundImage(normalBackground, ui::ControlStateNormal);
    b.setBackgroundImage(highlightedBackground, ui::ControlStateHighlighted);
    // Selected style 1 shows the selection through its icon alone. Passing null also removes a
    // background left by an earlier look.
    b.setBackgroundImage(m_selectedStyle == 1 ? nullptr : selectedBackground, ui::ControlStateSelected);

    b.setRightAlignImageWithTitle(m_type == MGNItemTitleSelector);
    // This comes last because the width depends on the font and icon set above.
    resizeButton();
}

// "options" is a list of sections, each itself a list of options; only the first section is
// returned, and an empty list when there is none.
QVariantList MGNBarButtonItem::firstSectionOptions() const
{
    const QVariantList sections = listForKey(m_creationSettings, QStringLiteral("options"));
    return sections.isEmpty() ? QVariantList() : sections.first().toList();
}

// What the value means depends on the type: the new title for a title item, the "value" of an
// option for selectors and toggles, and the name of an image for the rest.
void MGNBarButtonItem::changeValue(const QString& value)
{
    switch (m_type) {
    case MGNItemTitle:
        setCustomTitle(value);
        break;
    case MGNItemTitleSelector:
    case MGNItemImageSelector:
    case MGNItemImageToggle: {
        QVariantMap chosen;
        bool found = false;
        for (const QVariant& section : listForKey(m_creationSettings, QStringLiteral("options"))) {
            const QVariantList options = section.toList();
            for (int i = 0; i < options.size() && !found; ++i) {
                const QVariantMap option = options[i].toMap();
                if (stringForKey(option, QStringLiteral("value")) == value) {
                    chosen = option;
                    // The first match wins when two options share a value. The index counts within
                    // the option's own section, and it stays as it was when nothing matches.
                    m_selectedOptionIndex = i;
                    found = true;
                }
            }
            if (found)
                break;
        }
        if (m_type == MGNItemTitleSelector) {
            const QString titleImage = stringForKey(chosen, QStringLiteral("title_image"));
            if (!titleImage.isEmpty()) {
                // The image stands in for the title: no placeholder text beside it; the width follows the image.
                setSourceImage(MGNImage::cachedResource(titleImage));
                // Cleared directly, because setCustomTitle would also give the button a new title
                // shadow and label for assistive technology.
                m_customTitle = QString();
                m_button->setTitle(QString(), ui::ControlStateNormal);
            } else {
                setSourceImage(nullptr);
                setCustomTitle(stringForKey(chosen, QStringLiteral("title")));
            }
        } else {
            const QString image = stringForKey(chosen, QStringLiteral("image"));
            setSourceImage(image.isEmpty() ? nullptr : MGNImage::cachedResource(image));
        }
        break;
    }
    default:
        setSourceImage(MGNImage::cachedResource(value));
        break;
    }
    updateIconStyles();
}

void MGNBarButtonItem::toggleSelector()
{
    if (!m_button)
        return;
    if (m_button->isSelected()) {
        // Only this item's own drop-down closes: another item's stays open.
        if (auto own = m_selector.lock())
            own->close();
        // The reference is dropped and the button deselected here as well, so the state is right
        // even if the drop-down had already gone.
        m_selector.reset();
        m_button->setSelected(false);
    } else {
        auto selector = MGNOptionSelectorView::create(listForKey(m_creationSettings, QStringLiteral("options")));
        selector->setSelectionDelegate(std::dynamic_pointer_cast<MGNBarButtonItem>(shared_from_this()));
        // Selected while the drop-down shows: a drop-down that could not show leaves the button as it was.
        m_button->setSelected(true);
        if (selector->showFromMGNBarButtonItem(*this))
            m_selector = selector;
        else
            m_button->setSelected(false);
    }
    if (m_toolbar && m_toolbar->controller())
        m_toolbar->controller()->toolbarButtonWasTapped();
}

void MGNBarButtonItem::toggleValue()
{
    const QVariantList options = firstSectionOptions();
    // Flips between the first two options: index 0 goes to 1, and any other index goes back to 0.
    // When the list has no option at that index, the value is a null string.
    const int index = m_selectedOptionIndex == 0 ? 1 : 0;
    const QString value = index < options.size() ? stringForKey(options[index].toMap(), QStringLiteral("value"))
                                                 : QString();
    changeValue(value);
    tellControllerOfTap(value);
    if (m_toolbar && m_toolbar->controller())
        m_toolbar->controller()->toolbarButtonWasTapped();
}

// An option with "no_selection" set to "true" acts as a plain command: the item keeps its look,
// but the controller is still told. For other options the item changes first, so the controller
// sees it already updated.
void MGNBarButtonItem::selectorDidSelectOption(MGNOptionSelectorView* selector, const QVariantMap& option)
{
    const QString value = stringForKey(option, QStringLiteral("value"));
    if (stringForKey(option, QStringLiteral("no_selection")) != QLatin1String("true"))
        changeValue(value);
    tellControllerOfTap(value);
    if (selector)
        selector->close();
}

void MGNBarButtonItem::selectorDidHide(MGNOptionSelectorView* selector)
{
    // Only the drop-down remembered here is forgotten, so a report from an earlier one does not
    // lose the reference to a newer one.
    if (m_selector.lock().get() == selector)
        m_selector.reset();
    if (m_button)
        m_button->setSelected(false);
}
