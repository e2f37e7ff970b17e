#include "platform/foundation/DisplayLink.h"

#include "platform/foundation/MainQueue.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cmath>

namespace {

// The clock behind every timestamp; starts with the first link.
double monotonicSeconds()
{
    static QElapsedTimer* const clock = [] {
        auto* timer = new QElapsedTimer;
        timer->start();
        return timer;
    }();
    return double(clock->nsecsElapsed()) / 1e9;
}

} // namespace

struct DisplayLink::State {
    std::function<void(DisplayLink&)> callback;
    DisplayLink* owner = nullptr;  // null once the link is gone
    QTimer* timer = nullptr;       // deleted later, never inside its own signal
    bool started = false;
    bool paused = false;
    bool valid = true;
    int frameInterval = 1;
    double timestamp = 0;
};

DisplayLink::DisplayLink(std::function<void(DisplayLink&)> callback)
    : state_(std::make_shared<State>())
{
    Q_ASSERT_X(isMainThread(), "DisplayLink", "display links live on the main thread");
    state_->callback = std::move(callback);
    state_->owner = this;
    state_->timer = new QTimer;
    state_->timer->setTimerType(Qt::PreciseTimer);
    // The connection holds the state weakly, so a tick that comes after the link is gone does nothing.
    std::weak_ptr<State> weak = state_;
    QObject::connect(state_->timer, &QTimer::timeout, state_->timer, [weak] {
        const std::shared_ptr<State> state = weak.lock();
        if (state && state->owner)
            state->owner->update();
    });
    setFrameInterval(1);
}

DisplayLink::~DisplayLink()
{
    invalidate();
    state_->owner = nullptr;
    state_->timer->deleteLater();
    state_->timer = nullptr;
}

void DisplayLink::update()
{
    // Keeps the state (and the callback) alive while the callback runs, even when it destroys this link.
    const std::shared_ptr<State> state = state_;
    if (!state->valid || state->paused)
        return;
    state->timestamp = monotonicSeconds();
    const std::function<void(DisplayLink&)> callback = state->callback;
    if (callback)
        callback(*this);
}

void DisplayLink::start()
{
    if (!state_->valid || state_->started)
        return;
    state_->started = true;
    if (!state_->paused)
        state_->timer->start();
}

void DisplayLink::invalidate()
{
    if (!state_->valid)
        return;
    state_->valid = false;
    if (state_->timer)
        state_->timer->stop();
    // A callback running now keeps its own copy until it returns (see update).
    state_->callback = nullptr;
}

bool DisplayLink::isValid() const
{
    return state_->valid;
}

bool DisplayLink::isRunning() const
{
    return state_->valid && state_->started && !state_->paused;
}

void DisplayLink::setPaused(bool paused)
{
    state_->paused = paused;
    if (!state_->valid || !state_->started || !state_->timer)
        return;
    if (paused)
        state_->timer->stop();
    else if (!state_->timer->isActive())
        state_->timer->start();
}

bool DisplayLink::isPaused() const
{
    return state_->paused;
}

void DisplayLink::setFrameInterval(int frames)
{
    state_->frameInterval = frames < 1 ? 1 : frames;
    state_->timer->setInterval(int(std::lround(1000.0 * state_->frameInterval / kFramesPerSecond)));
}

int DisplayLink::frameInterval() const
{
    return state_->frameInterval;
}

double DisplayLink::duration() const
{
    return state_->frameInterval / kFramesPerSecond;
}

double DisplayLink::timestamp() const
{
    return state_->timestamp;
}
