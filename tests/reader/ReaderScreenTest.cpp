// The reader screen in the real engine on the offscreen screen: a saved page is confined to its item's folder,
// template commands come only from the template itself with their argument counts, offline items without their
// views show the offline error page (texts as text), a form leaves once and going back to its answer asks
// before sending it again, and the reader's reference images on phone and tablet, with its toolbar and in full
// screen.
#include "ReaderTestSupport.h"
#include "data/services/WebAppHostServices.h"

#include "data/extras/DefaultsHelpers.h"
#include "data/list/SaveRetainDomainsOperation.h"
#include "offline/AppCache.h"
#include "platform/services/Pasteboard.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/web/ConfinedFileScheme.h"
#include "support/servers/LoopbackServer.h"
#include "support/ui/ReferenceImage.h"

#include "platform/web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QPainter>
#include <QJsonDocument>
#include <QRegularExpression>

#include <atomic>

namespace {

using readertest::ReaderScreen;
using readertest::savedItem;
using readertest::writeFile;
using readertest::ListBehind;

QString fixture(const QString& name)
{
    QFile file(QStringLiteral(STW_READER_FIXTURES_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class ReaderScreenTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true)); }
    AssetManager* store() { return AssetManager::generalManager(); }

    // Saves the fixture as the item's article and opens it in the article view; true once it shows.
    bool openArticle(ReaderScreen& screen, qint64 uniqueId, const QString& name, bool web = false)
    {
        if (!writeFile(store()->pathForText(uniqueId), fixture(name).toUtf8()))
            return false;
        auto item = savedItem(uniqueId, 1000 + uniqueId, "https://railjournal.example/story-" + QString::number(uniqueId),
                              true, web);
        return screen.reader()->showWithItem(item, false, std::nullopt, 1) && screen.waitShown(1, uniqueId);
    }
};

// A saved page's scripts read nothing outside the item's folder and the asset domains recorded for its item:
// not the list database, not another item's folder, not another site's saved assets (by request, image, frame
// or canvas), not through a link that leads out of the folder; its own files and assets load and read. The
// engine refuses fetch() for the page's scheme, so reads go through same-origin requests, which it allows.
TEST_F(ReaderScreenTest, SavedPageReachesOnlyItsOwnFolderAndItsOwnAssets)
{
    ReaderScreen screen(false);
    const QString database = DataOperationQueue::databasePath();
    ASSERT_TRUE(QFileInfo::exists(database));
    const QString otherText = store()->pathForText(102);
    ASSERT_TRUE(writeFile(otherText, "SECRET OF ANOTHER ITEM"));
    ASSERT_TRUE(writeFile(store()->pathForText(101), "own article"));
    QByteArray png;
    {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(QColor(0, 128, 128));
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    const QString otherPicture = store()->folderPathForUniqueId(102) + "/pic.png";
    ASSERT_TRUE(writeFile(otherPicture, png));
    ASSERT_TRUE(writeFile(store()->folderPathForUniqueId(101) + "/pic.png", png));
    // The item's own site, recorded for it, and another site's saved files, recorded for another item.
    ASSERT_TRUE(writeFile(store()->PATH_ASSETS() + "/example.org/pic.png", png));
    ASSERT_TRUE(writeFile(store()->PATH_ASSETS() + "/example.org/frame.html", "<p>own frame</p>"));
    ASSERT_TRUE(writeFile(store()->PATH_ASSETS() + "/other.example/pic.png", png));
    ASSERT_TRUE(writeFile(store()->PATH_ASSETS() + "/other.example/frame.html", "<p>SECRET OF ANOTHER SITE</p>"));
    ASSERT_TRUE(writeFile(store()->PATH_ASSETS() + "/other.example/secret.txt", "SECRET OF ANOTHER SITE"));
    auto records = std::make_shared<SaveRetainDomainsOperation>();
    records->arguments().insert("retainDomains", QVariantList{QVariantMap{{"domain", "example.org"}, {"unique_id", 101}},
                                                              QVariantMap{{"domain", "other.example"}, {"unique_id", 102}}});
    DataOperationQueue::mainQueue()->addOperation(records);
    records->waitUntilFinished();
    ASSERT_TRUE(records->success());
    // A link inside the item's folder that points at the database.
    ASSERT_TRUE(QFile::link(database, store()->folderPathForUniqueId(101) + "/linked.sqlite"));

    const QString probe = QStringLiteral(R"(<!doctype html><html><body><p id="t">Saved page</p><script>
window.results = {};
function settle(name, p) {
  return p.then(function (t) { results[name] = t; }, function () { results[name] = 'blocked'; });
}
function get(url) {
  return new Promise(function (resolve, reject) {
    var x = new XMLHttpRequest();
    try { x.open('GET', url); } catch (e) { reject(e); return; }
    x.onload = function () { resolve(x.status === 200 || x.status === 0 ? x.responseText : 'status ' + x.status); };
    x.onerror = function () { reject(new Error('failed')); };
    x.send();
  });
}
function image(name, url) {
  return new Promise(function (resolve) {
    var i = new Image();
    i.onload = function () { results[name] = 'loaded'; resolve(); };
    i.onerror = function () { results[name] = 'blocked'; resolve(); };
    i.src = url;
  });
}
function pixel(name, url) {
  return new Promise(function (resolve) {
    var i = new Image();
    i.onload = function () {
      var c = document.createElement('canvas');
      c.width = c.height = 4;
      var g = c.getContext('2d');
      g.drawImage(i, 0, 0);
      try { results[name] = Array.prototype.slice.call(g.getImageData(1, 1, 1, 1).data, 0, 3).join(','); }
      catch (e) { results[name] = 'tainted'; }
      resolve();
    };
    i.onerror = function () { results[name] = 'blocked'; resolve(); };
    i.src = url;
  });
}
function frame(name, url) {
  return new Promise(function (resolve) {
    var f = document.createElement('iframe');
    f.onload = function () {
      try { results[name] = f.contentDocument ? f.contentDocument.documentElement.textContent : 'blocked'; }
      catch (e) { results[name] = 'blocked'; }
      resolve();
    };
    f.src = url;
    document.body.appendChild(f);
  });
}
Promise.all([
  settle('own', get('text.html')),
  settle('ownAsset', get('MGN_assets/example.org/frame.html')),
  settle('db', get('file://' + DB)),
  settle('otherFile', get('file://' + OTHER)),
  settle('otherUp', get('../102/text.html')),
  settle('otherStore', get('/MGN_pages/102/text.html')),
  settle('otherEscaped', get('/..%2f102%2ftext.html')),
  settle('linked', get('linked.sqlite')),
  settle('otherSite', get('MGN_assets/other.example/secret.txt')),
  settle('otherSiteEscaped', get('MGN_assets/example.org/..%2fother.example/secret.txt')),
  settle('assetFolder', get('MGN_assets/')),
  image('ownImage', 'pic.png'),
  image('assetImage', 'MGN_assets/example.org/pic.png'),
  image('otherImageUp', '../102/pic.png'),
  image('otherImageStore', '/MGN_pages/102/pic.png'),
  image('otherImageFile', 'file://' + OTHERPIC),
  image('otherSiteImage', 'MGN_assets/other.example/pic.png'),
  pixel('ownPixel', 'MGN_assets/example.org/pic.png'),
  pixel('otherSitePixel', 'MGN_assets/other.example/pic.png'),
  frame('ownFrame', 'MGN_assets/example.org/frame.html'),
  frame('otherSiteFrame', 'MGN_assets/other.example/frame.html')
]).then(function () { window.probeDone = true; });
</script></body></html>)")
                              .replace(QStringLiteral("DB"), readertest::literalFor(database))
                              .replace(QStringLiteral("OTHERPIC"), readertest::literalFor(otherPicture))
                              .replace(QStringLiteral("OTHER"), readertest::literalFor(otherText));
    ASSERT_TRUE(writeFile(store()->pathForWeb(101, "text/html"), probe.toUtf8()));

    auto reader = screen.reader();
    ASSERT_TRUE(reader->showWithItem(savedItem(101, 5001, "https://example.org/saved", false, true), false,
                                     std::nullopt, 2));
    ASSERT_TRUE(screen.waitShown(2, 101));
    EXPECT_EQ(reader->webView()->request().url().scheme(), ui::ConfinedFileScheme::scheme());
    ASSERT_TRUE(test::waitUntil([&] { return screen.js("String(window.probeDone)") == "true"; }, 20000));
    const QVariantMap results = QJsonDocument::fromJson(screen.js("JSON.stringify(results)").toUtf8()).toVariant().toMap();
    // The page reads its own files and its own site's assets by each way it has.
    EXPECT_EQ(results.value("own").toString(), "own article");
    EXPECT_TRUE(results.value("ownAsset").toString().contains("own frame")) << results.value("ownAsset").toString().toStdString();
    EXPECT_EQ(results.value("ownImage").toString(), "loaded");
    EXPECT_EQ(results.value("assetImage").toString(), "loaded");
    EXPECT_EQ(results.value("ownPixel").toString(), "0,128,128");
    EXPECT_TRUE(results.value("ownFrame").toString().contains("own frame")) << results.value("ownFrame").toString().toStdString();
    // Nothing else, by any address or way.
    for (const char* name : {"db", "otherFile", "otherUp", "otherStore", "otherEscaped", "linked", "otherSite",
                             "otherSiteEscaped", "assetFolder", "otherSiteFrame"}) {
        const QString got = results.value(name).toString();
        EXPECT_TRUE(got == "blocked" || got.startsWith("status ") || !got.contains(QRegularExpression("\\S")))
            << name << ": " << got.toStdString();
        EXPECT_FALSE(got.contains("SECRET")) << name;
        EXPECT_FALSE(got.contains("SQLite")) << name;
    }
    for (const char* name : {"otherImageUp", "otherImageStore", "otherImageFile", "otherSiteImage", "otherSitePixel"})
        EXPECT_EQ(results.value(name).toString(), "blocked") << name;

    // Opening another page drops the folder's address: the old root answers nothing any more.
    const QUrl oldBase = reader->loading().savedPageBase();
    ASSERT_TRUE(openArticle(screen, 103, "short.html"));
    EXPECT_FALSE(ui::ConfinedFileScheme::resolve(oldBase.resolved(QUrl("text.html"))));
}

// Commands count only from a script of the template's own frame, with the right argument count: a link in the
// article's text (tapped by the user) and wrong counts do nothing (a frame inside the page: below).
TEST_F(ReaderScreenTest, TemplateCommandsComeOnlyFromTheTemplateItself)
{
    ReaderScreen screen(false);
    ASSERT_TRUE(openArticle(screen, 201, "long.html"));
    auto reader = screen.reader();
    const QString page = screen.js("location.href");

    // A link in the text whose address is a command, as if it had passed the page's own filter.
    screen.js("var a = document.createElement('a'); a.id = 'cmd'; a.href = 'ismgn:WEB'; a.textContent = 'Web';"
              " a.style.cssText = 'display:block;padding:20px;font-size:20px';"
              " document.querySelector('#MGN_article p').prepend(a); 'ok'");
    webtest::tapElement(*reader->webView(), "#cmd");
    // Wrong argument counts from the template itself.
    screen.js("location.href = 'ismgn:TOGGLEFULLSCREEN||now'");
    test::runEventsFor(600);
    screen.js("location.href = 'ismgn:TOAST'");
    test::runEventsFor(1500);
    EXPECT_EQ(reader->selectedViewType(), 1);
    EXPECT_EQ(reader->viewTypeLoaded(), 1);
    EXPECT_TRUE(reader->loaded());
    EXPECT_FALSE(reader->fullscreen());
    EXPECT_EQ(screen.js("location.href"), page);

    // The same template's own script, with the right count, is heard.
    screen.js("location.href = 'ismgn:TOGGLEFULLSCREEN'");
    EXPECT_TRUE(test::waitUntil([&] { return reader->fullscreen(); }, 5000));
}

namespace {

// The shipped web-app folder copied into the test's home with every page's own content policy taken out, and
// made the folder the reader takes its templates from while it lives. A frame in the article template can
// then run a script, so what stops its commands is the reader's own check.
class TemplatesWithoutTheirPolicy {
public:
    TemplatesWithoutTheirPolicy()
    {
        const QString from = AppCache::shippedFolder();
        m_folder = Paths::supportDirectory() + "/templates-without-policy";
        const QRegularExpression policy(QStringLiteral("<meta http-equiv=\"Content-Security-Policy\"[^>]*>"));
        QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QByteArray bytes = Paths::readFile(path);
            if (path.endsWith(".html"))
                bytes = QString::fromUtf8(bytes).remove(policy).toUtf8();
            m_copied = writeFile(m_folder + path.mid(from.size()), bytes) && m_copied;
        }
        m_previous = AppCache::mainCache()->baseURL();
        AppCache::mainCache()->setBaseURL(Url::fromLocalFile(m_folder));
    }
    ~TemplatesWithoutTheirPolicy() { AppCache::mainCache()->setBaseURL(m_previous); }

    bool copied() const { return m_copied && QFileInfo(m_folder + "/article-mobile.html").isFile(); }

private:
    QString m_folder;
    Url m_previous;
    bool m_copied = true;
};

} // namespace

// A frame inside the template that runs a script sends no command, even with no content policy to stop it.
TEST_F(ReaderScreenTest, AFrameInsideTheTemplateSendsNoCommand)
{
    TemplatesWithoutTheirPolicy templates;
    ASSERT_TRUE(templates.copied());
    ReaderScreen screen(false);
    ASSERT_TRUE(openArticle(screen, 202, "long.html"));
    auto reader = screen.reader();
    ASSERT_EQ(screen.js("String(document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]') === null)"), "true");

    screen.js("var f = document.createElement('iframe');"
              " f.srcdoc = '<script>parent.frameRan = true; location.href = \"ismgn:WEB\";</' + 'script>';"
              " document.body.appendChild(f); 'ok'");
    ASSERT_TRUE(test::waitUntil([&] { return screen.js("String(window.frameRan)") == "true"; }, 5000))
        << "the frame's script ran";
    // A command of the template itself, sent after the frame's, is heard.
    screen.js("location.href = 'ismgn:TOGGLEFULLSCREEN'");
    ASSERT_TRUE(test::waitUntil([&] { return reader->fullscreen(); }, 5000));
    EXPECT_EQ(reader->selectedViewType(), 1);
    EXPECT_EQ(reader->viewTypeLoaded(), 1);
    EXPECT_TRUE(reader->loaded());
}

// The article's login command opens the subscription sites over the reader (the page's site has no login
// template here); the hand-over goes through the application's page handler.
TEST_F(ReaderScreenTest, TheLoginCommandOpensTheSubscriptionSites)
{
    ReaderScreen screen(false);
    ASSERT_TRUE(openArticle(screen, 211, "long.html"));
    QStringList opened;
    std::function<void()> closed;
    Reader::setShowPageHandler([&](const QString& name, const QVariantMap& options, std::function<void()> whenClosed) {
        opened << name + QLatin1Char(' ') + QString::number(options.size());
        closed = std::move(whenClosed);
    });
    screen.js("location.href = 'ismgn:LOGIN||extra'");
    test::runEventsFor(600);
    EXPECT_TRUE(opened.isEmpty()) << "a wrong argument count does nothing";
    screen.js("location.href = 'ismgn:LOGIN'");
    EXPECT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }, 5000));
    Reader::setShowPageHandler(nullptr);
    EXPECT_EQ(opened, QStringList{"subscriptions-mobile.html 0"});

    // Once the subscription sites close, the article is fetched again (the site may give its full text now;
    // there is no server here, so the fetch stays under way).
    ASSERT_TRUE(closed);
    auto reader = screen.reader();
    EXPECT_FALSE(reader->isLoadingRemotely());
    closed();
    EXPECT_TRUE(test::waitUntil([&] { return reader->isLoadingRemotely(); }, 5000));
}

// On a tablet the list stays in view behind the reader shown as a sheet, so it never disappeared: it hears its
// appearance as the sheet goes. Behind the reader shown full screen it hears nothing from the reader.
TEST_F(ReaderScreenTest, OnATabletTheListBehindASheetHearsItAppearAsTheSheetGoes)
{
    ReaderScreen screen(true);
    auto list = std::make_shared<ListBehind>();
    screen.shell->setWebApp(list);
    auto reader = screen.reader();
    reader->showModal(); // a form sheet on tablets
    ASSERT_TRUE(test::waitUntil([&] { return reader->viewIsVisible(); }, 5000));
    ASSERT_TRUE(openArticle(screen, 611, "long.html"));
    reader->closeModal();
    ASSERT_TRUE(test::waitUntil([&] { return !reader->viewIsVisible(); }, 5000));
    EXPECT_EQ(list->willAppear, 1);
    EXPECT_TRUE(test::waitUntil([&] { return list->didAppear == 1; }, 5000));
    if (reader->parentViewController())
        reader->removeFromParentViewController(); // the sheet's navigation controller

    // Opened from the list, the reader covers the screen: closing it tells the list nothing.
    ASSERT_TRUE(openArticle(screen, 612, "long.html"));
    ASSERT_TRUE(reader->inModal());
    reader->closeModal();
    ASSERT_TRUE(test::waitUntil([&] { return !reader->viewIsVisible(); }, 5000));
    test::runEventsFor(200);
    EXPECT_EQ(list->willAppear, 1);
    EXPECT_EQ(list->didAppear, 1);
    screen.shell->setWebApp(nullptr);
}

// A long press on a link of the article opens the sheet for that link (and the press does not follow it); "Copy"
// puts the address on the pasteboard; a long press on plain text opens nothing and the next tap follows links.
TEST_F(ReaderScreenTest, LongPressOnALinkOffersItsSheet)
{
    ReaderScreen screen(false);
    ASSERT_TRUE(openArticle(screen, 501, "long.html"));
    auto reader = screen.reader();
    const QString page = screen.js("location.href");

    auto pressAt = [&](const QString& selector) {
        const auto at = webtest::elementOnScreen(*reader->webView(), selector);
        EXPECT_TRUE(at.has_value()) << selector.toStdString();
        if (!at)
            return false;
        const int id = ui::Screen::main().touchDown(*at);
        const bool sheet = test::waitUntil([] { return !ui::ActionSheet::visibleActionSheets().empty(); }, 1500);
        ui::Screen::main().touchUp(id, *at);
        return sheet;
    };

    ASSERT_TRUE(pressAt("a[href='https://railjournal.example/maps']"));
    auto sheet = ui::ActionSheet::visibleActionSheets().front();
    EXPECT_EQ(sheet->title(), "map of routes\nhttps://railjournal.example/maps");
    test::runEventsFor(500);
    EXPECT_EQ(screen.js("location.href"), page); // the press did not follow the link
    int copy = -1;
    for (int i = 0; i < sheet->numberOfButtons(); ++i)
        if (sheet->buttonTitleAtIndex(i) == "Copy")
            copy = i;
    ASSERT_GE(copy, 0);
    sheet->dismissWithClickedButtonIndex(copy, false);
    EXPECT_EQ(Pasteboard::generalPasteboard().string(), "https://railjournal.example/maps");
    EXPECT_FALSE(reader->commands().ignoreLinks());

    EXPECT_FALSE(pressAt("#MGN_article h2"));
    EXPECT_FALSE(reader->commands().ignoreLinks());
}

struct OfflineCase {
    const char* name;
    int status;
    bool switched;
    int selected;
    const char* title;
};

class OfflineErrorPages : public ReaderScreenTest, public ::testing::WithParamInterface<OfflineCase> {};

// Offline, an item without the views it needs shows the offline error page, with line breaks as text.
TEST_P(OfflineErrorPages, ShowTheRightPage)
{
    const OfflineCase c = GetParam();
    ReaderScreen screen(false);
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
    auto reader = screen.reader();
    auto item = savedItem(301, 7001, "https://example.org/not-saved", false, false);
    item->setStatus(c.status);
    Reader::setUserSwitchedView(c.switched);
    ASSERT_TRUE(reader->showWithItem(item, false, std::nullopt, c.selected));
    EXPECT_EQ(screen.errorTitle(), QString::fromUtf8(c.title));
    auto page = std::dynamic_pointer_cast<ErrorView>(reader->errorView());
    ASSERT_TRUE(page);
    const QString description =
        page->stringByEvaluatingJavaScriptFromString("document.getElementById('description').textContent");
    EXPECT_FALSE(description.contains("<br>")) << description.toStdString();
    EXPECT_FALSE(reader->controls().loadingBar()->isOn()) << "the error page ends the load";
    EXPECT_FALSE(reader->webView()->scrollView()->isScrollEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfflineErrorPages,
    ::testing::Values(OfflineCase{"notDownloaded", 0, false, 1, "Page Not Available"},
                      OfflineCase{"archived", 1, false, 1, "Page not available"},
                      OfflineCase{"articleSwitchedTo", 0, true, 1, "Article View Not Available"},
                      OfflineCase{"webSwitchedTo", 0, true, 2, "The web view is not available"}),
    [](const auto& info) { return std::string(info.param.name); });

// A form is sent once (the reader sends it, the engine's own submission is refused), and going back to its
// answer asks first: "Cancel" sends nothing.
TEST_F(ReaderScreenTest, FormLeavesOnceAndItsAnswerIsNotSentAgainSilently)
{
    test::LoopbackServer site;
    std::atomic<int> posts{0};
    site.server().Get("/form.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><form method='post' action='/submit'><input name='q' value='trains'>"
                        "<button id='send' style='font-size:30px;padding:20px'>Send</button></form></body></html>",
                        "text/html");
    });
    site.server().Post("/submit", [&posts](const httplib::Request& req, httplib::Response& res) {
        ++posts;
        res.set_content("<html><body><p id='answer'>Thanks for " + req.get_param_value("q") +
                            "</p><a id='next' href='/next.html' style='font-size:30px'>Next</a></body></html>",
                        "text/html");
    });
    site.server().Get("/next.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><p id='next-page'>Next page</p></body></html>", "text/html");
    });
    ASSERT_TRUE(site.start());

    ReaderScreen screen(false);
    auto reader = screen.reader();
    reader->setSelectedViewType(2);
    // Not in the list: a bare link opens the live page.
    ASSERT_TRUE(reader->showWithURL(site.url("/form.html"), false, std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] { return reader->loaded() && screen.js("String(!!document.getElementById('send'))") == "true"; }, 20000));

    webtest::tapElement(*reader->webView(), "#send");
    ASSERT_TRUE(test::waitUntil([&] { return screen.js("String(!!document.getElementById('answer'))") == "true"; }, 20000));
    EXPECT_EQ(screen.js("document.getElementById('answer').textContent"), "Thanks for trains");
    test::runEventsFor(1000);
    EXPECT_EQ(posts.load(), 1);

    webtest::tapElement(*reader->webView(), "#next");
    ASSERT_TRUE(test::waitUntil([&] { return screen.js("String(!!document.getElementById('next-page'))") == "true"; }, 20000));
    ASSERT_EQ(reader->linkHistory().entries().size(), 2);

    reader->goBack();
    ASSERT_TRUE(test::waitUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 5000));
    auto alert = ui::AlertView::visibleAlerts().front();
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    test::runEventsFor(1000);
    EXPECT_EQ(posts.load(), 1);
    EXPECT_EQ(screen.js("String(!!document.getElementById('next-page'))"), "true");
    EXPECT_EQ(reader->linkHistory().entries().size(), 1);
}

// The program's screen has no status bar (its delegate hides it at launch): the phone's view bar above the page
// is then either wholly off the top of the screen or wholly on it, never cut by the edge, before and after full
// screen, which puts the status bar back as it found it.
TEST_F(ReaderScreenTest, WithoutAStatusBarTheViewBarIsNeverCutByTheTopEdge)
{
    ReaderScreen screen(false);
    ui::Application& app = ui::Application::sharedApplication();
    app.setStatusBarHidden(true);
    struct ShowStatusBar {
        ~ShowStatusBar() { ui::Application::sharedApplication().setStatusBarHidden(false); }
    } restore;
    ASSERT_TRUE(openArticle(screen, 411, "long.html"));
    auto reader = screen.reader();
    ASSERT_TRUE(reader->controls().pageBar());
    const auto barOnScreen = [&] {
        auto bar = reader->controls().pageBar();
        return bar->convertRectToView(bar->bounds(), nullptr);
    };
    const auto expectWhole = [&](const char* when) {
        const ui::Rect r = barOnScreen();
        EXPECT_TRUE(r.maxY() <= 0.0 || r.minY() >= 0.0)
            << when << ": the bar is cut by the top edge, from y " << r.minY() << " to " << r.maxY();
    };

    expectWhole("opened");
    EXPECT_LE(barOnScreen().maxY(), 0.0) << "the reader opens with the view bar away";

    reader->setFullscreen(true, false);
    reader->setFullscreen(false, false);
    EXPECT_TRUE(app.isStatusBarHidden()) << "leaving full screen showed a status bar the screen does not have";
    expectWhole("after full screen");
}

struct LookCase {
    const char* name;
    bool tablet;
    bool fullscreen;
    bool turned; // the device turned to landscape once the article shows
};

class ReaderLooks : public ReaderScreenTest, public ::testing::WithParamInterface<LookCase> {};

// The reader with an article, its toolbar (and on phones the view bar above the page), in full screen, and turned
// to landscape with the article laid out again for the turned screen.
TEST_P(ReaderLooks, MatchReferenceImages)
{
    const LookCase c = GetParam();
    ReaderScreen screen(c.tablet);
    struct Upright {
        ~Upright() { ui::Device::current().setOrientation(ui::DeviceOrientation::Portrait); }
    } upright;
    ASSERT_TRUE(openArticle(screen, 401, "long.html", true));
    auto reader = screen.reader();
    if (c.turned) {
        ui::Device::current().setOrientation(ui::DeviceOrientation::LandscapeLeft);
        const double height = reader->webView()->frame().height();
        ASSERT_TRUE(test::waitUntil([&] {
            return readertest::articleState(screen).value("maxViewHeight").toDouble() == height;
        }, 5000)) << "the article was not laid out for the turned screen";
        MGNViewController::hideLock(); // the rotation-lock button shows for a moment after every turn
    }
    if (c.fullscreen) {
        reader->setFullscreen(true, false);
        ASSERT_TRUE(reader->fullscreen());
    }
    screen.js("document.fonts.ready.then(function () { window.stwFonts = true; }); 'ok'");
    test::waitUntil([&] { return screen.js("String(window.stwFonts)") == "true"; }, 8000);
    const QImage now = readertest::withStatusBar(uitest::settledScreenshot());
    uitest::expectMatchesReference(now, QStringLiteral("reader/reference"), QString::fromLatin1(c.name));
}

INSTANTIATE_TEST_SUITE_P(Looks, ReaderLooks,
                         ::testing::Values(LookCase{"phone", false, false, false},
                                           LookCase{"phone_fullscreen", false, true, false},
                                           LookCase{"phone_landscape", false, false, true},
                                           LookCase{"tablet", true, false, false},
                                           LookCase{"tablet_fullscreen", true, true, false},
                                           LookCase{"tablet_landscape", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
