#include "app/BrowserRoutes.h"

#include "app/STWRouter.h"
#include "screens/MGNViewController.h"
#include "webapp/WebContentController.h"

void installBrowserRoutes(STWRouter& router)
{
    router.setBrowserFactory([](const UrlRequest& request, const QString& doneTitle) -> std::shared_ptr<ui::ViewController> {
        auto browser = MGNViewController::make<WebContentController>(request);
        if (!doneTitle.isEmpty())
            browser->setDoneButtonTitle(doneTitle);
        return browser;
    });
}
