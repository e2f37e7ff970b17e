// Building actions and the mirror a commit leaves on the caller's item.
#include "data/list/Action.h"
#include "data/list/Item.h"
#include "data/list/ListTestSupport.h"
#include "data/services/AppDelegateServices.h"
#include "data/sync/MGNSessionID.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Values.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace listtest;

namespace {

// Checks how an action is built from a name, data and context, which session id it carries, and
// what a commit does to the Item passed with it. The building tests just read attributes back. The
// mirror tests commit against the list database, drain the queue and run pending events, and then
// look at the item, the notification and the number of offline queue loads. The last test looks at
// the queued JSON for an item whose item_id is 0.
TEST(ActionBuildTest, DictionaryKeys)
{
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const ActionPtr action = Action::action("favorite", {{"item_id", 0}, {"unique_id", "12"}, {"cxt_view", "reader"}},
                                            {{"cxt_view", "list"}, {"cxt_theme", 1}});
    const QVariantMap d = action->dictionary();
    EXPECT_FALSE(d.contains("item_id")) << "an item id of 0 is left out";
    EXPECT_EQ(longLongValue(d.value("unique_id")), 12);
    EXPECT_EQ(d.value("cxt_view"), "reader") << "data wins over context";
    EXPECT_EQ(d.value("cxt_theme"), 1);
    EXPECT_EQ(d.value("action"), "favorite");
    EXPECT_GE(longLongValue(d.value("time")), before);
    EXPECT_TRUE(d.contains("cxt_online"));
    EXPECT_EQ(action->actionId(), Action::Favorite);

    // A time given in the data is kept; the current time is filled in when there is none.
    EXPECT_EQ(Action::action("opened_app", {{"time", 1234}})->attr("time"), 1234);
    EXPECT_EQ(Action::action("pv_ab")->actionId(), 0);
    // A missing or empty name gives a null action, whereas an unknown name, as above, gives a real
    // one with id 0.
    EXPECT_EQ(Action::fromDictionary({{"unique_id", 1}}), nullptr);
    EXPECT_EQ(Action::fromDictionary({{"action", ""}}), nullptr);
    EXPECT_EQ(Action::fromDictionary({{"action", "archive"}, {"item_id", 5}})->attr("item_id").toLongLong(), 5);
}

TEST(ActionBuildTest, CarriesTheSessionIdUntilItExpires)
{
    const QString first = Action::action("archive", {{"item_id", 5}})->attr("sid").toString();
    EXPECT_FALSE(first.isEmpty());
    // Built right after the first action, so the session has not gone idle and the id must be the
    // same.
    EXPECT_EQ(Action::action("favorite", {{"item_id", 5}})->attr("sid").toString(), first);
    EXPECT_EQ(Action::action("favorite", {{"item_id", 5}, {"sid", "given"}})->attr("sid"), "given")
        << "an action that carries its own session id keeps it";

    MGNSessionID* session = appDelegate()->sessionID();
    // Moves the session's clock five seconds past the idle limit instead of waiting for it.
    session->setClock([] { return QDateTime::currentDateTimeUtc().addSecs(MGNSessionID::kIdleSeconds + 5); });
    const QString later = Action::action("archive", {{"item_id", 5}})->attr("sid").toString();
    // The session is reached through appDelegate() and outlives this test, so the shifted clock
    // must be taken away again.
    session->setClock({});
    EXPECT_NE(later, first) << "a session idle for longer than its limit starts anew";
}

struct MirrorCase {
    const char* name;
    QVariantMap data;
    bool withItem;
    // May be empty; the item is then not examined.
    std::function<void(const Item&)> checkItem;
    bool itemNotification;
    bool reloadsOfflineQueue;
};

std::ostream& operator<<(std::ostream& out, const MirrorCase& c)
{
    return out << c.name << (c.withItem ? " on an item" : " alone");
}

class ActionMirrorTest : public ListDatabaseTest, public ::testing::WithParamInterface<MirrorCase> {};

TEST_P(ActionMirrorTest, CommitMirrorsAndNotifies)
{
    const MirrorCase& c = GetParam();
    bool notified = false;
    const auto token = NotificationCenter::defaultCenter().addObserverForName(
        "itemNeedsRefreshFromAction", nullptr, [&](const Notification&) { notified = true; });

    // Two meta entries are set so that the "add_list_meta" case can show that replacing entry 1
    // leaves entry 2 alone.
    Item item(QVariantMap{{"unique_id", 101},
                          {"item_id", 9},
                          {"status", 0},
                          {"url", "https://example.com/a"},
                          {"meta", QVariantMap{{"1", "old"}, {"2", "kept"}}}});
    Action::action(c.name, c.data)->commitActionOnItem(c.withItem ? &item : nullptr);
    // The queue is drained and events are run while the observer is still registered, so a
    // notification that arrives late is counted too.
    ASSERT_TRUE(drainQueue());
    test::runEventsFor(10);
    // The observer's lambda refers to a local variable and must not outlive this function.
    NotificationCenter::defaultCenter().removeObserver(token);

    if (c.checkItem)
        c.checkItem(item);
    EXPECT_EQ(notified, c.itemNotification);
    EXPECT_EQ(services->loadQueueCount(), c.reloadsOfflineQueue ? 1 : 0);
}

// A row ends with whether the notification is expected and whether the offline queue is loaded.
// "archive" loads it when committed alone but not with an item. "opened_article" notifies with an
// item, unless typeOfChange is 0, and stays silent alone, while "commented" notifies even alone.
const MirrorCase mirrorCases[] = {
    {"archive", {}, true, [](const Item& i) { EXPECT_EQ(i.status(), 1); }, true, false},
    {"archive", {}, false, nullptr, true, true},
    {"delete", {}, true, [](const Item& i) { EXPECT_EQ(i.status(), 2); }, true, false},
    {"favorite", {}, true, [](const Item& i) { EXPECT_TRUE(i.favorite()); }, true, false},
    {"add", {{"url", "https://example.com/a"}}, true, [](const Item& i) { EXPECT_EQ(i.status(), 0); }, true, true},
    {"scrolled", {{"view", 1}, {"percent", 70}}, true,
     [](const Item& i) {
         // A failed ASSERT returns from this lambda alone, which is enough to keep the next line
         // from using a null position.
         ASSERT_TRUE(i.position(1));
         EXPECT_EQ(i.position(1)->percent(), 70);
     },
     true, false},
    {"add_list_meta", {{"meta", QVariantMap{{"1", "new"}}}}, true,
     [](const Item& i) {
         EXPECT_EQ(i.getMeta(1), "new");
         EXPECT_EQ(i.getMeta(2), "kept");
     },
     true, false},
    {"opened_article", {}, true, nullptr, true, false},
    {"opened_article", {{"typeOfChange", 0}}, true, nullptr, false, false},
    {"opened_article", {}, false, nullptr, false, false},
    {"commented", {}, false, nullptr, true, false},
};

INSTANTIATE_TEST_SUITE_P(Mirror, ActionMirrorTest, ::testing::ValuesIn(mirrorCases));

TEST_F(ListDatabaseTest, CommitOnAnUnsentItemSendsItsUrl)
{
    // With an item_id of 0 the item has to be identified by its address, so the queued action must
    // carry a url. None is set here, and given_url supplies it.
    Item item(QVariantMap{{"unique_id", 300}, {"item_id", 0}, {"given_url", "https://example.com/given"}});
    Action::action("opened_web")->commitActionOnItem(&item);
    ASSERT_TRUE(drainQueue());
    const auto queued = queuedActions();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(longLongValue(queued[0].value("unique_id")), 300);
    EXPECT_EQ(queued[0].value("url"), "https://example.com/given");
}

} // namespace
