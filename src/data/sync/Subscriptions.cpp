/*
 * Signs the user in to subscription sites by posting the login forms that templates from the
 * server describe, and remembers the result as cookies and an "LI_<host>" default. Templates and
 * the alias table are read from plists, fetched when there are none, and guarded by tablesMutex_.
 * A login runs from attemptLoginForHost() through an optional token page to one main post and
 * possibly some forced ones, with a shared LoginAttempt carrying its state between callbacks. The
 * last reply settles the attempt; a proved one extends the cookies, sets the mark and calls the
 * redownload handler.
 */
#include "data/sync/Subscriptions.h"

#include "data/extras/AppSettings.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/services/STWSharedDelegate.h"
#include "data/sync/APIRequestQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CookieJar.h"

#include <QDateTime>
#include <QNetworkCookie>

#include <algorithm>

namespace {

// Guards the handler below; logIntoHost() copies it out under this lock.
std::mutex gRedownloadMutex;
std::function<void(const QString&)> gRedownloadHandler;

// autoCookies() compares this with the stored number; changing it makes the preset cookies be set
// once more on existing installations.
constexpr int kAutoCookiesVersion = 2;

QUrl hostUrl(const QString& host)
{
    return QUrl(QStringLiteral("http://%1").arg(host));
}

QString text(const QVariantMap& map, const char* key)
{
    return map.value(QLatin1String(key)).toString();
}

void prompt(const QString& title, const QString& message)
{
    STWSharedDelegate::mainDelegate()->showPromptTitled(title, message);
}

} // namespace

Subscriptions* Subscriptions::currentSubscriptions()
{
    static Subscriptions* shared = new Subscriptions;
    return shared;
}

// load() has to come first, since the check for empty templates looks at what it read.
Subscriptions::Subscriptions()
{
    load();
    if (templates().isEmpty())
        fetchLoginTemplates();
    autoCookies();
}

QString Subscriptions::templatesPath()
{
    return Paths::documentsDirectory() + QStringLiteral("/loginTemplates.plist");
}

QString Subscriptions::aliasesPath()
{
    return Paths::documentsDirectory() + QStringLiteral("/loginAliases.plist");
}

void Subscriptions::load()
{
    // Both files are read before the lock is taken, so readers wait for the swap alone. A value
    // that is not a map becomes an empty table.
    QVariantMap templates = Plist::readFile(templatesPath()).toMap();
    QVariantMap aliases = Plist::readFile(aliasesPath()).toMap();
    std::lock_guard lock(tablesMutex_);
    templates_ = std::move(templates);
    aliases_ = std::move(aliases);
}

QVariantMap Subscriptions::templates() const
{
    std::lock_guard lock(tablesMutex_);
    return templates_;
}

QVariantMap Subscriptions::aliases() const
{
    std::lock_guard lock(tablesMutex_);
    return aliases_;
}

void Subscriptions::fetchLoginTemplates()
{
    APIRequestQueue::shared()->request(QStringLiteral("loginlist"), false, QStringLiteral("hash=1"), this,
                                       [this](const APIRequestPtr& r) { fetched(r); }, QStringLiteral("syncing"), 0);
}

void Subscriptions::fetched(const APIRequestPtr& request)
{
    if (!request->success() || request->JSONResponse().isEmpty())
        return;
    const QVariant list = request->JSONResponse().value(QStringLiteral("list"));
    if (list.typeId() != QMetaType::QVariantMap)
        return; // a reply without a usable list keeps the stored templates
    const QVariantMap templates = list.toMap();
    QVariantMap aliases = request->JSONResponse().value(QStringLiteral("aliases")).toMap();
    if (!aliases.isEmpty()) {
        for (auto it = templates.constBegin(); it != templates.constEnd(); ++it)
            aliases.insert(it.key(), it.key());
    } else {
        aliases = this->aliases(); // a reply without aliases keeps the stored ones
    }
    {
        // Both tables change under one lock, so templateForHost(), which reads both under it,
        // cannot pair new aliases with old templates.
        std::lock_guard lock(tablesMutex_);
        templates_ = templates;
        aliases_ = aliases;
    }
    Paths::makeDirectories(Paths::documentsDirectory());
    QString error;
    if (!Plist::writeFile(templatesPath(), templates, &error) || !Plist::writeFile(aliasesPath(), aliases, &error))
        qCWarning(lcSync) << "login templates not saved:" << error;
}

QVariantMap Subscriptions::templateForHost(const QString& host) const
{
    std::lock_guard lock(tablesMutex_);
    const QString key = aliases_.value(host).toString();
    if (key.isEmpty())
        return {};
    return templates_.value(key).toMap();
}

bool Subscriptions::domainMatchesATemplate(const QString& host) const
{
    return !templateForHost(host).isEmpty();
}

bool Subscriptions::isLoggedInToHost(const QString& host) const
{
    const QVariantMap t = templateForHost(host);
    const QString keyHost = t.isEmpty() ? host : text(t, "host");
    if (UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("LI_%1").arg(keyHost)))
        return true;
    static const Regex www(QStringLiteral("^www[0-9]?\\."));
    if (const auto m = www.firstMatch(host))
        return isLoggedInToHost(host.mid(m->end()));
    return false;
}

// The key is built from the host exactly as given, so callers must pass the template's host, the
// one isLoggedInToHost() looks under, and not an alias.
void Subscriptions::setLoggedIn(bool loggedIn, const QString& host)
{
    setDefault(QStringLiteral("LI_%1").arg(host), loggedIn);
}

bool Subscriptions::hostShouldBeSourced(const QString& host) const
{
    return isLoggedInToHost(host);
}

// Returns the template to offer a login for; an empty map means there is none or the user is
// already logged in.
QVariantMap Subscriptions::hostShouldBePrompted(const QString& host) const
{
    const QVariantMap t = templateForHost(host);
    if (t.isEmpty() || isLoggedInToHost(host))
        return {};
    return t;
}

QVariantList Subscriptions::templatesOrderedByName() const
{
    QVariantList list;
    for (const QVariant& t : templates())
        list.append(t);
    // Names are compared without regard to case; templates with equal names keep the key order of
    // the map.
    std::stable_sort(list.begin(), list.end(), [](const QVariant& a, const QVariant& b) {
        return text(a.toMap(), "name").compare(text(b.toMap(), "name"), Qt::CaseInsensitive) < 0;
    });
    return list;
}

// ---- logging in ----

void Subscriptions::attemptLoginForHost(const QString& host, const QString& username, const QString& password,
                                        LoginCallback callback)
{
    STWSharedDelegate::mainDelegate()->displayActivity(QStringLiteral("Logging In..."));
    // Shared by the callbacks of every request in this login, so it lives until the last of them
    // is gone.
    auto attempt = std::make_shared<LoginAttempt>();
    attempt->callback = std::move(callback);
    attempt->host = host;
    attempt->form = {{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    attempt->loginTemplate = templateForHost(host);
    const QUrl target(text(attempt->loginTemplate, "target"));
    // The scheme is checked separately because a text such as "example.com/login" parses as a
    // valid relative URL but cannot be posted to.
    if (attempt->loginTemplate.isEmpty() || !target.isValid() || target.scheme().isEmpty()) {
        // Nothing to post to: the screens offer a custom host for sites without a template.
        STWSharedDelegate::mainDelegate()->hideActivity();
        prompt(QStringLiteral("Could Not Log In"), QStringLiteral("Please double check that your username and password are correct."));
        return;
    }
    const QString templateHost = text(attempt->loginTemplate, "host");
    // Old cookies have to go before the post: loginCallback() may look for a cookie in the jar,
    // and one left from an earlier login would prove a failed one. The mark is dropped too, so a
    // failure leaves the host logged out.
    clearCookiesForHost(templateHost);
    setLoggedIn(false, templateHost);
    if (attempt->loginTemplate.contains(QStringLiteral("token_url")))
        getTokens(attempt);
    else
        tryLogin(attempt, QString());
}

void Subscriptions::getTokens(const LoginAttemptPtr& attempt)
{
    // The null parameters make this a GET.
    STWRequest::initWithURL(QUrl(text(attempt->loginTemplate, "token_url")), QString(),
                            [this, attempt](const STWRequestPtr& r) { tokenCallback(attempt, r); }, QString(), true);
}

void Subscriptions::tokenCallback(const LoginAttemptPtr& attempt, const STWRequestPtr& request)
{
    // Whatever arrived (possibly nothing) is searched; the login is posted anyway.
    const QString page = request->getResult();
    QString tokenText;
    const QVariantMap tokens = attempt->loginTemplate.value(QStringLiteral("tokens")).toMap();
    // Each entry maps a form field to a pattern whose first group captures its value. If the field
    // "csrf" captures "x9", "&csrf=x9" is added. An invalid pattern, a missing match or an empty
    // capture leaves the field out.
    for (auto it = tokens.constBegin(); it != tokens.constEnd(); ++it) {
        const Regex pattern(it.value().toString());
        if (!pattern.isValid())
            continue;
        const auto match = pattern.firstMatch(page);
        if (!match || match->groupCount() < 1 || !match->hasGroup(1) || match->captured(1).isEmpty())
            continue;
        tokenText += QStringLiteral("&%1=%2").arg(it.key(), percentEscape(match->captured(1)));
    }
    tryLogin(attempt, tokenText);
}

void Subscriptions::tryLogin(const LoginAttemptPtr& attempt, const QString& tokenText)
{
    attempt->outstandingLogins = 0;
    attempt->loginProved = false;
    const QVariantMap main = attempt->loginTemplate;
    // Every post of the attempt is counted before the first reply can arrive.
    QList<QVariantMap> forcedLogins;
    // Entries that are not maps are dropped before counting, since a post that is counted but not
    // sent would keep the count from reaching zero. Three entries, one of them a plain text, give
    // 1 + 2 = 3 posts.
    for (const QVariant& forced : main.value(QStringLiteral("forceLogins")).toList()) {
        if (forced.typeId() == QMetaType::QVariantMap)
            forcedLogins.append(forced.toMap());
    }
    attempt->outstandingLogins = 1 + int(forcedLogins.size());
    sendLoginWithTemplate(attempt, main, tokenText, true);
    for (const QVariantMap& forced : forcedLogins)
        sendLoginWithTemplate(attempt, forced, tokenText, false);
}

void Subscriptions::sendLoginWithTemplate(const LoginAttemptPtr& attempt, const QVariantMap& t,
                                          const QString& tokenText, bool main)
{
    // All eight parts are filled in by one arg() call, so percent escapes in the user name or
    // password are not read as place markers. The suffix follows the escaped host directly and
    // must bring its own leading "&": the suffix "&go=1" with the token text "&t=9" ends the body
    // in "&go=1&&t=9".
    const QString body = QStringLiteral("%1=%2&%3=%4&%5=%6%7%8")
                             .arg(text(t, "user"), percentEscape(text(attempt->form, "username")), text(t, "pass"),
                                  percentEscape(text(attempt->form, "password")), text(t, "url"),
                                  percentEscape(QStringLiteral("http://%1").arg(text(t, "host"))),
                                  text(t, "suffix") + '&', tokenText);
    // The main reply alone can prove the login; replies to forced posts are merely counted.
    auto reply = main ? STWRequest::FinishedCallback(
                            [this, attempt](const STWRequestPtr& r) { loginCallback(attempt, r); })
                      : STWRequest::FinishedCallback(
                            [this, attempt](const STWRequestPtr& r) { forcedLoginCallback(attempt, r); });
    STWRequest::initWithURL(QUrl(text(t, "target")), body, std::move(reply), text(t, "method"), true);
}

void Subscriptions::loginCallback(const LoginAttemptPtr& attempt, const STWRequestPtr& request)
{
    const QVariantMap& t = attempt->loginTemplate;
    bool proved = false;
    // The template picks the proof, and the first kind present wins: a pattern found in the reply
    // page, else a named cookie in the jar whose value matches "checkVal", else the mere presence
    // of a Set-Cookie header in the reply.
    if (t.contains(QStringLiteral("checkPage"))) {
        proved = Regex(text(t, "checkPage")).matches(request->getResult());
    } else if (t.contains(QStringLiteral("checkVar"))) {
        const Regex value(text(t, "checkVal"));
        for (const QNetworkCookie& cookie : CookieJar::shared()->cookiesForUrl(hostUrl(text(t, "host")))) {
            if (QString::fromUtf8(cookie.name()) == text(t, "checkVar") && value.matches(QString::fromUtf8(cookie.value())))
                proved = true;
        }
    } else {
        proved = request->response().hasHeaderField(QStringLiteral("Set-Cookie"));
    }
    // Kept on the attempt because forced replies may still be outstanding and the result is judged
    // when the last one arrives.
    if (proved)
        attempt->loginProved = true;
    checkIfAllCallbacksAreFinished(attempt);
}

void Subscriptions::forcedLoginCallback(const LoginAttemptPtr& attempt, const STWRequestPtr&)
{
    checkIfAllCallbacksAreFinished(attempt);
}

void Subscriptions::checkIfAllCallbacksAreFinished(const LoginAttemptPtr& attempt)
{
    // With one main and two forced posts the count goes from 3 to 2 and 1, returning each time,
    // and the third reply brings it to 0 and settles the attempt, whatever the order of arrival.
    if (--attempt->outstandingLogins > 0)
        return;
    if (attempt->loginProved) {
        STWSharedDelegate::mainDelegate()->displayCompleted(QStringLiteral("Logged In!"));
        logIntoHost(attempt->host);
        // Moved out and cleared before the call, so the attempt no longer holds on to what the
        // callback captured.
        LoginCallback callback = std::move(attempt->callback);
        attempt->callback = nullptr;
        if (callback)
            callback(QVariantList());
    } else {
        // A failed attempt ends with the prompt; the callback is for success.
        STWSharedDelegate::mainDelegate()->hideActivity();
        prompt(QStringLiteral("Could Not Log In"),
               QStringLiteral("Please double check that your username and password are correct."));
    }
}

void Subscriptions::logIntoCustomHost(const QString& host)
{
    // Nothing is posted or checked here: the host is marked on the user's word, and the cookies
    // already in the jar are extended.
    logIntoHost(host);
    prompt(QStringLiteral("Remembering Account"),
           QStringLiteral("Thanks, Stowly will try to use your account next time it downloads content from %1.\n"
                          "You may need to redownload any content you've already saved from this site.\n\n"
                          "We've made a note of this site and will work to add it to our officially supported "
                          "sites in the future.")
               .arg(host));
}

void Subscriptions::logIntoHost(const QString& host)
{
    // The mark and the cookies that count are those of the template's host, which the login was made for
    // (the host given may be one of its aliases).
    const QVariantMap t = templateForHost(host);
    const QString keyHost = t.isEmpty() || text(t, "host").isEmpty() ? host : text(t, "host");
    extendCookiesForHost(keyHost);
    // Set before the handler runs, so a download it starts already finds the host logged in.
    setLoggedIn(true, keyHost);
    std::function<void(const QString&)> handler;
    {
        std::lock_guard lock(gRedownloadMutex);
        // Copied so that it runs outside the lock; a handler that called setRedownloadHandler()
        // under it would deadlock.
        handler = gRedownloadHandler;
    }
    if (handler)
        handler(host);
}

void Subscriptions::setRedownloadHandler(std::function<void(const QString& host)> handler)
{
    std::lock_guard lock(gRedownloadMutex);
    gRedownloadHandler = std::move(handler);
}

// ---- cookies ----

void Subscriptions::clearCookiesForHost(const QString& host)
{
    CookieJar::shared()->deleteCookiesForUrl(hostUrl(host));
}

void Subscriptions::extendCookiesForHost(const QString& host)
{
    // Kept as persistent cookies, so the login outlives the session.
    const QDateTime expires = QDateTime::currentDateTimeUtc().addDays(kCookieLifetimeDays);
    const auto jar = CookieJar::shared();
    // The loop changes a copy of each cookie, so it has to be put back; having the same name,
    // domain and path, it replaces the old one.
    for (QNetworkCookie cookie : jar->cookiesForUrl(hostUrl(host))) {
        cookie.setExpirationDate(expires);
        jar->setCookie(cookie);
    }
}

void Subscriptions::forgetLogins()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // The loop walks this copy, so removing keys from the defaults does not disturb it.
    const QVariantMap all = defaults.dictionaryRepresentation();
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it.key().startsWith(QLatin1String("LI_")))
            defaults.removeObjectForKey(it.key());
    // Without this, autoCookies() would find the current version stored and return at once.
    defaults.removeObjectForKey(QStringLiteral("setAutoCookiesVersion"));
    autoCookies();
}

void Subscriptions::autoCookies()
{
    if (UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("setAutoCookiesVersion")) == kAutoCookiesVersion)
        return;
    const QDateTime expires = QDateTime::currentDateTimeUtc().addDays(kCookieLifetimeDays);
    const auto jar = CookieJar::shared();
    for (const QVariant& entry : AppSettings::value(QStringLiteral("SubscriptionAutoCookies")).toList()) {
        const QVariantMap c = entry.toMap();
        // A cookie without a domain or a name could not be matched to a site, so such entries are
        // skipped.
        if (text(c, "domain").isEmpty() || text(c, "name").isEmpty())
            continue;
        QNetworkCookie cookie(text(c, "name").toUtf8(), text(c, "value").toUtf8());
        cookie.setDomain(text(c, "domain"));
        // The root path makes the cookie apply to the whole site.
        cookie.setPath(QStringLiteral("/"));
        cookie.setExpirationDate(expires);
        jar->setCookie(cookie);
    }
    // Written last, so a run that is cut short starts over the next time.
    setDefault(QStringLiteral("setAutoCookiesVersion"), kAutoCookiesVersion);
}
