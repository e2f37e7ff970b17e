// The recipients row against the loopback product server: typed addresses become tokens that the server's
// "getfriend" turns into the friend's name; Return on text that is no address alerts and keeps the text.
#include "friends/STWToFormFieldCell.h"

#include "devserver/DevServer.h"
#include "support/servers/LoopbackServer.h"

#include "data/DataOperationQueue.h"
#include "data/social/STWManualContact.h"
#include "data/sync/APIRequest.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "friends/STWContactAutocompleteViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Window.h"
#include "friends/TypedKeys.h"
#include "support/Wait.h"
#include "support/ui/Alerts.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace recipientstest;

namespace {

// Stands in for the row's host and only records what the row asks of it, so tests can check that
// typing starts a search and that a chosen person causes one validation.
class RecordingHost : public STWToFormFieldHost {
public:
    void searchForAutocompleteResultsFor(const QString& text) override { searches << text; }
    void validate() override { ++validations; }
    QStringList searches;
    int validations = 0;
};

// Runs a real row in a visible window against a server on this machine. Look-ups answer
// asynchronously, so tests wait for a state before checking what depends on it.
class RecipientsRowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        const QString token = server.addAccount("demo", "demo");
        APIRequest::setServerURLs(server.apiBaseUrl(), server.textServiceUrl());
        APIRequest::setPersistentConnections(false);
        // A friend with a name: Lee sets it on the account.
        const QString leeToken = server.addAccount("lee", "leepass", "lee@friends.com");
        // The name change applies to the account that is logged in, so the setup acts as lee
        // first. It goes back to demo afterwards, and the row's look-ups then run as another user.
        STWUser::loggedInUser()->setUsername("lee");
        STWUser::loggedInUser()->setAccessToken(leeToken);
        auto names = APIRequest::initWithMethod("acctchange", true, "password=leepass&newfirst_name=Lee&newlast_name=Ong",
                                                QString(), 0, [](const APIRequestPtr&) {});
        names->start();
        // Finishing only says that the request has ended, so success is checked separately. The
        // name has to be stored before any test looks lee up, or the expected "Lee Ong" could not
        // come back.
        ASSERT_TRUE(test::waitUntil([&] { return names->finished(); }, 10000));
        ASSERT_TRUE(names->success()) << names->errorMessage().toStdString();
        STWUser::loggedInUser()->setUsername("demo");
        STWUser::loggedInUser()->setAccessToken(token);
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
        // This setting holds for the whole process, which is why TearDown turns it off again.
        ui::Animations::setCompletesImmediately(true);
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        row = STWTableViewCell::create<STWToFormFieldCell>("ToFormCell");
        row->setFrame(ui::Rect(0, 20, 320, 44));
        host = std::make_shared<RecordingHost>();
        row->setHost(host);
        window->addSubview(row);
        // The row is already in the key window when its field takes the keyboard; the tests then
        // type into that field's editor.
        ASSERT_TRUE(row->tokenField()->becomeFirstResponder());
    }
    // Alerts go first, then the keyboard, then the window, and the server stops last, so the row
    // is put away while its server still runs. The wait for the keyboard is not asserted: a slow
    // one does not fail the test.
    void TearDown() override
    {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        row->resignFirstResponder();
        test::waitUntil([] { return !ui::Keyboard::shared().isVisible(); }, 1000);
        window->setHidden(true);
        ui::Animations::setCompletesImmediately(false);
        server.stop();
    }
    QWidget* editor() const { return row->tokenField()->lineEdit(); }
    // Gives the person behind a token, or null when there is no such token yet or it stands for
    // another kind of person.
    std::shared_ptr<STWManualContact> typedContact(int index) const
    {
        const auto tokens = row->tokenField()->tokens();
        return index < tokens.size() ? std::dynamic_pointer_cast<STWManualContact>(tokens[index]->representedObject()) : nullptr;
    }

    // Members are destroyed in reverse order, so the server declared first outlives the row and
    // the window.
    devserver::DevServer server;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<STWToFormFieldCell> row;
    std::shared_ptr<RecordingHost> host;
};

TEST_F(RecipientsRowTest, KnownAddressShowsTheFriendUnknownKeepsItsTitle)
{
    // A comma ends an address and turns it into a token. The unknown address comes first, so the
    // name must reach the second token and not simply the first.
    typeKeys(editor(), "nobody@nowhere.org,");
    typeKeys(editor(), "lee@friends.com,");
    ASSERT_EQ(row->tokenField()->tokens().size(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return row->tokenField()->tokens()[1]->title() == "Lee Ong"; }, 10000));
    // The token's view shows the name too, at the token's new size.
    const auto leeView = row->tokenField()->viewForToken(row->tokenField()->tokens()[1]);
    ASSERT_TRUE(leeView);
    EXPECT_EQ(leeView->title(), "Lee Ong");
    EXPECT_EQ(leeView->frame(), row->tokenField()->tokens()[1]->frame());
    const auto lee = typedContact(1);
    ASSERT_TRUE(lee);
    EXPECT_EQ(lee->email(), "lee@friends.com");
    EXPECT_EQ(lee->fullName(), "Lee Ong");
    // Both look-ups reached the server and were answered; the unknown address keeps its title.
    EXPECT_TRUE(test::waitUntil([&] { return row->lookUpsInFlight() == 0 && row->lookUpsWaiting() == 0; }, 10000));
    // The setup sends no "getfriend" of its own, so the count is exactly one for each typed
    // address.
    EXPECT_EQ(server.requestCount("getfriend"), 2);
    EXPECT_EQ(row->tokenField()->tokens()[0]->title(), "nobody@nowhere.org");
    EXPECT_EQ(typedContact(0)->email(), "nobody@nowhere.org");
    EXPECT_FALSE(host->searches.isEmpty());
}

TEST_F(RecipientsRowTest, ReturnOnThreeLettersAlertsAndKeepsThem)
{
    // The line break stands for Return. Unlike a comma after a valid address, it must leave the
    // text in the field here, so that the user can correct it after closing the alert.
    typeKeys(editor(), "abc\n");
    ASSERT_TRUE(test::waitUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 3000));
    const auto alert = ui::AlertView::visibleAlerts().back();
    EXPECT_EQ(alert->title(), "Invalid Address");
    EXPECT_EQ(alert->message(), QString::fromUtf8("“abc” is not a valid email address."));
    EXPECT_TRUE(uitest::tapAlertButton("OK"));
    EXPECT_EQ(row->tokenField()->textValue(), "abc");
    EXPECT_TRUE(row->tokenField()->tokens().isEmpty());
}

TEST_F(RecipientsRowTest, ReturnMakesThePersonWithoutMarkers)
{
    typeKeys(editor(), "a@x.com,");
    typeKeys(editor(), "c@z.com\n");
    ASSERT_EQ(row->tokenField()->tokens().size(), 2);
    const auto typed = typedContact(1);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->email(), "c@z.com");
    EXPECT_EQ(row->tokenField()->tokens()[1]->title(), "c@z.com");
    // U+200B has no width. Left in an address it would look right on screen and yet match no
    // account.
    EXPECT_FALSE(typed->email().contains(QChar(0x200B)));
}

TEST_F(RecipientsRowTest, TwoTokensAndATypedAddressGiveThreePeople)
{
    typeKeys(editor(), "a@x.com,");
    typeKeys(editor(), "b@y.com,");
    // No comma or Return follows, so this address is still plain text in the field. people() must
    // count it after the two tokens, which puts it at index 2.
    typeKeys(editor(), "c@z.com");
    const auto people = row->people();
    ASSERT_EQ(people.size(), 3);
    EXPECT_EQ(people[2]->email(), "c@z.com");
    EXPECT_TRUE(std::dynamic_pointer_cast<STWManualContact>(people[2]));
    // Clears only the typed text; the two tokens stay, which is why two people remain after "abc".
    row->tokenField()->setText(QString());
    typeKeys(editor(), "abc");
    EXPECT_EQ(row->people().size(), 2) << "typed text that is no address is no person";
}

TEST_F(RecipientsRowTest, ChosenPersonBecomesAToken)
{
    auto person = std::make_shared<STWManualContact>(QString(), "picked@example.com");
    // The type is spelled out because a QVariant stores exactly the type it is given. A pointer to
    // STWManualContact would be held as a different type from STWPersonPtr. The person has no
    // name, so the token shows the address.
    NotificationCenter::defaultCenter().post(STWContactAutocompletedNotification, nullptr,
                                             {{"contact", QVariant::fromValue<STWPersonPtr>(person)}});
    ASSERT_EQ(row->tokenField()->tokens().size(), 1);
    EXPECT_EQ(row->tokenField()->tokens()[0]->title(), "picked@example.com");
    EXPECT_EQ(host->validations, 1);
}

} // namespace

// Pastes of many addresses: taken whole up to the most recipients a share goes to, the user told how many
// were taken beyond it; the look-ups go a few at a time (never one per token at once), one per address, and
// end when the composer closes.
TEST_F(RecipientsRowTest, APasteOfManyAddressesIsTakenWholeAndLookedUpAFewAtATime)
{
    QStringList addresses;
    for (int i = 0; i < 1500; ++i)
        addresses << QString("reader%1@example.com").arg(i);
    // The same address twice at the end gives 1502 tokens but only 1501 different addresses.
    addresses << "lee@friends.com" << "lee@friends.com";
    const QString pasted = addresses.join(",");
    // QLineEdit holds 32767 characters by default and this text has 33421. A paste cut at that
    // limit would lose its end, where lee's addresses stand.
    ASSERT_GT(pasted.size(), 32767);
    // The clipboard is filled first, since the "\v" typed next makes the field paste it.
    QApplication::clipboard()->setText(pasted);
    typeKeys(editor(), "\v");
    ASSERT_EQ(row->tokenField()->tokens().size(), 1502);
    EXPECT_EQ(row->tokenField()->tokenTitles().last(), "lee@friends.com") << "the last address of the paste";
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(row->people().size(), 1502);
    EXPECT_LE(row->lookUpsInFlight(), STWToFormFieldCell::kLookUpsAtOnce);
    // Answered look-ups drop out of this sum, so it is checked before the test waits for the
    // server.
    EXPECT_EQ(row->lookUpsInFlight() + row->lookUpsWaiting(), 1501) << "one look-up per address";
    // Answers come in and the next look-ups go, never more than a few at once.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("getfriend") >= 8; }, 10000));
    EXPECT_LE(row->lookUpsInFlight(), STWToFormFieldCell::kLookUpsAtOnce);
    // The composer closes: nothing more is asked.
    row->cancelLookUps();
    EXPECT_EQ(row->lookUpsInFlight() + row->lookUpsWaiting(), 0);
    const int asked = server.requestCount("getfriend");
    test::runEventsFor(300);
    // Requests already on their way when the row cancels may still reach the server, so as many as
    // can be in flight at once are allowed on top. A queue that kept running would go beyond that.
    EXPECT_LE(server.requestCount("getfriend"), asked + STWToFormFieldCell::kLookUpsAtOnce);
}

TEST_F(RecipientsRowTest, APasteBeyondTheMostRecipientsSaysHowManyWereTaken)
{
    QStringList addresses;
    for (int i = 0; i < 2500; ++i)
        addresses << QString("r%1@example.com").arg(i);
    // Line breaks separate the addresses here, where the paste above used commas; inside a paste
    // they do not act as Return.
    QApplication::clipboard()->setText(addresses.join("\n"));
    typeKeys(editor(), "\v");
    EXPECT_EQ(row->tokenField()->tokens().size(), STWToFormFieldCell::kMaxRecipients);
    ASSERT_TRUE(test::waitUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 3000));
    const auto alert = ui::AlertView::visibleAlerts().back();
    EXPECT_EQ(alert->title(), "Too Many Recipients");
    // The first 2000 of 2500 are kept and 500 left out. The numbers are written out, so a change
    // of kMaxRecipients needs this text changed as well.
    EXPECT_EQ(alert->message(), "A share goes to at most 2000 people: 2000 of the 2500 addresses were added.");
    // Up to 2000 look-ups may still be waiting; dropping them keeps them from running on into
    // TearDown.
    row->cancelLookUps();
}

TEST_F(RecipientsRowTest, TheSameAddressTwiceIsLookedUpOnce)
{
    typeKeys(editor(), "lee@friends.com,lee@friends.com,");
    ASSERT_EQ(row->tokenField()->tokens().size(), 2);
    // The single answer has to be applied to both tokens, not only to the one that started the
    // look-up.
    ASSERT_TRUE(test::waitUntil([&] { return row->tokenField()->tokenTitles() == QStringList{"Lee Ong", "Lee Ong"}; }, 10000));
    EXPECT_EQ(server.requestCount("getfriend"), 1);
}

TEST_F(RecipientsRowTest, DirectionAndZeroWidthCharactersNeverReachTheFieldOrTheAlert)
{
    // U+202E reverses the direction of the text after it and U+200F is an invisible direction
    // mark. One stands before the letters and one between them, so removing them only at the start
    // would not be enough.
    typeKeys(editor(), QString::fromUtf8("\u202Eab\u200Fc\n"));
    ASSERT_TRUE(test::waitUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 3000));
    EXPECT_EQ(ui::AlertView::visibleAlerts().back()->message(), QString::fromUtf8("“abc” is not a valid email address."));
    EXPECT_EQ(row->tokenField()->textValue(), "abc");
}

namespace {

TEST_F(RecipientsRowTest, LookUpReplyThatIsNotJsonChangesNothing)
{
    test::LoopbackServer garbage;
    // The handlers run on the server's own threads while the test reads the count, hence the
    // atomic.
    std::atomic<int> served{0};
    const auto answer = [&served](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>this is no JSON {", "text/html");
        ++served;
    };
    garbage.server().Post(".*", answer);
    garbage.server().Get(".*", answer);
    ASSERT_TRUE(garbage.start());
    // Switched only now, because the setup needs the real server for its accounts. The text
    // service address stays as it was.
    APIRequest::setServerURLs(garbage.url("/").toString(), server.textServiceUrl());
    typeKeys(editor(), "lee@friends.com,");
    ASSERT_TRUE(test::waitUntil([&] { return served.load() > 0; }, 10000));
    // The count rises when the reply is written, before the row has dealt with it, so events run a
    // little longer before the test checks that nothing changed.
    test::runEventsFor(300);
    ASSERT_EQ(row->tokenField()->tokens().size(), 1);
    EXPECT_EQ(row->tokenField()->tokens()[0]->title(), "lee@friends.com");
    EXPECT_EQ(typedContact(0)->email(), "lee@friends.com");
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "the look-up reports no error";
    // A failed look-up costs only the friend's name; the address still counts as a recipient.
    EXPECT_EQ(row->people().size(), 1);
}

} // namespace
