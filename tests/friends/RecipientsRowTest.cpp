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

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace recipientstest;

namespace {

class RecordingHost : public STWToFormFieldHost {
public:
    void searchForAutocompleteResultsFor(const QString& text) override { searches << text; }
    void validate() override { ++validations; }
    QStringList searches;
    int validations = 0;
};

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
        STWUser::loggedInUser()->setUsername("lee");
        STWUser::loggedInUser()->setAccessToken(leeToken);
        auto names = APIRequest::initWithMethod("acctchange", true, "password=leepass&newfirst_name=Lee&newlast_name=Ong",
                                                QString(), 0, [](const APIRequestPtr&) {});
        names->start();
        ASSERT_TRUE(test::waitUntil([&] { return names->finished(); }, 10000));
        ASSERT_TRUE(names->success()) << names->errorMessage().toStdString();
        STWUser::loggedInUser()->setUsername("demo");
        STWUser::loggedInUser()->setAccessToken(token);
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
        ui::Animations::setCompletesImmediately(true);
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        row = STWTableViewCell::create<STWToFormFieldCell>("ToFormCell");
        row->setFrame(ui::Rect(0, 20, 320, 44));
        host = std::make_shared<RecordingHost>();
        row->setHost(host);
        window->addSubview(row);
        ASSERT_TRUE(row->tokenField()->becomeFirstResponder());
    }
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
    std::shared_ptr<STWManualContact> typedContact(int index) const
    {
        const auto tokens = row->tokenField()->tokens();
        return index < tokens.size() ? std::dynamic_pointer_cast<STWManualContact>(tokens[index]->representedObject()) : nullptr;
    }

    devserver::DevServer server;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<STWToFormFieldCell> row;
    std::shared_ptr<RecordingHost> host;
};

TEST_F(RecipientsRowTest, KnownAddressShowsTheFriendUnknownKeepsItsTitle)
{
    typeKeys(editor(), "nobody@nowhere.org,");
    typeKeys(editor(), "lee@friends.com,");
    ASSERT_EQ(row->tokenField()->tokens().size(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return row->tokenField()->tokens()[1]->title() == "Lee Ong"; }, 10000));
    const auto lee = typedContact(1);
    ASSERT_TRUE(lee);
    EXPECT_EQ(lee->email(), "lee@friends.com");
    EXPECT_EQ(lee->fullName(), "Lee Ong");
    // The look-ups go one after another: the first has been answered too.
    EXPECT_EQ(row->tokenField()->tokens()[0]->title(), "nobody@nowhere.org");
    EXPECT_EQ(typedContact(0)->email(), "nobody@nowhere.org");
    EXPECT_FALSE(host->searches.isEmpty());
}

TEST_F(RecipientsRowTest, ReturnOnThreeLettersAlertsAndKeepsThem)
{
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
    EXPECT_FALSE(typed->email().contains(QChar(0x200B)));
}

TEST_F(RecipientsRowTest, TwoTokensAndATypedAddressGiveThreePeople)
{
    typeKeys(editor(), "a@x.com,");
    typeKeys(editor(), "b@y.com,");
    typeKeys(editor(), "c@z.com");
    const auto people = row->people();
    ASSERT_EQ(people.size(), 3);
    EXPECT_EQ(people[2]->email(), "c@z.com");
    EXPECT_TRUE(std::dynamic_pointer_cast<STWManualContact>(people[2]));
    row->tokenField()->setText(QString());
    typeKeys(editor(), "abc");
    EXPECT_EQ(row->people().size(), 2) << "typed text that is no address is no person";
}

TEST_F(RecipientsRowTest, ChosenPersonBecomesAToken)
{
    auto person = std::make_shared<STWManualContact>(QString(), "picked@example.com");
    NotificationCenter::defaultCenter().post(STWContactAutocompletedNotification, nullptr,
                                             {{"contact", QVariant::fromValue<STWPersonPtr>(person)}});
    ASSERT_EQ(row->tokenField()->tokens().size(), 1);
    EXPECT_EQ(row->tokenField()->tokens()[0]->title(), "picked@example.com");
    EXPECT_EQ(host->validations, 1);
}

} // namespace

namespace {

TEST_F(RecipientsRowTest, LookUpReplyThatIsNotJsonChangesNothing)
{
    test::LoopbackServer garbage;
    std::atomic<int> served{0};
    const auto answer = [&served](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>this is no JSON {", "text/html");
        ++served;
    };
    garbage.server().Post(".*", answer);
    garbage.server().Get(".*", answer);
    ASSERT_TRUE(garbage.start());
    APIRequest::setServerURLs(garbage.url("/").toString(), server.textServiceUrl());
    typeKeys(editor(), "lee@friends.com,");
    ASSERT_TRUE(test::waitUntil([&] { return served.load() > 0; }, 10000));
    test::runEventsFor(300);
    ASSERT_EQ(row->tokenField()->tokens().size(), 1);
    EXPECT_EQ(row->tokenField()->tokens()[0]->title(), "lee@friends.com");
    EXPECT_EQ(typedContact(0)->email(), "lee@friends.com");
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "the look-up reports no error";
    EXPECT_EQ(row->people().size(), 1);
}

} // namespace
