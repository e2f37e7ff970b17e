/*
 * Picks a page by the application's version, loads it and brings it up modally once the page
 * reports ready. `show` stores the callback, starts the load, sets the ready function and then
 * writes two defaults. `load` binds the native close action and the page's own close command, and
 * both end in `closeAndRunCallback`. The functions held by the controller refer to it weakly, so
 * none of them keeps it alive.
 */
#include "webapp/STWUpgradedController.h"

#include "data/extras/BundleHelpers.h"
#include "data/extras/DeviceHelpers.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Screen.h"
#include "webapp/ClosePage.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

// The page of each version key; "default" for every other version.
const QHash<QString, QString>& upgradeVersionPaths()
{
    // The keys are matched whole against the numeric part of the version, so "4.3.1" does not find
    // "4.3". The "default" entry has to stay, since it answers every lookup that finds nothing.
    static const QHash<QString, QString> paths{{QStringLiteral("4.3"), QStringLiteral("ios-sharing-upgrade.html")},
                                               {QStringLiteral("default"), QStringLiteral("ios-upgrade.html")}};
    return paths;
}

} // namespace

std::shared_ptr<STWUpgradedController> STWUpgradedController::show(std::function<void()> callback)
{
    auto screen = MGNViewController::make<STWUpgradedController>();
    screen->setCallback(std::move(callback));
    screen->loadPage();
    std::weak_ptr<STWUpgradedController> weak = screen;
    screen->setPostReadyFunction([weak] {
        if (auto self = weak.lock())
            self->showModal();
    });
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Written once the load has been started, without waiting for the page to appear, so a page
    // that never becomes ready counts as viewed too.
    defaults.setObject(true, QStringLiteral("upgradescreen_has_viewed"));
    // Seconds with a fraction: 1500 ms is stored as 1.5.
    defaults.setObject(QDateTime::currentMSecsSinceEpoch() / 1000.0, QStringLiteral("upgradescreen_last_viewed"));
    defaults.synchronize();
    return screen;
}

void STWUpgradedController::load()
{
    MGNAppController::load();
    std::weak_ptr<STWUpgradedController> weak = sharedAs<STWUpgradedController>();
    setAction(QStringLiteral("MGN_close"), [weak](const QVariant&) {
        if (auto self = weak.lock())
            self->closeAndRunCallback();
    });
    // The page's own close goes the same way, so the callback runs however the page is closed.
    registerWebFunction(QStringLiteral("closePage"), [weak](const QVariantList&) {
        if (auto self = weak.lock()) {
            self->setClosing(true);
            self->closeAndRunCallback();
        }
    });
}

void STWUpgradedController::closeAndRunCallback()
{
    mgn::close(*this);
    // The member is emptied before the call, so a second close, even one made from inside the
    // callback, finds nothing left to run.
    if (auto callback = std::exchange(m_callback, nullptr))
        callback();
}

QString STWUpgradedController::pageFileForVersion(const QString& shortVersion)
{
    // Digits and dots, then a suffix of a letter and at least one more character. "4.3b2" gives
    // "4.3" and "b2"; "4.3" and "4.3b" do not match and get the default page.
    static const QRegularExpression versioned(QStringLiteral("^([0-9\\.]+)([a-zA-Z][a-zA-Z0-9\\.]+)$"));
    const QRegularExpressionMatch match = versioned.match(shortVersion);
    if (match.hasMatch()) {
        const QString page = upgradeVersionPaths().value(match.captured(1));
        if (!page.isEmpty())
            return page;
    }
    return upgradeVersionPaths().value(QStringLiteral("default"));
}

void STWUpgradedController::loadPage()
{
    loadFileNamed(pageFileForVersion(appShortVersion()));
}

ui::ModalPresentationStyle STWUpgradedController::modalPresentationStyle() const
{
    return isPadDevice() ? ui::ModalPresentationStyle::FormSheet : ui::ModalPresentationStyle::FullScreen;
}

bool STWUpgradedController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const
{
    // Has to agree with `supportedInterfaceOrientations`: any orientation on a pad, upright
    // portrait alone elsewhere.
    return isPadDevice() || o == ui::InterfaceOrientation::Portrait;
}

unsigned STWUpgradedController::supportedInterfaceOrientations() const
{
    return isPadDevice() ? ui::OrientationMaskAll : ui::OrientationMaskPortrait;
}
