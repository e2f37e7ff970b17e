// The real program in a process group of its own, as a desktop session starts it: when the session ends it signals
// the whole group (the program and the web engine's helper processes at once). The program must end by itself,
// cleanly, whatever its pages were doing: a page whose renderer was ended with it can no longer answer a script.
#include "E2ESession.h"
#include "support/Wait.h"

#include <csignal>
#include <cerrno>

namespace {

class SessionEnd : public e2e::Session {
protected:
    bool ownProcessGroup() const override { return true; }
};

TEST_F(SessionEnd, ATerminateSignalToTheProgramsGroupEndsItAndItsHelpers)
{
    // Signed in: the list's page and the engine's helper processes run.
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
    keepOnlyScreenshotsStartingWith("none");
    const qint64 group = m_driver.processId();
    ASSERT_GT(group, 0);

    ASSERT_TRUE(m_driver.signalProcessGroup(SIGTERM));
    // A liveness check with room to spare: the program ends by itself, with status 0, well within the time a
    // desktop session waits before it kills what is left.
    const std::optional<int> code = m_driver.waitForExit(8000);
    ASSERT_TRUE(code.has_value()) << m_driver.error().toStdString() << "\n" << m_driver.programOutput().toStdString();
    EXPECT_EQ(*code, 0) << m_driver.programOutput().toStdString();
    // Nothing of the group is left.
    EXPECT_TRUE(test::waitUntil([&] { return ::kill(-pid_t(group), 0) != 0 && errno == ESRCH; }, 8000));
}

} // namespace
