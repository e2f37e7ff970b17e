// The tweet header's buttons: reply, retweet or quote, favourite, through the user's system Twitter account.
// Each write's answer is examined: only a 2xx answer is a success; anything else shows the action's failure
// alert with the service's own message and changes nothing. The retweeted and favourited states (meta 12 and
// 13) change only after a success and show on the buttons at once.
#include "reader/TweetAttribution.h"

#include "data/list/Action.h"
#include "data/services/AppDelegateServices.h"
#include "data/services/STWSharedDelegate.h"
#include "offline/TweetDownloader.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/sheets/PostComposeViewController.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "reader/TwitterWrite.h"

namespace {

// When the service sent a message of its own, it follows the fixed text after a blank line. The
// alert is built through dispatchMain from copied strings, so a request's callback can call this
// directly.
void showTweetAlert(const QString& title, const QString& message, const QString& serviceMessage = QString())
{
    const QString text = serviceMessage.isEmpty() ? message : message + QStringLiteral("\n\n") + serviceMessage;
    dispatchMain([title, text] {
        auto alert = std::make_shared<ui::AlertView>(title, text, nullptr, QStringLiteral("Cancel"));
        alert->show();
    });
}

// Nothing is put between base and path, so the path has to bring its own leading slash, as
// "/1.1/statuses/update.json" does.
QUrl twitterApiURL(const QString& path)
{
    return QUrl(TweetDownloader::apiBaseURL() + path);
}

// With no application delegate the answer is true, so retweet and favorite then go ahead and let
// the request's own result decide.
bool tweetIsConnected()
{
    const std::shared_ptr<AppDelegateServices> app = appDelegate();
    return !app || app->connected();
}

} // namespace

// ---- accounts --------------------------------------------------------------------------------------------------

void STWTweetAttribution::loadTwitterAccounts(
    std::function<void(std::optional<QList<TwitterAccount>>, bool granted)> handler)
{
    // Two outcomes stay apart for the callers: refused access gives no list and false, granted
    // access gives a list that may be empty. The list is read inside the callback because access
    // has to be settled first.
    TwitterAccountStore::shared()->requestAccess([handler](bool granted) {
        if (!granted) {
            handler(std::nullopt, false);
            return;
        }
        handler(TwitterAccountStore::shared()->twitterAccounts(), true);
    });
}

// Calls run with a list that holds at least one account; refused access and an empty list end in
// their own alerts instead. No account is chosen here, so composeTweet and promptForRetweetStyle
// use it as a gate and leave the sender to a later step.
void STWTweetAttribution::withTwitterAccounts(std::function<void(const QList<TwitterAccount>&)> run)
{
    // The weak pointer tells callbacks whether the panel still exists: once lock fails, they
    // return before they touch any of its members.
    std::weak_ptr<bool> alive = m_alive;
    loadTwitterAccounts([alive, run = std::move(run)](std::optional<QList<TwitterAccount>> accounts, bool granted) {
        if (!alive.lock())
            return;
        if (!granted || !accounts)
            showPermissionRequiredAlert();
        else if (accounts->isEmpty())
            showNoAccountsAlert();
        else
            run(*accounts);
    });
}

void STWTweetAttribution::showPermissionRequiredAlert()
{
    dispatchMain([] {
        auto alert = std::make_shared<ui::AlertView>(
            QStringLiteral("Can't Access Twitter"),
            QStringLiteral("To use Twitter, go to the Settings app, select Twitter, and enable Stowly in the permissions section."),
            nullptr, QStringLiteral("OK"));
        alert->show();
    });
}

void STWTweetAttribution::showNoAccountsAlert()
{
    dispatchMain([] {
        auto alert = std::make_shared<ui::AlertView>(
            QStringLiteral("No Twitter Accounts"),
            QStringLiteral("To use Twitter, go to the Settings app, select Twitter, and log into your account."),
            nullptr, QStringLiteral("OK"));
        alert->show();
    });
}

// Gives the account together with the list so that the caller can tell the outcomes apart. A
// remembered account comes without a list and without a new access request; refused access gives
// neither; no accounts or a cancelled choice gives a list but no account.
void STWTweetAttribution::fetchDesiredTwitterAccountFromButton(
    ui::View* button,
    std::function<void(std::optional<TwitterAccount>, std::optional<QList<TwitterAccount>>)> handler)
{
    if (const std::optional<TwitterAccount> chosen = TweetDownloader::selectedTwitterAccount()) {
        handler(chosen, std::nullopt);
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    loadTwitterAccounts([this, alive, button, handler](std::optional<QList<TwitterAccount>> accounts, bool granted) {
        if (!granted || !accounts) {
            handler(std::nullopt, std::nullopt);
            return;
        }
        if (accounts->isEmpty()) {
            showNoAccountsAlert();
            handler(std::nullopt, accounts);
            return;
        }
        // A single account needs no sheet. It is not stored as the selected one here, so a second
        // account added later still brings up the choice.
        if (accounts->size() == 1) {
            handler(accounts->first(), accounts);
            return;
        }
        // The sheet is shown from the panel, so a panel that has gone ends the lookup here.
        // Passing the list along keeps this from looking like refused access.
        if (!alive.lock()) {
            handler(std::nullopt, accounts);
            return;
        }
        promptForTwitterAccountFromButton(button, *accounts, [handler, accounts](std::optional<TwitterAccount> picked) {
            handler(picked, accounts);
        });
    });
}

void STWTweetAttribution::promptForTwitterAccountFromButton(ui::View* button, const QList<TwitterAccount>& accounts,
                                                            std::function<void(std::optional<TwitterAccount>)> handler)
{
    QStringList titles;
    for (const TwitterAccount& account : accounts)
        titles << QStringLiteral("@%1").arg(account.username);
    auto sheet = std::make_shared<ui::ActionSheet>(QStringLiteral("Select a Twitter Account"), nullptr, QString(),
                                                   QString(), titles);
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(QStringLiteral("Cancel")));
    // The handler holds keep, keep holds the sheet and the sheet holds the handler. This ring
    // keeps the sheet alive after the method returns, until keep is reset.
    auto keep = std::make_shared<std::shared_ptr<ui::ActionSheet>>(sheet);
    sheet->handler = [keep, accounts, handler](int index) {
        const std::shared_ptr<ui::ActionSheet> shown = *keep;
        const QString title = shown ? shown->buttonTitleAtIndex(index) : QString();
        const bool cancelled = !shown || index == shown->cancelButtonIndex() || index < 0;
        dispatchMain([keep, accounts, handler, title, cancelled] {
            // Opens the ring, which may free the sheet and its handler. The block has its own
            // copies of everything it still uses, so nothing it needs goes with them.
            keep->reset();
            if (cancelled) {
                handler(std::nullopt);
                return;
            }
            // The account is found again by its row title: a tap on "@ann" matches the username
            // ann. If none matches, picked stays empty, nothing is stored, and the caller sees the
            // same result as for a cancelled choice.
            std::optional<TwitterAccount> picked;
            for (const TwitterAccount& account : accounts)
                if (QStringLiteral("@%1").arg(account.username) == title)
                    picked = account;
            if (picked)
                TweetDownloader::selectAccount(picked);
            handler(picked);
        });
    };
    ui::View* host = reader() ? reader()->attributionHostView() : nullptr;
    if (ui::Device::current().isTablet() && button)
        sheet->showFromRect(button->bounds(), button, true);
    else
        sheet->showInView(host ? host : this);
}

// ---- writes ----------------------------------------------------------------------------------------------------

void STWTweetAttribution::withActionAccount(const MGNBarButtonItemPtr& button, std::function<void(const TwitterAccount&)> run)
{
    std::weak_ptr<bool> alive = m_alive;
    // Common start of retweet and favorite. The panel is tested before run is called, so their
    // closures can use this without a check of their own.
    fetchDesiredTwitterAccountFromButton(button->button().get(),
        [this, alive, run](std::optional<TwitterAccount> account, std::optional<QList<TwitterAccount>> accounts) {
            if (!alive.lock())
                return;
            if (!account) {
                hideIndicator();
                if (!accounts) // access refused; an empty list was announced, a cancelled choice adds nothing
                    showPermissionRequiredAlert();
                return;
            }
            run(*account);
        });
}

// Meta 1 holds the tweet's id. A missing item, a missing value and a null value all come out as an
// empty string.
QString STWTweetAttribution::tweetId() const
{
    const QVariant id = m_item ? m_item->getMeta(1) : QVariant();
    return id.isValid() && !id.isNull() ? id.toString() : QString();
}

// Guards the answer, not the write: if the panel goes while the request is running, done is not
// called, and no alert, state change or completion text follows.
void STWTweetAttribution::sendWrite(const UrlRequest& request, std::function<void(const TwitterWriteResult&)> done)
{
    std::weak_ptr<bool> alive = m_alive;
    sendTwitterWrite(request, [alive, done](const TwitterWriteResult& result) {
        if (alive.lock())
            done(result);
    });
}

void STWTweetAttribution::commitTweetAction(const QString& name)
{
    const QVariantMap context = reader() ? reader()->attributionActionContext(QStringLiteral("attribution")) : QVariantMap();
    Action::action(name, QVariantMap{{QStringLiteral("id"), tweetId()}}, context)->commitDelayedAction();
}

// Changes the item in memory first, so that updateButtonState can show the new state at once, then
// commits the same value as an action on the item. For setTweetMeta(13, false) the action's data
// is {"meta": {"13": 0}}. A missing item id is sent as 0.
void STWTweetAttribution::setTweetMeta(int metaId, bool value)
{
    if (!m_item)
        return;
    m_item->setMeta(QVariant(value ? 1 : 0), metaId);
    Action::action(QStringLiteral("add_list_meta"), m_item->uniqueId(), m_item->itemId().value_or(0),
                   QVariantMap{{QStringLiteral("meta"), QVariantMap{{QString::number(metaId), value ? 1 : 0}}}},
                   QVariantMap())
        ->commitActionOnItem(m_item.get());
}

// Progress and outcome go to the application's heads-up display, as every other activity message does.
void STWTweetAttribution::showIndicator(const QString& text)
{
    STWSharedDelegate::mainDelegate()->displayActivity(text);
}

void STWTweetAttribution::hideIndicator()
{
    STWSharedDelegate::mainDelegate()->hideActivity();
}

void STWTweetAttribution::showCompletion(const QString& text)
{
    STWSharedDelegate::mainDelegate()->displayCompleted(text);
}

void STWTweetAttribution::reply()
{
    const QString screenName = m_item ? m_item->getMeta(4).toString() : QString();
    composeTweet(QStringLiteral("@%1 ").arg(screenName), false);
}

void STWTweetAttribution::quoteTweet()
{
    const QString screenName = m_item ? m_item->getMeta(4).toString() : QString();
    // For the screen name ann this gives "@ann: Hello" in curly quotes. The two-argument arg fills
    // both places in one pass, so a "%1" or "%2" inside the tweet's own text stays as written.
    composeTweet(QStringLiteral("\u201C@%1: %2\u201D").arg(screenName, tweetText()), true);
}

// Opens the compose sheet for a reply or a quote. The sheet stays up while the tweet is being
// sent: success dismisses it and records the action, failure enables its send button again so that
// the user keeps the text. The flag quote picks the wording and what is recorded.
void STWTweetAttribution::composeTweet(const QString& initialText, bool quote)
{
    std::weak_ptr<bool> alive = m_alive;
    withTwitterAccounts([this, alive, initialText, quote](const QList<TwitterAccount>& accounts) {
        auto composer = std::make_shared<sheets::PostComposeViewController>();
        QList<SystemAccount> choices;
        for (const TwitterAccount& account : accounts)
            choices << SystemAccount{account.identifier, account.username, {}, {}};
        composer->setAccounts(choices);
        if (const std::optional<TwitterAccount> chosen = TweetDownloader::selectedTwitterAccount())
            composer->selectAccount(chosen->identifier);
        composer->setInitialText(initialText);
        // Read while the sheet is being built, so the request refers to the tweet that was shown
        // when the user began to write.
        const QString replyTo = tweetId();
        composer->onSend = [this, alive, quote, replyTo](sheets::PostComposeViewController& sheet, const QString& text) {
            if (!alive.lock())
                return;
            const std::optional<SystemAccount> from = sheet.selectedAccount();
            if (!from) {
                sheet.setSendEnabled(true);
                return;
            }
            qCDebug(lcUi) << "Sending tweet" << text << "from user" << from->username;
            const UrlRequest request = TweetDownloader::twitterRequestWithURL(
                twitterApiURL(QStringLiteral("/1.1/statuses/update.json")), QStringLiteral("POST"),
                QVariantMap{{QStringLiteral("status"), text}, {QStringLiteral("in_reply_to_status_id"), replyTo}},
                TwitterAccount{from->identifier, from->username});
            showIndicator(quote ? QStringLiteral("Tweeting\u2026") : QStringLiteral("Replying\u2026"));
            // The sheet is reached through m_composer, which is empty by now if the user cancelled
            // during the request; hence the tests below. The panel itself needs no test, because
            // sendWrite has made it.
            sendWrite(request, [this, quote](const TwitterWriteResult& result) {
                if (!result.ok) {
                    hideIndicator();
                    if (m_composer)
                        m_composer->setSendEnabled(true); // the sheet stays for another try
                    showTweetAlert(QStringLiteral("Cannot Reply"),
                                   QStringLiteral("There was a problem replying to this tweet. Please try again."),
                                   result.message);
                    return;
                }
                // The dismissal has to come before the reset, since the presenter is reached
                // through m_composer.
                if (m_composer && m_composer->presentingViewController())
                    m_composer->presentingViewController()->dismissViewControllerAnimated(true);
                m_composer.reset();
                // A quote counts as a retweet: it commits the same action and sets meta 12, which
                // selects the retweet button. A reply leaves the item's meta unchanged.
                if (quote) {
                    commitTweetAction(QStringLiteral("tweet_retweeted"));
                    setTweetMeta(12, true);
                    showCompletion(QStringLiteral("Tweet posted!"));
                } else {
                    commitTweetAction(QStringLiteral("tweet_replied"));
                    showCompletion(QStringLiteral("Reply posted!"));
                }
                updateButtonState();
            });
        };
        composer->onCancel = [this, alive] {
            if (alive.lock())
                m_composer.reset();
        };
        m_composer = composer;
        if (ui::ViewController* presenter = reader() ? reader()->attributionPresenter() : nullptr)
            presenter->presentViewController(composer, true);
    });
}

// Asks for the accounts before showing the choice, so that missing access or accounts are
// announced first; the list itself is not used. Retweet then finds its account through
// withActionAccount, Quote Tweet through the compose sheet.
void STWTweetAttribution::promptForRetweetStyle()
{
    std::weak_ptr<bool> alive = m_alive;
    withTwitterAccounts([this, alive](const QList<TwitterAccount>&) {
        auto sheet = std::make_shared<ui::ActionSheet>(QString(), nullptr, QStringLiteral("Cancel"), QString(),
                                                       QStringList{QStringLiteral("Retweet"), QStringLiteral("Quote Tweet")});
        const int first = sheet->firstOtherButtonIndex();
        sheet->handler = [this, alive, first](int index) {
            dispatchMain([this, alive, first, index] {
                if (!alive.lock())
                    return;
                // The choice goes by position, so the order of the two titles above matters. Any
                // index other than these two, such as Cancel, does nothing.
                if (index == first)
                    retweet();
                else if (index == first + 1)
                    quoteTweet();
            });
        };
        ui::View* host = reader() ? reader()->attributionHostView() : nullptr;
        if (ui::Device::current().isTablet())
            sheet->showFromBarButtonItem(*m_retweetButton, true);
        else
            sheet->showInView(host ? host : this);
    });
}

void STWTweetAttribution::retweet()
{
    // Tested before the account is looked up, so a user who is offline is not asked to choose an
    // account first.
    if (!tweetIsConnected()) {
        showTweetAlert(QStringLiteral("Cannot Retweet Offline"),
                       QStringLiteral("You must be connected to the Internet to retweet a tweet."));
        return;
    }
    withActionAccount(m_retweetButton, [this](const TwitterAccount& account) {
            showIndicator(QStringLiteral("Retweeting\u2026"));
            const UrlRequest request = TweetDownloader::twitterRequestWithURL(
                twitterApiURL(QStringLiteral("/1.1/statuses/retweet/%1.json").arg(tweetId())), QStringLiteral("POST"),
                QVariantMap(), account);
            sendWrite(request, [this](const TwitterWriteResult& result) {
                if (!result.ok) {
                    hideIndicator();
                    showTweetAlert(QStringLiteral("Cannot Retweet"),
                                   QStringLiteral("There was a problem retweeting this tweet. Sorry about that."),
                                   result.message);
                    return;
                }
                // The service has accepted the retweet at this point. updateButtonState comes
                // after setTweetMeta because it reads the mark that was just set.
                commitTweetAction(QStringLiteral("tweet_retweeted"));
                setTweetMeta(12, true);
                showCompletion(QStringLiteral("Retweeted!"));
                updateButtonState();
            });
        });
}

// One button serves both directions. The state is read once at the tap and carried along as was,
// so that endpoint, wording and final mark agree. With meta 13 set, the request goes to destroy
// and the mark becomes false; otherwise it goes to create and the mark becomes true.
void STWTweetAttribution::favorite()
{
    const bool was = m_item && m_item->getMeta(13).toBool();
    const QString verb = was ? QStringLiteral("Unfavorite") : QStringLiteral("Favorite");
    if (!tweetIsConnected()) {
        showTweetAlert(QStringLiteral("Cannot %1 Offline").arg(verb),
                       QStringLiteral("You must be connected to the Internet to %1 a tweet.").arg(verb.toLower()));
        return;
    }
    withActionAccount(m_favoriteButton, [this, was, verb](const TwitterAccount& account) {
            showIndicator(was ? QStringLiteral("Unfavoriting\u2026") : QStringLiteral("Favoriting\u2026"));
            const UrlRequest request = TweetDownloader::twitterRequestWithURL(
                twitterApiURL(QStringLiteral("/1.1/favorites/%1.json").arg(was ? QStringLiteral("destroy") : QStringLiteral("create"))),
                QStringLiteral("POST"), QVariantMap{{QStringLiteral("id"), tweetId()}}, account);
            sendWrite(request, [this, was, verb](const TwitterWriteResult& result) {
                if (!result.ok) {
                    hideIndicator();
                    showTweetAlert(QStringLiteral("Cannot %1").arg(verb),
                                   QStringLiteral("There was a problem %1 this tweet. Sorry about that.")
                                       .arg(was ? QStringLiteral("unfavoriting") : QStringLiteral("favoriting")),
                                   result.message);
                    return;
                }
                commitTweetAction(QStringLiteral("tweet_favorited"));
                setTweetMeta(13, !was);
                showCompletion(was ? QStringLiteral("Unfavorited!") : QStringLiteral("Favorited!"));
                updateButtonState();
            });
        });
}
