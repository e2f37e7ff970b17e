#pragma once
// One registered implementation of a service interface, shared by every thread: the default made on first use
// until another is registered; registering null goes back to a fresh default.
#include <functional>
#include <memory>
#include <mutex>

template <typename Interface>
class ServiceSlot {
public:
    using Factory = std::function<std::shared_ptr<Interface>()>;

    explicit ServiceSlot(Factory makeDefault) : makeDefault_(std::move(makeDefault)) {}

    std::shared_ptr<Interface> get()
    {
        std::lock_guard lock(mutex_);
        if (!current_)
            current_ = makeDefault_();
        return current_;
    }

    void set(std::shared_ptr<Interface> implementation)
    {
        std::lock_guard lock(mutex_);
        current_ = std::move(implementation);
    }

private:
    std::mutex mutex_;
    Factory makeDefault_;
    std::shared_ptr<Interface> current_;
};
