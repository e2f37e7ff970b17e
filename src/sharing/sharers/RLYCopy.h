#pragma once
// Copies the shared link (or picture) to the general pasteboard. A copied link's SHA-1 is remembered as the
// user default "lastClipboardURLHash", so the clipboard prompt does not offer the link the user just copied.
// Local: no account, no form, no network; says "Copied!" and finishes at once.
#include "sharing/core/RLYSharer.h"

class RLYCopy : public RLYSharer {
public:
    QString sharerTitle() const override;
    QString sharerIconName() const override { return QStringLiteral("CopyLink"); }
    bool canShareURL() const override { return true; }
    bool canShareImage() const override { return true; }
    bool shareRequiresInternetConnection() const override { return false; }
    bool requiresAuthentication() const override { return false; }
    bool shouldAutoShare() const override { return true; }

    bool send() override;
};
