#pragma once
// The application object's additions: screens lay out as if the status-bar area were always taken (the custom
// status bar lives there), so `isStatusBarHidden` always answers NO; the real state is
// `isStatusBarActuallyHidden`. Main thread.
class MGNApplication {
public:
    static MGNApplication& shared();
    // Makes the shared object (the program's start calls it once).
    static void install() { shared(); }
    // Refreshes the real state and answers NO.
    bool isStatusBarHidden();
    // The system status bar's real hidden state.
    bool isStatusBarActuallyHidden();

private:
    MGNApplication() = default;
    bool m_isStatusBarActuallyHidden = false;
};
