// The phone and tablet delegate's sign-in and sign-out.
#include "app/MGNAppDelegate.h"

#include "data/services/RLY.h"
#include "data/sync/STWAuthorizationGate.h"
#include "data/sync/STWTracker.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/web/EngineWebPage.h"
#include "reader/Reader.h"
#include "screens/MGNDefaultView.h"
#include "screens/MGNNavigationController.h"
#include "screens/STWAppDetector.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYOfflineQueue.h"
#include "webapp/MGNAppController.h"

#include <algorithm>

namespace {

// Addresses whose schemes tell that another reading app, or a browser of the "ihttp" scheme, is installed.
QList<QUrl> readingAppAddresses()
{
    return {QUrl(QStringLiteral("instapaper://?")), QUrl(QStringLiteral("ihttp://"))};
}

} // namespace

void MGNAppDelegate::logout()
{
    showDefaultViewWithSpinner();
    STWAppDelegate::logout();
    dropScreens();
}

void MGNAppDelegate::dropScreens()
{
    if (m_webApp)
        m_webApp->removeNotifications();
    if (m_navigationController) {
        if (m_navigationController->presentedViewController())
            m_navigationController->dismissViewControllerAnimated(false);
        m_navigationController->setViewControllers({}, false);
    }
    m_webApp.reset();
}

void MGNAppDelegate::forgetWebSessions()
{
    STWAppDelegate::forgetWebSessions();
    // The pages' own stores (the engine's cookies, cache, local storage, IndexedDB, HTTP credentials) go with
    // the web engine's profile; the shared reader's page goes first, so nothing keeps the old one open.
    Reader::releaseIfNotInUse();
    ui::discardWebViewData();
}

void MGNAppDelegate::didLogOut()
{
    // The next user starts signed out of every sharing service, with no share of this one's left to send.
    RLYHelper::logoutOfAll();
    RLYOfflineQueue::removeQueue();
    MGNAppController::resetAllPageStates();
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("dev_rev_auth_schemes"));
    RLY::setFavorites({}, 1);
}

void MGNAppDelegate::loggedIn(bool hasFetched)
{
    clipboard.setBlocked(true);
    // The first-run screen goes with the sign-in it served. Another app's authorization request stays: its own
    // sign-in page signed the user in, and the approval comes next.
    if (m_navigationController && m_navigationController->presentedViewController()
        && !STWAuthorizationGate::sharedGate()->isAuthorizing3rdPartyApp())
        m_navigationController->dismissViewControllerAnimated(false);
    STWAppDelegate::loggedIn(hasFetched);
}

void MGNAppDelegate::loggedInAction()
{
    STWAppDelegate::loggedInAction();
    checkIPU();
}

bool MGNAppDelegate::isIPU()
{
    STWAppDetector& detector = STWAppDetector::sharedDetector();
    const QList<QUrl> addresses = readingAppAddresses();
    return std::any_of(addresses.cbegin(), addresses.cend(), [&](const QUrl& url) { return detector.canOpenURL(url); });
}

void MGNAppDelegate::checkIPU()
{
    // The desktop's answer for a scheme takes a helper program a second or more: asked off the main thread, and
    // the check made once the answers are in.
    std::weak_ptr<bool> alive = m_alive;
    STWAppDetector::sharedDetector().whenKnown(readingAppAddresses(), [this, alive] {
        if (alive.lock() && isIPU())
            STWTracker::trackMeta(1, QStringLiteral("1"));
    });
}
