/*
 * Turns a mail message into either a call of the desktop's mail tool or an .eml file, and keeps
 * the one transport that callers share. Header values and file names pass through small cleaning
 * helpers first. The desktop transport tries the tool and falls back to the file when the tool is
 * missing, refuses the message or its attachments cannot be written. A mutex guards only the
 * choice of transport; sending runs outside it.
 */
#include "platform/services/MailComposer.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QStandardPaths>
#include <QUuid>

#include <mutex>

namespace {

std::mutex transportMutex;
// Null until the first request for a transport, and again after null is installed; the next
// request then makes a desktop transport.
std::shared_ptr<MailTransport> currentTransport;

// A header value on one line: line breaks and other control characters become spaces.
QString oneLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        out.append(c.unicode() < 0x20 || c.unicode() == 0x7f ? QChar(' ') : c);
    return out.trimmed();
}

// RFC 2047 encoded word when the text is not plain ASCII.
QByteArray encodeHeader(const QString& text)
{
    const QString clean = oneLine(text);
    bool ascii = true;
    for (QChar c : clean)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return clean.toLatin1();
    return "=?UTF-8?B?" + clean.toUtf8().toBase64() + "?=";
}

QByteArray addressList(const QStringList& addresses)
{
    QStringList clean;
    for (const QString& a : addresses) {
        const QString one = oneLine(a);
        if (!one.isEmpty())
            clean.append(one);
    }
    return encodeHeader(clean.join(QStringLiteral(", ")));
}

QByteArray wrappedBase64(const QByteArray& data)
{
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    // MIME allows at most 76 characters on a base64 line. 100 bytes become 136 characters, cut
    // into lines of 76 and 60, each with its own line end; empty data gives no line at all.
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

// A file name safe to write and to put in a header: no folders, no control characters, not empty.
QString safeFileName(const QString& name)
{
    QString base = QFileInfo(oneLine(name)).fileName();
    base.remove(QLatin1Char('"'));
    base.remove(QLatin1Char('\\'));
    // Checked after the removals, because a name of dots and quotes can turn into ".." only once
    // the quotes are gone. By now "a/b.txt" has become "b.txt", and "a/" has become empty.
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        base = QStringLiteral("attachment");
    return base;
}

QString mimeTypeOrDefault(const QString& type)
{
    const QString clean = oneLine(type);
    // Parameters do not pass: "image/png" is kept, but "text/plain; charset=utf-8" holds a
    // semicolon and a blank and becomes the default type.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9!#$&^_.+-]+/[A-Za-z0-9!#$&^_.+-]+$"));
    return valid.match(clean).hasMatch() ? clean : QStringLiteral("application/octet-stream");
}

} // namespace

QByteArray MailMessage::toEml() const
{
    // The hyphen in the boundary is not in the base64 alphabet, so no encoded body or attachment
    // can contain the boundary by chance.
    const QByteArray boundary = "stw-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    QByteArray out;
    out += "Date: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    if (!toRecipients.isEmpty())
        out += "To: " + addressList(toRecipients) + "\r\n";
    if (!ccRecipients.isEmpty())
        out += "Cc: " + addressList(ccRecipients) + "\r\n";
    if (!bccRecipients.isEmpty())
        out += "Bcc: " + addressList(bccRecipients) + "\r\n";
    out += "Subject: " + encodeHeader(subject) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "X-Unsent: 1\r\n";
    const QByteArray bodyType = isHTML ? "text/html" : "text/plain";
    // This part carries its own headers and the blank line that ends them. It therefore works both
    // as the end of the message's headers, when there are no attachments, and as the first part of
    // a multipart message.
    const QByteArray bodyPart = "Content-Type: " + bodyType + "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                                wrappedBase64(body.toUtf8());
    if (attachments.isEmpty())
        return out + bodyPart;
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n" + bodyPart;
    for (const MailAttachment& a : attachments) {
        const QByteArray name = encodeHeader(safeFileName(a.fileName));
        out += "--" + boundary + "\r\n";
        out += "Content-Type: " + mimeTypeOrDefault(a.mimeType).toLatin1() + "; name=\"" + name + "\"\r\n";
        out += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        out += wrappedBase64(a.data);
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

QString DesktopMailTransport::outboxDirectory()
{
    const QString dir = Paths::supportDirectory() + QStringLiteral("/Outbox");
    Paths::makeDirectories(dir);
    return dir;
}

QString DesktopMailTransport::saveToOutbox(const MailMessage& message)
{
    // Eight digits of a random id keep two messages saved in the same second from sharing a path.
    const QString path = outboxDirectory() + QStringLiteral("/%1-%2.eml")
                             .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")),
                                  QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
    return Paths::writeFileAtomically(path, message.toEml()) ? path : QString();
}

bool DesktopMailTransport::canSendMail() const
{
    // Asking for the outbox also creates it, so the answer is no only when there is no tool and
    // the folder cannot be made.
    return !QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty() ||
           Paths::directoryExists(outboxDirectory());
}

void DesktopMailTransport::send(const MailMessage& message, Completion completion)
{
    const QString tool = qEnvironmentVariable("STW_MAIL_CLIENT") == QLatin1String("none")
                             ? QString()
                             : QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (!tool.isEmpty()) {
        // Attachments go to a private folder of their own, under their own (cleaned) names.
        const QString folder = Paths::cachesDirectory() + QStringLiteral("/MailAttachments/") +
                               QUuid::createUuid().toString(QUuid::WithoutBraces);
        QStringList args;
        bool written = Paths::makeDirectories(folder);
        for (const MailAttachment& a : message.attachments) {
            const QString path = Paths::confinedPath(folder, safeFileName(a.fileName));
            // After the first failure nothing more is written. Two attachments whose cleaned names
            // match count as a failure, since the second path already exists, and the whole
            // message then goes to the outbox instead.
            written = written && !path.isEmpty() && !Paths::fileExists(path) && Paths::writeFileAtomically(path, a.data);
            args << QStringLiteral("--attach") << path;
        }
        if (!message.ccRecipients.isEmpty())
            args << QStringLiteral("--cc") << message.ccRecipients.join(QLatin1Char(','));
        if (!message.bccRecipients.isEmpty())
            args << QStringLiteral("--bcc") << message.bccRecipients.join(QLatin1Char(','));
        args << QStringLiteral("--subject") << oneLine(message.subject) << QStringLiteral("--body") << message.body;
        for (const QString& to : message.toRecipients)
            args << oneLine(to);
        if (written) {
            // The mail client may take its time (it opens a window); nothing waits for it on the main thread.
            auto* process = new QProcess;
            // Shared by the copies of the lambda below that the exit handler, the start-error
            // handler and the ten-second timer hold, so the first to report decides. A client that
            // exits with an error after ten seconds no longer changes the result.
            auto done = std::make_shared<bool>(false);
            auto finish = [done, message, completion](bool handed) {
                if (*done)
                    return;
                *done = true;
                if (handed) {
                    completion(MailComposeResult::Sent, QString());
                    return;
                }
                qCWarning(lcPlatform) << "xdg-email did not take the message; saving it to the outbox";
                const QString saved = saveToOutbox(message);
                if (saved.isEmpty())
                    completion(MailComposeResult::Failed, QStringLiteral("The message could not be saved."));
                else
                    completion(MailComposeResult::Saved, QString());
            };
            QObject::connect(process, &QProcess::finished, process, [process, finish](int code, QProcess::ExitStatus status) {
                finish(status == QProcess::NormalExit && code == 0);
                process->deleteLater();
            });
            // A program that fails to start emits no finished signal, so that case is reported and
            // freed here; a crash does emit it and is handled above.
            QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError e) {
                if (e == QProcess::FailedToStart) {
                    finish(false);
                    process->deleteLater();
                }
            });
            // A client that keeps running with the message open has taken it.
            QTimer::singleShot(10000, process, [finish] { finish(true); });
            process->start(tool, args);
            return;
        }
    }
    // Reached when there is no tool or an attachment could not be written. The file is written
    // now, but the answer waits for the next turn so that it does not arrive inside this call.
    const QString saved = saveToOutbox(message);
    nextTurn([completion, saved] {
        if (saved.isEmpty())
            completion(MailComposeResult::Failed, QStringLiteral("The message could not be saved."));
        else
            completion(MailComposeResult::Saved, QString());
    });
}

void RecordingMailTransport::send(const MailMessage& message, Completion completion)
{
    messages.append(message);
    // Copied now, so a test that changes the fields right after the call does not alter the answer
    // already on its way.
    const MailComposeResult r = result;
    const QString e = error;
    nextTurn([completion, r, e] { completion(r, e); });
}

namespace MailComposer {

std::shared_ptr<MailTransport> transport()
{
    std::lock_guard lock(transportMutex);
    if (!currentTransport)
        currentTransport = std::make_shared<DesktopMailTransport>();
    return currentTransport;
}

void setTransport(std::shared_ptr<MailTransport> t)
{
    std::lock_guard lock(transportMutex);
    currentTransport = std::move(t);
}

bool canSendMail()
{
    return transport()->canSendMail();
}

} // namespace MailComposer
