/*
 * Signs the user in to Buffer, shows the composer and posts its text to the picked profiles. The
 * sign-in runs from `authorizationReturned` through `accessTokenReceived`, which stores the token
 * and calls `show`. The composer's text reaches `postBufferUpdate`, which either posts it and ends
 * in `updatePosted`, or puts it on the item and queues that; `send` later reads the same values
 * back and posts them the same way. `setSending` brackets each of the two calls, and both reply
 * handlers drop a reply that arrives after the share has ended.
 */
#include "sharing/sharers/RLYBuffer.h"

#include "data/extras/AppSettings.h"
#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PercentEscape.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYOAuthSharer.h"
#include "sharing/core/RLYRequest.h"
#include "sharing/sharers/RLYBufferOAuthView.h"
#include "sharing/sharers/RLYBufferSheetView.h"

RLYBuffer::RLYBuffer()
{
    // The application's registration at the service: settings (a developer's own keys, or the fake's).
    setClient(AppSettings::string(QStringLiteral("BufferClientID")), AppSettings::string(QStringLiteral("BufferClientSecret")));
    const QUrl site = RLYOAuthSharer::settingURL(QStringLiteral("BufferSiteURL"), QStringLiteral("https://bufferapp.com"));
    apiBase_ = RLYOAuthSharer::settingURL(QStringLiteral("BufferAPIBaseURL"), QStringLiteral("https://api.bufferapp.com"));
    // The paths below start with a slash, so a setting may be written with or without a trailing
    // one.
    const QString api = apiBase_.toString(QUrl::StripTrailingSlash);
    setEndpoints(QUrl(site.toString(QUrl::StripTrailingSlash) + QStringLiteral("/oauth2/authorize")),
                 QUrl(api + QStringLiteral("/1/oauth2/token.json")), QUrl(kOutOfBand));
    // The profile strip's tablet pages are wider than a form sheet.
    if (ui::Device::current().isTablet())
        setModalPresentationStyle(ui::ModalPresentationStyle::PageSheet);
}

// ---- the folder ----

QString RLYBuffer::offlineBufferCachePath()
{
    const QString path = Paths::cachesDirectory() + QStringLiteral("/RLYBuffer");
    Paths::makeDirectories(path);
    return path;
}

QString RLYBuffer::offlineBufferProfileListPath()
{
    return offlineBufferCachePath() + QStringLiteral("/RLYBufferOfflineProfiles.plist");
}

QString RLYBuffer::avatarPath(const QString& profileId)
{
    // The server's id never becomes a path: its digest does.
    return Paths::confinedPath(offlineBufferCachePath(), sha1Hex(profileId) + QStringLiteral(".jpg"));
}

void RLYBuffer::logout()
{
    RLYOAuth2Sharer::logout();
    // The path is spelled out here because `offlineBufferCachePath` would create the folder just
    // to have it removed.
    const QString folder = Paths::cachesDirectory() + QStringLiteral("/RLYBuffer");
    if (!Paths::removeRecursively(folder))
        qCWarning(lcSharing) << "sharing: Buffer's folder could not be removed at sign-out";
}

// ---- addresses ----

QUrl RLYBuffer::profilesURL(const QString& token) const
{
    QUrl url(apiBase_.toString(QUrl::StripTrailingSlash) + QStringLiteral("/1/profiles.json"));
    // The query is escaped already; strict mode takes it as it stands, without the repairs of the
    // tolerant mode.
    url.setQuery(formEncode({{QStringLiteral("access_token"), token}}), QUrl::StrictMode);
    return url;
}

QUrl RLYBuffer::shortenURL(const QString& token, const QString& link) const
{
    QUrl url(apiBase_.toString(QUrl::StripTrailingSlash) + QStringLiteral("/1/updates/shorten.json"));
    // Both values go into one `arg` call: an escaped slash is "%2F", and a second call would take
    // its "%2" for a place marker.
    url.setQuery(QStringLiteral("access_token=%1&url=%2").arg(RLY::encodeComponent(token), RLY::encodeComponent(link)),
                 QUrl::StrictMode);
    return url;
}

QUrl RLYBuffer::createURL(const QString& token) const
{
    QUrl url(apiBase_.toString(QUrl::StripTrailingSlash) + QStringLiteral("/1/updates/create.json"));
    url.setQuery(QStringLiteral("access_token=") + RLY::encodeComponent(token), QUrl::StrictMode);
    return url;
}

QString RLYBuffer::createBody(const QString& text, const QStringList& profileIds)
{
    // For the text "Hi" and the ids "7" and "9" the form is
    // "text=Hi&shorten=0&profile_ids[]=7&profile_ids[]=9". The key repeats once per profile, and
    // "shorten=0" leaves the links as the composer made them.
    QString body = QStringLiteral("text=") + RLY::encodeComponent(text) + QStringLiteral("&shorten=0");
    for (const QString& id : profileIds)
        body += QStringLiteral("&profile_ids[]=") + RLY::encodeComponent(id);
    return body;
}

QString RLYBuffer::tokenBody(const QString& code) const
{
    // The redirect address must equal the one sent to the authorization page, or an OAuth service
    // refuses the code. All four values go into one `arg` call: the code "1/ab" is escaped to
    // "1%2Fab", and a chained call would replace its "%2" with the client id.
    return QStringLiteral("grant_type=authorization_code&code=%1&client_id=%2&client_secret=%3&redirect_uri=%4")
        .arg(RLY::encodeComponent(code), RLY::encodeComponent(clientID()), RLY::encodeComponent(clientSecret()),
             RLY::encodeComponent(kOutOfBand));
}

// ---- sign-in ----

QUrl RLYBuffer::authorizePageURL() const
{
    return withQuery(authorizeURL(), {{QStringLiteral("client_id"), clientID()},
                                      {QStringLiteral("response_type"), QStringLiteral("code")},
                                      {QStringLiteral("redirect_uri"), kOutOfBand},
                                      {QStringLiteral("state"), authorizationState()}});
}

std::shared_ptr<RLYOAuthView> RLYBuffer::makeAuthorizeView(const QUrl& url)
{
    // After a sign-up link the page returns to the authorization page, without the out-of-band redirect.
    const QUrl signUpReturn = withQuery(authorizeURL(), {{QStringLiteral("client_id"), clientID()},
                                                         {QStringLiteral("response_type"), QStringLiteral("code")}});
    // The view gets a pointer that shares ownership with this sharer, cast by way of
    // `RLYOAuth2Sharer` to the delegate type it expects.
    return RLYBufferOAuthView::make(url, signUpReturn,
                                    std::static_pointer_cast<RLYOAuthViewDelegate>(
                                        std::static_pointer_cast<RLYOAuth2Sharer>(sharedAs<RLYSharer>())));
}

void RLYBuffer::authorizationReturned(const RLYAuthorizeCallback& callback)
{
    // `RLYBufferOAuthView` reports a refusal in this form, whether it read it from the page's
    // title or from an address. It ends the share as a cancel, not as a failure.
    if (callback.value(QStringLiteral("error")) == QLatin1String("access_denied")) {
        sendDidCancel(); // the user said no on the page
        closeOwnScreen();
        return;
    }
    const QString code = callback.value(QStringLiteral("code"));
    if (code.isEmpty()) {
        qCInfo(lcSharing) << "sharing: Buffer's page gave no code";
        sendDidFailWithError(STWError(), FailureRelogin);
        return;
    }
    setSending(true); // the share waits for the token call; the page stays until the composer replaces it
    startRequest(accessTokenURL(), tokenBody(code), QByteArray(), QStringLiteral("application/x-www-form-urlencoded"),
                 false, [this](RLYRequest& request) { accessTokenReceived(request); });
}

void RLYBuffer::tokenFailed(const QString& why)
{
    // Only what was wrong reaches the log: the reply carries the token.
    qCInfo(lcSharing) << "sharing: Buffer's token call failed:" << why;
    // The sign-in is asked for again on the page itself: a remembered approval would hand out the next code
    // at once and go round without the user.
    RLYOAuthView::removeServiceCookies(authorizeURL());
    sendDidFailWithError(RLY::error(QStringLiteral("Buffer did not hand out an access token. Please sign in again.")),
                         FailureRelogin);
}

void RLYBuffer::accessTokenReceived(RLYRequest& request)
{
    // Cleared before the check for an ended share, so that the flag does not stay set on any way
    // out.
    setSending(false);
    if (hasEnded())
        return;
    if (!request.succeeded()) {
        tokenFailed(QStringLiteral("status %1").arg(request.response().statusCode()));
        return;
    }
    const JsonParseResult parsed = parseJson(request.data());
    if (!parsed.ok() || parsed.value.typeId() != QMetaType::QVariantMap) {
        tokenFailed(QStringLiteral("the reply is no JSON object"));
        return;
    }
    const QVariant token = parsed.value.toMap().value(QStringLiteral("access_token"));
    // The type is checked first because `toString` would also turn a number into text. A token
    // that cannot be stored counts as a failed sign-in, since the composer reads the stored one.
    if (token.typeId() != QMetaType::QString || !storeAccessToken(token.toString())) {
        tokenFailed(QStringLiteral("the reply names no token"));
        return;
    }
    show(); // the composer replaces the page
}

// ---- the composer ----

QString RLYBuffer::startingText() const
{
    if (item()->shareType() != RLYItem::ShareTypeURL)
        return QString();
    // A count of "1500" gets the tag and "1499" does not; a missing or unreadable count converts
    // to 0 and gets none.
    const bool longread = item()->customValueForKey(QStringLiteral("wordCount")).toString().toInt() >= 1500;
    // With the title "T", the attribution "via X" and 2,000 words this gives "T via X #longreads -
    // <URL>". One `arg` call fills all the markers, so a "%2" inside a title stays as it is.
    return QStringLiteral("%1 %2%3 - %4")
        .arg(item()->title(), item()->customValueForKey(QStringLiteral("appAttribution")).toString(),
             longread ? QStringLiteral(" #longreads") : QString(), item()->URL().absoluteString());
}

void RLYBuffer::show()
{
    auto sheet = RLYBufferSheetView::make(std::static_pointer_cast<RLYBuffer>(sharedAs<RLYSharer>()), accessToken(),
                                          startingText());
    // Only a weak pointer is kept, because the sheet is given a shared pointer to this sharer;
    // `composer()` turns null once the sheet is gone.
    composer_ = sheet;
    setViewControllers({sheet}, false);
    presentScreen(sharedAs<RLYSharer>());
}

void RLYBuffer::composerCancelled()
{
    // Taking the screen down may release the last other reference to this sharer; this one keeps
    // it alive until the cancel has been sent.
    auto keep = sharedAs<RLYSharer>();
    hideOwnScreen();
    sendDidCancel();
}

void RLYBuffer::hideOwnScreen()
{
    // A replayed update has no composer on screen; without this check its end would close the
    // screen of another share.
    if (RLYHelper::currentHelper().showsScreenOf(this))
        RLYHelper::currentHelper().hideCurrentViewController(true);
}

void RLYBuffer::finishAndHideComposer()
{
    // Finishing may release the sharer as well, and the screen is still to be hidden after it.
    auto keep = sharedAs<RLYSharer>();
    sendDidFinish();
    hideOwnScreen();
}

// ---- posting ----

void RLYBuffer::postBufferUpdate(const QString& text, const QStringList& profileIds)
{
    if (!RLY::connected()) {
        // The update travels with the queued item: one entry, which leaves the queue once its post has an outcome
        // (a replay that finds the network gone again leaves its entry as it is).
        item()->setCustomValue(text, kUpdateKey);
        // `send` looks for the text and the ids under these two keys; both must be on the item
        // before `queueForLater`.
        item()->setCustomValue(QVariant(profileIds), kProfilesKey);
        auto keep = sharedAs<RLYSharer>();
        hideOwnScreen();
        queueForLater();
        return;
    }
    if (!quiet())
        STWSharedDelegate::mainDelegate()->displayActivity(RLYText("Posting..."));
    setSending(true);
    const QString token = accessToken();
    // The token travels in the address, the text and the profile ids in the form body.
    startRequest(createURL(token), createBody(text, profileIds), QByteArray(),
                 QStringLiteral("application/x-www-form-urlencoded"), false,
                 [this](RLYRequest& request) { updatePosted(request); });
}

void RLYBuffer::updatePosted(RLYRequest& request)
{
    setSending(false);
    if (hasEnded())
        return;
    if (!quiet())
        STWSharedDelegate::mainDelegate()->hideActivity();
    // Only an explicit `false` counts as a refusal: a 200 reply with {"success": false} fails,
    // while a 200 reply without that field, or one that is no object, counts as posted.
    const QVariant success = jsonValue(request.data()).toMap().value(QStringLiteral("success"));
    if (request.succeeded() && !(success.typeId() == QMetaType::Bool && !success.toBool())) {
        finishAndHideComposer();
        return;
    }
    const int status = request.response().statusCode();
    auto keep = sharedAs<RLYSharer>();
    hideOwnScreen();
    qCInfo(lcSharing) << "sharing: Buffer did not take the update; status" << status;
    // No answer, 5xx or 429: a replay keeps the update queued for a later try.
    sendDidFailWithError(RLY::error(RLYText("There was a problem adding to Buffer.")),
                         request.succeeded() ? FailureNothing : failureCodeForStatus(status));
}

bool RLYBuffer::send()
{
    const QVariant update = item()->customValueForKey(kUpdateKey);
    const QVariant profiles = item()->customValueForKey(kProfilesKey);
    QStringList ids;
    // Only non-empty strings pass: a list of "7", "" and the number 9 leaves "7" alone. `toList`
    // reads a string list as well as a list of variants.
    for (const QVariant& id : profiles.toList())
        if (id.typeId() == QMetaType::QString && !id.toString().isEmpty())
            ids << id.toString();
    if (update.typeId() != QMetaType::QString || update.toString().isEmpty() || ids.isEmpty()) {
        // Only a queued update is sent this way; anything else has nothing to post.
        qCInfo(lcSharing) << "sharing: a Buffer share without its update cannot be sent";
        sendDidFailWithError(RLY::error(RLYText("There was a problem adding to Buffer.")));
        return true;
    }
    // The replay takes the composer's path, including its check of the connection, and the outcome
    // is reported from there.
    postBufferUpdate(update.toString(), ids);
    return true;
}
