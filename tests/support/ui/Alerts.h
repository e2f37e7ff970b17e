#pragma once
// Answering the alert on screen as a user does: a touch on the centre of its button.
#include "support/Wait.h"

#include "platform/ui/AlertView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

#include <QString>

namespace uitest {

// Waits for an alert (the newest one shown), then taps its button titled `title`; false when no alert came or
// it has no such button. The alert's own animation and the answer run before this returns.
inline bool tapAlertButton(const QString& title, int timeoutMs = 5000)
{
    auto settle = [] {
        ui::View::runLayoutPass();
        test::runEventsFor(50);
        ui::View::runLayoutPass();
    };
    if (!test::waitUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, timeoutMs))
        return false;
    auto alert = ui::AlertView::visibleAlerts().back();
    settle();
    for (const auto& button : alert->buttons())
        if (button->titleForState(ui::ControlStateNormal) == title) {
            const ui::Point c = button->convertPointToView(
                ui::Point(button->bounds().size.width / 2, button->bounds().size.height / 2), nullptr);
            ui::Screen::main().tap(c);
            settle();
            return true;
        }
    return false;
}

} // namespace uitest
