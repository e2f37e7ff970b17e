#pragma once
// Failures a test asks of a fake that serves profile pictures (Gravatar, Facebook's graph, Twitter's account
// call): the next calls are answered 401, 404 or 500, with bytes that are no picture, or not at all (the
// connection closes; the client's network layer tries a closed GET again, so a service that stays away fails
// more than one call). Thread-safe.
#include "ServiceFake.h"

#include <deque>
#include <mutex>

namespace devserver {

class AvatarFailures {
public:
    enum class Kind { None, Unauthorized, NotFound, ServerError, Garbage, Nothing };

    // The next `count` calls fail as `kind`.
    void failNext(int count, Kind kind);
    // The failure the next call gets (None: answer as usual), counted off.
    Kind take();
    // The reply of a failure (`kind` not None); `errorBody` is the service's error body for a status.
    static ServiceReply reply(Kind kind, const QByteArray& errorBody = {});
    // The name a test or a person uses for a kind ("401", "404", "500", "garbage", "nothing").
    static Kind kindNamed(const QString& name);

private:
    std::mutex m_mutex;
    std::deque<Kind> m_next;
};

// A JPEG picture of `side` x `side` pixels drawn from `seed` (the same picture for the same seed).
QByteArray avatarJpeg(int seed, int side);

} // namespace devserver
