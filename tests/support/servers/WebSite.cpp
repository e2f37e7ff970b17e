#include "support/servers/WebSite.h"

#include <QStringList>

namespace test {

namespace {

void serve(httplib::Response& res, const QByteArray& body, const char* type)
{
    res.set_content(stdString(body), type);
}

constexpr size_t kOversize = 3000001;

} // namespace

QByteArray WebSite::pngBytes()
{
    static const unsigned char bytes[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
        0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05,
        0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42,
        0x60, 0x82};
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

QByteArray WebSite::pdfBytes()
{
    QByteArray pdf("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    for (int i = 0; i < 256; ++i)
        pdf.append(char(i));
    pdf.append("\n%%EOF\n");
    return pdf;
}

QByteArray WebSite::mainPage()
{
    return QByteArray(R"HTML(<!DOCTYPE html>
<html><head>
<meta charset="utf-8">
<title>Caf&eacute; page ✓</title>
<link rel="stylesheet" href="css/site.css">
<link href='/dir/css/after.css' type="text/css" rel='stylesheet'>
<link rel="icon" href="/favicon.ico">
<link rel="stylesheet" href="css/empty.css">
<style>
@import 'css/imp1.css';
@import url(css/imp2.css);
.hero { background:url(img/bg.png) no-repeat; }
.empty { background:url() }
.inline-data { background-image:url(data:image/png;base64,AAAA) }
</style>
<script src="http://scripts.other.test/tracker.js"></script>
</head><body>
<img src='/img/a.png' alt="a">
<img src="img/b.png">
<img src="/img/a.png">
<p style="background:url(b.png)">styled</p>
<img src="/img/a.png">
<img src="img/q.png?a=1&amp;b=2">
<img src="/img/notimage.png">
<img src="/img/missing.png">
<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=">
<iframe src="http://www.youtube.com/embed/abc123"></iframe>
<iframe src="http://player.vimeo.com/video/42"></iframe>
<iframe src="http://evil.test/youtube.embed/x"></iframe>
<script src="https://cdn.other.test/lib.js"></script>
</body></html>
)HTML");
}

QByteArray WebSite::siteCss()
{
    return QByteArray("@import \"nested.css\";\n"
                      "body { background-image:url(../img/c.png); }\n"
                      ".x { background: #fff url('../img/a.png'); }\n");
}

QByteArray WebSite::utf8Page()
{
    return QByteArray("<html><head><title>Gr\xC3\xBC\xC3\x9F" "e</title></head><body>"
                      "<p>\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x82\xAC 5</p><img src=\"/img/a.png\"></body></html>\n");
}

QByteArray WebSite::cp1252Page()
{
    return QByteArray("<html><head><title>Caf\xE9</title></head><body><p>\x93Smart quotes\x94 cost \x80"
                      "5 \x97 na\xEFve</p></body></html>\n");
}

QByteArray WebSite::cp1252ImagePage()
{
    return QByteArray("<html><body><p>\x93\xE9t\xE9\x94</p><img src=\"/img/a.png\"></body></html>\n");
}

QByteArray WebSite::unknownCharsetPage()
{
    return QByteArray("<html><body><p>Bytes \xE9\xFF\x80 kept</p></body></html>\n");
}

WebSite::WebSite(LoopbackServer::Tls tls)
    : server_(tls)
{
    httplib::Server& s = server_.server();
    // Answers go out at once: without it, a body written after its headers can wait for a delayed ACK.
    s.set_tcp_nodelay(true);
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        count(req);
        return httplib::Server::HandlerResponse::Unhandled;
    });

    s.Get("/dir/page.html", [](const httplib::Request&, httplib::Response& res) {
        serve(res, mainPage(), "text/html; charset=utf-8");
    });
    s.Get("/dir/css/site.css", [](const httplib::Request&, httplib::Response& res) {
        serve(res, siteCss(), "text/css");
    });
    s.Get("/dir/css/nested.css", [](const httplib::Request&, httplib::Response& res) {
        serve(res, "p { background:url(/img/nested.png) }\n", "text/css");
    });
    s.Get("/dir/css/after.css", [](const httplib::Request&, httplib::Response& res) {
        serve(res, "h1 { color: red }\n", "text/css");
    });
    s.Get("/dir/css/empty.css", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("", "text/css");
    });
    s.Get("/dir/css/imp1.css", [](const httplib::Request&, httplib::Response& res) {
        serve(res, "h2 { color: blue }\n", "text/css");
    });
    s.Get("/dir/css/imp2.css", [](const httplib::Request&, httplib::Response& res) {
        serve(res, "h3 { color: green }\n", "text/css");
    });
    // Every image name below /img/ and /dir/img/ is a PNG, except the ones named otherwise.
    s.Get(R"(/(dir/)?img/(notimage|missing)\.png)", [](const httplib::Request& req, httplib::Response& res) {
        if (req.path.find("missing") != std::string::npos) {
            res.status = 404;
            res.set_content("<html><body>Not found</body></html>", "text/html");
            return;
        }
        res.set_content("<html><body>I am not a picture</body></html>", "image/png");
    });
    s.Get(R"(/(dir/)?img/[A-Za-z0-9_.-]+)", [](const httplib::Request&, httplib::Response& res) {
        serve(res, pngBytes(), "image/png");
    });
    s.Get("/dir/b.png", [](const httplib::Request&, httplib::Response& res) {
        serve(res, pngBytes(), "image/png");
    });
    s.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) {
        serve(res, pngBytes(), "image/x-icon");
    });

    s.Get("/hashbang", [](const httplib::Request& req, httplib::Response& res) {
        if (!req.has_param("_escaped_fragment_")) {
            res.status = 400;
            return;
        }
        res.set_content("<html><body>crawlable " + req.get_param_value("_escaped_fragment_") + "</body></html>",
                        "text/html; charset=utf-8");
    });
    s.Get(R"(/echo/.*)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<html><body><p>fetched " + req.target + "</p></body></html>", "text/html; charset=utf-8");
    });
    s.Get(R"(/served/.+)", [this](const httplib::Request& req, httplib::Response& res) {
        std::pair<QByteArray, QString> page;
        {
            std::lock_guard lock(mutex_);
            const auto found = served_.constFind(QString::fromStdString(req.path));
            if (found == served_.constEnd()) {
                res.status = 404;
                return;
            }
            page = found.value();
        }
        const std::string body = stdString(page.first);
        res.set_content_provider(body.size(), page.second.toStdString(),
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(body.data() + offset, length);
                                 });
    });
    s.Get("/doc.pdf", [](const httplib::Request&, httplib::Response& res) {
        serve(res, pdfBytes(), "application/pdf");
    });
    s.Get("/doc.doc", [](const httplib::Request&, httplib::Response& res) {
        serve(res, pdfBytes(), "application/msword");
    });
    s.Get("/page.xhtml", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><img src=\"/img/a.png\"></body></html>", "application/xhtml+xml");
    });
    s.Get("/utf8.html", [](const httplib::Request&, httplib::Response& res) {
        serve(res, utf8Page(), "text/html; charset=UTF-8");
    });
    s.Get("/cp1252.html", [](const httplib::Request&, httplib::Response& res) {
        serve(res, cp1252Page(), "text/html; charset=windows-1252");
    });
    s.Get("/cp1252-image.html", [](const httplib::Request&, httplib::Response& res) {
        serve(res, cp1252ImagePage(), "text/html; charset=windows-1252");
    });
    s.Get("/bad-utf8.html", [](const httplib::Request&, httplib::Response& res) {
        serve(res, cp1252Page(), "text/html; charset=utf-8");
    });
    s.Get("/unknown.html", [](const httplib::Request&, httplib::Response& res) {
        serve(res, unknownCharsetPage(), "text/html; charset=x-no-such-charset");
    });
    s.Get("/oversize-header", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(kOversize, "text/html", [](size_t offset, size_t length, httplib::DataSink& sink) {
            const std::string chunk(std::min<size_t>(length, 65536), 'x');
            (void)offset;
            return sink.write(chunk.data(), chunk.size());
        });
    });
    s.Get("/oversize-chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink& sink) {
            if (offset >= kOversize) {
                sink.done();
                return true;
            }
            const std::string chunk(std::min<size_t>(kOversize - offset, 65536), 'y');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    s.Get("/exact-limit", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(kOversize - 1, 'z'), "text/plain");
    });
    s.Get("/audio.mp3", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1000, '\x01'), "audio/mpeg");
    });
    s.Get("/video.mp4", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1000, '\x02'), "video/mp4");
    });
    s.Get("/missing.html", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<html><body>Not found <img src=\"/img/a.png\"></body></html>", "text/html");
    });
    s.Get("/error.html", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("<html><body>Server error</body></html>", "text/html");
    });
    s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/utf8.html");
    });
    s.Get("/cookie/page.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "visit=granted; Path=/");
        res.set_content("<html><body><img src=\"/cookie/img.png\"></body></html>", "text/html; charset=utf-8");
    });
    s.Get("/cookie/img.png", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Cookie").find("visit=granted") == std::string::npos) {
            res.status = 403;
            res.set_content("no cookie", "text/plain");
            return;
        }
        serve(res, pngBytes(), "image/png");
    });
    s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
        server_.waitWhileRunning(slowDelayMs_.load());
        res.set_content("<html><body>late</body></html>", "text/html");
    });
}

WebSite::~WebSite()
{
    stop();
}

bool WebSite::start()
{
    return server_.start();
}

void WebSite::stop()
{
    server_.stop();
}

QString WebSite::assetDomain() const
{
    return QStringLiteral("127.0.0.1=%1").arg(server_.port());
}

void WebSite::count(const httplib::Request& request)
{
    std::lock_guard lock(mutex_);
    const QString path = QString::fromStdString(request.path);
    counts_[path] += 1;
    QStringList pairs;
    for (const auto& [name, value] : request.params)
        pairs.append(QString::fromStdString(name) + QLatin1Char('=') + QString::fromStdString(value));
    queries_[path] = pairs.join(QLatin1Char('&'));
    userAgents_[path] = QString::fromStdString(request.get_header_value("User-Agent"));
}

int WebSite::requestCount(const QString& path) const
{
    std::lock_guard lock(mutex_);
    return counts_.value(path);
}

QString WebSite::lastQuery(const QString& path) const
{
    std::lock_guard lock(mutex_);
    return queries_.value(path);
}

QString WebSite::lastUserAgent(const QString& path) const
{
    std::lock_guard lock(mutex_);
    return userAgents_.value(path);
}

QString WebSite::addServed(const QString& name, const QByteArray& body, const QString& type)
{
    const QString path = QStringLiteral("/served/") + name;
    std::lock_guard lock(mutex_);
    served_.insert(path, {body, type});
    return path;
}

void WebSite::addBenchPage(int images, int stylesheets)
{
    QByteArray page("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Bench</title>\n");
    for (int s = 0; s < stylesheets; ++s)
        page.append(QStringLiteral("<link rel=\"stylesheet\" href=\"css/s%1.css\">\n").arg(s).toUtf8());
    page.append("</head><body>\n");
    for (int i = 0; i < images; ++i) {
        page.append(QStringLiteral("<p>Paragraph %1 with some text to read offline.</p><img src=\"img/i%1.png\">\n")
                        .arg(i)
                        .toUtf8());
    }
    page.append("</body></html>\n");
    const std::string body = stdString(page);
    httplib::Server& s = server_.server();
    // Sent as it is (a sized content provider is never compressed), as most servers send pages: the library
    // would otherwise compress each reply at its slowest setting for clients that accept it.
    s.Get("/bench/page.html", [body](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(body.size(), "text/html; charset=utf-8",
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(body.data() + offset, length);
                                 });
    });
    s.Get(R"(/bench/css/s(\d+)\.css)", [](const httplib::Request& req, httplib::Response& res) {
        const std::string n = req.matches[1];
        const std::string css = "body { background-image:url(../img/bg" + n + ".png); }\n";
        res.set_content_provider(css.size(), "text/css", [css](size_t offset, size_t length, httplib::DataSink& sink) {
            return sink.write(css.data() + offset, length);
        });
    });
    s.Get(R"(/bench/img/[A-Za-z0-9_.-]+)", [](const httplib::Request&, httplib::Response& res) {
        serve(res, pngBytes(), "image/png");
    });
}

} // namespace test
