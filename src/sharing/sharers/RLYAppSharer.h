#pragma once
// The app sharers: each fills another application's URL template (its scheme) with the link and the title and
// opens it, so that application comes to the front; when the system cannot open the filled address, an alert
// offers the application's store page ("Get App"). A sharer is offered only while the system can open its
// template's scheme (`STWAppDetector`): on a desktop that is a registered scheme handler, or a line of the
// url-schemes registry (which may route the scheme to a loopback page, see UrlOpener). No network, no account.
#include "sharing/sharers/RLYLegacySharer.h"

namespace ui {
class AlertView;
}

class RLYAppSharer : public RLYLegacySharer {
public:
    // One app sharer: names, URL template (nullptr: none), and the store link, a page of the product's web
    // site (`storeSetting`: "WebBaseURL" or "FormerWebBaseURL") with a path for phones and one for tablets.
    struct AppTemplate {
        const char* sharerId;
        const char* title;
        const char* actionSheetTitle;  // nullptr: the title
        bool localizedActionSheetTitle;
        const char* iconName;          // nullptr: the title
        const char* urlTemplate;
        const char* storeSetting;
        const char* storePath;
        const char* tabletStorePath;   // nullptr: `storePath`
        bool shorten;
    };
    static const std::vector<AppTemplate>& appTemplates();
    static const AppTemplate* appTemplate(const char* sharerId);

    explicit RLYAppSharer(const AppTemplate* app) : app_(app) {}

    QString sharerTitle() const override;
    QString sharerActionSheetTitle() const override;
    QString sharerIconName() const override;
    bool shareRequiresInternetConnection() const override { return false; }
    bool shouldSTWShorten() const override;
    // The system can open the template's scheme; no template: never.
    bool canShare() const override;

    QString urlTemplate() const override;
    // The application's store page.
    virtual QString iTunesLink() const;
    QString appName() const { return sharerTitle(); }
    // Opens the filled address when the system can (the share finishes once it was opened, and fails with an
    // alert when the opening fails), else asks "Cannot Open ..." with "Close" and "Get App".
    void sendAction(const QUrl& filled) override;
    // The answer to that alert ends the share cancelled (nothing was shared); the first other button ("Get
    // App") then opens the store link.
    void alertClickedButtonAtIndex(int index, int firstOtherIndex);

    QString pendingOutsideUrl() const { return pendingOutsideUrl_; }

protected:
    const AppTemplate* app_;

private:
    QString pendingOutsideUrl_;
};

// Opens the link in another browser: through its callback scheme when it has one (the link goes by way of the
// product web site's redirect page), else its own scheme for the product's redirect page.
class RLYAppChrome : public RLYAppSharer {
public:
    RLYAppChrome() : RLYAppSharer(appTemplate("RLYAppChrome")) {}
    // The system can open "googlechrome-x-callback://".
    static bool canUseCallbackURL();
    QString urlTemplate() const override;
    Url itemURL() const override;
};

// A quote collection: the quoted text goes as it stands (even empty), else the title; no quotes, no trimming.
class RLYAppQuotebook : public RLYAppSharer {
public:
    RLYAppQuotebook() : RLYAppSharer(appTemplate("RLYAppQuotebook")) {}

protected:
    QString titleValue() const override;
};
