/*
 * Turns one inbox entry into the strings, rectangles and height of its row, worked out on request
 * instead of stored. The geometry runs downwards: the header's bottom gives the title offset, the
 * domain line hangs from the title, and in a pending share the quote follows the domain line. The
 * subclasses mainly replace the strings, start offsets and bottom inset, while the shared methods
 * measure the result. The quote's framesetter is kept between calls, so setNotification has to
 * drop it when the entry changes. Registration at the end makes the classes available by name.
 */
#include "friends/STWNotificationLayout.h"

#include "data/extras/DeviceHelpers.h"
#include "platform/ui/Screen.h"
#include "data/extras/StringAdditions.h"
#include "data/extras/ThemeHelpers.h"
#include "data/list/Item.h"
#include "data/list/STWNotification.h"
#include "data/list/STWShare.h"
#include "data/social/STWFriend.h"
#include "friends/STWNoticeNotification.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ObjectRuntime.h"
#include "platform/foundation/Values.h"
#include "screens/AttributedText.h"
#include "screens/ColorAdditions.h"
#include "screens/ProximaNova.h"
#include "screens/STWStyles.h"

#include <QTimeZone>

#include <cmath>

namespace {

// One function-local value shared by every layout, so fixing the clock affects all rows at once.
std::optional<QDateTime>& fixedNow()
{
    static std::optional<QDateTime> now;
    return now;
}

// Both the left shift and the width loss of the quote come from this one number.
double quoteIndent() { return ui::Device::current().isTablet() ? 27 : 16; }

// Gives the whole text a single run of one font and colour. Empty text becomes nullopt, so callers
// have one test for "nothing to draw".
std::optional<ui::AttributedString> styled(const QString& text, const ui::Font& font, const ui::Color& color)
{
    if (text.isEmpty())
        return std::nullopt;
    ui::AttributedString s(text);
    s.addRun(ui::TextRun{0, int(text.size()), font, color});
    return s;
}

} // namespace

// Passing nullopt goes back to the real clock.
void STWNotificationLayout::setNowForTesting(std::optional<QDateTime> now) { fixedNow() = std::move(now); }

QDateTime STWNotificationLayout::now() { return fixedNow().value_or(QDateTime::currentDateTimeUtc()); }

void STWNotificationLayout::setNotification(std::shared_ptr<STWNotification> notification)
{
    // The framesetter was built from the previous entry's quote; keeping it would measure and
    // break lines for the wrong text.
    m_notification = std::move(notification);
    m_quoteFramesetter.reset();
}

std::shared_ptr<STWFriend> STWNotificationLayout::friendRecord() const
{
    return m_notification ? m_notification->friendRecord() : nullptr;
}

// The layout owns the result, so the pointer is good only until the next setNotification. Null
// means there is no quote; that outcome isn't remembered, and the next call asks quoteString
// again.
const STWFramesetter* STWNotificationLayout::quoteFramesetter() const
{
    if (!m_quoteFramesetter) {
        const auto quote = quoteString();
        if (!quote)
            return nullptr;
        m_quoteFramesetter = std::make_unique<STWFramesetter>(STWComptability::newFramesetter(*quote));
    }
    return m_quoteFramesetter.get();
}

// True only while the quote is collapsed and its text overflows the line limit. An expanded quote
// answers false at once, so it can't be expanded twice.
bool STWNotificationLayout::canExpandQuote() const
{
    if (m_quoteExpanded)
        return false;
    const auto quote = quoteString();
    if (!quote)
        return false;
    // The height of 100000 is effectively unlimited, which leaves the line count as the only thing
    // that can cut the text. The width must be that of quoteRect, or the lines would break
    // differently here than in the measured row.
    return STWComptability::willBeTruncatedInSize(*quote, ui::Size(quoteRect().width(), 100000), numberOfQuoteLines(),
                                                  quoteFramesetter());
}

ui::Rect STWNotificationLayout::contentRectWithoutHeight() const
{
    // A subclass that shows an image gives up its width plus 6 points at each side: a 320-point
    // row with an 80-point image keeps 228. Without one, the margins are 9 and 302 remain.
    if (shouldShowImage())
        return ui::Rect(6, 7, width() - imageWidth() - 12, 0);
    return ui::Rect(9, 7, width() - 18, 0);
}

double STWNotificationLayout::height() const
{
    // A fixed height of 0 means none was set, so the height is measured from the content.
    if (fixedHeight() != 0)
        return fixedHeight();
    return startQuoteAtY() + quoteRect().height() + contentInsets().bottom;
}

ui::Rect STWNotificationLayout::avatarRect() const
{
    const ui::Rect inner = contentInnerRectWithoutHeight();
    return ui::Rect(inner.origin.x, inner.origin.y, 30, 30);
}

ui::Rect STWNotificationLayout::headerRect() const
{
    ui::Rect r = contentRectWithoutHeight();
    r.size.height = 58;
    return r;
}

// The plain header runs from 7 to 65, which gives 59. A subclass that makes the header taller
// moves this down by the same amount.
double STWNotificationLayout::titleYOffset() const { return headerRect().maxY() - 6; }

ui::Rect STWNotificationLayout::domainRect() const { return contentInnerRectStartingAtY(titleRect().maxY(), 15); }

QString STWNotificationLayout::timeString() const
{
    if (!m_notification)
        return QString();
    // The entry's time counts seconds since the epoch and is read as UTC, so the difference from
    // now() doesn't depend on the device's time zone.
    return relativeDateString(QDateTime::fromSecsSinceEpoch(qint64(m_notification->time()), Qt::UTC), now());
}

ui::Rect STWNotificationLayout::timeRect() const
{
    const QString text = timeString();
    // With no text the rectangle is empty, and its zero width lets sharerStringRect use the space.
    if (text.isEmpty())
        return ui::Rect();
    const ui::Font font = style()->font(QStringLiteral("shareDate")).value_or(ui::Font());
    const ui::Size size = font.sizeOfText(text, 0, 1);
    const ui::Rect inner = contentInnerRectWithoutHeight();
    // Rounded up so that a fractional width can't clip the last character; the right edge stays on
    // the inner content edge.
    const double w = std::ceil(size.width), h = std::ceil(size.height);
    return ui::Rect(inner.origin.x + inner.size.width - w, inner.origin.y + 8, w, h);
}

QString STWNotificationLayout::friendDisplayName() const
{
    const auto person = friendRecord();
    if (!person)
        return QString();
    if (!person->name().isEmpty())
        return person->name();
    if (!person->email().isEmpty())
        return person->email();
    // The last fallback is returned even when empty, so callers still have to handle an empty
    // name.
    return person->username();
}

std::optional<ui::AttributedString> STWNotificationLayout::sharerString() const
{
    const QString name = friendDisplayName();
    if (name.isEmpty())
        return std::nullopt;
    return ui::AttributedString(name);
}

ui::Rect STWNotificationLayout::sharerStringRect() const
{
    const ui::Rect header = headerRect();
    const ui::Rect avatar = avatarRect();
    const double x = avatar.maxX() + 8;
    const double maxWidth = header.size.width - timeRect().width() - 10 - (x - header.origin.x);
    const ui::Rect measured = measure(sharerString(), ui::Size(maxWidth, std::round(avatar.height() * 2)));
    const double w = std::ceil(measured.width()), h = std::ceil(measured.height());
    double y = avatar.origin.y;
    // A line no taller than the avatar is centred on it: 17 points high gives round(13 / 2) = 7
    // points down. A taller one starts level with the avatar's top.
    if (h <= avatar.height())
        y += std::round((avatar.height() - h) / 2);
    return ui::Rect(x, y, w, h);
}

ui::Rect STWNotificationLayout::commentRect() const
{
    // The comment is measured within 150 points of height.
    const double h = measure(commentString(), ui::Size(contentInnerWidth(), 150)).height();
    return contentInnerRectStartingAtY(startCommentAtY(), std::ceil(h));
}

ui::Rect STWNotificationLayout::quoteExpansionButtonRect() const
{
    const ui::Rect quote = quoteRect();
    // Sits at the quote's lower right corner: the top is 23 points above the quote's bottom, so
    // the 27-point button reaches 4 points below it.
    return ui::Rect(quote.maxX() - 45, quote.maxY() - 27 + 4, 45, 27);
}

ui::Rect STWNotificationLayout::quoteRect() const
{
    const double g = quoteIndent();
    double h = 0;
    // Measured at the indented width, the same width the rectangle ends up with, so the height
    // matches the wrapping. With no quote the height stays 0, but the position still counts in
    // height().
    if (const auto quote = quoteString())
        h = std::ceil(STWComptability::sizeThatFits(*quote, ui::Size(contentInnerWidth() - g, 100000),
                                                    numberOfQuoteLines(), quoteFramesetter())
                          .height);
    ui::Rect r = contentInnerRectStartingAtY(startQuoteAtY(), h);
    // Moving the left edge and narrowing by the same amount leaves the right edge where it was:
    // 300 points indented by 16 become 284.
    r.origin.x += g;
    r.size.width -= g;
    return r;
}

// ---- a pending share -------------------------------------------------------------------------------------------

bool STWNotificationIncomingShareLayout::isAccepted() const
{
    return notification() && intValue(notification()->data().value(QStringLiteral("status"))) == 1;
}

ui::EdgeInsets STWNotificationIncomingShareLayout::contentInsets() const
{
    ui::EdgeInsets insets = STWNotificationLayout::contentInsets();
    // While the share is pending, the larger inset reserves the strip under the quote for its
    // buttons; once accepted, the normal inset closes it.
    if (!isAccepted())
        insets.bottom = 57;
    return insets;
}

ui::Rect STWNotificationIncomingShareLayout::headerRect() const
{
    ui::Rect r = STWNotificationLayout::headerRect();
    // The header grows to hold the comment, pushing title, domain line and quote down: a 20-point
    // comment gives 58 + 11 + 20 = 89. commentRect starts from the avatar and must not depend on
    // headerRect, or the two would call each other without end.
    if (commentString())
        r.size.height += 11 + commentRect().height();
    return r;
}

std::optional<ui::AttributedString> STWNotificationIncomingShareLayout::sharerString() const
{
    const auto s = activeStyle();
    // A style without its own sender colour falls back to the header colour. An empty sender name
    // yields nullopt through styled.
    return styled(friendDisplayName(), s->headerFont(),
                  s->color(QStringLiteral("notificationsSharer")).value_or(s->headerColor()));
}

std::optional<ui::AttributedString> STWNotificationIncomingShareLayout::commentString() const
{
    const auto share = notification() ? notification()->share() : nullptr;
    if (!share)
        return std::nullopt;
    const auto s = activeStyle();
    return styled(share->comment(), s->commentFont(), s->commentColor());
}

std::optional<ui::AttributedString> STWNotificationIncomingShareLayout::quoteString() const
{
    const auto share = notification() ? notification()->share() : nullptr;
    if (!share)
        return std::nullopt;
    const auto s = activeStyle();
    return styled(share->quote(), s->font(QStringLiteral("shareQuote")).value_or(ui::Font()),
                  s->color(QStringLiteral("shareQuote")).value_or(s->titleColor()));
}

// ---- a comment -------------------------------------------------------------------------------------------------

double STWNotificationCommentLayout::height() const
{
    if (fixedHeight() != 0)
        return fixedHeight();
    // The comment is the last thing in this row, so the height is taken from its bottom, not from
    // the quote.
    return commentRect().maxY() + contentInsets().bottom;
}

std::optional<ui::AttributedString> STWNotificationCommentLayout::sharerString() const
{
    const auto person = friendRecord();
    const auto s = activeStyle();
    // A missing sender is only logged; the line is still built, with an empty name in front of "
    // commented on: ".
    if (!person || person->name().isEmpty())
        qCDebug(lcFriends) << "Nil friend error" << (notification() ? notification()->data() : QVariantMap());
    ui::AttributedString text;
    text.append(person ? person->name() : QString(), s->headerFont(), s->headerColor());
    text.append(QStringLiteral(" commented on: "), s->headerRegularFont(), s->headerRegularColor());
    text.append(item() ? item()->title() : QString(), s->headerFont(), s->headerColor());
    return text;
}

double STWNotificationCommentLayout::startCommentAtY() const
{
    // Clears whichever reaches lower. A one-line sender stays within the avatar, which then
    // decides; a 40-point one ends 10 points below the avatar, so the comment starts 19 below it.
    return std::max(sharerStringRect().maxY(), avatarRect().maxY()) + 9;
}

std::optional<ui::AttributedString> STWNotificationCommentLayout::commentString() const
{
    const QString comment = notification() ? stringValue(notification()->data().value(QStringLiteral("comment"))) : QString();
    // Checked before the quotation marks are added, since afterwards an empty comment would no
    // longer be empty.
    if (comment.isEmpty())
        return std::nullopt;
    const auto s = activeStyle();
    return styled(stringBySurroundingWithQuotes(comment), s->commentFont(), s->commentColor());
}

// ---- a block prompt --------------------------------------------------------------------------------------------

ui::AttributedString STWNotificationBlockLayout::blockString() const
{
    const auto s = activeStyle();
    ui::Font regular = s->headerRegularFont();
    // Keeps the style's typeface but sets the size to 11, whatever size the header uses.
    regular = ui::Font::named(regular.fontName(), 11);
    const auto person = friendRecord();
    ui::AttributedString text;
    text.append(QStringLiteral("Block shares from "), regular, s->headerRegularColor());
    text.append(person ? person->name() : QString(), s->font(QStringLiteral("shareBlockName")), s->headerRegularColor());
    text.append(QStringLiteral("?"), regular, s->headerRegularColor());
    return text;
}

// ---- a notice --------------------------------------------------------------------------------------------------

std::shared_ptr<STWNoticeNotification> STWNotificationNoticeLayout::notice() const
{
    // Null when there is no entry or it is of another kind; the methods below test for that before
    // reading its fields.
    return std::dynamic_pointer_cast<STWNoticeNotification>(notification());
}

ui::EdgeInsets STWNotificationNoticeLayout::contentInsets() const
{
    ui::EdgeInsets insets = STWNotificationLayout::contentInsets();
    insets.top += 6;
    // Room for the buttons: 42 points of button and 8 below it leave a gap of 5 under the text. A
    // description ending at 100 gives a height of 155 and buttons from 105 to 147.
    insets.bottom = 55;
    return insets;
}

double STWNotificationNoticeLayout::height() const
{
    if (fixedHeight() != 0)
        return fixedHeight();
    return descriptionRect().maxY() + contentInsets().bottom;
}

ui::Rect STWNotificationNoticeLayout::titleRect() const
{
    const ui::Rect inner = contentInnerRectWithoutHeight();
    double h = 0;
    // Without a title the height is 0, yet the description still starts 5 points below this
    // rectangle.
    if (const auto title = titleString())
        h = std::ceil(STWComptability::sizeThatFits(*title, ui::Size(inner.size.width, 100000), 1000).height);
    return ui::Rect(inner.origin.x, inner.origin.y, inner.size.width, h);
}

ui::Rect STWNotificationNoticeLayout::descriptionRect() const
{
    const ui::Rect inner = contentInnerRectWithoutHeight();
    double h = 0;
    if (const auto text = descriptionString())
        h = std::ceil(STWComptability::sizeThatFits(*text, ui::Size(inner.size.width, 100000), 1000).height);
    return ui::Rect(inner.origin.x, titleRect().maxY() + 5, inner.size.width, h);
}

ui::Rect STWNotificationNoticeLayout::actionButtonRect() const
{
    const ui::Rect inner = contentInnerRect();
    // Measured up from the row's bottom, so with a fixed height the buttons follow that height and
    // not the text. ignoreButtonRect uses the same sum, which keeps the two level.
    const double y = height() - 8 - 42;
    const auto n = notice();
    // With Ignore present the two buttons take opposite edges, 117 points each, and need an inner
    // width of at least 234 to stay apart. Alone, the action button is 217 wide and centred, 108.5
    // to either side.
    if (n && n->canIgnore)
        return ui::Rect(inner.maxX() - 117, y, 117, 42);
    return ui::Rect(inner.midX() - 108.5, y, 217, 42);
}

ui::Rect STWNotificationNoticeLayout::ignoreButtonRect() const
{
    const auto n = notice();
    // An empty rectangle stands for "no such button".
    if (!n || !n->canIgnore)
        return ui::Rect();
    return ui::Rect(contentInnerRect().origin.x, height() - 8 - 42, 117, 42);
}

ui::Color STWNotificationNoticeLayout::labelColor() const
{
    return isDarkTextStyle() ? MGNColor::rgb(187) : MGNColor::rgb(34);
}

std::optional<ui::AttributedString> STWNotificationNoticeLayout::titleString() const
{
    const auto n = notice();
    if (!n || n->title.isEmpty())
        return std::nullopt;
    return STWComptability::attributedStringWithString(n->title, labelColor(), ProximaNova::proximaNovaBoldFontWithSize(14),
                                                       ui::TextAlignment::Center);
}

std::optional<ui::AttributedString> STWNotificationNoticeLayout::descriptionString() const
{
    const auto n = notice();
    if (!n || n->description.isEmpty())
        return std::nullopt;
    return STWComptability::attributedStringWithString(n->description, labelColor(),
                                                       ProximaNova::proximaNovaFontWithSize(14), ui::TextAlignment::Center);
}

// ---- classes by name -------------------------------------------------------------------------------------------

void STWItemLayoutQueue::registerLayoutClasses()
{
    using Registry = rt::ClassRegistry<STWItemLayout>;
    // Makes repeated calls harmless. The name tested is the one added last, so finding it means
    // the others are already in. The notification names must equal what className() returns in
    // their classes, and a new layout class needs its own line here to be found by name.
    if (Registry::contains(QStringLiteral("STWNotificationNoticeLayout")))
        return;
    Registry::add<STWItemLayout>(QStringLiteral("STWItemLayout"));
    Registry::add<STWNotificationLayout>(QStringLiteral("STWNotificationLayout"));
    Registry::add<STWNotificationIncomingShareLayout>(QStringLiteral("STWNotificationIncomingShareLayout"));
    Registry::add<STWNotificationCommentLayout>(QStringLiteral("STWNotificationCommentLayout"));
    Registry::add<STWNotificationBlockLayout>(QStringLiteral("STWNotificationBlockLayout"));
    Registry::add<STWNotificationNoticeLayout>(QStringLiteral("STWNotificationNoticeLayout"));
}
