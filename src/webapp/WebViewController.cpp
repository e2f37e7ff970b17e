/*
 * Shows one request in a web view and decides for each navigation whether it stays in the page.
 * The request is loaded when the screen appears; the web view then asks
 * shouldStartLoadWithRequest, which sorts the address with linkActionForURL and either lets it
 * load, or refuses it and, where the address should go elsewhere, queues the mail composer, the
 * system opener or a question to the user on the main thread. Load callbacks drive the loading
 * overlay and the error view, whose Close button dismisses the presentation.
 */
#include "webapp/WebViewController.h"

#include "data/services/AppDelegateServices.h"
#include "data/services/RLY.h"
#include "data/extras/AppSettings.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/services/UrlOpener.h"
#include "platform/sheets/MailComposeViewController.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "screens/ErrorView.h"
#include "screens/LoadingOverlay.h"
#include "webapp/ClosePage.h"

namespace {

// The comparison is exact and case-sensitive, so callers pass the scheme in lower case.
bool isWebScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The former web site's pages for the installed app itself ("/app/", "/apps/", "/outside/") leave for the system.
bool isFormerSiteAppPage(const QUrl& url)
{
    const QUrl former(AppSettings::string(QStringLiteral("FormerWebBaseURL"), QStringLiteral("https://getstowly.com")));
    // The whole host must match, ignoring case, so a subdomain of the former site does not count.
    if (!isWebScheme(url.scheme().toLower()) || url.host().compare(former.host(), Qt::CaseInsensitive) != 0)
        return false;
    const QString path = url.path().toLower();
    // The closing slash is part of each prefix: "/app/x" matches, but "/app" and "/apple" do not.
    return path.startsWith(QLatin1String("/app/")) || path.startsWith(QLatin1String("/apps/"))
           || path.startsWith(QLatin1String("/outside/"));
}

} // namespace

WebViewController::LinkAction WebViewController::linkActionForURL(const QUrl& url, bool mainFrame)
{
    // QUrl gives the scheme in lower case; the scheme decides, never a substring of the address.
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("mailto"))
        return LinkAction::Mail;
    // Must come before the web scheme test, since these pages are http or https as well and would
    // otherwise load here.
    if (isFormerSiteAppPage(url))
        return LinkAction::OpenOutside;
    if (isWebScheme(scheme))
        return LinkAction::Load;
    // The engine's own empty documents stay inside (frames start with them).
    if (scheme == QLatin1String("about") && (url.path() == QLatin1String("blank") || url.path() == QLatin1String("srcdoc")))
        return LinkAction::Load;
    // Another scheme from a frame of the page never leaves unasked; only the page itself may ask the user.
    return mainFrame && !scheme.isEmpty() ? LinkAction::AskBeforeOpening : LinkAction::Refuse;
}

QString WebViewController::mailRecipient(const QUrl& url)
{
    // Percent escapes are decoded, so "%20" comes out as a space. Without a colon indexOf gives
    // -1, and mid(0) returns the whole text.
    const QString text = url.toString(QUrl::FullyDecoded);
    return text.mid(text.indexOf(QLatin1Char(':')) + 1);
}

void WebViewController::loadView()
{
    auto view = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 460));
    view->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // A web view given through setWebView, or left from an earlier load of the view, is reused;
    // its frame, mask and delegate are set again below.
    if (!m_webView)
        m_webView = std::make_shared<ui::WebView>(view->bounds());
    m_webView->setFrame(view->bounds());
    m_webView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_webView->setScalesPageToFit(true);
    m_webView->setDelegate(sharedAs<WebViewController>());
    view->addSubview(m_webView);
    setView(view);
}

void WebViewController::viewWillAppear(bool animated)
{
    MGNViewController::viewWillAppear(animated);
    // Called for its side effect: loadView creates m_webView, which the load below dereferences.
    view();
    // A POST carries the user's credentials: it is sent once, and the page it led to stays.
    const bool isPost = m_request.httpMethod().compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0;
    // On the first appearance of a POST the flag is false, so the request goes out and the flag is
    // set; the next appearance stops here. A GET leaves the flag alone and is loaded again at each
    // appearance.
    if (isPost && m_postSent)
        return;
    m_postSent = m_postSent || isPost;
    if (m_request.url().isValid())
        m_webView->loadRequest(m_request);
}

void WebViewController::viewDidDisappear(bool animated)
{
    MGNViewController::viewDidDisappear(animated);
    // The in-app browser is one of the sharing screens: the sharing helper hears that it left.
    RLY::viewWasDismissed(static_cast<const ui::ViewController*>(this));
}

bool WebViewController::shouldStartLoadWithRequest(ui::WebView* webView, const UrlRequest& request,
                                                   ui::WebViewNavigationType)
{
    const QUrl url = request.url();
    // Without a web view to ask, the request counts as the page's own.
    const bool mainFrame = !webView || webView->navigationIsInMainFrame();
    switch (linkActionForURL(url, mainFrame)) {
    case LinkAction::Load:
        return true;
    case LinkAction::Mail: {
        const QString recipient = mailRecipient(url);
        // Queued so that the web view gets its answer before the composer opens. The weak pointer
        // lets the screen go away in the meantime, in which case no mail is started.
        dispatchMain([weak = std::weak_ptr<WebViewController>(sharedAs<WebViewController>()), recipient] {
            if (auto self = weak.lock())
                self->sendMail(recipient);
        });
        return false;
    }
    case LinkAction::OpenOutside:
        // Needs nothing from the screen, so it runs even if the screen is gone by then.
        dispatchMain([url] { UrlOpener::openURL(url); });
        return false;
    case LinkAction::AskBeforeOpening:
        dispatchMain([weak = std::weak_ptr<WebViewController>(sharedAs<WebViewController>()), url] {
            if (auto self = weak.lock())
                self->askBeforeOpening(url);
        });
        return false;
    case LinkAction::Refuse:
        break;
    }
    // Only the scheme is logged, because the rest of the address may hold private data.
    qCInfo(lcWeb) << "the in-app browser refused an address of the scheme" << url.scheme();
    return false;
}

std::shared_ptr<ui::AlertView> WebViewController::askToOpenOutside(const QUrl& url, std::function<void()> answered)
{
    auto alert = std::make_shared<ui::AlertView>(
        localizedString(QStringLiteral("Open in Another App?")),
        localizedString(QStringLiteral("This link is not a web page. Open it with another application?")) + QStringLiteral("\n")
            + url.toDisplayString(),
        nullptr, localizedString(QStringLiteral("Cancel")), QStringList{localizedString(QStringLiteral("Open"))});
    // The handler captures the cancel index instead of the alert: an alert owning a handler that
    // owns the alert would never be freed. Any button but Cancel opens the address, and answered
    // runs after that in both cases.
    alert->handler = [url, answered, cancel = alert->cancelButtonIndex()](int index) {
        if (index != cancel)
            UrlOpener::openURL(url);
        if (answered)
            answered();
    };
    alert->show();
    return alert;
}

void WebViewController::askBeforeOpening(const QUrl& url)
{
    if (m_leaveAlert && m_leaveAlert->isVisible())
        return; // one question at a time; a page that keeps redirecting asks once
    std::weak_ptr<WebViewController> weak = sharedAs<WebViewController>();
    // The alert is still running its handler when this is called, so dropping the reference is
    // queued; releasing the last one here could destroy the alert and the executing handler. The
    // queued block holds the screen strongly until it has run.
    m_leaveAlert = askToOpenOutside(url, [weak] {
        if (auto self = weak.lock())
            dispatchMain([self] { self->m_leaveAlert.reset(); });
    });
}

void WebViewController::sendMail(const QString& recipient)
{
    appDelegate()->sendEmail(QString(), QString(), recipient);
}

void WebViewController::webViewDidStartLoad(ui::WebView* webView)
{
    if (webView)
        showLoadingOverlayInView(*webView);
}

void WebViewController::webViewDidFinishLoad(ui::WebView*)
{
    hideLoadingOverlay();
}

void WebViewController::didFailLoadWithError(ui::WebView* webView, const UrlError& error)
{
    // Hidden before the early return, so a cancelled load, which shows no error, still clears the
    // overlay.
    hideLoadingOverlay();
    if (error.code == UrlError::Cancelled || !webView)
        return;
    std::weak_ptr<WebViewController> weak = sharedAs<WebViewController>();
    // The error's own text is preferred, with the description of its code as the fallback. The
    // Close action holds the screen weakly, so the error view inside the screen's web view does
    // not keep the screen alive.
    mgn::showError(*webView, localizedString(QStringLiteral("Could Not Load")),
                   error.text.isEmpty() ? UrlError::descriptionForCode(error.code) : error.text,
                   localizedString(QStringLiteral("Close")), false, [weak] {
                       auto self = weak.lock();
                       if (!self)
                           return;
                       // Dismisses the modal presentation this screen is part of; nothing when not presented.
                       if (self->presentedViewController())
                           self->dismissViewControllerAnimated(true);
                       else if (auto* presenter = self->presentingViewController())
                           presenter->dismissViewControllerAnimated(true);
                       else if (auto* nav = self->navigationController(); nav && nav->presentingViewController())
                           nav->presentingViewController()->dismissViewControllerAnimated(true);
                   });
}
