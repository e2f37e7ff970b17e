// Reference images: popovers on a tablet in the light, dark and sepia themes (below a toolbar item, and
// flipped above a bottom-bar item at the right edge, in one sheet); the option drop-down and the action sheet
// on a phone and a tablet in the light and dark themes. With STW_UPDATE_UI_REFERENCES=1 the references are
// written instead (look at them before keeping them).
#include "ScreensReference.h"
#include "PopoverFixtures.h"

#include "screens/STWActionSheetViewController.h"
#include "screens/ViewAdditions.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

using screens_test::compareScreen;

using popover_test::SceneTest;
using popover_test::Theme;

// Sepia shares the dark grey of the light theme; its panel background is what sets it apart.
ui::Color textColour(Theme theme)
{
    return theme == Theme::Dark ? MGNColor::gray(187) : MGNColor::gray(51);
}

// A small panel in the theme's colours, as the reader's panels look.
ui::ViewPtr panel(Theme theme, const QString& title, const QString& text)
{
    // The labels are 258 wide with 16 points on either side, which adds up to the panel's 290.
    auto v = std::make_shared<ui::View>(ui::Rect(0, 0, 290, 120));
    v->setBackgroundColor(theme == Theme::Dark    ? MGNColor::r(41, 40, 39)
                          : theme == Theme::Sepia ? MGNColor::r(251, 240, 217)
                                                  : ui::Color::whiteColor());
    mgn::addLabel(*v, title, ui::Rect(16, 14, 258, 24), textColour(theme), 17, true);
    auto body = mgn::addLabel(*v, text, ui::Rect(16, 44, 258, 60), textColour(theme), 14, false);
    body->setNumberOfLines(3);
    return v;
}

class PopoverSheet : public SceneTest, public ::testing::WithParamInterface<Theme> {};

TEST_P(PopoverSheet, MatchesTheStoredImage)
{
    const Theme theme = GetParam();
    open(true, theme);
    // Lies along the bottom of the portrait tablet, from y = 980 to 1024, and gives the second
    // popover a bar to stand above.
    auto bottom = MGNToolbar::create(ui::Rect(0, 1024 - 44, 768, 44));
    bottom->setIsOnTop(false);
    bottom->setJSONItems({QVariantMap{{"type", "spacer"}},
                          QVariantMap{{"type", "image"}, {"image", "toolbar_share"}, {"name", "share"}}});
    bottom->setStyle(styleCodeForTextStyle(true));
    host->addSubview(bottom);
    ui::View::runLayoutPass();

    auto below = MGNBasicViewPopover::create(panel(theme, QStringLiteral("Below the item"),
                                                   QStringLiteral("Placed under the toolbar button it belongs to, "
                                                                  "its arrow pointing up at it.")));
    // Without this the sepia case would show the light background images, since a popover uses the
    // sepia ones just when it is allowed to.
    below->setCanShowSepiaMode(true);
    below->showFromBarButtonItem(*item("sort"), host);
    ASSERT_TRUE(settle());
    // Presenting a second popover closes the first, so the two cannot be caught in one snapshot.
    // This one is kept and joined to the later one below.
    const QImage top = ui::Screen::main().snapshot();
    below->hide();
    ASSERT_TRUE(settle());

    auto above = MGNBasicViewPopover::create(panel(theme, QStringLiteral("Above, at the edge"),
                                                   QStringLiteral("No room below: flipped above the button, its "
                                                                  "text upright and its arrow pointing down.")));
    above->setCanShowSepiaMode(true);
    // The centre, x = 745, is too close to the right edge at 768 for the popover to keep its
    // margin with the arrow in its usual place. That forces the clamped placement with a moved
    // arrow.
    above->presentPopoverFromRect(ui::Rect(735, 985, 20, 30), host);
    ASSERT_TRUE(settle());
    // Guards the picture's purpose: if the arrow had not moved, the image would no longer cover
    // the clamped case.
    ASSERT_TRUE(above->movedArrowX());
    QImage sheet = ui::Screen::main().snapshot();
    {
        // The inner block ends the painter before the sheet is compared. The first popover lies
        // wholly in the upper half and the second in the lower half, so pasting the upper half of
        // the first snapshot cuts neither.
        QPainter p(&sheet);
        p.drawImage(QPoint(0, 0), top.copy(0, 0, top.width(), top.height() / 2));
    }
    compareScreen(QStringLiteral("popover-tablet-%1").arg(QLatin1String(tables::themeName(theme))), sheet);
}

INSTANTIATE_TEST_SUITE_P(Themes, PopoverSheet, ::testing::Values(Theme::Light, Theme::Dark, Theme::Sepia),
                         [](const auto& info) { return std::string(tables::themeName(info.param)); });

struct DeviceTheme {
    bool tablet;
    Theme theme;
};

// Joined with underscores because a test name may not contain the dashes that imageName() uses.
std::string caseName(const ::testing::TestParamInfo<DeviceTheme>& info)
{
    return std::string(info.param.tablet ? "tablet_" : "phone_") + tables::themeName(info.param.theme);
}

const auto kDeviceThemes = ::testing::Values(DeviceTheme{false, Theme::Light}, DeviceTheme{false, Theme::Dark},
                                             DeviceTheme{true, Theme::Light}, DeviceTheme{true, Theme::Dark});

// The theme's name comes last, so the drop-down on a dark tablet is stored as "dropdown-tablet-"
// followed by that name.
QString imageName(const char* what, const DeviceTheme& c)
{
    return QStringLiteral("%1-%2-%3").arg(QLatin1String(what), c.tablet ? QStringLiteral("tablet") : QStringLiteral("phone"),
                                          QLatin1String(tables::themeName(c.theme)));
}

class DropDownLook : public SceneTest, public ::testing::WithParamInterface<DeviceTheme> {};

TEST_P(DropDownLook, MatchesTheStoredImage)
{
    open(GetParam().tablet, GetParam().theme);
    ui::Screen::main().tap(centreOf(*item("sort")->button()));
    ASSERT_TRUE(settle());
    // Without this check a drop-down that failed to open would be compared, or written as a new
    // reference, as a picture of the bare screen.
    ASSERT_TRUE(MGNOptionSelectorView::openSelector());
    compareScreen(imageName("dropdown", GetParam()), ui::Screen::main().snapshot());
}

INSTANTIATE_TEST_SUITE_P(Looks, DropDownLook, kDeviceThemes, caseName);

// A share sheet's content: a title and three rows.
class ShareSheet : public STWActionSheetViewController {
public:
    explicit ShareSheet(Theme theme) : m_theme(theme) {}
    void loadContentView() override
    {
        auto content = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 200));
        // Clear and not opaque, so that the sheet's own background shows behind the labels.
        content->setBackgroundColor(ui::Color::clear());
        content->setOpaque(false);
        auto title = mgn::addLabel(*content, QStringLiteral("Share this article"), ui::Rect(0, 14, 320, 22),
                                   MGNColor::gray(m_theme == Theme::Dark ? 170 : 102), 15, true);
        title->setTextAlignment(ui::TextAlignment::Center);
        const QStringList rows{QStringLiteral("Send by mail"), QStringLiteral("Copy link"), QStringLiteral("Cancel")};
        for (int i = 0; i < rows.size(); ++i) {
            // The rows start at 50, 98 and 146, and the last one ends at 194, within the content's
            // height of 200. A 24-point label placed 12 points down is centred in its 48-point
            // row.
            const double y = 50 + i * 48;
            mgn::strokeViewWithColor(MGNColor::gray(m_theme == Theme::Dark ? 90 : 200), y, ui::EdgeInsets(0, 16, 0, 16),
                                     *content);
            // The last row, Cancel, gets the same flag as the panel's body text, while the other
            // rows get the flag of the titles.
            auto row = mgn::addLabel(*content, rows[i], ui::Rect(0, y + 12, 320, 24), textColour(m_theme), 17, i != 2);
            row->setTextAlignment(ui::TextAlignment::Center);
        }
        setContentView(content);
    }

private:
    Theme m_theme;
};

class ActionSheetLook : public SceneTest, public ::testing::WithParamInterface<DeviceTheme> {};

TEST_P(ActionSheetLook, MatchesTheStoredImage)
{
    open(GetParam().tablet, GetParam().theme);
    auto sheet = MGNViewController::make<ShareSheet>(GetParam().theme);
    const auto share = item("view")->button();
    // The button's bounds are converted to the host's coordinates because the host is the view of
    // the screen the sheet is shown from.
    sheet->showFromRect(share->convertRectToView(share->bounds(), host.get()), screen, true);
    ASSERT_TRUE(settle());
    compareScreen(imageName("actionsheet", GetParam()), ui::Screen::main().snapshot());
}

INSTANTIATE_TEST_SUITE_P(Looks, ActionSheetLook, kDeviceThemes, caseName);

} // namespace
