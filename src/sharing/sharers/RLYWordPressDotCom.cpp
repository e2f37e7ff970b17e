/*
 * Signs the user in to WordPress.com with the OAuth 2.0 code flow and posts a link or a text to
 * the blog chosen there. The callback's code is exchanged for a token, which is stored with the
 * blog's id and address before the share form opens. The form's values come back through the item,
 * from which `postParameters` and `postContent` build the request that `send` starts. Replies that
 * arrive after the share has ended are dropped, and a 401 or 403 to the post clears the
 * credentials and asks for a new sign-in.
 */
#include "sharing/sharers/RLYWordPressDotCom.h"

#include "data/extras/AppSettings.h"
#include "data/services/RLY.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PercentEscape.h"
#include "sharing/core/RLYOAuthSharer.h"
#include "sharing/core/RLYRequest.h"

namespace {

// The code is a fixed 500 whatever status the service answered; the real status reaches the sharer
// only as the separate failure code in `didFinishPosting`.
STWError wordPressError(const QString& description)
{
    STWError error;
    error.code = 500;
    error.localizedDescription = description;
    return error;
}

} // namespace

RLYWordPressDotCom::RLYWordPressDotCom()
{
    // The trailing slash is stripped because each path appended below starts with its own.
    // `apiBase_` in turn must end in a slash, since `postURL` appends "sites/..." to it directly.
    const QString base = RLYOAuthSharer::settingURL(QStringLiteral("WordPressDotComAPIBaseURL"),
                                                    QStringLiteral("https://public-api.wordpress.com"))
                             .toString(QUrl::StripTrailingSlash);
    setClient(AppSettings::string(QStringLiteral("WordPressDotComClientID")),
              AppSettings::string(QStringLiteral("WordPressDotComClientSecret")));
    setEndpoints(QUrl(base + QStringLiteral("/oauth2/authorize")), QUrl(base + QStringLiteral("/oauth2/token")),
                 RLYOAuthSharer::settingURL(QStringLiteral("WordPressDotComCallbackURL"), QStringLiteral("https://stowly.com/go")));
    apiBase_ = QUrl(base + QStringLiteral("/rest/v1/"));
}

QString RLYWordPressDotCom::sharerActionSheetTitle() const
{
    return RLYText("WordPress\n.com");
}

// The order matters: the form preselects index 0, which must stay "Published". The chosen word
// itself, in lower case, is what `postParameters` sends, so these entries are not mere labels.
const QStringList& RLYWordPressDotCom::states()
{
    static const QStringList list{QStringLiteral("Published"), QStringLiteral("Private"), QStringLiteral("Draft"),
                                  QStringLiteral("Pending")};
    return list;
}

// ---- sign-in ----

QUrl RLYWordPressDotCom::authorizePageURL() const
{
    // The redirect address is written here exactly as in the token call of
    // `authorizationReturned`; OAuth 2.0 requires the two to be identical, so change them
    // together.
    return withQuery(authorizeURL(), {{QStringLiteral("client_id"), clientID()},
                                      {QStringLiteral("redirect_uri"), authorizeCallbackURL().toString(QUrl::FullyEncoded)},
                                      {QStringLiteral("response_type"), QStringLiteral("code")},
                                      {QStringLiteral("state"), authorizationState()}});
}

void RLYWordPressDotCom::authorizationReturned(const RLYAuthorizeCallback& callback)
{
    // The first "code" or "error" of the query decides.
    QString code;
    QString error;
    for (const auto& [name, value] : callback.query) {
        if (name == QLatin1String("code") || name == QLatin1String("error")) {
            (name == QLatin1String("code") ? code : error) = value;
            break;
        }
    }
    // OAuth 2.0 reports a user who declined as "access_denied", so this ends as a cancel and not
    // as a failure.
    if (error == QLatin1String("access_denied")) {
        sendDidCancel();
        closeOwnScreen();
        return;
    }
    // Any other error, a callback with neither name, and a "code" with an empty value all end
    // here.
    if (code.isEmpty()) {
        qCInfo(lcSharing) << "sharing: WordPress.com's callback carried no code" << (error.isEmpty() ? QString() : error);
        sendDidFailWithError(STWError(), FailureRelogin);
        return;
    }
    const QString params = formEncode({{QStringLiteral("client_id"), clientID()},
                                       {QStringLiteral("client_secret"), clientSecret()},
                                       {QStringLiteral("redirect_uri"), authorizeCallbackURL().toString(QUrl::FullyEncoded)},
                                       {QStringLiteral("code"), code},
                                       {QStringLiteral("grant_type"), QStringLiteral("authorization_code")}});
    setSending(true); // the share waits for the token call; the page stays until the form replaces it
    startRequest(accessTokenURL(), params, QByteArray(), QString(), false,
                 [this](RLYRequest& request) { obtainedAccessToken(request); });
}

// `why` goes to the log only; the user sees the same general message for each cause.
void RLYWordPressDotCom::tokenFailed(const QString& why)
{
    // Only what was wrong reaches the log: the reply carries the token.
    qCInfo(lcSharing) << "sharing: WordPress.com's token call failed:" << why;
    sendDidFailWithError(wordPressError(RLYText("Could not obtain access token")));
    closeOwnScreen();
}

void RLYWordPressDotCom::obtainedAccessToken(RLYRequest& request)
{
    // Cleared before the test for an ended share, so the flag does not stay set when the reply
    // comes too late.
    setSending(false);
    if (hasEnded())
        return;
    if (!request.succeeded()) {
        tokenFailed(QStringLiteral("status %1").arg(request.response().statusCode()));
        return;
    }
    const JsonParseResult parsed = parseJson(request.data());
    if (!parsed.ok()) {
        qCInfo(lcSharing) << "sharing: WordPress.com's token reply is no JSON";
        sendDidFailWithError(RLY::error(QStringLiteral("%@"), {parsed.error}));
        closeOwnScreen();
        return;
    }
    const QVariantMap reply = parsed.value.toMap();
    const QString token = reply.value(QStringLiteral("access_token")).toString();
    const QString blogID = reply.value(QStringLiteral("blog_id")).toString();
    // Both are needed, since the blog's id is part of the address posted to. The test comes before
    // anything is stored, so an incomplete reply leaves the stored values as they were.
    if (token.isEmpty() || blogID.isEmpty()) {
        tokenFailed(QStringLiteral("the reply names no token or no blog"));
        return;
    }
    storeAccessToken(token);
    RLY::setAuthValue(blogID, kBlogID, sharerId());
    RLY::setAuthValue(reply.value(QStringLiteral("blog_url")).toString(), kBlogURL, sharerId());
    // Must come after the values are stored: the form's first section is titled with the blog's
    // address.
    show(); // the form replaces the page
}

// ---- the form ----

QList<RLYFormFieldSettings> RLYWordPressDotCom::shareFormFields() const
{
    // The default value and `curIndexes` name the same choice in two ways, "Published" and its
    // index 0 in `states()`; they must agree. The field keys here are the ones `postParameters`
    // reads back from the item.
    RLYFormFieldSettings state{RLYText("State"), QStringLiteral("state"), RLYFormFieldSettings::Options,
                               QStringLiteral("Published"), states()};
    state.optionsTitle = RLYText("Status");
    state.curIndexes = QStringLiteral("0");
    state.allowMultiple = false;
    state.staticOptions = true;
    return {RLYFormFieldSettings{RLYText("Title"), QStringLiteral("title"), RLYFormFieldSettings::Text, item()->title(), {}},
            RLYFormFieldSettings{RLYText("Slug"), QStringLiteral("slug"), RLYFormFieldSettings::Text, QString(), {}},
            state,
            RLYFormFieldSettings{RLYText("Publicize"), QStringLiteral("publicize"), RLYFormFieldSettings::Switch,
                                 QStringLiteral("0"), {}}};
}

RLYFormFieldSettings RLYWordPressDotCom::postFormField() const
{
    // A null text is turned into an empty string that is not null before it becomes the field's
    // value.
    return RLYFormFieldSettings{RLYText("Post"), QStringLiteral("description"), RLYFormFieldSettings::TextView,
                                item()->text().isNull() ? QStringLiteral("") : item()->text(), {}};
}

QList<RLYFormSection> RLYWordPressDotCom::shareFormSections() const
{
    if (!canShareType(item()->shareType()))
        return {}; // no form: the send reports what cannot be posted
    return {RLYFormSection{getAuthValueForKey(kBlogURL), QString(), shareFormFields()},
            RLYFormSection{QStringLiteral("Post"), QString(), {postFormField()}}};
}

// ---- the post ----

QString RLYWordPressDotCom::postContent() const
{
    // Builds at most two paragraphs: the link for a URL share, then the description. Titles,
    // addresses and descriptions are HTML-escaped, so an ampersand or angle bracket typed by the
    // user shows as text and does not become markup.
    QString content;
    if (item()->shareType() == RLYItem::ShareTypeURL && item()->URL().isValid()) {
        const QString title = item()->title().isEmpty() ? item()->URL().absoluteString() : item()->title();
        // Both values go into one `arg` call, which fills the places in a single pass. With two
        // chained calls, an address containing "%2F" would have its "%2" taken for the title's
        // place.
        content = QStringLiteral("<p><a href=\"%1\">%2</a></p>")
                      .arg(item()->URL().absoluteString().toHtmlEscaped(), title.toHtmlEscaped());
    }
    QString description = item()->customValueForKey(QStringLiteral("description")).toString();
    if (description.isEmpty() && item()->shareType() == RLYItem::ShareTypeText)
        description = item()->text(); // a text share replayed without its form
    if (!description.isEmpty())
        content += QStringLiteral("<p>%1</p>").arg(description.toHtmlEscaped());
    return content;
}

QList<QPair<QString, QString>> RLYWordPressDotCom::postParameters() const
{
    // The form's "Private" is sent as "private"; an item without a state, such as one that never
    // went through the form, is published.
    QString state = item()->customValueForKey(QStringLiteral("state")).toString().toLower();
    if (state.isEmpty())
        state = QStringLiteral("published");
    QList<QPair<QString, QString>> fields{{QStringLiteral("status"), state}, {QStringLiteral("content"), postContent()}};
    // Slug and title are left out when empty, while "publicize" is sent either way, as "true" or
    // "false".
    const QString slug = item()->customValueForKey(QStringLiteral("slug")).toString();
    if (!slug.isEmpty())
        fields << qMakePair(QStringLiteral("slug"), slug);
    fields << qMakePair(QStringLiteral("publicize"), item()->customBoolForSwitchKey(QStringLiteral("publicize"))
                                                         ? QStringLiteral("true")
                                                         : QStringLiteral("false"));
    if (!item()->title().isEmpty())
        fields << qMakePair(QStringLiteral("title"), item()->title());
    fields << qMakePair(QStringLiteral("format"), item()->shareType() == RLYItem::ShareTypeURL ? QStringLiteral("link")
                                                                                               : QStringLiteral("standard"));
    return fields;
}

// For blog id 42 the path ends in "/rest/v1/sites/42/posts/new". An empty id would leave a gap in
// the path, which is why `send` tests for it first.
QUrl RLYWordPressDotCom::postURL() const
{
    // The blog's id names the site; its address would be a path of its own.
    return QUrl(apiBase_.toString() + QStringLiteral("sites/%1/posts/new").arg(percentEscape(getAuthValueForKey(kBlogID))));
}

// Returns false only for an item that does not validate. The refusals below it return true,
// because they have already been reported through the sharer's failure calls.
bool RLYWordPressDotCom::send()
{
    if (!validateItem())
        return false;
    if (!canShareType(item()->shareType())) {
        sendDidStart();
        sendDidFailWithError(RLY::error(QStringLiteral("%@"), {RLYText("WordPress.com takes links and texts only.")}));
        return true;
    }
    if (getAuthValueForKey(kBlogID).isEmpty()) {
        // A sign-in that named no blog: the post has nowhere to go.
        sendDidFailShouldRelogin();
        return true;
    }
    startRequest(postURL(), formEncode(postParameters()), QByteArray(), QString(), true,
                 [this](RLYRequest& request) { didFinishPosting(request); });
    sendDidStart();
    return true;
}

void RLYWordPressDotCom::didFinishPosting(RLYRequest& request)
{
    // The share may have ended while the request ran; its outcome must not be reported again.
    if (hasEnded())
        return;
    if (request.succeeded()) {
        sendDidFinish();
        return;
    }
    const int status = request.response().statusCode();
    qCInfo(lcSharing) << "sharing: WordPress.com refused the post; status" << status;
    // Removes every key that `credentialKeys` lists before asking for the sign-in, so the refused
    // token is not used for another try.
    if (status == 401 || status == 403) {
        // The token is gone or no longer allowed to post on the blog: sign in again.
        for (const QString& key : credentialKeys())
            RLY::removeAuthValueForKey(key, sharerId());
        sendDidFailShouldRelogin();
        return;
    }
    // The text shown is the reply's "message", else its "error", else a general sentence; a body
    // that holds no JSON object falls through to the last.
    const QVariantMap reply = parseJson(request.data()).value.toMap();
    QString text = reply.value(QStringLiteral("message")).toString();
    if (text.isEmpty())
        text = reply.value(QStringLiteral("error")).toString();
    if (text.isEmpty())
        text = RLYText("There was an error while sharing");
    sendDidFailWithError(wordPressError(text), failureCodeForStatus(status));
}
