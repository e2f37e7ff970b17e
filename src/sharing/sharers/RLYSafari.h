#pragma once
// Opens the shared link in the desktop's web browser, through the product web site's redirect page
// ("<WebBaseURL>/redirect?url=..."). Local: no account, no form, no network of its own; finishes at once.
#include "sharing/core/RLYSharer.h"

class RLYSafari : public RLYSharer {
public:
    QString sharerTitle() const override;
    QString sharerActionSheetTitle() const override;
    QString sharerIconName() const override { return QStringLiteral("Safari"); }
    bool canShareURL() const override { return true; }
    bool shareRequiresInternetConnection() const override { return false; }
    bool requiresAuthentication() const override { return false; }
    bool shouldAutoShare() const override { return true; }

    bool send() override;
};
