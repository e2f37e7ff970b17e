#pragma once
// The drop-down list of a selector toolbar item: the item's options in sections, each row an optional icon and
// a title. On tablets it shows in a popover pointing at the item; on phones it slides down from under the
// toolbar over a darkened screen. Choosing a row tells the selection delegate (the item). One drop-down is open
// at a time: opening another closes it. While a phone drop-down is open, the first touch outside it closes it
// and reaches nothing else; its entry in the window's blocking stack goes when it closes, however its
// animations end. Main thread only.
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "screens/MGNOptionSelectorDelegate.h"
#include "screens/STWTableViewCell.h"
#include "screens/BlockingHold.h"

#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class MGNBarButtonItem;
class MGNBasicViewPopover;
class MGNOptionSelectorView;
class MGNToolbar;

class MGNOptionSelectorView : public ui::TableView, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // A drop-down for `content` (sections of option dictionaries).
    static std::shared_ptr<MGNOptionSelectorView> create(const QVariantList& content);

    // Tablets: in a popover pointing at the item; phones: sliding down from under the item's toolbar. Nothing
    // shows for an item whose toolbar is not on screen. Both answer whether the drop-down shows.
    bool showFromMGNBarButtonItem(MGNBarButtonItem& item);
    bool showFromToolbar(ui::View& toolbar);
    void showBlackout(bool show);
    void close();

    static std::shared_ptr<MGNOptionSelectorView> openSelector();
    // A different drop-down closes the open one; nil forgets the open one and removes its blocking entry.
    static void setOpenSelector(const std::shared_ptr<MGNOptionSelectorView>& selector);
    static void closeOpenSelector();

    // `content`[section][row], or nothing.
    QVariantMap optionForIndexPath(const ui::IndexPath& indexPath) const;
    // The height of every row and separator.
    double contentHeight() const;

    const QVariantList& content() const { return m_content; }
    std::shared_ptr<MGNOptionSelectorDelegate> selectionDelegate() const { return m_selectionDelegate.lock(); }
    void setSelectionDelegate(const std::shared_ptr<MGNOptionSelectorDelegate>& d) { m_selectionDelegate = d; }
    std::shared_ptr<ui::View> blackoutView() const { return m_blackout; }
    bool closing() const { return m_closing; }
    std::shared_ptr<MGNBasicViewPopover> popover() const { return m_popover.lock(); }

    // Data source and delegate; the table's own `cellForRowAtIndexPath` (the row's cell in view) stays.
    using ui::TableView::cellForRowAtIndexPath;
    int numberOfSectionsInTableView(ui::TableView*) override;
    int numberOfRowsInSection(ui::TableView*, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForHeaderInSection(ui::TableView*, int section) override;
    ui::ViewPtr viewForHeaderInSection(ui::TableView*, int section) override;
    void willDisplayCell(ui::TableView*, ui::TableViewCell* cell, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override;

    // A list shorter than its rows scrolls; a list that grows again keeps its offset within its rows. In a
    // popover the list follows the popover's height (it refits when the device turns).
    void setFrame(const ui::Rect& frame) override;

    QString className() const override { return QStringLiteral("MGNOptionSelectorView"); }

    static constexpr double kRowHeight = 48;
    static constexpr double kSlideDuration = 0.3;

    explicit MGNOptionSelectorView(const QVariantList& content);

private:
    void finishClosing();
    // The list's height within `room` points; a taller list takes the room (and scrolls).
    double fittedHeight(double room) const;

    QVariantList m_content;
    std::weak_ptr<MGNOptionSelectorDelegate> m_selectionDelegate;
    std::shared_ptr<ui::View> m_blackout;
    bool m_closing = false;
    bool m_toldHidden = false;
    std::weak_ptr<MGNBasicViewPopover> m_popover;
    // This drop-down's entry on the window's blocking stack while it is open (phones).
    BlockingHold m_blocking;
};

using MGNOptionSelectorViewPtr = std::shared_ptr<MGNOptionSelectorView>;
