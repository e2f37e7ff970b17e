#pragma once
// A small web site on the loopback server, for tests of page saving: HTML pages with images, stylesheets
// (link tags with rel before and after href, @import both ways, url(../x) in CSS, inline styles), absolute
// scripts, YouTube and Vimeo frames, "#!" pages, documents (PDF, Word), pages in UTF-8, windows-1252 and an
// unknown character set, oversize bodies (by header and by chunked transfer), audio, error pages, a
// non-image body at an image address, a redirect, a cookie-protected image and a slow responder.
//
//   test::WebSite site;
//   ASSERT_TRUE(site.start());
//   QUrl page = site.url("/dir/page.html");
//
// Every request is counted by path (`requestCount`). Content is fixed; the texts and bytes served are public
// so that tests can compare what was saved with what was sent.
#include "support/servers/LoopbackServer.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <mutex>

namespace test {

class WebSite {
public:
    explicit WebSite(LoopbackServer::Tls tls = LoopbackServer::Tls::Off);
    ~WebSite();

    bool start();
    void stop();

    QUrl url(const QString& pathAndQuery) const { return server_.url(pathAndQuery); }
    QString baseUrl() const { return server_.baseUrl(); }
    // "127.0.0.1=<port>": the asset folder name of this host (a host ending in a digit keeps its port apart).
    QString assetDomain() const;
    LoopbackServer& server() { return server_; }

    // How many requests reached the path (query excluded).
    int requestCount(const QString& path) const;
    // The query text of the last request of the path.
    QString lastQuery(const QString& path) const;
    // The "User-Agent" of the last request of the path.
    QString lastUserAgent(const QString& path) const;
    // How long "/slow" waits before answering.
    void setSlowDelayMs(int ms) { slowDelayMs_ = ms; }

    // Serves `body` with the content type at "/served/<name>" from now on (at any time, also while running).
    // Returns the path.
    QString addServed(const QString& name, const QByteArray& body, const QString& type = QStringLiteral("text/html"));

    // A page of `images` images and `stylesheets` stylesheets (each stylesheet with one more image), served
    // at "/bench/page.html"; its assets below "/bench/".
    void addBenchPage(int images, int stylesheets);

    // What is served.
    static QByteArray pngBytes();        // a 1x1 PNG
    static QByteArray pdfBytes();        // every byte value, in a PDF wrapper
    static QByteArray mainPage();        // /dir/page.html (UTF-8)
    static QByteArray siteCss();         // /dir/css/site.css
    static QByteArray utf8Page();        // /utf8.html
    static QByteArray cp1252Page();      // /cp1252.html (windows-1252, no assets)
    static QByteArray cp1252ImagePage(); // /cp1252-image.html (windows-1252, one image)
    static QByteArray unknownCharsetPage(); // /unknown.html, charset "x-no-such-charset"
    // Any path below "/echo/" answers a page whose text is "fetched " followed by the request target exactly
    // as it was sent (escapes and query included).

private:
    void count(const httplib::Request& request);

    LoopbackServer server_;
    mutable std::mutex mutex_;
    QHash<QString, int> counts_;
    QHash<QString, QString> queries_;
    QHash<QString, QString> userAgents_;
    QHash<QString, std::pair<QByteArray, QString>> served_;
    std::atomic<int> slowDelayMs_{3000};
};

} // namespace test
