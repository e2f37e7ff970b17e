#pragma once
// Sending mail from the app, as the platform's mail composer does: a message (recipients, subject, a plain or
// HTML body, attachments with MIME type and file name) handed to a transport that reports the result
// (cancelled, saved, sent, failed). The composer screen (src/platform/sheets) edits the message and calls
// the transport on Send.
//
// The desktop transport hands the message to the desktop's mail client (xdg-email, attachments written to a
// private folder first; the message is then "sent" as far as the app can tell) and, where there is none or
// it fails, saves it as an .eml file in the outbox folder (<Application Support>/Outbox) and reports "saved".
// Tests install a RecordingMailTransport, which keeps every message and answers with the result it is told.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

struct MailAttachment {
    QByteArray data;
    QString mimeType;
    QString fileName;
};

struct MailMessage {
    QStringList toRecipients;
    QStringList ccRecipients;
    QStringList bccRecipients;
    QString subject;
    QString body;
    bool isHTML = false;
    QList<MailAttachment> attachments;

    // The message as RFC 5322 text with MIME parts (what the outbox holds). Header values are encoded and
    // line breaks inside them removed, so no text from a caller can add a header.
    QByteArray toEml() const;
};

class MailTransport {
public:
    using Completion = std::function<void(MailComposeResult result, const QString& error)>;
    virtual ~MailTransport() = default;
    virtual bool canSendMail() const = 0;
    // The completion runs on the main thread on a later turn.
    virtual void send(const MailMessage& message, Completion completion) = 0;
};

class DesktopMailTransport : public MailTransport {
public:
    bool canSendMail() const override;
    void send(const MailMessage& message, Completion completion) override;

    static QString outboxDirectory();
    // Writes the message into the outbox; the file's path, or empty when it could not be written.
    static QString saveToOutbox(const MailMessage& message);
};

class RecordingMailTransport : public MailTransport {
public:
    bool canSendMail() const override { return canSend; }
    void send(const MailMessage& message, Completion completion) override;

    bool canSend = true;
    MailComposeResult result = MailComposeResult::Sent;
    QString error;
    QList<MailMessage> messages;
};

namespace MailComposer {
// The transport every composer uses (the desktop one unless a test set another).
std::shared_ptr<MailTransport> transport();
void setTransport(std::shared_ptr<MailTransport> transport);
// The platform's `canSendMail`.
bool canSendMail();
} // namespace MailComposer
