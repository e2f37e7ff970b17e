#pragma once
// Remote (push) notifications. The push service here is the loopback product server (tools/devserver): it
// hands out device tokens (POST <service>/push/register) and delivers the payloads pushed to a token over one
// long-lived connection (GET <service>/push/stream?token=..., server-sent events: one "data:" line of JSON per
// payload). The service address is a setting: setServiceUrl, else $STW_PUSH_URL; without one, or when the
// server cannot be reached, registration fails with the error the platform gives a phone without a network.
//
// The outcomes go to the handlers the application object installs (and through it to its delegate):
// a token (raw bytes), a failure, a payload. Main thread only.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

// The platform's type mask.
enum RemoteNotificationType : int { RemoteNotificationTypeNone = 0, RemoteNotificationTypeBadge = 1,
                                    RemoteNotificationTypeSound = 2, RemoteNotificationTypeAlert = 4 };

struct PushRegistrationError {
    QString domain;
    int code = 0;
    QString text;
};

class PushNotifications {
public:
    static PushNotifications& shared();

    void setServiceUrl(const QUrl& url);
    QUrl serviceUrl() const;

    // Asks the service for a token (and keeps the delivery connection open). A token or a failure follows.
    void registerForRemoteNotificationTypes(int types);
    void unregisterForRemoteNotifications();
    int enabledRemoteNotificationTypes() const;
    QByteArray deviceToken() const;
    // The delivery connection is open.
    bool isConnected() const;

    void setTokenHandler(std::function<void(const QByteArray& token)> handler);
    void setFailureHandler(std::function<void(const PushRegistrationError& error)> handler);
    void setPayloadHandler(std::function<void(const QVariantMap& payload)> handler);

    // What the platform reports when the push service cannot be reached.
    static PushRegistrationError notReachableError();

    ~PushNotifications();

private:
    PushNotifications();
    struct Impl;
    std::unique_ptr<Impl> d;
};
