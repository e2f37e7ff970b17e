/*
 * Shows sections of options as a table that drops from a toolbar on phones or sits in a popover on
 * tablets. The view is its own data source and delegate, reading rows from m_content and passing a
 * choice to the selection delegate. One shared slot holds the open drop-down; opening another
 * replaces and closes it. Both ways of closing meet in finishClosing(), which tells the delegate
 * once and releases the touches and the slot.
 */
#include "screens/MGNOptionSelectorView.h"

#include "data/extras/DeviceHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "platform/foundation/Accessibility.h"
#include "screens/ColorAdditions.h"
#include "screens/ImageAdditions.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNBasicViewPopover.h"
#include "screens/MGNOptionSelectorCell.h"
#include "screens/MGNToolbar.h"
#include "screens/STWTableCellBackgroundView.h"
#include "screens/Styles.h"

#include <QPainterPath>

#include <cmath>

namespace {

const QString kRowIdentifier = QStringLiteral("optionSelectorRow");

// The slot is a strong reference, so an open drop-down stays alive without its creator holding it.
// Closing has to empty it.
std::shared_ptr<MGNOptionSelectorView>& openSelectorSlot()
{
    static std::shared_ptr<MGNOptionSelectorView> open;
    return open;
}

} // namespace

// MARK: - The drop-down

MGNOptionSelectorView::MGNOptionSelectorView(const QVariantList& content)
    : ui::TableView(ui::Rect(0, 0, 1, 1), ui::TableViewStyle::Plain)
{
    // Options come from pages too: only lists count as sections and only dictionaries as options.
    for (const QVariant& section : content) {
        if (section.typeId() != QMetaType::QVariantList)
            continue;
        QVariantList options;
        for (const QVariant& option : section.toList())
            if (option.typeId() == QMetaType::QVariantMap)
                options.append(option);
        // A list without a valid option is still kept as a section with no rows, so the section
        // count matches the lists passed in.
        m_content.append(QVariant(options));
    }
}

std::shared_ptr<MGNOptionSelectorView> MGNOptionSelectorView::create(const QVariantList& content)
{
    // The view registers itself through sharedAs(), which needs an owning shared pointer, so this
    // cannot be done in the constructor. Create drop-downs here, or they have no data source,
    // delegate or row factory.
    auto selector = std::make_shared<MGNOptionSelectorView>(content);
    selector->setDataSource(selector->sharedAs<ui::TableViewDataSource>());
    selector->setDelegate(selector->sharedAs<ui::TableViewDelegate>());
    selector->setRowHeight(kRowHeight);
    selector->setSeparatorColor(isDarkTextStyle() ? MGNColor::gray(66) : MGNColor::r(198, 198, 198));
    selector->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    // Only a starting value: setFrame() decides on scrolling again for each new height.
    selector->setScrollEnabled(false);
    selector->setOpaque(true);
    selector->setBackgroundColor(ui::Color::whiteColor());
    selector->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin |
                                  ui::FlexibleBottomMargin);
    selector->registerCellFactory(kRowIdentifier, [](const QString& identifier) -> std::shared_ptr<ui::TableViewCell> {
        return STWTableViewCell::create<MGNOptionSelectorCell>(identifier);
    });
    return selector;
}

QVariantMap MGNOptionSelectorView::optionForIndexPath(const ui::IndexPath& indexPath) const
{
    // An index outside the content gives an empty map, which callers read as an option without
    // title or image.
    if (indexPath.section < 0 || indexPath.section >= m_content.size())
        return {};
    const QVariantList rows = m_content[indexPath.section].toList();
    if (indexPath.row < 0 || indexPath.row >= rows.size())
        return {};
    return rows[indexPath.row].toMap();
}

double MGNOptionSelectorView::contentHeight() const
{
    double height = 0;
    // Must agree with heightForHeaderInSection(), or the frame will not fit the rows. Sections of
    // three and two options give five row heights plus one gap of 4.
    for (int s = 0; s < m_content.size(); ++s)
        height += (s > 0 ? 4 : 0) + kRowHeight * m_content[s].toList().size();
    return height;
}

int MGNOptionSelectorView::numberOfSectionsInTableView(ui::TableView*)
{
    return int(m_content.size());
}

int MGNOptionSelectorView::numberOfRowsInSection(ui::TableView*, int section)
{
    return section >= 0 && section < m_content.size() ? int(m_content[section].toList().size()) : 0;
}

std::optional<double> MGNOptionSelectorView::heightForHeaderInSection(ui::TableView*, int section)
{
    // The first section has no gap above it; contentHeight() counts the same 4 points for each
    // later one.
    return section == 0 ? 0.0 : 4.0;
}

ui::ViewPtr MGNOptionSelectorView::viewForHeaderInSection(ui::TableView*, int section)
{
    if (section == 0)
        return nullptr;
    auto separator = std::make_shared<ui::ImageView>(MGNImage::cachedResource(
        isDarkTextStyle() ? QStringLiteral("table_section_separator_night") : QStringLiteral("table_section_separator")));
    return separator;
}

std::shared_ptr<ui::TableViewCell> MGNOptionSelectorView::cellForRowAtIndexPath(ui::TableView* table,
                                                                                const ui::IndexPath& indexPath)
{
    auto cell = table->dequeueReusableCellWithIdentifier(kRowIdentifier, indexPath);
    const QVariantMap option = optionForIndexPath(indexPath);
    const QString imageName = option.value(QStringLiteral("image")).toString();
    ui::ImagePtr icon, highlighted;
    if (!imageName.isEmpty()) {
        if (auto source = MGNImage::cachedResource(imageName)) {
            // The image serves only as a shape: its alpha mask is filled with the theme's greys,
            // so one resource works for both themes and both states.
            const auto mask = MGNImage::newAlphaMask(source);
            icon = MGNImage::createIconWithMask(mask, MGNOptionSelectorCell::textGrey(), ui::Color::clear());
            highlighted = MGNImage::createIconWithMask(mask, MGNOptionSelectorCell::highlightGrey(),
                                                       isDarkTextStyle() ? ui::Color::clear() : ui::Color::whiteColor());
        }
    }
    // Set even when null, so that a reused row does not keep the icon of the option it showed
    // before.
    cell->imageView()->setImage(icon);
    cell->imageView()->setHighlightedImage(highlighted);
    cell->textLabel()->setText(option.value(QStringLiteral("title")).toString());
    // The cell centres its icon by width, so a new image needs a new layout.
    cell->setNeedsLayout();
    return cell;
}

void MGNOptionSelectorView::willDisplayCell(ui::TableView*, ui::TableViewCell* cell, const ui::IndexPath& indexPath)
{
    auto* row = dynamic_cast<STWTableViewCell*>(cell);
    if (!row)
        return;
    if (auto background = row->cellBackgroundView()) {
        background->setFirst(false);
        // Decided per section: in a section of three options, row 2 is the last. It is set both
        // ways because the row may have been used elsewhere.
        background->setLast(indexPath.row == numberOfRowsInSection(this, indexPath.section) - 1);
    }
}

void MGNOptionSelectorView::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath)
{
    auto delegate = selectionDelegate();
    if (!delegate)
        return;
    // The option is looked up after the reload, which is fine because reloading leaves m_content
    // unchanged. The drop-down does not close itself here; that is left to the delegate or another
    // caller.
    reloadData();
    delegate->selectorDidSelectOption(this, optionForIndexPath(indexPath));
}

// MARK: - Showing and closing

bool MGNOptionSelectorView::showFromMGNBarButtonItem(MGNBarButtonItem& item)
{
    // Phones take the sliding path in showFromToolbar(), tablets the popover path below. False
    // means nothing was opened, for example because the item has no toolbar or its host is not in
    // a window.
    MGNToolbar* toolbar = item.toolbar();
    if (!isPadDevice())
        return toolbar && showFromToolbar(*toolbar);
    ui::ViewPtr host = toolbar ? toolbar->superview() : nullptr;
    if (!host || !host->window())
        return false;
    reloadData();
    setFrame(ui::Rect(0, 0, 320, contentHeight()));
    auto popover = MGNBasicViewPopover::create(sharedAs<ui::View>(), false);
    // Stored before showing, because setOpenSelector() and the closing code look at it to tell a
    // popover from a sliding drop-down. A failed showing clears it again.
    m_popover = popover;
    std::weak_ptr<MGNOptionSelectorView> weak = sharedAs<MGNOptionSelectorView>();
    // However the popover closes, its callback leads to finishClosing(). The weak capture keeps
    // the callback from owning the list.
    popover->setCloseCallback([weak] {
        if (auto self = weak.lock())
            self->finishClosing();
    });
    if (!popover->showFromBarButtonItem(item, host)) {
        m_popover.reset();
        return false;
    }
    // The open drop-down on tablets too, so that opening another one closes this one.
    setOpenSelector(sharedAs<MGNOptionSelectorView>());
    // The list fills the popover's content area and follows it when the popover refits.
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // The full height set earlier is now cut to what the popover really offers; setFrame() turns
    // scrolling on if rows no longer fit.
    setFrame(ui::Rect(0, 0, 320, fittedHeight(popover->container()->bounds().height())));
    return true;
}

bool MGNOptionSelectorView::showFromToolbar(ui::View& toolbar)
{
    const ui::ViewPtr parent = toolbar.superview();
    if (!parent || !parent->window())
        return false;
    // Placed under the toolbar so that it can slide out from behind it. This must precede
    // showBlackout(), which finds the parent through superview() and puts the blackout beneath
    // this view.
    parent->insertSubviewBelow(sharedAs<ui::View>(), toolbar.sharedAs<ui::View>());
    reloadData();
    const ui::Rect t = toolbar.frame();
    // The room is what lies below the toolbar. With the toolbar ending at 64 and 200 points of
    // options in a parent 480 high, the list starts at y -136 and slides to 64.
    const double height = fittedHeight(parent->bounds().height() - t.maxY());
    // Starts hidden behind the toolbar, its bottom at the toolbar's bottom.
    setFrame(ui::Rect(0, t.maxY() - height, parent->bounds().width(), height));
    // The shadow falls outside the bounds and would be cut off by clipping.
    setClipsToBounds(false);
    layer().setShadowColor(ui::Color::black());
    layer().setShadowRadius(5);
    layer().setShadowOpacity(0.45);
    layer().setShadowOffset(ui::Size(0, 2));
    // Built from the bounds, so it has to follow the setFrame() call above.
    QPainterPath path;
    path.addRect(QRectF(0, 0, bounds().width(), bounds().height()));
    layer().setShadowPath(path);
    if (isDarkTextStyle())
        setSeparatorColor(MGNColor::r(68, 68, 68));
    showBlackout(true);
    auto self = sharedAs<MGNOptionSelectorView>();
    // The closures hold the view strongly, keeping it alive until the slide ends. Accessibility is
    // told only then, when the first row is in its final place.
    ui::View::animate(kSlideDuration, [self, t] {
        const ui::Rect f = self->frame();
        self->setFrame(ui::Rect(f.minX(), t.maxY(), f.width(), f.height()));
    }, [self](bool) {
        const auto cell = self->cellForRowAtIndexPath(ui::IndexPath(0, 0));
        Accessibility::postNotification(Accessibility::Kind::LayoutChanged, cell.get());
    });
    return true;
}

double MGNOptionSelectorView::fittedHeight(double room) const
{
    const double height = contentHeight();
    // Without positive room the full height is returned instead of zero. 300 points of options
    // give 200 in a room of 200, and 300 in a room of 0.
    return room <= 0 || height <= room ? height : room;
}

void MGNOptionSelectorView::setFrame(const ui::Rect& frame)
{
    ui::TableView::setFrame(frame);
    // A list longer than the room it has scrolls inside it, so every option stays reachable.
    const double rows = contentHeight();
    // Half a point of tolerance keeps rounding from enabling scrolling: 199.7 points for 200
    // points of rows does not scroll.
    setScrollEnabled(bounds().height() + 0.5 < rows);
    // When the view grows, the old offset can lie beyond the new end, so it is pulled back to the
    // furthest valid position.
    const ui::Point offset = contentOffset(), most = maximumContentOffset();
    if (offset.y > most.y)
        setContentOffset(ui::Point(offset.x, std::max(minimumContentOffset().y, most.y)));
}

void MGNOptionSelectorView::showBlackout(bool show)
{
    const ui::ViewPtr parent = superview();
    // Made once and reused for fading out, with the parent's size if there is one.
    if (!m_blackout) {
        m_blackout = std::make_shared<ui::View>(ui::Rect(0, 0, parent ? parent->bounds().width() : 0,
                                                         parent ? parent->bounds().height() : 0));
        m_blackout->setBackgroundColor(MGNColor::r(46, 46, 46));
        m_blackout->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    }
    auto self = sharedAs<MGNOptionSelectorView>();
    if (show) {
        // Showing the blackout is also what registers a sliding drop-down as the open one, which
        // closes any other and takes hold of the touches.
        setOpenSelector(self);
        m_blackout->setAlpha(0);
        if (parent)
            parent->insertSubviewBelow(m_blackout, self);
    }
    const auto blackout = m_blackout;
    ui::View::animate(kSlideDuration, [blackout, show] { blackout->setAlpha(show ? 0.47 : 0); }, [self, show](bool) {
        if (show)
            return;
        // However the fade ended (done, or cut short by another animation), the blackout and this drop-down's
        // hold on the window's touches go.
        if (self->m_blackout)
            self->m_blackout->removeFromSuperview();
        self->m_blocking.release();
        // The slot is emptied only if it still names this drop-down; by the end of the fade
        // another may have taken it.
        if (openSelectorSlot() == self)
            openSelectorSlot().reset();
    });
}

void MGNOptionSelectorView::close()
{
    // A second call during the slide would start the animations again and move the view up twice.
    if (m_closing)
        return;
    m_closing = true;
    if (auto popover = m_popover.lock()) {
        // The rest happens in the close callback set when the popover was shown.
        popover->hide();
        return;
    }
    showBlackout(false);
    auto self = sharedAs<MGNOptionSelectorView>();
    ui::View::animate(0.2, [self] { self->layer().setShadowOpacity(0); });
    ui::View::animate(kSlideDuration, [self] {
        const ui::Rect f = self->frame();
        // Moves up by its own height, back behind the toolbar: from y 64 to -136 for a list 200
        // high.
        self->setFrame(ui::Rect(f.minX(), f.minY() - f.height(), f.width(), f.height()));
    }, [self](bool) { self->finishClosing(); });
}

void MGNOptionSelectorView::finishClosing()
{
    // Removing the view and emptying the slot can drop the last other references, so this one
    // keeps the object alive to the end of the method.
    auto self = sharedAs<MGNOptionSelectorView>();
    // Set here too, because a popover can reach this point without close() having been called.
    m_closing = true;
    if (!m_toldHidden) {
        m_toldHidden = true;
        if (auto delegate = selectionDelegate())
            delegate->selectorDidHide(this);
    }
    // While the popover still exists it keeps the list as its content, so only a sliding drop-down
    // is taken out of its parent.
    if (!m_popover.lock())
        removeFromSuperview();
    m_blocking.release();
    // A replaced drop-down finishes after its successor has entered the slot and must not clear
    // it.
    if (openSelectorSlot() == self)
        openSelectorSlot().reset();
    Accessibility::postNotification(Accessibility::Kind::LayoutChanged);
}

std::shared_ptr<MGNOptionSelectorView> MGNOptionSelectorView::openSelector()
{
    return openSelectorSlot();
}

void MGNOptionSelectorView::setOpenSelector(const std::shared_ptr<MGNOptionSelectorView>& selector)
{
    auto& open = openSelectorSlot();
    // Passing null releases the touches and empties the slot but does not close the drop-down;
    // closeOpenSelector() does that.
    if (!selector) {
        if (open)
            open->m_blocking.release();
        open.reset();
        return;
    }
    if (selector == open)
        return;
    const auto previous = open;
    // The new one goes in before the old one closes, so the old one's cleanup no longer finds
    // itself in the slot and leaves it alone.
    open = selector;
    // The replaced drop-down closes; left open, it would stay on screen holding the window's touches.
    if (previous)
        previous->close();
    // In a popover the popover holds the window's touches.
    if (selector->m_popover.lock())
        return;
    // The weak capture keeps the touch hold from owning the drop-down; a touch handled after it is
    // gone does nothing to it.
    std::weak_ptr<MGNOptionSelectorView> weak = selector;
    selector->m_blocking.hold(selector, [weak] {
        if (auto self = weak.lock())
            self->close();
        return true;
    });
}

void MGNOptionSelectorView::closeOpenSelector()
{
    // The local copy keeps the drop-down alive even if closing empties the slot at once.
    if (auto open = openSelectorSlot())
        open->close();
}
