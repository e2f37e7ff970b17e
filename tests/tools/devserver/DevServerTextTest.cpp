// The article text service ("text"), the pages the server holds, and short links.
#include "DevServerFixture.h"

namespace devtest {
namespace {

// Runs pages through the development server's text service over HTTP and checks the article, item,
// images and resources it answers, then the plain serving of held pages and short links. A page
// reaches the service in three ways: held by the server through addPage(), sent along in the form,
// or fetched from a loopback site. The text tests share one helper that builds and signs the form,
// so a test steers the outcome through the address, the page behind it or the client's secret. The
// sample page mixes content that must survive with scripts, event handlers, navigation and a
// footer that must not.
const QByteArray kArticle = R"HTML(<!DOCTYPE html><html><head><title>The Long Read &amp; More</title>
<script>alert('x')</script><style>p{}</style></head>
<body><nav><a href="/home">Home</a></nav>
<article>
<h1 onclick="evil()">The Long Read</h1>
<p>First paragraph with <a href="/other" onmouseover="x()">a link</a> and <script>steal()</script>text.</p>
<img src="/img/one.png" width="640" height="480" alt="One">
<p>)HTML" + QByteArray("word ").repeated(80) + R"HTML(</p>
<img src="javascript:alert(1)">
<figure><img src="https://cdn.example.org/two.jpg"><figcaption>Two</figcaption></figure>
<video src="/media/clip.mp4"></video>
</article><footer>Footer text</footer></body></html>)HTML";

class TextServiceTest : public DevServerTest {
protected:
    // Posts a signed form for one address. The address is escaped, since a "&" or "=" in it would
    // otherwise split the form; extra is appended as it stands, so it must be encoded already and
    // begin with "&".
    Reply text(const QString& url, const QString& extra = {})
    {
        const QString body = "getItem=1&promptSubs=1&msg=1&u=&formfactor=phone&output=json&url=" + escape(url)
                             + extra + "&source=" + client.signatureFields(token);
        return client.post("/v3beta/mobile", body.toUtf8(), "application/x-www-form-urlencoded");
    }
};

TEST_F(TextServiceTest, AnswersTheArticleOfAHeldPage)
{
    const QString url = server.addPage("/articles/long-read", kArticle);
    const Reply r = text(url);
    ASSERT_EQ(r.status, "200 OK") << r.error.toStdString();

    const QJsonObject item = r.json.value("item").toObject();
    // The title comes from the title element, not the heading, which lacks "& More". It is plain
    // text here, so "&amp;" is decoded; the article's own header below carries it escaped again.
    EXPECT_EQ(item.value("title").toString(), "The Long Read & More");
    // The item's flags and numbers are JSON strings. toString() gives an empty string for a JSON
    // number, so a change of type fails here too.
    EXPECT_EQ(item.value("is_article").toString(), "1");
    EXPECT_GT(item.value("item_id").toString().toLongLong(), 0);
    // The filler paragraph alone holds 80 words ("word " repeated 80 times), and the sentences
    // around it may add to that, hence a lower bound.
    EXPECT_GE(item.value("word_count").toString().toInt(), 80);

    const QString article = r.json.value("article").toString();
    EXPECT_TRUE(article.contains("First paragraph"));
    // The word may not occur at all, which covers both script elements and the "javascript:" image
    // address.
    EXPECT_FALSE(article.contains("script", Qt::CaseInsensitive));
    EXPECT_FALSE(article.contains("onclick"));
    EXPECT_FALSE(article.contains("onmouseover"));
    EXPECT_FALSE(article.contains("javascript:"));
    EXPECT_FALSE(article.contains("Footer text"));
    // The relative "/other" is resolved against the page's address. The tag must close right after
    // the href, so a handler attribute left behind it would fail the match.
    EXPECT_TRUE(article.contains(QStringLiteral("<a href=\"%1/other\">").arg(server.baseUrl())));

    // An inline image is a resource the downloader fetches; a captioned figure is a marker the reader fills in
    // later from "images"; a video is a marker filled in from "videos".
    const QJsonArray resources = r.json.value("resources").toArray();
    ASSERT_EQ(resources.size(), 1);
    EXPECT_EQ(resources[0].toObject().value("url").toString(), server.baseUrl() + "/img/one.png");
    EXPECT_EQ(resources[0].toObject().value("type").toInt(), 1);
    // Resource placeholders count from 0, while the keys of "images" and "videos" count from 1:
    // the inline picture is resource 0 and image "1".
    EXPECT_TRUE(article.contains("{%stw_resource_path_0}"));
    EXPECT_FALSE(article.contains("{%stw_resource_path_1}"));

    const QJsonObject images = r.json.value("images").toObject();
    EXPECT_EQ(images.value("1").toObject().value("width").toString(), "640");
    // The "javascript:" image stands between the two pictures in the page but takes no number, so
    // the figure is image "2".
    EXPECT_EQ(images.value("2").toObject().value("src").toString(), "https://cdn.example.org/two.jpg");
    EXPECT_EQ(images.value("2").toObject().value("caption").toString(), "Two");
    EXPECT_TRUE(article.contains("<div class=\"MGN_img\" data-image-id=\"2\"></div>"));
    EXPECT_TRUE(article.contains("<div class=\"MGN_video\" data-video-id=\"1\"></div>"));
    EXPECT_TRUE(article.startsWith("<div id=\"MGN_header\"><h1>The Long Read &amp; More</h1>"));
    EXPECT_EQ(r.json.value("videos").toObject().value("1").toObject().value("src").toString(),
              server.baseUrl() + "/media/clip.mp4");
    EXPECT_TRUE(server.lastRequest("text").param("consumer_key").isNull());
}

TEST_F(TextServiceTest, UsesThePageSourceTheClientSends)
{
    // This host is neither held nor on loopback, and an address like it is refused below when no
    // page comes with it. A 200 therefore shows that the sent source was used. The form carries no
    // signature fields and is still accepted.
    const QString body = "url=" + escape("https://paywalled.example.com/story") + "&source="
                         + escape("<html><head><title>Sourced</title></head><body><p>Subscriber text.</p></body></html>");
    const Reply r = client.post("/v3beta/mobile/text", body.toUtf8(), "application/x-www-form-urlencoded");
    ASSERT_EQ(r.status, "200 OK") << r.error.toStdString();
    EXPECT_EQ(r.json.value("item").toObject().value("title").toString(), "Sourced");
    EXPECT_TRUE(r.json.value("article").toString().contains("Subscriber text."));
}

TEST_F(TextServiceTest, FetchesAPageOfALoopbackSite)
{
    httplib::Server site;
    site.Get("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><head><title>Elsewhere</title></head><body><p>Fetched.</p></body></html>", "text/html");
    });
    site.Get("/data", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    // Binding before the thread starts makes the port known to the requests below. The check also
    // comes first because leaving the test with a joinable std::thread would end the program.
    const int port = site.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread thread([&] { site.listen_after_bind(); });

    // The three replies are collected while the site runs and judged only after it has stopped and
    // its thread is joined.
    const Reply page = text(QStringLiteral("http://127.0.0.1:%1/page").arg(port));
    const Reply data = text(QStringLiteral("http://127.0.0.1:%1/data").arg(port));
    const Reply missing = text(QStringLiteral("http://127.0.0.1:%1/nothing").arg(port));
    // Makes listen_after_bind() return; without it the join would wait forever.
    site.stop();
    thread.join();

    EXPECT_EQ(page.status, "200 OK") << page.error.toStdString();
    EXPECT_EQ(page.json.value("item").toObject().value("title").toString(), "Elsewhere");
    EXPECT_EQ(data.status, "415 Unsupported Media Type");  // the client stores such a page as refused
    EXPECT_EQ(missing.status, "404 Not Found");
}

TEST_F(TextServiceTest, RefusesPagesOffThisMachineAndBadUrls)
{
    // An address off this machine is well formed but not fetched (502), while a scheme other than
    // the web's is a bad request (400).
    const Reply remote = text("https://www.example.com/story");
    EXPECT_EQ(remote.status, "502 Bad Gateway");
    EXPECT_FALSE(remote.error.isEmpty());
    EXPECT_EQ(text("ftp://example.com/file").status, "400 Bad Request");
}

TEST_F(TextServiceTest, ChecksTheSignatureWhenOneIsSent)
{
    // Must change before text() runs, because the form is signed there. The page is held, so the
    // refusal cannot come from a missing page.
    client.secret = "wrong";
    const Reply r = text(server.addPage("/p", "<p>x</p>"));
    EXPECT_EQ(r.status, "401 Unauthorized");
}

TEST_F(DevServerTest, SavedHeldPageIsResolvedWithItsTitle)
{
    // No text request is made here: adding the address alone must give the item its title, article
    // flag and excerpt.
    const QString url = server.addPage("/articles/long-read", kArticle);
    const Reply r = client.send({action("add", {{"url", url}})});
    const QJsonObject result = r.json.value("action_results").toArray()[0].toObject();
    EXPECT_EQ(result.value("title").toString(), "The Long Read & More");
    EXPECT_EQ(result.value("is_article").toString(), "1");
    EXPECT_FALSE(result.value("excerpt").toString().isEmpty());
}

TEST_F(DevServerTest, HeldPagesAndShortLinksAreServed)
{
    const QString url = server.addPage("/hello.html", "<p>hello</p>");
    httplib::Client http("127.0.0.1", server.port());
    const auto page = http.Get("/hello.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<p>hello</p>");
    EXPECT_EQ(http.Get("/missing")->status, 404);

    const Reply shortened = client.call("shorten", "url=" + escape(url) + "&service=twitter");
    ASSERT_EQ(shortened.status, "200 OK");
    const QString shortUrl = shortened.json.value("shortUrl").toString();
    ASSERT_TRUE(shortUrl.startsWith(server.baseUrl() + "/s/"));
    // The client is already bound to the host and port, so it takes only the path. httplib does
    // not follow redirects by default, which leaves the 302 and its Location visible.
    const auto redirect = http.Get(QUrl(shortUrl).path().toStdString());
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->status, 302);
    EXPECT_EQ(QString::fromStdString(redirect->get_header_value("Location")), url);
}

} // namespace
} // namespace devtest
