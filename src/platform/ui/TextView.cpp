/*
 * Puts a native QPlainTextEdit inside a ScrollView and makes it behave as a text view with a
 * delegate. The editor holds the text and selection; the view holds font, colour, insets and the
 * editing state. A user edit runs between editorWillEdit and editorDidEdit: Qt applies it, the
 * view compares the texts, puts the old one back, asks the delegate and only then applies the edit
 * again. m_inEdit is set while the view itself changes the text, which silences selection reports.
 * Native focus and first responder status are kept in step from both sides, with m_editing
 * stopping the two from calling each other endlessly.
 */
#include "platform/ui/TextView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

namespace ui {

// The native editor: a frameless, transparent QPlainTextEdit whose user edits pass the owner's veto.
class TextView::Editor : public QPlainTextEdit {
public:
    explicit Editor(TextView* owner) : m_owner(owner)
    {
        setObjectName(QStringLiteral("TextViewEditor"));
        setFrameShape(QFrame::NoFrame);
        // A paste from the context menu or a drop would change the text outside keyPressEvent and
        // inputMethodEvent, and so without the delegate being asked.
        setContextMenuPolicy(Qt::NoContextMenu);
        setAcceptDrops(false);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setAttribute(Qt::WA_TranslucentBackground);
        viewport()->setAutoFillBackground(false);
        QPalette pal = palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Window, Qt::transparent);
        setPalette(pal);
        // Qt's default margin would shift the text away from the inset at which drawRect paints
        // it, and narrow the wrapping width that contentHeight assumes.
        document()->setDocumentMargin(0);
        // Focus comes from the kit (first responder) or a click, never from the window's activation or Tab.
        setFocusPolicy(Qt::ClickFocus);
    }
    // Cleared by the view's destructor; the handlers test it because events can still arrive after
    // that.
    TextView* m_owner;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (!m_owner) {
            QPlainTextEdit::keyPressEvent(e);
            return;
        }
        TextView* owner = m_owner;
        // Every key takes this path, including those that only move the cursor; editorDidEdit
        // finds the text unchanged for them and stops early.
        owner->editorWillEdit();
        QPlainTextEdit::keyPressEvent(e);
        owner->editorDidEdit();
    }
    void inputMethodEvent(QInputMethodEvent* e) override
    {
        // Text still being composed is not part of the document, so there is nothing to ask the
        // delegate until a commit string arrives.
        if (!m_owner || e->commitString().isEmpty()) {
            QPlainTextEdit::inputMethodEvent(e);
            return;
        }
        TextView* owner = m_owner;
        owner->editorWillEdit();
        QPlainTextEdit::inputMethodEvent(e);
        owner->editorDidEdit();
    }
    void focusInEvent(QFocusEvent* e) override
    {
        QPlainTextEdit::focusInEvent(e);
        if (m_owner)
            m_owner->editorFocused();
    }
};

TextView::TextView(const Rect& frame) : ScrollView(frame), m_island(*this)
{
    setBackgroundColor(Color::whiteColor());
    m_editor = new Editor(this);
    m_island.setWidget(m_editor);
    m_island.setRectProvider([this] {
        // The editor covers the visible part of the text area (it scrolls its own text).
        Rect b = bounds();
        // Read anew at each call, so changed bounds or insets take effect at the next sync. With
        // bounds 200 wide and 8 on each side the editor gets 184; insets larger than the view give
        // 0, not a negative size.
        return Rect(b.minX() + m_textInset.left, b.minY() + m_textInset.top,
                    std::max(0.0, b.width() - m_textInset.left - m_textInset.right),
                    std::max(0.0, b.height() - m_textInset.top - m_textInset.bottom));
    });
    applyFont();
    // The editor is also the context object, so the connection ends with it.
    QObject::connect(m_editor, &QPlainTextEdit::selectionChanged, m_editor, [this] {
        if (m_editing && !m_inEdit)
            if (auto d = delegate())
                d->textViewDidChangeSelection(this);
    });
}

TextView::~TextView()
{
    // Cuts the way back first, so that later editor events do not reach a destroyed view.
    if (m_editor)
        m_editor->m_owner = nullptr;
    if (Keyboard::shared().activeInput() == this)
        Keyboard::shared().inputEndedEditing(this);
}

QPlainTextEdit* TextView::plainTextEdit() const
{
    return m_editor;
}

QString TextView::text() const
{
    return m_editor->toPlainText();
}

void TextView::setText(const QString& text)
{
    // Setting equal text again would reset the cursor. The delegate's change callback and the
    // change notification belong to user edits and are not sent from here.
    if (m_editor->toPlainText() != text) {
        m_inEdit = true; // no selection reports for changes from code
        m_editor->setPlainText(text);
        m_inEdit = false;
    }
    updateContentSize();
    setNeedsDisplay();
}

void TextView::setFont(const Font& f)
{
    m_font = f;
    applyFont();
    updateContentSize();
    setNeedsDisplay();
}

void TextView::setTextColor(const Color& c)
{
    m_textColor = c;
    applyFont();
    setNeedsDisplay();
}

void TextView::setTextAlignment(TextAlignment a)
{
    m_alignment = a;
    QTextOption option = m_editor->document()->defaultTextOption();
    // Justified and Natural fall back to left.
    option.setAlignment(a == TextAlignment::Center ? Qt::AlignHCenter : a == TextAlignment::Right ? Qt::AlignRight : Qt::AlignLeft);
    m_editor->document()->setDefaultTextOption(option);
    setNeedsDisplay();
}

void TextView::setEditable(bool e)
{
    m_editable = e;
    m_editor->setReadOnly(!e);
    // Text that cannot be edited can still be selected with the mouse.
    m_editor->setTextInteractionFlags(e ? Qt::TextEditorInteraction : Qt::TextSelectableByMouse);
    if (!e && m_editing)
        resignFirstResponder();
}

void TextView::setTextContainerInset(const EdgeInsets& e)
{
    // The inset changes the wrapping width and so the content height; the editor itself moves when
    // layoutSubviews syncs the island.
    m_textInset = e;
    updateContentSize();
    setNeedsLayout();
}

void TextView::setScrollEnabled(bool e)
{
    ScrollView::setScrollEnabled(e);
    if (!e)
        setContentOffset(Point(0, 0));
}

void TextView::setAutocorrectionType(TextAutocorrectionType t)
{
    m_autocorrection = t;
    m_editor->setInputMethodHints(t == TextAutocorrectionType::No ? Qt::ImhNoPredictiveText : Qt::ImhNone);
}

void TextView::setDelegate(const std::shared_ptr<TextViewDelegate>& d)
{
    m_delegate = d;
    // The base class gets the same object as its own delegate.
    ScrollView::setDelegate(d);
}

void TextView::applyFont()
{
    QFont f = m_font.toQt();
    // The editor's font is sized in pixels: 15 points at scale 1.5 is 22.5, rounded to 23. The
    // lower bound is there because Qt accepts only sizes above zero.
    f.setPixelSize(std::max(1, int(std::lround(m_font.pointSize() * Screen::main().scale()))));
    m_editor->setFont(f);
    QPalette pal = m_editor->palette();
    pal.setColor(QPalette::Text, m_textColor.toQt());
    m_editor->setPalette(pal);
}

double TextView::contentHeight() const
{
    // At least 1, so that a view without a size yet still measures with a valid width.
    const double width = std::max(1.0, bounds().width() - m_textInset.left - m_textInset.right);
    QString t = text();
    // Empty text counts as one line, and a final newline adds the empty line on which the cursor
    // stands. With a line height of 18 and insets of 8 above and below, an empty view needs 34.
    double h = t.isEmpty() ? m_font.lineHeight() : m_font.sizeOfText(t, width).height;
    if (t.endsWith(QLatin1Char('\n')))
        h += m_font.lineHeight();
    return std::ceil(h + m_textInset.top + m_textInset.bottom);
}

Size TextView::sizeThatFits(Size size) const
{
    return Size(size.width > 0 ? size.width : bounds().width(), contentHeight());
}

void TextView::updateContentSize()
{
    setContentSize(Size(bounds().width(), contentHeight()));
}

// ---- editing ------------------------------------------------------------------------------------------------------

bool TextView::becomeFirstResponder()
{
    // A repeated call succeeds without asking or telling the delegate again.
    if (m_editing && isFirstResponder())
        return true;
    if (!canBecomeFirstResponder())
        return false;
    // Holds a reference for the whole call, since a delegate callback may release the last other
    // one.
    auto keep = sharedAs<TextView>();
    // The delegate can refuse here because nothing has changed yet.
    if (auto d = delegate(); d && !d->textViewShouldBeginEditing(this))
        return false;
    if (!ScrollView::becomeFirstResponder())
        return false;
    // Must be set before setFocus: the focus event leads to editorFocused, which would otherwise
    // start this method a second time.
    m_editing = true;
    // Brings the native widget up to date before its visibility is tested.
    m_island.sync();
    if (m_editor->isVisible() && !m_editor->hasFocus())
        m_editor->setFocus(Qt::OtherFocusReason);
    Keyboard::shared().inputBeganEditing(this);
    if (auto d = delegate())
        d->textViewDidBeginEditing(this);
    NotificationCenter::defaultCenter().post(QStringLiteral("UITextViewTextDidBeginEditingNotification"), this);
    return true;
}

bool TextView::resignFirstResponder()
{
    if (!isFirstResponder())
        return true;
    auto keep = sharedAs<TextView>();
    // A refusal leaves focus, keyboard and m_editing as they were.
    if (auto d = delegate(); d && !d->textViewShouldEndEditing(this))
        return false;
    if (!ScrollView::resignFirstResponder())
        return false;
    // Cleared before the callbacks below, so code that runs from them finds the view no longer
    // editing.
    m_editing = false;
    if (m_editor->hasFocus())
        m_editor->clearFocus();
    Keyboard::shared().inputEndedEditing(this);
    if (auto d = delegate())
        d->textViewDidEndEditing(this);
    NotificationCenter::defaultCenter().post(QStringLiteral("UITextViewTextDidEndEditingNotification"), this);
    return true;
}

void TextView::editorFocused()
{
    // A click gives the editor native focus before the view is first responder, so editing starts
    // from here. If that is refused the focus is given back. When becomeFirstResponder set the
    // focus itself, m_editing is already true and nothing happens.
    if (!m_editing && !becomeFirstResponder())
        m_editor->clearFocus();
}

void TextView::editorWillEdit()
{
    // The snapshot is what editorDidEdit compares with and restores, so the two calls must enclose
    // the edit as a pair.
    m_textBefore = m_editor->toPlainText();
    QTextCursor c = m_editor->textCursor();
    m_selStartBefore = c.selectionStart();
    m_selEndBefore = c.selectionEnd();
    m_inEdit = true;
}

void TextView::editorDidEdit()
{
    // setText clears m_inEdit when it replaces the text; if that happened since editorWillEdit,
    // there is no open edit left to judge.
    if (!m_inEdit)
        return;
    const QString after = m_editor->toPlainText();
    if (after == m_textBefore) {
        m_inEdit = false;
        return;
    }
    const int cursorAfter = m_editor->textCursor().position();
    const TextChange change = textChangeBetween(m_textBefore, after, m_selStartBefore, m_selEndBefore);
    // setPlainText loses the selection, so it is rebuilt: the first setPosition places the anchor,
    // the second drags the cursor from it. Both are clamped to the new text.
    auto restore = [this](const QString& text, int start, int end) {
        m_editor->setPlainText(text);
        QTextCursor c = m_editor->textCursor();
        c.setPosition(std::clamp(start, 0, int(text.size())));
        c.setPosition(std::clamp(end, 0, int(text.size())), QTextCursor::KeepAnchor);
        m_editor->setTextCursor(c);
    };
    restore(m_textBefore, m_selStartBefore, m_selEndBefore); // the delegate sees the text before the edit
    // Open to reports again before the delegate is asked, so a selection it sets itself is treated
    // like any other.
    m_inEdit = false;
    auto keep = sharedAs<TextView>();
    bool allowed = true;
    if (auto d = delegate())
        allowed = d->shouldChangeTextInRange(this, change.range, change.replacement);
    // The old text and selection are already back, so a refusal needs no further undoing.
    if (!allowed) {
        updateContentSize();
        setNeedsDisplay();
        return;
    }
    m_inEdit = true;
    if (m_editor->toPlainText() != m_textBefore) {
        // The delegate replaced the text while allowing the edit: the edit applies to its text, at the same
        // place (clamped).
        const QString current = m_editor->toPlainText();
        // If the delegate left "abc" and the change was "xy" over 2 characters at 5, location
        // becomes 3 and length 0, giving "abcxy" with the cursor at 5.
        const int location = std::clamp(change.range.location, 0, int(current.size()));
        const int length = std::clamp(change.range.length, 0, int(current.size()) - location);
        const int cursor = location + int(change.replacement.size());
        restore(current.left(location) + change.replacement + current.mid(location + length), cursor, cursor);
    } else {
        restore(after, cursorAfter, cursorAfter);
    }
    // Flag and content size are settled before the delegate hears of the change, so it can read
    // the new size or set text again.
    m_inEdit = false;
    updateContentSize();
    setNeedsDisplay();
    if (auto d = delegate())
        d->textViewDidChange(this);
    NotificationCenter::defaultCenter().post(QStringLiteral("UITextViewTextDidChangeNotification"), this);
}

void TextView::insertText(const QString& text)
{
    if (!m_editing)
        return;
    // Takes the same route as a key press, so the delegate can refuse this text too. A selection
    // is replaced.
    editorWillEdit();
    m_editor->insertPlainText(text);
    editorDidEdit();
}

void TextView::deleteBackward()
{
    if (!m_editing)
        return;
    editorWillEdit();
    QTextCursor c = m_editor->textCursor();
    // Deletes the selection if there is one. At the start of the text nothing changes and
    // editorDidEdit ends quietly.
    c.deletePreviousChar();
    m_editor->setTextCursor(c);
    editorDidEdit();
}

TextRange TextView::selectedRange() const
{
    QTextCursor c = m_editor->textCursor();
    // Start is the smaller position whichever way the selection was dragged, so the length is
    // never negative.
    return TextRange{c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

void TextView::setSelectedRange(TextRange r)
{
    const int len = int(text().size());
    QTextCursor c = m_editor->textCursor();
    // Each end is clamped by itself: location 8, length 5 in a text of 10 selects 8 to 10. During
    // editing this reaches the delegate as a selection change.
    c.setPosition(std::clamp(r.location, 0, len));
    c.setPosition(std::clamp(r.location + r.length, 0, len), QTextCursor::KeepAnchor);
    m_editor->setTextCursor(c);
}

// ---- view ---------------------------------------------------------------------------------------------------------

void TextView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    // The height depends on the width through wrapping, so it is measured again after each layout;
    // the sync then places the native editor.
    updateContentSize();
    m_island.sync();
}

void TextView::setHidden(bool hidden)
{
    ScrollView::setHidden(hidden);
    if (hidden && m_editing)
        resignFirstResponder();
    m_island.sync();
}

void TextView::didMoveToWindow()
{
    ScrollView::didMoveToWindow();
    // A view taken out of its window must not stay the keyboard's input.
    if (!window() && m_editing)
        resignFirstResponder();
    m_island.sync();
}

void TextView::touchesEnded(const TouchSet& touches, const Event* event)
{
    ScrollView::touchesEnded(touches, event);
    // Covers touches that reach the view itself, such as on the inset around the editor.
    if (!m_editing && m_editable)
        becomeFirstResponder();
}

void TextView::drawRect(GraphicsContext& ctx, const Rect& rect)
{
    ScrollView::drawRect(ctx, rect);
    // On the screen the native editor shows the text; snapshots draw it here.
    QPaintDevice* device = ctx.painter().device();
    // Anything but an image is left to the native editor, or the text would appear twice.
    if (!device || device->devType() != QInternal::Image)
        return;
    const double width = std::max(0.0, bounds().width() - m_textInset.left - m_textInset.right);
    ctx.drawText(text(), Rect(m_textInset.left, m_textInset.top, width, std::max(0.0, contentHeight())), m_font,
                 m_textColor, m_alignment, LineBreakMode::WordWrap, 0);
}

} // namespace ui
