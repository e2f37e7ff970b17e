// The edit-account screen against the loopback product server: from the router call for its page to the first
// painted rows of the loaded screen ("getuser" answered, the rows laid out and the screen rendered), beside the
// floor measured in the same run: a bare "getuser" round trip to the same server. The goal is within twice the
// floor.
#include "BenchMain.h"

#include "account/STWEditAccountViewController.h"
#include "app/STWRouter.h"
#include "data/extras/AppSettings.h"
#include "data/services/DeviceServices.h"
#include "data/services/STWSharedDelegate.h"
#include "data/sync/APIRequest.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "devserver/DevServer.h"
#include "platform/app/Application.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "screens/LoadingOverlay.h"
#include "screens/MGNApplicationShell.h"
#include "screens/MGNNavigationController.h"
#include "screens/MGNViewController.h"
#include "screens/VorodIvevor.h"
#include "support/screens/NavigationWindow.h"

#include <QApplication>

namespace {

std::shared_ptr<MGNNavigationController> nav;

void BM_GetUserRoundTrip(benchmark::State& state)
{
    const QString params = formEncode({{QStringLiteral("hash"), AppSettings::string(QStringLiteral("GetUserHash"))}});
    for (auto _ : state) {
        bool answered = false, ok = false;
        Sync::mainDelegate()->request(QStringLiteral("getuser"), true, params, QString(), 0, [&](const APIRequestPtr& r) {
            const bool success = r && r->success();
            dispatchMain([&, success] {
                ok = success;
                answered = true;
            });
        });
        if (!bench::spinUntil([&] { return answered; }, 10000) || !ok) {
            state.SkipWithError("getuser did not answer");
            break;
        }
    }
}
BENCHMARK(BM_GetUserRoundTrip)->Unit(benchmark::kMillisecond);

void BM_RouterToFirstPaintedRows(benchmark::State& state)
{
    for (auto _ : state) {
        auto screen = std::dynamic_pointer_cast<STWEditAccountViewController>(
            STWRouter::sharedRouter().viewControllerNamed(QStringLiteral("login-edit-mobile.html"), {}, {}));
        if (!screen) {
            state.SkipWithError("the router has no account screen");
            break;
        }
        nav->pushViewController(screen, false);
        if (!bench::spinUntil([&] { return screen->isLoaded() && !loadingOverlay(); }, 10000)) {
            state.SkipWithError("the screen did not load");
            break;
        }
        ui::View::runLayoutPass();
        benchmark::DoNotOptimize(ui::Screen::main().snapshot());
        state.PauseTiming();
        nav->popViewControllerAnimated(false);
        screen.reset();
        bench::spinUntil([] { return false; }, 1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RouterToFirstPaintedRows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    devserver::DevServer devServer;
    return bench::run<QApplication>(argc, argv, [&devServer] {
        if (!devServer.start())
            return false;
        const QString token = devServer.addAccount(QStringLiteral("bench"), QStringLiteral("bench"), QStringLiteral("bench@example.com"));
        devServer.seedDemo(QStringLiteral("bench"));
        APIRequest::setServerURLs(devServer.apiBaseUrl(), devServer.textServiceUrl());
        STWUser::loggedInUser()->setUsername(QStringLiteral("bench"));
        STWUser::loggedInUser()->setAccessToken(token);
        STWSharedDelegate::setMainDelegate(std::make_shared<HeadlessSharedDelegate>());
        // Kept to the end of the process: the window goes with the application.
        static auto* shown = new screenstest::NavigationWindow(false);
        nav = shown->nav;
        return true;
    });
}
