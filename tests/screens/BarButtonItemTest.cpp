// Bar button items: built from item descriptions, their values, taps and looks.
#include "screens/ImageAdditions.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNToolbar.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

#include <QImage>

#include <map>

namespace {

// The item is a bare pointer kept only to compare identity; the test's own handle keeps the item
// alive while the record is read.
struct Tap {
    MGNBarButtonItem* item;
    QString value;
};

// Registered as the toolbar's button target, this records what a tap sends. The two callbacks are
// kept apart, so a test can check the reported value and the plain "was tapped" notice separately.
class RecordingController : public MGNToolbarController {
public:
    void toolbarButtonTapped(MGNBarButtonItem& item, const QString& value) override { taps.push_back({&item, value}); }
    void toolbarButtonWasTapped() override { ++used; }
    std::vector<Tap> taps;
    int used = 0;
};

// Builds one option as a page would describe it. A null title or image leaves its key out
// entirely, while an empty but non-null string is still stored; callers pass {} to skip the title
// and give only an image.
QVariantMap option(const QString& value, const QString& title = QString(), const QString& image = QString())
{
    QVariantMap o{{"value", value}};
    if (!title.isNull())
        o["title"] = title;
    if (!image.isNull())
        o["image"] = image;
    return o;
}

// Sends the two control events of a finished tap straight to the button. No window, hit test or
// touch position is involved, so the toolbar need not be on screen.
void tapButton(MGNButton& button)
{
    button.sendActionsForControlEvents(ui::ControlEventTouchDown);
    button.sendActionsForControlEvents(ui::ControlEventTouchUpInside);
}

// How much of the image is drawn (pixels with some opacity).
int opaquePixels(const ui::ImagePtr& image)
{
    // A missing image counts as nothing drawn, so a comparison fails instead of reading through a
    // null handle.
    if (!image)
        return 0;
    const QImage& q = image->qimage();
    int n = 0;
    // Each comparison adds 0 or 1. The threshold of 40 out of 255 leaves out faint edge and shadow
    // pixels: alpha 40 is not counted, 41 is.
    for (int y = 0; y < q.height(); ++y)
        for (int x = 0; x < q.width(); ++x)
            n += qAlpha(q.pixel(x, y)) > 40;
    return n;
}

} // namespace

TEST(BarButtonItem, ToggleReportsTheOtherValueAndBackAgain)
{
    auto toolbar = MGNToolbar::create(ui::Rect(0, 0, 320, 44));
    RecordingController controller;
    toolbar->addControllerAsButtonTarget(&controller);
    // The options are a list of sections, each itself a list, hence the double nesting even for a
    // single section of two options.
    auto item = MGNBarButtonItem::buttonFromDictionary(
        {{"type", "image_toggle"}, {"name", "view"},
         {"options", QVariantList{QVariantList{option("A", {}, "toolbar_text"), option("B", {}, "toolbar_web")}}}});
    toolbar->setItems({item});
    // Starts the toggle on A, so the first tap must report B. Setting a value from code reports
    // nothing to the controller: the tap count below is 1 after the first tap, not 2.
    item->changeValue("A");
    const ui::ImagePtr shownA = item->sourceImage();

    tapButton(*item->button());
    ASSERT_EQ(controller.taps.size(), 1u);
    EXPECT_EQ(controller.taps[0].value, "B");
    EXPECT_EQ(controller.taps[0].item, item.get());
    EXPECT_EQ(item->selectedOptionIndex(), 1);
    EXPECT_EQ(item->sourceImage(), MGNImage::cachedResource("toolbar_web"));

    tapButton(*item->button());
    ASSERT_EQ(controller.taps.size(), 2u);
    EXPECT_EQ(controller.taps[1].value, "A");
    // Two taps bring back the very image shown at the start, so the toggle has gone through both
    // options and wrapped round.
    EXPECT_EQ(item->sourceImage(), shownA);
    EXPECT_EQ(controller.used, 2);
}

TEST(BarButtonItem, ChangeValueFindsTheOptionWithinItsOwnSection)
{
    auto item = MGNBarButtonItem::buttonFromDictionary(
        {{"type", "title_selector"},
         {"options", QVariantList{QVariantList{option("newest", "Newest"), option("oldest", "Oldest")},
                                  QVariantList{option("all", "All"), option("unread", "Unread")}}}});
    // "unread" is the fourth option counted over both sections (index 3), but the second in its
    // own section, so the index must be 1.
    item->changeValue("unread");
    EXPECT_EQ(item->selectedOptionIndex(), 1);
    EXPECT_EQ(item->customTitle(), "Unread");
    // No match leaves the index.
    item->changeValue("nothing");
    EXPECT_EQ(item->selectedOptionIndex(), 1);
}

TEST(BarButtonItem, SpacersAreFixedWidthMinusTenOrFlexible)
{
    // The item's width is the described width less ten: 30 becomes 20.
    auto fixed = MGNBarButtonItem::buttonFromDictionary({{"type", "spacer"}, {"width", 30}});
    EXPECT_TRUE(fixed->isFixedSpace());
    EXPECT_DOUBLE_EQ(fixed->width(), 20);
    EXPECT_EQ(fixed->type(), MGNItemSpacer);
    auto flexible = MGNBarButtonItem::spacerItem();
    EXPECT_TRUE(flexible->isFlexibleSpace());
    // A spacer has no button, so code that walks a toolbar's items must check for one before using
    // it.
    EXPECT_FALSE(flexible->button());
}

// A page gives the spacer's width: it is never negative nor wider than the screen, and a negative width
// leaves the next item on the toolbar.
struct SpacerWidthCase {
    // Also the suffix of the generated test name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    QVariant width;
    // False where the clamped spacer may still fill the whole bar and push the next item off it;
    // then only the width limits are checked.
    bool nextOnBar;
};

class PageSpacerWidth : public testing::TestWithParam<SpacerWidthCase> {};

TEST_P(PageSpacerWidth, KeepsTheNextItemOnTheToolbar)
{
    auto toolbar = MGNToolbar::create(ui::Rect(0, 0, 320, 44));
    toolbar->setJSONItems({QVariantMap{{"type", "spacer"}, {"width", GetParam().width}},
                           QVariantMap{{"type", "title"}, {"title", "Next"}, {"name", "next"}}});
    // Both passes are needed, the outer view first: the item positions read below come from the
    // inner toolbar, which is laid out within the outer one.
    toolbar->layoutIfNeeded();
    toolbar->toolbar()->layoutIfNeeded();
    const auto items = toolbar->items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_GE(items[0]->width(), 0);
    // The limit is the longer side of the screen, so the check holds whichever way the device is
    // turned.
    EXPECT_LE(items[0]->width(), std::max(ui::Screen::main().bounds().width(), ui::Screen::main().bounds().height()));
    if (!GetParam().nextOnBar)
        return;
    const auto next = toolbar->buttonByName("next");
    // The button's bounds start from its own origin; they must be converted to the toolbar's
    // coordinates before being compared with its 0 to 320 range.
    const ui::Rect onBar = next->convertRectToView(next->bounds(), toolbar.get());
    EXPECT_GE(onBar.minX(), 0);
    EXPECT_LE(onBar.maxX(), 320);
}

// The extremes are a billion points either way. The negative one must collapse to no less than 0
// and leave "Next" visible, the positive one must be cut to the screen.
INSTANTIATE_TEST_SUITE_P(Widths, PageSpacerWidth,
                         testing::Values(SpacerWidthCase{"hugeNegative", -1e9, true}, SpacerWidthCase{"huge", 1e9, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BarButtonItem, DoneStyleUsesTheDoneBackgroundPerToolbarStyle)
{
    auto item = MGNBarButtonItem::buttonFromDictionary({{"type", "title"}, {"title", "Save"}, {"style", "done"}});
    EXPECT_EQ(item->actualButtonStyle(), 2);
    // ASSERT in a lambda leaves only the lambda, so after a missing image the test goes on with
    // the next style. The pixels are compared rather than the handles, because the button's
    // background carries its own cap insets.
    auto expect = [&](const QString& name) {
        ui::ImagePtr bg = item->button()->backgroundImageForState(ui::ControlStateNormal);
        ASSERT_TRUE(bg);
        ui::ImagePtr source = MGNImage::cachedResource(name);
        ASSERT_TRUE(source) << qPrintable(name);
        EXPECT_EQ(bg->qimage(), source->qimage()) << qPrintable(name);
        EXPECT_EQ(bg->capInsets(), ui::EdgeInsets(16, 7, 16, 7));
    };
    expect("toolbarButtonDone");
    // The style only takes effect on the button's images once updateIconStyles runs, so the order
    // of these two calls matters.
    item->setToolbarStyle(2);
    item->updateIconStyles();
    expect("toolbarButtonDarkDone");
}

TEST(BarButtonItem, TitleSelectorMeasuresTitlePlusThirtyAndButtonEightMore)
{
    auto item = MGNBarButtonItem::buttonFromDictionary({{"type", "title_selector"}, {"title", "Newest"}});
    // Measured with the label's own font and rounded up to a whole point. If the text took 45.2
    // points, text would be 46, the content 76 and the button 84.
    const double text = std::ceil(item->button()->titleLabel()->font().widthOfText("Newest"));
    EXPECT_DOUBLE_EQ(item->desiredContentWidth(), text + 30);
    EXPECT_DOUBLE_EQ(item->button()->frame().width(), text + 38);
    EXPECT_DOUBLE_EQ(item->button()->frame().height(), 44);
}

TEST(BarButtonItem, TitleImageShowsNoPlaceholderTitleAndTakesTheImageWidth)
{
    // The option has a title_image and no title, so the item has no text to show and must not fall
    // back on a placeholder.
    auto item = MGNBarButtonItem::buttonFromDictionary(
        {{"type", "title_selector"},
         {"options", QVariantList{QVariantList{QVariantMap{{"value", "grid"}, {"title_image", "toolbar_grid"}}}}}});
    item->changeValue("grid");
    EXPECT_TRUE(item->customTitle().isEmpty());
    EXPECT_TRUE(item->button()->titleForState(ui::ControlStateNormal).isEmpty());
    ui::ImagePtr icon = item->button()->imageForState(ui::ControlStateNormal);
    ASSERT_TRUE(icon);
    // The icon is the image with the arrow beside it; the button is as wide as that plus the margins.
    EXPECT_GT(icon->size().width, 24);
    // For example, an icon 40 points wide gives a button of 68.
    EXPECT_DOUBLE_EQ(item->button()->frame().width(), icon->size().width + 20 + 8);
}

TEST(BarButtonItem, SelectedIconOnFlatStyleIsNotBlank)
{
    auto item = MGNBarButtonItem::buttonFrom("toolbar_favorite", 1, nullptr, {}, {});
    ui::ImagePtr selected = item->button()->imageForState(ui::ControlStateSelected);
    ui::ImagePtr normal = item->button()->imageForState(ui::ControlStateNormal);
    ASSERT_TRUE(selected && normal);
    // Half the normal icon's drawn pixels is a loose lower bound: the selected look may differ in
    // shape, but a blank image counts 0 and fails.
    EXPECT_GT(opaquePixels(selected), opaquePixels(normal) / 2);
}

TEST(BarButtonItem, FixedSizeKeepsWidthOnRenderButNewTitleResizes)
{
    auto item = MGNBarButtonItem::withTitle("Go", 1, 0);
    item->setFixedSize(true);
    // The frame is set by hand to a width the title "Go" would not ask for, so a resize during the
    // redraw below would show.
    item->button()->setFrame(ui::Rect(0, 0, 120, 44));
    item->setToolbarStyle(3);
    item->updateIconStyles();
    EXPECT_DOUBLE_EQ(item->button()->frame().width(), 120);
    item->setCustomTitle("A longer title");
    EXPECT_DOUBLE_EQ(item->button()->frame().width(), item->desiredButtonWidth());
    // Makes sure the new title really changed the width; without it, a desired width that happened
    // to be 120 would pass unnoticed.
    EXPECT_NE(item->button()->frame().width(), 120);
}

TEST(BarButtonItem, ATitledButtonIsLabelledWithItsTitleUnlessGivenALabel)
{
    auto item = MGNBarButtonItem::withTitle("Back", 1, 0);
    EXPECT_EQ(item->button()->accessibilityLabel(), "Back");
    item->setCustomTitle("Settings");
    EXPECT_EQ(item->button()->accessibilityLabel(), "Settings");
    // The label is stored on the item and then put on the button. From then on a new title changes
    // the text but leaves the button's label alone.
    item->setAccessibilityLabel("Go back to the list");
    item->button()->setAccessibilityLabel(item->accessibilityLabel());
    item->setCustomTitle("List");
    EXPECT_EQ(item->button()->accessibilityLabel(), "Go back to the list");
}

// The count goes 1 when built, stays 1 through five redraws in the same style, becomes 2 for style
// 2, and stays 2 on the return to style 0. A cache holding only the latest style would reach 3.
TEST(BarButtonItem, RedrawDoesNotRenderIconsAgain)
{
    auto item = MGNBarButtonItem::buttonFrom("toolbar_share", 0, nullptr, {}, {});
    const int first = item->iconRenderCount();
    EXPECT_EQ(first, 1);
    for (int i = 0; i < 5; ++i)
        item->updateIconStyles();
    item->setToolbarStyle(2);
    item->updateIconStyles();
    item->setToolbarStyle(0);
    item->updateIconStyles();
    EXPECT_EQ(item->iconRenderCount(), 2); // style 0 again comes from the cache
}

TEST(BarButtonItem, NoSelectionOptionReportsButKeepsTheShownValue)
{
    auto toolbar = MGNToolbar::create(ui::Rect(0, 0, 320, 44));
    RecordingController controller;
    toolbar->addControllerAsButtonTarget(&controller);
    auto item = MGNBarButtonItem::buttonFromDictionary(
        {{"type", "title_selector"},
         {"options", QVariantList{QVariantList{option("a", "Alpha"), QVariantMap{{"value", "edit"}, {"title", "Edit"},
                                                                                  {"no_selection", "true"}}}}}});
    toolbar->setItems({item});
    item->changeValue("a");
    // Calls the selector's callback directly, with no selector, as if "Edit" had been picked from
    // the list. The option acts as a command: its value goes to the controller, but the title
    // stays with the last real selection.
    item->selectorDidSelectOption(nullptr, QVariantMap{{"value", "edit"}, {"title", "Edit"}, {"no_selection", "true"}});
    ASSERT_EQ(controller.taps.size(), 1u);
    EXPECT_EQ(controller.taps[0].value, "edit");
    EXPECT_EQ(item->customTitle(), "Alpha");
}

TEST(BarButtonItem, PageSuppliedImageNameOutsideTheImagesFolderIsRefused)
{
    // Covers parent steps at the start and in the middle, an absolute path and a backslash as
    // separator.
    for (const char* name : {"../schema/marginote3", "../../etc/passwd", "/etc/passwd", "a/../../b", "..\\x"})
        EXPECT_FALSE(MGNImage::resource(name)) << name;
    EXPECT_FALSE(ui::Image::isConfinedName("../toolbar_share"));
    // This path would lead back into the images folder, yet it is refused too: the name is judged
    // by its form, not by where it ends up.
    auto item = MGNBarButtonItem::buttonFromDictionary({{"type", "image"}, {"image", "../images/toolbar_share"}});
    EXPECT_FALSE(item->sourceImage());
    // The content width an image item falls back on when it has no image to measure.
    EXPECT_DOUBLE_EQ(item->desiredContentWidth(), 49);
    // A value set later can also name an image, so it has to pass the same check as the
    // description.
    item->changeValue("../images/toolbar_share");
    EXPECT_FALSE(item->sourceImage());
    // The plain name does load, which shows that the refusals above are not caused by a missing
    // picture.
    EXPECT_TRUE(MGNImage::resource("toolbar_share"));
}

namespace {

// The colour most of the icon's fully opaque pixels have (its fill; the one-point shadow is half transparent).
QRgb fillColor(const ui::ImagePtr& image)
{
    std::map<QRgb, int> counts;
    const QImage q = image->qimage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < q.height(); ++y)
        for (int x = 0; x < q.width(); ++x)
            if (qAlpha(q.pixel(x, y)) == 255)
                ++counts[q.pixel(x, y) | 0xff000000u];
    // With no fully opaque pixel the result stays 0, which the caller's name() shows as black. On
    // a tie the lower colour value wins, as the map is ordered and the comparison strict.
    QRgb best = 0;
    int most = 0;
    for (const auto& [color, n] : counts)
        if (n > most)
            best = color, most = n;
    return best;
}

struct LookCase {
    int toolbarStyle;
    int textStyle; // the reading theme: 0 light, 1 dark, 2 sepia
    // Expected both as the icon's fill and as the selector's title colour.
    QRgb normalIcon;
    bool titleShadow;
};

class ItemLook : public testing::TestWithParam<LookCase> {};

} // namespace

// Icons and selector titles must read against their bar: the sepia flat bar's icons in its deep brown, no light
// shadow doubling titles on the dark bars, and a see-through bar over the dark theme in the dark bar's colours.
TEST_P(ItemLook, NormalIconColourAndTitleShadowSuitTheBar)
{
    const LookCase c = GetParam();
    // The theme comes from the process-wide defaults, so it is set before the items and toolbar
    // that depend on it are made.
    UserDefaults::standardUserDefaults().setObject(c.textStyle, QStringLiteral("textStyle"));
    QVariantMap d{{"type", "title_selector"}, {"title", "Newest"}};
    d["options"] = QVariantList{QVariantList{option("n", "Newest"), option("o", "Oldest")}};
    auto selector = MGNBarButtonItem::buttonFromDictionary(d);
    auto icon = MGNBarButtonItem::buttonFromDictionary({{"type", "image"}, {"image", "toolbar_favorite"}});
    auto toolbar = MGNToolbar::create(ui::Rect(0, 0, 320, 44));
    toolbar->setItems({selector, icon});
    toolbar->setStyle(c.toolbarStyle);
    icon->updateIconStyles();
    selector->updateIconStyles();

    const ui::ImagePtr normal = icon->button()->imageForState(ui::ControlStateNormal);
    ASSERT_TRUE(normal);
    // Comparing names drops the alpha and makes a failure print as readable #rrggbb values.
    EXPECT_EQ(QColor(fillColor(normal)).name(), QColor(c.normalIcon).name());
    const ui::Color shadow = selector->button()->titleShadowColorForState(ui::ControlStateNormal);
    EXPECT_EQ(shadow.alpha() > 0, c.titleShadow);
    EXPECT_EQ(QColor(selector->button()->titleColorForState(ui::ControlStateNormal).toQt().rgb()).name(),
              QColor(c.normalIcon).name())
        << "a selector's title takes the icons' colour";
}

// Style 8 appears twice because its look depends on the theme: with theme 0 it matches style 0
// (119, with shadow), with theme 1 it matches style 5 (136, without).
INSTANTIATE_TEST_SUITE_P(Styles, ItemLook,
                         testing::Values(LookCase{0, 0, qRgb(119, 119, 119), true},
                                         LookCase{2, 1, qRgb(153, 153, 153), false},
                                         LookCase{3, 2, qRgb(91, 70, 54), true},
                                         LookCase{5, 1, qRgb(136, 136, 136), false},
                                         LookCase{6, 2, qRgb(91, 70, 54), true},
                                         LookCase{7, 1, qRgb(153, 153, 153), false},
                                         LookCase{8, 0, qRgb(119, 119, 119), true},
                                         LookCase{8, 1, qRgb(136, 136, 136), false}));
