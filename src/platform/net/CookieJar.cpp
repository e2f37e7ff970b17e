#include "platform/net/CookieJar.h"

#include "platform/foundation/Paths.h"
#include "platform/net/UrlResponse.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QNetworkCookieJar>

#include <algorithm>
#include <cstdlib>

namespace {

bool isExpired(const QNetworkCookie& cookie, const QDateTime& now)
{
    return !cookie.isSessionCookie() && cookie.expirationDate() < now;
}

// A literal, not a QByteArray object: nothing the writer reads may be destroyed at exit before the writer stops.
constexpr char kFileHeader[] = "# cookies 1\n";

} // namespace

// Qt's cookie rules over a plain list; only ever used with the owning jar's mutex held. Records what changed
// so the jar can persist and tell observers once the lock is gone.
class CookieJar::Store : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::setAllCookies;

    bool insertCookie(const QNetworkCookie& cookie) override
    {
        const bool replaced = QNetworkCookieJar::deleteCookie(cookie);
        if (isExpired(cookie, QDateTime::currentDateTimeUtc())) { // an expired cookie deletes its namesake
            if (replaced)
                changes.append({cookie, true});
            return false;
        }
        QList<QNetworkCookie> cookies = allCookies();
        cookies.append(cookie);
        setAllCookies(cookies);
        changes.append({cookie, false});
        return true;
    }

    bool removeCookie(const QNetworkCookie& cookie)
    {
        if (!QNetworkCookieJar::deleteCookie(cookie))
            return false;
        changes.append({cookie, true});
        return true;
    }

    QList<Change> takeChanges() { return std::exchange(changes, {}); }

    QList<Change> changes;
};

namespace {

// What one network manager sees: every call goes to the shared jar.
class ForwardingCookieJar : public QNetworkCookieJar {
public:
    ForwardingCookieJar(CookieJar* jar, QObject* parent)
        : QNetworkCookieJar(parent)
        , jar_(jar)
    {
    }
    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override { return jar_->cookiesForUrl(url); }
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override
    {
        return jar_->setCookiesFromUrl(cookies, url);
    }
    bool insertCookie(const QNetworkCookie& cookie) override { return jar_->setCookie(cookie); }
    bool updateCookie(const QNetworkCookie& cookie) override { return jar_->setCookie(cookie); }
    bool deleteCookie(const QNetworkCookie& cookie) override { return jar_->deleteCookie(cookie); }

private:
    CookieJar* jar_;
};

} // namespace

namespace {

void shutdownSharedJar()
{
    CookieJar::shared()->shutdown();
}

} // namespace

std::shared_ptr<CookieJar> CookieJar::shared()
{
    // Never destroyed: per-thread network managers and web views may still reach the jar while the process
    // ends. It is shut down instead, at the earliest of: the application about to quit, the application object
    // going, the exit handlers.
    static std::shared_ptr<CookieJar>* const jar = [] {
        auto* made = new std::shared_ptr<CookieJar>(
            std::make_shared<CookieJar>(Paths::home() + QStringLiteral("/Library/Cookies/Cookies.txt")));
        // Run the saving path once now, so what it uses is set up before the exit handler below is registered
        // and is therefore torn down only after that handler has stopped the writer.
        {
            std::lock_guard lock((*made)->mutex_);
            (*made)->serializedLocked();
        }
        QNetworkCookie probe("probe", "1");
        probe.setDomain(QStringLiteral("example.invalid"));
        probe.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
        probe.toRawForm(QNetworkCookie::Full);
        Paths::makeDirectories(QFileInfo((*made)->filePath_).absolutePath());
        std::atexit(shutdownSharedJar);
        qAddPostRoutine(shutdownSharedJar);
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, shutdownSharedJar, Qt::DirectConnection);
        return made;
    }();
    return *jar;
}

CookieJar::CookieJar(const QString& filePath)
    : filePath_(filePath)
    , store_(std::make_unique<Store>())
{
    load();
}

CookieJar::~CookieJar()
{
    shutdown();
}

void CookieJar::shutdown()
{
    std::thread writer;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        writer = std::move(writer_);
    }
    wake_.notify_all();
    if (writer.joinable())
        writer.join();
    flush();
}

void CookieJar::load()
{
    if (filePath_.isEmpty() || !Paths::fileExists(filePath_))
        return;
    const QByteArray text = Paths::readFile(filePath_);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> cookies;
    for (const QByteArray& line : text.split('\n')) {
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(line)) {
            // A damaged line gives no cookie or one without a domain: skipped.
            if (cookie.isSessionCookie() || isExpired(cookie, now) || cookie.domain().isEmpty()
                || cookie.name().isEmpty())
                continue;
            cookies.append(cookie);
        }
    }
    {
        std::lock_guard lock(fileMutex_);
        lastWritten_ = text;
    }
    std::lock_guard lock(mutex_);
    store_->setAllCookies(cookies);
}

QByteArray CookieJar::serializedLocked() const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QByteArray> lines;
    for (const QNetworkCookie& cookie : store_->allCookies()) {
        if (!cookie.isSessionCookie() && !isExpired(cookie, now))
            lines.append(cookie.toRawForm(QNetworkCookie::Full));
    }
    std::sort(lines.begin(), lines.end());
    QByteArray text(kFileHeader);
    for (const QByteArray& line : lines)
        text += line + '\n';
    return text;
}

void CookieJar::write(const QByteArray& text, quint64 snapshot)
{
    std::lock_guard lock(fileMutex_);
    // The writer and `flush` serialise under one lock but write under another: an older snapshot that reaches
    // the file after a newer one would bring back a smaller jar.
    if (snapshot <= writtenSnapshot_)
        return;
    writtenSnapshot_ = snapshot;
    if (text == lastWritten_)
        return; // only session cookies changed, or nothing at all
    Paths::makeDirectories(QFileInfo(filePath_).absolutePath());
    if (Paths::writeFileAtomically(filePath_, text))
        lastWritten_ = text;
}

bool CookieJar::changedLocked()
{
    if (filePath_.isEmpty())
        return false;
    dirty_ = true;
    if (stopping_)
        return true; // no writer any more: the changing thread saves
    if (!writer_.joinable())
        writer_ = std::thread([this] { writerLoop(); });
    wake_.notify_all();
    return false;
}

void CookieJar::writerLoop()
{
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return dirty_ || stopping_; });
        if (stopping_)
            return; // shutdown() saves what is left
        // Let the changes of the next moment gather into the same write.
        wake_.wait_for(lock, std::chrono::milliseconds(kSaveDelayMs), [this] { return stopping_; });
        if (stopping_)
            return;
        dirty_ = false;
        writerSaving_ = true;
        const QByteArray text = serializedLocked();
        const quint64 snapshot = ++snapshots_;
        lock.unlock();
        write(text, snapshot);
        lock.lock();
        writerSaving_ = false;
    }
}

void CookieJar::flush()
{
    if (filePath_.isEmpty())
        return;
    QByteArray text;
    quint64 snapshot = 0;
    {
        std::lock_guard lock(mutex_);
        // While the writer saves a state it took, that state may not be in the file yet: write it (or a newer
        // one) here rather than return before it is.
        if (!dirty_ && !writerSaving_)
            return;
        dirty_ = false;
        text = serializedLocked();
        snapshot = ++snapshots_;
    }
    write(text, snapshot);
}

void CookieJar::notify(const QList<Change>& changes)
{
    if (changes.isEmpty())
        return;
    QList<ChangeObserver> observers;
    {
        std::lock_guard lock(observersMutex_);
        for (const auto& entry : observers_)
            observers.append(entry.second);
    }
    for (const Change& change : changes) {
        for (const ChangeObserver& observer : observers)
            observer(change.cookie, change.removed);
    }
}

QList<QNetworkCookie> CookieJar::cookiesForUrl(const QUrl& url) const
{
    std::lock_guard lock(mutex_);
    return store_->cookiesForUrl(url);
}

QString CookieJar::cookieHeaderForUrl(const QUrl& url) const
{
    QStringList pairs;
    for (const QNetworkCookie& cookie : cookiesForUrl(url))
        pairs.append(QString::fromUtf8(cookie.toRawForm(QNetworkCookie::NameAndValueOnly)));
    return pairs.join(QStringLiteral("; "));
}

bool CookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url)
{
    QList<Change> changes;
    bool stored;
    bool saveNow = false;
    {
        std::lock_guard lock(mutex_);
        stored = store_->setCookiesFromUrl(cookies, url);
        changes = store_->takeChanges();
        if (!changes.isEmpty())
            saveNow = changedLocked();
    }
    if (saveNow)
        flush();
    notify(changes);
    return stored;
}

bool CookieJar::setCookiesFromHeader(const QByteArray& setCookieHeader, const QUrl& url)
{
    return setCookiesFromUrl(QNetworkCookie::parseCookies(setCookieHeader), url);
}

bool CookieJar::setCookiesFromResponse(const UrlResponse& response)
{
    QByteArray header;
    for (const auto& field : response.headerList()) {
        if (field.first.compare(QLatin1String("Set-Cookie"), Qt::CaseInsensitive) == 0)
            header += field.second.toLatin1() + '\n';
    }
    return !header.isEmpty() && setCookiesFromHeader(header, response.url());
}

bool CookieJar::setCookie(const QNetworkCookie& cookie)
{
    if (cookie.domain().isEmpty() || cookie.name().isEmpty())
        return false;
    QNetworkCookie stored = cookie;
    if (stored.path().isEmpty())
        stored.setPath(QStringLiteral("/"));
    QList<Change> changes;
    bool inserted;
    bool saveNow = false;
    {
        std::lock_guard lock(mutex_);
        inserted = store_->insertCookie(stored);
        changes = store_->takeChanges();
        if (!changes.isEmpty())
            saveNow = changedLocked();
    }
    if (saveNow)
        flush();
    notify(changes);
    return inserted;
}

bool CookieJar::deleteCookie(const QNetworkCookie& cookie)
{
    QList<Change> changes;
    bool removed;
    bool saveNow = false;
    {
        std::lock_guard lock(mutex_);
        removed = store_->removeCookie(cookie);
        changes = store_->takeChanges();
        if (!changes.isEmpty())
            saveNow = changedLocked();
    }
    if (saveNow)
        flush();
    notify(changes);
    return removed;
}

int CookieJar::deleteCookiesForUrl(const QUrl& url)
{
    // Secure cookies of the site go too, whichever scheme names it.
    QUrl secureUrl = url;
    if (secureUrl.scheme() == QLatin1String("http"))
        secureUrl.setScheme(QStringLiteral("https"));
    QList<Change> changes;
    bool saveNow = false;
    {
        std::lock_guard lock(mutex_);
        QList<QNetworkCookie> doomed = store_->cookiesForUrl(url);
        if (secureUrl != url)
            doomed += store_->cookiesForUrl(secureUrl);
        for (const QNetworkCookie& cookie : doomed)
            store_->removeCookie(cookie);
        changes = store_->takeChanges();
        if (!changes.isEmpty())
            saveNow = changedLocked();
    }
    if (saveNow)
        flush();
    notify(changes);
    return static_cast<int>(changes.size());
}

void CookieJar::deleteAllCookies()
{
    QList<Change> changes;
    bool saveNow = false;
    {
        std::lock_guard lock(mutex_);
        for (const QNetworkCookie& cookie : store_->allCookies())
            changes.append({cookie, true});
        store_->setAllCookies({});
        if (!changes.isEmpty())
            saveNow = changedLocked();
    }
    if (saveNow)
        flush();
    notify(changes);
}

QList<QNetworkCookie> CookieJar::allCookies() const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::lock_guard lock(mutex_);
    QList<QNetworkCookie> cookies = store_->allCookies();
    cookies.removeIf([&](const QNetworkCookie& cookie) { return isExpired(cookie, now); });
    return cookies;
}

QNetworkCookieJar* CookieJar::makeNetworkCookieJar(QObject* parent)
{
    return new ForwardingCookieJar(this, parent);
}

int CookieJar::addChangeObserver(ChangeObserver observer)
{
    std::lock_guard lock(observersMutex_);
    const int token = nextObserverToken_++;
    observers_.append({token, std::move(observer)});
    return token;
}

void CookieJar::removeChangeObserver(int token)
{
    std::lock_guard lock(observersMutex_);
    observers_.removeIf([token](const auto& entry) { return entry.first == token; });
}
