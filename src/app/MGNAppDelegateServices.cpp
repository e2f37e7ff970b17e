// What other layers ask of the phone and tablet delegate: the list host, the network, the error page and the
// screens on top.
#include "app/MGNAppDelegate.h"

#include "app/STWSplashScreenViewController.h"
#include "platform/foundation/Reachability.h"
#include "screens/ErrorView.h"
#include "screens/MGNNavigationController.h"
#include "screens/MGNViewController.h"
#include "screens/TransientErrorView.h"
#include "screens/VorodIvevor.h"
#include "webapp/MGNAppController.h"

std::shared_ptr<WebAppHostServices> MGNAppDelegate::webApp()
{
    return m_webApp;
}

bool MGNAppDelegate::connected()
{
    return Reachability::reachabilityForInternetConnection()->currentReachabilityStatus() != NotReachable;
}

bool MGNAppDelegate::connectedWifi()
{
    return Reachability::reachabilityForInternetConnection()->currentReachabilityStatus() == ReachableViaWiFi;
}

// Answers whether the caller may go on. When offline it also shows a message on the current
// screen, with `action` completing the sentence, so callers pass a verb phrase such as "save this
// page".
bool MGNAppDelegate::connectedPrompt(const QString& action)
{
    if (connected())
        return true;
    std::shared_ptr<ui::ViewController> top = topScreen();
    // topScreen() can end on a navigation controller, for example a presented one; the message
    // goes on the screen inside it.
    if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(top))
        top = nav->topViewController();
    // The view is asked for only if it is already loaded. Otherwise the window holds the message,
    // and with no window either, the answer is still false but nothing is shown.
    ui::View* holder = top && top->isViewLoaded() ? top->view().get() : m_window.get();
    if (holder)
        TransientErrorView::showInView(*holder, QStringLiteral("You must be connected to the Internet to %1").arg(action),
                                       0, QString(), 0.0);
    return false;
}

// The result is null on every path, so it can't tell whether the page was shown. Without a window,
// `callback` is dropped uncalled.
MGNErrorPage* MGNAppDelegate::showError(const QString& title, const QString& description, const QString& button,
                                        std::function<void()> callback)
{
    if (!m_window)
        return nullptr;
    auto view = ErrorView::mainView();
    view->setTitle(title, description, button, false, std::move(callback));
    view->setFrame(m_window->bounds());
    m_window->addSubview(view);
    return nullptr; // the page lives in the window; callers keep no handle to it
}

QVariantMap MGNAppDelegate::topViewActionContext()
{
    auto screen = std::dynamic_pointer_cast<MGNViewController>(topScreen());
    // A failed cast, or no screen at all, gives an empty map.
    return screen ? screen->actionContext() : QVariantMap();
}

std::shared_ptr<ui::NavigationController> MGNAppDelegate::rootNavigationController() const
{
    return m_navigationController;
}

// Looks one level up only: a screen presented over the presented one is not found here, unlike in
// topScreen().
std::shared_ptr<ui::ViewController> MGNAppDelegate::topNavController() const
{
    if (!m_navigationController)
        return nullptr;
    if (auto presented = m_navigationController->presentedViewController())
        return presented;
    return m_navigationController;
}

std::shared_ptr<ui::ViewController> MGNAppDelegate::topFullscreenViewController() const
{
    if (!m_navigationController)
        return nullptr;
    auto presented = m_navigationController->presentedViewController();
    // A presented sheet or other partial style is passed over, and the navigation controller
    // beneath it is the answer.
    if (presented && presented->modalPresentationStyle() == ui::ModalPresentationStyle::FullScreen)
        return presented;
    return m_navigationController;
}

bool MGNAppDelegate::startViewIsReady() const
{
    std::shared_ptr<ui::ViewController> top = topViewController();
    // The first-run screen is presented inside a navigation controller, so it is unwrapped before
    // its type is tested.
    if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(top))
        top = nav->topViewController();
    if (auto host = std::dynamic_pointer_cast<MGNAppController>(top))
        return host->pageReady();
    if (auto splash = std::dynamic_pointer_cast<STWSplashScreenViewController>(top)) {
        const auto page = splash->signInPage();
        return page && page->didAnimateIn();
    }
    // Any other screen on top, or none, counts as not ready.
    return false;
}

std::shared_ptr<ui::ViewController> MGNAppDelegate::topViewController() const
{
    return topScreen();
}

std::shared_ptr<ui::ViewController> MGNAppDelegate::topScreen() const
{
    if (!m_navigationController)
        return nullptr;
    std::shared_ptr<ui::ViewController> top = m_navigationController->topViewController();
    // The stack can be empty, as dropScreens() leaves it; the walk then starts from the navigation
    // controller itself.
    if (!top)
        top = m_navigationController;
    // Follows the whole chain: if A presents B and B presents C, the answer is C.
    while (auto presented = top->presentedViewController())
        top = presented;
    return top;
}
