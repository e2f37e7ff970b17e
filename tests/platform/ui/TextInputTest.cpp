// Text fields and text views as native islands: the per-edit veto for typed keys (Backspace on one invisible
// character included), editing events and first-responder refusal, the keyboard notifications with the end
// frame, return key types, side views, and the islands' placement and stacking over the screen widget.
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NativeIsland.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace ui;

namespace {

// Sends the events straight to the widget, so it works without focus or a shown window. Delivery
// is synchronous: when it returns, the press and the release have been handled.
void pressKey(QWidget* w, int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(w, &release);
}

// Letters a to z get their key code, so "c" becomes Qt::Key_A + 2. Other characters go as
// Qt::Key_unknown and rely on the text the event carries.
void typeText(QWidget* w, const QString& text)
{
    for (QChar c : text)
        pressKey(w, c.unicode() >= 'a' && c.unicode() <= 'z' ? Qt::Key_A + (c.unicode() - 'a') : Qt::Key_unknown,
                 QString(c));
}

// ---- the range and replacement of an edit ----------------------------------------------------------------------

struct ChangeCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    QString before, after;
    // The selection before the edit, as start and end. Equal values mean a caret.
    int selStart, selEnd;
    // Where the edit applies in the old text, as location and length, unlike the start and end
    // above.
    TextRange range;
    QString replacement;
};

class TextChangeTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(TextChangeTest, FindsTheReplacedRange)
{
    const ChangeCase& c = GetParam();
    // The selection is passed because the two texts alone can be ambiguous: going from "aa" to "a"
    // may have removed either letter.
    TextChange change = textChangeBetween(c.before, c.after, c.selStart, c.selEnd);
    EXPECT_EQ(change.range.location, c.range.location);
    EXPECT_EQ(change.range.length, c.range.length);
    EXPECT_EQ(change.replacement, c.replacement);
}

// With "aa" and Backspace, a caret at 2 gives range {1, 1} and a caret at 1 gives {0, 1}, though
// the resulting text is the same. Replacing the selection 1 to 3 of "hello" with X gives {1, 2}:
// the two old characters go and one comes in.
INSTANTIATE_TEST_SUITE_P(
    Edits, TextChangeTest,
    ::testing::Values(ChangeCase{"typeAtEnd", "ab", "abc", 2, 2, {2, 0}, "c"},
                      ChangeCase{"typeBetweenEqualLetters", "aa", "aaa", 1, 1, {1, 0}, "a"},
                      ChangeCase{"backspaceAtEndOfRepeats", "aa", "a", 2, 2, {1, 1}, ""},
                      ChangeCase{"backspaceInsideRepeats", "aa", "a", 1, 1, {0, 1}, ""},
                      ChangeCase{"forwardDelete", "ab", "b", 0, 0, {0, 1}, ""},
                      ChangeCase{"replaceSelection", "hello", "hXlo", 1, 3, {1, 2}, "X"},
                      ChangeCase{"pasteIntoEmpty", "", "pasted", 0, 0, {0, 0}, "pasted"},
                      ChangeCase{"backspaceInvisibleMarker", QString(QChar(0x200B)), "", 1, 1, {0, 1}, ""}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// ---- text field ---------------------------------------------------------------------------------------------------

class RecordingFieldDelegate : public TextFieldDelegate {
public:
    std::vector<std::pair<TextRange, QString>> asked;
    // Grows in step with the list above, so the same index in both describes one question.
    std::vector<QString> textWhenAsked;
    // Left empty, it allows each edit; a test sets it to refuse some or to change the field during
    // the question.
    std::function<bool(TextField*, TextRange, const QString&)> decide;
    bool allowBegin = true, allowEnd = true, allowReturn = true;
    int returns = 0;
    bool shouldChangeCharactersInRange(TextField* f, TextRange r, const QString& s) override
    {
        // Recorded before the decision runs, because that function may itself replace the field's
        // text.
        asked.emplace_back(r, s);
        textWhenAsked.push_back(f->text());
        return decide ? decide(f, r, s) : true;
    }
    bool textFieldShouldBeginEditing(TextField*) override { return allowBegin; }
    bool textFieldShouldEndEditing(TextField*) override { return allowEnd; }
    // Counts the question even when the answer is no.
    bool textFieldShouldReturn(TextField*) override
    {
        ++returns;
        return allowReturn;
    }
};

class TextFieldFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Animations::setCompletesImmediately(true);
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        field = std::make_shared<TextField>(Rect(20, 100, 200, 31));
        field->setBorderStyle(TextBorderStyle::RoundedRect);
        delegate = std::make_shared<RecordingFieldDelegate>();
        field->setDelegate(delegate);
        // The field joins a visible window before the tests run, since they make it first
        // responder and tap it.
        window->addSubview(field);
        field->layoutIfNeeded();
        int owner = 0;
        field->addTarget(&owner, "changed", ControlEventEditingChanged, [this](Control&, const Event*) { ++changedEvents; });
    }
    void TearDown() override
    {
        // Resigning asks the delegate, so a test that forbids the end of editing has to allow it
        // again before it finishes.
        field->resignFirstResponder();
        // The keyboard is shared between tests and may hide a little later; without the wait the
        // next test could begin with it still up.
        test::waitUntil([] { return !Keyboard::shared().isVisible(); }, 1000);
        window->setHidden(true);
        Animations::setCompletesImmediately(false);
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<TextField> field;
    std::shared_ptr<RecordingFieldDelegate> delegate;
    // Goes up on the editing-changed event. Comparing it with the number of questions separates
    // allowed edits from refused ones.
    int changedEvents = 0;
};

TEST_F(TextFieldFixture, TypedKeysPassTheVetoWhichSeesTheOldText)
{
    ASSERT_TRUE(field->becomeFirstResponder());
    // Refuses a single letter, so the keys before and after it show that a refusal disturbs
    // nothing else.
    delegate->decide = [](TextField*, TextRange, const QString& s) { return s != QLatin1String("x"); };
    typeText(field->lineEdit(), QStringLiteral("ab"));
    pressKey(field->lineEdit(), Qt::Key_X, QStringLiteral("x"));
    typeText(field->lineEdit(), QStringLiteral("c"));
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    ASSERT_EQ(delegate->asked.size(), 4u);
    // The x was offered at the caret behind "ab", replacing nothing.
    EXPECT_EQ(delegate->asked[2].first, (TextRange{2, 0}));
    EXPECT_EQ(delegate->asked[2].second, QStringLiteral("x"));
    EXPECT_EQ(delegate->textWhenAsked[3], QStringLiteral("ab")); // the refused x never showed
    // Four questions but three changes, as the refused letter reports none.
    EXPECT_EQ(changedEvents, 3);
    EXPECT_EQ(field->selectedRange(), (TextRange{3, 0}));

    pressKey(field->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("ab"));
    // Backspace is described as removing the character before the caret: index 2, length 1, with
    // an empty replacement.
    EXPECT_EQ(delegate->asked.back().first, (TextRange{2, 1}));
    EXPECT_EQ(delegate->asked.back().second, QString());
}

TEST_F(TextFieldFixture, BackspaceOnOneInvisibleCharacterIsAskedAndCanBeRefused)
{
    // U+200B is the zero width space: one character of length 1 that draws nothing.
    const QString marker(QChar(0x200B));
    field->setText(marker);
    EXPECT_TRUE(delegate->asked.empty()); // text from code is not asked
    ASSERT_TRUE(field->becomeFirstResponder());
    delegate->decide = [&](TextField* f, TextRange r, const QString& s) {
        // As a token field does: Backspace on the empty marker selects a token and puts another marker.
        if (s.isEmpty() && r == (TextRange{0, 1}) && f->text() == marker) {
            f->setText(QString(QChar(0x200D)));
            return false;
        }
        return true;
    };
    pressKey(field->lineEdit(), Qt::Key_Backspace);
    // The text set inside the callback did not lead to a second question.
    ASSERT_EQ(delegate->asked.size(), 1u);
    EXPECT_EQ(delegate->asked[0].first, (TextRange{0, 1}));
    // A refusal leaves the delegate's new text in place; the old text is not put back over it.
    EXPECT_EQ(field->text(), QString(QChar(0x200D)));
    // Neither the refused key nor text set from code counts as editing.
    EXPECT_EQ(changedEvents, 0);

    // Backspace on an empty field changes nothing and asks nothing.
    field->setText(QString());
    pressKey(field->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(delegate->asked.size(), 1u);
}

TEST_F(TextFieldFixture, EditAllowedAfterTheDelegateReplacedTheTextAppliesToTheNewText)
{
    // As a token field does with a selected token: typing removes the token (the text becomes the empty
    // marker) and the typed letter still arrives.
    field->setText(QString(QChar(0x200D)));
    ASSERT_TRUE(field->becomeFirstResponder());
    delegate->decide = [](TextField* f, TextRange, const QString&) {
        // Replaces the text during the question and then allows the edit. The field must apply the
        // letter to what it holds now, not to a copy taken before asking.
        if (f->text() == QString(QChar(0x200D)))
            f->setText(QString(QChar(0x200B)));
        return true;
    };
    pressKey(field->lineEdit(), Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(field->text(), QString(QChar(0x200B)) + QStringLiteral("a"));
    // One marker and one letter, so the caret stands behind both.
    EXPECT_EQ(field->selectedRange(), (TextRange{2, 0}));
    // The typed letter reports one change; the replacement made by the delegate reports none.
    EXPECT_EQ(changedEvents, 1);
}

// Control-V: the delegate is asked with the selection's range and the clipboard's text while the editor still
// holds the old text; refused, the editor never holds the paste; allowed, it replaces the selection.
TEST_F(TextFieldFixture, PasteIsAskedBeforeTheEditorHoldsIt)
{
    ASSERT_TRUE(field->becomeFirstResponder());
    // Accounts for five questions and five changes, which the counts below include.
    typeText(field->lineEdit(), QStringLiteral("hello"));
    // Selects "ell", three characters from index 1.
    field->setSelectedRange(TextRange{1, 3});
    QApplication::clipboard()->setText(QStringLiteral("XY"));
    QStringList editorTexts;
    // This signal also fires for changes made by code, so a paste that was inserted and then taken
    // back would leave a trace here.
    const auto watch = QObject::connect(field->lineEdit(), &QLineEdit::textChanged,
                                        [&](const QString& text) { editorTexts << text; });
    delegate->decide = [](TextField*, TextRange, const QString&) { return false; };
    pressKey(field->lineEdit(), Qt::Key_V, QString(), Qt::ControlModifier);
    // Five typed letters and one paste: the clipboard's text is asked about as a whole, not letter
    // by letter.
    ASSERT_EQ(delegate->asked.size(), 6u);
    EXPECT_EQ(delegate->asked.back().first, (TextRange{1, 3}));
    EXPECT_EQ(delegate->asked.back().second, QStringLiteral("XY"));
    EXPECT_EQ(delegate->textWhenAsked.back(), QStringLiteral("hello"));
    EXPECT_EQ(field->text(), QStringLiteral("hello"));
    EXPECT_TRUE(editorTexts.isEmpty()) << "the editor held " << editorTexts.join(", ").toStdString();
    EXPECT_EQ(changedEvents, 5);

    // No decision function means allowed, so the same key now goes through.
    delegate->decide = nullptr;
    pressKey(field->lineEdit(), Qt::Key_V, QString(), Qt::ControlModifier);
    // The handler writes to a local list, so the connection must not outlast this test.
    QObject::disconnect(watch);
    // "h", then the pasted "XY" in place of "ell", then "o".
    EXPECT_EQ(field->text(), QStringLiteral("hXYo"));
    // The caret ends up behind the pasted text: 1 + 2 = 3.
    EXPECT_EQ(field->selectedRange(), (TextRange{3, 0}));
    EXPECT_EQ(changedEvents, 6);
}

TEST_F(TextFieldFixture, OnTheLiveScreenTheEditorTakesTheKeyboardFocus)
{
    QWidget* screen = Screen::main().widget();
    screen->show(); // left shown: the offscreen platform activates a window once
    screen->activateWindow();
    // Activation comes through events, so it has to be waited for; a widget gets the keyboard
    // focus only in an active window.
    ASSERT_TRUE(test::waitUntil([&] { return screen->isActiveWindow(); }, 2000));
    int begins = 0, owner = 0;
    field->addTarget(&owner, "begin", ControlEventEditingDidBegin, [&](Control&, const Event*) { ++begins; });
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(test::waitUntil([&] { return field->lineEdit()->hasFocus(); }, 2000));
    EXPECT_TRUE(field->lineEdit()->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), field->lineEdit());
    // Typed into whatever holds the focus, not into the field's editor by name, so the keys take
    // the route real ones would.
    typeText(QApplication::focusWidget(), QStringLiteral("hi"));
    EXPECT_EQ(field->text(), QStringLiteral("hi"));
    // Becoming first responder also gives the editor the focus, and both can start editing;
    // together they may report only one begin.
    EXPECT_EQ(begins, 1);
    // Focus taken by the editor itself (a click on it) begins editing too.
    ASSERT_TRUE(field->resignFirstResponder());
    EXPECT_FALSE(field->lineEdit()->hasFocus());
    field->lineEdit()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return field->isEditing(); }, 2000));
    EXPECT_EQ(begins, 2);
    field->resignFirstResponder();
}

TEST_F(TextFieldFixture, FirstResponderRefusalsAndEditingEvents)
{
    std::vector<std::string> events;
    int owner = 0;
    field->addTarget(&owner, "begin", ControlEventEditingDidBegin, [&](Control&, const Event*) { events.push_back("begin"); });
    field->addTarget(&owner, "end", ControlEventEditingDidEnd, [&](Control&, const Event*) { events.push_back("end"); });

    // A refusal has to leave no trace: no first responder and no keyboard.
    delegate->allowBegin = false;
    EXPECT_FALSE(field->becomeFirstResponder());
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(Keyboard::shared().isVisible());

    delegate->allowBegin = true;
    // The field covers x 20 to 220 and y 100 to 131, so this point is inside it.
    Screen::main().tap(Point(100, 115)); // a tap on the field starts editing
    EXPECT_TRUE(field->isEditing());
    EXPECT_TRUE(field->isFirstResponder());

    // With the end forbidden, the field stays in editing and the caller learns of it from the
    // result.
    delegate->allowEnd = false;
    EXPECT_FALSE(field->resignFirstResponder());
    EXPECT_TRUE(field->isEditing());
    delegate->allowEnd = true;
    EXPECT_TRUE(field->resignFirstResponder());
    // One begin and one end: the refused attempts on either side sent no events.
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "end"}));

    // Being disabled is enough to refuse, even though the delegate would allow it.
    field->setEnabled(false);
    EXPECT_FALSE(field->becomeFirstResponder());
}

TEST_F(TextFieldFixture, ReturnAsksDelegateAndEndsOnExitWhenSomeoneListens)
{
    ASSERT_TRUE(field->becomeFirstResponder());
    delegate->allowReturn = false;
    pressKey(field->lineEdit(), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(delegate->returns, 1);
    // Being asked about Return does not end editing by itself.
    EXPECT_TRUE(field->isEditing());
    delegate->allowReturn = true;
    int exits = 0, owner = 0;
    // Having a target for this event is what lets an allowed Return end the editing.
    field->addTarget(&owner, "exit", ControlEventEditingDidEndOnExit, [&](Control&, const Event*) { ++exits; });
    // A line break inserted from code takes the same route as the Return key.
    field->insertText(QStringLiteral("\n"));
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(field->text(), QString()); // Return types nothing
}

TEST_F(TextFieldFixture, ReturnIsOfferedToTheVetoAsALineBreakFirst)
{
    ASSERT_TRUE(field->becomeFirstResponder());
    field->setText(QStringLiteral("name"));
    // Set on the editor directly: two characters from index 1, which the question about the line
    // break has to report.
    field->lineEdit()->setSelection(1, 2);
    // A veto that refuses "\n" acts on the key itself: textFieldShouldReturn is not asked.
    int acted = 0;
    delegate->decide = [&](TextField*, TextRange, const QString& s) {
        if (s == QLatin1String("\n")) {
            ++acted;
            return false;
        }
        return true;
    };
    pressKey(field->lineEdit(), Qt::Key_Return, QStringLiteral("\r"));
    // The text set from code above was not asked about, so this one question belongs to Return.
    ASSERT_EQ(delegate->asked.size(), 1u);
    EXPECT_EQ(delegate->asked[0].first, (TextRange{1, 2})); // over the selection
    EXPECT_EQ(delegate->asked[0].second, QStringLiteral("\n"));
    EXPECT_EQ(acted, 1);
    EXPECT_EQ(delegate->returns, 0);
    EXPECT_EQ(field->text(), QStringLiteral("name"));

    // Allowed: then textFieldShouldReturn, and still no line break in the text.
    delegate->decide = nullptr;
    // Drops the selection and puts the caret at the end, so the next question is about {4, 0}.
    field->lineEdit()->setCursorPosition(4);
    pressKey(field->lineEdit(), Qt::Key_Return, QStringLiteral("\r"));
    ASSERT_EQ(delegate->asked.size(), 2u);
    EXPECT_EQ(delegate->asked[1].first, (TextRange{4, 0}));
    EXPECT_EQ(delegate->returns, 1);
    EXPECT_EQ(field->text(), QStringLiteral("name"));
}

TEST_F(TextFieldFixture, ReturnKeyTypeAndInputHintsFollowTheSettingsWhileEditing)
{
    // Editing starts first, so the settings below have to reach an editor that is already in use.
    ASSERT_TRUE(field->becomeFirstResponder());
    field->setReturnKeyType(ReturnKeyType::Search);
    EXPECT_EQ(field->lineEdit()->inputMethodQuery(Qt::ImEnterKeyType).toInt(), int(Qt::EnterKeySearch));
    field->setReturnKeyType(ReturnKeyType::Done);
    EXPECT_EQ(field->lineEdit()->inputMethodQuery(Qt::ImEnterKeyType).toInt(), int(Qt::EnterKeyDone));

    field->setAutocorrectionType(TextAutocorrectionType::No);
    field->setAutocapitalizationType(TextAutocapitalizationType::None);
    field->setKeyboardType(KeyboardType::EmailAddress);
    // Read after all three settings, which shows that a later one does not clear the flags of an
    // earlier one.
    Qt::InputMethodHints hints = field->lineEdit()->inputMethodHints();
    EXPECT_TRUE(hints & Qt::ImhNoPredictiveText);
    EXPECT_TRUE(hints & Qt::ImhNoAutoUppercase);
    EXPECT_TRUE(hints & Qt::ImhEmailCharactersOnly);
    field->setSecureTextEntry(true);
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
}

TEST_F(TextFieldFixture, SideViewsFollowTheirModesAndNarrowTheTextArea)
{
    // Just the size matters here; the field works out the position.
    auto left = std::make_shared<View>(Rect(0, 0, 30, 20));
    auto right = std::make_shared<View>(Rect(0, 0, 24, 20));
    field->setLeftView(left);
    field->setLeftViewMode(TextFieldViewMode::Always);
    field->setRightView(right);
    field->setRightViewMode(TextFieldViewMode::WhileEditing);
    field->layoutIfNeeded();
    EXPECT_EQ(left->superview(), field);
    EXPECT_FALSE(right->superview());
    // Centred in the height of 31: (31 - 20) / 2 = 5.5, placed at 6.
    EXPECT_EQ(left->frame(), Rect(0, 6, 30, 20));
    EXPECT_EQ(field->textRectForBounds(field->bounds()).minX(), 30);

    ASSERT_TRUE(field->becomeFirstResponder());
    field->layoutIfNeeded();
    EXPECT_EQ(right->superview(), field);
    // Against the right edge: 200 - 24 = 176, which is also where the editing area has to stop.
    EXPECT_EQ(right->frame(), Rect(176, 6, 24, 20));
    EXPECT_EQ(field->editingRectForBounds(field->bounds()).maxX(), 176);

    field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    // The button may not exist yet or may exist outside the field; both count as not shown.
    EXPECT_FALSE(field->clearButton() && field->clearButton()->superview()); // nothing to clear yet
    field->insertText(QStringLiteral("abc"));
    // The text brought by the line above makes the button due, and layout puts it in place before
    // it is tapped.
    field->layoutIfNeeded();
    ASSERT_TRUE(field->clearButton());
    Screen::main().tap(field->clearButton()->convertRectToView(field->clearButton()->bounds(), nullptr).center());
    EXPECT_EQ(field->text(), QString());
}

// ---- the keyboard -------------------------------------------------------------------------------------------------

struct Posted {
    QString name;
    // Where the keyboard will be when the animation ends, not where it is when the notification
    // arrives.
    QRectF end;
    double duration;
    int curve;
};

TEST_F(TextFieldFixture, KeyboardNotificationsCarryTheEndFrame)
{
    std::vector<Posted> posted;
    // Only its address matters: it names the observer, so one call at the end can remove it for
    // all six names.
    int key = 0;
    for (const QString& name : {UIKeyboardWillShowNotification, UIKeyboardDidShowNotification, UIKeyboardWillHideNotification,
                                UIKeyboardDidHideNotification, UIKeyboardWillChangeFrameNotification,
                                UIKeyboardDidChangeFrameNotification})
        NotificationCenter::defaultCenter().addObserver(&key, name, nullptr, [&](const Notification& n) {
            posted.push_back({n.name, n.userInfo.value(UIKeyboardFrameEndUserInfoKey).toRectF(),
                              n.userInfo.value(UIKeyboardAnimationDurationUserInfoKey).toDouble(),
                              n.userInfo.value(UIKeyboardAnimationCurveUserInfoKey).toInt()});
        });

    ASSERT_TRUE(field->becomeFirstResponder());
    // The two "will" notifications are posted before becomeFirstResponder returns, so no waiting
    // is needed for them.
    ASSERT_GE(posted.size(), 2u);
    EXPECT_EQ(posted[0].name, UIKeyboardWillShowNotification);
    EXPECT_EQ(posted[1].name, UIKeyboardWillChangeFrameNotification);
    // The keyboard is 216 high and sits at the bottom of the 480 point screen, so it starts at
    // 264.
    const QRectF shown(0, 480 - 216, 320, 216);
    EXPECT_EQ(posted[0].end, shown);
    EXPECT_DOUBLE_EQ(posted[0].duration, 0.25);
    EXPECT_EQ(posted[0].curve, 7);
    // The two "did" notifications follow later, which makes four for one appearance.
    ASSERT_TRUE(test::waitUntil([&] { return posted.size() == 4; }, 1000));
    EXPECT_EQ(posted[2].name, UIKeyboardDidShowNotification);
    EXPECT_EQ(posted[3].end, shown);
    EXPECT_TRUE(Keyboard::shared().isVisible());
    EXPECT_EQ(Keyboard::shared().window()->frame(), Rect::fromQt(shown));

    // Moving the focus to another field keeps the keyboard up.
    auto other = std::make_shared<TextField>(Rect(20, 150, 200, 31));
    window->addSubview(other);
    ASSERT_TRUE(other->becomeFirstResponder());
    EXPECT_FALSE(field->isEditing());
    // Gives a hide or a second show time to arrive, had the change of field caused one; without it
    // the next check could pass too early.
    test::runEventsFor(30);
    EXPECT_EQ(posted.size(), 4u);

    ASSERT_TRUE(other->resignFirstResponder());
    // Hiding posts four more, in the same pattern as showing.
    ASSERT_TRUE(test::waitUntil([&] { return posted.size() == 8; }, 1000));
    EXPECT_EQ(posted[4].name, UIKeyboardWillHideNotification);
    // Same size, moved just below the screen's edge.
    EXPECT_EQ(posted[4].end, QRectF(0, 480, 320, 216));
    EXPECT_EQ(posted[6].name, UIKeyboardDidHideNotification);
    EXPECT_FALSE(Keyboard::shared().isVisible());
    // The handlers write to a local list, and TearDown still touches the keyboard, so they must be
    // gone before the test returns.
    NotificationCenter::defaultCenter().removeObserver(&key);
}

// ---- text view ----------------------------------------------------------------------------------------------------

class RecordingTextViewDelegate : public TextViewDelegate {
public:
    std::vector<std::pair<TextRange, QString>> asked;
    int changes = 0;
    bool shouldChangeTextInRange(TextView*, TextRange r, const QString& s) override
    {
        asked.emplace_back(r, s);
        // Refuses line breaks and nothing else, as a view that sends on Return might.
        return s != QLatin1String("\n");
    }
    void textViewDidChange(TextView*) override { ++changes; }
};

TEST(TextViewTest, EditsPassTheVetoAndContentHeightGrowsWithTheText)
{
    Animations::setCompletesImmediately(true);
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    auto view = std::make_shared<TextView>(Rect(10, 10, 300, 40));
    view->setScrollEnabled(false);
    // The top and bottom insets add up to the 10 points used in the height check below.
    view->setTextContainerInset(EdgeInsets(4, 5, 6, 5));
    auto delegate = std::make_shared<RecordingTextViewDelegate>();
    view->setDelegate(delegate);
    window->addSubview(view);
    const double oneLine = view->contentHeight();
    // One line of text and the insets, rounded up to a whole point, even while the view is empty.
    EXPECT_DOUBLE_EQ(oneLine, std::ceil(view->font().lineHeight() + 10));

    ASSERT_TRUE(view->becomeFirstResponder());
    typeText(view->plainTextEdit(), QStringLiteral("ab"));
    pressKey(view->plainTextEdit(), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(view->text(), QStringLiteral("ab"));
    // Two letters and the refused line break; the last was asked at {2, 0}, behind "ab".
    ASSERT_EQ(delegate->asked.size(), 3u);
    EXPECT_EQ(delegate->asked[2].first, (TextRange{2, 0}));
    EXPECT_EQ(delegate->changes, 2);

    // Two words of 40 wide letters do not fit side by side in the 290 points between the side
    // insets, so at least one more line is needed.
    view->setText(QString(40, QLatin1Char('w')) + QStringLiteral(" ") + QString(40, QLatin1Char('w')));
    // The point subtracted leaves room for rounding both heights.
    EXPECT_GT(view->contentHeight(), oneLine + view->font().lineHeight() - 1);
    EXPECT_EQ(delegate->changes, 2); // changes from code are not reported

    // Turning editing off also ends the editing in progress, and the view then refuses to become
    // first responder.
    view->setEditable(false);
    EXPECT_FALSE(view->isEditing());
    EXPECT_FALSE(view->becomeFirstResponder());
    // The keyboard is shared, so the test waits until it is gone before it tears down its window.
    ASSERT_TRUE(test::waitUntil([] { return !Keyboard::shared().isVisible(); }, 1000));
    window->setHidden(true);
    Animations::setCompletesImmediately(false);
}

// ---- islands ------------------------------------------------------------------------------------------------------

// A view with a plain blue widget as its island.
class BlueIslandView : public View {
public:
    // The island gets a reference to this view, which is usable because the base class is
    // constructed before the member.
    explicit BlueIslandView(const Rect& frame) : View(frame), island(*this)
    {
        auto* w = new QWidget;
        // A child widget does not fill its background by default; without this the palette colour
        // would never be drawn.
        w->setAutoFillBackground(true);
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, Qt::blue);
        w->setPalette(pal);
        island.setWidget(w);
    }
    // Keeps the widget in step whenever the view is laid out. Changes further up are picked up by
    // NativeIsland::syncAll, as the test below does.
    void layoutSubviews() override { island.sync(); }
    NativeIsland island;
};

TEST(NativeIslandTest, WidgetFollowsTheViewAndViewsAfterItDrawAboveIt)
{
    Animations::setCompletesImmediately(true);
    // Views are measured in points and widgets in pixels, so expected widget geometry is
    // multiplied by this.
    const double scale = Screen::main().scale();
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window->setBackgroundColor(Color::whiteColor());
    window->makeKeyAndVisible();
    auto container = std::make_shared<View>(Rect(10, 20, 300, 300));
    window->addSubview(container);
    auto below = std::make_shared<View>(Rect(0, 0, 300, 300));
    below->setBackgroundColor(Color::green());
    container->addSubview(below);
    auto islandView = std::make_shared<BlueIslandView>(Rect(50, 50, 100, 100));
    container->addSubview(islandView);
    // In the container it covers 120 to 220 both ways, and the island covers 50 to 150, so they
    // share a 30 point square.
    auto above = std::make_shared<View>(Rect(120, 120, 100, 100));
    above->setBackgroundColor(Color::red());
    container->addSubview(above);
    // Layout comes first, so the widget is placed by final frames when the islands are synced.
    View::runLayoutPass();
    NativeIsland::syncAll();

    QWidget* w = islandView->island.widget();
    EXPECT_FALSE(w->isHidden());
    // The container's origin is added to the view's own: 10 + 50 = 60 across and 20 + 50 = 70
    // down.
    EXPECT_EQ(w->geometry(), QRect(int(60 * scale), int(70 * scale), int(100 * scale), int(100 * scale)));

    // The screen's widget with its children: green around the island, blue inside, red where the later view
    // overlaps it.
    Screen::main().widget()->resize(Screen::main().widget()->size());
    QImage shot = Screen::main().widget()->grab().toImage();
    // Takes window points, so the checks below can use the same numbers as the frames.
    auto at = [&](double x, double y) { return shot.pixelColor(int(x * scale), int(y * scale)); };
    EXPECT_TRUE(uitest::near(at(20, 30), Qt::green)) << uitest::describe(at(20, 30));
    EXPECT_TRUE(uitest::near(at(80, 90), Qt::blue)) << uitest::describe(at(80, 90));
    // This point is (140, 130) in the container, inside both the island and the red view. Red
    // means the later view is drawn over a real child widget.
    EXPECT_TRUE(uitest::near(at(150, 150), Qt::red)) << uitest::describe(at(150, 150));

    // A clipping ancestor cuts the widget: only the inside part shows.
    container->setClipsToBounds(true);
    // Reaches from 250 to 350 in a container 300 wide, so the left 50 points remain visible.
    islandView->setFrame(Rect(250, 50, 100, 100));
    NativeIsland::syncAll();
    // The mask is in the widget's own coordinates, so it starts at 0 wherever the widget lies.
    EXPECT_EQ(w->mask().boundingRect(), QRect(0, 0, int(50 * scale), int(100 * scale)));
    islandView->setFrame(Rect(50, 50, 100, 100));
    NativeIsland::syncAll();
    // In Qt an empty mask means that none is set, so the widget shows in full again.
    EXPECT_TRUE(w->mask().isEmpty());

    // Moving an ancestor moves the widget; hiding it hides the widget.
    container->setFrame(Rect(0, 0, 300, 300));
    NativeIsland::syncAll();
    // With the container at the origin only the island view's own 50, 50 remains.
    EXPECT_EQ(w->geometry().topLeft(), QPoint(int(50 * scale), int(50 * scale)));
    container->setHidden(true);
    NativeIsland::syncAll();
    EXPECT_TRUE(w->isHidden());
    // Shown again first, so after the next sync only the removal from the tree can keep the widget
    // hidden.
    container->setHidden(false);
    islandView->removeFromSuperview();
    NativeIsland::syncAll();
    EXPECT_TRUE(w->isHidden());
    window->setHidden(true);
    Animations::setCompletesImmediately(false);
}

} // namespace
