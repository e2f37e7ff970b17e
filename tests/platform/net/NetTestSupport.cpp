#include "NetTestSupport.h"

namespace nettest {

UrlRequest request(const test::LoopbackServer& server, const QString& path, double timeout)
{
    return UrlRequest(server.url(path), timeout);
}

void addTestRoutes(test::LoopbackServer& loopback)
{
    httplib::Server& s = loopback.server();
    test::LoopbackServer* server = &loopback;

    s.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Custom-Header", "yes");
        res.set_content("hello world", "text/plain; charset=utf-8");
    });
    // Answers with the method, the content type and the body it got.
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + "|" + req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + "||" + req.body, "text/plain");
    });
    s.Put("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + "||" + req.body, "text/plain");
    });
    // Answers with the status named in the path, a body and the product server's own "Status" field.
    s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        if (res.status == 401)
            res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
        res.set_header("Status", "200 OK");
        res.set_content("body of " + std::string(req.matches[1]), "application/octet-stream");
    });

    // A chain: 301 -> 302 (relative Location) -> 200; each redirect has a body of its own.
    s.Get("/chain/a", [](const httplib::Request&, httplib::Response& res) {
        res.status = 301;
        res.set_header("Location", "/chain/b");
        res.set_content("body of the 301", "text/plain");
    });
    s.Get("/chain/b", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "c");
        res.set_content("body of the 302", "text/plain");
    });
    s.Get("/chain/c", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("the final body", "text/html; charset=iso-8859-1");
    });
    s.Post("/redirect/302", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/echo");
    });
    s.Post("/redirect/307", [](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", "/echo");
    });
    s.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/loop");
    });

    // Answers only when the server stops: nothing arrives in the meantime.
    s.Get("/stall", [server](const httplib::Request&, httplib::Response& res) {
        server->waitWhileRunning(10000);
        res.set_content("late", "text/plain");
    });
    // Six chunks 100 ms apart: slower in total than a 300 ms time-out, but never idle that long. (A type the
    // server does not compress, so each chunk leaves at once.)
    s.Get("/slow-steady", [server](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [server](size_t offset, httplib::DataSink& sink) {
            if (offset >= 6)
                sink.done();
            else if (server->waitWhileRunning(offset == 0 ? 0 : 100))
                sink.write("x", 1);
            else
                return false;
            return true;
        });
    });
    // Sends a kilobyte every few milliseconds until the client goes or the server stops.
    s.Get("/stream", [server](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [server](size_t, httplib::DataSink& sink) {
            static const std::string chunk(1024, 'z');
            if (!server->waitWhileRunning(3))
                return false;
            return sink.write(chunk.data(), chunk.size());
        });
    });
    // "hi" compressed: 22 bytes on the wire, 2 once inflated.
    s.Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
        static const std::string compressed("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\xc8\x04\x00\xac\x2a\x93\xd8"
                                            "\x02\x00\x00\x00",
                                            22);
        res.set_header("Content-Encoding", "gzip");
        res.set_content(compressed, "application/octet-stream"); // a type the server does not compress again
    });
    // Declares 100 bytes, sends 7, then drops the connection.
    s.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(100, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0)
                                         return false;
                                     sink.write("partial", 7);
                                     return true;
                                 });
    });
    s.Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::to_string(req.body.size()), "text/plain");
    });

    s.Get("/cookies/set", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session_id=abc; Path=/");
        res.set_header("Set-Cookie", "remember=xyz; Max-Age=3600; Path=/");
        res.set_content("set", "text/plain");
    });
    s.Get("/cookies/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
}

} // namespace nettest
