#include "webapp/WebAppNavigation.h"

#include "webapp/ClosePage.h"
#include "webapp/MGNAppController.h"
#include "webapp/WebAppPopover.h"
#include "webapp/WebAppRouting.h"
#include "webapp/WebContentController.h"

#include "data/extras/UrlHelpers.h"
#include "data/list/Item.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Values.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "screens/MGNNavigationController.h"
#include "screens/TransientErrorView.h"

namespace {

const QString kChildPageWillClose = QStringLiteral("app.childPageWillClose");

// The reader declined the item at `url`. The store took a store link: the page hears of it once the user is back
// in this program, 0.3 s later. A page closed meanwhile has nobody to tell.
void readerDeclined(MGNAppController& host, const Url& url)
{
    if (!isStoreOrAffiliateLink(url)) {
        host.postNotification(kChildPageWillClose, QVariantMap(), false);
        return;
    }
    std::weak_ptr<MGNAppController> weak = host.sharedAs<MGNAppController>();
    auto token = std::make_shared<NotificationToken>();
    *token = NotificationCenter::defaultCenter().addObserverForName(
        UIApplicationDidBecomeActiveNotification, nullptr, [weak, token](const Notification&) {
            NotificationCenter::defaultCenter().removeObserver(std::exchange(*token, NotificationToken()));
            performAfter(0.3, [weak] {
                if (auto h = weak.lock())
                    h->postNotification(kChildPageWillClose, QVariantMap(), true);
            });
        });
}

// The in-app browser opened with a done button: its back item carries the page's title; Done closes it, and the
// page's function (named as JSON strings: the page cannot break out of the expression with them) runs when the
// page shows again.
void giveDoneButton(MGNAppController& host, WebContentController& browser, const QVariantMap& doneButton)
{
    if (auto top = host.topToolbar())
        browser.setParentTitle(top->title());
    const QVariantMap callback = doneButton.value(QStringLiteral("callback")).toMap();
    const QString script = QStringLiteral("window[%1][%2]()")
                               .arg(jsonString(stringValue(callback.value(QStringLiteral("delegate")))),
                                    jsonString(stringValue(callback.value(QStringLiteral("selector")))));
    std::weak_ptr<MGNAppController> weakHost = host.sharedAs<MGNAppController>();
    std::weak_ptr<WebContentController> weakBrowser = browser.sharedAs<WebContentController>();
    browser.setDoneButtonHandler([weakHost, weakBrowser, script] {
        if (auto h = weakHost.lock())
            h->reappearCallbacks().append([weakHost, script](const QVariantList&) {
                if (auto page = weakHost.lock())
                    page->stringByEvaluatingJavaScriptFromString(script);
            });
        if (auto b = weakBrowser.lock())
            mgn::close(*b);
    });
}

} // namespace

struct WebAppNavigation::Private {
    bool waitingToOpenNewPage = false;
    bool resuming = false;
    WebAppPopover popovers;
};

WebAppNavigation::WebAppNavigation() : d(std::make_shared<Private>()) {}

WebAppNavigation::~WebAppNavigation() = default;

bool WebAppNavigation::isWaitingToOpenNewPage() const
{
    return d->waitingToOpenNewPage;
}

void WebAppNavigation::stopWaiting()
{
    d->waitingToOpenNewPage = false;
}

bool WebAppNavigation::resuming() const
{
    return d->resuming;
}

std::shared_ptr<ui::Popover> WebAppNavigation::popover() const
{
    return d->popovers.popover();
}

void WebAppNavigation::showPage(MGNAppController& host, const QVariantList& a)
{
    if (d->waitingToOpenNewPage)
        return;
    const QString name = a.value(0).metaType() == QMetaType::fromType<QString>() ? a.value(0).toString() : QString();
    if (name.isEmpty())
        return;
    QVariantMap transitionInfo = a.value(1).toMap();
    const QVariantMap pageOptions = a.value(2).toMap();
    if (!host.notificationName().isEmpty())
        transitionInfo.insert(QStringLiteral("parentNotificationName"), host.notificationName());
    if (name == QLatin1String("reader")) {
        const QVariantMap item = pageOptions.value(QStringLiteral("item")).toMap();
        if (!webapp::openInReader(item, pageOptions.value(QStringLiteral("context")))) {
            readerDeclined(host, Item(item).url());
            return;
        }
        d->resuming = true;
    } else {
        auto controller = webapp::viewControllerNamed(name, pageOptions, transitionInfo);
        if (auto browser = std::dynamic_pointer_cast<WebContentController>(controller))
            if (!isAbsentOrNull(pageOptions.value(QStringLiteral("doneButton"))))
                giveDoneButton(host, *browser, pageOptions.value(QStringLiteral("doneButton")).toMap());
        if (auto next = std::dynamic_pointer_cast<MGNAppController>(controller)) {
            next->setBaseURL(host.baseURL());
            next->setPreviousController(host.sharedAs<WebAppController>());
        }
        if (controller)
            showController(host, controller, transitionInfo);
    }
    TransientErrorView::hideVisibleTransientView();
    d->waitingToOpenNewPage = true;
    // Weakly: a page closed before this runs goes at once. A pending call that held it would keep the page and
    // its web view past the application's end (the delayed calls of a quitting program never run), where the
    // engine, shutting down under a live page, makes it a new render widget after the scene graph is gone.
    std::weak_ptr<Private> weak = d;
    performAfter(5.0, [weak] {
        if (auto p = weak.lock())
            p->waitingToOpenNewPage = false;
    });
}

void WebAppNavigation::showController(MGNAppController& host, const std::shared_ptr<ui::ViewController>& controller,
                                      const QVariantMap& info)
{
    if (!controller)
        return;
    ui::ViewController* presenter = &host;
    while (auto presented = presenter->presentedViewController())
        presenter = presented.get();
    ui::NavigationController* nav = dynamic_cast<ui::NavigationController*>(presenter);
    if (!nav)
        nav = presenter->navigationController();
    const bool animated = info.contains(QStringLiteral("animated")) ? boolValue(info.value(QStringLiteral("animated"))) : true;
    const QString type = info.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("navigation") && nav) {
        if (auto page = std::dynamic_pointer_cast<MGNAppController>(controller))
            if (auto top = host.topToolbar())
                page->setParentTitle(top->title());
        nav->pushViewController(controller, animated);
        d->resuming = true;
    } else if (type == QLatin1String("popover") && host.webView()) {
        std::weak_ptr<MGNAppController> weakHost = host.sharedAs<MGNAppController>();
        d->popovers.present(controller, info, *host.webView(), animated, [weakHost] {
            if (auto h = weakHost.lock())
                h->performReappearCallbacks();
        });
        d->resuming = false;
    } else if (type == QLatin1String("modal")) {
        auto wrapper = std::make_shared<MGNNavigationController>();
        wrapper->setNavigationBarHidden(true, false);
        wrapper->pushViewController(controller, false);
        const bool tablet = ui::Device::current().isTablet();
        const bool sheet = tablet && !boolValue(info.value(QStringLiteral("fullscreen")));
        if (sheet)
            wrapper->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
        std::weak_ptr<Private> weak = d;
        (nav ? static_cast<ui::ViewController*>(nav) : presenter)->presentViewController(wrapper, animated, [weak, sheet] {
            // A sheet leaves the page in view, so it never disappears and reappears (which ends the wait for the
            // new page): once the sheet is up, the page may open the next one (after the sheet is closed, a
            // touch on the list must not be dropped). On a later turn: showPage marks the wait after this call.
            if (sheet)
                nextTurn([weak] {
                    if (auto p = weak.lock())
                        p->waitingToOpenNewPage = false;
                });
        });
        d->resuming = true;
    } else {
        d->resuming = false;
    }
}
