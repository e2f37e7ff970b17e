// The shipped list page ("mobile.html") in its host against the loopback server's demo account: it shows the
// list with thumbnails, a tap opens the reader with the item and its context, row actions reach the server,
// local search, the favourites view, a tag chosen on the tags screen, bulk edit, a link handed over by another
// app, live theme changes, and an archive reply the page cannot read.
#include "WebAppDemoAccount.h"

#include "data/list/ListTestSupport.h"

#include "data/list/Item.h"
#include "data/list/UpdateOfflineStatusOperation.h"
#include "data/list/UpdateResolvedDataFromTextOperation.h"
#include "offline/OfflineQueueServices.h"
#include "screens/PullToRefreshView.h"

#include "data/extras/DefaultsHelpers.h"
#include "platform/web/WebTestSupport.h"
#include "support/ui/Alerts.h"
#include "support/ui/ReferenceImage.h"
#include "webapp/ClosePage.h"
#include "webapp/STWTagsViewController.h"
#include "webapp/WebAppRouting.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TableView.h"
#include "screens/ColorAdditions.h"
#include "screens/MGNToolbar.h"
#include "screens/Styles.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

using webapptest::DemoAccount;

struct ListCase {
    ui::Device::Kind kind;
    int textStyle; // 0 light, 1 dark, 2 sepia
    const char* name;
};

class ListPage : public DemoAccount {
protected:
    explicit ListPage(ui::Device::Kind kind = ui::Device::Kind::Phone, int extraItems = 6) : DemoAccount(kind, extraItems) {}

    void SetUp() override
    {
        DemoAccount::SetUp();
        if (HasFatalFailure())
            return;
        AppCache::mainCache()->setBaseURL(Url::fromLocalFile(webapptest::shippedFolder() + QLatin1Char('/')));
        webapp::setReaderOpener([this](const QVariantMap& item, const QVariant& context) {
            opened.push_back({item, context.toMap()});
            return true;
        });
        webapp::setPageRouter([this](const QString& name, const QVariantMap& options, const QVariantMap& info) {
            routed.push_back(name);
            routedOptions.push_back(options);
            (void)info;
            std::shared_ptr<ui::ViewController> screen;
            if (name == QLatin1String("tags.html")) {
                auto tags = MGNViewController::make<STWTagsViewController>();
                tagsScreen = tags;
                screen = tags;
            }
            return screen;
        });
    }
    void TearDown() override
    {
        webapp::setReaderOpener({});
        webapp::setPageRouter({});
        DemoAccount::TearDown();
    }

    std::shared_ptr<MGNAppController> showList()
    {
        auto host = MGNViewController::make<MGNAppController>();
        host->setEnableInfiniteScroll(true);
        host->loadFileNamed(QStringLiteral("mobile.html"));
        window.nav->pushViewController(host, false);
        EXPECT_TRUE(test::waitUntil([&] { return host->pageReady(); }, 30000));
        EXPECT_TRUE(waitForRows(*host, std::min(25, unreadOnServer())));
        return host;
    }
    int unreadOnServer() const
    {
        int unread = 0;
        for (const QVariant& v : server.items("demo"))
            unread += v.toMap().value("status").toInt() == 0 ? 1 : 0;
        return unread;
    }
    static QVariantMap pageState(MGNAppController& host)
    {
        return jsonValue(js(host, QStringLiteral("queue.debugState()")).toUtf8()).toMap();
    }
    static int rowCount(MGNAppController& host)
    {
        return js(host, QStringLiteral("String(document.querySelectorAll('#rows .row:not(.leaving)').length)")).toInt();
    }
    static bool waitForRows(MGNAppController& host, int count)
    {
        return test::waitUntil([&] { return rowCount(host) == count && !pageState(host).value("loading").toBool(); },
                               20000);
    }
    // The first six rows (what a screenshot shows, on a tablet too) draw their pictures, not the placeholders shown
    // until the pictures arrive.
    static bool firstRowsShowTheirThumbnails(MGNAppController& host)
    {
        return test::waitUntil([&] {
            return js(host, QStringLiteral("String([...document.querySelectorAll('#rows .row')].slice(0, 6)"
                                           ".every(r => r.querySelector('.thumb.loaded')))")) == "true";
        }, 20000);
    }
    static QStringList rowTexts(MGNAppController& host, const QString& selector)
    {
        return jsonValue(js(host, QStringLiteral("JSON.stringify(Array.from(document.querySelectorAll(%1)).map("
                                                 "function (e) { return e.textContent; }))")
                                      .arg(jsonString(selector)))
                             .toUtf8())
            .toStringList();
    }
    // A touch on the element, first brought into view as the user would (the filter chips scroll sideways).
    ::testing::AssertionResult tap(MGNAppController& host, const QString& selector)
    {
        return webtest::tapElement(*host.webView(), selector, 20000); // generous: sanitizer builds on busy cores
    }
    // The server applied `action` to the item `itemId` (the device's queued actions are sent when needed).
    bool reachedServer(const QString& action, const QString& itemId)
    {
        auto applied = [&] {
            for (const QVariant& v : server.appliedActions("demo")) {
                const QVariantMap a = v.toMap();
                if (a.value("action").toString() == action && a.value("item_id").toString() == itemId)
                    return true;
            }
            return false;
        };
        if (!test::waitUntil(applied, 3000))
            Sync::mainDelegate()->sync(false);
        return test::waitUntil(applied, 20000);
    }
    // A touch on the tags screen's row (scrolled into view first).
public:
    static void tapTagRowOf(STWTagsViewController& tags, const ui::IndexPath& path)
    {
        auto table = tags.tableView();
        ASSERT_TRUE(table);
        table->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, false);
        test::runEventsFor(100);
        const ui::Rect rect = table->convertRectToView(table->rectForRowAtIndexPath(path), nullptr);
        auto window = table->window();
        ASSERT_TRUE(window);
        const ui::Point at(rect.origin.x + rect.size.width / 2 + window->frame().origin.x,
                           rect.origin.y + rect.size.height / 2 + window->frame().origin.y);
        const int id = ui::Screen::main().touchDown(at);
        ui::Screen::main().touchUp(id, at);
    }
protected:
    static QString itemIdOfRow(MGNAppController& host, int index)
    {
        return js(host, QStringLiteral("(function () { var r = document.querySelectorAll('#rows .row')[%1];"
                                       " return r ? r.dataset.itemId : ''; })()").arg(index));
    }

    struct Opened {
        QVariantMap item;
        QVariantMap context;
    };
    std::vector<Opened> opened;
    QStringList routed;
    QList<QVariantMap> routedOptions; // the page options of each routed page, in the same order
    std::weak_ptr<STWTagsViewController> tagsScreen;
};

// ---- The list in each device and theme, with a tap into the reader ----

class ListPageLooks : public ListPage, public ::testing::WithParamInterface<ListCase> {
protected:
    // The demo account alone: the reference shows its own articles.
    ListPageLooks() : ListPage(GetParam().kind, 0) {}
};

TEST_P(ListPageLooks, ShowsTheDemoListWithThumbnailsAndATapOpensTheReader)
{
    UserDefaults::standardUserDefaults().setObject(GetParam().textStyle, QStringLiteral("textStyle"));
    auto host = showList();
    const int shown = std::min(25, unreadOnServer());
    ASSERT_GE(shown, 12);
    ASSERT_EQ(rowCount(*host), shown);
    EXPECT_EQ(host->notificationName(), "queue");
    EXPECT_EQ(host->itemsToWatch().size(), shown) << "the rows shown are watched";
    const QString theme = GetParam().textStyle == 1 ? "dark" : GetParam().textStyle == 2 ? "sepia" : "light";
    EXPECT_TRUE(test::waitUntil([&] { return pageState(*host).value("theme").toString() == theme; }, 5000));

    // The titles are the demo account's newest items, as text.
    const QStringList titles = rowTexts(*host, QStringLiteral("#rows .row .title"));
    ASSERT_EQ(titles.size(), shown);
    QStringList serverTitles;
    for (const QVariant& v : server.items("demo")) {
        const QVariantMap item = v.toMap();
        if (item.value("status").toInt() == 0)
            serverTitles << (item.value("resolved_title").toString().isEmpty() ? item.value("given_title").toString()
                                                                             : item.value("resolved_title").toString());
    }
    for (const QString& title : titles)
        EXPECT_TRUE(serverTitles.contains(title)) << title.toStdString();

    // Thumbnails: the page asked for them and the host's sized images arrive.
    EXPECT_GT(js(*host, "String(document.querySelectorAll('#rows img[data-image-request-id]').length)").toInt(), 5);
    EXPECT_TRUE(test::waitUntil(
        [&] { return js(*host, "String(document.querySelectorAll('#rows .thumb.loaded').length)").toInt() >= 3; }, 20000))
        << "thumbnails arrive through loadImages";
    EXPECT_TRUE(firstRowsShowTheirThumbnails(*host));

    const QImage list = uitest::settledScreenshot();
    uitest::expectMatchesReference(list, QStringLiteral("webapp/reference"), QStringLiteral("list-%1").arg(GetParam().name));

    // A tap on the second row opens it in the reader, with its place in the list as context.
    const QString key = js(*host, "document.querySelectorAll('#rows .row')[1].dataset.key");
    ASSERT_TRUE(tap(*host, QStringLiteral("#rows .row:nth-child(2) .title")));
    ASSERT_TRUE(test::waitUntil([&] { return !opened.empty(); }, 10000));
    EXPECT_EQ(opened.front().item.value("unique_id").toString(), key);
    EXPECT_EQ(opened.front().item.value("title").toString(), titles.value(1));
    EXPECT_EQ(opened.front().context.value("cxt_index").toInt(), 1);
    EXPECT_EQ(opened.front().context.value("cxt_view").toString(), "list");
}

INSTANTIATE_TEST_SUITE_P(
    DevicesAndThemes, ListPageLooks,
    ::testing::Values(ListCase{ui::Device::Kind::Phone, 0, "phone-light"}, ListCase{ui::Device::Kind::Phone, 1, "phone-dark"},
                      ListCase{ui::Device::Kind::Phone, 2, "phone-sepia"}, ListCase{ui::Device::Kind::Tablet, 0, "tablet-light"},
                      ListCase{ui::Device::Kind::Tablet, 1, "tablet-dark"}, ListCase{ui::Device::Kind::Tablet, 2, "tablet-sepia"}),
    [](const auto& info) { return std::string(info.param.name).replace(std::string(info.param.name).find('-'), 1, "_"); });

// ---- Row actions reach the server ----

using ListPagePhone = ListPage;

// The demo account's own articles only (for the pictures of edit mode and of the offline list).
class DemoListPhone : public ListPage {
protected:
    DemoListPhone() : ListPage(ui::Device::Kind::Phone, 0) {}
};

TEST_F(ListPagePhone, ArchiveFavoriteAndDeleteFromARowReachTheServer)
{
    auto host = showList();
    js(*host, "document.querySelectorAll('#rows .row').forEach(function (r, i) { r.id = 'r' + i; })");
    auto itemOf = [&](const QString& rowId) {
        return js(*host, QStringLiteral("(function () { var r = document.getElementById('%1');"
                                        " return r ? r.dataset.itemId : ''; })()").arg(rowId));
    };
    const QString archived = itemOf("r0"), favorited = itemOf("r1"), deleted = itemOf("r2");
    ASSERT_FALSE(archived.isEmpty());

    // Archive through the row's actions: the row goes at once.
    ASSERT_TRUE(tap(*host, "#r0 .more-btn"));
    ASSERT_TRUE(test::waitUntil([&] { return js(*host, "String(document.getElementById('r0').classList.contains('open'))") == "true"; }, 5000));
    test::runEventsFor(300); // the actions slide in
    ASSERT_TRUE(tap(*host, "#r0 .act-archive")) << js(*host, "JSON.stringify(window.stwClickTargets)").toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return js(*host, "String(!!document.getElementById('r0'))") == "false"; }, 5000));
    // Favourite with the row's star.
    const bool wasFavorite = js(*host, "String(document.getElementById('r1').classList.contains('fav'))") == "true";
    ASSERT_TRUE(tap(*host, "#r1 .star"));
    // Delete only after the app's own dialog: cancelled, the row stays; confirmed, it goes.
    ASSERT_TRUE(tap(*host, "#r2 .more-btn"));
    ASSERT_TRUE(tap(*host, "#r2 .act-delete"));
    ASSERT_TRUE(uitest::tapAlertButton("Cancel"));
    EXPECT_EQ(js(*host, "String(!!document.getElementById('r2'))"), "true");
    ASSERT_TRUE(tap(*host, "#r2 .more-btn"));
    ASSERT_TRUE(tap(*host, "#r2 .act-delete"));
    ASSERT_TRUE(uitest::tapAlertButton("Delete"));
    EXPECT_TRUE(test::waitUntil([&] { return js(*host, "String(!!document.getElementById('r2'))") == "false"; }, 5000));

    EXPECT_TRUE(reachedServer("archive", archived));
    EXPECT_TRUE(reachedServer(wasFavorite ? "unfavorite" : "favorite", favorited));
    EXPECT_TRUE(reachedServer("delete", deleted));
    EXPECT_EQ(server.item("demo", archived.toLongLong()).value("status").toInt(), 1);
    EXPECT_EQ(server.item("demo", favorited.toLongLong()).value("favorite").toInt(), wasFavorite ? 0 : 1);
}

TEST_F(ListPagePhone, SearchFavoritesAndATagFromTheTagsScreenFilterTheRows)
{
    auto host = showList();

    // Local search as the user types.
    js(*host, "(function () { var s = document.getElementById('search'); s.value = 'river';"
              " s.dispatchEvent(new Event('input')); })()");
    ASSERT_TRUE(test::waitUntil([&] { return pageState(*host).value("search").toString() == "river"; }, 5000));
    ASSERT_TRUE(test::waitUntil([&] { return !pageState(*host).value("loading").toBool() && rowCount(*host) >= 1; }, 10000));
    for (const QString& title : rowTexts(*host, "#rows .row .title"))
        EXPECT_TRUE(title.contains("river", Qt::CaseInsensitive)) << title.toStdString();
    ASSERT_TRUE(tap(*host, "#clearSearch"));
    ASSERT_TRUE(waitForRows(*host, 25));

    // Favourites.
    ASSERT_TRUE(tap(*host, "#views button[data-view=favorites]"));
    ASSERT_TRUE(test::waitUntil([&] { return pageState(*host).value("view").toString() == "favorites"
                                              && !pageState(*host).value("loading").toBool(); }, 10000));
    EXPECT_GE(rowCount(*host), 1);
    EXPECT_EQ(js(*host, "String(document.querySelectorAll('#rows .row:not(.fav)').length)"), "0");
    ASSERT_TRUE(tap(*host, "#views button[data-view=list]"));
    ASSERT_TRUE(waitForRows(*host, 25));

    // The tag chip opens the tags screen; choosing "nature" there filters the list.
    ASSERT_TRUE(tap(*host, "#tagChip"));
    ASSERT_TRUE(test::waitUntil([&] { return routed.contains("tags.html"); }, 10000));
    auto tags = tagsScreen.lock();
    ASSERT_TRUE(tags);
    ASSERT_TRUE(test::waitUntil([&] { return tags->tags().has_value(); }, 10000));
    const int row = tags->tags()->indexOf("nature");
    ASSERT_GE(row, 0);
    tapTagRowOf(*tags, ui::IndexPath(1, row));
    tags.reset();
    // The tags screen closes (its view released half a second later) and the list shows again.
    EXPECT_TRUE(test::waitUntil([&] { return tagsScreen.expired(); }, 10000));
    ASSERT_TRUE(test::waitUntil([&] { return pageState(*host).value("tag").toString() == "nature"
                                              && !pageState(*host).value("loading").toBool(); }, 10000));
    ASSERT_GE(rowCount(*host), 1);
    const QStringList chips = rowTexts(*host, "#rows .row");
    for (const QString& text : chips)
        EXPECT_TRUE(text.contains("nature")) << text.toStdString();
}

// A list that opened another page and then left goes at once: nothing pending (such as the short guard against
// opening two pages) keeps it, or its web view would outlive the application and the engine's shutdown.
TEST_F(ListPagePhone, AListThatOpenedAPageIsReleasedOnceItLeaves)
{
    auto host = showList();
    ASSERT_TRUE(tap(*host, "#tagChip"));
    ASSERT_TRUE(test::waitUntil([&] { return routed.contains("tags.html"); }, 10000));
    if (auto tags = tagsScreen.lock())
        mgn::close(*tags);
    EXPECT_TRUE(test::waitUntil([&] { return tagsScreen.expired(); }, 10000));

    std::weak_ptr<MGNAppController> released = host;
    window.nav->setViewControllers({}, false);
    host.reset();
    // Well before the five seconds after the tap at which the guard falls due.
    EXPECT_TRUE(test::waitUntil([&] { return released.expired(); }, 3000));
}

TEST_F(DemoListPhone, BulkEditArchivesTheSelectedRowsOnTheServer)
{
    auto host = showList();
    js(*host, "queue.showBulkEdit(true)");
    ASSERT_TRUE(test::waitUntil([&] { return pageState(*host).value("editing").toBool(); }, 5000));
    const QString first = itemIdOfRow(*host, 0), second = itemIdOfRow(*host, 1);
    ASSERT_TRUE(tap(*host, "#rows .row:nth-child(1) .title"));
    ASSERT_TRUE(tap(*host, "#rows .row:nth-child(2) .title"));
    EXPECT_EQ(pageState(*host).value("selected").toInt(), 2);
    EXPECT_TRUE(opened.empty()) << "a tap in edit mode selects, it does not open";
    ASSERT_TRUE(firstRowsShowTheirThumbnails(*host));
    test::runEventsFor(300);
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("webapp/reference"),
                                   QStringLiteral("list-phone-edit"));

    const int before = rowCount(*host);
    host->performAction(QStringLiteral("action_bulkEditArchive"), QVariantMap());
    EXPECT_TRUE(test::waitUntil([&] { return rowCount(*host) == before - 2; }, 5000));
    EXPECT_TRUE(reachedServer("archive", first));
    EXPECT_TRUE(reachedServer("archive", second));
}

// A handed-over link is the page itself, or a link of the app's own scheme naming the page in its "url"
// parameter (what a second start of the program passes on); one naming no http(s) page is left alone.
TEST_F(ListPagePhone, ALinkFromAnotherAppAppearsAtOnceAndIsSaved)
{
    auto host = showList();
    struct Case {
        QString link;
        QString page; // empty: nothing is saved
    };
    const QString base = server.baseUrl() + QStringLiteral("/demo/articles/night-trains?shared=");
    const QList<Case> cases{
        {base + "1", base + "1"},
        {"stowly:///add?url=" + QString::fromLatin1(QUrl::toPercentEncoding(base + "2")), base + "2"},
        {"stowly://add?url=" + QString::fromLatin1(QUrl::toPercentEncoding(base + "3")), base + "3"},
        {"stowly:///add?url=javascript%3Aalert(1)", {}},
        {"stowly://reverse", {}},
    };
    auto added = [&](const QString& url) {
        for (const QVariant& v : server.appliedActions("demo"))
            if (v.toMap().value("action").toString() == "add" && v.toMap().value("url").toString() == url)
                return true;
        return false;
    };
    for (const Case& c : cases) {
        const int rowsBefore = rowCount(*host);
        host->postNotification(QStringLiteral("openURL"), QVariantMap{{"url", c.link}});
        if (c.page.isEmpty())
            continue; // counted at the end
        EXPECT_TRUE(test::waitUntil([&] { return rowTexts(*host, "#rows .row .title").value(0) == c.page; }, 5000))
            << c.link.toStdString();
        EXPECT_EQ(rowCount(*host), rowsBefore + 1) << c.link.toStdString();
        if (!test::waitUntil([&] { return added(c.page); }, 3000))
            Sync::mainDelegate()->sync(false);
        EXPECT_TRUE(test::waitUntil([&] { return added(c.page); }, 20000)) << c.link.toStdString();
    }
    // The links that named no page were sent before this one: only the pages were saved.
    const QString last = base + "4";
    host->postNotification(QStringLiteral("openURL"), QVariantMap{{"url", last}});
    EXPECT_TRUE(test::waitUntil([&] { return rowTexts(*host, "#rows .row .title").value(0) == last; }, 5000));
    if (!test::waitUntil([&] { return added(last); }, 3000))
        Sync::mainDelegate()->sync(false);
    EXPECT_TRUE(test::waitUntil([&] { return added(last); }, 20000));
    int adds = 0;
    for (const QVariant& v : server.appliedActions("demo"))
        adds += v.toMap().value("action").toString() == "add";
    EXPECT_EQ(adds, 4);
}

TEST_F(ListPagePhone, AThemeChangeRestylesWithoutAReload)
{
    auto host = showList();
    js(*host, "window.sameDocument = true");
    const QString light = js(*host, "getComputedStyle(document.body).backgroundColor");
    UserDefaults::standardUserDefaults().setObject(1, QStringLiteral("textStyle"));
    host->postNotification(QStringLiteral("appStyleChanged"), QVariantMap{{"style", 1}});
    ASSERT_TRUE(test::waitUntil([&] { return pageState(*host).value("theme").toString() == "dark"; }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return js(*host, "getComputedStyle(document.body).backgroundColor") != light; }, 5000))
        << "the page's colours follow the theme (after their short transition)";
    UserDefaults::standardUserDefaults().setObject(2, QStringLiteral("textStyle"));
    host->postNotification(QStringLiteral("appStyleChanged"), QVariantMap{{"style", 0}});
    ASSERT_TRUE(test::waitUntil([&] { return pageState(*host).value("theme").toString() == "sepia"; }, 5000));
    EXPECT_EQ(js(*host, "String(window.sameDocument)"), "true");
    EXPECT_EQ(rowCount(*host), 25);
}

// A busy database holds back the rows, not the screen: the page reports ready without them, and they follow.
TEST_F(ListPagePhone, ABusyDatabaseHoldsBackTheRowsButNotTheReadyPage)
{
    auto release = std::make_shared<std::atomic<bool>>(false);
    DataOperationQueue::mainQueue()->addOperation(std::make_shared<listtest::BlockDataOperation>([release](DataOperation&) {
        QDeadlineTimer deadline(30000);
        while (!*release && !deadline.hasExpired())
            QThread::msleep(5);
        return true;
    }));
    auto host = MGNViewController::make<MGNAppController>();
    host->loadFileNamed(QStringLiteral("mobile.html"));
    window.nav->pushViewController(host, false);
    const bool ready = test::waitUntil([&] { return host->pageReady(); }, 10000);
    const int rowsWhileBusy = rowCount(*host);
    *release = true;
    ASSERT_TRUE(ready);
    EXPECT_EQ(rowsWhileBusy, 0);
    EXPECT_TRUE(waitForRows(*host, 25));
}

// The host asks the page for its colour (for the scroll view behind the page, at boot) and its scroll position in
// jQuery's words, which the page answers without jQuery.
TEST_F(ListPagePhone, AnswersTheHostsQuestionsForItsColourAndScrollPosition)
{
    auto host = showList();
    const ui::Color page = MGNColor::colorFromWebString(js(*host, "getComputedStyle(document.body).backgroundColor"));
    ASSERT_FALSE(page.isClear());
    EXPECT_EQ(host->webView()->scrollView()->backgroundColor(), page);
    EXPECT_EQ(js(*host, "$(document.body).css('backgroundColor')"), js(*host, "getComputedStyle(document.body).backgroundColor"));
    js(*host, "window.scrollTo(0, 120)");
    EXPECT_TRUE(test::waitUntil([&] { return js(*host, "String($(window).scrollTop())") == "120"; }, 5000));
}

// The colour behind the page (the scroll view's, seen past its ends) is the theme's: at once for a dark start (the
// page does not fade in from light), and again after a change in the application's order, where the native
// notification (whose handler asks the page for its colour) comes before the page's own.
TEST_F(ListPagePhone, TheColourBehindThePageFollowsItsTheme)
{
    UserDefaults::standardUserDefaults().setObject(1, QStringLiteral("textStyle"));
    auto host = showList();
    const auto themeColour = [&] {
        return MGNColor::colorFromWebString(js(*host, "getComputedStyle(document.body).getPropertyValue('--bg')"));
    };
    const auto behind = [&] { return host->webView()->scrollView()->backgroundColor(); };
    ASSERT_EQ(pageState(*host).value("theme").toString(), "dark");
    EXPECT_EQ(behind(), MGNColor::colorFromWebString("#141517"));
    EXPECT_EQ(behind(), themeColour());

    UserDefaults::standardUserDefaults().setObject(0, QStringLiteral("textStyle"));
    NotificationCenter::defaultCenter().post(MGNAppStyleChangedNotification);
    host->postNotification(QStringLiteral("appStyleChanged"), QVariantMap{{"style", 0}});
    ASSERT_TRUE(test::waitUntil([&] { return pageState(*host).value("theme").toString() == "light"; }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return behind() == themeColour(); }, 5000));
    EXPECT_EQ(behind(), MGNColor::colorFromWebString("#f6f5f2"));
}

// What the page configures at its start takes effect on its first load: on phones the list is pulled to refresh.
TEST_F(ListPagePhone, IsPulledToRefreshFromItsFirstLoad)
{
    auto host = showList();
    EXPECT_TRUE(host->booleanPageConfigurationForKey(QStringLiteral("usesPullToRefresh")));
    EXPECT_TRUE(host->pullToRefreshView());
}

// A pull past the header starts a sync; the header says "Refreshing..." while it runs and goes back once it ended.
TEST_F(ListPagePhone, APullRefreshesUntilItsSyncHasEnded)
{
    auto host = showList();
    auto header = host->pullToRefreshView();
    ASSERT_TRUE(header);
    ASSERT_TRUE(test::waitUntil([&] { return idle(); }, 20000));
    const int gets = server.requestCount("get");

    // A finger on the page drawn slowly down until the header is armed, then lifted.
    auto scroll = host->webView()->scrollView();
    const ui::Point start = scroll->convertPointToView(ui::Point(160, 150 + scroll->contentOffset().y), nullptr);
    ui::Screen& screen = ui::Screen::main();
    double t = ui::Animations::now();
    const int finger = screen.touchDown(start, t);
    double dy = 0;
    while (header->state() != PullToRefreshView::Armed && dy < 300) {
        dy += 2;
        t += 0.02;
        screen.touchMove(finger, ui::Point(start.x, start.y + dy), t);
    }
    ASSERT_EQ(header->state(), PullToRefreshView::Armed) << "pulled " << dy << " points";
    screen.touchMove(finger, ui::Point(start.x, start.y + dy), t + 0.3);
    screen.touchUp(finger, ui::Point(start.x, start.y + dy), t + 0.35);
    ASSERT_TRUE(header->isRefreshing());
    EXPECT_EQ(header->textLabel()->text(), "Refreshing...");

    ASSERT_TRUE(test::waitUntil([&] { return idle() && server.requestCount("get") > gets; }, 30000));
    EXPECT_TRUE(test::waitUntil([&] { return !header->isRefreshing(); }, 5000)) << "the sync ended";
    EXPECT_EQ(header->textLabel()->text(), "Pull down to Refresh");
    EXPECT_EQ(host->webView()->scrollView()->contentInset().top, 0) << "the header's inset is taken back";
}

// The sort button opens the native picker; a row chosen there reorders the list, and the picker goes.
TEST_F(ListPagePhone, TheSortPickerReordersTheRows)
{
    auto host = showList();
    ASSERT_TRUE(tap(*host, "#sort"));
    ASSERT_TRUE(test::waitUntil([&] { return bool(host->pickerView()); }, 5000));
    auto picker = std::dynamic_pointer_cast<ui::PickerView>(host->pickerView());
    ASSERT_TRUE(picker);
    auto rows = picker->delegate();
    ASSERT_TRUE(rows);
    rows->didSelectRow(picker.get(), 1, 0); // "Oldest", as the user turns the wheel to it
    ASSERT_TRUE(test::waitUntil([&] { return js(*host, "document.getElementById('sort').textContent") == "Oldest"; }, 5000));
    ASSERT_TRUE(waitForRows(*host, 25));
    const QVariantList keys = jsonValue(js(*host, "JSON.stringify(Array.from(document.querySelectorAll('#rows .row'))"
                                                   ".map(function (r) { return r.dataset.key; }))").toUtf8()).toList();
    ASSERT_EQ(keys.size(), 25);
    EXPECT_TRUE(test::waitUntil([&] { return !host->pickerView(); }, 5000)) << "the picker goes after the choice";
    EXPECT_EQ(pageState(*host).value("view").toString(), "list");
    // Oldest first: the seeded items (added last) are not at the top.
    EXPECT_FALSE(rowTexts(*host, "#rows .row .title").value(0).startsWith("Seeded article"));
}

// An item saved elsewhere arrives with the next sync and shows at the top at once; the friend's pending share
// shows as the inbox count, and the inbox opens the notifications page.
TEST_F(ListPagePhone, ASyncBringsNewRowsAndTheInboxCount)
{
    auto host = showList();
    ASSERT_TRUE(test::waitUntil([&] { return js(*host, "String(document.getElementById('inbox').hidden)") == "false"; }, 5000));
    // The demo friends' eight pending shares and the address that waits for confirmation.
    EXPECT_EQ(js(*host, "document.getElementById('inboxCount').textContent"), "9");

    ASSERT_EQ(server.seedItems("demo", 1), 1);
    const QString newest = server.items("demo").value(0).toMap().value("resolved_title").toString();
    ASSERT_TRUE(newest.startsWith("Seeded article"));
    Sync::mainDelegate()->sync(false);
    EXPECT_TRUE(test::waitUntil([&] { return rowTexts(*host, "#rows .row .title").value(0) == newest; }, 20000));

    ASSERT_TRUE(tap(*host, "#inbox"));
    EXPECT_TRUE(test::waitUntil([&] { return routed.contains("notifications"); }, 10000));
}

// The count beside "My List" is the number of unread items: a "+" only while more are known to follow, so a list
// of exactly one page counts "25".
TEST_F(DemoListPhone, TheListCountIsExactWhenOnePageHoldsTheWholeList)
{
    const int more = 25 - unreadOnServer();
    ASSERT_GT(more, 0);
    ASSERT_EQ(server.seedItems("demo", more), more);
    Sync::mainDelegate()->sync(false);
    auto host = showList();
    const auto count = [&] { return js(*host, "document.getElementById('count').textContent"); };
    EXPECT_TRUE(test::waitUntil([&] { return count() == "25" && rowCount(*host) == 25; }, 20000)) << count().toStdString();

    ASSERT_EQ(server.seedItems("demo", 1), 1);
    Sync::mainDelegate()->sync(false);
    EXPECT_TRUE(test::waitUntil([&] { return count() == "25+"; }, 20000)) << count().toStdString();
    EXPECT_EQ(rowCount(*host), 25);
}

// The filters of the last visit come back with the page's stored state; a tag that no longer exists is dropped.
TEST_F(ListPagePhone, TheLastVisitsFiltersComeBackButNotAGoneTag)
{
    MGNAppController::setPageState(QVariantMap{{"view", "list"}, {"sort", "newest"}, {"tag", "no-such-tag"}},
                                   QStringLiteral("pageState-mobile.html"));
    auto host = showList(); // the full first page: the gone tag filters nothing
    EXPECT_EQ(pageState(*host).value("tag").toString(), "");

    // The tags screen's choice, as its relay hands it to the page.
    host->postNotification(QStringLiteral("app.childPageWillClose"), QVariantMap{{"tags", QVariantList{"history"}}});
    ASSERT_TRUE(test::waitUntil([&] { return pageState(*host).value("tag").toString() == "history"
                                              && !pageState(*host).value("loading").toBool(); }, 10000));
    const int tagged = rowCount(*host);
    ASSERT_GE(tagged, 1);
    host->saveState();
    EXPECT_EQ(host->pageState().value("tag").toString(), "history");

    ASSERT_TRUE(tap(*host, "#settings"));
    ASSERT_TRUE(test::waitUntil([&] { return routed.contains("options-mobile.html"); }, 10000));
    // The settings screen is told which page file to draw (without one it shows "page not found").
    const QVariantMap options = routedOptions.value(routed.indexOf("options-mobile.html"));
    EXPECT_EQ(options.value("page").toString(), "config/settings/options.json");
    EXPECT_EQ(options.value("title").toString(), "Settings");
}

TEST_F(ListPagePhone, ScrollingToTheEndLoadsTheNextPage)
{
    auto host = showList();
    ASSERT_GT(unreadOnServer(), 25);
    js(*host, "window.scrollTo(0, document.body.scrollHeight)");
    ASSERT_TRUE(test::waitUntil([&] { return rowCount(*host) == unreadOnServer(); }, 20000));
    EXPECT_TRUE(test::waitUntil([&] { return pageState(*host).value("exhausted").toBool(); }, 20000));
    EXPECT_EQ(host->itemsToWatch().size(), unreadOnServer()) << "the next page's rows are watched too";
    EXPECT_TRUE(test::waitUntil([&] { return !host->loadingNextPage(); }, 20000)) << "the page said its next page arrived";
}

TEST_F(DemoListPhone, OfflineTheListStaysAndTheArchiveSaysItNeedsAConnection)
{
    auto host = showList();
    EXPECT_TRUE(firstRowsShowTheirThumbnails(*host));
    host->postNotification(QStringLiteral("reachabilityChanged"), QVariantMap{{"isOnline", 0}});
    ASSERT_TRUE(test::waitUntil([&] { return js(*host, "String(document.getElementById('offline').hidden)") == "false"; }, 5000));
    EXPECT_EQ(rowCount(*host), std::min(25, unreadOnServer())) << "the saved list stays readable offline";
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("webapp/reference"),
                                   QStringLiteral("list-phone-offline"));
    const int gets = server.requestCount("get");
    ASSERT_TRUE(tap(*host, "#views button[data-view=archive]"));
    ASSERT_TRUE(test::waitUntil([&] { return js(*host, "document.getElementById('stateTitle').textContent") == "You're offline"; }, 5000));
    EXPECT_EQ(server.requestCount("get"), gets) << "no server call while offline";

    host->postNotification(QStringLiteral("reachabilityChanged"), QVariantMap{{"isOnline", 1}});
    EXPECT_TRUE(test::waitUntil([&] { return rowCount(*host) >= 1 && !pageState(*host).value("loading").toBool(); }, 20000))
        << "the archive loads once the connection is back";
    EXPECT_EQ(js(*host, "String(document.getElementById('offline').hidden)"), "true");
}

// The archive comes from the server; a reply that is not JSON gives a clear message and a way to try again.
TEST_F(ListPagePhone, AnUnreadableArchiveReplyShowsAClearMessage)
{
    auto host = showList();
    server.malformedNext("get");
    ASSERT_TRUE(tap(*host, "#views button[data-view=archive]"));
    ASSERT_TRUE(test::waitUntil([&] { return !pageState(*host).value("error").toString().isEmpty(); }, 20000));
    EXPECT_EQ(js(*host, "String(document.getElementById('state').hidden)"), "false");
    EXPECT_TRUE(js(*host, "document.getElementById('stateText').textContent").contains("archive"));
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("webapp/reference"),
                                   QStringLiteral("list-phone-error"));

    ASSERT_TRUE(tap(*host, "#stateAction"));
    ASSERT_TRUE(test::waitUntil([&] { return rowCount(*host) >= 1 && !pageState(*host).value("loading").toBool(); }, 20000));
    EXPECT_EQ(pageState(*host).value("error").toString(), "");
}

// ---- Rows in step with their items ----

// Each row shown follows its item as the offline queue, the server's replies and the text service change it, one
// item after another as a download pass does, without a refresh of the list in between.
struct ItemChange {
    const char* name;
    // Makes the change to a row's item as the part that makes it does (`server`: the loopback server's address).
    std::function<void(const ItemPtr& item, const QString& server)> make;
    // Script: true when the row `r` shows the change.
    const char* shown;
};

void PrintTo(const ItemChange& change, std::ostream* out)
{
    *out << change.name;
}

// The list's host is the application's web app for the offline queue, until the test ends however it ends.
class RowsFollowTheirItems : public ListPage, public ::testing::WithParamInterface<ItemChange> {
protected:
    void TearDown() override
    {
        std::static_pointer_cast<HeadlessAppDelegate>(appDelegate())->setWebApp(nullptr);
        ListPage::TearDown();
    }
};

TEST_P(RowsFollowTheirItems, OneChangeAfterAnotherReachesEveryRow)
{
    OfflineQueueServices::install(); // the offline queue hears of saved views and tells the list
    auto host = showList();
    std::static_pointer_cast<HeadlessAppDelegate>(appDelegate())->setWebApp(host);
    const int shown = rowCount(*host);
    ASSERT_EQ(shown, 25);
    const QVariantList rows = jsonValue(js(*host, "JSON.stringify(Array.from(document.querySelectorAll('#rows .row'))"
                                                  ".map(function (r) { return [r.dataset.key, r.dataset.itemId]; }))")
                                            .toUtf8())
                                  .toList();
    ASSERT_EQ(rows.size(), shown);
    const QString check = QStringLiteral("JSON.stringify(Array.from(document.querySelectorAll('#rows .row'))"
                                         ".filter(function (r) { return !(%1); }).map(function (r) { return r.dataset.key; }))")
                              .arg(QLatin1String(GetParam().shown));
    const auto notShowing = [&] { return jsonValue(js(*host, check).toUtf8()).toStringList(); };

    // The change to each row's item once the one before it shows.
    for (const QVariant& row : rows) {
        const QVariantList ids = row.toList();
        const QString key = ids.value(0).toString();
        GetParam().make(std::make_shared<Item>(QVariantMap{{"unique_id", key}, {"item_id", ids.value(1)}}), server.baseUrl());
        if (!test::waitUntil([&] { return !notShowing().contains(key); }, 10000)) {
            ADD_FAILURE() << "row " << key.toStdString() << " does not show its change; watched: "
                          << host->itemsToWatch().keys().join(", ").toStdString();
            break;
        }
    }
    EXPECT_TRUE(test::waitUntil([&] { return DataOperationQueue::mainQueue()->operationCount() == 0 && notShowing().isEmpty(); },
                                10000))
        << "rows that do not show it: " << notShowing().join(", ").toStdString();
    EXPECT_EQ(rowCount(*host), shown);
    EXPECT_GE(host->itemsToWatch().size(), shown) << "the rows shown stay watched";
}

void saveView(const ItemPtr& item, int view, int status = 1)
{
    auto op = std::make_shared<UpdateOfflineStatusOperation>();
    op->setItem(item);
    op->setStatus(status);
    op->setViewType(view);
    DataOperationQueue::mainQueue()->addOperation(op);
}

// What the text service resolved about the item: a title, an excerpt and a main image, each naming the item.
void resolveFacts(const ItemPtr& item, const QString& server)
{
    const QVariantMap image{{"image_id", 9}, {"src", server + "/demo/images/9.png?w=400&h=300"}};
    auto op = std::make_shared<UpdateResolvedDataFromTextOperation>();
    op->arguments().insert("unique_id", item->uniqueId());
    op->arguments().insert("JSONResponse",
                           QVariantMap{{"item", QVariantMap{{"item_id", QString::number(*item->itemId())},
                                                            {"title", QStringLiteral("Resolved title %1").arg(item->uniqueId())},
                                                            {"excerpt", QStringLiteral("Resolved excerpt %1").arg(item->uniqueId())},
                                                            {"images", QVariantMap{{"9", image}}}}}});
    DataOperationQueue::mainQueue()->addOperation(op);
}

#define SHOWS_RESOLVED_FACTS                                                                                             \
    "r.querySelector('.title').textContent === 'Resolved title ' + r.dataset.key"                                       \
    " && (r.querySelector('.excerpt') || {}).textContent === 'Resolved excerpt ' + r.dataset.key"                       \
    " && r.querySelector('img[data-image-request-id=\"thumb-' + r.dataset.key + '-9\"]')"

INSTANTIATE_TEST_SUITE_P(
    Changes, RowsFollowTheirItems,
    ::testing::Values(
        // The article view saved: the offline queue stores it and says so.
        ItemChange{"ArticleViewSaved", [](const ItemPtr& item, const QString&) { saveView(item, 1); },
                   "r.querySelector('.offline-ok')"},
        // A download from start to end: the item downloading, its web view saved, the download over.
        ItemChange{"DownloadedFromStartToEnd",
                   [](const ItemPtr& item, const QString&) {
                       ListServices::shared()->itemIsDownloading(*item, true);
                       item->setOfflineWeb(1);
                       saveView(item, 2);
                       ListServices::shared()->itemIsDownloading(*item, false);
                   },
                   "r.querySelector('.offline-ok') && !r.classList.contains('downloading')"},
        // The web view saved, then the article's download failed. The offline queue tells the end of the download
        // with the article downloader's own copy of the item, which never heard that the web view was saved.
        ItemChange{"ArticleFailedAfterTheWebViewSaved",
                   [](const ItemPtr& item, const QString&) {
                       ListServices::shared()->itemIsDownloading(*item, true);
                       const auto told = std::dynamic_pointer_cast<RecordingListServices>(ListServices::shared());
                       ASSERT_TRUE(told);
                       const QString saved = QStringLiteral("offlineViewStateDidChange:%1:2:1").arg(item->uniqueId());
                       saveView(item, 2);
                       ASSERT_TRUE(test::waitUntil([&] { return told->calls().contains(saved); }));
                       Item articleCopy = *item;
                       articleCopy.setOfflineText(-1);
                       ListServices::shared()->itemIsDownloading(articleCopy, false);
                       saveView(item, 1, -1);
                   },
                   "r.querySelector('.offline-ok') && !r.classList.contains('downloading')"},
        ItemChange{"FactsResolved", resolveFacts, SHOWS_RESOLVED_FACTS},
        // The facts read back from the list just before the article view's state is stored: the page hears the
        // stored state first and the facts (with the state they were read with) after it.
        ItemChange{"FactsReadJustBeforeTheArticleIsSaved",
                   [](const ItemPtr& item, const QString& server) {
                       // The main thread's queue holds both reports until this returns.
                       resolveFacts(item, server);
                       DataOperationQueue::mainQueue()->waitUntilAllOperationsAreFinished();
                       saveView(item, 1);
                       DataOperationQueue::mainQueue()->waitUntilAllOperationsAreFinished();
                   },
                   SHOWS_RESOLVED_FACTS " && r.querySelector('.offline-ok')"},
        // New facts while the item downloads: the row shows them and still that it is downloading.
        ItemChange{"FactsResolvedWhileDownloading",
                   [](const ItemPtr& item, const QString& server) {
                       ListServices::shared()->itemIsDownloading(*item, true);
                       resolveFacts(item, server);
                   },
                   SHOWS_RESOLVED_FACTS " && r.classList.contains('downloading')"}),
    [](const auto& info) { return std::string(info.param.name); });

#undef SHOWS_RESOLVED_FACTS

// ---- An empty list ----

class EmptyListPage : public webapptest::SignedInHost {};

TEST_F(EmptyListPage, SaysWhatToDo)
{
    AppCache::mainCache()->setBaseURL(Url::fromLocalFile(webapptest::shippedFolder() + QLatin1Char('/')));
    auto host = showHost(QStringLiteral("mobile.html"));
    ASSERT_TRUE(test::waitUntil([&] { return js(*host, "document.getElementById('stateTitle').textContent") == "Your list is empty"; }, 20000));
    EXPECT_EQ(js(*host, "String(document.getElementById('state').hidden)"), "false");
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("webapp/reference"),
                                   QStringLiteral("list-phone-empty"));
}

// ---- The tags screen ----

class TagsScreen : public DemoAccount, public ::testing::WithParamInterface<ui::Device::Kind> {
protected:
    TagsScreen() : DemoAccount(GetParam(), 0) {}
};

TEST_P(TagsScreen, ListsAllItemsUntaggedAndEveryTagAndSendsTheChoiceToTheList)
{
    auto tags = MGNViewController::make<STWTagsViewController>();
    window.nav->pushViewController(tags, false);
    ASSERT_TRUE(test::waitUntil([&] { return tags->tags().has_value(); }, 10000));
    const QStringList names = *tags->tags();
    ASSERT_GE(names.size(), 5);
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(names, sorted) << "by name, ignoring case";
    auto* table = tags->tableView().get();
    EXPECT_EQ(tags->numberOfSectionsInTableView(table), 2);
    const bool tablet = GetParam() == ui::Device::Kind::Tablet;
    EXPECT_EQ(tags->topToolbar()->items().size(), tablet ? 0u : 1u) << "a Close item on phones only";
    EXPECT_EQ(tags->topToolbar()->hasRainbowBar(), !tablet);
    EXPECT_EQ(tags->labelTextForIndexPath(ui::IndexPath(0, 0)), QStringLiteral("All Items"));
    EXPECT_EQ(tags->labelTextForIndexPath(ui::IndexPath(0, 1)), QStringLiteral("All Untagged Items"));
    EXPECT_EQ(tags->tagNameForIndexPath(ui::IndexPath(0, 0)), QString(""));
    EXPECT_EQ(tags->tagNameForIndexPath(ui::IndexPath(0, 1)), QStringLiteral("_untagged_"));
    EXPECT_EQ(tags->tagNameForIndexPath(ui::IndexPath(1, 0)), names.first());
    EXPECT_FALSE(tags->tagNameForIndexPath(ui::IndexPath(1, int(names.size()))));
    EXPECT_FALSE(tags->tagNameForIndexPath(ui::IndexPath(2, 0)));
    test::runEventsFor(300);
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("webapp/reference"),
                                   GetParam() == ui::Device::Kind::Tablet ? QStringLiteral("tags-tablet")
                                                                          : QStringLiteral("tags-phone"));

    // The choice goes to the page named "queue" and nowhere else.
    std::vector<QVariantMap> sent;
    auto token = NotificationCenter::defaultCenter().addObserverForName(
        QStringLiteral("webNotification"), nullptr, [&](const Notification& n) { sent.push_back(n.userInfo); });
    ListPage::tapTagRowOf(*tags, ui::IndexPath(0, 1));
    ASSERT_TRUE(test::waitUntil([&] { return !sent.empty(); }, 5000));
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(sent.front().value("name").toString(), "app.childPageWillClose");
    EXPECT_EQ(sent.front().value("target").toString(), "queue");
    EXPECT_EQ(sent.front().value("object").toMap().value("tags").toList(), QVariantList{QStringLiteral("_untagged_")});
}

INSTANTIATE_TEST_SUITE_P(Devices, TagsScreen, ::testing::Values(ui::Device::Kind::Phone, ui::Device::Kind::Tablet),
                         [](const auto& info) { return info.param == ui::Device::Kind::Tablet ? "tablet" : "phone"; });

TEST_F(EmptyListPage, TheTagsScreenWithoutTagsSaysHowToTag)
{
    auto tags = MGNViewController::make<STWTagsViewController>();
    window.nav->pushViewController(tags, false);
    ASSERT_TRUE(test::waitUntil([&] { return tags->tags().has_value(); }, 10000));
    auto* table = tags->tableView().get();
    EXPECT_EQ(tags->numberOfSectionsInTableView(table), 1);
    EXPECT_EQ(tags->numberOfRowsInSection(table, 0), 0) << "no All Items row without tags";
    EXPECT_TRUE(tags->tableView()->tableFooterView()) << "the empty footer";
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("webapp/reference"),
                                   QStringLiteral("tags-phone-empty"));
}

} // namespace
