// Favourite sharers per share type as a table: what is answered and stored for each stored form, with
// exclusions and the twins of one service.
#include "data/services/RLY.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

struct FavoritesCase {
    const char* name;
    int type;
    QVariant stored;          // what "RLY_FAVS_<type>" holds before (invalid: nothing)
    int counter;              // "RLYMostRecentID"
    QVariantMap excluded;     // "RLYExcluded" (empty: absent)
    QVariantMap answer;       // favoriteSharersByDateForType
    QVariant storedAfter;     // the key afterwards (invalid: absent)
    QStringList leastRecentFirst; // the start of favoriteSharersForType (equal numbers have no defined order)
};

class FavoritesTable : public ::testing::TestWithParam<FavoritesCase> {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        UserDefaults::standardUserDefaults().removeObjectsForKeys(
            {"RLY_FAVS_1", "RLY_FAVS_2", "RLY_FAVS_3", "RLYMostRecentID", "RLYExcluded"});
    }
};

TEST_P(FavoritesTable, AreReadStoredAndOrdered)
{
    const FavoritesCase& c = GetParam();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QString key = QStringLiteral("RLY_FAVS_%1").arg(c.type);
    defaults.setObject(c.stored, key);
    defaults.setObject(c.counter, QStringLiteral("RLYMostRecentID"));
    if (!c.excluded.isEmpty())
        defaults.setObject(c.excluded, QStringLiteral("RLYExcluded"));

    EXPECT_EQ(RLY::favoriteSharersByDateForType(c.type), c.answer);
    EXPECT_EQ(defaults.objectForKey(key), c.storedAfter);
    if (!c.leastRecentFirst.isEmpty()) {
        EXPECT_EQ(RLY::favoriteSharersForType(c.type).mid(0, c.leastRecentFirst.size()), c.leastRecentFirst);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FavoritesTable,
    ::testing::Values(
        FavoritesCase{"TwinCompleted", 1, QVariantMap{{"RLYTwitter", 12}, {"RLYMail", 10}}, 12, {},
                      {{"RLYTwitter", 12}, {"RLYSocialTwitter", 12}, {"RLYMail", 10}},
                      QVariantMap{{"RLYTwitter", 12}, {"RLYMail", 10}}, {"RLYMail"}},
        FavoritesCase{"NothingStoredForImages", 3, QVariant(), 5, {}, {}, QVariant(), {}},
        FavoritesCase{"ExcludedIdsLeaveTheStoredFavorites", 1, QVariantMap{{"RLYMail", 30}, {"RLYCopy", 2}}, 30,
                      {{"RLYMail", "1"}}, {{"RLYCopy", 2}}, QVariantMap{{"RLYCopy", 2}}, {"RLYCopy"}},
        // The twin of an excluded sharer must not bring it back.
        FavoritesCase{"ExcludedTwinIsNotCompleted", 1, QVariantMap{{"RLYTwitter", 12}, {"RLYMail", 10}}, 12,
                      {{"RLYSocialTwitter", "1"}}, {{"RLYTwitter", 12}, {"RLYMail", 10}},
                      QVariantMap{{"RLYTwitter", 12}, {"RLYMail", 10}}, {"RLYMail", "RLYTwitter"}},
        FavoritesCase{"BothTwinsExcluded", 1, QVariantMap{{"RLYFacebook", 7}, {"RLYSocialFacebook", 8}}, 8,
                      {{"RLYFacebook", "1"}, {"RLYSocialFacebook", "1"}}, {}, QVariant(), {}}),
    [](const ::testing::TestParamInfo<FavoritesCase>& info) { return std::string(info.param.name); });

} // namespace
