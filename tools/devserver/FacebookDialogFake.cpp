/*
 * Plays two Facebook dialogs: one where a user grants an application an access token, and one
 * where the user writes a post with it. handle sends the first to the consent page of ConsentFake,
 * with checkConsent judging the request and answerTarget giving the address to return to; the
 * second is feed. newToken links the two, since a token granted with publish_stream goes on the
 * list that feed accepts. Shared posts stay in memory, where posts and inspection read them.
 */
#include "FacebookDialogFake.h"

#include "Registry.h"
#include "SecretLedger.h"

#include <QRegularExpression>
#include <QUrl>

namespace devserver {

namespace {

const char* kFeedStyle = R"(<style>
.post{border:1px solid #d3dae1;border-radius:9px;padding:10px 12px;margin:0 0 12px;background:#f5f7fa}
.post .name{font-weight:600;margin:0 0 2px;overflow-wrap:anywhere}
.post .link{color:#52606d;font-size:13px;margin:0;overflow-wrap:anywhere}
label{display:block;font-size:14px;font-weight:600;margin:0 0 6px}
textarea{width:100%;min-height:88px;font:inherit;padding:8px 10px;border:1px solid #b6c0ca;border-radius:9px;resize:vertical}
</style>)";

// The dialog's own error page: its OK button leads to `target`.
ServiceReply returningPage(const QString& heading, const QString& target)
{
    // A form sent with GET replaces the query of its action address, so the target's own query is
    // removed and the hidden fields become the new one. OK therefore leads to the target with
    // error_code=190 and the heading as error_msg.
    return consentStylePage(200, QStringLiteral("Facebook"),
                            "<p class=\"service\">Facebook</p><h1 id=\"message\">" + heading.toHtmlEscaped()
                                + "</h1><form method=\"get\" action=\"" + QUrl(target).adjusted(QUrl::RemoveQuery).toString().toHtmlEscaped()
                                + "\"><input type=\"hidden\" name=\"error_code\" value=\"190\"><input type=\"hidden\" "
                                  "name=\"error_msg\" value=\"" + heading.toHtmlEscaped()
                                + "\"><div class=\"buttons\"><button type=\"submit\" id=\"continue\">OK</button></div></form>");
}

// Offers no way back, unlike returningPage. feed uses it while the application or the return
// address hasn't matched, and for methods other than GET and POST.
ServiceReply problemPage(const QString& text)
{
    return consentStylePage(400, QStringLiteral("Facebook"),
                            "<p class=\"service\">Facebook</p><h1 id=\"message\">Request not valid</h1><p>"
                                + text.toHtmlEscaped() + "</p>");
}

} // namespace

FacebookDialogFake::FacebookDialogFake()
    : ConsentFake(QStringLiteral("Facebook"), {QStringLiteral("Post to your timeline"),
                                               QStringLiteral("See your public profile")})
{
    requireSignIn(QStringLiteral("demo"), QStringLiteral("demo"));
}

QJsonObject FacebookDialogFake::settings(const QString& base) const
{
    return {{"FacebookDialogBaseURL", base}};
}

QString FacebookDialogFake::signIn() const
{
    return QStringLiteral("user demo, password demo on the fake's sign-in page (the account stowly_demo)");
}

ServiceReply FacebookDialogFake::handle(const ServiceRequest& request)
{
    if (request.path == QLatin1String("/dialog/oauth"))
        return consent(request);
    if (request.path == QLatin1String("/dialog/feed"))
        return feed(request);
    return jsonReply(404, {{"error", QJsonObject{{"message", "Unknown path."}, {"type", "OAuthException"}}}});
}

FacebookDialogFake::ConsentCheck FacebookDialogFake::checkConsent(const ServiceRequest& request) const
{
    const QString client = request.value(QStringLiteral("client_id"));
    if (client != QLatin1String(kAppId))
        return {client, QStringLiteral("This application is not known.")};
    if (request.value(QStringLiteral("type")) != QLatin1String("user_agent"))
        return {client, QStringLiteral("This page hands out tokens to applications only (type=user_agent).")};
    static const QStringList known{QStringLiteral("publish_stream"), QStringLiteral("email"), QStringLiteral("public_profile")};
    // Names may be parted by blanks or commas, and empty pieces are skipped. An empty scope
    // therefore passes, while one unlisted name refuses the whole request.
    for (const QString& permission : request.value(QStringLiteral("scope")).split(QRegularExpression(QStringLiteral("[ ,]")), Qt::SkipEmptyParts))
        if (!known.contains(permission))
            return {client, QStringLiteral("The application asks for an unknown permission.")};
    if (request.value(QStringLiteral("redirect_uri")) != QLatin1String(kAuthorizeReturn))
        return {client, QStringLiteral("The return address is not the one registered for this application.")};
    // An empty second value tells that the request is in order; the returns above put the reason
    // there.
    return {client, {}};
}

QString FacebookDialogFake::newToken(bool publish)
{
    // Each token goes on m_tokens, which isIssuedToken reads; one with the right to publish also
    // goes on m_publishTokens, which feed reads. A token granted without that right is thus known,
    // yet can't post.
    m_tokens << QStringLiteral("fbtok-") + randomHex(16);
    if (publish)
        m_publishTokens << m_tokens.last();
    SecretLedger::record(QStringLiteral("Facebook access token"), m_tokens.last());
    return m_tokens.last();
}

QString FacebookDialogFake::answerTarget(const ServiceRequest& request, bool allowed)
{
    const QString target = QLatin1String(kAuthorizeReturn);
    // A denial returns in the query, a token in the fragment, which browsers don't send to a
    // server. Testing the denial first keeps it from using up a count set by returnWithoutToken.
    if (!allowed)
        return target + QStringLiteral("?error_reason=user_denied&error=access_denied");
    if (m_withoutToken > 0) {
        --m_withoutToken;
        return target + QStringLiteral("#expires_in=5183999&state=");
    }
    // contains compares whole names: "publish_stream,email" allows posting, "email" alone doesn't.
    // Empty pieces from the split match nothing.
    const bool publish = request.value(QStringLiteral("scope")).split(QRegularExpression(QStringLiteral("[ ,]"))).contains("publish_stream");
    return target + QStringLiteral("#access_token=") + newToken(publish) + QStringLiteral("&expires_in=5183999");
}

QString FacebookDialogFake::issueToken()
{
    std::lock_guard lock(m_mutex);
    return newToken(true);
}

bool FacebookDialogFake::isIssuedToken(const QString& token) const
{
    std::lock_guard lock(m_mutex);
    return !token.isEmpty() && m_tokens.contains(token);
}

void FacebookDialogFake::returnWithoutToken(int count)
{
    std::lock_guard lock(m_mutex);
    // Replaces the count instead of adding to it; each allowed consent lowers it by one until
    // tokens are handed out again.
    m_withoutToken = count;
}

QList<FacebookDialogFake::Post> FacebookDialogFake::posts() const
{
    std::lock_guard lock(m_mutex);
    return m_posts;
}

int FacebookDialogFake::feedPageViews() const
{
    std::lock_guard lock(m_mutex);
    return m_feedViews;
}

ServiceReply FacebookDialogFake::feed(const ServiceRequest& request)
{
    std::lock_guard lock(m_mutex);
    if (request.value(QStringLiteral("app_id")) != QLatin1String(kAppId))
        return problemPage(QStringLiteral("This application is not known."));
    if (request.value(QStringLiteral("redirect_uri")) != QLatin1String(kDialogReturn))
        return problemPage(QStringLiteral("The return address is not the one registered for this application."));
    const QString token = request.value(QStringLiteral("access_token"));
    // A token issued without publish_stream gets the same page as an unknown or empty one. The
    // test runs again when the form is posted, not just when the page opens.
    if (token.isEmpty() || !m_publishTokens.contains(token))
        return returningPage(QStringLiteral("Error validating access token."), QLatin1String(kDialogReturn));
    if (request.method == QLatin1String("POST")) {
        // Any answer but "share", a missing one included, counts as cancel: the redirect then has
        // no post_id, which tells it apart from a shared post.
        if (request.value(QStringLiteral("answer")) != QLatin1String("share"))
            return redirectReply(QLatin1String(kDialogReturn));
        Post post{request.value(QStringLiteral("feedform_user_message")), request.value(QStringLiteral("link")),
                  request.value(QStringLiteral("name")), request.value(QStringLiteral("actions"))};
        m_posts << post;
        // The number is the list's size after the append, so the first post is "100004_1".
        return redirectReply(withQuery(QLatin1String(kDialogReturn),
                                       {{QStringLiteral("post_id"), QStringLiteral("100004_%1").arg(m_posts.size())}}));
    }
    if (request.method != QLatin1String("GET"))
        return problemPage(QStringLiteral("This page is opened or answered."));
    // Counts pages that passed the checks above; answers to the form have returned earlier.
    ++m_feedViews;
    QString hidden;
    // The form's action has no query, so the opening request's fields, the token among them,
    // travel as hidden inputs for the checks above to find on the POST. "answer" is left out
    // because the buttons supply it, and "message" because the textarea sends that text as
    // feedform_user_message.
    for (const auto& [field, value] : request.query)
        if (field != QLatin1String("answer") && field != QLatin1String("message"))
            hidden += "<input type=\"hidden\" name=\"" + field.toHtmlEscaped() + "\" value=\"" + value.toHtmlEscaped() + "\">";
    const QString name = request.value(QStringLiteral("name"));
    const QString link = request.value(QStringLiteral("link"));
    QString preview;
    if (!name.isEmpty() || !link.isEmpty())
        preview = "<div class=\"post\" id=\"post\"><p class=\"name\">" + name.toHtmlEscaped() + "</p><p class=\"link\">"
                  + link.toHtmlEscaped() + "</p></div>";
    // request.path starts below the mount point, so the mount's own path goes in front: "/fb" and
    // "/dialog/feed" give "/fb/dialog/feed".
    const QString action = QUrl(request.mountUrl).path() + request.path;
    return consentStylePage(
        200, QStringLiteral("Post to Facebook"),
        QLatin1String(kFeedStyle) + "<p class=\"service\" id=\"service\">Facebook</p><h1>Post to your timeline</h1>"
            + "<form method=\"post\" action=\"" + action.toHtmlEscaped() + "\" id=\"feedform\">" + hidden
            + "<label for=\"message\">Say something about this</label><textarea id=\"message\" "
              "name=\"feedform_user_message\">"
            + request.value(QStringLiteral("message")).toHtmlEscaped() + "</textarea>" + preview
            + "<div class=\"buttons\"><button type=\"submit\" name=\"answer\" value=\"cancel\" id=\"cancel\" "
              "class=\"secondary\">Cancel</button><button type=\"submit\" name=\"answer\" value=\"share\" id=\"share\">"
              "Share</button></div></form><p class=\"muted\">A stand-in for Facebook on the development server.</p>");
}

QJsonObject FacebookDialogFake::inspection() const
{
    QJsonArray posts;
    // posts() locks m_mutex and returns a copy, so the lock must not be held here.
    for (const Post& post : this->posts())
        posts.append(QJsonObject{{"message", post.message}, {"link", post.link}, {"name", post.name}, {"actions", post.actions}});
    return {{QStringLiteral("posts"), posts}};
}

} // namespace devserver
