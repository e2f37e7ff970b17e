/*
 * Stores the product server's accounts, addresses, shares, links and ids in one SQLite file, and
 * checks the text people enter before it is stored. Once `open` has created the tables, each
 * method prepares its own statement on the shared connection, binds the values and runs it. A new
 * address travels through several methods: `addAlias` or `requestPrimaryAddress` records it as
 * unconfirmed, `issueConfirmation` writes a token and a mail, and `redeemConfirmation` confirms it
 * and may make it the main address. Account lookups end in `readAccount`, where a user id of 0
 * means nothing was found.
 */
#include "Registry.h"

#include "SecretLedger.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace devserver {

// The text is twice as long as the byte count: `randomHex(4)` gives 8 digits, `randomHex(16)`
// gives 32. The buffer may start uninitialised because `generate` then writes every byte of it.
QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toHex());
}

bool isEmailAddress(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[_a-z0-9\\-\\+]+(\\.[_a-z0-9\\-\\+]+)*@[a-z0-9-]+(\\.[a-z0-9-]+)*(\\.[a-z]{2,6})$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString t = text.trimmed();
    return t.size() <= 254 && pattern.match(t).hasMatch();
}

bool Limits::hasInvisibleControls(const QString& text, bool allowLineBreaks)
{
    // A valid surrogate pair is joined into one code point and uses up two positions, so an emoji
    // is judged as a whole. A lone half stays as it is and is refused below as `Other_Surrogate`.
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(text[i], text[i + 1]), ++i;
        // This must come before the category test, because line feed, carriage return and tab are
        // themselves `Other_Control` and would be refused there.
        if (allowLineBreaks && (c == '\n' || c == '\r' || c == '\t'))
            continue;
        // The category decides, not a list of characters: U+0007 is a control, U+200B and U+202E
        // are formats, U+2028 is a line separator. Ordinary spaces pass. What counts as unassigned
        // follows the Unicode tables of the Qt in use.
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Other_NotAssigned
            || category == QChar::Other_Surrogate || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

// The length counts UTF-16 units, so a character outside the basic plane counts as two. An empty
// name passes, which lets a person clear it through `updateProfile`.
QString Limits::checkName(const QString& name)
{
    if (name.size() > kMaxNameLength)
        return QStringLiteral("Please enter a name of at most %1 characters.").arg(kMaxNameLength);
    if (hasInvisibleControls(name, false))
        return QStringLiteral("Please enter a name without control or invisible characters.");
    return QString();
}

// Both bounds are inclusive: 6 and 200 units pass, 5 and 201 do not. `createAccount` and
// `setPassword` themselves refuse only an empty password, so a caller that wants these limits
// applies this check first.
QString Limits::checkPassword(const QString& password)
{
    if (password.size() < kMinPasswordLength)
        return QStringLiteral("Please choose a password of at least %1 characters.").arg(kMinPasswordLength);
    if (password.size() > kMaxPasswordLength)
        return QStringLiteral("Please choose a password of at most %1 characters.").arg(kMaxPasswordLength);
    if (hasInvisibleControls(password, false))
        return QStringLiteral("Please choose a password without control or invisible characters.");
    return QString();
}

namespace {

// `createAccount`, `setPassword` and `checkPassword` all depend on this exact form: salt, colon
// and password as UTF-8, hashed with SHA-256 and written as hex. Changing any part of it makes the
// stored hashes stop matching.
QString passwordHash(const QString& salt, const QString& password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + ':' + password).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The order is a contract with `readAccount`, which reads these columns by position 0 to 7. Change
// both together.
const char* kAccountColumns =
    "user_id, username, email, access_token, first_name, last_name, avatar_url, has_set_avatar";

} // namespace

QString normalizeUrl(const QString& url)
{
    const QString trimmed = url.trimmed();
    // The limit applies to the trimmed input; percent-encoding can make the returned text longer
    // than 4000.
    if (trimmed.isEmpty() || trimmed.size() > 4000)
        return {};
    QUrl u(trimmed, QUrl::TolerantMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != "http" && scheme != "https") || u.host().isEmpty())
        return {};
    u.setScheme(scheme);
    u.setHost(u.host().toLower());
    // A null string removes the fragment together with its '#'; an empty but non-null one would
    // leave the '#' behind.
    u.setFragment(QString());
    if (u.path().isEmpty())
        u.setPath("/");
    return u.toString(QUrl::FullyEncoded);
}

// Must succeed before any other method is used. `mkpath` also succeeds when the directory already
// exists, and the chain of statements stops at the first that fails.
bool Registry::open(const QString& directory)
{
    if (!QDir().mkpath(directory) || !db_.open(directory + "/server.sqlite"))
        return false;
    // `IF NOT EXISTS` keeps existing data but never alters an existing table, so a column added
    // here does not reach an older file. The constraints carry rules used below: `NOCASE` makes
    // names and addresses match regardless of ASCII case, the key of `aliases` allows one claimant
    // per address, and that of `pending_primary` one wished address per account.
    return db_.exec("CREATE TABLE IF NOT EXISTS accounts (user_id INTEGER PRIMARY KEY, username TEXT UNIQUE "
                    "COLLATE NOCASE, email TEXT COLLATE NOCASE, salt TEXT, password_hash TEXT, access_token TEXT "
                    "UNIQUE, first_name TEXT, last_name TEXT, avatar_url TEXT, has_set_avatar INTEGER, time_created "
                    "INTEGER)")
           && db_.exec("CREATE TABLE IF NOT EXISTS urls (id INTEGER PRIMARY KEY, url TEXT UNIQUE)")
           && db_.exec("CREATE TABLE IF NOT EXISTS guids (guid TEXT PRIMARY KEY, time_issued INTEGER)")
           && db_.exec("CREATE TABLE IF NOT EXISTS short_links (code TEXT PRIMARY KEY, url TEXT UNIQUE)")
           && db_.exec("CREATE TABLE IF NOT EXISTS shares (share_id INTEGER PRIMARY KEY, time_created INTEGER)")
           && db_.exec("CREATE TABLE IF NOT EXISTS aliases (email TEXT PRIMARY KEY COLLATE NOCASE, user_id INTEGER, "
                       "confirmed INTEGER)")
           && db_.exec("CREATE TABLE IF NOT EXISTS held_shares (id INTEGER PRIMARY KEY, email TEXT COLLATE NOCASE, "
                       "to_user_id INTEGER, from_user_id INTEGER, url TEXT, title TEXT, comment TEXT, quote TEXT, "
                       "time_shared INTEGER)")
           && db_.exec("CREATE TABLE IF NOT EXISTS confirmations (token TEXT PRIMARY KEY, user_id INTEGER, email TEXT, "
                       "expires INTEGER, used INTEGER)")
           && db_.exec("CREATE TABLE IF NOT EXISTS mails (id INTEGER PRIMARY KEY, user_id INTEGER, recipient TEXT, "
                       "subject TEXT, body TEXT, link TEXT, time_sent INTEGER)")
           && db_.exec("CREATE TABLE IF NOT EXISTS pending_primary (user_id INTEGER PRIMARY KEY, email TEXT COLLATE NOCASE)");
}

// Expects a statement that selects `kAccountColumns`, bound but not yet stepped. Only the first
// row is read; without a row the account keeps user id 0 and is invalid.
Account Registry::readAccount(SqliteStatement& s) const
{
    Account a;
    if (!s.step())
        return a;
    a.userId = s.int64(0);
    a.username = s.text(1);
    a.email = s.text(2);
    a.accessToken = s.text(3);
    a.firstName = s.text(4);
    a.lastName = s.text(5);
    a.avatarUrl = s.text(6);
    a.hasSetAvatar = s.int64(7) != 0;
    return a;
}

// Input is checked before the table is searched, and the first failing check gives the message. On
// success the account is read back from the table, so the caller gets what was stored.
Account Registry::createAccount(const QString& username, const QString& password, const QString& email,
                                QString* error)
{
    static const QRegularExpression validName(QStringLiteral("^[A-Za-z0-9_.\\-]{1,40}$"));
    // `error` may be null; the caller then learns of the failure only from the invalid account.
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return Account();
    };
    if (!validName.match(username).hasMatch())
        return fail(QStringLiteral("Please choose a username of letters, digits, '.', '-' or '_' (at most 40)."));
    if (password.isEmpty())
        return fail(QStringLiteral("Please enter a password."));
    if (!email.isEmpty() && !isEmailAddress(email))
        return fail(QStringLiteral("Please enter a valid email address."));
    // The column ignores ASCII case, so "Bob" is taken once "bob" exists.
    if (accountForUsername(username).isValid())
        return fail(QStringLiteral("That username is already taken."));
    if (!email.isEmpty() && accountForEmail(email).isValid())
        return fail(QStringLiteral("That email address is already in use."));

    const QString salt = randomHex(8);
    const qint64 nextId = db_.queryInt("SELECT MAX(user_id) FROM accounts", 0);
    // `qMax` keeps ids above the base: with no higher id in the table the first account gets
    // 700001, and after 700005 comes 700006.
    const qint64 userId = qMax(nextId, kUserIdBase) + 1;
    SqliteStatement s = db_.prepare(
        "INSERT INTO accounts (user_id, username, email, salt, password_hash, access_token, first_name, last_name, "
        "avatar_url, has_set_avatar, time_created) VALUES (?,?,?,?,?,?,'','','',0,?)");
    const QString accessToken = randomHex(18);
    // The token goes to the ledger before the insert runs, so it is passed on even when the insert
    // then fails.
    SecretLedger::record(QStringLiteral("account access token"), accessToken);
    // The salt bound here must be the one given to `passwordHash`, or the password could never be
    // verified.
    s.bindAll(userId, username, email, salt, passwordHash(salt, password), accessToken,
              QDateTime::currentSecsSinceEpoch());
    if (!s.run())
        return fail(QStringLiteral("The account could not be created."));
    return accountForUserId(userId);
}

Account Registry::accountForToken(const QString& token) const
{
    if (token.isEmpty())
        return {};
    // Only the fixed column list is put into the SQL text; the token itself is bound. The
    // temporary UTF-8 bytes live until the whole expression ends, so the pointer stays valid
    // during `prepare`.
    SqliteStatement s = db_.prepare(
        QStringLiteral("SELECT %1 FROM accounts WHERE access_token = ?").arg(kAccountColumns).toUtf8().constData());
    s.bindAll(token);
    return readAccount(s);
}

Account Registry::accountForUsername(const QString& username) const
{
    SqliteStatement s = db_.prepare(
        QStringLiteral("SELECT %1 FROM accounts WHERE username = ?").arg(kAccountColumns).toUtf8().constData());
    s.bindAll(username);
    return readAccount(s);
}

Account Registry::accountForUserId(qint64 userId) const
{
    SqliteStatement s = db_.prepare(
        QStringLiteral("SELECT %1 FROM accounts WHERE user_id = ?").arg(kAccountColumns).toUtf8().constData());
    s.bindAll(userId);
    return readAccount(s);
}

// Finds the account by its main address as it stands, or by an alias only when that alias is
// confirmed.
Account Registry::accountForEmail(const QString& email) const
{
    // Accounts may have an empty address, so searching for an empty one could return an unrelated
    // account.
    if (email.trimmed().isEmpty())
        return {};
    SqliteStatement s = db_.prepare(
        QStringLiteral("SELECT %1 FROM accounts WHERE email = ? OR user_id IN (SELECT user_id FROM aliases WHERE "
                       "email = ? AND confirmed = 1)")
            .arg(kAccountColumns)
            .toUtf8()
            .constData());
    s.bindAll(email.trimmed(), email.trimmed());
    return readAccount(s);
}

// `column` only selects one of the fixed statements and never becomes part of the SQL. An unknown
// column leaves `sql` null and returns false without setting `error`.
bool Registry::updateProfile(qint64 userId, const QString& column, const QString& value, QString* error)
{
    static const QRegularExpression validName(QStringLiteral("^[A-Za-z0-9_.\\-]{1,40}$"));
    const char* sql = nullptr;
    if (column == "first_name" || column == "last_name") {
        if (const QString why = Limits::checkName(value); !why.isEmpty()) {
            if (error)
                *error = why;
            return false;
        }
        sql = column == "first_name" ? "UPDATE accounts SET first_name = ? WHERE user_id = ?"
                                     : "UPDATE accounts SET last_name = ? WHERE user_id = ?";
    }
    else if (column == "username") {
        // A match on the account itself is allowed, so a person can change "bob" to "Bob" although
        // the lookup treats them as equal.
        const Account other = accountForUsername(value);
        if (!validName.match(value).hasMatch() || (other.isValid() && other.userId != userId)) {
            if (error)
                *error = other.isValid() ? QStringLiteral("That username is already taken.")
                                         : QStringLiteral("Please choose a username of letters, digits, '.', '-' or '_'.");
            return false;
        }
        sql = "UPDATE accounts SET username = ? WHERE user_id = ?";
    } else if (column == "email") {
        // This branch writes the address at once; `requestPrimaryAddress` is the path that waits
        // for a confirmation link.
        const Account other = accountForEmail(value);
        if (!isEmailAddress(value) || (other.isValid() && other.userId != userId)) {
            if (error)
                *error = other.isValid() ? QStringLiteral("That email address is already in use.")
                                         : QStringLiteral("Please enter a valid email address.");
            return false;
        }
        sql = "UPDATE accounts SET email = ? WHERE user_id = ?";
    }
    if (!sql)
        return false;
    SqliteStatement s = db_.prepare(sql);
    s.bindAll(value, userId);
    return s.run();
}

// Each change takes a new salt and writes it with its hash in one UPDATE, so the two cannot get
// out of step. The access token stays as it was.
bool Registry::setPassword(qint64 userId, const QString& password)
{
    if (password.isEmpty())
        return false;
    const QString salt = randomHex(8);
    SqliteStatement s = db_.prepare("UPDATE accounts SET salt = ?, password_hash = ? WHERE user_id = ?");
    s.bindAll(salt, passwordHash(salt, password), userId);
    return s.run();
}

void Registry::setAvatar(qint64 userId, const QString& url)
{
    SqliteStatement s = db_.prepare("UPDATE accounts SET avatar_url = ?, has_set_avatar = 1 WHERE user_id = ?");
    s.bindAll(url, userId);
    s.run();
}

bool Registry::addAlias(qint64 userId, const QString& email, QString* error)
{
    const QString e = email.trimmed();
    if (!isEmailAddress(e)) {
        if (error)
            *error = QStringLiteral("Please enter a valid email address.");
        return false;
    }
    // The account's own main address and confirmed aliases count as in use here too, not just
    // those of others.
    if (accountForEmail(e).isValid()) {
        if (error)
            *error = QStringLiteral("That email address is already in use.");
        return false;
    }
    // An address waiting for another account's confirmation is that account's until its link expires.
    if (isPendingElsewhere(e, userId)) {
        if (error)
            *error = QStringLiteral("That email address is waiting for confirmation on another account.");
        return false;
    }
    // An address someone else added and whose link expired unused is not theirs: the latest to add it waits
    // to confirm it.
    SqliteStatement s = db_.prepare("INSERT INTO aliases (email, user_id, confirmed) VALUES (?,?,0) ON CONFLICT(email) "
                                    "DO UPDATE SET user_id = excluded.user_id WHERE confirmed = 0");
    // Example: 700001 added an address and its link expired. When 700002 adds it, the insert
    // conflicts on the email and the row's owner becomes 700002. The `WHERE` clause leaves a
    // confirmed row untouched.
    s.bindAll(e, userId);
    return s.run();
}

// Only records the wish. The link comes from a separate `issueConfirmation` call, and
// `redeemConfirmation` makes the swap.
bool Registry::requestPrimaryAddress(qint64 userId, const QString& email, QString* error)
{
    const QString e = email.trimmed();
    const Account self = accountForUserId(userId);
    // Must come before `addAlias`, which would refuse the account's present address as already in
    // use. Nothing is recorded, so there is nothing to confirm.
    if (self.isValid() && self.email.compare(e, Qt::CaseInsensitive) == 0)
        return true; // the address it has already
    if (!addAlias(userId, e, error))
        return false;
    // The table is keyed by account, so a second request replaces the first. The earlier address
    // remains as an unconfirmed alias.
    SqliteStatement s = db_.prepare("REPLACE INTO pending_primary (user_id, email) VALUES (?,?)");
    s.bindAll(userId, e);
    return s.run();
}

// Two things must hold: another account has the address as an unconfirmed alias, and that account
// has an unused, unexpired token for it. An alias for which no link was issued does not block
// anyone.
bool Registry::isPendingElsewhere(const QString& email, qint64 userId) const
{
    const Account claimant = accountForUnconfirmedAlias(email);
    if (!claimant.isValid() || claimant.userId == userId)
        return false;
    // The email column of `confirmations` has no collation of its own, unlike that of `aliases`,
    // so the comparison has to ask for `NOCASE`.
    SqliteStatement s = db_.prepare("SELECT COUNT(*) FROM confirmations WHERE email = ? COLLATE NOCASE AND user_id = ? "
                                    "AND used = 0 AND expires >= ?");
    // The expiry second itself still counts as current, in step with `redeemConfirmation`, which
    // refuses only when `expires` is less than now.
    s.bindAll(email.trimmed(), claimant.userId, QDateTime::currentSecsSinceEpoch());
    return s.step() && s.int64(0) > 0;
}

Account Registry::accountForUnconfirmedAlias(const QString& email) const
{
    SqliteStatement s = db_.prepare("SELECT user_id FROM aliases WHERE email = ? AND confirmed = 0");
    s.bindAll(email.trimmed());
    return s.step() ? accountForUserId(s.int64(0)) : Account();
}

// Ownership of an unconfirmed address can move to another account through `addAlias`, so this asks
// the table afresh each time.
bool Registry::isUnconfirmedAliasOf(qint64 userId, const QString& email) const
{
    const Account owner = accountForUnconfirmedAlias(email);
    return owner.isValid() && owner.userId == userId;
}

bool Registry::hasAddress(qint64 userId) const
{
    const Account a = accountForUserId(userId);
    if (!a.isValid())
        return false;
    if (!a.email.trimmed().isEmpty())
        return true;
    SqliteStatement s = db_.prepare("SELECT COUNT(*) FROM aliases WHERE user_id = ? AND confirmed = 1");
    s.bindAll(userId);
    return s.step() && s.int64(0) > 0;
}

void Registry::holdShare(const HeldShare& h)
{
    // `h.id` is not stored: SQLite assigns the id, and the ascending ids later give the order in
    // which shares were held.
    SqliteStatement s = db_.prepare("INSERT INTO held_shares (email, to_user_id, from_user_id, url, title, comment, quote, "
                                    "time_shared) VALUES (?,?,?,?,?,?,?,?)");
    s.bindAll(h.email, h.toUserId, h.fromUserId, h.url, h.title, h.comment, h.quote, h.timeShared);
    s.run();
}

namespace {

// Reads by position, so both queries that use it must select the nine columns in this order.
QList<Registry::HeldShare> readHeld(SqliteStatement& s)
{
    QList<Registry::HeldShare> list;
    while (s.step()) {
        Registry::HeldShare h;
        h.id = s.int64(0);
        h.email = s.text(1);
        h.toUserId = s.int64(2);
        h.fromUserId = s.int64(3);
        h.url = s.text(4);
        h.title = s.text(5);
        h.comment = s.text(6);
        h.quote = s.text(7);
        h.timeShared = s.int64(8);
        list << h;
    }
    return list;
}

} // namespace

QList<Registry::HeldShare> Registry::heldSharesFor(qint64 toUserId) const
{
    SqliteStatement s = db_.prepare("SELECT id, email, to_user_id, from_user_id, url, title, comment, quote, time_shared "
                                    "FROM held_shares WHERE to_user_id = ? ORDER BY id");
    s.bindAll(toUserId);
    return readHeld(s);
}

// Both statements use the same condition, so what is deleted is what was read, provided no other
// call comes between them; the serialised access ensures that.
QList<Registry::HeldShare> Registry::takeHeldShares(qint64 toUserId, const QString& email)
{
    SqliteStatement s = db_.prepare("SELECT id, email, to_user_id, from_user_id, url, title, comment, quote, time_shared "
                                    "FROM held_shares WHERE to_user_id = ? AND email = ? ORDER BY id");
    s.bindAll(toUserId, email);
    // The rows are copied into the list before the delete, since they cannot be read afterwards.
    const QList<HeldShare> held = readHeld(s);
    SqliteStatement del = db_.prepare("DELETE FROM held_shares WHERE to_user_id = ? AND email = ?");
    del.bindAll(toUserId, email);
    del.run();
    return held;
}

// The address should already be an unconfirmed alias of the account, because `redeemConfirmation`
// refuses the token otherwise. Issuing again leaves earlier tokens in place; whichever is followed
// first confirms the address.
QString Registry::issueConfirmation(qint64 userId, const QString& email)
{
    const QString token = randomHex(16);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    SqliteStatement s = db_.prepare("INSERT INTO confirmations (token, user_id, email, expires, used) VALUES (?,?,?,?,0)");
    s.bindAll(token, userId, email.trimmed(), now + kConfirmationSeconds);
    // An empty result means that no token was stored, and then no mail is recorded for it either.
    if (!s.run())
        return QString();
    // The link is a path without a host, so whoever displays it has to resolve it against the
    // server's address.
    const QString link = QStringLiteral("/confirm/") + token;
    SqliteStatement m = db_.prepare("INSERT INTO mails (user_id, recipient, subject, body, link, time_sent) VALUES (?,?,?,?,?,?)");
    m.bindAll(userId, email.trimmed(), QStringLiteral("Confirm your email address"),
              QStringLiteral("Open the link to confirm that %1 is yours.").arg(email.trimmed()), link, now);
    m.run();
    return token;
}

QList<Registry::Mail> Registry::allMails() const
{
    SqliteStatement s = db_.prepare("SELECT recipient, subject, body, link, time_sent FROM mails ORDER BY id DESC");
    QList<Mail> mails;
    // `Mail` is filled by position, so the selected columns must follow the order of its fields.
    while (s.step())
        mails << Mail{s.text(0), s.text(1), s.text(2), s.text(3), s.int64(4)};
    return mails;
}

QList<Registry::Mail> Registry::mailsFor(qint64 userId) const
{
    SqliteStatement s = db_.prepare("SELECT recipient, subject, body, link, time_sent FROM mails WHERE user_id = ? ORDER BY id DESC");
    s.bindAll(userId);
    QList<Mail> mails;
    while (s.step())
        mails << Mail{s.text(0), s.text(1), s.text(2), s.text(3), s.int64(4)};
    return mails;
}

// Both output pointers must be non-null; they are written only once every step has succeeded.
bool Registry::redeemConfirmation(const QString& token, qint64* userId, QString* email)
{
    SqliteStatement s = db_.prepare("SELECT user_id, email, expires, used FROM confirmations WHERE token = ?");
    s.bindAll(token);
    // `step` comes first because the columns can be read only when there is a row. Column 3 is the
    // used flag, column 2 the expiry time.
    if (!s.step() || s.int64(3) != 0 || s.int64(2) < QDateTime::currentSecsSinceEpoch())
        return false;
    const qint64 user = s.int64(0);
    const QString address = s.text(1);
    // A current token is not enough: the alias may since have been deleted, confirmed through
    // another link or taken over by another account.
    if (!isUnconfirmedAliasOf(user, address))
        return false;
    SqliteStatement used = db_.prepare("UPDATE confirmations SET used = 1 WHERE token = ?");
    used.bindAll(token);
    SqliteStatement confirm = db_.prepare("UPDATE aliases SET confirmed = 1 WHERE email = ? AND user_id = ?");
    confirm.bindAll(address, user);
    if (!used.run() || !confirm.run())
        return false;
    // A confirmed new main address replaces the account's own (and is no alias any more).
    SqliteStatement pending = db_.prepare("SELECT COUNT(*) FROM pending_primary WHERE user_id = ? AND email = ?");
    pending.bindAll(user, address);
    // Without a matching wish the address simply stays a confirmed alias. With one it moves to the
    // account row, and the alias and the wish are removed. The former main address is not kept as
    // an alias.
    if (pending.step() && pending.int64(0) > 0) {
        SqliteStatement primary = db_.prepare("UPDATE accounts SET email = ? WHERE user_id = ?");
        primary.bindAll(address, user);
        SqliteStatement alias = db_.prepare("DELETE FROM aliases WHERE email = ? AND user_id = ?");
        alias.bindAll(address, user);
        SqliteStatement done = db_.prepare("DELETE FROM pending_primary WHERE user_id = ?");
        done.bindAll(user);
        if (!primary.run() || !alias.run() || !done.run())
            return false;
    }
    *userId = user;
    *email = address;
    return true;
}

QList<Registry::Alias> Registry::aliasesOf(qint64 userId) const
{
    SqliteStatement s = db_.prepare("SELECT email, confirmed FROM aliases WHERE user_id = ? ORDER BY email COLLATE NOCASE");
    s.bindAll(userId);
    QList<Alias> aliases;
    while (s.step())
        aliases << Alias{s.text(0), s.int64(1) != 0};
    return aliases;
}

bool Registry::deleteAlias(qint64 userId, const QString& email)
{
    SqliteStatement s = db_.prepare("DELETE FROM aliases WHERE email = ? AND user_id = ?");
    s.bindAll(email.trimmed(), userId);
    // A DELETE that matches no row still succeeds, so the row count tells whether the alias
    // existed. `changes()` reports the latest write on the connection and must be asked before the
    // next one.
    if (!s.run() || db_.queryInt("SELECT changes()", 0) <= 0)
        return false;
    // A leftover wish would make the address the main one if it were later added again as a mere
    // alias and confirmed.
    SqliteStatement pending = db_.prepare("DELETE FROM pending_primary WHERE user_id = ? AND email = ?");
    pending.bindAll(userId, email.trimmed());
    pending.run();
    return true;
}

// An unknown name and a wrong password give the same answer. `account` may be null and is written
// only on success.
bool Registry::checkPassword(const QString& username, const QString& password, Account* account) const
{
    SqliteStatement s = db_.prepare("SELECT salt, password_hash FROM accounts WHERE username = ?");
    s.bindAll(username);
    if (!s.step())
        return false;
    if (passwordHash(s.text(0), password) != s.text(1))
        return false;
    if (account)
        *account = accountForUsername(username);
    return true;
}

QStringList Registry::allAccessTokens() const
{
    QStringList tokens;
    SqliteStatement s = db_.prepare("SELECT access_token FROM accounts");
    while (s.step())
        tokens << s.text(0);
    return tokens;
}

// Expects the output of `normalizeUrl`; other spellings of a URL would get ids of their own. The
// row with id 1 becomes item 5000001, and 0 means the insert failed.
qint64 Registry::itemIdForUrl(const QString& normalizedUrl)
{
    SqliteStatement find = db_.prepare("SELECT id FROM urls WHERE url = ?");
    find.bindAll(normalizedUrl);
    if (find.step())
        return kItemIdBase + find.int64(0);
    SqliteStatement insert = db_.prepare("INSERT INTO urls (url) VALUES (?)");
    insert.bindAll(normalizedUrl);
    if (!insert.run())
        return 0;
    // Must be read directly after the insert, before another insert on the connection changes it.
    return kItemIdBase + db_.lastInsertId();
}

QString Registry::issueGuid()
{
    const QString guid = randomHex(16);
    SqliteStatement s = db_.prepare("INSERT INTO guids (guid, time_issued) VALUES (?,?)");
    s.bindAll(guid, QDateTime::currentSecsSinceEpoch());
    s.run();
    return guid;
}

// The same URL text gets the same code back. The text is compared as given, without normalising. A
// new code has 8 hex digits; if it is already in use, the primary key rejects the insert and the
// result is empty.
QString Registry::shortCodeForUrl(const QString& url)
{
    SqliteStatement find = db_.prepare("SELECT code FROM short_links WHERE url = ?");
    find.bindAll(url);
    if (find.step())
        return find.text(0);
    const QString code = randomHex(4);
    SqliteStatement insert = db_.prepare("INSERT INTO short_links (code, url) VALUES (?,?)");
    insert.bindAll(code, url);
    return insert.run() ? code : QString();
}

QString Registry::urlForShortCode(const QString& code) const
{
    SqliteStatement s = db_.prepare("SELECT url FROM short_links WHERE code = ?");
    s.bindAll(code);
    return s.step() ? s.text(0) : QString();
}

// The row exists to draw a number from SQLite: the first share gets 900001. A result of 0 means
// failure.
qint64 Registry::nextShareId()
{
    SqliteStatement s = db_.prepare("INSERT INTO shares (time_created) VALUES (?)");
    s.bindAll(QDateTime::currentSecsSinceEpoch());
    return s.run() ? 900000 + db_.lastInsertId() : 0;
}

} // namespace devserver
