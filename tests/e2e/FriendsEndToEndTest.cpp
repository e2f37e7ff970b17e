// Friends' shares in the real program end to end, offscreen, signed in with the demo account of the devserver
// program started as `scripts/run` starts it (the demo and the outside services' fakes): the list's inbox chip
// counts the demo friends' pending shares and the address waiting for confirmation, the inbox opens from it, one
// share is added to the list and another ignored (the server hears both, read from its data folder), a long quote
// is shown in full, and that share opens in the reader, where its row adds it. Each step is a scenario file under
// scenarios/friends/; the screenshots go to the build folder's e2e-screenshots/friends-<device>/<test>/.
#include "E2ESession.h"
#include "support/Wait.h"

namespace {

class FriendsEndToEnd : public e2e::DeviceSession {
protected:
    QString screenshotFolder() const override
    {
        const QString test = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        return "friends-" + device() + "/" + test.section('/', 0, 0);
    }
    QString referenceFolder() const override { return device(); }
    QString startServer(QString* error) override
    {
        return m_server.start(m_home.filePath("server"), error, 0, /*services=*/true) ? m_server.url() : QString();
    }
    void TearDown() override
    {
        keepOnlyScreenshotsStartingWith("friends-");
        DeviceSession::TearDown();
    }
};

TEST_P(FriendsEndToEnd, TheInboxOpensFromTheChipAndItsAnswersReachTheServer)
{
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
    ASSERT_NO_FATAL_FAILURE(replay("friends/inbox"));
    ASSERT_NO_FATAL_FAILURE(replay("friends/answer"));
    // Adding starts a sync at once; the ignored share goes with it or the next one.
    EXPECT_TRUE(e2e::waitUntil([&] { return serverActionCount("share_added") == 1; }, 60000));
    ASSERT_NO_FATAL_FAILURE(replay("friends/expand"));
    ASSERT_NO_FATAL_FAILURE(replay("friends/reader"));
    EXPECT_TRUE(e2e::waitUntil([&] { return serverActionCount("share_added") == 2; }, 60000)) << "the reader's Add to List";
}

INSTANTIATE_TEST_SUITE_P(Devices, FriendsEndToEnd, ::testing::Values("phone", "tablet"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
