/*
 * Builds trees of toolbars, or one view that draws text itself, and paints them offscreen through
 * a QPainter into a QImage. The toolbar path prepares the device and theme, builds the sheet,
 * fills each pair of bars from JSON-like variant maps and then renders the finished tree; the text
 * path passes its theme straight to the view. Device, theme and animation settings are
 * process-wide, so they have to be in place before a sheet is built, and two sheets cannot be
 * prepared at the same time. Positions are running sums in points, and scaling to pixels happens
 * only when the tree is painted.
 */
#pragma once
// The toolbar gallery: every toolbar style (0-8) as a top and a bottom bar holding every item type, items in
// every state (normal, disabled, selected, pressed), the three shadow styles and the colour band, drawn over
// the theme's page colour, for a phone or a tablet. The gallery program writes the sheets to PNG; the screens'
// tests compare them with the stored references.
#include "data/services/DeviceServices.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "screens/AttributedText.h"
#include "screens/ColorAdditions.h"
#include "screens/MGNToolbar.h"
#include "screens/Styles.h"
#include "screens/ViewAdditions.h"

#include <QImage>
#include <QPainter>

namespace gallery {

// The numbers matter: they are stored as integers under the "textStyle" default, where 0 stands
// for the light theme.
enum class Theme { Light = 0, Dark = 1, Sepia = 2 };

inline const char* themeName(Theme t)
{
    // The demo program puts these strings into its picture file names, so changing one renames the
    // files it writes.
    return t == Theme::Light ? "light" : t == Theme::Dark ? "dark" : "sepia";
}

inline ui::Color pageColor(Theme t)
{
    return t == Theme::Dark ? MGNColor::r(41, 40, 39) : t == Theme::Sepia ? MGNColor::r(247, 236, 213) : MGNColor::gray(250);
}

inline QVariantMap item(const char* type, const char* key, const char* value, const char* name = "")
{
    // An empty `key` leaves out the extra property, while "name" is always present, even when
    // empty. Callers add further entries such as "options" or "style" to the returned map.
    QVariantMap d{{"type", type}, {"name", name}};
    if (key[0])
        d[key] = value;
    return d;
}

inline QVariantList options(const char* a, const char* b, bool images)
{
    // The same two choices, with values "a" and "b", serve text and icon selectors; the flag
    // decides whether `a` and `b` are titles or image names.
    const char* key = images ? "image" : "title";
    return QVariantList{QVariantList{QVariantMap{{"value", "a"}, {key, a}}, QVariantMap{{"value", "b"}, {key, b}}}};
}

// A top bar with the title item types and a bottom bar with the icon types; `wide` adds more of each.
inline void fillBars(MGNToolbar& top, MGNToolbar& bottom, bool wide)
{
    QVariantMap selector = item("title_selector", "title", "Newest", "sort");
    selector["options"] = options("Newest", "Oldest", false);
    QVariantList topItems{item("back", "title", "Back"), QVariantMap{{"type", "spacer"}},
                          selector, QVariantMap{{"type", "spacer"}}, item("title", "title", "Edit")};
    QVariantMap done = item("title", "title", "Done");
    done["style"] = "done";
    topItems.append(done);
    // Index 1 places the search icon directly after the back item, ahead of the first spacer.
    if (wide)
        topItems.insert(1, item("image", "image", "toolbar_search"));
    top.setJSONItems(topItems);

    QVariantMap imageSelector = item("image_selector", "image", "toolbar_list", "view");
    imageSelector["options"] = options("toolbar_list", "toolbar_grid", true);
    QVariantMap toggle = item("image_toggle", "image", "toolbar_text", "mode");
    toggle["options"] = options("toolbar_text", "toolbar_web", true);
    // Six icons with five spacers between them, eleven entries in all. The names of the first four
    // are the states they show and are used below to find their buttons.
    QVariantList bottomItems{item("image", "image", "toolbar_archive", "normal"), QVariantMap{{"type", "spacer"}},
                             item("image", "image", "toolbar_favorite", "selected"), QVariantMap{{"type", "spacer"}},
                             item("image", "image", "toolbar_share", "pressed"), QVariantMap{{"type", "spacer"}},
                             item("image", "image", "toolbar_trash", "disabled"), QVariantMap{{"type", "spacer"}},
                             imageSelector, QVariantMap{{"type", "spacer"}}, toggle};
    if (wide) {
        // The spacer goes in first, then the icon behind it, giving archive, spacer, tag, spacer,
        // favorite: thirteen entries with seven icons.
        bottomItems.insert(1, QVariantMap{{"type", "spacer"}});
        bottomItems.insert(2, item("image", "image", "toolbar_tag"));
    } else {
        // Two removals take away the archive icon and the spacer after it, so the bar does not
        // begin with a spacer; nine entries remain.
        bottomItems.removeFirst(); // a phone bar holds five icons; the selector and toggle show the normal state
        bottomItems.removeFirst();
    }
    bottom.setJSONItems(bottomItems);
    // The states are set after the items, because the buttons are looked up by item name. The
    // results are used directly, so these three names must stay in both the wide and the narrow
    // list.
    bottom.buttonByName("selected")->setSelected(true);
    bottom.buttonByName("pressed")->setCustomHighlighted(true);
    bottom.buttonByName("disabled")->setEnabled(false);
}

// The sheet for one theme on the current device kind, as a view tree.
inline ui::ViewPtr buildSheet(Theme theme, bool tablet)
{
    const double width = tablet ? 768 : 320;
    // A pair is a 44-point bar, a 60-point gap for the caption and another 44-point bar: 148
    // points, or 160 with the row gap.
    const double rowGap = 12, pair = 44 + 60 + 44;
    double y = 8;
    // The height is 9 * 160 + 3 * 60 + 48 + 24 = 1692. Starting from 8, the styles end at 1448,
    // the shadow bars at 1628 and the banded bar at 1672, leaving 20 points below. Adding a style
    // or a bar means changing this sum too, or the last rows fall outside the picture.
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, width, 9 * (pair + rowGap) + 3 * (44 + 16) + 48 + 24));
    root->setBackgroundColor(pageColor(theme));
    auto styleLabel = [&](const QString& text, double at) {
        auto l = mgn::addLabel(*root, text, ui::Rect(8, at, width - 16, 14),
                               theme == Theme::Dark ? MGNColor::gray(187) : MGNColor::gray(119),
                               ProximaNova::proximaNovaSemiboldFontWithSize(11));
        l->setTextAlignment(ui::TextAlignment::Left);
    };
    for (int style = 0; style <= 8; ++style) {
        auto top = MGNToolbar::create(ui::Rect(0, y, width, 44));
        auto bottom = MGNToolbar::create(ui::Rect(0, y + 44 + 60, width, 44));
        bottom->setIsOnTop(false);
        top->setStyle(style);
        bottom->setStyle(style);
        fillBars(*top, *bottom, tablet);
        // The 14-point caption starts 23 points into the 60-point gap, which leaves 23 points
        // below it as well.
        styleLabel(QStringLiteral("style %1: top and bottom bar").arg(style), y + 44 + 23);
        root->addSubview(top);
        root->addSubview(bottom);
        y += pair + rowGap;
    }
    // The three shadow styles on a plain bar with a title, then the band.
    for (int shadow = 0; shadow <= 2; ++shadow) {
        auto bar = MGNToolbar::create(ui::Rect(0, y, width, 44));
        bar->setStyle(0);
        bar->setShadowStyle(shadow, true);
        bar->setTitle(QStringLiteral("Shadow %1").arg(shadow));
        root->addSubview(bar);
        y += 44 + 16;
    }
    // No style is set here, so this bar shows the one it was created with.
    auto banded = MGNToolbar::create(ui::Rect(0, y, width, 44));
    banded->setJSONItems({item("back", "title", "List"), QVariantMap{{"type", "spacer"}},
                          item("image", "image", "toolbar_share")});
    banded->setTitle(QStringLiteral("Band"));
    banded->setHasRainbowBar(true);
    root->addSubview(banded);
    return root;
}

// Renders a view tree at `scale` into an image of its size.
inline QImage renderView(ui::View& root, double scale)
{
    // Layout is settled before the bounds are read and anything is painted.
    ui::View::runLayoutPass();
    const ui::Rect b = root.bounds();
    // Fractions of a pixel are cut off. A 320 by 1692 phone sheet at scale 2 becomes 640 by 3384
    // pixels.
    QImage image(int(b.width() * scale), int(b.height() * scale), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it is cleared before painting.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is returned; the context, declared
        // later, goes before the painter it draws with.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(scale, scale);
        ui::GraphicsContext context(painter);
        root.render(context);
    }
    return image;
}

// One sheet: sets the device (kind, scale 2) and the theme, builds and renders.
inline QImage renderSheet(Theme theme, bool tablet)
{
    ui::Device::configure(tablet ? ui::Device::Kind::Tablet : ui::Device::Kind::Phone, 2);
    auto device = std::make_shared<HeadlessDevice>();
    device->setPad(tablet);
    device->setScreenScale(2);
    DeviceServices::setShared(device);
    UserDefaults::standardUserDefaults().setObject(int(theme), QStringLiteral("textStyle"));
    // Shared styles are dropped after the theme is stored and before the sheet is built, so that
    // styles held from an earlier sheet are not used for this one.
    STWStyles::evictSharedStyles();
    // The previous animation setting is kept and put back after rendering. The device kind and the
    // stored theme stay as set here, so later code that needs others must set them itself.
    const bool immediate = ui::Animations::completesImmediately();
    ui::Animations::setCompletesImmediately(true);
    ui::ViewPtr sheet = buildSheet(theme, tablet);
    QImage image = renderView(*sheet, 2);
    ui::Animations::setCompletesImmediately(immediate);
    DeviceServices::setShared(nullptr);
    return image;
}

// The text sheet: one sample drawn in boxes with tail, head, middle and clip truncation on one and two lines, and
// with the three vertical alignments, in the theme's colours.
class TextBoxes : public ui::View {
public:
    TextBoxes(const ui::Rect& frame, Theme theme) : ui::View(frame), m_theme(theme) {}
    void drawRect(ui::GraphicsContext& context, const ui::Rect&) override
    {
        const bool dark = m_theme == Theme::Dark;
        const ui::Color ink = dark ? MGNColor::gray(187) : MGNColor::gray(46);
        const ui::Color accent = dark ? MGNColor::r(80, 188, 182) : MGNColor::r(47, 140, 135);
        const ui::Color box = dark ? MGNColor::gray(60) : MGNColor::gray(222);
        ui::AttributedString sample = STWComptability::attributedStringWithString(
            QStringLiteral("Reading later: "), accent, ProximaNova::proximaNovaSemiboldFontWithSize(14));
        sample.append(QStringLiteral("a long article about small screens, saved on the train and read at home "
                                     "in the evening with the lights down."),
                      ProximaNova::proximaNovaFontWithSize(14), ink);
        struct Mode {
            const char* name;
            ui::LineBreakMode mode;
        };
        const Mode modes[] = {{"tail", ui::LineBreakMode::TruncateTail}, {"head", ui::LineBreakMode::TruncateHead},
                              {"middle", ui::LineBreakMode::TruncateMiddle}, {"clip", ui::LineBreakMode::Clip}};
        const double w = bounds().width() - 24;
        double y = 10;
        // Draws at the current `y` and moves it 15 points down, so each box rectangle has to be
        // made after its caption.
        auto caption = [&](const QString& text) {
            context.drawText(text, ui::Rect(12, y, w, 14), ProximaNova::proximaNovaSemiboldFontWithSize(10),
                             dark ? MGNColor::gray(136) : MGNColor::gray(119));
            y += 15;
        };
        for (int lines : {1, 2}) {
            for (const Mode& m : modes) {
                caption(QStringLiteral("%1, %2 line%3").arg(QLatin1String(m.name)).arg(lines).arg(lines > 1 ? "s" : ""));
                // One line gives a box 20 points high and two lines give 38. With caption and gap
                // that is 45 or 63 points a mode, so the eight boxes take 432 points.
                const ui::Rect r(12, y, w, lines * 18 + 2);
                context.fillRect(r, box);
                STWComptability::drawInRect(sample, context, r, lines, 0, m.mode);
                y += r.height() + 10;
            }
        }
        const char* alignments[] = {"centre", "top", "bottom"};
        // The index itself is passed on as the vertical alignment, so the order of the names must
        // match its values: 0 centre, 1 top, 2 bottom. The box is 50 points high for a single
        // line, leaving room for the difference to show.
        for (int a = 0; a < 3; ++a) {
            caption(QStringLiteral("vertical alignment: %1").arg(QLatin1String(alignments[a])));
            const ui::Rect r(12, y, w, 50);
            context.fillRect(r, box);
            ui::AttributedString shortText = STWComptability::attributedStringWithString(
                QStringLiteral("Saved for later"), ink, ProximaNova::proximaNovaFontWithSize(14));
            STWComptability::drawInRect(shortText, context, r, 1, 0, ui::LineBreakMode::TruncateTail, a);
            y += r.height() + 10;
        }
    }

private:
    Theme m_theme;
};

inline QImage renderTextSheet(Theme theme)
{
    // The 760-point height must hold everything the view draws: 10 + 432 + 3 * 75 = 667 points at
    // present. The theme reaches the view through its constructor, so the stored "textStyle" is
    // left alone.
    ui::Device::configure(ui::Device::Kind::Phone, 2);
    auto root = std::make_shared<TextBoxes>(ui::Rect(0, 0, 320, 760), theme);
    root->setBackgroundColor(pageColor(theme));
    return renderView(*root, 2);
}

} // namespace gallery
