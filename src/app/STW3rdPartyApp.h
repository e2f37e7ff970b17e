#pragma once
// Another installed app, and reverse authorization for it: this application asks the server for a one-time
// code for the app, opens the app through the URL scheme the server has registered for it with the code and a
// state value of this exchange, and the app calls back through this application's scheme ("reverse" host,
// "success" or another word as path, the state in the query). Only a callback carrying this exchange's state
// counts; the exchange ends when this application becomes active again.
#include "platform/foundation/NotificationCenter.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class STW3rdPartyApp : public std::enable_shared_from_this<STW3rdPartyApp> {
public:
    using ReverseAuthHandler = std::function<void(bool success, const QString& error)>;

    static std::shared_ptr<STW3rdPartyApp> appFromDictionary(const QVariantMap& d);
    static std::shared_ptr<STW3rdPartyApp> activeReverseAuthApp();
    // The URL handler's entry for a callback of the "reverse" host: true when it belonged to the exchange under
    // way (its state matched), which then records the outcome.
    static bool handleReverseCallback(const QUrl& url);
    // Sets the pending app's flag only when `state` is the exchange's own.
    static bool setPendingReverseAppSuccess(bool success, const QString& state);

    bool isOnDevice() const;
    void performReverseAuthWithHandler(ReverseAuthHandler handler);
    void appReturned();
    void reverseAuthFinishedWithSuccess(bool success, const QString& error = QString());
    void open() const;
    QString description() const;

    QString name() const { return m_name; }
    QString sortName() const { return m_sortName; }
    QString URLScheme() const { return m_scheme; }
    QString openURLScheme() const { return m_openScheme; }
    qint64 appID() const { return m_appID; }
    bool hasReverseAuth() const { return m_hasReverseAuth; }
    bool pendingReverseAuthSuccess() const { return m_pendingSuccess; }
    // The state value of the exchange under way (empty when none).
    QString reverseAuthState() const { return m_state; }

private:
    void codeReceived(const QVariantMap& reply, bool succeeded);

    QString m_name, m_sortName, m_scheme, m_openScheme;
    qint64 m_appID = 0;
    bool m_hasReverseAuth = true;
    bool m_pendingSuccess = false;
    QString m_state;
    ReverseAuthHandler m_handler;
    std::optional<NotificationToken> m_activeObserver;
};
