/*
 * Lets the user write a short post for one service, holds it to that service's length limit and
 * sends it. Changes to the text or links run through `textChanged`, which refreshes the counter
 * and the Post button. `send` passes the composed text to `onSend` if set, otherwise to
 * `postStatus`, whose signed request reports back to `postEnded`; success closes the sheet or
 * calls the handler, failure keeps the text and shows an alert. A list shared by all composers
 * tracks those on screen.
 */
#include "platform/sheets/PostComposeViewController.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/TextFit.h"
#include "platform/net/UrlExchange.h"
#include "platform/sheets/SheetForm.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolbar.h"

using namespace ui;

namespace sheets {

namespace {

// The pointers are not owning, so a composer must take itself off the list before it is destroyed.
QList<PostComposeViewController*>& onScreen()
{
    static QList<PostComposeViewController*> list;
    return list;
}

} // namespace

// The post on its way: one signed POST, its status handed back on the main thread.
class PostComposeViewController::Exchange : public UrlExchange {
public:
    explicit Exchange(std::function<void(int status, bool connected)> done) : m_done(std::move(done)) {}
    void start(const UrlRequest& request, const std::shared_ptr<Exchange>& self) { send(request, self); }

private:
    // A failed connection is reported as status 0 with `connected` false; otherwise the HTTP
    // status is passed on, even when it is an error such as 500.
    void exchangeDidEnd(const UrlError* error) override
    {
        m_done(error ? 0 : response().statusCode(), error == nullptr);
    }
    std::function<void(int, bool)> m_done;
};

class PostComposeViewController::TextDelegate : public TextViewDelegate {
public:
    explicit TextDelegate(PostComposeViewController* owner) : m_owner(owner) {}
    void textViewDidChange(TextView*) override { m_owner->textChanged(); }

private:
    // Not owning; the composer holds this delegate in `m_textDelegate`.
    PostComposeViewController* m_owner;
};

PostComposeViewController::PostComposeViewController(const QString& serviceType) : m_serviceType(serviceType) {}

PostComposeViewController::~PostComposeViewController()
{
    // Covers a composer destroyed without viewDidDisappear having run; otherwise the list would
    // keep a dangling pointer.
    onScreen().removeAll(this);
}

bool PostComposeViewController::isAvailableForServiceType(const QString& serviceType)
{
    // A known type is not enough: at least one account must be stored for it.
    return SystemAccounts::accountTypes().contains(serviceType) && !SystemAccounts::storedAccounts(serviceType).isEmpty();
}

qsizetype PostComposeViewController::characterLimit(const QString& serviceType)
{
    // Facebook's limit is far beyond any fitted title; the others are the short-message services.
    return serviceType == SystemAccounts::kFacebook ? 63206 : 140;
}

// `countOf` uses this one value for both the text and the attached links, so the two are measured
// alike.
int PostComposeViewController::linkLength(const QString& serviceType)
{
    return serviceType == SystemAccounts::kTwitter ? 20 : -1;
}

QString PostComposeViewController::serviceTitle(const QString& serviceType)
{
    return SystemAccounts::displayName(serviceType);
}

// The name of the POST parameter that carries the text in `postStatus`.
QString PostComposeViewController::textParameter(const QString& serviceType)
{
    return serviceType == SystemAccounts::kFacebook ? QStringLiteral("message") : QStringLiteral("status");
}

// Must agree with how `composedText` joins the parts: a blank goes before each link, except before
// the first when the text is empty.
qsizetype PostComposeViewController::countOf(const QString& text) const
{
    const int link = linkLength(m_serviceType);
    qsizetype count = postLength(text, link) + attachedLinksLength(m_urls, link);
    if (text.isEmpty() && !m_urls.isEmpty())
        --count; // the first link needs no blank before it
    return count;
}

// Refuses, changing nothing, once the sheet has appeared or when the text and the links attached
// so far exceed the limit. Links added later are not part of this test.
bool PostComposeViewController::setInitialText(const QString& text)
{
    if (m_presented)
        return false;
    if (countOf(text) > characterLimit(m_serviceType))
        return false;
    m_initialText = text;
    // Before loadView there is no text view; the stored text is then put into it when the view is
    // built.
    if (m_text)
        m_text->setText(text);
    textChanged();
    return true;
}

// Does not refuse a link that breaks the limit: the count goes negative and Post is disabled. The
// row naming the links is built in loadView, so links meant to show there must be added before
// that.
void PostComposeViewController::addURL(const QUrl& url)
{
    m_urls << url;
    textChanged();
}

void PostComposeViewController::setAccounts(const QList<SystemAccount>& accounts)
{
    m_accounts = accounts;
    // The old index may not fit the new list, so the choice returns to the first account.
    m_selected = 0;
    updateAccountTitle();
}

// An unknown identifier leaves the choice as it was; if several accounts share it, the last one
// wins.
void PostComposeViewController::selectAccount(const QString& identifier)
{
    for (int i = 0; i < m_accounts.size(); ++i)
        if (m_accounts[i].identifier == identifier)
            m_selected = i;
    updateAccountTitle();
}

std::optional<SystemAccount> PostComposeViewController::selectedAccount() const
{
    // Also covers an empty list, where index 0 is already out of range.
    if (m_selected < 0 || m_selected >= m_accounts.size())
        return std::nullopt;
    return m_accounts[m_selected];
}

QString PostComposeViewController::composedText() const
{
    // The text view holds the current text once it exists; until then the initial text stands in.
    QString text = m_text ? m_text->text() : m_initialText;
    for (const QUrl& url : m_urls) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        // Full encoding turns a blank inside the address into %20, so the link is not cut in two
        // in the post.
        text += url.toString(QUrl::FullyEncoded);
    }
    return text;
}

// Can be negative: 150 counted against a limit of 140 gives -10.
qsizetype PostComposeViewController::remainingCharacters() const
{
    return characterLimit(m_serviceType) - countOf(m_text ? m_text->text() : m_initialText);
}

void PostComposeViewController::textChanged()
{
    const qsizetype left = remainingCharacters();
    if (m_counter) {
        m_counter->setText(QString::number(left));
        m_counter->setTextColor(left < 0 ? Color::rgb255(204, 0, 0) : Color::gray());
    }
    // While a post is under way, typing must not turn the button back on. Otherwise exactly 0
    // characters left is still allowed, but text of blanks alone without a link is not.
    if (m_post && !m_posting)
        m_post->setEnabled(left >= 0 && !composedText().trimmed().isEmpty());
}

void PostComposeViewController::send()
{
    // Repeats the button's conditions because `send` can also be called directly.
    if (m_posting || remainingCharacters() < 0)
        return;
    // Disabled before handing over, so a second tap cannot send the post twice. On the `onSend`
    // path it stays off until `textChanged` or setSendEnabled(true) turns it on.
    setSendEnabled(false);
    if (onSend) {
        onSend(*this, composedText());
        return;
    }
    postStatus(composedText());
}

void PostComposeViewController::postStatus(const QString& text)
{
    const std::optional<SystemAccount> account = selectedAccount();
    // Without an account or a valid address no request is made; it ends like a failed connection,
    // through the same alert.
    if (!account || !m_statusURL.isValid()) {
        postEnded(0, false);
        return;
    }
    m_posting = true;
    const UrlRequest request = SystemAccounts::signedRequest(
        m_serviceType, m_statusURL, QStringLiteral("POST"), QVariantMap{{textParameter(m_serviceType), text}}, *account);
    // The exchange can outlast the composer. This token expires with the composer, so `this` is
    // touched only while the lock succeeds.
    std::weak_ptr<bool> alive = m_alive;
    auto exchange = std::make_shared<Exchange>([this, alive](int status, bool connected) {
        if (alive.lock())
            postEnded(status, connected);
    });
    exchange->start(request, exchange);
}

void PostComposeViewController::postEnded(int status, bool connected)
{
    // Must be cleared before textChanged below, which leaves the button alone while a post is
    // under way.
    m_posting = false;
    if (status >= 200 && status < 300) {
        qCInfo(lcUi) << "post composer: the post reached" << serviceTitle(m_serviceType);
        // A completion handler takes over closing the sheet; without one the composer dismisses
        // itself.
        if (completionHandler)
            completionHandler(Result::Done);
        else if (presentingViewController())
            presentingViewController()->dismissViewControllerAnimated(true);
        return;
    }
    qCInfo(lcUi) << "post composer: the post was not accepted, status" << status;
    // The sheet stays with the user's text for another try.
    textChanged();
    const QString service = serviceTitle(m_serviceType);
    QString message;
    if (!connected)
        message = QStringLiteral("The post could not be sent to %1. Check your connection and try again.").arg(service);
    else if (status == 401 || status == 403)
        message = QStringLiteral("%1 did not accept the account \u201C%2\u201D. Check it in Settings and try again.")
                      .arg(service, selectedAccount() ? selectedAccount()->username : QString());
    else
        message = QStringLiteral("%1 could not take the post now. Please try again.").arg(service);
    auto alert = std::make_shared<AlertView>(QStringLiteral("Cannot Send Post"), message, nullptr,
                                             QStringLiteral("OK"), QStringList());
    alert->show();
}

void PostComposeViewController::cancel()
{
    if (completionHandler) {
        // Runs a copy, so the handler may replace itself or release the composer. With a handler
        // set, `onCancel` is not called and closing the sheet is left to the handler.
        auto done = completionHandler;
        done(Result::Cancelled);
        return;
    }
    // Copied before the dismissal, which may release the composer and its members with it.
    auto done = onCancel;
    if (presentingViewController())
        presentingViewController()->dismissViewControllerAnimated(true);
    if (done)
        done();
}

// Sets the button without checking length or text; the next `textChanged` outside a running post
// decides anew.
void PostComposeViewController::setSendEnabled(bool enabled)
{
    if (m_post)
        m_post->setEnabled(enabled);
}

bool PostComposeViewController::isSendEnabled() const
{
    // False until the view has been loaded, as there is no button yet.
    return m_post && m_post->isEnabled();
}

QList<PostComposeViewController*> PostComposeViewController::presentedComposers()
{
    // Returns a copy, so a caller can close composers while going through it without the list
    // changing underneath.
    return onScreen();
}

void PostComposeViewController::updateAccountTitle()
{
    if (!m_account)
        return;
    const std::optional<SystemAccount> account = selectedAccount();
    const QString name = !account ? QStringLiteral("No account")
                         : m_serviceType == SystemAccounts::kTwitter ? QStringLiteral("From: @%1").arg(account->username)
                                                                     : QStringLiteral("From: %1").arg(account->username);
    m_account->setTitle(name, ControlStateNormal);
    // A tap only steps to the next account, so with one account or none the button is disabled.
    m_account->setEnabled(m_accounts.size() > 1);
}

void PostComposeViewController::loadView()
{
    SheetForm form = SheetForm::inNewRootView(*this, 360);
    const ViewPtr root = view();
    m_post = std::make_shared<BarButtonItem>(QStringLiteral("Post"), BarButtonItemStyle::Done,
                                             [this](BarButtonItem&) { send(); });
    m_cancel = std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel, [this](BarButtonItem&) { cancel(); });
    m_bar = form.setBar(m_serviceType == SystemAccounts::kTwitter ? QStringLiteral("Tweet") : serviceTitle(m_serviceType),
                        m_cancel, m_post);
    double y = form.nextY();
    const double width = root->bounds().width();
    // The counter only where people count against the limit.
    const bool counted = characterLimit(m_serviceType) <= 1000;
    // The account button gives up 60 points for the counter, or nothing when there is none.
    const double counterWidth = counted ? 60 : 0;
    m_account = std::make_shared<Button>(Rect(10, y, width - 20 - counterWidth, kRowHeight));
    m_account->setAutoresizingMask(FlexibleWidth);
    m_account->setTitleColor(Color::rgb255(0, 122, 255), ControlStateNormal);
    m_account->setTitleColor(Color::gray(), ControlStateDisabled);
    m_account->addTarget(this, QStringLiteral("nextAccount"), ControlEventTouchUpInside, [this](Control&, const Event*) {
        // Steps round the list: with three accounts 0, 1, 2, then 0 again. The test avoids a
        // remainder by zero on an empty list.
        if (!m_accounts.isEmpty())
            m_selected = (m_selected + 1) % int(m_accounts.size());
        updateAccountTitle();
    });
    root->addSubview(m_account);
    if (counted) {
        m_counter = std::make_shared<Label>(Rect(width - 10 - counterWidth, y, counterWidth, kRowHeight));
        m_counter->setAutoresizingMask(FlexibleLeftMargin);
        m_counter->setFont(Font::systemFont(15));
        m_counter->setTextAlignment(TextAlignment::Right);
        m_counter->setBackgroundColor(Color::clear());
        root->addSubview(m_counter);
    }
    updateAccountTitle();
    y += kRowHeight;
    // Drawn in the last point of the account row, so it takes no height of its own.
    auto line = std::make_shared<View>(Rect(10, y - 1, width - 20, 1));
    line->setAutoresizingMask(FlexibleWidth);
    line->setBackgroundColor(Color::rgb255(200, 199, 204));
    root->addSubview(line);
    if (!m_urls.isEmpty()) {
        // The attached links, as the address people know (they go after the text on Post).
        QStringList shown;
        for (const QUrl& url : m_urls)
            shown << url.toDisplayString(QUrl::RemoveScheme | QUrl::StripTrailingSlash).mid(2);
        auto links = std::make_shared<Label>(Rect(15, y, width - 30, 30));
        links->setAutoresizingMask(FlexibleWidth);
        links->setText(QStringLiteral("Link: ") + shown.join(QStringLiteral(", ")));
        links->setFont(Font::systemFont(14));
        links->setTextColor(Color::darkGray());
        links->setBackgroundColor(Color::clear());
        root->addSubview(links);
        y += 30;
    }
    // Leaves 4 points free above and below: with a root 400 high and y at 100, the text runs from
    // 104 to 396.
    m_text = std::make_shared<TextView>(Rect(10, y + 4, width - 20, root->bounds().height() - y - 8));
    m_text->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_text->setFont(Font::systemFont(17));
    m_text->setText(m_initialText);
    m_textDelegate = std::make_shared<TextDelegate>(this);
    m_text->setDelegate(m_textDelegate);
    root->addSubview(m_text);
    // The counter, button and text view all exist by now, so this sets their first state from the
    // initial text and links.
    textChanged();
}

void PostComposeViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Stays set after the sheet disappears, so setInitialText cannot overwrite what the user
    // typed.
    m_presented = true;
    // The view can appear again without having been removed, and a composer must be listed only
    // once.
    if (!onScreen().contains(this))
        onScreen() << this;
}

void PostComposeViewController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    onScreen().removeAll(this);
}

} // namespace sheets
