// The action-name table, toolbar item types, geometry from dictionaries, key-path and text templates.
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/NameHelpers.h"
#include "data/services/DeviceServices.h"

#include <gtest/gtest.h>

namespace {

// Checks the helpers that turn names into codes, dictionaries into rectangles and sizes, and
// templates into finished text. The action codes are run row by row through a parameterised test,
// and a separate test looks at the table as a whole, so a changed code and a repeated one both
// show. The template tests share a fixture that installs a headless device and two defaults before
// a test and takes them away afterwards, because expansion reads both from process-wide state.
struct ActionCase {
    const char* name;
    int code;
};

class ActionIdForNameTest : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ActionIdForNameTest, GivesTheCodeOfTheActionTable)
{
    EXPECT_EQ(actionIdForName(QString::fromLatin1(GetParam().name)), GetParam().code);
}

const ActionCase kActions[] = {
    {"add", 1}, {"opened_article", 2}, {"archive", 3}, {"favorite", 4}, {"unfavorite", 5}, {"delete", 6},
    {"tags_add", 7}, {"tags_replace", 8}, {"tags_remove", 9}, {"tag_rename", 10}, {"tags_clear", 11},
    {"scrolled", 12}, {"opened_web", 13}, {"tag_delete", 14}, {"readd", 15}, {"add_list_meta", 16},
    {"opened_video", 17}, {"opened_app", 18}, {"closed_app", 19}, {"logged_out", 20}, {"pv", 21},
    {"shared_to", 27}, {"share_ignored", 29}, {"share_blocked", 30}, {"share_added", 31}, {"liked", 32},
    {"unliked", 33}, {"commented", 34}, {"comment_deleted", 35}, {"share_viewed", 40}, {"register_push", 41},
    {"deregister_push", 42}, {"opened_image", 43}, {"tweet_replied", 44}, {"tweet_retweeted", 45},
    {"tweet_favorited", 46}, {"friend_blocked", 49}, {"friend_unblocked", 50}, {"saved_from_clipboard", 52},
    {"left_item", 55},
};

// The action name doubles as the test name. GoogleTest accepts only letters, digits and
// underscores there and needs the names to be unique, so a row that breaks this cannot use its
// name directly.
INSTANTIATE_TEST_SUITE_P(EveryAction, ActionIdForNameTest, ::testing::ValuesIn(kActions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ActionIdForName, UnknownNamesGiveZeroAndTheTableHasFortyDistinctCodes)
{
    // Lookup wants the whole name in its exact case: "pv" is in the table, but a longer name
    // starting with it is not found, and neither is "add" in capitals.
    EXPECT_EQ(actionIdForName(QStringLiteral("pv_ab")), 0);
    EXPECT_EQ(actionIdForName(QStringLiteral("ADD")), 0);
    EXPECT_EQ(actionIdForName(QString()), 0);
    EXPECT_EQ(actionNameTable().size(), 40);
    QSet<int> codes;
    // Iterating the table yields its codes, and the set drops repeats. A size of 40 after 40
    // insertions therefore proves that no two names share a code.
    for (int code : actionNameTable())
        codes.insert(code);
    EXPECT_EQ(codes.size(), 40);
    // These 15 gaps and the 40 assigned codes together fill the range 1 to 55.
    for (int unassigned : {22, 23, 24, 25, 26, 28, 36, 37, 38, 39, 47, 48, 51, 53, 54})
        EXPECT_FALSE(codes.contains(unassigned)) << unassigned;
}

TEST(ToolbarItemType, NamesAndTheTitleDefault)
{
    EXPECT_EQ(toolbarItemType(QStringLiteral("image")), 1);
    EXPECT_EQ(toolbarItemType(QStringLiteral("title_selector")), 2);
    EXPECT_EQ(toolbarItemType(QStringLiteral("image_selector")), 3);
    EXPECT_EQ(toolbarItemType(QStringLiteral("image_toggle")), 4);
    EXPECT_EQ(toolbarItemType(QStringLiteral("back")), 5);
    EXPECT_EQ(toolbarItemType(QStringLiteral("spacer")), 6);
    // "title" gives the same 0 as a null name, so the result alone does not tell the two apart.
    EXPECT_EQ(toolbarItemType(QStringLiteral("title")), 0);
    EXPECT_EQ(toolbarItemType(QString()), 0);
}

TEST(Geometry, ReadFromDictionariesWithAbsentKeysAsZero)
{
    // A number given as text is converted, so "2" becomes y = 2, and the absent height becomes 0.
    EXPECT_EQ(rectFromDictionary({{QStringLiteral("x"), 1.5}, {QStringLiteral("y"), QStringLiteral("2")},
                                  {QStringLiteral("width"), 30}}),
              QRectF(1.5, 2, 30, 0));
    EXPECT_EQ(rectFromDictionary({}), QRectF());
    EXPECT_EQ(sizeFromDictionary({{QStringLiteral("width"), 320}, {QStringLiteral("height"), 44}}), QSizeF(320, 44));
    // Compared with an explicit 0 by 0 size because a default-constructed QSizeF is -1 by -1,
    // unlike QRectF, whose default is all zeros.
    EXPECT_EQ(sizeFromDictionary({}), QSizeF(0, 0));
}

TEST(RoundUpToMultiple, RoundsToTheLeastCommonMultiple)
{
    // The least common multiple of 4 and 6 is 12, so 30 goes up to 36. A value that is already a
    // multiple, such as 12, stays.
    EXPECT_EQ(roundUpToMultiple(4, 6, 30), 36);
    EXPECT_EQ(roundUpToMultiple(4, 6, 10), 12);
    EXPECT_EQ(roundUpToMultiple(4, 6, 12), 12);
    EXPECT_EQ(roundUpToMultiple(4, 6, 13), 24);
    // Zero is not taken as a multiple that is already reached: it goes up to the first positive
    // one, 15.
    EXPECT_EQ(roundUpToMultiple(3, 5, 0), 15);
    // No multiple of zero: the caller's value comes back instead of a division by zero.
    EXPECT_EQ(roundUpToMultiple(0, 6, 10), 10);
}

class ExpandTemplateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture keeps its own pointer so that a test can change the form factor after the
        // device has been installed.
        device = std::make_shared<HeadlessDevice>();
        DeviceServices::setShared(device);
        setDefault(QStringLiteral("x"), QStringLiteral("1"));
        // Stored as a number, unlike x, so the tests also cover a default that has to be turned
        // into text.
        setDefault(QStringLiteral("y"), 2);
    }
    void TearDown() override
    {
        // Defaults and the shared device outlive the fixture object. Left in place, they would
        // change what later tests in the same process read.
        setDefault(QStringLiteral("x"), QVariant());
        setDefault(QStringLiteral("y"), QVariant());
        DeviceServices::setShared(nullptr);
    }
    std::shared_ptr<HeadlessDevice> device;
};

TEST_F(ExpandTemplateTest, OnlyTheFirstLeftoverPlaceholderComesFromTheDefaults)
{
    // The device fills formfactor first. The first placeholder left is then %x%, and its default
    // replaces both places where it stands, while %y% remains as text.
    EXPECT_EQ(expandTemplateWithDefaults(QStringLiteral("%formfactor%-%x%-%y%-%x%")), QStringLiteral("phone-1-%y%-1"));
    device->setPad(true);
    // With formfactor filled in, %y% is now the first leftover, so this time it does get its
    // default.
    EXPECT_EQ(expandTemplateWithDefaults(QStringLiteral("%formfactor%/%y%")), QStringLiteral("tablet/2"));
}

TEST_F(ExpandTemplateTest, ValuesWinAndUnknownNamesBecomeEmpty)
{
    // The passed "watch" beats the device's own form factor and z comes from the passed values,
    // which leaves x as the first leftover for the defaults.
    EXPECT_EQ(expandTemplate(QStringLiteral("%formfactor%:%x%:%z%"),
                             {{QStringLiteral("formfactor"), QStringLiteral("watch")}, {QStringLiteral("z"), 9}}),
              QStringLiteral("watch:1:9"));
    EXPECT_EQ(expandTemplateWithDefaults(QStringLiteral("a%nothing%b")), QStringLiteral("ab"));
}

TEST_F(ExpandTemplateTest, TextsWithoutPlaceholdersComeBackAsTheyAre)
{
    // Asked with isNull because QString's comparison treats null and empty texts as equal.
    EXPECT_TRUE(expandTemplateWithDefaults(QString()).isNull());
    EXPECT_EQ(expandTemplateWithDefaults(QStringLiteral("")), QStringLiteral(""));
    // A single percent sign has no partner to close a placeholder, so it is ordinary text.
    EXPECT_EQ(expandTemplateWithDefaults(QStringLiteral("100% sure")), QStringLiteral("100% sure"));
}

} // namespace
