#pragma once
// The count on the program's icon in the dock or launcher: the launcher-entry interface of the session bus
// (com.canonical.Unity.LauncherEntry), which the common docks and task managers listen to. The program sends
// its count as a signal named for its desktop entry ("application://<desktop file name>"); a dock that
// listens shows it on the icon of that entry, and where no dock listens nothing happens. Without a session bus
// nothing is sent.
//
// Main thread only.
#include <QString>

namespace LauncherEntry {

// Shows `count` on the icon when it is above 0; 0 (or less) takes the count off the icon.
void setCount(int count);

// The entry the count is sent for: "application://" and the program's desktop file name.
QString applicationUri();

} // namespace LauncherEntry
