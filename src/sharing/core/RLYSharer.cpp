/*
 * Takes one item from a named starter to a single reported outcome. Control runs from `start`
 * through the short-URL step to a timer that calls `share`, which needs credentials and then sends
 * at once or shows a form; the form's callback leads to the same send. Since the work waits on
 * timers, replies and screens, the list of running shares keeps the sharer alive between steps.
 * The flags `started_`, `ended_`, `shortening_` and `sending_` decide whether a callback still
 * counts and whether the loss of its screens cancels the share. Outcomes pass through `end` before
 * the delegate and the notification observers hear of them.
 */
#include "sharing/core/RLYSharer.h"

#include "data/extras/StringAdditions.h"
#include "data/extras/UrlAdditions.h"
#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "data/sync/Sync.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ObjectRuntime.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "screens/LoadingOverlay.h"
#include "sharing/core/RLYClock.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYOfflineQueue.h"
#include "sharing/core/RLYRequest.h"

#include <mutex>
#include <vector>

namespace {

// Replaceable collaborators, guarded by `mutex`. An empty alert, short-URL or overlay function
// means the built-in one is used; an empty `formFactory` has no substitute, so no form can be
// shown.
struct Hooks {
    std::mutex mutex;
    RLYSharer::FormFactory formFactory;
    RLYSharer::ShortUrlService shortUrl;
    RLYSharer::AlertPresenter alert;
    std::function<void()> showOverlay;
    std::function<void()> hideOverlay;
};

Hooks& hooks()
{
    // Built on first use, so a setter that runs during static initialization elsewhere still finds
    // it constructed.
    static Hooks h;
    return h;
}

// Returns a copy taken under the lock and lets the caller run it unlocked. Calling it while locked
// would deadlock as soon as a hook called one of the setters, because `std::mutex` is not
// recursive.
template <typename T>
T hook(T Hooks::*member)
{
    std::lock_guard lock(hooks().mutex);
    return hooks().*member;
}

void defaultShortUrl(const Url& url, const QString& service, std::function<void(const QVariant&)> reply)
{
    // A null request becomes an invalid QVariant, which `shortUrlReplied` reads as "no short URL".
    Sync::mainDelegate()->getShortUrl(url, service, [reply](const APIRequestPtr& request) {
        reply(request ? QVariant(request->JSONResponse()) : QVariant());
    });
}

void defaultAlert(const QString& title, const QString& message, const QString& button)
{
    auto alert = std::make_shared<ui::AlertView>(title, message, nullptr, button);
    alert->show();
}

// The running shares, oldest first (main thread).
std::vector<std::shared_ptr<RLYSharer>>& running()
{
    static std::vector<std::shared_ptr<RLYSharer>> shares;
    return shares;
}

} // namespace

RLYSharer::RLYSharer() : item_(std::make_shared<RLYItem>())
{
    setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
}

RLYSharer::~RLYSharer() = default;

// ---- sharers by name ----

void RLYSharer::registerFactory(const QString& name, std::function<std::shared_ptr<RLYSharer>()> factory)
{
    rt::ClassRegistry<RLYSharer>::add(name, std::move(factory));
}

std::shared_ptr<RLYSharer> RLYSharer::make(const QString& name)
{
    auto sharer = rt::ClassRegistry<RLYSharer>::make(name);
    if (!sharer) {
        qCWarning(lcSharing) << "sharing: no sharer class is named" << name;
        return nullptr;
    }
    // A factory that set its own class name keeps it. The name matters beyond display: through
    // `sharerId` it is the key of the stored credentials, the auto-share default and the queued
    // entries.
    if (sharer->className_.isEmpty())
        sharer->className_ = name;
    return sharer;
}

bool RLYSharer::isRegistered(const QString& name)
{
    return rt::ClassRegistry<RLYSharer>::contains(name);
}

QStringList RLYSharer::registeredNames()
{
    return rt::ClassRegistry<RLYSharer>::names();
}

// ---- starters ----

std::shared_ptr<RLYSharer> RLYSharer::shareItem(const QString& name, const std::shared_ptr<RLYItem>& item)
{
    if (!item)
        return nullptr;
    RLY::pushOnFavorites(name, item->shareType());
    auto sharer = make(name);
    if (!sharer)
        return nullptr;
    // The item must be in place before `start`, since the short-URL step reads its URL straight
    // away.
    sharer->setItem(item);
    sharer->start();
    return sharer;
}

std::shared_ptr<RLYSharer> RLYSharer::shareURL(const QString& name, const Url& url, const QString& title)
{
    auto sharer = make(name);
    if (!sharer)
        return nullptr;
    sharer->setItem(RLYItem::URL(url, title));
    sharer->start();
    return sharer;
}

std::shared_ptr<RLYSharer> RLYSharer::shareImage(const QString& name, const QImage& image, const QString& title)
{
    auto sharer = make(name);
    if (!sharer)
        return nullptr;
    sharer->setItem(RLYItem::image(image, title));
    sharer->start();
    return sharer;
}

std::shared_ptr<RLYSharer> RLYSharer::shareText(const QString& name, const QString& text)
{
    auto sharer = make(name);
    if (!sharer)
        return nullptr;
    sharer->setItem(RLYItem::text(text));
    sharer->start();
    return sharer;
}

std::shared_ptr<RLYSharer> RLYSharer::shareFile(const QString& name, const QByteArray& data, const QString& filename,
                                                const QString& mimeType, const QString& title)
{
    auto sharer = make(name);
    if (!sharer)
        return nullptr;
    sharer->setItem(RLYItem::file(data, filename, mimeType, title));
    sharer->start();
    return sharer;
}

void RLYSharer::registerRunning(const std::shared_ptr<RLYSharer>& sharer)
{
    auto& shares = running();
    // A sharer is listed once; appending keeps the oldest first. This reference lets a share go on
    // when the starter's caller drops the returned pointer.
    if (std::find(shares.begin(), shares.end(), sharer) == shares.end())
        shares.push_back(sharer);
}

void RLYSharer::start()
{
    if (started_)
        return;
    // Registration comes first: the callbacks of the short-URL step hold only weak pointers and
    // would find nothing if no one else owned the sharer.
    beginShare();
    STW_share();
}

void RLYSharer::beginShare()
{
    // Shared guard with `start`: after either call, a further call of either does nothing, so a
    // sharer object carries one share.
    if (started_)
        return;
    started_ = true;
    registerRunning(sharedAs<RLYSharer>());
}

std::vector<std::shared_ptr<RLYSharer>> RLYSharer::runningShares()
{
    // Returns a copy, so a caller can walk the list while shares end and leave the registry.
    return running();
}

// The single gate for outcomes: the first caller gets true and reports, later ones get false and
// must stay silent.
bool RLYSharer::end()
{
    if (ended_)
        return false;
    // Set before the helper is called, so a `screensGone` arriving from there finds the share over
    // and does not report a cancel. Clearing `shortening_` likewise makes a later short-URL reply
    // or time-out return early.
    ended_ = true;
    shortening_ = false;
    RLYHelper::currentHelper().dropWaitingScreenOf(this);
    sending_ = false;
    if (started_) {
        // Released on a later turn: the outcome's callers still run on this sharer.
        auto self = sharedAs<RLYSharer>();
        dispatchMain([self] {
            auto& shares = running();
            shares.erase(std::remove(shares.begin(), shares.end(), self), shares.end());
        });
    }
    return true;
}

void RLYSharer::screensGone()
{
    // A share in flight will report by itself, and one that never started has no outcome to give.
    // Only a started, idle share without a screen would otherwise stay in the registry for good.
    if (ended_ || !started_ || isInFlight() || RLYHelper::currentHelper().hasScreenOf(this))
        return;
    qCInfo(lcSharing) << "sharing:" << sharerId() << "lost its screens with nothing in flight; it ends cancelled";
    sendDidCancel();
}

// ---- identity ----

QString RLYSharer::sharerId() const
{
    return className_.isEmpty() ? QStringLiteral("RLYSharer") : className_;
}

QString RLYSharer::sharerRecentsIconName() const
{
    // An icon name of "Notes" gives "ShareRecents_Notes". The icon name falls back to the title,
    // so a subclass that sets only a title gets image names built from it.
    return QStringLiteral("ShareRecents_%1").arg(sharerIconName());
}

QString RLYSharer::sharerServicesListIconName() const
{
    return QStringLiteral("ShareServices_%1").arg(sharerIconName());
}

bool RLYSharer::canShareType(int shareType) const
{
    switch (shareType) {
    case RLYItem::ShareTypeURL:
        return canShareURL();
    case RLYItem::ShareTypeText:
        return canShareText();
    case RLYItem::ShareTypeImage:
        return canShareImage();
    case RLYItem::ShareTypeFile:
        return canShareFile();
    // An unknown type is refused rather than offered.
    default:
        return false;
    }
}

void RLYSharer::prepareForSharingWithHandler(std::function<void()> handler)
{
    if (handler)
        handler();
}

QList<RLYFormFieldSettings> RLYSharer::authorizationFormFields() const
{
    // The keys serve both as form row keys and as credential keys. `isAuthorized`,
    // `authorizationFormSave` and `logout` all walk this list, so an override changes the three
    // together.
    return {
        {RLYText("Username"), QStringLiteral("username"), RLYFormFieldSettings::Text, QString(), {}},
        {RLYText("Password"), QStringLiteral("password"), RLYFormFieldSettings::Password, QString(), {}},
    };
}

void RLYSharer::logout()
{
    for (const auto& field : authorizationFormFields())
        RLY::removeAuthValueForKey(field.key, sharerId());
}

// ---- the short-URL step ----

void RLYSharer::STW_share()
{
    if (!shouldSTWShorten()) {
        // Without a lookup the share still waits 0.5 s, the same minimum `shortUrlReplied` keeps
        // after a lookup.
        scheduleShare(kShareDelay);
        return;
    }
    // Keeps the long link with the item, because `shortUrlReplied` may overwrite the item's URL.
    item_->setCustomValue(decoded(item_->URL()), QStringLiteral("originalUrl"));
    if (auto show = hook(&Hooks::showOverlay))
        show();
    else
        showLoadingOverlay();
    auto clock = RLYClock::shared();
    shortUrlStarted_ = clock->now();
    shortening_ = true;
    // Numbers the lookup so that callbacks of an earlier one can be told apart. If the step ran
    // twice, the first timer would carry 1 while the member holds 2, and its time-out would be
    // dropped.
    const quint64 attempt = ++shortUrlAttempt_;
    // Weak, so that a slow server or the 3 s timer does not keep an ended share alive.
    std::weak_ptr<RLYSharer> weak = sharedAs<RLYSharer>();
    // The share goes on with the long URL when the server has not answered in time.
    clock->after(kShortUrlWait, [weak, attempt] {
        if (auto self = weak.lock())
            self->shortUrlReplied(QVariant(), attempt, true);
    });
    auto reply = [weak, attempt](const QVariant& json) {
        // The service may answer on any thread, while the flags and the item are used without a
        // lock; the reply therefore moves to the main thread first.
        dispatchMain([weak, attempt, json] {
            if (auto self = weak.lock())
                self->shortUrlReplied(json, attempt, false);
        });
    };
    if (auto service = hook(&Hooks::shortUrl))
        service(item_->URL(), sharerId(), reply);
    else
        defaultShortUrl(item_->URL(), sharerId(), reply);
}

void RLYSharer::shortUrlReplied(const QVariant& json, quint64 attempt, bool timedOut)
{
    // The reply and the time-out both arrive here for the same attempt. Whichever comes first
    // clears `shortening_`, and the other stops at this test.
    if (attempt != shortUrlAttempt_ || !shortening_)
        return; // a late reply, or the share ended meanwhile
    shortening_ = false;
    if (auto hide = hook(&Hooks::hideOverlay))
        hide();
    else
        hideLoadingOverlay();
    if (timedOut)
        qCInfo(lcSharing) << "sharing: no short URL in time; the share goes on with the long URL";
    // A time-out, a failed request or JSON that is not a map gives an empty map here, so the value
    // is not a string and the long URL stays.
    const QVariant shortUrl = json.toMap().value(QStringLiteral("shortUrl"));
    if (shortUrl.typeId() == QMetaType::QString) {
        // Only an absolute web address replaces the link.
        const auto url = Url::parse(urlEncoded(shortUrl.toString()));
        if (url && (url->scheme() == QLatin1String("https") || url->scheme() == QLatin1String("http")) &&
            !url->host().isEmpty())
            item_->setURL(*url);
    }
    const double elapsed = RLYClock::shared()->now() - shortUrlStarted_;
    // Counts the lookup towards the minimum delay: a reply after 0.2 s waits 0.3 s more, while a
    // time-out after 3 s goes on with a delay of 0.
    scheduleShare(elapsed >= kShareDelay ? 0 : kShareDelay - elapsed);
}

void RLYSharer::scheduleShare(double delay)
{
    // Held strongly, unlike the lookup's callbacks, so the sharer exists until the timer fires.
    // The share may still be cancelled meanwhile, hence the check of `ended_`.
    auto self = sharedAs<RLYSharer>();
    RLYClock::shared()->after(delay, [self] {
        if (!self->ended_)
            self->share();
    });
}

// ---- authorization ----

void RLYSharer::share()
{
    // False means that a sign-in was asked for or that the share could not go on. The pending
    // action lets `tryPendingAction` come back here, where the credentials are checked again.
    if (!authorize()) {
        pendingAction_ = PendingShare;
        return;
    }
    // A true answer means the share was handled, which includes queued or cancelled, so no form
    // follows.
    if (shouldAutoShare() && tryToSend())
        return;
    show();
}

bool RLYSharer::isAuthorized()
{
    if (!requiresAuthentication())
        return true;
    // One stored value is enough: a user name without a password counts as authorized. With an
    // empty field list the loop finds nothing, so a class that signs in without this form must
    // override the method.
    for (const auto& field : authorizationFormFields())
        if (!getAuthValueForKey(field.key).isNull())
            return true;
    return false;
}

bool RLYSharer::authorize()
{
    if (isAuthorized())
        return true;
    promptAuthorization();
    return false;
}

void RLYSharer::promptAuthorization()
{
    if (!shareRequiresInternetConnection() || RLY::connected()) {
        authorizationFormShow();
        return;
    }
    if (!quiet_)
        showAlert(RLYText("Offline"), RLYText("You must be online to login to %@.", {sharerTitle()}));
    // Nothing of this share is on screen now: without a sign-in it cannot go on.
    screensGone();
}

bool RLYSharer::canShowSignInPage()
{
    if (shareRequiresInternetConnection() && !RLY::connected()) {
        // The qualified call skips a subclass's override. An override that asks
        // `canShowSignInPage` before opening its page would otherwise call itself again. Offline,
        // the base takes its alert branch and shows no form.
        RLYSharer::promptAuthorization(); // the offline alert
        return false;
    }
    if (quiet()) {
        // A share replayed in the background cannot show the service's page.
        sendDidFailShouldRelogin();
        return false;
    }
    return true;
}

QString RLYSharer::getAuthValueForKey(const QString& key) const
{
    return RLY::getAuthValueForKey(key, sharerId());
}

void RLYSharer::setShouldAutoShare(bool on)
{
    UserDefaults::standardUserDefaults().setObject(on, RLY::autoShareKey(sharerId()));
}

std::shared_ptr<RLYFormRequest> RLYSharer::makeFormRequest() const
{
    return std::make_shared<RLYFormRequest>();
}

void RLYSharer::authorizationFormShow()
{
    auto request = makeFormRequest();
    request->title = RLYText("Login");
    request->rightButtonTitle = RLYText("Login");
    request->sections = {RLYFormSection{QString(), authorizationFormCaption(), authorizationFormFields()}};
    request->autoSelect = true;
    std::weak_ptr<RLYSharer> weak = sharedAs<RLYSharer>();
    request->validate = [weak](const RLYFormValues& values) {
        if (auto self = weak.lock())
            self->authorizationFormValidate(values);
    };
    // Only hides the form and reports nothing itself; the share ends through `screensGone` once
    // its screens have left. The locked pointer serves merely to check that the sharer still
    // exists.
    request->cancel = [weak] {
        if (auto self = weak.lock())
            RLYHelper::currentHelper().hideCurrentViewController();
    };
    auto factory = hook(&Hooks::formFactory);
    auto form = factory ? factory(request) : nullptr;
    if (!form) {
        qCWarning(lcSharing) << "sharing: no form screen can be made; the sign-in of" << sharerId() << "ends";
        // Not a direct cancel: `screensGone` leaves alone a sharer that was never started or that
        // has something in flight.
        screensGone();
        return;
    }
    presentScreen(form);
}

void RLYSharer::authorizationFormValidate(const RLYFormValues& values)
{
    authorizationFormSave(values);
}

void RLYSharer::authorizationFormSave(const RLYFormValues& values)
{
    const QVariantMap first = values.value(0);
    for (const auto& field : authorizationFormFields()) {
        const QVariant value = first.value(field.key);
        // A row missing from the form is passed on as a null string instead of being skipped.
        RLY::setAuthValue(value.isValid() ? value.toString() : QString(), field.key, sharerId());
    }
    // The login form must leave before `share`, which may present the share form; closing
    // afterwards could hide that new screen.
    closeOwnScreen();
    share();
}

// ---- the share form ----

void RLYSharer::show()
{
    const QList<RLYFormSection> sections = shareFormSections();
    if (sections.isEmpty()) {
        sendOrFail();
        return;
    }
    auto request = makeFormRequest();
    request->rightButtonTitle = RLYText("Send to %@", {sharerTitle()});
    request->sections = sections;
    if (canAutoShare()) {
        // The switch goes into a section of its own after the others. With the default single
        // section it lands at index 1, which is where `shareFormSave` looks for it.
        request->sections.append(RLYFormSection{
            QString(), RLYText("Enable auto share to skip this step in the future."),
            {RLYFormFieldSettings{RLYText("Auto Share"), QStringLiteral("autoShare"), RLYFormFieldSettings::Switch,
                                  shouldAutoShare() ? QStringLiteral("1") : QStringLiteral("0"), {}}}});
    }
    std::weak_ptr<RLYSharer> weak = sharedAs<RLYSharer>();
    request->validate = [weak](const RLYFormValues& values) {
        if (auto self = weak.lock())
            self->shareFormValidate(values);
    };
    request->cancel = [weak] {
        if (auto self = weak.lock())
            self->shareFormCancel();
    };
    auto factory = hook(&Hooks::formFactory);
    auto form = factory ? factory(request) : nullptr;
    if (!form) {
        qCWarning(lcSharing) << "sharing: no form screen can be made; the share to" << sharerId() << "ends";
        sendDidCancel();
        return;
    }
    // The sharer is itself a navigation controller: the form becomes its root and the sharer is
    // the screen presented. Its own `viewDidDisappear` therefore tells the helper when the form
    // has gone.
    setViewControllers({form}, false);
    presentScreen(sharedAs<RLYSharer>());
}

QList<RLYFormSection> RLYSharer::shareFormSections() const
{
    const QList<RLYFormFieldSettings> fields = shareFormFieldsForType(item_->shareType());
    if (fields.isEmpty())
        return {};
    return {RLYFormSection{QString(), item_->URL().isValid() ? item_->URL().absoluteString() : QString(), fields}};
}

QList<RLYFormFieldSettings> RLYSharer::shareFormFieldsForType(int shareType) const
{
    // Text, images and files have no rows, so `show` sends them directly unless a subclass adds
    // some.
    if (shareType != RLYItem::ShareTypeURL)
        return {};
    return {RLYFormFieldSettings{RLYText("Title"), QStringLiteral("title"), RLYFormFieldSettings::Text, item_->title(), {}}};
}

void RLYSharer::shareFormValidate(const RLYFormValues& values)
{
    shareFormSave(values);
}

// Writes the form's values into the item, then closes the form before sending, because a failed
// send may bring up a new form or sign-in that must not be closed.
void RLYSharer::shareFormSave(const RLYFormValues& values)
{
    for (const QVariantMap& section : values) {
        for (auto it = section.constBegin(); it != section.constEnd(); ++it) {
            const QString value = it.value().toString();
            if (it.key() == QLatin1String("title"))
                item_->setTitle(value);
            else if (it.key() == QLatin1String("text"))
                item_->setText(value);
            else if (it.key() == QLatin1String("tags"))
                item_->setTags(value);
            else if (it.key() != QLatin1String("autoShare") || !canAutoShare())
                item_->setCustomValue(it.value(), it.key());
        }
    }
    // Reads the switch from the second section only, so an override of `shareFormSections` in a
    // class with auto share has to return exactly one section.
    if (canAutoShare() && values.size() > 1 && values.at(1).contains(QStringLiteral("autoShare")))
        setShouldAutoShare(values.at(1).value(QStringLiteral("autoShare")).toString() == QLatin1String("1"));
    closeOwnScreen();
    sendOrFail();
}

void RLYSharer::sendOrFail()
{
    // An outcome runs delegates and observers, which may drop the last other reference; this one
    // keeps the members valid to the end of the method.
    auto keep = sharedAs<RLYSharer>();
    // `ended_` covers a false answer from a share that already reported, as when `queueForLater`
    // cannot store the item. Without it a second outcome would be attempted.
    if (tryToSend() || ended_)
        return;
    // Nothing was sent and nothing will report (an item without what this sharer takes): the share ends here.
    qCInfo(lcSharing) << "sharing:" << sharerId() << "could not send the item; the share ends failed";
    sendDidFailWithError(RLY::error(QStringLiteral("This item cannot be shared with %@."), {sharerTitle()}));
}

void RLYSharer::shareFormCancel()
{
    sendDidCancel();
}

bool RLYSharer::validateItem() const
{
    // Only the field that matches the type counts: a link without a title is valid, while a text
    // item holding just a URL is not.
    switch (item_->shareType()) {
    case RLYItem::ShareTypeURL:
        return item_->URL().isValid();
    case RLYItem::ShareTypeText:
        return !item_->text().isEmpty();
    case RLYItem::ShareTypeImage:
        return !item_->image().isNull();
    case RLYItem::ShareTypeFile:
        return !item_->data().isEmpty();
    default:
        return false;
    }
}

// ---- sending ----

bool RLYSharer::tryToSend()
{
    if (!shareRequiresInternetConnection() || RLY::connected()) {
        const bool sent = send();
        // `send` may report its outcome before it returns. Marking it then would leave an ended
        // share in flight; not marking a live one would let `screensGone` cancel it when the form
        // leaves.
        if (sent && !ended_)
            sending_ = true;
        return sent;
    }
    if (canShareOffline())
        return queueForLater();
    // No alert and no outcome here: the caller of a quiet share gets false and has to end it.
    if (quiet_)
        return false;
    showAlert(RLYText("Offline"), RLYText("You must be online in order to share with %@", {sharerTitle()}));
    sendDidCancel();
    // True although nothing was sent: the share has been dealt with, so callers must neither show
    // a form nor report a failure.
    return true;
}

bool RLYSharer::queueForLater()
{
    auto keep = sharedAs<RLYSharer>();
    if (!queuedEntry_.isEmpty()) {
        // A replay found the network gone: its entry stays queued as it is, for the next flush.
        sendDidFailWithError(RLY::error(QStringLiteral("The share waits until you are online.")), FailureKeepQueued);
        return true;
    }
    if (RLYOfflineQueue::addToOfflineQueue(*item_, sharerId())) {
        STWSharedDelegate::mainDelegate()->displayCompleted(RLYText("Queued!"));
        // Ends as a cancel and not as a finish, because nothing has reached the service yet.
        sendDidCancel();
        return true;
    }
    if (!quiet_)
        showAlert(RLYText("Error"), RLYText("The share could not be kept until you are online."));
    sendDidCancel();
    return false;
}

void RLYSharer::stopSending()
{
    if (request_)
        request_->cancel();
    // Reports no outcome, but the share no longer counts as in flight, so losing its screens can
    // now end it.
    sending_ = false;
}

QString RLYSharer::shareKey()
{
    if (!queuedEntry_.isEmpty())
        return queuedEntry_;
    // Made once and then kept, even if the item is replaced later, so repeated tries carry the
    // same key.
    if (shareKey_.isEmpty())
        shareKey_ = RLYOfflineQueue::makeUid(sharerId(), item_->shareType());
    return shareKey_;
}

int RLYSharer::failureCodeForStatus(int status, int definite)
{
    // For example, 0 and 503 give `FailureKeepQueued`, while 401 with `definite` set to
    // `FailureRelogin` gives `FailureRelogin`. 600 lies outside the range and gives `definite`.
    const bool mayPass = status == 0 || status == 408 || status == 429 || (status >= 500 && status <= 599);
    return mayPass ? FailureKeepQueued : definite;
}

void RLYSharer::tryPendingAction()
{
    // The base login form does not depend on this, as `authorizationFormSave` calls `share`
    // itself. The other pending actions do nothing in the base.
    if (pendingAction_ == PendingShare)
        share();
}

// ---- outcomes ----

void RLYSharer::setShareDelegate(std::shared_ptr<RLYSharerDelegate> delegate)
{
    shareDelegate_ = std::move(delegate);
    delegateIsSelf_ = false;
}

void RLYSharer::setShareDelegateToSelf()
{
    shareDelegate_.reset();
    // A flag stands for "self" because a shared pointer to itself would form a cycle and the
    // sharer would never be freed.
    delegateIsSelf_ = true;
}

RLYSharerDelegate* RLYSharer::shareDelegate()
{
    return delegateIsSelf_ ? this : shareDelegate_.get();
}

void RLYSharer::sendDidStart()
{
    if (ended_)
        return;
    // Set before the delegate runs, so a delegate that asks `isInFlight` gets true.
    sending_ = true;
    if (auto* delegate = shareDelegate())
        delegate->sharerStartedSending(*this);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kRLYSendDidStartNotification),
                                             static_cast<const RLYSharer*>(this));
}

void RLYSharer::sendDidFinish()
{
    auto keep = sharedAs<RLYSharer>();
    // The share is ended before anyone is told, so a delegate that reports again from its callback
    // is ignored instead of recursing.
    if (!end()) {
        qCInfo(lcSharing) << "sharing: a second outcome of" << sharerId() << "is ignored (finish)";
        return;
    }
    if (auto* delegate = shareDelegate())
        delegate->sharerFinishedSending(*this);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kRLYSendDidFinishNotification),
                                             static_cast<const RLYSharer*>(this));
}

void RLYSharer::sendDidFailShouldRelogin()
{
    sendDidFailWithError(RLY::error(QStringLiteral("Could not authenticate you. Please relogin.")), FailureRelogin);
}

void RLYSharer::sendDidFailWithError(const STWError& error, int should)
{
    auto keep = sharedAs<RLYSharer>();
    if (ended_) {
        qCInfo(lcSharing) << "sharing: a second outcome of" << sharerId() << "is ignored (failure)";
        return;
    }
    // Stored before any handler runs, since `sharerFailedWithError` takes the alert's message from
    // the sharer and not from its argument.
    lastError_ = error;
    hasLastError_ = true;
    // A failure after which the sharer itself asks for a sign-in or shows its form again does not end the
    // share: the user carries on with it. Any other failure is its outcome.
    const bool goesOn = delegateIsSelf_ && !quiet_ && (should == FailureRelogin || should == FailureShowForm);
    if (goesOn) {
        sending_ = false;
        // Called directly, without `end` and without the failure notification, since observers
        // treat that as the outcome and this share may still finish.
        sharerFailedWithError(*this, error, should);
        return;
    }
    end();
    if (auto* delegate = shareDelegate())
        delegate->sharerFailedWithError(*this, error, should);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kRLYSendDidFailWithErrorNotification),
                                             static_cast<const RLYSharer*>(this));
}

void RLYSharer::sendDidCancel()
{
    auto keep = sharedAs<RLYSharer>();
    if (!end()) {
        qCInfo(lcSharing) << "sharing: a second outcome of" << sharerId() << "is ignored (cancel)";
        return;
    }
    if (auto* delegate = shareDelegate())
        delegate->sharerCancelledSending(*this);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kRLYSendDidCancelNotification),
                                             static_cast<const RLYSharer*>(this));
}

void RLYSharer::sharerStartedSending(RLYSharer& sharer)
{
    if (!sharer.quiet())
        STWSharedDelegate::mainDelegate()->displayActivity(RLYText("Saving to %@", {sharer.sharerTitle()}));
}

void RLYSharer::sharerFinishedSending(RLYSharer& sharer)
{
    if (!sharer.quiet())
        STWSharedDelegate::mainDelegate()->displayCompleted(RLYText("Saved!"));
}

void RLYSharer::sharerFailedWithError(RLYSharer& sharer, const STWError& error, int should)
{
    (void)error;
    if (sharer.quiet())
        return;
    // Takes down the activity shown by `sharerStartedSending` before the alert appears.
    STWSharedDelegate::mainDelegate()->hideActivity();
    const QString message = sharer.hasLastError() && !sharer.lastError().localizedDescription.isEmpty()
                                ? sharer.lastError().localizedDescription
                                : RLYText("There was an error while sharing");
    sharer.showAlert(RLYText("Error"), message);
    // The follow-up comes after the alert and only for a sharer that is not quiet; for other codes
    // the alert is the last step.
    if (should == FailureRelogin)
        sharer.promptAuthorization();
    else if (should == FailureShowForm)
        sharer.show();
}

// Shows nothing: paths that owe the user a message, such as being offline or queued, display it
// before they cancel.
void RLYSharer::sharerCancelledSending(RLYSharer&) {}

// ---- screens ----

void RLYSharer::viewDidDisappear(bool animated)
{
    MGNNavigationController::viewDidDisappear(animated);
    // The class has two bases, so the cast selects the view-controller part, the pointer type
    // under which the helper is told of screens.
    RLYHelper::currentHelper().viewWasDismissed(static_cast<const ui::ViewController*>(this));
}

void RLYSharer::closeOwnScreen()
{
    RLYHelper& helper = RLYHelper::currentHelper();
    // Hides only when the screen shown belongs to this share; otherwise another share's screen
    // would be closed.
    if (helper.showsScreenOf(this))
        helper.hideCurrentViewController();
}

void RLYSharer::presentScreen(const std::shared_ptr<ui::ViewController>& screen)
{
    // Passing `this` names the owner, which the helper needs to answer `hasScreenOf` and
    // `showsScreenOf` and to drop waiting screens when the share ends.
    RLYHelper::currentHelper().showViewController(screen, this);
}

void RLYSharer::showAlert(const QString& title, const QString& message)
{
    if (auto presenter = hook(&Hooks::alert))
        presenter(title, message, RLYText("Close"));
    else
        defaultAlert(title, message, RLYText("Close"));
}

// ---- hooks ----

void RLYSharer::setFormFactory(FormFactory factory)
{
    // Takes the lock that `hook` takes. A copy fetched earlier still runs the old function to its
    // end.
    std::lock_guard lock(hooks().mutex);
    hooks().formFactory = std::move(factory);
}

void RLYSharer::setShortUrlService(ShortUrlService service)
{
    std::lock_guard lock(hooks().mutex);
    hooks().shortUrl = std::move(service);
}

void RLYSharer::setAlertPresenter(AlertPresenter presenter)
{
    std::lock_guard lock(hooks().mutex);
    hooks().alert = std::move(presenter);
}

void RLYSharer::setOverlayHooks(std::function<void()> show, std::function<void()> hide)
{
    // Both are replaced under one lock, but the short-URL step fetches `showOverlay` at its start
    // and `hideOverlay` at its end. Changing them in between would pair the old show with the new
    // hide.
    std::lock_guard lock(hooks().mutex);
    hooks().showOverlay = std::move(show);
    hooks().hideOverlay = std::move(hide);
}
