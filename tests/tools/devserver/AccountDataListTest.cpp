// The item format read from an account's file: only the asked items, with their rows of every other table,
// and the list body written directly being byte for byte what Qt's compact JSON writer makes of the same items.
#include "devserver/AccountData.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QVariant>

namespace {

// Gives each test a fresh account file in its own temporary folder, filled with three items that
// differ in how much they carry. Item 1 has rows in every side table, item 2 in some, item 3 in
// none. Rows of item 99 have no matching items row, so they show whether a reader starts from the
// items table or picks up strays.
class AccountDataListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(data.open(dir.filePath("account.sqlite")));
        // 1: every table, and texts that need escaping; 2: a plain item; 3: NULL texts. Rows of item 99 exist
        // only outside the items table.
        run("INSERT INTO items (item_id, resolved_id, given_url, resolved_url, given_title, resolved_title, favorite, "
            "status, time_added, time_updated, time_favorited, time_read, excerpt, is_article, has_image, has_video, "
            "word_count, created_rev, updated_rev) VALUES (1, 11, 'https://example.com/1', "
            "'https://www.example.com/1', ?, '', 1, 0, 1700000001, 1700000002, 3, 4, ?, 1, 1, 1, 250, 1, 1)",
            {QStringLiteral("Quote \" back\\slash \n\r\t\b\f \x01 \x1f \x7f é 中 😀 \u2028 </script>"),
             QStringLiteral("Tab\tand ünïcödé")});
        run("INSERT INTO items (item_id, resolved_id, given_url, resolved_url, given_title, resolved_title, favorite, "
            "status, time_added, time_updated, time_favorited, time_read, excerpt, is_article, has_image, has_video, "
            "word_count, created_rev, updated_rev) VALUES (2, 2, 'https://example.org/2', 'https://example.org/2', "
            "'Two', 'Two', 0, 3, 1700000005, 0, 0, 0, 'Plain', 0, 0, 0, 10, 1, 1)");
        run("INSERT INTO items (item_id, resolved_id, given_url, status, time_added, created_rev, updated_rev) "
            "VALUES (3, 0, 'https://example.net/3', 0, 1700000009, 1, 1)");
        // The tags go in out of key order and partly outside ASCII, so both the sorting and the
        // encoding of the keys are put to the test.
        for (const char* tag : {"zeta", "Alpha", "été", "😀 tag"})
            run("INSERT INTO item_tags (item_id, tag) VALUES (1, ?)", {QString::fromUtf8(tag)});
        run("INSERT INTO item_tags (item_id, tag) VALUES (2, 'two'), (99, 'orphan')");
        run("INSERT INTO positions VALUES (1, 1, 2, 3, 4, 50, 1700000100), (1, 2, 0, 1, 0, 10, 1700000101)");
        // Image ids 9 and 10 sort differently as numbers and as text, which shows in the key order
        // expected below.
        run("INSERT INTO images VALUES (1, 9, 'https://example.com/9.png', 90, 60, 'Nine', 'me'), "
            "(1, 10, 'https://example.com/10.png', 100, 70, '', ''), (99, 1, 'x', 0, 0, '', '')");
        run("INSERT INTO videos VALUES (1, 1, 'https://example.com/v', 2, 'abc')");
        run("INSERT INTO meta_values VALUES (1, 7, 'seven'), (2, 12, 'twelve')");
        // Friend 41 has an empty address, which leads to a share without the "from_friend_email"
        // key.
        run("INSERT INTO friends (friend_id, username, name, email, avatar_url, updated_rev) VALUES "
            "(40, 'bob', 'Bob B', 'bob@example.com', 'https://example.com/bob.png', 1), "
            "(41, 'cy', 'Cy', '', '', 1)");
        // The last column is 0 for a share that awaits an answer: 500 makes item 1 pending, while
        // 501 and 502 are already answered. Share 503 is open too, but belongs to the missing item
        // 99.
        run("INSERT INTO shares VALUES (500, 1, 40, 'Look', 'a quote', 1700000200, 0), "
            "(501, 1, 41, '', '', 1700000201, 1), (502, 2, 41, 'done', '', 1700000202, 1), "
            "(503, 99, 40, '', '', 0, 0)");
    }

    // Runs one statement with its arguments bound in order. It returns void because the ASSERT
    // macros leave a function with a plain return; a failure therefore ends this helper, not the
    // caller.
    void run(const char* sql, const QVariantList& arguments = {})
    {
        devserver::SqliteStatement s = data.db().prepare(sql);
        ASSERT_TRUE(s.isValid()) << sql;
        // SQLite numbers its parameters from 1, the list from 0.
        for (int i = 0; i < arguments.size(); ++i)
            s.bind(i + 1, arguments.at(i));
        ASSERT_TRUE(s.run()) << sql;
    }

    // The list body as Qt's writer makes it from itemObjects(), in the order of `ids`.
    QByteArray writtenByQt(const std::vector<qint64>& ids) const
    {
        // The outer object is put together by hand because QJsonObject sorts its keys and would
        // lose the order of `ids`; Qt's writer makes just the inner objects.
        const QHash<qint64, QJsonObject> items = data.itemObjects(QSet<qint64>(ids.begin(), ids.end()));
        QByteArray out = "{";
        for (qint64 id : ids) {
            if (!items.contains(id))
                continue;
            // The length tells whether an item was already written, so a skipped id leaves no
            // stray comma: {3, 99, 1} gives {"3":...,"1":...} and {99} gives {}.
            if (out.size() > 1)
                out += ',';
            out += '"' + QByteArray::number(id) + "\":" + QJsonDocument(items.value(id)).toJson(QJsonDocument::Compact);
        }
        return out + '}';
    }

    // Declared before `data`, so it is destroyed after it: the database object is gone before the
    // folder is removed.
    QTemporaryDir dir;
    devserver::AccountData data;
};

// Checks the parsed objects field by field, as the byte comparison in the other tests relies on
// itemObjects() for its expected text. Numbers are expected as JSON strings, such as "11" for
// resolved_id 11.
TEST_F(AccountDataListTest, ItemObjectsCarryTheAskedItemsWithTheirRowsOfEveryTable)
{
    const QHash<qint64, QJsonObject> items = data.itemObjects({1, 3, 99});
    ASSERT_EQ(items.size(), 2) << "item 2 was not asked for; item 99 has no items row";
    const QJsonObject one = items.value(1);
    EXPECT_EQ(one.value("item_id").toString(), "1");
    EXPECT_EQ(one.value("resolved_id").toString(), "11");
    EXPECT_EQ(one.value("time_added").toString(), "1700000001");
    EXPECT_EQ(one.value("tags").toObject().keys(), (QStringList{"Alpha", "zeta", "été", "😀 tag"}));
    EXPECT_EQ(one.value("tags").toObject().value("zeta").toObject(),
              (QJsonObject{{"item_id", "1"}, {"tag", "zeta"}}));
    EXPECT_EQ(one.value("positions").toObject().value("1").toObject().value("percent").toString(), "50");
    // Keys are in text order, so "10" comes before "9".
    EXPECT_EQ(one.value("images").toObject().keys(), (QStringList{"10", "9"}));
    EXPECT_EQ(one.value("videos").toObject().value("1").toObject().value("vid").toString(), "abc");
    EXPECT_EQ(one.value("meta").toObject(), (QJsonObject{{"7", "seven"}}));
    const QJsonObject shares = one.value("shares").toObject();
    EXPECT_EQ(shares.keys(), (QStringList{"500", "501"}));
    EXPECT_EQ(shares.value("500").toObject().value("from_friend_email").toString(), "bob@example.com");
    EXPECT_FALSE(shares.value("501").toObject().contains("from_friend_email")) << "a friend without an address";
    EXPECT_EQ(one.value("has_pending_share").toString(), "1") << "share 500 awaits an answer";

    const QJsonObject three = items.value(3);
    EXPECT_EQ(three.value("has_pending_share").toString(), "0");
    // QJsonValue(QString()) is an empty string value, not undefined, so this fails if the key is
    // left out.
    EXPECT_EQ(three.value("excerpt"), QJsonValue(QString())) << "a NULL text reads as an empty text";
    for (const char* absent : {"tags", "positions", "images", "videos", "meta", "shares"})
        EXPECT_FALSE(three.contains(absent)) << absent;
}

// Compares listJson() with writtenByQt() byte for byte, then parses the result, so that an error
// shared by both would still show up as invalid JSON.
TEST_F(AccountDataListTest, ListJsonIsWhatQtsWriterMakesOfTheItemsInTheGivenOrder)
{
    // The orders cover rising ids, falling ids with an unknown one in the middle, a single item,
    // an unknown id alone and an empty list.
    const std::vector<std::vector<qint64>> orders{{1, 2, 3}, {3, 99, 1}, {2}, {99}, {}};
    for (const std::vector<qint64>& ids : orders) {
        const QByteArray written = data.listJson(ids);
        EXPECT_EQ(written.toStdString(), writtenByQt(ids).toStdString()) << "ids: " << ids.size();
        QJsonParseError error{};
        const QJsonDocument parsed = QJsonDocument::fromJson(written, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    }
    EXPECT_EQ(data.listJson({99}), "{}");
    // The title with every kind of character comes back as stored.
    const QJsonObject list = QJsonDocument::fromJson(data.listJson({1})).object();
    // Reads the title back through the parser, which shows that the escapes stand for the stored
    // characters and not merely that two writers agree.
    EXPECT_EQ(list.value("1").toObject().value("given_title").toString(),
              QStringLiteral("Quote \" back\\slash \n\r\t\b\f \x01 \x1f \x7f é 中 😀 \u2028 </script>"));
}

// Seeds 3000 items with ids 1000 to 3999 and asks for a scattered part of them, so rows of unasked
// items lie between the asked ones.
TEST_F(AccountDataListTest, ListJsonOfAChunkOfALargeListHasOnlyThatChunk)
{
    std::vector<devserver::NewItem> items;
    for (int i = 0; i < 3000; ++i) {
        devserver::NewItem item;
        item.itemId = 1000 + i;
        item.givenUrl = QStringLiteral("https://example.com/%1").arg(i);
        item.timeAdded = 1700000000 + i;
        // Every third item gets one tag, so tagged and untagged items are mixed within the chunk.
        if (i % 3 == 0)
            item.tags << QStringLiteral("t%1").arg(i % 4);
        items.push_back(item);
    }
    ASSERT_EQ(data.seedItems(items), 3000);
    std::vector<qint64> chunk;
    // Walks down in steps of 7 from 3999 to 3005, which makes 143 ids in falling order.
    for (qint64 id = 3999; id >= 3000; id -= 7)
        chunk.push_back(id);
    const QByteArray written = data.listJson(chunk);
    EXPECT_EQ(written, writtenByQt(chunk));
    const QJsonObject list = QJsonDocument::fromJson(written).object();
    EXPECT_EQ(list.size(), qsizetype(chunk.size()));
    EXPECT_EQ(list.value("3999").toObject().value("given_url").toString(), "https://example.com/2999");
    EXPECT_FALSE(list.value("3999").toObject().contains("tags"));
    // Id 3985 is i = 2985, which divides by 3 and leaves 1 when divided by 4, hence "t1". Id 3999
    // is i = 2999, which does not divide by 3 and so has no tags.
    EXPECT_EQ(list.value("3985").toObject().value("tags").toObject().keys(), QStringList{"t1"});
    EXPECT_FALSE(list.contains("2999")) << "not in the chunk";
}

} // namespace
