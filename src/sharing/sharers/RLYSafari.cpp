/*
 * Hands the redirect address of the item's link to the application to open, and reports the
 * share's end, finished or failed, before send() returns.
 */
#include "sharing/sharers/RLYSafari.h"

#include "data/extras/UrlHelpers.h"
#include "data/services/RLY.h"
#include "platform/app/Application.h"
#include "platform/foundation/Log.h"

QString RLYSafari::sharerTitle() const
{
    return RLY::localizedFormat(QStringLiteral("Open in Safari"));
}

QString RLYSafari::sharerActionSheetTitle() const
{
    return RLY::localizedFormat(QStringLiteral("Safari"));
}

bool RLYSafari::send()
{
    setQuiet(true);
    if (!validateItem())
        return false;
    // StrictMode makes a malformed address invalid instead of mending it, and the relative test
    // below catches one without a scheme.
    const QUrl target(redirectLink(item()->URL()), QUrl::StrictMode);
    if (!target.isValid() || target.isRelative() || !ui::Application::sharedApplication().openURL(target)) {
        qCWarning(lcSharing) << "sharing: the browser could not be asked to open the link";
        sendDidFailWithError(RLY::error(QStringLiteral("The link could not be opened.")));
        return true;
    }
    sendDidFinish();
    return true;
}
