// Buffer's composer from its making to the first frame painted with it, with 12 profiles kept from the last share
// (their avatars in the sharer's folder: a strip of 12 buttons with badges, the pictures read in the background)
// beside the same composer with none kept (the floor: the strip stays empty). The profile list the loopback fake answers afterwards is the
// kept one, so nothing is rebuilt. Phone at scale 2, animations completed at once. Goal: the kept strip within
// 1.5 times the floor. Compare the times.
#include "BenchMain.h"

#include "data/extras/AppSettings.h"
#include "data/services/RLY.h"
#include "devserver/BufferFake.h"
#include "devserver/DevServer.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "screens/MGNNavigationController.h"
#include "sharing/sharers/RLYBuffer.h"
#include "sharing/sharers/RLYBufferSheetView.h"
#include "sharing/sharers/RLYWebSignInSharers.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

devserver::DevServer* g_server = nullptr;
devserver::BufferFake* g_fake = nullptr;
QString g_token;

// 12 profiles on the fake, their avatars kept as the composer keeps them.
void keepTwelve()
{
    QJsonArray profiles = devserver::BufferFake::demoProfiles(12);
    g_fake->setProfiles(profiles);
    QJsonArray kept;
    for (int i = 0; i < profiles.size(); ++i) {
        QJsonObject p = profiles[i].toObject();
        p["avatar"] = p["avatar"].toString().replace("{base}", g_server->serviceBaseUrl("buffer"));
        kept.append(p);
        QImage avatar(88, 88, QImage::Format_RGB32);
        avatar.fill(QColor::fromHsv(i * 30, 160, 200));
        QBuffer jpeg;
        jpeg.open(QIODevice::WriteOnly);
        avatar.save(&jpeg, "JPEG", 100);
        Paths::writeFileAtomically(RLYBuffer::avatarPath(p["id"].toString()), jpeg.data());
    }
    g_fake->setProfiles(kept);
    RLYBufferSheetView::saveOfflineProfilesList(kept.toVariantList());
}

void keepNone()
{
    Paths::removeRecursively(RLYBuffer::offlineBufferCachePath());
    g_fake->setProfiles(QJsonArray());
}

void composerToFirstFrame(benchmark::State& state, bool kept)
{
    kept ? keepTwelve() : keepNone();
    auto presenting = std::make_shared<ui::ViewController>();
    auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    window->setRootViewController(presenting);
    window->makeKeyAndVisible();
    ui::View::runLayoutPass();
    auto sharer = std::static_pointer_cast<RLYBuffer>(RLYSharer::make(QStringLiteral("RLYBuffer")));
    sharer->setItem(RLYItem::URL(Url(QStringLiteral("https://example.com/bridges")), QStringLiteral("How bridges are built")));
    const QString text = sharer->startingText();

    QImage frame;
    for (auto _ : state) {
        auto sheet = RLYBufferSheetView::make(sharer, g_token, text);
        auto nav = std::make_shared<MGNNavigationController>(sheet);
        presenting->presentViewController(nav, false);
        frame = ui::Screen::main().snapshot();
        benchmark::DoNotOptimize(frame.constBits());

        state.PauseTiming();
        const int buttons = int(sheet->profileScrollView()->subviews().size());
        if (buttons != (kept ? 12 : 0)) {
            state.SkipWithError("the strip does not hold the kept profiles");
            break;
        }
        // The profile list's answer (unchanged), the text's shortening and the pictures end before the next round.
        bench::spinUntil([&] {
            return !sheet->profilesLoading() && sheet->shortensPending() == 0 && sheet->avatarsPending() == 0
                && !sheet->updateTextView()->isHidden();
        }, 5000);
        presenting->dismissViewControllerAnimated(false);
        bench::spinUntil([] { return false; }, 1);
        state.ResumeTiming();
    }
    window->setHidden(true);
}

void BM_ComposerToFirstFrameWithNoProfilesKept(benchmark::State& state)
{
    composerToFirstFrame(state, false);
}
BENCHMARK(BM_ComposerToFirstFrameWithNoProfilesKept)->Unit(benchmark::kMillisecond);

void BM_ComposerToFirstFrameWithTwelveProfilesKept(benchmark::State& state)
{
    composerToFirstFrame(state, true);
}
BENCHMARK(BM_ComposerToFirstFrameWithTwelveProfilesKept)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    devserver::DevServer server;
    QTemporaryFile settings;
    return bench::run<QApplication>(argc, argv, [&] {
        ui::Device::configure(ui::Device::Kind::Phone, 2);
        ui::Animations::setCompletesImmediately(true);
        auto fake = std::make_unique<devserver::BufferFake>();
        g_fake = fake.get();
        if (!server.start() || !server.mountService(std::move(fake)))
            return false;
        g_server = &server;
        if (!settings.open() || settings.write(QJsonDocument(server.loopbackSettings()).toJson()) <= 0 || !settings.flush())
            return false;
        qputenv("STW_SETTINGS_OVERRIDES", settings.fileName().toUtf8());
        registerWebSignInSharers();
        g_token = g_fake->issueToken();
        RLY::setAuthValue(g_token, RLYBuffer::kAccessTokenKey, QStringLiteral("RLYBuffer"));
        return true;
    });
}
