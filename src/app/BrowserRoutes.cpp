/*
 * Gives the router three lambdas that capture nothing, so no screen is made until one is called
 * and they stay valid after this function returns.
 */
#include "app/BrowserRoutes.h"

#include "app/STWDeveloperToolsViewController.h"
#include "app/STWRouter.h"
#include "screens/MGNViewController.h"
#include "webapp/STWSubscriptionsViewController.h"
#include "webapp/WebContentController.h"

void installBrowserRoutes(STWRouter& router)
{
    router.setBrowserFactory([](const UrlRequest& request, const QString& doneTitle) -> std::shared_ptr<ui::ViewController> {
        auto browser = MGNViewController::make<WebContentController>(request);
        // With an empty title the setter is skipped, so the browser keeps the button label it was
        // made with.
        if (!doneTitle.isEmpty())
            browser->setDoneButtonTitle(doneTitle);
        return browser;
    });
    router.registerNativeScreen(QStringLiteral("subscriptions-mobile.html"), [](const QVariantMap& options) {
        auto screen = MGNViewController::make<STWSubscriptionsViewController>();
        // The options go in before the screen is returned, so the router gets it already
        // configured.
        screen->setPageOptions(options);
        return std::static_pointer_cast<ui::ViewController>(screen);
    });
    router.registerNativeScreen(QStringLiteral("developer-reverse-auth.html"), [](const QVariantMap&) {
        return std::static_pointer_cast<ui::ViewController>(MGNViewController::make<STWDeveloperToolsViewController>());
    });
}
