#pragma once
// Mail to the product's support: the lines that describe the device, the application and the account, and a
// composer addressed to support from this device. Main thread.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace sheets {
class MailComposeViewController;
}

namespace webapp {

// "iOS Version: <system version>", "Stowly Version: <short version> (<web-app files' revision>)", the extra lines,
// then "Stowly Username: <username>" (left out when `username` is empty and `userAlways` is false).
QStringList supportLines(const QString& username, const QStringList& extra = {}, bool userAlways = true);

// The support address of the settings with the device kind as its sub-address ("ipad" or "iphone").
QString supportAddress();

// A form-sheet mail composer to `to` with `subject` and the HTML body, presented (animated) over the top screen
// of the key window; none when this device cannot send mail. When the user is done with it, whatever they chose,
// it is dismissed and `finished` runs.
std::shared_ptr<sheets::MailComposeViewController> presentMail(const QString& to, const QString& subject,
                                                               const QString& htmlBody, std::function<void()> finished = {});

// A form sheet to support with `subject` and an HTML body of two line breaks and `lines` joined by line breaks,
// presented as `presentMail` does, the start screen hidden first.
std::shared_ptr<sheets::MailComposeViewController> presentSupportMail(const QString& subject, const QStringList& lines,
                                                                       std::function<void()> finished = {});

} // namespace webapp
