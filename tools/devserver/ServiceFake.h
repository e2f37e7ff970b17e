#pragma once
// Loopback fakes of the outside services the sharers reach (a bookmarking site, a social network, a note service):
// each is mounted under "/svc/<name>/" of the devserver, checks the credentials the real service checks, and
// names the application settings (keys of resources/Settings.json) that point the application at it. The server
// records every request a fake received; "/svc/" lists them (secrets masked) for a person trying the program.
//
// Adding a fake: write a ServiceFake, then add its factory to `builtInServiceFakes()` (ServiceFake.cpp);
// `devserver --demo-services` (and DevServer::mountDemoServices) mounts every one of them.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <memory>
#include <vector>

namespace devserver {

// One part of a multipart body.
struct ServicePart {
    QString name;
    QString filename;   // empty for a plain field
    QString contentType;
    QByteArray content;
};

// One request to a fake, as the server received it.
struct ServiceRequest {
    QString method;                          // "GET", "POST", ...
    QString path;                            // below the mount point, from "/": "/1/statuses/update.json"
    QString mountUrl;                        // the mount point as the client addressed it: "http://<host>/svc/<name>"
    QList<QPair<QString, QString>> query;    // the query's fields, in order
    QList<QPair<QString, QString>> form;     // a form-encoded body's fields, in order
    QMap<QString, QString> headers;          // names lower-cased
    QByteArray body;                         // empty for a multipart body, which is in `parts`
    QList<ServicePart> parts;                // a multipart body's parts
    QString value(const QString& name) const;  // the first query or form field of that name, or a null string
};

struct ServiceReply {
    int status = 200;
    QByteArray body;
    QString contentType = QStringLiteral("application/json");
    QMap<QString, QString> headers;
    // No answer at all: the server closes the connection instead (a service that went away mid-call).
    bool dropConnection = false;
};

class ServiceFake {
public:
    virtual ~ServiceFake() = default;
    // The mount point's name: lower-case letters, digits and "-".
    virtual QString name() const = 0;
    // The application settings that point the application at this fake, mounted at `base`
    // ("http://127.0.0.1:<port>/svc/<name>"), for example {"ExampleAPIBaseURL": base + "/api"}.
    virtual QJsonObject settings(const QString& base) const = 0;
    // How a person signs in to this fake, one line ("user demo, password demo").
    virtual QString signIn() const = 0;
    // The settings that hold the key and secret of a developer's own application at the real service, for a
    // service that takes them (`devserver --service-keys`); none by default.
    virtual QStringList applicationKeySettings() const { return {}; }
    // Answers one request. Calls to one fake never overlap.
    virtual ServiceReply handle(const ServiceRequest& request) = 0;
    // What the service holds that a person trying the program wants to see (the notes a note service made), one
    // object each with "title" and optionally "html" and other plain fields; none by default. Thread-safe.
    virtual QJsonArray held() const { return {}; }
    // What a test of the built program reads of the fake (the posts it took, the notes it made), as JSON; none by
    // default. Called under the fake's call lock, as `handle` is.
    virtual QJsonObject inspection() const { return {}; }
    // A test's steer of the fake by name ("revoke-user-tokens"); false when the fake has none of that name. Called
    // under the fake's call lock.
    virtual bool steer(const QString& name) { (void)name; return false; }
};

// Failures a test asks of a fake: the next `count` calls get `status`, whatever they carry. Guarded by the
// fake's own lock.
struct InjectedFailures {
    int count = 0;
    int status = 0;
    // The status the next call gets (0: none), counted off.
    int take()
    {
        if (count <= 0)
            return 0;
        --count;
        return status;
    }
};

// A fake whose one account signs in with HTTP Basic authorization, as the bookmark services do: the demo's
// "demo" / "demo" unless a test sets its own. A signed-in call gets a session cookie back, as from the service.
// A test can make the next calls fail: with a status, or with 0, the connection closed without an answer.
class BasicAuthFake : public ServiceFake {
public:
    QString signIn() const override;
    ServiceReply handle(const ServiceRequest& request) final;
    void setAccount(const QString& username, const QString& password);
    void failNextCalls(int count, int status);
    // The name of the session cookie it sets.
    QString sessionCookieName() const { return name() + QStringLiteral("_session"); }

protected:
    // Answers a call; `signedIn`: it carries the account. Runs under `m_mutex`.
    virtual ServiceReply answer(const ServiceRequest& request, bool signedIn) = 0;
    // The account's user name (under `m_mutex`).
    QString username() const { return m_username; }

    mutable std::mutex m_mutex; // the server thread answers, the test reads

private:
    QString m_username = QStringLiteral("demo");
    QString m_password = QStringLiteral("demo");
    InjectedFailures m_failures;
};

using ServiceFakeFactory = std::function<std::unique_ptr<ServiceFake>()>;

// Every outside service's fake, in the order the "/svc/" listing shows them.
const std::vector<ServiceFakeFactory>& builtInServiceFakes();

// The members of a developer's keys file (a JSON object) that name the application's own keys at the real
// services: only settings some built-in fake lists in `applicationKeySettings`, only text values. The names left
// out go to `ignored`; a file that is no JSON object gives an empty result and an `error`.
QJsonObject applicationKeys(const QByteArray& file, QStringList* ignored, QString* error);

// An XML reply with the XML declaration before `body`.
ServiceReply xmlReply(int status, const QByteArray& body);

// A JSON reply with a compact body.
ServiceReply jsonReply(int status, const QJsonObject& body);

// A form-encoded reply (the token calls of OAuth 1.0), fields percent-encoded as RFC 3986 asks.
ServiceReply formReply(int status, const QList<QPair<QString, QString>>& fields);

// Whether the request carries "Authorization: Basic" with exactly this user name and password.
bool basicAuthMatches(const ServiceRequest& request, const QString& username, const QString& password);
// Whether the request carries "Authorization: Bearer <token>" with one of `tokens` (never an empty token).
bool bearerMatches(const ServiceRequest& request, const QStringList& tokens);

// Whether a field or header of this name carries a secret (a password, a token, a signature, a key): the
// listing shows it masked.
bool isSecretField(const QString& name);

} // namespace devserver
