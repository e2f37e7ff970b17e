// The Buffer sharer against its loopback fake, in process: the out-of-band sign-in (the code from the page's
// title, traded for the token with every value form-encoded; Deny, a reply without a token, other schemes),
// the composer's profile strip (pages, picked state, a changed kept list), the Twitter limit, the links
// shortened side by side, Done's three checks, posting and the offline path with its replay through the one
// common queue, the avatars fetched off the main thread under a digest of the profile's id, bad replies, sign-out.
// The page and the composer on a phone and a tablet.
#include "SharingFixtures.h"

#include "devserver/BufferFake.h"
#include "devserver/DevServer.h"

#include "platform/foundation/Digest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/net/CookieJar.h"
#include "platform/services/UrlOpener.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/web/WebTestSupport.h"
#include "sharing/sharers/RLYBuffer.h"
#include "sharing/sharers/RLYBufferOAuthView.h"
#include "sharing/sharers/RLYBufferSheetView.h"
#include "sharing/sharers/RLYWebSignInSharers.h"
#include "support/SettingsOverrides.h"
#include "support/ui/Alerts.h"
#include "support/ui/BarTaps.h"
#include "support/ui/ReferenceImage.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkCookie>
#include <QTimer>
#include <QUrlQuery>

namespace buffer_sharer_test {
namespace {

using namespace sharing_test;
using devserver::BufferFake;

const QString kBuffer = QStringLiteral("RLYBuffer");
const QString kLink = QStringLiteral("https://example.com/story");

// Asks the fake for a list of index + 1 profiles and takes the last, so fakeId(0) reads a list of
// one. The tests count on a shorter list being the start of a longer one; otherwise these ids
// would not match the profiles that the composer shows.
QString fakeId(int index)
{
    return BufferFake::demoProfiles(index + 1).last().toObject().value("id").toString();
}

// ---- pure parts ----

struct StartCase {
    const char* name;
    int wordCount;
    QString expected;
};

// GoogleTest finds this overload by the argument's namespace and prints the case's name when a
// test fails, in place of the raw bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class BufferStartingText : public ::testing::TestWithParam<StartCase> {};

TEST_P(BufferStartingText, TitleAttributionTagAndLink)
{
    RLYBuffer sharer;
    auto item = RLYItem::URL(Url(kLink), QStringLiteral("A story"));
    item->setCustomValue(QStringLiteral("(via @Stowly)"), QStringLiteral("appAttribution"));
    // The word count goes in as a string, like the other custom values, so startingText has to
    // turn it into a number before it can compare it.
    item->setCustomValue(QString::number(GetParam().wordCount), QStringLiteral("wordCount"));
    sharer.setItem(item);
    EXPECT_EQ(sharer.startingText(), GetParam().expected);
}

// The pair stands on both sides of the limit: 1500 words get the #longreads tag and 1499 do not,
// so the limit itself counts as long.
INSTANTIATE_TEST_SUITE_P(
    Words, BufferStartingText,
    ::testing::Values(StartCase{"Words1500", 1500, "A story (via @Stowly) #longreads - " + kLink},
                      StartCase{"Words1499", 1499, "A story (via @Stowly) - " + kLink}),
    [](const auto& info) { return std::string(info.param.name); });

struct StripCase {
    const char* name;
    bool tablet;
    int count;
    int index;
    // The expected left edge of the button at index, measured from the start of the whole strip
    // and not from its own page.
    double x;
    // The expected width of all pages together, so it grows by a whole page at a time and not by a
    // button.
    double width;
};

void PrintTo(const StripCase& c, std::ostream* os)
{
    *os << c.name;
}

class BufferStripGeometry : public ::testing::TestWithParam<StripCase> {};

TEST_P(BufferStripGeometry, PagesOfSixOrTwelve)
{
    const StripCase& c = GetParam();
    // A small tolerance, because steps of 52.7 have no exact binary form and the sum may differ in
    // its last digits. The strip's width is a whole number of pages and is compared as a double
    // without such room.
    EXPECT_NEAR(RLYBufferSheetView::profileX(c.index, c.tablet), c.x, 0.01);
    EXPECT_DOUBLE_EQ(RLYBufferSheetView::stripContentWidth(c.count, c.tablet), c.width);
}

// A phone page is 320 wide with six buttons starting at 7 + 52.7 * i, so index 6 opens page two at
// 320 + 7 = 327 and seven profiles need 640. A tablet page is 650 wide with twelve buttons: the
// first is at 10, the second at 67.7, and the thirteenth at 650 + 10 = 660, which makes the strip
// 1300 wide.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferStripGeometry,
    ::testing::Values(StripCase{"PhoneSeventhOnPageTwo", false, 7, 6, 327, 640},
                      StripCase{"PhoneSixthOnPageOne", false, 6, 5, 7 + 5 * 52.7, 320},
                      StripCase{"TabletFirstOfPage", true, 12, 0, 10, 650},
                      StripCase{"TabletSecond", true, 12, 1, 15 + 52.7, 650},
                      StripCase{"TabletThirteenthOnPageTwo", true, 13, 12, 660, 1300}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BufferForms, TokenShortenAndCreateEscapeEveryValue)
{
    test::SettingsOverrides overrides;
    // The settings carry the characters that have a meaning of their own in a form: an ampersand,
    // an equals sign, a plus, a space and a slash. A body put together by plain joining would come
    // apart at them.
    ASSERT_TRUE(overrides.set(QJsonObject{{"BufferClientID", "id&x=1"}, {"BufferClientSecret", "s3cr&t=+ /"},
                                          {"BufferAPIBaseURL", "https://api.example"}}));
    RLYBuffer sharer;
    // QUrlQuery leaves a plus sign as it is, even when fully decoding. A space therefore has to
    // arrive as %20 and a real plus as %2B or a bare plus; a space written as a plus would fail
    // the comparison of the secret.
    const QUrlQuery token(sharer.tokenBody(QStringLiteral("c&ode=1+2")));
    EXPECT_EQ(token.queryItemValue("code", QUrl::FullyDecoded), "c&ode=1+2");
    EXPECT_EQ(token.queryItemValue("client_secret", QUrl::FullyDecoded), "s3cr&t=+ /");
    EXPECT_EQ(token.queryItemValue("client_id", QUrl::FullyDecoded), "id&x=1");
    EXPECT_EQ(token.queryItemValue("redirect_uri", QUrl::FullyDecoded), RLYBuffer::kOutOfBand);
    EXPECT_EQ(token.queryItemValue("grant_type"), "authorization_code");
    // An ampersand that slipped through unescaped would split its value and raise the count above
    // five, even if the lookups by name still found something.
    EXPECT_EQ(token.queryItems().size(), 5);

    // The link to shorten has a query and a fragment of its own. Unescaped, its ampersand would
    // turn c=2 into a parameter of the call, and its hash would cut off whatever follows it.
    const QUrl shorten = sharer.shortenURL(QStringLiteral("t&k"), QStringLiteral("example.com/a?b=1&c=2#top"));
    const QUrlQuery shortenQuery(shorten);
    EXPECT_EQ(shortenQuery.queryItemValue("url", QUrl::FullyDecoded), "example.com/a?b=1&c=2#top");
    EXPECT_EQ(shortenQuery.queryItemValue("access_token", QUrl::FullyDecoded), "t&k");
    EXPECT_TRUE(shorten.fragment().isEmpty());

    // The first id is built to look like two: joined without escaping, it would read as the id a
    // followed by a second profile_ids[] field with the id b.
    const QString body = RLYBuffer::createBody(QStringLiteral("Tom & Jerry = 100% +1"),
                                               {QStringLiteral("a&profile_ids[]=b"), QStringLiteral("c")});
    QList<QPair<QString, QString>> fields;
    // The body is taken apart by hand, so that the order of the fields and the repeated key stay
    // visible. A raw equals sign inside a value would give three pieces and stop the test at the
    // size check.
    for (const QString& part : body.split('&')) {
        const QStringList pair = part.split('=');
        ASSERT_EQ(pair.size(), 2) << part.toStdString();
        fields << qMakePair(QUrl::fromPercentEncoding(pair[0].toUtf8()), QUrl::fromPercentEncoding(pair[1].toUtf8()));
    }
    // Four fields for a text and two ids: the text comes first, and the ids come last, one
    // profile_ids[] field each, in the order they were passed in.
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[0], qMakePair(QStringLiteral("text"), QStringLiteral("Tom & Jerry = 100% +1")));
    EXPECT_EQ(fields[2], qMakePair(QStringLiteral("profile_ids[]"), QStringLiteral("a&profile_ids[]=b")));
    EXPECT_EQ(fields[3], qMakePair(QStringLiteral("profile_ids[]"), QStringLiteral("c")));
}

struct TitleCase {
    QString title;
    QString code;
};

class BufferTitle : public ::testing::TestWithParam<TitleCase> {};

// The expected value for a title without a code is a null string, which Qt compares equal to an
// empty one. The test therefore accepts either from codeFromTitle.
TEST_P(BufferTitle, OnlySuccessCodeCarriesACode)
{
    EXPECT_EQ(RLYBufferOAuthView::codeFromTitle(GetParam().title), GetParam().code);
}

// A title with something after its code yields no code at all: "Success code=abc <script>" is not
// cut down to abc. An empty code counts as none, and the word code elsewhere in a title means
// nothing.
INSTANTIATE_TEST_SUITE_P(Titles, BufferTitle,
                         ::testing::Values(TitleCase{"Success code=1/abc-DEF_9", "1/abc-DEF_9"},
                                           TitleCase{"Success code=", QString()},
                                           TitleCase{"Buffer: allow Stowly?", QString()},
                                           TitleCase{"Success code=abc <script>", QString()},
                                           TitleCase{"Your code is here", QString()}));

// ---- against the fake ----

class BufferFlow : public SharingTest {
protected:
    // The order matters. The server has to run before its loopback settings can be read, those
    // have to be in force before a sharer talks to any service, and the sharers have to be
    // registered before make can build one by name.
    void SetUp() override
    {
        SharingTest::SetUp();
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        auto fake = std::make_unique<BufferFake>();
        // The plain pointer is taken before the unique_ptr is moved into the server. It is for
        // steering and questioning the fake and owns nothing, so it must not be used once the
        // server is gone.
        buffer = fake.get();
        ASSERT_TRUE(server.mountService(std::move(fake)));
        ASSERT_TRUE(overrides.set(server.loopbackSettings()));
        registerWebSignInSharers();
        // Signs out through a fresh sharer and then empties the cookie jar, so that a token, a
        // kept profile list or a page session from an earlier test cannot change how this one
        // starts.
        RLYSharer::make(kBuffer)->logout();
        CookieJar::shared()->deleteAllCookies();
        ui::Screen::main().widget()->show();
    }
    void TearDown() override
    {
        // The base class tears down while the overrides are still set, so anything it lets finish
        // still sees the loopback addresses. Clearing them first would put the ordinary settings
        // back too early.
        SharingTest::TearDown();
        overrides.clear();
    }

    // Skips the authorization page by storing a token directly. The fake issues it, so it is one
    // the fake knows, and a share started afterwards goes to the composer. Call it before
    // startLink or startShare.
    void signIn() { RLY::setAuthValue(buffer->issueToken(), RLYBuffer::kAccessTokenKey, kBuffer); }
    // Null when nothing is stored; the tests of refused sign-ins and of sign-out check for exactly
    // that.
    static QString storedToken() { return RLY::getAuthValueForKey(RLYBuffer::kAccessTokenKey, kBuffer); }

    std::shared_ptr<RLYSharer> startShare(const std::shared_ptr<RLYItem>& item)
    {
        // The sharer is made by its registered name, as the program would make it, and gets its
        // item before start. Without a stored token the caller then waits with pageOnScreen, with
        // one it waits with composerReady.
        auto sharer = RLYSharer::make(kBuffer);
        sharer->setItem(item);
        sharer->start();
        runPastShortUrl();
        return sharer;
    }
    std::shared_ptr<RLYSharer> startLink(const QString& title = QStringLiteral("A story"))
    {
        return startShare(RLYItem::URL(Url(kLink), title));
    }

    std::shared_ptr<RLYOAuthView> pageOnScreen(RLYSharer& sharer)
    {
        // If the sharer were of another type the cast would give null and the first function would
        // keep answering null, so the test would fail on a missing page instead of crashing. The
        // second function moves the test clock past the delay that the helper puts before showing
        // a screen.
        auto* oauth = dynamic_cast<RLYOAuth2Sharer*>(&sharer);
        return authorizationPageOnScreen([oauth] { return oauth ? oauth->authorizeView() : nullptr; },
                                         [this] { clock->advance(RLYHelper::kPendingDelay); });
    }

    // The composer once its text shows (profiles in, links shortened); null when it never did.
    std::shared_ptr<RLYBufferSheetView> composerReady(RLYSharer& sharer, int timeoutMs = 20000)
    {
        // An unchecked cast: pass a sharer made under kBuffer and nothing else.
        auto* b = static_cast<RLYBuffer*>(&sharer);
        std::shared_ptr<RLYBufferSheetView> sheet;
        // The composer is asked for anew on each round, because it does not exist until the share
        // has come that far, and the clock is moved on each round as well. The checks stop at the
        // first that fails, so a composer that is not there yet is not dereferenced.
        const bool ready = test::waitUntil([&] {
            clock->advance(RLYHelper::kPendingDelay);
            sheet = b->composer();
            return sheet && sheet->isViewLoaded() && sheet->view()->window() && !sheet->updateTextView()->isHidden()
                && !sheet->profilesLoading() && sheet->shortensPending() == 0;
        }, timeoutMs);
        // After a timeout the caller gets null even if a composer exists, since one that is still
        // loading profiles or shortening links would make the following checks depend on timing.
        return ready ? sheet : nullptr;
    }

    std::shared_ptr<ui::Button> profileButton(RLYBufferSheetView& sheet, int index)
    {
        // Buttons are tagged with their index plus one, so index 6 is found under tag 7. The
        // result is null when there is no such button or the tagged view is of another type.
        return std::dynamic_pointer_cast<ui::Button>(sheet.profileScrollView()->viewWithTag(index + 1));
    }

    // A touch on the centre of the profile's button, its page scrolled into view first.
    bool tapProfile(RLYBufferSheetView& sheet, int index)
    {
        auto button = profileButton(sheet, index);
        if (!button)
            return false;
        auto strip = sheet.profileScrollView();
        const double page = strip->bounds().width();
        // Rounds the button's left edge down to the start of its page. On a phone the seventh
        // button is at 327 on pages of 320, so floor(327 / 320) = 1 and the strip scrolls to 320,
        // which leaves the button 7 from the visible edge.
        strip->setContentOffset(ui::Point(std::floor(button->frame().minX() / page) * page, 0));
        // Layout has to run before the point is converted, so that the touch is worked out from
        // where the button stands after scrolling.
        ui::View::runLayoutPass();
        // The bounds are in the button's own coordinates, so half their size is its centre
        // whatever the strip's offset. The conversion without a target view then gives the point
        // that the screen's tap takes.
        const ui::Rect f = button->bounds();
        ui::Screen::main().tap(button->convertPointToView(ui::Point(f.width() / 2, f.height() / 2), nullptr));
        test::runEventsFor(20);
        // True means that the touch was sent and its events had time to run, not that the pick
        // changed; callers check the selection or the post for that.
        return true;
    }

    bool tapDone(RLYBufferSheetView& sheet)
    {
        // Goes through the navigation bar like a user's touch, so the composer must already sit in
        // a navigation controller. Done's checks then run just as they do in the program.
        return uitest::tapBarButtonItem(*sheet.navigationController()->navigationBar(), sheet.doneButton());
    }

    // The file of the kept profile list.
    static void keepProfiles(const QJsonArray& profiles)
    {
        // A failing ASSERT leaves this helper and not the test that called it: the failure is
        // recorded, but the test's next lines still run.
        ASSERT_TRUE(RLYBufferSheetView::saveOfflineProfilesList(profiles.toVariantList()));
    }

    devserver::DevServer server;
    // Null until SetUp has mounted the fake. The server is declared before the overrides and the
    // recorder and is therefore destroyed after them.
    BufferFake* buffer = nullptr;
    test::SettingsOverrides overrides;
    // Notes the outcome notifications per sharer. Comparing the whole list with a list of one
    // shows both that the share ended as expected and that it ended once.
    OutcomeRecorder outcomes;
};

// ---- sign-in ----

TEST_F(BufferFlow, AllowReadsTheCodeFromTheTitleAndTradesItForTheToken)
{
    // Recording starts before the share does, so the later check covers the whole sign-in and
    // would catch the token being written to the log at any step of it.
    LogRecorder log;
    auto sharer = startLink();
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    test::runEventsFor(100); // the page's title has been read
    // The screen keeps its own title although the web page's title has been read by now: that one
    // is looked at for a code and not shown.
    EXPECT_EQ(page->title(), "Login");
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#allow"), 20000));
    auto sheet = composerReady(*sharer);
    ASSERT_TRUE(sheet);
    const QString token = storedToken();
    EXPECT_TRUE(token.startsWith("bft-")) << token.toStdString();
    EXPECT_EQ(buffer->tokenCalls(), 1);
    EXPECT_EQ(sheet->profiles().size(), BufferFake::kDemoProfiles);
    sheet->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
    EXPECT_FALSE(log.contains(token));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
}

// Only Buffer's own pages answer in their title: a page elsewhere titled with a code (or a refusal) answers
// nothing, and the sign-in goes on to the service's own answer.
TEST_F(BufferFlow, ATitleOffBuffersHostAnswersNothing)
{
    LogRecorder log;
    auto sharer = startLink();
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    int refused = 0;
    for (const char* title : {"Success code=attackers-code", "access_denied"}) {
        // The base address gives the page another host but a path like that of an out-of-band
        // page, so it is the host that has to decide.
        page->webView()->loadHTMLString(QStringLiteral("<title>%1</title><p>elsewhere</p>").arg(QLatin1String(title)),
                                        QUrl(QStringLiteral("https://elsewhere.example/oauth2/oob")));
        ASSERT_TRUE(test::waitUntil([&] {
            return page->webView()->committedDocument().url.host() == "elsewhere.example" && !page->webView()->isLoading();
        }, 20000));
        ++refused;
        // The log must hold exactly as many refusals as titles tried, one after the first and two
        // after the second. Merely looking for the text would let the second title pass on the
        // first one's line.
        ASSERT_TRUE(test::waitUntil([&] { return log.lines().filter("off Buffer's host").size() == refused; }, 20000))
            << title;
        EXPECT_FALSE(page->hasEnded()) << title;
    }
    EXPECT_TRUE(outcomes.outcomesOf(sharer.get()).isEmpty());
    EXPECT_EQ(buffer->tokenCalls(), 0) << "a code of another site's page was traded";
    // The foreign page has replaced the service's own, so the sign-in is loaded again from its
    // start address in the same view. That it still works shows that the refused titles left
    // nothing behind.
    page->webView()->loadRequest(UrlRequest(page->startURL()));
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#allow"), 20000));
    auto sheet = composerReady(*sharer);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(buffer->tokenCalls(), 1);
    sheet->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

TEST_F(BufferFlow, DenyCancelsWithNothingStored)
{
    auto sharer = startLink();
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#deny"), 20000));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
    EXPECT_TRUE(storedToken().isNull());
    // With Deny there is no code to trade, so the token address must not be called at all.
    EXPECT_EQ(buffer->tokenCalls(), 0);
}

// A token reply of another form: nothing stored, an error and the page again; Cancel there ends the share once.
TEST_F(BufferFlow, ATokenReplyWithoutATokenAsksForTheSignInAgain)
{
    // The reply does hold a token, but form-encoded. The sharer has to treat this as no token
    // rather than pick the value out of the text.
    buffer->setTokenReply("access_token=bft-in-a-form&token_type=bearer", "application/x-www-form-urlencoded");
    auto sharer = startLink();
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#allow"), 20000));
    ASSERT_TRUE(test::waitUntil([&] { return !alerts.isEmpty(); }, 20000));
    EXPECT_TRUE(alerts.first().contains("did not hand out an access token")) << alerts.first().toStdString();
    EXPECT_TRUE(storedToken().isNull());
    auto again = pageOnScreen(*sharer);
    ASSERT_TRUE(again);
    // The second page has to be a new object. The first has already given its answer, and the
    // share itself is still open, as the empty list of outcomes shows.
    EXPECT_NE(again, page);
    EXPECT_TRUE(outcomes.outcomesOf(sharer.get()).isEmpty());
    again->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
    EXPECT_TRUE(storedToken().isNull());
}

// The page's sign-up link opens in the desktop's browser; the page goes back to the authorization page, without
// the out-of-band redirect, and Allow there still signs in.
TEST_F(BufferFlow, SignUpOpensInTheBrowserAndThePageGoesBack)
{
    QList<QUrl> opened;
    // Stands in for the desktop's browser, so the test starts none. Returning true reports the
    // address as opened.
    UrlOpener::setDesktopOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    auto sharer = startLink();
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#signup"), 20000));
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }, 10000));
    // The opener writes to a list local to this test, so it is taken out as soon as the address
    // has arrived.
    UrlOpener::setDesktopOpener(nullptr);
    EXPECT_TRUE(opened.first().path().endsWith("/signup")) << opened.first().toString().toStdString();
    // The path alone would not tell this page from the one the sign-in began with, so the missing
    // redirect_uri is checked as well. The script then makes sure that the Allow button is in the
    // document before it is tapped.
    ASSERT_TRUE(test::waitUntil([&] {
        const QUrl now = page->webView()->committedDocument().url;
        return now.path().endsWith("/oauth2/authorize") && !now.query().contains("redirect_uri") && !page->webView()->isLoading()
            && page->webView()->stringByEvaluatingJavaScriptFromString("document.getElementById('allow') ? 'y' : ''") == "y";
    }, 20000));
    EXPECT_TRUE(page->webView()->committedDocument().url.query().contains("client_id="));
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#allow"), 20000));
    auto sheet = composerReady(*sharer);
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(storedToken().isEmpty());
    sheet->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

struct SchemeCase {
    const char* name;
    QString url;
    bool allowed;
};

// The fixture is already a GoogleTest test through BufferFlow, so only the parameter interface is
// added. TestWithParam would bring in a second Test base and make the class ambiguous.
class BufferPageNavigation : public BufferFlow, public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(BufferPageNavigation, OnlyHttpAndHttpsAreFollowed)
{
    auto sharer = startLink();
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    UrlRequest request{QUrl(GetParam().url)};
    // The page's decision is asked for directly, without a web view and without loading anything,
    // so the addresses need not exist. The page is then cancelled to end the share, because a
    // refused link does not end it.
    EXPECT_EQ(page->shouldStartLoadWithRequest(nullptr, request, ui::WebViewNavigationType::LinkClicked), GetParam().allowed);
    page->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

INSTANTIATE_TEST_SUITE_P(Schemes, BufferPageNavigation,
                         ::testing::Values(SchemeCase{"Https", "https://bufferapp.example/about", true},
                                           SchemeCase{"Http", "http://127.0.0.1:1/about", true},
                                           SchemeCase{"File", "file:///etc/passwd", false},
                                           SchemeCase{"Javascript", "javascript:alert(1)", false},
                                           SchemeCase{"Data", "data:text/html,<b>x</b>", false},
                                           SchemeCase{"OwnScheme", "stowly://open?x=1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BufferFlow, SignOutRemovesTheTokenThePagesCookiesAndTheFolder)
{
    signIn();
    keepProfiles(BufferFake::demoProfiles(3));
    ASSERT_TRUE(QFile::exists(RLYBuffer::offlineBufferProfileListPath()));
    const QUrl pageUrl(server.loopbackSettings().value("BufferSiteURL").toString() + "/oauth2/authorize");
    QNetworkCookie cookie("buffer_session", "s1");
    // Takes the last two parts off the path: /a/b/oauth2/authorize becomes /a/b/. The cookie is
    // thus set for everything below the service's root and not just for the authorization page.
    cookie.setPath(pageUrl.path().section('/', 0, -3) + '/');
    ASSERT_TRUE(CookieJar::shared()->setCookiesFromUrl({cookie}, pageUrl));
    // Checked before signing out, because the check afterwards would also pass if the cookie had
    // never been stored.
    ASSERT_FALSE(CookieJar::shared()->cookiesForUrl(pageUrl).isEmpty());

    RLYHelper::logoutOfAll(); // what signing out of the program does
    EXPECT_TRUE(storedToken().isNull());
    EXPECT_TRUE(CookieJar::shared()->cookiesForUrl(pageUrl).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Paths::cachesDirectory() + "/RLYBuffer"));
    EXPECT_FALSE(RLYSharer::make(kBuffer)->isAuthorized());
}

// ---- the composer ----

struct DoneCase {
    const char* name;
    QList<int> taps;        // profile buttons tapped (the first profile, Twitter, starts picked)
    int length;             // the text's length, all "x"; -1 leaves the starting text
    QString alert;          // the alert's title; empty when the update posts
    QList<int> postedTo;    // profiles of the posted update
};

void PrintTo(const DoneCase& c, std::ostream* os)
{
    *os << c.name;
}

class BufferDone : public BufferFlow, public ::testing::WithParamInterface<DoneCase> {};

TEST_P(BufferDone, ChecksThenPosts)
{
    const DoneCase& c = GetParam();
    signIn();
    auto sharer = startLink();
    auto sheet = composerReady(*sharer);
    ASSERT_TRUE(sheet);
    // The first profile comes picked by default, so tapping index 0 in a case unpicks it.
    EXPECT_EQ(sheet->selectedProfiles(), QStringList{fakeId(0)});
    for (int index : c.taps)
        ASSERT_TRUE(tapProfile(*sheet, index));
    if (c.length >= 0)
        sheet->updateTextView()->setText(QString(c.length, QLatin1Char('x')));
    // The delegate method is called by hand after the text was set from code, so that the composer
    // takes in the new length as it would while a user types.
    sheet->textViewDidChange(sheet->updateTextView().get());
    ASSERT_TRUE(tapDone(*sheet));
    // A failed check leaves the composer open: one alert, nothing posted and no outcome yet. The
    // case still has to end its share, so it cancels and expects that single outcome. Alerts are
    // recorded as the title, a colon and the message.
    if (!c.alert.isEmpty()) {
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts.first().startsWith(c.alert + ":")) << alerts.first().toStdString();
        EXPECT_TRUE(buffer->updates().isEmpty());
        EXPECT_TRUE(outcomes.outcomesOf(sharer.get()).isEmpty()) << "the composer stays";
        sheet->cancel();
        EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
        return;
    }
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
    ASSERT_EQ(buffer->updates().size(), 1);
    QStringList ids;
    for (int index : c.postedTo)
        ids << fakeId(index);
    // Ids are compared in order, so both a profile left out and one posted to although it was
    // unpicked would show.
    EXPECT_EQ(buffer->updates().first().profileIds, ids);
    EXPECT_EQ(buffer->updates().first().text.size(), c.length);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
}

// Taps toggle. {0, 1} drops Twitter and picks Facebook, so 200 characters may go out; {1} keeps
// Twitter picked as well, and the same 200 are too long. Exactly 140 still posts. {0, 6} needs the
// strip to page before the tap, and {0} leaves nothing picked.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferDone,
    ::testing::Values(
        // The demo's profiles: 0 Twitter (picked), 1 Facebook, 2 LinkedIn, 3 Twitter, ...
        DoneCase{"FacebookAlone200Posts", {0, 1}, 200, QString(), {1}},
        DoneCase{"TwitterAndFacebook200TooLong", {1}, 200, "Update too long", {}},
        DoneCase{"Exactly140ToTwitterPosts", {}, 140, QString(), {0}},
        DoneCase{"SeventhProfileOnPageTwo", {0, 6}, 100, QString(), {6}},
        DoneCase{"NothingPicked", {0}, 20, "No Profiles Selected", {}},
        DoneCase{"EmptyText", {}, 0, "No update content", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BufferFlow, TheStripPagesAndPickedProfilesShowPicked)
{
    signIn();
    auto sharer = startLink();
    auto sheet = composerReady(*sharer);
    ASSERT_TRUE(sheet);
    auto seventh = profileButton(*sheet, 6);
    ASSERT_TRUE(seventh);
    EXPECT_NEAR(seventh->frame().minX(), 327, 0.01);
    // More than six profiles but no more than twelve fill two phone pages, hence 2 * 320.
    EXPECT_EQ(sheet->profileScrollView()->contentSize().width, 640);
    EXPECT_EQ(profileButton(*sheet, 0)->alpha(), 1.0);
    EXPECT_TRUE(profileButton(*sheet, 0)->backgroundImageForState(0));
    // A picked profile is fully opaque and has a background image; one that is not picked is half
    // transparent and has none. Both signs are checked before and after the tap, since either
    // could be forgotten in an update.
    EXPECT_EQ(seventh->alpha(), 0.5);
    EXPECT_FALSE(seventh->backgroundImageForState(0));
    EXPECT_EQ(seventh->accessibilityLabel(), "stowly_tw7 twitter");
    // The counter shows while a Twitter profile is picked, and only then.
    EXPECT_FALSE(sheet->updateCharLabel()->isHidden());
    ASSERT_TRUE(tapProfile(*sheet, 0));
    EXPECT_TRUE(sheet->updateCharLabel()->isHidden());
    EXPECT_TRUE(sheet->selectedProfiles().isEmpty());
    ASSERT_TRUE(tapProfile(*sheet, 6));
    EXPECT_EQ(seventh->alpha(), 1.0);
    EXPECT_TRUE(seventh->backgroundImageForState(0));
    EXPECT_FALSE(sheet->updateCharLabel()->isHidden());
    sheet->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

TEST_F(BufferFlow, TwoLinksAreShortenedAtOnceEachByItsOwnReply)
{
    signIn();
    // The title holds a link itself, so together with the shared link the starting text has two to
    // shorten before anyone types.
    auto sharer = startLink(QStringLiteral("Read http://b.example/second/long/path"));
    auto sheet = composerReady(*sharer);
    ASSERT_TRUE(sheet);
    // The starting text's two links went out together; each was replaced by the reply to it.
    EXPECT_EQ(buffer->shortened().size(), 2);
    const QString first = BufferFake::shortFor("http://b.example/second/long/path");
    const QString second = BufferFake::shortFor(kLink);
    // The item has no attribution, and the two spaces before the dash are part of the expected
    // text. Each short link is worked out from its own long one, so replies put in each other's
    // place would fail here.
    EXPECT_EQ(sheet->updateTextView()->text(), "Read " + first + "  - " + second);
    EXPECT_TRUE(buffer->shortened().contains("b.example/second/long/path")) << "http:// is left out";
    EXPECT_TRUE(buffer->shortened().contains(kLink)) << "a secure link keeps its scheme";

    sheet->updateTextView()->setText("one https://c.example/aaaaaaaaaaaaaaaaaaaaaaaa two http://d.example/bbbbbbbbbbbbbbbbbbbbbbb");
    // No events run between this call and the next check, so no reply can have been handled yet. A
    // count of two therefore means that the second call did not wait for the first.
    sheet->shortenLinks();
    EXPECT_EQ(sheet->shortensPending(), 2) << "both calls are under way before either reply";
    ASSERT_TRUE(test::waitUntil([&] { return sheet->shortensPending() == 0; }, 10000));
    EXPECT_EQ(sheet->updateTextView()->text(), "one " + BufferFake::shortFor("https://c.example/aaaaaaaaaaaaaaaaaaaaaaaa")
                                                   + " two " + BufferFake::shortFor("http://d.example/bbbbbbbbbbbbbbbbbbbbbbb"));
    sheet->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

TEST_F(BufferFlow, AChangedKeptListIsRebuiltOnceWithTheDefaultPickedOnce)
{
    signIn();
    // Three profiles are kept while the service answers with its full list, so the composer first
    // builds from the kept list and then again from the reply. The second build must not pick the
    // default a second time, which would list its id twice.
    QJsonArray kept = BufferFake::demoProfiles(3);
    keepProfiles(kept);
    auto sharer = startLink();
    auto sheet = composerReady(*sharer);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->populateCount(), 2) << "the kept list, then the changed one";
    EXPECT_EQ(sheet->profiles().size(), BufferFake::kDemoProfiles);
    EXPECT_EQ(sheet->selectedProfiles(), QStringList{fakeId(0)});
    EXPECT_EQ(RLYBufferSheetView::getOfflineProfileList().size(), BufferFake::kDemoProfiles) << "the fresh list is kept";
    sheet->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});

    // The same list again: built once.
    auto next = startLink();
    auto again = composerReady(*next);
    ASSERT_TRUE(again);
    // The first share saved the fresh list, so this time the kept list equals the reply and there
    // is no reason to build again.
    EXPECT_EQ(again->populateCount(), 1);
    again->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(next, outcomes), QStringList{kRLYSendDidCancelNotification});
}

// ---- bad replies ----

struct BadProfilesCase {
    const char* name;
    QByteArray body;
};

void PrintTo(const BadProfilesCase& c, std::ostream* os)
{
    *os << c.name;
}

class BufferBadProfiles : public BufferFlow, public ::testing::WithParamInterface<BadProfilesCase> {};

// The user is signed in and nothing is kept, so there is no list to fall back on. The share ends
// as cancelled and not as failed, with one alert, no progress text left and no screen left open.
TEST_P(BufferBadProfiles, NoListAndNoneKeptEndsTheShareWithAnAlert)
{
    buffer->setProfilesBody(GetParam().body);
    signIn();
    auto sharer = startLink();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith("No Profiles:")) << alerts.first().toStdString();
    EXPECT_FALSE(QFile::exists(RLYBuffer::offlineBufferProfileListPath())) << "nothing kept";
    EXPECT_TRUE(headless->activityText().isNull()) << "\"Loading Profiles\" left";
    EXPECT_FALSE(RLYHelper::currentHelper().currentView());
}

// The bodies fail at different depths: one is valid JSON holding a usable profile but is no array
// at the top, one is no JSON, and two are arrays whose entries lack an id or are not objects.
INSTANTIATE_TEST_SUITE_P(Replies, BufferBadProfiles,
                         ::testing::Values(BadProfilesCase{"AnObject", R"({"profiles":[{"id":"a"}]})"},
                                           BadProfilesCase{"NoJson", "<html>busy</html>"},
                                           BadProfilesCase{"ProfileWithoutId", R"([{"service":"twitter"}])"},
                                           BadProfilesCase{"ProfileNotAnObject", R"(["a","b"])"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BufferFlow, AnUnreachableListKeepsTheKeptOne)
{
    signIn();
    keepProfiles(BufferFake::demoProfiles(2));
    // The same kind of bad reply, but with two profiles kept: the composer opens on those without
    // an alert, and the bad reply does not overwrite the file.
    buffer->setProfilesBody("not json");
    auto sharer = startLink();
    auto sheet = composerReady(*sharer);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->profiles().size(), 2);
    EXPECT_EQ(RLYBufferSheetView::getOfflineProfileList().size(), 2);
    EXPECT_TRUE(alerts.isEmpty());
    sheet->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

// ---- avatars ----

TEST_F(BufferFlow, AvatarsAreKeptUnderADigestInsideTheFolder)
{
    QJsonArray profiles = BufferFake::demoProfiles(2);
    // toObject hands out a copy, so the changed profile has to be written back into the array.
    QJsonObject climbing = profiles[1].toObject();
    // Used as a file name as it is, this id would lead out of the folder. A digest is made of
    // hexadecimal digits, so it has no dots or slashes that could do so.
    climbing["id"] = "../x";
    profiles[1] = climbing;
    buffer->setProfiles(profiles);
    signIn();
    auto sharer = startLink();
    auto sheet = composerReady(*sharer);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(test::waitUntil([&] { return sheet->avatarsPending() == 0; }, 20000));
    const QString folder = Paths::cachesDirectory() + "/RLYBuffer";
    EXPECT_TRUE(QFile::exists(folder + "/" + sha1Hex(QStringLiteral("../x")) + ".jpg"));
    EXPECT_EQ(RLYBuffer::avatarPath("../x"), folder + "/" + sha1Hex(QStringLiteral("../x")) + ".jpg");
    EXPECT_FALSE(QFile::exists(Paths::cachesDirectory() + "/x"));
    EXPECT_FALSE(QFile::exists(folder + "/../x"));
    // The picture is on its button.
    auto avatar = std::dynamic_pointer_cast<ui::ImageView>(profileButton(*sheet, 1)->viewWithTag(1000));
    // The image view is looked up inside the profile's button under tag 1000, well away from the
    // buttons' own tags, which start at 1.
    ASSERT_TRUE(avatar);
    EXPECT_TRUE(avatar->image());
    sheet->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

TEST_F(BufferFlow, AnAvatarThatIsNoPictureIsNotKept)
{
    LogRecorder log;
    // The body starts with the signature of a GIF, so looking at the first bytes would not be
    // enough to turn it down; it has to fail as a picture.
    buffer->setAvatarBody("GIF89a but not really");
    signIn();
    auto sharer = startLink();
    auto sheet = composerReady(*sharer);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(test::waitUntil([&] { return sheet->avatarsPending() == 0; }, 20000));
    const QStringList files = QDir(Paths::cachesDirectory() + "/RLYBuffer").entryList({"*.jpg"});
    EXPECT_TRUE(files.isEmpty()) << files.join(", ").toStdString();
    EXPECT_TRUE(log.contains("is no picture"));
    EXPECT_TRUE(alerts.isEmpty());
    // A missing avatar is cosmetic: no alert appears and the update can still be posted.
    ASSERT_TRUE(tapDone(*sheet));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
}

// The longest time the main thread was away while twelve avatars came slowly: a timer due every 5 ms notes the
// largest gap between its runs. An avatar fetched or decoded on the main thread would hold it for at least the
// fake's whole delay; the bound is half of that, so a busy machine's scheduling (hundreds of milliseconds under
// the sanitizers on two loaded cores) cannot fail the test, while a quiet run stays far below it.
TEST_F(BufferFlow, SlowAvatarsNeverStallTheMainThread)
{
    constexpr int kAvatarDelayMs = 1000;
    buffer->setProfiles(BufferFake::demoProfiles(12));
    buffer->setAvatarDelayMs(kAvatarDelayMs);
    signIn();
    auto sharer = startLink();
    auto* b = static_cast<RLYBuffer*>(sharer.get());
    // Watched from the moment the composer shows and its avatars are asked for.
    std::shared_ptr<RLYBufferSheetView> sheet;
    // composerReady is not used here, because it also waits for the shortened links, and by then
    // the avatars might have arrived unwatched.
    ASSERT_TRUE(test::waitUntil([&] {
        clock->advance(RLYHelper::kPendingDelay);
        sheet = b->composer();
        return sheet && sheet->isViewLoaded() && sheet->view()->window() && sheet->avatarsPending() > 0;
    }, 20000));
    ASSERT_GT(sheet->avatarsPending(), 6) << "the avatars came before they could be watched";
    QElapsedTimer since;
    qint64 longest = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // restart returns the milliseconds since the last run and starts counting anew, so each
        // run measures one gap. When nothing holds the thread the gaps stay near 5 ms.
        longest = std::max(longest, since.restart());
        ++ticks;
    });
    // The clock starts before the ticker, so the first run already has a valid start to measure
    // from.
    since.start();
    ticker.start();
    ASSERT_TRUE(test::waitUntil([&] { return sheet->avatarsPending() == 0 && sheet->shortensPending() == 0; }, 30000));
    ticker.stop();
    // Guards the measurement itself: a ticker that never ran would leave the longest gap at zero
    // and pass the bound. With avatars 1000 ms away, far more than 20 runs fit in.
    EXPECT_GT(ticks, 20);
    EXPECT_LT(longest, kAvatarDelayMs / 2) << "the main thread stalled " << longest << " ms";
    EXPECT_EQ(buffer->avatarCalls(), 12);
    // Twelve files for twelve profiles also shows that no two ids ended up under the same name.
    EXPECT_EQ(QDir(Paths::cachesDirectory() + "/RLYBuffer").entryList({"*.jpg"}).size(), 12);
    sheet->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

// ---- the outcome table ----

struct OutcomeCase {
    const char* name;
    bool online;
    int refusals;          // create calls the service refuses
    const char* action;    // "Done" or "Cancel"
    int posts;             // updates the service took
    int queued;            // entries left in the share queue
    QString alert;         // the start of the one alert; empty for none
    const char* outcome;
};

void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.name;
}

class BufferOutcome : public BufferFlow, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(BufferOutcome, EndsOnceAsTheServiceAndTheUserDecide)
{
    const OutcomeCase& c = GetParam();
    signIn();
    buffer->failNextCreates(c.refusals);
    auto sharer = startLink();
    auto sheet = composerReady(*sharer);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(RLYHelper::currentHelper().showsScreenOf(sharer.get()));
    // The connection changes only after the composer is ready, so the profiles and the short links
    // came in normally and just the post meets the offline state.
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(c.online ? ReachableViaWiFi : NotReachable);
    if (QLatin1String(c.action) == QLatin1String("Done"))
        ASSERT_TRUE(tapDone(*sheet));
    else
        ASSERT_TRUE(uitest::tapBarButtonItem(*sheet->navigationController()->navigationBar(), sheet->cancelButton()));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{QString::fromLatin1(c.outcome)});
    EXPECT_EQ(buffer->updates().size(), c.posts);
    // The queue may have no list at all, which counts as zero entries here.
    EXPECT_EQ(RLYOfflineQueue::getOfflineQueueList().value_or(QVariantList()).size(), c.queued);
    if (c.alert.isEmpty()) {
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
    } else {
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts.first().startsWith(c.alert)) << alerts.first().toStdString();
    }
    // The composer has left.
    EXPECT_TRUE(test::waitUntil([&] { return !sheet->view()->window(); }, 5000));
    EXPECT_TRUE(headless->activityText().isNull());
}

// A refusal by the service ends as an error and is not queued for later. Offline, Done queues the
// update without an alert, and the share ends with the cancel notification although the user
// pressed Done.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferOutcome,
    ::testing::Values(
        OutcomeCase{"Posted", true, 0, "Done", 1, 0, QString(), kRLYSendDidFinishNotification},
        OutcomeCase{"RefusedWith400", true, 1, "Done", 0, 0, "Error: There was a problem adding to Buffer.",
                    kRLYSendDidFailWithErrorNotification},
        OutcomeCase{"Cancelled", true, 0, "Cancel", 0, 0, QString(), kRLYSendDidCancelNotification},
        OutcomeCase{"OfflineQueued", false, 0, "Done", 0, 1, QString(), kRLYSendDidCancelNotification}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- posting ----

// The composer has left when the post's answer comes and another sharing screen shows: that one stays.
TEST_F(BufferFlow, FinishingHidesOnlyBuffersOwnScreen)
{
    signIn();
    // The answer is held back for 400 ms, which leaves time to put another screen up before the
    // post finishes.
    buffer->setCreateDelayMs(400);
    auto sharer = startLink();
    auto sheet = composerReady(*sharer);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(tapDone(*sheet));
    auto other = std::make_shared<TestForm>();
    RLYHelper::currentHelper().showViewController(other);
    ASSERT_TRUE(test::waitUntil([&] {
        clock->advance(RLYHelper::kPendingDelay);
        return RLYHelper::currentHelper().currentView() && other->isViewLoaded() && other->view()->window();
    }, 10000));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
    // Lets events run after the outcome, so that a wrongly requested hide would have taken effect
    // before the other screen is checked.
    test::runEventsFor(100);
    EXPECT_TRUE(other->view()->window()) << "the other screen was hidden";
    EXPECT_EQ(buffer->updates().size(), 1);
}

TEST_F(BufferFlow, OfflineDoneIsQueuedOnceAndReplayedOnce)
{
    signIn();
    auto sharer = startLink();
    auto sheet = composerReady(*sharer);
    ASSERT_TRUE(sheet);
    // The first profile stays picked, so the update is for two profiles, and both the queued entry
    // and the replayed post must name them in this order.
    ASSERT_TRUE(tapProfile(*sheet, 1));
    sheet->updateTextView()->setText(QStringLiteral("Worth a read & a share"));
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
    ASSERT_TRUE(tapDone(*sheet));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
    EXPECT_EQ(headless->completedTexts(), QStringList{"Queued!"});
    // One entry, the update and the ids inside it; no list of the sharer's own.
    const std::optional<QVariantList> queued = RLYOfflineQueue::getOfflineQueueList();
    ASSERT_TRUE(queued);
    ASSERT_EQ(queued->size(), 1);
    // The stored entry nests the shared item and, inside that, its custom values. The text and the
    // ids travel there, so the common queue needs no knowledge of Buffer.
    const QVariantMap custom = queued->first().toMap().value("item").toMap().value("custom").toMap();
    EXPECT_EQ(custom.value(RLYBuffer::kUpdateKey).toString(), "Worth a read & a share");
    EXPECT_EQ(custom.value(RLYBuffer::kProfilesKey).toStringList(), (QStringList{fakeId(0), fakeId(1)}));
    EXPECT_EQ(QDir(Paths::cachesDirectory() + "/RLYBuffer").entryList({"*Queue*"}), QStringList());
    EXPECT_TRUE(buffer->updates().isEmpty());

    Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);
    RLYOfflineQueue::flushOfflineQueue();
    ASSERT_TRUE(test::waitUntil([&] {
        // Finished entries leave the queue after a delay on the test clock, so each round moves it
        // on. An empty list is not enough; the queue's operations must be done as well.
        clock->advance(RLYOfflineQueue::kRemovalDelay);
        const auto list = RLYOfflineQueue::getOfflineQueueList();
        return list && list->isEmpty() && RLYOfflineQueue::operationQueue().operationCount() == 0;
    }, 20000));
    ASSERT_EQ(buffer->updates().size(), 1);
    EXPECT_EQ(buffer->updates().first().text, "Worth a read & a share");
    EXPECT_EQ(buffer->updates().first().profileIds, (QStringList{fakeId(0), fakeId(1)}));
    // A second flush with an empty queue, followed by time for a stray post to arrive, shows that
    // the entry was really removed.
    RLYOfflineQueue::flushOfflineQueue();
    test::runEventsFor(200);
    EXPECT_EQ(buffer->updates().size(), 1) << "replayed once";
}

// A queued update's entry stays while its replayed post is under way and leaves once the post succeeded; the
// service saw it once.
TEST_F(BufferFlow, AReplayedEntryLeavesOnlyOnceItsPostSucceeded)
{
    signIn();
    // Builds the entry by hand with the two keys that the composer would have filled, so the
    // replay is tested without any screen.
    auto item = RLYItem::URL(Url(kLink), QStringLiteral("A story"));
    item->setCustomValue(QStringLiteral("queued text"), RLYBuffer::kUpdateKey);
    item->setCustomValue(QStringList{fakeId(2)}, RLYBuffer::kProfilesKey);
    ASSERT_TRUE(RLYOfflineQueue::addToOfflineQueue(*item, kBuffer));
    buffer->setCreateDelayMs(300);
    RLYOfflineQueue::flushOfflineQueue();
    // While the post is under way the entry stays.
    ASSERT_TRUE(test::waitUntil([] { return !RLYOfflineQueue::entriesInFlight().isEmpty(); }, 5000));
    // 100 ms is well inside the fake's delay of 300, so the post is still open. Moving the clock
    // past the removal delay then shows that the entry waits for the answer and not for time to
    // pass.
    test::runEventsFor(100);
    clock->advance(RLYOfflineQueue::kRemovalDelay);
    EXPECT_EQ(RLYOfflineQueue::getOfflineQueueList()->size(), 1);
    ASSERT_TRUE(test::waitUntil([&] {
        clock->advance(RLYOfflineQueue::kRemovalDelay);
        return RLYOfflineQueue::getOfflineQueueList()->isEmpty();
    }, 20000));
    ASSERT_EQ(buffer->updates().size(), 1);
    EXPECT_EQ(buffer->updates().first().text, "queued text");
}

// A replay that reaches no one (the service's address refuses connections) keeps its entry; the next flush,
// with the service back, posts it and the entry leaves.
TEST_F(BufferFlow, AReplayThatReachesNoOneStaysQueued)
{
    signIn();
    auto item = RLYItem::URL(Url(kLink), QStringLiteral("A story"));
    item->setCustomValue(QStringLiteral("kept text"), RLYBuffer::kUpdateKey);
    item->setCustomValue(QStringList{fakeId(1)}, RLYBuffer::kProfilesKey);
    ASSERT_TRUE(RLYOfflineQueue::addToOfflineQueue(*item, kBuffer));

    QJsonObject unreachable = server.loopbackSettings();
    // Only the API's address changes. Nothing is expected to listen on that local port, so the
    // connection fails at once instead of being answered with an error by the service.
    unreachable["BufferAPIBaseURL"] = "http://127.0.0.1:1/svc/buffer";
    ASSERT_TRUE(overrides.set(unreachable));
    RLYOfflineQueue::flushOfflineQueue();
    // This waits for the attempt to be over, with nothing in flight and no operation left. It
    // cannot wait for an empty list, because the entry is meant to stay.
    ASSERT_TRUE(test::waitUntil([&] {
        clock->advance(RLYOfflineQueue::kRemovalDelay);
        return RLYOfflineQueue::entriesInFlight().isEmpty() && RLYOfflineQueue::operationQueue().operationCount() == 0;
    }, 20000));
    EXPECT_EQ(RLYOfflineQueue::getOfflineQueueList()->size(), 1) << "the update was dropped";
    EXPECT_TRUE(buffer->updates().isEmpty());

    ASSERT_TRUE(overrides.set(server.loopbackSettings()));
    RLYOfflineQueue::flushOfflineQueue();
    ASSERT_TRUE(test::waitUntil([&] {
        clock->advance(RLYOfflineQueue::kRemovalDelay);
        return RLYOfflineQueue::getOfflineQueueList()->isEmpty();
    }, 20000));
    ASSERT_EQ(buffer->updates().size(), 1);
    EXPECT_EQ(buffer->updates().first().text, "kept text");
}

// ---- the look ----

using BufferLook = OnDevice<BufferFlow>;

// Runs on each device kind with a reference picture of its own, named after the device. The share
// is cancelled after the picture is taken, so that the open page does not reach into the next
// test.
TEST_P(BufferLook, TheAuthorizationPage)
{
    auto sharer = startLink();
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    uitest::expectMatchesReference(uitest::settledScreenshot(), "sharing/core/reference", "buffer-page-" + device());
    page->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

TEST_P(BufferLook, TheComposerWithPickedProfilesAndTheCounter)
{
    signIn();
    auto item = RLYItem::URL(Url(kLink), QStringLiteral("The quiet revolution in how small towns keep their libraries open"));
    item->setCustomValue("(via @Stowly)", "appAttribution");
    auto sharer = startShare(item);
    auto sheet = composerReady(*sharer);
    ASSERT_TRUE(sheet);
    // The pictures have to be in before the screenshot, or the result would depend on how quickly
    // they arrived.
    ASSERT_TRUE(test::waitUntil([&] { return sheet->avatarsPending() == 0; }, 20000));
    ASSERT_TRUE(tapProfile(*sheet, 1));
    sheet->profileScrollView()->setContentOffset(ui::Point(0, 0));
    // Giving up the focus takes the blinking cursor out of the picture, which would otherwise
    // differ from run to run.
    sheet->updateTextView()->resignFirstResponder();
    uitest::expectMatchesReference(uitest::settledScreenshot(), "sharing/core/reference", "buffer-composer-" + device());
    sheet->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

INSTANTIATE_TEST_SUITE_P(Devices, BufferLook, ::testing::Values(ui::Device::Kind::Phone, ui::Device::Kind::Tablet),
                         deviceCaseName);

} // namespace
} // namespace buffer_sharer_test
