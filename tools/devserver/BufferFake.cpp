/*
 * Plays the Buffer web service: an OAuth 2 consent page, the exchange of a code for a token, and a
 * small API for profiles, avatars, short links and updates. handle() picks the endpoint by path
 * and method. A code made by answerTarget() is shown on the out-of-band page and spent in token(),
 * whose access token then opens profiles(), shorten() and create(). Setters script delays,
 * failures and whole reply bodies, while counters and lists record what arrived; the API endpoints
 * share this state with them under m_mutex.
 */
#include "BufferFake.h"

#include "Registry.h"
#include "SecretLedger.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QThread>
#include <QUrl>

namespace devserver {

namespace {

ServiceReply bufferError(int status, const QString& error, const QString& description)
{
    return jsonReply(status, {{"error", error}, {"error_description", description}});
}

// The title is escaped here but the body is inserted as markup, so a caller must escape any
// request text it puts into the body and must pass the title unescaped.
ServiceReply htmlPage(const QString& title, const QString& body)
{
    ServiceReply reply;
    reply.contentType = QStringLiteral("text/html; charset=utf-8");
    reply.body = ("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                  "content=\"width=device-width, initial-scale=1\"><title>" + title.toHtmlEscaped()
                  + "</title><style>body{font:16px/1.45 sans-serif;margin:0;padding:24px;background:#e9edf1;color:#1f2933}"
                    "main{max-width:380px;margin:0 auto;background:#fff;border-radius:14px;padding:22px 20px}</style>"
                    "</head><body><main>" + body + "</main></body></html>")
                     .toUtf8();
    return reply;
}

QByteArray avatarPng(int index)
{
    static const QColor colours[] = {QColor(0x2f, 0x6f, 0xb0), QColor(0xc2, 0x4d, 0x2c), QColor(0x3a, 0x8f, 0x5c),
                                     QColor(0x8e, 0x44, 0xad), QColor(0xd3, 0x8b, 0x1d), QColor(0x16, 0x8a, 0x96)};
    QImage image(88, 88, QImage::Format_RGB32);
    // Colours repeat after six, so index 7 looks like index 1. The index must not be negative, as
    // the remainder would then fall outside the table; avatar() checks this.
    image.fill(colours[index % 6]);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(255, 255, 255, 210));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(29, 16, 30, 30));
    // The shoulders: this circle reaches down to y = 112 and is cut off by the picture's edge at
    // 88.
    painter.drawEllipse(QRectF(14, 52, 60, 60));
    // Painting has to be finished before the image is saved.
    painter.end();
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return out.data();
}

const char* kServices[] = {"twitter", "facebook", "linkedin"};

} // namespace

BufferFake::BufferFake()
    : ConsentFake(QStringLiteral("Buffer"), {QStringLiteral("Add updates to your Buffer queue"),
                                            QStringLiteral("See your connected profiles")})
{
    SecretLedger::record(QStringLiteral("client secret"), QString::fromLatin1(kClientSecret));
    m_profiles = demoProfiles(kDemoProfiles);
}

// Builds profiles that differ predictably by position. For i = 4 the service is kServices[1],
// facebook, the id "4f0005b" and the name "stowly_fa5"; only the first profile is marked as
// default. The "{base}" in the avatar address stays until profiles() fills in the mount address of
// the request.
QJsonArray BufferFake::demoProfiles(int count)
{
    QJsonArray profiles;
    for (int i = 0; i < count; ++i) {
        const QString service = QString::fromLatin1(kServices[i % 3]);
        profiles.append(QJsonObject{{"id", QStringLiteral("4f%1b").arg(i + 1, 4, 10, QLatin1Char('0'))},
                                    {"avatar", QStringLiteral("{base}/avatars/%1.png").arg(i)},
                                    {"service", service},
                                    {"service_username", QStringLiteral("stowly_%1%2").arg(service.left(2)).arg(i + 1)},
                                    {"default", i == 0 ? "1" : "0"}});
    }
    return profiles;
}

QJsonObject BufferFake::settings(const QString& base) const
{
    return {{"BufferSiteURL", base},
            {"BufferAPIBaseURL", base},
            {"BufferClientID", QString::fromLatin1(kClientId)},
            {"BufferClientSecret", QString::fromLatin1(kClientSecret)}};
}

QString BufferFake::signIn() const
{
    return QStringLiteral("no password: Allow on the fake's page signs in; %1 profiles over Twitter, Facebook and LinkedIn")
        .arg(kDemoProfiles);
}

// A known path with the wrong method falls through to the 404 at the end, except for the consent
// and sign-up pages, which are matched by path alone.
ServiceReply BufferFake::handle(const ServiceRequest& request)
{
    const QString& path = request.path;
    if (path == QLatin1String("/oauth2/authorize"))
        return consent(request);
    if (path == QLatin1String("/oauth2/oob") && request.method == QLatin1String("GET")) {
        if (request.value(QStringLiteral("error")) == QLatin1String("access_denied"))
            return htmlPage(QStringLiteral("access_denied"), QStringLiteral("<h1>Access denied</h1><p>Stowly was not allowed.</p>"));
        const QString code = request.value(QStringLiteral("code"));
        // The code is in the page title as well as in the text, so it can be read from either.
        // htmlPage() escapes the title, so only the copy in the body is escaped here.
        return htmlPage(QStringLiteral("Success code=") + code,
                        QStringLiteral("<h1>Success</h1><p>Copy this code to the application: <code id=\"code\">")
                            + code.toHtmlEscaped() + QStringLiteral("</code></p>"));
    }
    if (path == QLatin1String("/signup"))
        return htmlPage(QStringLiteral("Sign up for Buffer"), QStringLiteral("<h1 id=\"signup\">Sign up for Buffer</h1>"));
    if (path == QLatin1String("/1/oauth2/token.json") && request.method == QLatin1String("POST"))
        return token(request);
    if (path == QLatin1String("/1/profiles.json") && request.method == QLatin1String("GET"))
        return profiles(request);
    if (path.startsWith(QLatin1String("/avatars/")) && request.method == QLatin1String("GET"))
        return avatar(request);
    if (path == QLatin1String("/1/updates/shorten.json") && request.method == QLatin1String("GET"))
        return shorten(request);
    if (path == QLatin1String("/1/updates/create.json") && request.method == QLatin1String("POST"))
        return create(request);
    return bufferError(404, QStringLiteral("not_found"), QStringLiteral("Not found."));
}

// The second value of the result is the reason for refusal, and an empty one lets the request
// through. The client id is returned in both cases.
BufferFake::ConsentCheck BufferFake::checkConsent(const ServiceRequest& request) const
{
    const QString client = request.value(QStringLiteral("client_id"));
    const QString redirect = request.value(QStringLiteral("redirect_uri"));
    if (client != QLatin1String(kClientId))
        return {client, QStringLiteral("This application is not known.")};
    if (request.value(QStringLiteral("response_type")) != QLatin1String("code"))
        return {client, QStringLiteral("This page hands out codes only (response_type=code).")};
    // A null redirect_uri is accepted at this step, but token() insists on the out-of-band value.
    if (!redirect.isNull() && redirect != QLatin1String(kOutOfBand))
        return {client, QStringLiteral("The return address is not the one registered for this application.")};
    return {client, {}};
}

// Both outcomes lead to this fake's own out-of-band page, which handle() then renders from the
// query: a denial carries error=access_denied, a consent a fresh code that is remembered until
// token() spends it.
QString BufferFake::answerTarget(const ServiceRequest& request, bool allowed)
{
    const QString page = request.mountUrl + QStringLiteral("/oauth2/oob");
    if (!allowed)
        return withQuery(page, {{QStringLiteral("error"), QStringLiteral("access_denied")}});
    m_codes << QStringLiteral("bfc-") + randomHex(12);
    SecretLedger::record(QStringLiteral("authorization code"), m_codes.last());
    return withQuery(page, {{QStringLiteral("code"), m_codes.last()}});
}

QString BufferFake::pageFooter(const ServiceRequest& request) const
{
    // Only the path of the mount address is used, so the link stays on whatever host the browser
    // used: a mount path of "/buffer" gives "/buffer/signup".
    return "<p class=\"muted\">New to Buffer? <a id=\"signup\" href=\"" + (QUrl(request.mountUrl).path() + "/signup").toHtmlEscaped()
           + "\">Sign up</a></p>";
}

// Does not lock: the caller must hold m_mutex, as token() and issueToken() do. Tokens are added to
// a list and do not expire, so earlier ones keep working.
QString BufferFake::newToken()
{
    m_tokens << QStringLiteral("bft-") + randomHex(16);
    SecretLedger::record(QStringLiteral("OAuth 2 access token"), m_tokens.last());
    return m_tokens.last();
}

QString BufferFake::issueToken()
{
    std::lock_guard lock(m_mutex);
    return newToken();
}

// Reads m_tokens without locking, so the caller must hold m_mutex. The empty check refuses a
// request without a token before the list is searched.
bool BufferFake::tokenOk(const ServiceRequest& request) const
{
    const QString token = request.value(QStringLiteral("access_token"));
    return !token.isEmpty() && m_tokens.contains(token);
}

ServiceReply BufferFake::token(const ServiceRequest& request)
{
    std::lock_guard lock(m_mutex);
    // Counted before any check, so refused exchanges are included.
    ++m_tokenCalls;
    const QString code = request.value(QStringLiteral("code"));
    if (request.value(QStringLiteral("grant_type")) != QLatin1String("authorization_code"))
        return bufferError(400, QStringLiteral("unsupported_grant_type"), QStringLiteral("Only authorization_code."));
    if (request.value(QStringLiteral("client_id")) != QLatin1String(kClientId)
        || request.value(QStringLiteral("client_secret")) != QLatin1String(kClientSecret))
        return bufferError(401, QStringLiteral("invalid_client"), QStringLiteral("Unknown client or wrong secret."));
    if (request.value(QStringLiteral("redirect_uri")) != QLatin1String(kOutOfBand))
        return bufferError(400, QStringLiteral("invalid_request"), QStringLiteral("redirect_uri must be the out-of-band value."));
    // The code is looked at last and removed as it is matched. A request that fails an earlier
    // check therefore leaves it usable, while a second exchange of the same code gets
    // invalid_grant.
    if (code.isEmpty() || !m_codes.removeOne(code))
        return bufferError(400, QStringLiteral("invalid_grant"), QStringLiteral("The code is not valid."));
    const QString token = newToken();
    // A scripted reply replaces only the answer: the code is already spent, and the new token is
    // valid although this reply need not mention it.
    if (!m_tokenReply.isEmpty())
        return {200, m_tokenReply, m_tokenReplyType, {}};
    return jsonReply(200, {{"access_token", token}, {"token_type", "bearer"}});
}

ServiceReply BufferFake::profiles(const ServiceRequest& request)
{
    std::lock_guard lock(m_mutex);
    ++m_profileCalls;
    if (!tokenOk(request))
        return bufferError(401, QStringLiteral("unauthorized"), QStringLiteral("An access token is required."));
    // A scripted body goes out byte for byte, without the "{base}" replacement below, but still
    // only to a caller with a valid token.
    if (!m_profilesBody.isEmpty())
        return {200, m_profilesBody, QStringLiteral("application/json"), {}};
    QByteArray body = QJsonDocument(m_profiles).toJson(QJsonDocument::Compact);
    body.replace("{base}", request.mountUrl.toUtf8());
    return {200, body, QStringLiteral("application/json"), {}};
}

// Needs no access token, unlike the profile list that points here.
ServiceReply BufferFake::avatar(const ServiceRequest& request)
{
    int delay = 0;
    {
        std::lock_guard lock(m_mutex);
        ++m_avatarCalls;
        delay = m_avatarDelayMs;
    }
    // Sleeps with the mutex released, so that other requests and the setters are not held up by a
    // slow avatar. The lock is taken again below to read the scripted body as it is after the
    // wait.
    if (delay > 0)
        QThread::msleep(delay);
    std::lock_guard lock(m_mutex);
    if (!m_avatarBody.isEmpty())
        return {200, m_avatarBody, QStringLiteral("image/png"), {}};
    bool ok = false;
    // "/avatars/" is 9 characters long, so "/avatars/4.png" leaves "4.png" and then 4. Whatever
    // follows the first dot is ignored.
    const int index = request.path.mid(9).section(QLatin1Char('.'), 0, 0).toInt(&ok);
    if (!ok || index < 0)
        return bufferError(404, QStringLiteral("not_found"), QStringLiteral("No such avatar."));
    return {200, avatarPng(index), QStringLiteral("image/png"), {}};
}

// Derived from a hash of the address, so the same long address gives the same short link on every
// call and in every run.
QString BufferFake::shortFor(const QString& longURL)
{
    return QStringLiteral("https://buff.ly/")
        + QString::fromLatin1(QCryptographicHash::hash(longURL.toUtf8(), QCryptographicHash::Sha1).toHex().left(7));
}

ServiceReply BufferFake::shorten(const ServiceRequest& request)
{
    std::lock_guard lock(m_mutex);
    if (!tokenOk(request))
        return bufferError(401, QStringLiteral("unauthorized"), QStringLiteral("An access token is required."));
    const QString url = request.value(QStringLiteral("url"));
    if (url.trimmed().isEmpty())
        return bufferError(400, QStringLiteral("invalid_request"), QStringLiteral("A url is required."));
    m_shortened << url;
    const QString longURL = url.contains(QLatin1String("://")) ? url : QStringLiteral("http://") + url;
    return jsonReply(200, {{"url", shortFor(longURL)}, {"long_url", longURL}});
}

ServiceReply BufferFake::create(const ServiceRequest& request)
{
    int delay = 0;
    {
        std::lock_guard lock(m_mutex);
        delay = m_createDelayMs;
    }
    // Waits before taking the lock for the real work, so a delayed post does not block other
    // calls. The token is checked after the wait.
    if (delay > 0)
        QThread::msleep(delay);
    std::lock_guard lock(m_mutex);
    if (!tokenOk(request))
        return bufferError(401, QStringLiteral("unauthorized"), QStringLiteral("An access token is required."));
    // Reached only with a valid token, so an unauthorized post does not use up a scripted failure.
    if (m_createFailures.take())
        return jsonReply(400, {{"success", false}, {"message", "Told to fail."}});
    Update update;
    // The first text field wins, whereas profile_ids[] may be repeated and each value is kept in
    // order, duplicates included.
    for (const auto& [name, value] : request.form) {
        if (name == QLatin1String("text") && update.text.isNull())
            update.text = value;
        else if (name == QLatin1String("profile_ids[]"))
            update.profileIds << value;
    }
    // Ids are checked against m_profiles even when setProfilesBody() has scripted the list a
    // client sees, so an id that occurs only in that body is refused.
    QStringList known;
    for (const QJsonValue& profile : m_profiles)
        known << profile.toObject().value("id").toString();
    if (update.text.trimmed().isEmpty())
        return jsonReply(400, {{"success", false}, {"message", "Text is required."}});
    if (update.profileIds.isEmpty())
        return jsonReply(400, {{"success", false}, {"message", "At least one profile is required."}});
    for (const QString& id : update.profileIds)
        if (!known.contains(id))
            return jsonReply(400, {{"success", false}, {"message", "Unknown profile."}});
    // Stored only after every check has passed, so a refused post leaves no trace in updates().
    m_updates << update;
    QJsonArray created;
    for (const QString& id : update.profileIds)
        created.append(QJsonObject{{"profile_id", id}, {"text", update.text}, {"status", "buffer"}});
    // buffer_count is the number of posts accepted so far, not of profiles: a first post to three
    // profiles reports 1 but lists three updates.
    return jsonReply(200, {{"success", true}, {"buffer_count", int(m_updates.size())}, {"updates", created}});
}

void BufferFake::setProfiles(const QJsonArray& profiles)
{
    std::lock_guard lock(m_mutex);
    m_profiles = profiles;
}

// An empty body brings back the list built from m_profiles.
void BufferFake::setProfilesBody(const QByteArray& body)
{
    std::lock_guard lock(m_mutex);
    m_profilesBody = body;
}

void BufferFake::setAvatarDelayMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_avatarDelayMs = ms;
}

// While set, this body answers every avatar request, even one whose index would otherwise get a
// 404. An empty body restores the drawn pictures.
void BufferFake::setAvatarBody(const QByteArray& body)
{
    std::lock_guard lock(m_mutex);
    m_avatarBody = body;
}

// An empty body restores the normal token answer, whatever the content type.
void BufferFake::setTokenReply(const QByteArray& body, const QString& contentType)
{
    std::lock_guard lock(m_mutex);
    m_tokenReply = body;
    m_tokenReplyType = contentType;
}

void BufferFake::setCreateDelayMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_createDelayMs = ms;
}

void BufferFake::failNextCreates(int count)
{
    std::lock_guard lock(m_mutex);
    // Replaces any failures still pending instead of adding to them.
    m_createFailures = {count, 400};
}

QList<BufferFake::Update> BufferFake::updates() const
{
    std::lock_guard lock(m_mutex);
    return m_updates;
}

QStringList BufferFake::shortened() const
{
    std::lock_guard lock(m_mutex);
    return m_shortened;
}

int BufferFake::profileCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_profileCalls;
}

int BufferFake::avatarCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_avatarCalls;
}

int BufferFake::tokenCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_tokenCalls;
}

QJsonObject BufferFake::inspection() const
{
    QJsonArray updates;
    // The local array hides the method of the same name, hence this->. updates() and shortened()
    // each take the lock and return a copy, so this method does not lock, and the two lists may
    // come from slightly different moments.
    for (const Update& update : this->updates())
        updates.append(QJsonObject{{"text", update.text}, {"profileIds", QJsonArray::fromStringList(update.profileIds)}});
    return {{QStringLiteral("updates"), updates}, {QStringLiteral("shortened"), QJsonArray::fromStringList(shortened())}};
}

} // namespace devserver
