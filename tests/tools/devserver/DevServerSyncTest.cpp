// The sync protocol: "send" applies the queued actions in order and answers one result per action; "fetch"
// pages through the list in chunks; "get" answers the changes since a "since" value.
#include "DevServerFixture.h"

namespace devtest {
namespace {

// The answer's "list" is an object keyed by item id. An unknown id gives an empty object, so a
// missing item shows up as empty values in the checks that follow.
QJsonObject itemOf(const Reply& r, const QString& id)
{
    return r.json.value("list").toObject().value(id).toObject();
}

// An item keeps its tags as the keys of a map. They are returned sorted, so the lists they are
// compared with must be written in sorted order too.
QStringList tagsOf(const QVariantMap& item)
{
    QStringList tags = item.value("tags").toMap().keys();
    tags.sort();
    return tags;
}

// Sends good and bad actions in one request, then checks the answers, the stored items and the
// server's log. All three are read by position, so an action inserted in the middle shifts the
// indexes used below.
TEST_F(DevServerTest, SendAppliesActionsInOrderAndAnswersOneResultEach)
{
    const QString a = "https://news.example.org/story?id=1";
    const QString b = "https://blog.example.net/post#comments";
    // The order of the actions shows in the outcome: "later" is added and then removed, which
    // leaves only "news". Run the other way round, the removal would find nothing and "later"
    // would stay.
    const QJsonArray actions{
        action("add", {{"url", a}, {"title", "A story"}, {"unique_id", 101}}),
        action("add", {{"url", b}, {"unique_id", 102}}),
        action("favorite", {{"url", a}}),                              // item not yet known by id: found by URL
        action("tags_add", {{"url", a}, {"tags", QJsonArray{"news", "later"}}}),
        action("tags_remove", {{"url", a}, {"tags", QJsonArray{"later"}}}),
        action("scrolled", {{"url", b}, {"view", "1"}, {"section", "2"}, {"page", "3"}, {"node_index", "4"},
                            {"percent", "56"}, {"time_updated", "1700000000"}}),
        action("archive", {{"url", b}}),
        action("tags_add", {{"item_id", "99"}, {"tags", QJsonArray{"x"}}}),  // unknown item
        action("no_such_action", {{"url", a}}),
        action("opened_article", {{"url", a}}),
        QJsonObject{{"url", a}},                                          // no action name
        action("add", {{"url", "ftp://files.example.org/a"}}),           // not a saveable URL
    };
    const Reply r = client.send(actions);
    ASSERT_EQ(r.status, "200 OK") << r.error.toStdString();
    const QJsonArray results = r.json.value("action_results").toArray();
    // A refused action still takes its place in the results, since a client can match results to
    // actions only by position.
    ASSERT_EQ(results.size(), actions.size());

    const QJsonObject first = results[0].toObject();
    const QJsonObject second = results[1].toObject();
    const QString idA = first.value("item_id").toString();
    const QString idB = second.value("item_id").toString();
    // Ids travel as strings. Text that is no number converts to 0, so this also catches a missing
    // id.
    EXPECT_GT(idA.toLongLong(), 0);
    EXPECT_NE(idA, idB);
    EXPECT_EQ(first.value("given_url").toString(), a);
    EXPECT_EQ(first.value("title").toString(), "A story");
    EXPECT_EQ(second.value("resolved_url").toString(), "https://blog.example.net/post");  // fragment dropped
    EXPECT_EQ(second.value("resolved_id").toString(), idB);
    for (int i : {2, 3, 4, 5, 6, 9})
        EXPECT_EQ(results[i], QJsonValue(true)) << "action " << i;
    // The refused ones are an unknown item (7), an unknown action (8), a missing action name (10)
    // and an ftp address (11). They neither stop the actions after them nor change the "200 OK" of
    // the request.
    for (int i : {7, 8, 10, 11})
        EXPECT_EQ(results[i], QJsonValue(false)) << "action " << i;

    const QVariantMap itemA = server.item("alice", idA.toLongLong());
    EXPECT_EQ(itemA.value("favorite").toString(), "1");
    EXPECT_EQ(tagsOf(itemA), QStringList{"news"});
    const QVariantMap itemB = server.item("alice", idB.toLongLong());
    EXPECT_EQ(itemB.value("status").toString(), "1");
    // Reading positions are kept per view, so the key "1" is the "view" value sent with
    // "scrolled".
    const QVariantMap position = itemB.value("positions").toMap().value("1").toMap();
    EXPECT_EQ(position.value("percent").toString(), "56");
    EXPECT_EQ(position.value("node_index").toString(), "4");

    // The log holds all twelve actions, the refused ones included, which keeps its indexes equal
    // to those of the array sent.
    const QVariantList applied = server.appliedActions("alice");
    ASSERT_EQ(applied.size(), actions.size());
    EXPECT_EQ(applied[2].toMap().value("action").toString(), "favorite");
    EXPECT_EQ(applied[6].toMap().value("action").toString(), "archive");
}

TEST_F(DevServerTest, SendAppliesAHundredActionsInABodyOverEightKilobytes)
{
    // As many as a phone queues while offline: the form body is far over the HTTP library's own form limit.
    QJsonArray actions;
    for (int i = 0; i < 100; ++i) {
        // The running number in the path makes each URL different, while the host repeats after
        // seven: 8 gives "site1" and ".../8". A repeated URL would be taken as the same item and
        // the list would end up shorter than 100.
        const QString url = QStringLiteral("https://site%1.example.org/saved/while/away/%2").arg(i % 7).arg(i);
        actions.append(action("add", {{"url", url}, {"title", QStringLiteral("A page saved while away, number %1").arg(i)}}));
    }
    // Makes sure the test still tests a large body if the URLs or titles are shortened. Escaping
    // the JSON for the form can only make it longer.
    ASSERT_GT(QJsonDocument(actions).toJson(QJsonDocument::Compact).size(), 8 * 1024);
    // A copy, so that it keeps the account's credentials and the longer timeout stays out of the
    // fixture's own client.
    Client patient = client; // a hundred actions take a while under the sanitizers on a loaded machine
    patient.readTimeoutMs = 30000;
    const Reply r = patient.send(actions);
    ASSERT_EQ(r.status, "200 OK") << r.httpStatus << " " << r.error.toStdString();
    // Results, log and list are counted separately: a body cut short, an action skipped or two
    // items merged would each show in one of them.
    EXPECT_EQ(r.json.value("action_results").toArray().size(), 100);
    EXPECT_EQ(server.appliedActions("alice").size(), 100);
    EXPECT_EQ(server.items("alice").size(), 100);
}

struct TagCase {
    const char* name;
    // Written without an "item_id", which is not known until the test has added the item and is
    // filled in there.
    QJsonArray actions;  // applied to an item tagged "a", "b"
    QStringList itemTags;
};

void PrintTo(const TagCase& c, std::ostream* os)
{
    *os << c.name;
}

class TagActionTest : public DevServerTest, public ::testing::WithParamInterface<TagCase> {};

// Adds the item in a first request, because its id is needed to complete the case's actions, and
// sends those in a second one.
TEST_P(TagActionTest, TagActionsChangeTheItemsTags)
{
    const QString url = "https://example.com/tagged";
    const Reply added = client.send({action("add", {{"url", url}, {"tags", QJsonArray{"a", "b"}}})});
    // A failed add is answered without an id, which converts to 0 and stops the test at the next
    // line.
    const qint64 id = added.json.value("action_results").toArray()[0].toObject().value("item_id").toString().toLongLong();
    ASSERT_GT(id, 0);
    QJsonArray actions;
    for (const QJsonValue& v : GetParam().actions) {
        QJsonObject o = v.toObject();
        // Actions with an "old_tag" rename or delete a tag for the whole account and name no item,
        // so they are sent without an id.
        if (!o.contains("old_tag"))
            o["item_id"] = QString::number(id);
        actions.append(o);
    }
    const Reply r = client.send(actions);
    ASSERT_EQ(r.status, "200 OK");
    for (const QJsonValue& result : r.json.value("action_results").toArray())
        EXPECT_EQ(result, QJsonValue(true));
    EXPECT_EQ(tagsOf(server.item("alice", id)), GetParam().itemTags);
}

// Adding "c" and "a" to an item tagged "a" and "b" gives three tags, as "a" is not doubled.
// Renaming "a" to the existing "b" merges the two into one. Tags may also come as an object, of
// which the keys count and the values do not: {"k": 1} adds "k".
INSTANTIATE_TEST_SUITE_P(
    Cases, TagActionTest,
    ::testing::Values(
        TagCase{"add", {QJsonObject{{"action", "tags_add"}, {"tags", QJsonArray{"c", "a"}}}}, {"a", "b", "c"}},
        TagCase{"replace", {QJsonObject{{"action", "tags_replace"}, {"tags", QJsonArray{"z"}}}}, {"z"}},
        TagCase{"remove", {QJsonObject{{"action", "tags_remove"}, {"tags", QJsonArray{"a"}}}}, {"b"}},
        TagCase{"clear", {QJsonObject{{"action", "tags_clear"}}}, {}},
        TagCase{"rename", {QJsonObject{{"action", "tag_rename"}, {"old_tag", "a"}, {"new_tag", "b"}}}, {"b"}},
        TagCase{"renameToNew", {QJsonObject{{"action", "tag_rename"}, {"old_tag", "a"}, {"new_tag", "n"}}}, {"b", "n"}},
        TagCase{"delete", {QJsonObject{{"action", "tag_delete"}, {"old_tag", "b"}}}, {"a"}},
        TagCase{"tagsAsObjectKeys", {QJsonObject{{"action", "tags_add"}, {"tags", QJsonObject{{"k", 1}}}}}, {"a", "b", "k"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows one URL through add, delete, readd and a second add. The id must stay the same
// throughout, since clients refer to the item by it.
TEST_F(DevServerTest, AddOfAKnownUrlKeepsItsItemIdAndReaddsIt)
{
    const QString url = "https://example.com/again";
    const auto idOf = [](const Reply& r) { return r.json.value("action_results").toArray()[0].toObject().value("item_id").toString(); };
    const QString id = idOf(client.send({action("add", {{"url", url}})}));
    // Deleting only marks the item with status "2". It stays stored, which is what lets "readd"
    // find it by id and set it back to "0".
    client.send({action("delete", {{"item_id", id}})});
    EXPECT_EQ(server.item("alice", id.toLongLong()).value("status").toString(), "2");
    const Reply readd = client.send({action("readd", {{"item_id", id}})});
    EXPECT_EQ(idOf(readd), id);
    EXPECT_EQ(server.item("alice", id.toLongLong()).value("status").toString(), "0");
    EXPECT_EQ(idOf(client.send({action("add", {{"url", url}})})), id);
    // The second add of the URL has found the existing item and not made another.
    EXPECT_EQ(server.items("alice").size(), 1);
}

TEST_F(DevServerTest, SendWithInvalidActionsIsABadRequest)
{
    // Uses call() with a hand-made body, because send() takes a JSON array and could not produce
    // broken JSON.
    const Reply r = client.call("send", "actions=" + escape("{not json"));
    EXPECT_EQ(r.status, "400 Bad Request");
    EXPECT_FALSE(r.error.isEmpty());
    // Unlike a single bad action, a list that cannot be parsed fails the whole request, and
    // nothing enters the log.
    EXPECT_TRUE(server.appliedActions("alice").isEmpty());
}

TEST_F(DevServerTest, FetchPagesThroughChunks)
{
    // The numbers fit together: a first chunk of 100 and three later ones of 50 make up the 250
    // items exactly.
    ASSERT_EQ(server.seedItems("alice", 250), 250);
    server.setFetchChunkSizes(100, 50);
    const Reply first = client.call("fetch", "shares=1");
    ASSERT_EQ(first.status, "200 OK") << first.error.toStdString();
    EXPECT_EQ(first.json.value("status").toInt(), 1);
    EXPECT_EQ(first.json.value("total").toInt(), 250);
    const QJsonObject passthrough = first.json.value("passthrough").toObject();
    // The client learns the chunk sizes from here and works out the later offsets from them, so
    // they must be the sizes the server really uses.
    EXPECT_EQ(passthrough.value("firstChunkSize").toInt(), 100);
    EXPECT_EQ(passthrough.value("fetchChunkSize").toInt(), 50);
    // This value has two uses: the later chunks send it as "updatedBefore" to stay with the list
    // as it was at the first fetch, and the final "get" starts from it.
    const qint64 since = first.json.value("since").toInteger();
    ASSERT_GT(since, 0);
    QSet<QString> seen = listIds(first);
    EXPECT_EQ(seen.size(), 100);

    // An item saved while the chunks are fetched does not shift them; the next get brings it.
    client.send({action("add", {{"url", "https://example.com/during-fetch"}})});

    // Asks for the offsets 100, 150 and 200. The first answer counts as chunk 0, so the numbering
    // starts at 1 here.
    for (int chunk = 1, offset = 100; chunk <= 3; ++chunk, offset += 50) {
        const Reply r = client.call("fetch", QStringLiteral("updatedBefore=%1&offset=%2&count=50&chunk=%3&shares=1")
                                                 .arg(since).arg(offset).arg(chunk));
        ASSERT_EQ(r.status, "200 OK");
        // The chunk number comes back as a string, unlike the sizes above, which are numbers.
        EXPECT_EQ(r.json.value("passthrough").toObject().value("chunk").toString(), QString::number(chunk));
        const QSet<QString> ids = listIds(r);
        EXPECT_EQ(ids.size(), 50);
        // Must come before the ids are united with those seen, or each chunk would appear to
        // repeat itself.
        EXPECT_FALSE(seen.intersects(ids)) << "chunk " << chunk << " repeats items";
        seen.unite(ids);
    }
    // Four chunks without overlap that add up to 250 leave no item out.
    EXPECT_EQ(seen.size(), 250);

    const QJsonObject sample = itemOf(first, *listIds(first).begin());
    EXPECT_FALSE(sample.value("given_url").toString().isEmpty());
    EXPECT_EQ(sample.value("status").toString(), "0");
    // Starting from the first chunk's "since", not from the end of the paging, is what brings in
    // the item saved in between.
    const Reply get = client.call("get", QStringLiteral("since=%1").arg(since));
    ASSERT_EQ(listIds(get).size(), 1);
    EXPECT_EQ(itemOf(get, *listIds(get).begin()).value("given_url").toString(), "https://example.com/during-fetch");
}

TEST_F(DevServerTest, FetchOfASmallListHasNoLaterChunks)
{
    server.seedItems("alice", 3);
    const Reply first = client.call("fetch", "shares=1");
    EXPECT_EQ(first.json.value("total").toInt(), 3);
    // The size reported is the number of items really sent. As it equals the total of 3, the
    // client has nothing left to ask for.
    EXPECT_EQ(first.json.value("passthrough").toObject().value("firstChunkSize").toInt(), 3);
    EXPECT_EQ(listIds(first).size(), 3);
}

TEST_F(DevServerTest, GetAnswersTheChangesSinceTheLastSync)
{
    server.seedItems("alice", 5);
    // An empty "since" asks for the whole list, as a client does that has never synced.
    const Reply full = client.call("get", "since=&tags=1&taglist=1&forcetaglist=1&account=1&settings=1");
    ASSERT_EQ(full.status, "200 OK");
    EXPECT_EQ(listIds(full).size(), 5);
    EXPECT_TRUE(full.json.value("tags").isArray());
    EXPECT_EQ(full.json.value("account").toObject().value("username").toString(), "alice");
    const qint64 since = full.json.value("since").toInteger();

    const Reply nothing = client.call("get", QStringLiteral("since=%1").arg(since));
    EXPECT_TRUE(listIds(nothing).isEmpty());
    // With no changes the value stays where it was, so asking again has no effect on later
    // answers.
    EXPECT_EQ(nothing.json.value("since").toInteger(), since);

    // The set has no fixed order, so this is some item of the five; the test does not depend on
    // which.
    const QString archived = *listIds(full).begin();
    const Reply sent = client.send({action("archive", {{"item_id", archived}}),
                                    action("add", {{"url", "https://example.com/new"}, {"tags", QJsonArray{"fresh"}}})});
    const QString added = sent.json.value("action_results").toArray()[1].toObject().value("item_id").toString();

    const Reply changes = client.call("get", QStringLiteral("since=%1&taglist=1").arg(since));
    // An exact comparison: the four items left alone must not be sent again.
    EXPECT_EQ(listIds(changes), (QSet<QString>{archived, added}));
    EXPECT_EQ(itemOf(changes, archived).value("status").toString(), "1");
    EXPECT_EQ(itemOf(changes, added).value("tags").toObject().keys(), QStringList{"fresh"});
    EXPECT_TRUE(changes.json.value("tags").toArray().contains("fresh"));
    const qint64 next = changes.json.value("since").toInteger();
    // The new value lies past both changes, so the "get" that starts from it finds nothing and
    // neither change is delivered twice.
    EXPECT_GT(next, since);
    EXPECT_TRUE(listIds(client.call("get", QStringLiteral("since=%1").arg(next))).isEmpty());
}

TEST_F(DevServerTest, GetWithASinceThisServerNeverGaveAnswersTheWholeList)
{
    server.seedItems("alice", 3);
    const qint64 since = client.call("get", "since=").json.value("since").toInteger();
    // Taken as an ordinary value, this one would have no changes after it and give an empty list.
    // All three items come instead, so the client can start afresh.
    EXPECT_EQ(listIds(client.call("get", QStringLiteral("since=%1").arg(since + 100000))).size(), 3);
}

TEST_F(DevServerTest, SharedItemReachesTheRecipientAsAPendingShare)
{
    // Bob needs an email address here, because the share names its recipients by email and not by
    // username.
    const QString bobToken = server.addAccount("bob", "pw", "bob@example.org");
    // One recipient has an account and the other has not. The share still goes through, and the
    // answer's "to_friends" names bob alone.
    const Reply r = client.send({action("shared_to", {{"url", "https://example.com/for-bob"},
                                                      {"to", QJsonArray{QJsonObject{{"email", "bob@example.org"},
                                                                                    {"local_friend_id", "150"}},
                                                                        QJsonObject{{"email", "nobody@example.org"}}}},
                                                      {"comment", "Read this"}})});
    ASSERT_EQ(r.status, "200 OK");
    const QJsonArray friends = r.json.value("action_results").toArray()[0].toObject().value("to_friends").toArray();
    ASSERT_EQ(friends.size(), 1);
    EXPECT_EQ(friends[0].toObject().value("username").toString(), "bob");
    // The sender's own number for the friend comes back beside the account found, so a client can
    // connect its local entry with it.
    EXPECT_EQ(friends[0].toObject().value("local_friend_id").toString(), "150");

    Client bob(server);
    bob.token = bobToken;
    const Reply get = bob.call("get", "since=");
    ASSERT_EQ(listIds(get).size(), 1);
    const QJsonObject item = itemOf(get, *listIds(get).begin());
    // The item is in bob's list before he accepts it, marked by status "3" and the pending flag,
    // so that his client can offer the share.
    EXPECT_EQ(item.value("status").toString(), "3");
    EXPECT_EQ(item.value("has_pending_share").toString(), "1");
    // The shares are an object keyed by a value the test does not know, so the first entry is
    // taken.
    const QJsonObject share = item.value("shares").toObject().begin().value().toObject();
    EXPECT_EQ(share.value("comment").toString(), "Read this");
    EXPECT_EQ(share.value("from_friend_username").toString(), "alice");
    EXPECT_TRUE(get.json.value("friends").toObject().size() == 1);

    // Accepting goes by the share's id, not the item's. It turns the item into an ordinary unread
    // one: status "3" becomes "0" and the pending flag is cleared.
    const Reply accepted = bob.send({action("share_added", {{"share_id", share.value("share_id").toString()}})});
    EXPECT_EQ(accepted.json.value("action_results").toArray()[0], QJsonValue(true));
    const QVariantMap after = server.item("bob", item.value("item_id").toString().toLongLong());
    EXPECT_EQ(after.value("status").toString(), "0");
    EXPECT_EQ(after.value("has_pending_share").toString(), "0");
}

TEST_F(DevServerTest, AccountsDataSurvivesARestartOnTheSameFolder)
{
    // A folder of its own, apart from the fixture's server, and declared first so that it outlives
    // both servers using it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString bobToken;
    {
        // The inner block ends this server's life before the second one opens the same folder, so
        // what the second finds must come from the files and not from memory.
        devserver::DevServer first(dir.path());
        ASSERT_TRUE(first.start());
        bobToken = first.addAccount("bob", "pw");
        first.seedItems("bob", 4);
    }
    devserver::DevServer second(dir.path());
    ASSERT_TRUE(second.start());
    Client bob(second);
    // The token was issued by the first server. That it still works shows that sign-ins are stored
    // along with accounts and items.
    bob.token = bobToken;
    EXPECT_EQ(listIds(bob.call("get", "since=")).size(), 4);
}

} // namespace
} // namespace devtest
