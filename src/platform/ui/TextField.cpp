/*
 * Runs a text field whose text lives in a QLineEdit while the surrounding control decides what
 * becomes of each change. Typed keys and input-method commits pass between editorWillEdit, which
 * takes a snapshot, and editorDidEdit, which works out the change, rolls it back, asks the
 * delegate and applies it again; a paste is asked about before it is applied. becomeFirstResponder
 * and resignFirstResponder switch m_editing, on which the side views and the text area depend, so
 * updateSideViews has to follow such a switch. The setters keep the field's own values and push
 * them into the editor.
 */
#include "platform/ui/TextField.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLineEdit>

#include <limits>

#include <algorithm>
#include <cmath>

namespace ui {

// Counts the common suffix first, capped at the text after the selection, then the common prefix,
// capped at the selection start. The caps settle repeated characters: "aaa" with the cursor at 1
// becoming "aaaa" matches a suffix of 3, cut to 2, then a prefix of 1, which gives range {1, 0}
// and replacement "a". Backspace at 2 in "aab" gives suffix 1, prefix 1, range {1, 1} and an empty
// replacement.
TextChange textChangeBetween(const QString& before, const QString& after, int selectionStart, int selectionEnd)
{
    const int oldLen = int(before.size()), newLen = int(after.size());
    // Clamping the end to no less than the start keeps both caps below from going negative,
    // whatever selection is passed in.
    const int s = std::clamp(selectionStart, 0, oldLen);
    const int e = std::clamp(selectionEnd, s, oldLen);
    int q = 0;
    const int maxSuffix = std::min(oldLen, newLen);
    while (q < maxSuffix && before[oldLen - 1 - q] == after[newLen - 1 - q])
        ++q;
    q = std::min(q, oldLen - e);
    int p = 0;
    // Taking the suffix off the shorter length keeps prefix and suffix from overlapping, so
    // neither the range nor the replacement can get a negative length.
    const int maxPrefix = std::min(oldLen, newLen) - q;
    while (p < maxPrefix && before[p] == after[p])
        ++p;
    p = std::min(p, s);
    TextChange change;
    change.range = TextRange{p, oldLen - p - q};
    change.replacement = after.mid(p, newLen - p - q);
    return change;
}

namespace {

// Folds the return key types into the fewer keys Qt has: Route and Join share the key of Go,
// Google and Yahoo that of Search, and EmergencyCall gets Qt's default key.
Qt::EnterKeyType enterKeyFor(ReturnKeyType t)
{
    switch (t) {
    case ReturnKeyType::Default:
        return Qt::EnterKeyReturn;
    case ReturnKeyType::Go:
    case ReturnKeyType::Route:
    case ReturnKeyType::Join:
        return Qt::EnterKeyGo;
    case ReturnKeyType::Google:
    case ReturnKeyType::Yahoo:
    case ReturnKeyType::Search:
        return Qt::EnterKeySearch;
    case ReturnKeyType::Next:
        return Qt::EnterKeyNext;
    case ReturnKeyType::Send:
        return Qt::EnterKeySend;
    case ReturnKeyType::Done:
        return Qt::EnterKeyDone;
    case ReturnKeyType::EmergencyCall:
        return Qt::EnterKeyDefault;
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return Qt::EnterKeyDefault;
}

// Tells a snapshot from the screen by the painter's device, which is a QImage for a snapshot; a
// painter without a device counts as the screen.
bool isPaintingIntoImage(GraphicsContext& ctx)
{
    QPaintDevice* device = ctx.painter().device();
    return device && device->devType() == QInternal::Image;
}

// The grey circle with a cross of the clear button.
class ClearButton : public Button {
public:
    // The size matches the 19 by 19 square that clearButtonRectForBounds hands out. It isn't
    // opaque because the circle leaves the corners uncovered.
    ClearButton() : Button(Rect(0, 0, 19, 19)) { setOpaque(false); }
    void drawRect(GraphicsContext& ctx, const Rect& r) override
    {
        ctx.setFillColor(isHighlighted() ? Color::white(0.45) : Color::white(0.7));
        ctx.fillEllipse(r.insetBy(1, 1));
        ctx.setStrokeColor(Color::whiteColor());
        ctx.setLineWidth(1.5);
        // In a 19 by 19 rectangle the centre is 9.5, so the arms of the cross run from 5 to 14,
        // inside the circle that spans 1 to 18.
        const double d = 4.5;
        ctx.strokeLine(Point(r.midX() - d, r.midY() - d), Point(r.midX() + d, r.midY() + d));
        ctx.strokeLine(Point(r.midX() + d, r.midY() - d), Point(r.midX() - d, r.midY() + d));
    }
};

} // namespace

// The native editor: a frameless, transparent QLineEdit whose every user edit passes the owner's veto.
class TextField::Editor : public QLineEdit {
public:
    explicit Editor(TextField* owner) : m_owner(owner)
    {
        setObjectName(QStringLiteral("TextFieldEditor"));
        setFrame(false);
        // The context menu and drag and drop would change the text without passing the event
        // handlers below, and so without the delegate being asked.
        setContextMenuPolicy(Qt::NoContextMenu);
        setDragEnabled(false);
        setAcceptDrops(false);
        setAutoFillBackground(false);
        // The transparent background, together with the transparent palette colours, lets the
        // border and fill that drawRect paints show through the editor.
        setAttribute(Qt::WA_TranslucentBackground);
        QPalette pal = palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Window, Qt::transparent);
        setPalette(pal);
        setTextMargins(0, 0, 0, 0);
        // No length limit of its own (QLineEdit's default cuts a paste at 32,767 characters without a word):
        // what a field takes is its delegate's to decide.
        setMaxLength(std::numeric_limits<int>::max());
        // Focus comes from the kit (first responder) or a click, never from the window's activation or Tab.
        setFocusPolicy(Qt::ClickFocus);
    }
    // A plain back pointer that TextField's destructor sets to null; the event handlers test it
    // before they use it.
    TextField* m_owner;

protected:
    // Sorts keys in a fixed order: Return goes to the owner, refused shortcuts are swallowed,
    // paste takes its own path, and the rest runs in QLineEdit between the owner's two edit calls.
    void keyPressEvent(QKeyEvent* e) override
    {
        if (!m_owner) {
            QLineEdit::keyPressEvent(e);
            return;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            m_owner->editorReturnPressed();
            e->accept();
            return;
        }
        const std::pair<QKeySequence::StandardKey, QString> guarded[] = {
            {QKeySequence::Cut, kActionCut}, {QKeySequence::Copy, kActionCopy},
            {QKeySequence::Paste, kActionPaste}, {QKeySequence::SelectAll, kActionSelectAll}};
        for (const auto& [key, action] : guarded)
            if (e->matches(key) && !m_owner->canPerformAction(action)) {
                // Accepting the refused shortcut ends it here; otherwise it would go on to
                // QLineEdit or a parent widget.
                e->accept();
                return;
            }
        if (e->matches(QKeySequence::Paste)) {
            paste(*m_owner);
            e->accept();
            return;
        }
        // Keys that only move the cursor come this way too: editorDidEdit then finds the text
        // unchanged and leaves the new cursor position alone.
        TextField* owner = m_owner;
        owner->editorWillEdit();
        QLineEdit::keyPressEvent(e);
        owner->editorDidEdit();
    }
    // Paste: the clipboard's text is put to the owner's delegate like any edit, but before the editor holds it,
    // so a delegate that takes a long paste apart (the token field's recipients) spares the editor laying the
    // whole text out only to have it replaced.
    void paste(TextField& owner)
    {
        if (!owner.m_editing || isReadOnly())
            return;
        const QString pasted = QGuiApplication::clipboard()->text();
        const bool selected = hasSelectedText();
        // An empty clipboard over a selection still goes on, as an edit that deletes the
        // selection; without a selection there is nothing to ask about.
        if (pasted.isEmpty() && !selected)
            return;
        // With "ell" selected in "hello" this is {1, 3}; with only a cursor at 5 it is {5, 0}.
        const TextRange range{selected ? selectionStart() : cursorPosition(), selected ? int(selectedText().size()) : 0};
        // The delegate or an event handler may drop the last other reference to the field, which
        // is still used below, so this one keeps it alive until the paste is done.
        auto keep = owner.sharedAs<TextField>();
        if (auto d = owner.delegate(); d && !d->shouldChangeCharactersInRange(&owner, range, pasted)) {
            // Refused: the text stays as it is now (the delegate may have set another one).
            owner.updateSideViews();
            owner.setNeedsDisplay();
            return;
        }
        // Allowed: the paste applies at the same place of the text as it is now (the delegate may have set
        // another one), as on the platform.
        const int size = int(text().size());
        // If the delegate has left a text of 10 characters, a range {8, 4} is cut to location 8
        // and length 2.
        const int location = std::clamp(range.location, 0, size);
        const int length = std::clamp(range.length, 0, size - location);
        // insert() replaces whatever is selected, so the range is selected first; for an empty
        // range, setting the cursor drops any selection and nothing is replaced.
        if (length > 0)
            setSelection(location, length);
        else
            setCursorPosition(location);
        insert(pasted);
        owner.sendActionsForControlEvents(ControlEventEditingChanged);
        NotificationCenter::defaultCenter().post(QStringLiteral("UITextFieldTextDidChangeNotification"), &owner);
        owner.updateSideViews();
        owner.setNeedsDisplay();
    }
    // Composing updates carry no commit string and go straight to QLineEdit, as text being
    // composed isn't part of text() yet; the delegate is asked when it is committed.
    void inputMethodEvent(QInputMethodEvent* e) override
    {
        if (!m_owner || e->commitString().isEmpty()) {
            QLineEdit::inputMethodEvent(e);
            return;
        }
        TextField* owner = m_owner;
        owner->editorWillEdit();
        QLineEdit::inputMethodEvent(e);
        owner->editorDidEdit();
    }
    // The Enter key type is read from the owner at the time of the query, so setReturnKeyType only
    // has to make the input method ask again.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override
    {
        if (query == Qt::ImEnterKeyType && m_owner)
            return int(enterKeyFor(m_owner->returnKeyType()));
        return QLineEdit::inputMethodQuery(query);
    }
    // Scrolled or clipped out of sight while editing, the editor gives up the focus (its island hides it); back
    // in sight it takes the focus back, so typing goes on where it was.
    void showEvent(QShowEvent* e) override
    {
        QLineEdit::showEvent(e);
        if (m_owner && !hasFocus() && m_owner->isEditing() && m_owner->isFirstResponder())
            setFocus(Qt::OtherFocusReason);
    }
    // A click gives the native editor the focus before the kit knows of it; editorFocused then
    // starts editing or hands the focus back.
    void focusInEvent(QFocusEvent* e) override
    {
        QLineEdit::focusInEvent(e);
        if (m_owner)
            m_owner->editorFocused();
    }
};

TextField::TextField(const Rect& frame) : Control(frame), m_island(*this)
{
    setBackgroundColor(Color::clear());
    setOpaque(false);
    m_editor = new Editor(this);
    m_island.setWidget(m_editor);
    // m_editing is read each time the provider runs, so the next island sync picks the right
    // rectangle without the provider being set again.
    m_island.setRectProvider([this] {
        return m_editing ? editingRectForBounds(bounds()) : textRectForBounds(bounds());
    });
    // Both calls write the member defaults into the editor, so they have to come after m_editor is
    // set; applyInputHints doesn't test it for null.
    applyFont();
    applyInputHints();
    setContentVerticalAlignment(ContentVerticalAlignment::Center);
}

// The editor is cut loose while the members still exist, so events it gets during the island's
// teardown find no owner. The shared keyboard is told as well when this field is its active input,
// since it knows the field by pointer.
TextField::~TextField()
{
    if (m_editor)
        m_editor->m_owner = nullptr;
    if (Keyboard::shared().activeInput() == this)
        Keyboard::shared().inputEndedEditing(this);
}

QLineEdit* TextField::lineEdit() const
{
    return m_editor;
}

// The editor holds the only current copy of the text; m_textBefore is just a snapshot for a
// running edit.
QString TextField::text() const
{
    return m_editor ? m_editor->text() : QString();
}

void TextField::setText(const QString& text)
{
    // Setting an equal text would still make QLineEdit drop the selection, move the cursor to the
    // end and clear its undo history, so it is skipped.
    if (m_editor && m_editor->text() != text)
        m_editor->setText(text);
    updateSideViews();
    setNeedsDisplay();
}

// Kept twice: the editor shows it on the screen, while m_placeholder serves snapshots and
// sizeThatFits.
void TextField::setPlaceholder(const QString& p)
{
    m_placeholder = p;
    m_editor->setPlaceholderText(p);
    setNeedsDisplay();
}

void TextField::setFont(const Font& f)
{
    m_font = f;
    applyFont();
    setNeedsDisplay();
}

void TextField::setTextColor(const Color& c)
{
    m_textColor = c;
    applyFont();
    setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment a)
{
    m_alignment = a;
    Qt::Alignment h = a == TextAlignment::Center ? Qt::AlignHCenter : a == TextAlignment::Right ? Qt::AlignRight : Qt::AlignLeft;
    m_editor->setAlignment(h | Qt::AlignVCenter);
    setNeedsDisplay();
}

// The text inset depends on the border style, so a layout is needed as well as a redraw, and it
// moves the editor through the island sync.
void TextField::setBorderStyle(TextBorderStyle s)
{
    m_borderStyle = s;
    setNeedsLayout();
    setNeedsDisplay();
}

void TextField::applyFont()
{
    if (!m_editor)
        return;
    QFont f = m_font.toQt();
    // The editor works in screen pixels, so the point size is multiplied by the screen scale and
    // rounded: 17 at scale 1.5 is 25.5 and becomes 26. The floor of 1 is there because Qt rejects
    // a pixel size of zero.
    f.setPixelSize(std::max(1, int(std::lround(m_font.pointSize() * Screen::main().scale()))));
    m_editor->setFont(f);
    QPalette pal = m_editor->palette();
    pal.setColor(QPalette::Text, m_textColor.toQt());
    // The same grey that drawRect uses for the placeholder, so a snapshot matches the screen.
    pal.setColor(QPalette::PlaceholderText, Color::white(0.7).toQt());
    m_editor->setPalette(pal);
}

void TextField::setSecureTextEntry(bool s)
{
    m_secure = s;
    m_editor->setEchoMode(s ? QLineEdit::Password : QLineEdit::Normal);
    // Secure entry adds hints of its own, so they are worked out again whenever it is switched.
    applyInputHints();
    setNeedsDisplay();
}

void TextField::setKeyboardType(KeyboardType t)
{
    m_keyboardType = t;
    applyInputHints();
}

void TextField::setReturnKeyType(ReturnKeyType t)
{
    m_returnKeyType = t;
    // Without the focus there is no need to notify: inputMethodQuery gives the new value when it
    // is next asked.
    if (m_editing && m_editor->hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImEnterKeyType);
}

void TextField::setAutocorrectionType(TextAutocorrectionType t)
{
    m_autocorrection = t;
    applyInputHints();
}

void TextField::setAutocapitalizationType(TextAutocapitalizationType t)
{
    m_autocapitalization = t;
    applyInputHints();
}

// Starts from no hints each time and adds what the current properties call for, so the order in
// which setters run doesn't matter and a property that is switched back leaves no hint behind.
void TextField::applyInputHints()
{
    Qt::InputMethodHints hints = Qt::ImhNone;
    switch (m_keyboardType) {
    case KeyboardType::NumberPad:
        hints |= Qt::ImhDigitsOnly;
        break;
    case KeyboardType::DecimalPad:
        hints |= Qt::ImhFormattedNumbersOnly;
        break;
    case KeyboardType::PhonePad:
        hints |= Qt::ImhDialableCharactersOnly;
        break;
    case KeyboardType::EmailAddress:
        hints |= Qt::ImhEmailCharactersOnly;
        break;
    case KeyboardType::URL:
        hints |= Qt::ImhUrlCharactersOnly;
        break;
    case KeyboardType::ASCIICapable:
        hints |= Qt::ImhLatinOnly;
        break;
    // Default, NumbersAndPunctuation, NamePhonePad and Twitter end up here and put no limit on the
    // characters.
    default:
        break;
    }
    if (m_autocorrection == TextAutocorrectionType::No)
        hints |= Qt::ImhNoPredictiveText;
    if (m_autocapitalization == TextAutocapitalizationType::None)
        hints |= Qt::ImhNoAutoUppercase;
    // Applies on top of the keyboard type, and turns off prediction and automatic capitals even
    // where the two properties above would allow them.
    if (m_secure)
        hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    m_editor->setInputMethodHints(hints);
    if (m_editing && m_editor->hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImHints);
}

// ---- side views -------------------------------------------------------------------------------------------------

bool TextField::viewModeShows(TextFieldViewMode mode) const
{
    // Two of the modes depend on m_editing, so the answer can change without any setter being
    // called.
    switch (mode) {
    case TextFieldViewMode::Never:
        return false;
    case TextFieldViewMode::WhileEditing:
        return m_editing;
    case TextFieldViewMode::UnlessEditing:
        return !m_editing;
    case TextFieldViewMode::Always:
        return true;
    }
    return false;
}

void TextField::setLeftView(const ViewPtr& v)
{
    // updateSideViews knows only the current view, so the old one has to be taken out here or it
    // would stay on the field.
    if (m_leftView)
        m_leftView->removeFromSuperview();
    m_leftView = v;
    updateSideViews();
}

void TextField::setLeftViewMode(TextFieldViewMode m)
{
    m_leftViewMode = m;
    updateSideViews();
}

void TextField::setRightView(const ViewPtr& v)
{
    if (m_rightView)
        m_rightView->removeFromSuperview();
    m_rightView = v;
    updateSideViews();
}

void TextField::setRightViewMode(TextFieldViewMode m)
{
    m_rightViewMode = m;
    updateSideViews();
}

void TextField::setClearButtonMode(TextFieldViewMode m)
{
    m_clearButtonMode = m;
    updateSideViews();
}

// Brings the subviews in line with the modes, m_editing and the text. It adds or removes a view
// only when its state differs, so repeated calls are harmless, and a view that has moved to
// another superview isn't pulled out of there when it is to be hidden.
void TextField::updateSideViews()
{
    auto place = [this](const ViewPtr& v, bool show) {
        if (!v)
            return;
        if (show && v->superview().get() != this)
            addSubview(v);
        else if (!show && v->superview().get() == this)
            v->removeFromSuperview();
    };
    place(m_leftView, viewModeShows(m_leftViewMode));
    place(m_rightView, viewModeShows(m_rightViewMode));
    const bool showClear = viewModeShows(m_clearButtonMode) && !text().isEmpty();
    // The clear button is made the first time it has to show and is kept from then on; until then
    // clearButton() is null.
    if (showClear && !m_clearButton) {
        m_clearButton = std::make_shared<ClearButton>();
        TextField* self = this;
        m_clearButton->addTarget(self, QStringLiteral("clear"), ControlEventTouchUpInside,
                                 [self](Control&, const Event*) { self->clearTapped(); });
    }
    place(m_clearButton, showClear);
    // Even with the same views attached, the room left for the text may have changed.
    setNeedsLayout();
}

// Asks textFieldShouldClear and not the range veto. On an idle field the text is emptied first and
// editing begins afterwards.
void TextField::clearTapped()
{
    if (auto d = delegate(); d && !d->textFieldShouldClear(this))
        return;
    m_editor->clear();
    sendActionsForControlEvents(ControlEventEditingChanged);
    updateSideViews();
    setNeedsDisplay();
    if (!m_editing)
        becomeFirstResponder();
}

// ---- rectangles ---------------------------------------------------------------------------------------------------

Rect TextField::leftViewRectForBounds(const Rect& b) const
{
    if (!m_leftView)
        return Rect();
    Size s = m_leftView->frame().size;
    // Centred vertically and rounded to a whole unit: a view 20 high in bounds 31 high is placed
    // 5.5, rounded to 6, below the top.
    return Rect(b.minX(), b.minY() + std::round((b.height() - s.height) / 2), s.width, s.height);
}

Rect TextField::rightViewRectForBounds(const Rect& b) const
{
    if (!m_rightView)
        return Rect();
    Size s = m_rightView->frame().size;
    return Rect(b.maxX() - s.width, b.minY() + std::round((b.height() - s.height) / 2), s.width, s.height);
}

// Keeps 5 units from the right edge, or from the right view while that shows. In bounds 200 wide
// the button starts at 176; with a right view 30 wide it starts at 146.
Rect TextField::clearButtonRectForBounds(const Rect& b) const
{
    double right = b.maxX() - 5;
    if (m_rightView && viewModeShows(m_rightViewMode))
        right = rightViewRectForBounds(b).minX() - 5;
    return Rect(right - 19, b.minY() + std::round((b.height() - 19) / 2), 19, 19);
}

// Narrows the bounds by the border inset and then by whatever shows at the sides. A bordered field
// 200 wide with just the clear button showing runs from 7 to 174, 2 units short of the button at
// 176. A left view narrower than the inset changes nothing.
Rect TextField::textRectForBounds(const Rect& b) const
{
    const double inset = m_borderStyle == TextBorderStyle::None ? 0 : 7;
    double left = b.minX() + inset, right = b.maxX() - inset;
    if (m_leftView && viewModeShows(m_leftViewMode))
        left = std::max(left, leftViewRectForBounds(b).maxX());
    if (m_rightView && viewModeShows(m_rightViewMode))
        right = std::min(right, rightViewRectForBounds(b).minX());
    if (viewModeShows(m_clearButtonMode) && !text().isEmpty())
        right = std::min(right, clearButtonRectForBounds(b).minX() - 2);
    // The width stops at zero when the side views take up the whole field.
    return Rect(left, b.minY(), std::max(0.0, right - left), b.height());
}

// The island and drawRect use this rectangle in place of the text one while m_editing is set, so
// an override shifts the text only during editing.
Rect TextField::editingRectForBounds(const Rect& b) const
{
    return textRectForBounds(b);
}

Rect TextField::placeholderRectForBounds(const Rect& b) const
{
    return textRectForBounds(b);
}

// Asked by the editor for the cut, copy, paste and select-all shortcuts before they act; a
// subclass that returns false for one makes that key do nothing.
bool TextField::canPerformAction(const QString& action) const
{
    (void)action;
    return true;
}

// ---- editing ------------------------------------------------------------------------------------------------------

bool TextField::canBecomeFirstResponder() const
{
    return isEnabled();
}

// The delegate and the base class may each refuse before any state changes. After that the order
// is: state, layout, native focus, keyboard, delegate, control event.
bool TextField::becomeFirstResponder()
{
    if (m_editing && isFirstResponder()) {
        // Still the first responder, but the editor may have lost the focus (a tap on it gives it back; one out
        // of sight takes it back as it shows again).
        if (m_editor->isVisible() && !m_editor->hasFocus())
            m_editor->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (!canBecomeFirstResponder())
        return false;
    // Keeps the field alive should a delegate call or event handler release it.
    auto keep = sharedAs<TextField>();
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(this))
        return false;
    if (!Control::becomeFirstResponder())
        return false;
    // Set before the focus moves: setFocus leads to editorFocused, which would otherwise begin
    // editing a second time.
    m_editing = true;
    if (m_clearsOnBegin)
        m_editor->clear();
    updateSideViews();
    // Layout and sync are done now rather than later, so that the visibility test below sees the
    // editor where the editing state puts it.
    layoutIfNeeded();
    m_island.sync();
    if (m_editor->isVisible() && !m_editor->hasFocus())
        m_editor->setFocus(Qt::OtherFocusReason);
    Keyboard::shared().inputBeganEditing(this);
    if (auto d = delegate())
        d->textFieldDidBeginEditing(this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    setNeedsDisplay();
    return true;
}

bool TextField::resignFirstResponder()
{
    // A field that isn't the first responder has nothing to give up, which counts as success, and
    // no delegate is asked.
    if (!isFirstResponder())
        return true;
    auto keep = sharedAs<TextField>();
    if (auto d = delegate(); d && !d->textFieldShouldEndEditing(this))
        return false;
    if (!Control::resignFirstResponder())
        return false;
    m_editing = false;
    if (m_editor->hasFocus())
        m_editor->clearFocus();
    Keyboard::shared().inputEndedEditing(this);
    if (auto d = delegate())
        d->textFieldDidEndEditing(this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    updateSideViews();
    setNeedsDisplay();
    return true;
}

// Does nothing when becomeFirstResponder itself moved the focus, because m_editing is set by then.
// If editing is refused, the focus is given up so that typing doesn't reach the editor.
void TextField::editorFocused()
{
    if (!m_editing && !becomeFirstResponder())
        m_editor->clearFocus();
}

// Has to run right before the native change, with editorDidEdit after it. selectionStart() is -1
// when nothing is selected, and editorDidEdit uses that to tell a selection from a bare cursor.
void TextField::editorWillEdit()
{
    m_textBefore = m_editor->text();
    m_cursorBefore = m_editor->cursorPosition();
    m_selStartBefore = m_editor->selectionStart();
    m_selLengthBefore = int(m_editor->selectedText().size());
    m_inEdit = true;
}

// Lets the native result stand only after the delegate agrees. Typing "s" after "cat" gives "cats"
// and the change {3, 0} with "s"; the editor goes back to "cat" for the question and, if allowed,
// gets "cats" with the cursor at 4.
void TextField::editorDidEdit()
{
    if (!m_inEdit)
        return;
    m_inEdit = false;
    const QString after = m_editor->text();
    // Cursor moves, copying and replacing a selection with the same text end here, without a
    // question or an event.
    if (after == m_textBefore)
        return;
    // Read before the rollback below, which moves the cursor.
    const int cursorAfter = m_editor->cursorPosition();
    const int selStart = m_selStartBefore >= 0 ? m_selStartBefore : m_cursorBefore;
    const int selEnd = m_selStartBefore >= 0 ? m_selStartBefore + m_selLengthBefore : m_cursorBefore;
    const TextChange change = textChangeBetween(m_textBefore, after, selStart, selEnd);

    // The delegate sees the text as it was before the edit, as on the platform.
    m_editor->setText(m_textBefore);
    // setText leaves the cursor at the end and nothing selected, so the old selection or cursor
    // has to be put back for the delegate to see, and for a refusal to leave in place.
    if (m_selStartBefore >= 0)
        m_editor->setSelection(m_selStartBefore, m_selLengthBefore);
    else
        m_editor->setCursorPosition(m_cursorBefore);
    auto keep = sharedAs<TextField>();
    bool allowed = true;
    if (auto d = delegate())
        allowed = d->shouldChangeCharactersInRange(this, change.range, change.replacement);
    if (!allowed) {
        // Refused: the text stays as it is now (the delegate may have set another one).
        updateSideViews();
        setNeedsDisplay();
        return;
    }
    if (m_editor->text() != m_textBefore) {
        // The delegate replaced the text while allowing the edit: the edit applies to its text, at the same
        // place (clamped), as on the platform.
        const QString current = m_editor->text();
        // If the delegate has set "ab" and the change was {3, 1} with "x", the location is cut to
        // 2 and the length to 0, which gives "abx" with the cursor at 3.
        const int location = std::clamp(change.range.location, 0, int(current.size()));
        const int length = std::clamp(change.range.length, 0, int(current.size()) - location);
        m_editor->setText(current.left(location) + change.replacement + current.mid(location + length));
        m_editor->setCursorPosition(location + int(change.replacement.size()));
    } else {
        // Nothing else touched the text, so the editor's own result is restored along with the
        // cursor position it had chosen.
        m_editor->setText(after);
        m_editor->setCursorPosition(cursorAfter);
    }
    sendActionsForControlEvents(ControlEventEditingChanged);
    NotificationCenter::defaultCenter().post(QStringLiteral("UITextFieldTextDidChangeNotification"), this);
    updateSideViews();
    setNeedsDisplay();
}

void TextField::editorReturnPressed()
{
    auto keep = sharedAs<TextField>();
    // Return is first offered as an edit that replaces the selection with "\n", as on the platform; a delegate
    // that refuses it has acted on the key itself (the field never takes a line break either way).
    if (auto d = delegate()) {
        const bool selected = m_editor->hasSelectedText();
        const TextRange range{selected ? m_editor->selectionStart() : m_editor->cursorPosition(),
                              selected ? int(m_editor->selectedText().size()) : 0};
        if (!d->shouldChangeCharactersInRange(this, range, QStringLiteral("\n")))
            return;
    }
    bool ok = true;
    if (auto d = delegate())
        ok = d->textFieldShouldReturn(this);
    if (!ok)
        return;
    // Read before the event is sent, since a handler may change the registered targets. Return
    // ends editing only when someone listens for this event.
    const bool endsOnExit = (allControlEvents() & ControlEventEditingDidEndOnExit) != 0;
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
    if (endsOnExit)
        resignFirstResponder();
}

// Ignored unless the field is editing. Only a text that is exactly "\n" counts as Return; other
// text is inserted between the two edit calls, like a typed key.
void TextField::insertText(const QString& text)
{
    if (!m_editing)
        return;
    if (text == QLatin1String("\n")) {
        editorReturnPressed();
        return;
    }
    editorWillEdit();
    m_editor->insert(text);
    editorDidEdit();
}

// Deletes the selection if there is one, else the character before the cursor. At the start of the
// text nothing changes, so the delegate isn't asked.
void TextField::deleteBackward()
{
    if (!m_editing)
        return;
    editorWillEdit();
    m_editor->backspace();
    editorDidEdit();
}

TextRange TextField::selectedRange() const
{
    if (m_editor->hasSelectedText())
        return TextRange{m_editor->selectionStart(), int(m_editor->selectedText().size())};
    return TextRange{m_editor->cursorPosition(), 0};
}

// Cut to the text without asking the delegate: {4, 10} on a text of 6 characters selects {4, 2},
// and a negative location becomes 0.
void TextField::setSelectedRange(TextRange r)
{
    const int len = int(m_editor->text().size());
    const int start = std::clamp(r.location, 0, len);
    const int length = std::clamp(r.length, 0, len - start);
    if (length > 0)
        m_editor->setSelection(start, length);
    else
        m_editor->setCursorPosition(start);
}

// ---- view ---------------------------------------------------------------------------------------------------------

void TextField::layoutSubviews()
{
    Control::layoutSubviews();
    const Rect b = bounds();
    // Only views attached to this field are placed; one that is switched off keeps its frame,
    // whose size the rectangle methods read.
    if (m_leftView && m_leftView->superview().get() == this)
        m_leftView->setFrame(leftViewRectForBounds(b));
    if (m_rightView && m_rightView->superview().get() == this)
        m_rightView->setFrame(rightViewRectForBounds(b));
    if (m_clearButton && m_clearButton->superview().get() == this)
        m_clearButton->setFrame(clearButtonRectForBounds(b));
    m_island.sync();
}

void TextField::setHidden(bool hidden)
{
    Control::setHidden(hidden);
    // Editing ends before the sync, so the island is placed by the state that then holds.
    if (hidden && m_editing)
        resignFirstResponder();
    m_island.sync();
}

void TextField::didMoveToWindow()
{
    Control::didMoveToWindow();
    // A field taken out of its window can't go on receiving keys, so it tries to end editing,
    // which also tells the keyboard.
    if (!window() && m_editing)
        resignFirstResponder();
    m_island.sync();
}

void TextField::setEnabled(bool e)
{
    Control::setEnabled(e);
    m_editor->setEnabled(e);
    if (!e && m_editing)
        resignFirstResponder();
}

// Returns true whatever the base class answers, because it is endTracking that starts editing.
bool TextField::beginTracking(const Touch& touch, const Event* event)
{
    Control::beginTracking(touch, event);
    return true;
}

void TextField::endTracking(const Touch* touch, const Event* event)
{
    Control::endTracking(touch, event);
    // Editing starts when the touch is released inside the field; a null touch or a release
    // outside starts nothing.
    if (touch && touchIsInside(*touch) && !m_editing)
        becomeFirstResponder();
}

Size TextField::sizeThatFits(Size size) const
{
    (void)size;
    // 14 is the 7 units that textRectForBounds takes off at each side. The offered size is
    // ignored, and an empty field is measured by its placeholder: a width of 100.2 with a border
    // becomes 115.
    const double inset = m_borderStyle == TextBorderStyle::None ? 0 : 14;
    return Size(std::ceil(m_font.widthOfText(text().isEmpty() ? m_placeholder : text()) + inset),
                std::ceil(m_font.lineHeight() + (m_borderStyle == TextBorderStyle::None ? 0 : 12)));
}

void TextField::drawRect(GraphicsContext& ctx, const Rect& rect)
{
    Control::drawRect(ctx, rect);
    const Rect b = borderRectForBounds(bounds());
    switch (m_borderStyle) {
    case TextBorderStyle::None:
        break;
    case TextBorderStyle::Line:
        ctx.setStrokeColor(Color::black());
        ctx.setLineWidth(1);
        ctx.strokeRect(b.insetBy(0.5, 0.5));
        break;
    case TextBorderStyle::Bezel:
        ctx.setFillColor(Color::whiteColor());
        ctx.fillRect(b);
        ctx.setStrokeColor(Color::white(0.55));
        ctx.setLineWidth(1);
        ctx.strokeRect(b.insetBy(0.5, 0.5));
        break;
    case TextBorderStyle::RoundedRect:
        ctx.setFillColor(Color::whiteColor());
        ctx.fillPath(Path::roundedRect(b, 5));
        ctx.setStrokeColor(Color::white(0.78));
        ctx.setLineWidth(0.5);
        ctx.strokePath(Path::roundedRect(b.insetBy(0.25, 0.25), 5));
        break;
    }
    // On the screen the native editor shows the text; snapshots draw it here.
    if (!isPaintingIntoImage(ctx))
        return;
    const QString t = text();
    const bool placeholder = t.isEmpty();
    if (placeholder && m_placeholder.isEmpty())
        return;
    // In secure mode a snapshot gets one masking character for each UTF-16 unit, so the real text
    // isn't drawn; a placeholder is drawn as it is.
    const QString shown = placeholder ? m_placeholder : m_secure ? QString(t.size(), QChar(0x2022)) : t;
    const Rect r = placeholder ? placeholderRectForBounds(bounds())
                               : (m_editing ? editingRectForBounds(bounds()) : textRectForBounds(bounds()));
    const double lh = m_font.lineHeight();
    ctx.save();
    ctx.clipToRect(r);
    ctx.drawText(shown, Rect(r.minX(), r.minY() + std::round((r.height() - lh) / 2), r.width(), lh), m_font,
                 placeholder ? Color::white(0.7) : m_textColor, m_alignment, LineBreakMode::Clip, 1);
    ctx.restore();
}

} // namespace ui
