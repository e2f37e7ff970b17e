// Tables of cases for the template, key-path, query and digest helpers, and the page notification.
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/NameHelpers.h"
#include "data/extras/TextHelpers.h"
#include "data/extras/UrlAdditions.h"
#include "data/extras/ValueHelpers.h"
#include "data/extras/WebHelpers.h"
#include "data/services/DeviceServices.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Values.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// ---- expandKeyPath ----------------------------------------------------------------------------------------

struct KeyPathCase {
    // Becomes the suffix of the generated test name, so it must be unique within the table and
    // hold only letters, digits and underscores, as GoogleTest requires.
    const char* name;
    QString pattern;
    QString expected;
};

class ExpandKeyPathTest : public ::testing::TestWithParam<KeyPathCase> {};

// The pattern is handled component by component between dots. A component with exactly one dollar
// is replaced whole by the row's value under the name after the dollar; the others are copied as
// they are.
TEST_P(ExpandKeyPathTest, ReplacesComponentsOfOneDollarByTheRowsValue)
{
    // Besides plain texts the row holds a number, a null and an entry under the empty name, so
    // that conversion, null handling and a lone dollar each have something to hit.
    const QVariantMap row{{QStringLiteral("unique_id"), QStringLiteral("2041")},
                          {QStringLiteral("tag"), QStringLiteral("news")},
                          {QStringLiteral("n"), 7},
                          {QStringLiteral("nothing"), QVariant::fromValue(nullptr)},
                          {QStringLiteral(""), QStringLiteral("empty-name")}};
    EXPECT_EQ(expandKeyPath(row, GetParam().pattern), GetParam().expected);
}

// In "x$tag.plain" the x disappears with its component, giving "news.plain". In "$a$b.c" the two
// dollars keep the first component literal. "a..$tag." splits into "a", "", "$tag" and "", and
// joining them again keeps the empty components: "a..news.". A missing or null value leaves an
// empty component but not a shorter path, hence ".x" and "a.".
INSTANTIATE_TEST_SUITE_P(
    Patterns, ExpandKeyPathTest,
    ::testing::Values(
        KeyPathCase{"documented", QStringLiteral("$unique_id.tags.$tag"), QStringLiteral("2041.tags.news")},
        KeyPathCase{"noDollarStays", QStringLiteral("tags.plain"), QStringLiteral("tags.plain")},
        KeyPathCase{"textBeforeTheDollarIsReplacedToo", QStringLiteral("x$tag.plain"), QStringLiteral("news.plain")},
        KeyPathCase{"twoDollarsStay", QStringLiteral("$a$b.c"), QStringLiteral("$a$b.c")},
        KeyPathCase{"numberAsText", QStringLiteral("$n"), QStringLiteral("7")},
        KeyPathCase{"missingValueIsEmpty", QStringLiteral("$missing.x"), QStringLiteral(".x")},
        KeyPathCase{"nullValueIsEmpty", QStringLiteral("a.$nothing"), QStringLiteral("a.")},
        KeyPathCase{"loneDollarNamesTheEmptyKey", QStringLiteral("$.x"), QStringLiteral("empty-name.x")},
        KeyPathCase{"emptyComponentsKept", QStringLiteral("a..$tag."), QStringLiteral("a..news.")},
        KeyPathCase{"emptyPattern", QStringLiteral(""), QStringLiteral("")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- expandTemplate ---------------------------------------------------------------------------------------

struct TemplateCase {
    const char* name;
    bool tablet;
    QString text;
    // Replacements given by the caller; they win over both the form factor and the user defaults.
    QVariantMap values;
    QString expected;
};

// The user defaults hold x = "1" and y = 2 for every case.
class ExpandTemplateTableTest : public ::testing::TestWithParam<TemplateCase> {
protected:
    // The device and the defaults are set before the body runs, because expandTemplate receives
    // neither of them as an argument.
    void SetUp() override
    {
        device = std::make_shared<HeadlessDevice>();
        device->setPad(GetParam().tablet);
        DeviceServices::setShared(device);
        setDefault(QStringLiteral("x"), QStringLiteral("1"));
        setDefault(QStringLiteral("y"), 2);
    }
    void TearDown() override
    {
        // Writing an invalid value clears the entry, so the defaults set for this case do not leak
        // into later tests.
        setDefault(QStringLiteral("x"), QVariant());
        setDefault(QStringLiteral("y"), QVariant());
        DeviceServices::setShared(nullptr);
    }
    std::shared_ptr<HeadlessDevice> device;
};

TEST_P(ExpandTemplateTableTest, Expands)
{
    const QString result = expandTemplate(GetParam().text, GetParam().values);
    EXPECT_EQ(result, GetParam().expected);
    // QString's == treats a null and an empty string as equal, so the comparison above cannot tell
    // them apart. This line checks that null text stays null and empty text stays empty.
    EXPECT_EQ(result.isNull(), GetParam().expected.isNull());
}

// After the caller's values and the form factor, just one more name is looked up in the defaults:
// the first placeholder left. "%formfactor%-%x%-%y%-%x%" becomes "phone-%x%-%y%-%x%", then x is
// replaced at both places, giving "phone-1-%y%-1" with y untouched. An unknown first name uses up
// that single lookup, so "a%nothing%b%x%" ends as "ab%x%". Any text between two signs counts as a
// name: in "50% off, 20% more" it is " off, 20", which has no default and leaves "50 more".
INSTANTIATE_TEST_SUITE_P(
    Texts, ExpandTemplateTableTest,
    ::testing::Values(
        TemplateCase{"documented", false, QStringLiteral("%formfactor%-%x%-%y%-%x%"), {}, QStringLiteral("phone-1-%y%-1")},
        TemplateCase{"tablet", true, QStringLiteral("%formfactor%/%y%"), {}, QStringLiteral("tablet/2")},
        TemplateCase{"valuesWinOverTheFormFactor", true, QStringLiteral("%formfactor%"),
                     {{QStringLiteral("formfactor"), QStringLiteral("watch")}}, QStringLiteral("watch")},
        TemplateCase{"valuesWinOverDefaults", false, QStringLiteral("%x%:%y%"), {{QStringLiteral("x"), 9}},
                     QStringLiteral("9:2")},
        TemplateCase{"everyValueKeyIsReplaced", false, QStringLiteral("%a%%b%%a%"),
                     {{QStringLiteral("a"), QStringLiteral("A")}, {QStringLiteral("b"), QStringLiteral("B")}},
                     QStringLiteral("ABA")},
        TemplateCase{"unknownFirstPlaceholderBecomesEmpty", false, QStringLiteral("a%nothing%b%x%"), {},
                     QStringLiteral("ab%x%")},
        TemplateCase{"nullValueIsEmpty", false, QStringLiteral("[%v%]"), {{QStringLiteral("v"), QVariant::fromValue(nullptr)}},
                     QStringLiteral("[]")},
        TemplateCase{"aValueThatIsItsOwnPlaceholderIsLeftToTheDefaults", false, QStringLiteral("%v%"),
                     {{QStringLiteral("v"), QStringLiteral("%v%")}}, QStringLiteral("")},
        TemplateCase{"loneSign", false, QStringLiteral("100% sure"), {}, QStringLiteral("100% sure")},
        TemplateCase{"twoSignsMakeOnePlaceholder", false, QStringLiteral("50% off, 20% more"), {},
                     QStringLiteral("50 more")},
        TemplateCase{"doubleSignIsNoPlaceholder", false, QStringLiteral("a%%b"), {}, QStringLiteral("a%%b")},
        TemplateCase{"noSign", false, QStringLiteral("plain"), {{QStringLiteral("plain"), QStringLiteral("x")}},
                     QStringLiteral("plain")},
        TemplateCase{"empty", false, QStringLiteral(""), {}, QStringLiteral("")},
        TemplateCase{"null", false, QString(), {}, QString()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- queryDictionary --------------------------------------------------------------------------------------

struct QueryCase {
    const char* name;
    QString url;
    QVariantMap expected;
};

class QueryDictionaryTest : public ::testing::TestWithParam<QueryCase> {};

// The query is cut at each "&", and a piece is kept when it has exactly one "=". Values are
// unescaped, names are not.
TEST_P(QueryDictionaryTest, KeepsPiecesOfOnePair)
{
    EXPECT_EQ(queryDictionary(Url(GetParam().url)), GetParam().expected);
}

// In "a=1&b&c=2=3&a=4", b has no "=" and c has two, so both are dropped, and the later a=4
// overwrites a=1. An empty name or value is still a pair and stays. The byte FF is not valid
// UTF-8, so "%FF" is returned in its escaped form instead of being lost.
INSTANTIATE_TEST_SUITE_P(
    Queries, QueryDictionaryTest,
    ::testing::Values(
        QueryCase{"documented", QStringLiteral("http://h/p?a=1&b&c=2=3&a=4"), {{QStringLiteral("a"), QStringLiteral("4")}}},
        QueryCase{"noQuery", QStringLiteral("http://h/p"), {}},
        QueryCase{"emptyQuery", QStringLiteral("http://h/p?"), {}},
        QueryCase{"emptyValue", QStringLiteral("http://h/p?a=&b=2"),
                  {{QStringLiteral("a"), QStringLiteral("")}, {QStringLiteral("b"), QStringLiteral("2")}}},
        QueryCase{"emptyName", QStringLiteral("http://h/p?=1"), {{QStringLiteral(""), QStringLiteral("1")}}},
        QueryCase{"emptyPiecesSkipped", QStringLiteral("http://h/p?&&a=1&"), {{QStringLiteral("a"), QStringLiteral("1")}}},
        QueryCase{"valuesUnescapedNamesNot", QStringLiteral("http://h/p?na%20me=v%20al%26"),
                  {{QStringLiteral("na%20me"), QStringLiteral("v al&")}}},
        QueryCase{"plusStaysAPlus", QStringLiteral("http://h/p?q=a+b"), {{QStringLiteral("q"), QStringLiteral("a+b")}}},
        QueryCase{"undecodableValueKept", QStringLiteral("http://h/p?bad=%FF"), {{QStringLiteral("bad"), QStringLiteral("%FF")}}},
        QueryCase{"fragmentIsNotQuery", QStringLiteral("http://h/p?a=1#b=2"), {{QStringLiteral("a"), QStringLiteral("1")}}},
        QueryCase{"utf8Value", QStringLiteral("http://h/p?t=caf%C3%A9"), {{QStringLiteral("t"), QStringLiteral("caf\u00e9")}}},
        QueryCase{"noUrl", QStringLiteral("not a url"), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- md5Hex -----------------------------------------------------------------------------------------------

struct Md5Case {
    const char* name;
    QString text;
    QString expected;
};

class Md5HexTest : public ::testing::TestWithParam<Md5Case> {};

// The plain digest: 32 lower-case digits of the text's UTF-8 bytes (callers signing requests need exactly that).
TEST_P(Md5HexTest, DigestsTheUtf8Bytes)
{
    EXPECT_EQ(md5Hex(GetParam().text), GetParam().expected);
}

// Null and empty text share one digest because both supply zero bytes to the hash; a caller cannot
// tell them apart by the result.
INSTANTIATE_TEST_SUITE_P(
    Texts, Md5HexTest,
    ::testing::Values(Md5Case{"empty", QStringLiteral(""), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")},
                      Md5Case{"null", QString(), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")},
                      Md5Case{"abc", QStringLiteral("abc"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72")},
                      Md5Case{"fox", QStringLiteral("The quick brown fox jumps over the lazy dog"),
                              QStringLiteral("9e107d9d372bb6826bd81d3542a419d6")},
                      // "é" as the two bytes C3 A9, not the one Latin-1 byte E9.
                      Md5Case{"utf8", QStringLiteral("\u00e9"), QStringLiteral("66ddcd97cfdeabb2f6fb8a999b4bc76f")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- postWebNotification ----------------------------------------------------------------------------------

class PostWebNotificationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture itself is the observer key, and the callback captures it. TearDown must
        // therefore remove the same pointer, or a later post would call into a destroyed fixture.
        NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(kWebNotification), nullptr,
                                                        [this](const Notification& n) {
                                                            senders.push_back(n.object);
                                                            infos.push_back(n.userInfo);
                                                        });
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(this); }
    // Filled together with infos, one entry in each per notification, so the same index in both
    // belongs to the same post.
    std::vector<const void*> senders;
    std::vector<QVariantMap> infos;
};

TEST_F(PostWebNotificationTest, CarriesTheTargetOnlyWhenGivenAndTheNullObjectWhenNoObject)
{
    postWebNotification(QStringLiteral("refresh"), QStringLiteral("listPage"));
    postWebNotification(QStringLiteral("select"), QString(), QVariantMap{{QStringLiteral("id"), 3}});
    // The posts are delivered before postWebNotification returns, since no event loop runs in
    // between. ASSERT stops the test here if one is missing, before the vectors are indexed.
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(senders[0], nullptr);
    EXPECT_EQ(infos[0].value(QStringLiteral("name")).toString(), QStringLiteral("refresh"));
    EXPECT_EQ(infos[0].value(QStringLiteral("target")).toString(), QStringLiteral("listPage"));
    // Looking up an absent key gives an invalid variant, so presence is checked separately: the
    // "object" key must exist even when no object was passed, and then hold the null value.
    ASSERT_TRUE(infos[0].contains(QStringLiteral("object")));
    EXPECT_TRUE(isNullValue(infos[0].value(QStringLiteral("object"))));
    // A null target leaves the key out altogether, unlike a missing object, which is sent as an
    // explicit null.
    EXPECT_FALSE(infos[1].contains(QStringLiteral("target")));
    EXPECT_EQ(infos[1].value(QStringLiteral("object")), QVariant(QVariantMap{{QStringLiteral("id"), 3}}));
}

} // namespace
