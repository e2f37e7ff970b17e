// The offline store together with the list database: retained domains and image sizes reach their tables,
// clearing the offline files moves the store to a new generation and removes the old one; and the app cache.
#include "offline/AppAsset.h"
#include "offline/AppCache.h"
#include "offline/AssetManager.h"
#include "offline/Assets.h"
#include "offline/FileWriter.h"
#include "offline/OfflineQueue.h"
#include "offline/OfflineQueueServices.h"
#include "offline/OfflineStoreServices.h"

#include "OfflineTestSupport.h"
#include "data/DataOperationQueue.h"
#include "data/sync/Sync.h"
#include "data/sync/SyncTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Plist.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

namespace {

// Reads through the database queue's own connection, from the calling thread, and gives the first
// column of the first row as text. A missing database gives a marker text, so a failed comparison
// shows that case apart from an empty result.
QString queryValue(const QString& sql, const QVariantList& arguments = {})
{
    // Writes made by the code under test are still operations on this queue; without the wait the
    // select could run before them.
    DataOperationQueue::mainQueue()->waitUntilAllOperationsAreFinished();
    const auto db = DataOperationQueue::mainQueue()->db();
    if (!db)
        return QStringLiteral("<no database>");
    const auto rows = db->executeQuery(sql, arguments);
    // A query that fails and one that finds no row both end here as a null string.
    if (!rows || !rows->next())
        return QString();
    return rows->stringForColumnIndex(0);
}

} // namespace

// Asking for a downloader on behalf of item 21 notes the asset's domain in memory; the flush hands
// it to the database, where one row ties it to the item and another lists the domain itself.
TEST(OfflineStore, RetainedDomainsReachTheDatabase)
{
    ASSERT_NE(DataOperationQueue::mainQueue()->db(), nullptr);
    const AssetPtr asset = Asset::assetFromUrl("http://images.example/a.png");
    auto downloader = Assets::getAssetDownloader(asset, false, 21, nullptr, nullptr);
    ASSERT_NE(downloader, nullptr);
    Assets::manager()->flushRetainDomains();
    // The pending set is empty as soon as the flush returns, while the rows are checked through
    // queryValue, which first waits for the queue.
    EXPECT_TRUE(Assets::manager()->retainDomains().isEmpty());
    EXPECT_EQ(queryValue("SELECT asset_domain FROM assets_items WHERE unique_id = ?", {21}), "images.example");
    EXPECT_EQ(queryValue("SELECT COUNT(*) FROM assets WHERE asset_domain = ?", {"images.example"}), "1");
}

TEST(OfflineStore, AWrittenImageStoresItsSizeWhenTheItemLacksIt)
{
    const auto db = DataOperationQueue::mainQueue()->db();
    ASSERT_NE(db, nullptr);
    // The insert below bypasses the queue and uses its connection directly, so queued work has to
    // end first.
    DataOperationQueue::mainQueue()->waitUntilAllOperationsAreFinished();
    // Zero width and height stand for a size not yet known, the case in which the written file's
    // own size is stored.
    ASSERT_TRUE(db->executeUpdate("INSERT INTO item_images (unique_id, image_id, src, width, height) "
                                  "VALUES (31, 2, 'http://images.example/b.png', 0, 0)"));

    const AssetPtr asset = Asset::assetFromUrl("http://images.example/b.png");
    // The image id comes first, then the item id: 2 and 31 must match the row inserted above for
    // the update to find it.
    asset->addImageDimensionCheckData(2, 31, QSizeF(0, 0));
    // A 3x2 PNG header.
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x03\0\0\0\x02\x08\x06\0\0\0", 29);
    // The length 29 is given because the bytes contain zeros. They are the signature (8), the
    // chunk's length and type (8), width and height (8) and five further header bytes. No pixel
    // data follows, so the size has to come from the header.
    auto writer = std::make_shared<FileWriter>(png, asset->localPath());
    writer->setAsset(asset);
    writer->start();
    // queryValue waits for the database queue alone, so this relies on the size update being
    // queued by the time start() returns.
    EXPECT_EQ(queryValue("SELECT width || 'x' || height FROM item_images WHERE unique_id = 31 AND image_id = 2"), "3x2");
}

TEST(OfflineStore, ClearingTheOfflineFilesMovesToANewGeneration)
{
    OfflineStoreServices::install();
    ASSERT_NE(DataOperationQueue::mainQueue()->db(), nullptr);
    AssetManager* general = AssetManager::generalManager();
    // Taken before the clearing, since the same call names the new generation's folder afterwards.
    const QString oldGeneration = general->PATH_CACHE();
    // Dropping the five letters of "cache" leaves the number: "cache3" gives 3, and the name
    // expected after the clearing is "cache4".
    const int oldNumber = general->PATH_PREFIX_NAME().mid(5).toInt(); // "cache<n>": earlier tests may have cleared
    ASSERT_TRUE(Paths::writeFile(general->PATH_PAGES() + "/saved.html", "x"));
    // Hooks stay for the process: the counter outlives this test.
    auto cancels = std::make_shared<std::atomic<int>>(0);
    AssetManager::addCancelDownloadsHook([cancels] { ++*cancels; });
    // Sets up a download and a retained domain for item 4, so that the zero count and the empty
    // set checked below are the work of the clearing.
    Assets::getAssetDownloader(Asset::assetFromUrl("http://images.example/c.png"), false, 4, nullptr, nullptr);

    bool cleared = false;
    int key = 0;
    // The address of key identifies this observer for its removal. The callback writes to a local
    // by reference, so it must be removed before the test returns.
    NotificationCenter::defaultCenter().addObserver(&key, "cacheWasCleared", nullptr, [&](const Notification&) {
        cleared = true;
    });
    AssetManager::clearOfflineFiles();
    EXPECT_TRUE(test::waitUntil([&] { return cleared; }, 8000));
    NotificationCenter::defaultCenter().removeObserver(&key);

    EXPECT_EQ(*cancels, 1);
    EXPECT_EQ(Assets::manager()->currentlyDownloadingCount(), 0);
    EXPECT_TRUE(Assets::manager()->retainDomains().isEmpty());
    EXPECT_EQ(general->PATH_PREFIX_NAME(), QStringLiteral("cache%1").arg(oldNumber + 1));
    EXPECT_TRUE(Paths::directoryExists(general->PATH_PAGES()));
    // The clean-up queued after the switch deletes the old generation.
    EXPECT_TRUE(test::waitUntil([&] { return !Paths::directoryExists(oldGeneration); }, 8000));
    ListServices::setShared(nullptr);
}

// Clearing the offline files while a sync runs: the sync is cancelled before the store moves, so its end starts
// no list pass whose views would finish in the generation being left.
class ClearingDuringSync : public synctest::ServerTest {};

TEST_F(ClearingDuringSync, ClearingTheOfflineFilesCancelsTheRunningSync)
{
    OfflineQueueServices::install();
    ASSERT_NE(DataOperationQueue::mainQueue()->db(), nullptr);
    Sync* engine = Sync::mainDelegate();
    engine->resetForTesting();
    Sync::registerSendHook();
    signIn();
    setDefault("hasFetched", true);
    // The get stays on its way until long after the clearing has run.
    server.delayNext("get", 6000);
    ASSERT_TRUE(engine->sync(false));
    // The clearing has to meet a sync whose get is under way; started earlier, it could run before
    // there was a request to cancel.
    ASSERT_TRUE(test::waitUntil([&] { return engine->getting(); }, 8000));

    bool cleared = false;
    int key = 0;
    NotificationCenter::defaultCenter().addObserver(&key, "cacheWasCleared", nullptr, [&](const Notification&) {
        cleared = true;
        // Checked inside the callback because the order matters: the sync must have ended by the
        // moment the store announces the move, not merely some time later.
        EXPECT_FALSE(engine->syncing()) << "the store moved while the sync still ran";
    });
    AssetManager::clearOfflineFiles();
    // The limit of 5000 ms is shorter than the 6000 ms for which the server holds its answer, so
    // the sync cannot pass by simply completing.
    ASSERT_TRUE(test::waitUntil([&] { return cleared; }, 5000));
    NotificationCenter::defaultCenter().removeObserver(&key);
    EXPECT_FALSE(engine->syncing());
    // Tells a sync that was cancelled from one that ended by itself, which syncing() alone would
    // not show.
    EXPECT_EQ(engine->syncWasCancelled(), Sync::Cancelled);
    EXPECT_FALSE(OfflineQueue::mainQueue()->isLoadingList()) << "no pass starts in the old generation";
    ListServices::setShared(nullptr);
}

// The app cache.

TEST(AppCache, FindsTheShippedWebAppFiles)
{
    AppCache* cache = AppCache::mainCache();
    const QString shipped = Paths::resourcesDirectory() + "/manifest/cache";
    // Before the launch sequence has set a base URL, and after it, a page name gives the shipped file.
    EXPECT_EQ(AppAsset::localPathForLiteral("mobile.html"), shipped + "/mobile.html");
    cache->reset();
    cache->setBaseURL(AppAsset::preloadedBaseURL());
    EXPECT_EQ(AppAsset::localPathForLiteral("mobile.html"), shipped + "/mobile.html");
    EXPECT_EQ(AppAsset::localPathForLiteral("config/toolbars/list.json"), shipped + "/config/toolbars/list.json");
    EXPECT_EQ(AppAsset::preloadedURLForLiteral("mobile.html"), Url::fromLocalFile(shipped + "/mobile.html"));

    const auto asset = AppAsset::assetForLiteral("config/toolbars/list.json");
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->domain(), "localhost");
    // The last path part "list.json" is split before its dot: the name is "list" and the extension
    // keeps the dot. The head checked below is the web-app root, without "config/toolbars".
    EXPECT_EQ(asset->filename(), "list");
    EXPECT_EQ(asset->extension(), ".json");
    EXPECT_EQ(asset->localPathHead(), shipped);

    // A name never leads out of the web-app folder.
    EXPECT_EQ(AppAsset::assetForLiteral("../../Settings.json"), nullptr);
    // Two steps up from manifest/cache is the resources directory itself, so the name would point
    // at a file beside the manifest folder; the path lookup answers with an empty string where the
    // asset lookup gives null.
    EXPECT_TRUE(AppAsset::localPathForLiteral("../../Settings.json").isEmpty());
}

TEST(AppCache, StateIsAlwaysInstalledAndNeverUpdating)
{
    AppCache* cache = AppCache::mainCache();
    cache->reset();
    EXPECT_TRUE(cache->isInstalled());
    EXPECT_FALSE(cache->updating());
    EXPECT_EQ(cache->queue(), nullptr);
    EXPECT_EQ(cache->installedRevision(), 1);
    cache->setBaseURL(Url());
    EXPECT_FALSE(cache->baseURL().isValid());

    int completions = 0;
    int key = 0;
    NotificationCenter::defaultCenter().addObserver(&key, AppCache::kCompletedNotification, nullptr,
                                                    [&](const Notification&) { ++completions; });
    // No events are run between these calls and the count, so each update must post its completion
    // before it returns, and a repeated call posts again.
    cache->update();
    cache->update();
    NotificationCenter::defaultCenter().removeObserver(&key);
    EXPECT_EQ(completions, 2);
}

TEST(AppCache, RevisionIsReadAsAnInteger)
{
    const QString resources = Paths::temporaryDirectory() + "/resources";
    ASSERT_TRUE(Paths::makeDirectories(resources + "/manifest"));
    // The revision is stored as the string "12", so the test covers the conversion from text to a
    // number.
    ASSERT_TRUE(Plist::writeFile(resources + "/manifest/initialManifestSettings.plist",
                                 QVariantMap{{"revision", QStringLiteral("12")}}));
    // Redirects the resources directory for the whole process, hence the unset at the end: later
    // tests need the shipped files.
    qputenv("STW_RESOURCES", resources.toUtf8());
    EXPECT_EQ(AppCache::mainCache()->installedRevision(), 12);
    ASSERT_TRUE(Paths::removeRecursively(resources + "/manifest"));
    // With the manifest gone the answer is 0 and not the earlier 12: the revision is read anew on
    // each call, and a missing file counts as zero.
    EXPECT_EQ(AppCache::mainCache()->installedRevision(), 0);
    qunsetenv("STW_RESOURCES");
}
