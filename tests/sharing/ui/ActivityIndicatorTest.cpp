// The heads-up display on a shown application window, with animations that finish at once and the delayed hide on
// a clock the tests step by hand: a completed message fades 0.6 s after the last message and is then dropped, an
// activity message cancels a pending fade and stays, a message during the fade-out keeps the indicator, a hide with
// no indicator shows nothing, the indicator turns with the device only where the interface does not, touches reach
// the screen beneath it, and the shared helper's messages reach it from any thread. Reference images of both kinds
// of message on phone and tablet.
#include "data/services/AppDelegateServices.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "screens/MGNNavigationController.h"
#include "screens/VorodIvevor.h"
#include "sharing/ui/RLYActivityIndicator.h"
#include "sharing/ui/RLYIndicatorSharedDelegate.h"
#include "support/ReferenceImage.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include <cmath>
#include <numbers>
#include <thread>

namespace {

// What the centre label shows when displayCompleted is called without a mark; a caller that passes
// one, such as "+", gets that instead.
const QString kCheckMark = QStringLiteral("\u2713");

// The delayed hide's clock, stepped by the test.
class StepClock : public RLYActivityIndicator::Timer {
public:
    // Holds one call at a time: a second schedule overwrites both the due time and the callback. A
    // message at 0 s is due at 0.6; another at 0.3 s moves that to 0.9, so the fade counts from
    // the last message.
    void schedule(double seconds, std::function<void()> fire) override
    {
        m_due = m_now + seconds;
        m_fire = std::move(fire);
    }
    // The old due time stays behind, which does no harm because advance looks at the callback
    // first.
    void cancel() override { m_fire = nullptr; }
    bool pending() const { return m_fire != nullptr; }
    // Moves time on, running the scheduled call when it falls due.
    void advance(double seconds)
    {
        m_now += seconds;
        // The small slack absorbs binary rounding: steps such as 0.3 + 0.5 + 0.1 need not add up
        // to exactly the same double as 0.3 + 0.6.
        if (m_fire && m_now >= m_due - 1e-9) {
            // The callback is moved out and the slot emptied before the call, so pending() is
            // already false inside it and a callback that schedules again does not have its new
            // entry wiped afterwards.
            auto fire = std::move(m_fire);
            m_fire = nullptr;
            fire();
        }
    }

private:
    double m_now = 0, m_due = 0;
    std::function<void()> m_fire;
};

// The application delegate's window, as the indicator finds it.
class WindowDelegate : public HeadlessAppDelegate {
public:
    VorodIvevor* window() override { return appWindow; }
    // Not owned; the fixture's window member keeps the object alive, and open() sets this pointer
    // before the delegate is registered.
    VorodIvevor* appWindow = nullptr;
};

// A plain screen: a title bar and a few rows of text, and a button in the middle, where the indicator shows.
class PlainScreen : public ui::ViewController {
public:
    void viewDidLoad() override
    {
        ui::ViewController::viewDidLoad();
        // Everything below is placed from the size the view has at load; later size changes are
        // left to the autoresizing masks.
        const ui::Size s = view()->bounds().size;
        view()->setBackgroundColor(ui::Color::white(0.96));
        auto bar = std::make_shared<ui::Label>(ui::Rect(0, 0, s.width, 44));
        bar->setBackgroundColor(ui::Color::rgb255(211, 80, 90));
        bar->setTextColor(ui::Color::whiteColor());
        bar->setFont(ui::Font::boldSystemFont(18));
        bar->setTextAlignment(ui::TextAlignment::Center);
        bar->setText(QStringLiteral("My List"));
        bar->setAutoresizingMask(ui::FlexibleWidth);
        view()->addSubview(bar);
        const QStringList titles{"How bridges are built", "A week on the night train", "The quiet art of maps",
                                 "Bread, slowly", "Notes from a lighthouse", "Why rivers bend",
                                 "The last paper mill", "Counting birds at dawn"};
        for (int i = 0; i < titles.size(); ++i) {
            // Rows are 40 points high at a pitch of 52: the first starts at 60, the eighth at 60 +
            // 7 * 52 = 424 and ends at 464, just inside a 480-point phone screen.
            auto row = std::make_shared<ui::Label>(ui::Rect(16, 60 + i * 52, s.width - 32, 40));
            row->setBackgroundColor(ui::Color::clear());
            row->setTextColor(ui::Color::white(0.2));
            row->setFont(ui::Font::systemFont(17));
            row->setText(titles[i]);
            row->setAutoresizingMask(ui::FlexibleWidth);
            view()->addSubview(row);
        }
        // Larger than the 160-point indicator on purpose: on a 320 x 480 view it covers x 60 to
        // 260 and y 140 to 340, so a touch anywhere on the centred indicator is also over the
        // button. It is added last and so lies above the rows.
        button = std::make_shared<ui::Button>(ui::Rect(std::round(s.width / 2 - 100), std::round(s.height / 2 - 100),
                                                       200, 200));
        button->addTarget(this, QStringLiteral("tapped"), ui::ControlEventTouchUpInside,
                          [this](ui::Control&, const ui::Event*) { ++taps; });
        // With all four margins flexible and the size fixed, the button stays in the middle when
        // the view changes size.
        button->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin
                                    | ui::FlexibleBottomMargin);
        view()->addSubview(button);
    }
    std::shared_ptr<ui::Button> button;
    int taps = 0;
};

// Each test gets its own clock, window, screen and application delegate, while the indicator, its
// timer, the device and the animation setting are shared by the whole process. That is why open()
// starts with close() and TearDown puts the shared settings back.
class ActivityIndicatorTest : public ::testing::Test {
protected:
    void SetUp() override { open(ui::Device::Kind::Phone, 1); }
    // Called by SetUp for a phone at scale 1, and again by the parameterised tests for their own
    // device. The device is configured before the window and screens are built because the screen
    // lays itself out from the size it finds.
    void open(ui::Device::Kind kind, double scale)
    {
        close();
        ui::Device::configure(kind, scale);
        ui::Device::current().setOrientation(ui::DeviceOrientation::Portrait);
        // Animated values jump to their end at once, but completions still arrive on a later event
        // turn, which is why the tests call settle() before looking at what a finished fade leaves
        // behind.
        ui::Animations::setCompletesImmediately(true);
        clock = std::make_shared<StepClock>();
        // The clock has to be in place before a test shows a message, or the delayed hide would
        // not be on the clock that the test steps.
        RLYActivityIndicator::setTimer(clock);
        window = std::make_shared<VorodIvevor>();
        screen = std::make_shared<PlainScreen>();
        nav = std::make_shared<MGNNavigationController>(screen);
        nav->setNavigationBarHidden(true, false);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        ui::Screen::main().widget()->show();
        app = std::make_shared<WindowDelegate>();
        app->appWindow = window.get();
        AppDelegateServices::setShared(app);
    }
    // Also runs at the start of the very first open(), when no window has been made yet, hence the
    // check on it below.
    void close()
    {
        // The shared indicator could otherwise carry over into the next test. Setting the alpha to
        // 0 and calling hidden() leaves it as a finished fade-out would, without stepping the
        // clock or waiting for an event turn.
        if (auto left = RLYActivityIndicator::existingIndicator()) {
            left->setAlpha(0);
            left->hidden();
        }
        if (window)
            window->setHidden(true);
        window.reset();
        AppDelegateServices::setShared(nullptr);
        RLYActivityIndicator::setTimer(nullptr);
    }
    void TearDown() override
    {
        close();
        ui::Device::current().setOrientation(ui::DeviceOrientation::Portrait);
        ui::Animations::setCompletesImmediately(false);
        // Events still queued by this test are handled here, after the shared settings are back,
        // and not in the middle of the next test.
        QCoreApplication::processEvents();
    }
    // Lets the animations' completions (on the next turn) run.
    static void settle() { test::runEventsFor(20); }
    // Means shown in full: a direct subview of the application window and practically opaque. A
    // null indicator counts as not on screen, so callers need no check of their own.
    bool onScreen(const std::shared_ptr<RLYActivityIndicator>& hud) const
    {
        return hud && hud->superview().get() == window.get() && hud->alpha() > 0.99;
    }

    std::shared_ptr<StepClock> clock;
    std::shared_ptr<VorodIvevor> window;
    std::shared_ptr<PlainScreen> screen;
    std::shared_ptr<MGNNavigationController> nav;
    std::shared_ptr<WindowDelegate> app;
};

TEST_F(ActivityIndicatorTest, IsACentredSquareWithTheTwoKindsOfContent)
{
    auto hud = RLYActivityIndicator::currentIndicator();
    // The square is 160 points wide on a 320 x 480 phone: (320 - 160) / 2 = 80 and (480 - 160) / 2
    // = 160.
    EXPECT_EQ(hud->frame(), ui::Rect(80, 160, 160, 160));
    EXPECT_DOUBLE_EQ(hud->alpha(), 0);
    EXPECT_FALSE(hud->superview()) << "a new indicator is in no window";
    EXPECT_FALSE(hud->isUserInteractionEnabled());

    hud->displayActivity(QStringLiteral("Saving to Mail"));
    EXPECT_TRUE(onScreen(hud));
    EXPECT_EQ(window->subviews().back(), hud) << "the topmost view of the application window";
    ASSERT_TRUE(hud->spinner());
    EXPECT_TRUE(hud->spinner()->isAnimating());
    const ui::Rect spin = hud->spinner()->frame();
    // 80 is the middle of the 160-point square. The origin is rounded to whole points: a spinner
    // 37 points wide would give 80 - 18.5 = 61.5 and start at 62.
    EXPECT_DOUBLE_EQ(spin.origin.x, std::round(80 - spin.size.width / 2));
    EXPECT_DOUBLE_EQ(spin.origin.y, std::round(80 - spin.size.height / 2));
    EXPECT_FALSE(hud->centerMessageLabel());
    ASSERT_TRUE(hud->subMessageLabel());
    EXPECT_EQ(hud->subMessageLabel()->text(), "Saving to Mail");
    // Side margins of 12 points leave 160 - 24 = 136 for the text; the label ends at 145, 15
    // points above the lower edge.
    EXPECT_EQ(hud->subMessageLabel()->frame(), ui::Rect(12, 115, 136, 30));

    hud->displayCompleted(QStringLiteral("Saved!"));
    EXPECT_EQ(RLYActivityIndicator::currentIndicator(), hud) << "one shared indicator";
    // Changing from an activity to a completed message takes the spinner away and puts the centre
    // label in its place, on the same indicator object.
    EXPECT_FALSE(hud->spinner());
    EXPECT_FALSE(hud->spinner() && hud->spinner()->superview());
    ASSERT_TRUE(hud->centerMessageLabel());
    EXPECT_EQ(hud->centerMessageLabel()->text(), kCheckMark);
    // From 55 to 105, so centred on 80 like the spinner, with 10 points left before the text label
    // at 115.
    EXPECT_EQ(hud->centerMessageLabel()->frame(), ui::Rect(12, 55, 136, 50));
    EXPECT_EQ(hud->subMessageLabel()->text(), "Saved!");
    EXPECT_EQ(hud->accessibilityLabel(), "Saved!") << "read out by assistive technologies";
}

TEST_F(ActivityIndicatorTest, ACompletedMessageFadesAfterTheDelayAndIsDropped)
{
    auto hud = RLYActivityIndicator::currentIndicator();
    hud->displayActivity(QStringLiteral("Sending..."));
    // Far longer than the 0.6 s delay, to show that an activity message schedules no hide at all.
    clock->advance(30);
    EXPECT_TRUE(onScreen(hud)) << "an activity message stays";

    hud->displayCompleted(QStringLiteral("Sent!"));
    // The hide was scheduled at 30 s and is due at 30.6; this step reaches 30.5, and the next one
    // of 0.1 brings it due.
    clock->advance(0.5);
    settle();
    EXPECT_TRUE(onScreen(hud));
    clock->advance(0.1);
    settle();
    EXPECT_FALSE(hud->superview());
    EXPECT_FALSE(RLYActivityIndicator::existingIndicator());
    // The next message makes a fresh one.
    auto next = RLYActivityIndicator::currentIndicator();
    // The local hud still holds the old object, so the new indicator cannot have been given the
    // same address and comparing the pointers is meaningful.
    EXPECT_NE(next, hud);
    EXPECT_DOUBLE_EQ(next->alpha(), 0);
}

TEST_F(ActivityIndicatorTest, AnActivityMessageCancelsThePendingFade)
{
    auto hud = RLYActivityIndicator::currentIndicator();
    hud->displayCompleted(QStringLiteral("Copied!"));
    clock->advance(0.3);
    hud->displayActivity(QStringLiteral("Logging In..."));
    // The fade scheduled by the completed message for 0.6 s was withdrawn at 0.3 s, not merely
    // postponed; the 5 s step below would otherwise run it.
    EXPECT_FALSE(clock->pending());
    clock->advance(5);
    settle();
    EXPECT_TRUE(onScreen(hud));
    ASSERT_TRUE(hud->spinner());
    EXPECT_TRUE(hud->spinner()->superview());
    EXPECT_FALSE(hud->centerMessageLabel()) << "the check mark goes";
    EXPECT_EQ(hud->subMessageLabel()->text(), "Logging In...");

    // A direct hide does not wait for the clock; an event turn is enough for the indicator to
    // leave the window and be dropped.
    RLYActivityIndicator::currentIndicator()->hide();
    settle();
    EXPECT_FALSE(RLYActivityIndicator::existingIndicator());
    EXPECT_FALSE(hud->superview());
}

TEST_F(ActivityIndicatorTest, TheFadeStartsAfterTheLastOfTwoCompletedMessages)
{
    auto hud = RLYActivityIndicator::currentIndicator();
    hud->displayCompleted(QStringLiteral("Saved!"));
    clock->advance(0.3);
    // At 0.3 s the due time moves from 0.6 to 0.9. The next step brings the clock to 0.8, past the
    // first due time but before the second, and the last one reaches 0.9.
    hud->displayCompleted(QStringLiteral("Added to List"), QStringLiteral("+"));
    EXPECT_EQ(hud->centerMessageLabel()->text(), "+");
    EXPECT_EQ(hud->subMessageLabel()->text(), "Added to List");
    clock->advance(0.5);
    settle();
    EXPECT_TRUE(onScreen(hud)) << "0.8 s after the first, 0.5 s after the second";
    clock->advance(0.1);
    settle();
    EXPECT_FALSE(RLYActivityIndicator::existingIndicator());
}

TEST_F(ActivityIndicatorTest, AMessageDuringTheFadeOutKeepsTheIndicator)
{
    auto hud = RLYActivityIndicator::currentIndicator();
    hud->displayCompleted(QStringLiteral("Saved!"));
    clock->advance(0.6); // the fade-out starts; its end runs on a later turn
    // The alpha is already 0 because animations finish at once, yet the completion that would drop
    // the indicator is still queued. The next message arrives in exactly this gap, and settle()
    // then delivers the old completion, which must leave the indicator alone.
    EXPECT_DOUBLE_EQ(hud->alpha(), 0);
    hud->displayActivity(QStringLiteral("Saving..."));
    settle();
    EXPECT_EQ(RLYActivityIndicator::existingIndicator(), hud);
    EXPECT_TRUE(onScreen(hud));
    EXPECT_TRUE(hud->spinner());
}

TEST_F(ActivityIndicatorTest, HidingWithNoIndicatorShowsNothing)
{
    // Asking for the current indicator creates one, so this also checks that hiding a brand-new
    // indicator drops it again without putting it in the window.
    RLYActivityIndicator::currentIndicator()->hide();
    EXPECT_EQ(window->subviews().size(), 1u) << "only the root screen";
    settle();
    EXPECT_FALSE(RLYActivityIndicator::existingIndicator());
    EXPECT_EQ(window->subviews().size(), 1u);
}

TEST_F(ActivityIndicatorTest, WithoutAnApplicationWindowItStaysOffScreen)
{
    // The fixture's window still exists, but with no application delegate the indicator has no way
    // to find it.
    AppDelegateServices::setShared(nullptr);
    auto hud = RLYActivityIndicator::currentIndicator();
    hud->displayCompleted(QStringLiteral("Sent!"));
    EXPECT_FALSE(hud->superview());
    // The delayed hide is scheduled even though nothing was shown, so an indicator that never
    // reached a window is dropped as well.
    clock->advance(0.6);
    settle();
    EXPECT_FALSE(RLYActivityIndicator::existingIndicator());
}

TEST_F(ActivityIndicatorTest, TouchesReachTheScreenBeneath)
{
    RLYActivityIndicator::currentIndicator()->displayActivity(QStringLiteral("Sending..."));
    // The centre of the 320 x 480 phone, inside both the indicator and the button. The tap gets
    // through because the indicator has user interaction switched off.
    ui::Screen::main().tap(ui::Point(160, 240));
    test::runEventsFor(50);
    EXPECT_EQ(screen->taps, 1);
}

// The turn for a device orientation: the window stands in the interface's orientation, so the indicator turns only
// where the interface does not follow the device (a phone's screens keep to portrait, a tablet's turn).
struct TurnCase {
    const char* name;
    ui::Device::Kind kind;
    // Applied one after another; with FaceUp or FaceDown last, the turn from the orientation
    // before it is expected to remain.
    std::vector<ui::DeviceOrientation> orientations;
    // The expected rotation in radians after the last orientation; 0 stands for the identity
    // transform.
    double turn;
};

class IndicatorTurn : public ActivityIndicatorTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(IndicatorTurn, FollowsTheDeviceWhereTheInterfaceDoesNot)
{
    const TurnCase& c = GetParam();
    // SetUp has already opened a phone, so this closes that setup and builds a new one for the
    // case's device.
    open(c.kind, 1);
    auto hud = RLYActivityIndicator::currentIndicator();
    hud->displayActivity(QStringLiteral("Sending..."));
    for (ui::DeviceOrientation o : c.orientations) {
        ui::Device::current().setOrientation(o);
        // Settling after each change lets the indicator handle every orientation in turn, which
        // the two-step cases depend on.
        settle();
    }
    const ui::AffineTransform expected =
        c.turn == 0 ? ui::AffineTransform::identity() : ui::AffineTransform::rotation(c.turn);
    const ui::AffineTransform t = hud->transform();
    // Compared with a tolerance because the sine and cosine of multiples of pi are not exact: the
    // cosine of pi / 2 comes out near 6e-17 and not as 0.
    EXPECT_NEAR(t.a, expected.a, 1e-9);
    EXPECT_NEAR(t.b, expected.b, 1e-9);
    EXPECT_NEAR(t.c, expected.c, 1e-9);
    EXPECT_NEAR(t.d, expected.d, 1e-9);
    // Centred on the window, whatever the turn.
    const ui::Rect w = window->bounds();
    EXPECT_NEAR(hud->center().x, w.width() / 2, 0.5);
    EXPECT_NEAR(hud->center().y, w.height() / 2, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Orientations, IndicatorTurn,
    ::testing::Values(
        TurnCase{"PhonePortrait", ui::Device::Kind::Phone, {ui::DeviceOrientation::Portrait}, 0},
        TurnCase{"PhoneLandscapeLeft", ui::Device::Kind::Phone, {ui::DeviceOrientation::LandscapeLeft}, std::numbers::pi / 2},
        TurnCase{"PhoneLandscapeRight", ui::Device::Kind::Phone, {ui::DeviceOrientation::LandscapeRight}, -std::numbers::pi / 2},
        TurnCase{"PhoneUpsideDown", ui::Device::Kind::Phone, {ui::DeviceOrientation::PortraitUpsideDown}, std::numbers::pi},
        TurnCase{"PhoneFaceUpKeepsTheLastTurn", ui::Device::Kind::Phone,
                 {ui::DeviceOrientation::LandscapeLeft, ui::DeviceOrientation::FaceUp}, std::numbers::pi / 2},
        TurnCase{"PhoneFaceDownKeepsTheLastTurn", ui::Device::Kind::Phone,
                 {ui::DeviceOrientation::LandscapeRight, ui::DeviceOrientation::FaceDown}, -std::numbers::pi / 2},
        TurnCase{"PhoneBackToPortrait", ui::Device::Kind::Phone,
                 {ui::DeviceOrientation::LandscapeLeft, ui::DeviceOrientation::Portrait}, 0},
        TurnCase{"TabletLandscapeLeft", ui::Device::Kind::Tablet, {ui::DeviceOrientation::LandscapeLeft}, 0},
        TurnCase{"TabletUpsideDown", ui::Device::Kind::Tablet, {ui::DeviceOrientation::PortraitUpsideDown}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActivityIndicatorTest, TheSharedHelperShowsItsMessagesOnTheIndicatorFromAnyThread)
{
    auto shared = std::make_shared<RLYIndicatorSharedDelegate>();
    std::thread worker([shared] { shared->displayActivity(QStringLiteral("Logging In...")); });
    // After the join the call has returned on the worker, but the indicator belongs to the main
    // thread and may appear only once that thread gets its turn, hence the wait of up to five
    // seconds.
    worker.join();
    ASSERT_TRUE(test::waitUntil([] { return RLYActivityIndicator::existingIndicator() != nullptr; }, 5000));
    auto hud = RLYActivityIndicator::existingIndicator();
    EXPECT_TRUE(onScreen(hud));
    EXPECT_EQ(hud->subMessageLabel()->text(), "Logging In...");
    EXPECT_EQ(shared->activityText(), "Logging In...");

    // Called on the main thread, so the label can be checked straight away without a wait.
    shared->displayCompleted(QStringLiteral("Added to List"), QStringLiteral("+"));
    EXPECT_EQ(hud->centerMessageLabel()->text(), "+");
    shared->displayCompleted(QStringLiteral("Logged In!"));
    // The "+" of the previous message is not remembered; a message without a mark goes back to the
    // check mark.
    EXPECT_EQ(hud->centerMessageLabel()->text(), kCheckMark);
    // The helper keeps a history of completed messages, with texts and marks in matching order,
    // and records the default mark as if it had been passed.
    EXPECT_EQ(shared->completedTexts(), (QStringList{"Added to List", "Logged In!"}));
    EXPECT_EQ(shared->completedMarks(), (QStringList{"+", kCheckMark}));

    shared->displayActivity(QStringLiteral("Logging In..."));
    shared->hideActivity();
    settle();
    EXPECT_FALSE(RLYActivityIndicator::existingIndicator());
    // A null string, not just an empty one, says that no activity is in progress.
    EXPECT_TRUE(shared->activityText().isNull());
}

// The look of both kinds of message over a plain screen, on phone and tablet.
struct LookCase {
    const char* name;
    ui::Device::Kind kind;
    bool completed;
    const char* text;
    const char* mark; // a completed message's centre mark; null: the check mark
};

class IndicatorLook : public ActivityIndicatorTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(IndicatorLook, MatchesTheStoredImage)
{
    const LookCase& c = GetParam();
    // Scale 2, unlike the other tests, so the pictures are taken at two pixels per point.
    open(c.kind, 2);
    auto hud = RLYActivityIndicator::currentIndicator();
    if (c.completed && c.mark) {
        hud->displayCompleted(QString::fromUtf8(c.text), QString::fromUtf8(c.mark));
    } else if (c.completed) {
        hud->displayCompleted(QString::fromUtf8(c.text));
    } else {
        hud->displayActivity(QString::fromUtf8(c.text));
        // The spokes stand still for the picture (they turn with the clock).
        hud->spinner()->layer().removeAnimation(QStringLiteral("spin"));
    }
    // Layout has to be done before the snapshot, since setting the text may leave labels waiting
    // for their frames.
    ui::View::runLayoutPass();
    test::runEventsFor(50);
    reference::compareWithReference(QStringLiteral(STW_TEST_SOURCE_DIR "/sharing/ui/reference"),
                                    QStringLiteral("hud-") + QString::fromLatin1(c.name),
                                    ui::Screen::main().snapshot(), QStringLiteral("stw-sharing-ui-"));
}

INSTANTIATE_TEST_SUITE_P(Devices, IndicatorLook,
                         ::testing::Values(
                             LookCase{"activity-phone", ui::Device::Kind::Phone, false, "Saving to Mail", nullptr},
                             LookCase{"completed-phone", ui::Device::Kind::Phone, true, "Added to List", "+"},
                             LookCase{"activity-tablet", ui::Device::Kind::Tablet, false, "Logging In...", nullptr},
                             LookCase{"completed-tablet", ui::Device::Kind::Tablet, true, "Sent!", nullptr}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "activity-phone" becomes "activity_phone"; the image file
                             // keeps the hyphen, as in "hud-activity-phone".
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

} // namespace
