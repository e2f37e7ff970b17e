#pragma once
// The tweet header: the tweet an item was saved from, above the item's content. It shows the author's avatar,
// name and screen name, the text with its links, hashtags and mentions tappable, the date, a bird in the corner
// and three buttons: reply, retweet (or quote) and favourite. The tweet is read from the item's meta values
// (written by the tweet downloader); when it is missing the header stays at height 0 and the tweet is fetched
// on a thread of its own.
//
// The buttons' actions (in TweetActions.cpp) post through the user's system Twitter account; the retweeted and
// favourited states show as selected buttons, from the item's meta values 12 and 13 (the tweet data as fetched,
// and after each successful action).
#include "reader/ReaderAttribution.h"

#include "platform/ui/AttributedLabel.h"
#include "screens/MGNBarButtonItem.h"

#include <QUrl>

#include <functional>
#include <optional>

struct TwitterAccount;
struct TwitterWriteResult;
class UrlRequest;
namespace sheets {
class PostComposeViewController;
}

class STWTweetAttribution : public STWReaderAttribution, public ui::AttributedLabelDelegate {
public:
    explicit STWTweetAttribution(const ui::Rect& frame = ui::Rect());
    ~STWTweetAttribution() override;

    void setItem(const ItemPtr& item);
    ItemPtr item() const { return m_item; }
    void clear() override;
    void setStyle(int style) override;
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    double heightForAttribution() const override;
    void layoutSubviews() override;
    void setOtherViewsAsHidden(bool hidden) override;
    ui::ViewPtr hitTest(ui::Point p, const ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;

    ui::Size messageSize() const;
    QString tweetText() const;
    void updateTweetText();
    void updateAvatarImage();
    void imageInfoFetched(const QVariantMap& userInfo);
    void updateButtonState();
    QString humanReadableTime() const;
    void fetchTweet();
    // Tweet fetches still running on their threads (the process waits for them before it ends).
    static int runningFetches();
    void tweetFetchedForItem(const ItemPtr& item);
    void handleOpenURL(const QUrl& url);
    void didSelectLinkWithURL(ui::AttributedLabel*, const QUrl& url, const ui::TextLink& link) override;

    // ---- the buttons' actions (TweetActions.cpp) ----------------------------------------------------------------
    void reply();
    void promptForRetweetStyle();
    void quoteTweet();
    void retweet();
    void favorite();
    // The account for a retweet or favourite: the chosen one, else the only one, else the user's pick (kept);
    // `handler` gets the account (none when there is none or the choice was cancelled) and the account list
    // (none when access was refused).
    void fetchDesiredTwitterAccountFromButton(ui::View* button,
                                              std::function<void(std::optional<TwitterAccount>,
                                                                 std::optional<QList<TwitterAccount>>)> handler);
    void promptForTwitterAccountFromButton(ui::View* button, const QList<TwitterAccount>& accounts,
                                           std::function<void(std::optional<TwitterAccount>)> handler);
    static void loadTwitterAccounts(std::function<void(std::optional<QList<TwitterAccount>>, bool granted)> handler);
    // Runs `run` with the Twitter accounts while this header lives; refused access or no account is said instead.
    void withTwitterAccounts(std::function<void(const QList<TwitterAccount>&)> run);
    static void showPermissionRequiredAlert();
    static void showNoAccountsAlert();

    // The Twitter web site the header's links open ("https://twitter.com"); tests point it elsewhere.
    static void setTwitterWebBase(const QString& base);
    static QString twitterWebBase();

    MGNBarButtonItemPtr replyButton() const { return m_replyButton; }
    MGNBarButtonItemPtr retweetButton() const { return m_retweetButton; }
    MGNBarButtonItemPtr favoriteButton() const { return m_favoriteButton; }
    std::shared_ptr<ui::AttributedLabel> tweetLabel() const { return m_tweetLabel; }
    ui::ImagePtr profileImage() const { return m_profileImage; }
    // The composer shown by reply or quote (while shown).
    std::shared_ptr<sheets::PostComposeViewController> composer() const { return m_composer; }
    QString className() const override { return QStringLiteral("STWTweetAttribution"); }

private:
    void composeTweet(const QString& initialText, bool quote);
    // The account for a retweet or favourite from `button`, then `run` with it (the failures reported).
    void withActionAccount(const MGNBarButtonItemPtr& button, std::function<void(const TwitterAccount&)> run);
    // Sends a write for the item's tweet and runs `done` with the result on the main thread.
    void sendWrite(const UrlRequest& request, std::function<void(const TwitterWriteResult&)> done);
    void setTweetMeta(int metaId, bool value);
    void commitTweetAction(const QString& name);
    QString tweetId() const;
    void showIndicator(const QString& text);
    void hideIndicator();
    void showCompletion(const QString& text);

    ItemPtr m_item;
    ui::ImagePtr m_profileImage;
    std::shared_ptr<ui::AttributedLabel> m_tweetLabel;
    MGNBarButtonItemPtr m_replyButton, m_retweetButton, m_favoriteButton;
    std::shared_ptr<sheets::PostComposeViewController> m_composer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
