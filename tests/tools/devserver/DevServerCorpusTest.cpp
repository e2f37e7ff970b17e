// The corpus of pages shaped like real sites', and the facts the service gives an item added by its URL: the
// page's own title, an excerpt, its main picture and its length, for any page the service can fetch.
#include "DevServerFixture.h"

#include <QImage>
#include <QRegularExpression>

namespace devtest {
namespace {

QString firstMatch(const QString& text, const QString& pattern)
{
    return QRegularExpression(pattern).match(text).captured(1);
}

TEST_F(DevServerTest, TheCorpusServesPagesShapedLikeRealSites)
{
    const QStringList pages = server.corpusPageUrls();
    ASSERT_GE(pages.size(), 30);
    QSet<QString> assets;
    QString all;
    for (const QString& url : pages) {
        ASSERT_TRUE(url.startsWith(server.baseUrl() + "/corpus/")) << url.toStdString();
        const Reply page = client.page(QUrl(url).path());
        ASSERT_EQ(page.httpStatus, 200) << url.toStdString();
        EXPECT_TRUE(page.contentType.startsWith("text/html"));
        const QString html = QString::fromUtf8(page.body);
        EXPECT_GE(html.count("<img"), 8) << url.toStdString();
        for (const char* part : {"<nav", "<script", "rel=\"stylesheet\"", ".invalid/"})
            EXPECT_TRUE(html.contains(part)) << url.toStdString() << " " << part;
        EXPECT_TRUE(html.contains(QStringLiteral("127.0.0.1:%1/").arg(server.refusedPort()))) << url.toStdString();
        auto it = QRegularExpression(QStringLiteral("(?:src|href)=\"(/corpus/assets/[^\"]+)\"")).globalMatch(html);
        while (it.hasNext())
            assets.insert(it.next().captured(1).replace("&amp;", "&"));
        all += html;
    }
    // Lazy images of both kinds, and pictures offered at several sizes.
    for (const char* part : {"data-src=", "data-srcset=", " srcset=", "<picture>"})
        EXPECT_TRUE(all.contains(part)) << part;

    // Every file of its own that a page names is there, but for the one missing picture of each page.
    int missing = 0;
    for (const QString& asset : assets) {
        const Reply r = client.page(asset);
        if (asset.contains("/missing-")) {
            EXPECT_EQ(r.httpStatus, 404) << asset.toStdString();
            ++missing;
            continue;
        }
        EXPECT_EQ(r.httpStatus, 200) << asset.toStdString();
        if (asset.contains(".png")) {
            QImage picture;
            EXPECT_TRUE(picture.loadFromData(r.body, "PNG")) << asset.toStdString();
            EXPECT_EQ(QString::number(picture.width()), firstMatch(asset, "w=(\\d+)")) << asset.toStdString();
        }
    }
    EXPECT_EQ(missing, pages.size());
    // A stylesheet imports another and names pictures of its own.
    const QString css = QString::fromUtf8(client.page("/corpus/assets/css/news.css").body);
    EXPECT_TRUE(css.contains("@import")) << css.toStdString();
    EXPECT_TRUE(css.contains("url(../img/")) << css.toStdString();
    // Nothing listens on the refused port.
    httplib::Client refused("127.0.0.1", server.refusedPort());
    refused.set_connection_timeout(2, 0);
    EXPECT_FALSE(refused.Get("/widget.js"));
}

// Where the page of an added item lives, and what the service should read from it.
struct FactsCase {
    const char* name;
    enum Where { CorpusOfAnotherServer, OwnCorpus, OwnPage } where;
    int corpusIndex;
};

void PrintTo(const FactsCase& c, std::ostream* os)
{
    *os << c.name;
}

// A page of the kinds people add by hand: its name in <title> only, its first large picture behind a lazy
// placeholder, a small icon before it.
const QByteArray kLazyPage = R"HTML(<!DOCTYPE html><html><head><title>The Harbour at Night</title></head><body>
<header><img src="/icons/logo.png" width="120" height="30"></header>
<div class="post-content"><img src="/icons/author.png" width="40" height="40">
<p>The lamps along the quay come on one by one as the last boats return, and the water holds their light.</p>
<img class="lazy" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" data-src="/photos/harbour.jpg" width="900" height="600">
<p>)HTML" + QByteArray("Fishermen mend their nets while the gulls settle. ").repeated(30)
                                + R"HTML(</p></div></body></html>)HTML";

class ItemFactsTest : public DevServerTest, public ::testing::WithParamInterface<FactsCase> {};

// An item added by its URL carries the page's title, excerpt, main picture (the list's thumbnail) and length,
// as the demo's own items do.
TEST_P(ItemFactsTest, AnItemAddedByItsUrlGetsThePagesFacts)
{
    const FactsCase& c = GetParam();
    devserver::DevServer other;
    QString url;
    if (c.where == FactsCase::CorpusOfAnotherServer) {
        ASSERT_TRUE(other.start());
        url = other.corpusPageUrls().value(c.corpusIndex);
    } else if (c.where == FactsCase::OwnCorpus) {
        url = server.corpusPageUrls().value(c.corpusIndex);
    } else {
        url = server.addPage("/stories/harbour.html", kLazyPage);
    }
    ASSERT_FALSE(url.isEmpty());
    const QUrl pageUrl(url);
    const QString html = c.where == FactsCase::OwnPage
                             ? QString::fromUtf8(kLazyPage)
                             : QString::fromUtf8(httplib::Client("127.0.0.1", pageUrl.port())
                                                     .Get(pageUrl.path().toStdString())
                                                     ->body.c_str());
    // What the page itself says: its share title and picture when it has them, else its title and its first
    // large picture.
    QString title = firstMatch(html, "property=\"og:title\" content=\"([^\"]+)\"");
    if (title.isEmpty())
        title = firstMatch(html, "<title>([^<]+)</title>");
    QString picture = firstMatch(html, "property=\"og:image\" content=\"([^\"]+)\"").replace("&amp;", "&");
    if (picture.isEmpty())
        picture = pageUrl.resolved(QUrl(firstMatch(html, "data-src=\"([^\"]+)\"").replace("&amp;", "&"))).toString();

    const Reply r = client.send(QJsonArray{action("add", {{"url", url}})});
    ASSERT_EQ(r.status, "200 OK");
    const QJsonObject item = r.json.value("action_results").toArray().at(0).toObject();
    EXPECT_EQ(item.value("title").toString(), title);
    EXPECT_EQ(item.value("resolved_title").toString(), title);
    EXPECT_GE(item.value("excerpt").toString().size(), 40) << item.value("excerpt").toString().toStdString();
    EXPECT_GE(item.value("word_count").toString().toInt(), 200);
    EXPECT_EQ(item.value("is_article").toString(), "1");
    EXPECT_EQ(item.value("has_image").toString(), "1");
    EXPECT_EQ(item.value("images").toObject().value("1").toObject().value("src").toString(), picture);

    // The list gives the same facts on the next fetch.
    const QVariantMap listed = server.items("alice").value(0).toMap();
    EXPECT_EQ(listed.value("resolved_title").toString(), title);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ItemFactsTest,
    ::testing::Values(FactsCase{"NewsPageOfAnotherServerOnThisMachine", FactsCase::CorpusOfAnotherServer, 0},
                      FactsCase{"MagazinePageOfThisServersCorpus", FactsCase::OwnCorpus, 18},
                      FactsCase{"PageWithATitleAndALazyPicture", FactsCase::OwnPage, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace devtest
