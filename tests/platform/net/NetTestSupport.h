/*
 * Gives the connection tests a delegate that writes down what it is told, and a way to build
 * requests against the loopback server. A test hands a Recorder to a connection, waits until it is
 * done and then compares the events, bodies and responses it kept. The optional hooks run after
 * the recording, so a callback that cancels or refuses is still in the list. Counters and end
 * flags are atomic and can be polled from another thread; the containers have no lock, so read
 * them on the callback thread or once callbacks are over.
 */
#pragma once
// Shared pieces of the network tests: a delegate that records every callback, and a loopback server with the
// routes the tests use.
#include "platform/net/UrlConnection.h"
#include "support/Wait.h"
#include "support/servers/LoopbackServer.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace nettest {

// Records callbacks in order ("response 302", "data", "finish", "fail -1001", "upload").
class Recorder : public UrlConnectionDelegate {
public:
    std::optional<UrlRequest> willSendRequest(UrlConnection* c, const UrlRequest& request,
                                              const UrlResponse& redirect) override
    {
        note("redirect " + request.url().path().toStdString());
        if (onRedirect)
            return onRedirect(c, request, redirect);
        return request;
    }
    void didReceiveResponse(UrlConnection* c, const UrlResponse& response) override
    {
        note("response " + std::to_string(response.statusCode()));
        responses.append(response);
        // A new response starts a new body, so after a redirect chain only the bytes that followed
        // the last response remain.
        body.clear();
        if (onResponse)
            onResponse(c, response);
    }
    void didReceiveData(UrlConnection* c, const QByteArray& data) override
    {
        note("data");
        body += data;
        dataCalls++;
        if (onData)
            onData(c, data);
    }
    void didSendBodyData(UrlConnection*, qint64 written, qint64 expected) override
    {
        note("upload");
        uploads.append({written, expected});
    }
    void didFinishLoading(UrlConnection*) override
    {
        note("finish");
        finished = true;
    }
    void didFailWithError(UrlConnection*, const UrlError& e) override
    {
        note("fail " + std::to_string(e.code));
        // The error is stored before the flag is raised, so a thread that sees done() can already
        // read the code.
        error = e;
        failed = true;
    }

    bool done() const { return finished || failed; }
    bool waitDone(int ms = 5000) const
    {
        return test::waitUntil([this] { return done(); }, ms);
    }
    // Events other than data and upload progress, which come in numbers that depend on timing.
    std::vector<std::string> milestones() const
    {
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (e != "data" && e != "upload")
                out.push_back(e);
        }
        return out;
    }

    std::function<std::optional<UrlRequest>(UrlConnection*, const UrlRequest&, const UrlResponse&)> onRedirect;
    std::function<void(UrlConnection*, const UrlResponse&)> onResponse;
    std::function<void(UrlConnection*, const QByteArray&)> onData;
    std::vector<std::string> events;
    std::vector<QThread*> threads;
    QList<UrlResponse> responses;
    QByteArray body;
    QList<QPair<qint64, qint64>> uploads;
    UrlError error;
    std::atomic<int> callbacks{0};
    std::atomic<int> dataCalls{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> failed{false};

private:
    void note(const std::string& event)
    {
        // Both lists grow together: threads[i] is the thread that delivered events[i].
        events.push_back(event);
        threads.push_back(QThread::currentThread());
        callbacks++;
    }
};

// Registers the routes the network tests use.
void addTestRoutes(test::LoopbackServer& server);

UrlRequest request(const test::LoopbackServer& server, const QString& path, double timeout = 5.0);

} // namespace nettest
