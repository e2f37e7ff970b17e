// The demo: the demo account's list over the demo site, and what the text service makes of the site's pages
// (the article markup the reader template reads: a header, the text, image and video markers).
#include "DevServerFixture.h"

#include <QImage>

namespace devtest {
namespace {

class DevServerDemoTest : public DevServerTest {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        server.setSlowPageDelay(50);
        added = server.seedDemo("alice");
    }

    QVariantMap itemAt(const QString& path) const
    {
        for (const QVariant& v : server.items("alice")) {
            if (v.toMap().value("given_url").toString() == server.baseUrl() + path)
                return v.toMap();
        }
        return {};
    }

    Reply text(const QString& path) const
    {
        const QString body = "output=json&url=" + escape(server.baseUrl() + path) + client.signatureFields(token);
        return client.post("/v3beta/mobile", body.toUtf8(), "application/x-www-form-urlencoded");
    }

    int added = 0;
};

TEST_F(DevServerDemoTest, TheDemoListPointsAtTheDemoSite)
{
    EXPECT_GE(added, 25);
    const QVariantList items = server.items("alice");
    EXPECT_EQ(items.size(), added);
    int archived = 0, favorites = 0, tagged = 0;
    for (const QVariant& v : items) {
        const QVariantMap item = v.toMap();
        EXPECT_TRUE(item.value("given_url").toString().startsWith(server.baseUrl() + "/demo/"));
        archived += item.value("status").toString() == "1";
        favorites += item.value("favorite").toString() == "1";
        tagged += !item.value("tags").toMap().isEmpty();
    }
    EXPECT_GE(archived, 2);
    EXPECT_GE(favorites, 3);
    EXPECT_GE(tagged, 15);

    // The long article really is long; its facts came from the page.
    const QVariantMap bridges = itemAt("/demo/articles/bridge-engineering.html");
    EXPECT_GE(bridges.value("word_count").toInt(), 9000);
    EXPECT_EQ(bridges.value("is_article").toString(), "1");
    EXPECT_EQ(bridges.value("has_image").toString(), "1");
    EXPECT_EQ(itemAt("/demo/video.html").value("has_video").toString(), "1");
    // The tweet carries its tweet id; the friend's item arrives as a pending share.
    EXPECT_EQ(itemAt("/demo/twitter/stowaway/status/4242").value("meta").toMap().value("1").toString(),
              "4242");
    const QVariantMap shared = itemAt("/demo/articles/shared-kite-makers.html");
    ASSERT_FALSE(shared.isEmpty());
    EXPECT_EQ(shared.value("status").toString(), "3");
    EXPECT_EQ(shared.value("shares").toMap().size(), 1);
    // The demo friends' other shares are pending too; the one to the extra address waits for its confirmation.
    int pending = 0;
    for (const QVariant& v : items)
        pending += v.toMap().value("status").toString() == "3";
    EXPECT_EQ(pending, 8);
    const QJsonArray held = heldShares(client.call("get", "since="));
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held[0].toObject().value("email").toString(), "alice.extra@demo.test");
    // Seeding twice adds nothing new to the list.
    EXPECT_EQ(server.seedDemo("alice"), 0);
    EXPECT_EQ(heldShares(client.call("get", "since=")).size(), 1);
    EXPECT_EQ(server.items("alice").size(), items.size());
    // The authorised demo app.
    EXPECT_EQ(client.call("getapps", "hash=" + server.getUserHash()).json.value("apps").toArray().size(), 1);
}

TEST_F(DevServerDemoTest, TheDemoAccountHasAConfirmedAndAnUnconfirmedExtraAddress)
{
    // Its own address, a confirmed extra one and one waiting for confirmation.
    QMap<QString, QString> aliases;
    for (const QJsonValue& v : client.call("getuser", "hash=" + server.getUserHash()).json.value("user").toObject().value("aliases").toObject())
        aliases.insert(v.toObject().value("email").toString(), v.toObject().value("confirmed").toString());
    EXPECT_EQ(aliases, (QMap<QString, QString>{{"alice@example.com", "1"},
                                                {"alice.extra@demo.test", "0"},
                                                {"alice.work@demo.test", "1"}}));
}

TEST_F(DevServerDemoTest, TheDemoAccountHasAnAddressButNoNames)
{
    // Its first share to a friend asks for the names the recipient sees.
    const QJsonObject user = client.call("getuser", "hash=" + server.getUserHash()).json.value("user").toObject();
    EXPECT_FALSE(user.value("email").toString().isEmpty());
    EXPECT_EQ(user.value("first_name").toString(), "");
    EXPECT_EQ(user.value("last_name").toString(), "");
    EXPECT_TRUE(user.contains("first_name")) << "the names are listed, empty";
}

TEST_F(DevServerDemoTest, ArticlesBecomeTheReaderMarkup)
{
    const Reply r = text("/demo/articles/lighthouse-keepers.html");
    ASSERT_EQ(r.status, "200 OK") << r.error.toStdString();
    const QString article = r.json.value("article").toString();
    EXPECT_TRUE(article.startsWith("<div id=\"MGN_header\"><h1>The Last Lighthouse Keepers</h1><div class=\"MGN_byline\">By "
                                   "Ewan Mackay</div><div class=\"MGN_site\">Coastline</div></div><div id=\"MGN_article\">"))
        << article.left(300).toStdString();
    EXPECT_TRUE(article.endsWith("</div>"));
    for (const char* element : {"<h2>", "<ul>", "<li>", "<blockquote>", "<ol>"})
        EXPECT_TRUE(article.contains(element)) << element;
    // The title and byline appear once (in the header), not again in the text.
    EXPECT_EQ(article.count("The Last Lighthouse Keepers"), 1);
    EXPECT_EQ(article.count("Ewan Mackay"), 1);
    EXPECT_FALSE(article.contains("<script") || article.contains("<nav") || article.contains("<footer"));

    // Captioned figures are image markers; their captions and credits travel in "images".
    const QJsonObject images = r.json.value("images").toObject();
    ASSERT_GE(images.size(), 2);
    for (auto it = images.begin(); it != images.end(); ++it) {
        EXPECT_TRUE(article.contains(QStringLiteral("<div class=\"MGN_img\" data-image-id=\"%1\"></div>").arg(it.key())));
        const QJsonObject image = it.value().toObject();
        EXPECT_FALSE(image.value("caption").toString().isEmpty());
        EXPECT_EQ(image.value("credit").toString(), "Photo: Demo Studio");
        // The image is a real picture, drawn by the server.
        Client c = client;
        const Reply png = c.page(QUrl(image.value("src").toString()).toString(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        EXPECT_EQ(png.contentType, "image/png");
        QImage picture;
        EXPECT_TRUE(picture.loadFromData(png.body, "PNG"));
        EXPECT_EQ(picture.width(), 640);
    }
    EXPECT_EQ(r.json.value("item").toObject().value("has_image").toString(), "1");
    // The item, in the list's item format, carries the same images (the client replaces the item's with them).
    EXPECT_EQ(r.json.value("item").toObject().value("images").toObject(), images);
}

TEST_F(DevServerDemoTest, TheVideoPageHasAVideoMarker)
{
    const Reply r = text("/demo/video.html");
    ASSERT_EQ(r.status, "200 OK");
    EXPECT_TRUE(r.json.value("article").toString().contains("<div class=\"MGN_video\" data-video-id=\"1\"></div>"));
    EXPECT_EQ(r.json.value("videos").toObject().value("1").toObject().value("src").toString(),
              server.baseUrl() + "/demo/media/dry-stone-wall.mp4");
    EXPECT_EQ(r.json.value("item").toObject().value("videos").toObject(), r.json.value("videos").toObject());
}

TEST_F(DevServerDemoTest, AWindows1252PageIsReadInItsCharacterSet)
{
    const Reply r = text("/demo/cp1252.html");
    ASSERT_EQ(r.status, "200 OK");
    const QString article = r.json.value("article").toString();
    EXPECT_TRUE(article.contains(QString::fromUtf8("<h1>Café Culture, Old Style</h1>")));
    EXPECT_TRUE(article.contains(QString::fromUtf8("By René Dubois")));
    EXPECT_TRUE(article.contains(QString::fromUtf8("“The coffee costs €2.50 – the conversation is free,” says the naïve")));
}

TEST_F(DevServerDemoTest, TheOtherPagesAnswerAsTheirKindDoes)
{
    EXPECT_EQ(text("/demo/broken.html").status, "502 Bad Gateway");
    EXPECT_EQ(text("/demo/files/field-guide.pdf").status, "415 Unsupported Media Type");
    const Reply pdf = client.page("/demo/files/field-guide.pdf");
    EXPECT_EQ(pdf.contentType, "application/pdf");
    EXPECT_TRUE(pdf.body.startsWith("%PDF-1.4") && pdf.body.endsWith("%%EOF\n"));
    EXPECT_EQ(text("/demo/slow.html").status, "200 OK");
    // A body only a script builds leaves little to read; a paywall leaves the teaser.
    const Reply scripted = text("/demo/scripted.html");
    ASSERT_EQ(scripted.status, "200 OK");
    EXPECT_EQ(scripted.json.value("item").toObject().value("is_article").toString(), "0");
    const Reply paywall = text("/demo/paywall.html");
    EXPECT_TRUE(paywall.json.value("article").toString().contains("Subscribe to keep reading."));
    EXPECT_EQ(client.page("/demo/no-such-page.html").httpStatus, 404);
}

} // namespace
} // namespace devtest
