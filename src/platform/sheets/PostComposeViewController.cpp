#include "platform/sheets/TweetComposeViewController.h"

#include "platform/sheets/SheetForm.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextView.h"

using namespace ui;

namespace sheets {

namespace {
QList<TweetComposeViewController*>& onScreen()
{
    static QList<TweetComposeViewController*> list;
    return list;
}
} // namespace

TweetComposeViewController::TweetComposeViewController() = default;

TweetComposeViewController::~TweetComposeViewController()
{
    onScreen().removeAll(this);
}

bool TweetComposeViewController::setInitialText(const QString& text)
{
    if (m_presented)
        return false;
    m_initialText = text;
    if (m_text)
        m_text->setText(text);
    return true;
}

void TweetComposeViewController::setAccounts(const QList<SystemAccount>& accounts)
{
    m_accounts = accounts;
    m_selected = 0;
    updateAccountTitle();
}

void TweetComposeViewController::selectAccount(const QString& identifier)
{
    for (int i = 0; i < m_accounts.size(); ++i)
        if (m_accounts[i].identifier == identifier)
            m_selected = i;
    updateAccountTitle();
}

std::optional<SystemAccount> TweetComposeViewController::selectedAccount() const
{
    if (m_selected < 0 || m_selected >= m_accounts.size())
        return std::nullopt;
    return m_accounts[m_selected];
}

QString TweetComposeViewController::composedText() const
{
    QString text = m_text ? m_text->text() : m_initialText;
    for (const QUrl& url : m_urls) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += url.toString(QUrl::FullyEncoded);
    }
    return text;
}

void TweetComposeViewController::send()
{
    setSendEnabled(false);
    if (onSend)
        onSend(*this, composedText());
}

void TweetComposeViewController::cancel()
{
    auto done = onCancel;
    if (presentingViewController())
        presentingViewController()->dismissViewControllerAnimated(true);
    if (done)
        done();
}

void TweetComposeViewController::setSendEnabled(bool enabled)
{
    if (m_post)
        m_post->setEnabled(enabled);
}

bool TweetComposeViewController::isSendEnabled() const
{
    return m_post && m_post->isEnabled();
}

QList<TweetComposeViewController*> TweetComposeViewController::presentedComposers()
{
    return onScreen();
}

void TweetComposeViewController::updateAccountTitle()
{
    if (!m_account)
        return;
    const std::optional<SystemAccount> account = selectedAccount();
    m_account->setTitle(account ? QStringLiteral("From: @%1").arg(account->username) : QStringLiteral("No account"),
                        ControlStateNormal);
    m_account->setEnabled(m_accounts.size() > 1);
}

void TweetComposeViewController::loadView()
{
    SheetForm form = SheetForm::inNewRootView(*this, 360);
    const ViewPtr root = view();
    m_post = std::make_shared<BarButtonItem>(QStringLiteral("Post"), BarButtonItemStyle::Done,
                                             [this](BarButtonItem&) { send(); });
    form.setBar(QStringLiteral("Tweet"),
                std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel, [this](BarButtonItem&) { cancel(); }),
                m_post);
    double y = form.nextY();
    m_account = std::make_shared<Button>(Rect(10, y, root->bounds().width() - 20, kRowHeight));
    m_account->setAutoresizingMask(FlexibleWidth);
    m_account->setTitleColor(Color::rgb255(0, 122, 255), ControlStateNormal);
    m_account->setTitleColor(Color::gray(), ControlStateDisabled);
    m_account->addTarget(this, QStringLiteral("nextAccount"), ControlEventTouchUpInside, [this](Control&, const Event*) {
        if (!m_accounts.isEmpty())
            m_selected = (m_selected + 1) % int(m_accounts.size());
        updateAccountTitle();
    });
    root->addSubview(m_account);
    updateAccountTitle();
    y += kRowHeight;
    m_text = std::make_shared<TextView>(Rect(10, y + 4, root->bounds().width() - 20, root->bounds().height() - y - 8));
    m_text->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_text->setFont(Font::systemFont(17));
    m_text->setText(m_initialText);
    root->addSubview(m_text);
}

void TweetComposeViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    m_presented = true;
    if (!onScreen().contains(this))
        onScreen() << this;
}

void TweetComposeViewController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    onScreen().removeAll(this);
}

} // namespace sheets
