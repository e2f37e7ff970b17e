#pragma once
// The common part of the bookmark services that take HTTP Basic authorization: the login form's values are
// checked with one call to the service before they are stored, the share form asks for a title and notes, and
// one request saves the link. The service's API address is an application setting (HTTPS; plain HTTP only on
// this machine, for the loopback fakes). The user name and password live in the keychain only.
#include "sharing/core/RLYSharer.h"

#include <QByteArray>

#include <optional>

class RLYBasicAuthSharer : public RLYSharer {
public:
    bool canShareURL() const override { return true; }

    // Shows the indicator, sends the check call with the entered user name and password and, when the service
    // accepts them, stores them and goes on with the share; a refusal leaves the login form open.
    void authorizationFormValidate(const RLYFormValues& values) override;

    // The service's API address: the setting, or the service's own address without one.
    Url apiURL(const QString& pathAndQuery) const;

protected:
    // The setting naming the API base and the address used without it.
    virtual QString apiBaseSetting() const = 0;
    virtual QString defaultApiBase() const = 0;
    // The check call: its path (POST, no body), the indicator text, whether the reply accepts the login, and
    // what a refusal does.
    virtual QString checkPath() const = 0;
    virtual QString loggingInText() const;
    virtual bool checkAccepted(RLYRequest& request) = 0;
    virtual void checkRefused(RLYRequest& request);

    struct Credentials {
        QString username;
        QString password;
    };
    // A request to the API with the Basic header of the given credentials (the stored ones without);
    // started at once. `body` null: no body. The completion runs on the main thread.
    std::shared_ptr<RLYRequest> sendRequest(const QString& pathAndQuery, const QString& method, const QByteArray& body,
                                            const QString& contentType,
                                            std::function<void(RLYSharer& self, RLYRequest& request)> finished,
                                            const std::optional<Credentials>& credentials = std::nullopt);
    // The item's "shared" switch as the services spell it.
    QString sharedFlag() const;
    // The share form's title, tags, notes and shared rows.
    QList<RLYFormFieldSettings> bookmarkFields() const;
    // The login refusal alert "Login Error".
    void showLoginError(const QString& message);
    static int statusOf(RLYRequest& request);
};
