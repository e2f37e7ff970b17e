// Index paths as texts and the copy-on-change list operations.
#include "screens/CollectionAdditions.h"

#include <gtest/gtest.h>

namespace {

struct IndexPathCase {
    QString text;
    // Empty means the text gives no path at all, which differs from a path of section 0, row 0.
    std::optional<ui::IndexPath> expected;
};

class IndexPathText : public testing::TestWithParam<IndexPathCase> {};

} // namespace

TEST_P(IndexPathText, ReadsSectionAndRow)
{
    const IndexPathCase c = GetParam();
    EXPECT_EQ(mgn::indexPathFromStringRepresentation(c.text), c.expected) << c.text.toStdString();
}

// A row that is missing or not a number reads as 0, so "7" and "3.x" still give a path. Only a
// text with nothing in it, empty or null, gives none.
INSTANTIATE_TEST_SUITE_P(Texts, IndexPathText,
                         testing::Values(IndexPathCase{"2.15", ui::IndexPath(2, 15)},
                                         IndexPathCase{"0.0", ui::IndexPath(0, 0)},
                                         IndexPathCase{"3.x", ui::IndexPath(3, 0)},
                                         IndexPathCase{"7", ui::IndexPath(7, 0)},
                                         IndexPathCase{"", std::nullopt},
                                         IndexPathCase{QString(), std::nullopt}));

TEST(IndexPathText, RoundTrip)
{
    EXPECT_EQ(mgn::stringRepresentation(ui::IndexPath(2, 15)), "2.15");
    // Includes a two-digit section and zeros on either side, which a reader working by single
    // characters or treating 0 as missing would lose.
    for (const ui::IndexPath path : {ui::IndexPath(2, 15), ui::IndexPath(0, 7), ui::IndexPath(11, 0)})
        EXPECT_EQ(mgn::indexPathFromStringRepresentation(mgn::stringRepresentation(path)), path);
}

TEST(ListAdditions, MappingLeavesOutNothingResultsAndPassesIndexes)
{
    const QList<int> list{10, 11, 12, 13, 14, 15};
    // The handler gets the position in the source list, not in the result: 12 is the second
    // element kept but is passed index 2, hence "12@2".
    const QList<QString> mapped = mgn::arrayByMappingObjectsWithHandler<int, QString>(
        list, [](const int& value, int index) -> std::optional<QString> {
            if (index % 2)
                return std::nullopt;
            return QString::number(value) + "@" + QString::number(index);
        });
    EXPECT_EQ(mapped, (QList<QString>{"10@0", "12@2", "14@4"}));
}

TEST(ListAdditions, OperationsCopyAndLeaveTheListAsItIs)
{
    const QList<QString> list{"a", "b", "a", "c"};
    // Removes every equal element, not just the first; a value that is not in the list gives back
    // an equal list.
    EXPECT_EQ(mgn::arrayByRemovingObject(list, QString("a")), (QList<QString>{"b", "c"}));
    EXPECT_EQ(mgn::arrayByRemovingObject(list, QString("z")), list);
    EXPECT_EQ(mgn::arrayByRemovingObjectAtIndex(list, 3), (QList<QString>{"a", "b", "a"}));
    // The indexes refer to the list as it was. Removing 0 and then 2 from the already shortened
    // list would wrongly give b, a.
    EXPECT_EQ(mgn::arrayByRemovingObjectsAtIndexes(list, {0, 2}), (QList<QString>{"b", "c"}));
    EXPECT_EQ(mgn::arrayByReplacingObjectAtIndex(list, 1, QString("B")), (QList<QString>{"a", "B", "a", "c"}));
    EXPECT_EQ(list, (QList<QString>{"a", "b", "a", "c"}));
}

TEST(ListAdditions, AnIndexOutOfRangeIsARangeError)
{
    const QList<int> list{1, 2, 3};
    // An index equal to the size is already out of range; 2 is the last one allowed here.
    EXPECT_THROW(mgn::arrayByRemovingObjectAtIndex(list, 3), std::out_of_range);
    EXPECT_THROW(mgn::arrayByRemovingObjectAtIndex(list, -1), std::out_of_range);
    // One bad index is enough to refuse the whole call, even though 1 is valid.
    EXPECT_THROW(mgn::arrayByRemovingObjectsAtIndexes(list, {1, 5}), std::out_of_range);
    EXPECT_THROW(mgn::arrayByReplacingObjectAtIndex(list, 7, 0), std::out_of_range);
    EXPECT_THROW(mgn::arrayByRemovingObjectAtIndex(QList<int>(), 0), std::out_of_range);
}
