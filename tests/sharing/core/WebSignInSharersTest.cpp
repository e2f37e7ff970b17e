// The OAuth 2.0 sharers against their loopback fakes, in process. App.net: the implicit grant's token from the
// callback's fragment, the composer and its counter (UTF-16 units, as the service counts), the link entity and
// the one retry with the URL appended, none after a 401. WordPress.com: the code grant and its token call, the
// share form, the post's fields (states, publicize, format, escaped content) sent to the blog's id, 401 and 403
// asking for the sign-in again. For both: Deny cancels, a callback without values fails once, logout clears the
// service's cookies so the next sign-in is asked again, token replies stay out of the log. The App.net composer
// and the WordPress.com form on a phone and a tablet.
#include "SharingFixtures.h"

#include "devserver/AppDotNetFake.h"
#include "devserver/DevServer.h"
#include "devserver/WordPressDotComFake.h"

#include "platform/foundation/Json.h"
#include "platform/net/CookieJar.h"
#include "platform/web/WebTestSupport.h"
#include "sharing/sharers/RLYAppDotNet.h"
#include "sharing/sharers/RLYWebSignInSharers.h"
#include "sharing/sharers/RLYWordPressDotCom.h"
#include "sharing/ui/RLYFormController.h"
#include "support/SettingsOverrides.h"
#include "support/ui/ReferenceImage.h"

#include <QJsonArray>

namespace web_sign_in_sharers_test {
namespace {

using namespace sharing_test;

// Both strings serve twice: RLYSharer::make() finds the sharer by this name, and RLY::setAuthValue
// and getAuthValueForKey keep its sign-in values under it. A mismatch would make the tests read
// another sharer's values.
const QString kAppDotNet = QStringLiteral("RLYAppDotNet");
const QString kWordPress = QStringLiteral("RLYWordPressDotCom");

// A link item with only a URL and a title, the starting point of the link shares here. Callers add
// text and custom values afterwards, before setItem() hands the item to a sharer.
std::shared_ptr<RLYItem> urlItem(const QString& url, const QString& title)
{
    return RLYItem::URL(Url(url), title);
}

// ---- App.net: the post's two forms ----

struct EntityCase {
    // Becomes part of the test's name through the generator at the end of the suite, so it must be
    // unique within the suite and made of letters and digits, as GoogleTest requires.
    const char* name;
    QString title;
    QString text;            // the item's text
    QString attribution;     // "appAttribution"
    // Decides whether "#longreads" joins the suffix: 1500 brings it, 20 does not.
    int wordCount;
    // Null and empty differ here: the test checks isNull(), so an empty string would stand for a
    // user who cleared the composer.
    QString editedStatus;    // the composer's text; null: as proposed
    QString expectedStatus;
    // Start and length of the linked stretch, in UTF-16 units of the status, the suffix left out.
    // For "A long read (via @Stowly) #longreads" that is 0 and 11.
    qsizetype pos;
    qsizetype len;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type. Without it a failing case would be printed as raw bytes.
void PrintTo(const EntityCase& c, std::ostream* os)
{
    *os << c.name;
}

class AppDotNetEntity : public ::testing::TestWithParam<EntityCase> {};

// Builds the status the way the composer would propose it, or takes the edited one, and checks
// that the link entity covers the user's words but not the sharer's suffix. No network and no
// screen are involved.
TEST_P(AppDotNetEntity, TheLinkCoversTheItemsOwnWords)
{
    const EntityCase& c = GetParam();
    RLYAppDotNet sharer;
    auto item = urlItem("https://example.com/story", c.title);
    item->setText(c.text);
    if (!c.attribution.isEmpty())
        item->setCustomValue(c.attribution, "appAttribution");
    // Set even when it is 0, while the attribution is left off the item altogether when empty, so
    // both a zero count and an absent attribution are covered.
    item->setCustomValue(QString::number(c.wordCount), "wordCount");
    sharer.setItem(item);
    // The item's text wins over its title; the title is used only when there is no text. The
    // suffix comes from the sharer, so the comparison with expectedStatus below also checks
    // suffix() itself.
    const QString proposed = (c.text.isEmpty() ? c.title : c.text) + sharer.suffix();
    const QString status = c.editedStatus.isNull() ? proposed : c.editedStatus;
    EXPECT_EQ(status, c.expectedStatus);
    const QVariantMap body = jsonValue(sharer.bodyByEmbeddingEntitiesForStatus(status)).toMap();
    EXPECT_EQ(body.value("text").toString(), c.expectedStatus);
    // QList::value(0) gives an invalid value when the list is empty, so a body without the link
    // fails the expectations below instead of stopping the whole run on an index out of range.
    const QVariantMap link = body.value("entities").toMap().value("links").toList().value(0).toMap();
    EXPECT_EQ(link.value("url").toString(), "https://example.com/story");
    EXPECT_EQ(link.value("pos").toLongLong(), c.pos);
    EXPECT_EQ(link.value("len").toLongLong(), c.len);
}

// The suffix is looked for inside the status, not just at its end: with text typed after it, the
// link still stops before it at 5 units, "Title". When the user deleted the suffix the whole
// status is linked, 12 units for "My own words". In the last case "Café" is 4, the space 1 and the
// emoji a surrogate pair of 2, giving 7.
INSTANTIATE_TEST_SUITE_P(
    Statuses, AppDotNetEntity,
    ::testing::Values(
        EntityCase{"TitleAttributionAndLongreads", "A long read", "", "(via @Stowly)", 1500, QString(),
                   "A long read (via @Stowly) #longreads", 0, 11},
        EntityCase{"ShortItemNoSuffix", "Short", "", "", 20, QString(), "Short", 0, 5},
        EntityCase{"SuffixDeletedByTheUser", "A long read", "", "(via @Stowly)", 2000, "My own words", "My own words", 0, 12},
        EntityCase{"TextTypedAfterTheSuffix", "Title", "", "(via @Stowly)", 0, "Title (via @Stowly) and more",
                   "Title (via @Stowly) and more", 0, 5},
        EntityCase{"WideCharactersCountAsTwoUnits", QStringLiteral("Caf\u00e9 \U0001F600"), "", "", 0, QString(),
                   QStringLiteral("Caf\u00e9 \U0001F600"), 0, 7}),
    [](const ::testing::TestParamInfo<EntityCase>& info) { return std::string(info.param.name); });

struct TrimCase {
    const char* name;
    int statusLength;
    int urlLength;
    int expectedKept; // units of the status kept
    bool ellipsis;
};

void PrintTo(const TrimCase& c, std::ostream* os)
{
    *os << c.name;
}

class AppDotNetTrim : public ::testing::TestWithParam<TrimCase> {};

// Checks the text used by the retry: status, one space, URL, together within kMaxLength. The URL
// is kept whole; only the status gives way.
TEST_P(AppDotNetTrim, TheTextIsCutSoTheLinkFits)
{
    const TrimCase& c = GetParam();
    const QString status(c.statusLength, QLatin1Char('s'));
    // The prefix has 12 characters, so urlLength 20 adds 8 times 'u'. The assertion after it
    // guards this arithmetic.
    const QString url = "https://e.x/" + QString(c.urlLength - 12, QLatin1Char('u'));
    ASSERT_EQ(url.size(), c.urlLength);
    const QString out = RLYAppDotNet::statusByTrimmingStatus(status, url);
    EXPECT_EQ(out, status.left(c.expectedKept) + (c.ellipsis ? QStringLiteral("\u2026") : QString()) + " " + url);
    EXPECT_LE(out.size(), RLYAppDotNet::kMaxLength);
}

// With a URL of 20 and one space, 256 leaves 235 units for the status. 237 is over by two and is
// simply cut to 235. 260 is cut to 234 plus the ellipsis, which takes one unit itself: 234 + 1 + 1
// + 20 = 256.
INSTANTIATE_TEST_SUITE_P(Lengths, AppDotNetTrim,
                         ::testing::Values(TrimCase{"Fits", 100, 20, 100, false},
                                           TrimCase{"ExactlyTheLimit", 235, 20, 235, false},
                                           TrimCase{"CutByTwoWithoutMark", 237, 20, 235, false},
                                           TrimCase{"LongCutWithEllipsis", 260, 20, 234, true}),
                         [](const ::testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

// ---- WordPress.com: the post's fields ----

struct PostCase {
    const char* name;
    // True for a link item, false for a text item whose own text is "typed text".
    bool link;
    QString title;
    // The label as the form shows it, such as "Pending"; the request carries it in lower case.
    // Null leaves the value off the item, as for an item that never passed through the form.
    QString state;
    // "1" or "0" as the form stores a switch; the request turns them into "true" and "false".
    QString publicize;
    QString description;
    // Null means the item gets no slug at all, and the request then has no "slug" field.
    QString slug;
    // An ordered list, compared as a whole: a field that is missing, extra or in another place
    // fails the case.
    QList<QPair<QString, QString>> expected;
};

void PrintTo(const PostCase& c, std::ostream* os)
{
    *os << c.name;
}

class WordPressPost : public ::testing::TestWithParam<PostCase> {};

// Puts on the item the values the form would leave there and compares the request's fields, with
// no server involved.
TEST_P(WordPressPost, FieldsAsTheFormLeftThem)
{
    const PostCase& c = GetParam();
    RLYWordPressDotCom sharer;
    auto item = c.link ? urlItem("https://example.com/a?b=1&c=2", c.title) : RLYItem::text("typed text");
    if (!c.link)
        item->setTitle(c.title);
    if (!c.state.isNull())
        item->setCustomValue(c.state, "state");
    item->setCustomValue(c.publicize, "publicize");
    // Set even when empty. For a link that means no second paragraph; for a text item the content
    // falls back to the item's own text, as "typed text" in the last case shows.
    item->setCustomValue(c.description, "description");
    if (!c.slug.isNull())
        item->setCustomValue(c.slug, "slug");
    sharer.setItem(item);
    EXPECT_EQ(sharer.postParameters(), c.expected);
}

using Fields = QList<QPair<QString, QString>>;

// Escaping applies to the content only, where title, description and the address become HTML:
// "b=1&c=2" turns into "b=1&amp;c=2". The title field goes out as typed, since it is plain text
// there. An empty title is left out of the fields, and the format is "link" for a link item and
// "standard" for text.
INSTANTIATE_TEST_SUITE_P(
    Items, WordPressPost,
    ::testing::Values(
        PostCase{"LinkWithoutDescription", true, "A title", "Published", "0", "", QString(),
                 Fields{{"status", "published"},
                        {"content", "<p><a href=\"https://example.com/a?b=1&amp;c=2\">A title</a></p>"},
                        {"publicize", "false"}, {"title", "A title"}, {"format", "link"}}},
        PostCase{"PendingPublicizedWithSlug", true, "T", "Pending", "1", "", "my-slug",
                 Fields{{"status", "pending"},
                        {"content", "<p><a href=\"https://example.com/a?b=1&amp;c=2\">T</a></p>"},
                        {"slug", "my-slug"}, {"publicize", "true"}, {"title", "T"}, {"format", "link"}}},
        PostCase{"TitleAndDescriptionEscaped", true, "<b>Tom & \"Jerry\"</b>", "Private", "0", "1 < 2 & <script>x</script>",
                 QString(),
                 Fields{{"status", "private"},
                        {"content", "<p><a href=\"https://example.com/a?b=1&amp;c=2\">&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt;</a></p>"
                                    "<p>1 &lt; 2 &amp; &lt;script&gt;x&lt;/script&gt;</p>"},
                        {"publicize", "false"}, {"title", "<b>Tom & \"Jerry\"</b>"}, {"format", "link"}}},
        PostCase{"TextHasNoLinkParagraph", false, "", "Draft", "0", "My words", QString(),
                 Fields{{"status", "draft"}, {"content", "<p>My words</p>"}, {"publicize", "false"}, {"format", "standard"}}},
        PostCase{"ReplayWithoutStateIsPublished", false, "", QString(), "0", "", QString(),
                 Fields{{"status", "published"}, {"content", "<p>typed text</p>"}, {"publicize", "false"}, {"format", "standard"}}}),
    [](const ::testing::TestParamInfo<PostCase>& info) { return std::string(info.param.name); });

// ---- against the fakes ----

class WebSignInFlow : public SharingTest {
protected:
    // Starts the server, points the settings at it and wipes what an earlier test left behind. A
    // failed ASSERT here ends the set-up, and GoogleTest then skips the test body, so the tests
    // can rely on the pointers to the fakes.
    void SetUp() override
    {
        SharingTest::SetUp();
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        auto adn = std::make_unique<devserver::AppDotNetFake>();
        auto wp = std::make_unique<devserver::WordPressDotComFake>();
        // The raw pointers are taken before the unique_ptrs are moved into the server, which owns
        // the fakes from then on. They are valid as long as the server is.
        appDotNet = adn.get();
        wordPress = wp.get();
        ASSERT_TRUE(server.mountService(std::move(adn)));
        ASSERT_TRUE(server.mountService(std::move(wp)));
        // Must follow start(), since the loopback settings belong to the running server, and come
        // before the first share, which would otherwise use the ordinary service addresses.
        ASSERT_TRUE(overrides.set(server.loopbackSettings()));
        registerWebSignInSharers();
        // Stored sign-ins outlive a sharer, so a token from an earlier test would skip the
        // authorization page. The sharers have to be registered before make() can find them.
        RLYSharer::make(kAppDotNet)->logout();
        RLYSharer::make(kWordPress)->logout();
        // A session cookie left in the jar would let a fake approve at once, and its Allow and
        // Deny buttons would never show.
        CookieJar::shared()->deleteAllCookies();
        ui::Screen::main().widget()->show();
    }
    void TearDown() override
    {
        // The base class tears down first, so whatever it still runs sees the loopback settings;
        // only then are the overrides lifted.
        SharingTest::TearDown();
        overrides.clear();
    }

    // Starts a share and brings it past the short URL step, so callers can wait directly for the
    // next screen: the sign-in page without a stored token, the composer or form with one.
    std::shared_ptr<RLYSharer> startShare(const QString& name, const std::shared_ptr<RLYItem>& item)
    {
        auto sharer = RLYSharer::make(name);
        sharer->setItem(item);
        sharer->start();
        runPastShortUrl();
        return sharer;
    }
    std::shared_ptr<RLYSharer> startLink(const QString& name)
    {
        return startShare(name, urlItem("https://example.com/story", "A story"));
    }

    // The authorization page once it shows the fake's buttons; null when it never did.
    std::shared_ptr<RLYOAuthView> pageOnScreen(RLYSharer& sharer, int timeoutMs = 30000)
    {
        // For a sharer that is no OAuth 2.0 sharer the cast gives null, the lookup below keeps
        // answering null and the wait runs out, instead of the test crashing.
        auto* oauth = dynamic_cast<RLYOAuth2Sharer*>(&sharer);
        // The view is asked for anew at each look, since it does not exist until the sharer opens
        // it. The clock is advanced while waiting because the helper's delay runs on the test's
        // clock and not on real time.
        return authorizationPageOnScreen([oauth] { return oauth ? oauth->authorizeView() : nullptr; },
                                         [this] { clock->advance(RLYHelper::kPendingDelay); }, timeoutMs);
    }

    // Whether the sharer's own screen (its form) came on screen; a screen that replaces another waits for the
    // helper's short delay on the test's clock.
    bool sharerOnScreen(RLYSharer& sharer)
    {
        return test::waitUntil([&] {
            // Advanced on each round and not once before the wait, since the pending delay may
            // only begin after some rounds, when the previous screen has gone.
            clock->advance(RLYHelper::kPendingDelay);
            // A view controller may be listed before its view is in a window; only the window
            // shows that it is really on screen.
            return !sharer.viewControllers().empty() && sharer.viewControllers().front()->view()->window();
        }, 20000);
    }

    // The App.net composer on screen; null when it never came.
    std::shared_ptr<RLYAppDotNetForm> composerOf(RLYSharer& sharer)
    {
        if (!sharerOnScreen(sharer))
            return nullptr;
        // Null as well when the sharer's screen is of another kind, so callers must assert the
        // result before using it.
        return std::dynamic_pointer_cast<RLYAppDotNetForm>(sharer.viewControllers().front());
    }

    // A missing value comes back as a null string, which the tests use to tell "nothing stored"
    // from a stored value.
    static QString stored(const QString& key, const QString& sharer)
    {
        return RLY::getAuthValueForKey(key, sharer);
    }

    // Signs in as Allow would, without the page.
    void signInAppDotNet() { RLY::setAuthValue(appDotNet->issueToken(), RLYOAuth2Sharer::kAccessToken, kAppDotNet); }
    // The token alone is not the whole sign-in here: a post goes to the blog's id and the form's
    // first section is headed with the blog's URL, so all three values are stored, as the token
    // call would leave them.
    void signInWordPress()
    {
        RLY::setAuthValue(wordPress->issueToken(), RLYOAuth2Sharer::kAccessToken, kWordPress);
        RLY::setAuthValue(devserver::WordPressDotComFake::kBlogId, RLYWordPressDotCom::kBlogID, kWordPress);
        RLY::setAuthValue(devserver::WordPressDotComFake::kBlogURL, RLYWordPressDotCom::kBlogURL, kWordPress);
    }

    // Declared before the pointers and the overrides, so it is destroyed after them, members being
    // destroyed in reverse order.
    devserver::DevServer server;
    devserver::AppDotNetFake* appDotNet = nullptr;
    devserver::WordPressDotComFake* wordPress = nullptr;
    test::SettingsOverrides overrides;
    OutcomeRecorder outcomes;
};

// ---- App.net ----

TEST_F(WebSignInFlow, AppDotNetAllowStoresTheFragmentsTokenAndTheComposerPostsTheLinkEntity)
{
    // Created before the share starts, so that it sees the token reply being handled; a later
    // recorder would make the last expectation pass without proof.
    LogRecorder log;
    auto sharer = startLink(kAppDotNet);
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    // The tap only begins the redirect to the callback. composerOf() then waits until the sharer
    // has taken the token and shown its own screen.
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#allow"), 20000));
    auto form = composerOf(*sharer);
    ASSERT_TRUE(form);
    const QString token = stored(RLYOAuth2Sharer::kAccessToken, kAppDotNet);
    EXPECT_TRUE(token.startsWith("adn-")) << token.toStdString();
    EXPECT_EQ(form->textView()->text(), "A story");
    form->save();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
    ASSERT_EQ(appDotNet->posts().size(), 1);
    const QJsonObject post = appDotNet->posts().front();
    EXPECT_EQ(post.value("text").toString(), "A story");
    const QJsonObject link = post.value("entities").toObject().value("links").toArray().at(0).toObject();
    EXPECT_EQ(link.value("url").toString(), "https://example.com/story");
    // "A story" has 7 units. The URL is in the entity alone and not in the post's text, checked
    // above.
    EXPECT_EQ(link.value("len").toInt(), 7);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
    EXPECT_FALSE(log.contains(token));
}

TEST_F(WebSignInFlow, AppDotNetDenyCancelsWithNothingStored)
{
    // Deny is an answer and not an error: the share ends as cancelled, with no alert and no token.
    auto sharer = startLink(kAppDotNet);
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#deny"), 20000));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
    EXPECT_TRUE(stored(RLYOAuth2Sharer::kAccessToken, kAppDotNet).isNull());
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
}

// A page merely carrying the callback in its address is an ordinary page.
TEST_F(WebSignInFlow, AppDotNetLookalikeOfTheCallbackEndsNothing)
{
    auto sharer = startLink(kAppDotNet);
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    // The service's own page, its address carrying the callback with a forged token.
    const QString lookalike = page->webView()->committedDocument().url.toString()
                              + "&next=stowly%3A%2F%2Frlyauth%2Fappdotnet%23access_token%3Dforged";
    // The address is loaded for real. Decoded, "next" reads as the callback with a token in its
    // fragment, but it is only a query value of the service's page, so a check that searched the
    // whole address for the callback would end the sign-in here.
    page->webView()->loadRequest(UrlRequest(QUrl(lookalike)));
    ASSERT_TRUE(test::waitUntil([&] { return page->webView()->committedDocument().url.toString().contains("next="); }, 20000));
    // Nothing signals that something did not happen, so the event loop gets 200 ms in which a
    // wrongly ended sign-in would show itself.
    test::runEventsFor(200);
    EXPECT_FALSE(page->hasEnded());
    EXPECT_TRUE(outcomes.outcomesOf(sharer.get()).isEmpty());
    // Deny still working proves that the sign-in is alive after the detour and not merely silent.
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#deny"), 20000));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

// A page's script sends the browser to the callback with values of its choosing: without this sign-in's
// `state`, or with another, they answer nothing. The sign-in goes on and ends with the service's own answer;
// the page's token or code is never taken.
struct ForgedCallbackCase {
    const char* name;
    // The class name as a plain C string, turned into a QString in the test.
    const char* sharer;
    QString target; // "<callback>": the sharer's callback address; "<state>": this sign-in's state
};

void PrintTo(const ForgedCallbackCase& c, std::ostream* os)
{
    *os << c.name;
}

class ForgedCallback : public WebSignInFlow, public ::testing::WithParamInterface<ForgedCallbackCase> {};

// Sends the page to a callback that must be ignored, checks that nothing ended and nothing was
// stored, and then finishes the same sign-in with Allow to show that it is still usable.
TEST_P(ForgedCallback, EndsNothingAndTheSignInGoesOn)
{
    const ForgedCallbackCase& c = GetParam();
    const QString name = QString::fromLatin1(c.sharer);
    LogRecorder log;
    auto sharer = startLink(name);
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    auto* oauth = dynamic_cast<RLYOAuth2Sharer*>(sharer.get());
    ASSERT_TRUE(oauth);
    // Also shows that the state exists before the page is used; with an empty one, the "contains"
    // check below would say little.
    ASSERT_EQ(oauth->authorizationState().size(), 32);
    EXPECT_TRUE(page->webView()->committedDocument().url.toString().contains("state=" + oauth->authorizationState()));
    // The placeholders are filled in here because the state is made for each sign-in and cannot be
    // known when the cases are listed.
    QString target = c.target;
    target.replace("<callback>", oauth->authorizeCallbackURL().toString());
    target.replace("<state>", oauth->authorizationState());
    // jsonString() turns the address into a quoted script literal, so quotes or backslashes in it
    // cannot break the statement.
    page->webView()->evaluateJavaScript(QStringLiteral("location.href = %1;").arg(jsonString(target)));
    // This log line is the proof that the callback arrived and was turned down. Without waiting
    // for it, the checks below could pass simply because the navigation had not happened yet.
    ASSERT_TRUE(test::waitUntil([&] { return log.contains("answers no request of this sign-in"); }, 20000))
        << log.lines().join('\n').toStdString();
    test::runEventsFor(100);
    EXPECT_FALSE(page->hasEnded());
    EXPECT_TRUE(outcomes.outcomesOf(sharer.get()).isEmpty());
    EXPECT_TRUE(stored(RLYOAuth2Sharer::kAccessToken, name).isNull());

    // The ignored navigation left the service's page in place, so its button can still be tapped
    // and the genuine answer, with the right state, is taken.
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#allow"), 20000));
    ASSERT_TRUE(sharerOnScreen(*sharer));
    const QString token = stored(RLYOAuth2Sharer::kAccessToken, name);
    EXPECT_FALSE(token.isEmpty());
    EXPECT_NE(token, "attacker");
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
    // Each service shows a screen of its own: the App.net composer has its own cancel(), the
    // WordPress.com form is cancelled through the fixture. Either way the share must end, or no
    // outcome would arrive.
    if (auto composer = std::dynamic_pointer_cast<RLYAppDotNetForm>(sharer->viewControllers().front()))
        composer->cancel();
    else
        cancelShownForm();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

// App.net's values sit in the fragment, WordPress.com's in the query. The third case holds the
// right state, but inside the value of "next": a plain text search would accept it, reading the
// fields one by one does not. The second case has a state of the right length, 32 characters, so
// only its value gives it away.
INSTANTIATE_TEST_SUITE_P(
    Targets, ForgedCallback,
    ::testing::Values(
        ForgedCallbackCase{"AppDotNetTokenWithoutState", "RLYAppDotNet", "<callback>#access_token=attacker"},
        ForgedCallbackCase{"AppDotNetTokenWithAnotherState", "RLYAppDotNet",
                           "<callback>#access_token=attacker&state=0123456789abcdef0123456789abcdef"},
        ForgedCallbackCase{"AppDotNetStateInTheQueryOfAnotherField", "RLYAppDotNet",
                           "<callback>#access_token=attacker&next=state%3D<state>"},
        ForgedCallbackCase{"AppDotNetBareCallback", "RLYAppDotNet", "<callback>"},
        ForgedCallbackCase{"WordPressCodeWithoutState", "RLYWordPressDotCom", "<callback>?code=attackers-code"},
        ForgedCallbackCase{"WordPressCodeWithAnotherState", "RLYWordPressDotCom",
                           "<callback>?code=attackers-code&state=guess"}),
    [](const ::testing::TestParamInfo<ForgedCallbackCase>& info) { return std::string(info.param.name); });

// A refused link entity is sent once more with the URL appended; a second refusal is the failure.
struct RetryCase {
    const char* name;
    // How many of the next posts the fake turns down, counted from the first one, which carries
    // the link entity.
    int failures;
    int status;
    // Posts that reached the fake, refused ones included. It is 2 in each case, even when both
    // fail: there is no third try.
    int attempts;
    QString outcome;
};

void PrintTo(const RetryCase& c, std::ostream* os)
{
    *os << c.name;
}

class AppDotNetRetry : public WebSignInFlow, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(AppDotNetRetry, OneRetryWithTheURLAppended)
{
    const RetryCase& c = GetParam();
    signInAppDotNet();
    // Set before the share starts, so the very first post already meets the refusal.
    appDotNet->failNextPosts(c.failures, c.status);
    auto sharer = startLink(kAppDotNet);
    auto form = composerOf(*sharer);
    ASSERT_TRUE(form);
    form->save();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{c.outcome});
    EXPECT_EQ(appDotNet->postAttempts(), c.attempts);
    if (c.outcome == QLatin1String(kRLYSendDidFinishNotification)) {
        ASSERT_EQ(appDotNet->posts().size(), 1);
        const QJsonObject post = appDotNet->posts().front();
        // The retry puts the URL into the text, and so the entity is gone from the body; keeping
        // both would link the story twice.
        EXPECT_EQ(post.value("text").toString(), "A story https://example.com/story");
        EXPECT_FALSE(post.contains("entities"));
    } else {
        // Two refusals give one alert: the first is handled silently by the retry, only the second
        // is reported.
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0], "Error: Couldn't share to App.net. If this problem persists, please contact support.");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, AppDotNetRetry,
    ::testing::Values(RetryCase{"EntityRefusedThenAppended", 1, 400, 2, kRLYSendDidFinishNotification},
                      RetryCase{"ServerErrorThenAppended", 1, 500, 2, kRLYSendDidFinishNotification},
                      RetryCase{"RefusedTwiceFails", 2, 400, 2, kRLYSendDidFailWithErrorNotification}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

// A 401 speaks about the token and not about the link entity, so sending the post again in another
// form is pointless. The sharer asks for the sign-in instead.
TEST_F(WebSignInFlow, AppDotNetUnauthorizedAsksForSignInWithoutTheRetry)
{
    // A token the fake never issued. Its presence is enough for the sharer to show the composer;
    // only the post reveals that the service does not accept it.
    RLY::setAuthValue(QStringLiteral("adn-revoked"), RLYOAuth2Sharer::kAccessToken, kAppDotNet);
    auto sharer = startLink(kAppDotNet);
    auto form = composerOf(*sharer);
    ASSERT_TRUE(form);
    form->save();
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page) << "the sign-in page should show again";
    EXPECT_EQ(appDotNet->postAttempts(), 1);
    // The cast relies on the sharer having been made under kAppDotNet, which composerOf() has
    // confirmed by then. The flag being false means the one try with the entity is not used up by
    // the 401.
    EXPECT_FALSE(static_cast<RLYAppDotNet&>(*sharer).didTryToEmbedEntities());
    ASSERT_EQ(alerts.size(), 1);
    // Giving up at the second sign-in ends the share as cancelled, not failed, although an alert
    // was shown before.
    page->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

// The composer counts as the service does: 256 units are taken, 257 are refused by the composer itself.
struct CounterCase {
    const char* name;
    QString text;
    // The units left, as shown: "0" at 256 and negative beyond it.
    QString counter;
    bool red;
    // Whether save() sends the text; false means the composer keeps it and shows an alert.
    bool posted;
};

void PrintTo(const CounterCase& c, std::ostream* os)
{
    *os << c.name;
}

class AppDotNetCounter : public WebSignInFlow, public ::testing::WithParamInterface<CounterCase> {};

// Uses a text item, so no link or suffix plays into the count, then replaces its text with the
// case's own.
TEST_P(AppDotNetCounter, CountsUtf16UnitsLikeTheService)
{
    const CounterCase& c = GetParam();
    signInAppDotNet();
    auto sharer = startShare(kAppDotNet, RLYItem::text("x"));
    auto form = composerOf(*sharer);
    ASSERT_TRUE(form);
    form->textView()->setText(c.text);
    // Called directly so that the counter is worked out for the new text before it is read.
    form->textViewDidChange(form->textView().get());
    ASSERT_TRUE(form->counter());
    EXPECT_EQ(form->counter()->text(), c.counter);
    // Compares two truth values, so it also fails when the counter is red at 0.
    EXPECT_EQ(form->counter()->textColor() == ui::Color(1, 0, 0), c.red);
    form->save();
    if (c.posted) {
        EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
        ASSERT_EQ(appDotNet->posts().size(), 1);
        EXPECT_EQ(appDotNet->posts().front().value("text").toString(), c.text);
    } else {
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0], "Message is too long: App.net posts can only be 256 characters in length.");
        // No attempt reached the fake, so the refusal came from the composer and not from the
        // service.
        EXPECT_EQ(appDotNet->postAttempts(), 0);
        EXPECT_TRUE(form->view()->window()) << "the composer stays";
        // A refused save ends nothing; the share has to be cancelled to get its outcome.
        form->cancel();
        EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
    }
}

// The emoji takes two units: 254 + 2 = 256 is taken, 255 + 2 = 257 is refused. Counting characters
// as a reader sees them would give 255 and 256 and let the last case through.
INSTANTIATE_TEST_SUITE_P(
    Lengths, AppDotNetCounter,
    ::testing::Values(CounterCase{"Exactly256", QString(256, 'a'), "0", false, true},
                      CounterCase{"Over256", QString(257, 'a'), "-1", true, false},
                      CounterCase{"EmojiCountsTwoAtTheLimit", QString(254, 'a') + QStringLiteral("\U0001F600"), "0", false, true},
                      CounterCase{"EmojiOverTheLimit", QString(255, 'a') + QStringLiteral("\U0001F600"), "-1", true, false}),
    [](const ::testing::TestParamInfo<CounterCase>& info) { return std::string(info.param.name); });

// ---- WordPress.com ----

TEST_F(WebSignInFlow, WordPressCodeGrantNamesTheBlogAndThePostGoesToItsId)
{
    LogRecorder log;
    auto sharer = startLink(kWordPress);
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#allow"), 20000));
    ASSERT_TRUE(sharerOnScreen(*sharer));
    // The fixture records the form requests here in place of showing a form, so the test can read
    // the fields and answer them itself.
    ASSERT_FALSE(forms.empty());
    const QString token = stored(RLYOAuth2Sharer::kAccessToken, kWordPress);
    EXPECT_FALSE(token.isEmpty());
    // The blog's id and URL are not typed in anywhere: they are stored along with the token during
    // the sign-in, and the form's header below already uses the URL.
    EXPECT_EQ(stored(RLYWordPressDotCom::kBlogID, kWordPress), devserver::WordPressDotComFake::kBlogId);
    EXPECT_EQ(stored(RLYWordPressDotCom::kBlogURL, kWordPress), devserver::WordPressDotComFake::kBlogURL);

    const auto request = forms.back();
    ASSERT_EQ(request->sections.size(), 2);
    EXPECT_EQ(request->sections[0].header, devserver::WordPressDotComFake::kBlogURL);
    EXPECT_EQ(request->sections[1].header, "Post");
    ASSERT_EQ(request->sections[0].fields.size(), 4);
    EXPECT_EQ(request->sections[0].fields[2].options, RLYWordPressDotCom::states());
    // Stands for the user filling in and saving the form. There is one map for each section, in
    // the order of the sections: first the blog's fields, then the post's description.
    request->validate({QVariantMap{{"title", "A story"}, {"slug", ""}, {"state", "Pending"}, {"publicize", "1"}},
                       QVariantMap{{"description", "Worth <reading>"}}});
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidFinishNotification});
    ASSERT_EQ(wordPress->posts().size(), 1);
    const QList<QPair<QString, QString>> post = wordPress->posts().front();
    // The fake keeps the fields as an ordered list of pairs. A missing field gives a null string,
    // which fails any of the comparisons below.
    const auto field = [&](const QString& name) {
        for (const auto& [key, value] : post)
            if (key == name)
                return value;
        return QString();
    };
    EXPECT_EQ(field("status"), "pending");
    EXPECT_EQ(field("publicize"), "true");
    EXPECT_EQ(field("format"), "link");
    EXPECT_EQ(field("content"), "<p><a href=\"https://example.com/story\">A story</a></p><p>Worth &lt;reading&gt;</p>");
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
    EXPECT_FALSE(log.contains(token));
}

// The code grant's refusal ends like App.net's: cancelled, no alert, nothing stored.
TEST_F(WebSignInFlow, WordPressDenyCancelsQuietly)
{
    auto sharer = startLink(kWordPress);
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#deny"), 20000));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
    EXPECT_TRUE(stored(RLYOAuth2Sharer::kAccessToken, kWordPress).isNull());
}

class WordPressRefusedToken : public WebSignInFlow, public ::testing::WithParamInterface<int> {};

TEST_P(WordPressRefusedToken, RemovesTheSignInAndAsksForItAgain)
{
    signInWordPress();
    // The token itself was issued by the fake, so the refusal comes from this one forced status
    // and both codes go through the same steps.
    wordPress->failNextPosts(1, GetParam());
    auto sharer = startShare(kWordPress, RLYItem::text("Some words"));
    ASSERT_TRUE(test::waitUntil([&] { return !forms.empty(); }, 20000));
    forms.back()->validate({QVariantMap{{"title", ""}, {"state", "Published"}, {"publicize", "0"}},
                            QVariantMap{{"description", "Some words"}}});
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page) << "the sign-in page should show again";
    // Token and blog id go together, as the next sign-in may name another blog.
    EXPECT_TRUE(stored(RLYOAuth2Sharer::kAccessToken, kWordPress).isNull());
    EXPECT_TRUE(stored(RLYWordPressDotCom::kBlogID, kWordPress).isNull());
    // The user is told once why the sign-in page is back; the page itself brings no second alert.
    EXPECT_EQ(alerts.size(), 1);
    page->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

INSTANTIATE_TEST_SUITE_P(Statuses, WordPressRefusedToken, ::testing::Values(401, 403),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

TEST_F(WebSignInFlow, WordPressPicturesAreNotOfferedAndAPictureShareFails)
{
    signInWordPress();
    auto sharer = RLYSharer::make(kWordPress);
    // canShareType() only answers whether the type is offered. The share below is started
    // regardless, to show that the sharer turns a picture down by itself, before any post is sent.
    EXPECT_FALSE(sharer->canShareType(RLYItem::ShareTypeImage));
    EXPECT_FALSE(sharer->canShareType(RLYItem::ShareTypeFile));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    auto started = startShare(kWordPress, RLYItem::image(image, "A picture"));
    EXPECT_EQ(releaseAndAwaitOutcomes(started, outcomes), QStringList{kRLYSendDidFailWithErrorNotification});
    EXPECT_TRUE(wordPress->posts().isEmpty());
    ASSERT_EQ(alerts.size(), 1);
}

// ---- logout ----

class WebSignInLogout : public WebSignInFlow, public ::testing::WithParamInterface<const char*> {};

// Signs in through the page, so that the service sets its session cookie, logs out, and checks
// both the jar and what the next sign-in does. Storing a token directly would leave no cookie to
// clear.
TEST_P(WebSignInLogout, ClearsTheServicesCookiesSoTheNextSignInIsAskedAgain)
{
    const QString name = QString::fromLatin1(GetParam());
    const QString fake = name == kAppDotNet ? QStringLiteral("appdotnet") : QStringLiteral("wordpress");
    auto sharer = startLink(name);
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#allow"), 20000));
    ASSERT_TRUE(test::waitUntil([&] { return !stored(RLYOAuth2Sharer::kAccessToken, name).isEmpty(); }, 20000));
    // The trailing slash matters: by the cookie rules a cookie with the path "/a/" is not sent to
    // "/a".
    const QUrl own(server.serviceBaseUrl(fake) + "/");
    // Makes sure there is a cookie to lose. Without this wait, the check for an empty jar after
    // logout could pass without logout having done anything.
    ASSERT_TRUE(test::waitUntil([&] { return !CookieJar::shared()->cookiesForUrl(own).isEmpty(); }, 10000));
    // The first share stops at its composer or form and would otherwise still be running during
    // the logout and the second sign-in.
    endRunningShares();
    sharer.reset();
    // Another service's cookie on the same host stays.
    QNetworkCookie others("other_session", "keep");
    // Same host, other path. A logout that cleared by host alone would take this cookie too.
    others.setDomain(own.host());
    others.setPath("/svc/other/");
    ASSERT_TRUE(CookieJar::shared()->setCookie(others));

    RLYSharer::make(name)->logout();
    EXPECT_TRUE(stored(RLYOAuth2Sharer::kAccessToken, name).isNull());
    EXPECT_TRUE(CookieJar::shared()->cookiesForUrl(own).isEmpty());
    EXPECT_EQ(CookieJar::shared()->cookiesForUrl(QUrl(server.baseUrl() + "/svc/other/x")).size(), 1);

    // The page asks again instead of approving as the last user.
    auto next = startLink(name);
    auto nextPage = pageOnScreen(*next);
    // An expectation and not an assertion, so that the share is still brought to its end below
    // when it fails.
    EXPECT_TRUE(nextPage) << "the next sign-in was approved without asking";
    EXPECT_TRUE(stored(RLYOAuth2Sharer::kAccessToken, name).isNull());
    if (nextPage)
        nextPage->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(next, outcomes), QStringList{kRLYSendDidCancelNotification});
}

INSTANTIATE_TEST_SUITE_P(Services, WebSignInLogout, ::testing::Values("RLYAppDotNet", "RLYWordPressDotCom"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// ---- the screens ----

using WebSignInLook = OnDevice<WebSignInFlow>;

// Checks the composer's picture with a suffix in play: a long title, an attribution and a word
// count high enough for "#longreads".
TEST_P(WebSignInLook, TheAppDotNetComposerWithItsCounter)
{
    signInAppDotNet();
    auto item = urlItem("https://example.com/story", "The quiet revolution in how small towns keep their libraries open");
    item->setCustomValue("(via @Stowly)", "appAttribution");
    item->setCustomValue("1800", "wordCount");
    auto sharer = startShare(kAppDotNet, item);
    auto form = composerOf(*sharer);
    ASSERT_TRUE(form);
    // Brings the counter up to date with the proposed text before the picture is taken.
    form->updateCounter();
    // The device name is part of the reference's name, so phone and tablet each have a picture of
    // their own.
    uitest::expectMatchesReference(uitest::settledScreenshot(), "sharing/core/reference", "appdotnet-composer-" + device());
    form->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

TEST_P(WebSignInLook, TheWordPressForm)
{
    signInWordPress();
    // Replaces the fixture's recording factory with the real form controller, since this test
    // needs the form drawn. It must happen before the share starts, as the sharer asks the factory
    // for its form.
    RLYSharer::setFormFactory([](const std::shared_ptr<RLYFormRequest>& request) { return RLYFormController::make(request); });
    auto item = urlItem("https://example.com/story", "The quiet revolution in small-town libraries");
    item->setText("A long look at how volunteers keep the doors open.");
    auto sharer = startShare(kWordPress, item);
    ASSERT_TRUE(sharerOnScreen(*sharer));
    uitest::expectMatchesReference(uitest::settledScreenshot(), "sharing/core/reference", "wordpress-form-" + device());
    // With the real controller on screen the form is cancelled directly, not through the fixture's
    // recorded requests.
    auto form = std::dynamic_pointer_cast<RLYFormController>(sharer->viewControllers().front());
    ASSERT_TRUE(form);
    form->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

INSTANTIATE_TEST_SUITE_P(Devices, WebSignInLook, ::testing::Values(ui::Device::Kind::Phone, ui::Device::Kind::Tablet),
                         deviceCaseName);

} // namespace
} // namespace web_sign_in_sharers_test
