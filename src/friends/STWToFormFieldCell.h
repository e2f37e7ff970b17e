#pragma once
// The recipients row ("To:") of the send-to-friend composer: a token field filling the row and growing with
// its lines. People already chosen show as tokens; a typed address becomes a token standing for a typed
// contact, looked up on the server ("getfriend") so that it shows the friend's name and picture; a person
// picked in the autocomplete list becomes a token. Return on text that is not an address alerts "Invalid
// Address" and keeps the text. Its value is the list of people the share goes to.
//
// The composer is reached through STWToFormFieldHost (search as the user types, focus, validation, the row's
// height, the table's scrolling). Main thread only, except the look-up's reply, which hops to the main queue.
#include "friends/STWTokenField.h"

#include "data/social/STWPerson.h"
#include "screens/STWTableViewCell.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVarLengthArray>
#include <QVariant>

#include <memory>

class STWToFormFieldHost {
public:
    virtual ~STWToFormFieldHost() = default;
    virtual void searchForAutocompleteResultsFor(const QString& text) { (void)text; }
    virtual void didFocusEmailField() {}
    virtual void didUnfocusEmailField() {}
    virtual void validate() {}
    // The row's height changed: the composer measures it again.
    virtual void reloadHeightOfRow(class STWToFormFieldCell& row) { (void)row; }
    // No scrolling while a partial address is typed.
    virtual void setFormScrollEnabled(bool enabled) { (void)enabled; }
};

class STWToFormFieldCell : public STWTableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "ToFormCell";

    explicit STWToFormFieldCell(const QString& reuseIdentifier = QString::fromLatin1(kReuseIdentifier));
    ~STWToFormFieldCell() override;
    void setup() override;

    std::shared_ptr<STWToFormFieldHost> host() const { return m_host.lock(); }
    void setHost(const std::shared_ptr<STWToFormFieldHost>& host) { m_host = host; }

    // Shows `people` as tokens (a text entry becomes the typed text). Rebuilt on every call.
    void setPeople(const QList<STWPersonPtr>& people, const QString& typed = QString());
    // One person per token, plus the typed text when it is an address (markers removed first).
    QList<STWPersonPtr> people() const;
    QVariant value() const { return QVariant::fromValue(people()); }
    double rowHeight() override;
    std::shared_ptr<STWTokenField> tokenField() const { return m_tokenField; }

    bool resignFirstResponder() override;
    void setSelected(bool selected, bool animated) override;
    void setHighlighted(bool, bool) override {}
    void setFrame(const ui::Rect& frame) override;
    // Measured again by the composer (after the field's height changed).
    void reloadHeight();
    // The address in the text (markers removed), or empty when the text is not one.
    static QString addressInText(const QString& text);
    // The most recipients a share goes to: a paste beyond it is cut there, and the user told.
    static constexpr int kMaxRecipients = 2000;
    // At most this many "getfriend" look-ups wait on the server at once; the others queue.
    static constexpr int kLookUpsAtOnce = 4;
    // Ends every look-up, sent or waiting (the composer closes).
    void cancelLookUps();
    // Look-ups sent and not answered, and waiting to be sent.
    int lookUpsInFlight() const { return m_lookUpsInFlight; }
    int lookUpsWaiting() const { return int(m_waitingLookUps.size()); }
    QString className() const override { return QStringLiteral("STWToFormFieldCell"); }

private:
    class TokenDelegate;
    friend class TokenDelegate;

    void lookUp(const STWTokenPtr& token);
    void sendLookUps();
    void lookUpAnswered(const QString& address, const QVariantMap& found);
    void showMaximumReached(int taken, int offered);
    void updateReturnKeyType();
    void updateTokenEntry();
    bool shouldReturn();
    void contactSelected(const STWPersonPtr& person);

    std::shared_ptr<STWTokenField> m_tokenField;
    std::shared_ptr<TokenDelegate> m_tokenDelegate;
    std::weak_ptr<STWToFormFieldHost> m_host;
    // Look-ups by address: the tokens that wait for its answer, and the request once sent. One request per
    // address however many tokens show it.
    struct LookUp {
        QVarLengthArray<std::weak_ptr<STWToken>, 1> tokens; // mostly one: kept inline
        std::shared_ptr<class APIRequest> request;
    };
    QHash<QString, LookUp> m_lookUps;
    QStringList m_waitingLookUps;
    int m_lookUpsInFlight = 0;
};

Q_DECLARE_METATYPE(QList<STWPersonPtr>)
