/*
 * Keeps apps, request tokens, grants and codes in four SQLite tables, which createTables() must
 * have made before the other methods work. registerApp() gives the id that the rest builds on.
 * issueRequestToken() opens a request in state 0, and answer() closes it once, writing a grant if
 * the user approved; hasGrant() and grantedApps() read those grants. issueCode() is a separate way
 * that needs no request token. Failure is reported by 0, false or an empty value.
 */
#include "OAuthApps.h"

#include "SecretLedger.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUrl>

namespace devserver {

namespace {

QString randomToken(int bytes)
{
    // The bytes may start uninitialized because generate() overwrites them all. Hex doubles the
    // length: 15 bytes become 30 characters.
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toHex());
}

} // namespace

OAuthApps::OAuthApps(SqliteDb& db) : db_(db) {}

bool OAuthApps::createTables()
{
    // Existing tables are left as they are, so a changed column list here does not reach an older
    // database. The chain stops at the first statement that fails.
    return db_.exec("CREATE TABLE IF NOT EXISTS apps (app_id INTEGER PRIMARY KEY, name TEXT, scheme TEXT, "
                    "permission TEXT)")
           && db_.exec("CREATE TABLE IF NOT EXISTS request_tokens (token TEXT PRIMARY KEY, app_id INTEGER, "
                       "redirect_uri TEXT, state INTEGER, user_id INTEGER, time_issued INTEGER)")
           && db_.exec("CREATE TABLE IF NOT EXISTS app_grants (app_id INTEGER, user_id INTEGER, access_token TEXT "
                       "UNIQUE, time_granted INTEGER, PRIMARY KEY (app_id, user_id))")
           && db_.exec("CREATE TABLE IF NOT EXISTS reverse_codes (code TEXT PRIMARY KEY, app_id INTEGER, user_id "
                       "INTEGER, time_issued INTEGER)");
}

qint64 OAuthApps::registerApp(const QString& name, const QString& urlScheme, const QString& permission)
{
    // 0 means failure here and is never a real id, as ids start at 8001.
    if (name.trimmed().isEmpty())
        return 0;
    // App ids start where real API keys' numbers do, away from small test numbers.
    const qint64 id = qMax<qint64>(db_.queryInt("SELECT MAX(app_id) FROM apps", 0), 8000) + 1;
    SqliteStatement s = db_.prepare("INSERT INTO apps (app_id, name, scheme, permission) VALUES (?,?,?,?)");
    s.bindAll(id, name.trimmed(), urlScheme, permission.isEmpty() ? QStringLiteral("add") : permission);
    return s.run() ? id : 0;
}

QJsonObject OAuthApps::appJson(qint64 appId) const
{
    SqliteStatement s = db_.prepare("SELECT name, scheme, permission FROM apps WHERE app_id = ?");
    s.bindAll(appId);
    // An unknown app gives an empty object, which issueRequestToken() and issueCode() use as their
    // test that the app exists.
    if (!s.step())
        return {};
    return QJsonObject{{"app_id", QString::number(appId)},
                       {"name", s.text(0)},
                       {"scheme", s.text(1)},
                       {"permission", s.text(2)}};
}

QString OAuthApps::issueRequestToken(qint64 appId, const QString& redirectUri)
{
    // The scheme is required because a relative address such as "done/page" is a valid QUrl too.
    // An app's own scheme passes, and the text is stored as it was given.
    const QUrl redirect(redirectUri, QUrl::StrictMode);
    if (appJson(appId).isEmpty() || !redirect.isValid() || redirect.scheme().isEmpty())
        return {};
    const QString token = randomToken(15);
    SqliteStatement s = db_.prepare("INSERT INTO request_tokens (token, app_id, redirect_uri, state, user_id, "
                                    "time_issued) VALUES (?,?,?,0,0,?)");
    s.bindAll(token, appId, redirectUri, QDateTime::currentSecsSinceEpoch());
    return s.run() ? token : QString();
}

RequestToken OAuthApps::requestToken(const QString& token) const
{
    RequestToken r;
    if (token.isEmpty())
        return r;
    // The join also brings the app's permission. A token whose app has no row is therefore treated
    // like an unknown one.
    SqliteStatement s = db_.prepare("SELECT r.app_id, r.redirect_uri, r.state, a.permission FROM request_tokens r "
                                    "JOIN apps a ON a.app_id = r.app_id WHERE r.token = ?");
    s.bindAll(token);
    if (!s.step())
        return r;
    r.token = token;
    r.appId = s.int64(0);
    r.redirectUri = s.text(1);
    r.state = s.integer(2);
    r.permission = s.text(3);
    return r;
}

bool OAuthApps::answer(const QString& token, qint64 userId, bool approve)
{
    const RequestToken r = requestToken(token);
    // State 0 is unanswered, 1 approved and 2 refused. An answered token cannot be answered again,
    // whichever way the first answer went.
    if (!r.isValid() || r.state != 0 || userId <= 0)
        return false;
    // The new state and the grant belong in one transaction, so that no token is stored as
    // approved without its grant.
    SqliteTransaction tx(db_);
    SqliteStatement s = db_.prepare("UPDATE request_tokens SET state = ?, user_id = ? WHERE token = ? AND state = 0");
    s.bindAll(approve ? 1 : 2, userId, token);
    if (!s.run())
        return false;
    if (approve) {
        // The primary key allows one grant per app and user. When the same user approves the app
        // again, the insert is ignored and the first access token stays; the one made below is
        // then in the ledger but not in the table.
        SqliteStatement g = db_.prepare("INSERT OR IGNORE INTO app_grants (app_id, user_id, access_token, "
                                        "time_granted) VALUES (?,?,?,?)");
        const QString accessToken = randomToken(18);
        SecretLedger::record(QStringLiteral("access token"), accessToken);
        g.bindAll(r.appId, userId, accessToken, QDateTime::currentSecsSinceEpoch());
        if (!g.run())
            return false;
    }
    return tx.commit();
}

bool OAuthApps::hasGrant(qint64 appId, qint64 userId) const
{
    return db_.queryInt("SELECT COUNT(1) FROM app_grants WHERE app_id = ? AND user_id = ?", 0, appId, userId) > 0;
}

QString OAuthApps::issueCode(qint64 appId, qint64 userId)
{
    // Looks at the app and the user id, not at grants; a caller that depends on a grant asks
    // hasGrant() itself.
    if (appJson(appId).isEmpty() || userId <= 0)
        return {};
    const QString code = randomToken(12);
    SecretLedger::record(QStringLiteral("authorization code"), code);
    SqliteStatement s = db_.prepare("INSERT INTO reverse_codes (code, app_id, user_id, time_issued) VALUES (?,?,?,?)");
    s.bindAll(code, appId, userId, QDateTime::currentSecsSinceEpoch());
    return s.run() ? code : QString();
}

QJsonArray OAuthApps::grantedApps(qint64 userId) const
{
    QJsonArray list;
    // Names sort without regard to case, and the id settles equal names, so the order is stable
    // between calls.
    SqliteStatement s = db_.prepare("SELECT a.app_id, a.name, a.scheme FROM app_grants g JOIN apps a ON a.app_id = "
                                    "g.app_id WHERE g.user_id = ? ORDER BY lower(a.name), a.app_id");
    s.bindAll(userId);
    while (s.step()) {
        QJsonObject app{{"id", QString::number(s.int64(0))}, {"name", s.text(1)}};
        // The key is left out when the scheme is empty, whereas appJson() includes it even then.
        if (!s.text(2).isEmpty())
            app["scheme"] = s.text(2);
        list.append(app);
    }
    return list;
}

} // namespace devserver
