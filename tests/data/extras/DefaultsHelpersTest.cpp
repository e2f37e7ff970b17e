// User defaults and keychain helpers, download preferences, theme style codes, bundle values and folders.
#include "data/extras/BundleHelpers.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/MGNFileManager.h"
#include "data/extras/ThemeHelpers.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>

#include <thread>

namespace {

// Checks small helpers that read and write settings, passwords, style codes, version values and
// folders. The settings tests write raw values with setDefault and then ask the helpers what they
// make of them. Stored defaults outlive a single test case, so each parameterised case writes
// every key it depends on, using an invalid QVariant to clear a key left by an earlier case. The
// remaining tests call their helpers directly and compare results, with tables of inputs where the
// edge cases matter.
TEST(Defaults, SetDefaultPersistsAtOnceAndNilRemoves)
{
    setDefault(QStringLiteral("helperKey"), QStringLiteral("v"));
    EXPECT_EQ(getDefault(QStringLiteral("helperKey")), QVariant(QStringLiteral("v")));
    // A second reader of the same file (the next launch) sees it without any further call.
    UserDefaults reopened(UserDefaults::standardUserDefaults().path());
    EXPECT_EQ(reopened.objectForKey(QStringLiteral("helperKey")), QVariant(QStringLiteral("v")));

    setDefault(QStringLiteral("helperKey"), QVariant());
    EXPECT_FALSE(getDefault(QStringLiteral("helperKey")).isValid());
    UserDefaults reopenedAgain(UserDefaults::standardUserDefaults().path());
    EXPECT_FALSE(reopenedAgain.hasKey(QStringLiteral("helperKey")));
}

// Walks one account through store, replace and remove. A null QString stands for "no password"
// both when reading and when storing, so the test needs the account to be absent at the start and
// leaves it absent at the end.
TEST(Keychain, AccountPasswordRoundTrip)
{
    EXPECT_TRUE(keychainPassword(QStringLiteral("reader")).isNull());
    storeKeychainPassword(QStringLiteral("s3cret"), QStringLiteral("reader"));
    EXPECT_EQ(keychainPassword(QStringLiteral("reader")), QStringLiteral("s3cret"));
    // Reads the same entry through the lower layer, which pins the service name the helper stores
    // accounts under. Changing that name would leave existing passwords out of reach.
    EXPECT_EQ(Keychain::passwordForService(QStringLiteral("Stowly"), QStringLiteral("reader")), QStringLiteral("s3cret"));
    storeKeychainPassword(QStringLiteral("n3w"), QStringLiteral("reader"));
    EXPECT_EQ(keychainPassword(QStringLiteral("reader")), QStringLiteral("n3w"));
    storeKeychainPassword(QString(), QStringLiteral("reader"));
    EXPECT_TRUE(keychainPassword(QStringLiteral("reader")).isNull());
}

// The first three fields are the stored switches, where an invalid QVariant means the key is
// absent; the last two are the expected answers.
struct DownloadPrefsCase {
    QVariant automatic;
    QVariant web;
    QVariant text;
    bool webOnly;
    bool textView;
};

class DownloadPrefsTest : public ::testing::TestWithParam<DownloadPrefsCase> {};

TEST_P(DownloadPrefsTest, ReadTheThreeSwitches)
{
    setDefault(QStringLiteral("downloadAuto"), GetParam().automatic);
    setDefault(QStringLiteral("downloadWeb"), GetParam().web);
    setDefault(QStringLiteral("downloadText"), GetParam().text);
    EXPECT_EQ(downloadsWebViewOnly(), GetParam().webOnly);
    EXPECT_EQ(downloadsTextView(), GetParam().textView);
}

// With the automatic switch on, the second case is not web-only although the web switch is on, and
// text view holds with its own switch unset. An unset automatic switch acts as off: the fourth
// case is web-only. That case also shows that both answers can be true together.
INSTANTIATE_TEST_SUITE_P(Cases, DownloadPrefsTest,
                         ::testing::Values(DownloadPrefsCase{QVariant(), QVariant(), QVariant(), false, false},
                                           DownloadPrefsCase{true, true, QVariant(), false, true},
                                           DownloadPrefsCase{false, true, false, true, false},
                                           DownloadPrefsCase{QVariant(), true, true, true, true},
                                           DownloadPrefsCase{false, false, true, false, true}));

// The expected codes come in pairs, for a true and a false argument. The stored style is a
// QVariant so that a case can leave it unset or store it as text.
struct StyleCase {
    QVariant textStyle;
    bool dark;
    int lightOrDarkOn;
    int lightOrDarkOff;
    int forStyleOn;
    int forStyleOff;
};

class StyleCodeTest : public ::testing::TestWithParam<StyleCase> {};

TEST_P(StyleCodeTest, FollowTheReadingTheme)
{
    setDefault(QStringLiteral("textStyle"), GetParam().textStyle);
    EXPECT_EQ(isDarkTextStyle(), GetParam().dark);
    EXPECT_EQ(styleCodeLightOrDark(true), GetParam().lightOrDarkOn);
    EXPECT_EQ(styleCodeLightOrDark(false), GetParam().lightOrDarkOff);
    EXPECT_EQ(styleCodeForTextStyle(true), GetParam().forStyleOn);
    EXPECT_EQ(styleCodeForTextStyle(false), GetParam().forStyleOff);
}

// Styles 0, 1 and 2 give 1, 2 and 3 for true and 4, 5 and 6 for false. The light-or-dark variant
// has no third choice, so style 2 falls back to the light codes 1 and 4. An unset style counts as
// 0, and the text "1" works like the number.
INSTANTIATE_TEST_SUITE_P(Themes, StyleCodeTest,
                         ::testing::Values(StyleCase{QVariant(), false, 1, 4, 1, 4},
                                           StyleCase{0, false, 1, 4, 1, 4},
                                           StyleCase{1, true, 2, 5, 2, 5},
                                           StyleCase{QStringLiteral("1"), true, 2, 5, 2, 5},
                                           StyleCase{2, false, 1, 4, 3, 6}));

// The tables are indexed by style code. Codes 0, 1 and 4 are light, 2, 5 and 7 dark, 3 and 6
// sepia, and 8 belongs to no group. A new code needs an entry in all three tables and a higher
// loop bound.
TEST(StyleCodes, ClassifyEveryToolbarStyle)
{
    const bool light[] = {true, true, false, false, true, false, false, false, false};
    const bool dark[] = {false, false, true, false, false, true, false, true, false};
    const bool sepia[] = {false, false, false, true, false, false, true, false, false};
    for (int code = 0; code <= 8; ++code) {
        EXPECT_EQ(isLightStyleCode(code), light[code]) << code;
        EXPECT_EQ(isDarkStyleCode(code), dark[code]) << code;
        EXPECT_EQ(isSepiaStyleCode(code), sepia[code]) << code;
    }
}

struct BuildNumberCase {
    QString text;
    int number;
};

class BuildNumberTest : public ::testing::TestWithParam<BuildNumberCase> {};

TEST_P(BuildNumberTest, OnlyAWholeIntegerCounts)
{
    EXPECT_EQ(buildNumberFromText(GetParam().text), GetParam().number);
}

// Spaces around the number are accepted, but one inside it is not. Text that is not wholly an
// integer gives 0 rather than its leading digits: "43a" is 0, not 43. Callers therefore cannot
// tell bad text from a real 0.
INSTANTIATE_TEST_SUITE_P(Cases, BuildNumberTest,
                         ::testing::Values(BuildNumberCase{QStringLiteral("430"), 430},
                                           BuildNumberCase{QStringLiteral(" 12"), 12},
                                           BuildNumberCase{QStringLiteral("-3"), -3},
                                           BuildNumberCase{QStringLiteral("4.3"), 0},
                                           BuildNumberCase{QStringLiteral("43a"), 0},
                                           BuildNumberCase{QStringLiteral("12 "), 12},
                                           BuildNumberCase{QStringLiteral("1 2"), 0},
                                           BuildNumberCase{QStringLiteral(""), 0},
                                           BuildNumberCase{QStringLiteral("+"), 0}));

// Checks that the values are present and plausible without naming them, so a new version number
// does not break the test.
TEST(Bundle, VersionsComeFromTheSettingsFile)
{
    EXPECT_FALSE(appShortVersion().isEmpty());
    EXPECT_GT(appBuildNumber(), 0);
    EXPECT_EQ(resourceDirectory(), Paths::resourcesDirectory());
    EXPECT_TRUE(documentsDirectory().startsWith(Paths::home()));
}

TEST(Folders, CreateParentDirectoriesMakesEveryMissingFolder)
{
    const QString file = Paths::documentsDirectory() + QStringLiteral("/a/b/c/file.txt");
    EXPECT_TRUE(createParentDirectories(file));
    EXPECT_TRUE(QDir(Paths::documentsDirectory() + QStringLiteral("/a/b/c")).exists());
    // Only the folders are made; the last path component is taken as a file name and must not be
    // created.
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(createParentDirectories(file)); // already there
}

TEST(SafeManager, SharedOnMainAndOwnElsewhere)
{
    const auto main1 = MGNFileManager::safeManager();
    EXPECT_EQ(main1, MGNFileManager::safeManager());
    // Declared outside the thread so that both managers stay alive until they are compared. If the
    // first were freed early, the second could reuse its address and look like the same object.
    std::shared_ptr<MGNFileManager> other1;
    std::shared_ptr<MGNFileManager> other2;
    std::thread([&] {
        other1 = MGNFileManager::safeManager();
        other2 = MGNFileManager::safeManager();
    }).join();
    EXPECT_NE(other1, main1);
    // Off the main thread, each call gives a new manager, even for two calls on the same thread,
    // so a caller there must keep the pointer it got if it wants to go on using the same one.
    EXPECT_NE(other1, other2);
}

} // namespace
