// The offline store layout: generations, folders, item and temporary paths, clean-up, and confinement of
// every path built from outside input.
#include "offline/AssetManager.h"

#include "platform/foundation/PathString.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UserDefaults.h"

#include "OfflineTestSupport.h"
#include "support/ChildTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

// Compares text only and does not ask the file system. The slash added to the folder keeps a
// sibling with a longer name out: "/s/cache01" is not inside "/s/cache0", and neither is the
// folder itself.
bool isInside(const QString& path, const QString& folder)
{
    // A path can begin with the folder and still climb out of it, as "/s/cache0/../x" does, so
    // ".." is refused both as a middle component and as the last one.
    return path.startsWith(folder + QLatin1Char('/')) && !path.contains(QLatin1String("/../"))
        && !path.endsWith(QLatin1String("/.."));
}

} // namespace

// The shared manager of the offline store is set up once per process, on its first use, in the home as it finds
// it: the tests of that first set-up (and the one that switches its generation) each run in a process of their
// own, with a fresh home.

TEST(AssetManager, FirstLaunchCreatesGenerationZeroAndItsFolders)
{
    if (test::handedToChildProcess())
        return;
    // This call does the whole first set-up, including the stored settings, so the defaults are
    // read only after it.
    AssetManager* general = AssetManager::generalManager();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    EXPECT_EQ(general->PATH_PREFIX_NAME(), "cache0");
    EXPECT_EQ(defaults.integerForKey(AssetManager::kOfflinePrefixNumberKey), 0);
    // A missing number could also read as zero, so the presence of the key is checked as well as
    // its value.
    EXPECT_TRUE(defaults.hasKey(AssetManager::kOfflinePrefixNumberKey));
    // The value tells how the set-up went: 1 when this manager made the generation folder, -1 when
    // a creating manager found it in place, 0 when creation was not asked for.
    EXPECT_EQ(general->offlinePathHadToBeCreated(), 1);
    EXPECT_EQ(general->PATH_MGN(), Paths::supportDirectory() + "/offline");
    EXPECT_EQ(general->PATH_CACHE(), general->PATH_MGN() + "/cache0");
    EXPECT_TRUE(Paths::directoryExists(general->PATH_PAGES()));
    EXPECT_TRUE(Paths::directoryExists(general->PATH_TEMP()));
    EXPECT_TRUE(Paths::directoryExists(general->PATH_TEMP_SESSION()));
    EXPECT_FALSE(Paths::directoryExists(general->PATH_ASSETS())) << "assets are made by the writers";
    // The random part is eight lower-case letters or digits, which keeps the session folders of
    // several managers apart.
    EXPECT_TRUE(general->SESSION_FOLDER_NAME().contains(QRegularExpression("^MGN_session\\.[a-z0-9]{8}$")));

    // A second manager finds the generation in place and computes the same store paths.
    const auto second = AssetManager::initAndCheckForOfflinePath(true);
    EXPECT_EQ(second->offlinePathHadToBeCreated(), -1);
    EXPECT_EQ(second->PATH_ASSETS(), general->PATH_ASSETS());
    // Managers share the store but not the session folder, so one manager's temporary files do not
    // land among another's.
    EXPECT_NE(second->SESSION_FOLDER_NAME(), general->SESSION_FOLDER_NAME());

    // Without creation nothing is reported or touched.
    const auto reader = AssetManager::initAndCheckForOfflinePath(false);
    EXPECT_EQ(reader->offlinePathHadToBeCreated(), 0);
    // The reader still computes a session path, but with creation off no folder is made for it.
    EXPECT_FALSE(Paths::directoryExists(reader->PATH_TEMP_SESSION()));
}

TEST(AssetManager, GenerationNumberContinuesFromTheStoredNumber)
{
    // Only the number is stored (the generation's name, which a set-up stores, would be used as it is).
    UserDefaults::standardUserDefaults().removeObjectForKey(AssetManager::kOfflinePrefixKey);
    // The stored number is the last one used, so 5 makes the set-up below take 6.
    UserDefaults::standardUserDefaults().setObject(5, AssetManager::kOfflinePrefixNumberKey);
    const auto manager = AssetManager::initAndCheckForOfflinePath(false);
    EXPECT_EQ(manager->PATH_PREFIX_NAME(), "cache6");
    // Getting 7 here shows that the set-up wrote its 6 back to the defaults, although it was told
    // not to create folders. Had it only computed the name, this call would return "cache6" again.
    EXPECT_EQ(AssetManager::incrementOfflinePrefix(), "cache7");
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(AssetManager::kOfflinePrefixKey), "cache7");
}

TEST(AssetManager, GenerationNameFromDefaultsCannotLeaveTheStore)
{
    // A stored name is normally used as it is, so this one would lead two folders above the store
    // if it were joined to the path.
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("../../escape"), AssetManager::kOfflinePrefixKey);
    const auto manager = AssetManager::initAndCheckForOfflinePath(true);
    // The name is dropped altogether, not shortened to "escape": the cache folder falls back to
    // the store root, and the page folder still lies below that.
    EXPECT_EQ(manager->PATH_CACHE(), manager->PATH_MGN());
    EXPECT_TRUE(isInside(manager->PATH_PAGES(), manager->PATH_MGN()));
}

TEST(AssetManager, OldStoreInTheCachesFolderMovesOverOnce)
{
    if (test::handedToChildProcess())
        return;
    // An earlier version kept generation cache0 in the caches folder.
    const QString old = Paths::cachesDirectory() + "/offline/cache0/MGN_pages/7";
    ASSERT_TRUE(Paths::makeDirectories(old));
    ASSERT_TRUE(Paths::writeFile(old + "/web.html", "saved"));

    // The move is part of the first set-up of the shared manager, so the old folder and its file
    // have to exist before this call.
    AssetManager* general = AssetManager::generalManager();
    EXPECT_EQ(general->offlinePathHadToBeCreated(), 0) << "saved items keep their download states";
    // Item 7 keeps its number and its file name; only the folders above it change, from the caches
    // folder to the store of the current generation.
    EXPECT_EQ(Paths::readFile(general->PATH_PAGES() + "/7/web.html"), "saved");
    // The old generation folder must be gone, which tells a move from a copy.
    EXPECT_FALSE(Paths::directoryExists(Paths::cachesDirectory() + "/offline/cache0"));
    EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey(AssetManager::kHaveCheckedForCacheClearingFixKey));
}

TEST(AssetManager, AppCacheManagerUsesTheDocumentsHtmlFolderWithoutGenerations)
{
    AssetManager* manager = AssetManager::appCacheManager();
    // With no generation there is no "cacheN" level: the store root and the cache folder are the
    // same, and the asset folder lies directly below.
    EXPECT_EQ(manager->PATH_MGN(), Paths::documentsDirectory() + "/html");
    EXPECT_EQ(manager->PATH_CACHE(), manager->PATH_MGN());
    EXPECT_EQ(manager->PATH_ASSETS(), manager->PATH_MGN() + "/MGN_assets");
    EXPECT_EQ(manager->offlinePathHadToBeCreated(), -1);
    EXPECT_TRUE(Paths::directoryExists(manager->PATH_PAGES()));
}

// A MIME type and the file name it must lead to inside the item's folder.
struct MimeCase {
    const char* mime;
    const char* file;
};

class AssetManagerMime : public ::testing::TestWithParam<MimeCase> {};

TEST_P(AssetManagerMime, WebFileExtensionFollowsTheMimeTable)
{
    // Only paths are compared in this test, so the manager is set up without making folders.
    const auto manager = AssetManager::initAndCheckForOfflinePath(false);
    const MimeCase c = GetParam();
    EXPECT_EQ(manager->pathForWeb(12, QString::fromLatin1(c.mime)), manager->PATH_PAGES() + "/12/" + c.file);
}

// The lookup is exact and case-sensitive: "APPLICATION/PDF" misses the entry for
// "application/pdf". An empty type and types outside the table get "web.html", so a path comes
// back for them too.
INSTANTIATE_TEST_SUITE_P(Table, AssetManagerMime,
                         ::testing::Values(MimeCase{"application/pdf", "web.pdf"},
                                           MimeCase{"application/msword", "web.doc"},
                                           MimeCase{"application/vnd.ms-excel", "web.xls"},
                                           MimeCase{"application/vnd.ms-powerpoint", "web.ppt"},
                                           MimeCase{"text/plain", "web.html"}, MimeCase{"", "web.html"},
                                           MimeCase{"APPLICATION/PDF", "web.html"},
                                           MimeCase{"application/xhtml+xml", "web.html"}));

TEST(AssetManager, ItemPaths)
{
    const auto manager = AssetManager::initAndCheckForOfflinePath(false);
    EXPECT_EQ(manager->folderPathForUniqueId(42), manager->PATH_PAGES() + "/42");
    // The text version lies beside the web file in the folder of the item, so removing that folder
    // removes both.
    EXPECT_EQ(manager->pathForText(42), manager->PATH_PAGES() + "/42/text.html");
}

TEST(AssetManager, CleanPathNameRemovesExactlyTheTwelveCharacters)
{
    // One of the twelve characters stands between each two letters, so the thirteen letters come
    // out joined and any character left in would show.
    EXPECT_EQ(AssetManager::cleanPathName(QStringLiteral("a#b=c?d&e%f;g:h*i\"j<k>l|m")), "abcdefghijklm");
    // Slashes and dots pass through unchanged. Cleaning a name therefore does not confine a path;
    // ".." components have to be handled separately, as the temporary addresses below check.
    EXPECT_EQ(AssetManager::cleanPathName(QStringLiteral("keep/these. spaces_and-LETTERS")),
              "keep/these. spaces_and-LETTERS");
}

struct TempUrlCase {
    const char* url;
    const char* expected; // below PATH_TEMP; nullptr: only confinement is checked
};

class AssetManagerTempUrl : public ::testing::TestWithParam<TempUrlCase> {};

TEST_P(AssetManagerTempUrl, StaysBelowTheTemporaryFolder)
{
    const auto manager = AssetManager::initAndCheckForOfflinePath(false);
    const TempUrlCase c = GetParam();
    const Url url(QString::fromLatin1(c.url));
    ASSERT_TRUE(url.isValid()) << c.url;
    // Despite its name the method gives the path of the file itself: the write tests below store
    // their data at exactly this path.
    const QString path = manager->folderPathForTempURL(url);
    EXPECT_TRUE(isInside(path, manager->PATH_TEMP())) << path.toStdString();
    if (c.expected) {
        EXPECT_EQ(path, manager->PATH_TEMP() + "/" + c.expected);
    }
}

// The scheme and the host become the first two folders. Characters that cleanPathName removes
// vanish: "page.php?x=1#frag" turns into "page.phpx1frag". Components "." and ".." are left out
// without going up a level, so "p?next=/../../../../etc/passwd" ends as "pnext/etc/passwd". The
// percent sign is removed and not decoded, which makes "%2e%2e" the harmless name "2e2e". A slash
// at the end adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, AssetManagerTempUrl,
    ::testing::Values(TempUrlCase{"http://example.com/a/b/page.php?x=1#frag", "http/example.com/a/b/page.phpx1frag"},
                      TempUrlCase{"https://example.com/", "https/example.com"},
                      TempUrlCase{"http://example.com/p?next=/../../../../etc/passwd", "http/example.com/pnext/etc/passwd"},
                      TempUrlCase{"http://example.com/a/./b/%2e%2e/c", "http/example.com/a/b/2e2e/c"},
                      TempUrlCase{"http://example.com/x?/..", "http/example.com/x"},
                      TempUrlCase{"http://example.com/q?a=..%2F..%2F", nullptr}));

// Article views of bare URLs are written where any address can be written: a long address is cut per component
// (the writer's temporary name still fits), and a saved address never blocks another one below it or above it.
struct TempWriteCase {
    // Used as the test's name suffix, so it may hold only letters, digits and underscores.
    const char* name;
    QStringList urls; // saved in this order
};

class AssetManagerTempWrites : public ::testing::TestWithParam<TempWriteCase> {};

TEST_P(AssetManagerTempWrites, EveryAddressCanBeSavedAndKeepsItsFile)
{
    const auto manager = AssetManager::initAndCheckForOfflinePath(true);
    // The cases share one host, and a file left by one would change what the next finds on disk,
    // so its folder is removed before and after.
    Paths::removeRecursively(manager->PATH_TEMP() + "/http/temp.example");
    QStringList paths;
    for (const QString& url : GetParam().urls) {
        const QString path = manager->folderPathForTempURL(Url(url));
        ASSERT_FALSE(path.isEmpty()) << url.toStdString();
        EXPECT_TRUE(isInside(path, manager->PATH_TEMP()));
        // Skips the temporary folder and the slash after it, so that only the components made from
        // the address are measured.
        for (const QString& component : path.mid(manager->PATH_TEMP().size() + 1).split('/'))
            EXPECT_LE(component.size(), AssetManager::kMaximumComponentLength);
        // Fails if a component above the file exists as a plain file. That is how an address saved
        // earlier would block one below it, such as "/a/b" blocking "/a/b/c".
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
        EXPECT_TRUE(Paths::writeFileAtomically(path, url.toUtf8())) << path.toStdString();
        // The same address finds its file again.
        EXPECT_EQ(manager->folderPathForTempURL(Url(url)), path);
        paths << path;
    }
    // Read back only after all addresses are saved: each file holds its own address, so one that a
    // later address overwrote would show here.
    for (qsizetype i = 0; i < paths.size(); ++i)
        EXPECT_EQ(Paths::readFile(paths.at(i)), GetParam().urls.at(i).toUtf8()) << paths.at(i).toStdString();
    Paths::removeRecursively(manager->PATH_TEMP() + "/http/temp.example");
}

// The long cases exceed the 255 bytes that common file systems allow in a name; in "longQuery" the
// query joins the last component, "readu" plus 600 letters. The other cases save an address and
// one below it in both orders, since a path cannot be a file and a folder at once.
INSTANTIATE_TEST_SUITE_P(
    Table, AssetManagerTempWrites,
    ::testing::Values(
        TempWriteCase{"longPath", {"http://temp.example/" + QString(300, 'a') + "/" + QString(400, 'b') + ".html"}},
        TempWriteCase{"longQuery", {"http://temp.example/read?u=" + QString(600, 'q')}},
        TempWriteCase{"homeThenPage", {"http://temp.example/", "http://temp.example/x"}},
        TempWriteCase{"pageThenHome", {"http://temp.example/x", "http://temp.example/"}},
        TempWriteCase{"folderThenDeeper", {"http://temp.example/a/b", "http://temp.example/a/b/c", "http://temp.example/a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AssetManager, ClearOldCachesKeepsCurrentGenerationSessionAndPlainFiles)
{
    if (test::handedToChildProcess())
        return;
    AssetManager* general = AssetManager::generalManager();
    // Remembered now, because PATH_CACHE names the new generation after the switch below.
    const QString oldGeneration = general->PATH_CACHE();
    ASSERT_TRUE(Paths::writeFile(general->PATH_PAGES() + "/old.html", "x"));
    // It has the form of a session folder but not the name of this manager's own, like one left
    // behind by an earlier run.
    const QString oldSession = general->PATH_MGN() + "/MGN_session.abcd1234";
    ASSERT_TRUE(Paths::makeDirectories(oldSession));
    ASSERT_TRUE(Paths::writeFile(general->PATH_MGN() + "/note.txt", "kept"));

    // Incrementing stores the new name and returns it, but the manager keeps its own: the name is
    // set on it first, then setupPaths derives the paths from it and makes the folders.
    general->setPATH_PREFIX_NAME(AssetManager::incrementOfflinePrefix());
    general->setupPaths(true);
    EXPECT_EQ(general->PATH_PREFIX_NAME(), "cache1");
    EXPECT_EQ(general->offlinePathHadToBeCreated(), 1);

    // Has to come after the switch: cache0 is removed because it is no longer the manager's
    // generation.
    general->clearOldCaches();
    EXPECT_FALSE(Paths::directoryExists(oldGeneration));
    EXPECT_FALSE(Paths::directoryExists(oldSession));
    EXPECT_TRUE(Paths::directoryExists(general->PATH_CACHE()));
    EXPECT_TRUE(Paths::directoryExists(general->PATH_TEMP_SESSION()));
    EXPECT_TRUE(Paths::fileExists(general->PATH_MGN() + "/note.txt"));
}

TEST(AssetManager, ClearTempEmptiesTheTemporaryFolder)
{
    const auto manager = AssetManager::initAndCheckForOfflinePath(true);
    ASSERT_TRUE(Paths::makeDirectories(manager->PATH_TEMP() + "/http/x"));
    manager->clearTemp();
    // The folder itself must still be there, so a later writer finds it; only its contents go.
    EXPECT_TRUE(Paths::directoryExists(manager->PATH_TEMP()));
    EXPECT_TRUE(Paths::children(manager->PATH_TEMP()).isEmpty());
}

TEST(AssetManager, RemovalsNeverReachOutsideTheirFolder)
{
    const auto manager = AssetManager::initAndCheckForOfflinePath(true);
    ASSERT_TRUE(Paths::makeDirectories(manager->PATH_ASSETS() + "/example.com/img"));
    ASSERT_TRUE(Paths::makeDirectories(manager->PATH_PAGES() + "/9"));

    // An empty name and "." mean the asset folder itself, ".." and "../MGN_pages" lead out of it,
    // and "example.com/img/.." resolves to another domain's folder. All are refused without
    // removing anything.
    for (const char* domain : {"", ".", "..", "../MGN_pages", "example.com/img/.."})
        manager->removeAssetDomain(QString::fromLatin1(domain));
    EXPECT_TRUE(Paths::directoryExists(manager->PATH_ASSETS() + "/example.com/img"));
    EXPECT_TRUE(Paths::directoryExists(manager->PATH_PAGES() + "/9"));

    // A plain domain name removes its folder with everything below it, here including "img".
    manager->removeAssetDomain(QStringLiteral("example.com"));
    EXPECT_FALSE(Paths::directoryExists(manager->PATH_ASSETS() + "/example.com"));
    manager->removeFolderForUniqueId(9);
    EXPECT_FALSE(Paths::directoryExists(manager->PATH_PAGES() + "/9"));
    // Only the folder of item 9 goes; the page folder that holds all items stays.
    EXPECT_TRUE(Paths::directoryExists(manager->PATH_PAGES()));
}

TEST(AssetManager, TemporaryFilesLandInTheSessionFolderUnderTheirLastName)
{
    const auto manager = AssetManager::initAndCheckForOfflinePath(true);
    // Only the last component of the suggested name is used, so the two ".." before it have no
    // effect on where the file lands.
    const QString path = manager->pathByCreatingTemporaryFileForData("jpeg", QStringLiteral("../../avatar.jpg"));
    EXPECT_EQ(path, manager->PATH_TEMP_SESSION() + "/avatar.jpg");
    EXPECT_EQ(Paths::readFile(path), "jpeg");
    // The last component of ".." is no file name, and an empty name has none at all. An empty path
    // tells the caller so.
    EXPECT_TRUE(manager->pathByCreatingTemporaryFileForData("x", QStringLiteral("..")).isEmpty());
    EXPECT_TRUE(manager->pathByCreatingTemporaryFileForData("x", QString()).isEmpty());
}

TEST(AssetManager, CopyFileReplacesOnlyWhenAsked)
{
    const auto manager = AssetManager::initAndCheckForOfflinePath(false);
    const QString from = Paths::temporaryDirectory() + "/from.txt";
    const QString to = Paths::temporaryDirectory() + "/deep/er/to.txt";
    ASSERT_TRUE(Paths::writeFile(from, "new"));
    // The folders "deep/er" need not exist beforehand; the copy makes them.
    EXPECT_TRUE(manager->copyFile(from, to, false));
    EXPECT_EQ(Paths::readFile(to), "new");
    ASSERT_TRUE(Paths::writeFile(from, "newer"));
    // True here means that the target is in place, not that it was written: the older contents
    // stay, as the next check shows.
    EXPECT_TRUE(manager->copyFile(from, to, false));
    EXPECT_EQ(Paths::readFile(to), "new");
    EXPECT_TRUE(manager->copyFile(from, to, true));
    EXPECT_EQ(Paths::readFile(to), "newer");
    // A missing source is a failure even when replacing is allowed.
    EXPECT_FALSE(manager->copyFile(Paths::temporaryDirectory() + "/none", to, true));
}
