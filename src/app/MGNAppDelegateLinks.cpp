// The phone and tablet delegate's links: URLs of its schemes from other apps, sign-on returns of the sharing
// services, other apps' authorization requests, pushes, the clipboard prompt and mail.
#include "app/MGNAppDelegate.h"

#include "account/STWFacebookAvatarService.h"
#include "app/STW3rdPartyApp.h"
#include "app/STWAuthorizationController.h"
#include "data/list/Item.h"
#include "platform/foundation/Log.h"
#include "reader/Reader.h"
#include "screens/MGNDefaultView.h"
#include "sharing/sharers/RLYEvernote.h"
#include "sharing/sharers/RLYFacebook.h"
#include "webapp/MGNAppController.h"
#include "webapp/SupportMail.h"

std::function<bool(const QUrl&)>& MGNAppDelegate::facebookAvatarSignOn()
{
    static std::function<bool(const QUrl&)> handler;
    return handler;
}

void MGNAppDelegate::setFacebookAvatarSignOn(std::function<bool(const QUrl&)> handler)
{
    facebookAvatarSignOn() = std::move(handler);
}

void MGNAppDelegate::installLinks()
{
    // Another app's authorization request replaces any under way; the flow ends the program through `exit`.
    urls.setListHostProvider([this] { return webApp(); });
    urls.setAuthorizationRequestHandler([](const QString& requestToken, const QUrl& redirectURL) {
        STWAuthorizationController::showWithRequestToken(requestToken, redirectURL);
    });
    // The callback's state is checked against the exchange this application started.
    urls.setReverseAuthorizationHandler([](const QUrl& url) {
        if (!STW3rdPartyApp::handleReverseCallback(url))
            qCWarning(lcApp) << "A reverse authorization answer for no exchange of ours was ignored";
    });
    // Facebook's sign-on return: to the avatar source waiting for it, else to the Facebook sharer, which stores
    // the token and goes on with the share that waited for the sign-on.
    urls.setFacebookAppId(RLYFacebook::appId());
    setFacebookAvatarSignOn(&STWFacebookAvatarService::handleSignOnURL);
    // Evernote's return ends the page of the share waiting for it.
    urls.setEvernoteConsumerKey(RLYEvernote::consumerKey());
    urls.setSignOnHandler([](const STWIncomingURL& incoming) {
        if (incoming.kind == STWIncomingURL::Kind::EvernoteSignOn) {
            if (!RLYEvernote::handleSignOnURL(incoming.url))
                qCInfo(lcApp) << "an Evernote return for no sign-in under way was ignored";
            return;
        }
        if (incoming.kind != STWIncomingURL::Kind::FacebookSignOn) {
            qCInfo(lcApp) << "a sign-on return arrived but no sign-on is waiting for it";
            return;
        }
        if (const auto& avatar = facebookAvatarSignOn(); avatar && avatar(incoming.url))
            return;
        if (!RLYFacebook::handleSignOnURL(incoming.url))
            qCInfo(lcApp) << "a Facebook return that is no sign-on was ignored";
    });
    std::weak_ptr<bool> alive = m_alive;
    STWAuthorizationController::setExitHandler([this, alive] {
        if (alive.lock())
            exit();
    });

    // Pushes: a tapped push's item opens in the shared reader, the launch overlay covering the look-up, once the
    // list has booted. The clipboard prompt comes up over the top screen.
    push.setItemOpener([](const std::shared_ptr<Item>& item, const QVariantMap& context) {
        Reader::mainReader()->showWithItem(item, false, context);
    });
    push.setOverlayHandler([this](bool shown) {
        if (shown)
            showDefaultView();
        else
            hideDefaultView();
    });
    push.setListBootedQuery([this] { return m_webApp && m_webApp->bootstrapFinished(); });
    clipboard.setTopViewControllerProvider([this] { return topScreen(); });
}

bool MGNAppDelegate::openURL(const QUrl& url, const QString& sourceApplication, const QVariant& annotation)
{
    return urls.openURL(url, sourceApplication, annotation);
}

OperationQueue* MGNAppDelegate::authorizationRequestQueue()
{
    return STWAuthorizationController::requestQueue();
}

bool MGNAppDelegate::sendEmail(const QString& htmlBody, const QString& subject, const QString& to)
{
    return webapp::presentMail(to, subject, htmlBody) != nullptr;
}
