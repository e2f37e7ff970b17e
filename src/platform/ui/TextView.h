#pragma once
// A multi-line text view: its text area is a native island (a QPlainTextEdit over the screen) for real
// keyboard input, selection and input methods. Each user edit is put to the delegate's
// shouldChangeTextInRange first (range in the current text and replacement) and reported by textViewDidChange
// when allowed; changes from code are not. A text view that does not scroll keeps its whole text in view: its
// content height (text plus insets) tells its owner how tall to make it.
#include "platform/ui/Font.h"
#include "platform/ui/NativeIsland.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"

class QPlainTextEdit;

namespace ui {

class TextView;

class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView*) { return true; }
    virtual void textViewDidBeginEditing(TextView*) {}
    virtual bool textViewShouldEndEditing(TextView*) { return true; }
    virtual void textViewDidEndEditing(TextView*) {}
    virtual bool shouldChangeTextInRange(TextView*, TextRange range, const QString& replacement)
    {
        (void)range;
        (void)replacement;
        return true;
    }
    virtual void textViewDidChange(TextView*) {}
    virtual void textViewDidChangeSelection(TextView*) {}
};

class TextView : public ScrollView {
public:
    explicit TextView(const Rect& frame = Rect());
    ~TextView() override;

    QString text() const;
    void setText(const QString& text);
    const Font& font() const { return m_font; }
    void setFont(const Font& f);
    const Color& textColor() const { return m_textColor; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment a);
    bool isEditable() const { return m_editable; }
    void setEditable(bool e);
    // Space between the bounds and the text.
    EdgeInsets textContainerInset() const { return m_textInset; }
    void setTextContainerInset(const EdgeInsets& e);
    // Off: the text never scrolls inside the view (its owner sizes the view by contentHeight).
    void setScrollEnabled(bool e);
    KeyboardType keyboardType() const { return m_keyboardType; }
    void setKeyboardType(KeyboardType t) { m_keyboardType = t; }
    ReturnKeyType returnKeyType() const { return m_returnKeyType; }
    void setReturnKeyType(ReturnKeyType t) { m_returnKeyType = t; }
    TextAutocorrectionType autocorrectionType() const { return m_autocorrection; }
    void setAutocorrectionType(TextAutocorrectionType t);

    std::shared_ptr<TextViewDelegate> delegate() const { return m_delegate.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(const std::shared_ptr<TextViewDelegate>& d);

    // The height the whole text needs at the current width, with the insets.
    double contentHeight() const;
    Size sizeThatFits(Size size) const override;

    bool isEditing() const { return m_editing; }
    bool canBecomeFirstResponder() const override { return m_editable; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // Text input as the keyboard gives it (the same path as typed keys).
    void insertText(const QString& text);
    void deleteBackward();
    TextRange selectedRange() const;
    void setSelectedRange(TextRange r);

    QPlainTextEdit* plainTextEdit() const;
    NativeIsland& island() { return m_island; }

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    void setHidden(bool hidden) override;
    void didMoveToWindow() override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    QString className() const override { return QStringLiteral("TextView"); }

    // Called by the native editor.
    void editorWillEdit();
    void editorDidEdit();
    void editorFocused();

private:
    class Editor;
    void applyFont();
    void updateContentSize();

    NativeIsland m_island;
    Editor* m_editor = nullptr;
    std::weak_ptr<TextViewDelegate> m_delegate;
    Font m_font = Font::systemFont(17);
    Color m_textColor = Color::black();
    TextAlignment m_alignment = TextAlignment::Left;
    bool m_editable = true, m_editing = false;
    EdgeInsets m_textInset{8, 4, 8, 4};
    KeyboardType m_keyboardType = KeyboardType::Default;
    ReturnKeyType m_returnKeyType = ReturnKeyType::Default;
    TextAutocorrectionType m_autocorrection = TextAutocorrectionType::Default;
    QString m_textBefore;
    int m_selStartBefore = 0, m_selEndBefore = 0;
    bool m_inEdit = false;
};

} // namespace ui
