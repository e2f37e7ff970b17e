#include "platform/web/WebCookieBridge.h"

#include "platform/foundation/MainQueue.h"
#include "platform/net/CookieJar.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>
#include <QWebEngineCookieStore>

namespace ui {

namespace {

bool sameIdentity(const QNetworkCookie& a, const QNetworkCookie& b)
{
    return a.name() == b.name() && a.domain() == b.domain() && a.path() == b.path();
}

bool sameCookie(const QNetworkCookie& a, const QNetworkCookie& b)
{
    return sameIdentity(a, b) && a.value() == b.value() && a.isSecure() == b.isSecure() &&
           a.isSessionCookie() == b.isSessionCookie() &&
           (a.isSessionCookie() || a.expirationDate().toSecsSinceEpoch() == b.expirationDate().toSecsSinceEpoch());
}

} // namespace

WebCookieBridge::WebCookieBridge(std::shared_ptr<CookieJar> jar, QWebEngineCookieStore* store, QObject* parent)
    : QObject(parent), m_jar(std::move(jar)), m_store(store)
{
    if (!m_jar || !m_store)
        return;
    connect(m_store, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie& c) { fromStore(c, false); });
    connect(m_store, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie& c) { fromStore(c, true); });
    QPointer<WebCookieBridge> self = this;
    m_observer = m_jar->addChangeObserver([self](const QNetworkCookie& cookie, bool removed) {
        if (isMainThread()) {
            if (self)
                self->toStore(cookie, removed);
            return;
        }
        // The bridge lives on the main thread; a change made elsewhere reaches the store there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, cookie, removed] {
                if (self)
                    self->toStore(cookie, removed);
            },
            Qt::QueuedConnection);
    });
    for (const QNetworkCookie& c : m_jar->allCookies())
        toStore(c, false);
}

WebCookieBridge::~WebCookieBridge()
{
    if (m_jar && m_observer)
        m_jar->removeChangeObserver(m_observer);
}

void WebCookieBridge::fromStore(const QNetworkCookie& cookie, bool removed)
{
    if (cookie.domain().isEmpty())
        return;
    const QList<QNetworkCookie> all = m_jar->allCookies();
    m_applyingFromStore = true;
    if (removed) {
        for (const QNetworkCookie& c : all) {
            if (sameCookie(c, cookie)) { // an older value replaced since is not removed
                m_jar->deleteCookie(c);
                break;
            }
        }
    } else {
        bool known = false;
        for (const QNetworkCookie& c : all)
            known = known || sameCookie(c, cookie);
        if (!known)
            m_jar->setCookie(cookie);
    }
    m_applyingFromStore = false;
}

void WebCookieBridge::toStore(const QNetworkCookie& cookie, bool removed)
{
    if (m_applyingFromStore || !m_store)
        return;
    // The engine finds a cookie by its name and an address it would be sent to: the cookie's own host and path
    // (an address at "/" does not reach a cookie kept to a deeper path, and such a cookie would stay).
    QNetworkCookie copy = cookie;
    QString host = cookie.domain();
    if (host.startsWith(QLatin1Char('.')))
        host.remove(0, 1);
    else
        copy.setDomain(QString()); // host-only: the engine takes the host from the origin
    QUrl origin;
    origin.setScheme(cookie.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
    origin.setHost(host);
    origin.setPath(cookie.path().startsWith(QLatin1Char('/')) ? cookie.path() : QStringLiteral("/"));
    if (removed)
        m_store->deleteCookie(copy, origin);
    else
        m_store->setCookie(copy, origin);
}

} // namespace ui
