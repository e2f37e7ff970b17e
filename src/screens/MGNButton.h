#pragma once
// The button inside a toolbar item: a custom highlight, its image right of its title, inset backgrounds, and
// the item's icon styles brought up to date before it draws. Main thread only.
#include "platform/ui/Button.h"

class MGNBarButtonItem;

class MGNButton : public ui::Button {
public:
    explicit MGNButton(const ui::Rect& frame = ui::Rect());

    MGNBarButtonItem* parentBarItem() const { return m_parent; }
    void setParentBarItem(MGNBarButtonItem* item) { m_parent = item; }
    bool useCustomHighlightedBehavior() const { return m_customHighlight; }
    void setUseCustomHighlightedBehavior(bool on);
    bool rightAlignImageWithTitle() const { return m_rightAlign; }
    void setRightAlignImageWithTitle(bool on);
    ui::EdgeInsets backgroundInsets() const { return m_backgroundInsets; }
    void setBackgroundInsets(const ui::EdgeInsets& insets);

    // Setting the selected background (not nil) turns on the custom highlight; any other state turns it off.
    void setBackgroundImage(ui::ImagePtr image, unsigned state);
    void touchDown();
    void touchUp();
    void setCustomHighlighted(bool on);

    void setHighlighted(bool h) override;
    ui::Rect backgroundRectForBounds(const ui::Rect& b) const override;
    void layoutSubviews() override;
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;
    QString className() const override { return QStringLiteral("MGNButton"); }

private:
    MGNBarButtonItem* m_parent = nullptr;
    bool m_customHighlight = false, m_rightAlign = false, m_forcing = false;
    ui::EdgeInsets m_backgroundInsets;
};
