#pragma once
// The web view's engine on Qt WebEngine: a QWebEnginePage in a QWebEngineView, on the application's web
// profile (`webViewProfile()`: in memory, its cookie store mirrored with the network layer's shared
// `CookieJar`, the custom schemes served by a handler that refuses them).
#include "platform/web/WebPageBackend.h"

#include <QStringList>

#include <functional>
#include <memory>

class QWebEngineProfile;
class QWebEngineView;

namespace ui {

// The one profile of every web view (made on first use, on the main thread). Its HTTP cache is off while the
// application's shared URL cache stores nothing (`UrlConnection::setSharedURLCache`).
QWebEngineProfile* webViewProfile();
// Drops what web views kept (at sign-out): cookies, cache, local storage, IndexedDB and HTTP credentials. Web
// views made later get a fresh profile; a page still open keeps the old one, without its cookies and cache,
// until it closes.
void discardWebViewData();

class EngineWebPage : public WebPageBackend {
public:
    EngineWebPage();
    ~EngineWebPage() override;

    void setHost(Host* host) override;
    void load(const UrlRequest& request) override;
    void loadHtml(const QString& html, const QUrl& baseUrl) override;
    void loadData(const QByteArray& data, const QString& mimeType, const QString& encoding,
                  const QUrl& baseUrl) override;
    void goToFragment(const QUrl& url) override;
    void stop() override;
    void reload() override;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void runScript(const QString& script, std::function<void(const QVariant&)> done) override;
    void scrollTo(Point offset) override;
    Point scrollPosition() const override;
    Size contentSize() const override;
    void setViewportSize(Size size, double scale) override;
    void setScalesPageToFit(bool fit) override;
    void setPageBackground(const Color& color) override;
    void sendTouchToPage(int id, int phase, Point point) override;
    void loadInSubframe(const QUrl& url) override;
    QWidget* widget() override;
    QImage grabPage(double scale) override;
    QString selectedText() const override;

    // The selection menu: titles to add after the engine's own items when text is selected, and what to run.
    void setSelectionMenu(std::function<QStringList()> titles, std::function<void(const QString&)> chosen);

    QWebEngineView* view() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace ui
