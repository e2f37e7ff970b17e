#pragma once
// The base cell of the native screens: a drawn plain background, a caret accessory, semibold 15-point labels
// and the theme's colours, re-themed on MGNAppStyleChangedNotification for as long as the cell lives. Cells
// are made in two steps (construct, then `setup`), so the overridable set-up and theme run on the whole
// object: make them with `create`. Main thread only.
#include "platform/ui/ImageView.h"
#include "platform/ui/TableViewCell.h"
#include "screens/STWVariableHeightTableCell.h"

#include <memory>

class STWTableViewController;
class STWTableCellBackgroundView;

class STWTableViewCell : public ui::TableViewCell, public STWVariableHeightTableCell {
public:
    STWTableViewCell(const QString& reuseIdentifier, ui::TableViewCellStyle style = ui::TableViewCellStyle::Default);
    ~STWTableViewCell() override;

    // A cell of class T for the identifier, set up.
    template <typename T>
    static std::shared_ptr<T> create(const QString& reuseIdentifier)
    {
        auto cell = std::make_shared<T>(reuseIdentifier);
        cell->setup();
        return cell;
    }

    // 44 unless a subclass measures.
    double rowHeight() override { return 44; }
    ui::TableViewCellStyle cellStyle() const { return style(); }
    // Background, selected background, label fonts, the caret, the theme and its observation. Subclasses call
    // the base first.
    virtual void setup();
    virtual void updateStyle();
    // The labels' fill: the cell's colour, or clear while the row is selected or highlighted.
    virtual void updateLabelBackgrounds();
    void setSelected(bool selected, bool animated) override;
    void setHighlighted(bool highlighted, bool animated) override;

    virtual ui::Color textLabelColor() const;
    virtual ui::Color detailTextLabelColor() const;
    virtual ui::Color textLabelHighlightedColor() const;
    virtual ui::Color detailTextLabelHighlightedColor() const;

    // A new image view of the list caret.
    static std::shared_ptr<ui::ImageView> caretAccessoryView();
    // The background view when it is one of the drawn cell backgrounds.
    std::shared_ptr<STWTableCellBackgroundView> cellBackgroundView() const;

    std::shared_ptr<STWTableViewController> tableViewController() const { return m_tableViewController.lock(); }
    void setTableViewController(const std::shared_ptr<STWTableViewController>& c) { m_tableViewController = c; }

    void layoutSubviews() override;
    QString className() const override { return QStringLiteral("STWTableViewCell"); }

private:
    std::weak_ptr<STWTableViewController> m_tableViewController;
};
