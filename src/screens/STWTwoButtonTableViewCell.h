#pragma once
// A table row holding two buttons (any views) side by side that share the row's width, a few points apart;
// either can be hidden, and the other then takes the whole row. The row itself takes no touches: a touch
// reaches the button under it, or passes the row by. Rows such as cancel and save, or library and camera,
// derive from it. Main thread only.
#include "screens/STWTableViewCell.h"

class STWTwoButtonTableViewCell : public STWTableViewCell {
public:
    explicit STWTwoButtonTableViewCell(const QString& reuseIdentifier);

    // A plain, clear background, the theme, and no touches for the content and background views. Replaces the
    // base cell's set-up (no caret, no drawn background).
    void setup() override;
    // The base's colours, a clear background view, and the buttons' own restyle where they have one.
    void updateStyle() override;

    const ui::ViewPtr& leftButton() const { return m_leftButton; }
    void setLeftButton(const ui::ViewPtr& button);
    const ui::ViewPtr& rightButton() const { return m_rightButton; }
    void setRightButton(const ui::ViewPtr& button);
    bool leftButtonHidden() const { return m_leftButtonHidden; }
    void setLeftButtonHidden(bool hidden);
    bool rightButtonHidden() const { return m_rightButtonHidden; }
    void setRightButtonHidden(bool hidden);

    // The buttons' frames in the content view: its bounds widened by 2.5 points on each side (to the pixel
    // grid), split in half with a gap of twice 1.75 points (to the pixel grid); a hidden button's rectangle is
    // empty and the other takes the whole.
    void getRectForLeftButton(ui::Rect* left, ui::Rect* right) const;

    void layoutSubviews() override;
    ui::ViewPtr hitTest(ui::Point p, const ui::Event* event) override;
    QString className() const override { return QStringLiteral("STWTwoButtonTableViewCell"); }

private:
    void replaceButton(ui::ViewPtr& slot, const ui::ViewPtr& button);

    ui::ViewPtr m_leftButton, m_rightButton;
    bool m_leftButtonHidden = false, m_rightButtonHidden = false;
};
