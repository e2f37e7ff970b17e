// Dictionary additions: typed reads, key paths into nested dictionaries, merging, digests and form encoding.
#include "data/extras/DictionaryAdditions.h"
#include "data/extras/StringAdditions.h"

#include <gtest/gtest.h>


namespace {

// Pins down the free functions that treat a QVariantMap as a loosely typed dictionary, mostly by
// calling them on small literal maps. Readers are checked for what they return on null, absent or
// wrongly typed entries, and the merge, digest and form encoder for their exact output. The
// key-path tests share a fixture with one nested row: they change it through the setters and read
// it back through safeValueForKeyPath, so a fault in that reader would show up in nearly all of
// them.
TEST(DictionaryReads, NullAndAbsentReadAsEmptyTextOrZero)
{
    const QVariantMap map{{QStringLiteral("null"), nullValue()},
                          {QStringLiteral("text"), QStringLiteral("12")},
                          {QStringLiteral("zero"), 0}};
    EXPECT_EQ(sin(map, QStringLiteral("null")), QVariant(QStringLiteral("")));
    EXPECT_EQ(sin(map, QStringLiteral("missing")), QVariant(QStringLiteral("")));
    EXPECT_EQ(sin(map, QStringLiteral("text")), QVariant(QStringLiteral("12")));
    EXPECT_EQ(nin(map, QStringLiteral("null")), QVariant(0));
    EXPECT_EQ(nin(map, QStringLiteral("missing")), QVariant(0));
    EXPECT_EQ(nin(map, QStringLiteral("text")), QVariant(QStringLiteral("12"))); // the entry as it is
    EXPECT_EQ(numberForKey(map, QStringLiteral("text")), QVariant(12));
    EXPECT_EQ(numberForKey(map, QStringLiteral("missing")), QVariant(0));
    EXPECT_TRUE(boolForKey(map, QStringLiteral("text")));
    EXPECT_FALSE(boolForKey(map, QStringLiteral("zero")));
    // The text is read as seconds since 1970: 86400 is exactly one day, hence midnight UTC on 2
    // January. Converting to UTC keeps the expectation free of the machine's time zone.
    EXPECT_EQ(dateForKey({{QStringLiteral("t"), QStringLiteral("86400")}}, QStringLiteral("t")).toUTC(),
              QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC));
}

TEST(DictionaryReads, NumberIndexFindsEntriesWhateverTheKeyType)
{
    const QVariantMap index{{QStringLiteral("7"), QStringLiteral("seven")}};
    EXPECT_EQ(objectForAnyTypeOfKeyOnNumberIndex(index, QVariant(7)), QVariant(QStringLiteral("seven")));
    // The index is keyed by the text "7", so a key is first reduced to a whole number and then
    // written as text: "007" becomes 7, then "7".
    EXPECT_EQ(objectForAnyTypeOfKeyOnNumberIndex(index, QVariant(QStringLiteral("007"))), QVariant(QStringLiteral("seven")));
    // The fraction is cut off, not rounded: 7.9 finds "7", where rounding would look for "8" and
    // find nothing.
    EXPECT_EQ(objectForAnyTypeOfKeyOnNumberIndex(index, QVariant(7.9)), QVariant(QStringLiteral("seven")));
    EXPECT_FALSE(objectForAnyTypeOfKeyOnNumberIndex(index, QVariant(8)).isValid());
}

TEST(DictionaryReads, AValueAndSorting)
{
    EXPECT_FALSE(aValue({}).isValid());
    EXPECT_TRUE(aValue({{QStringLiteral("k"), 1}}).isValid());

    // The map iterates as a, b, c, which is the reverse of the expected order, so returning the
    // values unsorted fails. Sorting as texts would give c, a, b, since "-1" < "10" < "9".
    const QVariantMap people{
        {QStringLiteral("a"), QVariantMap{{QStringLiteral("n"), 10}, {QStringLiteral("id"), QStringLiteral("a")}}},
        {QStringLiteral("b"), QVariantMap{{QStringLiteral("n"), 9}, {QStringLiteral("id"), QStringLiteral("b")}}},
        {QStringLiteral("c"), QVariantMap{{QStringLiteral("n"), -1}, {QStringLiteral("id"), QStringLiteral("c")}}},
    };
    QStringList order;
    for (const QVariant& v : arraySortedBy(people, QStringLiteral("n")))
        order << v.toMap().value(QStringLiteral("id")).toString();
    // Numerically, not as texts ("10" < "9").
    EXPECT_EQ(order, (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
}

TEST(DictionaryMerge, TheArgumentWinsAndTheReceiverIsUnchanged)
{
    const QVariantMap a{{QStringLiteral("x"), 1}, {QStringLiteral("y"), 2}};
    const QVariantMap b{{QStringLiteral("y"), 3}, {QStringLiteral("z"), 4}};
    const QVariantMap merged = dictionaryByMergingDictionary(a, b);
    EXPECT_EQ(merged, (QVariantMap{{QStringLiteral("x"), 1}, {QStringLiteral("y"), 3}, {QStringLiteral("z"), 4}}));
    EXPECT_EQ(a.value(QStringLiteral("y")), QVariant(2));
}

TEST(DictionaryDigest, Sha1OfTheDeterministicJson)
{
    // QVariantMap keeps its keys sorted, so "a" comes first in the JSON although "b" is listed
    // first here. The digest relies on that order to be the same for equal maps.
    const QVariantMap map{{QStringLiteral("b"), 1}, {QStringLiteral("a"), QStringLiteral("x")}};
    // {"a":"x","b":1}
    EXPECT_EQ(SHA1Hash(map), SHA1Hash(QStringLiteral("{\"a\":\"x\",\"b\":1}")));
    // SHA-1 yields 20 bytes, written as two hex digits each.
    EXPECT_EQ(SHA1Hash(map).size(), 40);
}

TEST(UrlEncodedString, ArraysDictionariesAndNull)
{
    const QVariantMap form{
        {QStringLiteral("tags"), QVariantList{QStringLiteral("a b"), QStringLiteral("c&d")}},
        {QStringLiteral("meta"), QVariantMap{{QStringLiteral("k"), QStringLiteral("v/1")}, {QStringLiteral("n"), nullValue()}}},
        {QStringLiteral("none"), nullValue()},
        {QStringLiteral("title"), QStringLiteral("caf\u00e9?=")},
        {QStringLiteral("count"), 3},
    };
    // Pairs follow the map's sorted keys. A list repeats its key with [] for each element, and a
    // dictionary puts the inner key in brackets; the brackets stay literal while the values are
    // percent-encoded. Null entries vanish at both levels: neither "none" nor "meta[n]" appears.
    EXPECT_EQ(URLEncodedString(form),
              QStringLiteral("count=3&meta[k]=v%2F1&tags[]=a%20b&tags[]=c%26d&title=caf%C3%A9%3F%3D"));
    EXPECT_EQ(URLEncodedString({}), QStringLiteral(""));
    // A skipped entry must not leave a stray key or separator behind, so a form with nothing but
    // nulls equals an empty form.
    EXPECT_EQ(URLEncodedString({{QStringLiteral("only"), nullValue()}}), QStringLiteral(""));
}

TEST(SafeSetObject, NeedsBothValueAndKey)
{
    QVariantMap map;
    // An invalid QVariant counts as no value and is refused, as is the null key on the next line.
    // The explicit null value further down is a real value and is stored.
    safe_setObject(map, QVariant(), QStringLiteral("k"));
    safe_setObject(map, 1, QString());
    EXPECT_TRUE(map.isEmpty());
    safe_setObject(map, nullValue(), QStringLiteral("k"));
    EXPECT_TRUE(isNullValue(map.value(QStringLiteral("k"))));
}

class KeyPathTest : public ::testing::Test {
protected:
    // A row index as the database layer builds it: unique id -> row.
    QVariantMap rows{{QStringLiteral("2041"), QVariantMap{{QStringLiteral("title"), QStringLiteral("t")}}}};
};

TEST_F(KeyPathTest, ReadsAlongThePath)
{
    EXPECT_EQ(safeValueForKeyPath(rows, QStringLiteral("2041.title")), QVariant(QStringLiteral("t")));
    // The walk breaks off at the first component that is absent, so the remaining "x" is never an
    // error, just an invalid result.
    EXPECT_FALSE(safeValueForKeyPath(rows, QStringLiteral("2041.missing.x")).isValid());
    EXPECT_FALSE(safeValueForKeyPath(rows, QStringLiteral("2041.title.x")).isValid()); // a text is no dictionary
    EXPECT_TRUE(safeValueForKeyPath(rows, QStringLiteral("2041")).isValid());
}

TEST_F(KeyPathTest, SetDoesNothingWhenADictionaryOnTheWayIsMissing)
{
    safeSetValue(rows, 1, QStringLiteral("9999.title"));
    safeSetValue(rows, 1, QStringLiteral("2041.title.deeper"));
    // The size check proves that the failed write to 9999 did not create that row as a side
    // effect.
    EXPECT_EQ(rows.size(), 1);
    EXPECT_EQ(safeValueForKeyPath(rows, QStringLiteral("2041.title")), QVariant(QStringLiteral("t")));

    safeSetValue(rows, QStringLiteral("u"), QStringLiteral("2041.title"));
    EXPECT_EQ(safeValueForKeyPath(rows, QStringLiteral("2041.title")), QVariant(QStringLiteral("u")));
    // Writing an invalid value makes the entry read as absent afterwards. The check holds whether
    // the key is removed or kept with an invalid value.
    safeSetValue(rows, QVariant(), QStringLiteral("2041.title"));
    EXPECT_FALSE(safeValueForKeyPath(rows, QStringLiteral("2041.title")).isValid());
}

TEST_F(KeyPathTest, FillCreatesEveryMissingDictionaryAndKeepsExistingEntries)
{
    fillWithDictionariesToKeyPath(rows, QStringLiteral("2041.tags.news"));
    // The last component is created as well, as an empty dictionary, not just the parents leading
    // to it.
    EXPECT_EQ(safeValueForKeyPath(rows, QStringLiteral("2041.tags.news")), QVariant(QVariantMap()));
    EXPECT_EQ(safeValueForKeyPath(rows, QStringLiteral("2041.title")), QVariant(QStringLiteral("t")));

    // A second row's tag under the same parent keeps the first.
    setValueAndFillToPath(rows, QVariantMap{{QStringLiteral("tag"), QStringLiteral("news")}}, QStringLiteral("2041.tags.news"));
    // "tags" already exists at this point. Filling must reuse it, because replacing it with a new
    // dictionary would lose "news".
    setValueAndFillToPath(rows, QVariantMap{{QStringLiteral("tag"), QStringLiteral("tech")}}, QStringLiteral("2041.tags.tech"));
    EXPECT_EQ(safeValueForKeyPath(rows, QStringLiteral("2041.tags.news.tag")), QVariant(QStringLiteral("news")));
    EXPECT_EQ(safeValueForKeyPath(rows, QStringLiteral("2041.tags.tech.tag")), QVariant(QStringLiteral("tech")));
}

TEST_F(KeyPathTest, FillLeavesShortPathsAndNonDictionariesAlone)
{
    // QVariantMap has value semantics, so this copy stays as it was even if the calls below change
    // rows.
    const QVariantMap before = rows;
    // A path of one component has no parent to fill, so even the missing "single" is not created.
    fillWithDictionariesToKeyPath(rows, QStringLiteral("single"));
    EXPECT_EQ(rows, before);
    fillWithDictionariesToKeyPath(rows, QStringLiteral("2041.title.x"));
    EXPECT_EQ(rows, before); // "title" holds a text: nothing is set below it
}

TEST_F(KeyPathTest, FillCreatesTheFirstComponentWhenItIsMissing)
{
    // Both "3000" and "positions" are created on the way. The trailing "1" is an ordinary text
    // key, not a list index.
    setValueAndFillToPath(rows, 5, QStringLiteral("3000.positions.1"));
    EXPECT_EQ(safeValueForKeyPath(rows, QStringLiteral("3000.positions.1")), QVariant(5));
}

} // namespace
