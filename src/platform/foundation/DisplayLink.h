#pragma once
// A per-frame callback on the main thread, as the phone platform's display link: once started, `callback`
// runs every `frameInterval` frames of a 60 Hz display until the link is invalidated. It is driven by a Qt
// timer of the main thread, so it keeps running inside nested event loops (while a scroll or a modal loop
// runs). The callback may pause, invalidate or destroy its own link. Main thread only.
#include <QtGlobal>

#include <functional>
#include <memory>

class DisplayLink {
public:
    static constexpr double kFramesPerSecond = 60.0;

    explicit DisplayLink(std::function<void(DisplayLink&)> callback);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Starts the frames (the first one a frame from now). Does nothing after `invalidate`.
    void start();
    // Stops the frames for good and drops the callback (with whatever it holds).
    void invalidate();
    bool isValid() const;
    bool isRunning() const; // started, not paused, not invalidated

    // A paused link keeps its place but gets no frames.
    void setPaused(bool paused);
    bool isPaused() const;

    // Frames between two callbacks: 1 (every frame) or more; values below 1 count as 1.
    void setFrameInterval(int frames);
    int frameInterval() const;

    // Seconds between two callbacks, and the time of the frame being handled on a monotonic clock (seconds).
    double duration() const;
    double timestamp() const;

private:
    struct State;
    void update();
    std::shared_ptr<State> state_;
};
