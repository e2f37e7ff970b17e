/*
 * Shares an item through the system's mail composer, with an HTML body built from its text, link
 * and attachment name. `send` validates the item and `sendMail` fills and presents the composer,
 * whose answer comes back to `mailComposeController`. If the composer leaves the screen without an
 * answer, `composerGone` ends the share as cancelled. Both ways out depend on `composer_`: it is
 * reset once an answer arrives, so the composer's later departure is not taken for a second
 * outcome.
 */
#include "sharing/sharers/RLYMail.h"

#include "data/extras/AppSettings.h"
#include "data/extras/UrlAdditions.h"
#include "data/services/RLY.h"
#include "platform/foundation/Log.h"
#include "sharing/core/RLYHelper.h"

#include <QBuffer>

namespace {

const QString kBodyKey = QStringLiteral("body");

// Text of the item as HTML: escaped, its line breaks kept.
QString htmlText(const QString& text)
{
    // Escaping comes first, or the inserted tags would be escaped too: "a<b", a line break and "c"
    // become "a&lt;b<br/>c".
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
}

// The product's download page on its web site.
QString downloadAddress()
{
    QString base = AppSettings::string(QStringLiteral("WebBaseURL"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/go");
}

} // namespace

RLYMail::~RLYMail()
{
    // The composer may outlive its sharer (a dismissal still running): it must not call back into it.
    if (auto composer = composer_.lock())
        composer->setMailComposeDelegate(nullptr);
}

QString RLYMail::sharerTitle() const
{
    return RLYText(QStringLiteral("Mail"));
}

QString RLYMail::sharerActionSheetTitle() const
{
    return RLYText(QStringLiteral("Mail"));
}

bool RLYMail::send()
{
    setQuiet(true);
    if (!validateItem())
        return false;
    return sendMail();
}

QString RLYMail::htmlBody()
{
    const QVariant stored = item()->customValueForKey(kBodyKey);
    // A body already on the item is used unchanged, even an empty one, since only its type is
    // tested. This also keeps a second call from building the text and footer again.
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();

    QString body;
    // The first part stands alone; each later one is set off by a blank line.
    auto add = [&body](const QString& part) {
        body = body.isEmpty() ? part : body + QStringLiteral("<br/><br/>") + part;
    };
    if (!item()->text().isEmpty())
        add(htmlText(item()->text()));
    if (item()->URL().isValid()) {
        // The link goes to the (short) item URL; its text is the address as the user knows it.
        const QString original = item()->customValueForKey(QStringLiteral("originalUrl")).toString();
        add(QStringLiteral("<a href=\"%1\">%2</a>")
                .arg(decoded(item()->URL()).toHtmlEscaped(),
                     (original.isEmpty() ? decoded(item()->URL()) : original).toHtmlEscaped()));
    }
    if (!item()->data().isEmpty()) {
        // An attachment without a title is named by its file name.
        const QString name = item()->title().isEmpty() ? item()->filename() : item()->title();
        add(RLYText(QStringLiteral("Attached: %@"), {name.toHtmlEscaped()}));
    }
    // The two "%@" are filled in order, and the second is followed by "?src=email", so
    // `downloadAddress` must return an address without a query of its own.
    body += QStringLiteral("<br/><br/>") +
            RLYText(QStringLiteral("Sent from %@ - <a href='%@?src=email'>Get it free!</a>"),
              {QStringLiteral("Stowly"), downloadAddress().toHtmlEscaped()});
    item()->setCustomValue(body, kBodyKey);
    return body;
}

bool RLYMail::sendMail()
{
    if (!sheets::MailComposeViewController::canSendMail()) {
        qCInfo(lcSharing) << "sharing: no mail account; the mail share ends";
        // The helper may be showing a screen that is not this sharer's, so it is asked before
        // anything is hidden.
        if (RLYHelper::currentHelper().hasScreenOf(this))
            RLYHelper::currentHelper().hideCurrentViewController();
        sendDidCancel();
        // Still true: the share was dealt with and has ended as a cancel.
        return true;
    }
    auto composer = std::make_shared<RLYMailComposeViewController>(sharedAs<RLYMail>());
    // The composer and the sharer refer to each other weakly, so neither keeps the other alive;
    // the destructor takes this delegate back for that reason.
    composer->setMailComposeDelegate(this);
    composer_ = composer;

    const QString body = htmlBody();
    if (!item()->data().isEmpty())
        composer->addAttachmentData(item()->data(), item()->mimeType(), item()->filename());
    if (!item()->image().isNull()) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        // The buffer writes straight into `jpeg`, which is attached only if encoding succeeds;
        // otherwise the mail still opens, without the picture.
        buffer.open(QIODevice::WriteOnly);
        if (item()->image().save(&buffer, "JPG", 100))
            composer->addAttachmentData(jpeg, QStringLiteral("image/jpeg"), QStringLiteral("Image.jpg"));
        else
            qCWarning(lcSharing) << "sharing: the picture could not be attached to the mail";
    }
    composer->setSubject(item()->title());
    composer->setMessageBody(body, true);
    presentScreen(composer);
    return true;
}

void RLYMail::mailComposeController(sheets::MailComposeViewController*, MailComposeResult result, const QString& error)
{
    // Hiding the screen or ending the share may release the last other owner, so this reference
    // keeps the sharer alive until the method returns.
    auto keep = sharedAs<RLYMail>();
    if (hasEnded())
        return;
    // The outcome is decided here: the composer's departure below is no cancel.
    composer_.reset();
    if (RLYHelper::currentHelper().hasScreenOf(this))
        RLYHelper::currentHelper().hideCurrentViewController();
    // Each result ends the share exactly once: sent finishes it, saved and cancelled cancel it,
    // and failed reports an error.
    switch (result) {
    case MailComposeResult::Sent:
        sendDidFinish();
        break;
    case MailComposeResult::Saved:
        // A draft is kept in the mail client; nothing was shared.
        sendDidCancel();
        break;
    case MailComposeResult::Cancelled:
        sendDidCancel();
        break;
    case MailComposeResult::Failed:
        if (!error.isEmpty())
            qCInfo(lcSharing) << "sharing: the mail was not sent:" << error;
        sendDidFailWithError(STWError{});
        break;
    }
}

void RLYMail::composerGone()
{
    // The caller is the composer itself, still alive, so an expired `composer_` here means that
    // its answer was already handled.
    if (hasEnded() || composer_.expired())
        return;
    qCInfo(lcSharing) << "sharing: the mail composer left without an answer; the mail share ends cancelled";
    sendDidCancel();
}

void RLYMailComposeViewController::viewDidDisappear(bool animated)
{
    sheets::MailComposeViewController::viewDidDisappear(animated);
    if (presentedViewController())
        return; // it only went under a screen of its own
    RLYHelper::currentHelper().viewWasDismissed(static_cast<const ui::ViewController*>(this));
    // The sharer may be gone before its composer has left the screen; then there is no share left
    // to end.
    if (auto sharer = sharer_.lock())
        sharer->composerGone();
}
