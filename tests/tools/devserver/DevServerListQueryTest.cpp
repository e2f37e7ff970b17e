// "get" with list queries (state, favorite, tag, search, sort, count, offset): the items chosen and their order.
#include "DevServerFixture.h"

namespace devtest {
namespace {

// One row of the table below: the query string for "get" and the titles it must give back. An
// empty `titles` is a real expectation too: the call must still answer "200 OK", with no items.
struct ListQuery {
    const char* name;
    const char* params;
    QStringList titles;  // in the reply's order
};

// googletest finds this overload by argument-dependent lookup when it prints a parameter. Without
// it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const ListQuery& q, std::ostream* os)
{
    *os << q.name;
}

class DevServerListQueryTest : public DevServerTest, public ::testing::WithParamInterface<ListQuery> {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        // Alpha (favourite, tag x), Bravo (archived), Charlie (no tags), Delta (favourite, archived, tag y),
        // added in that order.
        struct Seed {
            const char* title;
            const char* tag;
            bool favorite;
            bool archived;
        };
        const Seed seeds[] = {{"Alpha harbour", "x", true, false},
                              {"Bravo river", nullptr, false, true},
                              {"Charlie harbour", nullptr, false, false},
                              {"Delta", "y", true, true}};
        QJsonArray actions;
        // Each add is stamped 100 seconds after the one before (1700000100 for Alpha, up to
        // 1700000400 for Delta). With the current second that action() fills in, the items would
        // tie and "newest" and "oldest" would have no definite order.
        qint64 time = 1700000000;
        for (const Seed& s : seeds) {
            const QString url = server.addPage(QStringLiteral("/%1.html").arg(QString(s.title).left(1)),
                                               QStringLiteral("<html><head><title>%1</title></head><body><p>%1</p></body></html>")
                                                   .arg(s.title)
                                                   .toUtf8());
            QJsonObject add = action("add", {{"url", url}});
            add["time"] = time += 100;
            actions.append(add);
            // Tagging, favouriting and archiving name the item by its url, so they are queued
            // behind the add that creates it. They keep the current time from action().
            if (s.tag)
                actions.append(action("tags_add", {{"url", url}, {"tags", s.tag}}));
            if (s.favorite)
                actions.append(action("favorite", {{"url", url}}));
            if (s.archived)
                actions.append(action("archive", {{"url", url}}));
        }
        ASSERT_EQ(client.send(actions).status, "200 OK");
    }

    // The titles of the reply's list in the order the server wrote them (a JSON object's members keep no order
    // once parsed).
    static QStringList titlesInOrder(const Reply& r)
    {
        // The capture ends at the next quote, which is enough because the seeded titles hold no
        // quotes or backslashes.
        static const QRegularExpression titleRe(QStringLiteral("\"resolved_title\":\"([^\"]*)\""));
        QStringList titles;
        auto it = titleRe.globalMatch(QString::fromUtf8(r.body));
        while (it.hasNext())
            titles << it.next().captured(1);
        return titles;
    }
};

TEST_P(DevServerListQueryTest, ChoosesAndOrdersTheItems)
{
    const ListQuery& q = GetParam();
    const Reply r = client.call("get", QString::fromLatin1(q.params));
    ASSERT_EQ(r.status, "200 OK") << r.error.toStdString();
    EXPECT_EQ(titlesInOrder(r), q.titles);
    // The order is read from the raw text and the size from the parsed object, so an item without
    // a resolved title, or a title written twice, shows up as a difference.
    EXPECT_EQ(r.json.value("list").toObject().size(), q.titles.size());
}

// Without a sort the newest comes first: Delta, Charlie, Bravo, Alpha. So offset=1 skips Delta and
// count=2 takes Charlie and Bravo, while offset=4 lies just past the last item. In the searches
// %2F decodes to a slash, found in Delta's url, and %25 to a percent sign, which must match
// nothing instead of everything.
INSTANTIATE_TEST_SUITE_P(
    Queries, DevServerListQueryTest,
    ::testing::Values(
        ListQuery{"UnreadByDefault", "sort=newest", {"Charlie harbour", "Alpha harbour"}},
        ListQuery{"Archive", "state=archive", {"Delta", "Bravo river"}},
        ListQuery{"All", "state=all", {"Delta", "Charlie harbour", "Bravo river", "Alpha harbour"}},
        ListQuery{"Favorites", "state=all&favorite=1", {"Delta", "Alpha harbour"}},
        ListQuery{"NotFavorites", "state=all&favorite=0", {"Charlie harbour", "Bravo river"}},
        ListQuery{"UnreadFavorites", "state=unread&favorite=1", {"Alpha harbour"}},
        ListQuery{"Tag", "state=all&tag=x", {"Alpha harbour"}},
        ListQuery{"Untagged", "state=all&tag=_untagged_", {"Charlie harbour", "Bravo river"}},
        ListQuery{"UnknownTag", "state=all&tag=zzz", {}},
        ListQuery{"SearchTitle", "state=all&search=HARBOUR", {"Charlie harbour", "Alpha harbour"}},
        ListQuery{"SearchEveryWord", "state=all&search=harbour%20alpha", {"Alpha harbour"}},
        ListQuery{"SearchUrl", "state=all&search=%2FD.html", {"Delta"}},
        ListQuery{"SearchWildcardIsLiteral", "state=all&search=%25", {}},
        ListQuery{"Oldest", "state=all&sort=oldest", {"Alpha harbour", "Bravo river", "Charlie harbour", "Delta"}},
        ListQuery{"ByTitle", "state=all&sort=title&favorite=1", {"Alpha harbour", "Delta"}},
        ListQuery{"Page", "state=all&count=2&offset=1", {"Charlie harbour", "Bravo river"}},
        ListQuery{"FirstPageOldest", "state=all&sort=oldest&count=2", {"Alpha harbour", "Bravo river"}},
        ListQuery{"PastTheEnd", "state=all&count=2&offset=4", {}}),
    [](const ::testing::TestParamInfo<ListQuery>& info) { return std::string(info.param.name); });

// A client that pages needs the size of the whole result: with count=1 one item is listed, yet
// `total` says 4.
TEST_F(DevServerListQueryTest, TotalCountsTheWholeQueryNotThePage)
{
    const Reply r = client.call("get", "state=all&count=1");
    EXPECT_EQ(r.json.value("total").toInt(), 4);
    EXPECT_EQ(r.json.value("list").toObject().size(), 1);
}

} // namespace
} // namespace devtest
