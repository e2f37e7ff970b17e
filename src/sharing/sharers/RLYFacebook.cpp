/*
 * Signs a share on to Facebook and posts its link or text through the feed dialog.
 * promptAuthorization keeps the item in the user defaults, marks the share as the waiting one and
 * starts the session's sign-on; the return comes in through the in-application page or
 * handleSignOnURL. fbDidLogin stores the token before it calls share(), because session() reloads
 * the stored values on every call. send() opens the dialog, whose delegate methods then end the
 * share. The static weak pointer, the waiting_ flag and the kept item describe one wait, and
 * stopWaiting clears them together.
 */
#include "sharing/sharers/RLYFacebook.h"

#include "data/extras/AppSettings.h"
#include "data/services/RLY.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "sharing/core/RLYClock.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYOAuthSharer.h"
#include "sharing/core/RLYOAuthView.h"
#include "sharing/sharers/RLYSocialSharer.h"

#include <QTimeZone>

namespace {

const QString kSharerId = QStringLiteral("RLYFacebook");
// How long after the return to the foreground a sign-on return may still arrive.
constexpr double kForegroundGrace = 0.1;

// The one share that waits for a sign-on, reachable from the static entry points. The pointer is
// weak, so waiting does not keep a share alive; callers must lock it and still check waiting_.
std::weak_ptr<RLYFacebook>& waitingShare()
{
    static std::weak_ptr<RLYFacebook> share;
    return share;
}

// A value as JSON can hold it: maps and lists keep the members JSON can hold; anything else JSON cannot write
// (dates, bytes, objects) is left out (an invalid result).
QVariant jsonWritablePart(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap kept;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            const QVariant part = jsonWritablePart(it.value());
            if (part.isValid())
                kept.insert(it.key(), part);
            else
                qCInfo(lcSharing) << "sharing: Facebook's waiting item leaves out" << it.key();
        }
        return kept;
    }
    // A dropped element leaves no gap: a list of 1, a date and 3 comes back as 1 and 3, so
    // positions in the kept list can differ from the original's.
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList kept;
        for (const QVariant& element : value.toList())
            if (const QVariant part = jsonWritablePart(element); part.isValid())
                kept << part;
        return kept;
    }
    // The writer itself is the test: the value is wrapped in a one-element list and a null result
    // means it cannot be written. Types other than the two handled above, a QStringList for
    // example, are therefore kept or dropped whole.
    return writeJson(QVariantList{value}).isNull() ? QVariant() : value;
}

// A page of Facebook's in the application: the sign-in page or a dialog. The address that ends it is decided
// from the address alone (`isEnd`); its end goes to `ended` (the callback's address, or a load failure).
class RLYFacebookPage : public RLYOAuthViewDelegate {
public:
    RLYFacebookPage(QUrl returnURL, std::function<bool(const QUrl&)> isEnd,
                    std::function<void(const QUrl&, bool failed, const STWError&)> ended, std::function<void()> cancelled)
        : returnURL_(std::move(returnURL)), isEnd_(std::move(isEnd)), ended_(std::move(ended)),
          cancelled_(std::move(cancelled))
    {
    }

    QUrl authorizeCallbackURL() const override { return returnURL_; }
    // Asked about an address the page goes to; no value means the address does not end the page.
    // Query and fragment are split while still percent-encoded, so an escaped "&" or "=" inside a
    // value cannot be taken for a separator.
    std::optional<RLYAuthorizeCallback> authorizeCallbackFor(const QUrl& url) const override
    {
        if (!isEnd_(url))
            return std::nullopt;
        RLYAuthorizeCallback callback;
        callback.url = url;
        callback.query = RLYAuthorizeCallback::fields(url.query(QUrl::FullyEncoded));
        callback.fragment = RLYAuthorizeCallback::fields(url.fragment(QUrl::FullyEncoded));
        return callback;
    }
    void tokenAuthorizeView(RLYOAuthView&, bool success, const RLYAuthorizeCallback& callback,
                            const STWError& error) override
    {
        // A return without values is still the page's return (a dialog closed without a post); only a load
        // failure has no address.
        const bool failed = !success && callback.url.isEmpty();
        ended_(callback.url, failed, error);
    }
    void tokenAuthorizeCancelledView(RLYOAuthView&) override { cancelled_(); }

private:
    QUrl returnURL_;
    std::function<bool(const QUrl&)> isEnd_;
    std::function<void(const QUrl&, bool, const STWError&)> ended_;
    std::function<void()> cancelled_;
};

STWError facebookError(const QString& message)
{
    // The message goes in as an argument, not as the format, so a percent sign in a text from
    // Facebook is not read as a placeholder.
    STWError error = RLY::error(QStringLiteral("%@"), {message});
    error.domain = QStringLiteral("Facebook");
    return error;
}

} // namespace

RLYFacebook::RLYFacebook() = default;

RLYFacebook::~RLYFacebook()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // The session is held by shared pointer and may outlive this share, so it is cut loose from
    // the delegate and both openers.
    if (session_) {
        session_->setDelegate({});
        session_->setAuthorizeOpener(nullptr);
        session_->setDialogOpener(nullptr);
    }
    // A share that ends while it waits for its sign-on takes its item along (unless a later share waits now).
    if (waiting_ && waitingShare().expired())
        UserDefaults::standardUserDefaults().removeObjectForKey(kShareItemDefault);
}

// ---- class-level ----

bool RLYFacebook::canShare() const
{
    return !RLYSocialSharer::twinHides(kSharerId) && RLYSharer::canShare();
}

QString RLYFacebook::appId()
{
    return AppSettings::string(QStringLiteral("FacebookAppID"));
}

QStringList RLYFacebook::returnSchemes()
{
    return FBSession::returnSchemes(appId());
}

std::shared_ptr<FBSession> RLYFacebook::makeSession(std::weak_ptr<FBSessionDelegate> delegate)
{
    const QUrl pages = RLYOAuthSharer::settingURL(QStringLiteral("FacebookDialogBaseURL"), QStringLiteral("https://m.facebook.com"));
    return std::make_shared<FBSession>(appId(), pages, std::move(delegate));
}

void RLYFacebook::loadStoredCredentials(FBSession& session)
{
    session.setAccessToken(RLY::getAuthValueForKey(kAccessToken, kSharerId));
    // Stored as seconds, set as milliseconds: "1700000000.500000" becomes 1700000000500. The
    // conversion to double does not fail loudly; text that is no number reads as 0, which is an
    // expiry in 1970.
    const double seconds = RLY::getAuthValueForKey(kExpirationDate, kSharerId).toDouble();
    session.setExpirationDate(QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::UTC));
}

void RLYFacebook::storeCredentials(const FBSession& session)
{
    const double seconds = double(session.expirationDate().toMSecsSinceEpoch()) / 1000.0;
    RLY::setAuthValue(session.accessToken(), kAccessToken, kSharerId);
    RLY::setAuthValue(QString::asprintf("%f", seconds), kExpirationDate, kSharerId);
}

QByteArray RLYFacebook::waitingItemJson(const RLYItem& item)
{
    return writeJson(jsonWritablePart(item.dictionaryRepresentation()));
}

std::shared_ptr<RLYItem> RLYFacebook::waitingItem()
{
    // Only reads: the user default stays where it is, and removing it is left to the caller.
    const QString text = UserDefaults::standardUserDefaults().stringForKey(kShareItemDefault);
    if (text.isEmpty())
        return nullptr;
    const JsonParseResult parsed = parseJson(text);
    if (!parsed.ok() || parsed.value.typeId() != QMetaType::QVariantMap) {
        qCInfo(lcSharing) << "sharing: Facebook's waiting item is no JSON object; it is dropped";
        return nullptr;
    }
    return RLYItem::itemFromDictionary(parsed.value.toMap());
}

std::shared_ptr<RLYFacebook> RLYFacebook::waitingForSignOn()
{
    auto share = waitingShare().lock();
    // A share counts only while it is alive, still waits and has not ended; the weak pointer alone
    // can still point to a share that ended without calling stopWaiting.
    return share && share->waiting_ && !share->hasEnded() ? share : nullptr;
}

bool RLYFacebook::handleSignOnURL(const QUrl& url)
{
    // The waiting share's own session takes the address, so the result comes back through
    // fbDidLogin or fbDidNotLogin and that share goes on with the item it holds in memory.
    if (auto share = waitingForSignOn())
        return share->session()->handleOpenURL(url);
    // This session has no delegate, so nobody is told how the sign-on went; the result is read
    // from isSessionValid below. The address is checked before anything stored is touched.
    auto session = makeSession();
    if (!session->isAuthorizeReturnURL(url))
        return false;
    // The share that kept the item has ended without its sign-on: the item went with it.
    if (auto ended = waitingShare().lock(); ended && ended->waiting_)
        ended->stopWaiting();
    session->handleOpenURL(url);
    // Still true, because the address was a sign-on return and has been dealt with; false is kept
    // for addresses that belong to someone else.
    if (!session->isSessionValid()) {
        qCInfo(lcSharing) << "sharing: a Facebook sign-on returned without a valid token; nothing is stored";
        return true;
    }
    storeCredentials(*session);
    // Read first, then removed, and only then shared. The new share may itself need a sign-on and
    // keep its item under the same key, which a later removal would wipe out. After the
    // stopWaiting call above there is no item left, and only the token is stored.
    std::shared_ptr<RLYItem> item = waitingItem();
    UserDefaults::standardUserDefaults().removeObjectForKey(kShareItemDefault);
    if (item)
        RLYSharer::shareItem(kSharerId, item);
    return true;
}

// ---- the session ----

std::shared_ptr<FBSession> RLYFacebook::session()
{
    if (!session_) {
        auto self = std::static_pointer_cast<RLYFacebook>(sharedAs<RLYSharer>());
        session_ = makeSession(std::static_pointer_cast<FBSessionDelegate>(self));
        // The share owns the session and the session owns these openers, so a strong pointer
        // captured here would form a cycle and neither would be freed.
        std::weak_ptr<RLYFacebook> weak = self;
        // Only the exact value "1" leaves the authorize opener unset; any other value, or none,
        // shows the sign-in page in the application.
        if (AppSettings::string(QStringLiteral("FacebookSignOnInBrowser")) != QLatin1String("1"))
            session_->setAuthorizeOpener([weak](const QUrl& url) {
                if (auto share = weak.lock())
                    share->showSignInPage(url);
            });
        session_->setDialogOpener([weak](const std::shared_ptr<FBDialog>& dialog) {
            if (auto share = weak.lock())
                share->showDialogPage(dialog);
        });
    }
    // Reloading on every call lets this share see a token that another share has stored, or a
    // logout, since its session was made. It also overwrites what the session holds, so a token
    // just received must be stored before the next call.
    loadStoredCredentials(*session_);
    return session_;
}

bool RLYFacebook::isAuthorized()
{
    return session()->isSessionValid();
}

void RLYFacebook::logout()
{
    RLY::removeAuthValueForKey(kAccessToken, kSharerId);
    RLY::removeAuthValueForKey(kExpirationDate, kSharerId);
    // The cookies are found by the sign-on address, for which a session without a token is enough.
    // A session this share already holds needs no reset, as session() reloads it from the emptied
    // store.
    RLYOAuthView::removeServiceCookies(makeSession()->authorizeURL(kPermissions));
}

void RLYFacebook::promptAuthorization()
{
    if (!canShowSignInPage())
        return;
    // Only one share waits for a sign-on: an earlier one ends.
    if (auto earlier = waitingForSignOn(); earlier && earlier.get() != this) {
        // The earlier share must let go before this one writes its item: both use the same user
        // default, and stopWaiting removes it. Its state is cleared before sendDidCancel, so
        // whatever reacts to the cancel finds it no longer waiting.
        earlier->pendingFacebookAction_ = ActionNone;
        earlier->stopWaiting();
        earlier->sendDidCancel();
    }
    pendingFacebookAction_ = ActionSignOn;
    const QByteArray json = waitingItemJson(*item());
    // The sign-on goes ahead even so: this share still has its item in memory, and only a return
    // that arrives after the share is gone would find nothing to share.
    if (json.isNull())
        qCWarning(lcSharing) << "sharing: Facebook's waiting item could not be written";
    else
        UserDefaults::standardUserDefaults().setObject(QString::fromUtf8(json), kShareItemDefault);
    // The wait is set up in full before authorize is called, so a return or a cancel that comes at
    // once already finds the share waiting; fbDidNotLogin ignores a share that is not.
    waiting_ = true;
    waitingShare() = std::static_pointer_cast<RLYFacebook>(sharedAs<RLYSharer>());
    std::weak_ptr<RLYFacebook> weak = std::static_pointer_cast<RLYFacebook>(sharedAs<RLYSharer>());
    NotificationCenter::defaultCenter().addObserver(this, UIApplicationWillEnterForegroundNotification, nullptr,
                                                    [weak](const Notification&) {
                                                        // The check runs late because the sign-on address
                                                        // may arrive just after the notification. With a
                                                        // return after 0.05 s, fbDidLogin has ended the wait
                                                        // by the time the check runs at 0.1 s, and
                                                        // enteredForeground does nothing.
                                                        RLYClock::shared()->after(kForegroundGrace, [weak] {
                                                            if (auto self = weak.lock())
                                                                self->enteredForeground();
                                                        });
                                                    });
    session()->authorize(kPermissions);
}

void RLYFacebook::stopWaiting()
{
    // A second call must do nothing: by then another share may have kept its own item under the
    // same key, and the removal below would delete it.
    if (!waiting_)
        return;
    waiting_ = false;
    NotificationCenter::defaultCenter().removeObserver(this);
    UserDefaults::standardUserDefaults().removeObjectForKey(kShareItemDefault);
    // The pointer is cleared only if it still names this share, so that a newer waiting share is
    // not forgotten.
    if (waitingShare().lock().get() == this)
        waitingShare().reset();
}

void RLYFacebook::enteredForeground()
{
    // Back without a sign-on while the sign-in page is not in the application: the sign-on was abandoned.
    if (!waiting_ || hasEnded() || signInPage())
        return;
    qCInfo(lcSharing) << "sharing: back in the foreground without a Facebook sign-on; the share ends";
    pendingFacebookAction_ = ActionNone;
    stopWaiting();
    sendDidCancel();
}

void RLYFacebook::showSignInPage(const QUrl& url)
{
    auto weakSession = std::weak_ptr<FBSession>(session_);
    std::weak_ptr<RLYFacebook> weak = std::static_pointer_cast<RLYFacebook>(sharedAs<RLYSharer>());
    auto page = std::make_shared<RLYFacebookPage>(
        session_->authorizeReturnURL(),
        [weakSession](const QUrl& address) {
            auto s = weakSession.lock();
            return s && s->isAuthorizeReturnURL(address);
        },
        [weak](const QUrl& address, bool failed, const STWError& error) {
            if (auto self = weak.lock())
                self->signInPageReturned(address, failed, error);
        },
        [weak] {
            if (auto self = weak.lock())
                if (self->waiting_)
                    self->fbDidNotLogin(true);
        });
    auto view = RLYOAuthView::make(url, page);
    // Held weakly, so signInPage() turns null once the view is gone; enteredForeground relies on
    // this to tell a sign-in inside the application from one that left for the browser.
    signInPage_ = view;
    presentScreen(view);
}

void RLYFacebook::signInPageReturned(const QUrl& url, bool loadFailed, const STWError& error)
{
    if (!waiting_ || hasEnded())
        return; // the sign-on came another way
    if (loadFailed) {
        qCInfo(lcSharing) << "sharing: Facebook's sign-in page failed:" << error.localizedDescription;
        pendingFacebookAction_ = ActionNone;
        stopWaiting();
        sendDidFailWithError(error, FailureNothing);
        closeOwnScreen();
        return;
    }
    session_->handleOpenURL(url); // the session tells this sharer how it went
}

void RLYFacebook::fbDidLogin()
{
    // Uses session_ directly: a call to session() here would load the old stored values over the
    // token that has just arrived.
    if (!session_ || !session_->isSessionValid())
        return;
    // Stored even when this share has ended or waits for nothing, so the next share can use the
    // sign-on.
    storeCredentials(*session_);
    if (pendingFacebookAction_ != ActionSignOn || hasEnded())
        return;
    // The wait is over before share() runs, so a late foreground check or a second return cannot
    // cancel the share that now goes on to its dialog.
    pendingFacebookAction_ = ActionNone;
    stopWaiting();
    share();
}

void RLYFacebook::fbDidNotLogin(bool cancelled)
{
    if (!waiting_ || hasEnded())
        return;
    pendingFacebookAction_ = ActionNone;
    stopWaiting();
    if (cancelled)
        sendDidCancel();
    else
        sendDidFailWithError(facebookError(QStringLiteral("Facebook did not sign you in. Please try again.")), FailureNothing);
    closeOwnScreen();
}

// ---- the feed dialog ----

QList<QPair<QString, QString>> RLYFacebook::feedParameters()
{
    QList<QPair<QString, QString>> params;
    // The name falls back from the title to the link's address, and is left out when the item has
    // neither.
    QString name = item()->title();
    if (name.isEmpty() && item()->URL().isValid())
        name = item()->URL().absoluteString();
    if (!name.isEmpty())
        params << qMakePair(QStringLiteral("name"), name);
    // The product's page for the post's action, always over HTTPS.
    QUrl go(AppSettings::string(QStringLiteral("WebBaseURL"), QStringLiteral("https://stowly.com")));
    go.setScheme(QStringLiteral("https"));
    go.setPath(QStringLiteral("/go"));
    const QVariantList actions{QVariantMap{{QStringLiteral("name"), QStringLiteral("Stowly")},
                                           {QStringLiteral("link"), go.toString(QUrl::FullyEncoded)}}};
    params << qMakePair(QStringLiteral("actions"), jsonString(actions));
    // Besides adding parameters, this records the action in pendingFacebookAction_, which send()
    // and dialogDidComplete read. An item of another type adds nothing and leaves the earlier
    // action in place.
    switch (item()->shareType()) {
    case RLYItem::ShareTypeURL:
        pendingFacebookAction_ = ActionFeedPost;
        params << qMakePair(QStringLiteral("link"), item()->URL().absoluteString());
        break;
    case RLYItem::ShareTypeText:
        pendingFacebookAction_ = ActionFeedPost;
        params << qMakePair(QStringLiteral("message"), item()->text());
        break;
    case RLYItem::ShareTypeImage:
        pendingFacebookAction_ = ActionImage;
        break;
    default:
        break;
    }
    return params;
}

bool RLYFacebook::send()
{
    // The parameters have to be built before the test below, because building them sets the action
    // it looks at. An image returns before sendDidStart, so no start is announced for a share that
    // opens nothing.
    const QList<QPair<QString, QString>> params = feedParameters();
    if (pendingFacebookAction_ == ActionImage)
        return false;
    sendDidStart();
    // dialog_ keeps the dialog alive while its page is open, as the page's callbacks hold it only
    // weakly; each of the dialog's three endings releases it.
    dialog_ = session()->dialog(QStringLiteral("feed"), params,
                                std::static_pointer_cast<FBDialogDelegate>(
                                    std::static_pointer_cast<RLYFacebook>(sharedAs<RLYSharer>())));
    return true;
}

void RLYFacebook::showDialogPage(const std::shared_ptr<FBDialog>& dialog)
{
    std::weak_ptr<FBDialog> weakDialog = dialog;
    auto page = std::make_shared<RLYFacebookPage>(
        QUrl(QStringLiteral("fbconnect://success")), [](const QUrl& address) { return FBDialog::isReturnURL(address); },
        [weakDialog](const QUrl& address, bool failed, const STWError& error) {
            // The page can end after the dialog has been released; the late return is then
            // ignored.
            auto d = weakDialog.lock();
            if (!d)
                return;
            if (failed)
                d->fail(error.localizedDescription);
            else
                d->finish(address);
        },
        [weakDialog] {
            if (auto d = weakDialog.lock())
                d->cancel();
        });
    auto view = RLYOAuthView::make(dialog->url(), page);
    dialogPage_ = view;
    presentScreen(view);
}

void RLYFacebook::sendImage()
{
    sendDidStart();
    STWError error;
    error.domain = QStringLiteral("ImageNotSupported");
    error.code = -1;
    sendDidFailWithError(error, FailureNothing);
}

void RLYFacebook::dialogDidComplete(FBDialog&)
{
    dialog_.reset();
    if (pendingFacebookAction_ == ActionImage) {
        sendImage();
        return;
    }
    closeOwnScreen();
    sendDidFinish();
}

void RLYFacebook::dialogDidNotComplete(FBDialog&)
{
    dialog_.reset();
    closeOwnScreen();
    sendDidCancel();
}

void RLYFacebook::dialogDidFailWithError(FBDialog&, const QString& message)
{
    dialog_.reset();
    qCInfo(lcSharing) << "sharing: Facebook's dialog failed:" << message;
    closeOwnScreen();
    sendDidFailWithError(facebookError(message), FailureNothing);
}
