#include "ConsentFake.h"

#include "OAuthCheck.h"
#include "Registry.h"

#include <QUrl>
#include <QUrlQuery>

namespace devserver {

namespace {

// Kept as a raw string, so the sequence of a closing parenthesis and a double quote would end it
// early. It is read as Latin-1 when the page is joined, so characters beyond that set would come
// out garbled.
const char* kStyle = R"(
*{box-sizing:border-box}
body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;padding:16px;
font:16px/1.45 -apple-system,"Helvetica Neue",Helvetica,Arial,sans-serif;background:#e9edf1;color:#1f2933}
.card{width:100%;max-width:380px;background:#fff;border-radius:14px;box-shadow:0 2px 10px rgba(0,0,0,.12);padding:22px 20px}
.service{margin:0 0 14px;font-size:13px;font-weight:700;letter-spacing:.08em;text-transform:uppercase;color:#52606d}
h1{font-size:21px;line-height:1.3;margin:0 0 12px}
p{margin:0 0 10px}
ul{margin:0 0 16px;padding-left:20px}li{margin:4px 0}
.buttons{display:flex;gap:10px;margin-top:18px}
button{flex:1;min-height:46px;font:inherit;font-weight:600;border-radius:9px;border:1px solid #2f6fb0;background:#2f6fb0;color:#fff}
button.secondary{background:#fff;color:#323f4b;border-color:#b6c0ca}
.muted{color:#7b8794;font-size:13px;margin-top:16px}
label{display:block;margin:12px 0 4px;font-size:14px;font-weight:600;color:#323f4b}
input[type=text],input[type=password]{width:100%;min-height:44px;font:inherit;padding:8px 10px;border:1px solid #b6c0ca;border-radius:8px}
.problem{margin:0 0 12px;padding:8px 10px;border-radius:8px;background:#fdecea;color:#a61b1b;font-size:14px}
)";

// Escapes the title but inserts the card as it stands: whoever builds the card must escape each
// value placed in it.
ServiceReply pageReply(int status, const QString& title, const QString& card)
{
    ServiceReply reply;
    reply.status = status;
    reply.contentType = QStringLiteral("text/html; charset=utf-8");
    reply.body = ("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                  "content=\"width=device-width, initial-scale=1\"><title>" + title.toHtmlEscaped()
                  + "</title><style>" + QLatin1String(kStyle) + "</style></head><body><main class=\"card\">" + card
                  + "</main></body></html>")
                     .toUtf8();
    return reply;
}

// Takes plain text and escapes it here, so markup passed in would show up literally. The heading
// doubles as the page title.
ServiceReply messagePage(int status, const QString& service, const QString& heading, const QString& text)
{
    return pageReply(status, heading,
                     "<p class=\"service\">" + service.toHtmlEscaped() + "</p><h1 id=\"message\">" + heading.toHtmlEscaped()
                         + "</h1><p>" + text.toHtmlEscaped() + "</p>");
}

// The mount point's path with a trailing "/": the cookie's path ("/" for a fake served alone).
QString cookiePath(const QString& mountUrl)
{
    // Only the path part counts: a mount URL ending in "/svc/buffer" gives "/svc/buffer/", and one
    // without a path gives "/".
    const QString path = QUrl(mountUrl).path();
    return path.endsWith('/') ? path : path + '/';
}

QString cookieName(const QString& service)
{
    return service + QStringLiteral("_session");
}

} // namespace

ServiceReply consentStylePage(int status, const QString& title, const QString& card)
{
    return pageReply(status, title, card);
}

ServiceReply redirectReply(const QString& location)
{
    ServiceReply reply = pageReply(302, QStringLiteral("Redirecting"),
                                   "<p>Continue to <a href=\"" + location.toHtmlEscaped() + "\">" + location.toHtmlEscaped()
                                       + "</a>.</p>");
    // The header takes the location unescaped; the HTML form used in the body would turn "&" into
    // "&amp;" and break the query.
    reply.headers.insert(QStringLiteral("Location"), location);
    return reply;
}

QString withQuery(const QString& target, const QList<QPair<QString, QString>>& fields)
{
    QUrl url(target);
    QUrlQuery query(url);
    for (const auto& [name, value] : fields)
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                           QString::fromLatin1(QUrl::toPercentEncoding(value)));
    // The query is already fully encoded; strict mode takes it as it is instead of trying to
    // correct it.
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

ConsentFake::ConsentFake(QString title, QStringList abilities) : m_title(std::move(title)), m_abilities(std::move(abilities))
{
}

int ConsentFake::sessionCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_sessions.size());
}

// Returns the session id only if m_sessions knows it, so a cookie left from an earlier run counts
// as no session. Reads m_sessions without locking; the caller must hold m_mutex.
QString ConsentFake::sessionOf(const ServiceRequest& request) const
{
    const QString prefix = cookieName(name()) + '=';
    for (const QString& piece : request.headers.value(QStringLiteral("cookie")).split(';')) {
        // Browsers separate cookies with "; ", so pieces after the first start with a space that
        // would defeat the prefix test.
        const QString cookie = piece.trimmed();
        if (cookie.startsWith(prefix) && m_sessions.contains(cookie.mid(prefix.size())))
            return cookie.mid(prefix.size());
    }
    return {};
}

ServiceReply ConsentFake::callbackPage() const
{
    return messagePage(200, m_title, QStringLiteral("Back to Stowly"),
                       QStringLiteral("Stowly takes the answer from here; this page can be closed."));
}

ServiceReply ConsentFake::consent(const ServiceRequest& request)
{
    // The mutex is not recursive: a hook that locked it again, for instance through
    // sessionCount(), would hang.
    std::lock_guard lock(m_mutex);
    const bool get = request.method == QLatin1String("GET");
    if (!get && request.method != QLatin1String("POST"))
        return messagePage(405, m_title, QStringLiteral("Not allowed"), QStringLiteral("This page is opened or answered."));
    const ConsentCheck check = checkConsent(request);
    // A refused request gets a page and not a redirect, because the return address may be the very
    // thing that failed the check.
    if (!check.problem.isEmpty())
        return messagePage(400, m_title, QStringLiteral("Request not valid"), check.problem);
    const QString& client = check.client;
    QString session = sessionOf(request);
    const bool remembered = !session.isEmpty() && m_sessions.value(session).contains(client);
    // The account is asked for only when the fake has one and the browser has no session. A
    // signed-in browser meeting a new client sees just the buttons.
    if (get && !remembered)
        return consentPage(request, !m_user.isEmpty() && session.isEmpty(), {}, 200);
    // Any answer other than "allow", a missing one included, counts as a denial. It starts no
    // session.
    if (!remembered && request.value(QStringLiteral("answer")) != QLatin1String("allow"))
        return redirectReply(answerTarget(request, false));
    if (!remembered && !m_user.isEmpty() && session.isEmpty()
        && (request.value(QStringLiteral("email")) != m_user || request.value(QStringLiteral("pass")) != m_password))
        return consentPage(request, true, QStringLiteral("The user name or password is not right."), 401);
    // Asked for only after the sign-in check, since answerTarget() may hand out a code and a wrong
    // password must not produce one.
    ServiceReply reply = redirectReply(answerTarget(request, true));
    // An existing session is reused, so approving a second client adds to its set and
    // sessionCount() stays the same. The cookie has no expiry and lasts as long as the browser's
    // own session.
    if (session.isEmpty()) {
        session = randomHex(16);
        reply.headers.insert(QStringLiteral("Set-Cookie"), cookieName(name()) + '=' + session + QStringLiteral("; Path=")
                                                              + cookiePath(request.mountUrl) + QStringLiteral("; HttpOnly; SameSite=Lax"));
    }
    m_sessions[session].insert(client);
    return reply;
}

// Takes no lock, so it has to run before requests are served. An empty user leaves the sign-in
// off.
void ConsentFake::requireSignIn(QString user, QString password)
{
    m_user = std::move(user);
    m_password = std::move(password);
}

ServiceReply ConsentFake::consentPage(const ServiceRequest& request, bool askAccount, const QString& problem, int status) const
{
    // These fields are left out of the hidden inputs: an old answer would compete with the button
    // pressed, and the password would be written back into the page.
    static const QStringList answerFields{QStringLiteral("answer"), QStringLiteral("email"), QStringLiteral("pass")};
    QString hidden;
    // Both lists are needed: the first page gets its fields from the query, while a page shown
    // again after a wrong password gets them from the posted form.
    for (const auto* fields : {&request.query, &request.form})
        for (const auto& [field, value] : *fields)
            if (!answerFields.contains(field))
                hidden += "<input type=\"hidden\" name=\"" + field.toHtmlEscaped() + "\" value=\"" + value.toHtmlEscaped() + "\">";
    QString abilities;
    for (const QString& line : m_abilities)
        abilities += "<li>" + line.toHtmlEscaped() + "</li>";
    QString account;
    if (!problem.isEmpty())
        account += "<p class=\"problem\" id=\"problem\" role=\"alert\">" + problem.toHtmlEscaped() + "</p>";
    if (askAccount)
        account += QStringLiteral("<label for=\"email\">Email or user name</label><input type=\"text\" name=\"email\" id=\"email\" "
                                  "autocomplete=\"username\" autocapitalize=\"none\" spellcheck=\"false\">"
                                  "<label for=\"pass\">Password</label><input type=\"password\" name=\"pass\" id=\"pass\" "
                                  "autocomplete=\"current-password\">");
    // A path without host or query: the form posts to whichever host the browser used, and the
    // query travels in the hidden inputs.
    const QString action = QUrl(request.mountUrl).path() + request.path;
    // The result of pageFooter() goes in unescaped, so an override must escape its own values.
    return pageReply(status, m_title + QStringLiteral(": allow Stowly?"),
                     "<p class=\"service\" id=\"service\">" + m_title.toHtmlEscaped()
                         + "</p><h1>Allow <strong id=\"application\">Stowly</strong> to use your account?</h1>"
                           "<p>Stowly will be able to:</p><ul id=\"abilities\">" + abilities
                         + "</ul><form method=\"post\" action=\"" + action.toHtmlEscaped() + "\" id=\"answer\">" + hidden + account
                         + "<div class=\"buttons\"><button type=\"submit\" name=\"answer\" value=\"deny\" id=\"deny\" "
                           "class=\"secondary\">Deny</button><button type=\"submit\" name=\"answer\" value=\"allow\" "
                           "id=\"allow\">Allow</button></div></form>" + pageFooter(request) + "<p class=\"muted\">A stand-in for "
                         + m_title.toHtmlEscaped() + " on the development server.</p>");
}

QMap<QString, QString> oauthRequestFields(const ServiceRequest& request)
{
    QMap<QString, QString> params = oauthHeaderFields(request.headers.value(QStringLiteral("authorization")));
    // Insertion order decides which value wins: with a=1 in the query and a=2 in the form, the
    // result holds "2". A name repeated within one list likewise keeps only its last value.
    for (const auto* fields : {&request.query, &request.form})
        for (const auto& f : *fields)
            params.insert(f.first, f.second);
    return params;
}

} // namespace devserver
