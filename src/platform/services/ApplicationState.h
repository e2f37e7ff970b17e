#pragma once
// The application's state as the platform keeps it (active, inactive, background), readable from any thread,
// and the names the application object posts and hands its delegate. The state lives here, below the UI kit,
// so that core code (background tasks, pushes, the data layer) can ask for it without the screens.
// The application object (src/platform/app) is the one that changes it.
#include <QString>

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

namespace ApplicationStatus {
ApplicationState state();
// Records the new state and tells the background tasks (their granted time runs only in the background).
void setState(ApplicationState state);
} // namespace ApplicationStatus

// Posted once the delegate finished launching; the user info holds the launch options.
extern const QString UIApplicationDidFinishLaunchingNotification;
// Keys of the launch options.
extern const QString UIApplicationLaunchOptionsURLKey;               // a QUrl the program was started with
extern const QString UIApplicationLaunchOptionsSourceApplicationKey; // who asked, when known
extern const QString UIApplicationLaunchOptionsRemoteNotificationKey;
