#pragma once
// The what's-new page shown once after the application was updated: a web-app host whose page is chosen by
// the application's short version ("4.3b2" uses the page of "4.3"; a version without a letter suffix, or
// without a page of its own, the default page). It is presented modally only once its page reports ready, so a
// missing page shows nothing (and no alert). Closing it runs the callback given to `show`, once.
#include "webapp/MGNAppController.h"

#include <QHash>

#include <functional>

class STWUpgradedController : public MGNAppController {
public:
    // Records that the page was shown ("upgradescreen_has_viewed", "upgradescreen_last_viewed"), loads the
    // page and presents it when ready. `callback` runs after the page closed.
    static std::shared_ptr<STWUpgradedController> show(std::function<void()> callback);

    void load() override;
    // Chooses the page for the application's short version and loads it.
    void loadPage();
    // The page file for a short version.
    static QString pageFileForVersion(const QString& shortVersion);

    // A missing page file shows nothing.
    void loadFailedForFile(const QString&) override {}
    ui::ModalPresentationStyle modalPresentationStyle() const override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    unsigned supportedInterfaceOrientations() const override;

    const std::function<void()>& callback() const { return m_callback; }
    void setCallback(std::function<void()> callback) { m_callback = std::move(callback); }


private:
    void closeAndRunCallback();
    std::function<void()> m_callback;
};
