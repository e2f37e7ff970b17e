#include "DevServer.h"

#include "AccountData.h"
#include "AvatarPicture.h"
#include "ActionApplier.h"
#include "ArticleExtractor.h"
#include "CorpusSite.h"
#include "DemoSite.h"
#include "JsonUtil.h"
#include "OAuthApps.h"
#include "PushService.h"
#include "Registry.h"
#include "ServerSettings.h"
#include "FacebookDialogFake.h"
#include "FacebookGraphFake.h"
#include "ServiceFake.h"
#include "SecretLedger.h"
#include "ServiceHttp.h"
#include "SitePages.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <optional>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_set>

namespace devserver {

// Gives the first value when a field was sent more than once, and an empty string both for a
// missing field and for an empty one; paramCount() tells these cases apart.
QString RecordedRequest::param(const QString& name) const
{
    for (const auto& p : params) {
        if (p.first == name)
            return p.second;
    }
    return {};
}

// For a request with "a=1&a=2" this gives 2, where param("a") would show just "1". A result of 0
// means the field was not sent, as opposed to sent empty.
int RecordedRequest::paramCount(const QString& name) const
{
    int n = 0;
    for (const auto& p : params)
        n += p.first == name ? 1 : 0;
    return n;
}

namespace {

using Params = QList<QPair<QString, QString>>;

// What a handler answers: an HTTP status (also given as the "Status" header), a JSON body, an error message.
struct Outcome {
    // The HTTP status, apart from the "status" field inside the JSON body, which is 1 in the
    // success replies built here and 0 in those of failure().
    int status = 200;
    QByteArray body;
    // Empty on success. write() sends a non-empty text as the "X-Error" header, besides whatever
    // the body says.
    QString error;
};

// Sets the HTTP status to 200 and leaves the error empty. The caller puts "status": 1 into the
// object itself; it is not added here.
Outcome ok(const QJsonObject& o)
{
    return {200, json::compact(o), {}};
}

// Puts the message in two places, the body's "error" field and Outcome::error, so a client finds
// it whether it reads the JSON or the "X-Error" header.
Outcome failure(int status, const QString& message)
{
    return {status, json::compact(QJsonObject{{"status", 0}, {"error", message}}), message};
}

// {"list": <list>, ...rest}
QByteArray withList(const QJsonObject& rest, const QByteArray& list)
{
    // Joins the list as text, so a long list that is already serialized need not be parsed and
    // written again; `list` must therefore be valid JSON. The compact body starts with "{", which
    // mid(1) cuts off: {"since":5} with [] becomes {"list":[],"since":5}. An empty object is
    // handled apart, since the join would otherwise leave a comma before the closing brace.
    QByteArray body = json::compact(rest);
    const QByteArray head = "{\"list\":" + list;
    return body == "{}" ? head + '}' : head + ',' + body.mid(1);
}

// Declared ahead of its definition because intParam() calls it.
QString paramValue(const Params& params, const QString& name);

// A whole number sent as text; also accepts the exponent form a client may print a large number in.
qint64 intParam(const Params& params, const QString& name)
{
    return json::toInt(QJsonValue(paramValue(params, name)));
}

// The first field of that name wins. handle() appends the query string's fields before the body's,
// so a value in the address hides one of the same name in the form. Missing and empty look the
// same here; use hasParam() where the difference matters.
QString paramValue(const Params& params, const QString& name)
{
    for (const auto& p : params) {
        if (p.first == name)
            return p.second;
    }
    return {};
}

// True also for a field sent with an empty value. fetch() depends on this to tell a first call (no
// "offset" at all) from a later chunk, and accountChange() to tell which fields are to be changed.
bool hasParam(const Params& params, const QString& name)
{
    for (const auto& p : params) {
        if (p.first == name)
            return true;
    }
    return false;
}

// Turns the port from network to host byte order. Sockets of other families, such as Unix ones,
// give -1, which cannot equal the positive local port dropConnection() looks for.
int portOf(const sockaddr_storage& a)
{
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return -1;
}

// Closes the connection a request came on, without a reply: the server's side of that socket is found among
// the process's descriptors by its two ports and shut down (the HTTP library still owns and closes it).
// Other threads may close descriptors meanwhile; probing a closed one just fails, and a reused one cannot
// carry this connection's pair of ports.
void dropConnection(const httplib::Request& req, int serverPort)
{
    // When the request does not carry its local port, the server's listening port stands in;
    // accepted connections share that port.
    const int localPort = req.local_port > 0 ? req.local_port : serverPort;
    DIR* dir = opendir("/proc/self/fd");
    // Without the descriptor listing the connection cannot be found, and the function returns with
    // nothing shut down.
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        bool numeric = false;
        const int fd = QByteArray(entry->d_name).toInt(&numeric);
        struct stat st {};
        // Skips "." and "..", whose names are not numbers, and descriptors that are files or
        // directories, the one used for this listing included.
        if (!numeric || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        // The listening socket has no peer, so getpeername() fails on it and it is passed over.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0
            || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            continue;
        // Both ports are compared because all connections to the server share its local port; the
        // client's port singles one out. With the server on 8080 and a client on 51000 the match
        // is local 8080, peer 51000. If the client runs in this same process, its own end has the
        // pair the other way round and is left alone.
        if (portOf(local) == localPort && portOf(peer) == req.remote_port) {
            ::shutdown(fd, SHUT_RDWR);
            break;
        }
    }
    closedir(dir);
}

// The kinds differ in whether the request takes effect. Fail and DropBefore end it before any
// processing. With DropAfter the work is done and stored, yet the client sees a lost connection,
// which tests whether it can repeat a request that already succeeded. Malformed also processes the
// request and then spoils a successful reply.
enum class FaultKind { None, Fail, DropBefore, DropAfter, Malformed };

struct Fault {
    FaultKind kind = FaultKind::None;
    // Status and message are used by Fail alone; the other kinds leave them at their defaults.
    int status = 0;
    QString message;
};

// dispatch() refuses a name that is not in this set. A name added here also needs its own branch
// in dispatch(), because a listed method that no branch takes ends at the last line there and is
// answered as "get". The text service is not listed, since it goes through text().
const QSet<QString>& knownMethods()
{
    static const QSet<QString> methods{
        "guid",      "oauth/authorize", "signup",     "getuser",  "fetch",    "send",       "get",
        "loginlist", "abt",             "stat",       "error",    "meta",     "trackValue", "shorten",
        "reportArticleView", "acctchange", "addAlias", "deleteAlias", "resendEmailConfirmation",
        "getfriend", "setAvatar",       "setSettings", "getapps", "bookmarklet",
        "oauth/request_meta", "oauth/approve_access", "oauth/request"};
    return methods;
}

// The known methods that need a valid access token. The others, "guid", "oauth/authorize",
// "signup", "loginlist" and "stat", are answered without one, and `account` stays invalid for them
// in dispatch(). A method whose branch uses `account` must therefore be listed here.
const QSet<QString>& loginMethods()
{
    static const QSet<QString> methods{
        "getuser", "fetch",     "send",        "get",       "abt",       "error",
        "meta",    "trackValue", "shorten",    "reportArticleView",      "acctchange",
        "addAlias", "deleteAlias", "resendEmailConfirmation", "getfriend", "setAvatar",
        "setSettings", "getapps", "bookmarklet", "oauth/request_meta", "oauth/approve_access", "oauth/request"};
    return methods;
}

// Methods the client signs with the other app's request token (a form field) instead of the access token.
bool signedWithRequestToken(const QString& method)
{
    // These calls need the access token as well, because they are in loginMethods(); just the
    // token that goes into the signature differs.
    return method == "oauth/request_meta" || method == "oauth/approve_access";
}

// The list query of a "get" call; nullopt when the call asks for no filter (the whole list or its changes).
std::optional<ListFilter> listFilter(const Params& params)
{
    static const char* keys[] = {"state", "favorite", "tag", "search", "sort", "count", "offset"};
    // Presence decides, not the value: a field sent empty, such as "tag=", already makes this a
    // filtered query.
    if (std::none_of(std::begin(keys), std::end(keys), [&](const char* k) { return hasParam(params, k); }))
        return std::nullopt;
    ListFilter f;
    f.state = paramValue(params, "state");
    // An absent field gives -1, so that "favorite=0" remains a condition of its own and is not
    // taken for no condition.
    f.favorite = hasParam(params, "favorite") ? int(intParam(params, "favorite")) : -1;
    f.tag = paramValue(params, "tag");
    f.search = paramValue(params, "search").trimmed();
    f.sort = paramValue(params, "sort");
    // Limits what a client can ask for: a count of -5 becomes 0 and 250000 becomes 100000. get()
    // itself uses a count of 0 when it wants the number of all matches.
    f.count = qBound(qint64(0), intParam(params, "count"), qint64(100000));
    f.offset = qMax<qint64>(0, intParam(params, "offset"));
    return f;
}

} // namespace

// The server's whole state and its request handlers. Handlers run on the HTTP library's threads
// while tests call DevServer's methods, so each group below names its mutex. checkSignature() and
// fetchPage() take stateMutex while dispatch() holds dataMutex; code holding stateMutex must
// therefore not ask for dataMutex, or two threads could wait for each other. The mutexes are not
// recursive.
struct DevServer::Impl {
    // Configuration.
    QString requestedDataDir;
    // When not empty, replaces the signing secret of the loaded settings, again at each start().
    QString secretOverride;
    // Loaded in start() before the listener thread exists and read by handlers without a lock, so
    // it must not be changed while the server runs.
    ServerSettings settings;
    // The absolute path of the requested folder, or the temporary folder's path when none was
    // requested.
    QString dataDir;
    // Made at the first start() without a requested folder and kept over stop(), so a restarted
    // server finds its data again. The folder is deleted together with this object.
    std::unique_ptr<QTemporaryDir> tempDir;
    QString error;

    // HTTP.
    std::unique_ptr<httplib::Server> http;
    // Runs the library's listen loop, which blocks until stop() ends it; stop() joins it.
    std::thread thread;
    // Set by start() once the socket is bound, and left at its last value by stop(), so base()
    // still gives the old address then. Atomic because handlers read it without a lock.
    std::atomic<int> port{0};
    // A loopback port bound to a socket that never listens: connections to it are refused, and no other
    // program can take the port while the server lives.
    int refusedSocket = -1;
    // 0 until reserveRefusedPort() succeeds. After that it does not change, as the socket is kept
    // over stop() and start().
    std::atomic<int> refusedPort{0};

    ~Impl()
    {
        if (refusedSocket >= 0)
            ::close(refusedSocket);
    }

    // Does its work once: a later start() finds the socket in place and keeps the same port, so
    // addresses already built with it stay refused.
    bool reserveRefusedPort()
    {
        if (refusedSocket >= 0)
            return true;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The port in `address` is still 0, which lets the system choose a free one; getsockname()
        // then writes the chosen port back into the same structure. No listen() follows, and that
        // is what makes connections to the port fail.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(fd);
            return false;
        }
        refusedSocket = fd;
        refusedPort = ntohs(address.sin_port);
        return true;
    }

    // Data, under dataMutex.
    mutable std::mutex dataMutex;
    // Must stay declared before `apps` and `site`. Members are built in order of declaration, and
    // those two take the registry and its database in their initializers; on destruction they go
    // first for the same reason.
    Registry registry;
    OAuthApps apps{registry.db()};
    SitePages site{registry, apps};
    // Filled by dataFor() on first use. Nothing removes an entry, so a pointer from dataFor()
    // stays valid as long as the server object.
    std::map<qint64, std::unique_ptr<AccountData>> accounts;
    std::map<std::pair<qint64, qint64>, std::vector<qint64>> snapshots;  // (user, revision) -> first-fetch list
    // The keys of `snapshots` from oldest to newest, over all accounts together. fetch() uses it
    // to drop the oldest once there are more than 16.
    std::deque<std::pair<qint64, qint64>> snapshotOrder;
    struct Page {
        QByteArray body;
        QString contentType;
    };
    // The pages tests add through addPage(). The demo and corpus pages are not in here; sitePage()
    // makes them on request.
    QHash<QString, Page> pages;  // path -> page
    // What factsFor() learned, by normalized address. addPage() empties it, as a new page can
    // change what an address holds.
    QHash<QString, PageFacts> pageFacts;
    // The answer to "abt", also included in sign-in and sign-up replies when the client sends
    // getTests=1. setAbTests() replaces it as a whole.
    QJsonObject abTests{{"gsf_show", QJsonObject{{"option", "control"}}}};
    QJsonObject loginTemplates;
    QJsonObject loginAliases;
    // Sent as "lastLoginRuleCheck" in each "get" reply.
    int loginTemplatesVersion = 1;
    // How many items a "fetch" without an offset returns.
    int firstChunkSize = 100;
    // How many items a later "fetch" chunk returns when the client names no positive count. It is
    // also told to the client in "passthrough".
    int fetchChunkSize = 1000;
    // Made in start(). Its two callbacks reach dataFor() and factsFor() without locking, so
    // whoever calls the applier must hold dataMutex.
    std::unique_ptr<ActionApplier> applier;
    PushService push;  // the stand-in push network

    // Checks, faults and records, under stateMutex.
    mutable std::mutex stateMutex;
    // In seconds, to either side of the server's clock; 0 turns the comparison off.
    int timestampWindow = 3600;
    // In milliseconds; fetchPage() copies it under the lock before it starts the request.
    int textFetchTimeoutMs = 3000;
    int slowPageMs = 1500;
    // The nonces of requests whose signature matched. `nonceOrder` holds the same keys by age, so
    // the oldest can be forgotten; the two must be changed together.
    std::unordered_set<std::string> nonces;
    std::deque<std::string> nonceOrder;
    // Planned faults by method name, or "*" for any method. Each request takes at most one from
    // the front, so several calls of failNext() or dropNext() play out in the order they were
    // made.
    std::map<QString, std::deque<Fault>> faults;
    // Planned delays in milliseconds, kept apart from the faults so that one request can be both
    // late and failing.
    std::map<QString, std::deque<int>> delays;
    // The chance, from 0 to 1, that a request without a planned fault gets a random one.
    double randomRate = 0;
    std::mt19937 rng;
    // Keyed by API method ("get", "text"), by method and path for the web site ("POST /goto"), and
    // by "GET " with the full address including the query for demo and corpus pages. `last` uses
    // the same keys.
    std::map<QString, int> counts;
    std::map<QString, RecordedRequest> last;
    // Whether "/inspect/" answers (a demo server for tests); off: it is not there.
    std::atomic<bool> inspectable{false};

    std::mutex stopMutex;
    std::condition_variable stopCv;
    // Changed and read under stopMutex together with stopCv, so that a handler in waitOrStop()
    // cannot miss the change.
    bool stopping = false;

    // Outside services' fakes, in mount order, under svcMutex; one fake's calls under its own lock.
    struct MountedFake {
        // Set before the entry joins `fakes` and not replaced later. Entries are not removed
        // either, which is why service() can hand out plain pointers.
        std::unique_ptr<ServiceFake> fake;
        QString name;
        std::mutex callMutex;
        std::deque<RecordedRequest> received;  // under svcMutex
    };
    // The number of requests kept for each fake; serveService() drops the oldest beyond it.
    static constexpr size_t kReceivedKept = 500;
    mutable std::mutex svcMutex;
    std::vector<std::shared_ptr<MountedFake>> fakes;

    // Returns a shared pointer, so the caller can go on using the entry after the lock is
    // released. It locks svcMutex itself and must not be called by code that already holds it.
    std::shared_ptr<MountedFake> fakeNamed(const QString& name) const
    {
        std::lock_guard lock(svcMutex);
        for (const auto& f : fakes) {
            if (f->name == name)
                return f;
        }
        return nullptr;
    }

    QString serviceBase(const QString& name) const { return base() + "/svc/" + name; }

    // The account's database, opened on first use as "account-<user id>.sqlite" in the data
    // folder. The caller holds dataMutex. A failed open gives null and is not remembered, so the
    // next call tries again; the map keeps ownership of the result.
    AccountData* dataFor(const Account& account)
    {
        auto it = accounts.find(account.userId);
        if (it != accounts.end())
            return it->second.get();
        auto data = std::make_unique<AccountData>();
        if (!data->open(QStringLiteral("%1/account-%2.sqlite").arg(dataDir).arg(account.userId)))
            return nullptr;
        AccountData* raw = data.get();
        accounts.emplace(account.userId, std::move(data));
        return raw;
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port.load()); }

    // The users' avatars, in the data folder.
    QString avatarFolder() const { return dataDir + QStringLiteral("/avatars"); }

    // An avatar stored by "setAvatar": only names the server gives ("<user>-<time>.jpg" or ".png").
    void serveAvatar(const QString& name, httplib::Response& res) const
    {
        // The pattern is anchored at both ends and allows digits, one hyphen and one of two
        // endings, so a name with a slash or ".." does not match. "12-1700000000000.png" does. The
        // match is tested before open(), so a name that fails it does not reach the file system.
        static const QRegularExpression stored(QStringLiteral("^\\d+-\\d+\\.(jpg|png)$"));
        const auto m = stored.match(name);
        QFile file(avatarFolder() + QLatin1Char('/') + name);
        if (!m.hasMatch() || !file.open(QIODevice::ReadOnly)) {
            res.status = 404;
            res.set_content("Not found", "text/plain");
            return;
        }
        res.status = 200;
        res.set_content(file.readAll().toStdString(), m.captured(1) == QLatin1String("png") ? "image/png" : "image/jpeg");
    }

    static bool isLoopbackHost(const QString& host)
    {
        const QString h = host.toLower();
        return h == "127.0.0.1" || h == "localhost" || h == "::1";
    }

    // An address of this server itself, by any of the loopback names.
    bool isOwnAddress(const QUrl& url) const
    {
        // An address without a port counts as port 80, the default of plain HTTP.
        return isLoopbackHost(url.host()) && url.port(80) == port.load();
    }

    // Fetches a page over HTTP, as the text service does for pages it does not hold: only pages on this
    // machine, over plain HTTP, redirects followed. The failure the service answers, or nothing with `html` set.
    std::optional<Outcome> fetchPage(const QUrl& url, QString* html)
    {
        const QString host = url.host().toLower();
        // Each way of failing has its own status, so a client can be tested on each: 502 for an
        // address that may not be fetched or an unexpected status, 504 for no answer, 404 for a
        // missing page, 413 for too much data and 415 for something other than HTML.
        if (url.scheme() != "http" || !isLoopbackHost(host))
            return failure(502, QStringLiteral("Only pages on this machine can be fetched."));
        int timeoutMs;
        {
            std::lock_guard lock(stateMutex);
            timeoutMs = textFetchTimeoutMs;
        }
        httplib::Client client(host.toStdString(), url.port(80));
        client.set_connection_timeout(0, timeoutMs * 1000);
        // The library takes whole seconds and microseconds apart: 1500 ms becomes 1 s and 500000
        // µs.
        client.set_read_timeout(timeoutMs / 1000, (timeoutMs % 1000) * 1000);
        client.set_follow_location(true);
        // The path and the query stay percent-encoded because they go into the request line as
        // they are; decoded, a space or a "?" in them would change the request.
        QString target = url.path(QUrl::FullyEncoded);
        if (url.hasQuery())
            target += '?' + url.query(QUrl::FullyEncoded);
        const auto res = client.Get(target.toStdString());
        // No response at all, be it a refused connection, a time-out or a broken transfer.
        if (!res)
            return failure(504, QStringLiteral("The page could not be fetched."));
        if (res->status == 404)
            return failure(404, QStringLiteral("The page was not found."));
        if (res->status != 200)
            return failure(502, QStringLiteral("The page could not be fetched (HTTP %1).").arg(res->status));
        // 8388608 bytes; the check comes after the body has been received.
        if (res->body.size() > 8 * 1024 * 1024)
            return failure(413, QStringLiteral("The page is too large."));
        const std::string type = res->get_header_value("Content-Type");
        // A reply without a Content-Type is taken as HTML. Looking for "html" anywhere in the type
        // also lets "application/xhtml+xml" and types with a charset through.
        if (!type.empty() && type.find("html") == std::string::npos)
            return failure(415, QStringLiteral("The page is not an HTML page."));
        *html = decodePage(QByteArray::fromStdString(res->body), QString::fromStdString(type));
        return std::nullopt;
    }

    // What the service knows of a page when an item is added: its title, excerpt, images and length, read from
    // the page as the text service reads it. Pages of this server are read where they are held; any other page
    // the service can fetch is fetched. (Under dataMutex: a page of this server is never fetched over HTTP,
    // whose handler may want that lock.)
    PageFacts factsFor(const QString& normalizedUrl)
    {
        // The caller holds dataMutex. A remembered result may also be one with `found` false, for
        // an address of this server that has no readable page.
        if (auto it = pageFacts.constFind(normalizedUrl); it != pageFacts.constEnd())
            return it.value();
        const QUrl url(normalizedUrl);
        std::optional<QString> html;
        const bool own = isOwnAddress(url);
        if (own) {
            // A page a test added, else a page of the demo site or the corpus.
            if (auto page = pages.constFind(url.path(QUrl::FullyEncoded)); page != pages.constEnd()) {
                // An added page that is not HTML leaves `html` unset, and the demo site is not
                // asked then: a path that a test filled belongs to the test's page.
                if (page->contentType.contains("html"))
                    html = decodePage(page->body, page->contentType);
            } else if (std::optional<DemoPage> sitePage = this->sitePage(url.path(), url.query());
                       sitePage && sitePage->status == 200 && sitePage->contentType.startsWith("text/html")) {
                // The page is built in memory, so a slow page costs no waiting here; its `slow`
                // mark matters in serveDemo(). Pages with a failing status, or of another type
                // such as a PDF, were turned away by the condition above and end up as not found.
                html = decodePage(sitePage->body, sitePage->contentType);
            }
        } else if (QString fetched; !fetchPage(url, &fetched)) {
            // fetchPage() returns the failure, so an empty result is the success case and
            // `fetched` then holds the decoded page.
            html = fetched;
        }
        // When no page could be read, the facts go back with their defaults, and the item can
        // still be added.
        PageFacts facts;
        if (html) {
            const Article a = extractArticle(*html, url);
            facts.found = true;
            facts.title = a.title;
            facts.excerpt = a.excerpt;
            facts.wordCount = a.wordCount;
            facts.isArticle = a.isArticle ? 1 : 0;
            facts.hasImage = !a.images.isEmpty();
            facts.hasVideo = !a.videos.isEmpty();
            facts.images = a.images;
        }
        // A page elsewhere that could not be fetched now may be there later.
        if (own || facts.found)
            pageFacts.insert(normalizedUrl, facts);
        return facts;
    }

    // ---- faults and records ----

    void record(const QString& method, const httplib::Request& req, const Params& params)
    {
        // handle() calls this before it applies faults, so requests that are then refused, delayed
        // or dropped count too. Header names are stored in lower case, whatever the client's
        // spelling.
        RecordedRequest r;
        r.method = method;
        r.path = QString::fromStdString(req.path);
        r.body = QByteArray::fromStdString(req.body);
        for (const auto& [name, value] : req.headers)
            r.headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
        r.params = params;
        // The copies above are made before the lock is taken, so a large body does not hold up
        // other threads.
        std::lock_guard lock(stateMutex);
        ++counts[method];
        last[method] = std::move(r);
    }

    // Takes the next planned delay and the next planned fault for a request and removes both. The
    // queue of the method itself is asked before that of "*", and at most one entry of each kind
    // is used. With two failures planned for "get" and one for "*", the third "get" is the one
    // that uses up the "*" entry. A random fault is considered when no planned one was found.
    Fault takeFault(const QString& method, int* delayMs)
    {
        std::lock_guard lock(stateMutex);
        *delayMs = 0;
        for (const QString& key : {method, QStringLiteral("*")}) {
            auto d = delays.find(key);
            if (d != delays.end() && !d->second.empty()) {
                *delayMs = d->second.front();
                d->second.pop_front();
                break;
            }
        }
        for (const QString& key : {method, QStringLiteral("*")}) {
            auto f = faults.find(key);
            if (f != faults.end() && !f->second.empty()) {
                Fault fault = f->second.front();
                f->second.pop_front();
                return fault;
            }
        }
        // A rate of 0 ends the test before a number is drawn. The drawn number is below 1, so a
        // rate of 1 makes each such request fail.
        if (randomRate > 0 && std::uniform_real_distribution<double>(0, 1)(rng) < randomRate) {
            // The four kinds are equally likely, and each comes from the same seeded generator, so
            // a run with the same seed and the same order of requests repeats itself.
            switch (rng() % 4) {
            case 0:
                return {FaultKind::Fail, 503, QStringLiteral("The service is temporarily unavailable.")};
            case 1:
                return {FaultKind::DropBefore, 0, {}};
            case 2:
                return {FaultKind::DropAfter, 0, {}};
            default:
                return {FaultKind::Malformed, 0, {}};
            }
        }
        return {};
    }

    // Waits without holding dataMutex or stateMutex. True means the full time passed, false that
    // stop() was called, in which case the handler gives up its reply. If the server is already
    // stopping it returns at once.
    bool waitOrStop(int ms)
    {
        std::unique_lock lock(stopMutex);
        return !stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }

    // ---- checks ----

    std::optional<Outcome> checkSignature(const Params& params, const QString& accessToken)
    {
        // Checks the three signature fields, the age of the request, the hash and the nonce, in
        // that order. Nothing is returned when the request may go on. The caller must hold
        // dataMutex, because the registry may be asked for tokens. `accessToken` is the token the
        // client must have signed with, or empty when the call has none.
        const QString t = paramValue(params, "oauth_timestamp");
        const QString n = paramValue(params, "oauth_nonce");
        const QString h = paramValue(params, "sig_hash");
        const bool any = hasParam(params, "oauth_timestamp") || hasParam(params, "oauth_nonce")
                         || hasParam(params, "sig_hash");
        // A request without any signature field passes if no token is involved, such as a first
        // "guid" call. With one or two of the three fields it does not count as unsigned and is
        // refused below.
        if (!any) {
            if (!accessToken.isEmpty())
                return failure(401, QStringLiteral("Missing request signature."));
            return std::nullopt;
        }
        if (t.isEmpty() || n.isEmpty() || h.isEmpty())
            return failure(401, QStringLiteral("Incomplete request signature."));
        bool numeric = false;
        const qint64 stamp = t.toLongLong(&numeric);
        int window;
        {
            std::lock_guard lock(stateMutex);
            window = timestampWindow;
        }
        // The distance counts in both directions: with a window of 3600, a time 3601 seconds ahead
        // is refused like one 3601 seconds behind. With a window of 0 the age is not looked at,
        // but the field must still be a number.
        if (!numeric || (window > 0 && qAbs(QDateTime::currentSecsSinceEpoch() - stamp) > window))
            return failure(401, QStringLiteral("Invalid request timestamp."));

        // With a token from the caller, just that one is tried. Otherwise a "request_token" field
        // names it. If there is neither, as for a signed text request, the signer is unknown, and
        // the hash is tried with each account's access token.
        QStringList candidates;
        if (!accessToken.isEmpty())
            candidates << accessToken;
        else if (hasParam(params, "request_token"))
            candidates << paramValue(params, "request_token");
        else
            candidates = registry.allAccessTokens();
        bool matched = false;
        for (const QString& token : candidates) {
            // signature() writes lower-case hexadecimal, so the client's hash is lowered first and
            // upper-case digits are accepted too.
            if (DevServer::signature(t, n, token, settings.signingSecret) == h.toLower()) {
                matched = true;
                break;
            }
        }
        if (!matched)
            return failure(401, QStringLiteral("Invalid request signature."));

        // The nonce is stored after the hash has matched, so a request with a wrong hash does not
        // use it up. Looking it up and storing it is one insert under the lock, so of two requests
        // arriving together with the same nonce one is refused.
        std::lock_guard lock(stateMutex);
        const std::string key = n.toStdString();
        if (!nonces.insert(key).second)
            return failure(401, QStringLiteral("Request nonce already used."));
        nonceOrder.push_back(key);
        // Keeps the memory bounded: with nonce number 100001 the oldest is forgotten.
        if (nonceOrder.size() > 100000) {
            nonces.erase(nonceOrder.front());
            nonceOrder.pop_front();
        }
        return std::nullopt;
    }

    // ---- methods ----

    QJsonObject accountReply(const Account& a, const Params& params)
    {
        // The common reply of "oauth/authorize" and "signup"; the extras are sent on request. Any
        // non-empty "get_uid" counts, even "0", while "getTests" and "friend_meta" must be exactly
        // "1".
        QJsonObject o{{"status", 1}, {"access_token", a.accessToken}, {"username", a.username}};
        if (!paramValue(params, "get_uid").isEmpty())
            o["uid"] = QString::number(a.userId);
        if (paramValue(params, "getTests") == "1")
            o["tests"] = abTests;
        if (paramValue(params, "friend_meta") == "1")
            o["friend_meta_data"] = QJsonObject{{"friend_id", QString::number(a.userId)},
                                                {"username", a.username},
                                                {"first_name", a.firstName},
                                                {"last_name", a.lastName},
                                                {"email", a.email},
                                                {"avatar_url", a.avatarUrl},
                                                {"has_set_avatar", a.hasSetAvatar ? "1" : "0"}};
        return o;
    }

    QJsonObject accountJson(const Account& a)
    {
        // Ids and flags are sent as text ("1" or "0"), not as JSON numbers or booleans. The inner
        // "friend" object describes the account as its friends see it, with the same number as
        // friend id.
        return QJsonObject{{"user_id", QString::number(a.userId)},
                           {"username", a.username},
                           {"first_name", a.firstName},
                           {"last_name", a.lastName},
                           {"email", a.email},
                           {"friend", QJsonObject{{"friend_id", QString::number(a.userId)},
                                                  {"avatar_url", a.avatarUrl},
                                                  {"has_set_avatar", a.hasSetAvatar ? "1" : "0"}}}};
    }

    // The account's addresses keyed by position: its own (confirmed) first, then the added ones.
    QJsonObject aliasesJson(const Account& a)
    {
        QJsonObject aliases;
        auto add = [&](const QString& email, bool confirmed) {
            // The keys count from "1": an account with its own address and two added ones gets
            // "1", "2" and "3". Without an own address the first added one takes "1".
            aliases[QString::number(aliases.size() + 1)] =
                QJsonObject{{"email", email}, {"confirmed", confirmed ? "1" : "0"}};
        };
        if (!a.email.isEmpty())
            add(a.email, true);
        for (const Registry::Alias& alias : registry.aliasesOf(a.userId))
            add(alias.email, alias.confirmed);
        return aliases;
    }

    // Adds the friends, the addresses for completion, the account and the held shares to a "get"
    // or "fetch" reply. The two "since" values are revisions; the callers pass -1 when everything
    // is to be sent. Friends and addresses are left out when there are none to tell of, while
    // "account" and "unconfirmed_shares" are present each time.
    void addSocialData(QJsonObject& o, AccountData& data, const Account& a, qint64 friendsSince, qint64 emailsSince)
    {
        const QJsonObject friends = data.friendsJson(friendsSince);
        if (!friends.isEmpty())
            o["friends"] = friends;
        const QJsonArray emails = data.autoCompleteEmailsJson(emailsSince);
        if (!emails.isEmpty())
            o["auto_complete_emails"] = emails;
        o["account"] = accountJson(a);
        // Shares held for an address the account has not confirmed (or for an account without one): a dictionary
        // in the order held (keys that sort as they were held), or the service's form of an empty collection, an
        // empty array.
        QJsonObject held;
        int index = 0;
        for (const Registry::HeldShare& h : registry.heldSharesFor(a.userId)) {
            const Account from = registry.accountForUserId(h.fromUserId);
            const QString name = (from.firstName + ' ' + from.lastName).trimmed();
            // QJsonObject sorts its keys as text, so plain numbers would put "10" before "2";
            // padded to six digits, "000002" comes before "000010". A sender without first and
            // last name is shown by user name.
            held.insert(QString::number(index++).rightJustified(6, QLatin1Char('0')),
                        QJsonObject{{"email", h.email}, {"from", name.isEmpty() ? from.username : name}});
        }
        if (held.isEmpty())
            o["unconfirmed_shares"] = QJsonArray();
        else
            o["unconfirmed_shares"] = held;
    }

    // Sends the whole list in chunks. The first call has no "offset" and gets firstChunkSize
    // items, the social data and the total; the later ones name an offset and pass the revision of
    // the first back as "updatedBefore". With 2500 items and the default sizes, the first reply
    // holds 100 items, offset 100 gives the next 1000, offset 1100 another 1000 and offset 2100
    // the last 400.
    Outcome fetch(const Account& a, AccountData& data, const Params& params)
    {
        const bool first = !hasParam(params, "offset");
        qint64 rev = intParam(params, "updatedBefore");
        // A first call takes the current revision whatever "updatedBefore" says. So does a later
        // one that names no usable revision.
        if (first || rev <= 0)
            rev = data.revision();
        const auto key = std::make_pair(a.userId, rev);
        auto snap = snapshots.find(key);
        // The list of ids is fixed at the first call for a revision, so changes made between two
        // chunks do not shift the offsets and make items appear twice or get lost. If the list has
        // been dropped meanwhile, it is made again for the same revision.
        if (snap == snapshots.end()) {
            snap = snapshots.emplace(key, data.listedItems(rev)).first;
            snapshotOrder.push_back(key);
            // The front is an older key than the one just added, and erasing from a std::map
            // leaves other iterators valid, so `snap` can still be used below.
            if (snapshotOrder.size() > 16) {
                snapshots.erase(snapshotOrder.front());
                snapshotOrder.pop_front();
            }
        }
        const std::vector<qint64>& all = snap->second;
        const qint64 total = qint64(all.size());
        const qint64 firstSize = qMin<qint64>(firstChunkSize, total);
        qint64 offset = 0;
        qint64 count = firstSize;
        if (!first) {
            offset = qMax<qint64>(0, intParam(params, "offset"));
            count = intParam(params, "count");
            if (count <= 0)
                count = fetchChunkSize;
            count = qMin<qint64>(count, 100000);
        }
        std::vector<qint64> slice;
        // An offset at or past the end gives an empty list, not an error.
        for (qint64 i = offset; i < total && i < offset + count; ++i)
            slice.push_back(all[size_t(i)]);

        // The client's own number for the chunk is sent back unchanged, so that it can tell which
        // of its requests a reply belongs to.
        QString chunk = paramValue(params, "chunk");
        if (chunk.isEmpty())
            chunk = QStringLiteral("0");
        QJsonObject rest{{"status", 1},
                         {"total", total},
                         {"since", rev},
                         {"passthrough", QJsonObject{{"firstChunkSize", firstSize},
                                                     {"fetchChunkSize", fetchChunkSize},
                                                     {"chunk", chunk}}}};
        if (first)
            addSocialData(rest, data, a, -1, -1);
        return {200, withList(rest, data.listJson(slice)), {}};
    }

    // Answers with the list or, given the revision of an earlier reply as "since", with what
    // changed after it. The reply's own "since" is the revision to send next time. It is read
    // before the list is made, and dataMutex keeps the data from changing in between.
    Outcome get(const Account& a, AccountData& data, const Params& params)
    {
        const qint64 since = intParam(params, "since");
        const qint64 now = data.revision();
        // No "since", or one this server never gave out (from another server's data): the whole list.
        const bool full = since <= 0 || since > now;
        std::vector<qint64> ids;
        QJsonObject rest{{"status", 1}, {"since", now}};
        if (std::optional<ListFilter> filter = listFilter(params)) {
            // The filter follows the same rule as the plain list: a full answer starts from 0,
            // otherwise just the items changed since then are looked at.
            filter->since = full ? 0 : since;
            ids = data.filteredItems(*filter);
            ListFilter all = *filter;
            // The total is counted with the same filter but without page limits, so a client that
            // asked for 30 items can tell how many there are in all.
            all.count = 0;
            all.offset = 0;
            rest["total"] = qint64(data.filteredItems(all).size());
        } else {
            ids = full ? data.listedItems(now) : data.changedSince(since, true);
        }

        if (paramValue(params, "taglist") == "1" || paramValue(params, "forcetaglist") == "1")
            rest["tags"] = QJsonArray::fromStringList(data.tags());
        const bool forceEmails = paramValue(params, "forceemails") == "1";
        // "forceemails" makes the addresses complete although the rest of the reply holds changes
        // alone; the friends still follow "since".
        addSocialData(rest, data, a, full ? -1 : since, full || forceEmails ? -1 : since);
        if (paramValue(params, "settings") == "1" || paramValue(params, "forcesettings") == "1")
            rest["settings"] = settingsJson(data);
        rest["lastLoginRuleCheck"] = loginTemplatesVersion;
        return {200, withList(rest, data.listJson(ids)), {}};
    }

    // The account's settings: what "setSettings" stored over the defaults of a new account.
    static QJsonObject settingsJson(AccountData& data)
    {
        // The defaults are built for each reply and the stored settings laid over them, so a new
        // account needs no stored settings at all.
        QJsonObject settings{{"notifications", QJsonObject{{"3", QJsonObject{{"enabled", 1}}},
                                                           {"6", QJsonObject{{"enabled", 1}}},
                                                           {"ios_push_activated", 0}}}};
        AccountData::mergeOneLevel(settings, data.settings());
        return settings;
    }

    // "setSettings": each field holds a JSON object (the client sends "notifications" = {"3": true}); a
    // notification's flag is stored as {"enabled": 0 or 1}, the form the settings are read back in.
    Outcome setSettings(AccountData& data, const Params& params)
    {
        // Fields of the request itself, not settings. They are passed over here; the remaining
        // ones are each taken as a setting.
        static const QSet<QString> reserved{"consumer_key", "access_token", "oauth_timestamp", "oauth_nonce",
                                            "sig_hash", "guid"};
        QJsonObject changes;
        for (const auto& [name, value] : params) {
            if (reserved.contains(name))
                continue;
            // The changes are collected first and stored after the loop, so one field that is not
            // a JSON object refuses the whole call and leaves the settings as they were.
            const QJsonDocument doc = QJsonDocument::fromJson(value.toUtf8());
            if (!doc.isObject())
                return failure(400, QStringLiteral("The setting %1 is not a JSON object.").arg(name.left(40)));
            QJsonObject object = doc.object();
            if (name == "notifications") {
                for (auto it = object.begin(); it != object.end(); ++it) {
                    const QJsonValue v = it.value();
                    // A plain flag is wrapped: {"3": false} becomes {"3": {"enabled": 0}}, and any
                    // number other than 0 counts as on. A value that already is an object stays as
                    // sent.
                    if (v.isBool() || v.isDouble())
                        it.value() = QJsonObject{{"enabled", (v.isBool() ? v.toBool() : v.toDouble() != 0) ? 1 : 0}};
                }
                // This one entry is kept as a bare number, as in the defaults of settingsJson().
                // The loop above has wrapped it, so it is unwrapped again: true became {"enabled":
                // 1} and ends as 1.
                if (object.contains("ios_push_activated"))
                    object["ios_push_activated"] = object.value("ios_push_activated").toObject().value("enabled");
            }
            changes.insert(name, object);
        }
        if (changes.isEmpty())
            return failure(400, QStringLiteral("No settings were sent."));
        SqliteTransaction tx(data.db());
        data.mergeSettings(changes);
        tx.commit();
        // Sends back the merged settings, not just the changes, so the client sees the state it
        // will read later.
        return ok(QJsonObject{{"status", 1}, {"settings", settingsJson(data)}});
    }

    // The other-app authorization calls.
    Outcome requestMeta(const Account& account, const Params& params)
    {
        // A token that is unknown or no longer in state 0 is not an error here: the reply succeeds
        // with "is_valid" 0, and the client can tell the user.
        const RequestToken r = apps.requestToken(paramValue(params, "request_token"));
        if (!r.isValid() || r.state != 0)
            return ok(QJsonObject{{"status", 1}, {"is_valid", 0}});
        QJsonObject app = apps.appJson(r.appId);
        // The address to return to belongs to this one request, not to the app, so it is added to
        // the app's description here.
        app["redirect_uri"] = r.redirectUri;
        return ok(QJsonObject{{"status", 1},
                              {"is_valid", 1},
                              {"has_access_token", apps.hasGrant(r.appId, account.userId) ? 1 : 0},
                              {"permission", r.permission},
                              {"app", app}});
    }

    Outcome approveAccess(const Account& account, const Params& params)
    {
        // Records the user's yes or no to another app. The checks for validity are repeated from
        // requestMeta(), since the token may have been answered after the client asked about it.
        const RequestToken r = apps.requestToken(paramValue(params, "request_token"));
        if (!r.isValid() || r.state != 0)
            return failure(400, QStringLiteral("This request is no longer valid."));
        // The permission the client showed must be the one the app asked for; the user's consent
        // then covers exactly that.
        if (paramValue(params, "permission") != r.permission)
            return failure(400, QStringLiteral("The permission does not match the request."));
        const QString flag = paramValue(params, "approve_flag");
        // Just "1" and "0" are answers. A "0" is stored as a refusal, and the call still succeeds,
        // with "approved" 0 and the address to return to.
        if (flag != "1" && flag != "0")
            return failure(400, QStringLiteral("Missing approve_flag."));
        if (!apps.answer(r.token, account.userId, flag == "1"))
            return failure(500, QStringLiteral("The answer could not be stored."));
        return ok(QJsonObject{{"status", 1}, {"approved", flag.toInt()}, {"redirect_uri", r.redirectUri}});
    }

    Outcome reverseAuthRequest(const Account& account, const Params& params)
    {
        // Another app asks for a code for the signed-in account. An empty code from issueCode() is
        // taken to mean that the app id is unknown.
        if (paramValue(params, "response_type") != "reverse")
            return failure(400, QStringLiteral("Unsupported response type."));
        const QString code = apps.issueCode(intParam(params, "app_id"), account.userId);
        if (code.isEmpty())
            return failure(404, QStringLiteral("Unknown app."));
        // The scheme registered for the app: the only one the code may be sent to.
        return ok(QJsonObject{{"status", 1}, {"code", code}, {"scheme", apps.appJson(intParam(params, "app_id")).value("scheme")}});
    }

    // "bookmarklet": the script address the user keeps as a bookmark, carrying the account's bookmarklet key "t".
    Outcome bookmarklet(const Account& account, const Params& params)
    {
        const QString variant = paramValue(params, "bookmarklet").trimmed();
        if (variant.isEmpty())
            return failure(400, QStringLiteral("Missing bookmarklet."));
        // The key is the first 20 hexadecimal digits of a SHA-256 over "<user id>:<signing
        // secret>". It is computed, not stored, so the account gets the same one each time until
        // the secret changes.
        const QString t = QString::fromLatin1(
            QCryptographicHash::hash((QString::number(account.userId) + ':' + settings.signingSecret).toUtf8(),
                                     QCryptographicHash::Sha256).toHex().left(20));
        // The variant comes from the request and ends up inside a quoted string of the script
        // below. Percent-encoding leaves letters, digits and "-._~" as they are, so a quote in it
        // cannot end that string.
        const QString script = base() + "/b/" + t + ".js?v=" + QString::fromLatin1(QUrl::toPercentEncoding(variant));
        const QString url = "javascript:(function(){var s=document.createElement('script');s.src='" + script
                            + "&u='+encodeURIComponent(location.href);document.body.appendChild(s);})();";
        return ok(QJsonObject{{"status", 1}, {"url", url}, {"t", t}});
    }

    // Applies a list of queued actions in one transaction and under one revision, so a later "get"
    // with an older "since" finds all of their changes together.
    Outcome send(const Account& a, AccountData& data, const Params& params)
    {
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(paramValue(params, "actions").toUtf8(), &parseError);
        if (!doc.isArray())
            return failure(400, QStringLiteral("The actions are not a valid JSON list."));
        SqliteTransaction tx(data.db());
        const qint64 rev = data.beginChange();
        QJsonArray results;
        for (const QJsonValue& v : doc.array()) {
            if (!v.isObject()) {
                // The results line up with the actions by position. An entry that is not an object
                // gets false in its place and the loop goes on, so one bad entry neither stops the
                // others nor shifts their results.
                results.append(false);
                continue;
            }
            results.append(applier->apply(a, data, v.toObject(), rev));
        }
        tx.commit();
        return ok(QJsonObject{{"status", 1}, {"action_results", results}});
    }

    // Profile changes, all or nothing. The names may change without the password (the send-to-friend profile
    // prompt asks for them alone); anything else needs it. A new address waits for its confirmation link (mailed
    // to it) before it becomes the account's.
    Outcome accountChange(const Account& account, const Params& params)
    {
        const bool needsPassword = hasParam(params, "newusername") || hasParam(params, "newpassword")
                                   || hasParam(params, "newemail");
        // A password that was sent is checked even if just the names change, so a wrong one is
        // refused in either case.
        if ((needsPassword || hasParam(params, "password"))
            && !registry.checkPassword(account.username, paramValue(params, "password"), nullptr))
            return failure(401, QStringLiteral("Incorrect password."));
        // Tested before the transaction begins, so a new password that breaks the rules costs no
        // database work.
        if (hasParam(params, "newpassword"))
            if (const QString why = Limits::checkPassword(paramValue(params, "newpassword")); !why.isEmpty())
                return failure(400, why);
        SqliteTransaction tx(registry.db());
        for (const char* column : {"first_name", "last_name", "username"}) {
            // The field names are "newfirst_name", "newlast_name" and "newusername". The first
            // refusal returns before the commit at the end, which holds for the later steps too.
            const QString key = QStringLiteral("new") + QLatin1String(column);
            if (!hasParam(params, key))
                continue;
            QString why;
            if (!registry.updateProfile(account.userId, QLatin1String(column), paramValue(params, key).trimmed(), &why))
                return failure(400, why);
        }
        const QString newEmail = paramValue(params, "newemail").trimmed();
        // Writing the same address with other capitals is not a change; no confirmation is
        // requested and no mail is sent for it.
        const bool emailChanges = hasParam(params, "newemail") && newEmail.compare(account.email, Qt::CaseInsensitive) != 0;
        if (emailChanges) {
            QString why;
            if (!registry.requestPrimaryAddress(account.userId, newEmail, &why))
                return failure(400, why);
        }
        if (hasParam(params, "newpassword") && !registry.setPassword(account.userId, paramValue(params, "newpassword")))
            return failure(400, QStringLiteral("Please enter a new password."));
        // Comes after requestPrimaryAddress(), which has to accept the address before a link for
        // it is made. An empty result means that no link could be issued.
        if (emailChanges && registry.issueConfirmation(account.userId, newEmail).isEmpty())
            return failure(500, QStringLiteral("The confirmation could not be sent."));
        tx.commit();
        return ok(QJsonObject{{"status", 1}});
    }

    // Answers one API call. The checks run in a fixed order: known method, no repeated control
    // field, consumer key, access token, signature, device guid; after them comes the method's own
    // branch. dataMutex is held from start to end, so API calls run one after another and the
    // branches, dataFor() and the applier can use the data without further locking.
    Outcome dispatch(const QString& method, const Params& params, const httplib::Request& req)
    {
        std::lock_guard lock(dataMutex);

        if (!knownMethods().contains(method))
            return failure(404, QStringLiteral("Unknown API method: %1").arg(method.left(80)));

        for (const char* reserved : {"consumer_key", "access_token", "oauth_timestamp", "oauth_nonce", "sig_hash", "guid"}) {
            int n = 0;
            // paramValue() takes the first of several equal names. Refusing repeats of these
            // fields makes sure that the value checked here is the only one the request carries.
            for (const auto& p : params)
                n += p.first == QLatin1String(reserved) ? 1 : 0;
            if (n > 1)
                return failure(400, QStringLiteral("Duplicate parameter: %1").arg(QLatin1String(reserved)));
        }
        const QString consumerKey = paramValue(params, "consumer_key");
        if (consumerKey.isEmpty() || (consumerKey != settings.phoneConsumerKey && consumerKey != settings.tabletConsumerKey))
            return failure(403, QStringLiteral("Invalid consumer key."));

        const QString token = paramValue(params, "access_token");
        Account account;
        // For methods outside this set `account` stays invalid, even when the client sent a token;
        // their branches must not use it.
        if (loginMethods().contains(method)) {
            if (token.isEmpty())
                return failure(401, QStringLiteral("A valid access token is required."));
            account = registry.accountForToken(token);
            if (!account.isValid())
                return failure(401, QStringLiteral("Invalid access token."));
        }
        // The access token has been checked above either way. Only the token that goes into the
        // hash is exchanged here, and an empty one must be refused, since checkSignature() lets
        // unsigned requests through when it is given no token.
        QString signingToken = token;
        if (signedWithRequestToken(method)) {
            signingToken = paramValue(params, "request_token");
            if (signingToken.isEmpty())
                return failure(400, QStringLiteral("Missing request_token."));
        }
        // Comes before any method's work, so a refused request changes nothing but the request
        // records.
        if (auto bad = checkSignature(params, signingToken))
            return *bad;
        // The pattern is not anchored and matches inside a name: "auth" also covers each
        // "oauth/..." method, and "track" covers "trackValue". Those calls and "signup" and "stat"
        // need the guid that the "guid" method gives out.
        static const QRegularExpression guidGated(QStringLiteral("(auth|signup|track|stat)"));
        if (guidGated.match(method).hasMatch() && paramValue(params, "guid").trimmed().isEmpty())
            return failure(400, QStringLiteral("Missing device guid."));

        if (method == "guid")
            return ok(QJsonObject{{"status", 1}, {"guid", registry.issueGuid()}});
        if (method == "oauth/authorize") {
            if (paramValue(params, "grant_type") != "credentials")
                return failure(400, QStringLiteral("Unsupported grant type."));
            Account a;
            if (!registry.checkPassword(paramValue(params, "username"), paramValue(params, "password"), &a))
                return failure(401, QStringLiteral("Invalid username or password."));
            return ok(accountReply(a, params));
        }
        if (method == "signup") {
            // A missing password is the account's own refusal (after the name's); a given one meets the rule.
            if (const QString password = paramValue(params, "password"); !password.isEmpty())
                if (const QString why = Limits::checkPassword(password); !why.isEmpty())
                    return failure(400, why);
            QString why;
            const Account a = registry.createAccount(paramValue(params, "username").trimmed(),
                                                     paramValue(params, "password"),
                                                     paramValue(params, "email").trimmed(), &why);
            if (!a.isValid())
                return failure(400, why);
            // Opens the account's database right away. The result is not needed here, since a
            // later call asks dataFor() again.
            dataFor(a);
            return ok(accountReply(a, params));
        }
        if (method == "loginlist")
            return ok(QJsonObject{{"status", 1}, {"list", loginTemplates}, {"aliases", loginAliases}});
        if (method == "stat")
            return ok(QJsonObject{{"status", 1}});
        if (method == "getuser") {
            if (paramValue(params, "hash") != settings.getUserHash)
                return failure(403, QStringLiteral("Invalid hash."));
            QJsonObject user = accountJson(account);
            user["aliases"] = aliasesJson(account);
            // If the account's data cannot be opened, the reply goes out without "settings"
            // instead of failing.
            if (AccountData* data = dataFor(account))
                user["settings"] = settingsJson(*data);
            return ok(QJsonObject{{"status", 1}, {"user", user}});
        }
        if (method == "abt")
            return ok(QJsonObject{{"status", 1}, {"tests", abTests}});
        if (method == "shorten") {
            // The normalized form is what gets the code, so two spellings that normalize to the
            // same address share one. serveGet() resolves the code under "/s/".
            const QString normalized = normalizeUrl(paramValue(params, "url"));
            if (normalized.isEmpty())
                return failure(400, QStringLiteral("Missing or unusable url."));
            const QString code = registry.shortCodeForUrl(normalized);
            return ok(QJsonObject{{"status", 1}, {"shortUrl", base() + "/s/" + code}});
        }
        if (method == "reportArticleView") {
            // The user says the article view of a page is wrong: kept for the account, listed on its page.
            const QString url = paramValue(params, "url").trimmed();
            // In strict mode an address with characters that are not allowed parses as invalid,
            // its scheme is then empty, and the test below refuses it.
            const QUrl u(url, QUrl::StrictMode);
            const QString scheme = u.scheme().toLower();
            if (url.isEmpty() || url.size() > 8192 || (scheme != "http" && scheme != "https") || u.host().isEmpty())
                return failure(400, QStringLiteral("Missing or unusable url."));
            // "shareKey" names the report on the client's side: the same key again is the same report.
            const QString shareKey = paramValue(params, "shareKey").trimmed();
            if (shareKey.size() > 200)
                return failure(400, QStringLiteral("Unusable shareKey."));
            if (!site.recordArticleViewReport(account.userId, url, shareKey))
                return failure(500, QStringLiteral("The report could not be stored."));
            return ok(QJsonObject{{"status", 1}});
        }
        // Accepted without storing anything in the account. A test can still read what was sent
        // through lastRequest().
        if (method == "error" || method == "meta" || method == "trackValue")
            return ok(QJsonObject{{"status", 1}});
        if (method == "resendEmailConfirmation") {
            // Only the caller's own address that waits for confirmation: a mail with a single-use link.
            const QString email = paramValue(params, "email").trimmed();
            if (!registry.isUnconfirmedAliasOf(account.userId, email))
                return failure(400, QStringLiteral("That address is not waiting for confirmation on this account."));
            if (registry.issueConfirmation(account.userId, email).isEmpty())
                return failure(500, QStringLiteral("The confirmation could not be sent."));
            return ok(QJsonObject{{"status", 1}});
        }
        if (method == "bookmarklet")
            return bookmarklet(account, params);
        if (method == "getapps") {
            if (paramValue(params, "hash") != settings.getUserHash)
                return failure(403, QStringLiteral("Invalid hash."));
            return ok(QJsonObject{{"status", 1}, {"apps", apps.grantedApps(account.userId)}});
        }
        if (method == "oauth/request_meta")
            return requestMeta(account, params);
        if (method == "oauth/approve_access")
            return approveAccess(account, params);
        if (method == "oauth/request")
            return reverseAuthRequest(account, params);
        if (method == "acctchange")
            return accountChange(account, params);
        if (method == "addAlias") {
            QString why;
            const QString email = paramValue(params, "email").trimmed();
            if (!registry.addAlias(account.userId, email, &why))
                return failure(400, why);
            // The owner confirms the address through the mailed single-use link.
            if (registry.issueConfirmation(account.userId, email).isEmpty())
                return failure(500, QStringLiteral("The confirmation could not be sent."));
            return ok(QJsonObject{{"status", 1}});
        }
        if (method == "deleteAlias") {
            if (!registry.deleteAlias(account.userId, paramValue(params, "email")))
                return failure(404, QStringLiteral("No such email address on this account."));
            return ok(QJsonObject{{"status", 1}});
        }
        if (method == "getfriend") {
            // An unknown address and the caller's own give the same plain success without
            // "friend"; the client has to look for that field.
            const Account f = registry.accountForEmail(paramValue(params, "email"));
            QJsonObject reply{{"status", 1}};
            if (f.isValid() && f.userId != account.userId)
                reply["friend"] = QJsonObject{{"friend_id", QString::number(f.userId)},
                                              {"username", f.username},
                                              {"name", (f.firstName + ' ' + f.lastName).trimmed()},
                                              {"email", paramValue(params, "email").trimmed()},
                                              {"avatar_url", f.avatarUrl}};
            return ok(reply);
        }
        if (method == "setAvatar") {
            // The picture is read from the request itself, because handle() gives file parts an
            // empty value among the parameters.
            if (!req.has_file("image") || req.get_file_value("image").content.empty())
                return failure(400, QStringLiteral("No image was sent."));
            const QByteArray bytes = QByteArray::fromStdString(req.get_file_value("image").content);
            QString why;
            const QString extension = AvatarPicture::check(bytes, &why);
            // An empty extension means the picture was refused, with the reason in `why`. Too many
            // bytes is told apart as 413.
            if (extension.isEmpty())
                return failure(bytes.size() > AvatarPicture::kMaxBytes ? 413 : 400, why);
            // Kept in the data folder, so that the address the registry keeps serves after a restart.
            const QString name = QStringLiteral("%1-%2.%3").arg(account.userId).arg(QDateTime::currentMSecsSinceEpoch()).arg(extension);
            // The name built above has the form serveAvatar() accepts, and its time in
            // milliseconds gives a new picture a new address, so a client that cached the old one
            // loads it. QSaveFile writes to a temporary file and renames it on commit, so a failed
            // write leaves no half picture under the final name.
            QSaveFile file(avatarFolder() + QLatin1Char('/') + name);
            if (!QDir().mkpath(avatarFolder()) || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
                || !file.commit())
                return failure(500, QStringLiteral("The image could not be stored."));
            const QString url = base() + QStringLiteral("/avatars/") + name;
            registry.setAvatar(account.userId, url);
            return ok(QJsonObject{{"status", 1}, {"url", url}});
        }

        // The remaining methods work on the account's own database, so one that cannot be opened
        // ends the call here.
        AccountData* data = dataFor(account);
        if (!data)
            return failure(500, QStringLiteral("The account's data cannot be opened."));
        if (method == "fetch")
            return fetch(account, *data, params);
        if (method == "send")
            return send(account, *data, params);
        if (method == "setSettings")
            return setSettings(*data, params);
        // "get" is the one known method left at this point; it is reached by elimination, not by a
        // test of the name.
        return get(account, *data, params);
    }

    // The article text service.
    Outcome text(const Params& params)
    {
        // The lock covers the signature check alone. It has to be free again before the page is
        // fetched, because the address may lead back to this server, whose handler may want
        // dataMutex. No access token is passed, so an unsigned request is accepted and a signed
        // one is tried against the known tokens.
        if (auto bad = [&]() -> std::optional<Outcome> {
                std::lock_guard lock(dataMutex);
                return checkSignature(params, QString());
            }())
            return *bad;
        const QString given = paramValue(params, "url").trimmed();
        const QString normalized = normalizeUrl(given);
        if (normalized.isEmpty())
            return failure(400, QStringLiteral("Missing or unusable url."));
        const QUrl url(normalized);

        // A client that already has the page can send its HTML as "source"; then nothing is looked
        // up or fetched, and the address serves the extraction and the item's id.
        QString html = paramValue(params, "source");
        if (html.isEmpty()) {
            bool held = false;
            if (isOwnAddress(url)) {
                std::lock_guard lock(dataMutex);
                auto page = pages.constFind(url.path(QUrl::FullyEncoded));
                // Pages added by a test are read in place. A demo or corpus page is not found here
                // and goes through fetchPage() like a foreign one, so its delay or failing status
                // reaches the client of this service.
                if (page != pages.constEnd()) {
                    if (!page->contentType.contains("html"))
                        return failure(415, QStringLiteral("The page is not an HTML page."));
                    html = decodePage(page->body, page->contentType);
                    held = true;
                }
            }
            if (!held) {
                if (std::optional<Outcome> failed = fetchPage(url, &html))
                    return *failed;
            }
        }

        // Runs without a lock, so a long article does not hold up other requests.
        const Article article = extractArticle(html, url);
        qint64 itemId;
        {
            std::lock_guard lock(dataMutex);
            // The id comes from the registry by normalized address, the way items of the list get
            // theirs, so the client can match the text to its item.
            itemId = registry.itemIdForUrl(normalized);
        }
        QJsonObject item{{"item_id", QString::number(itemId)},
                         {"resolved_id", QString::number(itemId)},
                         {"given_url", given},
                         {"resolved_url", normalized},
                         {"normal_url", normalized},
                         {"title", article.title},
                         {"excerpt", article.excerpt},
                         {"word_count", QString::number(article.wordCount)},
                         {"is_article", article.isArticle ? "1" : "0"},
                         {"has_image", article.images.isEmpty() ? "0" : "1"},
                         {"has_video", article.videos.isEmpty() ? "0" : "1"}};
        // The item in the list's item format carries its media too: the client replaces the item's images and
        // videos with these (they are the same ones the list gives it, by the same ids).
        if (!article.images.isEmpty())
            item["images"] = article.images;
        if (!article.videos.isEmpty())
            item["videos"] = article.videos;
        QJsonObject reply{{"item", item}, {"article", article.markup}, {"resources", article.resources}};
        if (!article.images.isEmpty())
            reply["images"] = article.images;
        if (!article.videos.isEmpty())
            reply["videos"] = article.videos;
        return ok(reply);
    }

    // Sends the status twice, as the HTTP status and as a "Status" header with its reason. The
    // error text goes through headerSafe() because it can hold words from the request, such as an
    // unknown method's name. A malformed reply keeps status and JSON type but has a body that does
    // not parse: HTML with a cut-off object after it.
    void write(httplib::Response& res, const Outcome& o, bool malformed)
    {
        res.status = o.status;
        res.set_header("Status", DevServer::statusLine(o.status).toStdString());
        if (!o.error.isEmpty())
            res.set_header("X-Error", headerSafe(o.error));
        if (malformed)
            res.set_content("<html><body>Fatal error: unexpected output</body></html>{\"status\":", "application/json");
        else
            res.set_content(o.body.toStdString(), "application/json");
    }

    // The common path of API and text calls: gather the parameters, record, wait, apply the fault,
    // process, reply. `method` is the name under which the request is counted and faults are
    // looked up.
    void handle(const httplib::Request& req, httplib::Response& res, const QString& method, bool textService)
    {
        Params params;
        const qsizetype q = qsizetype(req.target.find('?'));
        // The query comes first and the body after it, which matters wherever paramValue() finds a
        // name twice.
        if (q >= 0)
            parseForm(QByteArray::fromStdString(req.target.substr(size_t(q) + 1)), params);
        if (req.is_multipart_form_data()) {
            // A part with a file name is listed with an empty value: the name stays visible to
            // hasParam() and the records, but its bytes are not decoded as text.
            for (const auto& [name, part] : req.files)
                params.append({QString::fromStdString(name),
                               part.filename.empty() ? QString::fromUtf8(part.content.data(), qsizetype(part.content.size()))
                                                     : QString()});
        } else {
            parseForm(QByteArray::fromStdString(req.body), params);
        }
        record(method, req, params);

        int delayMs = 0;
        const Fault fault = takeFault(method, &delayMs);
        // The delay comes before the fault, so a planned failure can also arrive late. When the
        // server stops during the wait, the connection is closed without a reply, which lets
        // stop() finish soon.
        if (delayMs > 0 && !waitOrStop(delayMs)) {
            dropConnection(req, port.load());
            return;
        }
        if (fault.kind == FaultKind::Fail) {
            write(res, failure(fault.status, fault.message), false);
            return;
        }
        if (fault.kind == FaultKind::DropBefore) {
            dropConnection(req, port.load());
            return;
        }
        const Outcome outcome = textService ? text(params) : dispatch(method, params, req);
        // The outcome has been computed and its changes stored by now; it is just not sent.
        if (fault.kind == FaultKind::DropAfter) {
            dropConnection(req, port.load());
            return;
        }
        // A refusal is sent as it is even under a Malformed fault, so the client still sees the
        // real error. The planned fault is used up all the same.
        write(res, outcome, fault.kind == FaultKind::Malformed && outcome.status == 200);
    }

    // "/svc/<name>/...": the request goes to that fake and is recorded; "/svc/" lists the fakes.
    void serveService(const httplib::Request& req, httplib::Response& res)
    {
        res.set_header("Cache-Control", "no-store");
        // The first group of the route is the service's name, the second the rest of the path with
        // its leading slash. Both "/svc" and "/svc/" leave the name empty and get the listing.
        const QString name = QString::fromStdString(req.matches[1].str());
        const qsizetype q = qsizetype(req.target.find('?'));
        Params query;
        if (q >= 0)
            parseForm(QByteArray::fromStdString(req.target.substr(size_t(q) + 1)), query);
        if (name.isEmpty()) {
            if (req.method != "GET") {
                res.status = 405;
                res.set_content("Only GET lists the services.", "text/plain");
                return;
            }
            const bool json = paramValue(query, "format") == "json";
            res.set_content(json ? serviceListingJson().toStdString() : serviceListingHtml().toStdString(),
                            json ? "application/json" : "text/html; charset=utf-8");
            return;
        }
        const std::shared_ptr<MountedFake> mounted = fakeNamed(name);
        if (!mounted) {
            res.status = 404;
            res.set_content(json::compact(QJsonObject{{"error", "No such service here."}}).toStdString(), "application/json");
            return;
        }
        // The base address is built from the Host header, so links the fake gives out use the same
        // host name and port the client used.
        const ServiceRequest r = serviceRequest(req, QString::fromStdString(req.matches[2].str()),
                                                QStringLiteral("http://") + QString::fromStdString(req.get_header_value("Host"))
                                                    + QStringLiteral("/svc/") + name);
        RecordedRequest recorded;
        recorded.method = r.method;
        recorded.path = r.path;
        recorded.body = r.body;
        recorded.headers = r.headers;
        recorded.params = r.query + r.form;
        {
            std::lock_guard lock(svcMutex);
            // Recorded before the fake runs, so a request whose connection the fake then drops is
            // in the list too.
            mounted->received.push_back(std::move(recorded));
            while (mounted->received.size() > kReceivedKept)
                mounted->received.pop_front();
        }
        ServiceReply reply;
        {
            // Calls to one fake run one at a time, so a fake's handler needs no lock against
            // itself; different fakes can work side by side.
            std::lock_guard lock(mounted->callMutex);
            reply = mounted->fake->handle(r);
        }
        if (reply.dropConnection) {
            dropConnection(req, port.load());
            return;
        }
        writeServiceReply(reply, res);
    }

    // What a received request shows in the listing: secrets masked.
    static QJsonObject shownRequest(const RecordedRequest& r)
    {
        // Fields are listed as pairs in an array, so repeated names and their order survive, which
        // an object would lose. Secret ones are recognised by field or header name, and the
        // request's body is left out altogether.
        QJsonArray params;
        for (const auto& [field, value] : r.params)
            params.append(QJsonArray{field, isSecretField(field) ? QStringLiteral("(hidden)") : value});
        QJsonObject headers;
        for (auto it = r.headers.constBegin(); it != r.headers.constEnd(); ++it)
            headers.insert(it.key(), isSecretField(it.key()) ? QStringLiteral("(hidden)") : it.value());
        return QJsonObject{{"method", r.method}, {"path", r.path}, {"params", params}, {"headers", headers}};
    }

    // "/inspect/...": what a test of the built program reads of the server's memory (DevServer.h), for callers
    // on this machine only and only when turned on; otherwise the address is not there.
    void serveInspection(const httplib::Request& req, httplib::Response& res)
    {
        res.set_header("Cache-Control", "no-store");
        // The answer is an ordinary 404, so a caller cannot tell a server with inspection off from
        // one without the address.
        if (!inspectable.load() || req.remote_addr != "127.0.0.1") {
            res.status = 404;
            res.set_content("Not found.", "text/plain");
            return;
        }
        const QString target = QString::fromStdString(req.matches[1].str());
        const QStringList parts = target.split(u'/');
        const auto answer = [&res](int status, const QJsonObject& body) {
            res.status = status;
            res.set_content(json::compact(body).toStdString(), "application/json");
        };
        const bool get = req.method == "GET";
        if (get && parts.size() == 1 && parts[0] == QLatin1String("secrets")) {
            QJsonArray secrets;
            for (const SecretLedger::Entry& entry : SecretLedger::entries())
                secrets.append(QJsonObject{{"kind", entry.kind}, {"value", entry.value}});
            answer(200, QJsonObject{{"secrets", secrets}});
            return;
        }
        // A request's name may hold slashes ("POST /goto", "oauth/authorize"): the rest of the path is the name.
        if (get && parts.size() >= 2 && parts[0] == QLatin1String("requests")) {
            RecordedRequest found;
            {
                std::lock_guard lock(stateMutex);
                // "requests/" is 9 characters long; what follows is the key under which record()
                // stored the request, slashes included.
                const auto it = last.find(target.mid(9));
                if (it != last.end())
                    found = it->second;
            }
            // A method that was not called yet gives an empty object with status 200, not an
            // error, so a test can ask repeatedly until the request has come.
            answer(200, found.isNull() ? QJsonObject() : shownRequest(found));
            return;
        }
        const std::shared_ptr<MountedFake> mounted
            = parts.size() >= 2 && parts[0] == QLatin1String("services") ? fakeNamed(parts[1]) : nullptr;
        if (!mounted) {
            answer(404, QJsonObject{{"error", "Nothing to inspect here."}});
            return;
        }
        if (get && parts.size() == 2) {
            QJsonArray received;
            {
                // The two locks are taken one after the other, not nested: the received list is
                // copied under svcMutex, and the fake is asked for its state under callMutex.
                std::lock_guard lock(svcMutex);
                for (const RecordedRequest& r : mounted->received)
                    received.append(shownRequest(r));
            }
            std::lock_guard lock(mounted->callMutex);
            answer(200, QJsonObject{{"received", received}, {"state", mounted->fake->inspection()}});
            return;
        }
        // "services/<name>/<steer>" passes the third part to the fake; a false result means that
        // the fake does not know it.
        if (req.method == "POST" && parts.size() == 3) {
            std::lock_guard lock(mounted->callMutex);
            if (mounted->fake->steer(parts[2]))
                answer(200, QJsonObject{{"done", true}});
            else
                answer(404, QJsonObject{{"error", "The service has no such steer."}});
            return;
        }
        // Reached when the fake exists but the HTTP method and the number of path parts fit
        // neither of the two forms above.
        answer(405, QJsonObject{{"error", "Not that method here."}});
    }

    // Describes each mounted fake with the requests it received, for both the JSON and the HTML
    // form. svcMutex is held while signIn(), settings() and held() of the fakes run, so these must
    // not ask the server for mounted services, as fakeNamed() would wait for the same lock.
    QJsonArray serviceListing() const
    {
        std::lock_guard lock(svcMutex);
        QJsonArray services;
        for (const auto& f : fakes) {
            QJsonArray received;
            for (const RecordedRequest& r : f->received)
                received.append(shownRequest(r));
            services.append(QJsonObject{{"name", f->name},
                                        {"base", serviceBase(f->name)},
                                        {"signIn", f->fake->signIn()},
                                        {"settings", f->fake->settings(serviceBase(f->name))},
                                        {"received", received},
                                        {"held", f->fake->held()}});
        }
        return services;
    }

    QByteArray serviceListingJson() const { return json::compact(QJsonObject{{"services", serviceListing()}}); }

    // Built from the JSON listing, so secrets are already masked here. Names and values are
    // escaped before they enter the page, because they hold text that clients sent.
    QByteArray serviceListingHtml() const
    {
        const QJsonArray services = serviceListing();
        QString body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Outside services</title><style>"
                       "body{font:15px/1.45 sans-serif;margin:20px;color:#222}h2{margin:22px 0 4px}"
                       "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:3px 8px;text-align:left;"
                       "vertical-align:top}code{font-size:13px}.muted{color:#777}</style></head><body>"
                       "<h1>Outside services</h1>";
        if (services.isEmpty())
            body += "<p class=\"muted\">No outside service fakes are mounted here (--demo-services mounts every one the server has).</p>";
        for (const QJsonValue& v : services) {
            const QJsonObject s = v.toObject();
            body += "<h2>" + s.value("name").toString().toHtmlEscaped() + "</h2><p><code>"
                    + s.value("base").toString().toHtmlEscaped() + "/</code> &middot; sign in: "
                    + s.value("signIn").toString().toHtmlEscaped() + "</p>";
            for (const QJsonValue& h : s.value("held").toArray()) {
                const QJsonObject held = h.toObject();
                QString facts;
                for (auto it = held.constBegin(); it != held.constEnd(); ++it) {
                    // These two are not shown as facts: the title becomes the heading and the HTML
                    // a folded block below.
                    if (it.key() == "title" || it.key() == "html")
                        continue;
                    // A list does not turn into text through QVariant and would show up empty, so
                    // arrays are written as compact JSON.
                    const QString value = it.value().isArray() ? QJsonDocument(it.value().toArray()).toJson(QJsonDocument::Compact)
                                                               : it.value().toVariant().toString();
                    facts += "<code>" + it.key().toHtmlEscaped() + "</code> = " + value.toHtmlEscaped() + "<br>";
                }
                body += "<div class=\"held\"><h3>" + held.value("title").toString().toHtmlEscaped() + "</h3><p>" + facts
                        + "</p>";
                if (held.contains("html"))
                    body += "<details><summary>HTML</summary><pre>" + held.value("html").toString().toHtmlEscaped()
                            + "</pre></details>";
                body += "</div>";
            }
            const QJsonArray received = s.value("received").toArray();
            if (received.isEmpty()) {
                body += "<p class=\"muted\">Nothing received yet.</p>";
                continue;
            }
            body += "<table><tr><th>#</th><th>Request</th><th>Fields</th></tr>";
            for (int i = 0; i < received.size(); ++i) {
                const QJsonObject r = received[i].toObject();
                QString fields;
                for (const QJsonValue& p : r.value("params").toArray())
                    fields += "<code>" + p.toArray().at(0).toString().toHtmlEscaped() + "</code> = "
                              + p.toArray().at(1).toString().toHtmlEscaped() + "<br>";
                // Numbered from 1 among the requests still kept. Once older ones have been
                // dropped, number 1 is no longer the first that was received.
                body += "<tr><td>" + QString::number(i + 1) + "</td><td><code>"
                        + (r.value("method").toString() + ' ' + r.value("path").toString()).toHtmlEscaped()
                        + "</code></td><td>" + fields + "</td></tr>";
            }
            body += "</table>";
        }
        return (body + "</body></html>").toUtf8();
    }

    // The product web site's pages (GET and POST).
    void serveSite(const httplib::Request& req, httplib::Response& res)
    {
        SiteRequest r;
        r.method = QString::fromStdString(req.method);
        r.path = QString::fromStdString(req.path);
        const qsizetype q = qsizetype(req.target.find('?'));
        if (q >= 0)
            parseForm(QByteArray::fromStdString(req.target.substr(size_t(q) + 1)), r.query);
        // A form is read for POST alone; for a GET `form` stays empty.
        if (r.method == "POST")
            parseForm(QByteArray::fromStdString(req.body), r.form);
        r.cookie = QString::fromStdString(req.get_header_value("Cookie"));
        // Counted by method and path ("POST /goto"), with the query and a posted form as the parameters, so a
        // test can tell how often the site was asked for a page and what was posted to it.
        record(r.method + u' ' + r.path, req, r.query + r.form);
        SiteReply reply;
        {
            // The site works on the same registry and apps as the API, so it runs under the same
            // lock.
            std::lock_guard lock(dataMutex);
            reply = site.handle(r, base());
        }
        res.status = reply.status;
        if (!reply.location.isEmpty())
            res.set_header("Location", headerSafe(reply.location));
        if (!reply.setCookie.isEmpty())
            res.set_header("Set-Cookie", headerSafe(reply.setCookie));
        // The pages depend on the cookie and on data that changes, so a client is told not to keep
        // them.
        res.set_header("Cache-Control", "no-store");
        res.set_content(reply.body.toStdString(), "text/html; charset=utf-8");
    }

    // A page of the demo site or of the corpus, or nullopt when the path is none of them.
    std::optional<DemoPage> sitePage(const QString& path, const QString& query) const
    {
        // The demo site is asked before the corpus and wins if both know a path. No lock is
        // needed, as the host data comes from atomics; factsFor() can therefore call this while it
        // holds dataMutex.
        if (std::optional<DemoPage> page = demo::page(path, query))
            return page;
        return corpus::page(path, query, corpus::Host{base(), refusedPort.load()});
    }

    // The demo site's and the corpus's pages; false when the path is none of them.
    bool serveDemo(const httplib::Request& req, httplib::Response& res)
    {
        const qsizetype q = qsizetype(req.target.find('?'));
        const std::optional<DemoPage> page =
            sitePage(QString::fromStdString(req.path), q >= 0 ? QString::fromStdString(req.target.substr(size_t(q) + 1)) : QString());
        if (!page)
            return false;
        // Counted with the query, unlike the web site's pages, so an image asked for in two sizes
        // makes two entries.
        record(QStringLiteral("GET ") + QString::fromStdString(req.target), req, {});
        if (page->slow) {
            int delayMs;
            {
                std::lock_guard lock(stateMutex);
                delayMs = slowPageMs;
            }
            // Called without dataMutex, so a slow page does not hold up API calls. When the server
            // stops, the request counts as handled although nothing is sent; returning false would
            // start a search for another page.
            if (!waitOrStop(delayMs)) {
                dropConnection(req, port.load());
                return true;
            }
        }
        res.status = page->status;
        res.set_content(page->body.toStdString(), page->contentType.toStdString());
        return true;
    }

    // Answers a GET that no other route took. The order decides who gets a path: the web site, the
    // demo site and corpus, then the outbox, confirmation links, short links and avatars, and last
    // the pages added by tests. dataMutex is taken after the first two, because serveSite() locks
    // it itself and a slow page may wait.
    void serveGet(const httplib::Request& req, httplib::Response& res)
    {
        const QString path = QString::fromStdString(req.path);
        if (SitePages::isSitePath(path)) {
            serveSite(req, res);
            return;
        }
        if (serveDemo(req, res))
            return;
        std::lock_guard lock(dataMutex);
        if (path == QLatin1String("/mail/")) {
            // The server's outbox: every mail it sent (the confirmation links among them), newest first.
            QString body = QStringLiteral("<!doctype html><meta charset=utf-8><title>Outbox</title><h1>Mails sent</h1><ul>");
            for (const Registry::Mail& mail : registry.allMails())
                body += QStringLiteral("<li>To %1: %2 <a href=\"%3\">%3</a></li>")
                            .arg(mail.to.toHtmlEscaped(), mail.subject.toHtmlEscaped(), mail.link.toHtmlEscaped());
            res.set_content((body + QStringLiteral("</ul>")).toStdString(), "text/html; charset=utf-8");
            return;
        }
        if (path.startsWith("/confirm/")) {
            // The link of a confirmation mail: once, before it expires. The shares held for the address arrive.
            qint64 userId = 0;
            QString email;
            // The code is what follows the 9 characters of "/confirm/". Redeeming it also tells
            // whose address it was.
            if (!registry.redeemConfirmation(path.mid(9), &userId, &email)) {
                res.status = 404;
                res.set_content("This confirmation link is not valid (used, expired or unknown).", "text/plain");
                return;
            }
            const Account owner = registry.accountForUserId(userId);
            // Two groups of shares are released: those held for this address and those held under
            // "noemail", which waited for the account to have an address at all.
            applier->releaseHeldShares(owner, email);
            applier->releaseHeldShares(owner, QStringLiteral("noemail"));
            res.status = 200;
            res.set_content(("<!doctype html><title>Address confirmed</title><p>" + email.toHtmlEscaped()
                             + " is confirmed. Shares sent to it are now in your Inbox.</p>").toStdString(),
                            "text/html; charset=utf-8");
            return;
        }
        if (path.startsWith("/s/")) {
            const QString target = registry.urlForShortCode(path.mid(3));
            // An unknown code is not answered here; the path goes on to the added pages and
            // normally ends as 404.
            if (!target.isEmpty()) {
                res.set_redirect(target.toStdString(), 302);
                return;
            }
        }
        if (path.startsWith(QLatin1String("/avatars/"))) {
            serveAvatar(path.mid(9), res);
            return;
        }
        auto page = pages.constFind(path);
        if (page == pages.constEnd()) {
            res.status = 404;
            res.set_content("Not found", "text/plain");
            return;
        }
        res.status = 200;
        res.set_content(page->body.toStdString(), page->contentType.toStdString());
    }
};

// Just keeps the arguments. Settings, folders, databases and the port are dealt with in start(),
// so creating the object cannot fail.
DevServer::DevServer(const QString& dataDirectory, const QString& signingSecret) : d(std::make_unique<Impl>())
{
    d->requestedDataDir = dataDirectory;
    d->secretOverride = signingSecret;
}

// The listener thread and the handlers use Impl through a plain pointer, so the server must be
// stopped and the thread joined before Impl is destroyed.
DevServer::~DevServer()
{
    stop();
}

// Loads the settings, opens the data, reserves the refused port, sets up the routes, binds and
// starts the listener thread. Returns true at once when already running; on failure errorString()
// tells why. After stop() it can be called again: the databases are still open and used as they
// are, while the HTTP server is built anew. Port 0 means any free port, which may then differ from
// the one before.
bool DevServer::start(int port)
{
    if (isRunning())
        return true;
    QString why;
    d->settings = ServerSettings::load({}, &why);
    if (!d->secretOverride.isEmpty())
        d->settings.signingSecret = d->secretOverride;
    if (!d->settings.isComplete()) {
        std::lock_guard lock(d->dataMutex);
        d->error = why;
        return false;
    }
    if (d->requestedDataDir.isEmpty()) {
        // A restart keeps the temporary folder of the first start, and with it the data.
        if (!d->tempDir) {
            d->tempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/stw-devserver-XXXXXX");
            if (!d->tempDir->isValid()) {
                d->error = QStringLiteral("cannot make a temporary data folder");
                return false;
            }
        }
        d->dataDir = d->tempDir->path();
    } else {
        d->dataDir = QDir(d->requestedDataDir).absolutePath();
    }
    {
        std::lock_guard lock(d->dataMutex);
        // Open already means a restart, and the tables are there. Otherwise the registry must be
        // opened first, because the apps and the site create their tables in it.
        if (!d->registry.db().isOpen()
            && (!d->registry.open(d->dataDir) || !d->apps.createTables() || !d->site.createTables())) {
            d->error = QStringLiteral("cannot open the data folder %1").arg(d->dataDir);
            return false;
        }
        d->applier = std::make_unique<ActionApplier>(
            d->registry, [this](const Account& a) { return d->dataFor(a); },
            [this](const QString& url) { return d->factsFor(url); });
    }

    if (!d->reserveRefusedPort()) {
        std::lock_guard lock(d->dataMutex);
        d->error = QStringLiteral("cannot reserve a loopback port for refused connections");
        return false;
    }

    d->http = std::make_unique<httplib::Server>();
    // 64 MB; larger bodies are refused by the library before a handler sees them.
    d->http->set_payload_max_length(64 * 1024 * 1024);
    // One request per connection: an idle keep-alive connection would hold stop() for its whole time-out.
    d->http->set_keep_alive_max_count(1);
    // Replies travel over loopback: compressing them (the library picks brotli at its slowest setting whenever a
    // client accepts it) costs far more than it saves. The request object is the server's own, not const.
    // The API reads its form bodies itself (`handle`); left marked as a form, a body over the library's own
    // form limit (8 KB) would be refused with 413 before it gets there, and a "send" of a hundred queued actions
    // is larger than that.
    d->http->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        auto& request = const_cast<httplib::Request&>(req);
        request.headers.erase("Accept-Encoding");
        const auto type = request.headers.find("Content-Type");
        // rfind() with position 0 tests for a beginning. "/v3" covers both "/v3/..." and
        // "/v3beta/mobile", the two routes that end in handle().
        if (request.path.rfind("/v3", 0) == 0 && type != request.headers.end()
            && type->second.rfind("application/x-www-form-urlencoded", 0) == 0)
            type->second = "application/octet-stream";
        // A fake's form too (the fake reads it), its type kept aside for the fake.
        if (request.path.rfind("/svc/", 0) == 0 && type != request.headers.end()
            && type->second.rfind("application/x-www-form-urlencoded", 0) == 0) {
            request.headers.emplace(kKeptContentType, type->second);
            type->second = "application/octet-stream";
        }
        // Tells the library to go on with its normal routing, now with the changed headers.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    Impl* impl = d.get();
    // stop() shut the push service down, so it is opened again before its routes are installed on
    // the new HTTP server.
    d->push.reopen();
    d->push.install(*d->http);
    // Lets a tool outside this process push to an account by user name, with the payload as a JSON
    // object in the body. The reply tells for how many of the account's devices it was queued; 0
    // is a valid answer.
    d->http->Post("/push/account", [this](const httplib::Request& req, httplib::Response& res) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body));
        res.set_header("Content-Type", "application/json");
        if (!doc.isObject() || !req.has_param("username")) {
            res.status = 400;
            res.set_content(R"({"error":"a username and a JSON object payload are needed"})", "application/json");
            return;
        }
        const int queued = pushToAccount(QString::fromStdString(req.get_param_value("username")),
                                         doc.object().toVariantMap());
        res.set_content(QJsonDocument(QJsonObject{{QStringLiteral("queued"), queued}}).toJson(QJsonDocument::Compact)
                            .toStdString(),
                        "application/json");
    });
    // The group takes everything after "/v3/", slashes included, so "oauth/authorize" arrives as
    // one method name.
    d->http->Post(R"(/v3/(.+))", [impl](const httplib::Request& req, httplib::Response& res) {
        impl->handle(req, res, QString::fromStdString(req.matches[1].str()), false);
    });
    // Both spellings of the address count as the method "text", under which faults and delays for
    // the text service are planned.
    d->http->Post(R"(/v3beta/mobile(/text)?)", [impl](const httplib::Request& req, httplib::Response& res) {
        impl->handle(req, res, QStringLiteral("text"), true);
    });
    d->http->Post(R"(/(goto|forgot|auth/authorize|support/report))",
                  [impl](const httplib::Request& req, httplib::Response& res) { impl->serveSite(req, res); });
    // The outside services' fakes, every method, before the site's catch-all.
    const char* svcPattern = R"(/svc(?:/([^/]*)(/.*)?)?)";
    // Registered for five HTTP methods, so a fake sees each of them. With "/svc/facebook/me" the
    // pattern gives "facebook" and "/me".
    const auto svc = [impl](const httplib::Request& req, httplib::Response& res) { impl->serveService(req, res); };
    d->http->Get(svcPattern, svc);
    d->http->Post(svcPattern, svc);
    d->http->Put(svcPattern, svc);
    d->http->Delete(svcPattern, svc);
    d->http->Patch(svcPattern, svc);
    const char* inspectPattern = R"(/inspect/(.+))";
    const auto inspect = [impl](const httplib::Request& req, httplib::Response& res) { impl->serveInspection(req, res); };
    d->http->Get(inspectPattern, inspect);
    d->http->Post(inspectPattern, inspect);
    // Matches any path, and the library tries the routes in the order of registration, so this one
    // has to stay the last GET route.
    d->http->Get(R"(/.*)", [impl](const httplib::Request& req, httplib::Response& res) { impl->serveGet(req, res); });

    // The library listens with a queue of 5 waiting connections, where real servers keep hundreds: a client
    // that opens a few connections at once (a page's assets) would find its extra SYNs dropped and send them
    // again only a second later. The queue is widened once the socket is bound.
    socket_t listening = INVALID_SOCKET;
    // Setting own options replaces the library's default ones, so these are applied here by hand.
    // The lambda refers to a local variable, which is fine as long as the binding happens inside
    // this function.
    d->http->set_socket_options([&listening](socket_t sock) {
        httplib::default_socket_options(sock);
        listening = sock;
    });
    int bound = port;
    // The two calls report differently: the first returns the port it got, the second just
    // success, in which case `bound` already holds the wanted port.
    if (port == 0)
        bound = d->http->bind_to_any_port("127.0.0.1");
    else if (!d->http->bind_to_port("127.0.0.1", port))
        bound = -1;
    if (bound <= 0) {
        d->error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port);
        // Without this a failed server object would stay behind; now the next start() begins
        // afresh.
        d->http.reset();
        return false;
    }
    if (listening != INVALID_SOCKET)
        ::listen(listening, SOMAXCONN);
    // Set before the thread starts, because handlers build addresses from it through base().
    d->port = bound;
    {
        std::lock_guard lock(d->stopMutex);
        // Left true by an earlier stop(); unless it is reset, each delay would end at once and
        // drop its connection.
        d->stopping = false;
    }
    httplib::Server* http = d->http.get();
    d->thread = std::thread([http] { http->listen_after_bind(); });
    // Waits until the listen loop runs, so that a caller can rely on isRunning() after this
    // returns. The wait ends after 2000 steps of at least a millisecond, and the result then tells
    // whether it worked.
    for (int i = 0; i < 2000 && !http->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return http->is_running();
}

// The order matters: handlers waiting in a delay are woken first, then the push service and the
// HTTP server are told to end, and just then is the thread joined; a handler still asleep would
// hold up the join. Databases, mounted fakes, records and the last port stay for a later start().
// Calling it on a stopped server does nothing.
void DevServer::stop()
{
    if (!d->http)
        return;
    {
        // Changed under the lock, so that a handler between its test of the flag and its sleep
        // cannot miss the wake-up below.
        std::lock_guard lock(d->stopMutex);
        d->stopping = true;
    }
    d->stopCv.notify_all();
    d->push.shutdown();
    d->http->stop();
    if (d->thread.joinable())
        d->thread.join();
    d->http.reset();
}

bool DevServer::isRunning() const
{
    return d->http && d->http->is_running();
}

int DevServer::port() const
{
    return d->port;
}

QString DevServer::baseUrl() const
{
    return d->base();
}

int DevServer::refusedPort() const
{
    return d->refusedPort;
}

// The addresses contain the port, so they are usable after start() has set it; a restart on
// another port needs a new list. The same holds for the other address methods.
QStringList DevServer::corpusPageUrls() const
{
    QStringList urls;
    for (const QString& path : corpus::pagePaths())
        urls << baseUrl() + path;
    return urls;
}

QString DevServer::apiBaseUrl() const
{
    return baseUrl() + "/v3/";
}

QString DevServer::textServiceUrl() const
{
    return baseUrl() + "/v3beta/mobile";
}

PushService& DevServer::push()
{
    return d->push;
}

// The reason of the latest failure. A later success does not clear it, so it has a meaning just
// after a call that reported failure.
QString DevServer::errorString() const
{
    std::lock_guard lock(d->dataMutex);
    return d->error;
}

QString DevServer::dataDirectory() const
{
    return d->dataDir;
}

// The settings that make a client talk to this server in place of the real addresses. The values
// of the mounted fakes are put in after the fixed ones, in mount order, and replace any of the
// same name. Mount the fakes and start the server before asking.
QJsonObject DevServer::loopbackSettings() const
{
    const QString site = baseUrl();
    QJsonObject settings{{"WebBaseURL", site},
                         {"FormerWebBaseURL", site},
                         {"ReportPageURL", site + QLatin1String(SitePages::kReportPath)},
                         {"TwitterWebBaseURL", site + "/demo/twitter"}};
    std::lock_guard lock(d->svcMutex);
    for (const auto& f : d->fakes) {
        const QJsonObject own = f->fake->settings(d->serviceBase(f->name));
        for (auto it = own.constBegin(); it != own.constEnd(); ++it)
            settings.insert(it.key(), it.value());
    }
    return settings;
}

// Takes ownership in any case: a fake that is refused is destroyed. The name becomes part of an
// address, so it may have 1 to 40 lower-case letters, digits and hyphens and must not begin with a
// hyphen. A name already in use is refused.
bool DevServer::mountService(std::unique_ptr<ServiceFake> fake)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9][a-z0-9-]{0,39}$"));
    if (!fake)
        return false;
    const QString name = fake->name();
    if (!plain.match(name).hasMatch() || d->fakeNamed(name))
        return false;
    auto mounted = std::make_shared<Impl::MountedFake>();
    mounted->name = name;
    mounted->fake = std::move(fake);
    // Taken after fakeNamed() above has let go of the same lock. From here on requests can reach
    // the fake, which is why the entry is filled in first.
    std::lock_guard lock(d->svcMutex);
    d->fakes.push_back(std::move(mounted));
    return true;
}

// Returns how many were added; on a second call the names are taken and it gives 0.
int DevServer::mountDemoServices()
{
    int mounted = 0;
    for (const ServiceFakeFactory& make : builtInServiceFakes())
        mounted += mountService(make()) ? 1 : 0;
    // The graph takes the tokens the sign-in page hands out (both live as long as the server).
    auto* graph = dynamic_cast<FacebookGraphFake*>(service(QStringLiteral("facebook")));
    auto* signIn = dynamic_cast<FacebookDialogFake*>(service(QStringLiteral("facebook-dialog")));
    // Either cast gives null if that fake is missing, and then the graph keeps its own rule for
    // tokens. The plain pointer can be kept in the callback because mounted fakes are not removed.
    if (graph && signIn)
        graph->setTokenCheck([signIn](const QString& token) { return signIn->isIssuedToken(token); });
    return mounted;
}

// The pointer belongs to the server and is valid as long as it. The caller uses the fake without
// callMutex, so changes made while requests arrive depend on the fake's own locking.
ServiceFake* DevServer::service(const QString& name) const
{
    const std::shared_ptr<Impl::MountedFake> mounted = d->fakeNamed(name);
    return mounted ? mounted->fake.get() : nullptr;
}

QStringList DevServer::mountedServices() const
{
    std::lock_guard lock(d->svcMutex);
    QStringList names;
    for (const auto& f : d->fakes)
        names << f->name;
    return names;
}

// Empty for a name that is not mounted, so a caller can use it as a test too.
QString DevServer::serviceBaseUrl(const QString& name) const
{
    return d->fakeNamed(name) ? d->serviceBase(name) : QString();
}

QList<QPair<QString, QString>> DevServer::serviceSignIns() const
{
    std::lock_guard lock(d->svcMutex);
    QList<QPair<QString, QString>> signIns;
    for (const auto& f : d->fakes)
        signIns.append({f->name, f->fake->signIn()});
    return signIns;
}

// A copy, oldest first, of at most the last 500 requests. Unlike in the listing, nothing is
// masked.
QList<RecordedRequest> DevServer::serviceRequests(const QString& name) const
{
    const auto mounted = d->fakeNamed(name);
    if (!mounted)
        return {};
    std::lock_guard lock(d->svcMutex);
    return QList<RecordedRequest>(mounted->received.begin(), mounted->received.end());
}

// Works while the server runs; the next request to "/inspect/" already follows the new value.
void DevServer::setInspectable(bool on)
{
    d->inspectable = on;
}

// An unknown user gives an empty list, the same as a user without reports.
QStringList DevServer::reportedArticleViews(const QString& username) const
{
    std::lock_guard lock(d->dataMutex);
    const Account a = d->registry.accountForUsername(username);
    return a.isValid() ? d->site.articleViewReports(a.userId) : QStringList();
}

// This and the three methods below read the settings that start() loads, so ask after it.
// signingSecret() then gives the override, if there was one.
QString DevServer::phoneConsumerKey() const
{
    return d->settings.phoneConsumerKey;
}

QString DevServer::tabletConsumerKey() const
{
    return d->settings.tabletConsumerKey;
}

QString DevServer::signingSecret() const
{
    return d->settings.signingSecret;
}

QString DevServer::getUserHash() const
{
    return d->settings.getUserHash;
}

// An empty address is replaced by one made from the user name. For an account that really has
// none, use addAccountWithoutAddress().
QString DevServer::addAccount(const QString& username, const QString& password, const QString& email)
{
    return addAccountWithAddress(username, password, email.isEmpty() ? username + "@example.com" : email);
}

QString DevServer::addAccountWithoutAddress(const QString& username, const QString& password)
{
    return addAccountWithAddress(username, password, QString());
}

// Returns the new account's access token, or an empty string on failure. The registry is opened by
// start(), so before that no account can be added, and errorString() is not set for that case; it
// is when the registry refuses the name, password or address.
QString DevServer::addAccountWithAddress(const QString& username, const QString& password, const QString& email)
{
    std::lock_guard lock(d->dataMutex);
    if (!d->registry.db().isOpen())
        return {};
    QString why;
    const Account a = d->registry.createAccount(username, password, email, &why);
    if (!a.isValid()) {
        d->error = why;
        return {};
    }
    d->dataFor(a);
    return a.accessToken;
}

QString DevServer::accessToken(const QString& username) const
{
    std::lock_guard lock(d->dataMutex);
    return d->registry.accountForUsername(username).accessToken;
}

// Adds made-up articles straight into the account's data, without going through the API, and
// returns what the store reports as added. An unknown user or a count below 1 gives 0; more than a
// million is cut to a million.
int DevServer::seedItems(const QString& username, int count)
{
    std::lock_guard lock(d->dataMutex);
    const Account a = d->registry.accountForUsername(username);
    AccountData* data = a.isValid() ? d->dataFor(a) : nullptr;
    if (!data || count <= 0)
        return 0;
    count = qMin(count, 1000000);
    std::vector<NewItem> items;
    items.reserve(size_t(count));
    // The numbering goes on from what is there: with 20 items, a call for 3 makes articles 21 to
    // 23, so repeated calls do not produce the same addresses while nothing is deleted.
    const qint64 base = data->countItems();
    // A second apart, ending a second ago, and always newer than every item already there (an earlier seed in
    // the same second would otherwise tie with them).
    const qint64 newest = data->db().queryInt("SELECT MAX(time_added) FROM items", 0);
    // With the clock at 1000 and 10 items wanted the times are 990 to 999. If the newest existing
    // item has 995, they start at 996 instead and run to 1005, so some may lie a little in the
    // future.
    const qint64 first = qMax(QDateTime::currentSecsSinceEpoch() - count, newest + 1);
    // This transaction is on the registry's database and spans the whole loop. It is committed
    // before the items go into the account's own database, which is another file.
    SqliteTransaction tx(d->registry.db());
    for (int i = 0; i < count; ++i) {
        const qint64 n = base + i + 1;
        const QString url = QStringLiteral("https://example.com/%1/article-%2").arg(a.username).arg(n);
        NewItem item = d->applier->newItemForUrl(url, QStringLiteral("Seeded article %1").arg(n));
        item.resolvedTitle = item.givenTitle;
        item.excerpt = QStringLiteral("The excerpt of seeded article %1.").arg(n);
        // Varies the length without chance: from 200 to 1199 words, 201 for article 1 and 200 for
        // article 1000.
        item.wordCount = int(200 + n % 1000);
        item.isArticle = 1;
        item.timeAdded = first + i;
        // Each seventh article gets one of five tags: number 7 gets "tag2", 14 "tag4" and 35
        // "tag0".
        if (n % 7 == 0)
            item.tags << QStringLiteral("tag%1").arg(n % 5);
        items.push_back(item);
    }
    tx.commit();
    return data->seedItems(items);
}

// Fills an account with the demo list, extra addresses, friends, their shares and an authorised
// app. It can be run again on the same data: friends, shares and the app are looked up before they
// are made. Returns the items added plus the shares that arrived; a held share is not counted.
int DevServer::seedDemo(const QString& username)
{
    std::lock_guard lock(d->dataMutex);
    const Account a = d->registry.accountForUsername(username);
    AccountData* data = a.isValid() ? d->dataFor(a) : nullptr;
    if (!data)
        return 0;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    std::vector<NewItem> items;
    QList<DemoEntry> shared;
    QList<QPair<qint64, QString>> tweets;
    for (const DemoEntry& e : demo::entries()) {
        if (e.sharedByFriend) {
            // Set aside for the end, because the friends who send them have to exist first.
            shared << e;
            continue;
        }
        NewItem item = d->applier->newItemForUrl(d->base() + e.path, e.title);
        if (item.itemId <= 0)
            continue;
        // The title found on the page itself has priority; the list's title fills in when there is
        // none.
        if (item.resolvedTitle.isEmpty())
            item.resolvedTitle = e.title;
        item.status = e.archived ? 1 : 0;
        item.favorite = e.favorite ? 1 : 0;
        item.tags = e.tags;
        // The extra minute keeps an item with daysAgo 0 in the past. Two days ago gives 172860
        // seconds before now.
        item.timeAdded = now - qint64(e.daysAgo) * 86400 - 60;
        items.push_back(item);
        if (!e.tweetId.isEmpty())
            tweets << qMakePair(item.itemId, e.tweetId);
    }
    const int added = data->seedItems(items);
    {
        // Tweet items carry their tweet's id (meta 1), as the service marks them.
        SqliteStatement s = data->db().prepare("REPLACE INTO meta_values (item_id, meta_id, value) VALUES (?,1,?)");
        for (const auto& [itemId, tweetId] : tweets) {
            // One prepared statement serves all rows, so it has to be reset before new values are
            // bound.
            s.reset();
            s.bindAll(itemId, tweetId);
            s.run();
        }
    }

    // The demo account's addresses: its own, a confirmed extra one, and an extra one it added and has not
    // confirmed yet.
    if (a.email.isEmpty()) {
        QString why;
        d->registry.updateProfile(a.userId, QStringLiteral("email"), username + QStringLiteral("@demo.test"), &why);
    }
    const QString extraAddress = username + QStringLiteral(".extra@demo.test");
    if (!d->registry.accountForEmail(extraAddress).isValid()) {
        QString why;
        d->registry.addAlias(a.userId, extraAddress, &why);
    }
    const QString workAddress = username + QStringLiteral(".work@demo.test");
    if (!d->registry.accountForEmail(workAddress).isValid()) {
        QString why;
        qint64 owner = 0;
        QString confirmed;
        // Three steps in order: add the address, issue a confirmation, redeem it at once. That is
        // what a user would do with the mailed link, and it leaves the address confirmed.
        if (d->registry.addAlias(a.userId, workAddress, &why))
            d->registry.redeemConfirmation(d->registry.issueConfirmation(a.userId, workAddress), &owner, &confirmed);
    }

    // The demo friends (each signs in with its user name as password), with their round pictures.
    QHash<QString, Account> friendAccounts;
    for (const DemoFriend& f : demo::friends()) {
        // A friend who exists already is used as found; names and picture are set just for a newly
        // created account.
        Account account = d->registry.accountForUsername(f.username);
        if (!account.isValid()) {
            QString why;
            account = d->registry.createAccount(f.username, f.username, f.email, &why);
            if (account.isValid()) {
                if (!f.firstName.isEmpty())
                    d->registry.updateProfile(account.userId, QStringLiteral("first_name"), f.firstName, &why);
                if (!f.lastName.isEmpty())
                    d->registry.updateProfile(account.userId, QStringLiteral("last_name"), f.lastName, &why);
                if (f.hasPicture)
                    d->registry.setAvatar(account.userId, d->base() + demo::avatarPath(f.username));
            }
            // Read again because the names and the picture were stored after `account` was filled;
            // the copy would still hold the old values.
            account = d->registry.accountForUsername(f.username);
        }
        if (account.isValid())
            friendAccounts.insert(f.username, account);
    }

    // Their shares arrive as pending shares (the one to the unconfirmed address is held until it is confirmed).
    int sharesMade = 0;
    for (const DemoEntry& e : shared) {
        const Account from = friendAccounts.value(e.sharedBy.isEmpty() ? QStringLiteral("sam") : e.sharedBy);
        AccountData* fromData = from.isValid() ? d->dataFor(from) : nullptr;
        const QString normalized = normalizeUrl(d->base() + e.path);
        // A share may have been made on an earlier run and either still be held or already have
        // become an item, so both places are looked at. The addresses are compared in normalized
        // form, as the registry knows them.
        bool held = false;
        for (const Registry::HeldShare& h : d->registry.heldSharesFor(a.userId))
            held = held || normalizeUrl(h.url) == normalized;
        if (!fromData || held || data->hasItem(d->registry.itemIdForUrl(normalized)))
            continue;  // shared on an earlier run
        // An address as target makes the share wait for its confirmation; a friend id reaches the
        // account directly.
        const QJsonObject to = e.toUnconfirmedAddress ? QJsonObject{{"email", extraAddress}}
                                                      : QJsonObject{{"friend_id", QString::number(a.userId)}};
        // The share is made as the friend's own "shared_to" action, on the friend's database and
        // revision, the same way send() would apply it. The demo account's side follows from that
        // action.
        SqliteTransaction tx(fromData->db());
        const qint64 rev = fromData->beginChange();
        d->applier->apply(from, *fromData,
                          QJsonObject{{"action", "shared_to"},
                                      {"url", d->base() + e.path},
                                      {"title", e.title},
                                      {"comment", e.shareComment},
                                      {"quote", e.shareQuote},
                                      {"to", QJsonArray{to}},
                                      {"time", now - qint64(e.shareMinutesAgo) * 60}},
                          rev);
        tx.commit();
        if (!e.toUnconfirmedAddress)
            ++sharesMade; // the held one joins the list once its address is confirmed
    }

    // An app the account has authorised, for the developers page.
    if (d->apps.grantedApps(a.userId).isEmpty()) {
        const qint64 app = d->apps.registerApp(QStringLiteral("Demo Reader"), QStringLiteral("demoreader"), QStringLiteral("add"));
        const QString token = d->apps.issueRequestToken(app, QStringLiteral("demoreader://authorized"));
        d->apps.answer(token, a.userId, true);
    }
    return added + sharesMade;
}

// The link of each mail the account was sent, so that a test can open it in place of a mail
// program. An unknown user gives an empty list.
QStringList DevServer::confirmationLinks(const QString& username) const
{
    std::lock_guard lock(d->dataMutex);
    const Account a = d->registry.accountForUsername(username);
    QStringList links;
    if (a.isValid())
        for (const Registry::Mail& mail : d->registry.mailsFor(a.userId))
            links << mail.link;
    return links;
}

void DevServer::setSlowPageDelay(int milliseconds)
{
    std::lock_guard lock(d->stateMutex);
    // Kept between 0 and one minute, so a wrong number cannot block a handler for long. Applies to
    // slow pages requested from now on.
    d->slowPageMs = qBound(0, milliseconds, 60000);
}

// The account's items as the API would describe them, newest first; items added in the same second
// are ordered by id, the higher one first.
QVariantList DevServer::items(const QString& username) const
{
    std::lock_guard lock(d->dataMutex);
    const Account a = d->registry.accountForUsername(username);
    AccountData* data = a.isValid() ? d->dataFor(a) : nullptr;
    QVariantList list;
    if (!data)
        return list;
    std::vector<qint64> ids;
    SqliteStatement s = data->db().prepare("SELECT item_id FROM items ORDER BY time_added DESC, item_id DESC");
    while (s.step())
        ids.push_back(s.int64(0));
    // itemObjects() takes a set, which has no order, so the objects are picked out by id in the
    // order of the query below.
    QSet<qint64> set(ids.begin(), ids.end());
    const auto objects = data->itemObjects(set);
    for (qint64 id : ids)
        list << objects.value(id).toVariantMap();
    return list;
}

QVariantMap DevServer::item(const QString& username, qint64 itemId) const
{
    std::lock_guard lock(d->dataMutex);
    const Account a = d->registry.accountForUsername(username);
    AccountData* data = a.isValid() ? d->dataFor(a) : nullptr;
    return data ? data->itemObject(itemId).toVariantMap() : QVariantMap();
}

// The account's action log, as a test sees what the client's "send" calls brought about.
// registeredPushTokens() is built on it.
QVariantList DevServer::appliedActions(const QString& username) const
{
    std::lock_guard lock(d->dataMutex);
    const Account a = d->registry.accountForUsername(username);
    AccountData* data = a.isValid() ? d->dataFor(a) : nullptr;
    QVariantList list;
    if (data) {
        for (const QJsonObject& o : data->loggedActions())
            list << o.toVariantMap();
    }
    return list;
}

QVariantList DevServer::pendingShares(const QString& username) const
{
    std::lock_guard lock(d->dataMutex);
    const Account a = d->registry.accountForUsername(username);
    AccountData* data = a.isValid() ? d->dataFor(a) : nullptr;
    QVariantList list;
    if (!data)
        return list;
    // Status 0 marks the shares still waiting for an answer. The share holds just the item's id,
    // so the address is taken from the item.
    SqliteStatement s = data->db().prepare(
        "SELECT from_friend_id, comment, quote, item_id FROM shares WHERE status = 0 ORDER BY share_id");
    while (s.step()) {
        const QJsonObject item = data->itemObject(s.int64(3));
        list << QVariantMap{{QStringLiteral("from_friend_id"), s.int64(0)},
                            {QStringLiteral("comment"), s.text(1)},
                            {QStringLiteral("quote"), s.text(2)},
                            {QStringLiteral("url"), item.value("given_url").toString()}};
    }
    return list;
}

qint64 DevServer::userId(const QString& username) const
{
    std::lock_guard lock(d->dataMutex);
    return d->registry.accountForUsername(username).userId;
}

// Nothing stores the current tokens; they follow from replaying the logged actions. After
// registering A and B and deregistering A, just B is left. A repeated registration does not list a
// token twice. It locks dataMutex through appliedActions(), so it must be called without that
// lock.
QStringList DevServer::registeredPushTokens(const QString& username) const
{
    QStringList tokens;
    for (const QVariant& entry : appliedActions(username)) {
        const QVariantMap action = entry.toMap();
        const QString name = action.value(QStringLiteral("action")).toString();
        const QString token = action.value(QStringLiteral("token")).toString();
        if (token.isEmpty())
            continue;
        if (name == QLatin1String("register_push") && !tokens.contains(token))
            tokens << token;
        else if (name == QLatin1String("deregister_push"))
            tokens.removeAll(token);
    }
    return tokens;
}

// Queues the payload for each token the account has registered and returns how many the push
// service took. Tokens that cannot be read are skipped, not reported.
int DevServer::pushToAccount(const QString& username, const QVariantMap& payload)
{
    int queued = 0;
    for (const QString& text : registeredPushTokens(username)) {
        // "<environment>::<Base64>"; the push network knows the token by its hexadecimal form.
        const qsizetype separator = text.indexOf(QLatin1String("::"));
        if (separator < 0)
            continue;
        // Decoding is strict: a character outside Base64 makes the result false instead of being
        // dropped. "x::AQI=" holds the bytes 1 and 2 and becomes "0102".
        const auto bytes = QByteArray::fromBase64Encoding(text.mid(separator + 2).toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
        if (bytes && !bytes.decoded.isEmpty() && d->push.send(QString::fromLatin1(bytes.decoded.toHex()), payload))
            ++queued;
    }
    return queued;
}

// Returns 0 when the registry is not open, that is before start().
qint64 DevServer::registerApp(const QString& name, const QString& urlScheme, const QString& permission)
{
    std::lock_guard lock(d->dataMutex);
    return d->registry.db().isOpen() ? d->apps.registerApp(name, urlScheme, permission) : 0;
}

QString DevServer::issueRequestToken(qint64 appId, const QString& redirectUri)
{
    std::lock_guard lock(d->dataMutex);
    return d->registry.db().isOpen() ? d->apps.issueRequestToken(appId, redirectUri) : QString();
}

// Goes through a request token and a yes to it, as an approval by the user would, so the grant
// looks the same to the rest of the server. False for an unknown user or when no token could be
// issued.
bool DevServer::grantApp(const QString& username, qint64 appId)
{
    std::lock_guard lock(d->dataMutex);
    const Account a = d->registry.accountForUsername(username);
    const QString token = a.isValid() ? d->apps.issueRequestToken(appId, QStringLiteral("stowly-test:")) : QString();
    return !token.isEmpty() && d->apps.answer(token, a.userId, true);
}

QVariantList DevServer::publisherMessageEvents(const QString& username) const
{
    std::lock_guard lock(d->dataMutex);
    const Account a = d->registry.accountForUsername(username);
    AccountData* data = a.isValid() ? d->dataFor(a) : nullptr;
    QVariantList list;
    if (data) {
        for (const QJsonObject& o : data->messageEvents())
            list << o.toVariantMap();
    }
    return list;
}

// Adds a page or replaces the one at that path; a missing leading slash is put in. Call it after
// start(), as the returned address contains the port.
QString DevServer::addPage(const QString& path, const QByteArray& body, const QString& contentType)
{
    const QString p = path.startsWith('/') ? path : '/' + path;
    std::lock_guard lock(d->dataMutex);
    d->pages.insert(p, {body, contentType});
    // All facts are forgotten, not just this address's: the cache may hold "not found" or old
    // content for the page, and its keys are normalized addresses, not paths.
    d->pageFacts.clear();
    return d->base() + p;
}

void DevServer::setAbTests(const QVariantMap& tests)
{
    std::lock_guard lock(d->dataMutex);
    d->abTests = QJsonObject::fromVariantMap(tests);
}

// Replaces both tables and their version together under the lock, so a client cannot receive the
// new version with the old tables.
void DevServer::setLoginTemplates(const QVariantMap& templates, const QVariantMap& aliases, int version)
{
    std::lock_guard lock(d->dataMutex);
    d->loginTemplates = QJsonObject::fromVariantMap(templates);
    d->loginAliases = QJsonObject::fromVariantMap(aliases);
    d->loginTemplatesVersion = version;
}

void DevServer::setFetchChunkSizes(int firstChunk, int chunk)
{
    std::lock_guard lock(d->dataMutex);
    // At least 1 each, since a chunk of 0 items would let a client ask for ever without getting
    // further.
    d->firstChunkSize = qMax(1, firstChunk);
    d->fetchChunkSize = qMax(1, chunk);
}

void DevServer::setTimestampWindow(int seconds)
{
    std::lock_guard lock(d->stateMutex);
    // A negative number becomes 0, which turns the check of the age off.
    d->timestampWindow = qMax(0, seconds);
}

void DevServer::setTextFetchTimeout(int milliseconds)
{
    std::lock_guard lock(d->stateMutex);
    // From a tenth of a second to a minute.
    d->textFetchTimeoutMs = qBound(100, milliseconds, 60000);
}

// Plans `count` failures, one for each of the next requests of that method, behind any faults
// already planned. "*" as the method stands for any request that has no fault of its own. The
// request is recorded but not processed.
void DevServer::failNext(const QString& method, int count, int status, const QString& message)
{
    std::lock_guard lock(d->stateMutex);
    for (int i = 0; i < count; ++i)
        d->faults[method].push_back({FaultKind::Fail, status, message});
}

// Delays one request. It uses up no fault, so a delay and a failure planned for the same method
// meet in the same request.
void DevServer::delayNext(const QString& method, int milliseconds)
{
    std::lock_guard lock(d->stateMutex);
    d->delays[method].push_back(qMax(0, milliseconds));
}

// The request is processed and its changes are kept; what the client gets is a reply that does not
// parse.
void DevServer::malformedNext(const QString& method)
{
    std::lock_guard lock(d->stateMutex);
    d->faults[method].push_back({FaultKind::Malformed, 0, {}});
}

// AfterProcessing lets the request take effect before the connection is closed; any other value
// closes it before anything is done. One entry is planned for each of the next `count` requests.
void DevServer::dropNext(const QString& method, int count, DropWhen when)
{
    std::lock_guard lock(d->stateMutex);
    for (int i = 0; i < count; ++i)
        d->faults[method].push_back(
            {when == DropWhen::AfterProcessing ? FaultKind::DropAfter : FaultKind::DropBefore, 0, {}});
}

// The seed restarts the generator, so a test can repeat a run. Planned faults are used first and
// draw no random number, so adding one shifts the random ones.
void DevServer::setRandomFailures(double rate, quint32 seed)
{
    std::lock_guard lock(d->stateMutex);
    d->randomRate = qBound(0.0, rate, 1.0);
    d->rng.seed(seed);
}

// Forgets planned faults and delays and turns the random ones off. Counts, last requests and used
// nonces are kept.
void DevServer::clearFaults()
{
    std::lock_guard lock(d->stateMutex);
    d->faults.clear();
    d->delays.clear();
    d->randomRate = 0;
}

// Counts every recorded request, the refused and dropped ones too. Use the names described at
// `counts`, such as "get" or "POST /goto".
int DevServer::requestCount(const QString& method) const
{
    std::lock_guard lock(d->stateMutex);
    auto it = d->counts.find(method);
    return it == d->counts.end() ? 0 : it->second;
}

QMap<QString, int> DevServer::requestCounts() const
{
    std::lock_guard lock(d->stateMutex);
    QMap<QString, int> counts;
    for (const auto& [name, count] : d->counts)
        counts.insert(name, count);
    return counts;
}

// Gives an empty record when nothing was recorded under that name.
RecordedRequest DevServer::lastRequest(const QString& method) const
{
    std::lock_guard lock(d->stateMutex);
    auto it = d->last.find(method);
    return it == d->last.end() ? RecordedRequest() : it->second;
}

// The value of the "Status" header, such as "404 Not Found". A status missing from the table gets
// a general word: 418 gives "418 Error".
QString DevServer::statusLine(int status)
{
    static const QHash<int, const char*> reasons{
        {200, "OK"},          {400, "Bad Request"},           {401, "Unauthorized"},
        {403, "Forbidden"},   {404, "Not Found"},             {405, "Method Not Allowed"},
        {409, "Conflict"},    {413, "Request Entity Too Large"}, {415, "Unsupported Media Type"},
        {429, "Too Many Requests"}, {500, "Internal Server Error"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
    const char* reason = reasons.value(status, "Error");
    return QStringLiteral("%1 %2").arg(status).arg(QLatin1String(reason));
}

// The MD5 of timestamp, nonce, token and secret joined without separators, as lower-case
// hexadecimal. The client has to join them in this same order. An empty token adds nothing to the
// text.
QString DevServer::signature(const QString& timestamp, const QString& nonce, const QString& token,
                             const QString& secret)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((timestamp + nonce + token + secret).toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace devserver
