// The mail transports: the outbox keeps a well-formed message whose headers no caller text can extend, and
// the desktop transport reports "saved" when it falls back to the outbox.
#include "platform/foundation/Paths.h"
#include "platform/services/MailComposer.h"

#include "support/Wait.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Checks the text form of a mail message and the desktop transport that sends it. All tests use
// this one sample, which has line breaks in its subject and in an attachment type, and folders in
// an attachment name. The transport tests set STW_MAIL_CLIENT to none, so the message goes to the
// outbox, and wait for an answer that comes on a later turn. The saving test must run before the
// failing one, which leaves a plain file where the outbox folder belongs.
MailMessage sampleMessage()
{
    MailMessage m;
    m.toRecipients = {"reader@example.com", "Zoë <zoe@example.com>"};
    m.ccRecipients = {"cc@example.com"};
    m.subject = "Saved for you\r\nBcc: attacker@example.com";
    m.body = "<p>Hello</p>";
    m.isHTML = true;
    m.attachments.append({QByteArray("PNGDATA"), "image/png", "../../etc/picture.png"});
    m.attachments.append({QByteArray("x"), "text/plain\r\nX-Injected: 1", "note.txt"});
    return m;
}

TEST(MailComposerTest, TheEmlKeepsCallerTextInsideItsHeaders)
{
    const QByteArray eml = sampleMessage().toEml();
    // Each header line becomes an element of its own, so a line break let through from the subject
    // would give one that starts with "Bcc:".
    const QList<QByteArray> lines = eml.split('\n');
    int bccLines = 0, injected = 0;
    for (const QByteArray& line : lines) {
        bccLines += line.startsWith("Bcc:");
        injected += line.startsWith("X-Injected");
    }
    EXPECT_EQ(bccLines, 0);
    EXPECT_EQ(injected, 0);
    // The carriage return and the line feed each became a space, hence the two spaces, and the
    // rest stays subject text.
    EXPECT_TRUE(eml.contains("Subject: Saved for you  Bcc: attacker@example.com\r\n"));
    EXPECT_TRUE(eml.contains("To: =?UTF-8?B?")); // a non-ASCII name is encoded
    EXPECT_TRUE(eml.contains("Cc: cc@example.com\r\n"));
    EXPECT_TRUE(eml.contains("Content-Type: text/html; charset=UTF-8"));
    EXPECT_TRUE(eml.contains("filename=\"picture.png\""));       // no folders from the caller
    EXPECT_TRUE(eml.contains("Content-Type: application/octet-stream; name=\"note.txt\"")); // a bad type is replaced
    // Both contents are short, 12 and 16 characters in base64, so no line wrapping can split the
    // text searched for.
    EXPECT_TRUE(eml.contains(QByteArray("PNGDATA").toBase64()));
    EXPECT_TRUE(eml.contains(QByteArray("<p>Hello</p>").toBase64()));
}

TEST(MailComposerTest, WithoutAMailClientTheMessageIsSavedInTheOutbox)
{
    qputenv("STW_MAIL_CLIENT", "none");
    DesktopMailTransport transport;
    // True even without a mail client, because the outbox can take the message.
    EXPECT_TRUE(transport.canSendMail());
    // Empty until the callback runs, which keeps "no answer yet" apart from every real result.
    std::optional<MailComposeResult> result;
    transport.send(sampleMessage(), [&](MailComposeResult r, const QString&) { result = r; });
    EXPECT_FALSE(result.has_value()); // reported on a later turn
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, MailComposeResult::Saved);
    const QStringList files = QDir(DesktopMailTransport::outboxDirectory()).entryList({"*.eml"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QByteArray saved = Paths::readFile(DesktopMailTransport::outboxDirectory() + "/" + files[0]);
    EXPECT_TRUE(saved.contains("To: ") && saved.contains("multipart/mixed"));
}

TEST(MailComposerTest, AnOutboxThatCannotBeWrittenReportsFailed)
{
    qputenv("STW_MAIL_CLIENT", "none");
    // A file where the outbox folder should be.
    Paths::removeRecursively(Paths::supportDirectory() + "/Outbox");
    // The old folder has to go first, as a file cannot be written where a folder stands. With this
    // file in the way the outbox cannot be created, and the failure must still reach the callback.
    ASSERT_TRUE(Paths::writeFile(Paths::supportDirectory() + "/Outbox", "not a folder"));
    DesktopMailTransport transport;
    std::optional<MailComposeResult> result;
    transport.send(sampleMessage(), [&](MailComposeResult r, const QString&) { result = r; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, MailComposeResult::Failed);
}

} // namespace
