/*
 * Connects a table row's switch with a stored user default in both directions. Filling the cell
 * reads the default into the switch; a flip travels back through `switchChanged` to the settings
 * screen, which gets the new value first and then runs the row's callback. One flag separates the
 * two directions, so loading a value does not count as an edit.
 */
#include "webapp/STWJSONSwitchCell.h"

#include "data/extras/DefaultsHelpers.h"
#include "platform/foundation/Values.h"
#include "webapp/STWJSONListViewController.h"

STWJSONSwitchCell::STWJSONSwitchCell(const QString& reuseIdentifier)
    : STWJSONListCell(reuseIdentifier)
{
}

void STWJSONSwitchCell::setup()
{
    STWJSONListCell::setup();
    m_switch = STWSwitch::create();
    m_switch->setAlpha(1.0);
    setAccessoryView(m_switch);
    // The cell owns the switch, so the handler holds the cell weakly; a strong capture would form
    // a cycle that keeps both alive.
    std::weak_ptr<STWJSONSwitchCell> weak = sharedAs<STWJSONSwitchCell>();
    m_switch->addTarget(this, QStringLiteral("switchChanged"), ui::ControlEventValueChanged,
                        [weak](ui::Control&, const ui::Event*) {
                            if (auto self = weak.lock())
                                self->switchChanged();
                        });
}

void STWJSONSwitchCell::updateStyle()
{
    STWJSONListCell::updateStyle();
    if (m_switch)
        m_switch->updateStyle();
}

void STWJSONSwitchCell::layoutSubviews()
{
    STWJSONListCell::layoutSubviews();
    m_switch->setFrame(ui::Rect(bounds().size.width - 90, 8, STWSwitch::kWidth, STWSwitch::kHeight));
    m_switch->setAlpha(1.0);
}

void STWJSONSwitchCell::setRowDictionary(const QVariantMap& row)
{
    STWJSONListCell::setRowDictionary(row);
    const QString key = stringValue(row.value(QStringLiteral("prefKey")));
    if (!key.isEmpty() && m_switch) {
        // Without the flag, a change event raised by `setOn` would be reported as the user's edit
        // merely because the row was shown.
        m_ignoreSwitchChange = true;
        m_switch->setOn(boolValue(getDefault(key)), false);
        m_ignoreSwitchChange = false;
    }
    setAccessibilityValue(m_switch && m_switch->isOn() ? QStringLiteral("on") : QStringLiteral("off"));
}

void STWJSONSwitchCell::toggle()
{
    m_switch->toggle(true);
}

void STWJSONSwitchCell::switchChanged()
{
    // Set ahead of the flag test, so the accessibility value follows the switch on ignored changes
    // too.
    setAccessibilityValue(m_switch->isOn() ? QStringLiteral("on") : QStringLiteral("off"));
    if (m_ignoreSwitchChange)
        return;
    auto screen = JSONListView();
    if (!screen)
        return;
    const QVariantMap row = rowDictionary();
    screen->optionChangedToValue(m_switch->isOn(), stringValue(row.value(QStringLiteral("prefKey"))));
    const QString callback = stringValue(row.value(QStringLiteral("callback")));
    if (!callback.isEmpty())
        screen->performAction(QStringLiteral("action_") + callback, row);
}
