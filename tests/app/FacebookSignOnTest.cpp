// The launched program's Facebook sign-on return: an "fb<application id>:" address from outside reaches the
// open-URL entry, which stores the token and its expiry under the Facebook sharer and shares the item kept for
// the sign-on, once; an address of another application stores nothing; sign-out removes the pair.
#include "app/AppTestSupport.h"

#include "account/STWFacebookAvatarService.h"
#include "data/services/RLY.h"
#include "data/services/RLYItem.h"
#include "devserver/FacebookDialogFake.h"
#include "devserver/FacebookGraphFake.h"
#include "platform/foundation/UserDefaults.h"
#include "sharing/core/RLYClock.h"
#include "sharing/core/RLYSharer.h"
#include "sharing/sharers/RLYFacebook.h"
#include "support/SettingsOverrides.h"

#include <QDateTime>

using namespace apptest;

namespace {

const QString kFacebook = QStringLiteral("RLYFacebook");

QString stored(const QString& key)
{
    return RLY::getAuthValueForKey(key, kFacebook);
}

std::vector<std::shared_ptr<RLYSharer>> runningFacebookShares()
{
    std::vector<std::shared_ptr<RLYSharer>> found;
    for (const auto& sharer : RLYSharer::runningShares())
        if (sharer->sharerId() == kFacebook && !sharer->hasEnded())
            found.push_back(sharer);
    return found;
}

class FacebookSignOn : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        auto fake = std::make_unique<devserver::FacebookDialogFake>();
        facebook = fake.get();
        ASSERT_TRUE(server.mountService(std::move(fake)));
        ASSERT_TRUE(overrides.set(server.loopbackSettings()));
    }
    void TearDown() override
    {
        for (const auto& sharer : runningFacebookShares())
            sharer->sendDidCancel();
        AppTest::TearDown();
        overrides.clear();
    }

    // Signed in and launched, with an item kept for a Facebook share that waits for its sign-on.
    void launchWithKeptItem()
    {
        signIn();
        launch();
        ASSERT_TRUE(waitReady(delegate->webAppController()));
        const auto item = RLYItem::URL(Url(QStringLiteral("https://example.com/kept")), QStringLiteral("Kept"));
        UserDefaults::standardUserDefaults().setObject(QString::fromUtf8(RLYFacebook::waitingItemJson(*item)),
                                                       RLYFacebook::kShareItemDefault);
    }

    devserver::FacebookDialogFake* facebook = nullptr;
    test::SettingsOverrides overrides;
};

// An avatar source waiting for its sign-on takes the return before the sharer: it loads the picture with the
// token, which is stored for the sharer too, and the item kept for a share is not shared.
TEST_F(FacebookSignOn, AWaitingAvatarSourceTakesTheReturnFirst)
{
    auto graph = std::make_unique<devserver::FacebookGraphFake>();
    devserver::FacebookDialogFake* pages = facebook;
    graph->setTokenCheck([pages](const QString& token) { return pages->isIssuedToken(token); });
    ASSERT_TRUE(server.mountService(std::move(graph)));
    ASSERT_TRUE(overrides.set(server.loopbackSettings()));
    ASSERT_NO_FATAL_FAILURE(launchWithKeptItem());
    QUrl signInPage;
    STWFacebookAvatarService::setSignInOpener([&](const QUrl& url) { signInPage = url; });
    auto source = std::make_shared<STWFacebookAvatarService>();
    source->startFetchingImage(false);
    ASSERT_TRUE(test::waitUntil([&] { return signInPage.isValid(); }, 5000));

    const QString token = facebook->issueToken();
    const QUrl back(QLatin1String(devserver::FacebookDialogFake::kAuthorizeReturn) + QStringLiteral("#access_token=")
                    + token + QStringLiteral("&expires_in=3600"));
    delegate->openURL(back, "browser", {});
    EXPECT_FALSE(STWFacebookAvatarService::activeFacebookAvatarService());
    EXPECT_TRUE(test::waitUntil([&] { return source->loadingState() == STWAvatarService::StateLoaded; }, 10000))
        << source->loadingState();
    EXPECT_EQ(stored(RLYFacebook::kAccessToken), token);
    test::runEventsFor(50);
    EXPECT_TRUE(runningFacebookShares().empty());
    STWFacebookAvatarService::setSignInOpener(nullptr);
}

TEST_F(FacebookSignOn, AnFbAddressStoresTheTokenAndSharesTheKeptItemOnce)
{
    ASSERT_NO_FATAL_FAILURE(launchWithKeptItem());

    // Another application's return is not Facebook's sign-on.
    EXPECT_FALSE(delegate->openURL(QUrl("fb1234://authorize#access_token=other&expires_in=3600"), "browser", {}));
    EXPECT_TRUE(stored(RLYFacebook::kAccessToken).isNull());
    EXPECT_TRUE(runningFacebookShares().empty());

    const QString token = facebook->issueToken();
    const QUrl back(QLatin1String(devserver::FacebookDialogFake::kAuthorizeReturn) + QStringLiteral("#access_token=")
                    + token + QStringLiteral("&expires_in=3600"));
    EXPECT_FALSE(delegate->openURL(back, "browser", {})); // the open-URL entry answers no, as the platform's does
    EXPECT_EQ(stored(RLYFacebook::kAccessToken), token);
    const double expiry = stored(RLYFacebook::kExpirationDate).toDouble();
    EXPECT_NEAR(expiry, double(QDateTime::currentSecsSinceEpoch() + 3600), 60.0);
    EXPECT_TRUE(stored(RLYFacebook::kExpirationDate).contains('.')) << "written with %f";
    EXPECT_TRUE(UserDefaults::standardUserDefaults().stringForKey(RLYFacebook::kShareItemDefault).isEmpty());
    auto shares = runningFacebookShares();
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares.front()->item()->URL().absoluteString(), "https://example.com/kept");
    EXPECT_EQ(shares.front()->item()->title(), "Kept");

    // A second return stores its token and shares nothing more.
    const QString second = facebook->issueToken();
    EXPECT_FALSE(delegate->openURL(QUrl(QLatin1String(devserver::FacebookDialogFake::kAuthorizeReturn)
                                        + QStringLiteral("#access_token=") + second + QStringLiteral("&expires_in=3600")),
                                   "browser", {}));
    EXPECT_EQ(stored(RLYFacebook::kAccessToken), second);
    EXPECT_EQ(runningFacebookShares().size(), 1u);
    shares.front()->sendDidCancel();
    shares.clear();

    // Sign-out removes the pair.
    LoggedOutCounter loggedOut;
    delegate->logout();
    ASSERT_TRUE(test::waitUntil([&] { return loggedOut.count == 1; }, 30000));
    EXPECT_TRUE(stored(RLYFacebook::kAccessToken).isNull());
    EXPECT_TRUE(stored(RLYFacebook::kExpirationDate).isNull());
}

} // namespace
