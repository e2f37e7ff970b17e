// The friends cache: lookups, the merges of server friends and typed addresses, and the recent people.
#include "data/list/ListTestSupport.h"

#include "data/social/STWContact.h"
#include "data/social/STWFriendsCache.h"
#include "data/social/STWManualContact.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"

namespace {

using namespace listtest;

// Runs `work` with the cache bound to a list operation on the database queue.
class CacheOperation : public ListDataOperation {
public:
    explicit CacheOperation(std::function<void(STWFriendsCache&)> work) : work_(std::move(work)) {}
    // Runs the callback between binding and detaching, so inside `work` the cache's operation() is
    // this object; the saveShare() test relies on that.
    bool operation() override
    {
        const auto cache = STWFriendsCache::getFriendsCache(*this);
        work_(*cache);
        // Unbinds at a known point, before the operation ends, so a later withCache() call starts
        // from an unbound cache.
        cache->detachOperation(this);
        return true;
    }

private:
    std::function<void(STWFriendsCache&)> work_;
};

// Callers capture locals by reference and read them right after this call, which works only
// because the operation has finished once runAndWait() returns. A failed ASSERT here leaves this
// helper alone; the calling test carries on with its next line.
void withCache(std::function<void(STWFriendsCache&)> work)
{
    auto operation = std::make_shared<CacheOperation>(std::move(work));
    ASSERT_TRUE(runAndWait(operation));
    ASSERT_TRUE(operation->success());
}

class FriendsCacheTest : public ListDatabaseTest {
protected:
    // The cache and the recent people are process-wide, so they outlive a test's database. The
    // base SetUp() goes first to put the new database in place before the old contents are
    // dropped.
    void SetUp() override
    {
        ListDatabaseTest::SetUp();
        STWFriendsCache::shared()->clear(); // a fresh database: forget what an earlier test loaded
        STWContact::resetRecentPeople();
    }
};

TEST_F(FriendsCacheTest, Lookups)
{
    // Person 301 has friend_id 0 and no name: somebody known only through the address added below.
    execute("INSERT INTO friends (local_friend_id, friend_id, username, name, avatar_url) VALUES "
            "(300, 42, 'cy', 'Cy', 'https://a/cy.png'), (301, 0, NULL, NULL, NULL)");
    execute("INSERT INTO ac_emails (local_friend_id, email) VALUES (300, 'Cy@Example.com'), (301, 'typed@example.com')");
    withCache([](STWFriendsCache& cache) {
        // A negative friend id is a local id with its sign flipped, so -7 gives 7 although no row
        // 7 exists. Zero and a null value stand for no friend at all.
        EXPECT_EQ(cache.localIdForFriendId(-7), 7);
        EXPECT_EQ(cache.localIdForFriendId(0), std::nullopt);
        EXPECT_EQ(cache.localIdForFriendId(QVariant()), std::nullopt);
        EXPECT_EQ(cache.localIdForFriendId("42"), 300) << "row values come as texts";
        EXPECT_EQ(cache.localIdForFriendId(43), std::nullopt);
        EXPECT_EQ(cache.friendIdForLocalId("300"), 42);
        EXPECT_EQ(cache.friendForFriendId(0), nullptr);
        ASSERT_TRUE(cache.friendForAutoCompleteEmail("cy@EXAMPLE.com"));
        EXPECT_EQ(cache.friendForAutoCompleteEmail("cy@EXAMPLE.com")->name(), "Cy");
        EXPECT_EQ(cache.localIdForAutoCompleteEmail("TYPED@example.com"), 301);
        EXPECT_EQ(cache.friendForAutoCompleteEmail("nobody@example.com"), nullptr);
        // This test never calls makeReady(), so binding the cache or looking something up must
        // have loaded it.
        EXPECT_TRUE(cache.isReady());
    });
}

TEST_F(FriendsCacheTest, AllFriendsOffersEveryAddressOnceAndSkipsFriend796InTheFirstPass)
{
    // Two rows share friend id 796, one with an address and one without. Only 310, which has one,
    // is expected among the offered people.
    execute("INSERT INTO friends (local_friend_id, friend_id, name) VALUES (300, 42, 'Cy'), (310, 796, 'Staff'), "
            "(320, 796, 'Staff without address')");
    execute("INSERT INTO ac_emails (local_friend_id, email) VALUES (300, 'cy@example.com'), (310, 'staff@example.com')");
    withCache([](STWFriendsCache& cache) {
        cache.makeReady();
        // Local person 300 now has three addresses, one from the table and two added here, so
        // allFriends() has to return three entries for the same person, each with a different
        // email().
        cache.addAutoCompleteEmailToCache("cy@work.example.com", 300);
        cache.addAutoCompleteEmailToCache("cy@home.example.com", 300);
        QStringList offered;
        for (const auto& person : cache.allFriends())
            offered << QString("%1:%2").arg(*person->localFriendId()).arg(person->email());
        // Sorted because the order of allFriends() is not part of what is checked.
        offered.sort();
        EXPECT_EQ(offered, (QStringList{"300:cy@example.com", "300:cy@home.example.com", "300:cy@work.example.com",
                                        "310:staff@example.com"}));
        // Offering a person under several addresses must work on copies; setting the address on
        // the shared record would leave 300 with whichever address came last.
        EXPECT_EQ(cache.friendForLocalId(300)->email(), "cy@example.com") << "the cached record is not changed";
    });
}

TEST_F(FriendsCacheTest, UpdateFriendIfChangedWritesOnlyChanges)
{
    execute("INSERT INTO friends (local_friend_id, friend_id, username, name, avatar_url) VALUES (300, 42, 'cy', 'Cy', 'a')");
    withCache([](STWFriendsCache& cache) { cache.makeReady(); });
    // Changes the row behind the cache's back, so the cache still holds 'Cy' while the table says
    // 'edited here'. The next update repeats the cached values; if it wrote anything, the name in
    // the table would go back to 'Cy'.
    execute("UPDATE friends SET name = 'edited here' WHERE local_friend_id = 300");
    withCache([](STWFriendsCache& cache) {
        cache.updateFriendIfChanged({{"friend_id", "42"}, {"username", "cy"}, {"name", "Cy"}, {"avatar_url", "a"}});
    });
    EXPECT_EQ(value("SELECT name FROM friends WHERE local_friend_id = 300"), "edited here") << "nothing written";

    withCache([](STWFriendsCache& cache) {
        // The name differs from the cached one, so this record is written, even though it carries
        // no avatar_url. The record for 77 matches no cached person and takes the insert path.
        cache.updateFriendIfChanged({{"friend_id", 42}, {"username", "cy"}, {"name", "Cy Renamed"}});
        cache.updateFriendIfChanged({{"friend_id", 77}, {"username", "new"}, {"name", "Newcomer"}});
    });
    EXPECT_EQ(value("SELECT name FROM friends WHERE local_friend_id = 300"), "Cy Renamed");
    const QString newcomer = value("SELECT local_friend_id FROM friends WHERE friend_id = 77");
    EXPECT_GT(newcomer.toLongLong(), 300) << "a new person gets an id from the list counter";
    // Looks the newcomer up in a later operation, to show that cache and table agree on the new
    // id.
    withCache([newcomer](STWFriendsCache& cache) {
        EXPECT_EQ(cache.localIdForFriendId(77), newcomer.toLongLong());
    });
}

// A typed address held by local person 500, reported by the server for friend 42, who may have an address of
// their own already (the table keeps one address per local id).
struct MergeCase {
    // Becomes the suffix of the generated test name, so it may hold only letters, digits and
    // underscores and must differ between cases.
    const char* name;
    int serverFriendLocalId;
    // The smaller of serverFriendLocalId and 500, the id of the person holding the typed address:
    // 300 against 500 keeps 300, 900 against 500 keeps 500. retiredLocalId is the other one.
    int survivingLocalId;
    int retiredLocalId;
    const char* serverFriendAddress; // or null
};

class FriendsMergeCases : public FriendsCacheTest, public ::testing::WithParamInterface<MergeCase> {};

// Every address row names a person that exists, and the cache's address index (read inside an operation) is
// the table.
void expectAddressesAgreeWithTable(const QMap<QString, qint64>& index)
{
    EXPECT_EQ(value("SELECT COUNT(1) FROM ac_emails WHERE local_friend_id NOT IN (SELECT local_friend_id FROM friends)"),
              "0")
        << "an address row points at a removed local id";
    QMap<QString, qint64> table;
    // Keys are lowercased to match the index, which finds addresses without regard to case.
    // Comparing whole maps catches both a stale entry left in the cache and a row the cache
    // missed.
    for (const QVariantMap& row : rows("SELECT email, local_friend_id FROM ac_emails"))
        table.insert(row.value("email").toString().toLower(), row.value("local_friend_id").toLongLong());
    EXPECT_EQ(index, table);
}

TEST_P(FriendsMergeCases, OnePersonKeepsTheSmallerIdTheirSharesAndTheReportedAddress)
{
    const MergeCase& c = GetParam();
    execute("INSERT INTO friends (local_friend_id, friend_id, username, name) VALUES (?, 42, 'cy', 'Cy')",
            {c.serverFriendLocalId});
    // Local person 500 has no friend_id yet; when 500 survives, the merge has to carry 42 over to
    // it.
    execute("INSERT INTO friends (local_friend_id) VALUES (500)");
    execute("INSERT INTO ac_emails (local_friend_id, email) VALUES (500, 'cy@example.com')");
    if (c.serverFriendAddress)
        execute("INSERT INTO ac_emails (local_friend_id, email) VALUES (?, ?)",
                {c.serverFriendLocalId, QString::fromLatin1(c.serverFriendAddress)});
    execute("INSERT INTO items (unique_id, item_id, url, given_url, title, time_added, status, has_pending_share) "
            "VALUES (101, 1001, 'https://a.example.com/', 'https://a.example.com/', 't', 1, 0, 0)");
    // One share from each of the two local ids.
    execute("INSERT INTO shared_items (share_id, unique_id, from_local_friend_id, time_shared, status) VALUES "
            "(1, 101, 500, 10, 1), (2, 101, ?, 20, 1)",
            {c.serverFriendLocalId});

    QMap<QString, qint64> index;
    withCache([&index](STWFriendsCache& cache) {
        // The server's friend_id arrives as text here, as row values do, and must still match the
        // numeric 42.
        cache.updateAutoCompleteEmails({QVariantMap{{"email", "cy@example.com"}, {"friend_id", "42"}}});
        index = cache.indexByAutoCompleteEmail();
    });
    expectAddressesAgreeWithTable(index);

    // Exactly one person may remain. In TypedAddressOlder, rows 900 and 500 become the single row
    // 500.
    EXPECT_EQ(column("SELECT local_friend_id FROM friends"), QStringList{QString::number(c.survivingLocalId)});
    EXPECT_EQ(value("SELECT friend_id FROM friends"), "42");
    EXPECT_EQ(value("SELECT local_friend_id FROM ac_emails WHERE email = 'cy@example.com'"),
              QString::number(c.survivingLocalId));
    // DISTINCT folds both shares into one value only if each points at the survivor; a share left
    // on the retired id would add a second entry.
    EXPECT_EQ(column("SELECT DISTINCT from_local_friend_id FROM shared_items"),
              QStringList{QString::number(c.survivingLocalId)})
        << "shares follow the person";
    // Asks the cache before it is cleared, so these answers come from the merge updating memory
    // and not from a fresh load.
    withCache([c](STWFriendsCache& cache) {
        EXPECT_EQ(cache.localIdForFriendId(42), c.survivingLocalId);
        EXPECT_EQ(cache.localIdForAutoCompleteEmail("cy@example.com"), c.survivingLocalId);
        EXPECT_EQ(cache.friendForLocalId(c.retiredLocalId), nullptr);
    });

    // After a relaunch the reported address still finds friend 42, so a share to it goes to them.
    STWFriendsCache::shared()->clear();
    // The cleared cache has to be rebuilt from the tables, which proves the merge was stored and
    // not just held in memory.
    withCache([c, &index](STWFriendsCache& cache) {
        const auto person = cache.friendForAutoCompleteEmail("cy@example.com");
        ASSERT_TRUE(person);
        EXPECT_EQ(person->friendId(), 42);
        EXPECT_EQ(person->localFriendId(), c.survivingLocalId);
        index = cache.indexByAutoCompleteEmail();
    });
    expectAddressesAgreeWithTable(index);
}

// Values are name, server friend's local id, survivor, retired id and the server friend's own
// address. The four cases cross which side has the smaller id with whether both sides have an
// address.
INSTANTIATE_TEST_SUITE_P(
    Merge, FriendsMergeCases,
    ::testing::Values(MergeCase{"ServerFriendOlder", 300, 300, 500, nullptr},
                      MergeCase{"TypedAddressOlder", 900, 500, 900, nullptr},
                      MergeCase{"ServerFriendOlderWithOwnAddress", 300, 300, 500, "cy@work.example.com"},
                      MergeCase{"TypedAddressOlderWithOwnAddress", 900, 500, 900, "cy@work.example.com"}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// A person cached under two local ids, the server's record naming the newer one: the addresses of the retired
// id move onto the kept one, and where both had one, the address the server's record carries stays.
TEST_F(FriendsCacheTest, ServerRecordOnAnotherLocalIdKeepsTheReportedAddress)
{
    execute("INSERT INTO friends (local_friend_id, friend_id, name) VALUES (300, 42, 'Cy'), (700, 0, NULL)");
    execute("INSERT INTO ac_emails (local_friend_id, email) VALUES (300, 'old@example.com'), (700, 'cy@example.com')");
    QMap<QString, qint64> index;
    withCache([&index](STWFriendsCache& cache) {
        cache.updateFriendIfChanged(
            QVariantMap{{"local_friend_id", "700"}, {"friend_id", "42"}, {"name", "Cy"}, {"email", "cy@example.com"}});
        EXPECT_EQ(cache.localIdForAutoCompleteEmail("cy@example.com"), 300);
        index = cache.indexByAutoCompleteEmail();
    });
    expectAddressesAgreeWithTable(index);
    EXPECT_EQ(column("SELECT local_friend_id FROM friends"), QStringList{"300"});
}

// An address given to a person who had another one replaces it in the table; the cache forgets it too.
TEST_F(FriendsCacheTest, NewAddressForAPersonReplacesTheOldOneInCacheAndTable)
{
    execute("INSERT INTO friends (local_friend_id, friend_id, name) VALUES (300, 42, 'Cy')");
    execute("INSERT INTO ac_emails (local_friend_id, email) VALUES (300, 'old@example.com')");
    QMap<QString, qint64> index;
    withCache([&index](STWFriendsCache& cache) {
        cache.addAutoCompleteEmailForLocalFriendID("new@example.com", 300);
        // Checked on its own because a lookup by the replaced address would otherwise still lead
        // to person 300.
        EXPECT_FALSE(cache.localIdForAutoCompleteEmail("old@example.com"));
        index = cache.indexByAutoCompleteEmail();
    });
    expectAddressesAgreeWithTable(index);
}

TEST_F(FriendsCacheTest, MergedSharesStillReachTheList)
{
    execute("INSERT INTO friends (local_friend_id, friend_id, name) VALUES (900, 42, 'Cy')");
    execute("INSERT INTO friends (local_friend_id) VALUES (500)");
    execute("INSERT INTO ac_emails (local_friend_id, email) VALUES (500, 'cy@example.com')");
    execute("INSERT INTO shared_items (share_id, unique_id, from_local_friend_id, time_shared, status) VALUES (2, 101, 900, 20, 1)");
    withCache([](STWFriendsCache& cache) { cache.addAutoCompleteEmailForFriendID("cy@example.com", 42); });
    // The share came from 900, which the merge retires in favour of 500. The join counts it only
    // if its sender was moved to 500; left on 900 it would match no friend and the count would be
    // 0.
    EXPECT_EQ(value("SELECT COUNT(1) FROM shared_items s JOIN friends f ON (f.local_friend_id = s.from_local_friend_id)"), "1");
}

TEST_F(FriendsCacheTest, AddressMergesThatChangeNothing)
{
    execute("INSERT INTO friends (local_friend_id, friend_id, name) VALUES (300, 42, 'Cy'), (400, 43, 'Di')");
    execute("INSERT INTO ac_emails (local_friend_id, email) VALUES (400, 'di@example.com')");
    withCache([](STWFriendsCache& cache) {
        // The address belongs to 400, who already is server friend 43, so the two people are not
        // merged and the address stays where it is.
        cache.addAutoCompleteEmailForFriendID("di@example.com", 42);  // another server friend's address
        cache.addAutoCompleteEmailForFriendID("di@example.com", -5);  // negative: nothing
        cache.addAutoCompleteEmailForFriendID("di@example.com", 0);   // known person: nothing
        EXPECT_EQ(cache.localIdForAutoCompleteEmail("di@example.com"), 400);
        cache.addAutoCompleteEmailForFriendID("new@example.com", 0); // a new person known only by address
        cache.addAutoCompleteEmailForFriendID("cy@example.com", 42); // the server friend's first address
        EXPECT_EQ(cache.localIdForAutoCompleteEmail("cy@example.com"), 300);
        // Guards the dereference below. The new id must lie above 400, the highest one in use, so
        // it cannot collide with an existing person.
        ASSERT_TRUE(cache.localIdForAutoCompleteEmail("new@example.com"));
        EXPECT_GT(*cache.localIdForAutoCompleteEmail("new@example.com"), 400);
    });
    EXPECT_EQ(column("SELECT local_friend_id FROM friends WHERE friend_id IN (42, 43) ORDER BY local_friend_id"),
              (QStringList{"300", "400"}));
    EXPECT_EQ(value("SELECT COUNT(1) FROM ac_emails WHERE email = 'new@example.com'"), "1");
}

TEST_F(FriendsCacheTest, SharesSavedByListOperationsUseTheCache)
{
    execute("INSERT INTO friends (local_friend_id, friend_id, name) VALUES (300, 42, 'Cy')");
    withCache([](STWFriendsCache& cache) {
        // The sender "42" is resolved through the cache to local id 300, while -55 needs no
        // friends row and is stored as local id 55.
        cache.operation()->saveShare({{"share_id", 7}, {"from_friend_id", "42"}, {"status", 0}}, 101);
        cache.operation()->saveShare({{"share_id", 8}, {"from_friend_id", -55}, {"status", 0}}, 101);
    });
    EXPECT_EQ(column("SELECT from_local_friend_id FROM shared_items ORDER BY share_id"), (QStringList{"300", "55"}));
}

TEST_F(FriendsCacheTest, SignOutEmptiesTheCache)
{
    execute("INSERT INTO friends (local_friend_id, friend_id, name) VALUES (300, 42, 'Cy')");
    // Loads the cache first, so that signing out has something to empty.
    withCache([](STWFriendsCache& cache) { EXPECT_EQ(cache.localIdForFriendId(42), 300); });
    NotificationCenter::defaultCenter().post("STWHasLoggedOut");
    // Read without waiting, so the cache must already be empty when post() returns.
    EXPECT_FALSE(STWFriendsCache::shared()->isReady());
    EXPECT_TRUE(STWFriendsCache::shared()->indexByLocalId().isEmpty());
    // With the row gone, a lookup that still found 300 could only come from data kept across the
    // sign-out.
    execute("DELETE FROM friends");
    withCache([](STWFriendsCache& cache) { EXPECT_EQ(cache.localIdForFriendId(42), std::nullopt); });
}

// Binds the cache and leaves it bound, as the sync operations do.
class BindingOperation : public ListDataOperation {
public:
    bool operation() override
    {
        bound = STWFriendsCache::getFriendsCache(*this)->operation() == this;
        return true;
    }
    // Written while the operation runs and read by the test after runAndWait() has returned.
    bool bound = false;
};

TEST_F(FriendsCacheTest, AFinishedOperationIsNoLongerBound)
{
    {
        auto operation = std::make_shared<BindingOperation>();
        ASSERT_TRUE(runAndWait(operation));
        EXPECT_TRUE(operation->bound);
    }
    // Polls instead of checking once, since the unbinding may come a little after runAndWait()
    // returns. The block above has by then released the test's own reference to the operation.
    EXPECT_TRUE(test::waitUntil([] { return STWFriendsCache::shared()->operation() == nullptr; }));
}

TEST_F(FriendsCacheTest, UpdateRecentsKeepsEachFriendOnceAndTurnsTypedAddressesIntoFriends)
{
    execute("INSERT INTO friends (local_friend_id, friend_id, name) VALUES (300, 42, 'Cy'), (400, 43, 'Di')");
    execute("INSERT INTO ac_emails (local_friend_id, email) VALUES (400, 'di@example.com')");
    // Entries 1 and 4 are the same person, one known by local id with an outdated name, the other
    // only by server id 42. Entry 3 names local id 999, which has no row.
    auto staleCy = std::make_shared<STWFriend>();
    staleCy->setLocalFriendId(300);
    staleCy->setName("Old name");
    auto cyByServerId = std::make_shared<STWFriend>();
    cyByServerId->setFriendId(42);
    auto gone = std::make_shared<STWFriend>();
    gone->setLocalFriendId(999);
    STWContact::replaceRecentPeople({{1, staleCy},
                                     {2, std::make_shared<STWManualContact>("", "DI@example.com")},
                                     {3, gone},
                                     {4, cyByServerId},
                                     {5, std::make_shared<STWManualContact>("Ed", "ed@example.com")}},
                                    5);

    withCache([](STWFriendsCache& cache) { cache.updateRecents(); });

    const auto people = STWContact::recentPeopleByDate();
    // Entry 1 gives way to the later entry 4 for the same friend, and entry 3 is dropped because
    // its person no longer exists.
    EXPECT_EQ(people.keys(), (QList<qint64>{2, 4, 5}));
    const auto cy = std::dynamic_pointer_cast<STWFriend>(people.value(4));
    ASSERT_TRUE(cy);
    EXPECT_EQ(cy->localFriendId(), 300);
    // The name comes from the cached friend, not from the outdated entry, and the entry that held
    // only a server id now has its local id.
    EXPECT_EQ(cy->name(), "Cy");
    const auto di = std::dynamic_pointer_cast<STWFriend>(people.value(2));
    ASSERT_TRUE(di) << "a typed address of a server friend becomes the friend";
    EXPECT_EQ(di->friendId(), 43);
    // The friend keeps the address as it was typed, not the table's lowercase spelling.
    EXPECT_EQ(di->email(), "DI@example.com");
    EXPECT_TRUE(std::dynamic_pointer_cast<STWManualContact>(people.value(5)));
    EXPECT_EQ(UserDefaults::standardUserDefaults().objectForKey("RLYMostRecentID").toLongLong(), 5);
}

} // namespace
