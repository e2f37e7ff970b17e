#pragma once
// The request tokens a fake OAuth 1.0 provider hands out for the three-legged sign-in: each with its secret (kept
// in the secret ledger), the address its consent page sends the browser to, whether that page was answered, and
// the verifier its Allow gave. A token is used once: answered once, exchanged once. Not locked: the fake holding
// it locks around every call.
#include "ServiceFake.h"

#include <QMap>

#include <optional>

namespace devserver {

class OAuthRequestTokens {
public:
    struct Token {
        QString secret;
        QString callback;
        QString verifier; // set by Allow
        QString realm;    // what the fake keeps beside the token (the deployment it was asked at)
        bool answered = false;
    };

    // A new token whose consent page answers to `callback`: the "/oauth/request_token" reply handing it out.
    ServiceReply issue(const QString& callback, const QString& realm = {});
    // The token, while it exists; nullptr for an unknown one.
    const Token* find(const QString& token) const;
    // Its secret, "" for an unknown token (so a signature made with any secret fails against it).
    QString secret(const QString& token) const;
    // Whether the consent page may still be answered for `token`.
    bool awaitsConsent(const QString& token) const;
    // The consent page's answer for a token that awaits it: where the browser goes next, the callback with the token
    // and a new verifier (allowed) or "denied" (with the token too, unless `denialNamesOnlyDenied`).
    QString answer(const QString& token, bool allowed, bool denialNamesOnlyDenied = false);
    // The token, let go, when `verifier` is the one its Allow gave; nullopt, and the token kept, otherwise.
    std::optional<Token> redeem(const QString& token, const QString& verifier);

private:
    QMap<QString, Token> m_tokens;
};

} // namespace devserver
