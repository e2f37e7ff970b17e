// The token field: typed keys, pastes and touches against its states (nothing typed, typing, a token selected).
#include "friends/STWTokenField.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NativeIsland.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "friends/TypedKeys.h"
#include "support/Wait.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace recipientstest;

namespace {

const QString kEmpty(QChar(0x200B));
const QString kSelected(QChar(0x200D));

class TokenFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::Animations::setCompletesImmediately(true);
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        field = STWTokenField::make(ui::Rect(0, 60, 320, 41));
        window->addSubview(field);
        field->addTarget(this, "height", STWTokenField::ControlEventFrameDidChange,
                         [this](ui::Control&, const ui::Event*) { ++heightChanges; });
    }
    void TearDown() override
    {
        field->resignFirstResponder();
        test::waitUntil([] { return !ui::Keyboard::shared().isVisible(); }, 1000);
        window->setHidden(true);
        ui::Animations::setCompletesImmediately(false);
    }
    QWidget* editor() const { return field->lineEdit(); }
    void withTokens(const QStringList& titles)
    {
        ASSERT_TRUE(field->becomeFirstResponder());
        field->beginTokenUpdates();
        for (const QString& title : titles)
            field->addTokenWithTitle(title);
        field->endTokenUpdates();
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<STWTokenField> field;
    int heightChanges = 0;
};

struct KeysCase {
    const char* label;
    QStringList tokensBefore;
    QString pasteboard;
    QString keys;
    QStringList tokensAfter;
    QString typedAfter;   // textValue
    QString selectedAfter; // empty: none
};

class TokenFieldKeys : public TokenFieldTest, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(TokenFieldKeys, StatesAndKeys)
{
    const KeysCase& c = GetParam();
    withTokens(c.tokensBefore);
    QApplication::clipboard()->setText(c.pasteboard);
    typeKeys(editor(), c.keys);
    EXPECT_EQ(field->tokenTitles(), c.tokensAfter);
    EXPECT_EQ(field->textValue(), c.typedAfter);
    const auto selected = field->selectedToken();
    EXPECT_EQ(selected ? selected->title() : QString(), c.selectedAfter);
    EXPECT_EQ(selected != nullptr, field->text() == kSelected) << "the selection marker goes with a selected token";
    for (const auto& token : field->tokens()) {
        const auto view = field->viewForToken(token);
        ASSERT_TRUE(view) << token->title().toStdString();
        EXPECT_EQ(view->superview().get(), field.get());
        EXPECT_EQ(view->title(), token->title());
        EXPECT_EQ(view->isSelected(), token == selected);
    }
}

const QStringList two{"a@x.com", "b@y.com"};

INSTANTIATE_TEST_SUITE_P(
    Keys, TokenFieldKeys,
    ::testing::Values(
        KeysCase{"BackspaceSelectsLastToken", two, {}, "\b", two, "", "b@y.com"},
        KeysCase{"BackspaceAgainRemovesIt", two, {}, "\b\b", {"a@x.com"}, "", ""},
        KeysCase{"BackspaceThriceSelectsTheFirst", two, {}, "\b\b\b", {"a@x.com"}, "", "a@x.com"},
        KeysCase{"LetterReplacesSelectedToken", two, {}, "\bc", {"a@x.com"}, "c", ""},
        KeysCase{"CommaEndsAnEntry", two, {}, "c@z.com,", {"a@x.com", "b@y.com", "c@z.com"}, "", ""},
        KeysCase{"CommaEndsANameToo", {}, {}, "Sam,", {"Sam"}, "", ""},
        KeysCase{"SpaceAfterAnAddressEndsIt", two, {}, "c@z.com ", {"a@x.com", "b@y.com", "c@z.com"}, "", ""},
        KeysCase{"SpaceInANameIsTyped", {}, {}, "Sam Porter", {}, "Sam Porter", ""},
        KeysCase{"ReturnEndsAnEntry", {}, {}, "c@z.com\n", {"c@z.com"}, "", ""},
        KeysCase{"PastedPairMakesTwoTokens", {}, "a@x.com, b@y.com", "\v", two, "", ""},
        KeysCase{"PastedPairAfterTyping", {}, ", b@y.com", "a@x.com\v", two, "", ""},
        KeysCase{"PastedLinesAndBlanks", {}, "a@x.com\nb@y.com c@z.com", "\v", {"a@x.com", "b@y.com", "c@z.com"}, "", ""},
        KeysCase{"PastedMarkersAreDropped", {}, QString("a@x\u200B.com,\u200Db@y.com\u200D"), "\v", two, "", ""},
        KeysCase{"PastedNameIsKept", {}, "Sam Porter", "\v", {}, "Sam Porter", ""},
        // A direction override would turn the rest of the field around: it never enters it.
        KeysCase{"PastedDirectionOverrideIsDropped", {}, QString("a@x.com,\u202Egnp.evil\u2066"), "\v", {"a@x.com", "gnp.evil"}, "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(TokenFieldTest, TappingATokenSelectsIt)
{
    withTokens(two);
    field->layoutIfNeeded();
    const auto first = field->tokens().first();
    const ui::Rect f = first->frame();
    ui::Screen::main().tap(field->convertPointToView(ui::Point(f.midX(), f.midY()), nullptr));
    ASSERT_TRUE(test::waitUntil([&] { return field->selectedToken() == first; }, 2000));
    ASSERT_TRUE(field->viewForToken(first));
    EXPECT_TRUE(field->viewForToken(first)->isSelected());
    EXPECT_EQ(field->text(), kSelected);
}

TEST_F(TokenFieldTest, CutAndCopyRefusedOnTheMarker)
{
    withTokens(two);
    ASSERT_EQ(field->text(), kEmpty);
    for (const QString& action : {ui::kActionCut, ui::kActionCopy, ui::kActionSelect, ui::kActionSelectAll})
        EXPECT_FALSE(field->canPerformAction(action)) << action.toStdString();
    QApplication::clipboard()->setText("kept");
    field->setSelectedRange(ui::TextRange{0, 1});
    pressKey(editor(), Qt::Key_C, {}, Qt::ControlModifier);
    pressKey(editor(), Qt::Key_X, {}, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
    EXPECT_EQ(field->tokenTitles(), two);
    typeKeys(editor(), "sam");
    EXPECT_TRUE(field->canPerformAction(ui::kActionCopy));
}

TEST_F(TokenFieldTest, NewLineWhenLessThanFiftyPointsAreLeft)
{
    ASSERT_TRUE(field->becomeFirstResponder());
    const double heightBefore = field->frame().size.height;
    const double step = std::floor(field->font().lineHeight() * 4 / 7) + field->font().lineHeight() + 6;
    const double firstIndent = field->leftViewWidth() + 12, right = 8, W = field->bounds().size.width;
    // A title whose token fits the first line but leaves less than 50 points after it.
    QString title = "a@x.com";
    for (int guard = 0; guard < 200; ++guard) {
        auto probe = STWTokenView::make(title + "a");
        probe->setMaxWidth(W - right - firstIndent);
        const double left = W - (firstIndent + probe->frame().size.width + 4) - right;
        if (left < 50)
            break;
        title += "a";
    }
    const auto roomy = field->addTokenWithTitle(title);
    ASSERT_TRUE(roomy);
    EXPECT_EQ(field->numberOfLines(), 1) << "50 points or more are left for typing";
    EXPECT_NEAR(field->frame().size.height, heightBefore, 0.5);
    field->removeToken(roomy);
    const auto tight = field->addTokenWithTitle(title + "a");
    ASSERT_TRUE(tight);
    EXPECT_EQ(tight->frame().origin.y, field->tokens().first()->frame().origin.y);
    EXPECT_EQ(field->numberOfLines(), 2) << "typing starts on the next line";
    EXPECT_NEAR(field->frame().size.height, heightBefore + step, 0.5);
    EXPECT_GT(heightChanges, 0);
    EXPECT_GE(field->editingRectForBounds(field->bounds()).origin.y, tight->frame().maxY());
}

TEST_F(TokenFieldTest, CollapsedWhenEditingEnds)
{
    withTokens({"a.very.long.address@example.com", "another.long.address@example.org", "third.address@example.net"});
    field->resignFirstResponder();
    EXPECT_EQ(field->text(), "3 recipients");
    EXPECT_TRUE(field->tokenViews().isEmpty());
    for (const auto& token : field->tokens())
        EXPECT_EQ(field->viewForToken(token), nullptr);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(field->tokens().size(), 3);
    for (const auto& token : field->tokens()) {
        const auto view = field->viewForToken(token);
        ASSERT_TRUE(view) << "tokens come back when editing begins";
        EXPECT_EQ(view->superview().get(), field.get());
    }
}

TEST_F(TokenFieldTest, TextTokenizedAsTheFocusMovesOnLeavesTheFocusThereAndTheLineForTypingGoes)
{
    field->setRemovesTokensOnEndEditing(false);
    const double oneLine = field->frame().size.height;
    withTokens({"bob@example.org"});
    field->setText("carol@example.org");
    auto other = std::make_shared<ui::TextField>(ui::Rect(0, 300, 320, 30));
    window->addSubview(other);
    ASSERT_TRUE(other->becomeFirstResponder());
    EXPECT_TRUE(other->isFirstResponder()) << "the typed address does not pull the focus back";
    EXPECT_FALSE(field->isFirstResponder());
    ASSERT_EQ(field->tokens().size(), 2);
    EXPECT_EQ(field->numberOfLines(), 1) << "no line is kept for typing once editing ended";
    EXPECT_NEAR(field->frame().size.height, oneLine, 0.5);
    other->resignFirstResponder();
    other->removeFromSuperview();
}

TEST_F(TokenFieldTest, OneLongTokenCollapsesToItsTitle)
{
    const QString title = "someone.with.a.really.long.address.indeed@subdomain.example.com";
    withTokens({title});
    const auto token = field->tokens().first();
    EXPECT_LE(token->frame().maxX(), field->bounds().size.width) << "the token keeps within the line";
    field->resignFirstResponder();
    EXPECT_EQ(field->text(), title);
}

// Pastes longer than the native editor used to take (32,767 characters) go through the real paste path whole:
// every address becomes a token, the last one too; a text without separators is kept whole; and the field keeps
// its focus and caret, so typing goes on.
TEST_F(TokenFieldTest, PastesOverThirtyTwoThousandCharactersAreTakenWhole)
{
    ASSERT_TRUE(field->becomeFirstResponder());
    QStringList addresses;
    for (int i = 0; i < 3000; ++i)
        addresses << QString("person%1@example.com").arg(i);
    const QString pasted = addresses.join(", ");
    ASSERT_GT(pasted.size(), 32767);
    QApplication::clipboard()->setText(pasted);
    typeKeys(editor(), "\v");
    EXPECT_EQ(field->tokens().size(), 3000);
    EXPECT_EQ(field->tokenTitles().last(), "person2999@example.com");

    const QString longText(40000, QChar('x'));
    QApplication::clipboard()->setText(longText);
    typeKeys(editor(), "\v");
    EXPECT_EQ(field->textValue(), longText) << "a paste without separators is kept whole";
}

// A paste of two thousand addresses costs what its addresses do, not their layout: the paste goes to the field
// before the native editor holds it (the editor never lays the whole text out, only to have it replaced by the
// tokens), and no token's title is laid out whole to be measured (plain titles are measured from the widths of
// their characters and pairs of characters, kept per font).
TEST_F(TokenFieldTest, APasteOfAddressesIsNeitherHeldByTheEditorNorLaidOutTitleByTitle)
{
    ASSERT_TRUE(field->becomeFirstResponder());
    QStringList addresses;
    for (int i = 0; i < 2000; ++i)
        addresses << QString("reader%1@example.com").arg(i);
    QApplication::clipboard()->setText(addresses.join(", "));
    qsizetype longestInEditor = 0;
    const auto watch = QObject::connect(field->lineEdit(), &QLineEdit::textChanged, [&](const QString& text) {
        longestInEditor = std::max(longestInEditor, text.size());
    });
    const quint64 laidOutBefore = STWToken::titlesLaidOutWhole();
    typeKeys(editor(), "\v");
    QObject::disconnect(watch);
    ASSERT_EQ(field->tokenTitles(), addresses);
    EXPECT_LE(longestInEditor, 1) << "the editor held the paste";
    EXPECT_EQ(STWToken::titlesLaidOutWhole() - laidOutBefore, 0u) << "titles laid out one by one";
    EXPECT_EQ(field->text(), kEmpty);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->selectedRange().location, 1) << "the caret after the marker, where typing goes on";
}

// A title measured from its characters has the size laying it out whole gives (kerned pairs, ligatures, blanks
// and punctuation included); titles that are not plain ASCII, or that the font draws with another, are laid out.
struct TokenTitleCase {
    const char* label;
    QString title;
    double fontSize; // 0: the tokens' own font
};

class TokenTitleSizes : public ::testing::TestWithParam<TokenTitleCase> {};

TEST_P(TokenTitleSizes, AsLaidOutWhole)
{
    const TokenTitleCase& c = GetParam();
    const ui::Font font = c.fontSize > 0 ? ui::Font::systemFont(c.fontSize) : STWTokenView::defaultFont();
    const auto token = STWTokenView::make(c.title, nullptr, font);
    token->setMaxWidth(10000);
    const ui::Size laidOut = font.sizeOfText(c.title, 0, 1);
    // The token's chrome around its title: the margins and the picture.
    EXPECT_EQ(token->frame().size.width, std::floor(laidOut.width + 14 + 19));
    EXPECT_EQ(token->frame().size.height, std::max(std::floor(std::max(laidOut.height, font.lineHeight()) + 10), 23.0));
}

INSTANTIATE_TEST_SUITE_P(
    Titles, TokenTitleSizes,
    ::testing::Values(TokenTitleCase{"Address", "reader1999@example.com", 0},
                      TokenTitleCase{"KernedCapitals", "AVATAR.To.WAVE@Yoyo.example", 0},
                      TokenTitleCase{"Ligatures", "office.staff@fifty-fifth.example", 0},
                      TokenTitleCase{"NameWithBlanks", "Sam  Porter-Bridges, Jr.", 0},
                      TokenTitleCase{"Punctuation", "{a|b}~`^_'\"#$%&*+/=?!", 0},
                      TokenTitleCase{"OneCharacter", "W", 0},
                      TokenTitleCase{"OverhangingLast", "Sam.Fly@Wavy.Way", 0},
                      TokenTitleCase{"ItalicLikeEnds", "fjord@tff.ef", 14},
                      TokenTitleCase{"SystemFont", "AVATAR.To.WAVE@Yoyo.example", 14},
                      TokenTitleCase{"Accented", QString::fromUtf8("Zoë Ångström"), 0},
                      TokenTitleCase{"OtherScript", QString::fromUtf8("名前@example.com"), 0},
                      TokenTitleCase{"TrailingBlank", "trailing@example.com ", 0}),
    [](const auto& info) { return std::string(info.param.label); });

// The field in a form that scrolls: a paste of forty addresses grows it past the form's bottom, so the entry line
// goes out of sight (and its editor gives up the focus); scrolled back into sight, typing goes on there, and a
// tap on the entry line brings the keyboard back.
TEST_F(TokenFieldTest, AfterAPasteTypingGoesOnInTheField)
{
    auto form = std::make_shared<ui::ScrollView>(ui::Rect(0, 40, 320, 160));
    form->setClipsToBounds(true);
    window->addSubview(form);
    field->removeFromSuperview();
    field->setFrame(ui::Rect(0, 0, 320, 41));
    form->addSubview(field);
    QWidget* screen = ui::Screen::main().widget();
    screen->show(); // the live screen, so the editor takes the keyboard focus
    screen->activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return screen->isActiveWindow(); }, 2000));
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(test::waitUntil([&] { return editor()->hasFocus(); }, 2000));
    QStringList addresses;
    for (int i = 0; i < 40; ++i)
        addresses << QString("friend%1@example.com").arg(i);
    QApplication::clipboard()->setText(addresses.join(", "));
    typeKeys(editor(), "\v");
    ASSERT_EQ(field->tokens().size(), 40);
    ASSERT_GT(field->frame().size.height, 160) << "the field outgrew the form";
    ui::View::runLayoutPass();
    ui::NativeIsland::syncAll();
    EXPECT_FALSE(editor()->isVisible()) << "the entry line went out of sight";
    // The form scrolls to the entry line, as the composer does.
    form->setContentSize(field->frame().size);
    form->setContentOffset(ui::Point(0, field->frame().size.height - 160));
    ui::View::runLayoutPass();
    ui::NativeIsland::syncAll(); // the editors follow their views after a frame
    test::runEventsFor(50);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(editor()->isVisible());
    EXPECT_TRUE(editor()->hasFocus()) << "back in sight, the entry line has the focus again";
    typeKeys(editor(), "z");
    EXPECT_EQ(field->textValue(), "z");
    // Out of sight and back once more, a tap (the field made first responder again) brings the focus back.
    editor()->clearFocus();
    EXPECT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(editor()->hasFocus());
}

// Tokens are values; views show only the lines in sight. In a form that scrolls, a field of three hundred tokens
// shows a screenful of views, each at its token's place with its title; scrolled, the lines that come into sight
// get views (reused: their number stays a screenful) that take taps for their own tokens, and a view reused for
// another token does not keep the selection of the one it showed before.
TEST_F(TokenFieldTest, ViewsOnlyForTheLinesInSight)
{
    auto form = std::make_shared<ui::ScrollView>(ui::Rect(0, 40, 320, 160));
    window->addSubview(form);
    field->removeFromSuperview();
    field->setFrame(ui::Rect(0, 0, 320, 41));
    form->addSubview(field);
    QStringList titles;
    for (int i = 0; i < 300; ++i)
        titles << QString("p%1@example.com").arg(i);
    withTokens(titles);
    form->setContentSize(field->frame().size);
    ASSERT_GT(field->frame().size.height, 2000);
    const auto expectViewsForTheLinesInSight = [&](const char* where) {
        const ui::Rect inSight = form->bounds();
        QList<STWTokenViewPtr> expected;
        for (const auto& token : field->tokens()) {
            const ui::Rect f = token->frame();
            const bool visible = f.maxY() > inSight.minY() && f.minY() < inSight.maxY();
            const auto view = field->viewForToken(token);
            EXPECT_EQ(view != nullptr, visible) << where << ": " << token->title().toStdString();
            if (!view)
                continue;
            expected << view;
            EXPECT_EQ(view->superview().get(), field.get()) << where;
            EXPECT_EQ(view->title(), token->title()) << where;
            EXPECT_EQ(view->frame(), f) << where << ": " << token->title().toStdString();
            EXPECT_EQ(view->isSelected(), token == field->selectedToken()) << where;
        }
        EXPECT_EQ(field->tokenViews(), expected) << where;
        EXPECT_GT(expected.size(), 0) << where;
        EXPECT_LT(expected.size(), 30) << where << ": a screenful, not one per token";
        int inField = 0;
        for (const auto& subview : field->subviews())
            inField += std::dynamic_pointer_cast<STWTokenView>(subview) ? 1 : 0;
        EXPECT_EQ(inField, expected.size()) << where << ": views out of sight left in the field";
    };
    expectViewsForTheLinesInSight("at the top");

    form->setContentOffset(ui::Point(0, 1500));
    expectViewsForTheLinesInSight("scrolled");
    const auto shown = field->tokenViews();
    ASSERT_FALSE(shown.isEmpty());
    STWTokenPtr tapped;
    for (const auto& view : shown)
        if (form->bounds().contains(field->convertRectToView(view->frame(), form.get())))
            tapped = field->tokens()[titles.indexOf(view->title())];
    ASSERT_TRUE(tapped) << "a token wholly in sight";
    const ui::Rect f = tapped->frame();
    ui::Screen::main().tap(field->convertPointToView(ui::Point(f.midX(), f.midY()), nullptr));
    ASSERT_TRUE(test::waitUntil([&] { return field->selectedToken() == tapped; }, 2000)) << "the tap reached its token";
    EXPECT_TRUE(field->viewForToken(tapped)->isSelected());

    form->setContentOffset(ui::Point(0, 0));
    expectViewsForTheLinesInSight("back at the top");
    form->setContentOffset(ui::Point(0, 1500));
    expectViewsForTheLinesInSight("back down");
    EXPECT_TRUE(field->viewForToken(tapped)->isSelected());
}

TEST_F(TokenFieldTest, TwoHundredTokensAndALongPaste)
{
    QStringList titles;
    for (int i = 0; i < 200; ++i)
        titles << QString("p%1@example.com").arg(i);
    withTokens(titles);
    EXPECT_EQ(field->tokens().size(), 200);
    EXPECT_GT(field->numberOfLines(), 20);
    EXPECT_NEAR(field->frame().size.height,
                field->tokenCaret().y + field->font().lineHeight() + std::floor(field->font().lineHeight() * 4 / 7) + 6 - 2, 0.5);

    const QString longText(10000, QChar('x'));
    QApplication::clipboard()->setText(longText);
    typeKeys(editor(), "\v");
    EXPECT_EQ(field->textValue(), longText) << "a paste without separators is kept whole";
    EXPECT_EQ(field->tokens().size(), 200);
}

} // namespace
