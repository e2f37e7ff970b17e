#pragma once
// The one cookie store of the application, shared by every thread's network manager (through a small
// QNetworkCookieJar per manager that forwards here) and by the web views. Safe from any thread.
//
// Cookies follow the usual rules (Qt's: domain and path matching, host-only cookies, a cookie that arrives
// already expired deletes the stored one). The store persists to a file: after a change, a writer thread saves
// the persistent cookies once the changes of the next moment (`kSaveDelayMs`) have gathered, and destruction or
// `flush()` saves at once; at load, session cookies and expired ones are dropped, so session cookies end with
// the process. Expired cookies are never returned.
//
// Shutdown is orderly: `shutdown()` stops and joins the writer and saves what is pending; after it, every
// change is saved at once on the changing thread. The shared jar lives for the process (network managers of
// other threads keep pointing at it) and shuts down when the application is about to quit, when the
// application object goes and, as a last resort, from an exit handler, so its writer never outlives the
// statics it uses.
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QNetworkCookieJar;
class QObject;
class UrlResponse;

class CookieJar {
public:
    static constexpr int kSaveDelayMs = 100;

    // The application's jar, its file under the application home (Library/Cookies/Cookies.txt); made on first
    // use.
    static std::shared_ptr<CookieJar> shared();

    // A jar kept in `filePath` (loaded now when it exists). An empty path keeps cookies in memory only.
    explicit CookieJar(const QString& filePath);
    ~CookieJar();
    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    const QString& filePath() const { return filePath_; }

    // Writes pending changes now (the application calls it when it is about to end).
    void flush();
    // Stops and joins the writer, then writes what is pending; later changes are written at once. Safe to
    // call more than once and from any thread except the writer's.
    void shutdown();

    // Cookies to send to `url` (domain, path, secure and expiry rules applied), most specific path first.
    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const;
    // The "Cookie" request header text for `url`: "name=value; name2=value2"; empty when there are none.
    QString cookieHeaderForUrl(const QUrl& url) const;

    // Stores cookies that `url` sent (the rules decide which are acceptable). Returns whether any was stored.
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url);
    // The same from the text of "Set-Cookie" header fields (several cookies may be separated by new lines).
    bool setCookiesFromHeader(const QByteArray& setCookieHeader, const QUrl& url);
    // The same from a response's "Set-Cookie" fields, for the response's URL.
    bool setCookiesFromResponse(const UrlResponse& response);

    // Stores one cookie as it stands (it must name its domain), replacing one of the same name, domain and path.
    bool setCookie(const QNetworkCookie& cookie);
    bool deleteCookie(const QNetworkCookie& cookie);
    // Deletes every cookie that would be sent to `url`; returns how many went.
    int deleteCookiesForUrl(const QUrl& url);
    void deleteAllCookies();

    // Every stored cookie that has not expired.
    QList<QNetworkCookie> allCookies() const;

    // A forwarding jar for one network manager (which takes ownership when given it).
    QNetworkCookieJar* makeNetworkCookieJar(QObject* parent = nullptr);

    // Called after cookies changed (on the thread that changed them, outside the jar's lock), with the
    // cookie and whether it was removed. Returns a token for `removeChangeObserver`.
    using ChangeObserver = std::function<void(const QNetworkCookie& cookie, bool removed)>;
    int addChangeObserver(ChangeObserver observer);
    void removeChangeObserver(int token);

    class Store;

private:
    struct Change {
        QNetworkCookie cookie;
        bool removed;
    };
    void load();
    // With mutex_ held: schedules a save; true when the writer has stopped and the caller must save (with
    // `flush`) once the lock is gone.
    bool changedLocked();
    QByteArray serializedLocked() const;
    // Writes the jar's text serialised as snapshot number `snapshot`, unless a later snapshot was written.
    void write(const QByteArray& text, quint64 snapshot);
    void writerLoop();
    void notify(const QList<Change>& changes);

    QString filePath_;
    mutable std::mutex mutex_;
    std::unique_ptr<Store> store_;
    bool dirty_ = false;
    bool writerSaving_ = false; // the writer has taken a state and not yet written it, under mutex_
    bool stopping_ = false;
    quint64 snapshots_ = 0; // serialised texts so far, under mutex_
    std::condition_variable wake_;
    std::thread writer_; // started on the first change
    std::mutex fileMutex_; // orders writes; taken without mutex_
    QByteArray lastWritten_;
    quint64 writtenSnapshot_ = 0; // the newest snapshot written, under fileMutex_

    std::mutex observersMutex_;
    QList<QPair<int, ChangeObserver>> observers_;
    int nextObserverToken_ = 1;
};
