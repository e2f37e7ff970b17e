/*
 * Puts a link on the general pasteboard, or the item's image for every other share type, and
 * reports completion inside the same call.
 */
#include "sharing/sharers/RLYCopy.h"

#include "data/extras/StringAdditions.h"
#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Pasteboard.h"

QString RLYCopy::sharerTitle() const
{
    return RLY::localizedFormat(QStringLiteral("Copy Link"));
}

bool RLYCopy::send()
{
    if (!validateItem())
        return false;
    Pasteboard& pasteboard = Pasteboard::generalPasteboard();
    if (item()->shareType() == RLYItem::ShareTypeURL) {
        const QUrl url = item()->URL().toQUrl();
        pasteboard.setURL(url);
        // The clipboard prompt hashes the pasteboard's link in this same form.
        auto& defaults = UserDefaults::standardUserDefaults();
        // Hash the fully encoded text, not the raw one: a space counts as "%20" here, and any
        // other spelling would give a different SHA-1.
        defaults.setObject(SHA1Hash(url.toString(QUrl::FullyEncoded)), QStringLiteral("lastClipboardURLHash"));
        defaults.synchronize();
    } else {
        pasteboard.setImage(item()->image());
    }
    STWSharedDelegate::mainDelegate()->displayCompleted(RLY::localizedFormat(QStringLiteral("Copied!")));
    // Quiet: "Copied!" stays, no "Saved!" follows.
    setQuiet(true);
    // Runs after setQuiet(true), because the finish is announced according to that flag.
    sendDidFinish();
    return true;
}
