#pragma once
// A button drawn as a grouped table row with all four corners rounded: its title at the left in semibold 15
// (grey 187 in the dark theme, black otherwise, black while held) and an optional accessory at the right, faded
// to two thirds unless the button is held or selected. Made with `create`. Main thread only.
#include "platform/ui/Button.h"

#include <memory>

class STWGroupedTableCellBackgroundView;

class STWGroupedTableCellButton : public ui::Button {
public:
    explicit STWGroupedTableCellButton(const ui::Rect& frame);
    ~STWGroupedTableCellButton() override;
    // A button set up and following the theme.
    static std::shared_ptr<STWGroupedTableCellButton> create(const ui::Rect& frame);

    void setup();
    void updateStyle();
    static ui::Color titleLabelColor();
    static ui::Color titleLabelHighlightedColor();

    ui::ViewPtr accessoryView() const { return m_accessoryView; }
    void setAccessoryView(const ui::ViewPtr& accessory);
    std::shared_ptr<STWGroupedTableCellBackgroundView> backgroundView() const { return m_backgroundView; }

    void setFrame(const ui::Rect& frame) override;
    void setHighlighted(bool highlighted) override;
    ui::Rect titleRectForContentRect(const ui::Rect& content) const override;
    void layoutSubviews() override;
    QString className() const override { return QStringLiteral("STWGroupedTableCellButton"); }

private:
    std::shared_ptr<STWGroupedTableCellBackgroundView> m_backgroundView;
    ui::ViewPtr m_accessoryView;
};
