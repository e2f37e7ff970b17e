// The Facebook sharer: the session's validity from the stored token and expiry, the sign-on returns the session
// takes, the feed dialog's parameters, the item kept for a sign-on; and against the devserver's Facebook dialog
// fake, in the real web engine: sign-on in the in-application page or through an fb address from outside, the
// feed dialog posting, every path ending the share once, the kept item going once and not after an abandoned
// sign-on, bad returns failing with nothing stored, logout. The feed dialog on a phone and a tablet.
#include "SharingFixtures.h"

#include "devserver/DevServer.h"
#include "devserver/FacebookDialogFake.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CookieJar.h"
#include "platform/services/UrlOpener.h"
#include "platform/web/WebTestSupport.h"
#include "sharing/sharers/RLYFacebook.h"
#include "sharing/sharers/RLYWebSignInSharers.h"
#include "support/SettingsOverrides.h"
#include "support/ui/ReferenceImage.h"
#include "support/ui/BarTaps.h"

#include <QDateTime>
#include <QJsonObject>
#include <QUrlQuery>

namespace facebook_sharer_test {
namespace {

using namespace sharing_test;

const QString kFacebook = QStringLiteral("RLYFacebook");
const QString kLink = QStringLiteral("https://example.com/story");

// `rest` is appended as it stands, so the caller brings its own "#" or "?": "#access_token=tok"
// makes a fragment return, "?error_reason=user_denied" a query return.
QString returnAddress(const QString& rest)
{
    return QLatin1String(devserver::FacebookDialogFake::kAuthorizeReturn) + rest;
}

QString stored(const QString& key)
{
    return RLY::getAuthValueForKey(key, kFacebook);
}

// The raw JSON text of the kept item. The tests read an empty answer as "nothing waits for a
// sign-on".
QString waitingDefault()
{
    return UserDefaults::standardUserDefaults().stringForKey(RLYFacebook::kShareItemDefault);
}

// Formats the time with "%f", so the stored text carries six decimals, as in "1700003600.000000".
// A negative argument gives a time already past.
QString secondsFromNow(qint64 seconds)
{
    return QString::asprintf("%f", double(QDateTime::currentSecsSinceEpoch() + seconds));
}

// Clears the token, the expiry and the kept item. The flow tests call it before and after each
// run, because a value left behind would let the next share skip its sign-on or find an item that
// is not its own.
void forgetFacebook()
{
    RLY::removeAuthValueForKey(RLYFacebook::kAccessToken, kFacebook);
    RLY::removeAuthValueForKey(RLYFacebook::kExpirationDate, kFacebook);
    UserDefaults::standardUserDefaults().removeObjectForKey(RLYFacebook::kShareItemDefault);
}

// ---- the stored pair ----

struct ValidityCase {
    const char* name;
    const char* token;   // nullptr: none stored
    // The text after "+" is read as a signed number, so "+-60" means 60 seconds ago. Text without
    // "+" is stored exactly as written.
    const char* expiry;  // nullptr: none stored; "+N": N seconds from now
    bool valid;
};

class FacebookValidity : public ::testing::TestWithParam<ValidityCase> {
protected:
    void SetUp() override { registerWebSignInSharers(); }
    void TearDown() override { forgetFacebook(); }
};

TEST_P(FacebookValidity, TheSessionIsValidOnlyWithATokenThatHasNotExpired)
{
    const ValidityCase& c = GetParam();
    // Cleared first because a nullptr in the case means "absent"; a token or expiry left from
    // before would turn "NoExpiry" or "NoToken" into another case.
    forgetFacebook();
    if (c.token)
        RLY::setAuthValue(QString::fromLatin1(c.token), RLYFacebook::kAccessToken, kFacebook);
    if (c.expiry) {
        const QString expiry = QString::fromLatin1(c.expiry);
        // "+3600" loses its first character and becomes now plus 3600; "+-60" becomes now minus
        // 60. "0", "0.000000" and "soon" go in untouched, so the sharer's own parsing has to deal
        // with them.
        RLY::setAuthValue(expiry.startsWith('+') ? secondsFromNow(expiry.mid(1).toLongLong()) : expiry,
                          RLYFacebook::kExpirationDate, kFacebook);
    }
    // The sharer is made after the pair is stored and is never signed on here, so its answer can
    // come only from the stored values.
    auto sharer = RLYSharer::make(kFacebook);
    ASSERT_TRUE(sharer);
    EXPECT_EQ(sharer->isAuthorized(), c.valid);
}

// One row has both halves right and each of the others spoils a single half. Zero appears as "0"
// and as the "%f" form, and neither may pass for "no limit"; an expiry that is missing or no
// number also makes the token unusable.
INSTANTIATE_TEST_SUITE_P(
    Stored, FacebookValidity,
    ::testing::Values(ValidityCase{"TokenAndLaterExpiry", "tok", "+3600", true},
                      ValidityCase{"ExpiryZero", "tok", "0", false},
                      ValidityCase{"ExpiryZeroAsWritten", "tok", "0.000000", false},
                      ValidityCase{"NoExpiry", "tok", nullptr, false},
                      ValidityCase{"Expired", "tok", "+-60", false},
                      ValidityCase{"ExpiryNoNumber", "tok", "soon", false},
                      ValidityCase{"NoToken", nullptr, "+3600", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FacebookSharer, LogoutRemovesBothValuesSoTheNextShareSignsOnAgain)
{
    registerWebSignInSharers();
    RLY::setAuthValue(QStringLiteral("tok"), RLYFacebook::kAccessToken, kFacebook);
    RLY::setAuthValue(secondsFromNow(3600), RLYFacebook::kExpirationDate, kFacebook);
    auto sharer = RLYSharer::make(kFacebook);
    ASSERT_TRUE(sharer->isAuthorized());
    sharer->logout();
    // Null, not just empty: the entry itself must be gone from the store, not overwritten with an
    // empty text.
    EXPECT_TRUE(stored(RLYFacebook::kAccessToken).isNull());
    EXPECT_TRUE(stored(RLYFacebook::kExpirationDate).isNull());
    // A newly made sharer is asked, so the answer reflects what is left in the store and not what
    // the logged-out object remembers.
    EXPECT_FALSE(RLYSharer::make(kFacebook)->isAuthorized());
}

TEST(FacebookSharer, ImagesAreNotOfferedAndAnImageOpensNoDialog)
{
    registerWebSignInSharers();
    auto sharer = std::static_pointer_cast<RLYFacebook>(RLYSharer::make(kFacebook));
    EXPECT_TRUE(sharer->canShareType(RLYItem::ShareTypeURL));
    EXPECT_TRUE(sharer->canShareType(RLYItem::ShareTypeText));
    EXPECT_FALSE(sharer->canShareType(RLYItem::ShareTypeImage));
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    sharer->setItem(RLYItem::image(picture, QStringLiteral("A picture")));
    // An image can still be set as the item, past the canShareType check. The action is then
    // ActionImage, send() returns false and no dialog object exists.
    EXPECT_FALSE(sharer->send());
    EXPECT_EQ(sharer->pendingFacebookAction(), RLYFacebook::ActionImage);
    EXPECT_FALSE(sharer->dialog());
}

// ---- the sign-on returns ----

class RecordingSessionDelegate : public FBSessionDelegate {
public:
    void fbDidLogin() override { answers << QStringLiteral("login"); }
    void fbDidNotLogin(bool cancelled) override { answers << (cancelled ? QStringLiteral("cancelled") : QStringLiteral("failed")); }
    // Kept as a list so that a repeated callback shows: two logins would join to "login,login" and
    // miss the expected "login".
    QStringList answers;
};

struct ReturnCase {
    const char* name;
    const char* rest;    // after "fb<application id>://authorize"; a whole address when it has "://"
    bool handled;
    const char* answer;  // "login", "cancelled", "failed" or "" (none)
    // Doubles as the valid flag: 0 means that the session must be invalid and hold no token, and a
    // value above 0 means that it must be valid for at least that long.
    qint64 minSeconds;   // the expiry at least this far away (a valid session)
};

class FacebookReturn : public ::testing::TestWithParam<ReturnCase> {};

TEST_P(FacebookReturn, KeepsATokenOnlyFromAReturnThatCarriesOne)
{
    const ReturnCase& c = GetParam();
    auto delegate = std::make_shared<RecordingSessionDelegate>();
    // The return is handed straight to the session, with no sign-on page opened first, so only the
    // parsing of the address is tested.
    FBSession session(QString::fromLatin1(devserver::FacebookDialogFake::kAppId), QUrl("https://127.0.0.1:1/"), delegate);
    const QString rest = QString::fromLatin1(c.rest);
    // A row with "://" is taken as a whole address, which lets it name another application or
    // path; the others get the sign-on return's prefix. "#access_token=tok" becomes that prefix
    // followed by the fragment.
    const QUrl url(rest.contains("://") ? rest : returnAddress(rest));
    EXPECT_EQ(session.handleOpenURL(url), c.handled);
    // An expected "" matches an empty list: for an address that is not its own, the session must
    // call neither delegate method.
    EXPECT_EQ(delegate->answers.join(','), QString::fromLatin1(c.answer));
    EXPECT_EQ(session.isSessionValid(), c.minSeconds > 0);
    // The bound is a minimum because time passes between the parsing and this check: the row with
    // expires_in=3600 asks for 3500, which leaves 100 seconds of slack.
    if (c.minSeconds > 0)
        EXPECT_GE(QDateTime::currentDateTimeUtc().secsTo(session.expirationDate()), c.minSeconds);
    else
        EXPECT_TRUE(session.accessToken().isEmpty());
}

// A return with no expires_in counts as unlimited and must give an expiry at least ten years of
// 365 days away, 315360000 seconds. An expires_in that is present but no number is a failure
// instead. The last two rows carry a token but belong to another application or another host, so
// they are left unhandled.
INSTANTIATE_TEST_SUITE_P(
    Addresses, FacebookReturn,
    ::testing::Values(ReturnCase{"TokenAndExpiry", "#access_token=tok&expires_in=3600", true, "login", 3500},
                      ReturnCase{"TokenWithoutLimit", "#access_token=tok", true, "login", 10LL * 365 * 86400},
                      ReturnCase{"FragmentWithoutToken", "#expires_in=3600", true, "failed", 0},
                      ReturnCase{"EmptyToken", "#access_token=&expires_in=3600", true, "failed", 0},
                      ReturnCase{"ExpiryNoNumber", "#access_token=tok&expires_in=soon", true, "failed", 0},
                      ReturnCase{"UserSaidNo", "?error_reason=user_denied&error=access_denied", true, "cancelled", 0},
                      ReturnCase{"AnotherApplication", "fb1234://authorize#access_token=tok", false, "", 0},
                      ReturnCase{"AnotherPath", "fb470318925664021://dialog#access_token=tok", false, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the feed dialog's parameters ----

struct FeedCase {
    const char* name;
    int type;            // RLYItem share type
    const char* title;   // nullptr: none
    // Compared as an ordered list, so the order in which feedParameters() yields the pairs is part
    // of what is expected: the name comes before the link.
    QStringList fields;  // "name=value" of the parameters besides "actions"
    int action;
};

class FacebookFeed : public ::testing::TestWithParam<FeedCase> {
protected:
    void SetUp() override { registerWebSignInSharers(); }
};

TEST_P(FacebookFeed, ParametersByShareType)
{
    const FeedCase& c = GetParam();
    auto sharer = std::static_pointer_cast<RLYFacebook>(RLYSharer::make(kFacebook));
    const QString title = c.title ? QString::fromUtf8(c.title) : QString();
    if (c.type == RLYItem::ShareTypeText)
        sharer->setItem(RLYItem::text(QStringLiteral("Read this & that")));
    else
        sharer->setItem(RLYItem::URL(Url(kLink), title));
    // "actions" is set apart because its value is JSON, which is better checked after parsing than
    // as text. The other pairs are flattened to "name=value"; the "&" in the text share must come
    // through unescaped.
    QStringList fields;
    QString actions;
    for (const auto& [name, value] : sharer->feedParameters()) {
        if (name == QLatin1String("actions"))
            actions = value;
        else
            fields << name + '=' + value;
    }
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(sharer->pendingFacebookAction(), c.action);
    // The actions must parse to a list with exactly one entry. The size is asserted, not just
    // expected, because the next check reads list[0].
    const QVariantList list = parseJson(actions).value.toList();
    ASSERT_EQ(list.size(), 1) << actions.toStdString();
    EXPECT_EQ(list[0].toMap().value("name").toString(), "Stowly");
}

INSTANTIATE_TEST_SUITE_P(
    Types, FacebookFeed,
    ::testing::Values(FeedCase{"LinkWithTitle", RLYItem::ShareTypeURL, "A story", {"name=A story", "link=" + kLink},
                               RLYFacebook::ActionFeedPost},
                      // A URL share without a title names the URL.
                      FeedCase{"LinkWithoutTitle", RLYItem::ShareTypeURL, nullptr, {"name=" + kLink, "link=" + kLink},
                               RLYFacebook::ActionFeedPost},
                      FeedCase{"Text", RLYItem::ShareTypeText, nullptr, {"message=Read this & that"},
                               RLYFacebook::ActionFeedPost}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FacebookSharer, ThePostsActionLinksOverHttpsWhateverTheSitesScheme)
{
    registerWebSignInSharers();
    test::SettingsOverrides overrides;
    // The site's address is set to plain http before the sharer is made, so an https link in the
    // result can't have been copied from the setting.
    ASSERT_TRUE(overrides.set(QJsonObject{{"WebBaseURL", "http://127.0.0.1:8123"}}));
    auto sharer = std::static_pointer_cast<RLYFacebook>(RLYSharer::make(kFacebook));
    sharer->setItem(RLYItem::URL(Url(kLink), QStringLiteral("A story")));
    QString actions;
    for (const auto& [name, value] : sharer->feedParameters())
        if (name == QLatin1String("actions"))
            actions = value;
    // value(0) on an empty list gives an empty value instead of failing, so missing or broken
    // actions end as an empty URL and show up in the scheme check below.
    const QUrl go(parseJson(actions).value.toList().value(0).toMap().value("link").toString());
    EXPECT_EQ(go.scheme(), "https");
    EXPECT_EQ(go.path(), "/go");
    // Only the scheme changes: the host still comes from the WebBaseURL set above.
    EXPECT_EQ(go.host(), "127.0.0.1");
}

// The item kept for a sign-on holds the saved item and dates among its custom values: what JSON cannot hold is
// left out, the rest is kept, so the share after the sign-on is not lost.
TEST(FacebookSharer, TheWaitingItemLeavesOutWhatJsonCannotHold)
{
    auto item = RLYItem::URL(Url(kLink), QStringLiteral("A story"));
    item->setCustomValue(QStringLiteral("1800"), QStringLiteral("wordCount"));
    item->setCustomValue(QDateTime::currentDateTimeUtc(), QStringLiteral("savedAt"));
    item->setCustomValue(QByteArray("\x01\x02", 2), QStringLiteral("thumbnail"));
    // A map with one value of each kind. The filter has to go into nested maps: "when" is dropped
    // and "source" stays, where dropping or keeping the whole map would both be wrong.
    item->setCustomValue(QVariantMap{{QStringLiteral("when"), QDateTime::currentDateTimeUtc()},
                                     {QStringLiteral("source"), QStringLiteral("list")}},
                         QStringLiteral("STWItem"));
    const QByteArray json = RLYFacebook::waitingItemJson(*item);
    // A null result would mean that a single value JSON can't hold had cost the entire item.
    ASSERT_FALSE(json.isNull());
    const QVariant parsed = parseJson(json).value;
    ASSERT_EQ(parsed.typeId(), QMetaType::QVariantMap) << json.toStdString();
    auto back = RLYItem::itemFromDictionary(parsed.toMap());
    EXPECT_EQ(back->URL().absoluteString(), kLink);
    EXPECT_EQ(back->title(), "A story");
    EXPECT_EQ(back->customValueForKey("wordCount").toString(), "1800");
    // Checked for absence, not for emptiness: a date or a run of bytes must not come back turned
    // into some text.
    EXPECT_FALSE(back->customValueForKey("savedAt").isValid());
    EXPECT_FALSE(back->customValueForKey("thumbnail").isValid());
    EXPECT_EQ(back->customValueForKey("STWItem").toMap(), QVariantMap({{"source", "list"}}));
}

// ---- against the fake ----

class FacebookFlow : public SharingTest {
protected:
    // The order matters: the server runs before the fake is mounted and before its loopback
    // settings are read, and the settings are in force before a test makes a sharer.
    void SetUp() override
    {
        SharingTest::SetUp();
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        auto fake = std::make_unique<devserver::FacebookDialogFake>();
        // Taken before the move on the next line. The server owns the fake from then on, and this
        // plain pointer is used only while the server lives.
        facebook = fake.get();
        ASSERT_TRUE(server.mountService(std::move(fake)));
        ASSERT_TRUE(useSettings({}));
        registerWebSignInSharers();
        forgetFacebook();
        // A session cookie from an earlier test would let the sign-in page answer without asking
        // the user.
        CookieJar::shared()->deleteAllCookies();
        // dialogPage() accepts a page only once its view is in a window, so the main screen has to
        // be showing.
        ui::Screen::main().widget()->show();
    }
    void TearDown() override
    {
        SharingTest::TearDown();
        // The openers set by the tests can capture the test's local variables by reference, so
        // none may stay installed once the test body has returned.
        UrlOpener::setDesktopOpener(nullptr);
        forgetFacebook();
        overrides.clear();
    }

    // The loopback settings with `more`.
    bool useSettings(const QJsonObject& more)
    {
        // Values from `more` are inserted last and replace a loopback setting with the same key.
        // The result is set as a whole, so a second call does not build on the `more` of the
        // first.
        QJsonObject settings = server.loopbackSettings();
        for (auto it = more.begin(); it != more.end(); ++it)
            settings.insert(it.key(), it.value());
        return overrides.set(settings);
    }

    // Runs a share up to its first visible step. When this returns, the short-URL step and the
    // delay are over, and the share has gone on to its sign-on or, with a valid stored token, to
    // the feed dialog.
    std::shared_ptr<RLYSharer> startShare(const std::shared_ptr<RLYItem>& item)
    {
        auto sharer = RLYSharer::make(kFacebook);
        sharer->setItem(item);
        sharer->start();
        settle();
        answerShortUrl();
        return sharer;
    }
    std::shared_ptr<RLYSharer> startLink() { return startShare(RLYItem::URL(Url(kLink), QStringLiteral("A story"))); }

    // The short-URL step answered with nothing, then the share's delay.
    void answerShortUrl()
    {
        // The reply is moved out and the member cleared before the call, so one reply is never
        // answered twice and a request made during the call can store its own. The empty answer
        // stands for "no short URL", and the share goes on with the original link.
        if (shortUrlReply) {
            auto reply = std::move(shortUrlReply);
            shortUrlReply = nullptr;
            reply(QVariant());
            settle();
        }
        // Moved on even when no short URL was asked for, since the share waits for this delay
        // either way.
        clock->advance(RLYSharer::kShareDelay);
        settle();
    }

    // The cast is unchecked, so it may be used only on sharers made for kFacebook.
    static RLYFacebook& facebookOf(RLYSharer& sharer) { return static_cast<RLYFacebook&>(sharer); }

    // Gives the shared helper two things: how to find the page and how to move the test clock. The
    // clock stands still by itself, so the page's pending delay would never run out without the
    // second.
    std::shared_ptr<RLYOAuthView> signInPage(RLYSharer& sharer)
    {
        RLYFacebook* fb = &facebookOf(sharer);
        return authorizationPageOnScreen([fb] { return fb->signInPage(); }, [this] { clock->advance(RLYHelper::kPendingDelay); });
    }

    // The feed dialog once it shows `element` (its Share button); null when it never did.
    // Allow on the sign-in page, as the demo account when the page asks for one (the browser has no session there).
    static ::testing::AssertionResult allowAsTheDemoAccount(ui::WebView& web)
    {
        // The outcome of this wait is not looked at: if the button never comes, the tap below
        // fails and reports it. Waiting first makes sure that the form is there before the script
        // looks for its fields.
        test::waitUntil([&] {
            return web.stringByEvaluatingJavaScriptFromString(QStringLiteral("String(!!document.getElementById('allow'))"))
                   == QLatin1String("true");
        }, 20000);
        // With no email field the browser already has a session, so the script leaves the page
        // alone and only the tap remains.
        web.stringByEvaluatingJavaScriptFromString(QStringLiteral(
            "(function () { var e = document.getElementById('email'); if (!e) return;"
            " e.value = 'demo'; document.getElementById('pass').value = 'demo'; })()"));
        return webtest::tapElement(web, QStringLiteral("#allow"), 20000);
    }
    // Polls for up to 30 seconds and steps the clock on each pass, so that a page held back by the
    // pending delay can come up. `element` is a plain id without "#"; pass another one for a page
    // without a Share button, such as the error page's "continue".
    std::shared_ptr<RLYOAuthView> dialogPage(RLYSharer& sharer, const QString& element = QStringLiteral("share"))
    {
        RLYFacebook* fb = &facebookOf(sharer);
        std::shared_ptr<RLYOAuthView> shown;
        const bool found = test::waitUntil([&] {
            clock->advance(RLYHelper::kPendingDelay);
            shown = fb->dialogPage();
            // The checks run from left to right and each guards the next: there is a page, its
            // view is loaded, it is in a window, it has stopped loading. Only then is the script
            // run in it.
            return shown && shown->isViewLoaded() && shown->view()->window() && !shown->webView()->isLoading()
                && shown->webView()->stringByEvaluatingJavaScriptFromString(
                       QStringLiteral("document.getElementById(%1) ? 'y' : ''").arg(jsonString(element))) == "y";
        }, 30000);
        // `shown` may hold a page that never became ready, so the result depends on the wait and
        // not on the pointer.
        return found ? shown : nullptr;
    }

    // The token comes from the fake, so the fake also accepts it when the dialog opens. A made-up
    // token would pass the sharer's own check and fail only there.
    void signInWithIssuedToken()
    {
        RLY::setAuthValue(facebook->issueToken(), RLYFacebook::kAccessToken, kFacebook);
        RLY::setAuthValue(secondsFromNow(3600), RLYFacebook::kExpirationDate, kFacebook);
    }

    // The running Facebook shares.
    static std::vector<std::shared_ptr<RLYSharer>> runningFacebookShares()
    {
        std::vector<std::shared_ptr<RLYSharer>> found;
        // Shares that have ended but are still on the running list are left out, so the tests
        // count only those that can still post.
        for (const auto& sharer : RLYSharer::runningShares())
            if (sharer->sharerId() == kFacebook && !sharer->hasEnded())
                found.push_back(sharer);
        return found;
    }

    devserver::DevServer server;
    devserver::FacebookDialogFake* facebook = nullptr;
    test::SettingsOverrides overrides;
    OutcomeRecorder outcomes;
};

TEST_F(FacebookFlow, SignOnInThePageThenTheFeedDialogPostsWhatTheUserWrote)
{
    // Set up before the share starts, so the check at the end of the test covers the sign-on as
    // well as the post.
    LogRecorder log;
    auto sharer = startLink();
    auto page = signInPage(*sharer);
    ASSERT_TRUE(page);
    // The item waits for this sign-on.
    EXPECT_FALSE(waitingDefault().isEmpty());
    ASSERT_TRUE(allowAsTheDemoAccount(*page->webView()));
    auto dialog = dialogPage(*sharer);
    ASSERT_TRUE(dialog);
    const QString token = stored(RLYFacebook::kAccessToken);
    EXPECT_TRUE(token.startsWith("fbtok-"));
    // More than an hour away although the test names no lifetime: the value comes from the fake's
    // return, not from signInWithIssuedToken(). It is read as a double because the expiry is
    // stored with decimals.
    EXPECT_GT(stored(RLYFacebook::kExpirationDate).toDouble(), double(QDateTime::currentSecsSinceEpoch() + 3600));
    // The item is dropped as soon as the sign-on succeeds, before the user decides in the dialog;
    // otherwise a later return could share it again.
    EXPECT_TRUE(waitingDefault().isEmpty());
    // jsonString() makes the text a quoted script literal, and the closing '' keeps the script's
    // result an empty string.
    dialog->webView()->stringByEvaluatingJavaScriptFromString(
        QStringLiteral("document.getElementById('message').value = %1; ''").arg(jsonString(QStringLiteral("Worth a read"))));
    ASSERT_TRUE(webtest::tapElement(*dialog->webView(), QStringLiteral("#share"), 20000));
    // Comparing with a list of one entry checks two things together: how the share ended, and that
    // it reported no second outcome.
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
    ASSERT_EQ(facebook->posts().size(), 1);
    const auto post = facebook->posts().front();
    EXPECT_EQ(post.message, "Worth a read");
    EXPECT_EQ(post.link, kLink);
    EXPECT_EQ(post.name, "A story");
    EXPECT_TRUE(post.actions.contains("https://")) << post.actions.toStdString();
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
    EXPECT_FALSE(log.contains(token));
}

// ---- every path ends the share once ----

struct OutcomeCase {
    const char* name;
    bool signedIn;           // a valid token the fake knows is stored first
    const char* storedToken; // a valid-looking token the fake does not know (nullptr: none)
    bool withoutToken;       // the fake's Allow returns a fragment without a token
    QStringList taps;        // "<page>:#id" or "<page>:Cancel" (the bar's button); page "signin" or "dialog"
    int posts;
    bool tokenStored;
    const char* outcome;
    const char* alert;       // nullptr: none
};

// GoogleTest prints a parameter through this function; without it, a failing case would be shown
// as the raw bytes of the struct.
void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.name;
}

// FacebookFlow is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second test base.
class FacebookOutcome : public FacebookFlow, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(FacebookOutcome, EndsOnceAsTheUserAndFacebookDecide)
{
    const OutcomeCase& c = GetParam();
    if (c.signedIn)
        signInWithIssuedToken();
    if (c.storedToken) {
        RLY::setAuthValue(QString::fromLatin1(c.storedToken), RLYFacebook::kAccessToken, kFacebook);
        RLY::setAuthValue(secondsFromNow(3600), RLYFacebook::kExpirationDate, kFacebook);
    }
    if (c.withoutToken)
        facebook->returnWithoutToken(1);
    auto sharer = startLink();
    for (const QString& step : c.taps) {
        // Everything after the first colon: "signin:#allow" gives "#allow", "dialog:Cancel" gives
        // "Cancel".
        const QString tap = step.section(':', 1);
        // For a dialog step, the wait is for the very element to be tapped: "dialog:#continue"
        // waits for the id "continue", as the error page is not expected to have a Share button.
        // The bar's Cancel names no element, so the wait is for "share".
        auto page = step.startsWith(QLatin1String("signin:"))
                        ? signInPage(*sharer)
                        : dialogPage(*sharer, tap.startsWith('#') ? tap.mid(1) : QStringLiteral("share"));
        ASSERT_TRUE(page) << "no page for " << step.toStdString();
        if (tap == QLatin1String("Cancel"))
            ASSERT_TRUE(uitest::tapBarButtonItem(*page->navigationController()->navigationBar(), page->cancelButton()));
        else if (step == QLatin1String("signin:#allow"))
            ASSERT_TRUE(allowAsTheDemoAccount(*page->webView()));
        else
            ASSERT_TRUE(webtest::tapElement(*page->webView(), tap, 20000));
    }
    // A page that ends the share by itself comes up on the helper's delay.
    test::waitUntil([&] {
        clock->advance(RLYHelper::kPendingDelay);
        return !outcomes.outcomesOf(sharer.get()).isEmpty();
    }, 20000);
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{QString::fromLatin1(c.outcome)});
    EXPECT_EQ(facebook->posts().size(), c.posts);
    // Leaving the dialog keeps the sign-on: the rows that cancel after Allow still expect a token.
    // Only a sign-on that was itself refused, cancelled or returned without a token leaves none.
    EXPECT_EQ(!stored(RLYFacebook::kAccessToken).isEmpty(), c.tokenStored);
    EXPECT_TRUE(waitingDefault().isEmpty()) << "the item still waits after its sign-on ended";
    if (c.alert) {
        ASSERT_EQ(alerts.size(), 1) << alerts.join("; ").toStdString();
        EXPECT_TRUE(alerts[0].contains(QString::fromLatin1(c.alert))) << alerts[0].toStdString();
    } else {
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
    }
}

// Rows with "signin:" steps start with nothing stored. "SignedInShares" and "UnknownTokenFails"
// start with a token and go straight to the dialog; in the second the token stays stored even
// though the share fails.
INSTANTIATE_TEST_SUITE_P(
    Paths, FacebookOutcome,
    ::testing::Values(
        OutcomeCase{"AllowThenShare", false, nullptr, false, {"signin:#allow", "dialog:#share"}, 1, true, kRLYSendDidFinishNotification, nullptr},
        OutcomeCase{"AllowThenDialogsCancel", false, nullptr, false, {"signin:#allow", "dialog:#cancel"}, 0, true,
                    kRLYSendDidCancelNotification, nullptr},
        OutcomeCase{"AllowThenBarCancel", false, nullptr, false, {"signin:#allow", "dialog:Cancel"}, 0, true, kRLYSendDidCancelNotification,
                    nullptr},
        OutcomeCase{"Deny", false, nullptr, false, {"signin:#deny"}, 0, false, kRLYSendDidCancelNotification, nullptr},
        OutcomeCase{"SignInCancelled", false, nullptr, false, {"signin:Cancel"}, 0, false, kRLYSendDidCancelNotification, nullptr},
        // Bad input: a return without a token fails with a clear error and stores nothing.
        OutcomeCase{"ReturnWithoutToken", false, nullptr, true, {"signin:#allow"}, 0, false, kRLYSendDidFailWithErrorNotification,
                    "Facebook did not sign you in"},
        OutcomeCase{"SignedInShares", true, nullptr, false, {"dialog:#share"}, 1, true, kRLYSendDidFinishNotification, nullptr},
        // A token Facebook does not know: the dialog shows an error and returns it, which the share shows.
        OutcomeCase{"UnknownTokenFails", false, "fbtok-revoked", false, {"dialog:#continue"}, 0, true, kRLYSendDidFailWithErrorNotification,
                    "Error validating access token."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the return from outside ----

TEST_F(FacebookFlow, AnFbAddressFromOutsideSignsOnTheWaitingShare)
{
    auto sharer = startLink();
    ASSERT_TRUE(signInPage(*sharer));
    const QString token = facebook->issueToken();
    // The page is still open when the address arrives by this other way; the same share must pick
    // up the token and go on to its dialog.
    EXPECT_TRUE(RLYFacebook::handleSignOnURL(QUrl(returnAddress("#access_token=" + token + "&expires_in=3600"))));
    auto dialog = dialogPage(*sharer);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(stored(RLYFacebook::kAccessToken), token);
    ASSERT_TRUE(webtest::tapElement(*dialog->webView(), QStringLiteral("#share"), 20000));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
    EXPECT_EQ(facebook->posts().size(), 1);
    EXPECT_TRUE(runningFacebookShares().empty());
}

// The program was gone while the user signed on: the return stores the token and shares the kept item, once.
TEST_F(FacebookFlow, TheKeptItemGoesOnceWhenNoShareWaits)
{
    const auto item = RLYItem::URL(Url(QStringLiteral("https://example.com/untitled")));
    // Written straight into the defaults with no share running, which is the state a restarted
    // program would find.
    UserDefaults::standardUserDefaults().setObject(QString::fromUtf8(RLYFacebook::waitingItemJson(*item)),
                                                   RLYFacebook::kShareItemDefault);
    const QString token = facebook->issueToken();
    ASSERT_TRUE(RLYFacebook::handleSignOnURL(QUrl(returnAddress("#access_token=" + token + "&expires_in=3600"))));
    EXPECT_EQ(stored(RLYFacebook::kAccessToken), token);
    EXPECT_TRUE(waitingDefault().isEmpty());
    auto shares = runningFacebookShares();
    ASSERT_EQ(shares.size(), 1u);
    std::shared_ptr<RLYSharer> sharer = shares.front();
    // Drops the vector's reference, so that `sharer` is the test's only hold on the share when it
    // is handed to releaseAndAwaitOutcomes().
    shares.clear();
    // handleSignOnURL() started this share, not startShare(), so its short-URL step and delay have
    // to be run here.
    answerShortUrl();
    auto dialog = dialogPage(*sharer);
    ASSERT_TRUE(dialog);
    // A second return shares nothing more.
    ASSERT_TRUE(RLYFacebook::handleSignOnURL(QUrl(returnAddress("#access_token=" + facebook->issueToken() + "&expires_in=3600"))));
    settle();
    // The one still running is the share whose dialog is open. The second return found no kept
    // item and must not start another.
    EXPECT_EQ(runningFacebookShares().size(), 1u);
    ASSERT_TRUE(webtest::tapElement(*dialog->webView(), QStringLiteral("#share"), 20000));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
    ASSERT_EQ(facebook->posts().size(), 1);
    // A URL share without a title names the URL.
    EXPECT_EQ(facebook->posts().front().name, "https://example.com/untitled");
}

// The sign-in left for the browser and the user came back without signing on: the share ends cancelled and a
// later sign-on shares nothing.
TEST_F(FacebookFlow, AnAbandonedSignOnEndsTheShareAndALaterSignOnSharesNothing)
{
    // Makes the sign-on leave through UrlOpener instead of the in-application page. It has to be
    // set before the share starts.
    ASSERT_TRUE(useSettings({{"FacebookSignOnInBrowser", "1"}}));
    QList<QUrl> opened;
    UrlOpener::setDesktopOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    auto sharer = startLink();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path(), "/svc/facebook-dialog/dialog/oauth");
    EXPECT_FALSE(waitingDefault().isEmpty());
    // Stands for the user coming back to the program. On a real device the fb address may arrive
    // just after this, so the share must not end at once.
    NotificationCenter::defaultCenter().post(UIApplicationWillEnterForegroundNotification);
    settle();
    EXPECT_TRUE(outcomes.outcomesOf(sharer.get()).isEmpty()) << "ended before the return had its time";
    // The grace runs on the test clock, so nothing ends until it is moved; this step of 0.1
    // seconds is enough to use it up.
    clock->advance(0.1);
    settle();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
    EXPECT_TRUE(waitingDefault().isEmpty());

    ASSERT_TRUE(RLYFacebook::handleSignOnURL(QUrl(returnAddress("#access_token=" + facebook->issueToken() + "&expires_in=3600"))));
    settle();
    // The sign-on itself is still worth keeping: the token is stored for the next share even
    // though nothing is left to share now.
    EXPECT_FALSE(stored(RLYFacebook::kAccessToken).isEmpty());
    EXPECT_TRUE(runningFacebookShares().empty());
    // Counts page views on the fake, which would also show a dialog that had opened and closed
    // without posting.
    EXPECT_EQ(facebook->feedPageViews(), 0);
}

TEST_F(FacebookFlow, ASignOnThatReturnsWithinTheGraceGoesOn)
{
    ASSERT_TRUE(useSettings({{"FacebookSignOnInBrowser", "1"}}));
    UrlOpener::setDesktopOpener([](const QUrl&) { return true; });
    auto sharer = startLink();
    NotificationCenter::defaultCenter().post(UIApplicationWillEnterForegroundNotification);
    // The return comes after the foreground notification but before the clock moves. The 0.1
    // seconds that cancel an abandoned sign-on then pass below and must no longer end this share.
    ASSERT_TRUE(RLYFacebook::handleSignOnURL(QUrl(returnAddress("#access_token=" + facebook->issueToken() + "&expires_in=3600"))));
    clock->advance(0.1);
    auto dialog = dialogPage(*sharer);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(webtest::tapElement(*dialog->webView(), QStringLiteral("#cancel"), 20000));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

// A share that waited for its sign-on and ended another way (its page went) took its item along: a later return
// stores the token and shares nothing.
TEST_F(FacebookFlow, AReturnAfterTheWaitingShareEndedSharesNothing)
{
    auto sharer = startLink();
    ASSERT_TRUE(signInPage(*sharer));
    // Ends the share directly, without the page's Cancel button, so the kept item must be cleared
    // by the ending itself and not by the button's handling.
    sharer->sendDidCancel();
    ASSERT_TRUE(RLYFacebook::handleSignOnURL(QUrl(returnAddress("#access_token=" + facebook->issueToken() + "&expires_in=3600"))));
    settle();
    EXPECT_FALSE(stored(RLYFacebook::kAccessToken).isEmpty());
    EXPECT_TRUE(runningFacebookShares().empty());
    EXPECT_TRUE(waitingDefault().isEmpty());
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

// A second share that needs the sign-on while one waits: the first ends cancelled, the second's item waits.
TEST_F(FacebookFlow, OnlyTheLatestShareWaitsForTheSignOn)
{
    ASSERT_TRUE(useSettings({{"FacebookSignOnInBrowser", "1"}}));
    UrlOpener::setDesktopOpener([](const QUrl&) { return true; });
    auto first = startShare(RLYItem::URL(Url(QStringLiteral("https://example.com/first")), QStringLiteral("First")));
    auto second = startShare(RLYItem::URL(Url(QStringLiteral("https://example.com/second")), QStringLiteral("Second")));
    // Nothing in the test cancels the first share; starting the second one has to do it, with a
    // single outcome.
    EXPECT_EQ(releaseAndAwaitOutcomes(first, outcomes), QStringList{kRLYSendDidCancelNotification});
    auto kept = RLYFacebook::waitingItem();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->title(), "Second");
    // The return names no share. It goes to the one still waiting, so the single post must carry
    // the second item's title.
    ASSERT_TRUE(RLYFacebook::handleSignOnURL(QUrl(returnAddress("#access_token=" + facebook->issueToken() + "&expires_in=3600"))));
    auto dialog = dialogPage(*second);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(webtest::tapElement(*dialog->webView(), QStringLiteral("#share"), 20000));
    EXPECT_EQ(releaseAndAwaitOutcomes(second, outcomes), QStringList{kRLYSendDidFinishNotification});
    ASSERT_EQ(facebook->posts().size(), 1);
    EXPECT_EQ(facebook->posts()[0].name, "Second");
}

// Returns from outside that carry no usable token: a clear error (or a cancel), nothing stored, one outcome.
struct BadReturnCase {
    const char* name;
    const char* rest;
    const char* outcome;
};

class FacebookBadReturn : public FacebookFlow, public ::testing::WithParamInterface<BadReturnCase> {};

TEST_P(FacebookBadReturn, EndsTheWaitingShareOnceWithNothingStored)
{
    const BadReturnCase& c = GetParam();
    auto sharer = startLink();
    ASSERT_TRUE(signInPage(*sharer));
    // True even for a bad return: the result says that the address was a sign-on return and was
    // dealt with, not that the sign-on worked.
    EXPECT_TRUE(RLYFacebook::handleSignOnURL(QUrl(returnAddress(QString::fromLatin1(c.rest)))));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{QString::fromLatin1(c.outcome)});
    EXPECT_TRUE(stored(RLYFacebook::kAccessToken).isNull());
    EXPECT_TRUE(stored(RLYFacebook::kExpirationDate).isNull());
    EXPECT_TRUE(waitingDefault().isEmpty());
    // Compared as text because c.outcome is a plain char pointer, and == on two of those would
    // compare addresses. A refusal by the user ends as a cancel, so the error alert is required
    // only of the failing rows.
    if (QString::fromLatin1(c.outcome) == QLatin1String(kRLYSendDidFailWithErrorNotification)) {
        ASSERT_EQ(alerts.size(), 1) << alerts.join("; ").toStdString();
        EXPECT_TRUE(alerts[0].contains("Facebook did not sign you in")) << alerts[0].toStdString();
    }
}

// "GarbageExpiry" does carry a token, but with percent-encoded bytes that are no number as its
// expiry, so the token must be thrown away too. "Garbage" has no access_token name in it at all.
INSTANTIATE_TEST_SUITE_P(
    Returns, FacebookBadReturn,
    ::testing::Values(BadReturnCase{"FragmentWithoutToken", "#expires_in=3600", kRLYSendDidFailWithErrorNotification},
                      BadReturnCase{"EmptyToken", "#access_token=&expires_in=3600", kRLYSendDidFailWithErrorNotification},
                      BadReturnCase{"GarbageExpiry", "#access_token=x&expires_in=%FF%FE", kRLYSendDidFailWithErrorNotification},
                      BadReturnCase{"Garbage", "#%%%&&==", kRLYSendDidFailWithErrorNotification},
                      BadReturnCase{"Refused", "?error_reason=user_denied&error=access_denied", kRLYSendDidCancelNotification}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FacebookFlow, LogoutClearsTheSignInPagesCookiesSoTheNextSignOnIsAskedAgain)
{
    auto sharer = startLink();
    auto page = signInPage(*sharer);
    ASSERT_TRUE(page);
    ASSERT_TRUE(allowAsTheDemoAccount(*page->webView()));
    auto dialog = dialogPage(*sharer);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(webtest::tapElement(*dialog->webView(), QStringLiteral("#cancel"), 20000));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
    // Built only for its address: the jar is asked for the cookies that would be sent to the
    // sign-in page.
    const QUrl authorize = RLYFacebook::makeSession()->authorizeURL(RLYFacebook::kPermissions);
    // Cookies may reach the jar some time after the page has set them. Requiring at least one here
    // also gives the emptiness check after the logout its meaning.
    ASSERT_TRUE(test::waitUntil([&] { return !CookieJar::shared()->cookiesForUrl(authorize).isEmpty(); }, 5000));

    RLYSharer::make(kFacebook)->logout();
    EXPECT_TRUE(stored(RLYFacebook::kAccessToken).isNull());
    EXPECT_TRUE(stored(RLYFacebook::kExpirationDate).isNull());
    EXPECT_TRUE(CookieJar::shared()->cookiesForUrl(authorize).isEmpty());
    auto again = startLink();
    ASSERT_TRUE(signInPage(*again)) << "the next sign-on was answered without the page";
    // The page is all this test needs from the second share, so it is ended here and not left
    // running into the teardown.
    again->sendDidCancel();
}

// ---- the feed dialog's look ----

class FacebookLook : public OnDevice<FacebookFlow> {};

TEST_P(FacebookLook, TheFeedDialog)
{
    // With a valid token stored, the share skips the sign-on and the dialog is the first page to
    // appear.
    signInWithIssuedToken();
    auto sharer = startShare(RLYItem::URL(Url(kLink), QStringLiteral("The quiet revolution in small-town libraries")));
    auto dialog = dialogPage(*sharer);
    ASSERT_TRUE(dialog);
    // Taken before the tap, while the dialog is still up. The device's name is part of the file
    // name, so the phone and the tablet each have their own reference picture.
    uitest::expectMatchesReference(uitest::settledScreenshot(), "sharing/core/reference", "facebook-dialog-" + device());
    ASSERT_TRUE(webtest::tapElement(*dialog->webView(), QStringLiteral("#cancel"), 20000));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

INSTANTIATE_TEST_SUITE_P(Devices, FacebookLook, ::testing::Values(ui::Device::Kind::Phone, ui::Device::Kind::Tablet),
                         deviceCaseName);

} // namespace
} // namespace facebook_sharer_test
