// The developers page: the server's apps for the account, then the developer's own test schemes; adding a
// scheme in two steps with its checks; only the developer's own rows can be deleted.
#include "BrowserTestSupport.h"

#include "app/STWDeveloperToolsViewController.h"

namespace {

// A row with a scheme shows that scheme and a colon even when it also has an id; only a row
// without one falls back to the id, so id 42 reads stowlyapp42:.
TEST(DeveloperToolsRows, ASchemeOrTheAppIdNamesTheRow)
{
    EXPECT_EQ(STWDeveloperToolsViewController::rowText({{"scheme", "tester"}, {"id", 3}}), "tester:");
    EXPECT_EQ(STWDeveloperToolsViewController::rowText({{"id", 42}}), "stowlyapp42:");
}

TEST(DeveloperTools, ListsTheServersAppsThenTheOwnSchemesAndEditsOnlyTheOwn)
{
    browsertest::SignedInSite site;
    ASSERT_TRUE(site.start()) << site.server.errorString().toStdString();
    const qint64 appId = site.server.registerApp("Tester", "testerapp", "add");
    ASSERT_TRUE(site.server.grantApp("demo", appId));
    // The developer's own scheme is stored before the page is made, so the page has both sources
    // to merge: the granted server app and this entry.
    UserDefaults::standardUserDefaults().setObject(QVariantList{QVariantMap{{"scheme", "mine"}, {"id", "9"}, {"name", "App Id 9"}}},
                                                   STWDeveloperToolsViewController::kSchemesKey);

    auto page = MGNViewController::make<STWDeveloperToolsViewController>();
    site.window.nav->pushViewController(page, false);
    // The server's list arrives later than the stored one, so the wait is for both rows together.
    ASSERT_TRUE(test::waitUntil([&] { return page->savedSchemes().size() == 2; }, 20000));
    EXPECT_EQ(page->totalLoadedSchemes(), 1);
    EXPECT_EQ(STWDeveloperToolsViewController::rowText(page->savedSchemes()[0].toMap()), "testerapp:");
    EXPECT_EQ(STWDeveloperToolsViewController::rowText(page->savedSchemes()[1].toMap()), "mine:");
    auto* table = page->tableView().get();
    EXPECT_EQ(page->numberOfRowsInSection(table, 0), 3) << "and the add row";

    // Adding: the colon goes, the app id must be a positive number.
    EXPECT_FALSE(page->addScheme("letters", "abc"));
    ASSERT_TRUE(page->lastAlert());
    EXPECT_EQ(page->lastAlert()->title(), "Cannot Add Scheme");
    EXPECT_FALSE(page->addScheme("", "7"));
    EXPECT_TRUE(page->addScheme("added:", "7"));
    const QVariantMap added = page->savedSchemes().last().toMap();
    EXPECT_EQ(added.value("scheme").toString(), "added");
    EXPECT_EQ(added.value("name").toString(), "App Id 7");
    // Only the developer's own schemes are stored: "mine" and "added" make 2, while the page holds
    // 3 with the server's app.
    EXPECT_EQ(UserDefaults::standardUserDefaults().arrayForKey(STWDeveloperToolsViewController::kSchemesKey).size(), 2);

    // Only the developer's own rows are editable.
    EXPECT_EQ(page->canEditRowAtIndexPath(table, ui::IndexPath(0, 0)), false);
    EXPECT_EQ(page->canEditRowAtIndexPath(table, ui::IndexPath(0, 1)), true);
    // Rows 0 to 2 are testerapp, mine and added, which makes row 3 the add row.
    EXPECT_EQ(page->canEditRowAtIndexPath(table, ui::IndexPath(0, 3)), false);
    // Row 0 came from the server, so the call changes nothing and three schemes stay.
    page->deleteRow(0);
    EXPECT_EQ(page->savedSchemes().size(), 3);
    // Row 1 is "mine"; deleting it must change the stored list as well as the page, leaving
    // "added" alone in the defaults.
    page->deleteRow(1);
    ASSERT_EQ(page->savedSchemes().size(), 2);
    const QVariantList stored = UserDefaults::standardUserDefaults().arrayForKey(STWDeveloperToolsViewController::kSchemesKey);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].toMap().value("scheme").toString(), "added");
    site.drain();
}

} // namespace
