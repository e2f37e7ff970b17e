#pragma once
// Background tasks: work that asks for time to finish after the application went to the background. A task
// begins with an expiry handler and ends by its identifier. The granted time (a setting: $STW_BACKGROUND_TIME
// seconds, else 600) starts running when the application enters the background; when it runs out, every task
// still open has its expiry handler called once, on the main thread, from a timer (nothing waits for it).
// While the application is not in the background the remaining time is unbounded, and coming back to the
// foreground stops the clock. Once the time is used up, a new task is refused (the invalid identifier), as
// the platform refuses one.
//
//   auto id = BackgroundTasks::beginBackgroundTask([] { cancelDownloads(); });
//   ...work on a worker...
//   BackgroundTasks::endBackgroundTask(id);   // from any thread
#include "platform/services/ApplicationState.h"

#include <functional>
#include <limits>

using BackgroundTaskIdentifier = unsigned long long;
constexpr BackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

class BackgroundTasks {
public:
    // Callable from any thread. Answers UIBackgroundTaskInvalid when the background time is used up.
    static BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler);
    // Ending an unknown or already ended task does nothing.
    static void endBackgroundTask(BackgroundTaskIdentifier identifier);
    // Seconds left in the background; the largest double while not in the background.
    static double backgroundTimeRemaining();
    static constexpr double kUnbounded = std::numeric_limits<double>::max();

    static double grantedTime();
    static void setGrantedTime(double seconds);
    // Tasks begun and not yet ended.
    static int openTaskCount();

    // Called by ApplicationStatus::setState.
    static void applicationStateChanged(ApplicationState state);
};
