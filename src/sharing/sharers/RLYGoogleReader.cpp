/*
 * Saves a link as a note in Google Reader, in up to three requests: sign in, fetch an edit token,
 * post the note. Each request's finish method starts the next step or ends the share with a
 * reason. The signed-in session is kept in memory for the whole run, tied to its e-mail address,
 * so later shares skip the sign-in. Two flags steer the flow: sendAfterLogin_ tells a share's own
 * sign-in from one started by the login form, and signedInNow_ limits an expired session to one
 * new sign-in.
 */
#include "sharing/sharers/RLYGoogleReader.h"

#include "data/extras/AppSettings.h"
#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "platform/foundation/Log.h"
#include "sharing/core/RLYOAuthSharer.h"
#include "sharing/core/RLYRequest.h"

#include <QDateTime>
#include <QRegularExpression>

#include <utility>

namespace {

QString readerText(const char* text, const QStringList& arguments = {})
{
    return RLY::localizedFormat(QString::fromUtf8(text), arguments);
}

const QString kEmail = QStringLiteral("email");
const QString kPassword = QStringLiteral("password");
const QString kAuth = QStringLiteral("Auth");

// The session of the program's run, for the address it was made for (main thread only, as every share runs
// there, the offline replay's too).
struct KeptSession {
    QString email;
    RLYGoogleReader::Session values;
};

KeptSession& kept()
{
    static KeptSession session;
    return session;
}

void keepSession(const QString& email, const RLYGoogleReader::Session& values)
{
    // Address and values are replaced together, so session() can never pair one account's values
    // with another's address.
    kept().email = email;
    kept().values = values;
}

// A base address from the settings: HTTPS, or plain HTTP on this machine only; the service's own otherwise.
QString baseAddress(const QString& key)
{
    QString base = RLYOAuthSharer::settingURL(key, QStringLiteral("https://www.google.com")).toString();
    // The callers append paths that begin with a slash, so trailing ones are cut to avoid a double
    // slash.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// The product web site's download page, named in each note as its source.
QString sourceAddress()
{
    QString base = AppSettings::string(QStringLiteral("WebBaseURL"), QStringLiteral("https://stowly.com"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/go");
}

bool isPlainName(const QString& name)
{
    // A letter first, then up to 63 letters, digits or underscores: names of 1 to 64 characters.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,63}$"));
    return plain.match(name).hasMatch();
}

// Letters, digits and the few marks of a session value or token: nothing that could end a header field or a
// cookie, or add one.
bool isPlainValue(const QString& value, int longest)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._~+/-]+$"));
    return !value.isEmpty() && value.size() <= longest && plain.match(value).hasMatch();
}

} // namespace

// ---- addresses ----

Url RLYGoogleReader::signInURL()
{
    return Url(baseAddress(QStringLiteral("GoogleReaderAccountsBaseURL")) + QStringLiteral("/accounts/ClientLogin"));
}

Url RLYGoogleReader::tokenURL(qint64 secondsSince1970)
{
    return Url(baseAddress(QStringLiteral("GoogleReaderAPIBaseURL"))
               + QStringLiteral("/reader/api/0/token?ck=%1").arg(secondsSince1970));
}

Url RLYGoogleReader::noteURL()
{
    return Url(baseAddress(QStringLiteral("GoogleReaderAPIBaseURL")) + QStringLiteral("/reader/api/0/item/edit"));
}

// ---- forms ----

QList<RLYFormFieldSettings> RLYGoogleReader::authorizationFormFields() const
{
    return {
        {readerText("Email"), kEmail, RLYFormFieldSettings::Text, QString(), {}},
        {readerText("Password"), kPassword, RLYFormFieldSettings::Password, QString(), {}},
    };
}

QString RLYGoogleReader::authorizationFormCaption() const
{
    return readerText("Create a free account at %@", {QStringLiteral("www.google.com/reader")});
}

QList<RLYFormFieldSettings> RLYGoogleReader::shareFormFieldsForType(int shareType) const
{
    // Only a link has a note to write; its field starts with the item's text, which sendWithToken
    // later sends as the snippet.
    if (shareType != RLYItem::ShareTypeURL)
        return {};
    return {{readerText("Note"), QStringLiteral("text"), RLYFormFieldSettings::Text, item()->text(), {}}};
}

// ---- the session ----

RLYGoogleReader::Session RLYGoogleReader::session() const
{
    const QString email = getAuthValueForKey(kEmail);
    // The kept session counts only for the address stored now. If it was made for one account and
    // the stored address has since changed to another, the result is empty and send() signs in
    // again.
    if (email.isNull() || kept().email != email)
        return {};
    return kept().values;
}

void RLYGoogleReader::forgetSession()
{
    keepSession(QString(), {});
}

void RLYGoogleReader::logout()
{
    // The kept session lives outside the stored login values, so it has to be dropped separately;
    // otherwise it would remain in memory after the logout.
    RLYSharer::logout();
    forgetSession();
}

RLYGoogleReader::Session RLYGoogleReader::sessionFromReply(const QString& reply)
{
    Session session;
    for (QString line : reply.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Exactly one "=" is allowed: "Auth=abc" gives two parts and is kept, while "Auth=a=b"
        // gives three and is skipped, as is the empty piece after a final line break. An
        // "Error=..." line passes the same filter, which is how authFinished gets the reason for a
        // refusal.
        const QStringList parts = line.split(QLatin1Char('='));
        if (parts.size() != 2 || !isPlainName(parts[0]) || !isPlainValue(parts[1], 4096))
            continue;
        session.insert(parts[0], parts[1]);
    }
    return session;
}

QString RLYGoogleReader::tokenFromReply(const QString& reply)
{
    // The line feed goes first, then the carriage return, so "abc\r\n" becomes "abc". In the other
    // order the carriage return would not be at the end yet and would stay. A token that fails the
    // check comes back empty, which tokenFinished treats as no token.
    QString token = reply;
    if (token.endsWith(QLatin1Char('\n')))
        token.chop(1);
    if (token.endsWith(QLatin1Char('\r')))
        token.chop(1);
    return isPlainValue(token, 512) ? token : QString();
}

QVariantMap RLYGoogleReader::signedHeaderFields(const Session& session)
{
    // Every entry of the session becomes a cookie, and "Auth" is sent a second time in the
    // Authorization field. Entries "SID=a" and "Auth=b" are joined with "; ", next to "GoogleLogin
    // auth=b".
    QStringList cookies;
    for (auto it = session.constBegin(); it != session.constEnd(); ++it)
        cookies << it.key() + QLatin1Char('=') + it.value();
    return {
        {QStringLiteral("Cookie"), cookies.join(QStringLiteral("; "))},
        {QStringLiteral("Authorization"), QStringLiteral("GoogleLogin auth=") + session.value(kAuth)},
    };
}

// ---- requests ----

std::shared_ptr<RLYRequest> RLYGoogleReader::makeRequest(const Url& url, const QString& method,
                                                         void (RLYGoogleReader::*finished)(RLYRequest&))
{
    // The callback holds the sharer weakly: an answer that comes after the sharer is gone is
    // dropped instead of calling into a dead object.
    std::weak_ptr<RLYGoogleReader> weak = sharedAs<RLYGoogleReader>();
    auto request = RLYRequest::make(
        url, QString(),
        [weak, finished](RLYRequest& request) {
            if (auto self = weak.lock())
                (self.get()->*finished)(request);
        },
        method, false);
    // The session travels in the request's own header fields; the shared cookie store stays out of it both ways.
    request->setHandlesCookies(false);
    // Registered as the current request, which is where authorizationFormValidate looks to see
    // whether one is still running.
    setRequest(request);
    return request;
}

// ---- signing in ----

void RLYGoogleReader::authorizationFormValidate(const RLYFormValues& values)
{
    // A second press while the service is asked is ignored: one sign-in, one answer.
    if (auto running = request(); running && running->isRunning())
        return;
    const QVariantMap first = values.value(0);
    if (!quiet())
        STWSharedDelegate::mainDelegate()->displayActivity(readerText("Logging In..."));
    // The form's values wait here until the service accepts them; authFinished saves them only on
    // success, so refused credentials are not stored. The cleared flag marks this as the form's
    // sign-in, not a share's.
    pendingValues_ = values;
    sendAfterLogin_ = false;
    getSession(first.value(kEmail).toString(), first.value(kPassword).toString());
}

void RLYGoogleReader::getSession(const QString& email, const QString& password)
{
    const QString source = QStringLiteral("Relaybox-%1-%2")
                               .arg(RLY::encodeTemplateValue(QStringLiteral("Stowly")),
                                    RLY::encodeTemplateValue(QStringLiteral("0.2.1")));
    // Address and password are form values: every "&", "=" and "+" in them stays inside its field.
    const QString body = QStringLiteral("service=reader&source=%1&Email=%2&Passwd=%3&accountType=GOOGLE")
                             .arg(source, RLY::encodeComponent(email), RLY::encodeComponent(password));
    // The answer is matched to this address rather than to the stored one, because a login from
    // the form is not saved until the sign-in has succeeded.
    signingInAs_ = email;
    auto request = makeRequest(signInURL(), QStringLiteral("POST"), &RLYGoogleReader::authFinished);
    request->setHeaderFields({{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}});
    request->setParamsData(body.toUtf8());
    request->start();
}

void RLYGoogleReader::authFinished(RLYRequest& request)
{
    if (!sendAfterLogin_)
        STWSharedDelegate::mainDelegate()->hideActivity();
    // Whatever the answer, the session kept before is gone.
    forgetSession();
    const QString reply = request.getResult();
    const Session answered = reply.isNull() ? Session() : sessionFromReply(reply);
    // A successful status is not enough: without a usable "Auth" value no later request could be
    // signed, so that counts as a refusal too.
    if (request.success() && !answered.value(kAuth).isEmpty()) {
        keepSession(signingInAs_, answered);
        // Tells tokenFinished that the session is fresh, so a 401 or 403 that follows is reported
        // instead of causing another sign-in.
        signedInNow_ = true;
        // sendAfterLogin_ is still set when a share resumes here; send() reads it to know that the
        // start has already been announced.
        if (sendAfterLogin_)
            tryToSend();
        else
            authorizationFormSave(std::exchange(pendingValues_, {}));
        return;
    }

    const QString error = answered.value(QStringLiteral("Error"));
    qCInfo(lcSharing) << "sharing: Google Reader refused the sign-in; status" << request.response().statusCode();
    QString message;
    if (error == QLatin1String("BadAuthentication"))
        message = readerText("Incorrect username and password");
    else if (!error.isEmpty())
        message = error;
    else
        message = readerText("There was an error logging into Google Reader");
    if (sendAfterLogin_) {
        // The share's own sign-in failed: the share fails. Refused credentials ask for the login again (a quiet
        // replay just fails); anything else ends the share with the reason.
        sendAfterLogin_ = false;
        sendDidFailWithError(RLY::error(message), error == QLatin1String("BadAuthentication")
                                                      ? FailureRelogin
                                                      : failureCodeForStatus(request.response().statusCode()));
        return;
    }
    showAlert(readerText("Login Error"), message);
}

// ---- the note ----

bool RLYGoogleReader::send()
{
    if (!validateItem())
        return false;
    // Remembered before the flag changes below: true means this call resumes after a sign-in, and
    // sendDidStart must not be sent a second time.
    const bool started = sendAfterLogin_;
    if (!session().isEmpty()) {
        sendAfterLogin_ = false;
        requestToken();
    } else {
        sendAfterLogin_ = true;
        signedInNow_ = false;
        getSession(getAuthValueForKey(kEmail), getAuthValueForKey(kPassword));
    }
    if (!started)
        sendDidStart();
    return true;
}

void RLYGoogleReader::requestToken()
{
    auto request = makeRequest(tokenURL(QDateTime::currentSecsSinceEpoch()), QStringLiteral("GET"),
                               &RLYGoogleReader::tokenFinished);
    request->setHeaderFields(signedHeaderFields(session()));
    request->start();
}

void RLYGoogleReader::tokenFinished(RLYRequest& request)
{
    const int status = request.response().statusCode();
    // With a session kept from before, a 401 leads to one new sign-in and, through authFinished,
    // to a second token request. If that gives 401 as well, signedInNow_ is set and the share
    // fails below, so the two steps cannot go round in circles.
    if (!signedInNow_ && (status == 401 || status == 403)) {
        // The session kept from an earlier share has run out: sign in again once, then go on.
        forgetSession();
        sendAfterLogin_ = true;
        signedInNow_ = true;
        getSession(getAuthValueForKey(kEmail), getAuthValueForKey(kPassword));
        return;
    }
    const QString reply = request.getResult();
    // A failed request, a missing reply and a malformed token all end up as an empty token. The
    // failure code below still tells them apart: it comes from the status only if the request
    // itself failed.
    const QString token = request.success() && !reply.isNull() ? tokenFromReply(reply) : QString();
    if (token.isEmpty()) {
        qCInfo(lcSharing) << "sharing: Google Reader gave no edit token; status" << status;
        sendDidFailWithError(RLY::error(QStringLiteral("There was a problem authenticating your account.")),
                             request.success() ? FailureNothing : failureCodeForStatus(status));
        return;
    }
    sendWithToken(token);
}

void RLYGoogleReader::sendWithToken(const QString& token)
{
    // One arg call with all the values fills the placeholders in a single pass. With chained
    // calls, an encoded "+" ("%2B") inside one value would be taken for the placeholder "%2" by
    // the next call.
    const QString body = QStringLiteral("T=%1&linkify=false&snippet=%2&srcTitle=%3&srcUrl=%4&title=%5&url=%6")
                             .arg(RLY::encodeComponent(token), RLY::encodeTemplateValue(item()->text()),
                                  RLY::encodeTemplateValue(QStringLiteral("Stowly")),
                                  RLY::encodeTemplateValue(sourceAddress()), RLY::encodeTemplateValue(item()->title()),
                                  RLY::encodeURLString(item()->URL()));
    auto request = makeRequest(noteURL(), QStringLiteral("POST"), &RLYGoogleReader::sendFinished);
    QVariantMap headers = signedHeaderFields(session());
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    request->setHeaderFields(headers);
    request->setParamsData(body.toUtf8());
    request->start();
}

void RLYGoogleReader::sendFinished(RLYRequest& request)
{
    // The request's success alone decides; the body of the reply is not read.
    if (!request.success()) {
        qCInfo(lcSharing) << "sharing: Google Reader did not save the note; status" << request.response().statusCode();
        sendDidFailWithError(RLY::error(QStringLiteral("There was a problem saving your note.")),
                             failureCodeForStatus(request.response().statusCode()));
        return;
    }
    sendDidFinish();
}
