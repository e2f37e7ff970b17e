/*
 * Collects a mail message in a form and reports how the attempt to send it ended. m_message holds
 * what the caller set; the setters also update the fields once loadView has made them, so they
 * work before and after the view loads. message() lays the user's edits over m_message without
 * changing it. Cancel and the transport's answer both end in finish, which reports one result in
 * the life of the sheet.
 */
#include "platform/sheets/MailComposeViewController.h"

#include "platform/sheets/SheetForm.h"
#include "platform/ui/Font.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextView.h"

#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTextDocumentFragment>

namespace sheets {

using namespace ui;

namespace {

// Splits at commas and semicolons and drops blank parts: "ann, ; bob" gives "ann" and "bob".
// Whether a part is a proper address is not checked.
QStringList splitAddresses(const QString& text)
{
    QStringList out;
    for (const QString& part : text.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
        const QString a = part.trimmed();
        if (!a.isEmpty())
            out.append(a);
    }
    return out;
}

QString shownText(const QString& body, bool isHTML)
{
    return isHTML ? QTextDocumentFragment::fromHtml(body).toPlainText() : body;
}

} // namespace

MailComposeViewController::MailComposeViewController()
{
    setModalPresentationStyle(Device::current().isTablet() ? ModalPresentationStyle::FormSheet
                                                           : ModalPresentationStyle::FullScreen);
}

void MailComposeViewController::setToRecipients(const QStringList& recipients)
{
    m_message.toRecipients = recipients;
    if (m_to)
        m_to->setText(recipients.join(QStringLiteral(", ")));
}

void MailComposeViewController::setCcRecipients(const QStringList& recipients)
{
    m_message.ccRecipients = recipients;
    if (m_cc)
        m_cc->setText(recipients.join(QStringLiteral(", ")));
}

// Bcc recipients have no text of their own in the form, so message() passes them on exactly as set
// here.
void MailComposeViewController::setBccRecipients(const QStringList& recipients)
{
    m_message.bccRecipients = recipients;
}

void MailComposeViewController::setSubject(const QString& subject)
{
    m_message.subject = subject;
    if (m_subject)
        m_subject->setText(subject);
    updateTitle();
}

void MailComposeViewController::setMessageBody(const QString& body, bool isHTML)
{
    m_message.body = body;
    m_message.isHTML = isHTML;
    // message() compares the body field with this text to tell whether the user edited it, so it
    // has to change together with the body and the field.
    m_shownBody = shownText(body, isHTML);
    if (m_body)
        m_body->setText(m_shownBody);
}

// The notes that name the attachments are made in loadView, so an attachment has to be added
// before the view loads to be shown there.
void MailComposeViewController::addAttachmentData(const QByteArray& data, const QString& mimeType,
                                                  const QString& fileName)
{
    m_message.attachments.append({data, mimeType, fileName});
}

void MailComposeViewController::updateTitle()
{
    if (m_title)
        m_title->setText(m_message.subject.trimmed().isEmpty() ? QStringLiteral("New Message") : m_message.subject);
}

void MailComposeViewController::loadView()
{
    SheetForm form = SheetForm::inNewRootView(*this, 620);
    const ViewPtr root = view();
    form.setBar(QString(), std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel, [this](BarButtonItem&) { cancel(); }),
                std::make_shared<BarButtonItem>(QStringLiteral("Send"), BarButtonItemStyle::Done, [this](BarButtonItem&) { send(); }));
    m_title = form.titleLabel();
    updateTitle();
    m_to = form.addField(QStringLiteral("To:"));
    m_to->setKeyboardType(KeyboardType::EmailAddress);
    m_to->setText(m_message.toRecipients.join(QStringLiteral(", ")));
    m_cc = form.addField(QStringLiteral("Cc/Bcc:"));
    m_cc->setKeyboardType(KeyboardType::EmailAddress);
    m_cc->setText(m_message.ccRecipients.join(QStringLiteral(", ")));
    m_subject = form.addField(QStringLiteral("Subject:"));
    m_subject->setText(m_message.subject);
    for (const MailAttachment& a : m_message.attachments)
        form.addNote(QStringLiteral("Attachment: %1 (%2)")
                         .arg(a.fileName.isEmpty() ? QStringLiteral("attachment") : a.fileName,
                              QLocale::c().formattedDataSize(a.data.size(), 0, QLocale::DataSizeTraditionalFormat)));
    // Read after all fields and notes are added, so the body starts below the last row. With y =
    // 200 and a root 600 high it runs from 204 to 596, leaving 4 at the bottom.
    const double y = form.nextY();
    m_body = std::make_shared<TextView>(Rect(10, y + 4, root->bounds().width() - 20, root->bounds().height() - y - 8));
    m_body->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_body->setFont(Font::systemFont(15));
    m_body->setText(m_shownBody);
    root->addSubview(m_body);
}

MailMessage MailComposeViewController::message() const
{
    MailMessage m = m_message;
    // loadView makes all the fields together, so m_to stands for the rest. Before that the message
    // is returned as the caller set it.
    if (m_to) {
        m.toRecipients = splitAddresses(m_to->text());
        // Cc and Bcc share a row, as on the platform; what the user types there goes to Cc.
        m.ccRecipients = splitAddresses(m_cc->text());
        m.subject = m_subject->text();
        const QString body = m_body->text();
        // An untouched body keeps the original HTML, which is richer than the text shown. Once
        // edited, only the plain text matches what the user sees, so the HTML flag goes too.
        if (body != m_shownBody) {
            m.body = body;
            m.isHTML = false;
        }
    }
    return m;
}

void MailComposeViewController::cancel()
{
    // Once the message is with the transport, its answer decides the result, so Cancel does
    // nothing until then.
    if (m_sending)
        return;
    finish(MailComposeResult::Cancelled, QString());
}

void MailComposeViewController::send()
{
    if (m_sending || m_finished)
        return;
    // Set before the transport is called, so a second Send is ignored and an answer given inside
    // the call still finds the right state.
    m_sending = true;
    std::weak_ptr<MailComposeViewController> self = sharedAs<MailComposeViewController>();
    // The callback holds only a weak reference: a sheet that is gone by the time the answer comes
    // is not kept alive for it, and the answer is dropped.
    MailComposer::transport()->send(message(), [self](MailComposeResult result, const QString& error) {
        if (auto me = self.lock()) {
            me->m_sending = false;
            me->finish(result, error);
        }
    });
}

void MailComposeViewController::finish(MailComposeResult result, const QString& error)
{
    // Any result closes the sheet's work, a failed one included; a later send or cancel reports
    // nothing more.
    if (m_finished)
        return;
    m_finished = true;
    auto keep = sharedAs<MailComposeViewController>(); // the delegate may drop its reference while dismissing
    if (m_delegate)
        m_delegate->mailComposeController(this, result, error);
    if (m_completion)
        m_completion(result);
}

} // namespace sheets
