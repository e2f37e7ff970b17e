// Controls: button states and target-action from synthesised touches, label sizing and truncation, image
// view content modes, activity indicator, and alerts reporting the tapped index.
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"
#include "support/Wait.h"
#include "support/ui/ReferenceImage.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace ui;

namespace {

// Each test on this fixture gets a fresh white 320x480 window at the screen's origin, so a point
// in the window has the same numbers as the point given to a touch on Screen::main(). The window
// and the animation switch both reach past a single test, which is why TearDown undoes them.
class ControlsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        window->setBackgroundColor(Color::whiteColor());
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Screen::main() is shared between tests, so a window left showing could still be hit or
        // drawn in the next one.
        window->setHidden(true);
        // The switch is static. A test that turns it on and then fails an ASSERT returns early,
        // and this reset still runs.
        Animations::setCompletesImmediately(false);
    }
    std::shared_ptr<Window> window;
};

TEST_F(ControlsFixture, ButtonSendsTouchEventsAndHighlightsWhileInside)
{
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame(Rect(100, 100, 80, 40));
    window->addSubview(button);
    std::vector<std::string> events;
    // Builds one handler per event name. The handler keeps the bare pointer, so the name must
    // outlive the button; string literals do.
    auto record = [&](const char* name) { return [&events, name](Control&, const Event*) { events.push_back(name); }; };
    // Only the address of owner matters: it identifies the target when the registrations are
    // listed and removed below.
    int owner = 0;
    button->addTarget(&owner, "down", ControlEventTouchDown, record("down"));
    button->addTarget(&owner, "upInside", ControlEventTouchUpInside, record("upInside"));
    button->addTarget(&owner, "upOutside", ControlEventTouchUpOutside, record("upOutside"));
    button->addTarget(&owner, "exit", ControlEventTouchDragExit, record("exit"));
    button->addTarget(&owner, "enter", ControlEventTouchDragEnter, record("enter"));

    // The button covers x 100 to 180 and y 100 to 140, so this point is inside it. The returned id
    // ties later moves and the release to this touch.
    int id = Screen::main().touchDown(Point(120, 110));
    EXPECT_TRUE(button->isHighlighted());
    Screen::main().touchUp(id, Point(120, 110));
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside"}));

    // Within 70 points around the bounds still counts as inside; beyond it is outside.
    events.clear();
    id = Screen::main().touchDown(Point(120, 110));
    // The button's bottom edge is at y 140, so a margin of 70 ends at 210: y 200 keeps the
    // highlight and y 230 loses it.
    Screen::main().touchMove(id, Point(120, 200)); // 50 below: inside
    EXPECT_TRUE(button->isHighlighted());
    Screen::main().touchMove(id, Point(120, 230)); // 80 below: outside
    EXPECT_FALSE(button->isHighlighted());
    // Coming back within the margin gives "enter", and leaving for y 300 gives a second "exit", so
    // the release counts as outside. The move to 200 crossed nothing and records nothing.
    Screen::main().touchMove(id, Point(120, 150));
    Screen::main().touchMove(id, Point(120, 300));
    Screen::main().touchUp(id, Point(120, 300));
    EXPECT_EQ(events, (std::vector<std::string>{"down", "exit", "enter", "exit", "upOutside"}));

    // Disabled: no events, no highlight.
    events.clear();
    button->setEnabled(false);
    id = Screen::main().touchDown(Point(120, 110));
    EXPECT_FALSE(button->isHighlighted());
    Screen::main().touchUp(id, Point(120, 110));
    EXPECT_TRUE(events.empty());

    // Five registrations with one owner are listed as a single target, and disabling the button
    // has not removed them.
    EXPECT_EQ(button->allTargets(), (std::vector<const void*>{&owner}));
    EXPECT_EQ(button->actionsForTarget(&owner, ControlEventTouchUpInside), (std::vector<QString>{"upInside"}));
    // An empty action together with all events matches every registration of the owner, so no
    // target is left.
    button->removeTarget(&owner, {}, ControlEventAllEvents);
    EXPECT_TRUE(button->allTargets().empty());
}

TEST_F(ControlsFixture, ButtonStateValuesFallBackToNormal)
{
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setTitle("Save", ControlStateNormal);
    button->setTitle("Saved", ControlStateSelected);
    button->setTitleColor(Color::red(), ControlStateHighlighted);
    auto img = Image::filled(Size(10, 10), Color::blue());
    button->setImage(img, ControlStateNormal);
    EXPECT_EQ(button->titleForState(ControlStateHighlighted), "Save");
    // No title was set for the combined state. The selected title is found before the normal one,
    // so the result is "Saved" and not "Save".
    EXPECT_EQ(button->titleForState(ControlStateSelected | ControlStateHighlighted), "Saved");
    EXPECT_EQ(button->imageForState(ControlStateDisabled), img);
    button->setSelected(true);
    EXPECT_EQ(button->currentTitle(), "Saved");
    EXPECT_EQ(button->titleLabel()->text(), "Saved");
    // Selection is cleared first so that the state is highlighted alone, the one state given its
    // own colour.
    button->setSelected(false);
    button->setHighlighted(true);
    EXPECT_EQ(button->currentTitleColor(), Color::red());
    EXPECT_EQ(button->titleLabel()->textColor(), Color::red());

    button->setContentEdgeInsets(EdgeInsets(5, 10, 5, 10));
    Size fit = button->sizeThatFits(Size());
    // The 20 is the left and right insets of 10 each, the 10 is the image's width, and the rest is
    // the title's own width. Half a point is allowed for rounding.
    EXPECT_GE(fit.width, 20 + 10 + button->titleLabel()->sizeThatFits(Size()).width - 0.5);
    button->setFrame(Rect(0, 0, 200, 40));
    button->layoutIfNeeded();
    // Image and title side by side, centred as a group.
    Rect i = button->imageView()->frame(), t = button->titleLabel()->frame();
    // The image's right edge meets the title's left edge. The group's middle is at 100, half the
    // button's 200, because the equal side insets do not shift it.
    EXPECT_NEAR(i.maxX(), t.minX(), 1);
    EXPECT_NEAR((i.minX() + t.maxX()) / 2, 100, 1);
}

TEST(LabelTest, SizeThatFitsHonoursLinesAndWidth)
{
    Label label;
    label.setFont(Font::systemFont(17));
    label.setText("one two three four five six seven eight nine ten eleven twelve");
    // The line count has not been set, so this measures the default of one line, where the width
    // of 100 neither wraps nor limits the result.
    Size one = label.sizeThatFits(Size(100, 1000));
    EXPECT_GT(one.width, 100); // one line: as wide as the text
    EXPECT_NEAR(one.height, std::ceil(Font::systemFont(17).lineHeight()), 1);
    // Zero lifts the limit on lines, so the text now wraps to the given width and grows in height
    // instead.
    label.setNumberOfLines(0);
    Size all = label.sizeThatFits(Size(100, 1000));
    EXPECT_LE(all.width, 100);
    EXPECT_GT(all.height, 3 * one.height - 1);
    label.setNumberOfLines(2);
    Size two = label.sizeThatFits(Size(100, 1000));
    // The text needs more than two lines at this width, so the limit decides the height here.
    EXPECT_NEAR(two.height, 2 * one.height, 2);
    label.setText("");
    // Empty text takes no room at all, not even the height of one line.
    EXPECT_EQ(label.sizeThatFits(Size(100, 100)), Size(0, 0));
}

// Draws a label into an image and returns the columns that have ink.
std::vector<bool> inkColumns(LineBreakMode mode, const QString& text)
{
    auto label = std::make_shared<Label>(Rect(0, 0, 120, 30));
    label->setText(text);
    label->setLineBreakMode(mode);
    QImage img(120, 30, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter p(&img);
        GraphicsContext ctx(p);
        label->renderContent(ctx);
    }
    std::vector<bool> ink(120, false);
    // A column counts as soon as one of its 30 pixels is darker than mid grey. Faint antialiased
    // edges are left out, which keeps the pattern to the glyphs' solid parts.
    for (int x = 0; x < 120; ++x)
        for (int y = 0; y < 30; ++y)
            if (img.pixelColor(x, y).lightness() < 128)
                ink[size_t(x)] = true;
    return ink;
}

TEST(LabelTest, TruncationModesDrawDifferentText)
{
    const QString text = "The quick brown fox jumps over the lazy dog";
    // The sentence is too long for 120 points, so each mode has to drop something. Comparing the
    // inked columns shows that the results differ without tying the test to exact glyph shapes.
    auto tail = inkColumns(LineBreakMode::TruncateTail, text);
    auto head = inkColumns(LineBreakMode::TruncateHead, text);
    auto middle = inkColumns(LineBreakMode::TruncateMiddle, text);
    auto clip = inkColumns(LineBreakMode::Clip, text);
    EXPECT_NE(tail, head);
    EXPECT_NE(tail, middle);
    EXPECT_NE(head, middle);
    EXPECT_NE(clip, tail);
    // Everything stays inside the label's width and something is drawn.
    EXPECT_GT(std::count(tail.begin(), tail.end(), true), 30);
}

TEST(LabelTest, WrapsOntoTheAllowedLinesAndNoFurther)
{
    // The label is tall enough for more than two lines of this font, so it is the line limit, not
    // the height, that has to stop the drawing.
    auto label = std::make_shared<Label>(Rect(0, 0, 120, 100));
    label->setFont(Font::systemFont(17));
    label->setNumberOfLines(2);
    label->setText("one two three four five six seven eight nine ten eleven twelve");
    QImage img(120, 100, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        GraphicsContext ctx(p);
        label->renderContent(ctx);
    }
    // Ink per row, then count the separate bands of rows with ink: one per drawn line.
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < 100; ++y) {
        bool ink = false;
        // The scan of a row ends at its first dark pixel, as one is enough to mark the row.
        for (int x = 0; x < 120 && !ink; ++x)
            ink = img.pixelColor(x, y).lightness() < 128;
        // A band begins where an inked row follows a blank one. Rows 5 to 15 and 25 to 35 with
        // ink, for example, would count as two bands.
        if (ink && !inBand)
            ++bands;
        inBand = ink;
    }
    EXPECT_EQ(bands, 2);
    for (int y = 0; y < 100; ++y) // nothing beyond the width
        EXPECT_GT(img.pixelColor(119, y).lightness(), 200);
}

struct ContentModeCase {
    ContentMode mode;
    Rect expected; // a 20x10 image in a 100x100 view
};
// GoogleTest finds this overload by argument type and prints "mode" and its number for a failing
// case instead of the struct's raw bytes.
inline void PrintTo(const ContentModeCase& c, std::ostream* os)
{
    *os << "mode " << int(c.mode);
}
class ContentModeTest : public ::testing::TestWithParam<ContentModeCase> {};
TEST_P(ContentModeTest, PlacesTheImage)
{
    // The rule is a static function of mode, image size and bounds, so it can be checked without a
    // view or any drawing.
    EXPECT_EQ(ImageView::rectForContentMode(GetParam().mode, Size(20, 10), Rect(0, 0, 100, 100)),
              GetParam().expected);
}
// Aspect fit takes the smaller of the ratios 100/20 = 5 and 100/10 = 10, giving 100x50 with (100 -
// 50) / 2 = 25 above. Aspect fill takes 10, giving 200x100 and an x of (100 - 200) / 2 = -50, so
// it overhangs both sides. The other modes keep 20x10 and only place it: centred at 40 and 45, or
// against the far edges at 80 and 90.
INSTANTIATE_TEST_SUITE_P(Modes, ContentModeTest,
                         ::testing::Values(ContentModeCase{ContentMode::ScaleToFill, Rect(0, 0, 100, 100)},
                                           ContentModeCase{ContentMode::ScaleAspectFit, Rect(0, 25, 100, 50)},
                                           ContentModeCase{ContentMode::ScaleAspectFill, Rect(-50, 0, 200, 100)},
                                           ContentModeCase{ContentMode::Center, Rect(40, 45, 20, 10)},
                                           ContentModeCase{ContentMode::TopLeft, Rect(0, 0, 20, 10)},
                                           ContentModeCase{ContentMode::BottomRight, Rect(80, 90, 20, 10)},
                                           ContentModeCase{ContentMode::Right, Rect(80, 45, 20, 10)}));

TEST_F(ControlsFixture, ImageViewAndLabelDrawOnScreen)
{
    auto imageView = std::make_shared<ImageView>(Image::filled(Size(10, 10), Color::red()));
    imageView->setFrame(Rect(10, 10, 40, 40));
    // Centred in the 40x40 view, the 10x10 image covers 25 to 35 on both axes. The point (30, 30)
    // is therefore red, while (12, 12) is in the view but shows the white window.
    imageView->setContentMode(ContentMode::Center);
    window->addSubview(imageView);
    auto label = std::make_shared<Label>(Rect(10, 60, 200, 30));
    label->setText("WWW");
    label->setFont(Font::boldSystemFont(24));
    label->setTextAlignment(TextAlignment::Right);
    window->addSubview(label);
    QImage shot = Screen::main().snapshot();
    // The snapshot is in pixels and the layout in points, so each sampled coordinate is multiplied
    // by the scale.
    double s = Screen::main().scale();
    EXPECT_TRUE(uitest::near(shot.pixelColor(int(30 * s), int(30 * s)), Qt::red));
    EXPECT_TRUE(uitest::near(shot.pixelColor(int(12 * s), int(12 * s)), Qt::white)); // centred, not stretched
    int leftInk = 0, rightInk = 0;
    // The label spans x 10 to 210 and is split at its middle, 110. Each dark sample adds one to
    // its half, and right-aligned short text must leave the left half blank.
    for (int x = 10; x < 210; ++x)
        for (int y = 60; y < 90; ++y)
            (x < 110 ? leftInk : rightInk) += shot.pixelColor(int(x * s), int(y * s)).lightness() < 100;
    EXPECT_EQ(leftInk, 0);
    EXPECT_GT(rightInk, 20);
}

TEST_F(ControlsFixture, ActivityIndicatorShowsOnlyWhileAnimating)
{
    ActivityIndicatorView large(ActivityIndicatorStyle::WhiteLarge);
    EXPECT_EQ(large.bounds().size, Size(37, 37));
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    window->addSubview(spinner);
    // A spinner that has not been started is already hidden, since hiding when stopped is its
    // default.
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_EQ(spinner->layer().animationKeys(), (std::vector<QString>{"spin"}));
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_TRUE(spinner->layer().animationKeys().empty());
    // The change takes effect at once on a spinner that is already stopped, with no need to start
    // it again.
    spinner->setHidesWhenStopped(false);
    EXPECT_FALSE(spinner->isHidden());
}

// A spinner turns for as long as it shows: a settled picture waits for it to stop, unless the spinner is to stay
// on; then the picture is taken once the rest has settled, with the spinner in it at its starting angle, and it
// goes on turning.
TEST_F(ControlsFixture, AScreenWithASpinnerSettlesForItsPictureWhenTheSpinnerStays)
{
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    spinner->setCenter(Point(100, 100));
    window->addSubview(spinner);
    spinner->startAnimating();
    // Starting from true means that the false expected below must have been written by the call.
    bool settled = true;
    // The running spinner keeps the screen from settling, so this call uses up its time limit and
    // reports false.
    uitest::settledScreenshot(1200, &settled);
    EXPECT_FALSE(settled);
    const QImage shot = uitest::settledScreenshot(5000, &settled, uitest::Spinners::AtRest);
    EXPECT_TRUE(settled);
    const double s = Screen::main().scale();
    int ink = 0;
    // Samples one pixel per point in the 20x20 square around the spinner's centre. The limit of
    // 200 is high because the grey spokes are much lighter than text.
    for (int x = 90; x < 110; ++x)
        for (int y = 90; y < 110; ++y)
            ink += shot.pixelColor(int(x * s), int(y * s)).lightness() < 200;
    EXPECT_GT(ink, 10);
    // Holding the spinner at rest lasts only for the picture: the shared flag is off again and the
    // same "spin" animation is still on the layer.
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(Animations::spinnersAtRest());
    EXPECT_EQ(spinner->layer().animationKeys(), (std::vector<QString>{"spin"}));
}

TEST_F(ControlsFixture, PageControlStepsTowardsTheTappedSide)
{
    // The control covers y 100 to 136, so the taps at y 118 run along its middle. With page 2 of 0
    // to 4 current, that dot is the centre one, near x 160.
    auto pages = std::make_shared<PageControl>(Rect(0, 100, 320, 36));
    pages->setNumberOfPages(5);
    pages->setCurrentPage(2);
    window->addSubview(pages);
    int changes = 0;
    pages->addTarget(nullptr, "changed", ControlEventValueChanged, [&](Control&, const Event*) { ++changes; });
    Screen::main().tap(Point(300, 118)); // right of the current dot
    EXPECT_EQ(pages->currentPage(), 3);
    test::runEventsFor(400);
    // This tap is to the left of the dots, and it goes back one page, not to the first.
    Screen::main().tap(Point(10, 118));
    EXPECT_EQ(pages->currentPage(), 2);
    // One change for each tap. The handler was added after the page was first set from code, so
    // that call could not be counted.
    EXPECT_EQ(changes, 2);
    // A page past the end is brought back to the last index, 4 for five pages.
    pages->setCurrentPage(99);
    EXPECT_EQ(pages->currentPage(), 4);
    // Three dots have only two gaps between them.
    EXPECT_EQ(pages->sizeForNumberOfPages(3).width, 3 * PageControl::kDotSize + 2 * PageControl::kSpacing);
    pages->setHidesForSinglePage(true);
    // Going down to one page also pulls the current page from 4 back to 0, the only index left.
    pages->setNumberOfPages(1);
    EXPECT_TRUE(pages->isHidden());
    EXPECT_EQ(pages->currentPage(), 0);
}

TEST_F(ControlsFixture, SliderFollowsTheThumbDragWithinItsRange)
{
    auto slider = std::make_shared<Slider>(Rect(10, 200, 228, 30)); // thumb travel: 200 points
    slider->setMinimumValue(0);
    slider->setMaximumValue(100);
    slider->setValue(150);
    EXPECT_EQ(slider->value(), 100); // clamped
    slider->setValue(0);
    window->addSubview(slider);
    std::vector<double> values;
    slider->addTarget(nullptr, "changed", ControlEventValueChanged,
                      [&](Control& c, const Event*) { values.push_back(static_cast<Slider&>(c).value()); });
    // The thumb's rectangle is asked of the slider for the value 0, so the drag starts on the
    // thumb wherever the layout puts it.
    Rect thumb = slider->thumbRectForBounds(slider->bounds(), slider->trackRectForBounds(slider->bounds()), 0);
    // A null view converts to window coordinates, which are also screen coordinates here because
    // the window is at the origin.
    Point start = slider->convertPointToView(thumb.center(), nullptr);
    int id = Screen::main().touchDown(start);
    // Fifty of the 200 points of travel is a quarter of the range 0 to 100, hence 25; a hundred
    // points gives 50. The extra 20 points downward in the second move do not count.
    Screen::main().touchMove(id, Point(start.x + 50, start.y));
    Screen::main().touchMove(id, Point(start.x + 100, start.y + 20));
    Screen::main().touchUp(id, Point(start.x + 100, start.y + 20));
    // This must be an ASSERT because the lines below index into the vector. It also shows that the
    // release adds no third event.
    ASSERT_EQ(values.size(), 2u); // continuous: each change while dragging
    EXPECT_NEAR(values[0], 25, 0.01);
    EXPECT_NEAR(values[1], 50, 0.01);

    // Not continuous: one change at the end. A touch off the thumb does not move it.
    values.clear();
    slider->setContinuous(false);
    // The first drag left the value at 50, so the thumb is now looked up there.
    thumb = slider->thumbRectForBounds(slider->bounds(), slider->trackRectForBounds(slider->bounds()), 50);
    start = slider->convertPointToView(thumb.center(), nullptr);
    id = Screen::main().touchDown(start);
    // The drag goes far past the end of the track, so the value stops at the maximum of 100.
    Screen::main().touchMove(id, Point(start.x + 500, start.y));
    Screen::main().touchUp(id, Point(start.x + 500, start.y));
    EXPECT_EQ(values, (std::vector<double>{100}));
    // The thumb is now at the right end. This tap is on the slider near its left end, and the
    // value must stay at 100.
    Screen::main().tap(Point(20, 215));
    EXPECT_EQ(slider->value(), 100);
}

// ---- alerts -----------------------------------------------------------------------------------------------

class AlertRecorder : public AlertViewDelegate {
public:
    // Calls are kept in order as name and index, so a test can compare the whole sequence. The
    // tests' handler blocks append to the same list, which shows where the block runs among the
    // delegate's calls.
    std::vector<std::string> calls;
    void clickedButtonAtIndex(AlertView*, int i) override { calls.push_back("clicked:" + std::to_string(i)); }
    void willDismissWithButtonIndex(AlertView*, int i) override { calls.push_back("willDismiss:" + std::to_string(i)); }
    void didDismissWithButtonIndex(AlertView*, int i) override { calls.push_back("didDismiss:" + std::to_string(i)); }
};

TEST_F(ControlsFixture, AlertReportsTheTappedIndexToDelegateAndBlock)
{
    Animations::setCompletesImmediately(true);
    auto recorder = std::make_shared<AlertRecorder>();
    // The cancel button takes index 0 and the others follow in order: "Delete" is 1 and "Archive"
    // is 2. A button added later goes to the end, so "Later" gets 3.
    auto alert = std::make_shared<AlertView>("Delete?", "This cannot be undone.", recorder, "Cancel",
                                             QStringList{"Delete", "Archive"});
    EXPECT_EQ(alert->numberOfButtons(), 3);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(alert->addButtonWithTitle("Later"), 3);
    int fromBlock = -1;
    alert->handler = [&](int i) {
        fromBlock = i;
        recorder->calls.push_back("handler:" + std::to_string(i));
    };
    alert->show();
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
    // The tap point is worked out from the button's place on screen, so the alert must have
    // stopped moving first.
    ASSERT_TRUE(test::waitUntil([&] { return !alert->hasAnimations(); }, 1000));

    // Tap "Archive" where it is on screen; each button says its title to assistive technology.
    auto archive = alert->buttons()[2];
    EXPECT_EQ(archive->accessibilityLabel(), "Archive");
    Point p = archive->convertPointToView(archive->bounds().center(), nullptr);
    Point onScreen = alert->window()->convertPointToView(p, nullptr);
    Rect wf = alert->window()->frame();
    // Taps are given in screen coordinates, so the origin of the alert's own window is added to
    // the button's position in it.
    Screen::main().tap(Point(onScreen.x + wf.minX(), onScreen.y + wf.minY()));
    // Checked without waiting: the block has already run when the tap returns, while the end of
    // the dismissal is waited for below.
    EXPECT_EQ(fromBlock, 2);
    ASSERT_TRUE(test::waitUntil([&] { return !alert->isVisible(); }, 1000));
    // The block runs on will-dismiss, right after the delegate's call.
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"clicked:2", "willDismiss:2", "handler:2", "didDismiss:2"}));
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

// Once its button is tapped the alert is going: a touch at once (while it fades, or in the turn before its window
// is hidden) reaches the screen under it.
TEST_F(ControlsFixture, AnAnsweredAlertLetsTouchesThroughWhileItGoes)
{
    auto under = Button::buttonWithType(ButtonType::Custom);
    // The button fills the top 60 points of the screen, so (160, 30) hits it whenever nothing
    // above takes the touch.
    under->setFrame(Rect(0, 0, 320, 60));
    window->addSubview(under);
    int owner = 0;
    int tapsUnder = 0;
    under->addTarget(&owner, "up", ControlEventTouchUpInside, [&](Control&, const Event*) { ++tapsUnder; });
    auto alert = std::make_shared<AlertView>("Saved", "", nullptr, "Close");
    alert->show();
    // Animations run at their real speed in this test, because it needs a fade-out to tap through.
    // The alert's appearance is therefore waited for first.
    ASSERT_TRUE(test::waitUntil([&] { return !alert->hasAnimations(); }, 1000));
    Screen::main().tap(Point(160, 30));
    EXPECT_EQ(tapsUnder, 0) << "a shown alert keeps touches from the screen under it";

    auto close = alert->buttons()[0];
    const Point p = close->convertPointToView(close->bounds().center(), nullptr);
    const Rect wf = alert->window()->frame();
    Screen::main().tap(Point(p.x + wf.minX(), p.y + wf.minY()));
    // If the fade had already ended, the next tap would prove nothing about an alert that is still
    // going.
    ASSERT_TRUE(alert->hasAnimations()) << "the alert fades out";
    // The same point as before the answer, so the only difference is that the alert has been
    // answered.
    Screen::main().tap(Point(160, 30));
    EXPECT_EQ(tapsUnder, 1);
    ASSERT_TRUE(test::waitUntil([&] { return !alert->isVisible(); }, 1000));
}

TEST_F(ControlsFixture, AlertDismissedFromCodeSkipsTheClickedCall)
{
    auto recorder = std::make_shared<AlertRecorder>();
    auto alert = std::make_shared<AlertView>("Offline", "", recorder, "OK");
    alert->handler = [&](int i) { recorder->calls.push_back("handler:" + std::to_string(i)); };
    alert->show();
    // Without animation the dismissal completes inside the call, so the checks below need no
    // waiting.
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_FALSE(alert->isVisible());
    // The block hears a dismissal from code too, once.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"willDismiss:0", "handler:0", "didDismiss:0"}));
    alert->dismissWithClickedButtonIndex(0, false); // twice is harmless
    // The second call must leave the list at its three entries, with no callback repeated.
    EXPECT_EQ(recorder->calls.size(), 3u);
    // With two buttons the cancel button sits on the left.
    auto two = std::make_shared<AlertView>("Sure?", "", nullptr, "No", QStringList{"Yes"});
    two->show();
    // The frames are read directly, so the layout has to be brought up to date first.
    two->layoutIfNeeded();
    EXPECT_LT(two->buttons()[0]->frame().minX(), two->buttons()[1]->frame().minX());
    EXPECT_EQ(two->buttons()[0]->frame().minY(), two->buttons()[1]->frame().minY());
    // Visible alerts are kept in a shared list, so this one is dismissed to keep it out of later
    // tests.
    two->dismissWithClickedButtonIndex(1, false);
}

} // namespace
