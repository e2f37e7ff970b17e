/*
 * Carries a request token through its life: issue() stores it, answer() marks it answered and on
 * Allow gives it a verifier, and redeem() removes it against that verifier. The map is the only
 * state, and a token that is denied stays in it without a verifier, so it can be neither answered
 * again nor redeemed.
 */
#include "OAuthRequestTokens.h"

#include "ConsentFake.h"
#include "Registry.h"
#include "SecretLedger.h"

namespace devserver {

ServiceReply OAuthRequestTokens::issue(const QString& callback, const QString& realm)
{
    const QString token = randomHex(12);
    const Token& issued = *m_tokens.insert(token, {randomHex(16), callback, {}, realm, false});
    SecretLedger::record(QStringLiteral("request token secret"), issued.secret);
    return formReply(200, {{"oauth_token", token}, {"oauth_token_secret", issued.secret}, {"oauth_callback_confirmed", "true"}});
}

// The pointer leads into the map, so it must not be kept past redeem().
const OAuthRequestTokens::Token* OAuthRequestTokens::find(const QString& token) const
{
    const auto it = m_tokens.constFind(token);
    return it == m_tokens.constEnd() ? nullptr : &*it;
}

QString OAuthRequestTokens::secret(const QString& token) const
{
    const Token* t = find(token);
    return t ? t->secret : QString();
}

bool OAuthRequestTokens::awaitsConsent(const QString& token) const
{
    const Token* t = find(token);
    return t && !t->answered;
}

QString OAuthRequestTokens::answer(const QString& token, bool allowed, bool denialNamesOnlyDenied)
{
    // The index operator would create an entry for an unknown token, so callers must check
    // awaitsConsent() first.
    Token& t = m_tokens[token];
    t.answered = true;
    if (!allowed)
        return denialNamesOnlyDenied ? withQuery(t.callback, {{"denied", token}})
                                     : withQuery(t.callback, {{"oauth_token", token}, {"denied", token}});
    t.verifier = randomHex(10);
    return withQuery(t.callback, {{"oauth_token", token}, {"oauth_verifier", t.verifier}});
}

std::optional<OAuthRequestTokens::Token> OAuthRequestTokens::redeem(const QString& token, const QString& verifier)
{
    const Token* t = find(token);
    // An empty stored verifier means not allowed, and must not match an empty argument.
    if (!t || t->verifier.isEmpty() || verifier != t->verifier)
        return std::nullopt;
    return m_tokens.take(token);
}

} // namespace devserver
