// Reference images of the table screens: a plain table and a grouped variable-height table of label cells, each
// pushed from the screens demo's scroll screen through its navigation controller in the application window, on
// phone and tablet in the light, dark and sepia themes, and the pull-to-refresh header armed and refreshing in
// the light and dark themes. With STW_UPDATE_UI_REFERENCES=1 the references are written instead (look at them
// before keeping them).
#include "ScreensReference.h"
#include "support/screens/ScreensDemo.h"
#include "support/screens/TableScreenTest.h"

#include <gtest/gtest.h>

namespace {

using screens_test::compareScreen;

struct TableCase {
    bool grouped;
    bool tablet;
    tables::Theme theme;
};

void PrintTo(const TableCase& c, std::ostream* os)
{
    *os << (c.grouped ? "grouped " : "plain ") << (c.tablet ? "tablet " : "phone ") << tables::themeName(c.theme);
}

class TableReference : public tables::ScreenTest, public ::testing::WithParamInterface<TableCase> {};

} // namespace

TEST_P(TableReference, MatchesTheStoredScreen)
{
    const TableCase c = GetParam();
    compareScreen(QStringLiteral("table-%1-%2-%3")
                      .arg(c.grouped ? "grouped" : "plain", c.tablet ? "tablet" : "phone", tables::themeName(c.theme)),
                  demo::renderTableScreen(c.theme, c.tablet, c.grouped));
}

INSTANTIATE_TEST_SUITE_P(Screens, TableReference, ::testing::ValuesIn([] {
                             std::vector<TableCase> cases;
                             for (bool grouped : {false, true})
                                 for (bool tablet : {false, true})
                                     for (auto theme : {tables::Theme::Light, tables::Theme::Dark, tables::Theme::Sepia})
                                         cases.push_back({grouped, tablet, theme});
                             return cases;
                         }()),
                         [](const ::testing::TestParamInfo<TableCase>& info) {
                             return std::string(info.param.grouped ? "grouped_" : "plain_") +
                                    (info.param.tablet ? "tablet_" : "phone_") + tables::themeName(info.param.theme);
                         });

struct PullCase {
    bool refreshing;
    tables::Theme theme;
};

void PrintTo(const PullCase& c, std::ostream* os)
{
    *os << (c.refreshing ? "refreshing " : "armed ") << tables::themeName(c.theme);
}

class PullReference : public tables::ScreenTest, public ::testing::WithParamInterface<PullCase> {};

TEST_P(PullReference, MatchesTheStoredHeader)
{
    const PullCase c = GetParam();
    tables::useDevice(false, c.theme);
    ui::Animations::setCompletesImmediately(true);
    auto screen = MGNViewController::make<tables::RefreshTable>();
    window = tables::show(screen);
    auto table = screen->tableView();
    table->setShowsVerticalScrollIndicator(false);
    if (c.refreshing) {
        screen->header->setIsRefreshing(true);
        table->setContentOffset(ui::Point(0, -60));
        ASSERT_EQ(screen->header->state(), 2);
        // The spin's angle depends on the clock; the picture is of the icon at rest.
        screen->header->iconView()->layer().removeAnimation(PullToRefreshView::kRotationKey);
    } else {
        table->setContentOffset(ui::Point(0, -72));
        ASSERT_EQ(screen->header->state(), 1);
    }
    compareScreen(QStringLiteral("pull-%1-%2").arg(c.refreshing ? "refreshing" : "armed", tables::themeName(c.theme)),
                  tables::snapshot());
}

INSTANTIATE_TEST_SUITE_P(Screens, PullReference,
                         ::testing::Values(PullCase{false, tables::Theme::Light}, PullCase{true, tables::Theme::Light},
                                           PullCase{false, tables::Theme::Dark}, PullCase{true, tables::Theme::Dark}),
                         [](const ::testing::TestParamInfo<PullCase>& info) {
                             return std::string(info.param.refreshing ? "refreshing_" : "armed_") +
                                    tables::themeName(info.param.theme);
                         });
