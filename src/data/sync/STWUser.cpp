/*
 * Keeps one account object for the whole process and decides when calls that need login may go
 * out. Plain profile values pass straight through to user defaults, while the two secrets go
 * through a cache in front of the keychain, guarded by secretsMutex_. When a call is held,
 * processGate() trades the stored password for a token, and exchanged() then either stores the
 * token and starts the held calls or fails them. The exchanging_ flag, under mutex_, keeps a
 * second exchange from starting meanwhile.
 */
#include "data/sync/STWUser.h"

#include "data/extras/AppSettings.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/list/GetListOperation.h"
#include "data/services/AppDelegateServices.h"
#include "data/sync/APIRequestQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/UserDefaults.h"

namespace {

UserDefaults& userDefaults()
{
    return UserDefaults::standardUserDefaults();
}

// A stored value that is not text, the null value included, reads as a null text;
// hasNSNullUsername() therefore asks the defaults directly.
QString stringDefault(const char* key)
{
    const QVariant value = getDefault(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// A null text is passed on as a null QVariant, which is how this code clears a default; an empty
// but non-null text is stored as it is.
void setStringDefault(const char* key, const QString& value)
{
    setDefault(QLatin1String(key), value.isNull() ? QVariant() : QVariant(value));
}

} // namespace

STWUser* STWUser::loggedInUser()
{
    // Created on first use and never deleted, so the callbacks that capture the bare pointer can
    // run at any later time.
    static STWUser* user = [] {
        auto* u = new STWUser;
        u->migrateSecretsFromDefaults();
        // The list's inbox shows the user's unconfirmed shares ("unconfirmed_notifications"); the list layer
        // reads them from here, on the database queue (user defaults are safe from any thread).
        GetListOperation::setUnconfirmedSharesProvider([u] { return u->unconfirmedShares(); });
        return u;
    }();
    static std::once_flag updated;
    std::call_once(updated, [] { user->updateUsernameIfNeeded([](std::optional<STWError>) {}); });
    return user;
}

void STWUser::migrateSecretsFromDefaults()
{
    // Older installations kept the token (and before that the password) in user defaults.
    const QString token = stringDefault("accessToken");
    // The copy in user defaults goes only after the keychain has returned the same text. If the
    // keychain write fails, the default stays and the move is tried again at the next start.
    if (!token.isEmpty()) {
        storeKeychainPassword(token, QLatin1String(kKeychainTokenAccount));
        if (keychainPassword(QLatin1String(kKeychainTokenAccount)) == token)
            setDefault(QStringLiteral("accessToken"), QVariant());
    }
    // Moved in the same way; until that succeeds, legacyPassword() still finds the copy in user
    // defaults.
    const QString password = stringDefault("password");
    if (!password.isEmpty()) {
        storeKeychainPassword(password, QLatin1String(kKeychainPasswordAccount));
        if (keychainPassword(QLatin1String(kKeychainPasswordAccount)) == password)
            setDefault(QStringLiteral("password"), QVariant());
    }
}

QString STWUser::username() const { return stringDefault("username"); }
void STWUser::setUsername(const QString& v) { setStringDefault("username", v); }

// An empty optional means the keychain has not been read yet; an optional holding a null text
// means it was read and had nothing. A missing secret is thus looked up once, not on every call.
// The lock is held during the lookup, so two threads cannot both do it.
QString STWUser::cachedSecret(std::optional<QString>& cache, const char* account) const
{
    std::lock_guard lock(secretsMutex_);
    if (!cache) {
        const QString value = keychainPassword(QLatin1String(account));
        cache = value.isEmpty() ? QString() : value;
    }
    return *cache;
}

// An empty value is written as a null text. Write and cache reset share one lock; otherwise a
// reader between them could still be given the old secret.
void STWUser::storeSecret(std::optional<QString>& cache, const char* account, const QString& value)
{
    std::lock_guard lock(secretsMutex_);
    storeKeychainPassword(value.isEmpty() ? QString() : value, QLatin1String(account));
    cache.reset(); // read back on next use: what the keychain holds is what counts
}

QString STWUser::accessToken() const
{
    return cachedSecret(accessTokenCache_, kKeychainTokenAccount);
}

void STWUser::setAccessToken(const QString& token)
{
    storeSecret(accessTokenCache_, kKeychainTokenAccount, token);
    // A token left in user defaults would be copied over this newer one by
    // migrateSecretsFromDefaults() at the next start.
    setDefault(QStringLiteral("accessToken"), QVariant());
}

QString STWUser::firstName() const { return stringDefault("firstName"); }
void STWUser::setFirstName(const QString& v) { setStringDefault("firstName", v); }
QString STWUser::lastName() const { return stringDefault("lastName"); }
void STWUser::setLastName(const QString& v) { setStringDefault("lastName", v); }
QString STWUser::emailAddress() const { return stringDefault("emailAddress"); }
void STWUser::setEmailAddress(const QString& v) { setStringDefault("emailAddress", v); }

QUrl STWUser::avatarURL() const
{
    const QString text = stringDefault("avatarURL");
    return text.isEmpty() ? QUrl() : QUrl(text);
}

void STWUser::setAvatarURL(const QUrl& url)
{
    // An invalid URL clears the stored value, and avatarURL() then returns an empty QUrl.
    setStringDefault("avatarURL", url.isValid() ? url.toString(QUrl::FullyEncoded) : QString());
}

QVariantList STWUser::unconfirmedShares() const
{
    return userDefaults().arrayForKey(QStringLiteral("unconfirmedShares"));
}

// Anything but a list counts as an empty list, and an empty list clears the stored value. Once the
// user has ignored the prompt to add an address, entries whose email is "noemail" are dropped: a
// list holding just one such entry becomes empty, so the default is cleared.
void STWUser::setUnconfirmedShares(const QVariant& shares)
{
    QVariantList list = shares.typeId() == QMetaType::QVariantList ? shares.toList() : QVariantList();
    if (!list.isEmpty() && userDefaults().boolForKey(QStringLiteral("didIgnorePromptToAddEmail"))) {
        QVariantList kept;
        for (const QVariant& entry : list) {
            if (entry.toMap().value(QStringLiteral("email")).toString() != QLatin1String("noemail"))
                kept.append(entry);
        }
        list = kept;
    }
    setDefault(QStringLiteral("unconfirmedShares"), list.isEmpty() ? QVariant() : QVariant(list));
}

bool STWUser::hasSetAvatar() const
{
    return userDefaults().boolForKey(QStringLiteral("hasSetAvatar"));
}

void STWUser::setHasSetAvatar(bool hasSet)
{
    setDefault(QStringLiteral("hasSetAvatar"), hasSet ? 1 : 0);
}

bool STWUser::hasNSNullUsername() const
{
    return userDefaults().isNullForKey(QStringLiteral("username"));
}

bool STWUser::isLoggedIn() const
{
    if (!accessToken().isEmpty())
        return true;
    return !username().isEmpty() && !legacyPassword().isEmpty();
}

void STWUser::logout()
{
    QStringList keys;
    for (const char* key : {"username", "accessToken", "firstName", "lastName", "emailAddress", "avatarURL",
                            "unconfirmedShares"})
        keys.append(QLatin1String(key));
    userDefaults().removeObjectsForKeys(keys); // one write: never half signed out
    // The secrets are in the keychain, out of reach of the removal above. These two calls also
    // reset the caches; without them isLoggedIn() would go on returning true.
    setAccessToken(QString());
    removeLegacyPassword();
    userDefaults().synchronize();
}

QString STWUser::displayName() const
{
    const QString first = firstName();
    const QString last = lastName();
    if (first.isEmpty() && last.isEmpty())
        return username();
    if (first.isEmpty())
        return last;
    if (last.isEmpty())
        return first;
    return first + ' ' + last;
}

QString STWUser::legacyPassword() const
{
    const QString fromKeychain = cachedSecret(passwordCache_, kKeychainPasswordAccount);
    if (!fromKeychain.isEmpty())
        return fromKeychain;
    return stringDefault("password");
}

void STWUser::setLegacyPassword(const QString& password)
{
    storeSecret(passwordCache_, kKeychainPasswordAccount, password);
}

// Both places are cleared, because legacyPassword() falls back to user defaults when the keychain
// has nothing.
void STWUser::removeLegacyPassword()
{
    setDefault(QStringLiteral("password"), QVariant());
    storeSecret(passwordCache_, kKeychainPasswordAccount, QString());
}

void STWUser::updateUsernameIfNeeded(std::function<void(std::optional<STWError>)> callback)
{
    // With nothing to fetch the callback still goes through the main queue, so it does not run
    // inside this call, just as after a real fetch.
    if (!username().isEmpty() || !isLoggedIn()) {
        dispatchMain([callback] {
            if (callback)
                callback(std::nullopt);
        });
        return;
    }
    const QString params = QStringLiteral("hash=") + percentEscape(AppSettings::string(QStringLiteral("GetUserHash")));
    APIRequestPtr request = APIRequest::initWithMethod(
        QStringLiteral("getuser"), true, params, QStringLiteral("update username"), 0,
        [this, callback](const APIRequestPtr& r) {
            // Either an error message or a missing success flag makes an error. A successful reply
            // without a usable name stores nothing and still reports no error.
            std::optional<STWError> error;
            if (!r->errorMessage().isEmpty() || !r->success()) {
                const QString message = r->errorMessage().isEmpty()
                    ? QStringLiteral("The user name could not be fetched.") : r->errorMessage();
                error = STWError{QStringLiteral("APIRequest"), r->statusCode(), message};
            } else {
                const QVariant name = r->JSONResponse().value(QStringLiteral("user")).toMap().value(QStringLiteral("username"));
                if (name.typeId() == QMetaType::QString && !name.toString().isEmpty())
                    setUsername(name.toString());
            }
            dispatchMain([callback, error] {
                if (callback)
                    callback(error);
            });
        });
    APIRequestQueue::shared()->performAPIRequest(request);
}

// Calls without login pass at once. A login call waits as long as a legacy password is stored,
// even when a token exists too, because the exchange is about to replace that token.
bool STWUser::canPerformRequest(const APIRequestPtr& request)
{
    if (!request->login())
        return true;
    return isLoggedIn() && legacyPassword().isEmpty();
}

void STWUser::processGate()
{
    const QString password = legacyPassword();
    // There is nothing to exchange, so the held calls can start straight away.
    if (password.isEmpty()) {
        removeLegacyPassword();
        startPendingRequests();
        return;
    }
    {
        // One exchange answers every held call.
        std::lock_guard lock(mutex_);
        // Later callers leave here; their calls are started or failed by the exchange already
        // under way. The flag stays set until exchanged() clears it.
        if (exchanging_)
            return;
        exchanging_ = true;
    }
    // Both values are filled in by one arg() call, so a percent escape in the user name cannot be
    // taken for the second place marker.
    const QString params = QStringLiteral("grant_type=credentials&username=%1&password=%2")
                               .arg(percentEscape(username()), percentEscape(password));
    // Sent as a call without login: canPerformRequest() holds login calls while a legacy password
    // is stored, and this exchange is what removes it.
    APIRequestPtr request = APIRequest::initWithMethod(QStringLiteral("oauth/authorize"), false, params,
                                                       QStringLiteral("password migration"), 0,
                                                       [this](const APIRequestPtr& r) { exchanged(r); });
    // On the main run loop, not the request queue: the held calls keep both queue slots while they wait.
    dispatchMain([request] { request->start(); });
}

void STWUser::exchanged(const APIRequestPtr& request)
{
    const QVariant token = request->JSONResponse().value(QStringLiteral("access_token"));
    {
        // Cleared on failure as well, so that a call held later can begin a new exchange.
        std::lock_guard lock(mutex_);
        exchanging_ = false;
    }
    if (request->success() && token.typeId() == QMetaType::QString && !token.toString().isEmpty()) {
        // The order matters: with the token stored first, isLoggedIn() stays true while the
        // password is removed. The held calls start last, when canPerformRequest() lets them
        // through.
        setAccessToken(token.toString());
        removeLegacyPassword();
        dispatchMain([this] { startPendingRequests(); });
        return;
    }
    // The legacy password is kept on this path, so the exchange can be tried again.
    appDelegate()->showVerifyAccountScreen();
    // Nothing else would end the held calls' wait: fail them with the exchange's error.
    const QString message = request->errorMessage().isEmpty()
        ? QStringLiteral("Your saved password could not be exchanged for a sign-in.") : request->errorMessage();
    dispatchMain([this, message] { failPendingRequests(message); });
}
