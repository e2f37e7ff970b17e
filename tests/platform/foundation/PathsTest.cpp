/*
 * Exercises the Paths functions on real files in a temporary folder: where the home, its
 * subfolders and the resources lie, how relative names are confined, and what writing, moving,
 * copying, removing and listing do on success and on failure. The fixture points STW_HOME into the
 * temporary folder before each test, so folders created on first use appear there. Environment
 * variables, the umask, the file size limit and signal handling belong to the whole process, so a
 * test that changes one sets it again before it ends, and tests must not run side by side in
 * threads.
 */
#include "platform/foundation/Paths.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Points $STW_HOME at a fresh folder for one test and restores it afterwards.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedHome = qgetenv("STW_HOME");
        // Only the path is set; the folder is not made, so tests can see Paths create it.
        homePath = dir.path() + "/home";
        qputenv("STW_HOME", homePath.toUtf8());
    }
    void TearDown() override { qputenv("STW_HOME", savedHome); }

    QString file(const QString& name) const { return dir.path() + "/" + name; }

    // Deleted with its whole content when the fixture is destroyed, which happens after TearDown.
    QTemporaryDir dir;
    QByteArray savedHome;
    QString homePath;
};

// The getters take no argument and read the environment when called, so a plain function pointer
// is enough to table them.
struct FolderCase {
    const char* name;
    QString (*getter)();
    const char* relative;
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

// PathsTest is a plain fixture without parameters; WithParamInterface adds them while its SetUp
// and TearDown still apply.
class PathsFolderTest : public PathsTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(PathsFolderTest, folderLiesUnderHomeAndIsCreatedOnFirstUse)
{
    const FolderCase& c = GetParam();
    const QString expected = homePath + "/" + c.relative;
    // Must come before the getter is called, or the check for the folder below would not show who
    // created it.
    ASSERT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(c.getter(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Folders, PathsFolderTest,
                         ::testing::Values(FolderCase{"documents", &Paths::documentsDirectory, "Documents"},
                                           FolderCase{"support", &Paths::supportDirectory, "Library/Application Support"},
                                           FolderCase{"caches", &Paths::cachesDirectory, "Library/Caches"},
                                           FolderCase{"preferences", &Paths::preferencesDirectory, "Library/Preferences"},
                                           FolderCase{"temporary", &Paths::temporaryDirectory, "tmp"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PathsTest, homeFollowsTheEnvironmentAndDefaultsToTheUsersDataFolder)
{
    EXPECT_EQ(Paths::home(), homePath);
    EXPECT_TRUE(QFileInfo(homePath).isDir());

    const QString other = dir.path() + "/other/./home/";
    // The change takes effect on the next call, so home() cannot keep an earlier answer. The value
    // is also cleaned: "/other/./home/" becomes "/other/home".
    qputenv("STW_HOME", other.toUtf8());
    EXPECT_EQ(Paths::home(), dir.path() + "/other/home");

    qunsetenv("STW_HOME");
    const QByteArray savedUserHome = qgetenv("HOME");
    // home() creates the folder it returns, so HOME points into the temporary folder to keep the
    // user's real data folder out of the test. TearDown does not cover HOME; the EXPECT between
    // lets the line that sets it again run even after a mismatch.
    qputenv("HOME", dir.path().toUtf8());
    EXPECT_EQ(Paths::home(), dir.path() + "/.local/share/stowly");
    qputenv("HOME", savedUserHome);
}

TEST_F(PathsTest, resourcesComeFromTheEnvironmentElseTheStagedBuildCopy)
{
    const QByteArray saved = qgetenv("STW_RESOURCES");
    qputenv("STW_RESOURCES", dir.path().toUtf8());
    EXPECT_EQ(Paths::resourcesDirectory(), dir.path());
    EXPECT_EQ(Paths::resourcePath("images/a.png"), dir.path() + "/images/a.png");
    // A path that leaves the resource folder is answered with an empty string.
    EXPECT_EQ(Paths::resourcePath("../secret"), QString());

    qunsetenv("STW_RESOURCES");
#ifdef STW_BUILD_RESOURCES_DIR
    EXPECT_EQ(Paths::resourcesDirectory(), QDir::cleanPath(STW_BUILD_RESOURCES_DIR));
#endif
    // A null array means the variable was not set before, and then it stays unset.
    if (!saved.isNull())
        qputenv("STW_RESOURCES", saved);
}

struct ConfineCase {
    const char* relative;
    const char* expected; // below "/data/res"; nullptr: refused
};
void PrintTo(const ConfineCase& c, std::ostream* os) { *os << '"' << c.relative << '"'; }

class ConfinedPathTest : public ::testing::TestWithParam<ConfineCase> {};

TEST_P(ConfinedPathTest, keepsOutsideInputInsideItsFolder)
{
    const ConfineCase& c = GetParam();
    // Refusal is an empty string here. QString treats null and empty as equal, so either form
    // passes.
    const QString expected = c.expected ? QString::fromUtf8(c.expected) : QString();
    EXPECT_EQ(Paths::confinedPath("/data/res", QString::fromUtf8(c.relative)), expected) << c.relative;
}

// An empty name gives the folder itself, and a ".." is fine as long as the path does not climb
// above the folder.
INSTANTIATE_TEST_SUITE_P(Cases, ConfinedPathTest,
                         ::testing::Values(ConfineCase{"a/b.png", "/data/res/a/b.png"},
                                           ConfineCase{"./a//b/", "/data/res/a/b"},
                                           ConfineCase{"a/../b", "/data/res/b"},
                                           ConfineCase{"", "/data/res"},
                                           ConfineCase{"..", nullptr},
                                           ConfineCase{"../x", nullptr},
                                           ConfineCase{"a/../../x", nullptr},
                                           ConfineCase{"../res2/x", nullptr}, // shares the folder's prefix
                                           ConfineCase{"/etc/passwd", nullptr}));

TEST_F(PathsTest, atomicWriteReplacesTheFileAndLeavesNoTemporaryFile)
{
    const QString path = file("data.bin");
    ASSERT_TRUE(Paths::writeFileAtomically(path, "first"));
    ASSERT_TRUE(Paths::writeFileAtomically(path, "second, longer"));
    EXPECT_EQ(Paths::readFile(path), QByteArray("second, longer"));
    ASSERT_TRUE(Paths::writeFileAtomically(path, ""));
    // Starts false so that only a successful read can set it; the flag is what tells an empty file
    // from a failed read.
    bool ok = false;
    EXPECT_EQ(Paths::readFile(path, &ok), QByteArray());
    EXPECT_TRUE(ok);
    // The listing includes hidden files, so a temporary file with a leading dot would show up too.
    EXPECT_EQ(Paths::children(dir.path()), QStringList{"data.bin"});
}

// Runs `write` while files may grow to 1 KiB only, so a larger write fails half-way (the signal the limit sends is
// ignored, so the write call fails instead). False when the limit could not be set.
template <typename Write>
bool withFilesOf1KiBAtMost(Write write)
{
    // Kept whole so that the same limits can be set again at the end.
    struct rlimit saved {};
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return false;
    // Must come before the limit: by default this signal ends the process.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowers only the soft limit. The hard limit stays, because an ordinary process could not
    // raise it again afterwards. Until the limit is lifted it holds for other threads' files as
    // well.
    small.rlim_cur = 1024;
    const bool limited = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    if (limited)
        write();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Comes after the limit is lifted, so no write can meet the old handler while the limit still
    // applies.
    std::signal(SIGXFSZ, savedHandler);
    return limited;
}

TEST_F(PathsTest, failedAtomicWriteKeepsTheOldContentWhole)
{
    const QString path = file("data.bin");
    ASSERT_TRUE(Paths::writeFileAtomically(path, "old content"));

    // Starts true, so the check below passes only if the write ran and reported failure.
    bool written = true;
    // 64 KiB against a limit of 1 KiB: the write can begin but not finish, which is the moment the
    // old file must survive.
    ASSERT_TRUE(withFilesOf1KiBAtMost([&] { written = Paths::writeFileAtomically(path, QByteArray(64 * 1024, 'x')); }));

    EXPECT_FALSE(written);
    EXPECT_EQ(Paths::readFile(path), QByteArray("old content"));
    EXPECT_EQ(Paths::children(dir.path()), QStringList{"data.bin"});
}

// With no old file to fall back on, neither way of writing may leave a partial file under the name
// or a temporary one beside it.
TEST_F(PathsTest, failedWriteOfANewFileLeavesNothing)
{
    bool flushed = true, unflushed = true;
    ASSERT_TRUE(withFilesOf1KiBAtMost([&] {
        flushed = Paths::writeFileAtomically(file("flushed.bin"), QByteArray(64 * 1024, 'x'));
        unflushed = Paths::replaceFile(file("unflushed.bin"), QByteArray(64 * 1024, 'x'));
    }));

    EXPECT_FALSE(flushed);
    EXPECT_FALSE(unflushed);
    EXPECT_EQ(Paths::children(dir.path()), QStringList{});
}

TEST_F(PathsTest, atomicWriteRefusesAMissingFolderOrAFolderInTheWay)
{
    EXPECT_FALSE(Paths::writeFileAtomically(file("missing/data.bin"), "x"));
    // The parent folder must not be created as a side effect of the refused write.
    EXPECT_FALSE(QFileInfo::exists(file("missing")));

    // The inner folder gives the folder some content, whose survival is checked after the refusal.
    ASSERT_TRUE(Paths::makeDirectories(file("folder/inner")));
    EXPECT_FALSE(Paths::writeFileAtomically(file("folder"), "x"));
    EXPECT_TRUE(QFileInfo(file("folder/inner")).isDir());
}

TEST_F(PathsTest, atomicWriteKeepsOrSetsPermissions)
{
    const QString kept = file("kept");
    ASSERT_TRUE(Paths::writeFile(kept, "a"));
    // 0640 is not what a usual umask gives a new file, so finding it after the write shows that
    // the mode was carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    ASSERT_TRUE(Paths::writeFileAtomically(kept, "b"));
    EXPECT_EQ(test::permissions(kept), 0640);

    const QString secret = file("secret");
    // With no mask, a file made with broader permissions than 0600 would keep them and be noticed.
    const mode_t savedMask = ::umask(0);
    // The result is stored and asserted only after the umask is back, because a failing ASSERT
    // leaves the test at once.
    const bool written = Paths::writeFileAtomically(secret, "s", 0600);
    ::umask(savedMask);
    ASSERT_TRUE(written);
    EXPECT_EQ(test::permissions(secret), 0600);
    // A mode given explicitly wins over the 0640 the existing file has.
    ASSERT_TRUE(Paths::writeFileAtomically(kept, "c", 0600));
    EXPECT_EQ(test::permissions(kept), 0600);
}

TEST_F(PathsTest, moveReplacesAnExistingFile)
{
    ASSERT_TRUE(Paths::writeFile(file("a"), "A"));
    ASSERT_TRUE(Paths::writeFile(file("b"), "B"));
    EXPECT_TRUE(Paths::movePath(file("a"), file("b")));
    EXPECT_FALSE(Paths::fileExists(file("a")));
    EXPECT_EQ(Paths::readFile(file("b")), QByteArray("A"));

    // A folder moves with its content, and a missing source is reported as failure.
    ASSERT_TRUE(Paths::makeDirectories(file("d1/x")));
    EXPECT_TRUE(Paths::movePath(file("d1"), file("d2")));
    EXPECT_TRUE(Paths::directoryExists(file("d2/x")));
    EXPECT_FALSE(Paths::movePath(file("nothing"), file("d3")));
}

TEST_F(PathsTest, copyHonoursReplace)
{
    ASSERT_TRUE(Paths::writeFile(file("src"), "new"));
    ASSERT_TRUE(Paths::writeFile(file("dst"), "old"));
    // Without replace, an existing target makes the copy fail and stays as it was.
    EXPECT_FALSE(Paths::copyFile(file("src"), file("dst"), false));
    EXPECT_EQ(Paths::readFile(file("dst")), QByteArray("old"));
    EXPECT_TRUE(Paths::copyFile(file("src"), file("dst"), true));
    EXPECT_EQ(Paths::readFile(file("dst")), QByteArray("new"));
    EXPECT_TRUE(Paths::copyFile(file("src"), file("fresh"), false));
    EXPECT_EQ(Paths::readFile(file("fresh")), QByteArray("new"));
    EXPECT_EQ(Paths::readFile(file("src")), QByteArray("new"));
    // A link to nothing is replaced by a whole copy (the copy is written a second way after the first found
    // the name taken).
    ASSERT_TRUE(QFile::link(file("nowhere"), file("dangling")));
    // Succeeds even without replace, since there is no file behind the link to protect.
    EXPECT_TRUE(Paths::copyFile(file("src"), file("dangling"), false));
    EXPECT_FALSE(QFileInfo(file("dangling")).isSymLink());
    EXPECT_EQ(Paths::readFile(file("dangling")), QByteArray("new"));
    EXPECT_FALSE(Paths::copyFile(file("missing"), file("x"), true));
    // A copy that fails for want of a source must not leave an empty target.
    EXPECT_FALSE(Paths::fileExists(file("x")));
}

TEST_F(PathsTest, removeRecursivelyDeletesTreesAndNeverFollowsLinks)
{
    ASSERT_TRUE(Paths::makeDirectories(file("tree/a/b")));
    ASSERT_TRUE(Paths::writeFile(file("tree/a/b/f"), "x"));
    EXPECT_TRUE(Paths::removeRecursively(file("tree")));
    EXPECT_FALSE(Paths::fileExists(file("tree")));
    EXPECT_TRUE(Paths::removeRecursively(file("tree"))); // nothing there: nothing left

    ASSERT_TRUE(Paths::makeDirectories(file("target")));
    ASSERT_TRUE(Paths::writeFile(file("target/keep"), "x"));
    // The link points to a folder with a file in it, so following the link would delete "keep";
    // only the link itself may go.
    ASSERT_TRUE(QFile::link(file("target"), file("link")));
    EXPECT_TRUE(Paths::removeRecursively(file("link")));
    EXPECT_FALSE(QFileInfo(file("link")).isSymLink());
    EXPECT_TRUE(Paths::fileExists(file("target/keep")));
}

TEST_F(PathsTest, childrenAndExistence)
{
    ASSERT_TRUE(Paths::makeDirectories(file("d/sub")));
    ASSERT_TRUE(Paths::writeFile(file("d/b"), "x"));
    ASSERT_TRUE(Paths::writeFile(file("d/.hidden"), "x"));
    // Names come sorted, with hidden entries included and files and folders mixed.
    EXPECT_EQ(Paths::children(file("d")), (QStringList{".hidden", "b", "sub"}));
    EXPECT_TRUE(Paths::children(file("none")).isEmpty());

    EXPECT_TRUE(Paths::fileExists(file("d/b")));
    EXPECT_TRUE(Paths::fileExists(file("d/sub")));
    EXPECT_TRUE(Paths::directoryExists(file("d/sub")));
    EXPECT_FALSE(Paths::directoryExists(file("d/b")));

    // Set to the opposite of the expected outcome before each read, so a function that leaves the
    // flag alone is caught.
    bool ok = true;
    EXPECT_TRUE(Paths::readFile(file("d/none"), &ok).isEmpty());
    EXPECT_FALSE(ok);
    ok = true;
    // A folder exists but has no bytes to read, so this must fail like a missing file.
    Paths::readFile(file("d/sub"), &ok);
    EXPECT_FALSE(ok);

    const QDateTime modified = Paths::modificationDate(file("d/b"));
    EXPECT_TRUE(modified.isValid());
    EXPECT_EQ(modified.timeSpec(), Qt::UTC);
    // The file was written moments ago; a minute either way allows for a slow run and coarse
    // timestamps, while a mix-up of local time and UTC by an hour or more would fail.
    EXPECT_LE(qAbs(modified.secsTo(QDateTime::currentDateTimeUtc())), 60);
    EXPECT_FALSE(Paths::modificationDate(file("d/none")).isValid());

    EXPECT_TRUE(Paths::excludeFromBackup(file("d/sub")));
    // Reports failure for a path that does not exist.
    EXPECT_FALSE(Paths::excludeFromBackup(file("d/none")));
}

} // namespace
