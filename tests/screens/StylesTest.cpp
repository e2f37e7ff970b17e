// Named colours and fonts, the theme change, and the shipped images.
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"
#include "screens/Gradient.h"
#include "screens/ImageAdditions.h"
#include "screens/Styles.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

// Writes the setting without posting a change, so a style object that has cached a colour keeps
// it. In these tests 0 is the light theme, 1 the dark one and 2 sepia.
void setTextStyle(int s)
{
    UserDefaults::standardUserDefaults().setObject(s, QStringLiteral("textStyle"));
}

} // namespace

TEST(Styles, ThemeChangeClearsCachesBeforeViewsRestyle)
{
    setTextStyle(0);
    // A view that observes before the style object exists hears the notification first.
    int key = 0;
    std::vector<ui::Color> seen;
    // Registered before the test first asks for the shared styles, so clearing the caches in order
    // of registration would come too late for this observer. It records the colour a restyling
    // view would get.
    observeStyleChanges(&key, [&] { seen.push_back(STWStyles::sharedStyles()->titleColor()); });
    auto styles = STWStyles::sharedStyles();
    EXPECT_EQ(styles->titleColor(), ui::Color::rgb255(46, 46, 46));
    setTextStyle(1);
    EXPECT_EQ(styles->titleColor(), ui::Color::rgb255(46, 46, 46)); // cached until the notification
    setTextStyleAndNotify(1);
    // The observer may run after the call has returned, so the test waits for the first recorded
    // colour, which must already be the dark theme's.
    ASSERT_TRUE(test::waitUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen.front(), ui::Color::rgb255(187, 187, 187));
    // The observer's lambda refers to the local `seen`, so it has to be removed before the test
    // returns.
    stopObservingStyleChanges(&key);
    STWStyles::evictSharedStyles();
}

TEST(Styles, SepiaIsLightAndDimmedIsHalfTransparent)
{
    setTextStyle(2);
    // Drops style objects that may still hold colours cached under an earlier theme, since
    // setTextStyle() clears nothing.
    STWStyles::evictSharedStyles();
    EXPECT_EQ(STWStyles::sharedStyles()->backgroundColor(), ui::Color::whiteColor());
    auto dimmed = STWStyles::sharedStyles<STWDimmedStyles>();
    EXPECT_EQ(dimmed->titleColor(), ui::Color::rgb255(46, 46, 46, 0.5));
    EXPECT_EQ(dimmed->backgroundColor(), ui::Color::rgb255(245, 245, 245));
    // The dimmed and the plain style class have separate shared objects, and asking for the dimmed
    // one again gives the same object. The casts allow addresses of two different types to be
    // compared.
    EXPECT_NE(static_cast<void*>(dimmed.get()), static_cast<void*>(STWStyles::sharedStyles().get()));
    EXPECT_EQ(dimmed, STWStyles::sharedStyles<STWDimmedStyles>());
    STWStyles::evictSharedStyles();
}

TEST(Styles, UnknownNamesGiveNothingAndUnknownFontsTheSystemFont)
{
    auto styles = STWStyles::sharedStyles();
    EXPECT_FALSE(styles->color("nothingHere"));
    EXPECT_FALSE(styles->font("nothingHere"));
    EXPECT_EQ(styles->titleFont().fontName(), "ProximaNova-Semibold");
    EXPECT_EQ(styles->titleFont().familyName(), ui::Font("ProximaNova-Semibold", 14).familyName());
    // An unknown font name falls back to the system font in the requested size, whereas color()
    // and font() answer an unknown name with an empty result.
    EXPECT_EQ(ProximaNova::fontWithName("NoSuchFont-Bold", 12), ui::Font::systemFont(12));
    STWStyles::evictSharedStyles();
}

TEST(Styles, HighlightedGradientFollowsTheTheme)
{
    setTextStyle(0);
    auto highlighted = STWStyles::sharedStyles<STWHighlightedStyles>();
    ASSERT_TRUE(highlighted->backgroundGradient());
    EXPECT_EQ(highlighted->backgroundGradient()->locations().size(), 3u);
    // `highlighted` is held across the change, so the gradient it has cached must be replaced. No
    // wait follows: this has to be done by the time the call returns.
    setTextStyleAndNotify(1);
    EXPECT_EQ(highlighted->backgroundGradient()->locations().size(), 2u);
    EXPECT_EQ(highlighted->titleColor(), ui::Color::black());
    // The setting outlives the test, so the light theme is put back and the cached objects are
    // dropped for whatever runs next.
    setTextStyle(0);
    STWStyles::evictSharedStyles();
}

// Every image this part of the program names, found at both scales.
class ShippedImage : public testing::TestWithParam<const char*> {};

TEST_P(ShippedImage, ResolvesAtBothScales)
{
    const QString name = QString::fromLatin1(GetParam());
    bool found1 = false, found2 = false;
    for (const QString& dir : ui::Image::resourceDirectories()) {
        // Both scales must lie in the same directory, and the search stops at the first one that
        // has the pair. The files are read directly here; the program's own lookup is tried
        // further down.
        QImage one(dir + '/' + name + ".png"), two(dir + '/' + name + "@2x.png");
        if (!one.isNull() && !two.isNull()) {
            found1 = found2 = true;
            EXPECT_EQ(two.size(), one.size() * 2) << qPrintable(name);
            break;
        }
    }
    EXPECT_TRUE(found1 && found2) << qPrintable(name);
    ui::ImagePtr image = MGNImage::resource(name);
    ASSERT_TRUE(image) << qPrintable(name);
    EXPECT_GT(image->size().width, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Art, ShippedImage,
    testing::Values("toolbarButton", "toolbarButtonPressed", "toolbarButtonDark", "toolbarButtonDarkPressed",
                    "toolbarButtonSepia", "toolbarButtonSepiaPressed", "toolbarButtonDone",
                    "toolbarButtonDonePressed", "toolbarButtonDarkDone", "toolbarButtonDarkDonePressed",
                    "toolbarBack", "toolbarBackPressed", "toolbarBackDark", "toolbarBackDarkPressed",
                    "button_selected", "button_selected_dark", "button_selected_flat", "button_selected_flat_dark",
                    "button_selected_flat_sepia", "button_selected_tray_sepia", "drop", "flat_shadow",
                    "flat_shadow_sepia", "MGNPopoverViewBackgroundArrowUpRight",
                    "MGNPopoverViewBackgroundArrowUpRight_Night", "MGNPopoverViewBackgroundArrowUpRight_Sepia",
                    "MGNPopoverViewBackgroundArrowUpMiddle", "MGNPopoverViewBackgroundArrowUpMiddle_Night",
                    "MGNPopoverViewBackgroundArrowUpMiddle_Sepia", "MGNPopoverViewBackgroundArrowUpMiddleCaret",
                    "MGNPopoverViewBackgroundArrowUpMiddleCaret_Night",
                    "MGNPopoverViewBackgroundArrowUpMiddleCaret_Sepia", "MGNPopoverViewBackgroundArrowUpLeft",
                    "MGNPopoverViewBackgroundArrowUpLeft_Night", "MGNPopoverViewBackgroundArrowUpLeft_Sepia",
                    "table_section_separator", "table_section_separator_night", "switch-selector",
                    "switch-selector-dark", "ui-switch-cover", "ui-switch-cover-dark", "transientErrorIcon",
                    "transientPopupButton", "transientPopupButtonPressed", "rotateUnlock", "rotateLocked",
                    "list-caret", "toolbar_sync", "load_bar", "Default", "Default-568h", "Default-Portrait",
                    "Default-Landscape"));
