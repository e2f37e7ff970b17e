#pragma once
// The loopback product server: speaks the product's server API (POST /v3/<method>, form-encoded or multipart
// bodies, JSON replies, the "Status" and "X-Error" headers) and the article text service
// (POST /v3beta/mobile[/text]) on 127.0.0.1, in its own threads, over a data folder holding one SQLite file
// per account. It checks what the real service checks (consumer key, access token, request signature, device
// guid) and offers fault injection so the client's failure paths can be tested for real.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace devserver {

class PushService;
class ServiceFake;

// One request as the server received it.
struct RecordedRequest {
    QString method;   // API method ("send", "oauth/authorize", "text")
    QString path;
    QByteArray body;
    QMap<QString, QString> headers;            // names lower-cased
    QList<QPair<QString, QString>> params;     // in the order sent; multipart parts by name, a file part's value empty
    QString param(const QString& name) const;  // first value, or a null string
    int paramCount(const QString& name) const;
    bool isNull() const { return method.isNull(); }
};

class DevServer {
public:
    // `dataDirectory` empty: a temporary folder removed by the destructor. `signingSecret` empty: the secret
    // of the settings file (resources/Settings.json), which also gives the consumer keys and the getuser hash.
    explicit DevServer(const QString& dataDirectory = {}, const QString& signingSecret = {});
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Listens on 127.0.0.1:`port` (0: a free port). False, with errorString(), when the settings or the data
    // folder cannot be used or the port cannot be bound.
    bool start(int port = 0);
    void stop();
    bool isRunning() const;
    int port() const;
    QString baseUrl() const;         // "http://127.0.0.1:<port>"
    QString apiBaseUrl() const;      // baseUrl() + "/v3/"
    QString textServiceUrl() const;  // baseUrl() + "/v3beta/mobile"
    // The corpus (under "/corpus/", see CorpusSite.h): a few dozen article pages shaped like real sites', with
    // assets on hosts whose name lookup fails and on `refusedPort`. Their absolute URLs, in a fixed order.
    QStringList corpusPageUrls() const;
    // A loopback port on which every connection is refused, reserved while the server lives.
    int refusedPort() const;
    QString errorString() const;
    // The push service (device tokens and pushes to them).
    PushService& push();
    QString dataDirectory() const;
    // The application settings (resources/Settings.json keys) that name the product's web site and its pages,
    // pointed at this server, and the settings of every mounted outside service's fake.
    QJsonObject loopbackSettings() const;

    // Outside services' fakes (ServiceFake.h), each under "/svc/<name>/"; GET "/svc/" lists them with what each
    // received (add "?format=json" for JSON). False, with nothing mounted, when the name is not a plain
    // lower-case name or is taken.
    bool mountService(std::unique_ptr<ServiceFake> fake);
    // Mounts every built-in fake (what --demo-services does); the number mounted.
    int mountDemoServices();
    QStringList mountedServices() const;
    // "http://127.0.0.1:<port>/svc/<name>"; empty when no such fake is mounted.
    QString serviceBaseUrl(const QString& name) const;
    // Each mounted fake's name and how a person signs in to it.
    QList<QPair<QString, QString>> serviceSignIns() const;
    // What the fake received, oldest first (the last 500). `method` and `path` as in ServiceRequest; the
    // query and form fields as the parameters.
    QList<RecordedRequest> serviceRequests(const QString& name) const;
    // The mounted fake of that name (for a test to steer it, cast to its own type), alive while the server is;
    // null when none is mounted.
    ServiceFake* service(const QString& name) const;

    // What a test of the built program reads of the server's memory and steers, as JSON, at "/inspect/" (for
    // callers on this machine; the values of secret fields of requests masked as on "/svc/"):
    //   GET  /inspect/services/<name>           {"received": [requests as "/svc/?format=json" lists them],
    //                                             "state": the fake's inspection()}
    //   POST /inspect/services/<name>/<steer>   the fake's steer(<steer>): {"done": true}, or 404
    //   GET  /inspect/requests/<method>         the last request of that name (as lastRequest), {} when none
    //   GET  /inspect/secrets                   {"secrets": [{"kind", "value"}]}: every secret the servers of this
    //                                             process handed out or checked (SecretLedger), so a test can look
    //                                             for them where the program must not keep them
    // Off (404) unless turned on: `devserver --demo` turns it on, a demo of made-up accounts on the loopback.
    void setInspectable(bool on);

    // The article views `username` reported as wrong ("reportArticleView"), oldest first.
    QStringList reportedArticleViews(const QString& username) const;

    // The keys the server accepts (from the settings file).
    QString phoneConsumerKey() const;
    QString tabletConsumerKey() const;
    QString signingSecret() const;
    QString getUserHash() const;

    // Accounts and their data.
    QString addAccount(const QString& username, const QString& password, const QString& email = {});  // token
    // An account that has no e-mail address yet (its token).
    QString addAccountWithoutAddress(const QString& username, const QString& password);
    QString accessToken(const QString& username) const;
    int seedItems(const QString& username, int count);  // items added
    // The demo: `username`'s list gets the demo site's items (tags, favourites, archived items, a tweet, and a
    // pending share from the demo friend "sam"), and one app it has authorised. Returns the items added.
    int seedDemo(const QString& username);
    // How long the demo site's slow page takes to answer.
    void setSlowPageDelay(int milliseconds);
    QVariantList items(const QString& username) const;  // every item in server item format, newest first
    QVariantMap item(const QString& username, qint64 itemId) const;
    QVariantList appliedActions(const QString& username) const;  // every action applied, in order
    // The shares waiting in `username`'s list: {"from_friend_id", "comment", "quote", "url"} each, oldest first.
    QVariantList pendingShares(const QString& username) const;
    qint64 userId(const QString& username) const;  // 0 when there is no such account
    // The device tokens `username`'s devices registered ("register_push") and did not take back
    // ("deregister_push"), as the client sends them: "<environment>::<Base64 of the token>".
    QStringList registeredPushTokens(const QString& username) const;
    // Pushes `payload` to every registered device of `username` (what the service does when something for
    // the user arrives); the number of devices it was queued for. Also over HTTP, for trying the app by hand:
    //   POST /push/account?username=<name>   (body: a JSON object)  -> {"queued": n}
    int pushToAccount(const QString& username, const QVariantMap& payload);
    // The links of the confirmation mails sent to an account, newest first ("/confirm/<token>").
    QStringList confirmationLinks(const QString& username) const;

    QVariantList publisherMessageEvents(const QString& username) const;  // "pmv", "pmc", "pmp", in order

    // Other apps (test and demo only: the real service registers them elsewhere). An app asking for
    // `permission`, its id; a request token for it that the account's owner answers ("oauth/request_meta",
    // "oauth/approve_access", the site's authorization page), redirecting to `redirectUri`; a grant made at once.
    qint64 registerApp(const QString& name, const QString& urlScheme = {}, const QString& permission = "add");
    QString issueRequestToken(qint64 appId, const QString& redirectUri);
    bool grantApp(const QString& username, qint64 appId);

    // Pages the server holds: served by GET at `path` and used by the text service and to resolve saved URLs.
    // Returns the page's full URL.
    QString addPage(const QString& path, const QByteArray& body, const QString& contentType = "text/html; charset=utf-8");

    // Replies that tests may want to change.
    void setAbTests(const QVariantMap& tests);
    void setLoginTemplates(const QVariantMap& templates, const QVariantMap& aliases, int version);
    void setFetchChunkSizes(int firstChunk, int chunk);
    void setTimestampWindow(int seconds);  // 0: any timestamp is accepted
    void setTextFetchTimeout(int milliseconds);

    // Fault injection; `method` "*" matches every method.
    void failNext(const QString& method, int count, int status, const QString& message);
    void delayNext(const QString& method, int milliseconds);
    void malformedNext(const QString& method);                        // carried out, body is not JSON
    // The connection is closed without a reply, before the call is carried out or after it. Qt's network
    // access manager sends a request again, once, when a reused connection closes without a reply, so a Qt
    // client sees the failure only from `count` 2 on.
    enum class DropWhen { BeforeProcessing, AfterProcessing };
    void dropNext(const QString& method, int count = 1, DropWhen when = DropWhen::BeforeProcessing);
    void setRandomFailures(double rate, quint32 seed);                // 0 turns it off
    void clearFaults();

    // What the server received: an API method by its name ("send"), a page of the web site by its HTTP method
    // and path ("POST /goto", its form as the parameters), a page or picture of the demo site or the corpus by
    // its method, path and query ("GET /corpus/assets/img/5000.png?w=180&h=40").
    int requestCount(const QString& method) const;
    RecordedRequest lastRequest(const QString& method) const;
    // Every name above with its count.
    QMap<QString, int> requestCounts() const;

    // "401 Unauthorized" for 401 and so on.
    static QString statusLine(int status);
    // The request signature: MD5 hex (lower case) of timestamp, nonce, token and secret concatenated.
    static QString signature(const QString& timestamp, const QString& nonce, const QString& token,
                             const QString& secret);

    struct Impl;

private:
    QString addAccountWithAddress(const QString& username, const QString& password, const QString& email);
    std::unique_ptr<Impl> d;
};

} // namespace devserver
