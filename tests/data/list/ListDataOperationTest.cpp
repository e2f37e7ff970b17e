// The list-changing operation beyond single actions: duplicates, refused input, pending shares, the send
// trigger, the local id counter, positions and notifications.
#include "data/list/Action.h"
#include "data/list/ListTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Values.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

using namespace listtest;

namespace {

// A table name cannot be bound as an SQL parameter, so it is written into the statement. Pass only
// fixed names from the test code.
int count(const QString& table)
{
    return value(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
}

using ListDataOperationTest = ListDatabaseTest;

TEST_F(ListDataOperationTest, ASecondAddOfTheSameItemMakesNoNewRow)
{
    // The item_id lets the second add find the existing row. That action then receives the row's
    // unique_id, so code that reads the id from its action works the same for a new item and a
    // known one.
    const QVariantMap item{{"url", "https://example.com/a"}, {"item_id", 555}};
    const ActionPtr first = commit("add", item);
    const ActionPtr second = commit("add", item);
    EXPECT_EQ(count("items"), 1);
    EXPECT_EQ(longLongValue(second->attr("unique_id")), longLongValue(first->attr("unique_id")));

    // Not yet known to the server: found by its URL.
    commit("add", {{"url", "https://example.com/local"}});
    commit("add", {{"url", "https://example.com/local"}});
    // Four adds leave two rows: one for item 555 and one for the local URL.
    EXPECT_EQ(count("items"), 2);
    EXPECT_EQ(queuedActions().size(), 4) << "every add still goes to the server";
}

TEST_F(ListDataOperationTest, WithoutTheDupeCheckTheSameServerItemIsAddedTwice)
{
    for (int i = 0; i < 2; ++i) {
        // The operation is built by hand because the flag must be set on it before it runs. Each
        // pass needs its own operation and its own action, which travels as a QVariant under
        // "action".
        auto op = std::make_shared<ListDataOperation>();
        op->setSkipAddItemDupeCheck(true);
        op->arguments().insert("action", QVariant::fromValue(Action::action(
                                             "add", {{"url", "https://example.com/a"}, {"item_id", 555}})));
        // runAndWait() tells only that the operation ran to its end. Whether it worked is a
        // separate question for success().
        ASSERT_TRUE(runAndWait(op));
        EXPECT_TRUE(op->success());
    }
    EXPECT_EQ(count("items"), 2);
}

TEST_F(ListDataOperationTest, AnUnsaveableUrlAddsNothingButIsStillQueued)
{
    const ActionPtr add = commit("add", {{"url", "ftp://example.com/file"}, {"item_id", 9}});
    EXPECT_EQ(count("items"), 0);
    const auto queued = queuedActions();
    ASSERT_EQ(queued.size(), 1);
    // No row was made, so there is no local id to put on the action. The server's item_id 9 is
    // what still identifies the item in the queue.
    EXPECT_FALSE(queued[0].contains("unique_id"));
    EXPECT_EQ(queued[0].value("item_id").toInt(), 9);
}

TEST_F(ListDataOperationTest, ArchivingAnItemWithAPendingShareKeepsItForTheShare)
{
    const ActionPtr add = commit(
        "add", {{"url", "https://example.com/shared"},
                {"item_id", 31},
                {"has_pending_share", 1},
                {"shares", QVariantMap{{"5", QVariantMap{{"share_id", 5}, {"from_friend_id", -7}, {"status", 0},
                                                        {"comment", "look"}, {"time_shared", 1700000000}}}}}});
    const qint64 uid = longLongValue(add->attr("unique_id"));
    // A negative from_friend_id marks a local friend and is stored without its sign in a column of
    // its own: -7 becomes "7".
    EXPECT_EQ(value("SELECT from_local_friend_id FROM shared_items WHERE share_id = 5"), "7");

    // With the share still pending, archiving only sets the status to 1, and the item's folder
    // stays. The same action further down, once the share is dealt with, deletes the row, its
    // share and the folder.
    commit("archive", {{"unique_id", uid}});
    EXPECT_EQ(value("SELECT status FROM items WHERE unique_id = ?", {uid}), "1");
    EXPECT_TRUE(services->removedFolders().isEmpty());

    // This was the item's one share, so ignoring it brings has_pending_share down to 0, and that
    // lets the next archive delete the item.
    commit("share_ignored", {{"unique_id", uid}, {"share_id", 5}});
    EXPECT_EQ(value("SELECT has_pending_share FROM items WHERE unique_id = ?", {uid}), "0");
    commit("archive", {{"unique_id", uid}});
    EXPECT_EQ(value("SELECT COUNT(*) FROM items WHERE unique_id = ?", {uid}), "0");
    EXPECT_EQ(count("shared_items"), 0);
    EXPECT_EQ(services->removedFolders(), QList<qint64>{uid});
}

TEST_F(ListDataOperationTest, ABurstOfActionsGivesOneSendAndDelayedOnesNone)
{
    const ActionPtr add = Action::action("add", {{"url", "https://example.com/a"}});
    add->commitAction();
    // The unique_id is put on the action while its operation runs, so the queue has to be drained
    // before the id can be read.
    ASSERT_TRUE(drainQueue());
    const qint64 uid = longLongValue(add->attr("unique_id"));
    // Odd steps favorite and even ones unfavorite the item, giving ten actions right behind the
    // add. Their sends must merge with the one for the add.
    for (int i = 0; i < 10; ++i)
        Action::action(i % 2 ? "favorite" : "unfavorite", {{"unique_id", uid}})->commitAction();
    ASSERT_TRUE(drainQueue());
    ASSERT_TRUE(test::waitUntil([&] { return services->sendCount() > 0; }, 3000));
    // The wait above ends at the first send. Running events for a further 600 ms gives a surplus
    // second send time to show up before the count is checked.
    test::runEventsFor(600);
    EXPECT_EQ(services->sendCount(), 1);

    Action::action("favorite", {{"unique_id", uid}})->commitDelayedAction();
    ASSERT_TRUE(drainQueue());
    test::runEventsFor(600);
    EXPECT_EQ(services->sendCount(), 1) << "a delayed action waits for the next send";
    // One add, ten toggles and the delayed action make 12: a delayed action is stored like the
    // others and only skips the send.
    EXPECT_EQ(queuedActions().size(), 12);
}

// An operation that applies its action and then leaves a deferred constraint broken, so the commit fails.
class FailingCommitOperation : public ListDataOperation {
public:
    bool operation() override
    {
        const bool applied = ListDataOperation::operation();
        // There is no parent 404, but the constraint is deferred, so this insert succeeds and the
        // violation surfaces only at the commit. By then the action has been fully applied, which
        // is the state the rollback has to undo.
        addQuery("INSERT INTO child (parent_id) VALUES (404)");
        return applied;
    }
};

TEST_F(ListDataOperationTest, TheQueuedActionCommitsTogetherWithItsChange)
{
    const qint64 uid = longLongValue(commit("add", {{"url", "https://example.com/a"}})->attr("unique_id"));
    // The add's own entry is removed so that an empty queue later on can only mean that the failed
    // operation left nothing behind.
    execute("DELETE FROM action_queue");
    execute("PRAGMA foreign_keys = ON");
    execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    execute("CREATE TABLE child (parent_id INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    // The add's send must be over before the failing operation starts. Otherwise it could arrive
    // later and be mistaken for one caused by the rolled-back change.
    ASSERT_TRUE(test::waitUntil([&] { return services->sendCount() == 1; }, 3000)); // the add's send

    auto op = std::make_shared<FailingCommitOperation>();
    op->arguments().insert("action", QVariant::fromValue(Action::action("favorite", {{"unique_id", uid}, {"tags", QVariantList{"t"}}})));
    ASSERT_TRUE(runAndWait(op));
    // The operation itself ran to its end, so the failure shows only in success() and committed(),
    // not in the result of runAndWait().
    EXPECT_FALSE(op->success());
    EXPECT_FALSE(op->committed());
    EXPECT_EQ(value("SELECT favorite FROM items WHERE unique_id = ?", {uid}), "0");
    EXPECT_TRUE(queuedActions().isEmpty()) << "no queued action without its change";
    test::runEventsFor(600);
    EXPECT_EQ(services->sendCount(), 1) << "nothing to send after a rolled-back change";

    // A plain operation is used this time, without the broken child row. The earlier row went away
    // with the rollback, so this commit has no violation left to trip over.
    auto retry = std::make_shared<ListDataOperation>();
    retry->arguments().insert("action", QVariant::fromValue(Action::action("favorite", {{"unique_id", uid}})));
    ASSERT_TRUE(runAndWait(retry));
    EXPECT_TRUE(retry->success()) << "the connection is usable after the rollback";
    EXPECT_EQ(value("SELECT favorite FROM items WHERE unique_id = ?", {uid}), "1");
    EXPECT_EQ(queuedActions().size(), 1);
    execute("PRAGMA foreign_keys = OFF");
}

TEST_F(ListDataOperationTest, AnItemsExtrasAreStoredAndRemovedWithIt)
{
    // The item's fields are nested under "item" here, where the other tests put them directly into
    // the action. The new unique_id is still read from the action itself.
    const ActionPtr add = commit(
        "add",
        {{"item",
          QVariantMap{{"url", "https://example.com/rich"},
                      {"item_id", 60},
                      {"images", QVariantMap{{"1", QVariantMap{{"image_id", 1}, {"src", "https://example.com/1.png"},
                                                               {"width", 64}, {"height", 32}}}}},
                      {"videos", QVariantMap{{"1", QVariantMap{{"video_id", 1}, {"src", "https://v.example.com/1"},
                                                               {"type", 2}, {"vid", "abc"}}}}},
                      {"meta", QVariantMap{{"1", "4455"}}},
                      {"positions", QVariantMap{{"1", QVariantMap{{"view", 1}, {"percent", 12}}}}},
                      {"tags", QVariantMap{{"a", QVariantMap{}}}}}}});
    const qint64 uid = longLongValue(add->attr("unique_id"));
    EXPECT_EQ(value("SELECT width FROM item_images WHERE unique_id = ? AND image_id = 1", {uid}), "64");
    EXPECT_EQ(value("SELECT vid FROM item_videos WHERE unique_id = ?", {uid}), "abc");
    EXPECT_EQ(value("SELECT value FROM list_meta WHERE unique_id = ? AND meta_id = 1", {uid}), "4455");
    EXPECT_EQ(value("SELECT percent FROM scroll WHERE unique_id = ? AND view = 1", {uid}), "12");
    // The add stores nothing in this table that the test could rely on, so a row is put in by hand
    // to give the delete below something to remove.
    execute("INSERT INTO assets_items (unique_id, asset_domain) VALUES (?, 'example.com')", {uid});

    // Wraps direct calls to updateExtendedItem() and resolveItemId() in operation(), so that they
    // run as the body of an operation, with its commit and notifications.
    class Update : public ListDataOperation {
    public:
        explicit Update(qint64 uid) : uid_(uid) {}
        bool operation() override
        {
            updateExtendedItem({{"resolved_id", 61},
                                {"excerpt", "Short"},
                                {"is_article", nullValue()},
                                {"word_count", "900"},
                                {"title", "Resolved"},
                                {"resolved_url", "https://www.example.com/resolved"},
                                {"images", QVariantMap{{"2", QVariantMap{{"image_id", 2}, {"src", "x"}}}}}},
                               uid_);
            resolveItemId(0, uid_); // no server id: nothing
            return true;
        }
        qint64 uid_;
    };
    QVariantMap announced;
    // The observer has to be registered before the operation starts, or the announcement could be
    // missed. It writes to a local variable, so it must also be removed before the test ends.
    const NotificationToken token = NotificationCenter::defaultCenter().addObserverForName(
        "itemExtendedUpdated", nullptr, [&](const Notification& n) { announced = n.userInfo; });
    ASSERT_TRUE(runAndWait(std::make_shared<Update>(uid)));
    // The notification may arrive after runAndWait() has returned, so events are run until it has
    // been seen.
    ASSERT_TRUE(test::waitUntil([&] { return !announced.isEmpty(); }));
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(longLongValue(announced.value("unique_id")), uid);
    EXPECT_EQ(announced.value("item").toMap().value("title"), "Resolved") << "the list row after the update";
    const auto row = rows("SELECT * FROM items WHERE unique_id = ?", {uid});
    ASSERT_EQ(row.size(), 1);
    EXPECT_EQ(row[0].value("resolved_id"), "61");
    EXPECT_EQ(row[0].value("title"), "Resolved");
    EXPECT_EQ(row[0].value("url"), "https://www.example.com/resolved");
    EXPECT_EQ(row[0].value("domain"), "www.example.com");
    // A null from the server is stored as -1, not as 0 and not as an SQL null.
    EXPECT_EQ(row[0].value("is_article"), "-1");
    EXPECT_EQ(row[0].value("word_count"), "900");
    // The resolved id 61 goes into its own column. Resolving with server id 0 changed nothing, so
    // the item keeps the 60 it was added with.
    EXPECT_EQ(row[0].value("item_id"), "60");
    // All remaining image ids are joined into one text, so "2" alone proves that image 1 is gone.
    // Looking up image 2 would not show that.
    EXPECT_EQ(value("SELECT GROUP_CONCAT(image_id) FROM item_images WHERE unique_id = ?", {uid}), "2")
        << "server media replace the stored media";

    commit("delete", {{"unique_id", uid}});
    // An item's data is spread over several tables by unique_id. A new table that holds rows per
    // item should be added here, so that a delete leaving them behind is noticed.
    for (const char* table : {"items", "item_tags", "list_meta", "scroll", "item_images", "item_videos",
                              "shared_items", "assets_items"})
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE unique_id = ?").arg(table), {uid}), "0")
            << table;
    EXPECT_EQ(value("SELECT COUNT(*) FROM tags WHERE tag = 'a'"), "1") << "known tag names stay";
}

struct CounterCase {
    int stored;  // 0: no stored counter
    int largest; // 0: no items
    qint64 expected;
};

// The parameter comes in through WithParamInterface because ListDatabaseTest is already a fixture.
// TestWithParam would add a second ::testing::Test base.
class UniqueIdCounterTest : public ListDatabaseTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(UniqueIdCounterTest, StaysAboveEveryRow)
{
    const CounterCase c = GetParam();
    if (c.stored)
        execute("INSERT INTO vars (var, value) VALUES ('unique_id', ?)", {QString::number(c.stored)});
    if (c.largest)
        execute("INSERT INTO items (unique_id, item_id) VALUES (?, 0)", {c.largest});
    // The counter outlives a single test, so it is reset once the rows are in place. The add then
    // works out its id from them and not from a number left by an earlier case.
    ListDataOperation::resetUniqueIdCounter();
    const ActionPtr add = commit("add", {{"url", "https://example.com/new"}});
    EXPECT_EQ(longLongValue(add->attr("unique_id")), c.expected);
    // The stored value is the id just handed out, not the next free one: after id 101 it reads
    // "101".
    EXPECT_EQ(value("SELECT value FROM vars WHERE var = 'unique_id'"), QString::number(c.expected));
}

// With nothing stored the first id is 101. A counter of 50 lies behind row 700, so the id jumps
// past it to 700 + 1001 = 1701. A counter of 800 is already above row 700 and simply moves on to
// 801, as it does without any items.
INSTANTIATE_TEST_SUITE_P(Counter, UniqueIdCounterTest,
                         ::testing::Values(CounterCase{0, 0, 101}, CounterCase{50, 700, 1701},
                                           CounterCase{800, 700, 801}, CounterCase{800, 0, 801}));

TEST_F(ListDataOperationTest, PositionsPerView)
{
    const qint64 uid = longLongValue(commit("add", {{"url", "https://example.com/a"}})->attr("unique_id"));
    // View 1 gets 10. View 2 gets 20 and then 30, which must overwrite the 20 without adding a
    // third row or touching view 1.
    commit("scrolled", {{"unique_id", uid}, {"view", 1}, {"percent", 10}});
    commit("scrolled", {{"unique_id", uid}, {"view", 2}, {"percent", 20}});
    commit("scrolled", {{"unique_id", uid}, {"view", 2}, {"percent", 30}});
    const auto positions = rows("SELECT view, percent FROM scroll WHERE unique_id = ? ORDER BY view", {uid});
    ASSERT_EQ(positions.size(), 2) << "replacing one view's position keeps the other's";
    EXPECT_EQ(positions[0].value("percent"), "10");
    EXPECT_EQ(positions[1].value("percent"), "30");

    // With replace, the item's stored positions give way to the given ones.
    class SavePositions : public ListDataOperation {
    public:
        explicit SavePositions(qint64 uid) : uid_(uid) {}
        bool operation() override
        {
            // Two positions are given on purpose. If the old ones were cleared before each entry
            // and not once at the start, the second entry would wipe out the first and only one
            // row would remain.
            savePositions(uid_,
                          {{"1", QVariantMap{{"view", "1"}, {"percent", "55"}}},
                           {"2", QVariantMap{{"view", "2"}, {"percent", "66"}}}},
                          true);
            return true;
        }
        qint64 uid_;
    };
    ASSERT_TRUE(runAndWait(std::make_shared<SavePositions>(uid)));
    const auto replaced = rows("SELECT view, percent FROM scroll WHERE unique_id = ? ORDER BY view", {uid});
    ASSERT_EQ(replaced.size(), 2);
    EXPECT_EQ(replaced[0].value("percent"), "55");
    EXPECT_EQ(replaced[1].value("percent"), "66");
}

TEST_F(ListDataOperationTest, InputFromPagesIsCheckedEntryByEntry)
{
    const qint64 uid = longLongValue(commit("add", {{"url", "https://example.com/a"}})->attr("unique_id"));
    // Clears the add's entry, so that the queue checked below holds only what came from the page.
    execute("DELETE FROM action_queue");

    auto op = std::make_shared<JSONActionsOperation>();
    op->setActions({QVariantMap{{"unique_id", uid}},                          // no action name
                    QString("favorite"),                                      // not a dictionary
                    QVariantMap{{"action", "favorite"}, {"unique_id", uid}},  // fine
                    QVariantMap{{"action", "archive"}},                       // no id, no url
                    QVariantMap{{"action", "favorite"}, {"item_id", -3}},     // no usable id, no url
                    QVariantMap{{"action", "opened_app"}}});                  // concerns no item: fine
    // The context is merged into the queued actions, which is why cxt_view turns up in the first
    // of them although no entry contains it.
    op->setContext({{"cxt_view", "list"}});
    ASSERT_TRUE(runAndWait(op));
    // Four of the six entries are refused, yet the operation succeeds: a bad entry costs only
    // itself and one line in errors(), and the good ones are still applied in their order.
    EXPECT_TRUE(op->success());
    EXPECT_EQ(op->errors().size(), 4);
    EXPECT_EQ(op->response().value("errors").toStringList().size(), 4);
    EXPECT_EQ(value("SELECT favorite FROM items WHERE unique_id = ?", {uid}), "1");
    const auto queued = queuedActions();
    ASSERT_EQ(queued.size(), 2);
    EXPECT_EQ(queued[0].value("action"), "favorite");
    EXPECT_EQ(queued[0].value("cxt_view"), "list");
    EXPECT_EQ(queued[0].value("url"), "https://example.com/a") << "an unsent item is identified by its URL";
    EXPECT_EQ(queued[1].value("action"), "opened_app");

    // Having no actions at all is a failure, unlike a list in which some entries are refused.
    auto empty = std::make_shared<JSONActionsOperation>();
    ASSERT_TRUE(runAndWait(empty));
    EXPECT_FALSE(empty->success());
}

TEST_F(ListDataOperationTest, SharedToRecipients)
{
    // The text is split at the comma. The numeric part becomes a friend_id of 12 and the other an
    // email, both in the list "to", which replaces to_emails in the queued action.
    commit("shared_to", {{"item_id", 4}, {"to_emails", "12,someone@example.com"}});
    const auto queued = queuedActions();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_FALSE(queued[0].contains("to_emails"));
    const QVariantList to = queued[0].value("to").toList();
    ASSERT_EQ(to.size(), 2);
    EXPECT_EQ(to[0].toMap().value("friend_id").toInt(), 12);
    EXPECT_EQ(to[1].toMap().value("email"), "someone@example.com");
}

TEST_F(ListDataOperationTest, ListChangesAreAnnouncedUnlessTheyConcernOneItem)
{
    int listRefreshes = 0;
    const auto token = NotificationCenter::defaultCenter().addObserverForName(
        "listNeedsRefresh", nullptr, [&](const Notification&) { ++listRefreshes; });
    QVariantMap itemRefresh;
    const auto itemToken = NotificationCenter::defaultCenter().addObserverForName(
        "itemNeedsRefreshFromAction", nullptr, [&](const Notification& n) { itemRefresh = n.userInfo; });

    commit("add", {{"url", "https://example.com/a"}}); // one item changed: only the item notification
    // Lets events run briefly, so that an unwanted list notification would be counted before the
    // check for zero.
    test::runEventsFor(20);
    EXPECT_EQ(listRefreshes, 0);
    EXPECT_EQ(itemRefresh.value("action").toMap().value("action"), "add");

    auto op = std::make_shared<ListDataOperation>();
    op->arguments().insert("action", QVariant::fromValue(Action::action("tag_delete", {{"old_tag", "x"}})));
    // This argument marks the change as one to the whole list, and it leads to the
    // listNeedsRefresh notification awaited below.
    op->arguments().insert("typeOfChange", TypeOfChangeList);
    ASSERT_TRUE(runAndWait(op));
    ASSERT_TRUE(test::waitUntil([&] { return listRefreshes == 1; }, 2000));

    auto web = std::make_shared<JSONActionsOperation>();
    // The same kind of action as before, but sent through the page's operation, so the count must
    // stay at the 1 reached above.
    web->setActions({QVariantMap{{"action", "tag_delete"}, {"old_tag", "y"}}});
    ASSERT_TRUE(runAndWait(web));
    test::runEventsFor(20);
    EXPECT_EQ(listRefreshes, 1) << "the web app refreshes itself";

    // Both observers capture local variables by reference. Left registered, they would write to
    // dead variables when a later test posts the same notifications.
    NotificationCenter::defaultCenter().removeObserver(token);
    NotificationCenter::defaultCenter().removeObserver(itemToken);
}

} // namespace
