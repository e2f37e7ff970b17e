/*
 * Asks the user to let another app into their account, then hands control back to that app. A page
 * is loaded off screen, presented once ready, and asks the server about the request token. The
 * user's choice goes to the server on a serial queue, and its answer leads through `endWith` and
 * the close action to `close`, which may open the redirect and then exits or closes the page. A
 * signed-out user, or a 401 answer, brings the sign-in page first, which afterwards gives its
 * place to an approval page. A process-wide gate holds the current page and whether a flow is
 * running.
 */
#include "app/STWAuthorizationController.h"

#include "app/STWAccountSignIn.h"

#include "data/extras/AppSettings.h"
#include "data/sync/APIRequestOperation.h"
#include "data/sync/STWAuthorizationGate.h"
#include "data/sync/STWTracker.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "data/services/AppDelegateServices.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/Values.h"
#include "platform/services/UrlOpener.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "screens/MGNDefaultView.h"
#include "screens/MGNNavigationController.h"
#include "webapp/ClosePage.h"

#include <mutex>

namespace {

// One handler for the whole process, empty until set. It is returned by reference so that the
// setter and `close` work on the same object.
std::function<void()>& exitHandler()
{
    static std::function<void()> handler;
    return handler;
}

// A missing key or a null value reads as an empty string, so callers need just one `isEmpty` test;
// a number is converted, 5 to "5".
QString textOf(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

} // namespace

void STWAuthorizationController::setExitHandler(std::function<void()> handler)
{
    exitHandler() = std::move(handler);
}

// Built on the first call and shared by all pages. With one operation at a time, an approval or
// denial waits for the request queued before it.
OperationQueue* STWAuthorizationController::requestQueue()
{
    static OperationQueue* queue = [] {
        auto* q = new OperationQueue(); // lives as long as the process: `exit` drains it
        q->setMaxConcurrentOperationCount(1);
        return q;
    }();
    return queue;
}

// Queues the request on the main thread. The block holds the request and not the page, so an
// answer is still sent to the server when the page closes first.
void STWAuthorizationController::performAPIRequest(const APIRequestPtr& request)
{
    request->setCallbackOnMain(true);
    dispatchMain([request] {
        auto op = std::make_shared<APIRequestOperation>(request);
        op->setThreadPriority(1.0);
        // A suspended queue accepts operations but starts none, so it is resumed before the
        // request is added.
        requestQueue()->setSuspended(false);
        requestQueue()->addOperation(op);
    });
}

void STWAuthorizationController::trackAction(int code, int value) const
{
    STWTracker::trackCampaign(34, statPage(), code, value);
}

// Entry point of the flow. The default view covers the screen while the page loads, and the work
// moves to a later turn of the main queue. The redirect travels as fully encoded text because
// `setPageOptions` parses it strictly: a space in its path must arrive as %20.
void STWAuthorizationController::showWithRequestToken(const QString& requestToken, const QUrl& redirectURL)
{
    // Called for its side effect: the queue exists before the page that will use it.
    requestQueue();
    showDefaultView();
    const QVariantMap options{{QStringLiteral("requestToken"), requestToken},
                              {QStringLiteral("redirectURL"), redirectURL.toString(QUrl::FullyEncoded)}};
    dispatchMain([options] { actuallyShowWithPageOptions(options); });
}

void STWAuthorizationController::actuallyShowWithPageOptions(const QVariantMap& options)
{
    auto* gate = STWAuthorizationGate::sharedGate();
    // Only one flow is kept: a page still registered with the gate is closed on a later turn of
    // the main queue. It goes through `closeImmediately` and not `close`, so it opens no redirect
    // and leaves the gate's flag, set to true just below, untouched for the new flow.
    if (auto* current = gate->currentAuthorizationController())
        dispatchMain([weak = std::weak_ptr<STWAuthorizationController>(current->sharedAs<STWAuthorizationController>())] {
            if (auto c = weak.lock())
                c->closeImmediately();
        });
    gate->setAuthorizing3rdPartyApp(true);
    // Read once, so that the kind of page made here and the tracking in the callback agree even if
    // the sign-in state changes while the page loads.
    const bool signedIn = STWUser::loggedInUser()->isLoggedIn();
    auto nav = std::make_shared<MGNNavigationController>();
    std::shared_ptr<STWAuthorizationController> host;
    if (signedIn)
        host = MGNViewController::make<STWAuthorizationController>();
    else
        host = MGNViewController::make<STWAuthorizationLoginController>();
    host->setPageOptions(options);
    // The new page is kept alive until it is on screen (then its navigation stack owns it).
    auto keep = std::make_shared<std::shared_ptr<STWAuthorizationController>>(host);
    // The page owns this callback and the callback owns the page through `keep`. Emptying `keep`
    // breaks that ring, and a second call finds it empty and returns.
    host->setPostReadyFunction(PageCallback([keep, nav, signedIn](const QVariantList&) {
        auto self = *keep;
        keep->reset();
        if (!self)
            return;
        nav->setNavigationBarHidden(true, false);
        nav->pushViewController(self, true);
        // Whatever the window's root presents goes; the flow is presented from the top navigation stack.
        std::shared_ptr<ui::ViewController> root;
        if (auto window = ui::Screen::main().keyWindow())
            root = window->rootViewController();
        if (root && root->presentedViewController())
            root->dismissViewControllerAnimated(false);
        // The neutral delegate answers null here, and then the window's root presents the flow.
        // With neither, nothing is presented, but the default view is still taken away.
        ui::ViewController* from = appDelegate()->navigationController();
        if (!from)
            from = root.get();
        if (from)
            from->presentViewController(nav, false);
        if (signedIn)
            self->trackAction(7);
        hideDefaultView();
    }));
    host->loadPage();
}

// Fills the same two fields as `setPageOptions` without storing page options. A later
// `setPageOptions` overwrites both, with empty values where its map lacks the keys.
void STWAuthorizationController::initWithRequestToken(const QString& token, const QUrl& redirectURL)
{
    m_requestToken = token;
    m_redirectURL = redirectURL;
}

// The redirect read here is only what the caller asked for. It is passed on to the sign-in page
// and the web site, while `close` opens nothing but `m_checkedRedirect`, which comes from the
// server.
void STWAuthorizationController::setPageOptions(const QVariantMap& options)
{
    MGNAppController::setPageOptions(options);
    m_requestToken = textOf(options.value(QStringLiteral("requestToken")));
    m_redirectURL = QUrl(textOf(options.value(QStringLiteral("redirectURL"))), QUrl::StrictMode);
}

void STWAuthorizationController::load()
{
    MGNAppController::load();
    // `endWith` ends the flow by performing this action, so it has no effect on the flow until
    // `load` has registered it.
    setAction(QStringLiteral("MGN_close"), [this](const QVariant&) { close(); });
    std::weak_ptr<STWAuthorizationController> weak = sharedAs<STWAuthorizationController>();
    // The hook is stored in the page itself; a strong pointer in it would keep the page alive
    // forever.
    isReadyHook = [weak] {
        if (auto self = weak.lock())
            self->isReady();
    };
}

void STWAuthorizationController::loadPage()
{
    setDarkStyleAllowed(false);
    loadFileNamed(QStringLiteral("authorize.html"));
}

void STWAuthorizationController::loadFileNamed(const QString& name)
{
    MGNAppController::loadFileNamed(name);
    // Loading another file into the same page must not register the observers again.
    if (!m_stateObservers.empty())
        return;
    std::weak_ptr<STWAuthorizationController> weak = sharedAs<STWAuthorizationController>();
    // Makes a handler that stores a fixed value in `m_didBackground`, which
    // `shouldCallRedirectURL` accepts in place of `m_didAuth`. Resigning active and entering the
    // background both set it; entering the foreground clears it.
    auto setBackground = [weak](bool on) {
        return [weak, on](const Notification&) {
            if (auto self = weak.lock())
                self->m_didBackground = on;
        };
    };
    auto& center = NotificationCenter::defaultCenter();
    m_stateObservers.push_back(center.addObserverForName(UIApplicationWillResignActiveNotification, nullptr, setBackground(true)));
    m_stateObservers.push_back(center.addObserverForName(UIApplicationDidEnterBackgroundNotification, nullptr, setBackground(true)));
    m_stateObservers.push_back(center.addObserverForName(UIApplicationWillEnterForegroundNotification, nullptr, setBackground(false)));
}

void STWAuthorizationController::registerWebFunctions()
{
    MGNAppController::registerWebFunctions();
    std::weak_ptr<STWAuthorizationController> weak = sharedAs<STWAuthorizationController>();
    registerWebFunction(QStringLiteral("authorize.allow"), [weak](const QVariantList&) {
        if (auto self = weak.lock())
            self->allowApp();
    });
    registerWebFunction(QStringLiteral("authorize.deny"), [weak](const QVariantList&) {
        if (auto self = weak.lock())
            self->denyApp();
    });
}

// Runs when the page is ready, and again from `continueToApproval` when the user returns from
// signing in. It refreshes the user name, fetches the metadata and passes both to the page. Each
// asynchronous step locks the weak pointer anew, so a page closed in between ends the chain.
void STWAuthorizationController::isReady()
{
    std::weak_ptr<STWAuthorizationController> weak = sharedAs<STWAuthorizationController>();
    STWUser::loggedInUser()->updateUsernameIfNeeded([weak](std::optional<STWError> error) {
        dispatchMain([weak, error] {
            auto self = weak.lock();
            if (!self)
                return;
            if (error) {
                self->endWith(true);
                return;
            }
            self->fetchRequestMetadata([weak](const QVariantMap& reply, const QString& message) {
                auto s = weak.lock();
                if (!s)
                    return;
                if (!message.isEmpty()) {
                    s->trackAction(8);
                    s->endWith(true);
                    return;
                }
                // Access was granted before, so the user isn't asked again. The redirect has
                // already been checked by `handleMetadataReply`, so closing now can return to the
                // asking app.
                if (intValue(reply.value(QStringLiteral("has_access_token"))) == 1) {
                    s->trackAction(8);
                    s->trackAction(9, 2);
                    s->endWith(true);
                    return;
                }
                // Kept for the approve or deny request, which sends the same permission back.
                s->m_permission = textOf(reply.value(QStringLiteral("permission")));
                // The names come from the signed-in user and replace any reply entries under the
                // same keys.
                QVariantMap data = reply;
                data.insert(QStringLiteral("username"), STWUser::loggedInUser()->username());
                data.insert(QStringLiteral("name"), STWUser::loggedInUser()->displayName());
                // JSON text is a valid script expression: the page gets data, never markup or code.
                s->evaluateJavaScriptCommand(QStringLiteral("authorize.loadAppData(%1)").arg(jsonString(data)));
            });
        });
    });
}

// `handler` runs only for a valid reply. The other outcomes are settled in `handleMetadataReply`,
// which ends the flow or brings up the sign-in page.
void STWAuthorizationController::fetchRequestMetadata(std::function<void(const QVariantMap&, const QString&)> handler)
{
    std::weak_ptr<STWAuthorizationController> weak = sharedAs<STWAuthorizationController>();
    const QString params = formEncode({{QStringLiteral("request_token"), m_requestToken}});
    APIRequestPtr request = APIRequest::initWithMethod(
        QStringLiteral("oauth/request_meta"), true, params, QStringLiteral("Approve Access"), 0,
        [weak, handler](const APIRequestPtr& r) {
            dispatchMain([weak, handler, r] {
                if (auto self = weak.lock())
                    self->handleMetadataReply(r, handler);
            });
        });
    // Limits this request alone; the page's own time limit is a separate timer, started when the
    // page appears.
    request->setTimeout(20);
    Sync::mainDelegate()->performAPIRequest(request);
}

// Sorts the reply by status. A 200 with a non-zero `is_valid` goes on to the handler; a 200 with
// `is_valid` 0 or absent is tracked and ends the flow; a 401 asks for a new sign-in; anything
// else, such as 500, ends the flow untracked.
void STWAuthorizationController::handleMetadataReply(const APIRequestPtr& r,
                                                     std::function<void(const QVariantMap&, const QString&)> handler)
{
    const int status = r->statusCode();
    const QVariantMap reply = r->JSONResponse();
    if (status == 200 && reply.contains(QStringLiteral("is_valid"))
        && intValue(reply.value(QStringLiteral("is_valid"))) != 0) {
        // Stopped first, or the timer could still send the user to the web site and deny a request
        // that is being shown.
        stopTimeout();
        const QVariantMap app = reply.value(QStringLiteral("app")).toMap();
        m_registeredScheme = textOf(app.value(QStringLiteral("scheme")));
        // Must come before the handler, which may end the flow at once and so reach `close`, where
        // the checked redirect is read. A refused redirect doesn't stop the flow; it only means
        // that none is opened at its end.
        acceptServerRedirect(textOf(app.value(QStringLiteral("redirect_uri"))), m_registeredScheme);
        handler(reply, r->errorMessage());
        return;
    }
    if (status == 200) {
        trackAction(8);
        endWith(true);
        return;
    }
    if (status == 401) {
        showSignInInstead();
        return;
    }
    endWith(true);
}

// Puts a sign-in page in place of this one with the same token and redirect. Known names go along,
// and empty ones are left out of the options.
void STWAuthorizationController::showSignInInstead()
{
    QVariantMap options{{QStringLiteral("requestToken"), m_requestToken},
                        {QStringLiteral("redirectURL"), m_redirectURL.toString(QUrl::FullyEncoded)}};
    const QString user = STWUser::loggedInUser()->username();
    const QString name = STWUser::loggedInUser()->displayName();
    if (!user.isEmpty())
        options.insert(QStringLiteral("username"), user);
    if (!name.isEmpty())
        options.insert(QStringLiteral("name"), name);
    auto login = MGNViewController::make<STWAuthorizationLoginController>();
    login->setPageOptions(options);
    // Signed in again, the user comes back to this page (its sign-in page holds it meanwhile).
    std::weak_ptr<STWAuthorizationLoginController> weakLogin = login;
    // The sign-in page stores this function, so it appears in it weakly. The approval page is held
    // strongly because it leaves the navigation stack below and would otherwise have no owner
    // there.
    login->setPostLoginFunction([weakLogin, approval = sharedAs<STWAuthorizationController>()](const QVariantList&) {
        if (auto page = weakLogin.lock())
            page->continueToApproval(approval);
    });
    std::weak_ptr<STWAuthorizationController> weak = sharedAs<STWAuthorizationController>();
    auto keep = std::make_shared<std::shared_ptr<STWAuthorizationLoginController>>(login);
    login->setPostReadyFunction(PageCallback([weak, keep](const QVariantList&) {
        auto self = weak.lock();
        auto page = *keep;
        keep->reset();
        if (!self || !page)
            return;
        if (auto* nav = self->navigationController()) {
            // The sign-in page is slipped in under this one without animation, then popped to,
            // which takes this page off the stack. The pop needs its target in the stack, so the
            // order matters.
            nav->setViewControllers({page, self}, false);
            nav->popToViewController(page.get(), true);
        }
    }));
    login->loadPage();
}

// Keeps a redirect only if it parses strictly and its scheme is the registered one, ignoring case:
// `MyApp` matches `myapp`, while an https address is refused for it. An empty registered scheme
// refuses everything. A refusal leaves `m_checkedRedirect` as it was, and an empty redirect is
// refused without a warning.
bool STWAuthorizationController::acceptServerRedirect(const QString& redirect, const QString& registeredScheme)
{
    const QUrl url(redirect, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || registeredScheme.isEmpty()
        || url.scheme().compare(registeredScheme, Qt::CaseInsensitive) != 0) {
        if (!redirect.isEmpty())
            qCWarning(lcApp) << "an authorization redirect outside the asking app's registered scheme was not kept";
        return false;
    }
    m_checkedRedirect = url;
    return true;
}

QString STWAuthorizationController::approveAccessParams(const QString& token, const QString& permission, bool approve)
{
    return formEncode({{QStringLiteral("request_token"), token},
                       {QStringLiteral("permission"), permission},
                       {QStringLiteral("approve_flag"), approve ? QStringLiteral("1") : QStringLiteral("0")}});
}

// Serves both answers; only `approve_flag` differs, "1" or "0". When the time limit denies before
// any metadata came, the permission sent is still empty.
APIRequestPtr STWAuthorizationController::apiRequestToApproveAccess(bool approve, APIRequestCallback handler)
{
    APIRequestPtr request = APIRequest::initWithMethod(QStringLiteral("oauth/approve_access"), true,
                                                       approveAccessParams(m_requestToken, m_permission, approve),
                                                       QStringLiteral("Approve Access"), 1, std::move(handler));
    request->setTimeout(20);
    return request;
}

void STWAuthorizationController::allowApp()
{
    std::weak_ptr<STWAuthorizationController> weak = sharedAs<STWAuthorizationController>();
    auto done = [weak](const APIRequestPtr& r) {
        dispatchMain([weak, r] {
            auto self = weak.lock();
            if (!self)
                return;
            // The answer's redirect must be the one the metadata gave; a different one is not opened.
            const QString answered = textOf(r->JSONResponse().value(QStringLiteral("redirect_uri")));
            // An answer without a redirect leaves the checked one in place. Clearing it makes
            // `shouldCallRedirectURL` false, so the page closes without opening anything.
            if (!answered.isEmpty() && QUrl(answered, QUrl::StrictMode) != self->m_checkedRedirect)
                self->m_checkedRedirect.clear();
            self->endWith(true);
        });
    };
    performAPIRequest(apiRequestToApproveAccess(true, done));
}

// Also the last step of the time limit. The answer's content isn't looked at: whatever it is, the
// flow ends, and a checked redirect is still opened so that the asking app regains control.
void STWAuthorizationController::denyApp()
{
    std::weak_ptr<STWAuthorizationController> weak = sharedAs<STWAuthorizationController>();
    performAPIRequest(apiRequestToApproveAccess(false, [weak](const APIRequestPtr&) {
        dispatchMain([weak] {
            if (auto self = weak.lock())
                self->endWith(true);
        });
    }));
}

// Ends the flow without telling the server; used when the user cancels the sign-in.
void STWAuthorizationController::cancelAuth()
{
    endWith(true);
}

// The flag is sticky: once true, a later call with false doesn't clear it. It records that the
// flow reached an end, be it approval, denial or error, and is not proof that access was granted.
void STWAuthorizationController::endWith(bool didAuth)
{
    m_didAuth = m_didAuth || didAuth;
    performAction(QStringLiteral("MGN_close"));
}

// The flow must have ended or the app gone to the background, the redirect must not have been
// opened yet, and the system must be able to open it.
bool STWAuthorizationController::shouldCallRedirectURL() const
{
    return (m_didAuth || m_didBackground) && !m_didRedirect && m_checkedRedirect.isValid()
           && !m_checkedRedirect.isEmpty() && UrlOpener::canOpenURL(m_checkedRedirect);
}

void STWAuthorizationController::close()
{
    // Cleared before the page leaves the screen, because `viewDidDisappear` reads the flag to
    // decide whether to post the login notification.
    STWAuthorizationGate::sharedGate()->setAuthorizing3rdPartyApp(false);
    stopTimeout();
    if (shouldCallRedirectURL()) {
        // Set before the call, so that closing again can't open the redirect a second time.
        m_didRedirect = true;
        UrlOpener::openURL(m_checkedRedirect);
    }
    if (shouldExit()) {
        // The exit comes a tenth of a second after the redirect was handed over. The handler is
        // looked up when the delay ends, so one installed meanwhile counts. On this path the page
        // itself isn't closed.
        performAfter(0.1, [] {
            if (exitHandler())
                exitHandler()();
            else
                qCWarning(lcApp) << "no exit handler is installed; the authorization flow ended without exiting";
        });
        return;
    }
    closeAnimated(true);
}

// Takes the page away and nothing more; the gate's flag and the redirect belong to `close`. The
// timer stops here too, since this can be reached without `close`.
void STWAuthorizationController::closeAnimated(bool animated)
{
    stopTimeout();
    mgn::closeAnimated(*this, animated);
}

void STWAuthorizationController::closeImmediately()
{
    closeAnimated(false);
}

// Starts or resumes the time limit. With a limit of 10 s, leaving after 4 s stores about 6000 ms,
// and the next appearance runs for those 6000. Once the timer exists, 0 ms left means finished,
// and reappearing doesn't start it again.
void STWAuthorizationController::scheduleTimeout()
{
    if (!shouldUseMetadataTimeout())
        return;
    if (!m_timeout) {
        m_timeout = std::make_unique<QTimer>();
        m_timeout->setSingleShot(true);
        // Capturing the bare pointer works because the page owns the timer, which is destroyed
        // with it.
        QObject::connect(m_timeout.get(), &QTimer::timeout, [this] { metadataTimedOut(); });
        m_timeoutLeftMs = qint64(kMetadataTimeout * 1000);
    }
    // One timer per page: an appearance after a pause resumes it with the time it had left.
    if (!m_timeout->isActive() && m_timeoutLeftMs > 0) {
        m_timeout->start(int(m_timeoutLeftMs));
        m_timeoutPaused = false;
    }
}

void STWAuthorizationController::pauseTimeout()
{
    if (!m_timeout || !m_timeout->isActive())
        return;
    // Read before stopping, since a stopped timer reports -1. An overdue timer reports 0, which
    // would count as finished, so at least 1 ms is kept and it fires after resuming.
    m_timeoutLeftMs = qMax(1, m_timeout->remainingTime());
    m_timeout->stop();
    m_timeoutPaused = true;
}

void STWAuthorizationController::stopTimeout()
{
    if (m_timeout)
        m_timeout->stop();
    // Zero is what tells a finished limit from a paused one.
    m_timeoutLeftMs = 0;
    m_timeoutPaused = false;
}

// No usable metadata came in time: the request is opened on the web site, then denied here, and
// the denial's answer closes this page. The redirect is set only after the timer has been stopped,
// so none has been checked when this runs.
void STWAuthorizationController::metadataTimedOut()
{
    m_timeoutLeftMs = 0;
    QUrl site(AppSettings::string(QStringLiteral("WebBaseURL"), QStringLiteral("https://stowly.com"))
              + QStringLiteral("/auth/authorize"));
    site.setQuery(formEncode({{QStringLiteral("request_token"), m_requestToken},
                              {QStringLiteral("redirect_uri"), m_redirectURL.toString(QUrl::FullyDecoded)}}),
                  QUrl::StrictMode);
    UrlOpener::openURL(site);
    denyApp();
}

void STWAuthorizationController::viewWillAppear(bool animated)
{
    MGNAppController::viewWillAppear(animated);
    // Lets the next flow find this page and close it.
    STWAuthorizationGate::sharedGate()->setCurrentAuthorizationController(this);
    trackAction(1);
    scheduleTimeout();
}

void STWAuthorizationController::viewDidDisappear(bool animated)
{
    MGNAppController::viewDidDisappear(animated);
    // Off screen (the sign-in page stands in for it): the time limit waits until this page is back.
    pauseTimeout();
    auto* gate = STWAuthorizationGate::sharedGate();
    // A page that replaces this one may have registered itself before this one is gone; clearing
    // without the test would wipe out its entry.
    if (gate->currentAuthorizationController() == this)
        gate->setCurrentAuthorizationController(nullptr);
    // Posted only once `close` has ended the flow. A page that merely gives way to the sign-in
    // page, or to a newer flow, finds the gate's flag still true and posts nothing.
    if (STWUser::loggedInUser()->isLoggedIn() && !gate->isAuthorizing3rdPartyApp())
        postWebNotification(QStringLiteral("performedOAuthLogin"), QVariantMap(), QStringLiteral("login"));
}

// The sign-in page.

void STWAuthorizationLoginController::load()
{
    STWAuthorizationController::load();
    // Signed in, a new approval page takes this one's place (a page that stands in for one sets its own step).
    std::weak_ptr<STWAuthorizationLoginController> weak = sharedAs<STWAuthorizationLoginController>();
    // Stored in the page itself, hence the weak pointer. Passing null asks for a newly made
    // approval page.
    m_postLogin = [weak](const QVariantList&) {
        if (auto self = weak.lock())
            self->continueToApproval(nullptr);
    };
}

void STWAuthorizationLoginController::loadPage()
{
    loadFileNamed(QStringLiteral("login-authorize-mobile.html"));
}

void STWAuthorizationLoginController::loadFileNamed(const QString& name)
{
    STWAuthorizationController::loadFileNamed(name);
    setDarkStyleAllowed(false);
}

QUrl STWAuthorizationLoginController::redirectURL() const
{
    const QString text = textOf(pageOptions().value(QStringLiteral("redirectURL")));
    return text.isEmpty() ? QUrl() : QUrl(text, QUrl::StrictMode);
}

// Moves from signing in to approving, and does nothing unless the user really is signed in. A
// waiting approval page is put back; otherwise a new one is loaded from this page's options and
// shown when ready.
void STWAuthorizationLoginController::continueToApproval(std::shared_ptr<STWAuthorizationController> approval)
{
    if (!STWUser::loggedInUser()->isLoggedIn())
        return;
    std::weak_ptr<STWAuthorizationLoginController> weak = sharedAs<STWAuthorizationLoginController>();
    // Replaces the whole stack with the one page, so going back can't lead to the sign-in page. If
    // the sign-in page has gone or has no stack, nothing happens.
    auto takePlace = [weak](const std::shared_ptr<STWAuthorizationController>& page) {
        auto self = weak.lock();
        ui::NavigationController* nav = self ? self->navigationController() : nullptr;
        if (nav)
            nav->setViewControllers({page}, true);
    };
    if (approval) {
        takePlace(approval);
        // The waiting page is already loaded, so its start is repeated by hand to fetch the
        // metadata that was refused with 401.
        approval->isReady();
        return;
    }
    QVariantMap options = pageOptions();
    // These names describe the earlier user, who may not be the one who signed in; the new page
    // adds the current names itself.
    options.remove(QStringLiteral("username"));
    options.remove(QStringLiteral("name"));
    auto page = MGNViewController::make<STWAuthorizationController>();
    page->setPageOptions(options);
    // The new page is kept alive until it is on screen (then the navigation stack owns it).
    auto keep = std::make_shared<std::shared_ptr<STWAuthorizationController>>(page);
    page->setPostReadyFunction(PageCallback([keep, takePlace](const QVariantList&) {
        auto ready = *keep;
        keep->reset();
        if (ready)
            takePlace(ready);
    }));
    page->loadPage();
}

// Keeps the approval functions and adds the sign-in ones. `authorize.logIn` takes a user name, a
// password and a function that receives the result and a message.
void STWAuthorizationLoginController::registerWebFunctions()
{
    STWAuthorizationController::registerWebFunctions();
    std::weak_ptr<STWAuthorizationLoginController> weak = sharedAs<STWAuthorizationLoginController>();
    // The user name and password go to the server from here: the page never sees the account's token.
    registerWebFunction(QStringLiteral("authorize.logIn"), [weak](const QVariantList& args) {
        const WebFunction answer = webFunctionValue(args.value(2));
        // `value` gives an invalid variant for a missing argument, so a call with too few
        // arguments fails the type test like one with a number. Only after this test is indexing
        // `args` below in range. Empty strings pass and go on to the sign-in.
        if (!weak.lock() || args.value(0).typeId() != QMetaType::QString || args.value(1).typeId() != QMetaType::QString) {
            answer({false, QStringLiteral("Enter your username and password.")});
            return;
        }
        STWAccountSignIn::signIn(args[0].toString(), args[1].toString(), [weak, answer](bool signedIn, const QString& message) {
            if (!weak.lock())
                return;
            // The app's own sign-in step is started before the page hears the result and its
            // script goes on.
            if (signedIn)
                appDelegate()->loggedIn(false);
            answer({signedIn, message});
        });
    });
    // The page's word alone doesn't open the approval: the step run here leads to
    // `continueToApproval`, which checks the sign-in state itself.
    registerWebFunction(QStringLiteral("loginComplete"), [weak](const QVariantList&) {
        auto self = weak.lock();
        if (!self)
            return;
        self->postWebNotification(QStringLiteral("performedOAuthLogin"), QVariantMap(), QStringLiteral("login"));
        if (self->postLoginFunction())
            self->postLoginFunction()({true});
    });
    registerWebFunction(QStringLiteral("loginCancelled"), [weak](const QVariantList&) {
        if (auto self = weak.lock())
            self->cancelAuth();
    });
}
