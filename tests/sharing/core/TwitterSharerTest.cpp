// The application's own Twitter sharer against the loopback Twitter fake: the count of characters left (links
// as the service's link length, the picture's link reserved), the composer's checks, the xAuth sign-in by the
// login form (right and wrong password, the follow switch), the status and the picture through OAuth Echo, the
// service's error bodies (sign in again, or an alert with its message), the JPEG steps for a large picture, a
// quiet replay of a status that does not fit, and the hosts taken from the settings. Reference images of the
// login form and the composer on a phone and a tablet.
#include "SharingFixtures.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/services/SystemAccounts.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TextView.h"
#include "sharing/sharers/RLYSocialSharer.h"
#include "sharing/sharers/RLYTwitter.h"
#include "sharing/sharers/RLYWebSignInSharers.h"
#include "sharing/sharers/RLYTwitterForm.h"
#include "sharing/ui/RLYFormController.h"
#include "support/SettingsOverrides.h"
#include "support/servers/TwitterApi.h"
#include "support/ui/BarTaps.h"
#include "support/ui/ReferenceImage.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include <ostream>
#include <utility>

namespace twitter_sharer_test {
namespace {

using namespace sharing_test;

// The name under which the sharer is made and its stored credentials are kept; `stored()`,
// `signIn()` and the queued item depend on the same spelling.
const QString kSharer = QStringLiteral("RLYTwitter");

// ---- counting ----

struct CountCase {
    // Becomes the last part of the GoogleTest name, so it needs to be unique within the list and
    // made of letters, digits or underscores.
    const char* name;
    QString text;
    bool withImage;
    // Negative once the text is too long: 141 plain characters give -1, not 0.
    int left;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's own
// namespace. Without it a failing case would be printed as raw bytes.
void PrintTo(const CountCase& c, std::ostream* os)
{
    *os << c.name;
}

class TwitterCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(TwitterCount, EachLinkCountsAsTheServicesLinkLength)
{
    const CountCase& c = GetParam();
    EXPECT_EQ(RLYTwitter::remainingCharactersInTweetWithText(c.text, c.withImage), c.left);
}

// Two links of 40 characters with 60 other characters around them.
QString twoLinks()
{
    // The scheme, host and slash are 20 characters, so 20 more make a link of 40; the second link
    // is built the same way.
    const QString first = QStringLiteral("https://example.com/") + QString(20, QLatin1Char('a'));
    const QString second = QStringLiteral("https://example.org/") + QString(20, QLatin1Char('b'));
    // 28 + 1 + 40 + 1 + 40 + 1 + 29 = 140 characters as typed. With each link counted as 20 it is
    // 60 + 40 = 100, which leaves the 40 that the case TwoLinksOf40 expects.
    return QString(28, QLatin1Char('x')) + QLatin1Char(' ') + first + QLatin1Char(' ') + second + QLatin1Char(' ')
        + QString(29, QLatin1Char('y'));
}

// A link costs 20 whether it is longer or shorter: "a.co" has 4 characters and still leaves 120. A
// picture costs 21, its link and the space before it, so 119 characters with a picture leave 140 -
// 119 - 21 = 0 and an empty text leaves 119.
INSTANTIATE_TEST_SUITE_P(
    Texts, TwitterCount,
    ::testing::Values(CountCase{"Exactly140", QString(140, QLatin1Char('a')), false, 0},
                      CountCase{"Over140", QString(141, QLatin1Char('a')), false, -1},
                      CountCase{"TwoLinksOf40", twoLinks(), false, 40},
                      // "www." names a link the detector finds without a scheme: still 20, not 20 plus "http://".
                      CountCase{"WwwLink", QStringLiteral("see www.example.com/a"), false, 140 - 4 - 20},
                      CountCase{"ShortLink", QStringLiteral("a.co"), false, 120},
                      CountCase{"ImageReservesItsLink", QString(119, QLatin1Char('a')), true, 0},
                      CountCase{"ImageOverByOne", QString(120, QLatin1Char('a')), true, -1},
                      CountCase{"EmptyWithImage", QString(), true, 119}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// ---- the link an upload reply names ----

struct LinkCase {
    const char* name;
    QByteArray reply;
    // A null string where the reply names no usable link.
    QString link;
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class UploadReply : public ::testing::TestWithParam<LinkCase> {};

TEST_P(UploadReply, TheLinkBetweenTheUrlMarkers)
{
    const LinkCase& c = GetParam();
    EXPECT_EQ(RLYTwitter::uploadedLink(c.reply), c.link);
    // QString compares a null and an empty string as equal, so the line above would accept "" for
    // a missing link. This one insists on null, which tells "no link" from an empty one.
    EXPECT_EQ(RLYTwitter::uploadedLink(c.reply).isNull(), c.link.isNull());
}

// The markers match in whatever case they are written, spaces around the link are dropped and
// `&amp;` becomes `&`. A missing closing marker, a scheme other than a web one, or bytes that are
// not valid UTF-8 (0xff and 0xfe cannot occur in it) give null instead of a partial link.
INSTANTIATE_TEST_SUITE_P(
    Replies, UploadReply,
    ::testing::Values(
        LinkCase{"LowerCase", "<image><url>https://img.example/1.jpg</url></image>", "https://img.example/1.jpg"},
        LinkCase{"Capitals", "<IMAGE><URL>https://img.example/2.jpg</URL></IMAGE>", "https://img.example/2.jpg"},
        LinkCase{"MixedCase", "<Url> https://img.example/3.jpg?a=1&amp;b=2 </uRL>", "https://img.example/3.jpg?a=1&b=2"},
        LinkCase{"NoClosingMarker", "<url>https://img.example/4.jpg", QString()},
        LinkCase{"NoMarkers", "<image><id>5</id></image>", QString()},
        LinkCase{"NotAWebLink", "<url>javascript:alert(1)</url>", QString()},
        LinkCase{"NotText", QByteArray("<url>https://img.example/\xff\xfe.jpg</url>"), QString()}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// ---- the picture's JPEG steps ----

QImage noise(int width, int height)
{
    // Format_RGB32 keeps each pixel in one 32-bit word, which is what lets the loop below write a
    // scan line as QRgb values.
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed gives the same pixels on each call and each run, so the JPEG sizes and the
    // qualities tried do not vary between runs.
    QRandomGenerator random(42);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

// About 2.2 million random pixels; neighbouring pixels have nothing in common, so JPEG can save
// little. The upload test further down uses the same picture.
QImage largePicture()
{
    return noise(1700, 1300);
}

TEST(TwitterUploadJPEG, ALargePictureIsSteppedDownUntilItFits)
{
    // Pixels that compress badly: about 2 MB as JPEG at quality 90.
    const QImage picture = largePicture();
    QByteArray first;
    QBuffer buffer(&first);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "JPEG", 90));
    // Checks the test's own premise: if the encoder packed the noise much smaller, the picture
    // might fit at once and there would be no steps to look at.
    ASSERT_GE(first.size(), 1'800'000);
    QList<int> qualities;
    // `qualities` receives each quality that was tried, in order; the last one belongs to the
    // returned bytes.
    const QByteArray bytes = RLYTwitter::uploadJPEG(picture, &qualities);
    ASSERT_GE(qualities.size(), 2) << "a 2 MB picture of noise does not fit at quality 90";
    EXPECT_EQ(qualities.front(), 90);
    // The steps go 90, 80, 70 and so on, with none skipped or repeated.
    for (int i = 1; i < qualities.size(); ++i)
        EXPECT_EQ(qualities[i], qualities[i - 1] - 10);
    // There are two ways to end: the bytes fit, or quality 10 was reached and its result is
    // returned even if it is still too large.
    EXPECT_TRUE(bytes.size() <= RLYTwitter::kMaxUploadBytes || qualities.back() == 10)
        << bytes.size() << " bytes at quality " << qualities.back() << " after " << first.size() << " at 90";
    // It stopped at the first quality that fits.
    QList<int> again;
    // The same picture has to lead through the same list again, so the steps depend on the pixels
    // and not on anything left over from the first call.
    RLYTwitter::uploadJPEG(picture, &again);
    EXPECT_EQ(again, qualities);
    const QImage decoded = QImage::fromData(bytes, "JPEG");
    EXPECT_EQ(decoded.size(), picture.size()) << "re-encoded, never scaled";
}

TEST(TwitterUploadJPEG, ASmallPictureGoesAtQuality90)
{
    QImage picture(40, 30, QImage::Format_ARGB32);
    // Qt::transparent is black with zero alpha, and JPEG has no alpha. Simply dropping the alpha
    // would turn the picture black, so the encoder's input has to be laid over white first.
    picture.fill(Qt::transparent);
    QList<int> qualities;
    const QByteArray bytes = RLYTwitter::uploadJPEG(picture, &qualities);
    EXPECT_EQ(qualities, QList<int>{90});
    const QImage decoded = QImage::fromData(bytes, "JPEG");
    ASSERT_FALSE(decoded.isNull());
    // JPEG is lossy, so white may come back slightly darker than 255; the limit of 240 leaves room
    // for that and is still far from black.
    EXPECT_GT(qGray(decoded.pixel(20, 15)), 240) << "what is see-through shows white";
}

// ---- the sharer against the fake ----

class TwitterSharer : public SharingTest {
protected:
    // The fake is started before its address is put into the settings. The logout and the removal
    // of the accounts file clear what an earlier test left: a stored token would skip the login
    // form, and a system account would make `canShare()` false.
    void SetUp() override
    {
        SharingTest::SetUp();
        registerWebSignInSharers();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // the fake or its settings.
        ASSERT_TRUE(api.start());
        ASSERT_TRUE(overrides.set(api.settings(api.baseUrl())));
        RLYSharer::make(kSharer)->logout();
        QFile::remove(SystemAccounts::accountsFilePath());
    }
    // Logs out so that a token stored by the test does not reach the next one. The overrides are
    // cleared last, so the settings still name the fake while the sharer is made and logged out.
    void TearDown() override
    {
        SharingTest::TearDown();
        RLYSharer::make(kSharer)->logout();
        overrides.clear();
    }

    // Null means that nothing is stored under the key; the tests use `isNull()` to see whether a
    // sign-in happened or was dropped.
    static QString stored(const QString& key) { return RLY::getAuthValueForKey(key, kSharer); }

    // A token the fake accepts, stored as a sign-in would.
    void signIn(const QString& token = QStringLiteral("910000001-token"), const QString& secret = QStringLiteral("token-secret"))
    {
        // The fake and the app need the same pair, since requests are signed with the secret. A
        // test that wants a mismatch calls this first and then overwrites one of the stored
        // values.
        api.setUserToken(token, secret);
        RLY::setAuthValue(token, RLYOAuthSharer::kAccessKey, kSharer);
        RLY::setAuthValue(secret, RLYOAuthSharer::kAccessSecret, kSharer);
    }

    // Answers the short-URL question (no short URL) and lets the share begin.
    std::shared_ptr<RLYSharer> begun(std::shared_ptr<RLYSharer> sharer)
    {
        // The share may only ask for a short URL once pending events have run, so they are run
        // before looking for the question; a share that asks nothing leaves `shortUrlReply` empty
        // and skips the answer. The exchange clears the callback before calling it, so it is
        // answered once and a new question set meanwhile is kept.
        settle();
        if (auto reply = std::exchange(shortUrlReply, nullptr))
            reply(QVariantMap());
        settle();
        // The test clock is moved by the share delay instead of waiting for it; the events this
        // releases then run in `settle()`.
        clock->advance(RLYSharer::kShareDelay);
        settle();
        return sharer;
    }

    // Runs a started share up to its composer (the link's short pause included).
    std::shared_ptr<RLYTwitterForm> composer(RLYSharer& sharer)
    {
        // Looks before each of up to three delays and once more after the last. The result is null
        // if no composer came up, so callers assert on it before use.
        for (int i = 0; i < 3; ++i) {
            if (auto form = shownComposer(sharer))
                return form;
            clock->advance(RLYSharer::kShareDelay);
            settle();
        }
        return shownComposer(sharer);
    }
    static std::shared_ptr<RLYTwitterForm> shownComposer(RLYSharer& sharer)
    {
        // A composer that the sharer still holds but that is no longer on screen counts as none.
        // That is what lets a test call this after `save()` to prove that the composer stayed
        // open.
        if (sharer.viewControllers().empty() || !RLYHelper::currentHelper().showsScreenOf(&sharer))
            return nullptr;
        // The cast gives null when the first controller is something other than the composer.
        return std::dynamic_pointer_cast<RLYTwitterForm>(sharer.viewControllers().front());
    }

    std::shared_ptr<RLYSharer> shareText(const QString& text)
    {
        return begun(RLYSharer::shareText(kSharer, text));
    }

    std::shared_ptr<RLYSharer> shareImage(const QImage& image, const QString& title)
    {
        return begun(RLYSharer::shareImage(kSharer, image, title));
    }

    // The form's values under the keys its rows use. The switch travels as text, "1" for on and
    // "0" for off.
    static RLYFormValues login(const QString& password, const QString& follow = QStringLiteral("1"))
    {
        return {QVariantMap{{"username", QString::fromLatin1(devserver::TwitterFake::kDemoScreenName)},
                            {"password", password},
                            {"followMe", follow}}};
    }

    // False when the time runs out with no outcome for this sharer, so callers assert on it.
    bool waitForOutcome(const RLYSharer* sharer)
    {
        return test::waitUntil([&] { return !outcomes.outcomesOf(sharer).isEmpty(); }, 10000);
    }

    // Members are destroyed in reverse order, so the recorder and the overrides go before the fake
    // does.
    test::TwitterApi api;
    test::SettingsOverrides overrides;
    OutcomeRecorder outcomes;
};

// The composer sends what fits and refuses what does not, the picture's link counted.
struct ComposerCase {
    const char* name;
    // The text is one letter repeated this often, so its length is also its count: it holds no
    // link.
    int length;
    bool withImage;
    QString alert; // empty: sent
};

void PrintTo(const ComposerCase& c, std::ostream* os)
{
    *os << c.name;
}

// The parameter comes from WithParamInterface, not TestWithParam, because TwitterSharer already is
// a test fixture and TestWithParam would bring in a second one.
class TwitterComposer : public TwitterSharer, public ::testing::WithParamInterface<ComposerCase> {};

TEST_P(TwitterComposer, SendsWhatFitsAndRefusesTheRest)
{
    const ComposerCase& c = GetParam();
    signIn();
    const QString text(c.length, QLatin1Char('t'));
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // A picture's title takes the place of the text, so both kinds of share open the composer with
    // the same content.
    auto sharer = c.withImage ? shareImage(picture, text) : shareText(text);
    auto form = composer(*sharer);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->text(), text);
    ASSERT_TRUE(form->counter());
    // For 119 characters with a picture this is "Image + 0", and for 141 without one it is "-1".
    EXPECT_EQ(form->counter()->text(), (c.withImage ? QStringLiteral("Image + ") : QString())
                                           + QString::number(RLYTwitter::remainingCharactersInTweetWithText(text, c.withImage)));
    // The number is named for what it counts.
    EXPECT_EQ(form->counter()->accessibilityLabel(), QStringLiteral("Characters left"));
    // The length is checked here, on saving: the composer opens with a text that is too long or
    // empty, and only the save refuses it.
    form->save();
    if (!c.alert.isEmpty()) {
        EXPECT_EQ(alerts, QStringList{c.alert});
        EXPECT_TRUE(shownComposer(*sharer)) << "the composer stays";
        EXPECT_TRUE(api.posts().isEmpty());
        // A refused save leaves the share open, so it is ended by hand before the checks for a
        // sent post are skipped.
        sharer->sendDidCancel();
        return;
    }
    ASSERT_TRUE(waitForOutcome(sharer.get()));
    // Comparing with a list of one entry also shows that the share finished once and reported no
    // failure besides.
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
    ASSERT_EQ(api.posts().size(), 1);
    // Only the beginning is compared, because a picture's link is added after the text.
    EXPECT_TRUE(api.posts().front().startsWith(text));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
    if (c.withImage) {
        EXPECT_EQ(api.pictures().size(), 1);
        EXPECT_TRUE(api.posts().front().startsWith(text + ' ' + api.baseUrl() + "/echo/images/"));
        // The link is part of the text by now, so the picture is not reserved for again: 119 + 1 +
        // 20 = 140, just within the limit.
        EXPECT_GE(RLYTwitter::remainingCharactersInTweetWithText(api.posts().front()), 0) << "the post with its link fits";
    }
}

// The pairs stand on either side of each limit: 140 and 141 for plain text, 119 and 120 with a
// picture, which needs 21 for its link and space. An empty text has its own message.
INSTANTIATE_TEST_SUITE_P(
    Lengths, TwitterComposer,
    ::testing::Values(ComposerCase{"Exactly140", 140, false, {}},
                      ComposerCase{"Over140", 141, false,
                                   "Message is too long: Twitter posts can only be 140 characters in length."},
                      ComposerCase{"PictureWithRoomForItsLink", 119, true, {}},
                      ComposerCase{"PictureWithoutRoomForItsLink", 120, true,
                                   "Message is too long: Twitter posts can only be 140 characters in length."},
                      ComposerCase{"Empty", 0, false, "Message is empty: You must enter a message in order to post."}),
    [](const ::testing::TestParamInfo<ComposerCase>& info) { return std::string(info.param.name); });

// A link: its text or title, the suffix, then the link; the status sent is the composer's text.
TEST_F(TwitterSharer, ALinkGetsItsTitleSuffixAndLink)
{
    signIn();
    auto item = RLYItem::URL(Url(QStringLiteral("https://example.com/bridges")), QStringLiteral("Bridges"));
    // `setCustomValue` takes the value first and the key second; swapped, the post would lose its
    // attribution without an error here.
    item->setCustomValue(QStringLiteral("(via @Stowly)"), QStringLiteral("appAttribution"));
    item->setCustomValue(QStringLiteral("1500"), QStringLiteral("wordCount"));
    auto sharer = begun(RLYSharer::shareItem(kSharer, item));
    auto form = composer(*sharer);
    ASSERT_TRUE(form);
    // The expected order is title, attribution, tag, link. With a wordCount of 1500 the text
    // carries #longreads; nothing else set on the item names it.
    EXPECT_EQ(form->text(), "Bridges (via @Stowly) #longreads https://example.com/bridges");
    // Goes through the bar's send button rather than calling `save()`, so the button's connection
    // to the form is covered too.
    ASSERT_TRUE(uitest::tapBarButtonItem(*sharer->navigationBar(), form->sendButton()));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
    EXPECT_EQ(api.posts(), QStringList{"Bridges (via @Stowly) #longreads https://example.com/bridges"});
}

// ---- signing in ----

TEST_F(TwitterSharer, SignsInByXAuthFollowsOnceAndLogsNoSecret)
{
    // Recording starts before the share, so whatever is logged during the sign-in is caught for
    // the checks further down.
    LogRecorder log;
    auto sharer = shareText(QStringLiteral("Signed in and posted"));
    // Nothing is stored after SetUp's logout, so the share asks for the login before it shows a
    // composer.
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0]->title, "Login");
    ASSERT_EQ(forms[0]->sections.size(), 1);
    const auto& rows = forms[0]->sections[0].fields;
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2].label, "Follow Stowly");
    EXPECT_EQ(rows[2].type, RLYFormFieldSettings::Switch);
    EXPECT_EQ(rows[2].start, "1");
    EXPECT_EQ(forms[0]->sections[0].footer, "Create a free account at twitter.com");

    forms[0]->validate(login(QString::fromLatin1(devserver::TwitterFake::kDemoPassword)));
    // The second press comes while the first request is still on its way. It must not lead to a
    // second post or a second follow, which the exact lists below would show.
    forms[0]->validate(login(QString::fromLatin1(devserver::TwitterFake::kDemoPassword))); // a second press
    // The sign-in runs over the loopback connection; the stored secret is taken as the sign that
    // it is complete.
    ASSERT_TRUE(test::waitUntil([&] { return !stored(RLYOAuthSharer::kAccessSecret).isNull(); }, 10000));
    auto form = composer(*sharer);
    ASSERT_TRUE(form);
    EXPECT_TRUE(stored(RLYOAuthSharer::kAccessKey).startsWith(devserver::TwitterFake::kDemoUserId));
    EXPECT_TRUE(stored(QStringLiteral("password")).isNull()) << "the password is never stored";
    EXPECT_TRUE(stored(QStringLiteral("username")).isNull());
    // The switch's choice is carried on the shared item, which outlives the form.
    EXPECT_EQ(sharer->item()->customValueForKey("followMe").toString(), "1");

    form->save();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
    EXPECT_EQ(api.posts(), QStringList{"Signed in and posted"});
    // The follow is a request of its own, so the finished status does not prove that it has
    // arrived; it is waited for separately.
    ASSERT_TRUE(test::waitUntil([&] { return !api.following().isEmpty(); }, 10000));
    EXPECT_EQ(api.following(), QStringList{"910000002"}) << "the product's account is followed";
    EXPECT_TRUE(api.lastProblem().isEmpty()) << api.lastProblem().toStdString();
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();

    // Neither token reply reached the log: no secret, no password.
    EXPECT_FALSE(log.contains(stored(RLYOAuthSharer::kAccessSecret)));
    EXPECT_FALSE(log.contains(QStringLiteral("oauth_token_secret")));
    EXPECT_FALSE(log.contains(QStringLiteral("x_auth_password")));

    // The next share follows nobody again.
    outcomes.events.clear();
    // The token is stored now, so no login form comes up and no follow switch is read for this
    // share.
    auto next = shareText(QStringLiteral("Second"));
    auto second = composer(*next);
    ASSERT_TRUE(second);
    second->save();
    EXPECT_EQ(releaseAndAwaitOutcomes(next, outcomes), QStringList{kRLYSendDidFinishNotification});
    // A request that should not be made cannot be waited for, so events run for a while to let a
    // stray follow reach the fake before the count is checked.
    test::runEventsFor(100);
    EXPECT_EQ(api.following().size(), 1);
}

TEST_F(TwitterSharer, WithTheFollowSwitchOffNobodyIsFollowed)
{
    auto sharer = shareText(QStringLiteral("No follow"));
    ASSERT_EQ(forms.size(), 1u);
    forms[0]->validate(login(QString::fromLatin1(devserver::TwitterFake::kDemoPassword), QStringLiteral("0")));
    ASSERT_TRUE(test::waitUntil([&] { return !stored(RLYOAuthSharer::kAccessSecret).isNull(); }, 10000));
    auto form = composer(*sharer);
    ASSERT_TRUE(form);
    EXPECT_EQ(sharer->item()->customValueForKey("followMe").toString(), "0");
    form->save();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
    // Gives an unwanted follow time to arrive; checked at once, the empty list would prove little.
    test::runEventsFor(100);
    EXPECT_TRUE(api.following().isEmpty());
}

TEST_F(TwitterSharer, AWrongPasswordIsRefusedClearlyAndNothingIsStored)
{
    LogRecorder log;
    auto sharer = shareText(QStringLiteral("Not yet"));
    ASSERT_EQ(forms.size(), 1u);
    forms[0]->validate(login(QStringLiteral("wrong-pass")));
    ASSERT_TRUE(test::waitUntil([&] { return !alerts.isEmpty(); }, 10000));
    settle();
    EXPECT_EQ(alerts, QStringList{"Login Error: Twitter did not accept this user name and password. Please check them "
                                  "and try again."});
    EXPECT_TRUE(stored(RLYOAuthSharer::kAccessKey).isNull());
    EXPECT_TRUE(stored(RLYOAuthSharer::kAccessSecret).isNull());
    // No outcome at all, neither failed nor cancelled: the share is still pending on the open
    // form.
    EXPECT_TRUE(outcomes.outcomesOf(sharer.get()).isEmpty()) << "the login form stays for another try";
    EXPECT_TRUE(RLYHelper::currentHelper().hasScreenOf(sharer.get()));
    EXPECT_FALSE(log.contains(QStringLiteral("wrong-pass")));

    // The right password then goes on with the share.
    forms[0]->validate(login(QString::fromLatin1(devserver::TwitterFake::kDemoPassword)));
    // The same form object is used for both tries, so a refusal has to leave it able to send
    // again.
    ASSERT_TRUE(test::waitUntil([&] { return !stored(RLYOAuthSharer::kAccessSecret).isNull(); }, 10000));
    auto form = composer(*sharer);
    ASSERT_TRUE(form);
    form->save();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
}

// ---- the service's refusals ----

enum class Stored { Token, UnknownToken, WrongSecret };

struct RefusalCase {
    const char* name;
    int status;        // told to the fake (0: nothing)
    Stored stored;     // what the stored sign-in is
    qint64 clockSkew;  // how far the service's clock is off
    // True when the stored token is dropped and the login form opens; false when the token stays
    // and the share fails.
    bool signInAgain;
    QString alert;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class TwitterRefusal : public TwitterSharer, public ::testing::WithParamInterface<RefusalCase> {};

// Each case spoils one thing about an otherwise good sign-in. `signIn()` runs first because it
// writes both values and would undo a replacement made before it.
TEST_P(TwitterRefusal, AGoneTokenAsksForTheSignInElseTheServicesMessage)
{
    const RefusalCase& c = GetParam();
    signIn();
    if (c.status)
        api.failNextWrites(1, c.status);
    // Only the app's copy changes, so the fake receives a token it does not know.
    if (c.stored == Stored::UnknownToken)
        RLY::setAuthValue(QStringLiteral("12345-revoked-token"), RLYOAuthSharer::kAccessKey, kSharer);
    // The token is known here but the signature is made with another secret, which the fake
    // refuses with a different message.
    if (c.stored == Stored::WrongSecret)
        RLY::setAuthValue(QStringLiteral("unknown-secret"), RLYOAuthSharer::kAccessSecret, kSharer);
    api.setClockSkew(c.clockSkew);
    auto sharer = shareText(QStringLiteral("Refused"));
    auto form = composer(*sharer);
    ASSERT_TRUE(form);
    form->save();
    ASSERT_TRUE(test::waitUntil([&] { return !alerts.isEmpty(); }, 10000));
    settle();
    EXPECT_EQ(alerts, QStringList{c.alert});
    // Works in both directions: the token has to be gone when a new sign-in is wanted, and has to
    // survive each other refusal.
    EXPECT_EQ(stored(RLYOAuthSharer::kAccessKey).isNull(), c.signInAgain) << "the token goes only when it is no good";
    if (c.signInAgain) {
        ASSERT_FALSE(forms.empty());
        EXPECT_EQ(forms.back()->title, "Login");
        EXPECT_TRUE(outcomes.outcomesOf(sharer.get()).isEmpty()) << "the share goes on with the sign-in";
        // Signing in again sends the status that was refused.
        forms.back()->validate(login(QString::fromLatin1(devserver::TwitterFake::kDemoPassword), QStringLiteral("0")));
        // The share that was refused carries on after the sign-in and ends as finished; the user
        // does not have to start it again.
        EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
        EXPECT_EQ(api.posts(), QStringList{"Refused"});
    } else {
        EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFailWithErrorNotification});
    }
}

// The status code alone does not decide. The case with status 401 and the message "Internal
// error." keeps its token, and so do the wrong clock and the wrong secret; only the unknown token
// leads to the login form.
INSTANTIATE_TEST_SUITE_P(
    Replies, TwitterRefusal,
    ::testing::Values(RefusalCase{"ServerError", 500, Stored::Token, 0, false, "Error: Internal error."},
                      RefusalCase{"Forbidden", 403, Stored::Token, 0, false, "Error: Internal error."},
                      // Only "Invalid or expired token" says the token is gone.
                      RefusalCase{"TokenGone", 0, Stored::UnknownToken, 0, true,
                                  "Error: Could not authenticate you. Please relogin."},
                      // Other 401s are not mended by a new sign-in: the token stays, the service's message shows.
                      RefusalCase{"UnauthorizedForAnotherReason", 401, Stored::Token, 0, false, "Error: Internal error."},
                      RefusalCase{"ClockOutOfBounds", 0, Stored::Token, 3600, false, "Error: Timestamp out of bounds."},
                      RefusalCase{"SignatureNotTaken", 0, Stored::WrongSecret, 0, false,
                                  "Error: Could not authenticate you."}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// ---- the picture ----

// Finished once, and only after the status with the picture's link was posted: a status refused after the
// upload fails the share.
TEST_F(TwitterSharer, APictureIsFinishedOnlyByItsStatus)
{
    signIn();
    // The upload is not counted as a write by the fake: the picture arrives, and the one failure
    // falls on the status that follows it.
    api.failNextWrites(1, 500);
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkRed);
    auto sharer = shareImage(picture, QStringLiteral("A red one"));
    auto form = composer(*sharer);
    ASSERT_TRUE(form);
    form->save();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFailWithErrorNotification});
    EXPECT_EQ(api.pictures().size(), 1);
    EXPECT_TRUE(api.posts().isEmpty());
    // The success text must not appear just because the upload went through.
    EXPECT_FALSE(headless->completedTexts().contains(QStringLiteral("Saved!")));
}

TEST_F(TwitterSharer, ALargePictureReachesTheHostSteppedDown)
{
    signIn();
    const QImage picture = largePicture();
    auto sharer = shareImage(picture, QStringLiteral("Noise"));
    auto form = composer(*sharer);
    ASSERT_TRUE(form);
    form->save();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
    ASSERT_EQ(api.pictures().size(), 1);
    // Stricter than the test of the steps alone, which also accepts quality 10 with too many
    // bytes: here the picture has to arrive within the limit.
    EXPECT_LE(api.pictures().front().size(), RLYTwitter::kMaxUploadBytes);
    EXPECT_EQ(QImage::fromData(api.pictures().front()).size(), picture.size());
    // Upload and status are two requests, yet the user is told of success once.
    EXPECT_EQ(headless->completedTexts().count(QStringLiteral("Saved!")), 1);
}

// ---- a quiet replay ----

TEST_F(TwitterSharer, AQueuedStatusThatDoesNotFitFailsWithoutAScreen)
{
    signIn();
    auto item = RLYItem::text(QStringLiteral("too long"));
    // The saved status has 141 characters, one too many, while the item's own text has 8 and would
    // fit. The failure therefore shows that the replay judges the saved status.
    item->setCustomValue(QString(141, QLatin1Char('q')), QStringLiteral("status"));
    // Starts from an empty queue, so that the flush replays this item alone.
    RLYOfflineQueue::removeQueue();
    ASSERT_TRUE(RLYOfflineQueue::addToOfflineQueue(*item, kSharer));
    RLYOfflineQueue::flushOfflineQueue();
    // The queue makes its own sharer, so there is no pointer to ask `outcomesOf()` for; the
    // recorded events are searched by notification name instead.
    const auto failed = [&] {
        return std::any_of(outcomes.events.begin(), outcomes.events.end(), [](const auto& e) {
            return e.first == QLatin1String(kRLYSendDidFailWithErrorNotification);
        });
    };
    ASSERT_TRUE(test::waitUntil(failed, 10000));
    // The failure can be recorded before the operation has ended, so the queue is also waited for
    // until it is empty.
    ASSERT_TRUE(test::waitUntil([] { return RLYOfflineQueue::operationQueue().operationCount() == 0; }, 10000));
    // Four share delays pass, so a screen that was only waiting for its turn would have opened by
    // the checks below.
    clock->advance(RLYSharer::kShareDelay * 4);
    settle();
    EXPECT_FALSE(RLYHelper::currentHelper().currentView()) << "nothing opens from the background";
    EXPECT_FALSE(RLYHelper::currentHelper().pendingView());
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(api.posts().isEmpty());
}

// ---- offered, and its hosts ----

TEST_F(TwitterSharer, HiddenWhileTheSystemComposerCanShare)
{
    registerComposerSharers();
    // Registering the system composer is not enough to hide this sharer; without an account it is
    // still offered.
    EXPECT_TRUE(RLYSharer::make(kSharer)->canShare());
    const auto demo = devserver::StatusPostFake::demoAccount(devserver::StatusPostFake::Service::Twitter);
    ASSERT_TRUE(SystemAccounts::writeAccounts(SystemAccounts::kTwitter, demo.secrets.consumerKey, demo.secrets.consumerSecret,
                                              {{demo.identifier, demo.username, demo.secrets.token, demo.secrets.tokenSecret}}));
    // The account file alone changes the answer, so a newly made sharer sees it without any
    // restart.
    EXPECT_FALSE(RLYSharer::make(kSharer)->canShare());
    setOnline(false);
    EXPECT_TRUE(RLYSharer::make(kSharer)->canShare()) << "offline the system composer cannot share";
    QFile::remove(SystemAccounts::accountsFilePath());
}

struct HostCase {
    const char* name;
    // Empty when the case runs on the defaults; the test then sets no override.
    QString key;
    QString value;
    QString api;      // the follow request's address
    QString upload;   // the image host's upload address ("" : no pictures)
    QString callback;
};

void PrintTo(const HostCase& c, std::ostream* os)
{
    *os << c.name;
}

class TwitterHosts : public ::testing::TestWithParam<HostCase> {};

TEST_P(TwitterHosts, HttpsOrThisMachineOnly)
{
    const HostCase& c = GetParam();
    // This fixture has no overrides of its own, so they live in the test and each case starts with
    // a fresh set.
    test::SettingsOverrides overrides;
    if (!c.key.isEmpty()) {
        ASSERT_TRUE(overrides.set({{c.key, c.value}}));
    }
    RLYTwitter sharer;
    EXPECT_EQ(RLYTwitter::apiURL("/1.1/friendships/create/Stowly.json").toString(), c.api);
    EXPECT_EQ(RLYTwitter::imageHostURL("/api/2/upload.xml").toString(), c.upload);
    // Pictures are offered exactly when there is an accepted host to upload them to.
    EXPECT_EQ(sharer.canShareImage(), !c.upload.isEmpty());
    EXPECT_EQ(sharer.authorizeCallbackURL().toString(), c.callback);
}

// Also the expected address when the API setting is refused, since the default is used then.
const QString kFollow = QStringLiteral("https://api.twitter.com/1.1/friendships/create/Stowly.json");
const QString kCallback = QStringLiteral("https://stowly.com/oauthcallback");

INSTANTIATE_TEST_SUITE_P(
    Settings, TwitterHosts,
    ::testing::Values(
        HostCase{"Defaults", {}, {}, kFollow, {}, kCallback},
        HostCase{"HttpsImageHost", "TwitterImageHostBaseURL", "https://img.example", kFollow,
                 "https://img.example/api/2/upload.xml", kCallback},
        HostCase{"PlainHttpImageHostRefused", "TwitterImageHostBaseURL", "http://img.example", kFollow, {}, kCallback},
        HostCase{"LoopbackImageHost", "TwitterImageHostBaseURL", "http://127.0.0.1:9/echo", kFollow,
                 "http://127.0.0.1:9/echo/api/2/upload.xml", kCallback},
        HostCase{"PlainHttpApiRefused", "TwitterAPIBaseURL", "http://api.twitter.com", kFollow, {}, kCallback},
        HostCase{"PlainHttpCallbackRefused", "TwitterCallbackURL", "http://stowly.com/oauthcallback", kFollow, {},
                 kCallback}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

// ---- how it looks ----

struct LookCase {
    // Also the name of the reference image, which is why it has hyphens that a test name may not
    // have.
    const char* name;
    ui::Device::Kind kind;
    bool login;
};

void PrintTo(const LookCase& c, std::ostream* os)
{
    *os << c.name;
}

class TwitterLook : public TwitterSharer, public ::testing::WithParamInterface<LookCase> {};

TEST_P(TwitterLook, TheScreen)
{
    const LookCase& c = GetParam();
    // The device is shared by the whole process, so its kind and scale are read before they are
    // replaced and put back at the end of the test.
    const ui::Device::Kind kind = ui::Device::current().kind();
    const double scale = ui::Device::current().scale();
    // A fixed scale of 1 keeps the screenshot's pixel size the same whatever the device was set to
    // before.
    ui::Device::configure(c.kind, 1);
    showWindow();
    ui::Screen::main().widget()->show();
    registerFormFactory();
    std::shared_ptr<RLYSharer> sharer;
    if (c.login) {
        // With no token stored, the share stops at the login form, and that is the screen to be
        // compared.
        sharer = shareText(QStringLiteral("Look"));
        ASSERT_TRUE(RLYHelper::currentHelper().hasScreenOf(sharer.get()));
    } else {
        // The stored token is what takes the share past the login form to the composer.
        signIn();
        auto item = RLYItem::URL(Url(QStringLiteral("https://example.com/how-bridges-are-built")),
                                 QStringLiteral("How bridges are built, from the first cable to the last bolt"));
        item->setCustomValue(QStringLiteral("(via @Stowly)"), QStringLiteral("appAttribution"));
        sharer = begun(RLYSharer::shareItem(kSharer, item));
        ASSERT_TRUE(composer(*sharer));
    }
    settle();
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("sharing/core/reference"),
                                   QString::fromLatin1(c.name));
    // The share is ended while the device is still the one its screen was laid out for.
    sharer->sendDidCancel();
    ui::Device::configure(kind, scale);
}

INSTANTIATE_TEST_SUITE_P(Screens, TwitterLook,
                         ::testing::Values(LookCase{"twitter-login-phone", ui::Device::Kind::Phone, true},
                                           LookCase{"twitter-login-tablet", ui::Device::Kind::Tablet, true},
                                           LookCase{"twitter-composer-phone", ui::Device::Kind::Phone, false},
                                           LookCase{"twitter-composer-tablet", ui::Device::Kind::Tablet, false}),
                         [](const ::testing::TestParamInfo<LookCase>& info) {
                             // GoogleTest allows no hyphens in a test name, so
                             // "twitter-login-phone" runs as "twitterloginphone"; the case itself
                             // keeps the hyphens for its image.
                             QString name = QString::fromLatin1(info.param.name);
                             return name.remove(QLatin1Char('-')).toStdString();
                         });

} // namespace
} // namespace twitter_sharer_test
