/*
 * Draws and measures one friend's share as a row. The static rect functions build on each other
 * from the name down to the comment and then the quote; heightForShare, layoutSubviews, drawRect
 * and the tap handling all rely on them, so an offset changed in one moves what lies below it in
 * each. Rects are measured with style 0, while drawing takes its styles from the attribution. The
 * first draw of a share also starts its avatar request, whose answer arrives as a notification and
 * asks for a repaint. Answers and quote expansion are passed on through m_attribution, which may
 * be null.
 */
#include "friends/STWShareAttributionCell.h"

#include "data/extras/DeviceHelpers.h"
#include "data/list/STWShare.h"
#include "data/social/STWFriend.h"
#include "friends/STWItemCell.h"
#include "friends/STWNotificationLayout.h"
#include "offline/ImageCache.h"
#include "offline/ImageRequest.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "screens/AttributedText.h"
#include "screens/MGNBarButtonItem.h"

#include <QTimeZone>

#include <cmath>

namespace {

// Together with the avatar's side, the top and bottom margins give the least row height: 10 + 10 +
// 30 = 50.
constexpr double kTop = 10, kLeft = 19, kBottom = 10, kRight = 19;
constexpr double kAvatarSide = 30;
constexpr double kButtonHeight = 42;

bool tablet() { return ui::Device::current().isTablet(); }
double buttonWidth() { return tablet() ? 160 : 117; }
// Room kept free to the right of the quote, on top of its 20-point right margin.
double quoteRoom() { return tablet() ? 85 : 0; }

std::shared_ptr<STWReaderAttributionStyles> stylesFor(int style) { return STWReaderAttributionStyles::stylesForToolbarStyle(style); }

// A missing share and an empty quote both give nullopt, so callers need one test for "no quote".
// Measuring passes style 0; drawing passes the panel's style.
std::optional<ui::AttributedString> quoteFor(const std::shared_ptr<STWShare>& share, int style)
{
    if (!share || share->quote().isEmpty())
        return std::nullopt;
    auto styles = stylesFor(style);
    return STWComptability::attributedStringWithString(share->quote(), styles->commentColor(),
                                                       styles->font(QStringLiteral("shareQuote")).value_or(ui::Font()));
}

double bottom(const ui::Rect& r) { return r.origin.y + r.size.height; }

// Hands the cell's quote tap its touches, except those on the buttons.
class QuoteTapDelegate : public ui::GestureRecognizerDelegate {
public:
    explicit QuoteTapDelegate(STWShareAttributionCell* cell) : m_cell(cell) {}
    bool shouldReceiveTouch(ui::GestureRecognizer*, const ui::Touch& touch) override
    {
        return m_cell->shouldReceiveTouchAt(touch.locationInView(m_cell));
    }

private:
    STWShareAttributionCell* m_cell; // the cell owns this delegate
};

} // namespace

// The height function gets no row, so whatever changes a row's height must be in the share or in
// the arguments. That is why the expanded state of the quote is kept in the share and not in the
// cell.
void STWShareAttributionCell::registerWithReader()
{
    STWShareAttributionRow::registerRowClass(
        {[] { return std::static_pointer_cast<STWShareAttributionRow>(std::make_shared<STWShareAttributionCell>()); },
         [](const std::shared_ptr<STWShare>& share, double width, bool condensed) {
             return STWShareAttributionCell::heightForShare(share, width, condensed);
         }});
}

STWShareAttributionCell::STWShareAttributionCell()
{
    setOpaque(false);
    setBackgroundColor(ui::Color::clear());
    setContentMode(ui::ContentMode::Redraw);
    auto makeButton = [this](const QString& title, int barStyle, void (STWShareAttributionCell::*action)()) {
        auto item = MGNBarButtonItem::withTitle(title, barStyle, 0, this, title, [this, action](MGNBarButtonItem&) {
            // The answer may drop this row: it stays alive until the handler returns.
            const auto keep = sharedAs<STWShareAttributionCell>();
            (this->*action)();
        });
        item->setFixedSize(true);
        addSubview(item->button());
        return item;
    };
    m_accept = makeButton(QStringLiteral("Add to List"), 2, &STWShareAttributionCell::addToList);
    m_ignore = makeButton(QStringLiteral("Ignore"), 1, &STWShareAttributionCell::ignore);
    m_expand = ui::Button::buttonWithType(ui::ButtonType::Custom);
    m_expand->setImage(ui::Image::named(QStringLiteral("expandQuote_Light")), ui::ControlStateNormal);
    m_expand->setAccessibilityLabel(QStringLiteral("Show the whole quote"));
    m_expand->addTarget(this, QStringLiteral("expandQuote"), ui::ControlEventTouchUpInside,
                        [this](ui::Control&, const ui::Event*) {
                            // expandQuote touches the cell again after reloadCell, so a strong
                            // reference is held in case the reload lets go of this row.
                            const auto keep = sharedAs<STWShareAttributionCell>();
                            expandQuote();
                        });
    m_expand->setHidden(true);
    addSubview(m_expand);
    m_quoteTap = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& tap) {
        if (tap.state() == ui::GestureState::Recognized)
            didTapToCollapseQuote(tap.locationInView(this));
    });
    m_tapDelegate = std::make_shared<QuoteTapDelegate>(this);
    m_quoteTap->setDelegate(m_tapDelegate);
    addGestureRecognizer(m_quoteTap);
    // The observer holds a raw pointer to the cell. The weak token expires with m_alive, so a
    // notification delivered after the cell is gone does nothing.
    std::weak_ptr<bool> alive = m_alive;
    NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(kImageInfoFetchedNotification), nullptr,
                                                    [this, alive](const Notification& n) {
                                                        if (alive.lock())
                                                            imageInfoFetched(n);
                                                    });
}

STWShareAttributionCell::~STWShareAttributionCell()
{
    // Pairs with addObserver in the constructor, whose callback would otherwise stay registered
    // after the cell.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- measuring -------------------------------------------------------------------------------------------------

double STWShareAttributionCell::contentLeftInset() { return tablet() ? 43 : 0; }
// The gap between the quote bar and the quote's text. drawRect subtracts it again to place the
// bar, so both must use this one value.
double STWShareAttributionCell::quoteTextLeftInset() { return tablet() ? 27 : 16; }

// A missing share or an empty name reads "A friend", so the string is not empty and the name line
// keeps a height for the comment and quote to be placed under.
ui::AttributedString STWShareAttributionCell::namesStringForShare(const std::shared_ptr<STWShare>& share, int toolbarStyle)
{
    auto styles = stylesFor(toolbarStyle);
    QString name = share ? share->fromName() : QString();
    if (name.isEmpty())
        name = QStringLiteral("A friend");
    return STWComptability::attributedStringWithString(
        name, styles->color(QStringLiteral("notificationsSharer")).value_or(styles->headerColor()), styles->headerFont());
}

// The name starts to the right of the avatar, at x = 19 + 30 + 8 = 57 on a phone and 19 + 30 + 13
// = 62 on a tablet, with its top at 10 + 6 = 16. The size is rounded up so that a fractional
// measurement does not cut the text when it is drawn into the rect.
ui::Rect STWShareAttributionCell::rectOfShareStringForShare(const std::shared_ptr<STWShare>& share, double width)
{
    const ui::Rect measured = STWComptability::safeBoundingRectWithSize(namesStringForShare(share, 0),
                                                                       ui::Size(std::max(0.0, width - kLeft - kRight), 200));
    return ui::Rect(kLeft + kAvatarSide + (tablet() ? 13 : 8), kTop + 6, std::ceil(measured.width()),
                    std::ceil(measured.height()));
}

// Sits 14 points below the name. For a phone row 320 wide the text may take 320 - 15 - 15 = 290
// points from x = 20. An empty comment gives an empty rect, and rectOfQuoteForShare takes its zero
// height as the sign to place the quote under the name instead.
ui::Rect STWShareAttributionCell::rectOfCommentForShare(const std::shared_ptr<STWShare>& share, double width)
{
    if (!share || share->comment().isEmpty())
        return ui::Rect();
    const ui::Font font = stylesFor(0)->commentFont();
    const double maxWidth = std::max(1.0, width - 15 - 15 - contentLeftInset());
    ui::Size size = font.sizeOfText(share->comment(), maxWidth, 0);
    // A very long comment takes at most 300 points of the row; drawing uses the same capped rect.
    size.height = std::min(size.height, 300.0);
    return ui::Rect(contentLeftInset() + 20, bottom(rectOfShareStringForShare(share, width)) + 14, std::ceil(size.width),
                    std::ceil(size.height));
}

// Zero stands for no limit. Code that checks for truncation relies on this, since an expanded
// quote has nothing more to show.
int STWShareAttributionCell::numberOfQuoteLinesForShare(const std::shared_ptr<STWShare>& share)
{
    return share && share->isQuoteExpanded() ? 0 : 4;
}

// Measures in two passes, because a truncated quote gives up 40 points for the expand button. In a
// phone row 320 wide, x is 16 + 0 + 20 = 36 and w is 320 - 36 - 0 - 20 = 264. If four lines do not
// hold the quote, w drops to 224 and the text ends by 260, just left of the button, which starts
// at 320 - 20 - 35 = 265.
ui::Rect STWShareAttributionCell::rectOfQuoteForShare(const std::shared_ptr<STWShare>& share, double width)
{
    const auto quote = quoteFor(share, 0);
    if (width < 1 || !quote)
        return ui::Rect();
    const double x = quoteTextLeftInset() + contentLeftInset() + 20;
    double w = std::max(1.0, width - x - quoteRoom() - 20);
    const int lines = numberOfQuoteLinesForShare(share);
    const STWFramesetter framesetter = STWComptability::newFramesetter(*quote);
    // The height comes from the full width and then bounds the second pass, so narrowing the text
    // for the button does not make the row taller.
    const double h = STWComptability::sizeThatFits(*quote, ui::Size(w, 100000), lines, &framesetter).height;
    if (lines != 0 && STWComptability::willBeTruncatedInSize(*quote, ui::Size(w, 100000), lines, &framesetter))
        w = std::max(1.0, w - 40);
    const ui::Rect text = STWComptability::textRectForBounds(*quote, ui::Rect(0, 0, w, h), lines, STWVerticalAlignmentTop,
                                                             &framesetter);
    const ui::Rect comment = rectOfCommentForShare(share, width);
    // The quote goes 14 points under the comment if there is one, otherwise 14 points under the
    // name.
    const double y = (comment.height() > 0 ? bottom(comment) : bottom(rectOfShareStringForShare(share, width))) + 14;
    return ui::Rect(x, y, std::ceil(text.width()), std::ceil(text.height()));
}

// Takes the bottom of the lowest text that is shown, then adds the margin and, for a pending
// share, the buttons. With a name 20 points high and nothing else, the bottom is 36 and the height
// 46, which is raised to 50. The same share pending gives 46 + 42 + 14 = 102.
double STWShareAttributionCell::heightForShare(const std::shared_ptr<STWShare>& share, double width, bool condensed)
{
    if (!share)
        return 0;
    const double w = width - contentLeftInset();
    double height;
    if (condensed)
        height = bottom(rectOfShareStringForShare(share, w)) + kBottom;
    else if (!share->quote().isEmpty())
        height = bottom(rectOfQuoteForShare(share, w)) + kBottom + 5;
    else if (!share->comment().isEmpty())
        height = bottom(rectOfCommentForShare(share, w)) + kBottom;
    else
        height = bottom(rectOfShareStringForShare(share, w)) + kBottom;
    // layoutSubviews places the buttons 50 points above the row's bottom edge, so this room must
    // match it. In the pending example of 102 points they start at y = 52, which is 16 below the
    // name's bottom at 36.
    if (share->isPending()) {
        height += kButtonHeight;
        if (share->comment().isEmpty())
            height += 14;
    }
    return std::max(height, kTop + kBottom + kAvatarSide);
}

// ---- the row ---------------------------------------------------------------------------------------------------

void STWShareAttributionCell::setShare(std::shared_ptr<STWShare> share)
{
    // Setting the same share again keeps the loaded avatar and does not repaint; a caller that
    // changed something inside the share has to ask for the redraw itself.
    if (share == m_share)
        return;
    m_share = std::move(share);
    // The picture belongs to the previous sender. Clearing the flag as well lets the next draw
    // send a request for the new one.
    m_avatar = nullptr;
    m_avatarRequested = false;
    setNeedsLayout();
    setNeedsDisplay();
}

// The style comes from the attribution, so the repaint also gives the buttons their new look.
void STWShareAttributionCell::setAttribution(STWShareAttribution* attribution)
{
    STWShareAttributionRow::setAttribution(attribution);
    setNeedsDisplay();
}

ui::ViewPtr STWShareAttributionCell::acceptButtonView() const { return m_accept->button(); }
ui::ViewPtr STWShareAttributionCell::ignoreButtonView() const { return m_ignore->button(); }

int STWShareAttributionCell::panelStyle() const { return m_attribution ? m_attribution->style() : 0; }

// Restyles the three buttons along with the repaint, since they are views of their own and
// drawRect does not paint them. It uses them without a check, so it may run only after the
// constructor has made them. A row without an attribution counts as style 0 and gets the light
// picture.
void STWShareAttributionCell::setNeedsDisplay()
{
    ui::View::setNeedsDisplay();
    const int style = panelStyle();
    m_accept->setToolbarStyle(style);
    m_ignore->setToolbarStyle(style);
    const QString image = (style == 2 || style == 7)   ? QStringLiteral("expandQuote_Dark")
                          : (style == 3 || style == 6) ? QStringLiteral("expandQuote_Sepia")
                                                       : QStringLiteral("expandQuote_Light");
    m_expand->setImage(ui::Image::named(image), ui::ControlStateNormal);
}

void STWShareAttributionCell::layoutSubviews()
{
    ui::View::layoutSubviews();
    const bool pending = m_share && m_share->isPending();
    m_accept->button()->setHidden(!pending);
    m_ignore->button()->setHidden(!pending);
    if (pending) {
        const ui::Rect f = bounds();
        const double b = buttonWidth();
        const double y = f.height() - 8 - kButtonHeight;
        // Only the left edge moves in by the inset, so the width shrinks by the same amount. On a
        // tablet that is x = 19 + 43 = 62 and 160 - 43 = 117 wide, with Add to List following at
        // 62 + 117 + 8 = 187. On a phone 320 wide Ignore starts at 19 and Add to List is held to
        // the right margin, at 320 - 19 - 117 = 184.
        const ui::Rect ignoreFrame(kLeft + contentLeftInset(), y, b - contentLeftInset(), kButtonHeight);
        m_ignore->button()->setFrame(ignoreFrame);
        if (tablet())
            m_accept->button()->setFrame(ignoreFrame.offsetBy(ignoreFrame.width() + 8, 0));
        else
            m_accept->button()->setFrame(ui::Rect(f.width() - kRight - b, y, b, kButtonHeight));
    }
    const bool expandable = !m_condensed && canExpandQuote();
    m_expand->setHidden(!expandable);
    if (expandable)
        m_expand->setFrame(quoteExpansionButtonRect());
}

// Paints into the same rects that gave the row its height. A condensed row stops after the avatar,
// name and time, just as heightForShare counts only the name for it.
void STWShareAttributionCell::drawRect(ui::GraphicsContext& context, const ui::Rect& rect)
{
    ui::View::drawRect(context, rect);
    if (!m_share)
        return;
    const int style = panelStyle();
    auto styles = stylesFor(style);
    const double width = bounds().width();
    if (const ui::ImagePtr picture = avatar())
        context.drawImage(picture, ui::Rect(kLeft, kTop, kAvatarSide, kAvatarSide));
    const ui::Rect names = rectOfShareStringForShare(m_share, width);
    STWComptability::drawInRect(namesStringForShare(m_share, style), context, names, 2, 0, ui::LineBreakMode::TruncateTail);
    // The stored time is in seconds since the epoch, read as UTC.
    const QString time = relativeDateString(QDateTime::fromSecsSinceEpoch(qint64(m_share->timeShared()), Qt::UTC),
                                            STWNotificationLayout::now());
    if (!time.isEmpty()) {
        const ui::Font meta = styles->metaFont();
        const double w = std::ceil(meta.sizeOfText(time, 0, 1).width);
        context.drawText(time, ui::Rect(width - kRight - w, names.origin.y + 3, w, names.height()), meta, styles->metaColor(),
                         ui::TextAlignment::Right, ui::LineBreakMode::Clip, 1);
    }
    if (m_condensed)
        return;
    if (!m_share->comment().isEmpty())
        context.drawText(m_share->comment(), rectOfCommentForShare(m_share, width), styles->commentFont(),
                         styles->commentColor(), ui::TextAlignment::Left, ui::LineBreakMode::WordWrap);
    if (const auto quote = quoteString()) {
        const ui::Rect quoteRect = rectOfQuoteForShare(m_share, width);
        const STWFramesetter framesetter = STWComptability::newFramesetter(*quote);
        STWComptability::drawInRect(*quote, context, quoteRect, numberOfQuoteLines(), 0, ui::LineBreakMode::WordWrap,
                                    STWVerticalAlignmentTop, &framesetter);
        // Measures the text as laid out within the rect, so the bar ends with the quote's last
        // line. The bar's x works out at 36 - 16 = 20 on a phone and 90 - 27 = 63 on a tablet, in
        // line with the comment's left edge.
        const ui::Rect drawn = STWComptability::textRectForBounds(*quote, quoteRect, numberOfQuoteLines(),
                                                                  STWVerticalAlignmentTop, &framesetter);
        context.fillRect(ui::Rect(quoteRect.origin.x - quoteTextLeftInset(), quoteRect.origin.y, 1.5, drawn.height()),
                         styles->color(QStringLiteral("quoteLine")).value_or(styles->metaColor()));
    }
}

int STWShareAttributionCell::numberOfQuoteLines() const
{
    const int lines = numberOfQuoteLinesForShare(m_share);
    qCDebug(lcFriends) << "Share" << m_share.get() << "Expanded?" << (lines == 0) << "- number of lines :" << lines;
    return lines;
}

std::optional<ui::AttributedString> STWShareAttributionCell::quoteString() const { return quoteFor(m_share, panelStyle()); }

// rectOfQuoteForShare has already taken 40 points from a truncated quote, so they are added back
// before asking again. A quote that fitted in four lines merely gets more room and still fits, so
// it shows no button.
bool STWShareAttributionCell::canExpandQuote() const
{
    if (!m_share || m_share->quote().isEmpty() || m_share->isQuoteExpanded())
        return false;
    const auto quote = quoteString();
    const ui::Rect rect = rectOfQuoteForShare(m_share, bounds().width());
    // Measured at the width before the button's room was taken.
    const double width = rect.width() + 40;
    return quote && STWComptability::willBeTruncatedInSize(*quote, ui::Size(width, 100000), numberOfQuoteLines());
}

// Centred on the quote's height: half of the 27-point button is the 13.5 taken from the middle.
ui::Rect STWShareAttributionCell::quoteExpansionButtonRect() const
{
    const ui::Rect quote = rectOfQuoteForShare(m_share, bounds().width());
    return ui::Rect(bounds().width() - 20 - 35, quote.midY() - 13.5, 35, 27);
}

void STWShareAttributionCell::addToList()
{
    if (m_attribution)
        m_attribution->didAcceptFromCell(this);
}

void STWShareAttributionCell::ignore()
{
    if (m_attribution)
        m_attribution->didIgnoreFromCell(this);
}

// The flag is set on the share before the reload, because the panel measures the row from the
// share and would otherwise get the four-line height again. Nothing here sets it back to false.
void STWShareAttributionCell::expandQuote()
{
    if (!m_share)
        return;
    m_share->setQuoteExpanded(true);
    setNeedsDisplay();
    if (m_attribution)
        m_attribution->reloadCell(this);
    setNeedsDisplay();
}

// Expands a shortened quote; one already expanded is left as it is. Only the vertical position
// counts, so a tap beside the quote but level with its lines works too.
void STWShareAttributionCell::didTapToCollapseQuote(const ui::Point& location)
{
    if (!m_share || m_share->isQuoteExpanded())
        return;
    const ui::Rect quote = rectOfQuoteForShare(m_share, bounds().width());
    if (quote.height() > 0 && location.y > quote.minY() && location.y < quote.maxY())
        expandQuote();
}

// Leaves touches on a visible answer button to that button. Hidden ones are skipped, so when the
// share is not pending the tap gets touches over the whole row.
bool STWShareAttributionCell::shouldReceiveTouchAt(const ui::Point& location) const
{
    for (const auto& button : {m_accept->button(), m_ignore->button()}) {
        if (!button->isHidden() && button->frame().contains(location))
            return false;
    }
    return true;
}

std::shared_ptr<STWFriend> STWShareAttributionCell::fromFriend() const { return m_share ? m_share->fromFriend() : nullptr; }

// Ties a request to its sender, so that a row can pick its own answer out of the notifications.
// Sender 7 gives "STWShareAttribution-Avatar:7"; a share without a friend gives an empty key,
// which imageInfoFetched rejects.
QString STWShareAttributionCell::avatarNotificationKey() const
{
    const auto person = fromFriend();
    return person ? QStringLiteral("STWShareAttribution-Avatar:%1").arg(person->localFriendId().value_or(0)) : QString();
}

// Called while drawing, so it does not wait: it returns the default picture at once and the real
// one on a repaint after the answer has come.
ui::ImagePtr STWShareAttributionCell::avatar()
{
    if (m_avatar)
        return m_avatar;
    // One request per share shown: an answer without a picture (a broken address) is not asked for again.
    if (const auto person = fromFriend(); person && !m_avatarRequested) {
        m_avatarRequested = true;
        person->avatarWithSize(QSizeF(kAvatarSide, kAvatarSide), avatarNotificationKey());
    }
    return STWItemCell::defaultAvatarImage();
}

// Each row observes the same notification and hears of other images too. A late answer for a
// previous sender carries another key than the current share's and is dropped.
void STWShareAttributionCell::imageInfoFetched(const Notification& notification)
{
    const QVariant value = notification.userInfo.value(QStringLiteral("request"));
    if (!value.canConvert<ImageRequestPtr>())
        return;
    const ImageRequestPtr request = value.value<ImageRequestPtr>();
    const QString key = avatarNotificationKey();
    if (!request || key.isEmpty() || request->notificationKey() != key)
        return;
    m_avatar = request->assetSizedPath().isEmpty() ? nullptr
                                                    : ui::Image::fromFile(request->assetSizedPath(), ui::Screen::main().scale());
    if (m_avatar)
        setNeedsDisplay();
}
