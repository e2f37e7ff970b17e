#pragma once
// The tweet composer sheet: the platform's tweet sheet as a kit screen. A bar with "Cancel", the title "Tweet"
// and "Post"; the account the tweet goes out from (a button that cycles through the system's Twitter accounts
// when there are several); the text view; the attached links (added to the text on Send, each after a blank).
// Cancel dismisses the sheet; Post disables itself and calls `send`, which subclasses or the owner decide on:
// the sheet never posts anything itself.
//
//   auto sheet = std::make_shared<TweetComposeViewController>();
//   sheet->setAccounts(accounts);
//   sheet->setInitialText("@someone ");
//   sheet->onSend = [](TweetComposeViewController& c, const QString& text) { ... };
//   top->presentViewController(sheet, true);
#include "platform/services/SystemAccounts.h"
#include "platform/ui/ViewController.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

namespace ui {
class TextView;
class Label;
class Button;
class BarButtonItem;
}

namespace sheets {

class TweetComposeViewController : public ui::ViewController {
public:
    TweetComposeViewController();
    ~TweetComposeViewController() override;

    // False once the sheet is on screen (the text is then the user's).
    bool setInitialText(const QString& text);
    void addURL(const QUrl& url) { m_urls << url; }
    const QList<QUrl>& urls() const { return m_urls; }

    // The accounts to choose from; the first is selected unless `selectAccount` names another.
    void setAccounts(const QList<SystemAccount>& accounts);
    void selectAccount(const QString& identifier);
    std::optional<SystemAccount> selectedAccount() const;

    // What Post hands over: the text view's text with the attached links.
    QString composedText() const;
    std::function<void(TweetComposeViewController& composer, const QString& text)> onSend;
    // Post: disables the button and calls onSend with the composed text.
    virtual void send();
    // Cancel: the sheet is dismissed; onCancel runs afterwards.
    void cancel();
    std::function<void()> onCancel;
    // Enables Post again (the owner's send failed and the sheet stays).
    void setSendEnabled(bool enabled);
    bool isSendEnabled() const;

    // The text view (for typing and tests).
    std::shared_ptr<ui::TextView> textView() const { return m_text; }

    // The sheets on screen now, oldest first (scripted runs and tests find them here).
    static QList<TweetComposeViewController*> presentedComposers();

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void updateAccountTitle();

    QString m_initialText;
    bool m_presented = false;
    QList<QUrl> m_urls;
    QList<SystemAccount> m_accounts;
    int m_selected = 0;
    std::shared_ptr<ui::TextView> m_text;
    std::shared_ptr<ui::Button> m_account;
    std::shared_ptr<ui::BarButtonItem> m_post;
};

} // namespace sheets
