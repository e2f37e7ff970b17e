/*
 * Turns typed or pasted text into recipient tokens laid out in lines inside a text field that
 * grows with them. An edit first reaches InternalDelegate, which lets it through, refuses it or
 * hands the resulting text to be split into entries; each entry then passes the owner's delegate
 * in addToken. Layout gives each shown token a frame and leaves a caret point where the typed text
 * starts, and only tokens in sight get a view, drawn from a reused pool. The field's text doubles
 * as state: one invisible marker means nothing typed, another means a token is selected. Batches
 * of changes share one layout.
 */
#include "friends/STWTokenField.h"

#include "data/extras/StringAdditions.h"
#include "platform/ui/Color.h"
#include "screens/ProximaNova.h"

#include <QPainterPath>

#include <cmath>

// Stands in the text when nothing is typed. With a truly empty text Backspace would have nothing
// to delete, so the delegate could not use it to select the last token.
const QChar STWTokenField::kEmptyMarker(0x200B);
const QChar STWTokenField::kSelectionMarker(0x200D);

namespace {

// These two strings are built from the markers above, and statics in one source file are
// initialized in order of definition, so they must stay below them.
const QString kEmpty(STWTokenField::kEmptyMarker);
const QString kSelected(STWTokenField::kSelectionMarker);

// A carriage return followed by a line feed counts as two breaks; the empty piece between them is
// dropped in entriesOfText.
bool isLineBreak(QChar c)
{
    return c == '\n' || c == '\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

} // namespace

// Installed as the field's own text-field delegate: decides the edits and passes the rest to the owner.
class STWTokenField::InternalDelegate : public ui::TextFieldDelegate {
public:
    // A plain pointer, because the field itself keeps this object in m_internalDelegate; an owning
    // one here would make a cycle.
    explicit InternalDelegate(STWTokenField* field) : tokenField(field) {}

    bool textFieldShouldBeginEditing(ui::TextField* f) override
    {
        // With no owner's delegate set the answer is yes, here and in the other questions passed
        // on.
        const auto d = tokenField->tokenDelegate();
        return !d || d->textFieldShouldBeginEditing(f);
    }
    void textFieldDidBeginEditing(ui::TextField* f) override
    {
        if (const auto d = tokenField->tokenDelegate())
            d->textFieldDidBeginEditing(f);
    }
    bool textFieldShouldEndEditing(ui::TextField* f) override
    {
        const auto d = tokenField->tokenDelegate();
        return !d || d->textFieldShouldEndEditing(f);
    }
    void textFieldDidEndEditing(ui::TextField* f) override
    {
        if (const auto d = tokenField->tokenDelegate())
            d->textFieldDidEndEditing(f);
    }
    bool textFieldShouldClear(ui::TextField* f) override
    {
        const auto d = tokenField->tokenDelegate();
        return !d || d->textFieldShouldClear(f);
    }

    // True lets the text field make the edit itself; false means it was refused or already carried
    // out here. The order of the cases matters: the markers are dealt with before anything treats
    // the text as typed characters, and the owner is asked last, about plain edits only.
    bool shouldChangeCharactersInRange(ui::TextField* f, ui::TextRange range, const QString& replacement) override
    {
        STWTokenField& field = *tokenField;
        // Holds the field for the whole call, since the owner's callbacks run inside it and might
        // drop the last other reference.
        auto keep = field.sharedAs<STWTokenField>();
        const QString text = field.text();
        // Backspace with nothing typed selects the last token.
        if (!field.m_tokens.isEmpty() && replacement.isEmpty() && text == kEmpty) {
            // Refusing the edit keeps the text from losing its marker; selectToken swaps it for
            // the selection marker, so the next Backspace takes the branch below.
            field.selectToken(field.m_tokens.last());
            return false;
        }
        // A selected token: Backspace removes it; anything else replaces it.
        if (text == kSelected) {
            // The selection marker can be there with no token selected, as when tokenTouchDown
            // dropped the selection; then only the text is reset. The owner may also refuse the
            // removal, which leaves the token in place but no longer selected.
            if (const auto selected = field.selectedToken())
                field.removeToken(selected);
            else
                field.deselectSelectedToken();
            if (replacement.isEmpty())
                return false;
            // Blanks alone count as nothing typed: a space pressed over a selected token removes
            // it and enters no space.
            const QString typed = strippedOfMarkers(replacement).isEmpty() ? QString() : replacement;
            // With tokens left, setText turns the empty string into the empty marker. Either way
            // the text is no longer the selection marker, so the repeated call below cannot come
            // back to this branch.
            field.setText(typed.isEmpty() ? kEmpty : QString());
            if (typed.isEmpty())
                return false;
            // The character is typed into the now empty entry (through the rules below).
            return shouldChangeCharactersInRange(f, ui::TextRange{0, 0}, typed);
        }
        // Return: the field asks textFieldShouldReturn next.
        if (replacement == QLatin1String("\n"))
            return true;
        // Characters that show nothing but steer the rest of the line (direction overrides, zero-width ones)
        // never enter the field: the edit is made without them.
        if (const QString clean = STWToken::withoutInvisibleControls(replacement); clean != replacement) {
            // The cleaned text goes through the same rules. If it holds a separator, that call
            // makes the tokens and returns false, leaving nothing to insert. If it returns true,
            // the edit must be made by hand, because the text field would insert the uncleaned
            // replacement. A replacement with nothing left after cleaning changes nothing, even
            // over a selected range.
            if (!clean.isEmpty() && shouldChangeCharactersInRange(f, range, clean)) {
                const QString now = field.text();
                // The range was measured before the owner was asked, and the text may be shorter
                // by now. For example, location 5 and length 3 in a text of 6 characters become 5
                // and 1.
                const int at = std::clamp(range.location, 0, int(now.size()));
                const int length = std::clamp(range.length, 0, int(now.size()) - at);
                field.setText(now.left(at) + clean + now.mid(at + length));
                field.setSelectedRange(ui::TextRange{at + int(clean.size()), 0});
                // Sent by hand because the edit is refused below, so listeners, textDidChange
                // among them, would not hear of it otherwise.
                field.sendActionsForControlEvents(ui::ControlEventEditingChanged);
            }
            return false;
        }
        // The text as it would read after the edit; the field's own text does not hold the
        // replacement yet.
        const QString changed = text.left(range.location) + replacement + text.mid(range.location + range.length);
        if (holdsSeparator(replacement, changed, range.location)) {
            field.tokenizeChangedText(changed);
            return false;
        }
        // The owner is asked only about edits that make no token; entries that become tokens reach
        // it through tokenFieldWillAddToken.
        if (const auto d = field.tokenDelegate())
            return d->shouldChangeCharactersInRange(f, range, replacement);
        return true;
    }

    // When the owner refuses, the entry stays as typed text; otherwise what is typed becomes
    // tokens before the return is allowed.
    bool textFieldShouldReturn(ui::TextField* f) override
    {
        if (const auto d = tokenField->tokenDelegate(); d && !d->textFieldShouldReturn(f))
            return false;
        tokenField->tokenizeText();
        return true;
    }

    // Whether the replacement ends an entry: it holds a tokenizing character other than the space, or a line
    // break, or a space after an entry made only of e-mail addresses. One pass over the entry, each word
    // checked once (a long paste of blank-separated words stays linear).
    bool holdsSeparator(const QString& replacement, const QString& changed, int location) const
    {
        const QString separators = tokenField->m_tokenizingCharacters;
        // Line breaks end an entry whatever the tokenizing characters are. The space is left out
        // because names contain it, and is judged by the words before it.
        const auto endsEntry = [&separators](QChar c) { return isLineBreak(c) || (c != ' ' && separators.contains(c)); };
        for (const QChar c : replacement)
            if (endsEntry(c))
                return true;
        if (!separators.contains(' ') || !replacement.contains(' '))
            return false;
        // Walks back to where the current entry begins, so words of an earlier entry that was left
        // as text do not count.
        qsizetype start = location;
        while (start > 0 && !endsEntry(changed[start - 1]))
            --start;
        // Text after the replacement is not looked at: a space is judged by what stands before it.
        const qsizetype end = std::min<qsizetype>(changed.size(), location + replacement.size());
        bool anyWord = false, addresses = true;
        qsizetype wordStart = start;
        for (qsizetype i = start; i < end; ++i) {
            if (changed[i] != ' ')
                continue;
            // The markers are removed first, so a space typed into a field holding only the empty
            // marker finds no word and ends nothing.
            const QString word = strippedOfMarkers(changed.mid(wordStart, i - wordStart));
            if (!word.isEmpty()) {
                anyWord = true;
                addresses = addresses && isEmailAddress(word);
            }
            wordStart = i + 1;
            // Only a space inside the replacement can end the entry. With one 7-character address
            // typed and a space added at location 7, i reaches 7, the word before it is an
            // address, and the entry ends. After a first name the word is no address, so the space
            // is typed as usual.
            if (i >= location && anyWord && addresses)
                return true;
            if (!addresses)
                return false; // a later space cannot end this entry either
        }
        return false;
    }

    STWTokenField* tokenField;
};

std::shared_ptr<STWTokenField> STWTokenField::make(const ui::Rect& frame)
{
    // setup runs once a shared pointer owns the field, since shared_from_this, which addToken
    // uses, does not work in a constructor.
    auto field = std::make_shared<STWTokenField>(frame);
    field->setup();
    return field;
}

STWTokenField::STWTokenField(const ui::Rect& frame) : ui::TextField(frame) {}

STWTokenField::~STWTokenField()
{
    // Tokens may outlive the field (their owner keeps them): none is taken for one of a later field.
    for (const auto& token : std::as_const(m_tokens))
        if (token->m_field == this)
            token->m_field = nullptr;
}

void STWTokenField::setup()
{
    // The font and the prompt each ask for a layout; the batch holds them back so that one is made
    // at the end.
    beginTokenUpdates();
    setBorderStyle(ui::TextBorderStyle::None);
    setFont(ui::Font::systemFont(14));
    setBackgroundColor(ui::Color::whiteColor());
    setAutocorrectionType(ui::TextAutocorrectionType::No);
    setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    addTarget(this, QStringLiteral("didBeginEditing"), ui::ControlEventEditingDidBegin,
              [this](ui::Control&, const ui::Event*) { didBeginEditing(); });
    addTarget(this, QStringLiteral("didEndEditing"), ui::ControlEventEditingDidEnd,
              [this](ui::Control&, const ui::Event*) { didEndEditing(); });
    addTarget(this, QStringLiteral("textDidChange"), ui::ControlEventEditingChanged,
              [this](ui::Control&, const ui::Event*) { textDidChange(); });
    layer().setShadowColor(ui::Color::black());
    layer().setShadowOpacity(0.6);
    layer().setShadowRadius(12);
    layer().setShadowOffset(ui::Size(0, 0));
    setPromptText(QStringLiteral("To:"));
    // The marker is passed explicitly: while there are no tokens, setText leaves an empty text
    // empty.
    setText(kEmpty);
    m_internalDelegate = std::make_shared<InternalDelegate>(this);
    // The base class's delegate slot is taken by the internal delegate, so an owner has to use
    // setTokenDelegate. Until m_internalDelegate is set, setFrame does not lay the tokens out.
    ui::TextField::setDelegate(m_internalDelegate);
    endTokenUpdates();
}

void STWTokenField::setTokenDelegate(const std::shared_ptr<STWTokenFieldDelegate>& delegate)
{
    m_delegate = delegate;
}

// Null is an ordinary answer here: a token out of sight has no view, so callers must check.
STWTokenViewPtr STWTokenField::viewForToken(const STWTokenPtr& token) const
{
    for (const ShownToken& shown : m_shown)
        if (shown.token == token)
            return shown.view;
    return nullptr;
}

QList<STWTokenViewPtr> STWTokenField::tokenViews() const
{
    QList<STWTokenViewPtr> views;
    for (const ShownToken& shown : m_shown)
        views << shown.view;
    return views;
}

QStringList STWTokenField::tokenTitles() const
{
    QStringList titles;
    for (const auto& token : m_tokens)
        titles << token->title();
    return titles;
}

// Blanks are kept, unlike in strippedOfMarkers.
QString STWTokenField::textValue() const
{
    QString value = text();
    value.remove(kEmptyMarker);
    value.remove(kSelectionMarker);
    return value;
}

QString STWTokenField::strippedOfMarkers(const QString& text)
{
    if (!text.contains(kEmptyMarker) && !text.contains(kSelectionMarker))
        return text.trimmed();
    // Trimming comes after the removal because a marker is not white space: the empty marker
    // followed by a blank and a name would otherwise keep its blank.
    QString value = text;
    value.remove(kEmptyMarker);
    value.remove(kSelectionMarker);
    return value.trimmed();
}

// Splits at commas and line breaks and drops empty pieces. A piece is split further at its blanks
// only if every word in it is an e-mail address: "Ann Lee, a1 a2", where a1 and a2 stand for
// addresses, gives three entries, with "Ann Lee" kept whole.
QStringList STWTokenField::entriesOfText(const QString& text)
{
    QString unified = STWToken::withoutInvisibleControls(text);
    for (QChar& c : unified)
        if (isLineBreak(c))
            c = ',';
    QStringList entries;
    for (const QString& piece : unified.split(',')) {
        const QString entry = strippedOfMarkers(piece);
        if (entry.isEmpty())
            continue;
        const QStringList words = entry.split(' ', Qt::SkipEmptyParts);
        bool allAddresses = words.size() > 1;
        for (const QString& word : words)
            allAddresses = allAddresses && isEmailAddress(word);
        if (allAddresses)
            entries += words;
        else
            entries << entry;
    }
    return entries;
}

// The width the left view takes up at this moment, 0 while its mode hides it. It depends on
// whether the field is being edited, so the token layout can change when editing begins or ends.
double STWTokenField::leftViewWidth() const
{
    const auto view = leftView();
    if (!view)
        return 0;
    const ui::TextFieldViewMode mode = leftViewMode();
    if (mode == ui::TextFieldViewMode::Never || (mode == ui::TextFieldViewMode::UnlessEditing && isEditing())
        || (mode == ui::TextFieldViewMode::WhileEditing && !isEditing()))
        return 0;
    return view->frame().size.width;
}

double STWTokenField::rightViewWidth() const
{
    const auto view = rightView();
    if (!view)
        return 0;
    const ui::TextFieldViewMode mode = rightViewMode();
    if (mode == ui::TextFieldViewMode::Never || (mode == ui::TextFieldViewMode::UnlessEditing && isEditing())
        || (mode == ui::TextFieldViewMode::WhileEditing && !isEditing()))
        return 0;
    return view->frame().size.width;
}

// Null when the left view is missing or is not a label; setPromptText then puts a new label in its
// place.
std::shared_ptr<ui::Label> STWTokenField::promptLabel() const
{
    return std::dynamic_pointer_cast<ui::Label>(leftView());
}

// A field with tokens is not left with an empty text through here. Setting any text also ends the
// shortcut addToken takes within a batch, since the marker may be gone.
void STWTokenField::setText(const QString& text)
{
    m_emptyMarkerSetInBatch = false;
    ui::TextField::setText(text.isEmpty() && !m_tokens.isEmpty() ? kEmpty : text);
}

void STWTokenField::setFont(const ui::Font& font)
{
    ui::TextField::setFont(font);
    // The label keeps its own font. Setting the same prompt again brings a new token layout, which
    // the field's new line height calls for.
    if (const auto label = promptLabel())
        setPromptText(label->text());
}

void STWTokenField::setPromptText(const QString& text)
{
    // Only a null string removes the prompt; an empty one that is not null keeps a label without
    // text.
    if (text.isNull()) {
        setLeftView(nullptr);
    } else {
        auto label = promptLabel();
        if (!label) {
            label = std::make_shared<ui::Label>();
            label->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(15));
            label->setTextColor(ui::Color::white(0.1796875));
            setLeftView(label);
            setLeftViewMode(ui::TextFieldViewMode::Always);
        }
        label->setBackgroundColor(backgroundColor());
        label->setText(text);
        label->sizeToFit();
    }
    layoutTokensAnimated(true);
}

double STWTokenField::lineHeight() const
{
    return font().lineHeight();
}

void STWTokenField::setResultsModeEnabled(bool on, bool animated)
{
    m_resultsModeEnabled = on;
    // Runs even when the mode does not change, and addToken relies on this call for its layout.
    layoutTokensAnimated(animated);
}

STWTokenPtr STWTokenField::addTokenWithTitle(const QString& title, const STWPersonPtr& representedObject)
{
    if (title.isEmpty())
        return nullptr;
    return addToken(STWToken::make(title, representedObject));
}

// Returns the token now in the field, or null if none was offered or the owner refused it. The
// owner may hand back a different token, so callers must use the result. Offering a token the
// field already holds does not add it twice; it only shows it again, which didBeginEditing uses to
// bring collapsed tokens back.
STWTokenPtr STWTokenField::addToken(const STWTokenPtr& offered)
{
    if (!offered)
        return nullptr;
    STWTokenPtr token = offered;
    const auto d = tokenDelegate();
    if (d)
        token = d->tokenFieldWillAddToken(this, token);
    if (!token)
        return nullptr;
    const auto keep = shared_from_this();
    // While editing ends, tokenizeText still adds tokens; taking the focus then would start
    // editing again.
    if (!m_endingEditing)
        becomeFirstResponder();
    token->m_shown = true;
    // Asking the token for its field spares a search of the list on each addition, so a long paste
    // stays linear.
    if (token->m_field != this) {
        token->m_field = this;
        m_tokens.append(token);
    }
    if (d)
        d->tokenFieldDidAddToken(this, token);
    setResultsModeEnabled(false);
    // Within a batch the empty marker, once set by an addition, stays until the text is set otherwise: the
    // tokens after it (a paste's) change nothing.
    if (selectedToken() || !m_emptyMarkerSetInBatch)
        deselectSelectedToken();
    // Must follow deselectSelectedToken, whose setText clears the flag. Outside a batch it stays
    // false, and each addition resets the text to the empty marker.
    m_emptyMarkerSetInBatch = m_updatingTokensCount > 0;
    return token;
}

void STWTokenField::removeToken(const STWTokenPtr& token)
{
    if (!token)
        return;
    // Done before the owner is asked, so a refused removal still ends the selection.
    if (token == selectedToken())
        deselectSelectedToken();
    if (const auto d = tokenDelegate(); d && !d->tokenFieldWillRemoveToken(this, token))
        return;
    // The view goes at once rather than at the next layout, which a running batch would delay.
    setAsideViewOf(token);
    if (m_tokens.removeAll(token) > 0)
        token->m_field = nullptr;
    if (const auto d = tokenDelegate())
        d->tokenFieldDidRemoveToken(this, token);
    layoutTokensAnimated(true);
}

void STWTokenField::removeAllTokens()
{
    beginTokenUpdates();
    // A copy, because removeToken changes m_tokens during the walk.
    const QList<STWTokenPtr> all = m_tokens;
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        removeToken(*it);
    endTokenUpdates();
    // The owner may have refused some removals; setText then puts the empty marker in instead of
    // an empty text.
    setText(QString());
}

void STWTokenField::selectToken(const STWTokenPtr& token)
{
    deselectSelectedToken();
    if (!token)
        return;
    m_selectedToken = token;
    // A token out of sight has no view to mark; configureView selects its view once it comes into
    // sight.
    if (const auto view = viewForToken(token))
        view->setSelected(true);
    becomeFirstResponder();
    setText(kSelected);
}

// Replaces the text by the empty marker even if no token was selected, so a caller that must keep
// typed text checks selectedToken first.
void STWTokenField::deselectSelectedToken()
{
    if (const auto selected = selectedToken())
        if (const auto view = viewForToken(selected))
            view->setSelected(false);
    m_selectedToken.reset();
    setText(kEmpty);
}

// Returns whether at least one entry became a token. Entries the owner refuses go to `refused`;
// those past the maximum are only counted. With a maximum of 5, 4 tokens present and 3 entries,
// all acceptable, one is taken, two are dropped, and the owner is told 1 of 3.
bool STWTokenField::offerEntries(const QStringList& entries, QStringList* refused)
{
    bool any = false;
    int taken = 0, dropped = 0;
    beginTokenUpdates();
    for (const QString& entry : entries) {
        // Checked anew for each entry, since a refused one takes up no place. A maximum of 0 means
        // no limit.
        if (m_maximumTokens > 0 && m_tokens.size() >= m_maximumTokens) {
            ++dropped;
            continue;
        }
        if (addTokenWithTitle(entry)) {
            any = true;
            ++taken;
        } else if (refused) {
            refused->append(entry);
        }
    }
    endTokenUpdates();
    if (dropped > 0)
        if (const auto d = tokenDelegate())
            d->tokenFieldDidReachMaximum(this, taken, taken + dropped);
    return any;
}

void STWTokenField::tokenizeText()
{
    // Read before the entries are offered, because the first token added replaces the text by the
    // empty marker.
    const QString current = text();
    if (current == kEmpty || current == kSelected)
        return;
    QStringList refused;
    offerEntries(entriesOfText(current), &refused);
    // What was not taken stays as the text, so nothing typed is lost.
    setText(refused.isEmpty() ? (m_tokens.isEmpty() ? QString() : kEmpty) : refused.join(QStringLiteral(", ")));
    // If no token was made and the text is now empty, this event leads textDidChange to put the
    // empty marker back.
    sendActionsForControlEvents(ui::ControlEventEditingChanged);
}

// Works on the text as the edit would have left it, for the caller refuses the edit itself.
// Entries after the caret become tokens too, and the caret goes to the end of whatever was
// refused.
void STWTokenField::tokenizeChangedText(const QString& changed)
{
    QStringList refused;
    offerEntries(entriesOfText(changed), &refused);
    setText(refused.isEmpty() ? kEmpty : refused.join(QStringLiteral(", ")));
    setSelectedRange(ui::TextRange{int(text().size()), 0});
    sendActionsForControlEvents(ui::ControlEventEditingChanged);
}

// Batches nest: only the outermost start resets the flag, and only the outermost end lays the
// tokens out.
void STWTokenField::beginTokenUpdates()
{
    if (m_updatingTokensCount++ == 0)
        m_emptyMarkerSetInBatch = false;
}

void STWTokenField::endTokenUpdates()
{
    if (m_updatingTokensCount > 0)
        --m_updatingTokensCount;
    if (m_updatingTokensCount == 0)
        layoutTokensAnimated(true);
}

void STWTokenField::layoutTokensAnimated(bool animated)
{
    // Within a batch nothing is placed: the batch's end lays every token out once (placing them after each
    // addition would cost the square of their number).
    if (m_updatingTokensCount > 0)
        return;
    // With a line height of 17, F is floor(68 / 7) = 9 and a line step is 17 + 9 + 6 = 32. The
    // first line starts at y 8, so one line makes the field 8 + 32 - 2 = 38 high and two lines
    // make it 70.
    const double L = lineHeight();
    const double F = std::floor(L * 4 / 7);
    const double firstIndent = leftViewWidth() + 12;
    const double right = rightViewWidth() + 8;
    const double step = L + F + 6;
    const double W = bounds().size.width;

    m_numberOfLines = 1;
    m_tokenCaret = ui::Point(firstIndent, F - 1);
    auto newLine = [&] {
        ++m_numberOfLines;
        m_tokenCaret.x = 8;
        m_tokenCaret.y += step;
    };
    // Filled in reading order, top to bottom; showTokensInSight depends on that order for its
    // search.
    m_placed.clear();
    m_placed.reserve(size_t(m_tokens.size()));
    for (const auto& token : m_tokens) {
        if (!token->m_shown)
            continue;
        // With a width of 320, a right margin of 8 and a first indent of 36, a token may take 276
        // on the first line and 304 on a later one.
        token->m_maxWidth = W - right - (m_numberOfLines == 1 ? firstIndent : 8);
        const ui::Size size = token->sizeWithin(token->m_maxWidth);
        // Wraps only if the line already holds something, so a token as wide as the line does not
        // leave an empty line above it. At x 200 a token 120 wide gives 200 + 120 + 8 = 328, past
        // 320, and moves down.
        if (m_tokenCaret.x + size.width + right > W && m_tokenCaret.x > (m_numberOfLines == 1 ? firstIndent : 8))
            newLine();
        token->m_frame = ui::Rect(m_tokenCaret.x, m_tokenCaret.y, size.width, size.height);
        token->m_line = m_numberOfLines - 1;
        m_placed.push_back(token);
        m_tokenCaret.x += size.width + 4;
        // While editing, less than 50 left on a line is too little to type in, so the caret moves
        // down: at x 270 of 320, 320 - 270 - 8 = 42 starts a new line.
        if (W - m_tokenCaret.x - right < 50 && isEditing())
            newLine();
    }
    const double contentHeight = m_tokenCaret.y + step;
    const double target = contentHeight - 2;
    const ui::Rect f = frame();
    // Differences below one point are ignored, so rounding does not resize the field or notify its
    // listeners.
    if (std::abs(f.size.height - target) >= 1) {
        auto change = [this, f, target] {
            // Only the height changes, so setFrame does not come back to this method.
            setFrame(ui::Rect(f.origin.x, f.origin.y, f.size.width, target));
            sendActionsForControlEvents(ControlEventFrameWillChange);
        };
        if (animated)
            ui::View::animate(0.3, change);
        else
            change();
        sendActionsForControlEvents(ControlEventFrameDidChange);
    }
    // Needed even when the height stays the same, since tokens may have moved, come or gone within
    // it.
    updateTokenViews();
    setNeedsLayout();
}

// The part of the field in sight, in its own coordinates: its bounds cut by each clipping ancestor
// and by the topmost one. A field 600 high, scrolled by 100 in a clipping view 200 high, gives y
// 100 to 300.
ui::Rect STWTokenField::visibleBounds() const
{
    ui::Rect visible = bounds();
    for (ui::ViewPtr ancestor = superview(); ancestor && !visible.isNull(); ancestor = ancestor->superview())
        if (ancestor->clipsToBounds() || !ancestor->superview())
            visible = visible.intersected(convertRectFromView(ancestor->bounds(), ancestor.get()));
    return visible;
}

void STWTokenField::updateTokenViews()
{
    // Within a batch the tokens placed are not settled yet: the batch's end comes here.
    if (m_updatingTokensCount > 0)
        return;
    // Views come and go in place, even while the field's own height animates.
    ui::View::performWithoutAnimation([this] { showTokensInSight(); });
}

void STWTokenField::showTokensInSight()
{
    const ui::Rect visible = visibleBounds();
    // The placed tokens run top to bottom: the first in sight is found by halving.
    std::vector<STWTokenPtr> wanted;
    if (!visible.isNull() && !visible.isEmpty()) {
        auto it = std::partition_point(m_placed.begin(), m_placed.end(), [&visible](const STWTokenPtr& token) {
            return token->m_frame.maxY() <= visible.minY();
        });
        for (; it != m_placed.end() && (*it)->m_frame.minY() < visible.maxY(); ++it)
            wanted.push_back(*it);
    }
    std::vector<ShownToken> kept;
    for (ShownToken& shown : m_shown) {
        // A token still in sight keeps its view. The others are set aside before new ones are
        // served, so lines scrolling out supply the views for lines scrolling in.
        if (std::find(wanted.begin(), wanted.end(), shown.token) != wanted.end()) {
            kept.push_back(std::move(shown));
        } else {
            shown.view->removeFromSuperview();
            m_spareViews.push_back(std::move(shown.view));
        }
    }
    m_shown.clear();
    for (const STWTokenPtr& token : wanted) {
        auto found = std::find_if(kept.begin(), kept.end(), [&token](const ShownToken& s) { return s.token == token; });
        STWTokenViewPtr view;
        if (found != kept.end()) {
            view = found->view;
        } else if (!m_spareViews.empty()) {
            view = std::move(m_spareViews.back());
            m_spareViews.pop_back();
        } else {
            // The targets are added once, when a view is made. A view stands for different tokens
            // over time, so the handlers look the token up through tokenOfView instead of
            // capturing it.
            view = STWTokenView::make(QString());
            view->addTarget(this, QStringLiteral("tokenTouchDown"), ui::ControlEventTouchDown,
                            [this](ui::Control& sender, const ui::Event*) { tokenTouchDown(static_cast<STWTokenView&>(sender)); });
            view->addTarget(this, QStringLiteral("tokenTouchUpInside"), ui::ControlEventTouchUpInside,
                            [this](ui::Control& sender, const ui::Event*) {
                tokenTouchUpInside(static_cast<STWTokenView&>(sender));
            });
        }
        configureView(*view, *token);
        if (view->superview().get() != this)
            addSubview(view);
        m_shown.push_back(ShownToken{view, token});
    }
}

// Sets everything that depends on the token, because a reused view still carries the state of its
// previous one. The frame comes last, so the layout's size stands whatever the other setters do to
// it.
void STWTokenField::configureView(STWTokenView& view, const STWToken& token) const
{
    view.setTitle(token.title());
    view.setRepresentedObject(token.representedObject());
    view.setMaxWidth(token.m_maxWidth);
    view.setSelected(selectedToken().get() == &token);
    view.setHighlighted(false);
    view.setFrame(token.m_frame);
}

void STWTokenField::setAsideViewOf(const STWTokenPtr& token)
{
    const auto found = std::find_if(m_shown.begin(), m_shown.end(), [&token](const ShownToken& s) { return s.token == token; });
    if (found == m_shown.end())
        return;
    found->view->removeFromSuperview();
    m_spareViews.push_back(found->view);
    m_shown.erase(found);
}

STWTokenPtr STWTokenField::tokenOfView(const STWTokenView& view) const
{
    for (const ShownToken& shown : m_shown)
        if (shown.view.get() == &view)
            return shown.token;
    return nullptr;
}

// Keeps the views right when an ancestor scrolls, moves or is resized, which need not lay out the
// field itself. It runs on each layout, so the observations are rebuilt only if the chain of
// ancestors differs. The chain is remembered by weak pointers, so the field does not keep its
// ancestors alive; one that is gone no longer matches.
void STWTokenField::observeAncestors()
{
    std::vector<ui::ViewPtr> chain;
    for (ui::ViewPtr ancestor = superview(); ancestor; ancestor = ancestor->superview())
        chain.push_back(ancestor);
    if (std::equal(chain.begin(), chain.end(), m_observedAncestors.begin(), m_observedAncestors.end(),
                   [](const ui::ViewPtr& now, const std::weak_ptr<ui::View>& observed) { return observed.lock() == now; }))
        return;
    m_ancestorObservations.clear();
    m_observedAncestors.assign(chain.begin(), chain.end());
    const auto moved = [this] {
        observeAncestors();
        updateTokenViews();
    };
    for (const ui::ViewPtr& ancestor : chain) {
        m_ancestorObservations.push_back(ancestor->observeValueForKey(QStringLiteral("bounds"), moved));
        m_ancestorObservations.push_back(ancestor->observeValueForKey(QStringLiteral("frame"), moved));
    }
}

// An ancestor higher up can be moved to another parent without the field's own superview changing,
// so the chain is checked here as well.
void STWTokenField::layoutSubviews()
{
    ui::TextField::layoutSubviews();
    observeAncestors();
    updateTokenViews();
}

void STWTokenField::didMoveToWindow()
{
    ui::TextField::didMoveToWindow();
    observeAncestors();
    updateTokenViews();
}

void STWTokenField::didMoveToSuperview()
{
    ui::TextField::didMoveToSuperview();
    observeAncestors();
    updateTokenViews();
}

// A field that is not editable refuses the focus, yet addToken still works on it, as it ignores
// this result.
bool STWTokenField::becomeFirstResponder()
{
    if (!m_editable)
        return false;
    return ui::TextField::becomeFirstResponder();
}

void STWTokenField::setFrame(const ui::Rect& frame)
{
    const double oldWidth = this->frame().size.width;
    ui::TextField::setFrame(frame);
    QPainterPath path;
    path.addRect(0, 0, frame.size.width, frame.size.height);
    layer().setShadowPath(path);
    // A change of height alone must not start a layout, since the layout itself sets the height.
    if (frame.size.width != oldWidth && m_internalDelegate)
        layoutTokensAnimated(false); // tokens follow a new width
    else
        updateTokenViews(); // more or fewer lines may be in sight
}

ui::Rect STWTokenField::textRectForBounds(const ui::Rect& bounds) const
{
    if (text() == kSelected)
        return ui::Rect(0, -20, 0, 0); // neither the caret nor the marker is seen
    const double lineBox = std::floor(STWTokenView::defaultFont().lineHeight() + 10);
    // Typed text starts 2 past the token caret and runs to the right margin: in bounds 320 wide
    // with the caret at x 100 and no right view, it begins at 102 and is 210 wide.
    return ui::Rect(bounds.origin.x + m_tokenCaret.x + 2, bounds.origin.y + m_tokenCaret.y,
                    std::max(0.0, bounds.size.width - m_tokenCaret.x - rightViewWidth() - 10), lineBox);
}

ui::Rect STWTokenField::editingRectForBounds(const ui::Rect& bounds) const
{
    return textRectForBounds(bounds);
}

ui::Rect STWTokenField::placeholderRectForBounds(const ui::Rect& bounds) const
{
    return textRectForBounds(bounds);
}

ui::Rect STWTokenField::leftViewRectForBounds(const ui::Rect&) const
{
    const auto view = leftView();
    if (!view)
        return ui::Rect();
    // Uses the same fraction of the line height as the token layout, so the prompt lines up with
    // the first line of tokens: 10 for a line height of 17.
    return ui::Rect(8, std::ceil(lineHeight() * 4 / 7), view->frame().size.width, view->frame().size.height);
}

ui::Rect STWTokenField::rightViewRectForBounds(const ui::Rect& bounds) const
{
    const auto view = rightView();
    if (!view)
        return ui::Rect();
    const ui::Size s = view->frame().size;
    // Tied to the bottom edge, so the view stays beside the last line as the field grows.
    return ui::Rect(bounds.size.width - s.width - 6, bounds.size.height - s.height, s.width, s.height);
}

bool STWTokenField::canPerformAction(const QString& action) const
{
    // To the base class the empty marker is text like any other, and it could be selected and
    // copied. Other actions, such as paste, are still left to the base class.
    if (text() == kEmpty && (action == ui::kActionCut || action == ui::kActionCopy || action == ui::kActionSelect
                             || action == ui::kActionSelectAll))
        return false;
    return ui::TextField::canPerformAction(action);
}

bool STWTokenField::beginTracking(const ui::Touch& touch, const ui::Event* event)
{
    // The check keeps typed text: deselectSelectedToken would replace it by the empty marker.
    if (selectedToken())
        deselectSelectedToken();
    return ui::TextField::beginTracking(touch, event);
}

void STWTokenField::didBeginEditing()
{
    setRightViewMode(ui::TextFieldViewMode::Always);
    beginTokenUpdates();
    // Offering each token again shows it after a collapse and swaps the collapsed titles for the
    // empty marker; the owner's add callbacks run again for each. The walk is over a copy because
    // the owner may answer with another token, which addToken appends.
    for (const auto& token : QList<STWTokenPtr>(m_tokens))
        addToken(token);
    endTokenUpdates();
}

void STWTokenField::textDidChange()
{
    m_emptyMarkerSetInBatch = false;
    // Deleting the marker in a field without tokens leaves the text empty, so it is put back for
    // the next Backspace.
    if (text().isEmpty())
        ui::TextField::setText(kEmpty);
}

void STWTokenField::didEndEditing()
{
    m_emptyMarkerSetInBatch = false;
    setRightViewMode(ui::TextFieldViewMode::Never);
    if (const auto selected = selectedToken())
        if (const auto view = viewForToken(selected))
            view->setSelected(false);
    m_selectedToken.reset();
    // Tells addToken not to take the focus back while the remaining text becomes tokens.
    m_endingEditing = true;
    tokenizeText();
    m_endingEditing = false;
    if (m_removesTokensOnEndEditing) {
        // Hidden tokens stay in m_tokens, but the layout skips them, so the field shrinks to one
        // line.
        for (const auto& token : m_tokens)
            token->m_shown = false;
        const QStringList titles = tokenTitles();
        QString collapsed = titles.join(QStringLiteral(", "));
        const double room = bounds().size.width - leftViewWidth() - rightViewWidth();
        // Three titles that together are wider than the room left become "3 recipients"; a single
        // title is kept however wide it is.
        if (titles.size() > 1 && ui::Font::systemFont(14).widthOfText(collapsed) > room)
            collapsed = QStringLiteral("%1 recipients").arg(titles.size());
        // An entry the owner refused is still in the text and is not covered by the titles.
        if (text() == kEmpty || text().isEmpty())
            ui::TextField::setText(collapsed);
    }
    layoutTokensAnimated(true);
}

void STWTokenField::tokenTouchDown(STWTokenView& view)
{
    // Pressing another token drops the old selection at once, before the touch ends. The text
    // keeps its selection marker until tokenTouchUpInside selects the new token.
    const auto selected = selectedToken();
    if (selected && selected != tokenOfView(view)) {
        if (const auto selectedView = viewForToken(selected))
            selectedView->setSelected(false);
        m_selectedToken.reset();
    }
}

void STWTokenField::tokenTouchUpInside(STWTokenView& view)
{
    if (const auto token = tokenOfView(view); token && m_editable)
        selectToken(token);
}
