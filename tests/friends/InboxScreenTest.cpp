// The inbox offscreen, with synthesised taps: pending shares newest first behind one confirm notice per address
// and before the push notice; the notices' buttons; Add to List, Ignore and Block; the last row closing the
// screen; the tablet popover's height; and, against the loopback product server's demo account, an accepted
// share reaching the server.
#include "FriendsTestSupport.h"

#include "devserver/DevServer.h"

#include <atomic>
#include <cmath>
#include <map>

#include "data/extras/WebHelpers.h"
#include "data/services/AppDelegateServices.h"
#include "data/services/STWSharedDelegate.h"
#include "data/sync/APIRequest.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "data/list/GetListOperation.h"
#include "friends/STWItemCollectionViewController.h"
#include "friends/STWNotificationCell.h"
#include "friends/STWNotificationsViewController.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/MGNBarButtonItem.h"
#include "platform/ui/Popover.h"
#include "sharing/ui/RLYActivityIndicator.h"
#include "webapp/WebAppPopover.h"
#include "webapp/WebAppRouting.h"
#include "screens/MGNViewController.h"
#include "screens/STWEmptyCollectionFooterView.h"
#include "screens/STWStyles.h"
#include "support/ui/ReferenceImage.h"

namespace {

using friendstest::ShareSeed;
using friendstest::WindowFixture;

// Reads the texts of the queued actions. The query has no ORDER BY and its rows land in a
// QVariantMap, so actions follows the order of the map's keys as text, not the order in which
// SQLite returned the rows.
class ActionRows : public DataOperation {
public:
    QStringList actions;
    bool operation() override
    {
        QVariantMap rows;
        if (!getQuery(QStringLiteral("SELECT id, action FROM action_queue"), {}, rows, QStringLiteral("$id")))
            return false;
        for (const QVariant& row : rows)
            actions << row.toMap().value("action").toString();
        return true;
    }
};

// Blocks until the read is done. The local pointer keeps the operation alive, so its actions can
// still be read once the queue has finished with it.
QStringList queuedActions()
{
    auto op = std::make_shared<ActionRows>();
    DataOperationQueue::mainQueue()->addOperation(op);
    op->waitUntilFinished();
    return op->actions;
}

// Opens the inbox over a fresh database and reads it back as cells or as short row texts. A test
// seeds shares, defaults and the account's unconfirmed shares first and calls open afterwards, as
// open waits for the first load to end. The user, the defaults and the reachability are shared
// objects that outlive a test, so SetUp sets them to a known state.
class InboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A sync an earlier test's Add to List started must not answer this test's account.
        Sync::mainDelegate()->resetForTesting();
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
        STWFriendsCache::shared()->clear();
        ListDataOperation::resetUniqueIdCounter();
        STWItemLayoutQueue::registerLayoutClasses();
        // The defaults outlive a test: a value stored by one that answered the notices would keep
        // the notices out of the next.
        UserDefaults::standardUserDefaults().removeObjectForKey("hasBeenAskedForPushNotifications");
        UserDefaults::standardUserDefaults().removeObjectForKey("didIgnorePromptToAddEmail");
        STWUser::loggedInUser()->setUnconfirmedShares(QVariant());
        // Confirm notices are left out when there is no connection, so the state is pinned here
        // and does not depend on the machine that runs the tests.
        Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);
    }
    void TearDown() override
    {
        // Stops what the test may have started in the sync before the screens and the account
        // state it could touch go away.
        Sync::mainDelegate()->resetForTesting();
        if (popover && popover->popover() && popover->popover()->isPopoverVisible())
            popover->popover()->dismissPopoverAnimated(false);
        // Taken down from the inside out: the popover that shows the inbox, the inbox, then the
        // window and navigation that host them.
        popover.reset();
        inbox.reset();
        fixture.reset();
        Reachability::reachabilityForInternetConnection()->clearStatusForTesting();
        STWUser::loggedInUser()->setUnconfirmedShares(QVariant());
    }

    // The inbox presented as the list presents it (a popover from a chip on tablets), first load done.
    void open(bool tablet = false)
    {
        fixture = std::make_unique<WindowFixture>(tablet);
        inbox = MGNViewController::make<STWNotificationsViewController>();
        if (tablet) {
            // As the list page opens it from its chip.
            popover = std::make_unique<WebAppPopover>();
            popover->present(inbox, {{"size", QVariantMap{{"width", 380}, {"height", 480}}},
                                     {"targetRect", QVariantMap{{"x", 600}, {"y", 20}, {"width", 60}, {"height", 30}}}},
                             *fixture->nav->view(), false, {});
            ASSERT_TRUE(popover->popover());
        } else {
            fixture->nav->presentViewController(inbox, false);
        }
        // The first load, and the one of the appearance.
        ASSERT_TRUE(test::waitUntil([&] { return inbox->hasLoadedOnce() && inbox->loadsInFlight() == 0; }, 10000));
        // Tests ask for the visible rows and their layouts right after open, so the table must
        // have laid itself out by then.
        ui::View::runLayoutPass();
    }

    // Speaks for the phone only: it is the phone branch of open that presents the inbox on the
    // navigation controller.
    bool closed() const { return fixture->nav->presentedViewController() == nullptr; }

    // The first layout pass lets the table take in changed rows, the scroll brings the wanted one
    // into view, and the second pass lays out the rows there. The table stays scrolled to that row
    // afterwards. The result is null when the row's cell is not an STWNotificationCell.
    std::shared_ptr<STWNotificationCell> cellAt(int row)
    {
        ui::View::runLayoutPass();
        inbox->tableView()->scrollToRowAtIndexPath(ui::IndexPath(0, row), ui::TableViewScrollPosition::Top, false);
        ui::View::runLayoutPass();
        return std::dynamic_pointer_cast<STWNotificationCell>(inbox->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, row)));
    }

    // Describes the controller's entries, not the table's cells, so it is right even before a
    // layout pass. A notice gives its button title and, if it has one, its address, as in
    // notice:Add Email:noemail or notice:Enable; a share gives its share id, as in share:12.
    QStringList rowKinds() const
    {
        QStringList kinds;
        for (const auto& entry : *inbox->notifications()) {
            if (auto notice = std::dynamic_pointer_cast<STWNoticeNotification>(entry))
                kinds << "notice:" + notice->actionButtonTitle + (notice->email.isEmpty() ? QString() : ":" + notice->email);
            else
                kinds << "share:" + QString::number(entry->share()->shareId());
        }
        return kinds;
    }

    std::unique_ptr<WindowFixture> fixture;
    std::shared_ptr<STWNotificationsViewController> inbox;
    std::unique_ptr<WebAppPopover> popover;
};

// The ages of 60, 5 and 3000 minutes make the order 12, 11, 13, newest first, which differs from
// the order of seeding. Shares 11 and 13 come from the same friend, so blocking Sam must take two
// rows, and share 12 carries the six-line quote that the expand test needs.
std::vector<ShareSeed> threeShares()
{
    return {ShareSeed{.uniqueId = 1, .shareId = 11, .localFriendId = 1, .name = "Sam", .time = WindowFixture::minutesAgo(60),
                      .comment = "Read this"},
            ShareSeed{.uniqueId = 2, .shareId = 12, .localFriendId = 2, .name = "Robin", .time = WindowFixture::minutesAgo(5),
                      .quote = friendstest::linesOfText(6)},
            ShareSeed{.uniqueId = 3, .shareId = 13, .localFriendId = 1, .name = "Sam", .time = WindowFixture::minutesAgo(3000)}};
}

TEST_F(InboxTest, NoticesThenPendingSharesNewestFirstThenThePushNotice)
{
    friendstest::seedShares(threeShares());
    STWUser::loggedInUser()->setUnconfirmedShares(QVariantList{
        QVariantMap{{"email", "me@example.com"}, {"from", "Sam"}}, QVariantMap{{"email", "me@example.com"}, {"from", "Robin"}},
        QVariantMap{{"email", "me@example.com"}, {"from", "Kit"}}, QVariantMap{{"email", "noemail"}, {"from", "Robin"}}});
    open();
    EXPECT_EQ(rowKinds(), (QStringList{"notice:Resend Confirmation:me@example.com", "notice:Add Email:noemail", "share:12",
                                       "share:11", "share:13", "notice:Enable"}));
    // One confirm notice per address, naming the latest sender.
    auto confirm = std::dynamic_pointer_cast<STWNoticeNotification>(inbox->notifications()->front());
    EXPECT_TRUE(confirm->description.startsWith("Kit has shared something with you")) << confirm->description.toStdString();
    // Notices do not light up when tapped; shares do.
    EXPECT_FALSE(inbox->shouldHighlightRowAtIndexPath(inbox->tableView().get(), ui::IndexPath(0, 0)));
    // Two notices come first, so row 2 is share 12.
    EXPECT_TRUE(inbox->shouldHighlightRowAtIndexPath(inbox->tableView().get(), ui::IndexPath(0, 2)));
}

TEST_F(InboxTest, BadEntriesGiveClearRowsAndNoFailure)
{
    friendstest::seedShares(threeShares());
    // With this default set the inbox leaves out its push notice, so the expected rows below end
    // with a share.
    UserDefaults::standardUserDefaults().setObject(true, "hasBeenAskedForPushNotifications");
    // What the account keeps may hold anything: entries that are not dictionaries, addresses that are not text.
    STWUser::loggedInUser()->setUnconfirmedShares(QVariantList{"garbage", 7, QVariantMap{{"email", QVariantList{1}}},
                                                               QVariantMap{{"from", "Sam"}},
                                                               QVariantMap{{"email", "me@example.com"}, {"from", ""}}});
    open();
    // Of the five entries only the last has an address that is text, so it alone gives a notice.
    // Its sender is empty, and the text then speaks of a friend.
    EXPECT_EQ(rowKinds().join(",").toStdString(), "notice:Resend Confirmation:me@example.com,share:12,share:11,share:13");
    auto notice = std::dynamic_pointer_cast<STWNoticeNotification>(inbox->notifications()->front());
    EXPECT_TRUE(notice->description.startsWith("A friend has shared")) << notice->description.toStdString();

    // An entry of a type the inbox has no row for (a comment) shows as an empty row; nothing else changes.
    QList<std::shared_ptr<STWNotification>> entries;
    auto comment = STWNotification::notificationWithDictionary({{"notification_type", 1}, {"notification_time", 5}});
    entries << comment;
    // Replaces the pending shares with the one comment. The confirm notice still holds row 0, so
    // the comment is row 1.
    inbox->loadPendingEntries(entries);
    ui::View::runLayoutPass();
    EXPECT_EQ(inbox->cellClassForRowAtIndexPath(ui::IndexPath(0, 1)), "");
    auto row = inbox->cellForRowAtIndexPath(inbox->tableView().get(), ui::IndexPath(0, 1));
    ASSERT_TRUE(row);
    EXPECT_FALSE(std::dynamic_pointer_cast<STWItemCell>(row));
    inbox->didSelectRowAtIndexPath(inbox->tableView().get(), ui::IndexPath(0, 1)); // does nothing
}

// The push default is left unset here, so the expected rows also show that the push notice stays
// away while there is no connection.
TEST_F(InboxTest, OfflineShowsNoConfirmNotice)
{
    friendstest::seedShares(threeShares());
    STWUser::loggedInUser()->setUnconfirmedShares(QVariantList{QVariantMap{{"email", "me@example.com"}, {"from", "Sam"}}});
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
    open();
    EXPECT_EQ(rowKinds(), (QStringList{"share:12", "share:11", "share:13"}));
}

TEST_F(InboxTest, NotNowOfTheAddressNoticeStoresItsDefaultsAndStaysAway)
{
    friendstest::seedShares(threeShares());
    UserDefaults::standardUserDefaults().setObject(true, "hasBeenAskedForPushNotifications");
    STWUser::loggedInUser()->setUnconfirmedShares(QVariantList{QVariantMap{{"email", "noemail"}, {"from", "Robin"}}});
    open();
    ASSERT_EQ(rowKinds().front(), "notice:Add Email:noemail");
    auto cell = std::dynamic_pointer_cast<STWNotificationNoticeCell>(cellAt(0));
    ASSERT_TRUE(cell);
    friendstest::tapView(cell->ignoreButton()->button());
    EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey("didIgnorePromptToAddEmail"));
    // The tap takes the entry out of the account too, so two things keep the notice from coming
    // back: the stored default and the emptied list.
    EXPECT_TRUE(STWUser::loggedInUser()->unconfirmedShares().isEmpty());
    EXPECT_EQ(rowKinds(), (QStringList{"share:12", "share:11", "share:13"}));
    inbox->refetchData();
    // Leaves the reload time to finish, since a notice that came back would do so only with its
    // result.
    test::runEventsFor(200);
    EXPECT_EQ(rowKinds(), (QStringList{"share:12", "share:11", "share:13"}));
}

TEST_F(InboxTest, AddEmailWithoutTheAccountScreenKeepsTheNoticeAndALateRemovalAfterAReloadDoesNothing)
{
    friendstest::seedShares(threeShares());
    UserDefaults::standardUserDefaults().setObject(true, "hasBeenAskedForPushNotifications");
    STWUser::loggedInUser()->setUnconfirmedShares(QVariantList{QVariantMap{{"email", "noemail"}, {"from", "Robin"}}});
    // The router holds this variable by reference. While it is null the router finds no screen,
    // and once it is assigned below the same router returns one, so both cases run without setting
    // a second router.
    std::shared_ptr<ui::ViewController> accountScreen;
    webapp::setPageRouter([&](const QString& name, const QVariantMap&, const QVariantMap&) -> std::shared_ptr<ui::ViewController> {
        return name == "login-edit-mobile.html" ? accountScreen : nullptr;
    });
    open();
    // No account screen yet: the notice stays.
    auto cell = std::dynamic_pointer_cast<STWNotificationNoticeCell>(cellAt(0));
    ASSERT_TRUE(cell);
    friendstest::tapView(cell->actionButton()->button());
    // The failed tap may have started a reload; the rows are compared after it has ended.
    ASSERT_TRUE(test::waitUntil([&] { return inbox->loadsInFlight() == 0; }, 5000));
    EXPECT_EQ(rowKinds().front(), "notice:Add Email:noemail");

    // With the screen: it is presented, and the list reloads before the notice's removal comes due.
    accountScreen = std::make_shared<ui::ViewController>();
    friendstest::tapView(std::dynamic_pointer_cast<STWNotificationNoticeCell>(cellAt(0))->actionButton()->button());
    EXPECT_TRUE(inbox->presentedViewController() != nullptr);
    // The reload makes a new list of entries while the removal from the tap is still waiting for
    // its time. That removal must then not take away whatever row now stands in the old one's
    // place.
    inbox->refetchData();
    ASSERT_TRUE(test::waitUntil([&] { return inbox->loadsInFlight() == 0; }, 5000));
    const QStringList reloaded = rowKinds();
    test::runEventsFor(600); // past the removal's 0.4 s
    EXPECT_EQ(rowKinds(), reloaded);
    // The table's count has to agree with the entries as well: a row removed from one and not the
    // other leaves the two out of step.
    EXPECT_EQ(inbox->tableView()->numberOfRowsInSection(0), int(reloaded.size()));
    inbox->dismissViewControllerAnimated(false);
    // The router refers to locals of this test and must be gone before they are.
    webapp::setPageRouter(nullptr);
}

TEST_F(InboxTest, PushNoticeButtonsStoreTheirDefaults)
{
    friendstest::seedShares(threeShares());
    open();
    ASSERT_EQ(rowKinds().back(), "notice:Enable");
    // The push notice stands after the three shares, so it is row 3.
    auto cell = std::dynamic_pointer_cast<STWNotificationNoticeCell>(cellAt(3));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->actionButton()->button()->frame().width(), 117);
    friendstest::tapView(cell->actionButton()->button());
    // Enable stores two separate facts: that the question was asked, which keeps the notice away,
    // and that the answer was yes.
    EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey("hasBeenAskedForPushNotifications"));
    EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey("wantsPushNotifications"));
    EXPECT_FALSE(inbox->isShowingPushNotifications());
    // Checked without a wait: the notice goes with the tap itself, not with a later reload.
    EXPECT_EQ(rowKinds(), (QStringList{"share:12", "share:11", "share:13"}));
}

TEST_F(InboxTest, AddIgnoreAndBlockCommitTheirActionsAndTheLastRowClosesTheScreen)
{
    friendstest::seedShares(threeShares());
    UserDefaults::standardUserDefaults().setObject(true, "hasBeenAskedForPushNotifications");
    open();
    ASSERT_EQ(rowKinds(), (QStringList{"share:12", "share:11", "share:13"}));

    auto first = std::dynamic_pointer_cast<STWNotificationIncomingShareCell>(cellAt(0));
    ASSERT_TRUE(first);
    friendstest::tapView(first->acceptBtn()->button());
    // Checked without a wait: the row leaves at once, while the action is committed to the queue
    // for the server.
    EXPECT_EQ(rowKinds(), (QStringList{"share:11", "share:13"}));
    EXPECT_EQ(inbox->tableView()->numberOfRowsInSection(0), 2);

    // Block removes every row of that friend in one update: the inbox is then empty and closes.
    auto sam = std::dynamic_pointer_cast<STWNotificationIncomingShareCell>(cellAt(0));
    ASSERT_TRUE(sam);
    // Calls the handler directly with the cell, from which it learns the friend. Share 12 is gone
    // by now, so the first row is share 11 from Sam, and share 13 is his as well.
    inbox->didBlockFromCell(sam.get());
    EXPECT_TRUE(inbox->notifications()->empty());
    // The rows go at once but the screen may take a while to close, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return closed(); }, 5000));

    // Three rows were answered with two actions: a block is one action for the friend, not one for
    // each of the friend's shares. It names him by friend_id 1001, not by the local id 1 of the
    // seed.
    const QStringList actions = queuedActions();
    ASSERT_EQ(actions.size(), 2) << actions.join("\n").toStdString();
    EXPECT_TRUE(actions[0].contains("\"share_added\"") && actions[0].contains("\"share_id\":12")) << actions[0].toStdString();
    EXPECT_TRUE(actions[1].contains("\"friend_blocked\"") && actions[1].contains("\"friend_id\":1001")) << actions[1].toStdString();
}

TEST_F(InboxTest, ARowAnsweredWhileAQueryIsOnItsWayStaysAnswered)
{
    friendstest::seedShares(threeShares());
    UserDefaults::standardUserDefaults().setObject(true, "hasBeenAskedForPushNotifications");
    open();
    // Starts a query and does not wait for it, so its result may still hold the share that the tap
    // below accepts.
    inbox->refetchData(); // as a list refresh does
    auto first = std::dynamic_pointer_cast<STWNotificationIncomingShareCell>(cellAt(0));
    ASSERT_TRUE(first);
    friendstest::tapView(first->acceptBtn()->button());
    ASSERT_TRUE(test::waitUntil([&] { return inbox->loadsInFlight() == 0; }, 10000));
    // Checked after the late result is in: it must not bring share 12 back.
    EXPECT_EQ(rowKinds().join(",").toStdString(), "share:11,share:13");
}

TEST_F(InboxTest, IgnoreRemovesOnlyThatShare)
{
    friendstest::seedShares(threeShares());
    UserDefaults::standardUserDefaults().setObject(true, "hasBeenAskedForPushNotifications");
    open();
    auto row = std::dynamic_pointer_cast<STWNotificationIncomingShareCell>(cellAt(1));
    ASSERT_TRUE(row);
    friendstest::tapView(row->ignoreBtn()->button());
    // Share 13 stays although it is from the same friend as the ignored share 11; that is the
    // difference from blocking.
    EXPECT_EQ(rowKinds(), (QStringList{"share:12", "share:13"}));
    EXPECT_FALSE(closed());
    const QStringList actions = queuedActions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_TRUE(actions[0].contains("\"share_ignored\"") && actions[0].contains("\"share_id\":11"));
}

TEST_F(InboxTest, TheExpandButtonShowsTheWholeQuoteInATallerRow)
{
    friendstest::seedShares(threeShares());
    UserDefaults::standardUserDefaults().setObject(true, "hasBeenAskedForPushNotifications");
    open();
    // Row 0 is share 12, the only one of the three with a quote.
    auto robin = cellAt(0);
    ASSERT_TRUE(robin);
    const double before = robin->frame().height();
    // A hidden button would mean that the quote already fits, and the rest of the test would prove
    // nothing.
    ASSERT_FALSE(robin->expandQuoteButton()->button()->isHidden());
    friendstest::tapView(robin->expandQuoteButton()->button());
    ui::View::runLayoutPass();
    // Asked for again, since the taller row may be shown by another cell than the one that was
    // tapped.
    auto after = cellAt(0);
    EXPECT_GT(after->frame().height(), before);
    EXPECT_TRUE(after->expandQuoteButton()->button()->isHidden());
}

TEST_F(InboxTest, TheTabletPopoverIsAtLeast480High)
{
    // Only the third share is seeded, so the list is one row long and well short of the minimum.
    friendstest::seedShares({threeShares()[2]});
    UserDefaults::standardUserDefaults().setObject(true, "hasBeenAskedForPushNotifications");
    open(true);
    ASSERT_EQ(inbox->notifications()->size(), 1u);
    EXPECT_TRUE(inbox->isInPopover());
    EXPECT_EQ(popover->popover()->popoverContentSize().height, 480);
    // Shrinks the popover first, so that the 480 below must come from updatePopoverSize and is not
    // left over from opening.
    popover->popover()->setPopoverContentSize(ui::Size(380, 200));
    inbox->updatePopoverSize();
    EXPECT_EQ(popover->popover()->popoverContentSize().height, 480); // a short list still gets 480
}

// Many pending shares whose rows measure apart: their own titles, every third without a comment, every fourth
// with a quote.
std::vector<ShareSeed> manyShares(int count)
{
    // Each seed is a minute older than the one before, so row i shows seed i. For example, i = 12
    // divides by both 3 and 4: no comment, but a quote, from local friend 12 % 7 + 1 = 6, named
    // Friend 5. Rows thus differ in height in a repeating pattern, which a single estimated height
    // cannot match.
    std::vector<ShareSeed> seeds;
    for (int i = 0; i < count; ++i)
        seeds.push_back(ShareSeed{.uniqueId = i + 1, .shareId = 1000 + i, .localFriendId = i % 7 + 1,
                                  .name = QStringLiteral("Friend %1").arg(i % 7), .time = WindowFixture::minutesAgo(i + 1),
                                  .comment = i % 3 == 0 ? QString() : QStringLiteral("Worth your evening, number %1.").arg(i),
                                  .quote = i % 4 == 0 ? QStringLiteral("The harbour master keeps two clocks: one for the "
                                                                       "town and one for the water, pulled along by the "
                                                                       "moon and different every day of the year.")
                                                      : QString(),
                                  .title = QStringLiteral("Shared article %1 about tides, ferries and bells").arg(i),
                                  .url = QStringLiteral("https://example.com/articles/%1").arg(i)});
    return seeds;
}

TEST_F(InboxTest, TheFirstFrameOfManySharesLaysOutOnlyTheRowsInView)
{
    friendstest::seedShares(manyShares(500));
    UserDefaults::standardUserDefaults().setObject(true, "hasBeenAskedForPushNotifications");
    open();
    const auto table = inbox->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 500);
    const auto inView = table->indexPathsForVisibleRows();
    ASSERT_FALSE(inView.empty());
    // With the first visible row at 0, the last visible index plus one is the number of rows in
    // view, which is the bound used next.
    EXPECT_EQ(inView.front().row, 0);
    // A row's layout is made when its height is asked or its cell is made: only the rows in view have one.
    EXPECT_LE(inbox->cachedLayoutCount(), inView.back().row + 1);
    // A row is either measured or estimated: were 5 laid out, 495 would still have an estimated
    // height.
    EXPECT_EQ(table->estimatedRowCount(), 500 - inbox->cachedLayoutCount());
}

TEST_F(InboxTest, RowsMeasuredAsTheyComeIntoViewMoveOnlyWithTheScroll)
{
    friendstest::seedShares(manyShares(60));
    UserDefaults::standardUserDefaults().setObject(true, "hasBeenAskedForPushNotifications");
    open();
    const auto table = inbox->tableView();
    // Without estimated rows nothing would be measured during the scroll, and the checks below
    // would pass for no reason.
    ASSERT_GT(table->estimatedRowCount(), 0);
    // Where a row's top stands on the screen: its place in the content less the scroll offset.
    // Both may change when an estimate gives way to a measured height, but their difference must
    // not.
    const auto screenY = [&](int row) { return table->rectForRowAtIndexPath(ui::IndexPath(0, row)).minY() - table->contentOffset().y; };

    // A row far below lands exactly where it was asked to.
    table->scrollToRowAtIndexPath(ui::IndexPath(0, 30), ui::TableViewScrollPosition::Top, false);
    ui::View::runLayoutPass();
    // The rows above may still have estimated heights, yet row 30 has to sit exactly under the top
    // inset, with no error from the estimates.
    EXPECT_DOUBLE_EQ(screenY(30), table->contentInset().top);
    ASSERT_TRUE(table->cellForRowAtIndexPath(ui::IndexPath(0, 30)));

    // Back at the top, then down a third of a screen at a time to the end: every row in view before and after a
    // step moved by the step, however many rows the step measured.
    table->setContentOffset(table->minimumContentOffset());
    ui::View::runLayoutPass();
    // A third of the height leaves about two thirds of the content in view across a step, so there
    // are rows to compare, and no row is jumped over. Rounding keeps the steps to whole points.
    const double step = std::round(table->bounds().height() / 3);
    int steps = 0;
    // The end is asked for on each turn, because the content grows or shrinks as rows are
    // measured. The cap of 1000 steps ends the loop should the offset stop advancing.
    while (table->contentOffset().y < table->maximumContentOffset().y && steps++ < 1000) {
        std::map<int, double> before;
        for (const auto& path : table->indexPathsForVisibleRows())
            before[path.row] = screenY(path.row);
        const double y = std::min(table->contentOffset().y + step, table->maximumContentOffset().y);
        // Worked out before the scroll, since measuring rows may also shift the offset. The last
        // step is cut short at the end: with 40 left and a step of 160, rows move by 40.
        const double moved = y - table->contentOffset().y;
        table->setContentOffset(ui::Point(0, y));
        ui::View::runLayoutPass();
        // Rows that have just come into view have no former place and are skipped.
        for (const auto& path : table->indexPathsForVisibleRows())
            if (before.count(path.row))
                EXPECT_DOUBLE_EQ(screenY(path.row), before[path.row] - moved) << "row " << path.row;
    }
    // Every row has its exact height now, and the last one ends the content.
    EXPECT_EQ(table->estimatedRowCount(), 0);
    // The table keeps its own row heights; each must now equal that of the layout the inbox made
    // for the row.
    for (int row = 0; row < 60; ++row)
        EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath(ui::IndexPath(0, row)).height(),
                         inbox->itemLayoutAtIndexPath(ui::IndexPath(0, row))->height()) << "row " << row;
    EXPECT_DOUBLE_EQ(table->contentSize().height, table->rectForRowAtIndexPath(ui::IndexPath(0, 59)).maxY());
}

TEST_F(InboxTest, AnEmptyInboxShowsItsFooterAndStaysOpen)
{
    open();
    EXPECT_TRUE(inbox->showsEmptyView());
    // The footer must be the very view that emptyView returns. The cast brings both pointers to
    // the same type for the comparison.
    EXPECT_EQ(inbox->viewForFooterInSection(inbox->tableView().get(), 0).get(), static_cast<ui::View*>(inbox->emptyView().get()));
    // Answering the last row closes the screen, but an inbox that was empty from the start must
    // not close itself.
    EXPECT_FALSE(closed());
}

TEST_F(InboxTest, ResendFailureKeepsTheNoticeAndSuccessRemovesIt)
{
    devserver::DevServer server;
    ASSERT_TRUE(server.start());
    const QString token = server.addAccount("demo", "demo", "demo@example.com");
    // These settings are static, so they direct the requests of the sync and of the inbox alike to
    // the local server.
    APIRequest::setServerURLs(server.apiBaseUrl(), server.textServiceUrl());
    APIRequest::setPersistentConnections(false);
    STWUser::loggedInUser()->setUsername("demo");
    STWUser::loggedInUser()->setAccessToken(token);
    STWSharedDelegate::setMainDelegate(std::make_shared<HeadlessSharedDelegate>());
    friendstest::seedShares(threeShares());
    UserDefaults::standardUserDefaults().setObject(true, "hasBeenAskedForPushNotifications");
    // The account's extra address, waiting for confirmation.
    std::atomic<int> added{0};
    // The address has to be on the account before its confirmation can be sent again. The callback
    // stores 1 for success and 2 for failure, so the wait ends either way and the assertion after
    // it tells them apart.
    Sync::mainDelegate()->performAPIRequest(APIRequest::initWithMethod(
        "addAlias", true, "email=demo.extra%40example.com", QString(), 0,
        [&added](const APIRequestPtr& r) { added = r && r->success() ? 1 : 2; }));
    ASSERT_TRUE(test::waitUntil([&] { return added != 0; }, 10000));
    ASSERT_EQ(added, 1);
    STWUser::loggedInUser()->setUnconfirmedShares(QVariantList{QVariantMap{{"email", "demo.extra@example.com"}, {"from", "Sam"}}});
    open();
    ASSERT_EQ(rowKinds().front(), "notice:Resend Confirmation:demo.extra@example.com");

    // The failure is set up for one call: the first tap gets the error and the second goes
    // through.
    server.failNext("resendEmailConfirmation", 1, 500, "Could not send the mail.");
    auto cell = std::dynamic_pointer_cast<STWNotificationNoticeCell>(cellAt(0));
    ASSERT_TRUE(cell);
    // This notice has no second button to put it off, and its action button is 217 wide, against
    // 117 on the push notice.
    EXPECT_TRUE(cell->ignoreButton()->button()->isHidden());
    EXPECT_EQ(cell->actionButton()->button()->frame().width(), 217);
    friendstest::tapView(cell->actionButton()->button());
    // The tap only starts the request; its arrival at the server shows that it was sent, and its
    // parameter shows for which address.
    ASSERT_TRUE(test::waitUntil([&] { return !server.lastRequest("resendEmailConfirmation").isNull(); }, 10000));
    EXPECT_EQ(server.lastRequest("resendEmailConfirmation").param("email"), "demo.extra@example.com");
    // The failure hides the indicator and keeps the notice.
    ASSERT_TRUE(test::waitUntil([&] { return !RLYActivityIndicator::existingIndicator(); }, 10000));
    EXPECT_EQ(rowKinds().front(), "notice:Resend Confirmation:demo.extra@example.com");

    // The cell is looked up again, as the table may have made a new one since the first tap.
    friendstest::tapView(std::dynamic_pointer_cast<STWNotificationNoticeCell>(cellAt(0))->actionButton()->button());
    ASSERT_TRUE(test::waitUntil([&] { return rowKinds().front() == "share:12"; }, 10000));
    EXPECT_EQ(server.confirmationLinks("demo").size(), 2); // the addition's mail and the resent one
    // Kept away for the life of this screen, though the account still lists the address.
    inbox->refetchData();
    test::runEventsFor(300);
    EXPECT_EQ(rowKinds().front(), "share:12");
    // The user is shared and SetUp does not clear its token, while the server that issued this one
    // ends with the test.
    STWUser::loggedInUser()->setAccessToken(QString());
}

// ---- reference images ------------------------------------------------------------------------------------------

struct InboxLook {
    // Names both the test instance and its reference image.
    const char* name;
    bool tablet;
    int textStyle; // 0 light, 1 dark, 2 sepia
};

// Runs the inbox in each look of the list below; the text style is the one setting it adds to the
// fixture, and the one it has to put back.
class InboxLookTest : public InboxTest, public ::testing::WithParamInterface<InboxLook> {
protected:
    void TearDown() override
    {
        // The style is global. It goes back to light while the inbox still exists, and the short
        // run lets what the notification set off finish before the base class takes the screen
        // down.
        setTextStyleAndNotify(0);
        test::runEventsFor(20);
        InboxTest::TearDown();
    }
};

TEST_P(InboxLookTest, MatchesReference)
{
    const InboxLook look = GetParam();
    // Set before the inbox is opened, so that it is built in this style from the start.
    setTextStyleAndNotify(look.textStyle);
    test::runEventsFor(20);
    // The three rows cover different content: a comment, a long quote, and a bare share whose
    // sender has a username but no name. Their ages are 12 minutes, 5 hours and 49 hours, counted
    // back from the time of the run, so that the pictures do not depend on the date.
    friendstest::seedShares(
        {ShareSeed{.uniqueId = 1, .shareId = 11, .localFriendId = 1, .name = "Sam Carter", .time = WindowFixture::minutesAgo(12),
                   .comment = "This is the piece I told you about at lunch.", .title = "How the tide tables are made",
                   .url = "https://demo.example.com/articles/tides"},
         ShareSeed{.uniqueId = 2, .shareId = 12, .localFriendId = 2, .name = "Robin Vale", .time = WindowFixture::minutesAgo(60 * 5),
                   .quote = "The harbour master keeps two clocks: one for the town and one for the water. Only the second "
                            "one matters to the boats, and it runs a little differently every day of the year, pulled "
                            "along by the moon and pushed back by the wind. Fishermen learn both clocks before they learn "
                            "to mend a net, and the old ones say the water clock is the only honest one.",
                   .title = "Two clocks in the harbour", .url = "https://demo.example.com/articles/clocks"},
         ShareSeed{.uniqueId = 3, .shareId = 13, .localFriendId = 3, .username = "kit", .time = WindowFixture::minutesAgo(60 * 49),
                   .title = "A field guide to city birds", .url = "https://demo.example.com/articles/birds"}});
    STWUser::loggedInUser()->setUnconfirmedShares(QVariantList{QVariantMap{{"email", "demo+extra@example.com"}, {"from", "Sam Carter"}}});
    // The confirm notice takes row 0 and the newest share row 1, so the quote is in row 2.
    open(look.tablet);
    // The long quote shown in full.
    auto robin = std::dynamic_pointer_cast<STWNotificationCell>(cellAt(2));
    ASSERT_TRUE(robin);
    // The tap makes the row taller, and cellAt has already scrolled the table, so both branches
    // below set the position anew before the picture is taken.
    friendstest::tapView(robin->expandQuoteButton()->button());
    // The phone shows the expanded quote at the top, with the rows and the push notice under it; the tablet
    // popover shows the whole list.
    if (look.tablet)
        inbox->tableView()->setContentOffset(ui::Point(0, 0), false);
    else
        inbox->tableView()->scrollToRowAtIndexPath(ui::IndexPath(0, 2), ui::TableViewScrollPosition::Top, false);
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("friends/reference"), look.name);
}

// Five of the six combinations: sepia is compared on the phone only. The names double as gtest
// names, which may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Looks, InboxLookTest,
                         ::testing::Values(InboxLook{"inbox_phone_light", false, 0}, InboxLook{"inbox_phone_dark", false, 1},
                                           InboxLook{"inbox_phone_sepia", false, 2}, InboxLook{"inbox_tablet_light", true, 0},
                                           InboxLook{"inbox_tablet_dark", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The native list's rows come from a list call's "list" (keyed by item id) ordered by their "sort_id" as
// numbers; a reply without a "list" gives no rows (and no failure).
class RecordingItemList : public STWItemCollectionViewController {
public:
    // Keeps a copy of the rows for the test, then passes them on, so the real handling still runs.
    void setList(const QVariantList& list) override
    {
        shown = list;
        STWItemCollectionViewController::setList(list);
    }
    // A mark that tells an empty list from no call at all. If setList is never called, its one
    // text entry turns into an empty map with no item_id, the test collects one empty id, and the
    // comparison with an empty order fails.
    QVariantList shown{QVariant(QStringLiteral("not set"))};
};

// One reply of the list call and the item ids expected from it, from first to last; an empty order
// stands for no rows.
struct ListOrderCase {
    const char* name;
    QVariantMap response;
    QStringList order; // item ids as shown
};

class ItemListOrder : public ::testing::TestWithParam<ListOrderCase> {};

// Hands a ready response straight to processGetListOperation, so no request is made and only the
// reading and ordering of the reply is tested.
TEST_P(ItemListOrder, FollowsTheSortIds)
{
    const ListOrderCase& c = GetParam();
    auto list = MGNViewController::make<RecordingItemList>();
    GetListOperation operation;
    operation.setResponse(c.response);
    list->processGetListOperation(operation);
    QStringList ids;
    for (const QVariant& row : list->shown)
        ids << row.toMap().value(QStringLiteral("item_id")).toString();
    EXPECT_EQ(ids, c.order);
}

// The sort id is a QVariant so that a case can give it as a number or as text.
QVariantMap rowOf(const QString& id, const QVariant& sortId)
{
    return {{QStringLiteral("item_id"), id}, {QStringLiteral("sort_id"), sortId}};
}

// In the first case the sort ids are 10, 2 and 1, two of them as text. Compared as text they would
// run 1, 10, 2 and give c, a, b; as numbers they give c, b, a. In the second the keys 1, 2, 3
// would give x, y, z, while the sort ids 3, 1, 2 give y, z, x. The last two replies hold no usable
// list and must still lead to setList with no rows.
INSTANTIATE_TEST_SUITE_P(
    Replies, ItemListOrder,
    ::testing::Values(
        ListOrderCase{"NumbersNotTexts",
                      {{"list", QVariantMap{{"a", rowOf("a", "10")}, {"b", rowOf("b", 2)}, {"c", rowOf("c", "1")}}}},
                      {"c", "b", "a"}},
        ListOrderCase{"KeysDoNotDecide",
                      {{"list", QVariantMap{{"1", rowOf("x", 3)}, {"2", rowOf("y", 1)}, {"3", rowOf("z", 2)}}}},
                      {"y", "z", "x"}},
        ListOrderCase{"NoListGivesNoRows", {{"status", 1}}, {}},
        ListOrderCase{"AListThatIsNoDictionaryGivesNoRows", {{"list", QVariantList{rowOf("a", 1)}}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
