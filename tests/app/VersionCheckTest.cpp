// What an upgrade from a stored version needs: the whole version string is read (no match inside "14.2" or
// "5.4.1"), and a component that overflows an int makes the version unreadable rather than wrapping.
#include "app/STWAppDelegate.h"

#include <gtest/gtest.h>

namespace {

// Checks the upgrade decision as a table: each row gives a stored version and the two pieces of
// work expected from UpgradeWork::forPreviousVersion, and a separate test covers the integer limit
// of AppVersion::parse. Unreadable text asks for no work.
struct VersionCase {
    const char* previous;
    bool reseedFavourites;
    bool upgradeDatabase;
};

class VersionCheck : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionCheck, DecidesTheUpgradeWork)
{
    const VersionCase& c = GetParam();
    const UpgradeWork work = UpgradeWork::forPreviousVersion(QString::fromLatin1(c.previous));
    EXPECT_EQ(work.reseedSharingFavourites, c.reseedFavourites) << c.previous;
    EXPECT_EQ(work.upgradeDatabaseTo45, c.upgradeDatabase) << c.previous;
}

// Components compare as numbers, so 4.45 and 4.12 count as later than 4.5 and need nothing.
// Version 4.2.10 is told apart from 4.2.1: it needs the database work alone. The row 4294967300 is
// 2^32 + 4, which would pass for major version 4 if it wrapped.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionCheck,
    ::testing::Values(VersionCase{"4.2.1", true, true}, VersionCase{"4.0", true, true}, VersionCase{"4.3.9", true, true},
                      VersionCase{"4.4", false, true}, VersionCase{"4.4.2", false, true},
                      VersionCase{"4.5", false, false}, VersionCase{"4.45", false, false},
                      VersionCase{"4.12", false, false}, VersionCase{"4.2.10", false, true},
                      VersionCase{"14.2", false, false}, VersionCase{"5.4.1", false, false},
                      VersionCase{"3.9", false, false}, VersionCase{"0.4.2", false, false},
                      VersionCase{"4.2.1 beta", false, false}, VersionCase{"v4.2", false, false},
                      VersionCase{"4..2", false, false}, VersionCase{"", false, false},
                      VersionCase{"4.2147483648", false, false}, VersionCase{"4294967300.2", false, false},
                      VersionCase{"4.-1", false, false}));

TEST(AppVersion, RefusesComponentsThatOverflowAnInt)
{
    EXPECT_FALSE(AppVersion::parse("2147483648.1").has_value());
    EXPECT_FALSE(AppVersion::parse("4.99999999999999999999").has_value());
    // The largest int itself is still accepted, so refusal starts exactly one above it.
    const auto largest = AppVersion::parse("2147483647.0");
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(largest->part(0), 2147483647);
}

} // namespace
