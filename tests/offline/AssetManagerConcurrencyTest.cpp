// Store set-up from many threads at once: on a fresh store every manager must end in one and the same
// generation, so a page is written where it is later looked up.
#include "offline/AssetManager.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include "OfflineTestSupport.h"

#include <gtest/gtest.h>

#include <QSet>

#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 12;
constexpr int kRounds = 5;

// Forgets any generation, as on a first launch.
void freshStore()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.removeObjectForKey(AssetManager::kOfflinePrefixKey);
    defaults.removeObjectForKey(AssetManager::kOfflinePrefixNumberKey);
}

// Runs `body(i)` on kThreads threads released together.
template <typename Body>
void atOnce(Body body)
{
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            body(i);
        });
    }
    for (auto& thread : threads)
        thread.join();
}

class AssetManagerSetUpRace : public ::testing::TestWithParam<bool> {};

TEST_P(AssetManagerSetUpRace, ManagersSetUpAtOnceShareOneGeneration)
{
    const bool create = GetParam();
    // A lost race shows only now and then: a few rounds, each on a forgotten generation.
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        freshStore();
        // The store root without touching the generation settings; what lies there already (from other tests of
        // this process) is left alone.
        AssetManager probe;
        probe.setUsesPrefix(false);
        probe.setupPaths(false);
        const QString mgn = probe.PATH_MGN();
        const QStringList before = Paths::children(mgn);
        std::mutex mutex;
        QSet<QString> caches;
        QSet<QString> prefixes;
        int created = 0;
        atOnce([&](int) {
            const auto manager = AssetManager::initAndCheckForOfflinePath(create);
            std::lock_guard lock(mutex);
            caches.insert(manager->PATH_CACHE());
            prefixes.insert(manager->PATH_PREFIX_NAME());
            created += manager->offlinePathHadToBeCreated() == 1 ? 1 : 0;
        });

        EXPECT_EQ(prefixes, QSet<QString>{QStringLiteral("cache0")});
        EXPECT_EQ(caches.size(), 1);
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        EXPECT_EQ(defaults.stringForKey(AssetManager::kOfflinePrefixKey), QStringLiteral("cache0"));
        EXPECT_EQ(defaults.integerForKey(AssetManager::kOfflinePrefixNumberKey), 0);
        EXPECT_EQ(*caches.begin(), mgn + QStringLiteral("/cache0"));
        if (create) {
            const bool existed = before.contains(QStringLiteral("cache0"));
            EXPECT_EQ(created, existed ? 0 : 1) << "exactly one manager made the generation folder";
            QStringList generations;
            for (const QString& name : Paths::children(mgn)) {
                if (name.startsWith(QLatin1String("cache")) && !before.contains(name))
                    generations.append(name);
            }
            EXPECT_EQ(generations, existed ? QStringList() : QStringList{QStringLiteral("cache0")});
        } else {
            EXPECT_EQ(created, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Create, AssetManagerSetUpRace, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("making") : std::string("reading"); });

TEST(AssetManagerSetUpRace, GenerationsStartedAtOnceAreAllDistinct)
{
    freshStore();
    std::mutex mutex;
    QStringList names;
    atOnce([&](int) {
        const QString name = AssetManager::incrementOfflinePrefix();
        std::lock_guard lock(mutex);
        names.append(name);
    });
    names.sort();
    QStringList expected;
    for (int i = 0; i < kThreads; ++i)
        expected.append(QStringLiteral("cache%1").arg(i));
    expected.sort();
    EXPECT_EQ(names, expected) << "no two callers got the same generation";
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(AssetManager::kOfflinePrefixNumberKey), kThreads - 1);
}

} // namespace
