// Committing actions: each action's effect on the list database and what it leaves in the action queue.
#include "data/list/Action.h"
#include "data/list/ListTestSupport.h"
#include "platform/foundation/Values.h"

#include <gtest/gtest.h>

#include <functional>

using namespace listtest;

namespace {

// Runs one test body over a table of actions and judges each by its effect on the list tables and
// by the JSON it leaves in action_queue. SetUp adds a tagged item through an "add" action, keeps
// its unique id and empties the queue, so that whatever is queued later comes from the case
// itself. The body then puts that id into the case's data, commits, runs the case's database check
// and compares the queued keys.
QStringList tagsOf(qint64 uid)
{
    QStringList tags;
    for (const QVariantMap& row : rows("SELECT tag FROM item_tags WHERE unique_id = ? ORDER BY tag", {uid}))
        tags.append(row.value("tag").toString());
    return tags;
}

// Reads the table of known tag names, whereas tagsOf reads the item_tags rows of one item, so a
// case can check both sides of a tag change.
QStringList knownTags()
{
    QStringList tags;
    for (const QVariantMap& row : rows("SELECT tag FROM tags ORDER BY tag"))
        tags.append(row.value("tag").toString());
    return tags;
}

struct CommitCase {
    // Names the test and may differ from the action's name, so that one action can have several
    // cases, as "tag_rename" does.
    const char* label;
    const char* name;
    // Data of the action; "$uid" values become the item's unique id.
    QVariantMap data;
    // Receives the id of the item made in SetUp, not of one the case adds itself.
    std::function<void(qint64 uid, RecordingListServices& services)> checkDatabase;
    // Keys the queued JSON must carry (besides action/time/cxt_online), and keys it must not.
    QStringList queuedKeys;
    QStringList notQueuedKeys;
};

// Lets gtest print a failing case by its label instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const CommitCase& c)
{
    return out << c.label;
}

class ActionCommitTest : public ListDatabaseTest, public ::testing::WithParamInterface<CommitCase> {
protected:
    void SetUp() override
    {
        ListDatabaseTest::SetUp();
        const ActionPtr add = commit("add", {{"url", "https://www.example.com/story"},
                                             {"title", "A story"},
                                             {"tags", QVariantList{"x", "y"}}});
        // The id was not in the data handed in; it is read back from the action after the commit.
        uid = longLongValue(add->attr("unique_id"));
        // A fatal failure in SetUp makes gtest skip the test body, so no case runs against an
        // unexpected id.
        ASSERT_EQ(uid, 101);
        // Drops the entry left by the setup's own add; otherwise the body, which wants exactly one
        // queued action, would find two.
        execute("DELETE FROM action_queue");
    }

    qint64 uid = 0;
};

TEST_P(ActionCommitTest, AppliesAndQueuesOnce)
{
    const CommitCase& c = GetParam();
    QVariantMap data;
    // The cases are const and written before the id is known, so the data is copied with the
    // marker replaced: {"unique_id", "$uid"} becomes {"unique_id", 101}.
    for (auto it = c.data.begin(); it != c.data.end(); ++it)
        data.insert(it.key(), it.value() == QVariant("$uid") ? QVariant(uid) : it.value());
    commit(c.name, data);

    c.checkDatabase(uid, *services);

    const auto queued = queuedActions();
    // This action must leave the queue empty, so the checks below, which need one entry, do not
    // apply to it.
    if (QString(c.name) == "add_list_meta") {
        EXPECT_TRUE(queued.isEmpty()) << "local notes never go to the server";
        return;
    }
    // Must be an ASSERT, because first() may not be called on an empty list.
    ASSERT_EQ(queued.size(), 1);
    const QVariantMap json = queued.first();
    EXPECT_EQ(json.value("action"), c.name);
    EXPECT_TRUE(json.contains("time"));
    EXPECT_TRUE(json.contains("cxt_online"));
    for (const QString& key : c.queuedKeys)
        EXPECT_TRUE(json.contains(key)) << "missing " << key.toStdString();
    for (const QString& key : c.notQueuedKeys)
        EXPECT_FALSE(json.contains(key)) << "unexpected " << key.toStdString();
}

// The column name is pasted into the SQL since a ? placeholder can stand for a value but not for a
// column. Pass fixed names, not data.
QString itemColumn(qint64 uid, const QString& column)
{
    return value(QStringLiteral("SELECT %1 FROM items WHERE unique_id = ?").arg(column), {uid});
}

// The two lists that close a case are the keys its queued JSON must have and must not have. Each
// case gets its own SetUp, so the order of the table does not matter.
const CommitCase commitCases[] = {
    {"add", "add", {{"url", "https://www2.example.org/other?a=1"}, {"title", "Other"}},
     [](qint64 uid, RecordingListServices&) {
         // The item from SetUp took 101, so this one gets 102.
         const auto added = rows("SELECT * FROM items WHERE unique_id = ?", {uid + 1});
         ASSERT_EQ(added.size(), 1);
         // The domain is the host without its "www2." prefix.
         EXPECT_EQ(added[0].value("domain"), "example.org");
         EXPECT_EQ(added[0].value("given_url"), "https://www2.example.org/other?a=1");
         // No item_id was given, so the row stores 0, and the key is kept out of the queued JSON.
         EXPECT_EQ(added[0].value("item_id"), "0");
         EXPECT_EQ(added[0].value("is_article"), "-1");
         EXPECT_EQ(added[0].value("status"), "0");
         EXPECT_EQ(added[0].value("has_pending_share"), "0");
         // The last id handed out is kept in vars and must move on together with the new row.
         EXPECT_EQ(value("SELECT value FROM vars WHERE var = 'unique_id'"), QString::number(uid + 1));
     },
     {"unique_id", "url"}, {"item_id"}},
    {"add with an item", "add", {{"item", QVariantMap{{"url", "https://example.net/x"}, {"item_id", 78}, {"title", "X"}}}},
     [](qint64, RecordingListServices&) {
         // The fields come from the map nested under "item". That map is queued as well, unlike in
         // the "readd" case, where it must be left out.
         EXPECT_EQ(value("SELECT title FROM items WHERE item_id = 78"), "X");
     },
     {"unique_id", "item_id", "item"}, {}},
    {"readd", "readd", {{"item", QVariantMap{{"url", "https://example.net/back"}, {"item_id", 77}, {"status", 1}}}},
     [](qint64, RecordingListServices&) {
         const auto added = rows("SELECT * FROM items WHERE item_id = 77");
         ASSERT_EQ(added.size(), 1);
         EXPECT_EQ(added[0].value("status"), "0") << "a re-added item comes back without its old status";
     },
     {"unique_id", "item_id"}, {"item"}},
    {"archive", "archive", {{"unique_id", "$uid"}},
     [](qint64 uid, RecordingListServices& services) {
         // Archiving deletes the local row rather than marking it, takes the tags along, and asks
         // the services once to remove the item's folder.
         EXPECT_EQ(value("SELECT COUNT(*) FROM items WHERE unique_id = ?", {uid}), "0");
         EXPECT_TRUE(tagsOf(uid).isEmpty());
         EXPECT_EQ(services.removedFolders(), QList<qint64>{uid});
     },
     {"unique_id", "url"}, {}},
    {"delete", "delete", {{"unique_id", "$uid"}},
     [](qint64 uid, RecordingListServices& services) {
         EXPECT_EQ(value("SELECT COUNT(*) FROM items WHERE unique_id = ?", {uid}), "0");
         EXPECT_EQ(services.removedFolders(), QList<qint64>{uid});
     },
     {"unique_id", "url"}, {}},
    {"favorite", "favorite", {{"unique_id", "$uid"}},
     [](qint64 uid, RecordingListServices&) { EXPECT_EQ(itemColumn(uid, "favorite"), "1"); },
     {"unique_id", "url"}, {}},
    {"unfavorite", "unfavorite", {{"unique_id", "$uid"}},
     [](qint64 uid, RecordingListServices&) { EXPECT_EQ(itemColumn(uid, "favorite"), "0"); },
     {"unique_id"}, {}},
    {"tags_add", "tags_add", {{"unique_id", "$uid"}, {"tags", QVariantList{"new", "x"}}},
     [](qint64 uid, RecordingListServices&) {
         // Tags are appended without looking for duplicates: the item had x and y, so adding new
         // and x leaves x twice. The tags table still lists x once.
         EXPECT_EQ(tagsOf(uid), (QStringList{"new", "x", "x", "y"}));
         EXPECT_EQ(knownTags(), (QStringList{"new", "x", "y"}));
     },
     {"unique_id", "tags"}, {}},
    {"tags_remove", "tags_remove", {{"unique_id", "$uid"}, {"tags", QVariantList{"x"}}},
     [](qint64 uid, RecordingListServices&) { EXPECT_EQ(tagsOf(uid), QStringList{"y"}); },
     {"unique_id", "tags"}, {}},
    {"tags_replace", "tags_replace", {{"unique_id", "$uid"}, {"tags", QVariantList{"only"}}},
     [](qint64 uid, RecordingListServices&) {
         EXPECT_EQ(tagsOf(uid), QStringList{"only"});
         EXPECT_TRUE(knownTags().contains("only"));
     },
     {"unique_id", "tags"}, {}},
    {"tags_clear", "tags_clear", {{"unique_id", "$uid"}},
     [](qint64 uid, RecordingListServices&) { EXPECT_TRUE(tagsOf(uid).isEmpty()); }, {"unique_id"}, {}},
    {"tag_rename", "tag_rename", {{"old_tag", "x"}, {"new_tag", "renamed"}},
     [](qint64 uid, RecordingListServices&) {
         // Without a unique_id the rename finds the item through the tag alone. With one, as in
         // the next case, the action is queued but the item's tags stay as they are.
         EXPECT_EQ(tagsOf(uid), (QStringList{"renamed", "y"}));
         EXPECT_TRUE(knownTags().contains("renamed"));
     },
     {"old_tag", "new_tag"}, {"unique_id"}},
    {"tag_rename on an item changes nothing here", "tag_rename",
     {{"unique_id", "$uid"}, {"old_tag", "x"}, {"new_tag", "renamed"}},
     [](qint64 uid, RecordingListServices&) { EXPECT_EQ(tagsOf(uid), (QStringList{"x", "y"})); },
     {"old_tag", "new_tag", "unique_id"}, {}},
    {"tag_delete", "tag_delete", {{"old_tag", "y"}},
     [](qint64 uid, RecordingListServices&) { EXPECT_EQ(tagsOf(uid), QStringList{"x"}); }, {"old_tag"}, {}},
    {"tag_delete on an item changes nothing here", "tag_delete", {{"unique_id", "$uid"}, {"old_tag", "y"}},
     [](qint64 uid, RecordingListServices&) { EXPECT_EQ(tagsOf(uid), (QStringList{"x", "y"})); },
     {"old_tag", "unique_id"}, {}},
    {"scrolled", "scrolled",
     {{"unique_id", "$uid"}, {"view", 2}, {"section", 1}, {"page", 3}, {"node_index", 17}, {"percent", 40},
      {"time_updated", 1700000000}},
     [](qint64 uid, RecordingListServices&) {
         const auto positions = rows("SELECT * FROM scroll WHERE unique_id = ?", {uid});
         ASSERT_EQ(positions.size(), 1);
         // Columns are read back as text, so the numbers in the action are compared as strings.
         EXPECT_EQ(positions[0].value("view"), "2");
         EXPECT_EQ(positions[0].value("node_index"), "17");
         EXPECT_EQ(positions[0].value("percent"), "40");
         EXPECT_EQ(positions[0].value("time_updated"), "1700000000");
     },
     {"unique_id", "view", "percent", "url"}, {}},
    {"add_list_meta", "add_list_meta", {{"unique_id", "$uid"}, {"meta", QVariantMap{{"1", "tweet-9"}, {"4", 12}}}},
     [](qint64 uid, RecordingListServices&) {
         // Each entry of the meta map becomes a row of its own, with the map key as meta_id; text
         // and numbers are both accepted as values.
         EXPECT_EQ(value("SELECT value FROM list_meta WHERE unique_id = ? AND meta_id = 1", {uid}), "tweet-9");
         EXPECT_EQ(value("SELECT value FROM list_meta WHERE unique_id = ? AND meta_id = 4", {uid}), "12");
     },
     {}, {}},
    {"unknown names are queued with no local effect", "pv_ab", {{"unique_id", "$uid"}},
     [](qint64 uid, RecordingListServices&) {
         EXPECT_EQ(value("SELECT COUNT(*) FROM items WHERE unique_id = ?", {uid}), "1");
     },
     {"unique_id"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Actions, ActionCommitTest, ::testing::ValuesIn(commitCases),
                         [](const auto& info) {
                             std::string name = info.param.label;
                             // gtest allows letters, digits and underscores in a test name, so
                             // "add with an item" becomes "add_with_an_item". Labels must still
                             // differ after this change, because duplicate names are rejected. The
                             // cast matters, as isalnum is undefined for negative char values.
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
