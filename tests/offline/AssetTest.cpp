// URL-to-path mapping of assets (the published cases plus traversal attempts), the paths written into
// rewritten pages, and the download registry.
#include "offline/Asset.h"
#include "offline/AssetManager.h"
#include "offline/Assets.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"

#include "OfflineTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <utility>
#include <vector>

namespace {

QString assetsFolder()
{
    return AssetManager::generalManager()->PATH_ASSETS();
}

struct PathCase {
    const char* literal;
    const char* base;     // nullptr: the literal is its own base
    int forceType;
    const char* expected; // below PATH_ASSETS, "=#" standing for the address's mark; nullptr: no asset
    bool hasHead;
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.literal;
}

// The expected path as a pattern: "=#" is "=" and sixteen hexadecimal digits, everything else literal.
QRegularExpression expectedPath(const QString& expected)
{
    QStringList pieces = expected.split(QStringLiteral("=#"));
    for (QString& piece : pieces)
        piece = QRegularExpression::escape(piece);
    return QRegularExpression(QStringLiteral("\\A") + pieces.join(QStringLiteral("=[0-9a-f]{16}")) + QStringLiteral("\\z"));
}

class AssetPath : public ::testing::TestWithParam<PathCase> {};

} // namespace

TEST_P(AssetPath, MapsUrlToALocalPathInsideTheStore)
{
    const PathCase c = GetParam();
    const QString literal = QString::fromUtf8(c.literal);
    const auto make = [&] {
        return c.base ? Asset::assetFromLiteral(literal, Url(QString::fromUtf8(c.base)), c.forceType)
                      : Asset::assetFromUrl(literal);
    };
    const AssetPtr asset = make();
    if (!c.expected) {
        EXPECT_EQ(asset, nullptr) << asset->localPath().toStdString();
        return;
    }
    ASSERT_NE(asset, nullptr);
    const QString prefix = assetsFolder() + "/";
    ASSERT_TRUE(asset->localPath().startsWith(prefix)) << asset->localPath().toStdString();
    EXPECT_TRUE(expectedPath(QString::fromUtf8(c.expected)).match(asset->localPath().mid(prefix.size())).hasMatch())
        << asset->localPath().mid(prefix.size()).toStdString();
    EXPECT_EQ(asset->localPathHead().isEmpty(), !c.hasHead);
    if (c.hasHead) {
        EXPECT_EQ(asset->localPathHead() + "/" + asset->localPath().section('/', -1), asset->localPath());
    }
    EXPECT_EQ(asset->truncatedPath(), QStringLiteral("MGN_assets/") + asset->localPath().mid(prefix.size()));
    EXPECT_EQ(asset->info().value("literal").toString(), literal.trimmed());
    // The same address is given the same file every time (a page points at it before it has arrived).
    EXPECT_EQ(make()->localPath(), asset->localPath());
}

INSTANTIATE_TEST_SUITE_P(
    Table, AssetPath,
    ::testing::Values(
        // Names the store can keep as they are keep the path it has always given them.
        PathCase{"http://example.com/image", nullptr, 0, "example.com/image.", true},
        PathCase{"  img/a.png\n", "http://example.com/dir/page.html", 0, "example.com/dir/img/a.png", true},
        PathCase{"/img/a.png", "http://example.com/dir/page.html", 0, "example.com/img/a.png", true},
        PathCase{"//cdn.example.com/s.css", "https://example.com/", 2, "cdn.example.com/s.css", true},
        PathCase{"http://example.com/a20b.png", nullptr, 0, "example.com/a20b.png", true},
        PathCase{"http://example.com/a.png#top", nullptr, 0, "example.com/a.png", true},
        // Any other name carries the address's mark: a query run into the name, removed characters, a
        // stylesheet given ".css" in place of its own extension, an extension removed from inside the name.
        PathCase{"http://example.com/photos/photo.jpg?w=200", nullptr, 0, "example.com/photos/photow200=#.jpg", true},
        PathCase{"http://example.com/style.php?v=2", "http://example.com/", 2, "example.com/stylev2=#.css", true},
        PathCase{"http://example.com/style", "http://example.com/", 2, "example.com/style=#.css", true},
        PathCase{"http://example.com/style.css", "http://example.com/", 2, "example.com/style.css", true},
        PathCase{"http://example.com/folder/", nullptr, 0, "example.com/folder/_noname_=#.", true},
        PathCase{"http://example.com/image.", nullptr, 0, "example.com/image=#.", true},
        PathCase{"https://example.com/a/b.c.jpg.jpg", nullptr, 0, "example.com/a/b.c=#.jpg", true},
        PathCase{"http://example.com/x.png?a=1?b=2", nullptr, 0, "example.com/xa1=#.png", true},
        PathCase{"http://example.com/a%20b.png", nullptr, 0, "example.com/a20b=#.png", true},
        PathCase{"http://example.com/a//b.png", nullptr, 0, "example.com/a/b=#.png", true},
        PathCase{"data:image/png;base64,AAAA", "http://example.com/", 0, nullptr, false},
        PathCase{"javascript:void(0)", "http://example.com/", 0, nullptr, false},
        PathCase{"mailto:someone@example.com", "http://example.com/", 0, nullptr, false},
        PathCase{"ftp://example.com/a.png", nullptr, 0, nullptr, false},
        PathCase{"", "http://example.com/", 0, nullptr, false},
        // A file in the domain's own place would block its folder.
        PathCase{"http://example.com", nullptr, 0, nullptr, false},
        // Traversal attempts: dot segments of a relative literal are resolved against its base, any left in
        // the address (absolute literals, queries) are dropped, escapes are plain characters, and a dot host
        // gives no asset.
        PathCase{"http://example.com/a/../../../../x.png", nullptr, 0, "example.com/a/x=#.png", true},
        PathCase{"../../../../../etc/passwd", "http://example.com/a/b/", 0, "example.com/etc/passwd.", true},
        // A "/" of the query is part of the file's name, never a folder.
        PathCase{"http://example.com/p.php?u=/../../../etc/passwd", nullptr, 0,
                 "example.com/pu_.._.._.._etc_passwd=#.php", true},
        PathCase{"http://example.com/i.png?/..", nullptr, 0, "example.com/i_..=#.png", true},
        PathCase{"http://victim.example/img/logo.png?/x", nullptr, 0, "victim.example/img/logo_x=#.png", true},
        // The fragment names no file: the home page is not stored as a stylesheet's file.
        PathCase{"http://victim.example/#/css/site.css", nullptr, 0, "victim.example/_noname_=#.", true},
        PathCase{"#/css/site.css", "http://victim.example/", 2, "victim.example/_noname_=#.css", true},
        // A host and its port never run together into another host's folder; a user part marks the names.
        PathCase{"http://example.com:8080/a.png", nullptr, 0, "example.com=8080/a.png", true},
        PathCase{"http://1.2.3.4:5/a.png", nullptr, 0, "1.2.3.4=5/a.png", true},
        PathCase{"http://1.2.3.45/a.png", nullptr, 0, "1.2.3.45/a.png", true},
        PathCase{"http://srv1:80/a.png", nullptr, 0, "srv1=80/a.png", true},
        PathCase{"http://srv180/a.png", nullptr, 0, "srv180/a.png", true},
        PathCase{"http://me:pw@example.com/a.png", nullptr, 0, "mepw@example.com/a=#.png", true},
        PathCase{"%2e%2e/%2e%2e/x.png", "http://example.com/a/b/", 0, "example.com/a/b/2e2e/2e2e/x=#.png", true},
        PathCase{"http://../x.png", nullptr, 0, nullptr, false},
        PathCase{"http://./x.png", nullptr, 0, nullptr, false}));

namespace {

// Addresses the store once gave one file between them.
struct CollisionCase {
    const char* name;
    std::vector<std::pair<QString, int>> addresses; // with their force types
};

void PrintTo(const CollisionCase& c, std::ostream* os)
{
    *os << c.name;
}

class AssetFiles : public ::testing::TestWithParam<CollisionCase> {};

const QString kLong(150, QLatin1Char('n'));

} // namespace

TEST_P(AssetFiles, DistinctAddressesGetDistinctFiles)
{
    QHash<QString, QString> owners; // file -> address
    for (const auto& [address, forceType] : GetParam().addresses) {
        const AssetPtr asset = Asset::assetFromLiteral(address, Url(address), forceType);
        ASSERT_NE(asset, nullptr) << address.toStdString();
        EXPECT_FALSE(owners.contains(asset->localPath()))
            << address.toStdString() << " and " << owners.value(asset->localPath()).toStdString() << " share "
            << asset->localPath().toStdString();
        owners.insert(asset->localPath(), address);
        for (const QString& component : asset->truncatedPath().split('/'))
            EXPECT_LE(component.size(), AssetManager::kMaximumComponentLength) << address.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AssetFiles,
    ::testing::Values(
        CollisionCase{"queryRunIntoTheName",
                      {{"http://h.example/img.png?v=1", 0}, {"http://h.example/img.png?v1", 0},
                       {"http://h.example/imgv1.png", 0}, {"http://h.example/img.png?v=1&", 0}}},
        CollisionCase{"secondQuestionMark",
                      {{"http://h.example/x.png?a=1?b=2", 0}, {"http://h.example/x.png?a=1?c=3", 0},
                       {"http://h.example/x.png?a=1", 0}}},
        CollisionCase{"slashOfTheQuery", {{"http://h.example/p?u=/a", 0}, {"http://h.example/p?u=_a", 0}}},
        CollisionCase{"stylesheetExtension",
                      {{"http://h.example/style", 2}, {"http://h.example/style.css", 2},
                       {"http://h.example/style.php", 2}, {"http://h.example/style.", 2}}},
        CollisionCase{"escapes",
                      {{"http://h.example/a%20b.png", 0}, {"http://h.example/a20b.png", 0},
                       {"http://h.example/a%2520b.png", 0}, {"http://h.example/a;20b.png", 0}}},
        CollisionCase{"extensionInsideTheName",
                      {{"http://h.example/a.png.png", 0}, {"http://h.example/a.png", 0},
                       {"http://h.example/x.pngy.png", 0}, {"http://h.example/xy.png", 0}}},
        CollisionCase{"addedDot", {{"http://h.example/image", 0}, {"http://h.example/image.", 0}}},
        CollisionCase{"noName",
                      {{"http://h.example/folder/", 0}, {"http://h.example/folder/_noname_.", 0},
                       {"http://h.example/folder/_noname_", 0}}},
        CollisionCase{"longNames",
                      {{"http://h.example/" + kLong + "1.png", 0}, {"http://h.example/" + kLong + "2.png", 0},
                       {"http://h.example/" + kLong.left(100), 0}}},
        CollisionCase{"longFolders",
                      {{"http://h.example/" + kLong + "x/f.png", 0}, {"http://h.example/" + kLong + "y/f.png", 0},
                       {"http://h.example/" + kLong.left(100) + "/f.png", 0}}},
        CollisionCase{"ports",
                      {{"http://h.example:8080/a.png", 0}, {"http://h.example8080/a.png", 0},
                       {"http://h.example:/a.png", 0}}},
        CollisionCase{"userPart", {{"http://a:b@h.example/x.png", 0}, {"http://ab@h.example/x.png", 0}}},
        CollisionCase{"slashesAndDots",
                      {{"http://h.example/a//b.png", 0}, {"http://h.example/a/b.png", 0},
                       {"http://h.example/a/../b.png", 0}, {"http://h.example/a/./b.png", 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Asset, LongComponentsAreCutToOneHundredCharacters)
{
    const QString segment(150, QLatin1Char('s'));
    const AssetPtr asset = Asset::assetFromUrl("http://example.com/" + segment + "/" + segment + ".png");
    ASSERT_NE(asset, nullptr);
    // The folder is cut; the file keeps its extension after the address's mark, within the length.
    EXPECT_TRUE(expectedPath(assetsFolder() + "/example.com/" + segment.left(100) + "/" + segment.left(100 - 21) + "=#.png")
                    .match(asset->localPath())
                    .hasMatch())
        << asset->localPath().toStdString();
}

TEST(Asset, TheFragmentIsNeitherFetchedNorStored)
{
    const AssetPtr withFragment = Asset::assetFromUrl("http://victim.example/#/css/site.css");
    const AssetPtr home = Asset::assetFromUrl("http://victim.example/");
    ASSERT_TRUE(withFragment && home);
    EXPECT_EQ(withFragment->absolute(), "http://victim.example/");
    EXPECT_EQ(withFragment->localPath(), home->localPath());
    const AssetPtr stylesheet = Asset::assetFromUrl("http://victim.example/css/site.css");
    ASSERT_TRUE(stylesheet);
    EXPECT_NE(withFragment->localPath(), stylesheet->localPath());
}

// A name the store already holds as the other kind: a folder where a file must go, a file where a folder must
// go. Such a name gets one of its own, and every other address keeps its plain path.
struct KindCase {
    const char* name;
    const char* existing;    // below the domain folder; a trailing "/" makes a folder, else a file
    const char* url;         // below http://kinds.example/
    const char* expected;    // below the domain folder
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.url;
}

class AssetKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(AssetKinds, ANameHeldAsTheOtherKindGetsItsOwn)
{
    const KindCase c = GetParam();
    const QString domainFolder = assetsFolder() + "/kinds.example";
    Paths::removeRecursively(domainFolder);
    const QString existing = domainFolder + "/" + c.existing;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(existing).path()));
    if (existing.endsWith('/'))
        ASSERT_TRUE(QDir().mkpath(existing));
    else
        ASSERT_TRUE(Paths::writeFileAtomically(existing, "x"));

    const AssetPtr asset = Asset::assetFromUrl(QStringLiteral("http://kinds.example/") + c.url);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->localPath(), domainFolder + "/" + c.expected);
    // The file can be written there, and what was there stays.
    ASSERT_TRUE(QDir().mkpath(asset->localPathHead()));
    EXPECT_TRUE(Paths::writeFileAtomically(asset->localPath(), "y"));
    if (asset->localPath() != existing) {
        EXPECT_TRUE(existing.endsWith('/') ? QFileInfo(existing).isDir() : Paths::readFile(existing) == "x");
    }
    Paths::removeRecursively(domainFolder);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AssetKinds,
    ::testing::Values(KindCase{"fileWhereAFolderIs", "v1.2/x.png", "v1.2", "v1=file.2"},
                      KindCase{"folderWhereAFileIs", "v2.0", "v2.0/x.png", "v2.0=dir/x.png"},
                      KindCase{"deeperFolderWhereAFileIs", "a/b.c", "a/b.c/d/e.png", "a/b.c=dir/d/e.png"},
                      KindCase{"folderStaysAFolder", "v3.0/", "v3.0/x.png", "v3.0/x.png"},
                      KindCase{"fileStaysAFile", "v4.png", "v4.png", "v4.png"},
                      KindCase{"unrelated", "v5.0", "v6.0/x.png", "v6.0/x.png"},
                      // Below folders that are there already: only the last name is looked at.
                      KindCase{"fileWhereAFolderIsBelowFolders", "deep/er/v7.2/x.png", "deep/er/v7.2", "deep/er/v7=file.2"},
                      KindCase{"fileBelowFolders", "deep/er/", "deep/er/v8.png", "deep/er/v8.png"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Asset, StylesheetRefersToOtherAssetsRelativeToItsOwnFolder)
{
    const Url stylesheet("http://example.com/css/site.css");
    const AssetPtr image = Asset::assetFromLiteral("http://other.example/img/c.png", stylesheet, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->relativePath(), "../../../MGN_assets/other.example/img/c.png");
    const AssetPtr sibling = Asset::assetFromLiteral("../img/d.png", stylesheet, 0);
    ASSERT_NE(sibling, nullptr);
    EXPECT_EQ(sibling->relativePath(), "../../../MGN_assets/example.com/img/d.png");
}

TEST(Asset, ExistsIsTestedOnce)
{
    const AssetPtr asset = Asset::assetFromUrl("http://example.com/once.png");
    ASSERT_NE(asset, nullptr);
    EXPECT_FALSE(asset->exists());
    ASSERT_TRUE(Paths::makeDirectories(asset->localPathHead()));
    ASSERT_TRUE(Paths::writeFile(asset->localPath(), "png"));
    EXPECT_FALSE(asset->exists()) << "the first answer is kept";
    EXPECT_TRUE(Asset::assetFromUrl("http://example.com/once.png")->exists());
}

TEST(Asset, ImageDimensionCheckDataOnlyWhenTheSizeIsUnknown)
{
    const AssetPtr asset = Asset::assetFromUrl("http://example.com/a.png");
    asset->addImageDimensionCheckData(3, 7, QSizeF(100, 50));
    EXPECT_FALSE(asset->objectForKey("image_id").isValid());
    asset->addImageDimensionCheckData(3, 0, QSizeF(0, 0));
    EXPECT_FALSE(asset->objectForKey("image_id").isValid());
    asset->addImageDimensionCheckData(3, 7, QSizeF(100, 0));
    EXPECT_EQ(asset->objectForKey("image_id").toInt(), 3);
    EXPECT_EQ(asset->objectForKey("unique_id").toInt(), 7);
}

// The registry.

TEST(Assets, OneDownloaderPerUrlUntilItsClaimEnds)
{
    Assets::manager()->clearRetainDomains(); // records left by passes of earlier tests
    const AssetPtr asset = Asset::assetFromUrl("http://example.com/reg/a.png");
    auto first = Assets::getAssetDownloader(asset, false, 5, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->asset(), asset);
    EXPECT_TRUE(Assets::assetIsBeingDownloaded(asset));
    EXPECT_EQ(Assets::getAssetDownloader(Asset::assetFromUrl("http://example.com/reg/a.png"), true, 6, nullptr, nullptr),
              nullptr)
        << "no second downloader while registered, refresh or not";

    // The unique ids were recorded both times.
    const QVariantList records = Assets::manager()->retainDomains();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(1).toMap().value("domain").toString(), "example.com");
    EXPECT_EQ(records.at(1).toMap().value("unique_id").toLongLong(), 6);

    // A downloader that is dropped without a writer releases the URL.
    first.reset();
    EXPECT_FALSE(Assets::assetIsBeingDownloaded(asset));
    EXPECT_NE(Assets::getAssetDownloader(asset, false, std::nullopt, nullptr, nullptr), nullptr);
}

TEST(Assets, FileOnDiskIsDownloadedAgainOnlyWithRefresh)
{
    const AssetPtr asset = Asset::assetFromUrl("http://example.com/reg/b.png");
    ASSERT_TRUE(Paths::makeDirectories(asset->localPathHead()));
    ASSERT_TRUE(Paths::writeFile(asset->localPath(), "png"));
    EXPECT_EQ(Assets::getAssetDownloader(asset, false, std::nullopt, nullptr, nullptr), nullptr);
    EXPECT_NE(Assets::getAssetDownloader(asset, true, std::nullopt, nullptr, nullptr), nullptr);
}

TEST(Assets, EndingADownloadPostsTheWaitingNames)
{
    const AssetPtr asset = Asset::assetFromUrl("http://example.com/reg/c.png");
    auto downloader = Assets::getAssetDownloader(asset, false, std::nullopt, nullptr, nullptr);
    ASSERT_NE(downloader, nullptr);
    const AssetPtr waiter = Asset::assetFromUrl("http://example.com/reg/c.png");
    EXPECT_TRUE(Assets::assetIsBeingDownloaded(waiter, "firstWaiter"));
    EXPECT_TRUE(Assets::assetIsBeingDownloaded(waiter, "secondWaiter"));

    QStringList heard;
    AssetPtr delivered;
    int key = 0;
    NotificationCenter::defaultCenter().addObserver(&key, QString(), nullptr, [&](const Notification& n) {
        if (n.name.endsWith("Waiter")) {
            heard.append(n.name);
            delivered = n.userInfo.value("asset").value<AssetPtr>();
        }
    });
    downloader->assetClaim()->release();
    NotificationCenter::defaultCenter().removeObserver(&key);
    EXPECT_EQ(heard, QStringList({"firstWaiter", "secondWaiter"}));
    EXPECT_EQ(delivered, asset);
    EXPECT_FALSE(Assets::assetIsBeingDownloaded(asset));
}

TEST(Assets, AStaleClaimDoesNotReleaseANewerRegistration)
{
    const AssetPtr asset = Asset::assetFromUrl("http://example.com/reg/d.png");
    auto old = Assets::getAssetDownloader(asset, false, std::nullopt, nullptr, nullptr);
    ASSERT_NE(old, nullptr);
    Assets::clearCurrentlyDownloading(); // every download was cancelled
    auto fresh = Assets::getAssetDownloader(Asset::assetFromUrl("http://example.com/reg/d.png"), false, std::nullopt,
                                            nullptr, nullptr);
    ASSERT_NE(fresh, nullptr);
    old.reset();
    EXPECT_TRUE(Assets::assetIsBeingDownloaded(asset));
}
