#pragma once
// The mail composer sheet: the platform's mail compose screen as a kit screen. The caller fills recipients,
// subject, a plain or HTML body and attachments, presents it, and hears the result (cancelled, saved, sent,
// failed) through the delegate or the completion; dismissing the sheet is the caller's work, as on the
// platform. Cancel reports "cancelled"; Send hands the message to the mail transport (MailComposer) and
// reports what it answered. An HTML body is shown as its text; when the user leaves it unchanged the HTML is
// sent, an edited body goes as plain text.
//
//   if (!MailComposeViewController::canSendMail()) return false;
//   auto mail = std::make_shared<MailComposeViewController>();
//   mail->setToRecipients({"support@example.com"});
//   mail->setSubject("Feedback");
//   mail->setMessageBody("<p>Hi</p>", true);
//   mail->setCompletion([mail](MailComposeResult) { mail->presentingViewController()->dismissViewControllerAnimated(true); });
//   top->presentViewController(mail, true);
#include "platform/services/MailComposer.h"
#include "platform/ui/ViewController.h"

#include <functional>

namespace ui {
class TextField;
class TextView;
class Label;
}

namespace sheets {

class MailComposeViewController;

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    virtual void mailComposeController(MailComposeViewController* controller, MailComposeResult result,
                                       const QString& error) = 0;
};

class MailComposeViewController : public ui::ViewController {
public:
    MailComposeViewController();

    static bool canSendMail() { return MailComposer::canSendMail(); }

    void setToRecipients(const QStringList& recipients);
    void setCcRecipients(const QStringList& recipients);
    void setBccRecipients(const QStringList& recipients);
    void setSubject(const QString& subject);
    void setMessageBody(const QString& body, bool isHTML);
    void addAttachmentData(const QByteArray& data, const QString& mimeType, const QString& fileName);

    void setMailComposeDelegate(MailComposeViewControllerDelegate* delegate) { m_delegate = delegate; }
    MailComposeViewControllerDelegate* mailComposeDelegate() const { return m_delegate; }
    // Called with the result after the delegate (the dismissal hook).
    void setCompletion(std::function<void(MailComposeResult)> completion) { m_completion = std::move(completion); }

    // The message as the sheet holds it now (fields as edited).
    MailMessage message() const;
    // The bar buttons' actions.
    void cancel();
    void send();
    bool isSending() const { return m_sending; }

    void loadView() override;

private:
    void finish(MailComposeResult result, const QString& error);
    void updateTitle();

    MailMessage m_message;
    QString m_shownBody; // the body's text as first shown
    MailComposeViewControllerDelegate* m_delegate = nullptr;
    std::function<void(MailComposeResult)> m_completion;
    bool m_sending = false;
    bool m_finished = false;
    std::shared_ptr<ui::TextField> m_to, m_cc, m_subject;
    std::shared_ptr<ui::TextView> m_body;
    std::shared_ptr<ui::Label> m_title;
};

} // namespace sheets
