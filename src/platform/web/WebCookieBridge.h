#pragma once
// Keeps the web engine's cookie store and the network layer's shared cookie jar the same, both ways: cookies
// the pages set reach the jar (and so every URL connection and the file the jar persists to); cookies the jar
// gets (from connections, or set by code) reach the pages. Lives on the main thread; the jar may change on any.
#include <QNetworkCookie>
#include <QObject>

#include <memory>

class CookieJar;
class QWebEngineCookieStore;

namespace ui {

class WebCookieBridge : public QObject {
public:
    WebCookieBridge(std::shared_ptr<CookieJar> jar, QWebEngineCookieStore* store, QObject* parent = nullptr);
    ~WebCookieBridge() override;

private:
    void fromStore(const QNetworkCookie& cookie, bool removed);
    void toStore(const QNetworkCookie& cookie, bool removed);

    std::shared_ptr<CookieJar> m_jar;
    QWebEngineCookieStore* m_store;
    int m_observer = 0;
    bool m_applyingFromStore = false;
};

} // namespace ui
