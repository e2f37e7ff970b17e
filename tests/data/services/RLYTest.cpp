// The sharing layer's keychain credentials and recency counter.
#include "data/services/RLY.h"
#include "data/services/RLYItem.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <QSet>

#include <thread>
#include <vector>

namespace {

// Exercises the sharing layer against the keychain and the user defaults. The credentials test
// expects an empty start, goes through storing, replacing and removing, and leaves no entry
// behind. The favourites tests share a fixture that clears the counter first, so the numbers they
// expect are fixed: a push takes the next number and stores it under the sharer's name, and
// sorting by number gives the least recent first. The last test checks a link item's fields and
// custom values in memory.
TEST(RLYCredentials, RoundTripUnderTheSharersService)
{
    const QString sharer = QStringLiteral("RLYTwitter");
    EXPECT_TRUE(RLY::getAuthValueForKey(QStringLiteral("appAccessToken"), sharer).isNull());

    RLY::setAuthValue(QStringLiteral("tok1"), QStringLiteral("appAccessToken"), sharer);
    EXPECT_EQ(RLY::getAuthValueForKey(QStringLiteral("appAccessToken"), sharer), QStringLiteral("tok1"));
    // Read past the sharing layer to pin the storage names: the service is "RLY_AUTH" followed by
    // the sharer's name, and the key is the account. Changing either would leave credentials
    // stored earlier out of reach.
    EXPECT_EQ(Keychain::passwordForService(QStringLiteral("RLY_AUTHRLYTwitter"), QStringLiteral("appAccessToken")),
              QStringLiteral("tok1"));
    // Other sharers and keys are separate entries.
    EXPECT_TRUE(RLY::getAuthValueForKey(QStringLiteral("appAccessToken"), QStringLiteral("RLYFacebook")).isNull());
    EXPECT_TRUE(RLY::getAuthValueForKey(QStringLiteral("accessKey"), sharer).isNull());

    RLY::setAuthValue(QStringLiteral("tok2"), QStringLiteral("appAccessToken"), sharer);
    EXPECT_EQ(RLY::getAuthValueForKey(QStringLiteral("appAccessToken"), sharer), QStringLiteral("tok2"));

    RLY::removeAuthValueForKey(QStringLiteral("appAccessToken"), sharer);
    EXPECT_TRUE(RLY::getAuthValueForKey(QStringLiteral("appAccessToken"), sharer).isNull());

    RLY::setAuthValue(QStringLiteral("k"), QStringLiteral("accessKey"), sharer);
    RLY::setAuthValue(QString(), QStringLiteral("accessKey"), sharer); // nil removes
    EXPECT_TRUE(RLY::getAuthValueForKey(QStringLiteral("accessKey"), sharer).isNull());
}

class FavoritesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a stored counter the next number handed out is 1, which the tests below count
        // on.
        defaults().removeObjectForKey(QStringLiteral("RLYMostRecentID"));
        defaults().removeObjectForKey(QStringLiteral("RLY_FAVS_1"));
        defaults().removeObjectForKey(QStringLiteral("RLY_FAVS_2"));
        defaults().removeObjectForKey(QStringLiteral("RLYExcluded"));
    }
    static UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }
};

TEST_F(FavoritesTest, PushIncrementsTheSharedCounterAndPersists)
{
    EXPECT_EQ(RLY::pushOnFavorites(QStringLiteral("RLYMail"), 2), 1);
    EXPECT_EQ(RLY::pushOnFavorites(QStringLiteral("RLYPrint"), 2), 2);
    EXPECT_EQ(RLY::takeNextRecencyNumber(), 3); // the recent people draw from the same counter
    // RLYMail first got 1, RLYPrint 2 and the direct call 3, so this push replaces RLYMail's 1
    // with 4. That puts RLYPrint (2) before RLYMail (4) in the ordered list.
    EXPECT_EQ(RLY::pushOnFavorites(QStringLiteral("RLYMail"), 2), 4);

    // A second object opened on the same path sees what was written out, not what the first one
    // holds in memory.
    UserDefaults reopened(defaults().path());
    EXPECT_EQ(reopened.integerForKey(QStringLiteral("RLYMostRecentID")), 4);
    const QVariantMap stored = reopened.dictionaryForKey(QStringLiteral("RLY_FAVS_2"));
    EXPECT_EQ(stored.value(QStringLiteral("RLYMail")).toInt(), 4);
    EXPECT_EQ(stored.value(QStringLiteral("RLYPrint")).toInt(), 2);
    EXPECT_EQ(RLY::favoriteSharersForType(2), (QStringList{QStringLiteral("RLYPrint"), QStringLiteral("RLYMail")}));
}

TEST_F(FavoritesTest, CounterContinuesFromAStoredText)
{
    defaults().setObject(QStringLiteral("41"), QStringLiteral("RLYMostRecentID"));
    EXPECT_EQ(RLY::pushOnFavorites(QStringLiteral("RLYMail"), 2), 42);
}

TEST_F(FavoritesTest, TypeOneStartsFromTheSeedAndPushingRemovesTheTwin)
{
    const QStringList seeded = RLY::favoriteSharersForType(1);
    // Fatal because last() and first() below need a list that is not empty.
    ASSERT_EQ(seeded.size(), 7);
    // The Twitter twins share the most recent seed number.
    EXPECT_TRUE(seeded.last() == QLatin1String("RLYTwitter") || seeded.last() == QLatin1String("RLYSocialTwitter"))
        << qPrintable(seeded.last());
    EXPECT_EQ(seeded.first(), QStringLiteral("RLYBuffer"));

    RLY::pushOnFavorites(QStringLiteral("RLYSocialFacebook"), 1);
    const QVariantMap stored = defaults().dictionaryForKey(QStringLiteral("RLY_FAVS_1"));
    EXPECT_FALSE(stored.contains(QStringLiteral("RLYFacebook")));
    // The number is 1 although the seeded favourites were read before the push: reading them takes
    // nothing from the counter.
    EXPECT_EQ(stored.value(QStringLiteral("RLYSocialFacebook")).toInt(), 1);
    // Read back, the twin is completed with the same number.
    EXPECT_EQ(RLY::favoriteSharersByDateForType(1).value(QStringLiteral("RLYFacebook")).toInt(), 1);
}

TEST_F(FavoritesTest, OlderListFormIsConvertedAndExcludedSharersRemoved)
{
    defaults().setObject(10, QStringLiteral("RLYMostRecentID"));
    defaults().setObject(QVariantList{QStringLiteral("RLYMail"), QStringLiteral("RLYPrint"), QStringLiteral("RLYCopy")},
                         QStringLiteral("RLY_FAVS_2"));
    defaults().setObject(QVariantMap{{QStringLiteral("RLYPrint"), QStringLiteral("1")}}, QStringLiteral("RLYExcluded"));
    const QVariantMap favorites = RLY::favoriteSharersByDateForType(2);
    // The old list has the most recent first and is numbered down from the counter: RLYMail 10,
    // RLYPrint 9, RLYCopy 8. The excluded RLYPrint leaves a gap, and RLYCopy keeps its 8.
    EXPECT_EQ(favorites, (QVariantMap{{QStringLiteral("RLYMail"), 10}, {QStringLiteral("RLYCopy"), 8}}));
    // The converted form is written back, so the key now holds a dictionary of two entries instead
    // of the list.
    EXPECT_EQ(defaults().dictionaryForKey(QStringLiteral("RLY_FAVS_2")).size(), 2);
}

TEST_F(FavoritesTest, ConcurrentPushesNeverHandOutANumberTwice)
{
    constexpr int kThreads = 4;
    constexpr int kPushes = 25;
    std::vector<std::thread> threads;
    std::mutex mutex;
    QSet<int> numbers;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPushes; ++i) {
                const int n = RLY::pushOnFavorites(QStringLiteral("S%1").arg(t), 3);
                // Guards only the set. The number is taken before the lock, so the pushes
                // themselves really run against each other.
                std::lock_guard lock(mutex);
                numbers.insert(n);
            }
        });
    }
    // All threads must have ended before the set is read below without the lock.
    for (auto& thread : threads)
        thread.join();
    // A set drops repeats, so it reaches 4 * 25 = 100 only if no number was given out twice. The
    // stored counter must also stand at 100, which shows that none was skipped.
    EXPECT_EQ(numbers.size(), kThreads * kPushes);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("RLYMostRecentID")), kThreads * kPushes);
}

TEST(RLYItem, LinkItemAndCustomValues)
{
    const auto item = RLYItem::URL(Url(QStringLiteral("https://h.example/a")), QStringLiteral("Title"));
    EXPECT_EQ(item->shareType(), RLYItem::ShareTypeURL);
    EXPECT_EQ(item->URL().absoluteString(), QStringLiteral("https://h.example/a"));
    EXPECT_EQ(item->title(), QStringLiteral("Title"));
    item->setTags(QStringLiteral("a, b"));
    EXPECT_EQ(item->tags(), QStringLiteral("a, b"));

    item->setCustomValue(QStringLiteral("(via @Stowly)"), QStringLiteral("appAttribution"));
    item->setCustomValue(QStringLiteral("1"), QStringLiteral("shared"));
    EXPECT_EQ(item->customValueForKey(QStringLiteral("appAttribution")), QVariant(QStringLiteral("(via @Stowly)")));
    EXPECT_TRUE(item->customBoolForSwitchKey(QStringLiteral("shared")));
    // An invalid value removes the entry, and a switch without an entry reads as off.
    item->setCustomValue(QVariant(), QStringLiteral("shared"));
    EXPECT_FALSE(item->customValueForKey(QStringLiteral("shared")).isValid());
    EXPECT_FALSE(item->customBoolForSwitchKey(QStringLiteral("shared")));
    EXPECT_EQ(RLYItem().shareType(), RLYItem::ShareTypeNone);
}

} // namespace
