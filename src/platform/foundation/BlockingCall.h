#pragma once
// Runs a task somewhere else and waits for it: the shared core of the "sync" forms of our queues.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Hands a wrapper of `fn` to `post` (which runs it later, on another thread) and blocks until `fn` has run.
template <typename Post>
void postAndWait(Post&& post, const std::function<void()>& fn)
{
    struct Done {
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    post([done, &fn] {
        fn();
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->condition.notify_all();
    });
    std::unique_lock lock(done->mutex);
    done->condition.wait(lock, [&] { return done->done; });
}
