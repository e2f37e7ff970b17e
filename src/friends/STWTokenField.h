#pragma once
// A one-line text field that shows recipients as tokens laid out in lines after a prompt ("To:"), the typed
// text following the last token. A comma (or a line break in a paste) ends an entry; a space ends one only
// when the text before it is an e-mail address, so a name with a space can be typed to search; Return ends one
// too. Backspace with nothing typed selects the last token, again removes it; a character typed over a selected
// token replaces it. The field grows and shrinks by line steps and announces it with two application events.
//
// Two invisible characters carry the state in the text: U+200B when nothing is typed (so that Backspace is
// reported), U+200D while a token is selected.
//
// The tokens are plain values, measured and placed in lines by the layout; views (STWTokenView) show only the
// tokens on the lines in sight (within the field's bounds and those of every ancestor that clips, such as the
// form that scrolls it), taken from a few reused ones as lines come into and go out of sight, so a paste of
// thousands of addresses makes a screenful of views. Main thread only.
#include "friends/STWToken.h"

#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

#include "platform/foundation/ObjectRuntime.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <vector>

class STWTokenField;

// The owner's delegate: the token calls besides every ordinary text-field call (passed through).
class STWTokenFieldDelegate : public ui::TextFieldDelegate {
public:
    // The token to add instead (the same, another, or null to refuse).
    virtual STWTokenPtr tokenFieldWillAddToken(STWTokenField*, const STWTokenPtr& token) { return token; }
    virtual void tokenFieldDidAddToken(STWTokenField*, const STWTokenPtr&) {}
    // False keeps the token.
    virtual bool tokenFieldWillRemoveToken(STWTokenField*, const STWTokenPtr&) { return true; }
    virtual void tokenFieldDidRemoveToken(STWTokenField*, const STWTokenPtr&) {}
    // Entries offered at once (a paste) would have taken the field past its maximum: `taken` of `offered` were
    // added, the rest dropped.
    virtual void tokenFieldDidReachMaximum(STWTokenField*, int taken, int offered) { (void)taken, (void)offered; }
};

class STWTokenField : public ui::TextField {
public:
    static constexpr unsigned ControlEventFrameWillChange = 0x01000000;
    static constexpr unsigned ControlEventFrameDidChange = 0x02000000;
    static const QChar kEmptyMarker;     // U+200B
    static const QChar kSelectionMarker; // U+200D

    // Made and set up (prompt "To:", the empty marker, no tokens).
    static std::shared_ptr<STWTokenField> make(const ui::Rect& frame);
    explicit STWTokenField(const ui::Rect& frame); // use make
    ~STWTokenField() override;

    std::shared_ptr<STWTokenFieldDelegate> tokenDelegate() const { return m_delegate.lock(); }
    void setTokenDelegate(const std::shared_ptr<STWTokenFieldDelegate>& delegate);

    QList<STWTokenPtr> tokens() const { return m_tokens; }
    // The view showing the token now, or null while its line is out of sight (or the tokens collapsed).
    STWTokenViewPtr viewForToken(const STWTokenPtr& token) const;
    // The views showing tokens now, in the tokens' order.
    QList<STWTokenViewPtr> tokenViews() const;
    QStringList tokenTitles() const;
    STWTokenPtr selectedToken() const { return m_selectedToken.lock(); }
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    bool removesTokensOnEndEditing() const { return m_removesTokensOnEndEditing; }
    void setRemovesTokensOnEndEditing(bool on) { m_removesTokensOnEndEditing = on; }
    bool resultsModeEnabled() const { return m_resultsModeEnabled; }
    void setResultsModeEnabled(bool on, bool animated = true);
    ui::Point tokenCaret() const { return m_tokenCaret; }
    int numberOfLines() const { return m_numberOfLines; }
    // The most tokens the field takes (0: no limit); entries beyond it are dropped and the delegate told.
    int maximumTokens() const { return m_maximumTokens; }
    void setMaximumTokens(int maximum) { m_maximumTokens = std::max(0, maximum); }
    bool isUpdatingTokens() const { return m_updatingTokensCount > 0; }
    QString tokenizingCharacters() const { return m_tokenizingCharacters; }
    void setTokenizingCharacters(const QString& characters) { m_tokenizingCharacters = characters; }
    // The text without the two markers.
    QString textValue() const;
    double leftViewWidth() const;
    double rightViewWidth() const;
    std::shared_ptr<ui::Label> promptLabel() const;

    // The text with the markers and surrounding white space removed.
    static QString strippedOfMarkers(const QString& text);
    // The entries of a text: split at commas and line breaks; a piece whose blank-separated words are all
    // e-mail addresses gives each word; pieces are stripped of the markers and trimmed, empty ones dropped.
    static QStringList entriesOfText(const QString& text);

    void setText(const QString& text) override;
    void setFont(const ui::Font& font) override;
    void setPromptText(const QString& text);

    STWTokenPtr addTokenWithTitle(const QString& title, const STWPersonPtr& representedObject = nullptr);
    // The token added (the delegate may put another in its place), or null when refused.
    STWTokenPtr addToken(const STWTokenPtr& token);
    void removeToken(const STWTokenPtr& token);
    void removeAllTokens();
    void selectToken(const STWTokenPtr& token);
    void deselectSelectedToken();
    // Offers every entry of the text as a token; entries refused stay as the text.
    void tokenizeText();
    void beginTokenUpdates();
    void endTokenUpdates();
    void layoutTokensAnimated(bool animated);

    bool becomeFirstResponder() override;
    void setFrame(const ui::Rect& frame) override;
    ui::Rect textRectForBounds(const ui::Rect& bounds) const override;
    ui::Rect editingRectForBounds(const ui::Rect& bounds) const override;
    ui::Rect placeholderRectForBounds(const ui::Rect& bounds) const override;
    ui::Rect leftViewRectForBounds(const ui::Rect& bounds) const override;
    ui::Rect rightViewRectForBounds(const ui::Rect& bounds) const override;
    bool canPerformAction(const QString& action) const override;
    bool beginTracking(const ui::Touch& touch, const ui::Event* event) override;
    void layoutSubviews() override;
    void didMoveToWindow() override;
    void didMoveToSuperview() override;
    QString className() const override { return QStringLiteral("STWTokenField"); }

private:
    class InternalDelegate;
    friend class InternalDelegate;

    void setup();
    void didBeginEditing();
    void didEndEditing();
    void textDidChange();
    void tokenTouchDown(STWTokenView& view);
    void tokenTouchUpInside(STWTokenView& view);
    STWTokenPtr tokenOfView(const STWTokenView& view) const;
    // The part of the bounds in sight: within every ancestor that clips and the topmost one.
    ui::Rect visibleBounds() const;
    // Shows the tokens placed within the part in sight, each in a view (kept, reused or made); the others'
    // views are set aside for reuse.
    void updateTokenViews();
    void showTokensInSight();
    void configureView(STWTokenView& view, const STWToken& token) const;
    void setAsideViewOf(const STWTokenPtr& token);
    // Watches the ancestors' frames and bounds (a scroll moves the part in sight), again when they change.
    void observeAncestors();
    // Applies a change holding separators: every entry of the changed text is offered.
    void tokenizeChangedText(const QString& changed);
    bool offerEntries(const QStringList& entries, QStringList* refused);
    double lineHeight() const;

    std::shared_ptr<InternalDelegate> m_internalDelegate;
    std::weak_ptr<STWTokenFieldDelegate> m_delegate;
    QList<STWTokenPtr> m_tokens;
    std::vector<STWTokenPtr> m_placed; // the tokens the last layout placed, top to bottom
    struct ShownToken {
        STWTokenViewPtr view;
        STWTokenPtr token;
    };
    std::vector<ShownToken> m_shown;           // in the order of m_placed
    std::vector<STWTokenViewPtr> m_spareViews; // out of the field, ready for reuse
    std::vector<std::weak_ptr<ui::View>> m_observedAncestors;
    std::vector<rt::Observation> m_ancestorObservations;
    int m_maximumTokens = 0;
    std::weak_ptr<STWToken> m_selectedToken;
    bool m_editable = true;
    bool m_resultsModeEnabled = false;
    bool m_removesTokensOnEndEditing = true;
    // Set while editing ends: text tokenized then does not take the focus back from where it went.
    bool m_endingEditing = false;
    ui::Point m_tokenCaret;
    int m_numberOfLines = 1;
    QString m_tokenizingCharacters = QStringLiteral(", ");
    unsigned m_updatingTokensCount = 0;
    // Set by a token added within a batch (the text then the empty marker and no token selected), cleared as
    // the text is set otherwise.
    bool m_emptyMarkerSetInBatch = false;
};
