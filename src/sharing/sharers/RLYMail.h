#pragma once
// Shares through the mail composer: the item's title as the subject and an HTML body built from its text, its
// link and the name of an attached file, with the product's signature; the file or the picture attached. The
// composer is presented through the sharing helper; its result ends the share: sent finishes, cancelled and a
// saved draft cancel (a draft has not been shared), failed fails without an alert. Without a mail account the
// share ends cancelled at once; a composer that leaves without an answer cancels it too.
#include "platform/sheets/MailComposeViewController.h"
#include "sharing/core/RLYSharer.h"

class RLYMailComposeViewController;

class RLYMail : public RLYSharer, public sheets::MailComposeViewControllerDelegate {
public:
    ~RLYMail() override;

    QString sharerTitle() const override;
    QString sharerActionSheetTitle() const override;
    QString sharerIconName() const override { return QStringLiteral("OpenInEmail"); }
    bool canShareURL() const override { return true; }
    bool canShareText() const override { return true; }
    bool canShareImage() const override { return true; }
    bool canShareFile() const override { return true; }
    bool shareRequiresInternetConnection() const override { return false; }
    bool requiresAuthentication() const override { return false; }
    bool shouldAutoShare() const override { return true; }
    bool shouldSTWShorten() const override { return true; }

    bool send() override;
    bool sendMail();
    // The HTML body: the custom value "body" when set, else built (text, link, attachment note, signature) and
    // stored there. Every text of the item is escaped.
    QString htmlBody();

    void mailComposeController(sheets::MailComposeViewController* controller, MailComposeResult result,
                               const QString& error) override;
    // The composer left the window without a result.
    void composerGone();

private:
    std::weak_ptr<RLYMailComposeViewController> composer_;
};

// The mail composer as the sharing helper presents it: it tells the helper when it has left (so a waiting
// sharing screen can follow) and tells its sharer when it left without a result.
class RLYMailComposeViewController : public sheets::MailComposeViewController {
public:
    explicit RLYMailComposeViewController(std::weak_ptr<RLYMail> sharer) : sharer_(std::move(sharer)) {}
    void viewDidDisappear(bool animated) override;

private:
    std::weak_ptr<RLYMail> sharer_;
};
