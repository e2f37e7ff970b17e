#pragma once
// The signed-in account and the user gate. Profile values live in user defaults; the access token and the
// password an earlier version stored (the legacy password) live in the keychain (service "Stowly", accounts
// "accessToken" and "password"); values an older installation left in user defaults are moved there on first
// use. As a gate it holds every call that needs login while only a legacy password is stored, exchanges that
// password for an access token ("oauth/authorize") and then starts the held calls with the new token.
#include "data/sync/APIRequestGate.h"

#include <QUrl>
#include <QVariantList>

#include <functional>
#include <optional>

// An error handed to callbacks: domain, code (the HTTP status for server calls) and a description.
struct STWError {
    QString domain;
    int code = 0;
    QString localizedDescription;
};

class STWUser : public APIRequestGate {
public:
    static STWUser* loggedInUser();

    QString username() const;
    void setUsername(const QString& username);
    QString accessToken() const;
    void setAccessToken(const QString& token);
    QString firstName() const;
    void setFirstName(const QString& name);
    QString lastName() const;
    void setLastName(const QString& name);
    QString emailAddress() const;
    void setEmailAddress(const QString& email);
    QUrl avatarURL() const;
    void setAvatarURL(const QUrl& url);
    QVariantList unconfirmedShares() const;
    void setUnconfirmedShares(const QVariant& shares);
    bool hasSetAvatar() const;
    void setHasSetAvatar(bool hasSet);

    // The stored user name is the null value.
    bool hasNSNullUsername() const;
    // An access token is stored, or a non-empty user name together with a legacy password.
    bool isLoggedIn() const;
    void logout();
    QString displayName() const;

    // The legacy password (keychain first, then user defaults); a null text when none.
    QString legacyPassword() const;
    void setLegacyPassword(const QString& password); // older installations and tests
    void removeLegacyPassword();

    // Fetches the user name ("getuser") when none is stored and someone is signed in; the callback runs on the
    // main queue with an error or nothing.
    void updateUsernameIfNeeded(std::function<void(std::optional<STWError>)> callback);

    bool canPerformRequest(const APIRequestPtr& request) override;
    // Runs the legacy-password exchange (one at a time).
    void processGate() override;

    static constexpr char kKeychainTokenAccount[] = "accessToken";
    static constexpr char kKeychainPasswordAccount[] = "password";

private:
    STWUser() = default;
    void migrateSecretsFromDefaults();
    void exchanged(const APIRequestPtr& request);

    QString cachedSecret(std::optional<QString>& cache, const char* account) const;
    void storeSecret(std::optional<QString>& cache, const char* account, const QString& value);

    bool exchanging_ = false; // under mutex_
    // The keychain's values, read once (a keychain lookup may be a call to another process); every change
    // goes through this object.
    mutable std::mutex secretsMutex_;
    mutable std::optional<QString> accessTokenCache_;
    mutable std::optional<QString> passwordCache_;
};
