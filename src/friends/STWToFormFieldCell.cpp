/*
 * Turns typed, pasted and picked recipients into tokens, and the tokens back into a list of
 * people. Text reaches the field by typing, by setPeople() or by an autocomplete notification; the
 * token delegate then checks it, gives it a contact and hands it to lookUp(). Look-ups pass
 * through a waiting queue into a few requests at a time, and lookUpAnswered() writes a found name
 * and picture back to the tokens. The map of look-ups, the queue and the in-flight count describe
 * one state and must change together. setup() has to run before the other calls, as most of them
 * use the token field unchecked.
 */
#include "friends/STWToFormFieldCell.h"

#include "data/extras/DictionaryAdditions.h"
#include "data/extras/StringAdditions.h"
#include "data/services/AppDelegateServices.h"
#include "data/services/RLY.h"
#include "data/social/STWFriend.h"
#include "data/social/STWManualContact.h"
#include "data/sync/APIRequest.h"
#include "data/sync/Sync.h"
#include "friends/STWContactAutocompleteViewController.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "screens/ColorAdditions.h"
#include "screens/ProximaNova.h"
#include "screens/STWTableCellBackgroundView.h"

// Passes the field's events to the row. It holds the row by a plain pointer, while the row holds
// it through m_tokenDelegate.
class STWToFormFieldCell::TokenDelegate : public STWTokenFieldDelegate {
public:
    explicit TokenDelegate(STWToFormFieldCell* row) : row(row) {}

    STWTokenPtr tokenFieldWillAddToken(STWTokenField*, const STWTokenPtr& token) override
    {
        // A token that already stands for a person passes unchanged. Otherwise the title must be
        // an address once its markers are gone, and null is returned when it is not.
        if (!token->representedObject()) {
            // A typed or pasted address: the token stands for a typed contact (a paste makes thousands of
            // tokens, so the one offered is kept rather than made again).
            const QString address = addressInText(token->title());
            if (address.isEmpty())
                return nullptr;
            token->setTitle(address);
            token->setRepresentedObject(std::make_shared<STWManualContact>(QString(), address));
        }
        return token;
    }
    void tokenFieldDidAddToken(STWTokenField* field, const STWTokenPtr& token) override
    {
        // This comes before the batch check below, so pasted tokens are looked up too; what a
        // batch skips is just the search, the return key and the scroll lock.
        row->lookUp(token);
        // Within a batch (a paste, the rows rebuilt) the text and the return key are settled once, after it.
        if (field->isUpdatingTokens())
            return;
        if (field->isEditable())
            if (const auto host = row->host())
                host->searchForAutocompleteResultsFor(field->textValue());
        row->updateReturnKeyType();
        row->updateTokenEntry();
    }
    void tokenFieldDidRemoveToken(STWTokenField*, const STWTokenPtr&) override
    {
        if (const auto host = row->host())
            host->validate();
    }
    bool textFieldShouldReturn(ui::TextField*) override { return row->shouldReturn(); }
    void tokenFieldDidReachMaximum(STWTokenField*, int taken, int offered) override { row->showMaximumReached(taken, offered); }

    STWToFormFieldCell* row;
};

STWToFormFieldCell::STWToFormFieldCell(const QString& reuseIdentifier) : STWTableViewCell(reuseIdentifier) {}

STWToFormFieldCell::~STWToFormFieldCell()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    cancelLookUps();
}

void STWToFormFieldCell::setup()
{
    STWTableViewCell::setup();
    setAccessoryView(nullptr);
    // The handlers below are stored beyond this call, some of them in the field the row itself
    // owns. A strong pointer in those would form a cycle and keep the row alive for good.
    std::weak_ptr<STWToFormFieldCell> weak = sharedAs<STWToFormFieldCell>();
    NotificationCenter::defaultCenter().addObserver(this, STWContactAutocompletedNotification, nullptr,
                                                    [weak](const Notification& note) {
        const auto self = weak.lock();
        // A notification without a usable "contact" converts to a null pointer, which
        // contactSelected() ignores.
        if (self)
            self->contactSelected(note.userInfo.value(QStringLiteral("contact")).value<STWPersonPtr>());
    });

    auto field = STWTokenField::make(contentView()->bounds());
    m_tokenField = field;
    field->setRemovesTokensOnEndEditing(false);
    // The row's own fill, so the field sits in the row in either theme.
    const auto background = cellBackgroundView();
    field->setBackgroundColor(background ? background->cellBackgroundColor() : ui::Color::whiteColor());
    // A faint edge under the row: the field's own shadow spreads over the rows around it.
    field->layer().setShadowOpacity(0.12);
    field->layer().setShadowRadius(3);
    field->setFont(ProximaNova::proximaNovaFontWithSize(15));
    field->setTextColor(MGNColor::gray(119));
    field->setAutocorrectionType(ui::TextAutocorrectionType::No);
    field->setKeyboardType(ui::KeyboardType::EmailAddress);
    if (const auto prompt = field->promptLabel())
        prompt->setTextColor(textLabelColor());
    field->addTarget(this, QStringLiteral("tokenFieldDidBeginEditing"), ui::ControlEventEditingDidBegin,
                     [weak](ui::Control&, const ui::Event*) {
        if (const auto self = weak.lock()) {
            self->updateReturnKeyType();
            if (const auto host = self->host())
                host->didFocusEmailField();
        }
    });
    field->addTarget(this, QStringLiteral("tokenFieldDidEndEditing"), ui::ControlEventEditingDidEnd,
                     [weak](ui::Control&, const ui::Event*) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (const auto host = self->host())
            host->didUnfocusEmailField();
        // Though written first, this runs after the tokenizing below (a delay of 1.01 against
        // 0.01), so the height is measured once the leftover text has been dealt with. The row may
        // be gone by then, hence the weak pointer.
        performAfter(1.01, [weak] {
            if (const auto later = weak.lock())
                later->reloadHeight();
        });
        performAfter(0.01, [weak] {
            if (const auto later = weak.lock())
                later->m_tokenField->tokenizeText();
        });
    });
    field->addTarget(this, QStringLiteral("tokenFieldTextDidChange"), ui::ControlEventEditingChanged,
                     [weak](ui::Control&, const ui::Event*) {
        const auto self = weak.lock();
        if (!self)
            return;
        self->updateReturnKeyType();
        if (const auto host = self->host())
            host->searchForAutocompleteResultsFor(self->m_tokenField->textValue());
        self->updateTokenEntry();
    });
    field->addTarget(this, QStringLiteral("tokenFieldFrameDidChange"), STWTokenField::ControlEventFrameDidChange,
                     [weak](ui::Control&, const ui::Event*) {
        const auto self = weak.lock();
        // The tolerance ends the exchange between row and field: a new row height leads to
        // setFrame(), which sets the field's frame again. With a row of 44 and a field grown to 70
        // the difference is 26 and the row is reloaded; once both are 70 it is 0 and nothing more
        // happens.
        if (self && std::abs(self->contentView()->bounds().height() - self->rowHeight()) > 0.5)
            self->reloadHeight();
    });
    m_tokenDelegate = std::make_shared<TokenDelegate>(this);
    field->setTokenDelegate(m_tokenDelegate);
    field->setMaximumTokens(kMaxRecipients);
    field->setPlaceholder(QStringLiteral("Recipient Email"));
    field->layer().setCornerRadius(4);
    field->setAutoresizingMask(ui::FlexibleWidth);
    contentView()->addSubview(field);
}

void STWToFormFieldCell::setPeople(const QList<STWPersonPtr>& people, const QString& typed)
{
    STWTokenField& field = *m_tokenField;
    // Editing is off while the field is filled, so adding these tokens starts no autocomplete
    // search. The batch also holds back the return key and scroll updates, which is why both are
    // called once at the end.
    field.setEditable(false);
    field.beginTokenUpdates();
    field.removeAllTokens();
    for (const auto& person : people) {
        if (!person)
            continue;
        // The person goes in with the token, so the delegate keeps it as it is. One who is not an
        // STWFriend is still looked up.
        field.addTokenWithTitle(person->fullName().isEmpty() ? person->email() : person->fullName(), person);
    }
    if (!typed.isEmpty())
        field.setText(typed);
    field.endTokenUpdates();
    field.setEditable(true);
    updateReturnKeyType();
    updateTokenEntry();
}

QString STWToFormFieldCell::addressInText(const QString& text)
{
    // The whole stripped text has to be an address; none is picked out of a longer text.
    const QString stripped = STWTokenField::strippedOfMarkers(text);
    return isEmailAddress(stripped) ? stripped : QString();
}

QList<STWPersonPtr> STWToFormFieldCell::people() const
{
    // Tokens come first, in the field's order, and the typed address last. Duplicates stay, and a
    // token with neither a person nor an address as its title is left out: two good tokens, one
    // such token and a typed address give three people.
    QList<STWPersonPtr> people;
    for (const auto& token : m_tokenField->tokens()) {
        if (token->representedObject()) {
            people << token->representedObject();
        } else if (const QString address = addressInText(token->title()); !address.isEmpty()) {
            people << std::make_shared<STWManualContact>(QString(), address);
        }
    }
    if (const QString address = addressInText(m_tokenField->text()); !address.isEmpty())
        people << std::make_shared<STWManualContact>(QString(), address);
    return people;
}

double STWToFormFieldCell::rowHeight()
{
    // The field decides the row's height; 44 stands in until setup() has made the field.
    return m_tokenField ? m_tokenField->frame().size.height : 44;
}

bool STWToFormFieldCell::resignFirstResponder()
{
    return m_tokenField->resignFirstResponder();
}

void STWToFormFieldCell::setSelected(bool selected, bool)
{
    // Selection is turned into keyboard focus. The base class is not called, so its own handling
    // of selection does not run.
    if (selected)
        m_tokenField->becomeFirstResponder();
    else
        m_tokenField->resignFirstResponder();
}

void STWToFormFieldCell::setFrame(const ui::Rect& frame)
{
    STWTableViewCell::setFrame(frame);
    // Frames can be set before setup() has made the field. Just the width follows the row:
    // rowHeight() reads the field's height, so copying the row's height into it would hold the row
    // at its old size.
    if (m_tokenField) {
        const ui::Rect f = m_tokenField->frame();
        m_tokenField->setFrame(ui::Rect(f.origin.x, f.origin.y, contentView()->bounds().width(), f.size.height));
    }
}

void STWToFormFieldCell::reloadHeight()
{
    if (const auto host = this->host())
        host->reloadHeightOfRow(*this);
}

void STWToFormFieldCell::lookUp(const STWTokenPtr& token)
{
    const STWPersonPtr person = token->representedObject();
    if (std::dynamic_pointer_cast<STWFriend>(person))
        return; // a friend is known already
    const auto app = AppDelegateServices::shared();
    if (!(app ? app->connected() : RLY::connected()))
        return;
    // The person's own address wins over the title, because the title may be a full name.
    const QString address = STWTokenField::strippedOfMarkers(person && !person->email().isEmpty() ? person->email()
                                                                                                 : token->title());
    if (address.isEmpty())
        return;
    // An address already asked for (or waiting to be) is asked once: its answer goes to every token showing it.
    LookUp& entry = m_lookUps[address];
    // An entry with no tokens and no request has just been created by the [] above, so its address
    // is not queued yet. The test must come before the append. For one address pasted three times,
    // the first token queues it and the other two join the entry.
    if (entry.tokens.isEmpty() && !entry.request)
        m_waitingLookUps.append(address);
    entry.tokens.append(token);
    sendLookUps();
}

void STWToFormFieldCell::sendLookUps()
{
    // Called after an addition and after an answer, so the queue keeps moving. With ten new
    // addresses four are sent and six wait, and an answer lets the next one go. Without an engine
    // they stay queued until a later call.
    const auto engine = Sync::mainDelegate();
    while (engine && m_lookUpsInFlight < kLookUpsAtOnce && !m_waitingLookUps.isEmpty()) {
        const QString address = m_waitingLookUps.takeFirst();
        auto it = m_lookUps.find(address);
        if (it == m_lookUps.end())
            continue;
        std::weak_ptr<STWToFormFieldCell> weakRow = sharedAs<STWToFormFieldCell>();
        auto request = APIRequest::initWithMethod(
            QStringLiteral("getfriend"), true, URLEncodedString({{QStringLiteral("email"), address}}),
            QStringLiteral("friendship"), 0, [weakRow, address](const APIRequestPtr& reply) {
                // Anything but a reply whose "friend" is a dictionary leaves the tokens as they are.
                const QVariant found = reply && reply->success() ? reply->JSONResponse().value(QStringLiteral("friend")) : QVariant();
                const QVariantMap dictionary = found.typeId() == QMetaType::QVariantMap ? found.toMap() : QVariantMap();
                dispatchMain([weakRow, address, dictionary] {
                    if (const auto row = weakRow.lock())
                        row->lookUpAnswered(address, dictionary);
                });
            });
        // Stored before sending: lookUpAnswered() drops a reply whose entry has no request, and
        // cancelLookUps() can reach just the requests kept here.
        it->request = request;
        ++m_lookUpsInFlight;
        engine->performAPIRequest(request);
    }
}

// Also runs for a failed reply, with an empty dictionary. The slot must be freed then too, or four
// failures would stop the queue.
void STWToFormFieldCell::lookUpAnswered(const QString& address, const QVariantMap& dictionary)
{
    const auto it = m_lookUps.find(address);
    // cancelLookUps() has already set the count to 0, so counting down for a late reply would make
    // it -1. An entry without a request is an address queued again since then and not yet sent.
    if (it == m_lookUps.end() || !it->request)
        return; // cancelled meanwhile
    // Copied because erasing the entry destroys its list. With the entry gone, a token added later
    // for this address asks the server again.
    const auto tokens = it->tokens;
    m_lookUps.erase(it);
    --m_lookUpsInFlight;
    const auto person = dictionary.isEmpty() ? nullptr : STWFriend::friendWithDictionary(dictionary);
    if (person) {
        m_tokenField->beginTokenUpdates();
        for (const auto& weakToken : tokens) {
            const auto token = weakToken.lock();
            if (!token)
                continue;
            // The token gets a typed contact, not the STWFriend itself: it takes the friend's name
            // and picture but keeps the address that was entered.
            auto contact = std::make_shared<STWManualContact>(person->name(), address);
            contact->setAvatarSrc(person->avatarSrc());
            token->setTitle(person->name().isEmpty() ? address : person->name());
            token->setRepresentedObject(contact);
        }
        m_tokenField->endTokenUpdates();
    }
    sendLookUps();
}

void STWToFormFieldCell::cancelLookUps()
{
    // Waiting entries have no request yet, hence the check. The count is reset here because
    // replies that still arrive find no entry and do not lower it.
    for (const LookUp& lookUp : std::as_const(m_lookUps))
        if (lookUp.request)
            lookUp.request->cancel();
    m_lookUps.clear();
    m_waitingLookUps.clear();
    m_lookUpsInFlight = 0;
}

void STWToFormFieldCell::showMaximumReached(int taken, int offered)
{
    // With 100 taken out of 300 offered, the text ends "100 of the 300 addresses were added".
    auto alert = std::make_shared<ui::AlertView>(
        localizedString(QStringLiteral("Too Many Recipients")),
        RLY::localizedFormat(QStringLiteral("A share goes to at most %@ people: %@ of the %@ addresses were added."),
                             {QString::number(kMaxRecipients), QString::number(taken), QString::number(offered)}),
        nullptr, QStringLiteral("OK"));
    alert->show();
}

void STWToFormFieldCell::updateReturnKeyType()
{
    // shouldReturn() reads this key type to tell "finished" from "make a token", so it must be
    // brought up to date after the text changes.
    const ui::ReturnKeyType type = m_tokenField->textValue().isEmpty() ? ui::ReturnKeyType::Done : ui::ReturnKeyType::Default;
    if (type != m_tokenField->returnKeyType())
        m_tokenField->setReturnKeyType(type);
}

void STWToFormFieldCell::updateTokenEntry()
{
    const QString typed = STWTokenField::strippedOfMarkers(m_tokenField->text());
    // While the field has focus, a partial entry such as "abc" locks the right view and the form's
    // scrolling. Empty text, a complete address or loss of focus unlocks both.
    const bool canComplete = !m_tokenField->isFirstResponder() || typed.isEmpty() || isEmailAddress(typed);
    if (const auto right = m_tokenField->rightView())
        right->setUserInteractionEnabled(canComplete);
    if (const auto host = this->host())
        host->setFormScrollEnabled(canComplete);
}

// Returns false on each path, as the row deals with Return itself: it ends editing, makes a token
// or shows the alert.
bool STWToFormFieldCell::shouldReturn()
{
    if (m_tokenField->returnKeyType() == ui::ReturnKeyType::Done && m_tokenField->textValue().isEmpty()) {
        m_tokenField->resignFirstResponder();
        return false;
    }
    const QString raw = m_tokenField->text();
    // The markers never reach the person (nor the recent people after the send).
    const QString address = addressInText(raw);
    if (!address.isEmpty()) {
        auto contact = std::make_shared<STWManualContact>(QString(), address);
        // Cleared before the token is added, since people() also counts an address left in the
        // text and would list this one twice. It also means the search started by the new token
        // sees no old text.
        m_tokenField->setText(QString());
        m_tokenField->addTokenWithTitle(address, contact);
        updateReturnKeyType();
        return false;
    }
    auto alert = std::make_shared<ui::AlertView>(
        localizedString(QStringLiteral("Invalid Address")),
        RLY::localizedFormat(QStringLiteral("“%@” is not a valid email address."),
                             {STWToken::withoutInvisibleControls(m_tokenField->textValue())}),
        nullptr, QStringLiteral("OK"));
    alert->show();
    return false;
}

void STWToFormFieldCell::contactSelected(const STWPersonPtr& person)
{
    if (!person)
        return;
    // Drops the partial text that was typed to find this person, so that it does not stay beside
    // the new token.
    m_tokenField->setText(QString());
    m_tokenField->addTokenWithTitle(person->fullName().isEmpty() ? person->email() : person->fullName(), person);
    // Asked for here because tokenFieldDidAddToken() starts a search but does not validate.
    if (const auto host = this->host())
        host->validate();
}
