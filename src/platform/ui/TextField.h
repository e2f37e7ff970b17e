#pragma once
// A single-line text field. Its text area is a native island (a QLineEdit over the screen) for real keyboard
// input, selection and input methods; the kit view draws the border, the placeholder, the left and right views
// and the clear button, and draws the text itself into snapshots.
//
// Every edit the user makes (typing, Backspace and Delete, paste, cut, input-method commits, undo) is put to
// the delegate's shouldChangeCharactersInRange first, with the range it replaces in the current text and the
// replacement; a refusal leaves text, cursor and selection as they were. Backspace on a text of one invisible
// character is such an edit too, and so is Return: it is offered as "\n" over the selection before
// textFieldShouldReturn, which is asked only when that is allowed (the field never inserts the line break).
// Changes made from code are not asked.
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/NativeIsland.h"

#include <QString>

#include <memory>

class QLineEdit;

namespace ui {

class TextField;

// A range of UTF-16 code units in a text.
struct TextRange {
    int location = 0;
    int length = 0;
    bool operator==(const TextRange&) const = default;
};

enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };
enum class KeyboardType { Default = 0, ASCIICapable = 1, NumbersAndPunctuation = 2, URL = 3, NumberPad = 4,
                          PhonePad = 5, NamePhonePad = 6, EmailAddress = 7, DecimalPad = 8, Twitter = 9 };
enum class ReturnKeyType { Default = 0, Go = 1, Google = 2, Join = 3, Next = 4, Route = 5, Search = 6, Send = 7,
                           Yahoo = 8, Done = 9, EmergencyCall = 10 };
enum class TextAutocorrectionType { Default = 0, No = 1, Yes = 2 };
enum class TextAutocapitalizationType { None = 0, Words = 1, Sentences = 2, AllCharacters = 3 };

// The edit actions a field may refuse (canPerformAction).
inline const QString kActionCut = QStringLiteral("cut:");
inline const QString kActionCopy = QStringLiteral("copy:");
inline const QString kActionPaste = QStringLiteral("paste:");
inline const QString kActionSelect = QStringLiteral("select:");
inline const QString kActionSelectAll = QStringLiteral("selectAll:");

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField*) { return true; }
    virtual void textFieldDidBeginEditing(TextField*) {}
    virtual bool textFieldShouldEndEditing(TextField*) { return true; }
    virtual void textFieldDidEndEditing(TextField*) {}
    // The per-edit veto: `range` in the current text is to be replaced by `replacement` ("" for a deletion).
    virtual bool shouldChangeCharactersInRange(TextField*, TextRange range, const QString& replacement)
    {
        (void)range;
        (void)replacement;
        return true;
    }
    virtual bool textFieldShouldClear(TextField*) { return true; }
    virtual bool textFieldShouldReturn(TextField*) { return true; }
};

class TextField : public Control {
public:
    explicit TextField(const Rect& frame = Rect());
    ~TextField() override;

    QString text() const;
    // From code: no delegate question, no editing-changed event.
    virtual void setText(const QString& text);
    QString placeholder() const { return m_placeholder; }
    void setPlaceholder(const QString& p);
    const Font& font() const { return m_font; }
    virtual void setFont(const Font& f);
    const Color& textColor() const { return m_textColor; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment a);
    TextBorderStyle borderStyle() const { return m_borderStyle; }
    void setBorderStyle(TextBorderStyle s);
    bool clearsOnBeginEditing() const { return m_clearsOnBegin; }
    void setClearsOnBeginEditing(bool c) { m_clearsOnBegin = c; }

    bool isSecureTextEntry() const { return m_secure; }
    void setSecureTextEntry(bool s);
    KeyboardType keyboardType() const { return m_keyboardType; }
    void setKeyboardType(KeyboardType t);
    // May change while the field is editing: the keyboard takes the new type at once.
    ReturnKeyType returnKeyType() const { return m_returnKeyType; }
    void setReturnKeyType(ReturnKeyType t);
    TextAutocorrectionType autocorrectionType() const { return m_autocorrection; }
    void setAutocorrectionType(TextAutocorrectionType t);
    TextAutocapitalizationType autocapitalizationType() const { return m_autocapitalization; }
    void setAutocapitalizationType(TextAutocapitalizationType t);
    bool enablesReturnKeyAutomatically() const { return m_enablesReturnKey; }
    void setEnablesReturnKeyAutomatically(bool e) { m_enablesReturnKey = e; }

    std::shared_ptr<TextFieldDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TextFieldDelegate>& d) { m_delegate = d; }

    ViewPtr leftView() const { return m_leftView; }
    void setLeftView(const ViewPtr& v);
    TextFieldViewMode leftViewMode() const { return m_leftViewMode; }
    void setLeftViewMode(TextFieldViewMode m);
    ViewPtr rightView() const { return m_rightView; }
    void setRightView(const ViewPtr& v);
    TextFieldViewMode rightViewMode() const { return m_rightViewMode; }
    void setRightViewMode(TextFieldViewMode m);
    TextFieldViewMode clearButtonMode() const { return m_clearButtonMode; }
    void setClearButtonMode(TextFieldViewMode m);
    std::shared_ptr<Button> clearButton() const { return m_clearButton; }

    // Overridable rectangles within the bounds.
    virtual Rect borderRectForBounds(const Rect& bounds) const { return bounds; }
    virtual Rect textRectForBounds(const Rect& bounds) const;
    virtual Rect editingRectForBounds(const Rect& bounds) const;
    virtual Rect placeholderRectForBounds(const Rect& bounds) const;
    virtual Rect leftViewRectForBounds(const Rect& bounds) const;
    virtual Rect rightViewRectForBounds(const Rect& bounds) const;
    virtual Rect clearButtonRectForBounds(const Rect& bounds) const;
    // Whether an edit action is allowed now (the default allows all).
    virtual bool canPerformAction(const QString& action) const;

    bool isEditing() const { return m_editing; }
    // First responder: asks textFieldShouldBeginEditing / ShouldEndEditing, which may refuse.
    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // Text input as the keyboard gives it, for scripted runs and tests: the same path as typed keys
    // (the veto, editing-changed). `deleteBackward` is Backspace; `insertText("\n")` is Return.
    void insertText(const QString& text);
    void deleteBackward();
    // The cursor or selection (UTF-16 units).
    TextRange selectedRange() const;
    void setSelectedRange(TextRange r);

    // The native editor (owned by the field's island).
    QLineEdit* lineEdit() const;
    NativeIsland& island() { return m_island; }

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    void setHidden(bool hidden) override;
    void didMoveToWindow() override;
    void setEnabled(bool e) override;
    bool beginTracking(const Touch& touch, const Event* event) override;
    void endTracking(const Touch* touch, const Event* event) override;
    Size sizeThatFits(Size size) const override;
    QString className() const override { return QStringLiteral("TextField"); }

    // Called by the native editor.
    void editorWillEdit();
    void editorDidEdit();
    void editorReturnPressed();
    void editorFocused();

private:
    class Editor;
    void applyInputHints();
    void applyFont();
    bool viewModeShows(TextFieldViewMode mode) const;
    void clearTapped();
    void updateSideViews();
    bool answersDelegate() const;

    NativeIsland m_island;
    Editor* m_editor = nullptr; // owned by the island
    std::weak_ptr<TextFieldDelegate> m_delegate;
    QString m_placeholder;
    Font m_font = Font::systemFont(17);
    Color m_textColor = Color::black();
    TextAlignment m_alignment = TextAlignment::Left;
    TextBorderStyle m_borderStyle = TextBorderStyle::None;
    bool m_clearsOnBegin = false, m_secure = false, m_enablesReturnKey = false;
    KeyboardType m_keyboardType = KeyboardType::Default;
    ReturnKeyType m_returnKeyType = ReturnKeyType::Default;
    TextAutocorrectionType m_autocorrection = TextAutocorrectionType::Default;
    TextAutocapitalizationType m_autocapitalization = TextAutocapitalizationType::Sentences;
    ViewPtr m_leftView, m_rightView;
    TextFieldViewMode m_leftViewMode = TextFieldViewMode::Never, m_rightViewMode = TextFieldViewMode::Never;
    TextFieldViewMode m_clearButtonMode = TextFieldViewMode::Never;
    std::shared_ptr<Button> m_clearButton;
    bool m_editing = false;
    // The state before an edit, restored when the delegate refuses it.
    QString m_textBefore;
    int m_cursorBefore = 0, m_selStartBefore = -1, m_selLengthBefore = 0;
    bool m_inEdit = false;
};

// The range an edit replaced and its replacement, from the text before and after and the cursor or selection
// before (start, end): the unchanged text after the old selection end anchors the change.
struct TextChange {
    TextRange range;
    QString replacement;
};
TextChange textChangeBetween(const QString& before, const QString& after, int selectionStart, int selectionEnd);

} // namespace ui
