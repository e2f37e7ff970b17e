// The toolbar gallery sheets (every style, item type and state; light, dark and sepia; phone and tablet) match
// the stored reference images within a small tolerance. With STW_UPDATE_UI_REFERENCES=1 the test writes the
// references instead (look at them before keeping them).
#include "ScreensReference.h"
#include "support/screens/ToolbarGallery.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

using screens_test::compareScreen;

struct SheetCase {
    gallery::Theme theme;
    bool tablet;
};

class ToolbarGallery : public testing::TestWithParam<SheetCase> {};

TEST_P(ToolbarGallery, MatchesTheStoredSheet)
{
    const SheetCase c = GetParam();
    compareScreen(QStringLiteral("toolbars-%1-%2").arg(QLatin1String(gallery::themeName(c.theme)),
                                                       c.tablet ? QStringLiteral("tablet") : QStringLiteral("phone")),
                  gallery::renderSheet(c.theme, c.tablet));
}

class TextGallery : public testing::TestWithParam<gallery::Theme> {};

TEST_P(TextGallery, MatchesTheStoredSheet)
{
    compareScreen(QStringLiteral("text-%1").arg(QLatin1String(gallery::themeName(GetParam()))),
                  gallery::renderTextSheet(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Sheets, TextGallery, testing::Values(gallery::Theme::Light, gallery::Theme::Dark),
                         [](const testing::TestParamInfo<gallery::Theme>& info) {
                             return std::string(gallery::themeName(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(
    Sheets, ToolbarGallery,
    testing::Values(SheetCase{gallery::Theme::Light, false}, SheetCase{gallery::Theme::Light, true},
                    SheetCase{gallery::Theme::Dark, false}, SheetCase{gallery::Theme::Dark, true},
                    SheetCase{gallery::Theme::Sepia, false}, SheetCase{gallery::Theme::Sepia, true}),
    [](const testing::TestParamInfo<SheetCase>& info) {
        return std::string(gallery::themeName(info.param.theme)) + (info.param.tablet ? "_tablet" : "_phone");
    });

} // namespace
