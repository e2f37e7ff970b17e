// The switch, the two-button row and the empty-list footer: the switch answers synthesised taps and drags (one
// value-changed per change, the thumb's slide, the pressed look, the drag kept between the two resting
// places) and takes the theme's images; the two-button row splits its width as laid down and lets touches
// reach only its buttons; the footer places its texts. Reference images: a settings list with switch rows, a
// two-button row and an empty list's footer, on phone and tablet in the light and dark themes.
#include "data/extras/ThemeHelpers.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "screens/ColorAdditions.h"
#include "screens/ImageAdditions.h"
#include "screens/STWEmptyCollectionFooterView.h"
#include "screens/STWSwitch.h"
#include "screens/STWTwoButtonTableViewCell.h"
#include "support/ReferenceImage.h"
#include "support/Wait.h"
#include "support/screens/TableScreenTest.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

// A window on a phone (scale 2) holding one switch at (100, 100).
class SwitchTest : public tables::ScreenTest {
protected:
    // Device and theme come first because the switch picks its images by theme. The layout pass
    // puts the switch in place before a touch is sent, and the handler counts value-changed events
    // in `changes`.
    void SetUp() override
    {
        tables::useDevice(false, tables::Theme::Light);
        window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
        sw = STWSwitch::create(ui::Rect(100, 100, STWSwitch::kWidth, STWSwitch::kHeight));
        window->addSubview(sw);
        window->makeKeyAndVisible();
        ui::View::runLayoutPass();
        sw->addTarget(this, QStringLiteral("changed"), ui::ControlEventValueChanged,
                      [this](ui::Control&, const ui::Event*) { ++changes; });
    }
    // The middle of the switch in the window: 100 + 70 / 2 = 135 across and 100 + 28 / 2 = 114
    // down.
    ui::Point centre() const { return ui::Point(135, 114); }
    // The transform that has been set, not what an animation shows at the moment. Its x is 0 for
    // on and -44 for off; its y is 0 for the normal look and -29 for the pressed one.
    ui::AffineTransform strip() const { return sw->switchSelector()->transform(); }
    // A drag from the centre through the given horizontal moves; the finger stays down unless `release`.
    int drag(const std::vector<double>& moves, bool release = true)
    {
        // Each move is an offset from this starting point, not from the move before, so {-80, 0}
        // ends where the finger went down. The touch's id is returned so that a caller who left
        // the finger down can move or cancel it.
        const ui::Point start = centre();
        const int id = ui::Screen::main().touchDown(start);
        double last = 0;
        for (double dx : moves) {
            ui::Screen::main().touchMove(id, ui::Point(start.x + dx, start.y));
            last = dx;
        }
        if (release)
            ui::Screen::main().touchUp(id, ui::Point(start.x + last, start.y));
        return id;
    }
    bool settles()
    {
        // False if the slide has not ended within 5 seconds, so callers assert on it before they
        // look at the final position.
        return test::waitUntil([&] { return !sw->switchSelector()->hasAnimations(); }, 5000);
    }

    std::shared_ptr<STWSwitch> sw;
    int changes = 0;
};

TEST_F(SwitchTest, StartsOnAtRestAndATapSlidesTheThumbOffWithOneValueChange)
{
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(sw->frame().size, ui::Size(70, 28));
    EXPECT_TRUE(sw->clipsToBounds());
    EXPECT_EQ(strip(), ui::AffineTransform::translation(0, 0));

    ui::Screen::main().tap(centre());
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(changes, 1);
    // Slides 44 points left: under way now, at rest once the animation ends.
    EXPECT_EQ(strip(), ui::AffineTransform::translation(-44, 0));
    EXPECT_TRUE(sw->switchSelector()->hasAnimations());
    // The set transform is already at its end value while the shown one still lies to the right of
    // -44, which tells a real slide from a jump.
    EXPECT_GT(sw->switchSelector()->presentationTransform().tx, -44);
    ASSERT_TRUE(settles());
    EXPECT_EQ(sw->switchSelector()->presentationTransform(), ui::AffineTransform::translation(-44, 0));

    ui::Screen::main().tap(centre());
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(changes, 2);
    ASSERT_TRUE(settles());
    EXPECT_EQ(sw->switchSelector()->presentationTransform(), ui::AffineTransform::translation(0, 0));
}

TEST_F(SwitchTest, SettingTheCurrentStateSendsNothingButPutsTheThumbAtRest)
{
    ui::Animations::setCompletesImmediately(true);
    sw->setOn(false); // the flag only: the thumb stays where it was, no event
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(strip(), ui::AffineTransform::translation(0, 0));
    // The two-argument form puts the thumb at rest for the given state even when the state is
    // unchanged, but sends the event only on a change. The flag is already false here, so the
    // thumb moves to -44 and `changes` stays 0.
    sw->setOn(false, true);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(strip(), ui::AffineTransform::translation(-44, 0));
    sw->setOn(true, false);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(strip(), ui::AffineTransform::translation(0, 0));
}

struct DragCase {
    const char* name;
    bool startsOn;
    // The last offset decides the outcome, together with the starting side. From on, {-14, -2}
    // leaves the thumb at -2, still toward off, and toggles; {-80, 0} brings it back to 0 and does
    // not.
    std::vector<double> moves; // horizontal offsets of the finger from where it went down
    bool endsOn;
};

class SwitchDrag : public SwitchTest, public ::testing::WithParamInterface<DragCase> {};

// The thumb moved at all toward the other side toggles; away from it (or nowhere) it slides back.
TEST_P(SwitchDrag, LettingGoTogglesOnlyWhenTheThumbMovedTowardTheOtherSide)
{
    const DragCase c = GetParam();
    ui::Animations::setCompletesImmediately(true);
    sw->setOn(c.startsOn, false);
    // Setting up a case that starts off has already sent one event, so the count starts again
    // before the drag.
    changes = 0;
    drag(c.moves);
    EXPECT_EQ(sw->isOn(), c.endsOn);
    // A drag that ends in the state it began with must send no event, however far the finger went
    // on the way.
    EXPECT_EQ(changes, c.startsOn == c.endsOn ? 0 : 1);
    // At rest with the normal look.
    EXPECT_EQ(strip(), ui::AffineTransform::translation(c.endsOn ? 0 : -44, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Drags, SwitchDrag,
    ::testing::Values(DragCase{"on_two_points_left", true, {-14, -2}, false},
                      DragCase{"on_right", true, {14, 30}, true},
                      DragCase{"off_two_points_right", false, {14, 2}, true},
                      DragCase{"off_left", false, {-14, -30}, false},
                      DragCase{"on_far_left_and_back_to_start", true, {-80, 0}, true}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

TEST_F(SwitchTest, ADragShowsThePressedLookAndStaysBetweenTheRestingPlaces)
{
    ui::Animations::setCompletesImmediately(true);
    const ui::Point start = centre();
    // The finger stays down, so the pressed look can be seen. 100 points to the left is held at
    // the off position, -44, and the later 150 to the right is held at 0.
    const int id = drag({-12, -100}, false);
    EXPECT_EQ(strip(), ui::AffineTransform::translation(-44, -29));
    ui::Screen::main().touchMove(id, ui::Point(start.x + 150, start.y));
    EXPECT_EQ(strip(), ui::AffineTransform::translation(0, -29));
    // 20 points left of the start gives exactly -20, although the finger was far past both ends
    // before: the position comes from the distance to the starting point, not from adding up
    // moves.
    ui::Screen::main().touchMove(id, ui::Point(start.x - 20, start.y));
    EXPECT_EQ(strip(), ui::AffineTransform::translation(-20, -29));
    // A cancelled touch does not toggle, though the thumb stood at -20, where letting go would
    // have. The state stays on and the thumb returns to rest with the normal look.
    ui::Screen::main().touchCancel(id);
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(strip(), ui::AffineTransform::translation(0, 0));
}

TEST_F(SwitchTest, TakesTheDarkImagesInTheDarkTheme)
{
    const auto light = sw->switchSelector()->image();
    EXPECT_EQ(light, MGNImage::cachedResource(QStringLiteral("switch-selector")));
    EXPECT_EQ(sw->imageCover()->image(), MGNImage::cachedResource(QStringLiteral("ui-switch-cover")));
    // Two null images would also compare equal above, so the light one is checked to exist before
    // its size is read.
    ASSERT_TRUE(light);
    // The strip holds the two looks one above the other: 29 points apart, each as high as the switch.
    EXPECT_GE(light->size().height, 29 + STWSwitch::kHeight);
    // The strip is wider than the switch by the pannable width, so sliding it left by that much
    // still leaves the switch covered from edge to edge.
    EXPECT_EQ(light->size().width, STWSwitch::kWidth + STWSwitch::kPannableWidth);

    tables::useDevice(false, tables::Theme::Dark);
    // The switch is asked to restyle after the theme has changed; it then takes the dark strip and
    // the dark cover.
    sw->updateStyle();
    EXPECT_EQ(sw->switchSelector()->image(), MGNImage::cachedResource(QStringLiteral("switch-selector-dark")));
    EXPECT_EQ(sw->imageCover()->image(), MGNImage::cachedResource(QStringLiteral("ui-switch-cover-dark")));
    EXPECT_NE(sw->switchSelector()->image(), light);
}

// ---- the two-button row -----------------------------------------------------------------------------------------

struct SplitCase {
    const char* name;
    double scale;
    bool leftHidden, rightHidden;
    // Expected frames in the row's content view; an empty rectangle stands for a side that gets no
    // room.
    ui::Rect left, right;
};

class TwoButtonSplit : public tables::ScreenTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(TwoButtonSplit, SharesTheWidenedRow)
{
    const SplitCase c = GetParam();
    tables::useDevice(false, tables::Theme::Light);
    // The case's scale is set after useDevice(), which configures a device of its own, and on both
    // the ui device and the shared device services, so that the two agree when the row rounds its
    // edges.
    ui::Device::configure(ui::Device::Kind::Phone, c.scale);
    auto device = std::make_shared<HeadlessDevice>();
    device->setScreenScale(c.scale);
    DeviceServices::setShared(device);

    auto cell = STWTableViewCell::create<STWTwoButtonTableViewCell>(QStringLiteral("two"));
    cell->setFrame(ui::Rect(0, 0, 320, 44));
    cell->setLeftButton(std::make_shared<ui::View>());
    cell->setRightButton(std::make_shared<ui::View>());
    cell->setLeftButtonHidden(c.leftHidden);
    cell->setRightButtonHidden(c.rightHidden);
    cell->layoutIfNeeded();
    // The expected rectangles hold for a content view of 320 points, so a different width ends the
    // test here instead of giving misleading differences.
    ASSERT_EQ(cell->contentView()->bounds().width(), 320);
    ui::Rect left, right;
    // The computed rectangles and the frames the layout really gave the buttons are both checked,
    // so the two cannot drift apart.
    cell->getRectForLeftButton(&left, &right);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
    EXPECT_EQ(cell->leftButton()->frame(), c.left);
    EXPECT_EQ(cell->rightButton()->frame(), c.right);
}

// With both sides shown at scale 2, the left ends at -2.5 + 160.5 = 158 and the right runs from
// 162 to 322.5. At scale 1 the left ends at -3 + 161 = 158, so the gap is the same. When both are
// hidden, the right rectangle still spans the row.
INSTANTIATE_TEST_SUITE_P(
    Rows, TwoButtonSplit,
    ::testing::Values(
        // 325 points from -2.5, halves less 2 points each (1.75 rounds to 2 at scale 2): a 4-point gap.
        SplitCase{"both_scale_2", 2, false, false, ui::Rect(-2.5, 0, 160.5, 44), ui::Rect(162, 0, 160.5, 44)},
        // At scale 1, 2.5 rounds to 3 and 1.75 to 2.
        SplitCase{"both_scale_1", 1, false, false, ui::Rect(-3, 0, 161, 44), ui::Rect(162, 0, 161, 44)},
        SplitCase{"left_hidden", 2, true, false, ui::Rect(), ui::Rect(-2.5, 0, 325, 44)},
        SplitCase{"right_hidden", 2, false, true, ui::Rect(-2.5, 0, 325, 44), ui::Rect()},
        SplitCase{"both_hidden", 2, true, true, ui::Rect(), ui::Rect(-2.5, 0, 325, 44)}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// A table of one row.
class OneRowSource : public ui::TableViewDataSource {
public:
    int numberOfRowsInSection(ui::TableView*, int) override { return 1; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override
    {
        // The same cell is handed out on every request, so the row the test holds is the very one
        // the table shows.
        return row;
    }
    std::shared_ptr<STWTwoButtonTableViewCell> row;
};

// A two-button row in a table in a window; its buttons count their taps.
class TwoButtonTouches : public tables::ScreenTest {
protected:
    void SetUp() override
    {
        tables::useDevice(false, tables::Theme::Light);
        window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
        table = std::make_shared<ui::TableView>(ui::Screen::main().bounds(), ui::TableViewStyle::Plain);
        source = std::make_shared<OneRowSource>();
        row = STWTableViewCell::create<STWTwoButtonTableViewCell>(QStringLiteral("two"));
        source->row = row;
        table->setDataSource(source);
        window->addSubview(table);
        window->makeKeyAndVisible();
        // Index 0 is the left button and 1 the right. The lambda copies the index, so each button
        // adds to its own counter after the loop has ended.
        for (int index : {0, 1}) {
            auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
            button->addTarget(this, QStringLiteral("tapped"), ui::ControlEventTouchUpInside,
                              [this, index](ui::Control&, const ui::Event*) { ++taps[index]; });
            (index ? right : left) = button;
        }
        row->setLeftButton(left);
        row->setRightButton(right);
        // The source already has its row and the row its buttons, so the reload puts a complete
        // row into the table. The layout pass then gives it the frames that at() and the taps rely
        // on.
        table->reloadData();
        ui::View::runLayoutPass();
    }
    // A point of the row, in the window.
    ui::Point at(double x) const { return row->convertPointToView(ui::Point(x, 22), nullptr); }

    std::shared_ptr<ui::TableView> table;
    std::shared_ptr<OneRowSource> source;
    std::shared_ptr<STWTwoButtonTableViewCell> row;
    std::shared_ptr<ui::Button> left, right;
    int taps[2] = {0, 0};
};

TEST_F(TwoButtonTouches, EachHalfReachesItsButtonAndTheGapReachesNothing)
{
    // Makes sure the row really sits in the test's window, since otherwise the taps below would
    // miss it for the wrong reason.
    ASSERT_EQ(row->superview() ? row->window() : nullptr, window);
    // One tap on the left and two on the right: the unequal counts would show the two buttons
    // being mixed up.
    ui::Screen::main().tap(at(80));
    ui::Screen::main().tap(at(240));
    ui::Screen::main().tap(at(240));
    EXPECT_EQ(taps[0], 1);
    EXPECT_EQ(taps[1], 2);
    // Between 158 and 162 lies the gap: the touch passes the row by.
    EXPECT_FALSE(row->hitTest(ui::Point(160, 22), nullptr));
    ui::Screen::main().tap(at(160));
    // Still the three taps from before, so the one in the gap reached neither button.
    EXPECT_EQ(taps[0] + taps[1], 3);
}

TEST_F(TwoButtonTouches, WithTheLeftHiddenTheRightSpansTheRowAndTheLeftPartReachesNothingInTheRow)
{
    row->setLeftButtonHidden(true);
    ui::View::runLayoutPass();
    EXPECT_TRUE(left->frame().isEmpty());
    EXPECT_EQ(right->frame().width(), 325);
    ui::Screen::main().tap(at(20));
    EXPECT_EQ(taps[0], 0);
    EXPECT_EQ(taps[1], 1); // the right button covers the whole row now
    // Taking the right button away removes it from the row. `right` still keeps the object alive,
    // so its superview can be checked.
    row->setRightButton(nullptr);
    ui::View::runLayoutPass();
    EXPECT_FALSE(right->superview());
    // The left button is hidden and the right one gone, so nothing in the row takes a touch, not
    // even the row itself.
    EXPECT_FALSE(row->hitTest(ui::Point(20, 22), nullptr));
    ui::Screen::main().tap(at(20));
    EXPECT_EQ(taps[0] + taps[1], 1);
}

// ---- the empty-list footer -----------------------------------------------------------------------------------------

TEST(EmptyFooter, PlacesTheTitleAt77AndTheSubtitle25BelowItCentredIn290Points)
{
    tables::useDevice(false, tables::Theme::Light);
    auto footer = STWEmptyCollectionFooterView::emptyFooterViewWithTitle(
        QStringLiteral("No shares yet"),
        QStringLiteral("When a friend shares an article with you, it shows up here, ready to read."));
    footer->setFrame(ui::Rect(0, 0, 320, footer->desiredHeight()));
    // The 77 points above the texts, the 70 of the content rectangle and 25 more below it: 172.
    EXPECT_EQ(footer->desiredHeight(), 172);
    EXPECT_FALSE(footer->isOpaque());
    EXPECT_TRUE(footer->backgroundColor().isClear());
    // Inset by 15 points on each side: 320 - 2 * 15 = 290.
    EXPECT_EQ(footer->contentRect(), ui::Rect(15, 77, 290, 70));

    const ui::Rect title = footer->titleRect(), subtitle = footer->subtitleRect();
    EXPECT_EQ(title.minY(), 77);
    EXPECT_NEAR(title.midX(), 160, 0.01);
    EXPECT_EQ(title.height(), footer->titleFont().sizeOfText(footer->title(), 0, 1).height);
    EXPECT_EQ(subtitle.minY(), title.maxY() + 25);
    EXPECT_NEAR(subtitle.midX(), 160, 0.01);
    EXPECT_LE(subtitle.width(), 290);
    // One line would be about one line height tall, so more than one and a half means that the
    // text has wrapped.
    EXPECT_GT(subtitle.height(), footer->subtitleFont().lineHeight() * 1.5); // wrapped onto two lines or more

    // Drawn: ink in the title's and the subtitle's rows only, in the footer's text colour.
    QImage image(320, 172, QImage::Format_ARGB32_Premultiplied);
    // The footer's background is clear, so on white any pixel of another colour was drawn by the
    // footer's texts.
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image's pixels are read. The footer is drawn
        // by a direct call and needs no window.
        QPainter painter(&image);
        ui::GraphicsContext context(painter);
        footer->drawRect(context, footer->bounds());
    }
    // Counts the pixels that are not white in the rows from `top` up to, but not including,
    // `bottom`.
    auto inkIn = [&](double top, double bottom) {
        int ink = 0;
        for (int y = int(top); y < int(bottom); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += image.pixelColor(x, y) != QColor(Qt::white);
        return ink;
    };
    EXPECT_EQ(inkIn(0, title.minY()), 0);
    EXPECT_GT(inkIn(title.minY(), title.maxY()), 20);
    // Two rows of slack below the title let its lowest ink spill over slightly without failing the
    // check.
    EXPECT_EQ(inkIn(title.maxY() + 2, subtitle.minY()), 0);
    EXPECT_GT(inkIn(subtitle.minY(), subtitle.maxY()), 40);
    bool darkest = false;
    // Smoothed edges of letters are blends with the white, so it is enough to find one pixel of
    // the full text colour in the title's rows.
    for (int y = int(title.minY()); y < int(title.maxY()); ++y)
        for (int x = 0; x < 320; ++x)
            darkest |= image.pixelColor(x, y) == QColor(78, 78, 78);
    EXPECT_TRUE(darkest);
}

// ---- reference images ---------------------------------------------------------------------------------------------

// A row with a title and a switch at its right, centred in height.
class SwitchRow : public STWTableViewCell {
public:
    using STWTableViewCell::STWTableViewCell;
    // The base class sets up the cell first; the switch then goes into its content view, and
    // layoutSubviews() counts on it being there.
    void setup() override
    {
        STWTableViewCell::setup();
        setAccessoryView(nullptr);
        setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        toggle = STWSwitch::create();
        contentView()->addSubview(toggle);
    }
    void updateStyle() override
    {
        STWTableViewCell::updateStyle();
        // The check allows a style update that arrives before setup() has made the switch.
        if (toggle)
            toggle->updateStyle();
    }
    void layoutSubviews() override
    {
        // The base layout places the label first, and the label is then cut short to end 10 points
        // before the switch. In a content view of 320 by 44 the switch sits at x = 320 - 15 - 70 =
        // 235 and y = (44 - 28) / 2 = 8, so the label ends at 225.
        STWTableViewCell::layoutSubviews();
        const ui::Rect content = contentView()->bounds();
        const double inset = content.width() > 500 ? 30 : 15;
        toggle->setFrame(ui::Rect(content.maxX() - inset - STWSwitch::kWidth, (content.height() - STWSwitch::kHeight) / 2,
                                  STWSwitch::kWidth, STWSwitch::kHeight));
        const ui::Rect f = textLabel()->frame();
        textLabel()->setFrame(ui::Rect(f.minX(), f.minY(), toggle->frame().minX() - 10 - f.minX(), f.height()));
    }
    std::shared_ptr<STWSwitch> toggle;
};

// A settings list: switch rows, a two-button row, and an empty section with the empty-list footer below it.
class RowsScreen : public STWTableViewController {
public:
    void viewDidLoad() override
    {
        STWTableViewController::viewDidLoad();
        auto footer = STWEmptyCollectionFooterView::emptyFooterViewWithTitle(
            QStringLiteral("No shares yet"),
            QStringLiteral("Articles your friends share with you show up here."));
        // The footer gets its size before it is handed over: the table's full width and the height
        // it asks for.
        footer->setFrame(ui::Rect(0, 0, tableView()->bounds().width(), footer->desiredHeight()));
        tableView()->setTableFooterView(footer);
    }
    int numberOfSectionsInTableView(ui::TableView*) override { return 3; }
    // The last section has a header but no rows, so the footer's text about an empty list follows
    // right below that header.
    int numberOfRowsInSection(ui::TableView*, int section) override { return section == 0 ? 3 : section == 1 ? 1 : 0; }
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int section) override
    {
        static const char* const titles[] = {"Reading", "Profile photo", "Shared with you"};
        return QString::fromLatin1(titles[section]);
    }
    std::optional<double> heightForHeaderInSection(ui::TableView*, int) override { return kHeaderHeight; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath& path) override
    {
        if (path.section == 1)
            return twoButtonRow();
        static const char* const titles[] = {"Download articles for offline", "Open the web view first",
                                             "Keep the screen on"};
        auto cell = STWTableViewCell::create<SwitchRow>(QStringLiteral("switch"));
        cell->textLabel()->setText(QString::fromLatin1(titles[path.row]));
        // The middle row is off and the other two are on, so the picture shows both resting
        // places; without animation the thumb is there at once.
        cell->toggle->setOn(path.row != 1, false);
        return cell;
    }

private:
    std::shared_ptr<STWTwoButtonTableViewCell> twoButtonRow() const
    {
        auto row = STWTableViewCell::create<STWTwoButtonTableViewCell>(QStringLiteral("two"));
        // The theme is read once, while the row is built, and the colours stay as chosen then. The
        // device and theme therefore have to be set before the screen is shown.
        const bool dark = isDarkTextStyle();
        auto button = [dark](const char* title) {
            auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
            b->setTitle(QString::fromLatin1(title), ui::ControlStateNormal);
            b->setTitleColor(dark ? MGNColor::gray(210) : MGNColor::gray(60), ui::ControlStateNormal);
            b->titleLabel()->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(15));
            b->setBackgroundColor(dark ? MGNColor::gray(96) : MGNColor::gray(240));
            return b;
        };
        row->setLeftButton(button("Photo Library"));
        row->setRightButton(button("Take Photo"));
        return row;
    }
};

struct RowsCase {
    bool tablet;
    tables::Theme theme;
};

class RowsReference : public tables::ScreenTest, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(RowsReference, MatchesTheStoredScreen)
{
    const RowsCase c = GetParam();
    // The theme comes before the screen is made, because cells and buttons pick their colours as
    // they are built. With animations finishing at once, the snapshot cannot catch a switch
    // halfway.
    tables::useDevice(c.tablet, c.theme);
    ui::Animations::setCompletesImmediately(true);
    auto screen = MGNViewController::make<RowsScreen>();
    window = tables::show(screen);
    // The indicator is no part of what is compared, and its appearance could make the picture
    // differ.
    screen->tableView()->setShowsVerticalScrollIndicator(false);
    // The stored image is picked by device and theme, so the four cases compare with four separate
    // pictures.
    reference::compareWithReference(QStringLiteral(STW_SCREENS_REFERENCE_DIR),
                                    QStringLiteral("switch-rows-%1-%2")
                                        .arg(c.tablet ? "tablet" : "phone", tables::themeName(c.theme)),
                                    tables::snapshot(), QStringLiteral("stw-screens-"));
}

INSTANTIATE_TEST_SUITE_P(Screens, RowsReference,
                         ::testing::Values(RowsCase{false, tables::Theme::Light}, RowsCase{false, tables::Theme::Dark},
                                           RowsCase{true, tables::Theme::Light}, RowsCase{true, tables::Theme::Dark}),
                         [](const ::testing::TestParamInfo<RowsCase>& info) {
                             return std::string(info.param.tablet ? "tablet_" : "phone_") +
                                    tables::themeName(info.param.theme);
                         });

} // namespace
