// Links of a shown article in the real engine: "Save Link" from the long-press sheet and from the offline link
// sheet saves the link a moment after the sheet goes, with the context of the sheet, says "Added to List" and
// counts a publisher's link as saved; "Open Link" on a linked image opens the article's link, resolved against
// the article's address; a live load runs under the reader's network-activity key, which ends once it shows.
#include "ReaderTestSupport.h"

#include "data/extras/NetworkActivity.h"
#include "data/services/STWSharedDelegate.h"
#include "platform/services/UrlOpener.h"
#include "platform/ui/ActionSheet.h"
#include "platform/web/WebTestSupport.h"
#include "support/servers/LoopbackServer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <atomic>

namespace {

using readertest::ReaderScreen;

// The article's link to the route map, as a publisher's link (marked for its message).
const QString kMapLink = QStringLiteral("https://railjournal.example/maps?_stwpp=1");

QByteArray articleWithPublisherLink()
{
    return readertest::fixtureBytes("long.html").replace("https://railjournal.example/maps", kMapLink.toUtf8());
}

// The visible sheet's button titled `title`; -1 when there is none.
int buttonIndex(const std::shared_ptr<ui::ActionSheet>& sheet, const QString& title)
{
    for (int i = 0; i < sheet->numberOfButtons(); ++i)
        if (sheet->buttonTitleAtIndex(i) == title)
            return i;
    return -1;
}

std::shared_ptr<ui::ActionSheet> waitForSheet()
{
    std::shared_ptr<ui::ActionSheet> sheet;
    test::waitUntil([&] {
        const auto sheets = ui::ActionSheet::visibleActionSheets();
        sheet = sheets.empty() ? nullptr : sheets.front();
        return sheet != nullptr;
    }, 10000);
    return sheet;
}

class ReaderLinksTest : public readertest::ReaderArticleTest {
protected:
    void SetUp() override
    {
        readertest::ReaderArticleTest::SetUp();
        shared = std::make_shared<HeadlessSharedDelegate>();
        STWSharedDelegate::setMainDelegate(shared);
    }
    void TearDown() override
    {
        STWSharedDelegate::setMainDelegate(nullptr);
        readertest::ReaderArticleTest::TearDown();
    }
    std::shared_ptr<HeadlessSharedDelegate> shared;
};

struct SaveLinkCase {
    const char* name;
    bool offlineSheet; // else the long press on the link
    const char* uiContext;
    bool withTitle;
};

class SaveLink : public ReaderLinksTest, public ::testing::WithParamInterface<SaveLinkCase> {};

TEST_P(SaveLink, SavesAfterTheSheetWithItsContextAndCountsThePublishersLink)
{
    const SaveLinkCase c = GetParam();
    ReaderScreen screen(false);
    ASSERT_TRUE(readertest::openSavedArticle(screen, 801, articleWithPublisherLink()));
    auto reader = screen.reader();
    if (c.offlineSheet) {
        Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
        reader->loadURL(QUrl(kMapLink), std::nullopt, 1); // a link followed while offline
    } else {
        const QString link = "a[href^='https://railjournal.example/maps']";
        const double top = screen.js(QStringLiteral("String(document.querySelector(%1).getBoundingClientRect().top + "
                                                    "window.scrollY)").arg(readertest::literalFor(link))).toDouble();
        reader->webView()->scrollView()->setContentOffset(ui::Point(0, top - 150), false);
        test::runEventsFor(300);
        const auto at = webtest::elementOnScreen(*reader->webView(), link);
        ASSERT_TRUE(at.has_value());
        const int touch = ui::Screen::main().touchDown(*at);
        ASSERT_TRUE(test::waitUntil([] { return !ui::ActionSheet::visibleActionSheets().empty(); }, 3000));
        ui::Screen::main().touchUp(touch, *at);
    }
    auto sheet = waitForSheet();
    ASSERT_TRUE(sheet);
    const int save = buttonIndex(sheet, "Save Link to Stowly");
    ASSERT_GE(save, 0);
    sheet->dismissWithClickedButtonIndex(save, false);
    // Not at once: a moment after the sheet went.
    EXPECT_EQ(readertest::queuedActions("add"), 0);
    ASSERT_TRUE(test::waitUntil([] { return readertest::queuedActions("add") == 1; }, 5000));
    const QString add = readertest::queuedActionTexts("add");
    EXPECT_TRUE(add.contains(QStringLiteral("\"cxt_ui\":\"%1\"").arg(c.uiContext))) << add.toStdString();
    EXPECT_EQ(add.contains("\"title\":\"map of routes\""), c.withTitle) << add.toStdString();
    ASSERT_TRUE(shared->completedTexts().contains("Added to List"));
    // The heads-up display's centre shows "+" for an added page, not the check mark.
    EXPECT_EQ(shared->completedMarks().value(shared->completedTexts().indexOf("Added to List")), "+");
    ASSERT_TRUE(test::waitUntil([] { return readertest::queuedActions("pmp") == 1; }, 5000));
    EXPECT_TRUE(readertest::queuedActionTexts("pmp").contains("_stwpp")) << readertest::queuedActionTexts("pmp").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sheets, SaveLink,
                         ::testing::Values(SaveLinkCase{"longPress", false, "long_press", true},
                                           SaveLinkCase{"offlineLink", true, "link_menu_offline", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An image inside a link of the article: the sheet's "Open Link" follows the article's link, a relative one
// resolved against the article's address (not the template's file).
TEST_F(ReaderLinksTest, OpenLinkOnALinkedImageFollowsTheArticlesLink)
{
    ReaderScreen screen(false);
    const QByteArray text = readertest::fixtureBytes("long.html").replace("https://railjournal.example/gallery", "/gallery");
    ASSERT_TRUE(readertest::openSavedArticle(screen, 802, text));
    auto reader = screen.reader();
    // The image arrives as the reader hands it over (a picture file of the store).
    QTemporaryDir dir;
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString path = dir.filePath("pic3.png");
    ASSERT_TRUE(picture.save(path));
    screen.js(readersupport::pageCall("article.loadImage", {"3", path, "", ""}));
    const QString image = ".MGN_figure[data-image-id='3'] img";
    ASSERT_TRUE(test::waitUntil([&] { return screen.js(QStringLiteral("String(!!document.querySelector(%1))")
                                                           .arg(readertest::literalFor(image))) == "true"; }, 15000));
    const double top = screen.js(QStringLiteral("String(document.querySelector(%1).getBoundingClientRect().top + "
                                                "window.scrollY)").arg(readertest::literalFor(image))).toDouble();
    reader->webView()->scrollView()->setContentOffset(ui::Point(0, top - 100), false);
    test::runEventsFor(300);
    ASSERT_TRUE(webtest::tapElement(*reader->webView(), image));
    auto sheet = waitForSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "https://railjournal.example/gallery");
    const int open = buttonIndex(sheet, "Open Link");
    ASSERT_GE(open, 0);
    sheet->dismissWithClickedButtonIndex(open, false);
    EXPECT_TRUE(test::waitUntil([&] { return reader->URLloading() == QUrl("https://railjournal.example/gallery"); }, 5000))
        << reader->URLloading().toString().toStdString();
}

// A live page loads under the reader's network-activity key; the key ends once the page shows.
TEST_F(ReaderLinksTest, ALiveLoadRunsUnderTheReadersNetworkActivityKey)
{
    std::atomic<bool> release{false};
    test::LoopbackServer site;
    site.server().Get("/slow.html", [&](const httplib::Request&, httplib::Response& res) {
        test::waitUntil([&] { return release.load(); }, 20000);
        res.set_content("<html><body><p>Slow page</p></body></html>", "text/html");
    });
    ASSERT_TRUE(site.start());
    ReaderScreen screen(false);
    auto reader = screen.reader();
    reader->setSelectedViewType(2);
    ASSERT_TRUE(reader->showWithURL(site.url("/slow.html"), false, std::nullopt));
    EXPECT_TRUE(test::waitUntil([&] { return reader->isLoadingRemotely(); }, 10000));
    EXPECT_TRUE(networkActivityKeys().contains("reader")) << networkActivityKeys().join(',').toStdString();
    release = true;
    ASSERT_TRUE(screen.waitShown(2));
    EXPECT_FALSE(networkActivityKeys().contains("reader"));
}

// The article's publisher's message names a link that the page asks to open outside the app: it opens there, and
// the click counts for the message the article reported.
TEST_F(ReaderLinksTest, ALinkOpenedOutsideCountsThePublishersClick)
{
    QStringList opened;
    UrlOpener::setDesktopOpener([&opened](const QUrl& url) {
        opened << url.toString();
        return true;
    });
    struct ForgetOpener {
        ~ForgetOpener() { UrlOpener::setDesktopOpener(nullptr); }
    } forget;
    ReaderScreen screen(false);
    const QByteArray message = "<div class=\"MGN_message\" data-stwa=\"campaign-7\"><p>A word from the desk.</p></div>";
    ASSERT_TRUE(readertest::openSavedArticle(screen, 803, message + readertest::fixtureBytes("long.html")));
    auto reader = screen.reader();
    ASSERT_TRUE(test::waitUntil([&] { return reader->actions().messageAttributes() == "campaign-7"; }, 10000));

    const QString offer = QStringLiteral("https://offers.example/desk?_stwpp=1");
    screen.js(QStringLiteral("location.href = 'ismgn:FORCEBROWSER|_stw_|' + encodeURIComponent(%1); 'ok'")
                  .arg(readertest::literalFor(offer)));
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }, 5000));
    EXPECT_EQ(opened, QStringList{offer});
    ASSERT_TRUE(test::waitUntil([] { return readertest::queuedActions("pmc") == 1; }, 5000)) << "no click was counted";
    const QString pmc = readertest::queuedActionTexts("pmc");
    EXPECT_TRUE(pmc.contains("\"stwa\":\"campaign-7\"")) << pmc.toStdString();
    EXPECT_TRUE(pmc.contains("offers.example")) << pmc.toStdString();
    EXPECT_TRUE(pmc.contains("night-803")) << pmc.toStdString();
}

// A saved page wider than the screen is scaled to fit: a long press finds the link under the finger, not the one
// the same point would reach in the page's own units.
TEST_F(ReaderLinksTest, ALongPressOnAScaledPageFindsTheLinkUnderTheFinger)
{
    ReaderScreen screen(false);
    const QByteArray page =
        "<html><head><title>Timetable</title></head><body style=\"margin:0;width:1200px;height:1600px\">"
        "<a href=\"https://railjournal.example/near\" style=\"position:absolute;display:block;left:60px;top:120px;"
        "width:260px;height:90px\">Near</a>"
        "<a id=\"far\" href=\"https://railjournal.example/far\" style=\"position:absolute;display:block;left:300px;"
        "top:420px;width:360px;height:180px\">Far</a></body></html>";
    AssetManager* store = AssetManager::generalManager();
    ASSERT_TRUE(readertest::writeFile(store->pathForText(804), "<p>Timetable</p>"));
    ASSERT_TRUE(readertest::writeFile(store->pathForWeb(804, "text/html"), page));
    auto item = readertest::savedItem(804, 2804, "https://railjournal.example/timetable", true, true);
    auto reader = screen.reader();
    ASSERT_TRUE(reader->showWithItem(item, false, std::nullopt, 2));
    ASSERT_TRUE(screen.waitShown(2, 804));
    ASSERT_TRUE(test::waitUntil([&] { return screen.js("String(window.innerWidth)").toInt() >= 1100; }, 10000))
        << "the page was not scaled to fit";
    const auto at = webtest::elementOnScreen(*reader->webView(), "#far");
    ASSERT_TRUE(at.has_value());

    const int touch = ui::Screen::main().touchDown(*at);
    auto sheet = waitForSheet();
    ui::Screen::main().touchUp(touch, *at);
    ASSERT_TRUE(sheet) << "no link was found under the finger";
    EXPECT_TRUE(sheet->title().endsWith("https://railjournal.example/far")) << sheet->title().toStdString();
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
}

} // namespace
