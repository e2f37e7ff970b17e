/*
 * Checks the functions that treat paths purely as text: splitting, joining, trimming,
 * standardizing and confining them to a folder. Tables of cases feed the parameterized tests,
 * which turn each UTF-8 literal into a QString and compare whole results; the plain tests cover
 * appending, standardizing and NUL characters. The tests share no state and open no files, so rows
 * can be added or reordered freely.
 */
#include "platform/foundation/PathString.h"

#include <gtest/gtest.h>

#include "support/CaseText.h"

#include <ostream>
#include <string>

namespace {

struct ComponentsCase {
    const char* path;
    QStringList components;
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay beside the
// struct; a failure then shows the path instead of raw bytes.
void PrintTo(const ComponentsCase& c, std::ostream* os)
{
    *os << test::quoted(c.path);
}

class PathComponents : public ::testing::TestWithParam<ComponentsCase> {};

TEST_P(PathComponents, SplitLikeThePlatform)
{
    EXPECT_EQ(pathComponents(QString::fromUtf8(GetParam().path)), GetParam().components) << GetParam().path;
}

// Repeated slashes count as one, but a trailing slash yields a last "/" component, so "/tmp/lock/"
// has four parts and "/tmp/lock" three. A URL gets no special treatment: its query stays in the
// last component.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathComponents,
    ::testing::Values(ComponentsCase{"http://h/a//b/", {"http:", "h", "a", "b", "/"}},
                      ComponentsCase{"/tmp/scratch", {"/", "tmp", "scratch"}},
                      ComponentsCase{"/tmp/lock/", {"/", "tmp", "lock", "/"}},
                      ComponentsCase{"a/b", {"a", "b"}}, ComponentsCase{"/", {"/"}}, ComponentsCase{"", {}},
                      ComponentsCase{"http://h", {"http:", "h"}},
                      ComponentsCase{"https://h.com/p/photo.jpg?w=200", {"https:", "h.com", "p", "photo.jpg?w=200"}}));

struct PathCase {
    const char* path;
    const char* last;
    const char* extension;
    const char* withoutLast;
    const char* withoutExtension;
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << test::quoted(c.path);
}

class PathFunctions : public ::testing::TestWithParam<PathCase> {};

// Runs four functions on the same path, so a row shows how they agree: what the last component
// loses, the shortened path must lose too.
TEST_P(PathFunctions, GiveThePlatformsResults)
{
    const PathCase& c = GetParam();
    const QString path = QString::fromUtf8(c.path);
    EXPECT_EQ(lastPathComponent(path), QString::fromUtf8(c.last)) << c.path;
    EXPECT_EQ(pathExtension(path), QString::fromUtf8(c.extension)) << c.path;
    EXPECT_EQ(deletingLastPathComponent(path), QString::fromUtf8(c.withoutLast)) << c.path;
    EXPECT_EQ(deletingPathExtension(path), QString::fromUtf8(c.withoutExtension)) << c.path;
}

// Only a dot inside the last name starts an extension: ".profile" and "/dir.d/file" have none, and
// "scratch..tiff" loses its last dot and "tiff", leaving "scratch.". A trailing slash is ignored,
// and the root stays "/" even when its last component is deleted.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathFunctions,
    ::testing::Values(PathCase{"/tmp/scratch.tiff", "scratch.tiff", "tiff", "/tmp", "/tmp/scratch"},
                      PathCase{"/tmp/lock/", "lock", "", "/tmp", "/tmp/lock"},
                      PathCase{"/tmp/", "tmp", "", "/", "/tmp"}, PathCase{"/tmp", "tmp", "", "/", "/tmp"},
                      PathCase{"/", "/", "", "/", "/"}, PathCase{"scratch.tiff", "scratch.tiff", "tiff", "", "scratch"},
                      PathCase{"a/b.tar.gz", "b.tar.gz", "gz", "a", "a/b.tar"},
                      PathCase{"/dir.d/file", "file", "", "/dir.d", "/dir.d/file"},
                      PathCase{"/x/scratch..tiff", "scratch..tiff", "tiff", "/x", "/x/scratch."},
                      PathCase{"/x/.profile", ".profile", "", "/x", "/x/.profile"},
                      PathCase{"scratch.bundle/", "scratch.bundle", "bundle", "", "scratch"},
                      PathCase{"", "", "", "", ""}));

TEST(PathString, AppendingStripsTrailingSlashesAndCollapsesRepeats)
{
    EXPECT_EQ(appendingPathComponent("/tmp", "scratch.tiff"), "/tmp/scratch.tiff");
    EXPECT_EQ(appendingPathComponent("/tmp/", "scratch.tiff"), "/tmp/scratch.tiff");
    EXPECT_EQ(appendingPathComponent("/", "scratch.tiff"), "/scratch.tiff");
    EXPECT_EQ(appendingPathComponent("", "scratch.tiff"), "scratch.tiff");
    EXPECT_EQ(appendingPathComponent("/tmp", "a/b/"), "/tmp/a/b");
    // An empty component adds nothing, not even a slash.
    EXPECT_EQ(appendingPathComponent("/tmp", ""), "/tmp");
    EXPECT_EQ(appendingPathExtension("/tmp/scratch.old", "tiff"), "/tmp/scratch.old.tiff");
    // The trailing slash goes first; otherwise the extension would make a hidden file inside the
    // folder.
    EXPECT_EQ(appendingPathExtension("/tmp/", "tiff"), "/tmp.tiff");
    EXPECT_EQ(appendingPathExtension("scratch", "tiff"), "scratch.tiff");
}

TEST(PathString, StandardizingResolvesDotsAndSlashes)
{
    // "." and the empty part vanish and ".." takes "b" with it, which leaves a, c and d.
    EXPECT_EQ(standardizingPath("/a/./b/../c//d/"), "/a/c/d");
    // Nothing lies above the root, so the ".." is dropped here, while the relative path below must
    // keep the one that "a" does not cancel.
    EXPECT_EQ(standardizingPath("/../a"), "/a");
    EXPECT_EQ(standardizingPath("a/../../b"), "../b");
    // Splitting gives a final "/" component, which joining must not turn into another slash.
    EXPECT_EQ(pathWithComponents(pathComponents("/a/b/")), "/a/b");
    // Joining puts one slash between parts, so the double slash of a URL does not come back.
    EXPECT_EQ(pathWithComponents({"http:", "h", "x"}), "http:/h/x");
}

struct ConfinementCase {
    const char* relative;
    const char* expected; // nullptr: refused
};

void PrintTo(const ConfinementCase& c, std::ostream* os)
{
    *os << test::quoted(c.relative);
}

class Confinement : public ::testing::TestWithParam<ConfinementCase> {};

TEST_P(Confinement, NeverLeavesTheFolder)
{
    const ConfinementCase& c = GetParam();
    const auto result = confinedPath(QStringLiteral("/store/pages"), QString::fromUtf8(c.relative));
    if (!c.expected) {
        EXPECT_FALSE(result.has_value()) << c.relative << " -> " << result.value_or("").toStdString();
        return;
    }
    ASSERT_TRUE(result.has_value()) << c.relative;
    EXPECT_EQ(*result, QString::fromUtf8(c.expected));
    // Checks the folder rule apart from the table, so a row with a wrong expectation cannot pass
    // by agreeing with a wrong result.
    EXPECT_TRUE(*result == "/store/pages" || result->startsWith("/store/pages/"));
}

// What counts is where the path ends up: "a/../b" stays inside, while "a/./../.." goes one level
// down and two up and is refused. Percent escapes and backslashes are ordinary characters here, so
// "%2e%2e" is a name and not a step up.
INSTANTIATE_TEST_SUITE_P(
    Attempts, Confinement,
    ::testing::Values(ConfinementCase{"a/b.html", "/store/pages/a/b.html"},
                      ConfinementCase{"./a//b/", "/store/pages/a/b"},
                      ConfinementCase{"a/../b", "/store/pages/b"}, ConfinementCase{"a/..", "/store/pages"},
                      ConfinementCase{"", "/store/pages"}, ConfinementCase{"..", nullptr},
                      ConfinementCase{"../pages2/x", nullptr}, ConfinementCase{"a/../../x", nullptr},
                      ConfinementCase{"./../x", nullptr}, ConfinementCase{"a/./../..", nullptr},
                      ConfinementCase{"/etc/passwd", nullptr},
                      ConfinementCase{"%2e%2e/x", "/store/pages/%2e%2e/x"},
                      ConfinementCase{"..%2fx", "/store/pages/..%2fx"},
                      ConfinementCase{"...", "/store/pages/..."}, ConfinementCase{"..\\x", "/store/pages/..\\x"}));

TEST(PathString, ConfinementRefusesNulCharacters)
{
    EXPECT_FALSE(confinedPath("/store", QStringLiteral("a") + QChar(0) + QStringLiteral("/../../x")).has_value());
}

} // namespace
