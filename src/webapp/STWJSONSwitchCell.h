#pragma once
// The cell of a "switch" row: the row cell with an on/off switch bound to the row's user-defaults key. A change
// the user makes is reported to the settings screen (which stores or confirms it), then the row's callback
// operation runs; moving the switch from the stored value reports nothing. It never shows a pressed state.
#include "screens/STWSwitch.h"
#include "webapp/STWJSONListCell.h"

class STWJSONSwitchCell : public STWJSONListCell {
public:
    explicit STWJSONSwitchCell(const QString& reuseIdentifier);

    void setup() override;
    void updateStyle() override;
    void layoutSubviews() override;
    void setRowDictionary(const QVariantMap& row) override;
    void setSelected(bool, bool) override {}
    void setHighlighted(bool, bool) override {}

    std::shared_ptr<STWSwitch> accessorySwitch() const { return m_switch; }
    // Flips the switch, animated, as a tap on it does.
    void toggle();
    void switchChanged();

    QString className() const override { return QStringLiteral("STWJSONSwitchCell"); }

private:
    bool m_ignoreSwitchChange = false;
    std::shared_ptr<STWSwitch> m_switch;
};
