/*
 * Serves the site's own HTML pages: sign-in, account, password reset, app authorization, page
 * reports and a few plain ones. handle picks a method by path, and the method returns a SiteReply
 * holding either a page or a redirect. A session begins in gotoPage, which stores a random id with
 * the user's id and sends it as a cookie; sessionAccount turns the cookie back into an account for
 * the other pages. Pages are built by joining strings, so outside text has to go through esc on
 * its way in. createTables must have run before resets and reports can be stored.
 */
#include "SitePages.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

namespace devserver {

namespace {

// Takes the first field of that name. A missing field gives a null string, which isEmpty treats
// like an empty one, so callers do not tell the two apart.
QString field(const FormFields& fields, const QString& name)
{
    for (const auto& f : fields) {
        if (f.first == name)
            return f.second;
    }
    return {};
}

// Qt escapes "<", ">", "&" and the double quote but not the single quote, so attributes that hold
// escaped text must stay in double quotes, as they are throughout these pages.
QString esc(const QString& s)
{
    return s.toHtmlEscaped();
}

// Encodes the separators too, so a whole address fits in one query field: "a/b?c=1" becomes
// "a%2Fb%3Fc%3D1". The encoded bytes are ASCII, so the Latin-1 conversion loses nothing.
QString urlArg(const QString& s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

// The raw string ends at the first closing parenthesis followed by a double quote, so the style
// rules must not contain that pair. pageHtml reads the text as Latin-1; keep it to ASCII.
const char* kStyle = R"(
body{margin:0;font:16px/1.5 -apple-system,"Helvetica Neue",Helvetica,Arial,sans-serif;background:#f3f1ee;color:#222}
header{background:#d3505a;color:#fff;padding:14px 20px;font-weight:600;font-size:18px;letter-spacing:.02em}
main{max-width:460px;margin:24px auto;padding:0 16px}
.card{background:#fff;border-radius:8px;box-shadow:0 1px 3px rgba(0,0,0,.12);padding:20px 22px;overflow-wrap:anywhere}
h1{font-size:22px;margin:0 0 12px}
p{margin:0 0 12px}
label{display:block;font-size:14px;color:#555;margin:12px 0 4px}
input[type=text],input[type=password],input[type=email],textarea{width:100%;box-sizing:border-box;font:inherit;
padding:9px 10px;border:1px solid #ccc;border-radius:5px;background:#fafafa}
.buttons{margin-top:18px;display:flex;gap:10px}
button{flex:1;font:inherit;font-weight:600;padding:10px;border-radius:5px;border:1px solid #c2434d;background:#d3505a;color:#fff}
button.secondary{background:#fff;color:#444;border-color:#bbb}
.error{background:#fbe7e8;color:#a3262f;border-radius:5px;padding:8px 10px;margin-bottom:12px}
.muted{color:#777;font-size:14px}
dl{display:grid;grid-template-columns:auto 1fr;gap:4px 14px;margin:0}dt{color:#777}dd{margin:0;min-width:0;overflow-wrap:anywhere}@media (max-width:360px){dl{grid-template-columns:1fr;gap:0}dd{margin-bottom:8px}}
)";

// Escapes the title but inserts the body as it is: the body must be finished HTML in which the
// caller has already escaped every piece of text.
QByteArray pageHtml(const QString& title, const QString& body)
{
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, "
            "initial-scale=1\"><title>" + esc(title) + "</title><style>" + QLatin1String(kStyle)
            + "</style></head><body><header>Stowly</header><main><div class=\"card\">" + body
            + "</div></main></body></html>")
        .toUtf8();
}

SiteReply htmlReply(int status, const QString& title, const QString& body)
{
    return {status, pageHtml(title, body), {}, {}};
}

// The location takes the target unescaped, as a header needs it, while the body's link takes it
// escaped. The target is not checked here, so each caller decides beforehand where it may lead.
// The page gives a client that does not follow the redirect a link to use.
SiteReply redirectTo(const QString& target)
{
    SiteReply r;
    r.status = 302;
    r.location = target;
    r.body = pageHtml("Redirecting", "<p>Continue to <a href=\"" + esc(target) + "\">" + esc(target) + "</a>.</p>");
    return r;
}

QString errorBox(const QString& message)
{
    // An empty message gives no box, which lets authorize build its first page and its error page
    // with the same code.
    return message.isEmpty() ? QString() : "<div class=\"error\">" + esc(message) + "</div>";
}

// The user name is filled in again after a failed attempt; the password field is left empty so
// that the posted password is never sent back in a page.
QString signInFields(const QString& username)
{
    return "<label for=\"username\">Username or email</label><input type=\"text\" id=\"username\" name=\"username\" "
           "autocapitalize=\"off\" autocorrect=\"off\" value=\"" + esc(username) + "\">"
           "<label for=\"password\">Password</label><input type=\"password\" id=\"password\" name=\"password\">";
}

// The account page's list of article views the user reported.
QString reportedList(const QStringList& urls)
{
    if (urls.isEmpty())
        return {};
    QString items;
    for (const QString& u : urls)
        items += "<li>" + esc(u) + "</li>";
    return "<h2 style=\"font-size:17px;margin:18px 0 6px\">Article views you reported</h2><ul>" + items + "</ul>";
}

// The mails the site sent the account (newest first), each with its link: a phone has no mail box here, so the
// account page is where a confirmation link is followed.
QString mailList(const QList<Registry::Mail>& mails)
{
    if (mails.isEmpty())
        return {};
    QString items;
    for (const Registry::Mail& m : mails) {
        items += "<li><strong>" + esc(m.subject) + "</strong> to " + esc(m.to) + "<br>" + esc(m.body);
        // A mail without a link gets no anchor. The body is escaped like the other texts, so
        // markup in a mail shows as plain characters.
        if (!m.link.isEmpty())
            items += "<br><a href=\"" + esc(m.link) + "\">" + esc(m.link) + "</a>";
        items += "</li>";
    }
    return "<h2 style=\"font-size:17px;margin:18px 0 6px\">Mail we sent you</h2><ul class=\"mails\">" + items + "</ul>";
}

bool isHttpUrl(const QUrl& u)
{
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == "http" || scheme == "https") && !u.host().isEmpty();
}

} // namespace

SitePages::SitePages(Registry& registry, OAuthApps& apps) : registry_(registry), apps_(apps) {}

// Can run at every start: tables that exist keep their rows. For the same reason a column changed
// here does not reach a database that already has the table. The chain stops at the first
// statement that fails and returns false, without trying the later ones.
bool SitePages::createTables()
{
    SqliteDb& db = registry_.db();
    return db.exec("CREATE TABLE IF NOT EXISTS password_resets (seq INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT, "
                   "user_id INTEGER, time_requested INTEGER)")
           && db.exec("CREATE TABLE IF NOT EXISTS page_reports (seq INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT, "
                      "comment TEXT, user_id INTEGER, time_reported INTEGER)")
           && db.exec("CREATE TABLE IF NOT EXISTS article_view_reports (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                      "url TEXT, user_id INTEGER, time_reported INTEGER)")
           && db.exec("CREATE TABLE IF NOT EXISTS article_view_report_keys (user_id INTEGER, share_key TEXT, "
                      "PRIMARY KEY (user_id, share_key))");
}

// Stores one report and returns true when it is kept, including when the same share key was stored
// earlier. The key row and the report row belong to one transaction, so a retry never finds a key
// whose report was not saved. Without a share key there is nothing to recognize a repeat by, and
// each call adds a row.
bool SitePages::recordArticleViewReport(qint64 userId, const QString& url, const QString& shareKey)
{
    SqliteDb& db = registry_.db();
    SqliteTransaction transaction(db);
    if (!shareKey.isEmpty()) {
        // A key seen before: that report is kept already (its answer was lost, or the client sent it again).
        if (db.queryInt("SELECT COUNT(*) FROM article_view_report_keys WHERE user_id = ? AND share_key = ?", 0, userId,
                        shareKey) > 0)
            return true;
        // Keys are unique per user, not overall: two users may send the same key and both reports
        // are kept.
        SqliteStatement key = db.prepare("INSERT INTO article_view_report_keys (user_id, share_key) VALUES (?,?)");
        key.bindAll(userId, shareKey);
        if (!key.run())
            return false;
    }
    SqliteStatement s = db.prepare("INSERT INTO article_view_reports (url, user_id, time_reported) VALUES (?,?,?)");
    s.bindAll(url, userId, QDateTime::currentSecsSinceEpoch());
    // The commit is reached only if the insert ran; a true result means that both steps worked.
    return s.run() && transaction.commit();
}

// Sorted by the growing sequence number, so the oldest report comes first and the same address may
// appear more than once.
QStringList SitePages::articleViewReports(qint64 userId) const
{
    QStringList urls;
    SqliteStatement s = registry_.db().prepare("SELECT url FROM article_view_reports WHERE user_id = ? ORDER BY seq");
    s.bindAll(userId);
    while (s.step())
        urls << s.text(0);
    return urls;
}

// Must agree with handle: a new page needs an entry here and a branch there. With only the entry,
// handle would fall through and show the home page. Paths match exactly, so "/account/" is not a
// site path; only "/app/" works as a prefix.
bool SitePages::isSitePath(const QString& path)
{
    static const QSet<QString> paths{"/",         "/goto",    "/account", "/forgot", "/auth/authorize",
                                     "/redirect", "/go",      kReportPath};
    return paths.contains(path) || path.startsWith(QLatin1String("/app/"));
}

// Picks the page by path alone; each page looks at the method itself where it matters. Only
// gotoPage needs `base`, to recognize absolute addresses of this site.
SiteReply SitePages::handle(const SiteRequest& r, const QString& base)
{
    if (r.path == "/goto")
        return gotoPage(r, base);
    if (r.path == "/account")
        return account(r);
    if (r.path == "/forgot")
        return forgot(r);
    if (r.path == "/auth/authorize")
        return authorize(r);
    if (r.path == "/redirect")
        return redirect(r);
    if (r.path == kReportPath)
        return report(r);
    if (r.path == "/go")
        return download(r);
    if (r.path.startsWith(QLatin1String("/app/")))
        return appPage(r);
    return home(r);
}

// Gives the signed-in account, or a default Account when the cookie is missing or unknown; callers
// test isValid. The session holds only a user id, so the account's data is asked of the registry
// at each request.
Account SitePages::sessionAccount(const SiteRequest& r) const
{
    // The name must stand at the start or after a semicolon, so a cookie called "xstw_session" is
    // not taken for this one.
    static const QRegularExpression sessionRe(QStringLiteral("(?:^|;\\s*)stw_session=([0-9a-f]+)"));
    // Without a match the captured text is empty, and no session is stored under an empty id, so
    // the lookup below fails as it should.
    const QString id = sessionRe.match(r.cookie).captured(1);
    const auto it = sessions_.constFind(id);
    return it == sessions_.constEnd() ? Account() : registry_.accountForUserId(it.value());
}

// Credentials given by name or by e-mail address.
static Account checkCredentials(Registry& registry, const QString& login, const QString& password)
{
    Account a;
    // An empty name or password is turned down before the registry is asked.
    if (login.isEmpty() || password.isEmpty())
        return a;
    // The login is tried as a user name first and as an e-mail address only when that fails, so a
    // user name that looks like an address takes precedence.
    if (registry.checkPassword(login, password, &a))
        return a;
    const Account byEmail = registry.accountForEmail(login);
    if (byEmail.isValid() && registry.checkPassword(byEmail.username, password, &a))
        return a;
    // Returns a new, empty Account, so whatever the failed checks may have left in `a` does not
    // get out.
    return {};
}

// Signs a person in and sends them on to `page`. A GET with a live session redirects at once, and
// one without shows the form. A POST with only a name shows the form again with status 200, wrong
// credentials give 401, and right ones start a session. `base` must have no trailing slash, since
// an absolute address is compared with it after its path, query and fragment are cut off.
SiteReply SitePages::gotoPage(const SiteRequest& r, const QString& base)
{
    // The target: a page of this site, given as an absolute address on it or as a path; anything else (another
    // host, a protocol-relative "//host" path) is refused, so the posted credentials never lead elsewhere.
    const QString page = field(r.query, "page").trimmed();
    // Used when no page is named, so a plain "/goto" leads to the account page.
    QString target = "/account";
    if (!page.isEmpty()) {
        const QUrl u(page);
        if (u.scheme().isEmpty()) {
            QString path = page;
            // All leading slashes and backslashes are dropped before one slash is put back, so
            // "account" and "/account" both give "/account", and "//host/x" becomes "/host/x".
            while (path.startsWith('/') || path.startsWith('\\'))
                path.remove(0, 1);
            target = '/' + path;
        } else if (isHttpUrl(u) && u.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                                           .toString(QUrl::StripTrailingSlash) == base) {
            // Path and query are kept in encoded form, since the target goes into a header; a
            // fragment is dropped.
            target = u.path(QUrl::FullyEncoded).isEmpty() ? "/" : u.path(QUrl::FullyEncoded);
            if (u.hasQuery())
                target += '?' + u.query(QUrl::FullyEncoded);
        } else {
            return htmlReply(400, "Page not available", "<h1>Page not available</h1><p>That page is not part of this site.</p>");
        }
    }
    // The form posts back to the same address with the page as it was given, so the POST works out
    // and checks the target again instead of relying on the GET. An empty page stays empty and
    // leads to the account page again.
    const QString action = "/goto?page=" + urlArg(page);
    if (r.method != "POST") {
        if (sessionAccount(r).isValid())
            return redirectTo(target);
        return htmlReply(200, "Sign in", "<h1>Sign in</h1><form method=\"post\" action=\"" + esc(action) + "\">"
                                             + signInFields({}) + "<div class=\"buttons\"><button type=\"submit\">Sign In"
                                               "</button></div></form><p class=\"muted\"><a href=\"/forgot\">Forgot your password?</a></p>");
    }
    const QString username = field(r.form, "username").trimmed();
    // Only a name (an app that keeps no password): the sign-in form with the name filled in, no error.
    if (field(r.form, "password").isEmpty())
        return htmlReply(200, "Sign in", "<h1>Sign in</h1><form method=\"post\" action=\"" + esc(action) + "\">"
                                             + signInFields(username) + "<div class=\"buttons\"><button type=\"submit\">"
                                               "Sign In</button></div></form><p class=\"muted\"><a href=\"/forgot\">Forgot "
                                               "your password?</a></p>");
    const Account a = checkCredentials(registry_, username, field(r.form, "password"));
    if (!a.isValid())
        return htmlReply(401, "Sign in", "<h1>Sign in</h1>" + errorBox("The username or password you entered is incorrect.")
                                             + "<form method=\"post\" action=\"" + esc(action) + "\">" + signInFields(username)
                                             + "<div class=\"buttons\"><button type=\"submit\">Sign In</button></div></form>"
                                               "<p class=\"muted\"><a href=\"/forgot\">Forgot your password?</a></p>");
    const QString session = randomHex(16);
    // Stored before the reply leaves, so the redirected request that brings the cookie back is
    // already known.
    sessions_.insert(session, a.userId);
    SiteReply reply = redirectTo(target);
    // HttpOnly hides the cookie from page scripts. Lax still sends it when a link from elsewhere
    // opens a page here, so an app that opens "/auth/authorize" finds the person signed in.
    reply.setCookie = "stw_session=" + session + "; Path=/; HttpOnly; SameSite=Lax";
    return reply;
}

SiteReply SitePages::account(const SiteRequest& r)
{
    const Account a = sessionAccount(r);
    // gotoPage turns "account" into "/account", so signing in leads back here.
    if (!a.isValid())
        return redirectTo("/goto?page=account");
    // Trimming removes the joining space when one name is missing; with both missing the result is
    // empty and the page says "(not set)".
    const QString name = (a.firstName + ' ' + a.lastName).trimmed();
    return htmlReply(200, "Your account",
                     "<h1>Your account</h1><dl><dt>Username</dt><dd>" + esc(a.username) + "</dd><dt>Name</dt><dd>"
                         + esc(name.isEmpty() ? QStringLiteral("(not set)") : name) + "</dd><dt>Email</dt><dd>"
                         + esc(a.email) + "</dd></dl>" + mailList(registry_.mailsFor(a.userId))
                         + reportedList(articleViewReports(a.userId))
                         + "<p class=\"muted\" style=\"margin-top:16px\">Signed in on this device.</p>");
}

SiteReply SitePages::download(const SiteRequest& r)
{
    // "src" tells where the link was (a mail's signature: "email"); only letters are shown back.
    static const QRegularExpression word(QStringLiteral("^[A-Za-z_]{1,20}$"));
    const QString src = field(r.query, "src");
    // A source that does not fit the pattern, such as "mail-1", just leaves the sentence out; the
    // page itself is shown either way.
    const QString from = word.match(src).hasMatch() ? "<p class=\"muted\">You followed a link from " + esc(src) + ".</p>"
                                                    : QString();
    return htmlReply(200, "Get Stowly",
                     "<h1>Get Stowly &mdash; it's free</h1><p>Save articles, videos and pages from anywhere and read "
                     "them later, even offline, on your phone, your tablet and the web.</p>"
                     + from + "<p><a href=\"/goto\">Sign in</a> or create an account in the app.</p>");
}

SiteReply SitePages::appPage(const SiteRequest& r)
{
    // The other apps a share can open, by the page name the share uses.
    static const QHash<QString, QString> names{
        {"drafts", "Drafts"},          {"echofon", "Echofon"},         {"omniipad", "OmniFocus for iPad"},
        {"omniiphone", "OmniFocus"},   {"quotebook", "Quotebook"},     {"tweetbot", "Tweetbot"},
        {"tweetbotipad", "Tweetbot for iPad"}, {"twittelator", "Twittelator Pro"}, {"tweetie", "Twitter"},
        {"twitterrific", "Twitterrific"}, {"chrome", "Google Chrome"}, {"things", "Things"},
        {"thingsipad", "Things for iPad"}};
    // Five characters are the length of "/app/": "/app/Drafts" gives "drafts", which matches the
    // lower-case keys.
    const QString name = r.path.mid(5).toLower();
    static const QRegularExpression safe(QStringLiteral("^[a-z0-9-]{1,40}$"));
    // A slash is not in the allowed set, so "/app/a/b" gets the 404 page.
    if (!safe.match(name).hasMatch())
        return htmlReply(404, "App not found", "<h1>App not found</h1><p>There is no such app here.</p>");
    // A well-formed name that is not in the table is shown as its own title: "/app/foo-1" gives a
    // page for "foo-1" with status 200.
    const QString title = names.value(name, name);
    return htmlReply(200, title,
                     "<h1>" + esc(title) + "</h1><p>" + esc(title) + " works with Stowly: install it on this device, "
                     "then share to it from any article you saved.</p><p class=\"muted\">Shares open " + esc(title)
                         + " once it is installed.</p>");
}

SiteReply SitePages::forgot(const SiteRequest& r)
{
    // The %1 takes the address typed before. Anything put there must be escaped first, as it lands
    // inside an attribute.
    const QString form = "<form method=\"post\" action=\"/forgot\"><label for=\"email\">Email address</label><input "
                         "type=\"email\" id=\"email\" name=\"email\" value=\"%1\"><div class=\"buttons\"><button "
                         "type=\"submit\">Send Reset Link</button></div></form>";
    const QString intro = "<h1>Reset your password</h1><p>Enter the email address of your account and we will send "
                          "you a link to choose a new password.</p>";
    if (r.method != "POST")
        return htmlReply(200, "Reset your password", intro + form.arg(QString()));
    const QString email = field(r.form, "email").trimmed();
    static const QRegularExpression emailRe(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (!emailRe.match(email).hasMatch())
        return htmlReply(400, "Reset your password",
                         intro + errorBox("Please enter a valid email address.") + form.arg(esc(email)));
    const Account a = registry_.accountForEmail(email);
    SqliteStatement s = registry_.db().prepare(
        "INSERT INTO password_resets (email, user_id, time_requested) VALUES (?,?,?)");
    // The row is written whether or not an account was found; the lookup affects only the user id
    // stored with it, not the page shown.
    s.bindAll(email, a.userId, QDateTime::currentSecsSinceEpoch());
    s.run();
    // The same answer whether or not an account uses the address: the page tells no one who has an account.
    return htmlReply(200, "Check your email",
                     "<h1>Check your email</h1><p>If an account uses " + esc(email)
                         + ", a link to reset its password is on its way.</p>");
}

// Lets a person approve or deny an app's request token. GET shows the question and POST carries
// the answer, and both first check the token and the return address. The person is known from the
// session or, without one, from the name and password posted with the answer. Credentials given
// here start no session; only gotoPage does that.
SiteReply SitePages::authorize(const SiteRequest& r)
{
    // The app opens the page with its fields in the query; the form sends the same two back as
    // hidden fields.
    const FormFields& in = r.method == "POST" ? r.form : r.query;
    const QString token = field(in, "request_token");
    const QString redirectUri = field(in, "redirect_uri");
    const RequestToken request = apps_.requestToken(token);
    // Only a request in state 0 may go on. The test runs again on POST, because the request may
    // have been answered while the form was open.
    if (!request.isValid() || request.state != 0)
        return htmlReply(400, "Request not valid", "<h1>Request not valid</h1><p>This authorization request has "
                                                   "expired or was already answered. Go back to the app and try again.</p>");
    // The answer goes only to the address the app registered with its request.
    if (redirectUri != request.redirectUri)
        return htmlReply(400, "Request not valid", "<h1>Request not valid</h1><p>The return address does not match "
                                                   "the app's request.</p>");
    const QJsonObject app = apps_.appJson(request.appId);
    const QString appName = app.value("name").toString();
    const Account signedIn = sessionAccount(r);

    // Builds the form for the first view and for the retry after a failed sign-in. Both must carry
    // the token and return address as hidden fields, or the next POST would fail the checks above.
    // Only the permission "add" is worded as saving; any other value reads as full access.
    auto pageWith = [&](int status, const QString& error, const QString& username) {
        QString body = "<h1>Authorize " + esc(appName) + "</h1>" + errorBox(error) + "<p><strong>" + esc(appName)
                       + "</strong> would like to " + (request.permission == "add" ? QStringLiteral("save items to")
                                                                                   : QStringLiteral("read and change"))
                       + " your list.</p><form method=\"post\" action=\"/auth/authorize\"><input type=\"hidden\" "
                         "name=\"request_token\" value=\"" + esc(token) + "\"><input type=\"hidden\" name=\"redirect_uri\" "
                         "value=\"" + esc(redirectUri) + "\">";
        // A signed-in person gets no credential fields. If the session is gone by the time the
        // form is posted, the empty name is refused below and the page comes back with the fields.
        if (signedIn.isValid())
            body += "<p class=\"muted\">Signed in as " + esc(signedIn.username) + ".</p>";
        else
            body += signInFields(username);
        body += "<div class=\"buttons\"><button type=\"submit\" name=\"approve\" value=\"0\" class=\"secondary\">Deny"
                "</button><button type=\"submit\" name=\"approve\" value=\"1\">Authorize</button></div></form>";
        return htmlReply(status, "Authorize " + appName, body);
    };
    if (r.method != "POST")
        return pageWith(200, {}, {});
    // An existing session comes first; posted credentials are looked at only without one.
    Account a = signedIn;
    if (!a.isValid()) {
        const QString username = field(r.form, "username").trimmed();
        a = checkCredentials(registry_, username, field(r.form, "password"));
        if (!a.isValid())
            return pageWith(401, "The username or password you entered is incorrect.", username);
    }
    // A denial is saved through the same call as an approval, so it needs an account too. Only the
    // exact value "1" approves; a missing or different value counts as a denial.
    if (!apps_.answer(token, a.userId, field(r.form, "approve") == "1"))
        return htmlReply(500, "Something went wrong", "<h1>Something went wrong</h1><p>Your answer could not be saved.</p>");
    // Approval and denial go back to the same address with nothing added, so the redirect itself
    // does not tell the app which it was.
    return redirectTo(request.redirectUri);
}

// Sends the browser on to the address in "url". Relative addresses and other schemes such as
// "javascript:" get a 400 page instead.
SiteReply SitePages::redirect(const SiteRequest& r)
{
    // Tolerant parsing accepts an address with a raw space in it, and the full encoding below
    // turns that space into "%20" for the header.
    const QUrl target(field(r.query, "url"), QUrl::TolerantMode);
    if (!isHttpUrl(target))
        return htmlReply(400, "Link not valid", "<h1>Link not valid</h1><p>This link does not lead to a web page.</p>");
    return redirectTo(target.toString(QUrl::FullyEncoded));
}

// Shows the report form on GET, with the address filled in from the query, and stores the report
// on POST. No sign-in is required; the session only supplies the user id saved with the row.
SiteReply SitePages::report(const SiteRequest& r)
{
    const Account a = sessionAccount(r);
    const FormFields& in = r.method == "POST" ? r.form : r.query;
    const QString url = field(in, "url").trimmed();
    if (r.method == "POST") {
        // Only the POST checks the address; the GET form shows whatever it was given, escaped, so
        // that the person can correct it.
        if (!isHttpUrl(QUrl(url)))
            return htmlReply(400, "Report a page", "<h1>Report a page</h1>" + errorBox("Please give the address of the page."));
        SqliteStatement s = registry_.db().prepare(
            "INSERT INTO page_reports (url, comment, user_id, time_reported) VALUES (?,?,?,?)");
        // A comment longer than 4000 UTF-16 units is cut, not refused.
        s.bindAll(url, field(r.form, "comment").left(4000), a.userId, QDateTime::currentSecsSinceEpoch());
        s.run();
        return htmlReply(200, "Thank you", "<h1>Thank you</h1><p>We will look at how " + esc(url)
                                               + " saves and fix what we can.</p>");
    }
    return htmlReply(200, "Report a page",
                     "<h1>Report a page</h1><p>Did a page not save well? Tell us about it and we will have a look."
                     "</p><form method=\"post\" action=\"" + QLatin1String(kReportPath) + "\"><label for=\"url\">Page address"
                     "</label><input type=\"text\" id=\"url\" name=\"url\" value=\"" + esc(url) + "\"><label for=\"comment\">"
                     "What went wrong?</label><textarea id=\"comment\" name=\"comment\" rows=\"4\"></textarea><div "
                     "class=\"buttons\"><button type=\"submit\">Send Report</button></div></form>");
}

// Also what handle returns for a path that no other branch takes, so it answers with status 200
// there as well.
SiteReply SitePages::home(const SiteRequest& r)
{
    const Account a = sessionAccount(r);
    QString body = "<h1>Stowly</h1><p>Save articles, videos and pages to read later, on any device.</p>";
    // The session decides which link is offered: the account page for a signed-in person, the
    // sign-in form for others.
    body += a.isValid() ? "<p><a href=\"/account\">Your account</a></p>" : "<p><a href=\"/goto\">Sign in</a></p>";
    body += "<p class=\"muted\"><a href=\"/demo/\">Demo site</a> · <a href=\"" + QLatin1String(kReportPath)
            + "\">Report a page</a></p>";
    return htmlReply(200, "Stowly", body);
}

} // namespace devserver
