// Reverse authorization against the loopback server: the code goes only to the scheme the server registered
// for the app, with the exchange's state; only a callback carrying that state counts.
#include "BrowserTestSupport.h"

#include "app/STW3rdPartyApp.h"

#include <QUrlQuery>

namespace {

class ReverseAuth : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site.start()) << site.server.errorString().toStdString();
        appId = site.server.registerApp(QStringLiteral("Tester"), QStringLiteral("testerapp"), QStringLiteral("add"));
        ASSERT_GT(appId, 0);
        UrlOpener::setDesktopHandlerQuery([](const QString& s) { return s == "testerapp" || s == "otherapp"; });
    }
    void TearDown() override { site.drain(); }

    std::shared_ptr<STW3rdPartyApp> app(const QString& scheme)
    {
        return STW3rdPartyApp::appFromDictionary({{"name", "Tester"}, {"URLScheme", scheme}, {"appID", appId}});
    }
    // Starts the exchange and waits for the address handed to the other app.
    QUrl start(const std::shared_ptr<STW3rdPartyApp>& a)
    {
        a->performReverseAuthWithHandler([this](bool success, const QString& error) {
            outcomes << success;
            errors << error;
        });
        test::waitUntil([&] { return !site.opened.isEmpty() || !outcomes.isEmpty(); }, 20000);
        return site.opened.value(0);
    }
    static void becomeActive()
    {
        NotificationCenter::defaultCenter().post(UIApplicationDidBecomeActiveNotification, nullptr, QVariantMap());
        test::runEventsFor(50);
    }

    browsertest::SignedInSite site;
    qint64 appId = 0;
    QList<bool> outcomes;
    QStringList errors;
};

TEST_F(ReverseAuth, TheCodeGoesToTheRegisteredSchemeAndOnlyTheRightStateCounts)
{
    auto tester = app("testerapp");
    const QUrl sent = start(tester);
    ASSERT_EQ(sent.scheme(), "testerapp");
    EXPECT_EQ(sent.path(), "/reverse");
    const QUrlQuery query(sent);
    EXPECT_FALSE(query.queryItemValue("code").isEmpty());
    const QString state = query.queryItemValue("state");
    EXPECT_EQ(state.size(), 32);
    EXPECT_EQ(state, tester->reverseAuthState());
    EXPECT_EQ(STW3rdPartyApp::activeReverseAuthApp(), tester);

    // Another app claiming success without the state is ignored...
    EXPECT_FALSE(STW3rdPartyApp::handleReverseCallback(QUrl("stowly://reverse/success")));
    EXPECT_FALSE(STW3rdPartyApp::handleReverseCallback(QUrl("stowly://reverse/success?state=0123")));
    EXPECT_FALSE(tester->pendingReverseAuthSuccess());
    // ...the app's own answer counts, and the exchange ends when this application is active again.
    EXPECT_TRUE(STW3rdPartyApp::handleReverseCallback(QUrl("stowly://reverse/success?state=" + state)));
    becomeActive();
    ASSERT_EQ(outcomes, QList<bool>{true});
    EXPECT_FALSE(STW3rdPartyApp::activeReverseAuthApp());
    EXPECT_TRUE(tester->reverseAuthState().isEmpty());
}

TEST_F(ReverseAuth, AForgedSuccessLeavesTheExchangeUnsuccessful)
{
    auto tester = app("testerapp");
    ASSERT_TRUE(start(tester).isValid());
    EXPECT_FALSE(STW3rdPartyApp::handleReverseCallback(QUrl("stowly://reverse/success?state=forged")));
    becomeActive();
    EXPECT_EQ(outcomes, QList<bool>{false});
}

TEST_F(ReverseAuth, ACodeIsNeverSentToAnotherScheme)
{
    // The same app id under a scheme the server has not registered for it.
    auto impostor = app("otherapp");
    start(impostor);
    ASSERT_EQ(outcomes, QList<bool>{false});
    EXPECT_TRUE(site.opened.isEmpty());
    EXPECT_FALSE(errors.value(0).isEmpty());
    EXPECT_FALSE(STW3rdPartyApp::activeReverseAuthApp());
}

TEST_F(ReverseAuth, AnAppNotOnTheDeviceIsToldAtOnce)
{
    auto missing = app("nothere");
    start(missing);
    EXPECT_EQ(outcomes, QList<bool>{false});
    EXPECT_EQ(errors.value(0), "The URL scheme was not found on this device.");
    EXPECT_EQ(site.server.requestCount("oauth/request"), 0);
}

} // namespace
