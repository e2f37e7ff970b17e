/*
 * Shows an item's tweet as a panel: drawRect paints avatar, names and date, while the linked text
 * and the three buttons are subviews. Control enters at setItem, which shows data already in the
 * item or hides the panel and starts a fetch on another thread; the result returns on the main
 * queue through tweetFetchedForItem. What is shown comes from the item's numbered meta values, so
 * a change to them must be followed by the update calls for avatar, buttons, text and size. The
 * avatar arrives separately, as a notification that follows a request to the image cache.
 */
#include "reader/TweetAttribution.h"
#include "reader/ReaderSupport.h"

#include "data/services/AppDelegateServices.h"
#include "offline/AddUndownloadedTweetsToOfflineQueueOperation.h"
#include "offline/ImageCache.h"
#include "offline/OfflineQueue.h"
#include "offline/TweetDownloader.h"
#include "data/DataOperationQueue.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/services/UrlOpener.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "reader/TweetText.h"

#include <QDateTime>

#include <atomic>

namespace {

constexpr double kTweetPad = 20;   // P
constexpr double kAvatarSize = 33; // A

std::atomic<int>& runningTweetFetches()
{
    static std::atomic<int> count{0};
    return count;
}

QString& webBaseSlot()
{
    static QString base = QStringLiteral("https://twitter.com");
    return base;
}

const ui::Font& tweetFont()
{
    static const ui::Font font = ui::Font::systemFont(14);
    return font;
}

struct TweetColours {
    ui::Color text, link, pressed, name, meta, placeholder;
    std::optional<ui::Color> avatarShadow;
    int buttonStyle;
};

// Styles 2 and 3 have palettes of their own; any other number, 0 and 1 included, gets the last
// one, which alone has an avatar shadow. The final value is a toolbar style, not a reader style:
// reader style 3 gives toolbar style 6.
TweetColours tweetColours(int style)
{
    if (style == 2)
        return {ui::Color::rgb255(191, 191, 191), ui::Color::rgb255(233, 233, 233), ui::Color::rgb255(213, 213, 213),
                ui::Color::rgb255(191, 191, 191), ui::Color::rgb255(162, 162, 162), ui::Color::rgb255(66, 66, 66),
                std::nullopt, 2};
    if (style == 3)
        return {ui::Color::rgb255(91, 70, 54), ui::Color::rgb255(153, 95, 61), ui::Color::rgb255(204, 177, 157),
                ui::Color::rgb255(91, 70, 54), ui::Color::rgb255(146, 121, 98), ui::Color::rgb255(194, 180, 151),
                std::nullopt, 6};
    return {ui::Color::black(), ui::Color::white(0.43), ui::Color::white(0.25), ui::Color::black(),
            ui::Color::rgb255(119, 119, 119), ui::Color::rgb255(215, 215, 215), ui::Color::whiteColor(), 4};
}

// A missing item, an unset value and a null value all read as an empty string, so callers can test
// with isEmpty alone.
QString metaText(const ItemPtr& item, int id)
{
    if (!item)
        return {};
    const QVariant value = item->getMeta(id);
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

} // namespace

void STWTweetAttribution::setTwitterWebBase(const QString& base)
{
    webBaseSlot() = base.isEmpty() ? QStringLiteral("https://twitter.com") : base;
}

QString STWTweetAttribution::twitterWebBase()
{
    return webBaseSlot();
}

STWTweetAttribution::STWTweetAttribution(const ui::Rect& frame) : STWReaderAttribution(frame)
{
    m_tweetLabel = std::make_shared<ui::AttributedLabel>(ui::Rect(20, 20, 20, 20));
    m_tweetLabel->setBackgroundColor(ui::Color::clear());
    m_tweetLabel->setOpaque(false);
    m_tweetLabel->setVerticalAlignment(ui::AttributedLabel::VerticalAlignment::Top);
    m_tweetLabel->setNumberOfLines(30);
    m_tweetLabel->setFont(tweetFont());
    m_tweetLabel->linkTapped = [this](const ui::TextLink& link) { handleOpenURL(link.url); };
    addSubview(m_tweetLabel);

    auto make = [this](const QString& image, const QString& action, const QString& label,
                       std::function<void()> run) {
        auto item = MGNBarButtonItem::withImageStyle(ui::Image::named(image), 0, this, action,
                                                     [run](MGNBarButtonItem&) { run(); });
        item->setFixedSize(true);
        item->button()->setFrame(ui::Rect(0, 0, 44, 44));
        item->button()->setAccessibilityLabel(label);
        addSubview(item->button());
        return item;
    };
    m_replyButton = make(QStringLiteral("toolbar_twitter_reply.png"), QStringLiteral("reply"), QStringLiteral("Reply"),
                         [this] { reply(); });
    m_retweetButton = make(QStringLiteral("toolbar_twitter_retweet.png"), QStringLiteral("promptForRetweetStyle"),
                           QStringLiteral("Retweet"), [this] { promptForRetweetStyle(); });
    m_favoriteButton = make(QStringLiteral("toolbar_twitter_favorite.png"), QStringLiteral("favorite"),
                            QStringLiteral("Favorite"), [this] { favorite(); });
    for (const auto& button : {m_replyButton, m_retweetButton, m_favoriteButton})
        button->setToolbarStyle(tweetColours(style()).buttonStyle);
    // Has to come after the label and the buttons are made, since setStyle colours them all. There
    // is no item yet, so the tweet text it reads is empty.
    setStyle(0);
    updateButtonState();

    NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(kImageInfoFetchedNotification), nullptr,
                                                    [this](const Notification& n) { imageInfoFetched(n.userInfo); });
}

STWTweetAttribution::~STWTweetAttribution()
{
    *m_alive = false;
    // The observer's closure holds a bare this, so it has to be removed before the panel is gone.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void STWTweetAttribution::setItem(const ItemPtr& item)
{
    // The same object again is ignored, so values changed inside an item are not picked up this
    // way; tweetFetchedForItem runs the updates itself for that reason.
    if (item == m_item)
        return;
    m_item = item;
    // Keeps the previous tweet's picture from being drawn with the new item; drawRect paints a
    // placeholder until the next one arrives.
    m_profileImage = nullptr;
    if (m_item) {
        updateAvatarImage();
        updateButtonState();
        updateTweetText();
        const bool known = !metaText(m_item, 2).isEmpty();
        // A filled meta 2 means that the tweet's data is there. An item without a tweet id has
        // nothing to fetch and stays visible as well, but without meta 2 heightForAttribution
        // gives it a height of 0.
        if (known || metaText(m_item, 1).isEmpty()) {
            setHidden(false);
        } else if (TweetDownloader::canDownloadTweets()) {
            setHidden(true);
            fetchTweet();
        } else if (!TweetDownloader::isAppAccountAuthorized()) {
            setHidden(true);
            std::weak_ptr<bool> alive = m_alive;
            ItemPtr wanted = m_item;
            // The token may arrive when the panel has gone or shows another item, so both are
            // tested before the fetch; wanted also keeps the item alive for the pointer
            // comparison. The queue operation stands outside that test and is added for any token
            // that is not empty.
            TweetDownloader::fetchAppAccessTokenWithHandler([this, alive, wanted](const QString& token, const QString&) {
                if (token.isEmpty())
                    return;
                dispatchMain([this, alive, wanted] {
                    if (alive.lock() && m_item == wanted)
                        fetchTweet();
                });
                DataOperationQueue::mainQueue()->addOperation(std::make_shared<AddUndownloadedTweetsToOfflineQueueOperation>());
            });
        }
    }
    updateAttributionSize();
    setNeedsLayout();
    setNeedsDisplay();
}

void STWTweetAttribution::clear()
{
    STWReaderAttribution::clear();
    setItem(nullptr);
}

void STWTweetAttribution::fetchTweet()
{
    if (!m_item)
        return;
    ItemPtr item = m_item;
    std::weak_ptr<bool> alive = m_alive;
    // Raised before the thread starts, so runningFetches shows no gap between the call and the
    // thread's first step. Done lowers it again on each return path.
    ++runningTweetFetches();
    detachThread([this, item, alive] {
        struct Done {
            ~Done() { --runningTweetFetches(); }
        } done;
        const std::shared_ptr<AppDelegateServices> app = appDelegate();
        if ((app && !app->connected()) || !TweetDownloader::canDownloadTweets())
            return;
        OfflineQueue* queue = OfflineQueue::mainQueue();
        std::shared_ptr<TweetDownloader> downloader = queue ? queue->getTweetDownloaderForItem(*item, false) : nullptr;
        if (!downloader)
            return;
        // main is called directly on this thread, not through a queue. Its result goes into a new
        // Item, and the panel takes the values over on the main queue, in tweetFetchedForItem.
        downloader->main();
        auto fetched = std::make_shared<Item>(downloader->item());
        dispatchMain([this, alive, fetched] {
            if (alive.lock())
                tweetFetchedForItem(fetched);
        });
    });
}

int STWTweetAttribution::runningFetches()
{
    return runningTweetFetches();
}

void STWTweetAttribution::tweetFetchedForItem(const ItemPtr& fetched)
{
    // The fetched item is a different object, so the two are matched by unique id, and a result
    // for an item no longer shown is dropped. An empty meta 2 means that the fetch brought no
    // tweet; the panel then stays as it was.
    if (!fetched || !m_item || fetched->uniqueId() != m_item->uniqueId() || metaText(fetched, 2).isEmpty())
        return;
    m_item->setMeta(fetched->meta());
    ui::Rect f = frame();
    f.size.height = 0;
    setFrame(f);
    setHidden(false);
    updateAttributionSize();
    updateAvatarImage();
    updateButtonState();
    updateTweetText();
    setNeedsLayout();
    setNeedsDisplay();
}

// Adds fixed room for the header and the bottom row to the text's height: a text 60 points high
// gives 130 on a tablet and 165 elsewhere. An empty label is filled first, because messageSize
// measures what the label holds.
double STWTweetAttribution::heightForAttribution() const
{
    if (metaText(m_item, 2).isEmpty())
        return 0;
    if (m_tweetLabel->text().isEmpty())
        const_cast<STWTweetAttribution*>(this)->updateTweetText();
    return messageSize().height + (readersupport::isTablet() ? 70 : 105);
}

// A frame that has no width yet borrows its superview's. On a phone 320 wide the text gets 320 -
// 40 = 280. The 280 taken off on a tablet keeps the text clear of the buttons: it starts at 61 and
// ends 219 before the right edge, while the leftmost button starts 177 before it. The results are
// at least 1 wide and 18 high.
ui::Size STWTweetAttribution::messageSize() const
{
    double width = frame().width();
    if (width == 0)
        if (const ui::ViewPtr parent = superview())
            width = parent->frame().width();
    width -= readersupport::isTablet() ? 280 : 2 * kTweetPad;
    ui::Size size = m_tweetLabel->sizeThatFits(ui::Size(std::max(width, 1.0), 245));
    size.width = std::max(width, 1.0);
    size.height = std::max(size.height, 18.0);
    return size;
}

QString STWTweetAttribution::tweetText() const
{
    return metaText(m_item, 10);
}

void STWTweetAttribution::updateTweetText()
{
    const TweetTextLinks linked = tweetTextWithLinks(tweetText(), metaText(m_item, 11), twitterWebBase());
    // The text goes in before the links, since their locations and lengths count within
    // linked.text, not within the stored text.
    m_tweetLabel->setText(linked.text);
    for (const ui::TextLink& link : linked.links)
        m_tweetLabel->addLinkToURL(link.url, link.location, link.length);
    m_tweetLabel->setNeedsLayout();
    m_tweetLabel->setNeedsDisplay();
}

// The picture does not come back from this call. The cache's answer arrives as a notification, and
// imageInfoFetched recognises it by the key "TweetImage".
void STWTweetAttribution::updateAvatarImage()
{
    const QString src = metaText(m_item, 6);
    if (src.isEmpty())
        return;
    auto request = ImageRequest::requestWithDictionary({{QStringLiteral("width"), kAvatarSize},
                                                        {QStringLiteral("height"), kAvatarSize},
                                                        {QStringLiteral("notificationKey"), QStringLiteral("TweetImage")},
                                                        {QStringLiteral("src"), src}});
    if (!request || !request->asset())
        return;
    request->setGetUIImage(true);
    if (ImageCache* cache = ImageCache::mainCache())
        cache->makeImageRequest(request);
}

void STWTweetAttribution::imageInfoFetched(const QVariantMap& userInfo)
{
    const auto request = userInfo.value(QStringLiteral("request")).value<ImageRequestPtr>();
    if (!request || request->notificationKey() != QLatin1String("TweetImage"))
        return;
    const QImage image = userInfo.value(QStringLiteral("image")).value<QImage>();
    if (image.isNull())
        return;
    // Fits wide pictures to the avatar's 33 points: 66 pixels across give a scale of 2. A picture
    // of 33 pixels or fewer keeps a scale of 1.
    m_profileImage = std::make_shared<ui::Image>(image, image.width() > kAvatarSize ? image.width() / kAvatarSize : 1.0);
    setNeedsDisplay();
}

void STWTweetAttribution::updateButtonState()
{
    // Retweeted and favourited show as selected buttons, from the tweet's data and after each action.
    m_retweetButton->button()->setSelected(m_item && m_item->getMeta(12).toBool());
    m_favoriteButton->button()->setSelected(m_item && m_item->getMeta(13).toBool());
    // The value is read back from the button, so setSelected has to come first.
    m_retweetButton->button()->setAccessibilityValue(m_retweetButton->button()->isSelected() ? QStringLiteral("Retweeted") : QString());
    m_favoriteButton->button()->setAccessibilityValue(m_favoriteButton->button()->isSelected() ? QStringLiteral("Favorited") : QString());
}

QString STWTweetAttribution::humanReadableTime() const
{
    const QString seconds = metaText(m_item, 3);
    if (seconds.isEmpty())
        return {};
    return mediumDateString(QDateTime::fromSecsSinceEpoch(seconds.toLongLong()));
}

void STWTweetAttribution::setStyle(int style)
{
    STWReaderAttribution::setStyle(style);
    const TweetColours colours = tweetColours(this->style());
    m_tweetLabel->setTextColor(colours.text);
    m_tweetLabel->setLinkColor(colours.link);
    m_tweetLabel->setActiveLinkColor(colours.pressed);
    for (const auto& button : {m_replyButton, m_retweetButton, m_favoriteButton})
        button->setToolbarStyle(colours.buttonStyle);
    updateButtonState();
    updateTweetText();
    updateCarrotStyle();
    setNeedsDisplay();
}

void STWTweetAttribution::setOtherViewsAsHidden(bool hidden)
{
    STWReaderAttribution::setOtherViewsAsHidden(hidden);
    for (const auto& button : {m_replyButton, m_retweetButton, m_favoriteButton})
        button->button()->setHidden(hidden);
}

void STWTweetAttribution::layoutSubviews()
{
    STWReaderAttribution::layoutSubviews();
    if (!m_retweetButton->button()->superview())
        addSubview(m_retweetButton->button());
    const double right = bounds().origin.x + bounds().width();
    const double height = frame().height();
    const double f = m_favoriteButton->button()->frame().width();
    const double y = height - 48;
    auto place = [](const MGNBarButtonItemPtr& item, double x, double y) {
        ui::Rect r = item->button()->frame();
        r.origin = ui::Point(x, y);
        item->button()->setFrame(r);
    };
    // The buttons go from right to left in steps of 64, which leaves 20 between their 44-point
    // frames. At a width of 320 they start at 271, 207 and 143.
    place(m_favoriteButton, right - f - 5, y);
    place(m_retweetButton, right - f - 5 - 64, y);
    place(m_replyButton, right - f - 5 - 128, y);
    // messageSize measures the label, so the text has to be in place before the call.
    updateTweetText();
    const ui::Size size = messageSize();
    m_tweetLabel->setFrame(readersupport::isTablet() ? ui::Rect(kTweetPad + kAvatarSize + 8, 35, size.width, size.height)
                                      : ui::Rect(kTweetPad, kAvatarSize + 22, size.width, size.height));
    // messageSize gives at least 18 points even without text, so a panel of height 0 has to hide
    // the label; hitTest then passes it over.
    m_tweetLabel->setHidden(height == 0);
    m_tweetLabel->setNeedsDisplay();
}

void STWTweetAttribution::drawRect(ui::GraphicsContext& context, const ui::Rect& rect)
{
    STWReaderAttribution::drawRect(context, rect);
    if (metaText(m_item, 2).isEmpty())
        return;
    const TweetColours colours = tweetColours(style());
    const bool tablet = readersupport::isTablet();
    const double top = tablet ? 20 : 13;
    const ui::Rect avatar(kTweetPad, top, kAvatarSize, kAvatarSize);
    if (m_profileImage) {
        context.save();
        if (colours.avatarShadow)
            context.setShadow(ui::Size(0, 1), 0, *colours.avatarShadow);
        context.clipToPath(ui::Path::roundedRect(avatar, 4));
        context.drawImage(m_profileImage, avatar);
        context.restore();
    } else {
        context.fillPath(ui::Path::roundedRect(avatar, 4));
        context.save();
        context.setFillColor(colours.placeholder);
        context.fillPath(ui::Path::roundedRect(avatar, 4));
        context.restore();
    }
    const QString name = metaText(m_item, 5);
    const ui::Font nameFont = ui::Font::boldSystemFont(12);
    const double nameWidth = nameFont.sizeOfText(name, 0, 1).width;
    const double textX = kTweetPad + kAvatarSize + 8;
    context.drawText(name, ui::Rect(textX, top + (tablet ? 1 : 3), std::max(1.0, bounds().width() - textX - 60), 16),
                     nameFont, colours.name);
    const QString screenName = QStringLiteral("@%1").arg(metaText(m_item, 4));
    const ui::Font screenFont = ui::Font::systemFont(11);
    // On a tablet the screen name follows the name on the same line: a name 70 points wide puts it
    // at 61 + 70 + 5 = 136. Elsewhere it goes under the name, at 61. Both texts stop 60 points
    // short of the right edge to leave room for the bird image.
    const ui::Point screenAt = tablet ? ui::Point(textX + nameWidth + 5, top + 2) : ui::Point(textX, top + 17);
    context.drawText(screenName, ui::Rect(screenAt.x, screenAt.y, std::max(1.0, bounds().width() - screenAt.x - 60), 15),
                     screenFont, colours.meta);
    if (const ui::ImagePtr bird = ui::Image::named(QStringLiteral("twitter-larry.png"))) {
        const ui::Size s = bird->size();
        context.drawImage(bird, ui::Rect(bounds().origin.x + bounds().width() - (s.width + kTweetPad), bounds().origin.y + 20,
                                         s.width, s.height));
    }
    const ui::Point dateAt = tablet ? ui::Point(textX, bounds().height() - 28) : ui::Point(kTweetPad, bounds().height() - 34);
    context.drawText(humanReadableTime(), ui::Rect(dateAt.x, dateAt.y, 200, 14), ui::Font::systemFont(10), colours.meta);
}

// Buttons are tried first, then the label, then the panel. The label is returned itself so that it
// can deal with taps on its links; touches given to the panel end in touchesEnded.
ui::ViewPtr STWTweetAttribution::hitTest(ui::Point p, const ui::Event* event)
{
    if (isHidden() || !isUserInteractionEnabled() || alpha() < 0.01)
        return nullptr;
    for (const auto& item : {m_replyButton, m_retweetButton, m_favoriteButton}) {
        const auto button = item->button();
        if (!button->isHidden() && button->frame().contains(p))
            return button->hitTest(convertPointToView(p, button.get()), event);
    }
    if (!m_tweetLabel->isHidden() && m_tweetLabel->frame().contains(p))
        return m_tweetLabel;
    if (bounds().contains(p))
        return sharedAs<ui::View>();
    return nullptr;
}

void STWTweetAttribution::touchesEnded(const ui::TouchSet& touches, const ui::Event* event)
{
    if (touches.empty()) {
        STWReaderAttribution::touchesEnded(touches, event);
        return;
    }
    const ui::Point p = touches.front()->locationInView(this);
    qCDebug(lcUi) << "Last position:" << p.x << "x" << p.y;
    const ui::Rect label = m_tweetLabel->frame();
    const QString screenName = metaText(m_item, 4);
    // Above the label, or left of it on a tablet, the last 80 points at the right open the tweet's
    // page and the rest opens the sender's profile.
    if (p.y < label.origin.y || (readersupport::isTablet() && p.x < label.origin.x)) {
        if (p.x > bounds().width() - 80)
            handleOpenURL(twitterStatusURL(twitterWebBase(), screenName, metaText(m_item, 1)));
        else
            handleOpenURL(twitterProfileURL(twitterWebBase(), screenName));
    } else if (p.y > label.origin.y + label.height() && p.x < m_replyButton->button()->frame().origin.x - 20) {
        // Below the label a tap has to be more than 20 points left of the reply button, so a near
        // miss of a button opens nothing. At a width of 320 that means x below 143 - 20 = 123.
        handleOpenURL(twitterStatusURL(twitterWebBase(), screenName, metaText(m_item, 1)));
    }
}

void STWTweetAttribution::handleOpenURL(const QUrl& url)
{
    qCDebug(lcUi) << "Opening URL" << url;
    UrlOpener::openURL(url);
}

void STWTweetAttribution::didSelectLinkWithURL(ui::AttributedLabel*, const QUrl&, const ui::TextLink&)
{
    // Taps arrive through the label's linkTapped.
}
