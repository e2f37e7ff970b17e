// The sources of an existing profile picture (Gravatar, Facebook, Twitter accounts) against the devserver's
// loopback fakes: their states, the alerts of a tapped fetch (none for an automatic one), the checks of what the
// services answer, the split of Twitter into its accounts and Facebook's sign-on.
#include "AccountTestSupport.h"

#include "account/STWAvatarService.h"
#include "account/STWFacebookAvatarService.h"
#include "account/STWGravatarAvatarService.h"
#include "account/STWTwitterAvatarService.h"
#include "devserver/FacebookDialogFake.h"
#include "devserver/FacebookGraphFake.h"
#include "devserver/GravatarFake.h"
#include "devserver/StatusPostFake.h"
#include "devserver/TwitterFake.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/SystemAccounts.h"
#include "data/services/RLY.h"
#include "sharing/core/RLYClock.h"
#include "sharing/sharers/RLYFacebook.h"
#include "support/SettingsOverrides.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QUrlQuery>

#include <atomic>
#include <functional>
#include <thread>
#include <list>

namespace accounttest {
namespace {

using devserver::AvatarFailures;
using Kind = AvatarFailures::Kind;

// The two Twitter values with an account make a source for that account. TwitterUnsplit makes one
// without, which first has to find out which accounts there are.
enum class Source { Gravatar, Facebook, TwitterDemo, TwitterSecond, TwitterUnsplit };

// The state's and the alert's outcome of one fetch.
struct SourceCase {
    const char* name;
    Source source;
    bool tapped;                          // false: an automatic fetch
    // Runs after SetUp and before the source is made; nullptr leaves the fixture's defaults.
    // Writing `class` in front of the name declares the fixture, which is defined further down.
    std::function<void(class AvatarSourceFixture&)> arrange;
    // The numbers as the cases use them: 0 idle or cancelled, 1 loaded, 3 error, 4 no permission,
    // 5 no account. 2 is loading and can't be an outcome, since the fetch is waited for.
    quint32 state;
    const char* alertTitle;               // "" when no alert may show
    const char* alertMessage;
    // 0 leaves the width unchecked.
    int pictureWidth = 0;                 // of a loaded picture
};

// Sets up the fakes, two Twitter accounts, granted access and no Facebook token; a test changes
// from there what it needs. The members are public because the cases' lambdas and gravatarFails
// reach them from outside the class.
class AvatarSourceFixture : public AccountFixture {
public:
    void SetUp() override
    {
        AccountFixture::SetUp();
        ASSERT_EQ(server.mountDemoServices(), int(devserver::builtInServiceFakes().size()));
        ASSERT_TRUE(overrides.set(server.loopbackSettings()));
        // The casts give null when no fake of that name and type is mounted, which the ASSERT
        // below catches for the four together. The pointers are not owned here.
        gravatar = dynamic_cast<devserver::GravatarFake*>(server.service("gravatar"));
        graph = dynamic_cast<devserver::FacebookGraphFake*>(server.service("facebook"));
        facebookPages = dynamic_cast<devserver::FacebookDialogFake*>(server.service("facebook-dialog"));
        twitter = dynamic_cast<devserver::TwitterFake*>(server.service("twitter"));
        ASSERT_TRUE(gravatar && graph && facebookPages && twitter);
        // Two accounts are the starting point; cases that need none or one write the file again.
        writeTwitterAccounts(2);
        // Answers the access question beforehand, so that a fetch does not have to wait for a
        // user.
        SystemAccounts::setAccessAnswer(SystemAccounts::kTwitter, true);
        // Token and expiry are stored outside the fixture and would otherwise carry a sign-on from
        // one test into the next.
        RLY::removeAuthValueForKey(RLYFacebook::kAccessToken, QStringLiteral("RLYFacebook"));
        RLY::removeAuthValueForKey(RLYFacebook::kExpirationDate, QStringLiteral("RLYFacebook"));
    }

    void TearDown() override
    {
        // The tests' openers write to local variables by reference, so none may stay installed
        // once its test is over.
        STWFacebookAvatarService::setSignInOpener(nullptr);
        // The waiting source is held in a static place. A test that stopped early may leave one
        // behind, and ending it as cancelled keeps it from receiving the next test's sign-on.
        if (auto waiting = STWFacebookAvatarService::activeFacebookAvatarService())
            waiting->fbDidNotLogin(true);
        // No value takes the fixed answer back, which is different from answering false.
        SystemAccounts::setAccessAnswer(SystemAccounts::kTwitter, std::nullopt);
        AccountFixture::TearDown();
    }

    // The accounts file with the fake's demo account and, for 2, its second account.
    void writeTwitterAccounts(int count)
    {
        // The list starts with the demo account, gains a second for 2 and is emptied for 0. The
        // file is written in each case, so 0 means a file with the app's keys and no accounts, not
        // a missing file.
        const auto demo = devserver::StatusPostFake::demoAccount(devserver::StatusPostFake::Service::Twitter);
        QList<SystemAccount> accounts{{demo.identifier, demo.username, demo.secrets.token, demo.secrets.tokenSecret}};
        if (count == 2)
            accounts.append({QStringLiteral("second-twitter-account"), QString::fromLatin1(devserver::TwitterFake::kSecondScreenName),
                             QString::fromLatin1(devserver::TwitterFake::kSecondToken),
                             QString::fromLatin1(devserver::TwitterFake::kSecondTokenSecret)});
        if (count == 0)
            accounts.clear();
        ASSERT_TRUE(SystemAccounts::writeAccounts(SystemAccounts::kTwitter, demo.secrets.consumerKey,
                                                  demo.secrets.consumerSecret, accounts));
    }

    // A Facebook token stored as the sharer stores it, valid for a day.
    void storeFacebookToken(const QString& token)
    {
        // Goes through the sharer's own storing code, so source and sharer read the same entries.
        // The token is not checked here, which lets a case store one that the service never gave
        // out. A day ahead is enough for it not to expire during a test.
        auto session = RLYFacebook::makeSession();
        session->setAccessToken(token);
        session->setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
        RLYFacebook::storeCredentials(*session);
    }

    std::shared_ptr<STWAvatarService> makeSource(Source source)
    {
        const auto demo = devserver::StatusPostFake::demoAccount(devserver::StatusPostFake::Service::Twitter);
        switch (source) {
        case Source::Gravatar:
            return std::make_shared<STWGravatarAvatarService>();
        case Source::Facebook:
            return std::make_shared<STWFacebookAvatarService>();
        case Source::TwitterDemo:
            // The account is passed in directly, so the source keeps it even when the accounts
            // file is rewritten afterwards. The cases with a missing account or a wrong secret
            // rely on that difference.
            return std::make_shared<STWTwitterAvatarService>(
                SystemAccount{demo.identifier, demo.username, demo.secrets.token, demo.secrets.tokenSecret});
        case Source::TwitterSecond:
            return std::make_shared<STWTwitterAvatarService>(
                SystemAccount{QStringLiteral("second-twitter-account"), QString::fromLatin1(devserver::TwitterFake::kSecondScreenName),
                              QString::fromLatin1(devserver::TwitterFake::kSecondToken),
                              QString::fromLatin1(devserver::TwitterFake::kSecondTokenSecret)});
        case Source::TwitterUnsplit:
            // Leaves the switch for the return below, which makes the source without an account.
            break;
        }
        return std::make_shared<STWTwitterAvatarService>();
    }

    // Starts the fetch and waits for its end (any state but 2).
    bool fetch(const std::shared_ptr<STWAvatarService>& source, bool tapped)
    {
        // The parameter says whether the fetch is automatic, the opposite of `tapped`, hence the
        // negation. False comes back when the fetch is still running after 15 s.
        source->startFetchingImage(!tapped);
        return test::waitUntil([&] { return !source->isLoading(); }, 15000);
    }

    test::SettingsOverrides overrides;
    devserver::GravatarFake* gravatar = nullptr;
    devserver::FacebookGraphFake* graph = nullptr;
    devserver::FacebookDialogFake* facebookPages = nullptr;
    devserver::TwitterFake* twitter = nullptr;
};

class AvatarSourceTest : public AvatarSourceFixture, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(AvatarSourceTest, EndsInItsStateWithItsAlert)
{
    const SourceCase& c = GetParam();
    // An empty function is skipped. The arrangement has to come before the source is made, as it
    // changes the user, the files and the failures which the fetch will meet.
    if (c.arrange)
        c.arrange(*this);
    auto source = makeSource(c.source);
    int stateChanges = 0;
    // The observation lasts as long as the returned object. It is declared after the counter it
    // writes to, so it ends before the counter does.
    rt::Observation observed = source->observeValueForKey(QStringLiteral("loadingState"), [&] { ++stateChanges; });
    ASSERT_TRUE(fetch(source, c.tapped)) << "the fetch did not end";
    // An alert might come just after the state has changed. Without this pause the cases that
    // expect none could pass too early.
    test::runEventsFor(50);
    EXPECT_EQ(source->loadingState(), c.state);
    // At least one change must be reported, as the picker's rows depend on being told; the exact
    // number is left open.
    EXPECT_GE(stateChanges, 1);
    const auto alerts = ui::AlertView::visibleAlerts();
    // An empty title in the table means that no alert may show. The text streamed below is
    // evaluated only when the check fails, so front() is not called on an empty list.
    if (QString::fromUtf8(c.alertTitle).isEmpty()) {
        EXPECT_TRUE(alerts.empty()) << "an alert showed: " << alerts.front()->title().toStdString();
    } else {
        // An ASSERT, because the next lines read the first alert.
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts.front()->title(), QString::fromUtf8(c.alertTitle));
        EXPECT_EQ(alerts.front()->message(), QString::fromUtf8(c.alertMessage));
        EXPECT_EQ(alerts.front()->numberOfButtons(), 1);
        EXPECT_EQ(alerts.front()->buttonTitleAtIndex(0), QStringLiteral("OK"));
    }
    // A loaded source has both a file on disk and an image. In any other outcome it must have
    // neither, so no half-loaded or older picture is offered.
    if (c.state == STWAvatarService::StateLoaded) {
        ASSERT_TRUE(QFile::exists(source->imagePath()));
        ASSERT_TRUE(source->image());
        if (c.pictureWidth) {
            EXPECT_EQ(QImage(source->imagePath()).width(), c.pictureWidth);
        }
    } else {
        EXPECT_TRUE(source->imagePath().isEmpty());
        EXPECT_FALSE(source->image());
    }
}

// The next calls fail as `kind` (a closed connection is tried again by the network layer: it stays away).
void gravatarFails(AvatarSourceFixture& f, Kind kind)
{
    // Most kinds need one failure. For Nothing the network layer tries again, so with a single
    // failure the second try would get the picture and the case would end in 1 instead of 3; five
    // cover the repeats.
    f.gravatar->failures().failNext(kind == Kind::Nothing ? 5 : 1, kind);
}

// The alerts are compared with these texts character by character, so a change of wording in the
// app has to be made here as well.
const char* const kGravatarUnable = "Stowly was unable load a photo for Gravatar. Please try again.";
const char* const kTwitterUnable = "Stowly was unable load a photo for Twitter. Please try again.";
const char* const kFacebookUnable = "Stowly was unable load a photo for Facebook. Please try again.";
const char* const kNotLoggedIn =
    "This account is not logged in. Go to the Settings app and re-enter your account's password.";

// Cases that come in pairs, tapped and automatic, end in the same state and differ in the alert
// alone. For Gravatar a 404 means that there is no account (5), while other failures are errors
// (3). Facebook without a token is listed for the automatic fetch, which ends at once; a tapped
// one waits for a sign-on and has its own tests below.
INSTANTIATE_TEST_SUITE_P(
    Sources, AvatarSourceTest,
    ::testing::Values(
        SourceCase{"GravatarKnownAddressLoads", Source::Gravatar, true, nullptr, 1, "", "", 640},
        SourceCase{"GravatarUnknownAddressTappedHasNoAccount", Source::Gravatar, true,
                   [](AvatarSourceFixture&) { STWUser::loggedInUser()->setEmailAddress("nobody@example.com"); }, 5,
                   "No Gravatar Account",
                   "Could not find a Gravatar account associated with nobody@example.com. Please sign up at 127.0.0.1."},
        SourceCase{"GravatarUnknownAddressAutomaticNeverAlerts", Source::Gravatar, false,
                   [](AvatarSourceFixture&) { STWUser::loggedInUser()->setEmailAddress("nobody@example.com"); }, 5, "", ""},
        SourceCase{"GravatarWithoutAddressHasNoAccount", Source::Gravatar, true,
                   [](AvatarSourceFixture&) { STWUser::loggedInUser()->setEmailAddress(QString()); }, 5,
                   "No Gravatar Account",
                   "Could not find a Gravatar account associated with . Please sign up at 127.0.0.1."},
        SourceCase{"Gravatar500IsAnError", Source::Gravatar, true, [](auto& f) { gravatarFails(f, Kind::ServerError); }, 3,
                   "Couldn't Fetch Photo", kGravatarUnable},
        SourceCase{"Gravatar500AutomaticNeverAlerts", Source::Gravatar, false,
                   [](auto& f) { gravatarFails(f, Kind::ServerError); }, 3, "", ""},
        SourceCase{"Gravatar401IsAnError", Source::Gravatar, true, [](auto& f) { gravatarFails(f, Kind::Unauthorized); },
                   3, "Couldn't Fetch Photo", kGravatarUnable},
        SourceCase{"Gravatar404IsNoAccount", Source::Gravatar, false, [](auto& f) { gravatarFails(f, Kind::NotFound); }, 5,
                   "", ""},
        SourceCase{"GravatarGarbageIsAnError", Source::Gravatar, true, [](auto& f) { gravatarFails(f, Kind::Garbage); }, 3,
                   "Couldn't Fetch Photo", "The photo could not be read."},
        SourceCase{"GravatarNoAnswerIsAnError", Source::Gravatar, true, [](auto& f) { gravatarFails(f, Kind::Nothing); },
                   3, "Couldn't Fetch Photo", kGravatarUnable},
        SourceCase{"TwitterAccountLoadsTheFullSizePicture", Source::TwitterDemo, true, nullptr, 1, "", "", 400},
        SourceCase{"TwitterSecondAccountLoads", Source::TwitterSecond, false, nullptr, 1, "", "", 400},
        SourceCase{"Twitter215AsksToSignInAgain", Source::TwitterDemo, true,
                   [](AvatarSourceFixture& f) { f.twitter->avatarFailures().failNext(1, Kind::Unauthorized); }, 3,
                   "Couldn't Fetch Photo", kNotLoggedIn},
        SourceCase{"Twitter215AutomaticNeverAlerts", Source::TwitterDemo, false,
                   [](AvatarSourceFixture& f) { f.twitter->avatarFailures().failNext(1, Kind::Unauthorized); }, 3, "", ""},
        SourceCase{"TwitterRefusedSignatureShowsTheServiceText", Source::TwitterDemo, true,
                   [](AvatarSourceFixture& f) {
                       const auto demo = devserver::StatusPostFake::demoAccount(devserver::StatusPostFake::Service::Twitter);
                       // Keeps the account and its token but changes the secret in the file.
                       // makeSource still passes the right secret, so the case holds only when the
                       // fetch signs with what the file says at that time.
                       ASSERT_TRUE(SystemAccounts::writeAccounts(
                           SystemAccounts::kTwitter, demo.secrets.consumerKey, demo.secrets.consumerSecret,
                           {{demo.identifier, demo.username, demo.secrets.token, QStringLiteral("a-wrong-secret")}}));
                       (void)f;
                   },
                   3, "Couldn't Fetch Photo", "Could not authenticate you."},
        SourceCase{"TwitterGarbageReplyIsAnError", Source::TwitterDemo, true,
                   [](AvatarSourceFixture& f) { f.twitter->avatarFailures().failNext(1, Kind::Garbage); }, 3,
                   "Couldn't Fetch Photo", kTwitterUnable},
        SourceCase{"TwitterServerErrorIsAnError", Source::TwitterDemo, true,
                   [](AvatarSourceFixture& f) { f.twitter->avatarFailures().failNext(1, Kind::ServerError); }, 3,
                   "Couldn't Fetch Photo", kTwitterUnable},
        SourceCase{"TwitterPicture404IsAnError", Source::TwitterDemo, true,
                   [](AvatarSourceFixture& f) { f.twitter->pictureFailures().failNext(1, Kind::NotFound); }, 3,
                   "Couldn't Fetch Photo", kTwitterUnable},
        SourceCase{"TwitterPictureGarbageIsAnError", Source::TwitterDemo, true,
                   [](AvatarSourceFixture& f) { f.twitter->pictureFailures().failNext(1, Kind::Garbage); }, 3,
                   "Couldn't Fetch Photo", "The photo could not be read."},
        SourceCase{"TwitterAccountGoneHasNoAccount", Source::TwitterDemo, true,
                   [](AvatarSourceFixture& f) { f.writeTwitterAccounts(0); }, 5, "No Twitter Account",
                   "No Twitter account configured. Please open Settings app and select Twitter to log in. Then, return to "
                   "Stowly to choose an image."},
        SourceCase{"TwitterWithoutAccountsHasNoAccount", Source::TwitterUnsplit, true,
                   [](AvatarSourceFixture& f) { f.writeTwitterAccounts(0); }, 5, "No Twitter Account",
                   "No Twitter account configured. Please open Settings app and select Twitter to log in. Then, return to "
                   "Stowly to choose an image."},
        SourceCase{"TwitterRefusedAccessHasNoPermission", Source::TwitterUnsplit, true,
                   [](AvatarSourceFixture&) { SystemAccounts::setAccessAnswer(SystemAccounts::kTwitter, false); }, 4,
                   "Couldn't Access Twitter",
                   "Stowly is not authorized to access your Twitter account. Please open Settings app, go to Privacy > "
                   "Twitter and turn Stowly \"On\". Then, return to Stowly to choose an image"},
        SourceCase{"FacebookStoredTokenLoads", Source::Facebook, false,
                   [](AvatarSourceFixture& f) { f.storeFacebookToken(f.facebookPages->issueToken()); }, 1, "", "", 400},
        SourceCase{"FacebookWithoutTokenAutomaticIsCancelled", Source::Facebook, false, nullptr, 0, "", ""},
        SourceCase{"FacebookUnknownTokenIsAnError", Source::Facebook, true,
                   [](AvatarSourceFixture& f) { f.storeFacebookToken(QStringLiteral("fbtok-not-handed-out")); }, 3,
                   "Couldn't Fetch Photo", kFacebookUnable},
        SourceCase{"Facebook500IsAnError", Source::Facebook, true,
                   [](AvatarSourceFixture& f) {
                       // A valid token comes first, so that the fetch gets as far as the request
                       // which the next line makes fail.
                       f.storeFacebookToken(f.facebookPages->issueToken());
                       f.graph->failures().failNext(1, Kind::ServerError);
                   },
                   3, "Couldn't Fetch Photo", kFacebookUnable},
        SourceCase{"FacebookNoAnswerAutomaticNeverAlerts", Source::Facebook, false,
                   [](AvatarSourceFixture& f) {
                       f.storeFacebookToken(f.facebookPages->issueToken());
                       // Five unanswered calls, for the same reason as with Gravatar: the network
                       // layer tries again after a closed connection.
                       f.graph->failures().failNext(5, Kind::Nothing);
                   },
                   3, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A source's download is bounded: a picture (or page) larger than the bound ends the download there with an
// error that says so, and the rest is never read.
class DownloadingSource : public STWAvatarService {
public:
    using STWAvatarService::download;
};

struct DownloadSizeCase {
    const char* name;
    // Size of the body the test's server sends.
    qint64 bytes;
    bool accepted;
};

class AvatarDownloadSizeTest : public ::testing::TestWithParam<DownloadSizeCase> {};

TEST_P(AvatarDownloadSizeTest, IsBounded)
{
    const DownloadSizeCase& c = GetParam();
    // A server of the test's own, whose answer can have any size; the devserver and the account
    // fixture are not needed.
    httplib::Server site;
    site.Get("/picture", [&](const httplib::Request&, httplib::Response& res) {
        // The body is a run of the letter p and not a picture. The download judges the size and
        // leaves reading the picture to later steps, so the accepted case passes with it.
        res.set_content(std::string(size_t(c.bytes), 'p'), "image/png");
    });
    // The system picks a free port, so tests running side by side don't collide. Binding before
    // the thread starts also makes the number known for the address below.
    const int port = site.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // listen_after_bind blocks until stop() is called, so it needs a thread of its own.
    std::thread serving([&] { site.listen_after_bind(); });
    std::atomic<bool> done{false};
    QByteArray body;
    UrlError error;
    DownloadingSource::download(UrlRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/picture").arg(port))),
                                [&](const QByteArray& b, const UrlResponse&, const UrlError& e) {
                                    // `done` is set last. The test reads body and error after it
                                    // has seen `done`, and the atomic makes the two earlier writes
                                    // visible by then, whichever thread the callback runs on.
                                    body = b;
                                    error = e;
                                    done = true;
                                });
    // The result is kept and checked after the join. An ASSERT here would return with the thread
    // still joinable, and the destructor of std::thread would then end the whole program.
    const bool ended = test::waitUntil([&] { return done.load(); }, 30000);
    site.stop();
    serving.join();
    ASSERT_TRUE(ended);
    if (c.accepted) {
        EXPECT_FALSE(error.isError()) << error.text.toStdString();
        // The full length shows that nothing was cut off below the bound.
        EXPECT_EQ(body.size(), c.bytes);
    } else {
        // The code tells this ending from a network error, and the body is empty, so a truncated
        // picture can't be taken for a whole one.
        EXPECT_EQ(error.code, STWAvatarService::kDownloadTooLargeCode);
        EXPECT_EQ(error.text, "The picture is larger than 10 MB.");
        EXPECT_TRUE(body.isEmpty());
    }
}

// One byte past the bound is the smallest size to be refused. 40 << 20 is 41,943,040 bytes, about
// four times the 10 MB named in the error.
INSTANTIATE_TEST_SUITE_P(Sizes, AvatarDownloadSizeTest,
                         ::testing::Values(DownloadSizeCase{"AMegabyte", 1 << 20, true},
                                           DownloadSizeCase{"PastTheBound", STWAvatarService::kMaximumDownloadBytes + 1, false},
                                           DownloadSizeCase{"FortyMegabytes", 40 << 20, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The digest is of the trimmed, lower-cased address: the fake finds the demo address however it is written.
struct DigestCase {
    const char* name;
    const char* address;
};

class GravatarDigestTest : public AvatarSourceFixture, public ::testing::WithParamInterface<DigestCase> {};

TEST_P(GravatarDigestTest, IsOfTheTrimmedLowerCasedAddress)
{
    const QString plain = QStringLiteral("demo@example.com");
    // Two steps fix the digest: the odd spelling must give the same as the plain address, and the
    // plain one must equal an MD5 in hex computed here without the service's code. Either check
    // alone would let a wrong digest through.
    EXPECT_EQ(STWGravatarAvatarService::digestForEmailAddress(QString::fromUtf8(GetParam().address)),
              STWGravatarAvatarService::digestForEmailAddress(plain));
    EXPECT_EQ(STWGravatarAvatarService::digestForEmailAddress(plain),
              QString::fromLatin1(QCryptographicHash::hash(plain.toUtf8(), QCryptographicHash::Md5).toHex()));
    // The same rule once more through a real fetch, to show that the request uses this digest and
    // not another one.
    STWUser::loggedInUser()->setEmailAddress(QString::fromUtf8(GetParam().address));
    auto source = std::make_shared<STWGravatarAvatarService>();
    ASSERT_TRUE(fetch(source, false));
    EXPECT_EQ(source->loadingState(), STWAvatarService::StateLoaded);
    // Asserted before last(), which must not be called on an empty list.
    ASSERT_FALSE(gravatar->requested().isEmpty());
    EXPECT_EQ(gravatar->requested().last(), devserver::GravatarFake::digest(plain));
    const QUrl url = STWGravatarAvatarService::avatarURL(QString::fromUtf8(GetParam().address));
    EXPECT_EQ(url.query(), QStringLiteral("s=640&d=404&r=pg"));
}

INSTANTIATE_TEST_SUITE_P(Addresses, GravatarDigestTest,
                         ::testing::Values(DigestCase{"Plain", "demo@example.com"},
                                           DigestCase{"SpacesAndLineBreak", "  demo@example.com\n"},
                                           DigestCase{"Capitals", "Demo@Example.COM"},
                                           DigestCase{"All", "\t DEMO@example.Com \r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AvatarSourceAddressTest, OnlyHttpsOrThisMachineIsCalled)
{
    test::SettingsOverrides overrides;
    ASSERT_TRUE(overrides.set({{"GravatarBaseURL", "http://gravatar.example.com"}}));
    // A plain http address outside this machine is not used as it stands: the scheme that comes
    // out is https.
    EXPECT_EQ(STWGravatarAvatarService::avatarURL("a@b.c").scheme(), QStringLiteral("https"));
    // On the loopback http is kept, along with the port and the path in front, which is what lets
    // the tests reach the fakes.
    ASSERT_TRUE(overrides.set({{"GravatarBaseURL", "http://127.0.0.1:9/g"}}));
    EXPECT_EQ(STWGravatarAvatarService::avatarURL("a@b.c").toString(),
              "http://127.0.0.1:9/g/avatar/" + STWGravatarAvatarService::digestForEmailAddress("a@b.c") + ".jpg?s=640&d=404&r=pg");
    // A picture address from Twitter's reply is held to the same rule.
    QString image;
    // A value returned means an error. The first reply is refused for its http address; the second
    // passes and leaves the picture's address in `image`, with "_normal" already taken out.
    EXPECT_TRUE(STWTwitterAvatarService::credentialsError(R"({"profile_image_url":"http://pics.example.com/a_normal.png"})", &image));
    EXPECT_FALSE(STWTwitterAvatarService::credentialsError(R"({"profile_image_url":"https://pics.example.com/a_normal.png"})", &image));
    EXPECT_EQ(image, QStringLiteral("https://pics.example.com/a.png"));
}

TEST(AvatarSourceTwitterTest, TheSmallPictureIsExchangedForTheFullSize)
{
    EXPECT_EQ(STWTwitterAvatarService::fullSizeImageURL("https://pbs.example.com/profile_images/1/photo_normal.png"),
              QStringLiteral("https://pbs.example.com/profile_images/1/photo.png"));
    // Every "_normal" goes, not just the one before the extension: a_normal.b_normal.jpg becomes
    // a.b.jpg. A name that has "normal" without the underscore stays as it is.
    EXPECT_EQ(STWTwitterAvatarService::fullSizeImageURL("https://pbs.example.com/a_normal.b_normal.jpg"),
              QStringLiteral("https://pbs.example.com/a.b.jpg"));
    EXPECT_EQ(STWTwitterAvatarService::fullSizeImageURL("https://pbs.example.com/normal.jpg"),
              QStringLiteral("https://pbs.example.com/normal.jpg"));
    // An error entry without a message is no error; 215 gets its own text; another code its message.
    QString image;
    // The entry with code 88 has no message and is passed over, so the picture's address in the
    // same reply is still used.
    EXPECT_FALSE(STWTwitterAvatarService::credentialsError(
        R"({"errors":[{"code":88}],"profile_image_url":"https://pbs.example.com/p_normal.jpg"})", &image));
    // 215 stands second here and still decides the text, so the list is searched for it before the
    // first entry's message is taken.
    const auto error = STWTwitterAvatarService::credentialsError(R"({"errors":[{"code":32,"message":"x"},{"code":215,"message":"Bad"}]})", &image);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, STWAvatarService::kErrorDomain);
    EXPECT_EQ(error->localizedDescription, QString::fromUtf8(kNotLoggedIn));
}

// Two accounts: the source without an account announces two sources, sorted, which then load their own pictures.
TEST_F(AvatarSourceFixture, TwitterSplitsIntoOneSourcePerAccount)
{
    // A single account goes the same way: the source announces a list of one instead of loading
    // the picture itself.
    for (int count : {1, 2}) {
        SCOPED_TRACE(count);
        writeTwitterAccounts(count);
        auto unsplit = std::make_shared<STWTwitterAvatarService>();
        STWTwitterAvatarService::Services announced;
        int notifications = 0;
        STWTwitterAvatarService::Services posted;
        // Registered for any sender, so the handler compares the sender with `unsplit` and leaves
        // other sources' posts alone.
        NotificationCenter::defaultCenter().addObserver(this, STWAvatarServiceFoundMultipleAccountServicesNotification,
                                                        nullptr, [&](const Notification& n) {
                                                            if (n.object == unsplit.get()) {
                                                                ++notifications;
                                                                posted = n.userInfo.value("services").value<STWTwitterAvatarService::Services>();
                                                            }
                                                        });
        // The list is given out twice, to this handler and in the notification. Both are collected
        // so that they can be compared.
        unsplit->setAccountServicesHandler([&](const STWTwitterAvatarService::Services& s) { announced = s; });
        unsplit->startFetchingImageIfAuthorized();
        // EXPECT and not ASSERT, so that the observer is removed on the next line even after a
        // timeout. Its lambda refers to variables of this pass, which are gone in the next.
        EXPECT_TRUE(test::waitUntil([&] { return notifications == 1; }, 5000));
        NotificationCenter::defaultCenter().removeObserver(this);
        // The sizes are asserted before front() and the indexes below are used.
        ASSERT_EQ(int(announced.size()), count);
        ASSERT_EQ(int(posted.size()), count);
        // The same object and not an equal one: handler and notification hand out one set of
        // sources.
        EXPECT_EQ(posted.front(), announced.front());
        // The announcing source stays loading: the picker replaces it.
        EXPECT_EQ(unsplit->loadingState(), STWAvatarService::StateLoading);
        // Sorted by token: "demo-twitter-token" before "demo-twitter-token-2".
        EXPECT_EQ(announced[0]->serviceCellName(), QStringLiteral("Twitter (@stowly_demo)"));
        if (count == 2) {
            EXPECT_EQ(announced[1]->serviceCellName(), QStringLiteral("Twitter (@stowly_reader)"));
        }
        // Each announced source is then started by its own call; announcing does not fetch their
        // pictures.
        for (const auto& source : announced) {
            source->startFetchingImageIfAuthorized();
            EXPECT_TRUE(test::waitUntil([&] { return source->loadingState() == STWAvatarService::StateLoaded; }, 10000))
                << source->loadingState();
        }
        if (count == 2) {
            // Different pictures show that each source asks with its own account and not both with
            // the first.
            EXPECT_NE(QImage(announced[0]->imagePath()), QImage(announced[1]->imagePath()));
        }
    }
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

// A tapped fetch without a token signs on with no publishing permission; the return loads the picture and keeps
// the token for the sharer.
TEST_F(AvatarSourceFixture, FacebookSignOnReturnLoadsThePicture)
{
    QUrl signInPage;
    // Stands in for opening the browser: the page's address is caught, and the test plays the
    // user's part below.
    STWFacebookAvatarService::setSignInOpener([&](const QUrl& url) { signInPage = url; });
    auto source = std::make_shared<STWFacebookAvatarService>();
    EXPECT_FALSE(source->isAuthorizedToAccessService());
    // False means tapped. An automatic fetch would not open the sign-on, as the table's case
    // without a token shows.
    source->startFetchingImage(false);
    ASSERT_TRUE(test::waitUntil([&] { return signInPage.isValid(); }, 5000));
    // The source is registered as the one waiting, which is how the returning address finds it
    // later. It counts as loading for as long as the sign-on is open.
    EXPECT_EQ(STWFacebookAvatarService::activeFacebookAvatarService(), source);
    EXPECT_TRUE(source->isLoading());
    const QUrlQuery query(signInPage);
    EXPECT_FALSE(query.queryItemValue("scope").contains("publish"));

    // The user signs in and allows on the sign-in page.
    httplib::Client http("127.0.0.1", server.port());
    // Starts from the page's own query, so the form sends back what the page was opened with and
    // adds the user's answer to it.
    QUrlQuery answer(query);
    answer.addQueryItem("answer", "allow");
    answer.addQueryItem("email", "demo");
    answer.addQueryItem("pass", "demo");
    const auto allowed = http.Post(signInPage.path().toStdString(), answer.toString(QUrl::FullyEncoded).toStdString(),
                                   "application/x-www-form-urlencoded");
    ASSERT_TRUE(allowed);
    // httplib does not follow redirects unless told to, so the Location header with the app's
    // address can be read here.
    const QUrl back(QString::fromStdString(allowed->get_header_value("Location")));
    ASSERT_TRUE(back.toString().startsWith("fb470318925664021://authorize#access_token=")) << allowed->status;

    // The right scheme with another host is turned away and leaves the source waiting, since the
    // correct address is still accepted on the next line.
    EXPECT_FALSE(STWFacebookAvatarService::handleSignOnURL(QUrl("fb470318925664021://other#access_token=x")));
    EXPECT_TRUE(STWFacebookAvatarService::handleSignOnURL(back));
    // The waiting place is cleared as soon as the address is handled, before the picture has
    // loaded.
    EXPECT_FALSE(STWFacebookAvatarService::activeFacebookAvatarService());
    ASSERT_TRUE(test::waitUntil([&] { return !source->isLoading(); }, 10000));
    EXPECT_EQ(source->loadingState(), STWAvatarService::StateLoaded);
    // One request for one sign-on: the return starts the fetch once.
    EXPECT_EQ(graph->pictureCount(), 1);
    // False at the start and true now, so the token was stored and not just used for this fetch.
    EXPECT_TRUE(source->isAuthorizedToAccessService());
    // A second return finds no source waiting.
    EXPECT_FALSE(STWFacebookAvatarService::handleSignOnURL(back));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

// Delayed calls run when the test moves the time past them.
class AvatarTestClock : public RLYClock {
public:
    double now() override { return m_now; }
    // Stores the moment a task is due, counted from the current test time, and runs nothing
    // itself, not even for a delay of 0.
    void after(double seconds, Task fn) override { m_due.push_back({m_now + seconds, std::move(fn)}); }
    void advance(double seconds)
    {
        // The time jumps to its new value first, so a task that asks now() sees the end of the
        // step and not its own due time. Due tasks run in the order they were added.
        m_now += seconds;
        for (auto it = m_due.begin(); it != m_due.end();) {
            // The small tolerance keeps a task due exactly now from being missed when sums such as
            // 0.09 + 0.02 are rounded.
            if (it->first > m_now + 1e-9) {
                ++it;
                continue;
            }
            // The task is moved out and its entry erased before it runs, so it can't run twice. It
            // may call after() itself: adding to a std::list leaves `it` valid, which a vector
            // would not promise.
            Task fn = std::move(it->second);
            it = m_due.erase(it);
            fn();
        }
    }

private:
    double m_now = 0;
    std::list<std::pair<double, Task>> m_due;
};

// Back in the foreground without a sign-on: cancelled (state 0) about 0.1 s later, no alert.
TEST_F(AvatarSourceFixture, FacebookReturnToForegroundWithoutSignOnCancels)
{
    QUrl signInPage;
    STWFacebookAvatarService::setSignInOpener([&](const QUrl& url) { signInPage = url; });
    auto source = std::make_shared<STWFacebookAvatarService>();
    source->startFetchingImage(false);
    ASSERT_TRUE(test::waitUntil([&] { return signInPage.isValid(); }, 5000));
    ASSERT_EQ(STWFacebookAvatarService::activeFacebookAvatarService(), source);
    auto clock = std::make_shared<AvatarTestClock>();
    // Installed once the sign-on is open and before the notification, so that the delay started by
    // the return to the foreground is counted on this clock while the steps before it ran
    // normally.
    RLYClock::setShared(clock);
    NotificationCenter::defaultCenter().post(UIApplicationWillEnterForegroundNotification);
    // Lets the notification's effects run, so that the delayed call is queued before the time
    // moves.
    test::runEventsFor(20);
    // 0.09 s is just short of the delay, and the source must still be waiting. The 0.02 s below
    // bring it to 0.11 s, past the 0.1 s, so the two steps enclose the moment of cancelling.
    clock->advance(0.09);
    test::runEventsFor(20);
    EXPECT_TRUE(source->isLoading()) << "cancelled before 0.1 s";
    clock->advance(0.02);
    ASSERT_TRUE(test::waitUntil([&] { return !source->isLoading(); }, 5000));
    // Taken away before the remaining checks, so that later tests don't wait on a clock nobody
    // moves.
    RLYClock::setShared(nullptr);
    EXPECT_EQ(source->loadingState(), STWAvatarService::StateIdle);
    // A cancelled source no longer waits, so a late sign-on address would find nobody to take it.
    EXPECT_FALSE(STWFacebookAvatarService::activeFacebookAvatarService());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

} // namespace
} // namespace accounttest
