#pragma once
// The push service of the loopback product server: it stands in for the phone platform's push network.
//   POST /push/register   (form: types, optional token to keep)  -> {"token": "<64 hex digits>"}
//   GET  /push/stream?token=<hex>   a long-lived text/event-stream; each pushed payload is one event
//                                   ("data: <JSON object>"), with a ": keep-alive" comment every 15 s
//   POST /push/send?token=<hex>     (body: a JSON object) queues the payload for that device -> {"queued": n}
// Payloads pushed while the device is not connected wait for its next connection. Tests push with `send`.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace httplib {
class Server;
}

namespace devserver {

class PushService {
public:
    // Adds the routes; call before any catch-all route.
    void install(httplib::Server& server);
    // Ends every open stream (their handlers return), so the server can stop.
    void shutdown();
    // Allows streams again after a shutdown (the server started again).
    void reopen();

    // Queues a payload for a token; false when the token was never handed out.
    bool send(const QString& token, const QVariantMap& payload);
    QStringList tokens() const;
    // Streams open now for a token.
    int connectedCount(const QString& token) const;

private:
    bool enqueue(const std::string& token, const std::string& json);

    struct Device {
        std::deque<std::string> queue;
        int connections = 0;
    };
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Device> devices_;
    bool stopping_ = false;
};

} // namespace devserver
