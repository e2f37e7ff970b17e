// The scroll-view screen: toolbar configurations with inheritance (cycles, missing and broken files), toolbars
// shown and hidden as a logical state, the keyboard, native toolbar items, and the pull-to-refresh header
// pulled with synthesised touches.
#include "ScreenFixtures.h"
#include "ScreensReference.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "screens/STWScrollViewController.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using screens_test::LogRecorder;
using screens_test::WindowFixture;

// A scroll screen whose configuration files come from memory when `files` is used.
class TestScrollScreen : public STWScrollViewController {
public:
    // Configuration name to raw JSON bytes; a name without an entry acts as a missing file.
    std::map<QString, QByteArray> files;
    // While false, lookups go to the base class and so to the real configurations.
    bool useFiles = false;

    // Stands between the resolver and its files, so tests can supply broken or cyclic
    // configurations and see how often each one is asked for.
    QByteArray toolbarDataNamed(const QString& name) override
    {
        if (!useFiles)
            return STWScrollViewController::toolbarDataNamed(name);
        // Counted before the search, so a lookup of a missing name counts too.
        ++reads[name];
        auto it = files.find(name);
        return it == files.end() ? QByteArray() : it->second;
    }
    // Builds a container that fills the view with a scroll view that fills the container. The
    // flexible sizes let the scroll view follow when toolbars or the keyboard resize the
    // container, whose frame the layout tests read.
    void loadScrollView() override
    {
        auto container = std::make_shared<ui::View>(view()->bounds());
        container->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        auto scroll = std::make_shared<ui::ScrollView>(container->bounds());
        scroll->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        container->addSubview(scroll);
        view()->addSubview(container);
        // The base class works on these two views, so both have to be handed over here.
        setScrollViewContainer(container);
        setScrollView(scroll);
    }
    // Returning true accepts the refresh, which lets the header go on to its refreshing state; the
    // count shows how often a release got this far.
    bool pullToRefreshDidBeginRefreshing(PullToRefreshView&) override
    {
        ++refreshesBegun;
        return true;
    }
    std::map<QString, int> reads;
    int refreshesBegun = 0;
};

// Makes a screen that reads only the given files. They are in place before the first lookup, which
// matters because a configuration once read is not read again.
std::shared_ptr<TestScrollScreen> screenWithFiles(std::map<QString, QByteArray> files)
{
    auto screen = MGNViewController::make<TestScrollScreen>();
    screen->useFiles = true;
    screen->files = std::move(files);
    return screen;
}

// A QVariantMap keeps its keys sorted, so expected lists are written in alphabetical order
// whatever the order of inheritance.
QStringList keys(const QVariantMap& m)
{
    return m.keys();
}

TEST(ToolbarConfiguration, OwnDescriptionsWinOverInheritedOnesAndEachFileIsReadOnce)
{
    auto screen = screenWithFiles({
        {"child", R"({"inherits": "parent", "toolbars": {"A": {"title": "child A"}}})"},
        {"parent", R"({"toolbars": {"A": {"title": "parent A"}, "B": {"title": "parent B"}}})"},
    });
    // A is in both files and the child's description wins; B is only in the parent and is passed
    // down.
    QVariantMap resolved = screen->toolbarsConfigNamed("child");
    EXPECT_EQ(keys(resolved), (QStringList{"A", "B"}));
    EXPECT_EQ(resolved["A"].toMap()["title"], "child A");
    EXPECT_EQ(resolved["B"].toMap()["title"], "parent B");
    resolved = screen->toolbarsConfigNamed("child");
    // The parent was already read while resolving the child, so asking for it by name must not
    // read it a second time.
    screen->toolbarsConfigNamed("parent");
    EXPECT_EQ(screen->reads["child"], 1);
    EXPECT_EQ(screen->reads["parent"], 1);
}

// One ring of inheriting files. Resolving always starts at "a", so each case needs a file of that
// name.
struct CycleCase {
    // Becomes the last part of the test's name, where googletest accepts only letters, digits and
    // underscores.
    const char* name;
    std::map<QString, QByteArray> files;
    QStringList expectedKeys; // of "a"
};

class ToolbarInheritanceCycle : public testing::TestWithParam<CycleCase> {};

TEST_P(ToolbarInheritanceCycle, EndsAtTheRepeatWithALogLine)
{
    // Has to exist before the configuration is resolved, or the line would be logged with nobody
    // recording.
    LogRecorder log;
    auto screen = screenWithFiles(GetParam().files);
    const QVariantMap resolved = screen->toolbarsConfigNamed("a");
    // A cycle costs nothing but the repeat: toolbars of the files met before it are all kept.
    EXPECT_EQ(keys(resolved), GetParam().expectedKeys);
    EXPECT_TRUE(log.contains("inherits itself")) << log.lines().join('\n').toStdString();
    // Each file was read once: the repeat did not read again.
    for (const auto& [name, count] : screen->reads)
        EXPECT_EQ(count, 1) << name.toStdString();
}

// In "three" the path is a, b, c and then a again. It ends there with A, B and C gathered and one
// read for each file. "itself" is the shortest ring, where the first inherited name is already the
// repeat.
INSTANTIATE_TEST_SUITE_P(
    Cycles, ToolbarInheritanceCycle,
    testing::Values(CycleCase{"itself", {{"a", R"({"inherits": "a", "toolbars": {"A": {}}})"}}, {"A"}},
                    CycleCase{"pair",
                              {{"a", R"({"inherits": "b", "toolbars": {"A": {}}})"},
                               {"b", R"({"inherits": "a", "toolbars": {"B": {}}})"}},
                              {"A", "B"}},
                    CycleCase{"three",
                              {{"a", R"({"inherits": "b", "toolbars": {"A": {}}})"},
                               {"b", R"({"inherits": "c", "toolbars": {"B": {}}})"},
                               {"c", R"({"inherits": "a", "toolbars": {"C": {}}})"}},
                              {"A", "B", "C"}}),
    [](const testing::TestParamInfo<CycleCase>& info) { return std::string(info.param.name); });

// A configuration that cannot be fully read, with the toolbars that must still come out and the
// text that must be logged.
struct BrokenCase {
    const char* name;
    std::map<QString, QByteArray> files;
    QStringList expectedKeys;
    // Only a part of the log line, so the wording around it is left open.
    const char* logged;
};

class BrokenToolbarConfiguration : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenToolbarConfiguration, GivesWhatCanBeResolvedAndALogLine)
{
    LogRecorder log;
    auto screen = screenWithFiles(GetParam().files);
    // Trouble in "a" itself gives an empty map; trouble in a file it inherits leaves the toolbars
    // of "a" standing.
    EXPECT_EQ(keys(screen->toolbarsConfigNamed("a")), GetParam().expectedKeys);
    EXPECT_TRUE(log.contains(GetParam().logged)) << log.lines().join('\n').toStdString();
}

// "array" is valid JSON, yet it gets the same message as unreadable text because the top level has
// to be an object. In the two inheriting cases the log names the inherited file, not "a".
INSTANTIATE_TEST_SUITE_P(
    Files, BrokenToolbarConfiguration,
    testing::Values(BrokenCase{"missing", {}, {}, "No toolbar configuration named a"},
                    BrokenCase{"inheritsMissing", {{"a", R"({"inherits": "gone", "toolbars": {"A": {}}})"}}, {"A"},
                               "No toolbar configuration named gone"},
                    BrokenCase{"notJson", {{"a", "{toolbars: "}}, {}, "is not a JSON object"},
                    BrokenCase{"array", {{"a", "[1, 2]"}}, {}, "is not a JSON object"},
                    BrokenCase{"inheritsBroken",
                               {{"a", R"({"inherits": "b", "toolbars": {"A": {}}})"}, {"b", "nonsense"}},
                               {"A"},
                               "Toolbar configuration b is not a JSON object"}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

TEST(ToolbarConfiguration, AScreenWithAMissingDeviceConfigurationStillLoadsWithEmptyToolbars)
{
    LogRecorder log;
    WindowFixture fixture;
    // An empty set of files makes every configuration lookup come back empty.
    auto screen = screenWithFiles({});
    fixture.nav->pushViewController(screen, false);
    // An assertion, since the next line dereferences the toolbar: it must exist even without a
    // configuration.
    ASSERT_TRUE(screen->topToolbar());
    EXPECT_TRUE(screen->topToolbar()->items().empty());
    EXPECT_TRUE(screen->toolbarSettingsByName().isEmpty());
    // The fixture configures a phone unless told otherwise, hence the handset name.
    EXPECT_TRUE(log.contains("No toolbar configuration named toolbars-mobile-handset-iPhone"));
}

class ShippedToolbarConfiguration : public testing::TestWithParam<ui::Device::Kind> {};

TEST_P(ShippedToolbarConfiguration, DeviceFileInheritsTheCommonOne)
{
    // The configuration name depends on the current device, so the device is set before
    // deviceConfigurationName is called.
    ui::Device::configure(GetParam(), 2);
    // useFiles stays false here, so the real configurations are read.
    auto screen = MGNViewController::make<TestScrollScreen>();
    const QVariantMap resolved = screen->toolbarsConfigNamed(STWScrollViewController::deviceConfigurationName());
    for (const char* name : {"list", "listBottom", "settings", "popover", "popoverDark"})
        EXPECT_TRUE(resolved.contains(name)) << name;
    const QVariantMap common = screen->toolbarsConfigNamed("toolbars-mobile-common");
    const bool tablet = GetParam() == ui::Device::Kind::Tablet;
    // The phone file has its own bottom bar (five icons), the tablet its own top bar; the rest is common.
    EXPECT_EQ(resolved["listBottom"] == common["listBottom"], tablet);
    EXPECT_EQ(resolved["list"] == common["list"], !tablet);
    EXPECT_EQ(resolved["settings"], common["settings"]);
}

INSTANTIATE_TEST_SUITE_P(Devices, ShippedToolbarConfiguration,
                         testing::Values(ui::Device::Kind::Phone, ui::Device::Kind::Tablet),
                         [](const testing::TestParamInfo<ui::Device::Kind>& info) {
                             return std::string(info.param == ui::Device::Kind::Tablet ? "tablet" : "phone");
                         });

// A loaded scroll screen on show in the window.
class ScrollScreenOnShow : public testing::Test {
protected:
    // Pushing the screen loads its view. The layout pass comes before the height is read, so the
    // tests measure against the settled size.
    void SetUp() override
    {
        screen = MGNViewController::make<TestScrollScreen>();
        fixture.nav->pushViewController(screen, false);
        ui::View::runLayoutPass();
        // The view's full height before any test changes it; expected frames are worked out from
        // this, not from the current bounds, which the keyboard alters.
        height = screen->view()->bounds().height();
    }
    // The area the toolbars and the keyboard leave for the content, in the coordinates of the
    // screen's view.
    ui::Rect containerFrame() const { return screen->scrollViewContainer()->frame(); }

    // Built before SetUp runs and, being declared first, destroyed after the screen handle below
    // it.
    WindowFixture fixture;
    std::shared_ptr<TestScrollScreen> screen;
    double height = 0;
};

TEST_F(ScrollScreenOnShow, TopToolbarShownTwiceLeavesTheLayoutAsItWas)
{
    // Loaded: the top toolbar shows, the content starts below it.
    EXPECT_FALSE(screen->isTopToolbarHidden());
    EXPECT_FALSE(screen->topToolbar()->isHidden());
    EXPECT_EQ(containerFrame(), ui::Rect(0, 44, screen->view()->bounds().width(), height - 44));
    // The bar already shows, so neither call may move the content down by another 44, with or
    // without animation.
    screen->setTopToolbarHidden(false, false);
    screen->setTopToolbarHidden(false, true);
    test::waitUntil([] { return ui::Animations::runningCount() == 0; });
    EXPECT_EQ(containerFrame(), ui::Rect(0, 44, screen->view()->bounds().width(), height - 44));
    EXPECT_EQ(screen->topToolbar()->frame().origin.y, 0);

    screen->setTopToolbarHidden(true, true);
    // The repeat without animation follows straight on the animated hide and must not lift the bar
    // a second time: it ends at -44, not -88.
    screen->setTopToolbarHidden(true, false);
    // Being hidden as a state is separate from the bar view's own hidden flag, which is what this
    // waits for.
    test::waitUntil([this] { return screen->topToolbar()->isHidden(); });
    EXPECT_EQ(containerFrame(), ui::Rect(0, 0, screen->view()->bounds().width(), height));
    EXPECT_EQ(screen->topToolbar()->frame().origin.y, -44);
    EXPECT_TRUE(screen->isTopToolbarHidden());
}

// The colour band turned on while the top toolbar shows: the content starts below the taller bar; turned off,
// right below the bar again (no gap). A hidden bar with its band stays wholly above the view.
TEST_F(ScrollScreenOnShow, TheColourBandMovesTheContentBelowTheTopToolbar)
{
    const double width = screen->view()->bounds().width();
    auto bar = screen->topToolbar();
    bar->updateWithDictionary({{"style", 0}, {"title", "My List"}});
    // A coloured block at the very top of the content, so the reference image shows where the
    // content starts in relation to the bar.
    auto content = std::make_shared<ui::View>(ui::Rect(0, 0, width, 60));
    content->setBackgroundColor(ui::Color(0.2, 0.4, 0.8));
    screen->scrollView()->addSubview(content);

    bar->updateWithDictionary({{"rainbowBar", "always"}});
    ui::View::runLayoutPass();
    // The band adds 4 points to the bar's 44, and the content's start moves from 44 to 48 with it.
    EXPECT_EQ(bar->frame(), ui::Rect(0, 0, width, 48));
    EXPECT_EQ(containerFrame(), ui::Rect(0, 48, width, height - 48));
    screens_test::compareScreen(QStringLiteral("toolbar-colour-band"), ui::Screen::main().snapshot());

    bar->setHasRainbowBar(false);
    // Checked without another layout pass: changing the band has to move the container by itself.
    EXPECT_EQ(containerFrame(), ui::Rect(0, 44, width, height - 44));

    screen->setTopToolbarHidden(true, false);
    bar->setHasRainbowBar(true);
    // The hidden bar grows from 44 to 48 points, so its top has to go from -44 to -48. Left at
    // -44, the lowest 4 points would show over the content.
    EXPECT_DOUBLE_EQ(bar->frame().maxY(), 0);
    EXPECT_EQ(containerFrame(), ui::Rect(0, 0, width, height));
    screen->setTopToolbarHidden(false, false);
    // Showing the bar uses its present height, including the band added while it was hidden.
    EXPECT_EQ(containerFrame(), ui::Rect(0, 48, width, height - 48));
}

// The bottom toolbar starts hidden, unlike the top one, and makes room through the scroll view's
// insets, so content can be scrolled clear of it.
TEST_F(ScrollScreenOnShow, BottomToolbarGivesInsetsOf44ShownAnd0Hidden)
{
    EXPECT_TRUE(screen->isBottomToolbarHidden());
    EXPECT_EQ(screen->scrollView()->contentInset().bottom, 0);
    int completions = 0;
    // The second call changes nothing in the layout, so the inset stays 44 rather than 88, but its
    // completion must still run: callers may wait for it.
    for (int i = 0; i < 2; ++i)
        screen->setBottomToolbarHidden(false, false, [&] { ++completions; });
    EXPECT_EQ(screen->scrollView()->contentInset().bottom, 44);
    EXPECT_EQ(screen->scrollView()->scrollIndicatorInsets().bottom, 44);
    EXPECT_EQ(screen->bottomToolbar()->frame().origin.y, height - 44);
    EXPECT_FALSE(screen->bottomToolbar()->isHidden());
    EXPECT_EQ(completions, 2);
    for (int i = 0; i < 2; ++i)
        screen->setBottomToolbarHidden(true, false);
    EXPECT_EQ(screen->scrollView()->contentInset().bottom, 0);
    // Hidden, the bar sits just below the view's lower edge, one bar height under its shown place
    // at height - 44.
    EXPECT_EQ(screen->bottomToolbar()->frame().origin.y, height);
    EXPECT_TRUE(screen->bottomToolbar()->isHidden());
}

TEST_F(ScrollScreenOnShow, LogicalStateIsSetAtOnceAndAnInterruptedSlideRunsNoCompletion)
{
    // The slides need real time here, or the first would be over before the second call could
    // interrupt it. The next fixture turns immediate completion on again.
    ui::Animations::setCompletesImmediately(false);
    bool hiddenCompletion = false, shownCompletion = false;
    screen->setTopToolbarHidden(true, true, [&] { hiddenCompletion = true; });
    // Read while the slide is still running: the state follows the request, not the animation.
    EXPECT_TRUE(screen->isTopToolbarHidden());
    // Shown again while the hide still runs: the hide is interrupted.
    screen->setTopToolbarHidden(false, true, [&] { shownCompletion = true; });
    EXPECT_FALSE(screen->isTopToolbarHidden());
    ASSERT_TRUE(test::waitUntil([&] { return shownCompletion; }, 10000));
    // Checked only after the second slide has ended, so a late completion of the first would have
    // been noticed by then. Had it run, it could have hidden the bar that was just asked for.
    EXPECT_FALSE(hiddenCompletion);
    EXPECT_FALSE(screen->topToolbar()->isHidden());
    EXPECT_EQ(containerFrame(), ui::Rect(0, 44, screen->view()->bounds().width(), height - 44));
}

TEST_F(ScrollScreenOnShow, KeyboardResizesTheContainerAndGivesItBack)
{
    ASSERT_TRUE(screen->viewIsVisible());
    ui::Keyboard::shared().show();
    test::waitUntil([] { return ui::Animations::runningCount() == 0; });
    const ui::Rect keyboard = ui::Keyboard::shared().shownFrame();
    const ui::Point viewTop = screen->view()->convertPointToView(ui::Point(0, 0), nullptr);
    // The view's top is converted to window coordinates and the window's origin added, to compare
    // it with the keyboard's frame. With a keyboard top at 300 and a view top at 20, for example,
    // 280 points stay uncovered and the container gets 236.
    const double uncovered = keyboard.minY() - (viewTop.y + fixture.window->frame().origin.y);
    EXPECT_NEAR(screen->view()->frame().height(), uncovered, 0.5);
    // The top toolbar still shows and takes its 44 points from what the keyboard leaves.
    EXPECT_NEAR(containerFrame().height(), uncovered - 44, 0.5);
    ui::Keyboard::shared().hide();
    test::waitUntil([] { return ui::Animations::runningCount() == 0; });
    // Hiding the keyboard must bring back the height measured in SetUp, not merely add some space.
    EXPECT_NEAR(screen->view()->frame().height(), height, 0.5);
    EXPECT_NEAR(containerFrame().height(), height - 44, 0.5);
}

TEST_F(ScrollScreenOnShow, NativeItemsRunTheScreensOperationOfTheirSelector)
{
    QVariantList archived;
    // Operations are registered under "action_" followed by the item's selector, so "archive" in
    // an item leads to action_archive.
    screen->setAction("action_archive", [&](const QVariant& settings) { archived << settings; });
    // Only the first item may run the operation. The second has the same selector but a web
    // delegate; the third is native but names a selector that has no operation registered.
    screen->topToolbar()->setJSONItems({
        QVariantMap{{"type", "title"}, {"title", "Archive"}, {"name", "archive"}, {"delegate", "native"}, {"selector", "archive"}},
        QVariantMap{{"type", "title"}, {"title", "Web"}, {"name", "web"}, {"delegate", "web"}, {"selector", "archive"}},
        QVariantMap{{"type", "title"}, {"title", "Gone"}, {"name", "gone"}, {"delegate", "native"}, {"selector", "missing"}},
    });
    // All three buttons are pressed, so the single entry checked below also shows that the other
    // two did nothing here and that an unknown selector is harmless.
    for (const char* name : {"archive", "web", "gone"})
        screen->topToolbar()->buttonByName(name)->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    // An assertion, because the next line indexes the list.
    ASSERT_EQ(archived.size(), 1);
    // The operation receives the pressed item's own settings, which is how one operation can tell
    // items apart.
    EXPECT_EQ(archived[0].toMap()["name"], "archive");
}

// Presses the scroll view, drags down a point at a time until the content offset is at or past `target`,
// holds still and lets go; returns the offset at the release.
double pullTo(ui::ScrollView& scroll, double target, double t)
{
    // Adding the offset keeps the press 200 points below the visible top, as the scroll view's
    // coordinates move with its content.
    const ui::Point start = scroll.convertPointToView(ui::Point(160, 200 + scroll.contentOffset().y), nullptr);
    const int id = ui::Screen::main().touchDown(start, t);
    double dy = 0;
    while (scroll.contentOffset().y > target && dy < 400) {
        dy += 1;
        t += 0.02;
        ui::Screen::main().touchMove(id, ui::Point(start.x, start.y + dy), t);
    }
    // Taken before the touch ends, since the release may start a refresh and change the insets.
    const double released = scroll.contentOffset().y;
    // Resting at the same point for 0.3 s takes the speed out of the drag before the release.
    ui::Screen::main().touchMove(id, ui::Point(start.x, start.y + dy), t + 0.3);
    ui::Screen::main().touchUp(id, ui::Point(start.x, start.y + dy), t + 0.35);
    return released;
}

TEST_F(ScrollScreenOnShow, PullingPastTheHeaderAndReleasingStartsTheScreensRefresh)
{
    auto header = screen->addPullToRefreshView();
    ASSERT_TRUE(header);
    // A second call returns the header already there instead of stacking another one.
    EXPECT_EQ(screen->addPullToRefreshView(), header);
    EXPECT_EQ(header->superview().get(), screen->scrollView().get());
    // The header lies directly above the content's start, so it comes into view only when the
    // content is pulled down past its top.
    EXPECT_EQ(header->frame(), ui::Rect(0, -60, screen->view()->bounds().width(), 60));
    EXPECT_EQ(header->textLabel()->text(), "Pull down to Refresh");
    auto scroll = screen->scrollView();
    scroll->setContentSize(ui::Size(scroll->bounds().width(), 2000));

    // Not quite the header's height: nothing starts.
    const double shortRelease = pullTo(*scroll, -50, 1000);
    // The pull stops at the first offset at or past -50, and this shows that the last step did not
    // carry it into the range that starts a refresh.
    EXPECT_GT(shortRelease, -61);
    EXPECT_EQ(screen->refreshesBegun, 0);
    EXPECT_FALSE(header->isRefreshing());
    // The content has to spring back to 0 first, or the second pull would begin partway down.
    ASSERT_TRUE(test::waitUntil([&] { return !scroll->isDecelerating() && scroll->contentOffset().y == 0; }, 5000));

    const double release = pullTo(*scroll, -61, 2000);
    EXPECT_LE(release, -61);
    EXPECT_EQ(screen->refreshesBegun, 1);
    EXPECT_TRUE(header->isRefreshing());
    EXPECT_EQ(header->textLabel()->text(), "Refreshing...");
    // The inset equals the header's height and keeps it in view while refreshing.
    EXPECT_EQ(scroll->contentInset().top, 60);
}

TEST(PullToRefreshHeader, IsNeverMadeOnATablet)
{
    // The fixture's default is a phone, where a header would be made.
    WindowFixture fixture(ui::Device::Kind::Tablet);
    auto screen = MGNViewController::make<TestScrollScreen>();
    fixture.nav->pushViewController(screen, false);
    EXPECT_FALSE(screen->addPullToRefreshView());
    // Nothing is kept either: the accessor stays null after the refused request, so callers have
    // to allow for a screen without a header.
    EXPECT_FALSE(screen->pullToRefreshView());
}

} // namespace
