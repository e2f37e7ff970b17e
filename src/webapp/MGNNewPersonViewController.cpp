/*
 * Fills a contact card from app settings and fixed text, shows it in a modal sheet over the host,
 * and turns the sheet's completion into one answer to the page's callback.
 */
#include "webapp/MGNNewPersonViewController.h"

#include "data/extras/AppSettings.h"
#include "platform/ui/Image.h"
#include "screens/MGNNavigationController.h"
#include "webapp/MGNAppController.h"

#include <QUrl>

AddressBookPerson MGNNewPersonViewController::productContactCard()
{
    AddressBookPerson person;
    person.organization = QStringLiteral("Save to Stowly");
    person.socialProfiles.append({QStringLiteral("twitter"), QStringLiteral("Stowly")});
    const QString host = QUrl(AppSettings::string(QStringLiteral("WebBaseURL"), QStringLiteral("https://stowly.com"))).host();
    person.urls.append({QStringLiteral("homepage"), QStringLiteral("http://%1/").arg(host)});
    if (auto icon = ui::Image::named(QStringLiteral("iconMasked_144")))
        person.imageData = icon->pngData();
    person.emails.append(AppSettings::string(QStringLiteral("SaveByEmailAddress"), QStringLiteral("add@stowly.com")));
    person.emailLabels.append(QStringLiteral("home"));
    return person;
}

std::shared_ptr<MGNNewPersonViewController> MGNNewPersonViewController::showFromHost(MGNAppController& host, WebFunction cb)
{
    auto sheet = std::make_shared<MGNNewPersonViewController>();
    sheet->setDisplayedPerson(productContactCard());
    // Must come before setCompletion, whose closure copies the callback; one set later would not
    // be the one answered.
    sheet->setCb(std::move(cb));
    auto nav = std::make_shared<MGNNavigationController>();
    nav->setNavigationBarHidden(true, false); // the sheet has its own bar
    nav->pushViewController(sheet, false);
    nav->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    // The controller holds the sheet and the sheet holds the completion, so a strong pointer
    // captured there would close an ownership cycle.
    std::weak_ptr<MGNNavigationController> weakNav = nav;
    // The sheet has written a saved card into the address book before it reports.
    sheet->setCompletion([weakNav, answer = sheet->cb()](AddressBookPersonPtr person) {
        const QString result = person ? QStringLiteral("1") : QStringLiteral("0");
        auto shown = weakNav.lock();
        ui::ViewController* presenter = shown ? shown->presentingViewController() : nullptr;
        // With a presenter, the answer waits until the dismissal has finished; without one there
        // is nothing to dismiss, so it goes out at once.
        if (presenter)
            presenter->dismissViewControllerAnimated(true, [answer, result] { answer({result}); });
        else
            answer({result});
    });
    host.presentViewController(nav, true);
    return sheet;
}
