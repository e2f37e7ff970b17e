// How a get or fetch reply's items find the stored rows they stand for (by the text of the server id, as it
// is stored), and the domain an added item gets (the host without a leading "www." or "www<digit>.").
#include "data/list/ListTestSupport.h"
#include "data/sync/SyncGetProcessOperation.h"

#include <gtest/gtest.h>

using namespace listtest;

namespace {

// Runs one operation over the given reply list and waits for it. The result is true only if the
// wait succeeded and the operation itself reports success, so the tests assert it before they read
// the table.
bool apply(const QVariantMap& list)
{
    auto op = std::make_shared<SyncGetProcessOperation>();
    op->arguments().insert("list", list);
    op->arguments().insert("typeOfChange", 0);
    return runAndWait(op) && op->success();
}

struct MatchCase {
    const char* name;
    QVariant storedItemId; // bound as it is: integer, real, text or NULL
    const char* replyId;   // the reply's key and item_id ("" for neither)
    // True when the archiving reply must remove the stored row, false when that row must survive.
    bool matches;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of MatchCase; without it a failing case is printed as raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class SyncGetProcessMatchingTest : public ListDatabaseTest, public ::testing::WithParamInterface<MatchCase> {};

// The reply archives the item: a match removes the stored row; an item unknown here is ignored.
TEST_P(SyncGetProcessMatchingTest, AReplyItemMatchesTheRowWhoseIdReadsTheSame)
{
    const MatchCase c = GetParam();
    // The fixed unique_id lets the test find the row again without relying on item_id, the value
    // under test. The reply repeats this row's resolved_id and given_url, so a case such as "0501"
    // against 501 also shows that these two being equal does not make a match when the ids differ.
    execute("INSERT INTO items (unique_id, item_id, resolved_id, given_url, url, status) VALUES "
            "(900, ?, 1, 'https://example.com/a', 'https://example.com/a', 0)",
            {c.storedItemId});
    QVariantMap item{{"status", "1"}, {"resolved_id", "1"}, {"given_url", "https://example.com/a"}};
    // For "" the item carries no item_id at all, yet it still sits in the list under the empty
    // key.
    if (*c.replyId)
        item.insert("item_id", QString::fromLatin1(c.replyId));
    ASSERT_TRUE(apply({{QString::fromLatin1(c.replyId), item}}));
    EXPECT_EQ(value("SELECT COUNT(*) FROM items WHERE unique_id = 900"), c.matches ? "0" : "1");
    EXPECT_EQ(value("SELECT COUNT(*) FROM items"), c.matches ? "0" : "1") << "an archived unknown item is not added";
}

// Equal numbers are not enough: "0501" and "+501" both mean 501 but read differently, so the row
// stays. "9223372036854775808" is one above the qint64 maximum, so a conversion that clamped it
// would wrongly hit the stored largest id. Each name becomes part of a test name and must be
// unique within its suite.
INSTANTIATE_TEST_SUITE_P(
    Ids, SyncGetProcessMatchingTest,
    ::testing::Values(MatchCase{"Plain", qint64(501), "501", true},
                      MatchCase{"LeadingZero", qint64(501), "0501", false},
                      MatchCase{"PlusSign", qint64(501), "+501", false},
                      MatchCase{"Spaces", qint64(501), " 501", false},
                      MatchCase{"Negative", qint64(-7), "-7", true},
                      MatchCase{"Zero", qint64(0), "0", true},
                      MatchCase{"NegativeZero", qint64(0), "-0", false},
                      MatchCase{"Largest", qint64(9223372036854775807LL), "9223372036854775807", true},
                      MatchCase{"BeyondTheLargest", qint64(9223372036854775807LL), "9223372036854775808", false},
                      MatchCase{"StoredFraction", 5.5, "5.5", true},
                      MatchCase{"StoredText", QStringLiteral("abc"), "abc", true},
                      MatchCase{"StoredNullAndNoReplyId", QVariant::fromValue(nullptr), "", true},
                      MatchCase{"StoredNullAndAnId", QVariant::fromValue(nullptr), "501", false}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

struct DomainCase {
    const char* name;
    const char* url;
    const char* domain;
};

void PrintTo(const DomainCase& c, std::ostream* os)
{
    *os << c.name;
}

class SyncGetProcessDomainTest : public ListDatabaseTest, public ::testing::WithParamInterface<DomainCase> {};

TEST_P(SyncGetProcessDomainTest, AnAddedItemsDomainIsItsHostWithoutTheWwwPrefix)
{
    const DomainCase c = GetParam();
    // resolved_url is the only address in the reply, so the expected domain has to come from its
    // host.
    ASSERT_TRUE(apply({{"77", QVariantMap{{"item_id", "77"}, {"status", "0"}, {"resolved_url", c.url}}}}));
    EXPECT_EQ(value("SELECT domain FROM items WHERE item_id = 77"), c.domain);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, SyncGetProcessDomainTest,
    ::testing::Values(DomainCase{"Www", "https://www.example.com/a", "example.com"},
                      DomainCase{"WwwAndADigit", "https://www7.example.com/a", "example.com"},
                      DomainCase{"WwwAndTwoDigits", "https://www77.example.com/a", "www77.example.com"},
                      DomainCase{"WwwAndALetter", "https://www5x.example.com/a", "www5x.example.com"},
                      DomainCase{"WwwWithoutADot", "https://wwwexample.com/a", "wwwexample.com"},
                      DomainCase{"OnlyTheFirstWww", "https://www.www.example.com/a", "www.example.com"},
                      DomainCase{"WwwInside", "https://example.www.com/a", "example.www.com"},
                      DomainCase{"NoWww", "http://example.org/a", "example.org"}),
    [](const ::testing::TestParamInfo<DomainCase>& info) { return std::string(info.param.name); });

} // namespace
