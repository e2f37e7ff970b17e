/*
 * Sends the credentials and, when the reply holds an access token, spreads the account over the
 * A/B tests, the user object and the user defaults. signIn() judges the reply on the request's
 * thread, then hops to the main thread, where storeAccount() runs before `done`, so the caller
 * finds the account in place. storeAccount() does not check whether the reply succeeded; that is
 * up to its caller.
 */
#include "app/STWAccountSignIn.h"

#include "data/extras/DefaultsHelpers.h"
#include "data/extras/DictionaryAdditions.h"
#include "data/sync/APIRequest.h"
#include "data/sync/Iterations.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"

namespace STWAccountSignIn {

// storeAccount() reads `tests`, `uid` and `friend_meta_data` from the reply, so the extra fields
// here and the keys read there have to stay in step.
QVariantMap parameters(const QString& username, const QString& password)
{
    return {{QStringLiteral("username"), username},
            {QStringLiteral("password"), password},
            {QStringLiteral("getTests"), QStringLiteral("1")},
            {QStringLiteral("get_uid"), QStringLiteral("true")},
            {QStringLiteral("friend_meta"), QStringLiteral("1")},
            {QStringLiteral("grant_type"), QStringLiteral("credentials")}};
}

void storeAccount(const QVariantMap& reply, bool signedUp)
{
    Iterations::sharedIterations()->setTests(reply.value(QStringLiteral("tests")).toMap());
    // The user name: the reply's own, else the one of the friend data; a null one stores none.
    const QVariant username = reply.contains(QStringLiteral("username"))
                                  ? reply.value(QStringLiteral("username"))
                                  : reply.value(QStringLiteral("friend_meta_data")).toMap().value(QStringLiteral("username"));
    STWUser* user = STWUser::loggedInUser();
    // A JSON null and a missing name both end as an empty name.
    user->setUsername(isNullValue(username) || !username.isValid() ? QString() : stringValue(username));
    const QVariant uid = reply.value(QStringLiteral("uid"));
    // A JSON null becomes an invalid QVariant, so the null object itself is not passed on as an
    // id.
    setDefault(QStringLiteral("uid"), isNullValue(uid) ? QVariant() : uid);
    if (signedUp)
        setDefault(QStringLiteral("showClipboardPrompt"), true);
    // The token is a secret: it goes to the keychain, never to the user defaults.
    user->setAccessToken(stringValue(reply.value(QStringLiteral("access_token"))));
    UserDefaults::standardUserDefaults().synchronize();
}

void signIn(const QString& username, const QString& password,
            std::function<void(bool signedIn, const QString& message)> done)
{
    auto request = APIRequest::initWithMethod(
        QStringLiteral("oauth/authorize"), false, URLEncodedString(parameters(username, password)),
        QStringLiteral("log in"), 0, [done](const APIRequestPtr& r) {
            // The reply arrives on the request's thread; the account is kept on the main thread.
            const QVariantMap reply = r && r->success() ? r->JSONResponse() : QVariantMap();
            // The token decides, not the status: a successful reply without one is still a failed
            // sign-in. A failed request leaves `reply` empty and so ends here as well.
            const bool ok = !stringValue(reply.value(QStringLiteral("access_token"))).isEmpty();
            // The request's own message comes first. Without one, a status code above 0 means the
            // server answered, so the credentials are blamed; otherwise the connection is.
            QString message = r ? r->errorMessage() : QString();
            if (message.isEmpty())
                message = r && r->statusCode() > 0
                              ? QStringLiteral("The username or password you entered is incorrect.")
                              : QStringLiteral("Stowly could not be reached. Check the connection and try again.");
            dispatchMain([done, ok, reply, message] {
                if (ok)
                    storeAccount(reply, false);
                if (done)
                    done(ok, ok ? QString() : message);
            });
        });
    Sync::mainDelegate()->performAPIRequest(request);
}

} // namespace STWAccountSignIn
