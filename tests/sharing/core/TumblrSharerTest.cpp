// The Tumblr sharer against the loopback fake "tumblr", which checks every signature and takes each nonce once:
// the sign-in through the page (Allow, the verifier, the token stored and the blogs read next); the blogs read
// with a GET of user/info that carries no share text, and offered by the form's Blog row; one post per chosen
// blog with the form's values; one failing blog of two ending the share once with one alert and no "Saved!";
// a token the service no longer takes (401 with "meta") leading to a new sign-in instead of an alert, after which
// the share goes on; pictures, files and an account without blogs ending clearly; a share replayed from the
// offline queue reading the blogs before it posts. The share form on a phone and a tablet.
#include "SharingFixtures.h"

#include "devserver/DevServer.h"
#include "devserver/TumblrFake.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/net/CookieJar.h"
#include "platform/web/WebTestSupport.h"
#include "sharing/core/RLYOAuthSharer.h"
#include "sharing/sharers/RLYTumblrV2.h"
#include "sharing/sharers/RLYWebSignInSharers.h"
#include "sharing/ui/RLYFormController.h"
#include "support/SettingsOverrides.h"
#include "support/ui/ReferenceImage.h"

#include <QImage>
#include <QWidget>

namespace tumblr_sharer_test {
namespace {

using namespace sharing_test;

// The one name serves three purposes: it makes the sharer, its stored token pair is kept under it,
// and the offline queue takes it with an item.
const QString kTumblr = QStringLiteral("RLYTumblrV2");
// The query is part of the check: a link post's "url" field is compared with this whole string, so
// "?part=2" has to survive encoding and signing.
const QString kLink = QStringLiteral("https://example.com/bridges?part=2");
const QString kTitle = QStringLiteral("How bridges are built");
const QString kFinish = QString::fromLatin1(kRLYSendDidFinishNotification);
const QString kFail = QString::fromLatin1(kRLYSendDidFailWithErrorNotification);

QString blog(int i)
{
    // The index must be within the fake's list. The tests use 0 and 1 and count on these being all
    // the blogs, since a post to every blog is expected at exactly these two.
    return devserver::TumblrFake::blogs().at(i);
}

// The cases of the tables below print and are named by their `name`.
template <typename Case>
    requires requires(const Case& c) { c.name; }
// The constraint limits this printer to types with a `name`, so one overload serves every case
// struct here and leaves other parameter types, such as the device kind, alone.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique
// within a suite, so a case's `name` must keep to that.
const auto byName = [](const auto& info) { return std::string(info.param.name); };

// Collects what the Blog row's provider answers.
class Answer : public RLYFormOptionAnswer {
public:
    // Both callbacks raise the same counter, so `answers == 1` proves a single reply of either
    // kind; a failure shows by `options` staying empty.
    void optionsEnumerated(const QStringList& list) override
    {
        options = list;
        ++answers;
    }
    void optionsEnumerationFailedWithError(const STWError&) override { ++answers; }
    QStringList options;
    int answers = 0;
};

// Runs the sharer against the fake service in four steps: signIn() or the authorization page
// supplies a token, startShare() gets past the pause, waitForForm() waits for the blogs to be
// read, and the form's validate() sends. The outcome is then awaited through `outcomes`, and the
// fake's records tell what really arrived.
class TumblrSharer : public SharingTest {
protected:
    void SetUp() override
    {
        SharingTest::SetUp();
        registerWebSignInSharers();
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        auto tumblr = std::make_unique<devserver::TumblrFake>();
        // The plain pointer has to be taken before the move, because ownership goes to the server
        // on the next line.
        fake = tumblr.get();
        ASSERT_TRUE(server.mountService(std::move(tumblr)));
        ASSERT_TRUE(overrides.set(server.loopbackSettings()));
        // A token left from an earlier test would let a share skip the sign-in page, so each test
        // starts signed out.
        RLYSharer::make(kTumblr)->logout();
        // The sign-in page runs in a real web view; without this, cookies from an earlier test
        // could change what it shows.
        CookieJar::shared()->deleteAllCookies();
        ui::Screen::main().widget()->show(); // the engine draws and takes touches only on a shown screen
    }
    void TearDown() override
    {
        SharingTest::TearDown();
        // Logs out before the overrides are cleared, so the sharer made here still has the
        // loopback addresses and not the shipped ones.
        RLYSharer::make(kTumblr)->logout();
        overrides.clear();
    }

    // Signs in as the fake's account without the page.
    void signIn()
    {
        // The pair has to come from the fake: it checks signatures against the secrets it issued,
        // so invented values would be refused, which is what the stale-token test relies on.
        const devserver::OAuthSecrets secrets = fake->issueAccessToken();
        RLY::setAuthValue(secrets.token, RLYOAuthSharer::kAccessKey, kTumblr);
        RLY::setAuthValue(secrets.tokenSecret, RLYOAuthSharer::kAccessSecret, kTumblr);
    }
    // The tests tell a null result (nothing stored) from an empty one, so use isNull() to check
    // that a token was removed.
    static QString stored(const QString& key) { return RLY::getAuthValueForKey(key, kTumblr); }

    // Returns while the share is still under way, normally waiting for the blogs, the form or the
    // sign-in page. Any type without a case of its own is shared as the link.
    std::shared_ptr<RLYSharer> startShare(int type = RLYItem::ShareTypeURL)
    {
        std::shared_ptr<RLYSharer> started;
        switch (type) {
        case RLYItem::ShareTypeText:
            started = RLYSharer::shareText(kTumblr, QStringLiteral("A line worth keeping."));
            break;
        case RLYItem::ShareTypeImage:
            started = RLYSharer::shareImage(kTumblr, QImage(4, 4, QImage::Format_RGB32), kTitle);
            break;
        case RLYItem::ShareTypeFile:
            started = RLYSharer::shareFile(kTumblr, "%PDF-1.4", QStringLiteral("a.pdf"),
                                           QStringLiteral("application/pdf"), kTitle);
            break;
        default:
            started = RLYSharer::shareURL(kTumblr, Url(kLink), kTitle);
        }
        // The pause before a share runs on the test clock, so nothing would be sent until the
        // clock is moved on by the full delay.
        clock->advance(RLYSharer::kShareDelay);
        settle();
        return started;
    }

    bool waitForForm(std::size_t count = 1)
    {
        // Real time passes here, unlike the share pause: the form comes only after the blogs have
        // travelled over the loopback connection. A `count` of 2 would wait for a second form.
        return test::waitUntil([&] { return forms.size() >= count; }, 20000);
    }

    // The form's values as its rows start, with `changes` over them.
    RLYFormValues formValues(const QVariantMap& changes = {}) const
    {
        // Needs a form to have been shown, as it reads the newest one. Changes replace start
        // values by key: with {"state", "Queue"}, the state row's "Published" becomes "Queue"
        // while title and blog keep what the form offered.
        QVariantMap map;
        for (const RLYFormFieldSettings& field : forms.back()->sections.value(0).fields)
            map.insert(field.key, field.start);
        for (auto it = changes.begin(); it != changes.end(); ++it)
            map.insert(it.key(), it.value());
        return {map};
    }

    // The authorization page once it shows the fake's buttons; null when it never did.
    std::shared_ptr<RLYOAuthView> pageOnScreen(RLYSharer& sharer)
    {
        // For a sharer of another kind the cast gives null, the function below then never supplies
        // a view, and the caller's check of the page fails. The sharer must outlive the wait,
        // because the lambda holds a plain pointer to it.
        auto* oauth = dynamic_cast<RLYOAuthSharer*>(&sharer);
        return authorizationPageOnScreen([oauth] { return oauth ? oauth->authorizeView() : nullptr; });
    }

    // Paths are compared whole and start below the fake's mount point: "/v2/user/info", not
    // "/svc/tumblr/v2/user/info".
    QList<devserver::RecordedRequest> requestsTo(const QString& path) const
    {
        QList<devserver::RecordedRequest> found;
        for (const auto& r : server.serviceRequests(QStringLiteral("tumblr")))
            if (r.path == path)
                found << r;
        return found;
    }

    // Lists only posts the fake accepted; one it was told to fail is missing here, though
    // requestsTo() still finds the request. Posts to two blogs may arrive in either order, so sort
    // before comparing.
    QStringList postedBlogs() const
    {
        QStringList blogs;
        for (const auto& post : fake->posts())
            blogs << post.blog;
        return blogs;
    }

    devserver::DevServer server;
    // Owned by `server` once mounted; usable only while the server keeps the service.
    devserver::TumblrFake* fake = nullptr;
    test::SettingsOverrides overrides;
    // A member, so that it is already listening before a test starts its share.
    OutcomeRecorder outcomes;
};

// ---- addresses from the settings ----

struct AddressCase {
    const char* name;
    QString key;
    QString value;
    QString callback; // the sharer's callback address
    QString api;      // its API base
};

// Needs neither server nor sign-in: the addresses are only read from a sharer, never requested.
class TumblrAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(TumblrAddresses, HttpsOrThisMachineOnly)
{
    const AddressCase& c = GetParam();
    test::SettingsOverrides overrides;
    ASSERT_TRUE(overrides.set({{c.key, c.value}}));
    // Made after the override is set, so the check holds whether the sharer reads the setting when
    // it is made or when asked.
    const RLYTumblrV2 sharer;
    EXPECT_EQ(sharer.authorizeCallbackURL().toString(), c.callback);
    EXPECT_EQ(sharer.apiBaseURL().toString(), c.api);
    overrides.clear();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TumblrAddresses,
    ::testing::Values(
        AddressCase{"PlainHttpCallbackIsRefused", "TumblrCallbackURL", "http://stowly.com/callback/tumblr",
                    "https://stowly.com/callback/tumblr", "https://api.tumblr.com/v2/"},
        AddressCase{"LoopbackCallback", "TumblrCallbackURL", "http://127.0.0.1:8080/svc/tumblr/callback",
                    "http://127.0.0.1:8080/svc/tumblr/callback", "https://api.tumblr.com/v2/"},
        AddressCase{"HttpsCallback", "TumblrCallbackURL", "https://example.com/cb", "https://example.com/cb",
                    "https://api.tumblr.com/v2/"},
        AddressCase{"PlainHttpApiIsRefused", "TumblrAPIBaseURL", "http://api.tumblr.com",
                    "https://stowly.com/callback/tumblr", "https://api.tumblr.com/v2/"},
        AddressCase{"LoopbackApiWithSlash", "TumblrAPIBaseURL", "http://127.0.0.1:9/svc/tumblr/",
                    "https://stowly.com/callback/tumblr", "http://127.0.0.1:9/svc/tumblr/v2/"}),
    byName);

// ---- the sign-in ----

TEST_F(TumblrSharer, AllowOnThePageSignsInWithTheVerifierAndShowsTheForm)
{
    // Starts recording before the share, so that the whole token exchange is covered by the log
    // checks below.
    LogRecorder log;
    auto sharer = startShare();
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#allow"), 20000));
    // The form is the sign that everything before it worked: the access token was fetched and the
    // blogs were read with it.
    ASSERT_TRUE(waitForForm()) << fake->lastProblem().toStdString();

    EXPECT_TRUE(fake->lastProblem().isEmpty()) << fake->lastProblem().toStdString();
    EXPECT_FALSE(stored(RLYOAuthSharer::kAccessKey).isEmpty());
    EXPECT_FALSE(stored(RLYOAuthSharer::kAccessSecret).isEmpty());
    const auto access = requestsTo(QStringLiteral("/oauth/access_token"));
    ASSERT_EQ(access.size(), 1);
    EXPECT_TRUE(access.front().headers.value("authorization").contains("oauth_verifier=")) << "the verifier went along";
    const auto info = requestsTo(QStringLiteral("/v2/user/info"));
    // Exactly one read: the sign-in must not lead to a second request for the blogs.
    ASSERT_EQ(info.size(), 1);
    EXPECT_EQ(info.front().method, QStringLiteral("GET"));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
    EXPECT_TRUE(outcomes.outcomesOf(sharer.get()).isEmpty());
    // The token secret never reaches the log.
    EXPECT_FALSE(log.contains(stored(RLYOAuthSharer::kAccessSecret)));
    // The parameter's name is looked for as well as its value, since an OAuth token answer written
    // to the log as it came would contain it.
    EXPECT_FALSE(log.contains(QStringLiteral("oauth_token_secret")));

    forms.back()->validate(formValues());
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kFinish});
    EXPECT_EQ(postedBlogs(), QStringList{blog(0)});
}

// A callback that names the request token but carries no verifier cannot lead to an access token: one failure
// with its alert, no access-token call, nothing stored.
TEST_F(TumblrSharer, ACallbackWithoutTheVerifierEndsClearly)
{
    auto sharer = startShare();
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page);
    // The cast holds because a page was found: pageOnScreen() returns one only when its own
    // checked cast to this type succeeds.
    const auto& oauth = static_cast<RLYOAuthSharer&>(*sharer);
    QUrl callback = oauth.authorizeCallbackURL();
    // The token is the pending one, so the missing verifier is the only thing wrong with this
    // callback.
    callback.setQuery(QStringLiteral("oauth_token=") + oauth.requestToken().key);
    // Loading the address in the page's own view takes the place of the redirect the service would
    // send after Allow.
    page->webView()->loadRequest(UrlRequest(callback));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kFail});
    EXPECT_EQ(alerts, QStringList{"Authorize Error: Tumblr did not confirm the sign-in. Please try again."});
    EXPECT_TRUE(requestsTo(QStringLiteral("/oauth/access_token")).isEmpty());
    EXPECT_TRUE(stored(RLYOAuthSharer::kAccessKey).isNull());
}

// ---- the form ----

TEST_F(TumblrSharer, TheBlogsAreReadWithAGetAndOfferedByTheBlogRow)
{
    signIn();
    auto sharer = startShare();
    ASSERT_TRUE(waitForForm()) << fake->lastProblem().toStdString();
    const auto info = requestsTo(QStringLiteral("/v2/user/info"));
    ASSERT_EQ(info.size(), 1);
    EXPECT_EQ(info.front().method, QStringLiteral("GET"));
    EXPECT_EQ(info.front().paramCount(QStringLiteral("status")), 0) << "no share text goes to user/info";

    const QList<RLYFormFieldSettings> rows = forms.back()->sections.value(0).fields;
    QStringList keys;
    for (const auto& row : rows)
        keys << row.key;
    // The order matters to the rest of the test, which picks the blog, state and twitter rows by
    // their positions 1, 5 and 6.
    EXPECT_EQ(keys, (QStringList{"title", "blog", "description", "tags", "slug", "state", "twitter"}));
    const RLYFormFieldSettings blogRow = rows.value(1);
    EXPECT_EQ(blogRow.type, RLYFormFieldSettings::Options);
    EXPECT_EQ(blogRow.start, blog(0));
    EXPECT_EQ(blogRow.options, devserver::TumblrFake::blogs());
    EXPECT_TRUE(blogRow.allowMultiple);
    EXPECT_FALSE(blogRow.staticOptions);
    // The row holds its provider only weakly, so it must be locked while the share is still alive.
    auto provider = blogRow.optionProvider.lock();
    ASSERT_TRUE(provider);
    auto answer = std::make_shared<Answer>();
    provider->enumerateOptions(answer);
    // Checked right after the call with no waiting: the blogs are already known, so the provider
    // answers at once and only once.
    EXPECT_EQ(answer->answers, 1);
    EXPECT_EQ(answer->options, devserver::TumblrFake::blogs());

    const RLYFormFieldSettings stateRow = rows.value(5);
    EXPECT_EQ(stateRow.type, RLYFormFieldSettings::Options);
    EXPECT_EQ(stateRow.start, QStringLiteral("Published"));
    EXPECT_EQ(stateRow.options, (QStringList{"Published", "Queue", "Private", "Draft"}));
    EXPECT_TRUE(stateRow.staticOptions);
    EXPECT_FALSE(stateRow.allowMultiple);
    EXPECT_EQ(rows.value(6).type, RLYFormFieldSettings::Switch);
    // A switch carries its value as text: "0" is off, and the posting cases turn it on with "1".
    EXPECT_EQ(rows.value(6).start, QStringLiteral("0"));
    EXPECT_EQ(forms.back()->rightButtonTitle, QStringLiteral("Send to Tumblr"));
    // Lets go of the strong reference first, so that this test keeps nothing alive when the share
    // is released below.
    provider.reset();
    cancelShownForm();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

// ---- posting ----

struct PostCase {
    const char* name;
    int type;
    // Laid over the form's start values, so an empty map sends the form as it was offered.
    QVariantMap changes;
    QStringList blogs;         // the blogs posted to, in order
    QList<QPair<QString, QString>> fields; // fields each post carries
    QStringList absent;        // fields no post carries
};

// Each case submits the form once and then compares every accepted post with the same expected
// fields, whichever blog it went to.
class TumblrPost : public TumblrSharer, public ::testing::WithParamInterface<PostCase> {};

TEST_P(TumblrPost, OnePostPerChosenBlogWithTheFormsValues)
{
    const PostCase& c = GetParam();
    signIn();
    auto sharer = startShare(c.type);
    ASSERT_TRUE(waitForForm()) << fake->lastProblem().toStdString();
    forms.back()->validate(formValues(c.changes));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kFinish});
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
    EXPECT_TRUE(fake->lastProblem().isEmpty()) << fake->lastProblem().toStdString();
    QStringList posted = postedBlogs();
    // The posts are separate requests with no fixed order of arrival, so both lists are sorted
    // before the comparison.
    posted.sort();
    QStringList expected = c.blogs;
    expected.sort();
    EXPECT_EQ(posted, expected) << "one post per chosen blog";
    for (const auto& post : fake->posts()) {
        for (const auto& [name, value] : c.fields)
            EXPECT_EQ(post.value(name), value) << name.toStdString();
        // Looks for the name itself, because a field sent with an empty value would still count as
        // sent.
        for (const QString& name : c.absent)
            EXPECT_TRUE(std::none_of(post.fields.begin(), post.fields.end(), [&](const auto& f) { return f.first == name; }))
                << name.toStdString();
    }
    EXPECT_TRUE(headless->completedTexts().contains(QStringLiteral("Saved!")));
}

// The blog value is a comma-separated list: both names give two posts, and an empty value also
// gives two, one for each blog. The state goes out in lower case, "Queue" as "queue". With the
// twitter switch at "0" the post says tweet "off"; at "1" the field is left out altogether.
// Untouched optional rows, such as tags and slug, are not sent.
INSTANTIATE_TEST_SUITE_P(
    Choices, TumblrPost,
    ::testing::Values(
        PostCase{"FirstBlogAsTheFormStarts", RLYItem::ShareTypeURL, {}, {blog(0)},
                 {{"type", "link"}, {"url", kLink}, {"title", kTitle}, {"state", "published"}, {"tweet", "off"}},
                 {"body", "slug", "tags", "description"}},
        PostCase{"BothBlogsChosen", RLYItem::ShareTypeURL, {{"blog", blog(0) + "," + blog(1)}}, {blog(0), blog(1)},
                 {{"type", "link"}, {"url", kLink}}, {}},
        PostCase{"NoneChosenPostsToEvery", RLYItem::ShareTypeURL, {{"blog", ""}}, {blog(0), blog(1)}, {}, {}},
        PostCase{"SecondBlogOnly", RLYItem::ShareTypeURL, {{"blog", blog(1)}}, {blog(1)}, {}, {}},
        PostCase{"QueuedWithTagsAndSlug", RLYItem::ShareTypeURL,
                 {{"state", "Queue"}, {"tags", "engineering"}, {"slug", "bridges"}, {"description", "Cables."}},
                 {blog(0)},
                 {{"state", "queue"}, {"tags", "engineering"}, {"slug", "bridges"}, {"description", "Cables."}}, {}},
        PostCase{"SendToTwitterLeavesTweetOut", RLYItem::ShareTypeURL, {{"twitter", "1"}}, {blog(0)}, {}, {"tweet"}},
        PostCase{"TextPostAsDraft", RLYItem::ShareTypeText, {{"state", "Draft"}}, {blog(0)},
                 {{"type", "text"}, {"body", "A line worth keeping."}, {"state", "draft"}}, {"url"}}),
    byName);

// ---- one blog of two failing ----

struct FailingBlogCase {
    const char* name;
    int failing; // which blog
    int status;
};

class TumblrFailingBlog : public TumblrSharer, public ::testing::WithParamInterface<FailingBlogCase> {};

TEST_P(TumblrFailingBlog, OneAlertAndNoSuccess)
{
    const FailingBlogCase& c = GetParam();
    signIn();
    // Affects only posts to this blog, so reading the blogs still works and the form appears as
    // usual.
    fake->failBlog(blog(c.failing), c.status);
    auto sharer = startShare();
    ASSERT_TRUE(waitForForm());
    forms.back()->validate(formValues({{"blog", blog(0) + "," + blog(1)}}));
    // One refused blog decides the whole share: it fails, even though the other blog takes its
    // post.
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kFail});
    // The other blog's answer has come too, and changed nothing.
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/v2/blog/" + blog(1 - c.failing) + "/post").size() == 1; }, 10000));
    // Leaves time after the second answer for a late alert or "Saved!" to show up before the
    // checks below.
    test::runEventsFor(100);
    EXPECT_EQ(postedBlogs(), QStringList{blog(1 - c.failing)});
    ASSERT_EQ(alerts.size(), 1) << alerts.join("; ").toStdString();
    EXPECT_EQ(alerts.front(), "Error: Tumblr did not take the post for " + blog(c.failing) + ". The blog is told to fail.");
    EXPECT_FALSE(headless->completedTexts().contains(QStringLiteral("Saved!")));
    EXPECT_FALSE(stored(RLYOAuthSharer::kAccessKey).isEmpty()) << "a refused post keeps the sign-in";
}

// Status 400 is included to show that a refusal of the post itself is handled like a server error;
// only 401 leads to a new sign-in.
INSTANTIATE_TEST_SUITE_P(Blogs, TumblrFailingBlog,
                         ::testing::Values(FailingBlogCase{"FirstFails", 0, 500}, FailingBlogCase{"SecondFails", 1, 500},
                                           FailingBlogCase{"FirstRefusedAsBadRequest", 0, 400}),
                         byName);

// ---- a token the service no longer takes ----

struct StaleCase {
    const char* name;
    bool duringPost; // else while reading the blogs
};

class TumblrStaleToken : public TumblrSharer, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(TumblrStaleToken, AsksForANewSignInInsteadOfAnAlertAndGoesOn)
{
    const StaleCase& c = GetParam();
    // Two ways to a refused token. For posting, the token is good, so the blogs are read, and only
    // the post is answered with 401. For reading, the stored pair was never issued by the fake, so
    // user/info already fails and no form has appeared yet.
    if (c.duringPost) {
        signIn();
        fake->failBlog(blog(0), 401); // {"meta": {"status": 401}}
    } else {
        RLY::setAuthValue(QStringLiteral("revoked"), RLYOAuthSharer::kAccessKey, kTumblr);
        RLY::setAuthValue(QStringLiteral("revoked-secret"), RLYOAuthSharer::kAccessSecret, kTumblr);
    }
    auto sharer = startShare();
    if (c.duringPost) {
        ASSERT_TRUE(waitForForm());
        forms.back()->validate(formValues());
    }
    auto page = pageOnScreen(*sharer);
    ASSERT_TRUE(page) << "the sign-in page shows again";
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
    EXPECT_TRUE(stored(RLYOAuthSharer::kAccessKey).isNull()) << "the refused token is removed";
    // The share is still pending: asking for a new sign-in must not count as its end.
    EXPECT_TRUE(outcomes.outcomesOf(sharer.get()).isEmpty());

    // Status 0 lifts the failure. This has to happen before Allow is tapped, because the share
    // carries on by itself after the sign-in and would meet the 401 again.
    fake->failBlog(blog(0), 0);
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#allow"), 20000));
    // Only the reading case still needs the form. In the posting case the values were already
    // given, and the share sends them after the sign-in without asking a second time.
    if (!c.duringPost) {
        ASSERT_TRUE(waitForForm());
        forms.back()->validate(formValues());
    }
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kFinish});
    EXPECT_EQ(postedBlogs(), QStringList{blog(0)});
    EXPECT_FALSE(stored(RLYOAuthSharer::kAccessKey).isEmpty());
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Calls, TumblrStaleToken,
                         ::testing::Values(StaleCase{"ReadingTheBlogs", false}, StaleCase{"Posting", true}),
                         byName);

// ---- what Tumblr does not take ----

struct RefusedItemCase {
    const char* name;
    int type;
    bool withoutBlogs;
    QString alert;
};

class TumblrRefusedItem : public TumblrSharer, public ::testing::WithParamInterface<RefusedItemCase> {};

TEST_P(TumblrRefusedItem, EndsWithAClearFailureAndPostsNothing)
{
    const RefusedItemCase& c = GetParam();
    signIn();
    fake->setWithoutBlogs(c.withoutBlogs);
    // Made only to be asked what it can share; the share under test is a separate one from
    // startShare().
    auto sharer = RLYSharer::make(kTumblr);
    ASSERT_TRUE(sharer);
    if (c.type == RLYItem::ShareTypeImage || c.type == RLYItem::ShareTypeFile) {
        EXPECT_FALSE(sharer->canShareType(c.type)) << "not offered for pictures and files";
    }
    // Starts the share even for types that are not offered, so the refusal is shown to hold for
    // callers that skip canShareType().
    auto started = startShare(c.type);
    EXPECT_EQ(releaseAndAwaitOutcomes(started, outcomes), QStringList{kFail});
    EXPECT_EQ(alerts, QStringList{c.alert});
    EXPECT_TRUE(forms.empty());
    EXPECT_TRUE(fake->posts().isEmpty());
}

// Pictures and files are refused for their type. The last case is an ordinary link, refused
// because the account has no blogs.
INSTANTIATE_TEST_SUITE_P(
    Items, TumblrRefusedItem,
    ::testing::Values(
        RefusedItemCase{"Picture", RLYItem::ShareTypeImage, false, "Error: Tumblr takes only links and texts."},
        RefusedItemCase{"File", RLYItem::ShareTypeFile, false, "Error: Tumblr takes only links and texts."},
        RefusedItemCase{"AccountWithoutBlogs", RLYItem::ShareTypeURL, true,
                        "Error: Your Tumblr account has no blog to post to."}),
    byName);

// ---- the offline queue ----

struct ReplayCase {
    const char* name;
    bool withoutBlogs;
    QStringList blogs; // posted to, sorted
};

class TumblrReplay : public TumblrSharer, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(TumblrReplay, AShareWithoutABlogChoiceReadsTheBlogsFirst)
{
    const ReplayCase& c = GetParam();
    signIn();
    fake->setWithoutBlogs(c.withoutBlogs);
    RLYItem item;
    item.setShareType(RLYItem::ShareTypeURL);
    item.setURL(Url(kLink));
    item.setTitle(kTitle);
    // The item has a state but deliberately no "blog" value, which is what makes the replay ask
    // for the blogs.
    item.setCustomValue(QStringLiteral("Published"), QStringLiteral("state"));
    ASSERT_TRUE(RLYOfflineQueue::addToOfflineQueue(item, kTumblr));
    RLYOfflineQueue::flushOfflineQueue();
    // The replay runs as a queued operation, so an empty operation queue marks its end.
    ASSERT_TRUE(test::waitUntil([] { return RLYOfflineQueue::operationQueue().operationCount() == 0; }, 20000));
    const auto calls = server.serviceRequests(QStringLiteral("tumblr"));
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.front().path, QStringLiteral("/v2/user/info"));
    EXPECT_EQ(calls.front().method, QStringLiteral("GET"));
    QStringList posted = postedBlogs();
    posted.sort();
    // Only `posted` is sorted, so the case table has to list its blogs in sorted order already.
    EXPECT_EQ(posted, c.blogs);
    EXPECT_TRUE(alerts.isEmpty()) << "a replay is quiet";
    // The replay ended with its own outcome: a finish, or a failure when there is no blog to post to.
    QStringList ends;
    // The replay makes its own sharer, which the test never sees, so the outcomes are taken from
    // all events, leaving out the start notifications.
    for (const auto& [name, object] : outcomes.events)
        if (name != QLatin1String(kRLYSendDidStartNotification))
            ends << name;
    // One end is expected even with two blogs: the posts together make up a single share.
    EXPECT_EQ(ends, QStringList{c.blogs.isEmpty() ? kFail : kFinish});
    // The entry leaves the queue after a failure too, so an account without blogs does not have it
    // replayed forever.
    EXPECT_TRUE(test::waitUntil([] {
        const auto left = RLYOfflineQueue::getOfflineQueueList();
        return !left || left->isEmpty();
    }, 10000));
}

// The second blog comes first because its name sorts before the first one's.
INSTANTIATE_TEST_SUITE_P(Accounts, TumblrReplay,
                         ::testing::Values(ReplayCase{"TwoBlogs", false, {blog(1), blog(0)}},
                                           ReplayCase{"NoBlog", true, {}}),
                         byName);

// ---- the share form on a phone and a tablet ----

class TumblrFormLook : public TumblrSharer, public ::testing::WithParamInterface<ui::Device::Kind> {};

TEST_P(TumblrFormLook, TheShareForm)
{
    // The device setup outlives a single test, so it is remembered here and put back at the end.
    const ui::Device::Kind kind = ui::Device::current().kind();
    const double scale = ui::Device::current().scale();
    // Phones at their usual double scale, tablets at single scale (as the other form pictures).
    ui::Device::configure(GetParam(), GetParam() == ui::Device::Kind::Phone ? 2 : 1);
    showWindow();
    ui::Screen::main().widget()->show();
    // This test needs the real form controller on the screen, to be drawn and cancelled, and so
    // waits for the sharer's screen and not for an entry in `forms`.
    registerFormFactory();
    signIn();
    // Does not use startShare(), which would run the pause at once: the text has to be set on the
    // item before the clock moves and the form is built from it.
    auto sharer = RLYSharer::shareURL(kTumblr, Url(kLink), kTitle);
    sharer->item()->setText(QStringLiteral("Cables, towers and the deck."));
    clock->advance(RLYSharer::kShareDelay);
    ASSERT_TRUE(test::waitUntil([&] { return RLYHelper::currentHelper().hasScreenOf(sharer.get()); }, 20000));
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("sharing/core/reference"),
                                   GetParam() == ui::Device::Kind::Phone ? "tumblr-form-phone" : "tumblr-form-tablet");
    // Cancel on the form: it leaves and the share ends cancelled.
    auto form = std::dynamic_pointer_cast<RLYFormController>(sharer->topViewController());
    ASSERT_TRUE(form);
    form->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{QString::fromLatin1(kRLYSendDidCancelNotification)});
    ui::Device::configure(kind, scale);
}

// The parameter is a bare device kind without a `name`, so the cases cannot use `byName`.
INSTANTIATE_TEST_SUITE_P(Devices, TumblrFormLook, ::testing::Values(ui::Device::Kind::Phone, ui::Device::Kind::Tablet),
                         deviceCaseName);

} // namespace
} // namespace tumblr_sharer_test
