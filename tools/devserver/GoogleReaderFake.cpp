/*
 * Plays a sign-in service and a note store in memory. A client signs in for a session, trades that
 * session for an edit token, and spends the token on storing one note. handle() takes m_mutex for
 * the whole request, and clientLogin() and sessionOf() rely on that lock. The setters, which take
 * the same lock, change how later requests are answered, while notes() and sessionsIssued() hand
 * out copies of what has happened so far.
 */
#include "GoogleReaderFake.h"

#include "Registry.h"
#include "SecretLedger.h"

namespace devserver {

namespace {

ServiceReply textReply(int status, const QByteArray& body)
{
    return {status, body, QStringLiteral("text/plain"), {}};
}

ServiceReply htmlReply()
{
    return {200, "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Google Reader</title></head>\n"
                 "<body><p>Google Reader has been discontinued.</p></body></html>\n",
            QStringLiteral("text/html"), {}};
}

// The value of one cookie of the request's "Cookie" field; null without it.
QString cookieValue(const ServiceRequest& request, const QString& name)
{
    // The "=" is part of the match, so a longer cookie name that merely begins with the wanted one
    // does not count. From "SID=a; Auth=b" the name "Auth" gives "b"; the trim removes the blank
    // after the semicolon.
    for (const QString& pair : request.headers.value(QStringLiteral("cookie")).split(QLatin1Char(';'))) {
        const QString trimmed = pair.trimmed();
        if (trimmed.startsWith(name + QLatin1Char('=')))
            return trimmed.mid(name.size() + 1);
    }
    return {};
}

} // namespace

QJsonObject GoogleReaderFake::settings(const QString& base) const
{
    return {{"GoogleReaderAccountsBaseURL", base}, {"GoogleReaderAPIBaseURL", base}};
}

QString GoogleReaderFake::signIn() const
{
    return QStringLiteral("e-mail %1, password demo").arg(QString::fromLatin1(kEmail));
}

void GoogleReaderFake::setPassword(const QString& password)
{
    std::lock_guard lock(m_mutex);
    m_password = password;
}

void GoogleReaderFake::setCaptchaRequired(bool required)
{
    std::lock_guard lock(m_mutex);
    m_captcha = required;
}

void GoogleReaderFake::setSignInReply(Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_signInReply = reply;
}

void GoogleReaderFake::setTokenReply(Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_tokenReply = reply;
}

void GoogleReaderFake::expireSessions()
{
    // Only the sessions go. Edit tokens not yet used stay valid and can be spent under a later
    // session, and the count of issued sessions is kept.
    std::lock_guard lock(m_mutex);
    m_sessions.clear();
}

QList<GoogleReaderFake::Note> GoogleReaderFake::notes() const
{
    std::lock_guard lock(m_mutex);
    return m_notes;
}

int GoogleReaderFake::sessionsIssued() const
{
    std::lock_guard lock(m_mutex);
    return m_issued;
}

// Takes no lock: the caller must hold m_mutex. The auth value returned is never empty for a known
// session, so callers test the result with isEmpty().
QString GoogleReaderFake::sessionOf(const ServiceRequest& request) const
{
    const QString header = request.headers.value(QStringLiteral("authorization"));
    if (!header.startsWith(QLatin1String("GoogleLogin auth=")))
        return {};
    // 17 is the length of "GoogleLogin auth=", the blank included.
    const QString auth = header.mid(17);
    // The header, the "Auth" cookie and the "SID" cookie must all match the same entry; the SID of
    // one session with the Auth of another is refused.
    for (const Session& session : m_sessions)
        if (!auth.isEmpty() && session.auth == auth && cookieValue(request, QStringLiteral("Auth")) == auth
            && cookieValue(request, QStringLiteral("SID")) == session.sid)
            return session.auth;
    return {};
}

ServiceReply GoogleReaderFake::clientLogin(const ServiceRequest& request)
{
    // The form is checked before the switches below, so a malformed sign-in gets 400 even while
    // the HTML page or the captcha is turned on. After that the HTML page wins over the captcha,
    // and the captcha over the password check.
    if (request.method != QLatin1String("POST") || request.value(QStringLiteral("service")) != QLatin1String("reader")
        || request.value(QStringLiteral("accountType")) != QLatin1String("GOOGLE")
        || request.value(QStringLiteral("source")).isEmpty())
        return textReply(400, "Error=BadRequest\n");
    if (m_signInReply == Reply::Html)
        return htmlReply();
    if (m_captcha)
        return textReply(403, "Url=https://www.google.com/login/captcha\nError=CaptchaRequired\n"
                              "CaptchaToken=demo-captcha\nCaptchaUrl=Captcha?ctoken=demo-captcha\n");
    if (request.value(QStringLiteral("Email")) != QLatin1String(kEmail)
        || request.value(QStringLiteral("Passwd")) != m_password)
        return textReply(403, "Error=BadAuthentication\n");
    // Only SID and Auth are stored, since sessionOf() compares nothing else; the LSID exists in
    // the reply and the ledger alone.
    const Session session{QStringLiteral("SID-") + randomHex(24), QStringLiteral("Auth-") + randomHex(24)};
    const QString lsid = QStringLiteral("LSID-") + randomHex(24);
    SecretLedger::record(QStringLiteral("session SID"), session.sid);
    SecretLedger::record(QStringLiteral("session LSID"), lsid);
    SecretLedger::record(QStringLiteral("session Auth"), session.auth);
    m_sessions << session;
    ++m_issued;
    return textReply(200, QStringLiteral("SID=%1\nLSID=%2\nAuth=%3\n").arg(session.sid, lsid, session.auth).toUtf8());
}

ServiceReply GoogleReaderFake::handle(const ServiceRequest& request)
{
    // The mutex is not recursive, so nothing called from here may use the public setters or
    // readers, which lock it again.
    std::lock_guard lock(m_mutex);
    if (request.path == QLatin1String("/accounts/ClientLogin"))
        return clientLogin(request);
    if (request.path == QLatin1String("/reader/api/0/token")) {
        // Any "ck" value will do as long as it is not empty.
        if (sessionOf(request).isEmpty() || request.value(QStringLiteral("ck")).isEmpty())
            return textReply(401, "Unauthorized");
        if (m_tokenReply == Reply::Html)
            return htmlReply();
        const QString token = randomHex(20);
        SecretLedger::record(QStringLiteral("edit token"), token);
        m_tokens.insert(token);
        return textReply(200, token.toUtf8());
    }
    if (request.path == QLatin1String("/reader/api/0/item/edit")) {
        if (request.method != QLatin1String("POST") || sessionOf(request).isEmpty())
            return textReply(401, "Unauthorized");
        // remove() is true only if the token was in the set, which makes each token good for one
        // edit. It is spent before the url is looked at: an edit refused with "Missing url" needs
        // a new token for the next try. The session is checked earlier, so a request without one
        // leaves the token usable.
        if (!m_tokens.remove(request.value(QStringLiteral("T"))))
            return textReply(401, "Invalid token");
        const QString url = request.value(QStringLiteral("url"));
        if (url.isEmpty())
            return textReply(400, "Missing url");
        m_notes.append({url, request.value(QStringLiteral("title")), request.value(QStringLiteral("snippet")),
                        request.value(QStringLiteral("srcUrl"))});
        return textReply(200, "OK");
    }
    return textReply(404, "Not Found");
}

QJsonObject GoogleReaderFake::inspection() const
{
    QJsonArray notes;
    // notes() and sessionsIssued() each take the lock, so this method must not hold it. A request
    // answered between the two calls can show in the count and not in the notes.
    for (const Note& note : this->notes())
        notes.append(QJsonObject{{"url", note.url}, {"title", note.title}, {"snippet", note.snippet}, {"source", note.source}});
    return {{QStringLiteral("notes"), notes}, {QStringLiteral("sessionsIssued"), sessionsIssued()}};
}

} // namespace devserver
