#pragma once
// Signing in with a user name and password ("oauth/authorize"), shared by the first-run screen and the sign-in
// page that comes before another app's authorization request: the call's parameters, and keeping the account
// its reply describes (the A/B tests, the user name and id, the access token in the keychain).
#include <QString>
#include <QVariantMap>

#include <functional>

namespace STWAccountSignIn {

// The form fields of the sign-in call.
QVariantMap parameters(const QString& username, const QString& password);

// Keeps the account of a sign-in or sign-up reply. A sign-up also asks for the longer clipboard prompt.
void storeAccount(const QVariantMap& reply, bool signedUp);

// Signs in: the call, then (on the main thread) the account kept and `done` with true; or `done` with false and
// what to tell the user. Nothing is kept on a failure.
void signIn(const QString& username, const QString& password,
            std::function<void(bool signedIn, const QString& message)> done);

} // namespace STWAccountSignIn
