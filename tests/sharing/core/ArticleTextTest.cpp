// The shareable article over articles that the real offline downloader wrote from the loopback server's demo
// pages: a captioned-image article (header and byline left out, every picture at the page's own address, no
// file of this machine named), the video page with its video record as each service type links it, a page of
// ampersands and escaped markup, a PDF that gives no article, an item not yet synced (asked by its unique id), a
// bare URL's article, and the bound on a download that never ends. Then the stored bytes that are no article
// (not UTF-8, cut short) and the JSON-RPC replies of the clip.
#include "SharingFixtures.h"

#include "devserver/DevServer.h"
#include "offline/AssetManager.h"
#include "offline/LoopbackOffline.h"
#include "offline/QueueTestSupport.h"
#include "platform/net/JsonRpcClient.h"
#include "sharing/sharers/ArticleText.h"
#include "sharing/sharers/EvernoteWebClipper.h"
#include "support/SettingsOverrides.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>

#include <ostream>

namespace article_text_test {
namespace {

using namespace sharing_test;

// Counts the calls instead of keeping a flag, so a test can see that an article was delivered once
// and not twice. The body is not an argument of the callback; it is read from the item's custom
// value when the callback runs.
class ArticleRecorder : public ArticleTextDelegate {
public:
    void receivedArticle(ArticleText& text) override
    {
        ++received;
        body = text.item()->customValueForKey("body").toString();
    }
    void articleFailed(ArticleText&, const QString& message) override { failures << message; }
    int received = 0;
    QString body;
    QStringList failures;
};

// Runs plain SQL as an operation of the data queue, so that rows are written through the same
// queue as the program's own data operations. The statements must be set before the operation is
// added.
class DatabaseRows : public DataOperation {
public:
    QStringList statements;
    bool operation() override
    {
        for (const QString& sql : statements)
            addQuery(sql);
        return true;
    }
};

void runStatements(const QStringList& statements)
{
    auto op = std::make_shared<DatabaseRows>();
    op->statements = statements;
    DataOperationQueue::mainQueue()->addOperation(op);
    // Blocks until the statements have run, so the rows are there when the caller goes on to start
    // a download or ask for an article.
    op->waitUntilFinished();
}

QString quotedSql(QString s)
{
    // Doubles each quote inside the text, as SQL asks for: it's becomes 'it''s'.
    return "'" + s.replace('\'', "''") + "'";
}

// The addresses of the document's pictures, their escapes undone.
QStringList pictureAddresses(const QString& body)
{
    // Matches only pictures whose src comes first and stands in single quotes, the form the
    // document is written in. A change to that form would leave the list empty, which is why the
    // tests assert that it is not.
    static const QRegularExpression img(QStringLiteral("<img src='([^']*)'"));
    QStringList out;
    for (auto it = img.globalMatch(body); it.hasNext();)
        out << it.next().captured(1).replace("&amp;", "&");
    return out;
}

class StoredArticle : public SharingTest {
protected:
    void SetUp() override
    {
        SharingTest::SetUp();
        // The base is set up before the list is emptied, and the server must be running before its
        // addresses are handed out in the lines below.
        test::startWithAnEmptyList();
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        ASSERT_TRUE(useLoopbackServers(server, twitter, "4242", "A tweet."));
        settings.set(server.loopbackSettings());
        // As the program starts: the article's pictures are downloaded with it.
        setDefault("downloadArticleImages", true);
    }
    void TearDown() override
    {
        // Offline work is drained while the loopback servers are still in use, so that nothing
        // under way loses them halfway. The base is torn down last, in the reverse order of SetUp.
        test::drainOfflineWork();
        stopUsingLoopbackServers();
        SharingTest::TearDown();
    }

    // A list item for the page at `path` whose article is not saved yet.
    QString addListItem(const QString& path, qint64 uniqueId, qint64 itemId)
    {
        // An address that already starts with http is taken as it is; anything else is a path on
        // the loopback server. The full address is returned, so callers can compare it with the
        // footer.
        const QString url = path.startsWith("http") ? path : server.baseUrl() + path;
        // Both offline columns are 0, so the article has to be downloaded first. The address is
        // filled in last and serves both url columns through %3; in this place no later arg() can
        // mistake a percent escape in it for a placeholder.
        runStatements({QStringLiteral("INSERT INTO items (unique_id, item_id, given_url, url, time_added, is_article, "
                                      "offline_web, offline_text, time_added_to_device, status) VALUES (%1, %2, %3, %3, "
                                      "1700000000, 1, 0, 0, 1700000000, 0)")
                           .arg(uniqueId)
                           .arg(itemId)
                           .arg(quotedSql(url))});
        return url;
    }

    // Runs the steps for `url` until the delegate hears of it.
    void article(const QString& url, ArticleRecorder& recorder)
    {
        auto item = RLYItem::URL(Url(url), "A page");
        // Kept in the fixture because the steps go on after this call, and because some tests read
        // its state afterwards. The recorder is passed as a plain pointer and must outlive the
        // steps.
        text = ArticleText::initWithItem(item, &recorder);
        text->tryToGetArticle();
        // Either answer ends the wait, so a failure shows at once in the caller's checks instead
        // of as a timeout.
        ASSERT_TRUE(test::waitUntil([&] { return recorder.received + recorder.failures.size() > 0; }, 30000));
    }

    void expectNoFileOfThisMachine(const QString& body)
    {
        const QString assets = AssetManager::generalManager()->PATH_ASSETS();
        // Every text contains the empty text, so an empty path would make the next check fail for
        // the wrong reason.
        ASSERT_FALSE(assets.isEmpty());
        EXPECT_FALSE(body.contains(assets)) << body.left(400).toStdString();
        EXPECT_FALSE(body.contains("MGN_")) << body.left(400).toStdString();
        EXPECT_FALSE(body.contains("file:")) << body.left(400).toStdString();
    }

    devserver::DevServer server;
    test::TwitterApi twitter;
    test::SettingsOverrides settings;
    std::shared_ptr<ArticleText> text;
};

TEST_F(StoredArticle, CaptionedPicturesPointAtThePageAndTheHeaderStaysOut)
{
    const QString url = addListItem("/demo/articles/night-trains.html", 1, 501);
    ArticleRecorder recorder;
    article(url, recorder);
    ASSERT_EQ(recorder.received, 1) << recorder.failures.join(", ").toStdString();
    const QString& body = recorder.body;
    EXPECT_TRUE(body.startsWith("<!DOCTYPE html>\n<html><body>"));
    EXPECT_TRUE(body.endsWith("</body></html>"));
    EXPECT_FALSE(body.contains(ArticleText::kFailureText));
    // Title, byline and site are the reader's header, not the note's text.
    EXPECT_FALSE(body.contains("By Mara Lindqvist"));
    EXPECT_FALSE(body.contains("<h1>The Quiet Return of the Night Train</h1>"));
    expectNoFileOfThisMachine(body);
    const QStringList pictures = pictureAddresses(body);
    // The loop below would pass without checking anything if no picture had been found.
    ASSERT_FALSE(pictures.isEmpty());
    for (const QString& picture : pictures)
        EXPECT_TRUE(picture.startsWith(server.baseUrl() + "/demo/images/")) << picture.toStdString();
    // Plain tags only; the footer links back.
    EXPECT_FALSE(body.contains("class=")) << body.left(400).toStdString();
    // The address serves as both the link's target and its visible text.
    EXPECT_TRUE(body.contains("<hr /><p>Original Page: <a href='" + url + "'>" + url + "</a></p>"));
    EXPECT_TRUE(body.contains("<p>Shared from <a href='" + server.baseUrl() + "'>Stowly</a></p>"));
}

TEST_F(StoredArticle, AnItemNotYetSyncedIsAskedForByItsUniqueId)
{
    // Two unsynced items (server id 0): only the one shared is downloaded and waited for.
    addListItem("/demo/articles/chess-clocks.html", 7, 0);
    const QString url = addListItem("/demo/articles/small-software.html", 8, 0);
    ArticleRecorder recorder;
    article(url, recorder);
    ASSERT_EQ(recorder.received, 1);
    // Set only when the article is waited for by its unique id. Both items have the item id 0, so
    // that id could not tell the two apart; 8 is the one shared.
    ASSERT_TRUE(text->pendingTextUniqueId());
    EXPECT_EQ(*text->pendingTextUniqueId(), 8);
    EXPECT_FALSE(recorder.body.contains(ArticleText::kFailureText));
    EXPECT_TRUE(recorder.body.contains("<p>"));
}

TEST_F(StoredArticle, AmpersandsAndEscapedMarkupAreEscapedOnce)
{
    // The page has to be long enough for the text service to take it as an article. It mixes
    // references that must survive, a script link that must go and a link whose query has an
    // escaped ampersand.
    const QByteArray page =
        "<!DOCTYPE html><html><head><title>Salt &amp; Vinegar</title></head><body><article>"
        "<h1>Salt &amp; Vinegar</h1><p>Fish &amp; chips, R&amp;D and &lt;b&gt;no tag&lt;/b&gt; at the caf\xc3\xa9, "
        "with a long enough paragraph to read as an article about the sea and the town and the people.</p>"
        "<p>A second paragraph with more words about the harbour, the boats, the nets and the evening light on "
        "the water, so that the text service takes the page for an article &amp; keeps it.</p>"
        "<p><a href=\"javascript:alert(1)\">a script link</a> and <a href=\"https://example.com/?a=1&amp;b=2\">a "
        "real one</a>.</p></article></body></html>";
    // The query is added after the page is registered, so that the item's own address has an
    // ampersand for the footer to escape.
    const QString url = server.addPage("/pages/salt.html", page) + "?x=1&y=2";
    addListItem(url, 3, 503);
    ArticleRecorder recorder;
    article(url, recorder);
    ASSERT_EQ(recorder.received, 1);
    const QString& body = recorder.body;
    // Stored references are decoded and then escaped once on the way out, so R&amp;D comes out as
    // it went in. A second escaping would show as the doubled form checked next.
    EXPECT_TRUE(body.contains("Fish &amp; chips, R&amp;D and &lt;b&gt;no tag&lt;/b&gt; at the café"))
        << body.toStdString();
    EXPECT_FALSE(body.contains("&amp;amp;"));
    EXPECT_FALSE(body.contains("<b>no tag"));
    EXPECT_FALSE(body.contains("javascript:"));
    EXPECT_TRUE(body.contains("<a href='https://example.com/?a=1&amp;b=2'>a real one</a>"));
    // The raw address ends in x=1&y=2 and must appear in the link with its ampersand escaped.
    EXPECT_TRUE(body.contains("Original Page: <a href='" + QString(url).replace("&", "&amp;") + "'>"));
}

TEST_F(StoredArticle, APageThatIsNoArticleGivesTheFailureText)
{
    const QString url = addListItem("/demo/files/field-guide.pdf", 4, 504);
    ArticleRecorder recorder;
    article(url, recorder);
    // Having no article counts as an answer and not as a failure: the delegate is called once and
    // gets the document with the failure text.
    ASSERT_EQ(recorder.received, 1);
    EXPECT_EQ(recorder.body, ArticleText::failureBody());
}

TEST_F(StoredArticle, ABareURLsArticleComesFromItsOwnDownload)
{
    // No list item is added for this address, so the steps have no unique id to wait for and
    // follow the download by its address.
    const QString url = server.baseUrl() + "/demo/articles/lighthouse-keepers.html";
    ArticleRecorder recorder;
    article(url, recorder);
    ASSERT_EQ(recorder.received, 1) << recorder.failures.join(", ").toStdString();
    EXPECT_EQ(text->URLWaitingForText(), url);
    EXPECT_FALSE(recorder.body.contains(ArticleText::kFailureText));
    expectNoFileOfThisMachine(recorder.body);
    ASSERT_FALSE(pictureAddresses(recorder.body).isEmpty());
    for (const QString& picture : pictureAddresses(recorder.body))
        EXPECT_TRUE(picture.startsWith(server.baseUrl() + "/demo/images/")) << picture.toStdString();
}

TEST_F(StoredArticle, ADownloadThatNeverEndsStopsAtTheBound)
{
    // Holds the text service's answer back for four real seconds. The bound follows the test
    // clock, so it can be reached long before that.
    server.delayNext("text", 4000);
    const QString url = addListItem("/demo/articles/urban-bees.html", 5, 505);
    ArticleRecorder recorder;
    auto item = RLYItem::URL(Url(url), "Bees");
    text = ArticleText::initWithItem(item, &recorder);
    text->tryToGetArticle();
    // The activity text shows that the steps have reached the download, so the clock is not moved
    // before the bound applies.
    ASSERT_TRUE(test::waitUntil([&] { return headless->activityText() == "Fetching Article..."; }));
    // Stops one step short of the bound and lets events run, so an answer given too early would be
    // noticed.
    clock->advance(ArticleText::kDownloadWait - 1);
    test::runEventsFor(50);
    EXPECT_EQ(recorder.received, 0);
    // The last step reaches the bound exactly. The answer must be there as soon as advance()
    // returns, which is why nothing is waited for.
    clock->advance(1);
    ASSERT_EQ(recorder.received, 1);
    EXPECT_EQ(recorder.body, ArticleText::failureBody());
    EXPECT_TRUE(headless->activityText().isNull());
    // The download that ends later tells nobody again.
    ASSERT_TRUE(test::waitUntil([&] { return OfflineQueue::mainQueue()->numberOfItemsInQueue() == 0
                                             && OfflineQueue::mainQueue()->operationCount() == 0; }, 20000));
    // Gives a late callback time to arrive; the count must still be 1 after it.
    test::runEventsFor(100);
    EXPECT_EQ(recorder.received, 1);
}

// ---- the video page, its record as each service links it ----

struct VideoCase {
    // type and vid are written over the downloaded record's columns, and link is the address the
    // article must then show.
    const char* name;
    int type;
    const char* vid;
    QString link;  // empty: the record's source
};

void PrintTo(const VideoCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoredVideo : public StoredArticle, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(StoredVideo, BecomesALinkToItsPage)
{
    const VideoCase& c = GetParam();
    const QString url = addListItem("/demo/video.html", 6, 506);
    // The first pass is there to download the page and create its video record, which the UPDATE
    // below then changes. The unique id in that statement has to match the one given to
    // addListItem.
    ArticleRecorder first;
    article(url, first);
    ASSERT_EQ(first.received, 1);
    // The downloaded record as the case wants it, then the saved article again (no second download).
    runStatements({QStringLiteral("UPDATE item_videos SET type = %1, vid = %2 WHERE unique_id = 6")
                       .arg(c.type)
                       .arg(quotedSql(QString::fromLatin1(c.vid)))});
    // A new recorder, so that the count and the body belong to the second pass alone.
    ArticleRecorder recorder;
    article(url, recorder);
    ASSERT_EQ(recorder.received, 1);
    const QString link = c.link.isEmpty() ? server.baseUrl() + "/demo/media/dry-stone-wall.mp4" : c.link;
    EXPECT_TRUE(recorder.body.contains("<p>See Video: <a href='" + link + "'>" + link + "</a></p>"))
        << recorder.body.toStdString();
    expectNoFileOfThisMachine(recorder.body);
}

INSTANTIATE_TEST_SUITE_P(
    Types, StoredVideo,
    ::testing::Values(VideoCase{"Type1WithoutIdLinksItsSource", 1, "", {}},
                      VideoCase{"Type1WatchPage", 1, "dQw4w9", "https://www.youtube.com/watch?v=dQw4w9"},
                      VideoCase{"Type2VideoPage", 2, "76979871", "https://vimeo.com/76979871"},
                      VideoCase{"Type7LinksItsSource", 7, "zz9", {}},
                      VideoCase{"AnIdThatIsAPathLinksItsSource", 2, "../../x", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- stored bytes ----

struct StoredBytesCase {
    // One stored article and what its conversion must give. An unreadable row expects an error and
    // no body, so its two lists stay empty.
    const char* name;
    QByteArray stored;
    bool readable;
    QStringList inBody;
    QStringList notInBody;
};

void PrintTo(const StoredBytesCase& c, std::ostream* os)
{
    *os << c.name;
}

// The conversion is a static function of its arguments, so these cases need neither the sharing
// fixture nor a server.
class StoredBytes : public ::testing::TestWithParam<StoredBytesCase> {};

TEST_P(StoredBytes, GiveTheDocumentOrAClearError)
{
    const StoredBytesCase& c = GetParam();
    // Only the picture with id 2 is known, and the videos are passed empty. A marker for picture 9
    // or video 1 thus finds no record.
    const QVariantMap images{{"2", QVariantMap{{"image_id", "2"}, {"src", "https://site.example/p.png?w=1&h=2"}}}};
    const ArticleText::Result r =
        ArticleText::articleBody(c.stored, images, {}, "https://site.example/a", "https://stowly.example");
    // Exactly one of error and body is filled, and the two checks together cover both directions.
    EXPECT_EQ(r.error.isEmpty(), c.readable) << r.error.toStdString();
    EXPECT_EQ(r.body.isEmpty(), !c.readable);
    for (const QString& s : c.inBody)
        EXPECT_TRUE(r.body.contains(s)) << s.toStdString() << " in " << r.body.toStdString();
    for (const QString& s : c.notInBody)
        EXPECT_FALSE(r.body.contains(s)) << s.toStdString() << " in " << r.body.toStdString();
}

// Each row begins with this header, so the rows differ only in the article part or in where the
// bytes stop.
const QByteArray kStoredHeader = "<div id=\"MGN_header\"><h1>T</h1><div class=\"MGN_byline\">By Ann</div>"
                                 "<div class=\"MGN_site\">S</div></div>";

// In Article, marker 2 becomes an img with the recorded address, while the class and the picture
// with a local path disappear. NotUtf8 has a lone byte e9, which cannot stand before a tag in
// UTF-8. In the attribute row, taking the ">" in the title as the tag's end would spill b&quot;
// into the text. The 5000 open spans nest and are refused, but each new paragraph closes the one
// before it, so 3000 of them stay flat.
INSTANTIATE_TEST_SUITE_P(
    Bytes, StoredBytes,
    ::testing::Values(
        StoredBytesCase{"Article",
                        kStoredHeader + "<div id=\"MGN_article\"><p class=\"x\">A &amp; B</p><div class=\"MGN_img\" "
                                        "data-image-id=\"2\"></div><br><img src=\"/nowhere/MGN_assets/x.png\"></div>",
                        true,
                        {"<p>A &amp; B</p>", "<img src='https://site.example/p.png?w=1&amp;h=2' />", "<br />"},
                        {"By Ann", "<h1>T</h1>", "/nowhere", "class"}},
        StoredBytesCase{"UnknownMarkerLeftOut",
                        kStoredHeader + "<div id=\"MGN_article\"><p>x</p><div class=\"MGN_img\" data-image-id=\"9\"></div>"
                                        "<div class=\"MGN_video\" data-video-id=\"1\"></div></div>",
                        true, {"<p>x</p>"}, {"<img", "See Video"}},
        StoredBytesCase{"ScriptTextLeftOut",
                        kStoredHeader + "<div id=\"MGN_article\"><p>x</p><script>alert(1)</script><p onclick=\"y\">z</p></div>",
                        true, {"<p>z</p>"}, {"alert", "onclick"}},
        StoredBytesCase{"NotUtf8", kStoredHeader + "<div id=\"MGN_article\"><p>caf\xe9</p></div>", false, {}, {}},
        StoredBytesCase{"CutShort", kStoredHeader + "<div id=\"MGN_article\"><p>The text stops here", false, {}, {}},
        StoredBytesCase{"CutInATag", kStoredHeader + "<div id=\"MGN_article\"><p>x</p><img src=\"a", false, {}, {}},
        // Shaped like the article pages of real sites: typographic references, references and ">" inside
        // attributes, comments and CDATA holding markup, scripts and styles holding tags.
        StoredBytesCase{"NamedReferences",
                        kStoredHeader + "<div id=\"MGN_article\"><p>It&rsquo;s &ldquo;done&rdquo; &mdash; caf&eacute;"
                                        "&hellip; &copy; 2024 &bigstar;</p></div>",
                        true,
                        {QString::fromUtf8("<p>It\u2019s \u201cdone\u201d \u2014 caf\u00e9\u2026 \u00a9 2024 \u2605</p>")},
                        {"&amp;", "rsquo", "mdash"}},
        StoredBytesCase{"ReferencesAndGreaterThanInAttributes",
                        kStoredHeader + "<div id=\"MGN_article\"><p><a title=\"a > b\" href=\"https://site.example/"
                                        "?q=caf&eacute;&amp;x=1\">the link</a> <img data-note='1 > 0' alt=\"Caf&eacute; "
                                        "&ldquo;view&rdquo;\" src=\"https://site.example/v.jpg\"></p></div>",
                        true,
                        {QString::fromUtf8("<a href='https://site.example/?q=caf\u00e9&amp;x=1'>the link</a>"),
                         QString::fromUtf8("<img src='https://site.example/v.jpg' alt='Caf\u00e9 \u201cview\u201d' />")},
                        {"b&quot;", "0&#39;", "&amp;eacute;"}},
        StoredBytesCase{"CommentsAndCdataHoldingMarkup",
                        kStoredHeader + "<div id=\"MGN_article\"><!-- <p>draft</p> -- > --><p>kept</p>"
                                        "<p><math><mi><![CDATA[x<y]]></mi></math></p></div>",
                        true, {"<p>kept</p>", "x&lt;y"}, {"draft", "CDATA", "]]"}},
        // Nested deeper than any article (the parser's work grows with the square of the depth): refused at once.
        StoredBytesCase{"NestedFarTooDeep",
                        kStoredHeader + "<div id=\"MGN_article\">" + QByteArray("<span>").repeated(5000) + "x</div>",
                        false, {}, {}},
        StoredBytesCase{"ManyUnclosedParagraphsAreNotDeep",
                        kStoredHeader + "<div id=\"MGN_article\">" + QByteArray("<p>line<br>").repeated(3000) + "</div>",
                        true, {"<p>line<br /></p>"}, {}},
        StoredBytesCase{"ScriptsAndStylesHoldingTags",
                        kStoredHeader + "<div id=\"MGN_article\"><script>var s = \"</p><p>no\"; if (a<b) {}</script>"
                                        "<style>p::after { content: \"<p>no</p>\" }</style><p>yes</p></div>",
                        true, {"<p>yes</p>"}, {"<p>no", "var s", "content"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole text is written out here instead of being built from kFailureText, so a change to
// either the frame or the sentence is noticed.
TEST(ArticleTextFailure, IsTheDocumentFrameAroundTheText)
{
    EXPECT_EQ(ArticleText::failureBody(),
              "<!DOCTYPE html>\n<html><body>The article view could not be downloaded.</body></html>");
}

// ---- the clip call's replies ----

struct RpcReplyCase {
    // A reply of the server, as status and bytes, with the one kind of outcome it must be read as.
    const char* name;
    int status;
    QByteArray body;
    JsonRpcOutcome::Kind kind;
    QString domain;  // of the clipper's error for a method error
};

void PrintTo(const RpcReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class RpcReply : public ::testing::TestWithParam<RpcReplyCase> {};

TEST_P(RpcReply, GivesExactlyOneOutcome)
{
    const RpcReplyCase& c = GetParam();
    // The 7 is the id of the call being answered. The replies in the table are measured against
    // it.
    const JsonRpcOutcome outcome = JsonRpcClient::outcomeOfReply(c.status, c.body, 7, QUrl("https://note.example/json"));
    EXPECT_EQ(outcome.kind, c.kind);
    if (c.kind == JsonRpcOutcome::TransportError) {
        EXPECT_EQ(outcome.transportError.code, UrlError::BadServerResponse);
    }
    if (c.kind == JsonRpcOutcome::MethodError) {
        // The clipper uses the method error's message as the domain of its own error, and a fixed
        // text when the reply has no message.
        EXPECT_EQ(EvernoteWebClipper::errorForMethodError(outcome.methodError).domain, c.domain);
    }
}

// An id sent as the text "7" still matches, but a missing id or 8 does not. An error object counts
// even with status 500, since it is a proper answer to the call, while a result with status 502 is
// not accepted as one.
INSTANTIATE_TEST_SUITE_P(
    Replies, RpcReply,
    ::testing::Values(
        RpcReplyCase{"Result", 200, R"({"jsonrpc":"2.0","id":7,"result":{"guid":"n1"}})", JsonRpcOutcome::Result, {}},
        RpcReplyCase{"IdAsText", 200, R"({"jsonrpc":"2.0","id":"7","result":null})", JsonRpcOutcome::Result, {}},
        RpcReplyCase{"MethodErrorWithoutMessage", 500, R"({"jsonrpc":"2.0","id":7,"error":{"code":3}})",
                     JsonRpcOutcome::MethodError, "Method error"},
        RpcReplyCase{"MethodErrorWithMessage", 200, R"({"jsonrpc":"2.0","id":7,"error":{"code":2,"message":"BAD_DATA"}})",
                     JsonRpcOutcome::MethodError, "BAD_DATA"},
        RpcReplyCase{"WithoutId", 200, R"({"jsonrpc":"2.0","result":{}})", JsonRpcOutcome::TransportError, {}},
        RpcReplyCase{"AnotherId", 200, R"({"jsonrpc":"2.0","id":8,"result":{}})", JsonRpcOutcome::TransportError, {}},
        RpcReplyCase{"NotJson", 200, "<html>busy</html>", JsonRpcOutcome::TransportError, {}},
        RpcReplyCase{"ResultWithAFailingStatus", 502, R"({"jsonrpc":"2.0","id":7,"result":{}})",
                     JsonRpcOutcome::TransportError, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EvernoteClipRequest, CarriesTheTokenInItsOwnHeaderOnly)
{
    // The token has equals signs and a colon in it. These are allowed and must reach the header
    // unchanged.
    auto clipper = EvernoteWebClipper::initWithWebURL("https://a.example/", "https://note.example", "<p/>", "S=s1:U=2",
                                                      "T", "g", "n", {});
    const std::optional<UrlRequest> request = clipper->authenticatedURLRequestForURL(QUrl("https://note.example/json"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->valueForHTTPHeaderField("Cookie"), "auth=S=s1:U=2");
    // With automatic cookies on, the cookie store could add to or replace the header set by hand.
    EXPECT_FALSE(request->httpShouldHandleCookies());
    // A token that could end the field or add a cookie of its own is not sent.
    for (const QString& bad : {QString("a; admin=1"), QString("a\r\nX: y"), QString(""), QString("a,b")}) {
        // The same clipper and address gave a request above, so the refusal can come only from the
        // token. An empty token is refused too, instead of sending an empty cookie.
        clipper->setAuthenticationToken(bad);
        EXPECT_FALSE(clipper->authenticatedURLRequestForURL(QUrl("https://note.example/json"))) << bad.toStdString();
    }
}

} // namespace
} // namespace article_text_test
