#pragma once
// The system composer sharers: a share through the system's own post composer for Facebook, Sina Weibo or
// Twitter, signed in with the accounts kept by the system (SystemAccounts). The composer gets the item's link
// (or its "urls") and the longest text of the item that fits the service's limit beside them; the user posts
// or cancels; Done (the service accepted the post) finishes the share, Cancel cancels it. A refused post shows
// the composer's alert and the composer stays, so the share goes on until the user posts or cancels.
//
// Offered only while the device is connected and the service has an account on this machine. While the
// Facebook or Twitter composer can be offered, the older sharer of that service hides (`twinHides`).
#include "sharing/core/RLYSharer.h"

#include <QVariantMap>

class RLYSocialSharer : public RLYSharer {
public:
    // The service's account type (SystemAccounts::kTwitter, ...); empty for the base.
    virtual QString socialServiceType() const { return QString(); }
    QString socialAccountType() const { return socialServiceType(); }
    // The option dictionary an access request of the service's accounts carries (Facebook's only).
    virtual QVariantMap accountStoreOptions() const { return {}; }
    // Where a post of the service goes (from the application's settings).
    virtual QUrl statusURL() const { return QUrl(); }

    bool canShareURL() const override { return true; }
    bool canShareText() const override { return true; }
    bool canShareImage() const override { return true; }
    bool canShareOffline() const override { return false; }
    bool shouldSTWShorten() const override { return true; }
    // Connected and an account of the service set up.
    bool canShare() const override;
    // An account of the service is set up.
    bool isAuthorized() override;
    // The accounts are the system's: no login form, nothing of the application's to log out of.
    QList<RLYFormFieldSettings> authorizationFormFields() const override { return {}; }
    void logout() override {}
    // Nothing to sign in to here: without an account the share ends with an alert that says where to add one.
    void promptAuthorization() override;
    // Posting is the composer's: the share always goes on to `show`.
    bool tryToSend() override { return false; }
    // The composer, filled and presented through the sharing helper.
    void show() override;
    // Asks the account store for access to the service's accounts, then runs `handler` (whatever the answer).
    void prepareForSharingWithHandler(std::function<void()> handler) override;

    // The text the composer is offered: the longest that fits the service's limit beside the links (null when
    // nothing fits or the item has no title).
    QString fittedStatus() const;

    // Whether the older sharer `olderSharerId` ("RLYTwitter", "RLYFacebook") hides: its system-composer twin
    // is registered and can share now.
    static bool twinHides(const QString& olderSharerId);
    // The system-composer twin of an older sharer, or "" when it has none.
    static QString twinOf(const QString& olderSharerId);
};

class RLYSocialFacebook : public RLYSocialSharer {
public:
    QString sharerTitle() const override { return QStringLiteral("Facebook"); }
    QString socialServiceType() const override;
    QVariantMap accountStoreOptions() const override;
    QUrl statusURL() const override;
};

class RLYSocialSinaWeibo : public RLYSocialSharer {
public:
    QString sharerTitle() const override { return QStringLiteral("Sina Weibo"); }
    QString sharerIconName() const override { return QStringLiteral("SinaWeibo"); }
    QString socialServiceType() const override;
    QUrl statusURL() const override;
};

class RLYSocialTwitter : public RLYSocialSharer {
public:
    QString sharerTitle() const override { return QStringLiteral("Twitter"); }
    QString socialServiceType() const override;
    QUrl statusURL() const override;
};

// Makes the three system composer sharers known by name. Main thread, once at launch (a second call changes
// nothing).
void registerComposerSharers();
