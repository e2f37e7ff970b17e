/*
 * Composes mail to support and presents it over whatever is on screen. Callers build the text with
 * `supportLines` and pass it to `presentSupportMail`, which adds the recipient and leaves the
 * presenting to `presentMail`. A null result means that no composer came up and `finished` will
 * not run, so the caller has to carry on by itself.
 */
#include "webapp/SupportMail.h"

#include "data/extras/AppSettings.h"
#include "data/extras/BundleHelpers.h"
#include "offline/AppCache.h"
#include "platform/app/Application.h"
#include "platform/foundation/Values.h"
#include "platform/sheets/MailComposeViewController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "screens/MGNDefaultView.h"

namespace webapp {

QStringList supportLines(const QString& username, const QStringList& extra, bool userAlways)
{
    QStringList lines{QStringLiteral("iOS Version: %1").arg(ui::Device::current().systemVersion()),
                      QStringLiteral("Stowly Version: %1 (%2)").arg(appShortVersion()).arg(AppCache::mainCache()->installedRevision())};
    lines << extra;
    // With `userAlways` an empty username still gets its line, with nothing after the colon.
    if (userAlways || !username.isEmpty())
        lines << QStringLiteral("Stowly Username: %1").arg(username);
    return lines;
}

QString supportAddress()
{
    const QString address = stringValue(AppSettings::value(QStringLiteral("SupportEmailAddress")));
    const QString kind = ui::Device::current().isTablet() ? QStringLiteral("ipad") : QStringLiteral("iphone");
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    // On a tablet "name@host" becomes "name+ipad@host": `at` is 4, and `mid(4)` still holds the
    // "@". A setting without "@", an empty one included, is returned unchanged.
    return at < 0 ? address : address.left(at) + QLatin1Char('+') + kind + address.mid(at);
}

std::shared_ptr<sheets::MailComposeViewController> presentMail(const QString& to, const QString& subject,
                                                               const QString& htmlBody, std::function<void()> finished)
{
    if (!sheets::MailComposeViewController::canSendMail())
        return nullptr;
    // Over the top screen of the window: with no page on screen yet there is only its root.
    const auto window = ui::Application::sharedApplication().keyWindow();
    ui::ViewController* presenter = window ? window->rootViewController().get() : nullptr;
    if (!presenter)
        return nullptr;
    // Ends at the screen that presents nothing itself, which is the one free to take the composer.
    while (auto presented = presenter->presentedViewController())
        presenter = presented.get();
    auto mail = std::make_shared<sheets::MailComposeViewController>();
    mail->setToRecipients({to});
    mail->setSubject(subject);
    mail->setMessageBody(htmlBody, true);
    mail->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    // The composer holds its completion, so a strong pointer inside it would keep the composer
    // alive through itself.
    std::weak_ptr<sheets::MailComposeViewController> weak = mail;
    mail->setCompletion([weak, finished](MailComposeResult) {
        if (auto m = weak.lock())
            m->dismissViewControllerAnimated(true);
        // Outside the check above, so it runs even if the composer is already gone. It follows the
        // dismiss call directly; a caller that needs the closing animation to be over has to wait
        // for that itself.
        if (finished)
            finished();
    });
    presenter->presentViewController(mail, true);
    return mail;
}

std::shared_ptr<sheets::MailComposeViewController> presentSupportMail(const QString& subject, const QStringList& lines,
                                                                       std::function<void()> finished)
{
    // Checked here as well as in `presentMail`, because the start screen must stay up on a device
    // that cannot send mail.
    if (!sheets::MailComposeViewController::canSendMail())
        return nullptr;
    hideDefaultView();
    // The lines "a" and "b" give "<br/><br/>a<br/>b", which leaves room above them for the user's
    // own words.
    return presentMail(supportAddress(), subject, QStringLiteral("<br/><br/>") + lines.join(QStringLiteral("<br/>")),
                       std::move(finished));
}

} // namespace webapp
