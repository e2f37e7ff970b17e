// The real program end to end, offscreen, against the loopback product server with its demo account: the
// first-run screen from a fresh home, signing in, the list with the demo items, an article in the reader, the
// same article from the offline store once the server is gone, and signing out back to the first-run screen.
// Each step is a scenario file under scenarios/ (a person replays one with e2e_replay); the screenshots of each
// step go to the build folder's e2e-screenshots/<device>/ (with STW_UPDATE_UI_REFERENCES=1 also to
// tests/e2e/screenshots/<device>/, where the reviewed ones are kept).
#include "E2ESession.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

namespace {

using e2e::OneProgram;
using e2e::SecondStart;

class EndToEnd : public e2e::DeviceSession {};

TEST_P(EndToEnd, SignsInReadsOnlineAndOfflineAndSignsOut)
{
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    expectScreenshot("1-first-run.png");
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
    expectScreenshot("2-sign-in.png");
    expectScreenshot("4-list.png");
    ASSERT_NO_FATAL_FAILURE(replay("3-open-article"));
    expectScreenshot("5-article.png");

    // The network is cut: the server ends, and the saved article still opens.
    m_server.stop();
    ASSERT_NO_FATAL_FAILURE(replay("4-offline-article"));
    expectScreenshot("6-article-offline.png");

    EXPECT_FALSE(savedPages().isEmpty());

    ASSERT_NO_FATAL_FAILURE(replay("5-sign-out"));
    expectScreenshot("7-signed-out.png");
    // Signing out empties the offline store of the account.
    EXPECT_TRUE(test::waitUntil([&] { return savedPages().isEmpty(); }, 30000)) << savedPages().join(", ").toStdString();
}

// A second start with a link of the app's own scheme hands it to the running program and ends at once; one
// with anything else is refused before it reaches the running program. The running program keeps serving.
TEST_F(OneProgram, ASecondStartHandsItsLinkToTheRunningProgram)
{
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    const SecondStart handed = startAgain({"stowly:///add?url=http%3A%2F%2F127.0.0.1%2Fdemo%2F"});
    EXPECT_EQ(handed.exitCode, 0) << handed.output.toStdString();
    const SecondStart refused = startAgain({"http://127.0.0.1/not-ours"});
    EXPECT_EQ(refused.exitCode, 2) << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains("cannot open \"http://127.0.0.1/not-ours\"")) << refused.output.toStdString();
    EXPECT_TRUE(m_driver.isRunning());
    EXPECT_TRUE(m_driver.waitForLabel("Sign Up")) << m_driver.error().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Devices, EndToEnd, ::testing::Values("phone", "tablet"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
