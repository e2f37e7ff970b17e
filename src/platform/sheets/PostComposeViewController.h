#pragma once
// The post composer sheet: the platform's composer for one social service (Twitter, Facebook or Sina Weibo,
// named by its account type of SystemAccounts) as a kit screen. A bar with "Cancel", the service's name and
// "Post"; the account the post goes out from (a button that cycles through the service's accounts when there
// are several) and, for services with a limit that people count against, the characters left; the text view;
// the attached links (added to the text on Post, each after a blank).
//
// The service's limit holds: an initial text that would not fit beside the attached links is refused, and Post
// is off while the text is over it. Lengths are counted as the sharers count them (`postLength`): a Twitter
// link is 20 characters however long it is.
//
// Post disables itself. With `onSend` set, the owner sends (the reader's tweet replies); otherwise the sheet
// posts the text itself with the chosen account's signed request to `statusURL`, and runs the completion
// handler with Done only once the service accepted it (a 2xx status); a refusal or no connection shows an alert
// and the sheet stays, Post enabled again. Cancel runs the completion handler with Cancelled; without a
// completion handler the sheet dismisses itself. The owner dismisses the sheet after its completion handler.
//
//   auto sheet = std::make_shared<PostComposeViewController>(SystemAccounts::kTwitter);
//   sheet->setAccounts(SystemAccounts::storedAccounts(SystemAccounts::kTwitter));
//   sheet->addURL(link);
//   sheet->setInitialText(text);
//   sheet->setStatusURL(apiBase + "/1.1/statuses/update.json");
//   sheet->completionHandler = [](PostComposeViewController::Result r) { ... };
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
class Toolbar;
}

namespace sheets {

class PostComposeViewController : public ui::ViewController {
public:
    enum class Result { Cancelled, Done };

    explicit PostComposeViewController(const QString& serviceType = SystemAccounts::kTwitter);
    ~PostComposeViewController() override;

    QString serviceType() const { return m_serviceType; }
    // Whether the service can be posted to: an account of the type is set up on this machine.
    static bool isAvailableForServiceType(const QString& serviceType);
    // The most a post may count on the service, and what a link counts there (-1: its own length).
    static qsizetype characterLimit(const QString& serviceType);
    static int linkLength(const QString& serviceType);
    // The service's name for the bar ("Twitter", "Facebook", "Sina Weibo").
    static QString serviceTitle(const QString& serviceType);

    // False, and nothing changes, once the sheet is on screen (the text is then the user's) or when the text
    // would not fit beside the attached links.
    bool setInitialText(const QString& text);
    void addURL(const QUrl& url);
    const QList<QUrl>& urls() const { return m_urls; }

    // The accounts to choose from; the first is selected unless `selectAccount` names another.
    void setAccounts(const QList<SystemAccount>& accounts);
    void selectAccount(const QString& identifier);
    std::optional<SystemAccount> selectedAccount() const;

    // What Post hands over: the text view's text with the attached links.
    QString composedText() const;
    // The characters left before the limit (negative when over it).
    qsizetype remainingCharacters() const;

    // Where the sheet posts itself (the service's status endpoint) and the form field the text goes in
    // ("status"; "message" for Facebook).
    void setStatusURL(const QUrl& url) { m_statusURL = url; }
    QUrl statusURL() const { return m_statusURL; }
    static QString textParameter(const QString& serviceType);

    std::function<void(PostComposeViewController& composer, const QString& text)> onSend;
    std::function<void(Result result)> completionHandler;
    // Post: disables the button; the owner's onSend, else the sheet's own post.
    virtual void send();
    // Cancel: the completion handler with Cancelled, or (without one) the sheet dismissed and onCancel after.
    void cancel();
    std::function<void()> onCancel;
    // Enables Post again (a send failed and the sheet stays).
    void setSendEnabled(bool enabled);
    bool isSendEnabled() const;
    // A post of the sheet's own is on its way to the service.
    bool isPosting() const { return m_posting; }

    // The text view (for typing and tests).
    std::shared_ptr<ui::TextView> textView() const { return m_text; }
    std::shared_ptr<ui::Label> counterLabel() const { return m_counter; }
    // The bar and its buttons (tests tap them).
    std::shared_ptr<ui::Toolbar> bar() const { return m_bar; }
    std::shared_ptr<ui::BarButtonItem> postItem() const { return m_post; }
    std::shared_ptr<ui::BarButtonItem> cancelItem() const { return m_cancel; }

    // The sheets on screen now, oldest first (scripted runs and tests find them here).
    static QList<PostComposeViewController*> presentedComposers();

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // The text changed (typing): the counter and Post follow.
    void textChanged();

private:
    class Exchange;
    class TextDelegate;
    void updateAccountTitle();
    void postStatus(const QString& text);
    void postEnded(int status, bool connected);
    qsizetype countOf(const QString& text) const;

    QString m_serviceType;
    QString m_initialText;
    bool m_presented = false;
    bool m_posting = false;
    QList<QUrl> m_urls;
    QList<SystemAccount> m_accounts;
    int m_selected = 0;
    QUrl m_statusURL;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<TextDelegate> m_textDelegate;
    std::shared_ptr<ui::TextView> m_text;
    std::shared_ptr<ui::Button> m_account;
    std::shared_ptr<ui::Label> m_counter;
    std::shared_ptr<ui::BarButtonItem> m_post;
    std::shared_ptr<ui::BarButtonItem> m_cancel;
    std::shared_ptr<ui::Toolbar> m_bar;
};

} // namespace sheets
