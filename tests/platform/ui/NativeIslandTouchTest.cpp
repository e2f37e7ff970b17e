// Touches on the live screen around a native island: mouse clicks go to whichever Qt widget is on top at that
// pixel, as the windowing system would send them. A view drawn above a text field's editor takes its own taps
// (through the island's touch catcher, into the view tree), while the rest of the field still reaches the
// editor.
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NativeIsland.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

using namespace ui;

namespace {

class IslandTouchFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Animations::setCompletesImmediately(true);
        screen = Screen::main().widget();
        screen->show();
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        window->setBackgroundColor(Color::whiteColor());
        window->makeKeyAndVisible();
        field = std::make_shared<TextField>(Rect(20, 100, 280, 31));
        field->setBorderStyle(TextBorderStyle::Line);
        field->setText(QStringLiteral("hello world"));
        window->addSubview(field);
        // A badge over the right end of the field, later in drawing order: above the editor.
        badge = Button::buttonWithType(ButtonType::Custom);
        badge->setFrame(Rect(250, 100, 50, 31));
        badge->setBackgroundColor(Color::red());
        badge->addTarget(this, QStringLiteral("tapped"), ControlEventTouchUpInside,
                         [this](Control&, const Event*) { ++badgeTaps; });
        window->addSubview(badge);
        View::runLayoutPass();
        NativeIsland::syncAll();
    }
    void TearDown() override
    {
        field->resignFirstResponder();
        test::waitUntil([] { return !Keyboard::shared().isVisible(); }, 1000);
        window->setHidden(true);
        NativeIsland::syncAll();
        Animations::setCompletesImmediately(false);
    }
    // The widget on top at a screen point, as the windowing system finds it.
    QWidget* widgetAt(Point p) const
    {
        const double s = Screen::main().scale();
        const QPoint px(int(p.x * s), int(p.y * s));
        QWidget* w = screen->childAt(px);
        return w ? w : screen;
    }
    // A click at a screen point, sent to the widget on top there.
    void clickAt(Point p)
    {
        const double s = Screen::main().scale();
        const QPoint px(int(p.x * s), int(p.y * s));
        QWidget* target = widgetAt(p);
        const QPointF local = target->mapFrom(screen, QPointF(px));
        const QPointF global = screen->mapToGlobal(QPointF(px));
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    }
    QWidget* screen = nullptr;
    std::shared_ptr<Window> window;
    std::shared_ptr<TextField> field;
    std::shared_ptr<Button> badge;
    int badgeTaps = 0;
};

TEST_F(IslandTouchFixture, ViewAboveTheEditorTakesItsTapAndTheEditorTakesTheRest)
{
    QLineEdit* editor = field->lineEdit();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->isVisible());
    // The editor covers the badge's place too: without the catcher the click would land in the editor.
    const Point onBadge(275, 115);
    const Point onText(30, 115);
    EXPECT_TRUE(editor->geometry().contains(QPoint(int(onBadge.x * Screen::main().scale()) - 10,
                                                   int(onBadge.y * Screen::main().scale()))));
    EXPECT_NE(widgetAt(onBadge), editor);
    EXPECT_EQ(widgetAt(onText), editor);

    field->setSelectedRange(TextRange{11, 0});
    clickAt(onBadge);
    EXPECT_EQ(badgeTaps, 1);
    EXPECT_EQ(field->selectedRange(), (TextRange{11, 0})); // the editor saw nothing

    clickAt(onText);
    EXPECT_EQ(badgeTaps, 1);
    // The editor took the click: the cursor went to the start of the text.
    EXPECT_EQ(field->selectedRange(), (TextRange{0, 0}));
}

TEST_F(IslandTouchFixture, HiddenBadgeLetsTheEditorTakeItsPlace)
{
    badge->setHidden(true);
    NativeIsland::syncAll();
    EXPECT_EQ(widgetAt(Point(275, 115)), field->lineEdit());
    field->setSelectedRange(TextRange{0, 0});
    clickAt(Point(275, 115));
    EXPECT_EQ(badgeTaps, 0);
    // The click went to the editor: the cursor moved to the end of the text.
    EXPECT_EQ(field->selectedRange(), (TextRange{11, 0}));
}

} // namespace
