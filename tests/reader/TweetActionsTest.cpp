// The tweet header's actions against the loopback Twitter stand-in, through the system's Twitter account (the
// accounts file and the user's access answer): a retweet and a favourite succeed and show as selected buttons,
// any non-2xx answer is a failure that shows the service's own message and changes nothing, favouriting twice
// sends "destroy", several accounts ask once and remember the pick, a refused access says so, and a failed
// reply keeps its composer while a good one posts as a reply to the tweet.
#include "MediaTestSupport.h"

#include "data/services/STWSharedDelegate.h"

#include "platform/sheets/AccountAccessPrompt.h"
#include "platform/sheets/PostComposeViewController.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/TextView.h"
#include "reader/TweetAttribution.h"

#include <gtest/gtest.h>

namespace {

using mediatest::HostScreen;
using mediatest::TwitterSetup;
using mediatest::tweetItem;

// The id is the same "42" that the fixture registers the tweet under and that the isRetweeted and
// isFavorited checks ask for. "railfan" is the name the reply test expects after the @ in the
// composer's opening text.
const char kTweetJson[] = R"({"id_str":"42","text":"Trains are late","user":{"screen_name":"railfan"}})";

class TweetActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
        shared = std::make_shared<HeadlessSharedDelegate>();
        STWSharedDelegate::setMainDelegate(shared);
        // accounts() is virtual and is called here rather than in a constructor, where a
        // subclass's override would not yet take effect.
        setup = std::make_unique<TwitterSetup>(accounts());
        setup->twitter.addTweet("42", kTweetJson);
        screen = std::make_unique<HostScreen>(false);
        screen->item = tweetItem("Trains are late", "{}");
        header = std::make_shared<STWTweetAttribution>(ui::Rect(0, 0, 320, 0));
        screen->root->view()->addSubview(header);
        // The header gets a plain pointer to the screen, which the fixture owns, so the screen has
        // to outlive the header.
        header->setReader(screen.get());
        header->setDelegate(screen.get());
        header->setItem(screen->item);
        // tapButton works from the buttons' frames, so the layout is brought up to date before a
        // test can tap.
        header->layoutIfNeeded();
    }
    void TearDown() override
    {
        header->removeFromSuperview();
        header.reset();
        screen.reset();
        setup.reset();
        // The main delegate is global, so it is cleared to keep this test's display from serving
        // the next one.
        STWSharedDelegate::setMainDelegate(nullptr);
    }
    // With a single account the actions go ahead without asking which one to use; SeveralAccounts
    // returns two to bring up that question.
    virtual QStringList accounts() const { return {"reader"}; }

    // Taps a header button with a synthesised touch at its centre.
    void tapButton(const MGNBarButtonItemPtr& item)
    {
        const auto button = item->button();
        // The frame is in the coordinates of the button's parent, so converting from the header
        // relies on the buttons lying directly in it. A frame at (10, 5) sized 40 by 30 gives the
        // point (30, 20) in the header, which is then converted for the screen's tap.
        const ui::Rect f = button->frame();
        ui::Screen::main().tap(header->convertPointToView(ui::Point(f.midX(), f.midY()), nullptr));
    }

    // The application's heads-up display: what the actions said on it.
    std::shared_ptr<HeadlessSharedDelegate> shared;
    std::unique_ptr<TwitterSetup> setup;
    std::unique_ptr<HostScreen> screen;
    std::shared_ptr<STWTweetAttribution> header;
};

TEST_F(TweetActionsTest, RetweetFromTheButtonSucceedsAndShowsAsSelected)
{
    EXPECT_FALSE(header->retweetButton()->button()->isSelected());
    tapButton(header->retweetButton());
    // The retweet style sheet: "Retweet" or "Quote Tweet".
    std::shared_ptr<ui::ActionSheet> sheet;
    // The sheet may come up later than the tap, so this polls. An empty list sets sheet to null
    // and keeps the wait going; the found sheet stays in the outer variable for the steps below.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto sheets = ui::ActionSheet::visibleActionSheets();
        sheet = sheets.empty() ? nullptr : sheets.front();
        return sheet != nullptr;
    }, 10000));
    ASSERT_EQ(sheet->buttonTitleAtIndex(sheet->firstOtherButtonIndex()), "Retweet");
    sheet->dismissWithClickedButtonIndex(sheet->firstOtherButtonIndex(), false);

    ASSERT_TRUE(test::waitUntil([&] { return setup->twitter.isRetweeted("42"); }, 15000));
    // The service records the retweet before the header has handled the answer, so the button
    // needs a wait of its own.
    ASSERT_TRUE(test::waitUntil([&] { return header->retweetButton()->button()->isSelected(); }, 15000));
    // Meta key 12 holds the item's retweeted state, and key 13 its favourited state.
    EXPECT_TRUE(screen->item->getMeta(12).toBool());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    // Said on the heads-up display: the activity gone, the outcome with the check mark.
    ASSERT_TRUE(test::waitUntil([&] { return shared->completedTexts() == QStringList{"Retweeted!"}; }, 5000));
    EXPECT_EQ(shared->completedMarks(), QStringList{"\u2713"});
    EXPECT_TRUE(shared->activityText().isNull());
}

TEST_F(TweetActionsTest, StateComesFromTheTweetData)
{
    header->setItem(tweetItem("Known state", "{}", true, true));
    EXPECT_TRUE(header->retweetButton()->button()->isSelected());
    EXPECT_TRUE(header->favoriteButton()->button()->isSelected());
    // The same header then takes an item without the two flags, which shows that setItem also
    // clears a selection left by the previous tweet.
    header->setItem(tweetItem("Fresh state", "{}"));
    EXPECT_FALSE(header->retweetButton()->button()->isSelected());
    EXPECT_FALSE(header->favoriteButton()->button()->isSelected());
}

TEST_F(TweetActionsTest, FavouritingTwiceCreatesThenDestroys)
{
    tapButton(header->favoriteButton());
    ASSERT_TRUE(test::waitUntil([&] { return setup->twitter.isFavorited("42"); }, 15000));
    // The second tap undoes the favourite only if the header already knows of the first, so the
    // test waits for the button and not just for the service.
    ASSERT_TRUE(test::waitUntil([&] { return header->favoriteButton()->button()->isSelected(); }, 15000));
    EXPECT_TRUE(screen->item->getMeta(13).toBool());

    tapButton(header->favoriteButton());
    ASSERT_TRUE(test::waitUntil([&] { return !setup->twitter.isFavorited("42"); }, 15000));
    ASSERT_TRUE(test::waitUntil([&] { return !header->favoriteButton()->button()->isSelected(); }, 15000));
    EXPECT_FALSE(screen->item->getMeta(13).toBool());
    EXPECT_EQ(setup->twitter.writeCount(), 2);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(shared->completedTexts(), (QStringList{"Favorited!", "Unfavorited!"}));
}

TEST_F(TweetActionsTest, ARetweetTheServiceRefusesIsAFailureWithItsMessage)
{
    header->retweet();
    ASSERT_TRUE(test::waitUntil([&] { return header->retweetButton()->button()->isSelected(); }, 15000));
    screen->item->setMeta(QVariant(), 12); // the header forgets; the service remembers
    header->updateButtonState();
    header->retweet();
    const auto alert = screen->waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Cannot Retweet");
    EXPECT_TRUE(alert->message().contains("There was a problem retweeting this tweet.")) << alert->message().toStdString();
    EXPECT_TRUE(alert->message().contains("already retweeted", Qt::CaseInsensitive)) << alert->message().toStdString();
    EXPECT_FALSE(header->retweetButton()->button()->isSelected());
    // The failure took the activity message down and said nothing more than the first success.
    EXPECT_TRUE(shared->activityText().isNull());
    EXPECT_EQ(shared->completedTexts(), QStringList{"Retweeted!"});
}

// Every non-2xx answer is a failure: an alert with the service's message, no state change, the button as it was.
class TwitterFailureStatus : public TweetActionsTest, public ::testing::WithParamInterface<int> {};

TEST_P(TwitterFailureStatus, RetweetAndFavouriteFailWithTheServiceMessage)
{
    const int status = GetParam();
    // Only one write is set to fail, so the failure is armed again before the favourite below.
    setup->twitter.failNextWrites(1, status);
    header->retweet();
    auto alert = screen->waitForAlert();
    ASSERT_TRUE(alert) << status;
    EXPECT_EQ(alert->title(), "Cannot Retweet");
    EXPECT_TRUE(alert->message().contains("Internal error.")) << alert->message().toStdString();
    // isValid is stricter than toBool here: even a stored false would fail, so the refused action
    // must leave the key unset.
    EXPECT_FALSE(screen->item->getMeta(12).isValid());
    EXPECT_FALSE(header->retweetButton()->button()->isSelected());
    EXPECT_FALSE(setup->twitter.isRetweeted("42"));
    // The first alert is closed so that the next waitForAlert is not answered by it.
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);

    setup->twitter.failNextWrites(1, status);
    header->favorite();
    alert = screen->waitForAlert();
    ASSERT_TRUE(alert) << status;
    EXPECT_EQ(alert->title(), "Cannot Favorite");
    EXPECT_TRUE(alert->message().contains("There was a problem favoriting this tweet."));
    EXPECT_TRUE(alert->message().contains("Internal error."));
    EXPECT_FALSE(screen->item->getMeta(13).isValid());
    EXPECT_FALSE(header->favoriteButton()->button()->isSelected());
    EXPECT_FALSE(setup->twitter.isFavorited("42"));
}

// 300 is the first code past the 2xx range, so a check that counted only 400 and above as failures
// would be caught.
INSTANTIATE_TEST_SUITE_P(Statuses, TwitterFailureStatus, ::testing::Values(300, 400, 401, 403, 404, 420, 429, 500, 503));

TEST_F(TweetActionsTest, AReplyThatFailsKeepsTheComposerAndAGoodOnePostsAsAReply)
{
    header->reply();
    // The composer's text view is used next, so its view must be loaded as well as the composer
    // present.
    ASSERT_TRUE(test::waitUntil([&] { return header->composer() && header->composer()->isViewLoaded(); }, 10000));
    auto composer = header->composer();
    EXPECT_EQ(composer->textView()->text(), "@railfan ");
    composer->textView()->setText("@railfan the 8:15 too");

    setup->twitter.failNextWrites(1, 500);
    composer->send();
    auto alert = screen->waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Cannot Reply");
    EXPECT_TRUE(alert->message().contains("Internal error."));
    // The header must still hold the very same composer, not a new one, so the second send goes
    // out with the text already typed.
    EXPECT_EQ(header->composer(), composer);          // still there for another try
    EXPECT_TRUE(composer->isSendEnabled());
    EXPECT_TRUE(setup->twitter.posts().isEmpty());
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);

    composer->send();
    ASSERT_TRUE(test::waitUntil([&] { return setup->twitter.posts().size() == 1; }, 15000));
    EXPECT_EQ(setup->twitter.posts().front(), "@railfan the 8:15 too");
    // This asks the header, because the local variable still refers to the composer after the
    // header has let it go.
    ASSERT_TRUE(test::waitUntil([&] { return !header->composer(); }, 15000));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

class SeveralAccounts : public TweetActionsTest {
protected:
    QStringList accounts() const override { return {"first", "second"}; }
};

TEST_F(SeveralAccounts, TheFirstActionAsksAndThePickIsRemembered)
{
    header->retweet();
    std::shared_ptr<ui::ActionSheet> sheet;
    ASSERT_TRUE(test::waitUntil([&] {
        const auto sheets = ui::ActionSheet::visibleActionSheets();
        sheet = sheets.empty() ? nullptr : sheets.front();
        return sheet != nullptr;
    }, 10000));
    EXPECT_EQ(sheet->title(), "Select a Twitter Account");
    // The button is found by its title, so the test does not depend on the order of the sheet's
    // buttons. If no title matches, the index stays -1 and the assertion stops the test before the
    // sheet is answered. Picking the second account also tells a remembered choice from a fallback
    // to the first.
    int second = -1;
    for (int i = 0; i < sheet->numberOfButtons(); ++i)
        if (sheet->buttonTitleAtIndex(i) == "@second")
            second = i;
    ASSERT_GE(second, 0);
    sheet->dismissWithClickedButtonIndex(second, false);
    ASSERT_TRUE(test::waitUntil([&] { return setup->twitter.isRetweeted("42"); }, 15000));
    ASSERT_TRUE(TweetDownloader::selectedTwitterAccount());
    EXPECT_EQ(TweetDownloader::selectedTwitterAccount()->username, "second");

    header->favorite(); // no question this time
    ASSERT_TRUE(test::waitUntil([&] { return setup->twitter.isFavorited("42"); }, 15000));
    EXPECT_TRUE(ui::ActionSheet::visibleActionSheets().empty());
}

TEST_F(SeveralAccounts, CancellingTheChoiceAddsNoAlert)
{
    header->favorite();
    std::shared_ptr<ui::ActionSheet> sheet;
    ASSERT_TRUE(test::waitUntil([&] {
        const auto sheets = ui::ActionSheet::visibleActionSheets();
        sheet = sheets.empty() ? nullptr : sheets.front();
        return sheet != nullptr;
    }, 10000));
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    // The condition is never true, so this runs for the full 200 ms and its result is ignored; an
    // alert that should not appear gives nothing to wait for.
    test::waitUntil([] { return false; }, 200); // lets the answer's main-queue turn run
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(setup->twitter.writeCount(), 0);
}

TEST_F(TweetActionsTest, TheAccessPromptRefusedShowsCantAccessTwitter)
{
    // Taking back the stored answer leaves the question open, so the retweet has to bring up the
    // prompt. This and the prompt's installation must come before the action.
    SystemAccounts::setAccessAnswer(SystemAccounts::kTwitter, std::nullopt);
    sheets::installAccountAccessPrompt();
    header->retweet();
    auto prompt = screen->waitForAlert();
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->title().contains("Would Like Access to Twitter Accounts"));
    prompt->dismissWithClickedButtonIndex(prompt->cancelButtonIndex(), false); // "Don't Allow"
    std::shared_ptr<ui::AlertView> alert;
    // Looks through the visible alerts by title, so a prompt that is still showing is not mistaken
    // for the error that follows it.
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& a : ui::AlertView::visibleAlerts())
            if (a->title() == "Can't Access Twitter")
                alert = a;
        return alert != nullptr;
    }, 10000));
    // An unanswered question is an empty value, which does not equal false, so this passes only if
    // the refusal was recorded.
    EXPECT_EQ(SystemAccounts::accessAnswer(SystemAccounts::kTwitter), false);
    EXPECT_EQ(setup->twitter.writeCount(), 0);
}

} // namespace
