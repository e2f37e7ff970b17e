/*
 * Delivers JSON payloads to devices over long-lived event streams. A device registers for a token,
 * "/push/send" or send() puts a payload in that token's queue, and the device's open stream takes
 * it out and writes it. The queues, connection counts and stop flag are shared between server
 * threads under mutex_, and changed_ wakes the waiting streams when a payload arrives or
 * shutdown() is called.
 */
#include "PushService.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <chrono>

namespace devserver {

namespace {

// Accepts just the form newToken() makes: 32 bytes as 64 lower-case hex digits.
bool isToken(const std::string& text)
{
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string newToken()
{
    QByteArray bytes(32, '\0');
    // Eight 32-bit words fill exactly the 32 bytes; the two sizes must change together.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
    return bytes.toHex().toStdString();
}

void replyJson(httplib::Response& res, int status, const QJsonObject& body)
{
    res.status = status;
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

} // namespace

void PushService::install(httplib::Server& server)
{
    server.Post("/push/register", [this](const httplib::Request& req, httplib::Response& res) {
        std::string token = req.has_param("token") ? req.get_param_value("token") : std::string();
        std::lock_guard lock(mutex_);
        // A known token is kept, so a device that registers again keeps its queue; otherwise a new
        // one is made and returned, which the device must use from then on.
        if (!isToken(token) || !devices_.count(token))
            token = newToken();
        devices_[token];
        replyJson(res, 200, {{"token", QString::fromStdString(token)}});
    });

    server.Post("/push/send", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string token = req.get_param_value("token");
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body));
        if (!doc.isObject()) {
            replyJson(res, 400, {{"error", "the payload must be a JSON object"}});
            return;
        }
        // Writing the parsed object out again in compact form leaves no line breaks, so the
        // payload fits on the single "data:" line of its event. enqueue() takes the lock itself,
        // so it must not be held here.
        if (!enqueue(token, doc.toJson(QJsonDocument::Compact).toStdString())) {
            replyJson(res, 404, {{"error", "unknown device token"}});
            return;
        }
        replyJson(res, 200, {{"queued", 1}});
    });

    server.Get("/push/stream", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string token = req.get_param_value("token");
        {
            std::lock_guard lock(mutex_);
            if (!isToken(token) || !devices_.count(token) || stopping_) {
                replyJson(res, 404, {{"error", "unknown device token"}});
                return;
            }
            // Counted under the same lock as the checks, and paired with the decrement in the
            // release callback below.
            ++devices_[token].connections;
        }
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, token](size_t, httplib::DataSink& sink) {
                // The wait lets go of the mutex while it sleeps, so that other threads can queue
                // payloads meanwhile.
                std::unique_lock lock(mutex_);
                Device& device = devices_[token];
                // Waits for a payload, a shutdown or the keep-alive time; never longer.
                changed_.wait_for(lock, std::chrono::seconds(15),
                                  [&] { return stopping_ || !device.queue.empty(); });
                // Tested before the queue is emptied, so payloads still waiting at shutdown stay
                // queued. Returning false ends the stream.
                if (stopping_)
                    return false;
                std::string out;
                while (!device.queue.empty()) {
                    out += "data: " + device.queue.front() + "\n\n";
                    device.queue.pop_front();
                }
                // A line starting with a colon is a comment in an event stream, so clients ignore
                // it, while the write shows whether the connection still stands.
                if (out.empty())
                    out = ": keep-alive\n\n";
                // The write may block on a slow client, and must not hold up the other streams and
                // senders.
                lock.unlock();
                return sink.write(out.data(), out.size());
            },
            [this, token](bool) {
                std::lock_guard lock(mutex_);
                --devices_[token].connections;
            });
    });
}

bool PushService::enqueue(const std::string& token, const std::string& json)
{
    {
        std::lock_guard lock(mutex_);
        auto it = devices_.find(token);
        if (it == devices_.end())
            return false;
        it->second.queue.push_back(json);
    }
    // The streams of all devices wait on one condition, so waking a single one might reach a
    // device whose queue is empty.
    changed_.notify_all();
    return true;
}

bool PushService::send(const QString& token, const QVariantMap& payload)
{
    return enqueue(token.toStdString(),
                   QJsonDocument(QJsonObject::fromVariantMap(payload)).toJson(QJsonDocument::Compact).toStdString());
}

QStringList PushService::tokens() const
{
    std::lock_guard lock(mutex_);
    QStringList out;
    for (const auto& [token, device] : devices_)
        out.append(QString::fromStdString(token));
    return out;
}

int PushService::connectedCount(const QString& token) const
{
    std::lock_guard lock(mutex_);
    auto it = devices_.find(token.toStdString());
    return it == devices_.end() ? 0 : it->second.connections;
}

void PushService::shutdown()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so that a stream between testing the flag and going to sleep cannot
        // miss the wake-up.
        stopping_ = true;
    }
    changed_.notify_all();
}

void PushService::reopen()
{
    std::lock_guard lock(mutex_);
    // Lets new streams connect again; registered tokens and their queued payloads are untouched by
    // the stop.
    stopping_ = false;
}

} // namespace devserver
