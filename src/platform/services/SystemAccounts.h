#pragma once
// The system's store of social accounts (Twitter, Facebook and Sina Weibo), as the platform's account store
// offers it to apps:
// the accounts the user signed into on this machine, an access request the user answers once per account type,
// and requests signed for one of the accounts.
//
// The accounts come from a local file, "<Application Support>/Accounts/accounts.json" (mode 0600, it holds
// tokens):
//     {"twitter": {"consumerKey": "...", "consumerSecret": "...",
//                  "accounts": [{"identifier": "...", "username": "...", "token": "...", "secret": "..."}]},
//      "facebook": {...}, "sinaweibo": {...}}
// The user's answer to the access request is kept beside it ("access.json"), per account type. The first
// request asks through the access prompt (a question the user answers; the UI layer installs it); without a
// prompt, or while the answer is not given, no access is granted. A file that cannot be read or parsed holds
// no accounts: `accountsFileError` says why (once per change of the problem it is also logged, without any
// of the file's contents).
//
// Signed requests carry an OAuth 1.0 HMAC-SHA1 "Authorization" header made with the file's consumer and the
// account's token; POST parameters go form-encoded in the body, GET parameters in the query.
#include "platform/net/UrlRequest.h"

#include <QList>
#include <QStringList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

struct SystemAccount {
    QString identifier;
    QString username;
    QString token;
    QString secret;
};

class SystemAccounts {
public:
    static const QString kTwitter;   // "twitter"
    static const QString kFacebook;  // "facebook"
    static const QString kSinaWeibo; // "sinaweibo"
    // Every account type the store knows, in that order.
    static QStringList accountTypes();
    // The type's name for people: "Twitter", "Facebook", "Sina Weibo" (the type itself when unknown).
    static QString displayName(const QString& type);

    // The accounts file and the answers file.
    static QString accountsFilePath();
    static QString accessFilePath();

    // The stored answer for the type: true granted, false refused, none not asked yet.
    static std::optional<bool> accessAnswer(const QString& type);
    static void setAccessAnswer(const QString& type, std::optional<bool> granted);

    // The prompt: asked with the account type; it calls `answer` once (on the main thread) with the user's
    // choice. Null removes it.
    using AccessPrompt = std::function<void(const QString& type, std::function<void(bool granted)> answer)>;
    static void setAccessPrompt(AccessPrompt prompt);

    // Asks for access to the type's accounts (prompting once when not answered yet); `completion` runs on the
    // main queue on a later turn.
    static void requestAccess(const QString& type, std::function<void(bool granted)> completion);

    // The accounts of the type in file order (empty without access or without a readable file).
    static QList<SystemAccount> accounts(const QString& type);
    // The accounts set up on this machine whatever the application's access (the system's own sheets use
    // them: the post composer is the system's, not the application's).
    static QList<SystemAccount> storedAccounts(const QString& type);
    // Why the accounts file holds no accounts although it exists ("" when it reads well or does not exist).
    static QString accountsFileError();
    static std::optional<SystemAccount> accountWithIdentifier(const QString& type, const QString& identifier);
    // Writes the accounts file (0600); used by a settings screen and by tests.
    static bool writeAccounts(const QString& type, const QString& consumerKey, const QString& consumerSecret,
                              const QList<SystemAccount>& accounts);

    // A request for the account: method "GET", "POST" or "DELETE", signed with the type's consumer.
    static UrlRequest signedRequest(const QString& type, const QUrl& url, const QString& method,
                                    const QVariantMap& parameters, const SystemAccount& account);
};
