// Send to Friend in the launched program against the loopback server: the composer opened by the sharer, the
// share it commits as one "shared_to" (its data, then the recipient's pending share on the server), Send's rule,
// Cancel, the delivery feedback (offline, failure and retry), the profile prompt saved without a password, and
// the avatar page after a first share. Touches and keys are synthesised on the offscreen screen.
#include "app/AppTestSupport.h"

#include "data/services/RLYItem.h"
#include "data/social/STWFriend.h"
#include "friends/STWContactAutocompleteViewController.h"
#include "friends/STWFormFieldCell.h"
#include "friends/STWMailComposeProfileInfoViewController.h"
#include "friends/STWMailComposeViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Keyboard.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/sharers/RLYSendToFriend.h"
#include "sharing/ui/RLYActivityIndicator.h"
#include "screens/STWStyles.h"
#include "support/ui/Alerts.h"
#include "support/ui/ReferenceImage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace apptest;

namespace {

// U+200B is the zero-width space, which draws nothing. One test types it after an address, another
// strips it before checking that the recipients field is empty, so a stray marker counts neither
// as text nor as part of an address.
const QChar kMarker(0x200B);

// Sends the events straight to the widget, whether or not it has the focus, so callers first tap
// the field and check that it is first responder. The key code is Key_unknown and only the text
// says what was typed, so Return or Backspace can't be produced this way. The loop goes by UTF-16
// units: a character outside the basic plane would arrive as two halves.
void typeText(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

// Taps the centre of the view by its place on the screen, so the view has to be laid out and
// uncovered at that point. The layout pass comes first because a pending layout would give an old
// position. The window's origin is added to go from window to screen coordinates: a 100 by 40 view
// at (20, 60) in a window at (0, 10) is tapped at (70, 90). The short event run lets the tap's
// effects arrive before the caller checks them.
void tapView(const ui::View& view)
{
    ui::View::runLayoutPass();
    const ui::Rect r = view.convertRectToView(view.bounds(), nullptr);
    auto window = view.window();
    const ui::Point p(r.midX() + (window ? window->frame().minX() : 0), r.midY() + (window ? window->frame().minY() : 0));
    ui::Screen::main().tap(p);
    test::runEventsFor(30);
}

// The text the sharing indicator shows under its spinner or tick; empty when none shows.
QString indicatorText()
{
    auto hud = RLYActivityIndicator::existingIndicator();
    return hud && hud->subMessageLabel() ? hud->subMessageLabel()->text() : QString();
}

// Counts the rows of the local queue whose action text mentions shared_to. Zero means either that
// nothing was queued or that the share has already left, so a test that expects a delivery also
// asks the server.
int queuedSharedTo()
{
    return queryValue(QStringLiteral("SELECT COUNT(*) FROM action_queue WHERE action LIKE '%shared_to%'")).toInt();
}

// Fixture with a signed-in list and two more accounts, bob and carol, who can receive shares. The
// usual order in a test is to complete the profile, open the composer, fill it in and tap Send,
// then to look at the indicator, the local queue and the server's pending shares. The composer
// belongs to the test; the sharer stays in the fixture.
class SendToFriendTest : public AppTest {
protected:
    // The base set-up runs first because the accounts are added to its server. If the list does
    // not launch, the fatal assertion here makes the framework skip the test body.
    void SetUp() override
    {
        AppTest::SetUp();
        bobToken = server.addAccount(QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("bob@example.org"));
        server.addAccount(QStringLiteral("carol"), QStringLiteral("pw"), QStringLiteral("carol@example.org"));
        list = launchList();
        ASSERT_TRUE(list);
        // Marks the avatar question as already asked, so that a first share closes the composer
        // instead of pushing the avatar page. The avatar tests remove this key again before they
        // send.
        UserDefaults::standardUserDefaults().setObject(1, QStringLiteral("hasBeenAskedToSetAvatar"));
    }

    // Stores both names and the address so that Send commits at once rather than showing the
    // profile prompt. It has to run before Send; the prompt test and the reference images clear
    // some or all of these values instead.
    void completeProfile()
    {
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(QStringLiteral("Alice"), QStringLiteral("firstName"));
        defaults.setObject(QStringLiteral("Liddell"), QStringLiteral("lastName"));
        defaults.setObject(QStringLiteral("alice@example.com"), QStringLiteral("emailAddress"));
    }

    // A share of a saved item (or of an address not in the list) to the people given, through the sharer.
    std::shared_ptr<STWMailComposeViewController> openComposer(const QVariantList& people = {},
                                                              const QString& quote = QString(), bool saved = true)
    {
        // The saved case takes the address of the item with the lowest id from the database, so
        // the composer can find a server id for it. The other case uses a page that is not in the
        // list, which must then be shared by its address.
        std::shared_ptr<RLYItem> share;
        if (saved) {
            const QString url = queryValue(QStringLiteral("SELECT given_url FROM items ORDER BY item_id LIMIT 1"));
            share = RLYItem::URL(Url(url), QStringLiteral("Saved"));
        } else {
            share = RLYItem::URL(Url(server.baseUrl() + QStringLiteral("/unsaved-page")), QStringLiteral("Not saved"));
        }
        // People and quote are set only when given, so a share without them lacks the keys
        // altogether instead of carrying empty values.
        if (!people.isEmpty())
            share->setCustomValue(people, QStringLiteral("STWPeople"));
        if (!quote.isEmpty())
            share->setCustomValue(quote, QStringLiteral("quotedText"));
        // The sharer is kept in the fixture because tests later ask it whether it still follows
        // sends and which queue row is its own. The cast gives null when no sharer of this type
        // came back, and then there is no composer to wait for.
        sharer = std::dynamic_pointer_cast<RLYSendToFriend>(RLYSharer::shareItem(QStringLiteral("RLYSendToFriend"), share));
        if (!sharer)
            return nullptr;
        std::shared_ptr<STWMailComposeViewController> composer;
        // Being presented is not enough: the view must also be visible before its fields can be
        // tapped. When the time runs out with another screen or none presented, the result is
        // null, so callers assert on it.
        test::waitUntil([&] {
            composer = std::dynamic_pointer_cast<STWMailComposeViewController>(presentedScreen());
            return composer && composer->viewIsVisible();
        }, 20000);
        ui::View::runLayoutPass();
        return composer;
    }

    // Null when the table has no cell at the path or the cell is of another type, so callers check
    // the result before using it.
    static std::shared_ptr<STWFormFieldCell> row(STWMailComposeViewController& composer, const ui::IndexPath& path)
    {
        return std::dynamic_pointer_cast<STWFormFieldCell>(composer.tableView()->cellForRowAtIndexPath(path));
    }

    // Taps the token field, types into its inner line edit and validates at once, so that the
    // checks after it see Send's state for the new text. A failed assertion leaves only this
    // helper, not the test that called it.
    static void typeRecipient(STWMailComposeViewController& composer, const QString& text)
    {
        auto to = composer.recipientsRow();
        ASSERT_TRUE(to && to->tokenField());
        tapView(*to->tokenField());
        ASSERT_TRUE(to->tokenField()->isFirstResponder());
        typeText(to->tokenField()->lineEdit(), text);
        composer.validate();
    }

    // Types into the row that holds both the comment and the quote. If the recipients still have
    // the focus they must give it up first, and the events run between lets the covering list go
    // away; otherwise the tap would land on that list.
    static void typeComment(STWMailComposeViewController& composer, const QString& text)
    {
        auto comment = row(composer, STWMailComposeViewController::commentQuoteFieldIndexPath());
        ASSERT_TRUE(comment && comment->textArea());
        // The autocomplete list covers the form while the recipients are edited: leave them first.
        if (auto to = composer.recipientsRow(); to && to->tokenField()->isFirstResponder()) {
            to->resignFirstResponder();
            test::runEventsFor(30);
        }
        // The tap goes to the whole row, and the next check makes sure that the row passed the
        // focus on to its text area.
        tapView(*comment);
        ASSERT_TRUE(comment->textArea()->isFirstResponder());
        typeText(comment->textArea()->plainTextEdit(), text);
    }

    // Builds bob by way of STWFriend and returns its encoded form, the same form the sharer takes
    // under STWPeople and STWPerson::decode reads back. The id is the caller's choice: the
    // server's id addresses him by id, 0 leaves only his address to go by. The map is empty if no
    // friend could be made.
    QVariantMap bobFriend(qint64 id) const
    {
        auto buddy = STWFriend::friendWithDictionary({{QStringLiteral("friend_id"), id},
                                                      {QStringLiteral("name"), QStringLiteral("Bob Example")},
                                                      {QStringLiteral("email"), QStringLiteral("bob@example.org")}});
        return buddy ? buddy->encodeWithCoder() : QVariantMap();
    }

    std::shared_ptr<MGNAppController> list;
    std::shared_ptr<RLYSendToFriend> sharer;
    QString bobToken;
};

// ---- the data of the share, and its delivery ----

struct SendCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    bool friendById;   // bob chosen as a friend with his server id (else with id 0)
    // Here and in the comment and quote an empty string means that nothing is entered. Null is not
    // allowed, since the test reads the first character to decide.
    const char* typed; // typed into the recipients row
    const char* comment;
    const char* quote;
    bool saved;        // the item is in the list (has a server id)
    const char* toEmails; // "<bob>" stands for bob's server id
    const char* receivers; // who gets a pending share, comma-separated
};

class SendToFriendSendTest : public SendToFriendTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendToFriendSendTest, CommitsOneSharedToWithItsDataAndTheRecipientsGetAPendingShare)
{
    const SendCase& c = GetParam();
    completeProfile();
    const qint64 bobId = server.userId(QStringLiteral("bob"));
    auto composer = openComposer({bobFriend(c.friendById ? bobId : 0)}, QString::fromUtf8(c.quote), c.saved);
    ASSERT_TRUE(composer);
    if (*c.typed)
        typeRecipient(*composer, QString::fromUtf8(c.typed));
    if (*c.comment)
        typeComment(*composer, QString::fromUtf8(c.comment));

    // Read before Send, while the composer is still there and nothing has been committed.
    const QVariantMap data = composer->actionData();
    EXPECT_EQ(data.value("to_emails").toString(), QString::fromUtf8(c.toEmails).replace("<bob>", QString::number(bobId)));
    // An empty comment must leave the key out, not send an empty string; the quote follows the
    // same rule further down.
    EXPECT_EQ(data.contains("comment"), *c.comment != 0);
    if (*c.comment) {
        EXPECT_EQ(data.value("comment").toString(), QString::fromUtf8(c.comment));
    }
    EXPECT_EQ(data.value("quote").toString(), QString::fromUtf8(c.quote));
    EXPECT_EQ(data.contains("quote"), *c.quote != 0);
    // The item is named in exactly one way: by item_id when it is in the list, by url when it is
    // not.
    EXPECT_EQ(data.contains("item_id"), c.saved);
    EXPECT_EQ(data.contains("url"), !c.saved);

    ASSERT_TRUE(composer->sendItem()->isEnabled());
    tapView(*composer->sendItem()->button());
    // Checked without waiting: the commit belongs to the tap itself, while the delivery that
    // follows is waited for.
    ASSERT_TRUE(composer->hasCommitted());
    // Each recipient is waited for separately, so their order does not matter. A comment or quote
    // missing on the server reads as an empty string, which matches the empty values in the cases.
    for (const QString& who : QString::fromUtf8(c.receivers).split(',')) {
        ASSERT_TRUE(test::waitUntil([&] { return server.pendingShares(who).size() == 1; }, 30000)) << who.toStdString();
        const QVariantMap share = server.pendingShares(who).front().toMap();
        EXPECT_EQ(share.value("comment").toString(), QString::fromUtf8(c.comment));
        EXPECT_EQ(share.value("quote").toString(), QString::fromUtf8(c.quote));
    }
    EXPECT_TRUE(test::waitUntil([] { return indicatorText() == QStringLiteral("Sent!"); }, 30000));
    // Two recipients still make one action: the first case leaves two pending shares but a count
    // of 1 here.
    EXPECT_EQ(appliedCount(server, QStringLiteral("alice"), QStringLiteral("shared_to")), 1);
    EXPECT_TRUE(test::waitUntil([&] { return presentedScreen() == nullptr; }, 20000)) << "the composer went";
}

// The lambda puts the case name in place of a number, so a failure reads, for example,
// Shares/SendToFriendSendTest with the ending /QuoteFromTheShare.
INSTANTIATE_TEST_SUITE_P(
    Shares, SendToFriendSendTest,
    ::testing::Values(
        SendCase{"FriendByIdAndATypedAddress", true, "carol@example.org", "Look", "", true,
                 "<bob>,carol@example.org", "bob,carol"},
        SendCase{"FriendWithIdZeroByAddress", false, "", "Look", "", true, "bob@example.org", "bob"},
        SendCase{"EmptyCommentHasNoKey", true, "", "", "", true, "<bob>", "bob"},
        SendCase{"QuoteFromTheShare", true, "", "", "A line worth keeping", true, "<bob>", "bob"},
        SendCase{"UnsavedItemGoesByUrl", true, "", "Look", "", false, "<bob>", "bob"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Send's rule, Cancel, one share per composer ----

TEST_F(SendToFriendTest, SendNeedsARecipientAndNoHalfTypedAddress)
{
    completeProfile();
    auto composer = openComposer();
    ASSERT_TRUE(composer);
    EXPECT_FALSE(composer->sendItem()->isEnabled()) << "nobody to send to";
    typeRecipient(*composer, QStringLiteral("bob"));
    EXPECT_FALSE(composer->isSendingPossible()) << "three letters are no address";
    EXPECT_FALSE(composer->sendItem()->isEnabled());
    typeText(composer->recipientsRow()->tokenField()->lineEdit(), QStringLiteral("@example.org") + kMarker);
    composer->validate();
    EXPECT_TRUE(composer->isSendingPossible()) << "an address with a stray marker";
    EXPECT_TRUE(composer->sendItem()->isEnabled());
    EXPECT_EQ(composer->actionData().value("to_emails").toString(), QStringLiteral("bob@example.org"));
}

// A friend in the friends cache (with his address among the autocomplete addresses).
void addCachedFriend(qint64 localId, qint64 friendId, const QString& name, const QString& email)
{
    // The flag is shared and captured by value, so the operation can still set it safely after the
    // wait has timed out and this function has returned. It is atomic because the operation may
    // run on another thread.
    auto done = std::make_shared<std::atomic<bool>>(false);
    DataOperationQueue::mainQueue()->addOperationWithBlock([=] {
        if (auto db = DataOperationQueue::mainQueue()->db()) {
            // The two rows belong together through local_friend_id: the name comes from the first,
            // the address offered in the autocomplete list from the second. Call this before the
            // composer opens, because the composer loads its contacts for searching.
            db->executeUpdate(QStringLiteral("INSERT INTO friends (local_friend_id, friend_id, username, name) "
                                             "VALUES (?, ?, ?, ?)"),
                              {localId, friendId, QStringLiteral("u%1").arg(friendId), name});
            db->executeUpdate(QStringLiteral("INSERT INTO ac_emails (local_friend_id, email) VALUES (?, ?)"),
                              {localId, email});
        }
        *done = true;
    });
    test::waitUntil([&] { return done->load(); }, 20000);
}

TEST_F(SendToFriendTest, TypingInToOffersTheCachedFriendAndTappingHimMakesAToken)
{
    addCachedFriend(300, 77, QStringLiteral("Sam Porter"), QStringLiteral("sam@example.com"));
    auto composer = openComposer();
    ASSERT_TRUE(composer);
    // Typing waits until the contacts are loaded, so that the search for "sa" has the cached
    // friend to find.
    ASSERT_TRUE(test::waitUntil([&] { return composer->contactSearch() && composer->contactSearch()->isLoaded(); }, 10000));

    typeRecipient(*composer, QStringLiteral("sa"));
    EXPECT_TRUE(composer->isShowingAutocompleteView());
    auto list = composer->autocompleteViewController();
    // Waits for exactly one match, as the list may still show an earlier result just after the
    // letters are typed.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto people = list->contacts();
        return people.size() == 1 && people.first()->fullName() == QStringLiteral("Sam Porter");
    }, 10000));
    EXPECT_TRUE(composer->didSearchContacts());
    ui::View::runLayoutPass();
    EXPECT_FALSE(list->view()->isHidden());
    EXPECT_TRUE(list->view()->window()) << "the list is on screen";
    auto samRow = std::dynamic_pointer_cast<STWContactCell>(list->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, 0}));
    ASSERT_TRUE(samRow);
    ASSERT_EQ(samRow->contact()->email(), QStringLiteral("sam@example.com"));
    // Below the recipients row, not over it.
    const ui::Rect toRect = composer->recipientsRow()->convertRectToView(composer->recipientsRow()->bounds(), nullptr);
    const ui::Rect listRect = list->view()->convertRectToView(list->view()->bounds(), nullptr);
    // Half a point of play absorbs rounding in the two conversions: with the recipients row ending
    // at 144, a list starting at 143.5 passes and one at 143 fails.
    EXPECT_GE(listRect.minY() + 0.5, toRect.maxY());

    tapView(*samRow);
    const auto chosen = composer->recipientsRow()->people();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first()->email(), QStringLiteral("sam@example.com"));
    EXPECT_FALSE(composer->didSearchContacts());
    EXPECT_TRUE(list->contacts().isEmpty()) << "the list went back to the recent people (none yet)";
    // The field may keep the invisible marker after the token is made, so it is removed before the
    // text is tested for being empty.
    EXPECT_TRUE(composer->typedRecipientText().remove(kMarker).isEmpty()) << "the typed letters became the token";
    EXPECT_TRUE(composer->sendItem()->isEnabled());
}

// Listens on both levels: RLYDidCancel, posted under a plain name, and the sharer's own cancel and
// finish notifications. One Cancel must give one of each cancel and no finish.
TEST_F(SendToFriendTest, CancelTellsTheSharerNoPostsDidCancelAndQueuesNothing)
{
    completeProfile();
    // The observers below write to these locals by reference, so they are removed at the end of
    // the test, before the counters go out of scope.
    int didCancel = 0, sendDidCancel = 0, sendDidFinish = 0;
    auto t1 = NotificationCenter::defaultCenter().addObserverForName(QStringLiteral("RLYDidCancel"), nullptr,
                                                                     [&](const Notification&) { ++didCancel; });
    auto t2 = NotificationCenter::defaultCenter().addObserverForName(QString::fromLatin1(kRLYSendDidCancelNotification),
                                                                     nullptr, [&](const Notification&) { ++sendDidCancel; });
    auto t3 = NotificationCenter::defaultCenter().addObserverForName(QString::fromLatin1(kRLYSendDidFinishNotification),
                                                                     nullptr, [&](const Notification&) { ++sendDidFinish; });
    auto composer = openComposer({bobFriend(server.userId(QStringLiteral("bob")))});
    ASSERT_TRUE(composer);
    tapView(*composer->cancelItem()->button());
    EXPECT_EQ(didCancel, 1);
    EXPECT_EQ(sendDidCancel, 1) << "the sharer heard NO";
    EXPECT_EQ(sendDidFinish, 0);
    EXPECT_TRUE(test::waitUntil([&] { return presentedScreen() == nullptr; }, 20000));
    EXPECT_EQ(queuedSharedTo(), 0);
    EXPECT_TRUE(indicatorText().isEmpty());
    for (auto t : {t1, t2, t3})
        NotificationCenter::defaultCenter().removeObserver(t);
}

// Tries three times in all: two direct calls to send() with no events run between them, then a tap
// on the button. Only the first may commit.
TEST_F(SendToFriendTest, ADoubleTapOnSendCommitsOneShare)
{
    completeProfile();
    auto composer = openComposer({bobFriend(server.userId(QStringLiteral("bob")))});
    ASSERT_TRUE(composer);
    composer->send();
    composer->send();
    tapView(*composer->sendItem()->button());
    ASSERT_TRUE(test::waitUntil([&] { return server.pendingShares(QStringLiteral("bob")).size() == 1; }, 30000));
    test::runEventsFor(1500); // a second share would have been queued and sent by now
    EXPECT_EQ(appliedCount(server, QStringLiteral("alice"), QStringLiteral("shared_to")), 1);
    EXPECT_EQ(server.pendingShares(QStringLiteral("bob")).size(), 1);
}

// ---- the delivery feedback ----

TEST_F(SendToFriendTest, OfflineTheShareIsQueuedAndGoesWithTheNextSend)
{
    completeProfile();
    auto composer = openComposer({bobFriend(server.userId(QStringLiteral("bob")))});
    ASSERT_TRUE(composer);
    // The network goes away only after the composer is open and before the tap, so the commit
    // itself is what meets the offline state.
    Reachability::reachabilityForInternetConnection()->setStatusForTesting(NotReachable);
    tapView(*composer->sendItem()->button());
    EXPECT_TRUE(test::waitUntil([] { return indicatorText() == QStringLiteral("Queued!"); }, 10000));
    // With no send under way there is no end to wait for, so the sharer must not keep listening
    // and later show "Sent!" for a sync that it did not start.
    EXPECT_FALSE(sharer->isFollowingSends());
    ASSERT_TRUE(test::waitUntil([] { return queuedSharedTo() == 1; }, 10000));
    EXPECT_TRUE(server.pendingShares(QStringLiteral("bob")).isEmpty());

    Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);
    // The next send of queued actions (asked again while another sync still runs).
    EXPECT_TRUE(test::waitUntil([&] {
        // The send is asked for again at each poll, because a single request could fall into a
        // sync that is still running and be lost. Repeating it must not duplicate the share: the
        // server has to hold exactly one.
        Sync::mainDelegate()->send();
        return server.pendingShares(QStringLiteral("bob")).size() == 1;
    }, 30000));
    EXPECT_TRUE(test::waitUntil([] { return queuedSharedTo() == 0; }, 10000));
}

TEST_F(SendToFriendTest, AFailedSendOffersRetryNowWhichSendsAndShowsSent)
{
    completeProfile();
    auto composer = openComposer({bobFriend(server.userId(QStringLiteral("bob")))});
    ASSERT_TRUE(composer);
    // Only one send request fails, so the first try brings up the alert and Retry Now gets
    // through. It is armed after the composer has opened, just before the tap that should meet it.
    server.failNext(QStringLiteral("send"), 1, 500, QStringLiteral("Server trouble"));
    tapView(*composer->sendItem()->button());
    EXPECT_TRUE(test::waitUntil([] { return indicatorText() == QStringLiteral("Sending..."); }, 10000));
    ASSERT_TRUE(test::waitUntil([] {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            if (alert->title() == QStringLiteral("Error Sending"))
                return true;
        return false;
    }, 30000));
    // The failed try must have left nothing on the server; otherwise the single share counted
    // after the retry could have come from it.
    EXPECT_TRUE(server.pendingShares(QStringLiteral("bob")).isEmpty());
    ASSERT_TRUE(uitest::tapAlertButton(QStringLiteral("Retry Now")));
    EXPECT_TRUE(test::waitUntil([] { return indicatorText() == QStringLiteral("Sent!"); }, 30000));
    EXPECT_EQ(server.pendingShares(QStringLiteral("bob")).size(), 1);
    EXPECT_FALSE(sharer->isFollowingSends());
}

// A send of other queued actions that ends while this share still waits in the queue is not its delivery.
TEST_F(SendToFriendTest, SentWaitsForTheSendThatCarriesThisShare)
{
    completeProfile();
    auto composer = openComposer({bobFriend(server.userId(QStringLiteral("bob")))});
    ASSERT_TRUE(composer);
    tapView(*composer->sendItem()->button());
    ASSERT_TRUE(test::waitUntil([] { return indicatorText() == QStringLiteral("Sending..."); }, 10000));
    // The sharer must know its own queue row before the false report is posted, since that row is
    // what tells its share from other queued actions.
    ASSERT_TRUE(test::waitUntil([&] { return sharer->sharedToRow().has_value(); }, 10000));
    // Another send's end, reported before this share went.
    NotificationCenter::defaultCenter().post(QStringLiteral("sendDidFinish"), nullptr, {{QStringLiteral("success"), 1}});
    test::runEventsFor(100);
    // The real send runs at the same time and may already have emptied the queue. Only while the
    // row is still there would "Sent!" be too early, so the check is made only in that case.
    if (queuedSharedTo() == 1) { // the share had not gone yet: no "Sent!" for it
        EXPECT_NE(indicatorText(), QStringLiteral("Sent!"));
    }
    EXPECT_TRUE(test::waitUntil([] { return indicatorText() == QStringLiteral("Sent!"); }, 30000));
    EXPECT_EQ(queuedSharedTo(), 0);
}

// ---- the profile prompt ----

TEST_F(SendToFriendTest, ThePromptAsksForTheNameSavesWithoutAPasswordAndTheSendGoesOn)
{
    auto& defaults = UserDefaults::standardUserDefaults();
    // With an address stored and both names removed, the prompt has just one thing to ask for: the
    // name section shows and the email section does not.
    defaults.setObject(QStringLiteral("alice@example.com"), QStringLiteral("emailAddress"));
    defaults.removeObjectForKey(QStringLiteral("firstName"));
    defaults.removeObjectForKey(QStringLiteral("lastName"));
    ASSERT_TRUE(STWMailComposeProfileInfoTableViewController::shouldShowNameSection());
    ASSERT_FALSE(STWMailComposeProfileInfoTableViewController::shouldShowEmailSection());
    EXPECT_EQ(STWMailComposeProfileInfoTableViewController::explanation(),
              QStringLiteral("Please provide your name\nso your recipients can identify you."));

    auto composer = openComposer({bobFriend(server.userId(QStringLiteral("bob")))});
    ASSERT_TRUE(composer);
    tapView(*composer->sendItem()->button());
    auto prompt = composer->profilePrompt();
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(test::waitUntil([&] { return prompt->isVisible(); }, 10000));
    // The first tap on Send only opened the prompt; the commit has to wait for the save.
    EXPECT_FALSE(composer->hasCommitted());
    auto form = prompt->tableView();
    ASSERT_TRUE(form);
    // Section 2 holds the two name rows and section 3 the address, which has no rows here because
    // that section is not needed.
    EXPECT_EQ(form->tableView()->numberOfRowsInSection(2), 2);
    EXPECT_EQ(form->tableView()->numberOfRowsInSection(3), 0) << "an address is stored";
    auto buttons = std::dynamic_pointer_cast<STWProfileInfoCancelSaveButtonCell>(
        form->tableView()->cellForRowAtIndexPath(STWMailComposeProfileInfoTableViewController::cancelOrSaveRowIndexPath()));
    ASSERT_TRUE(buttons);
    EXPECT_FALSE(buttons->canSave());

    // Return in the first name moves to the last name; a last name alone is a name.
    auto first = form->fieldAt({2, 0});
    auto last = form->fieldAt({2, 1});
    ASSERT_TRUE(first && last);
    // Remembered before the keyboard appears, to tell a sheet that moved from one that was
    // squeezed.
    const double formHeight = form->view()->frame().height();
    tapView(*first);
    ASSERT_TRUE(first->isFirstResponder());
    // The keyboard comes up and the sheet moves above it whole (the form in it keeps its height): the field keeps
    // the focus and stays in sight.
    ASSERT_TRUE(test::waitUntil([] { return ui::Keyboard::shared().isVisible() && ui::Animations::runningCount() == 0; }, 5000));
    test::runEventsFor(100);
    EXPECT_TRUE(first->isFirstResponder());
    EXPECT_EQ(form->view()->frame().height(), formHeight);
    EXPECT_LE(first->convertRectToView(first->bounds(), nullptr).maxY(), ui::Keyboard::shared().frame().minY());
    // The Return handler is called directly, because typeText sends no real Return key. False
    // means that the form dealt with the key itself, here by moving the focus to the last name.
    EXPECT_FALSE(form->textFieldShouldReturn(first.get()));
    EXPECT_TRUE(last->isFirstResponder());
    typeText(last->lineEdit(), QStringLiteral("Liddell"));
    ASSERT_TRUE(test::waitUntil([&] { return buttons->canSave(); }, 5000));
    // The untouched first name is left out of the data instead of being sent empty, and no
    // password is asked for or included.
    EXPECT_EQ(form->formData(), (QVariantMap{{QStringLiteral("newlast_name"), QStringLiteral("Liddell")}}));
    // Return in the last name, with no address section, saves.
    EXPECT_FALSE(form->textFieldShouldReturn(last.get()));

    ASSERT_TRUE(test::waitUntil([&] { return composer->hasCommitted(); }, 30000)) << "the send went on after the save";
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("lastName")), QStringLiteral("Liddell"));
    EXPECT_TRUE(test::waitUntil([&] { return server.pendingShares(QStringLiteral("bob")).size() == 1; }, 30000));
    // Only a last name was entered, and that is enough for the form not to be shown again.
    EXPECT_FALSE(STWMailComposeProfileInfoViewController::shouldShowForm()) << "no prompt at the next Send";
}

// ---- the avatar page ----

TEST_F(SendToFriendTest, TheAvatarPageFollowsAFirstShareOnceAndNotNowClosesTheComposer)
{
    completeProfile();
    // Undoes the fixture's flag and marks the user as having no avatar, the two conditions under
    // which the page follows a first share.
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("hasBeenAskedToSetAvatar"));
    STWUser::loggedInUser()->setHasSetAvatar(false);
    auto composer = openComposer({bobFriend(server.userId(QStringLiteral("bob")))});
    ASSERT_TRUE(composer);
    auto* nav = composer->navigationController();
    ASSERT_TRUE(nav);
    tapView(*composer->sendItem()->button());
    // The stack grows from the composer alone to the composer with the avatar page on top, so the
    // composer is still alive underneath.
    ASSERT_TRUE(test::waitUntil([&] { return nav->viewControllers().size() == 2; }, 10000)) << "the page was pushed";
    // The flag is stored as soon as the page is pushed, not when it is answered, so leaving the
    // page any other way does not bring it back.
    EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("hasBeenAskedToSetAvatar")));
    EXPECT_TRUE(composer->isObservingAvatarPage());
    auto page = std::dynamic_pointer_cast<MGNAppController>(nav->viewControllers().back());
    ASSERT_TRUE(page);
    // The page must have finished loading before its script can be asked about the #choose button.
    ASSERT_TRUE(waitReady(page));
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("String($('#choose').is(':visible'))"), "true")
        << "the program has a photo picker";

    // Back from the page, then Send again: still one share.
    composer->send();
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#notnow"), 20000));
    EXPECT_TRUE(test::waitUntil([&] { return presentedScreen() == nullptr; }, 20000)) << "Not Now closed the composer";
    EXPECT_FALSE(composer->isObservingAvatarPage());
    ASSERT_TRUE(test::waitUntil([&] { return server.pendingShares(QStringLiteral("bob")).size() == 1; }, 30000));
    test::runEventsFor(1500); // a second share would have been sent by now
    EXPECT_EQ(appliedCount(server, QStringLiteral("alice"), QStringLiteral("shared_to")), 1);
}

// The composer gone, an "avatarScreenClosed" from elsewhere dismisses nothing.
TEST_F(SendToFriendTest, AGoneComposerNoLongerHearsTheAvatarPageClose)
{
    completeProfile();
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("hasBeenAskedToSetAvatar"));
    STWUser::loggedInUser()->setHasSetAvatar(false);
    std::weak_ptr<STWMailComposeViewController> weak;
    {
        // The block limits the life of the local pointer. Once it ends and the fixture's sharer is
        // reset too, nothing in the test holds the composer, so the weak pointer shows whether
        // something else still does.
        auto composer = openComposer({bobFriend(server.userId(QStringLiteral("bob")))});
        ASSERT_TRUE(composer);
        weak = composer;
        tapView(*composer->sendItem()->button());
        ASSERT_TRUE(test::waitUntil([&] { return composer->isObservingAvatarPage(); }, 10000));
        // The sharing screens are closed from outside (another share taking the screen).
        RLYHelper::currentHelper().hideCurrentViewController(false);
    }
    ASSERT_TRUE(test::waitUntil([&] { return presentedScreen() == nullptr; }, 20000));
    sharer.reset();
    ASSERT_TRUE(test::waitUntil([&] { return weak.expired(); }, 20000)) << "the composer was released";

    // A screen now shown by the list's presenter stays when the notification comes.
    auto other = std::make_shared<MGNNavigationController>(std::make_shared<ui::ViewController>());
    // Presented without animation, so it is in place at once. It hangs on the root navigation,
    // where a leftover observer of the old composer could dismiss it by mistake.
    delegate->rootNavigation()->presentViewController(other, false);
    ASSERT_EQ(delegate->rootNavigation()->presentedViewController(), other);
    // Posts by hand the notification that reports the avatar page's closing, then runs events so
    // that a late reaction would show before the check.
    NotificationCenter::defaultCenter().post(QStringLiteral("webNotification"), nullptr,
                                             {{QStringLiteral("name"), QStringLiteral("avatarScreenClosed")}});
    test::runEventsFor(200);
    EXPECT_EQ(delegate->rootNavigation()->presentedViewController(), other);
    other->dismissViewControllerAnimated(false);
}

} // namespace

namespace {

// Reference images of the composer, empty and filled, and of the profile prompt (a sheet on phones, a popover on
// tablets), on each device in the light and the dark theme.
struct ComposerLookCase {
    // Also goes into the reference image's file name, so renaming a case means renaming its
    // images.
    const char* name;
    bool tablet;
    bool dark;
};

class SendToFriendLooks : public SendToFriendTest, public ::testing::WithParamInterface<ComposerLookCase> {
protected:
    // The device is chosen in the constructor because the framework runs it before SetUp, which
    // launches the program; by then the layout must already know whether it is on a phone or a
    // tablet.
    SendToFriendLooks() { ui::Device::configure(GetParam().tablet ? ui::Device::Kind::Tablet : ui::Device::Kind::Phone, 2); }

    // The state comes before the case name, so the empty composer on a dark phone is compared with
    // send-to-friend-empty-phone_dark. The screenshot is taken once the screen has settled.
    void expectLooks(const QString& state)
    {
        reference::compareWithReference(QStringLiteral(STW_TEST_SOURCE_DIR "/app/reference"),
                                        QStringLiteral("send-to-friend-%1-%2").arg(state, QString::fromLatin1(GetParam().name)),
                                        uitest::settledScreenshot(), QStringLiteral("stw-compose-"), 0.02);
    }
};

TEST_P(SendToFriendLooks, ComposerEmptyFilledAndThePrompt)
{
    if (GetParam().dark) {
        setTextStyleAndNotify(1);
        test::runEventsFor(100);
    }
    completeProfile();
    // "Empty" means without recipients or comment: the quote is already there in the first image.
    auto composer = openComposer({}, QStringLiteral("The best ideas arrive on foot, somewhere between the second "
                                                    "and the third mile."));
    ASSERT_TRUE(composer);
    expectLooks(QStringLiteral("empty"));

    auto to = composer->recipientsRow();
    ASSERT_TRUE(to);
    // The id 42 need not be bob's real one, because this share never reaches the server: the
    // prompt stops Send and is then hidden.
    to->setPeople({STWPerson::decode(bobFriend(42))});
    typeRecipient(*composer, QStringLiteral("carol@example.org"));
    typeComment(*composer, QStringLiteral("This made me think of our walk last weekend."));
    expectLooks(QStringLiteral("filled"));

    // Cleared only after the filled image and before Send, so that the prompt appears with both
    // its name and email sections.
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.removeObjectForKey(QStringLiteral("firstName"));
    defaults.removeObjectForKey(QStringLiteral("lastName"));
    defaults.removeObjectForKey(QStringLiteral("emailAddress"));
    tapView(*composer->sendItem()->button());
    auto prompt = composer->profilePrompt();
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(test::waitUntil([&] { return prompt->isVisible(); }, 10000));
    expectLooks(QStringLiteral("prompt"));
    prompt->hide();
    // Puts the text style back to 0, so a dark case does not leave its theme to what runs next in
    // the same process.
    setTextStyleAndNotify(0);
}

// Each case compares three images, empty, filled and prompt, so the four devices and themes need
// twelve; a new case needs three more.
INSTANTIATE_TEST_SUITE_P(Devices, SendToFriendLooks,
                         ::testing::Values(ComposerLookCase{"phone", false, false}, ComposerLookCase{"phone_dark", false, true},
                                           ComposerLookCase{"tablet", true, false}, ComposerLookCase{"tablet_dark", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
