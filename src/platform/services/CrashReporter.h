#pragma once
// The crash reporter's stand-in. The application configures it with its identifier and a delegate, turns on
// the crash prompt's always-send button and starts it, as it would the platform's reporter; here those calls
// are recorded and nothing else happens: no crash is caught, stored or sent, and there is no update or
// feedback service. The delegate's custom device identifier is asked for (the application answers none) only
// so that the answer can be checked.
#include <QString>

class CrashReporterDelegate {
public:
    virtual ~CrashReporterDelegate() = default;
    // An empty string means none: the reporter would use no device identifier.
    virtual QString customDeviceIdentifierForUpdateManager() { return QString(); }
};

class CrashReporter {
public:
    static CrashReporter& sharedManager();

    void configureWithIdentifier(const QString& identifier, CrashReporterDelegate* delegate);
    void setShowAlwaysButton(bool on) { m_alwaysButton = on; }
    void startManager();

    QString identifier() const { return m_identifier; }
    bool isStarted() const { return m_started; }
    bool showsAlwaysButton() const { return m_alwaysButton; }
    // What the delegate answered when the manager started (empty: none).
    QString deviceIdentifier() const { return m_deviceIdentifier; }

private:
    QString m_identifier;
    CrashReporterDelegate* m_delegate = nullptr;
    bool m_alwaysButton = false;
    bool m_started = false;
    QString m_deviceIdentifier;
};
