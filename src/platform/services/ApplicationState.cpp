/*
 * Holds the application's state in one atomic value, readable without a lock, and tells
 * BackgroundTasks when it changes.
 */
#include "platform/services/ApplicationState.h"

#include "platform/services/BackgroundTasks.h"

#include <atomic>

namespace {
std::atomic<int> currentState{int(ApplicationState::Inactive)};
}

const QString UIApplicationDidFinishLaunchingNotification = QStringLiteral("UIApplicationDidFinishLaunchingNotification");
const QString UIApplicationLaunchOptionsURLKey = QStringLiteral("UIApplicationLaunchOptionsURLKey");
const QString UIApplicationLaunchOptionsSourceApplicationKey =
    QStringLiteral("UIApplicationLaunchOptionsSourceApplicationKey");
const QString UIApplicationLaunchOptionsRemoteNotificationKey =
    QStringLiteral("UIApplicationLaunchOptionsRemoteNotificationKey");

namespace ApplicationStatus {

ApplicationState state()
{
    return ApplicationState(currentState.load());
}

void setState(ApplicationState state)
{
    // exchange() stores and returns the old value in one step, so when two threads set the same
    // new state only one reports it, and state() already gives the new value during that call.
    const int old = currentState.exchange(int(state));
    if (old != int(state))
        BackgroundTasks::applicationStateChanged(state);
}

} // namespace ApplicationStatus
