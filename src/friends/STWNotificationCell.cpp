/*
 * Draws the rows of the inbox list and turns taps on their buttons into calls on the screen or on
 * the notice. A base row draws background, share text, quote and separator from its layout, and
 * three variants add buttons for a pending share, a block prompt and a notice. Data arrives
 * through setNotification; texts and most rectangles come from the item layout, which is looked up
 * and cast again at each use, so a row without a fitting layout skips that drawing. Share and
 * block taps go to the inbox screen with the cell as argument, while notice taps run the handlers
 * stored in the notice itself.
 */
#include "friends/STWNotificationCell.h"

#include "data/extras/ThemeHelpers.h"
#include "data/list/STWNotification.h"
#include "friends/STWNoticeNotification.h"
#include "friends/STWNotificationLayout.h"
#include "friends/STWNotificationsViewController.h"
#include "screens/AttributedText.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/STWStyles.h"

// ---- the base row ----------------------------------------------------------------------------------------------

STWNotificationCell::STWNotificationCell(const QString& reuseIdentifier) : STWItemCell(reuseIdentifier)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

// Builds a titled button, adds its view to the cell and returns the item for the caller to store.
// The tap handler holds a bare pointer to the cell, so the button does not keep its own cell
// alive; ownership is taken only while a tap runs. The action receives the cell that made the
// button, which is what lets the subclasses downcast it with static_cast.
std::shared_ptr<MGNBarButtonItem> STWNotificationCell::makeButton(const QString& title, int barStyle, bool tinted,
                                                                  std::function<void(STWNotificationCell&)> action)
{
    const int toolbarStyle = styleCodeLightOrDark(true);
    auto item = MGNBarButtonItem::withTitle(title, barStyle, toolbarStyle, this, title,
                                            [this, action](MGNBarButtonItem&) {
                                                // The answer may drop this row: keep the cell until it returns.
                                                const auto keep = sharedAs<STWNotificationCell>();
                                                action(*this);
                                            });
    (void)tinted;
    item->setFixedSize(true);
    if (auto view = item->button())
        addSubview(view);
    return item;
}

void STWNotificationCell::setNotification(std::shared_ptr<STWNotification> notification)
{
    // Stored before anything else, because overrides read the entry back through notification()
    // after this method returns.
    m_notification = std::move(notification);
    // The "…" button is made once, on the first entry, and kept when the cell is given another
    // one. It starts hidden, and layoutSubviews decides whether it shows.
    if (!m_expandQuoteButton) {
        m_expandQuoteButton = makeButton(QStringLiteral("\u2026"), 1, false,
                                         [](STWNotificationCell& cell) { cell.expandQuote(); });
        // Undoes the fixed size that makeButton sets for its buttons.
        m_expandQuoteButton->setFixedSize(false);
        m_expandQuoteButton->button()->setHidden(true);
    }
    setDimmed(false);
    setNeedsLayout();
    setNeedsDisplay();
}

STWNotificationsViewController* STWNotificationCell::notificationViewController() const
{
    return dynamic_cast<STWNotificationsViewController*>(viewController());
}

std::shared_ptr<STWNotificationLayout> STWNotificationCell::notificationLayout() const
{
    return std::dynamic_pointer_cast<STWNotificationLayout>(itemLayout());
}

// The expanded state is kept in the layout, not in the cell, so it must be set before the screen
// is asked to reload the row.
void STWNotificationCell::expandQuote()
{
    if (const auto layout = notificationLayout())
        layout->setQuoteExpanded(true);
    if (auto screen = notificationViewController())
        screen->reloadCell(this);
}

void STWNotificationCell::layoutSubviews()
{
    STWItemCell::layoutSubviews();
    // No expand button exists until the first setNotification, and layout may run before that.
    if (!m_expandQuoteButton)
        return;
    const auto layout = notificationLayout();
    const bool show = layout && layout->canExpandQuote();
    m_expandQuoteButton->button()->setHidden(!show);
    if (show)
        m_expandQuoteButton->button()->setFrame(layout->quoteExpansionButtonRect());
}

// The fill goes down before the base class draws its background, so whatever the base paints lies
// on top of it. Without a style only the base part is drawn.
void STWNotificationCell::drawBackground(ui::GraphicsContext& context)
{
    const auto style = itemStyle();
    if (style)
        context.fillRect(bounds(), style->color(QStringLiteral("notificationsBackground")).value_or(ui::Color::white(0.93)));
    STWItemCell::drawBackground(context);
}

// Adds the comment and the time to what the base class draws for a share. An empty time or a
// rectangle without width ends the method before the graphics state is touched.
void STWNotificationCell::drawShare(ui::GraphicsContext& context)
{
    STWItemCell::drawShare(context);
    drawComment(context);
    const auto layout = notificationLayout();
    if (!layout)
        return;
    const QString time = layout->timeString();
    const ui::Rect rect = layout->timeRect();
    if (time.isEmpty() || rect.width() <= 0)
        return;
    const auto style = itemStyle();
    // The clip keeps the one-line time inside its rectangle; restore() must follow, or later
    // drawing in this context would be clipped too.
    context.save();
    context.clipToRect(rect);
    context.drawText(time, rect, style->font(QStringLiteral("shareDate")).value_or(ui::Font()), style->metaColor(),
                     ui::TextAlignment::Left, ui::LineBreakMode::Clip, 1);
    context.restore();
}

void STWNotificationCell::drawSharers(ui::GraphicsContext& context)
{
    const auto layout = notificationLayout();
    if (!layout)
        return;
    if (const auto sharer = layout->sharerString())
        STWComptability::drawInRect(*sharer, context, layout->sharerStringRect(), 2, 0, ui::LineBreakMode::TruncateTail);
}

void STWNotificationCell::drawComment(ui::GraphicsContext& context)
{
    const auto layout = notificationLayout();
    if (!layout)
        return;
    if (const auto comment = layout->commentString())
        STWComptability::drawInRect(*comment, context, layout->commentRect(), 0, 0, ui::LineBreakMode::TruncateTail);
}

// Draws the quote with the line count and framesetter held by the layout, then a grey bar 1.5 wide
// at the left edge of the inner content, as tall as the quote.
void STWNotificationCell::drawExcerpt(ui::GraphicsContext& context)
{
    const auto layout = notificationLayout();
    if (!layout)
        return;
    const auto quote = layout->quoteString();
    if (!quote)
        return;
    const ui::Rect rect = layout->quoteRect();
    STWComptability::drawInRect(*quote, context, rect, layout->numberOfQuoteLines(), 0, ui::LineBreakMode::WordWrap,
                                STWVerticalAlignmentTop, layout->quoteFramesetter());
    context.fillRect(ui::Rect(layout->contentInnerRect().origin.x, rect.origin.y, 1.5, rect.height()), ui::Color::white(0.8));
}

void STWNotificationCell::drawAccents(ui::GraphicsContext& context)
{
    const auto layout = itemLayout();
    const auto style = itemStyle();
    if (!layout || !style)
        return;
    const ui::Rect content = layout->contentRect();
    // A separator 0.5 high that leaves 1 free below it: in a row 100 high it runs from 98.5 to 99.
    context.fillRect(ui::Rect(content.origin.x, layout->height() - 1.5, content.width(), 0.5),
                     style->color(QStringLiteral("notificationsAccent")).value_or(ui::Color::white(0.66)));
}

std::shared_ptr<STWFriend> STWNotificationCell::friendForShare() const
{
    return m_notification ? m_notification->friendRecord() : nullptr;
}

// ---- a pending share -------------------------------------------------------------------------------------------

STWNotificationIncomingShareCell::STWNotificationIncomingShareCell(const QString& reuseIdentifier)
    : STWNotificationCell(reuseIdentifier)
{
    m_accept = makeButton(QStringLiteral("Add to List"), 2, true, [](STWNotificationCell& cell) {
        static_cast<STWNotificationIncomingShareCell&>(cell).accept();
    });
    m_ignore = makeButton(QStringLiteral("Ignore"), 1, false, [](STWNotificationCell& cell) {
        static_cast<STWNotificationIncomingShareCell&>(cell).ignore();
    });
}

// Both buttons hide together once the share is accepted or when the layout is of another kind. The
// state is read from the layout, so a change shows at the next layout pass.
void STWNotificationIncomingShareCell::layoutSubviews()
{
    STWNotificationCell::layoutSubviews();
    const auto layout = std::dynamic_pointer_cast<STWNotificationIncomingShareLayout>(itemLayout());
    const bool hidden = !layout || layout->isAccepted();
    m_accept->button()->setHidden(hidden);
    m_ignore->button()->setHidden(hidden);
    if (hidden)
        return;
    const ui::Rect inner = layout->contentInnerRect();
    // Buttons are 42 high and end 8 above the bottom edge: with a height of 120, y is 70 and they
    // end at 112. Ignore sits at the left and Add to List at the right, each 117 wide, so the
    // inner width must be at least 234 to keep them apart.
    const double y = bounds().height() - 8 - 42;
    m_ignore->button()->setFrame(ui::Rect(inner.origin.x, y, 117, 42));
    m_accept->button()->setFrame(ui::Rect(inner.maxX() - 117, y, 117, 42));
}

void STWNotificationIncomingShareCell::setHighlighted(bool highlighted, bool animated)
{
    STWNotificationCell::setHighlighted(highlighted, animated);
    // Cleared after the base call, so that highlighting the row does not leave its buttons looking
    // pressed. The same order holds in setSelected.
    m_accept->button()->setHighlighted(false);
    m_ignore->button()->setHighlighted(false);
}

void STWNotificationIncomingShareCell::setSelected(bool selected, bool animated)
{
    STWNotificationCell::setSelected(selected, animated);
    m_accept->button()->setSelected(false);
    m_ignore->button()->setSelected(false);
}

// Hands the cell to the inbox screen, which does the actual work; in a cell outside such a screen
// the tap does nothing.
void STWNotificationIncomingShareCell::accept()
{
    if (auto screen = notificationViewController())
        screen->didAcceptFromCell(this);
}

void STWNotificationIncomingShareCell::ignore()
{
    if (auto screen = notificationViewController())
        screen->didIgnoreFromCell(this);
}

// ---- a block prompt --------------------------------------------------------------------------------------------

STWNotificationBlockCell::STWNotificationBlockCell(const QString& reuseIdentifier) : STWNotificationCell(reuseIdentifier)
{
    m_block = makeButton(QStringLiteral("Block"), 1, false, [](STWNotificationCell& cell) {
        static_cast<STWNotificationBlockCell&>(cell).block();
    });
}

void STWNotificationBlockCell::layoutSubviews()
{
    STWNotificationCell::layoutSubviews();
    const auto layout = itemLayout();
    if (!layout)
        return;
    const ui::Rect inner = layout->contentInnerRect();
    // Right-aligned and centred vertically: in a row 44 high, y is (44 - 30) / 2 = 7.
    m_block->button()->setFrame(ui::Rect(inner.maxX() - 80, (bounds().height() - 30) / 2, 80, 30));
}

// Replaces the base drawing instead of extending it, so no comment or time appears in this row,
// only one centred line.
void STWNotificationBlockCell::drawShare(ui::GraphicsContext& context)
{
    const auto layout = std::dynamic_pointer_cast<STWNotificationBlockLayout>(itemLayout());
    if (!layout)
        return;
    const ui::Rect inner = layout->contentInnerRect();
    // The text gives up 90 on the right: 80 for the Block button and a gap of 10. With an inner
    // width of 300, the text ends at 210 and the button starts at 220.
    STWComptability::drawInRect(layout->blockString(), context, ui::Rect(inner.origin.x, 0, inner.width() - 90, layout->height()),
                                1, 0, ui::LineBreakMode::TruncateTail, STWVerticalAlignmentCenter);
}

void STWNotificationBlockCell::block()
{
    if (auto screen = notificationViewController())
        screen->didBlockFromCell(this);
}

// ---- a notice --------------------------------------------------------------------------------------------------

STWNotificationNoticeCell::STWNotificationNoticeCell(const QString& reuseIdentifier) : STWNotificationCell(reuseIdentifier)
{
    // Has no title yet; setNotification fills it in from the notice.
    m_action = makeButton(QString(), 2, true, [](STWNotificationCell& cell) {
        static_cast<STWNotificationNoticeCell&>(cell).actionButtonTapped();
    });
    m_ignore = makeButton(QStringLiteral("Ignore"), 1, false, [](STWNotificationCell& cell) {
        static_cast<STWNotificationNoticeCell&>(cell).ignoreButtonTapped();
    });
}

// Null when the row has no entry or the entry is not a notice, so callers must check it.
std::shared_ptr<STWNoticeNotification> STWNotificationNoticeCell::notice() const
{
    return std::dynamic_pointer_cast<STWNoticeNotification>(notification());
}

std::shared_ptr<STWNotificationNoticeLayout> STWNotificationNoticeCell::noticeLayout() const
{
    return std::dynamic_pointer_cast<STWNotificationNoticeLayout>(itemLayout());
}

void STWNotificationNoticeCell::setNotification(std::shared_ptr<STWNotification> notification)
{
    // The base call must come first: notice() reads the stored entry, and the parameter is empty
    // after the move.
    STWNotificationCell::setNotification(std::move(notification));
    if (const auto n = notice()) {
        m_action->setCustomTitle(n->actionButtonTitle);
        // Set for each notice, with "Ignore" as the fallback, so a reused cell does not keep the
        // previous notice's title.
        m_ignore->setCustomTitle(n->ignoreButtonTitle.isEmpty() ? QStringLiteral("Ignore") : n->ignoreButtonTitle);
    }
}

void STWNotificationNoticeCell::layoutSubviews()
{
    STWNotificationCell::layoutSubviews();
    const auto layout = noticeLayout();
    const auto n = notice();
    m_action->button()->setHidden(!layout);
    // Ignoring needs a notice that permits it as well as a layout; the action button needs the
    // layout alone. A hidden ignore button keeps its old frame, since the frame is set only when
    // the button shows.
    m_ignore->button()->setHidden(!layout || !n || !n->canIgnore);
    if (!layout)
        return;
    m_action->button()->setFrame(layout->actionButtonRect());
    if (n && n->canIgnore)
        m_ignore->button()->setFrame(layout->ignoreButtonRect());
}

// Also draws the description, even when there is no title string. The limit of 1000 lines leaves
// the height in practice to the layout's rectangle.
void STWNotificationNoticeCell::drawTitle(ui::GraphicsContext& context)
{
    const auto layout = noticeLayout();
    if (!layout)
        return;
    if (const auto title = layout->titleString())
        STWComptability::drawInRect(*title, context, layout->titleRect(), 1000, 0, ui::LineBreakMode::WordWrap);
    drawDescription(context);
}

void STWNotificationNoticeCell::drawDescription(ui::GraphicsContext& context)
{
    const auto layout = noticeLayout();
    if (!layout)
        return;
    if (const auto text = layout->descriptionString())
        STWComptability::drawInRect(*text, context, layout->descriptionRect(), 1000, 0, ui::LineBreakMode::WordWrap);
}

void STWNotificationNoticeCell::setHighlighted(bool highlighted, bool animated)
{
    STWNotificationCell::setHighlighted(highlighted, animated);
    m_action->button()->setHighlighted(false);
    m_ignore->button()->setHighlighted(false);
}

void STWNotificationNoticeCell::setSelected(bool selected, bool animated)
{
    STWNotificationCell::setSelected(selected, animated);
    m_action->button()->setSelected(false);
    m_ignore->button()->setSelected(false);
}

void STWNotificationNoticeCell::actionButtonTapped()
{
    // The local pointer keeps the notice, and with it the running handler, alive even if the
    // handler removes the notice from the list. The handler gets the notice as its argument and so
    // need not capture it, which would make the notice own itself.
    const auto n = notice();
    if (n && n->actionHandler)
        n->actionHandler(n);
}

void STWNotificationNoticeCell::ignoreButtonTapped()
{
    const auto n = notice();
    if (n && n->ignoreHandler)
        n->ignoreHandler(n);
}
