#pragma once
// The stored states of web-app pages: what a page hands over when it pauses (`lifecycle.getSaveState()`), kept
// in the user defaults under "pageState-<page file>" so that it outlives the page's screen and the program, and
// handed back to the page at its next start. Every key in use is listed under "allPageStateKeys", so that signing
// out can forget them all. Safe from any thread (the user defaults are).
#include <QString>
#include <QVariantMap>

#include <optional>

class WebAppPageState {
public:
    static constexpr char kPageStateKeys[] = "allPageStateKeys";

    // The key of a page file's state.
    static QString keyForFile(const QString& fileName);
    static QVariantMap stateForKey(const QString& key);
    // Stores the state under `key`, or forgets it (nothing).
    static void setStateForKey(const std::optional<QVariantMap>& state, const QString& key);
    // Forgets every stored page state.
    static void resetAll();
};
