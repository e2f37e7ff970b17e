/*
 * Checks a cache that holds a limited number of entries and drops the least recently used. Reads
 * and replacements through object and setObject both renew an entry, which decides what goes next.
 * The last test shares one cache between threads without any outside lock.
 */
#include "platform/foundation/BoundedCache.h"

#include <gtest/gtest.h>

#include <QString>

#include <thread>
#include <vector>

namespace {

TEST(BoundedCache, EvictsTheLeastRecentlyUsedFirst)
{
    BoundedCache<QString, int> cache(3);
    cache.setObject("a", 1);
    cache.setObject("b", 2);
    cache.setObject("c", 3);
    EXPECT_EQ(cache.object("a"), 1); // "a" is now the most recently used
    cache.setObject("d", 4);         // evicts "b"
    EXPECT_FALSE(cache.object("b").has_value());
    EXPECT_EQ(cache.count(), 3);
    cache.setObject("c", 30); // replacing refreshes "c"
    cache.setObject("e", 5);  // evicts "a"
    EXPECT_FALSE(cache.contains("a"));
    EXPECT_EQ(cache.object("c"), 30);
    EXPECT_EQ(cache.object("d"), 4);
    EXPECT_EQ(cache.object("e"), 5);
}

TEST(BoundedCache, LimitChangesRemoveAndClear)
{
    BoundedCache<QString, int> cache(5);
    for (int i = 0; i < 5; ++i)
        cache.setObject(QString::number(i), i);
    // Lowering the limit evicts at once: of 0 to 4, the oldest three go and 3 and 4 stay.
    cache.setCountLimit(2);
    EXPECT_EQ(cache.count(), 2);
    EXPECT_TRUE(cache.contains("3"));
    EXPECT_TRUE(cache.contains("4"));
    cache.remove("3");
    EXPECT_EQ(cache.count(), 1);
    cache.clear();
    EXPECT_EQ(cache.count(), 0);
    EXPECT_FALSE(cache.object("4").has_value());
}

TEST(BoundedCache, StaysConsistentUnderConcurrentUse)
{
    BoundedCache<QString, int> cache(50);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&cache, &wrong, t] {
            for (int i = 0; i < 2000; ++i) {
                // 120 possible keys against a limit of 50 keep evictions going. Each key stores
                // its own number, so a hit with another value means mixed-up entries; a miss is
                // normal.
                const QString key = QString::number((i * 7 + t) % 120);
                if (i % 3 == 0) {
                    cache.setObject(key, key.toInt());
                } else if (auto v = cache.object(key); v && *v != key.toInt()) {
                    ++wrong;
                }
                // One thread also empties the cache four times, at i = 499, 999, 1499 and 1999,
                // while the others go on.
                if (i % 500 == 499 && t == 0)
                    cache.clear();
                if (cache.count() > 50)
                    ++wrong;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(cache.count(), 50);
}

} // namespace
