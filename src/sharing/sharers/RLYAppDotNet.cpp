/*
 * Signs in to App.net, lets the user edit a post and sends it in up to two forms. A returned token
 * leads to show, which writes the item's "status" value and opens the composer; sending writes the
 * edited text back to "status" and goes on to tryToSend. That value is the one place the text is
 * kept, so sendStatus can build either body from it at any time. postPosted judges the answer and
 * uses didTryToEmbedEntities_ to choose between the second form and giving up.
 */
#include "sharing/sharers/RLYAppDotNet.h"

#include "data/extras/AppSettings.h"
#include "data/services/RLY.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYOAuthSharer.h"
#include "sharing/core/RLYRequest.h"

namespace {

// The callback is the application's own address ("stowly:"); a setting may move it to an HTTPS page (or a page
// on this machine).
QUrl callbackSetting()
{
    const QUrl fallback(QStringLiteral("stowly://rlyauth/appdotnet?"));
    const QUrl set(AppSettings::string(QStringLiteral("AppDotNetCallbackURL")));
    // The application's own scheme is taken here as it stands, provided it names a host; an empty
    // or different setting is left to settingURL with the built-in address as fallback.
    if (set.isValid() && set.scheme() == QLatin1String("stowly") && !set.host().isEmpty())
        return set;
    return RLYOAuthSharer::settingURL(QStringLiteral("AppDotNetCallbackURL"), fallback.toString());
}

QString settingOr(const QString& key, const QString& fallback)
{
    // An unset key and an empty value count the same: both give the fallback.
    const QString value = AppSettings::string(key);
    return value.isEmpty() ? fallback : value;
}

constexpr int kUnauthorized = 401;

} // namespace

// ---- the sharer ----

RLYAppDotNet::RLYAppDotNet()
{
    setClient(settingOr(QStringLiteral("AppDotNetClientID"), QStringLiteral("Hq4ZrT8wNc2VbK6mYp1XsD9fLg3JtR5a")),
              QStringLiteral("Wk7PzE2nFq9RhB4xMc6TvY1sGd8LuA3j"));
    const QUrl authorize = RLYOAuthSharer::settingURL(QStringLiteral("AppDotNetAuthorizeURL"),
                                                      QStringLiteral("https://account.app.net/oauth/authenticate"));
    // The token address is the sign-in address with its path ending swapped, so a setting that
    // moves the sign-in page moves both. A path without "/oauth/authenticate" is left as it is,
    // and the two addresses are then equal.
    QUrl access = authorize;
    access.setPath(authorize.path().replace(QLatin1String("/oauth/authenticate"), QLatin1String("/oauth/access_token")));
    setEndpoints(authorize, access, callbackSetting());
    const QUrl api = RLYOAuthSharer::settingURL(QStringLiteral("AppDotNetAPIBaseURL"), QStringLiteral("https://alpha-api.app.net"));
    postsURL_ = QUrl(api.toString(QUrl::StripTrailingSlash) + QStringLiteral("/stream/0/posts"));
}

QUrl RLYAppDotNet::authorizePageURL() const
{
    // The response type "token" asks for the token in the callback itself, so
    // authorizationReturned has no code to exchange. The callback address sent here is the one
    // given to setEndpoints.
    return withQuery(authorizeURL(), {{QStringLiteral("client_id"), clientID()},
                                      {QStringLiteral("response_type"), QStringLiteral("token")},
                                      {QStringLiteral("scope"), QStringLiteral("write_post")},
                                      {QStringLiteral("redirect_uri"), authorizeCallbackURL().toString(QUrl::FullyEncoded)},
                                      {QStringLiteral("state"), authorizationState()}});
}

void RLYAppDotNet::authorizationReturned(const RLYAuthorizeCallback& callback)
{
    // A refusal by the user is a cancel and not a failure, so it is handled before the search for
    // a token, which would otherwise end in a sign-in error.
    if (callback.value(QStringLiteral("error")) == QLatin1String("access_denied")) {
        sendDidCancel(); // the user said no on the page
        closeOwnScreen();
        return;
    }
    // The implicit grant answers in the fragment only; a token in the query is not the service's answer.
    QString token;
    // The first access_token that is not empty wins; later ones are passed over.
    for (const auto& [name, value] : callback.fragment)
        if (name == QLatin1String("access_token") && token.isEmpty())
            token = value;
    if (!storeAccessToken(token)) {
        qCInfo(lcSharing) << "sharing: App.net's callback carried no access token";
        sendDidFailWithError(STWError(), FailureRelogin);
        return;
    }
    show(); // the composer replaces the page
}

QString RLYAppDotNet::suffix() const
{
    // The empty first part makes join put a blank in front. With the attribution "via Stowly" and
    // 2000 words the result is " via Stowly #longreads"; with neither it is an empty string. A
    // missing or non-numeric word count reads as 0, and exactly 1500 already earns the tag.
    QStringList parts{QString()};
    const QString attribution = item()->customValueForKey(QStringLiteral("appAttribution")).toString();
    if (!attribution.isEmpty())
        parts << attribution;
    if (item()->customValueForKey(QStringLiteral("wordCount")).toString().toInt() >= 1500)
        parts << QStringLiteral("#longreads");
    return parts.join(QLatin1Char(' '));
}

void RLYAppDotNet::show()
{
    // The item's text wins over its title. "status" is written anew each time, so calling show
    // again drops what the user had edited.
    const QString text = item()->text().isEmpty() ? item()->title() : item()->text();
    item()->setCustomValue(text + suffix(), QStringLiteral("status"));
    showAppDotNetForm();
}

void RLYAppDotNet::showAppDotNetForm()
{
    // Fills the composer from "status", so that value has to be set first, as show does.
    auto form = RLYAppDotNetForm::make(std::static_pointer_cast<RLYAppDotNet>(sharedAs<RLYSharer>()));
    (void)form->view(); // loads it
    form->setText(item()->customValueForKey(QStringLiteral("status")).toString());
    form->setHasAttachment(!item()->image().isNull());
    setViewControllers({form}, false);
    presentScreen(sharedAs<RLYSharer>());
}

void RLYAppDotNet::sendForm(RLYAppDotNetForm& form)
{
    // Stored before tryToSend, because sendStatus reads the text from the item and not from the
    // form.
    item()->setCustomValue(form.textView()->text(), QStringLiteral("status"));
    tryToSend();
}

bool RLYAppDotNet::send()
{
    // True says only that the post was started; success or failure comes later through postPosted.
    sendStatus();
    return true;
}

void RLYAppDotNet::sendStatus()
{
    const QString status = item()->customValueForKey(QStringLiteral("status")).toString();
    // The flag is false for the first post, which links through an entity, and true for the
    // second, which carries the URL in its text.
    post(didTryToEmbedEntities_ ? bodyByAppendingURLToStatus(status) : bodyByEmbeddingEntitiesForStatus(status));
    sendDidStart();
}

QVariantList RLYAppDotNet::crosspostAnnotations() const
{
    // The "originalUrl" value comes before the item's own URL, so the annotation names that page
    // even when the item's URL is a different one.
    QString canonical = item()->customValueForKey(QStringLiteral("originalUrl")).toString();
    if (canonical.isEmpty() && item()->URL().isValid())
        canonical = item()->URL().absoluteString();
    if (canonical.isEmpty())
        return {}; // a text share points nowhere
    return {QVariantMap{{QStringLiteral("type"), QStringLiteral("net.app.core.crosspost")},
                        {QStringLiteral("value"), QVariantMap{{QStringLiteral("canonical_url"), canonical}}}}};
}

QByteArray RLYAppDotNet::bodyByEmbeddingEntitiesForStatus(const QString& status) const
{
    QVariantMap body{{QStringLiteral("text"), status}};
    const QVariantList annotations = crosspostAnnotations();
    if (!annotations.isEmpty())
        body.insert(QStringLiteral("annotations"), annotations);
    if (item()->URL().isValid()) {
        // The link covers the text the user kept of the item's own words: the status without the suffix.
        const QString sfx = suffix();
        QString stripped = status;
        // suffix is worked out again from the item and has to match what show appended. For "My
        // title #longreads" the rest is "My title", found at 0, so the link covers 8 units. If the
        // user removed the suffix, nothing is taken out and the whole status is covered.
        if (!sfx.isEmpty())
            stripped.remove(sfx);
        qsizetype pos = 0;
        qsizetype len = 0;
        if (!status.isNull()) {
            const qsizetype found = stripped.isEmpty() ? -1 : status.indexOf(stripped);
            if (found >= 0) {
                pos = found;
                len = stripped.size();
            } else {
                // Words typed behind the suffix bring the code here: "My title #longreads wow"
                // becomes "My title wow", which the status does not contain. The link then covers
                // what stands before the suffix, again 8 units from 0.
                const qsizetype at = sfx.isEmpty() ? -1 : status.indexOf(sfx);
                len = at >= 0 ? at : status.size();
            }
        }
        body.insert(QStringLiteral("entities"),
                    QVariantMap{{QStringLiteral("links"),
                                 QVariantList{QVariantMap{{QStringLiteral("url"), item()->URL().absoluteString()},
                                                          {QStringLiteral("pos"), qlonglong(pos)},
                                                          {QStringLiteral("len"), qlonglong(len)}}}}});
    }
    return writeJson(body);
}

QByteArray RLYAppDotNet::bodyByAppendingURLToStatus(const QString& status) const
{
    // The URL stands in the text here, so this body has no link entity. Without a valid URL the
    // status goes out uncut.
    const QString text = item()->URL().isValid() ? statusByTrimmingStatus(status, item()->URL().absoluteString()) : status;
    QVariantMap body{{QStringLiteral("text"), text}};
    const QVariantList annotations = crosspostAnnotations();
    if (!annotations.isEmpty())
        body.insert(QStringLiteral("annotations"), annotations);
    return writeJson(body);
}

QString RLYAppDotNet::statusByTrimmingStatus(const QString& status, const QString& url)
{
    const QString tail = QLatin1Char(' ') + url;
    if (tail.size() > kMaxLength)
        return url; // no cut of the text makes room: the link alone, for the service to judge
    // Drops one more unit from the end in each round until the text fits. With a tail of 31 units
    // there is room for 225: a status of 226 loses 1 and gets no mark, while one of 228 loses 4,
    // because the mark takes a place too (224 + 1 + 31 = 256).
    for (qsizetype k = 0; k <= status.size(); ++k) {
        const QString mark = k < 3 ? QString() : QStringLiteral("\u2026");
        QString candidate = status.left(status.size() - k) + mark + tail;
        if (candidate.size() <= kMaxLength)
            return candidate;
    }
    // Reached when the tail alone fills all 256 units and the status has 3 or more: even with the
    // whole status cut, the mark makes 257.
    return url;
}

void RLYAppDotNet::post(const QByteArray& body)
{
    // `this` outlives the call: the request runs its end only while the sharer lives.
    startRequest(postsURL_, QString(), body, QStringLiteral("application/json; charset=utf-8"), true,
                 [this](RLYRequest& request) { postPosted(request); });
}

void RLYAppDotNet::postPosted(RLYRequest& request)
{
    // An answer that comes after the share has ended must not report a second end.
    if (hasEnded())
        return;
    const int status = request.response().statusCode();
    // Tested ahead of the other refusals: sending the text in another form would not help a
    // rejected token.
    if (status == kUnauthorized) {
        sendDidFailShouldRelogin();
        return;
    }
    if (status >= 100 && status < 400) {
        sendDidFinish();
        return;
    }
    qCInfo(lcSharing) << "sharing: App.net refused the post; status" << status
                      << (didTryToEmbedEntities_ ? "(the appended link)" : "(the link entity)");
    // The flag is set before sendStatus, which reads it to pick the body; the other way round, the
    // same refused body would go out again. It also limits the retry to one, as the next refusal
    // passes this block.
    if (!didTryToEmbedEntities_) {
        didTryToEmbedEntities_ = true;
        sendStatus();
        return;
    }
    STWError error;
    error.domain = QStringLiteral("App.net");
    error.code = status;
    error.localizedDescription =
        QStringLiteral("Couldn't share to App.net. If this problem persists, please contact support.");
    sendDidFailWithError(error, failureCodeForStatus(status));
}

// ---- the composer ----

RLYAppDotNetForm::RLYAppDotNetForm()
    : RLYCountedComposer(RLYText("Send to App.net"))
{
}

std::shared_ptr<RLYAppDotNetForm> RLYAppDotNetForm::make(const std::shared_ptr<RLYAppDotNet>& delegate)
{
    std::shared_ptr<RLYAppDotNetForm> form(new RLYAppDotNetForm);
    // The sharer is handed over as an RLYAppDotNet; the static casts in this class rely on that.
    form->setSharer(delegate);
    return form;
}

std::shared_ptr<RLYAppDotNet> RLYAppDotNetForm::delegate() const
{
    return std::static_pointer_cast<RLYAppDotNet>(sharer());
}

int RLYAppDotNetForm::remainingCharactersInTweet() const
{
    // Counts the suffix as well, since it is part of the text. It goes below zero when the post is
    // too long: 260 units give -4.
    return RLYAppDotNet::remainingCharactersInPostWithText(text());
}

QString RLYAppDotNetForm::tooLongMessage() const
{
    return RLYText("App.net posts can only be 256 characters in length.");
}

void RLYAppDotNetForm::showAlert(RLYSharer& sharer, const QString& title, const QString& message)
{
    static_cast<RLYAppDotNet&>(sharer).formAlert(title, message);
}

void RLYAppDotNetForm::sendText(RLYSharer& sharer)
{
    // The sharer reads the text from the form during this call, so the composer is hidden only
    // afterwards.
    static_cast<RLYAppDotNet&>(sharer).sendForm(*this);
    RLYHelper::currentHelper().hideCurrentViewController(true);
}
