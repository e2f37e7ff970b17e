/*
 * The source gets its picture either at once with the stored token or after a sign-on that ends in
 * `fbDidLogin` or `fbDidNotLogin`. While a sign-on waits, one static reference keeps the source
 * alive and lets the static `handleSignOnURL` find it. Both endings drop that reference and the
 * foreground observer through `stopWaiting` before they go on, so a late notification finds
 * nothing to cancel. The token then goes to `fetchWithToken`, and the base class downloads and
 * finishes the picture.
 */
#include "account/STWFacebookAvatarService.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "sharing/core/RLYClock.h"
#include "sharing/core/RLYOAuthSharer.h"
#include "sharing/sharers/RLYFacebook.h"


namespace {

// Seconds allowed after the return to the foreground. The sign-on address may be delivered after
// that notification, and this gives `handleSignOnURL` time to end the wait first.
constexpr double kFacebookForegroundGrace = 0.1;

// Returned by reference so that callers can assign or reset it. It is a strong reference: it may
// be the only thing keeping a waiting source alive.
std::shared_ptr<STWFacebookAvatarService>& activeFacebookSource()
{
    static std::shared_ptr<STWFacebookAvatarService> active;
    return active;
}

// Empty until `setSignInOpener` is called, so `signOn` tests it before passing it on.
std::function<void(const QUrl&)>& facebookSignInOpener()
{
    static std::function<void(const QUrl&)> opener;
    return opener;
}

} // namespace

// The observer is registered under this pointer and the session may have other holders, so both
// must forget the object before it goes.
STWFacebookAvatarService::~STWFacebookAvatarService()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    if (m_session)
        m_session->setDelegate({});
}

// Each call reads the store into a fresh session, so the answer follows the current credentials
// and leaves a waiting `m_session` alone.
bool STWFacebookAvatarService::isAuthorizedToAccessService() const
{
    auto session = RLYFacebook::makeSession();
    RLYFacebook::loadStoredCredentials(*session);
    return session->isSessionValid();
}

std::shared_ptr<STWFacebookAvatarService> STWFacebookAvatarService::activeFacebookAvatarService()
{
    return activeFacebookSource();
}

void STWFacebookAvatarService::setSignInOpener(std::function<void(const QUrl&)> opener)
{
    facebookSignInOpener() = std::move(opener);
}

// The configured base may carry a path of its own. Its trailing slash is cut before the join, so
// "/v1/" becomes "/v1/me/picture" and not "/v1//me/picture".
QUrl STWFacebookAvatarService::pictureURL()
{
    QUrl url = RLYOAuthSharer::settingURL(QStringLiteral("FacebookGraphBaseURL"), QStringLiteral("https://graph.facebook.com"));
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/me/picture"));
    url.setQuery(QStringLiteral("width=400&height=400"));
    return url;
}

bool STWFacebookAvatarService::handleSignOnURL(const QUrl& url)
{
    // A copy, not a reference to the static: the delegate calls made by `handleOpenURL` reset the
    // static, and the source must outlive them.
    auto waiting = activeFacebookSource();
    if (!waiting || !waiting->m_session || !waiting->m_session->isAuthorizeReturnURL(url))
        return false;
    // The session tells the source how the sign-on went (fbDidLogin or fbDidNotLogin).
    waiting->m_session->handleOpenURL(url);
    return true;
}

void STWFacebookAvatarService::fetchImage()
{
    auto session = RLYFacebook::makeSession();
    RLYFacebook::loadStoredCredentials(*session);
    if (session->isSessionValid()) {
        fetchWithToken(session->accessToken());
        return;
    }
    // Only a fetch the user asked for may open a sign-in page.
    if (isAuthorizingAutomatically()) {
        loadingCancelled();
        return;
    }
    signOn();
}

void STWFacebookAvatarService::signOn()
{
    // One source waits at a time: an earlier one's sign-on is abandoned.
    if (auto earlier = activeFacebookSource(); earlier && earlier.get() != this)
        earlier->fbDidNotLogin(true);
    // `shared_from_this` needs the source to be owned by a shared pointer already, so a source on
    // the stack could not sign on.
    auto self = std::static_pointer_cast<STWFacebookAvatarService>(shared_from_this());
    m_session = RLYFacebook::makeSession(std::static_pointer_cast<FBSessionDelegate>(self));
    if (facebookSignInOpener())
        m_session->setAuthorizeOpener(facebookSignInOpener());
    activeFacebookSource() = self;
    std::weak_ptr<STWFacebookAvatarService> weak = self;
    NotificationCenter::defaultCenter().addObserver(this, UIApplicationWillEnterForegroundNotification, nullptr,
                                                    [weak](const Notification&) {
                                                        RLYClock::shared()->after(kFacebookForegroundGrace, [weak] {
                                                            auto source = weak.lock();
                                                            // A return handled within the grace has already
                                                            // cleared the static, and another source may have
                                                            // taken it since. In both cases this timer must do
                                                            // nothing.
                                                            if (source && activeFacebookSource() == source) {
                                                                qCInfo(lcAccount) << "avatar: back without a Facebook sign-on";
                                                                source->fbDidNotLogin(true);
                                                            }
                                                        });
                                                    });
    // Comes last, once the delegate, opener, waiting source and observer are all in place to
    // receive the outcome.
    m_session->authorize(signOnPermissions());
}

// Resets the static only when it holds this source, so a later source's wait is left alone. The
// reset may release the last reference, which is why the callers hold `keep`.
void STWFacebookAvatarService::stopWaiting()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    if (activeFacebookSource().get() == this)
        activeFacebookSource().reset();
}

void STWFacebookAvatarService::fbDidLogin()
{
    auto keep = shared_from_this(); // the static reference may be the last
    stopWaiting();
    // A login without a valid session ends like a refusal. `stopWaiting` then runs a second time
    // and finds nothing left to undo.
    if (!m_session || !m_session->isSessionValid()) {
        fbDidNotLogin(false);
        return;
    }
    // Stored for the sharer as well; the fetch uses the session's own token, not a re-read of the store.
    RLYFacebook::storeCredentials(*m_session);
    const QString token = m_session->accessToken();
    m_session->setDelegate({});
    m_session.reset();
    fetchWithToken(token);
}

// The flag is not used: a refusal and a cancellation end the same way.
void STWFacebookAvatarService::fbDidNotLogin(bool)
{
    auto keep = shared_from_this();
    stopWaiting();
    if (m_session) {
        m_session->setDelegate({});
        m_session.reset();
    }
    // A load that has already ended keeps its result.
    if (isLoading())
        loadingCancelled();
}

void STWFacebookAvatarService::fetchWithToken(const QString& token)
{
    UrlRequest request(pictureURL(), 30.0);
    // The token travels in a header, never in an address that could reach a log.
    request.setValue(QStringLiteral("OAuth ") + token, QStringLiteral("Authorization"));
    // Held weakly so that a running download does not keep a dropped source alive; its completion
    // then does nothing.
    std::weak_ptr<STWAvatarService> weak = weakSelf();
    download(request, [weak](const QByteArray& body, const UrlResponse& response, const UrlError& error) {
        if (auto self = weak.lock())
            self->finishPictureDownload(body, response, error);
    });
}
