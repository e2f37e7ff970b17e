/*
 * Paints an item's row from the rectangles of its STWItemLayout instead of using a subview for
 * each part. While drawing, thumb() and avatar() return a picture at hand, or ask for it and
 * return a default image; imageInfoFetched later takes the answer and schedules a redraw. Avatars
 * are shared by all cells through a cache and two sets of keys, so one answer serves each row
 * showing that friend. The sets have no lock, so cells must be used from one thread.
 */
#include "friends/STWItemCell.h"

#include "data/extras/ThemeHelpers.h"
#include "data/list/Item.h"
#include "data/social/STWFriend.h"
#include "friends/STWItemLayout.h"
#include "offline/ImageCache.h"
#include "offline/ImageRequest.h"
#include "platform/foundation/BoundedCache.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Screen.h"
#include "reader/ReaderAttribution.h"
#include "screens/AttributedText.h"
#include "screens/Gradient.h"
#include "screens/STWStyles.h"

#include <map>
#include <set>

namespace {

// Friends' avatars by request key, shared by every item cell; least recently used ones go first.
BoundedCache<QString, ui::ImagePtr>& avatarCache()
{
    static BoundedCache<QString, ui::ImagePtr> cache(200);
    return cache;
}

// Avatar keys asked for and not answered yet, and keys whose answer held no picture (not asked again).
std::set<QString>& avatarsInFlight()
{
    static std::set<QString> keys;
    return keys;
}
std::set<QString>& avatarsWithoutPicture()
{
    static std::set<QString> keys;
    return keys;
}

// Counts avatar requests sent, not answers received.
int& requestCounter()
{
    static int count = 0;
    return count;
}

// A request without a sized path has no file to read; callers take null to mean that there is no
// picture.
ui::ImagePtr loadSized(const ImageRequestPtr& request)
{
    if (!request || request->assetSizedPath().isEmpty())
        return nullptr;
    return ui::Image::fromFile(request->assetSizedPath(), ui::Screen::main().scale());
}

} // namespace

STWItemCell::STWItemCell(const QString& reuseIdentifier) : STWStyledTableViewCell(reuseIdentifier)
{
    // The observer captures a plain `this`; the weak flag tells it when the cell no longer exists.
    std::weak_ptr<bool> alive = m_alive;
    NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(kImageInfoFetchedNotification), nullptr,
                                                    [this, alive](const Notification& n) {
                                                        if (alive.lock())
                                                            imageInfoFetched(n);
                                                    });
}

STWItemCell::~STWItemCell()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    m_viewController = nullptr;
    // The layout is shared and can outlive this cell, so its pointer back is cleared. Another cell
    // may have become its reference cell since, and that one must stay.
    if (m_layout && m_layout->referenceCell() == this)
        m_layout->setReferenceCell(nullptr);
}

int STWItemCell::avatarRequestCount() { return requestCounter(); }

// All three go together: a key left among those without a picture would not be asked for again,
// and one left in flight would hold back a new request until its answer came. The request count is
// kept.
void STWItemCell::clearAvatarCache()
{
    avatarCache().clear();
    avatarsInFlight().clear();
    avatarsWithoutPicture().clear();
}

// The round image is made once and reused. A failed load is not remembered, so the next call tries
// again.
ui::ImagePtr STWItemCell::defaultAvatarImage()
{
    static ui::ImagePtr round;
    if (!round) {
        if (ui::ImagePtr image = ui::Image::named(QStringLiteral("defaultAvatar")))
            round = std::make_shared<ui::Image>(ImageFetcher::inCircle(image->qimage()), image->scale());
    }
    return round;
}

ui::ImagePtr STWItemCell::thumbPlaceholderImage() { return ui::Image::named(QStringLiteral("thumbPlaceholder")); }

void STWItemCell::setItemLayout(std::shared_ptr<STWItemLayout> layout)
{
    // The former layout is released only if it still refers to this cell, as another cell may have
    // taken it over.
    if (m_layout && m_layout != layout && m_layout->referenceCell() == this)
        m_layout->setReferenceCell(nullptr);
    m_layout = std::move(layout);
    if (m_layout) {
        m_layout->setReferenceCell(this);
        // A cell that has no width yet leaves the layout at the width it already has.
        m_layout->setFixedWidth(frame().width() > 0 ? frame().width() : m_layout->fixedWidth());
    }
    // Both pictures belong to the former item and would otherwise be drawn for the new one.
    m_avatar = nullptr;
    m_thumb = nullptr;
    // The row is drawn, not made of labels: it says its title to assistive technology.
    const auto title = m_layout ? m_layout->attributedTitleString() : std::nullopt;
    setAccessibilityLabel(title ? title->text() : QString());
    configureStyles();
    setNeedsLayout();
    setNeedsDisplay();
}

void STWItemCell::configureStyles()
{
    // Without a layout the base's styles apply; with one, all four states come from the layout.
    if (!m_layout) {
        STWStyledTableViewCell::configureStyles();
        return;
    }
    setDefaultStyle(m_layout->style());
    setSelectedStyle(m_layout->selectedStyle());
    setHighlightedStyle(m_layout->highlightedStyle());
    setDimmedStyle(m_layout->dimmedStyle());
}

void STWItemCell::setFrame(const ui::Rect& frame)
{
    // A move alone (scrolling) keeps the drawing; the base redraws when the size changes.
    STWStyledTableViewCell::setFrame(frame);
    // A width of 0 is not passed on, so the layout keeps its last usable width.
    if (m_layout && frame.width() > 0)
        m_layout->setFixedWidth(frame.width());
    setNeedsLayout();
}

void STWItemCell::drawContentView(ui::GraphicsContext& context, const ui::Rect&)
{
    if (!m_layout)
        return;
    // The parts are painted from back to front, so the background has to come first.
    drawBackground(context);
    drawImage(context);
    drawTitle(context);
    drawDomain(context);
    drawExcerpt(context);
    drawShare(context);
    drawAccents(context);
}

ui::Rect STWItemCell::drawnArea(const ui::Rect& rect) const
{
    const ui::Rect area = rect.united(bounds());
    // The background fills the layout's content rectangle, which need not lie within the bounds,
    // so it is added to the area.
    return m_layout ? area.united(m_layout->contentRect()) : area;
}

void STWItemCell::drawBackground(ui::GraphicsContext& context)
{
    const auto style = itemStyle();
    if (!style)
        return;
    // A gradient takes precedence; the plain colour is used when the style has none.
    if (const auto gradient = style->backgroundGradient())
        gradient->drawInContext(context, m_layout->contentRect());
    else
        context.fillRect(m_layout->contentRect(), style->backgroundColor());
}

void STWItemCell::drawImage(ui::GraphicsContext& context)
{
    if (!m_layout->shouldShowImage())
        return;
    if (const ui::ImagePtr image = thumb())
        context.drawImage(image, m_layout->imageRect());
}

void STWItemCell::drawTitle(ui::GraphicsContext& context)
{
    // A height of 0 means that the layout left no room for a title.
    const ui::Rect rect = m_layout->titleRect();
    if (rect.height() <= 0)
        return;
    if (const auto title = m_layout->attributedTitleString())
        STWComptability::drawInRect(*title, context, rect, 0, 0, ui::LineBreakMode::TruncateTail, STWVerticalAlignmentTop,
                                    m_layout->framesetterFor(STWItemLayout::SlotTitle, *title));
}

void STWItemCell::drawDomain(ui::GraphicsContext& context)
{
    const ui::Rect rect = m_layout->domainRect();
    const auto item = m_layout->item();
    if (rect.height() <= 0 || !item || !item->url().isValid())
        return;
    const QString host = item->url().host();
    if (host.isEmpty())
        return;
    const auto style = itemStyle();
    // The font comes from the layout's base style and only the colour from itemStyle(), so the
    // host's text keeps its size when the two styles differ.
    context.drawText(host, rect, m_layout->style()->subheadFont(), style->subheadColor(), ui::TextAlignment::Left,
                     ui::LineBreakMode::TruncateTail, 1);
}

void STWItemCell::drawShare(ui::GraphicsContext& context)
{
    drawAvatar(context);
    drawSharers(context);
}

void STWItemCell::drawAvatar(ui::GraphicsContext& context)
{
    if (!m_layout->shouldShowAvatar())
        return;
    // The header picture of each style, looked up once.
    static std::map<int, ui::ImagePtr> headers;
    const int code = styleCodeLightOrDark(false);
    // A null result is stored as well, so a style without a header picture is not looked up again.
    auto found = headers.find(code);
    if (found == headers.end())
        found = headers.emplace(code, Carrot::backgroundImageForStyle(code)).first;
    if (const ui::ImagePtr& header = found->second)
        context.drawImage(header, m_layout->headerRect(), isHighlighted() ? 0.6 : 1.0);
    if (const ui::ImagePtr picture = avatar())
        context.drawImage(picture, m_layout->avatarRect(), isDimmed() ? 0.5 : 1.0);
}

void STWItemCell::drawSharers(ui::GraphicsContext&) {}

std::shared_ptr<STWFriend> STWItemCell::friendForShare() const
{
    return m_layout && m_layout->item() ? m_layout->item()->avatarFriend() : nullptr;
}

QString STWItemCell::thumbNotificationKey() const
{
    const auto item = m_layout ? m_layout->item() : nullptr;
    if (!item)
        return QString();
    // A unique id of 0 counts as none and the item id is used instead, or 0 if that is missing
    // too. Id 42 gives "STWItemCell-Thumb:42".
    const qint64 id = item->uniqueId() ? item->uniqueId() : item->itemId().value_or(0);
    return QStringLiteral("STWItemCell-Thumb:%1").arg(id);
}

QString STWItemCell::avatarNotificationKey() const
{
    const auto person = friendForShare();
    if (!person)
        return QString();
    // The key depends on the friend and not on the row, which lets cells showing the same friend
    // share one request and one cached picture.
    return QStringLiteral("STWItemCell-Avatar:%1").arg(person->localFriendId().value_or(0));
}

// Looks in the cell first, then in the shared cache, and only then sends a request. Ten rows of
// one friend send a single request, since the first puts the key in flight; the default image is
// returned meanwhile.
ui::ImagePtr STWItemCell::avatar()
{
    if (m_avatar)
        return m_avatar;
    const QString key = avatarNotificationKey();
    if (!key.isEmpty()) {
        if (const auto cached = avatarCache().object(key); cached && *cached) {
            m_avatar = *cached;
            return m_avatar;
        }
        const auto person = friendForShare();
        if (person && !person->avatarSrc().isEmpty() && !avatarsInFlight().count(key) && !avatarsWithoutPicture().count(key)) {
            // Entered before the request goes out, so that the answer finds the key however soon
            // it comes.
            avatarsInFlight().insert(key);
            ++requestCounter();
            // Without a layout, or with an empty avatar rectangle, a size of 30 by 30 is asked
            // for.
            const ui::Rect r = m_layout ? m_layout->avatarRect() : ui::Rect(0, 0, 30, 30);
            person->avatarWithSize(QSizeF(r.width() > 0 ? r.width() : 30, r.height() > 0 ? r.height() : 30), key);
        }
    }
    return defaultAvatarImage();
}

// m_thumb is filled by imageInfoFetched, so the placeholder is returned until the answer has come,
// and also for an item without a thumbnail.
ui::ImagePtr STWItemCell::thumb()
{
    if (m_thumb)
        return m_thumb;
    const auto item = m_layout ? m_layout->item() : nullptr;
    const QVariantMap description = item ? item->thumbImageDictionary() : QVariantMap();
    if (!description.isEmpty()) {
        // m_layout needs no test here: a description that is not empty came from its item.
        const ui::Rect r = m_layout->imageRect();
        const auto request = ImageRequest::requestWithDictionary({{QStringLiteral("width"), r.width()},
                                                                  {QStringLiteral("height"), r.height()},
                                                                  {QStringLiteral("src"), description.value(QStringLiteral("src"))},
                                                                  {QStringLiteral("allowUpScale"), 1},
                                                                  {QStringLiteral("notificationKey"), thumbNotificationKey()},
                                                                  {QStringLiteral("tryToFetchFromSource"), 1}});
        if (request)
            ImageCache::mainCache()->makeImageRequest(request);
    }
    return thumbPlaceholderImage();
}

void STWItemCell::imageInfoFetched(const Notification& notification)
{
    const QVariant value = notification.userInfo.value(QStringLiteral("request"));
    if (!value.canConvert<ImageRequestPtr>())
        return;
    const ImageRequestPtr request = value.value<ImageRequestPtr>();
    // Empty keys are turned away because a row without a friend or item has an empty key itself
    // and would take the answer as its own.
    if (!request || request->notificationKey().isEmpty())
        return;
    const QString key = request->notificationKey();
    // The first cell to hear an avatar's answer keeps it in the shared cache for all of them, whichever row it
    // shows now (the cell that asked may show another friend by then).
    if (avatarsInFlight().erase(key)) {
        if (const ui::ImagePtr picture = loadSized(request))
            avatarCache().setObject(key, picture);
        else
            avatarsWithoutPicture().insert(key);
    }
    if (key == avatarNotificationKey()) {
        const auto cached = avatarCache().object(key);
        // The cache normally holds the picture by now. The file is read here when the key was not
        // in flight, for example after clearAvatarCache.
        m_avatar = cached ? *cached : loadSized(request);
        if (m_avatar && !cached)
            avatarCache().setObject(key, m_avatar);
        scheduleRedraw();
    } else if (key == thumbNotificationKey()) {
        m_thumb = loadSized(request);
        scheduleRedraw();
    }
}

// Merges redraws: an avatar and a thumbnail arriving within 0.01 seconds of each other cause one
// redraw, not two.
void STWItemCell::scheduleRedraw()
{
    if (m_redrawPending)
        return;
    m_redrawPending = true;
    std::weak_ptr<bool> alive = m_alive;
    performAfter(0.01, [this, alive] {
        // Has to come before any member is used, since the cell may have been destroyed during the
        // delay.
        if (!alive.lock())
            return;
        // Cleared before the redraw, so that a picture arriving later can schedule another one.
        m_redrawPending = false;
        ++m_redrawRuns;
        setNeedsDisplay();
    });
}
