/*
 * Connects the account store's access question to an alert whose button index becomes the yes or
 * no answer.
 */
#include "platform/sheets/AccountAccessPrompt.h"

#include "platform/services/SystemAccounts.h"
#include "platform/ui/AlertView.h"

namespace sheets {

void installAccountAccessPrompt()
{
    SystemAccounts::setAccessPrompt([](const QString& type, std::function<void(bool)> answer) {
        const QString service = SystemAccounts::displayName(type);
        auto alert = std::make_shared<ui::AlertView>(
            QStringLiteral("\u201CStowly\u201D Would Like Access to %1 Accounts").arg(service),
            QStringLiteral("The app can post and read with the accounts you signed into on this computer."),
            nullptr, QStringLiteral("Don\u2019t Allow"), QStringList{QStringLiteral("OK")});
        const int allow = alert->firstOtherButtonIndex();
        // Any index other than that of "OK" counts as a refusal. The handler does not capture the
        // alert, which would otherwise keep itself alive.
        alert->handler = [answer, allow](int index) { answer(index == allow); };
        alert->show();
    });
}

} // namespace sheets
