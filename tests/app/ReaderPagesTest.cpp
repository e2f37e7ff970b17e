// The pages the reader opens over itself through the application's page handler: the article's "log in to the
// site" link opens the subscription sites screen modally, and that screen covers the whole of its modal (the
// phone's screen, the tablet's form sheet) down to the bottom edge.
#include "app/AppTestSupport.h"

#include "platform/web/WebTestSupport.h"
#include "reader/Reader.h"
#include "screens/ModalNavController.h"
#include "support/ui/ReferenceImage.h"
#include "webapp/STWSubscriptionsViewController.h"

#include <QImage>

using namespace apptest;

namespace {

class ReaderPages : public AppTest, public ::testing::WithParamInterface<ui::Device::Kind> {
protected:
    ReaderPages() : AppTest(GetParam()) {}

    // The subscription sites screen at the top of the modal chain, once it shows.
    static std::shared_ptr<STWSubscriptionsViewController> shownSubscriptions()
    {
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(ModalNavController::topMostPresenter());
        auto screen = nav ? std::dynamic_pointer_cast<STWSubscriptionsViewController>(nav->topViewController()) : nullptr;
        return screen && screen->viewIsVisible() && !nav->isBeingPresented() ? screen : nullptr;
    }
};

TEST_P(ReaderPages, TheSubscriptionSitesFromTheLoginLinkReachTheBottomEdge)
{
    auto host = launchList(true);
    ASSERT_NE(host, nullptr);
    auto reader = openFirstRow(*host);
    ASSERT_NE(reader, nullptr);
    // Read to the end of the article, where the link lies clear of the reader's bottom toolbar, and tap it.
    auto web = reader->webView();
    web->stringByEvaluatingJavaScriptFromString(QStringLiteral("window.scrollTo(0, document.body.scrollHeight); 1"));
    ASSERT_TRUE(webtest::tapElement(*web, QStringLiteral("#MGN_login"), 20000));
    std::shared_ptr<STWSubscriptionsViewController> screen;
    ASSERT_TRUE(test::waitUntil([&] { return (screen = shownSubscriptions()) != nullptr; }, 30000));

    // The screen's view fills its modal navigation controller, whose view is the whole of the program's window on
    // a phone: the screen, less the program's own status bar while a sync or a download shows it.
    ui::NavigationController* modal = screen->navigationController();
    ASSERT_NE(modal, nullptr);
    const ui::Rect sheet = onScreen(*modal->view());
    if (GetParam() == ui::Device::Kind::Phone) {
        ASSERT_NE(modal->view()->window(), nullptr);
        EXPECT_EQ(ui::toString(sheet), ui::toString(modal->view()->window()->frame()));
        EXPECT_EQ(sheet.maxY(), ui::Screen::main().bounds().maxY());
    }
    EXPECT_EQ(ui::toString(onScreen(*screen->view())), ui::toString(sheet));

    // As drawn: the page background goes on to the bottom edge, with no band of another colour above it.
    const QImage shot = uitest::settledScreenshot();
    const double scale = shot.width() / ui::Screen::main().bounds().width();
    const auto pixel = [&](double y) { return shot.pixelColor(int(sheet.midX() * scale), int(y * scale)); };
    const QColor background = pixel(sheet.maxY() - 100);
    const QColor bottom = pixel(sheet.maxY() - 2);
    EXPECT_EQ(bottom.name().toStdString(), background.name().toStdString()) << "the colour at the bottom edge";
}

INSTANTIATE_TEST_SUITE_P(Devices, ReaderPages, ::testing::Values(ui::Device::Kind::Phone, ui::Device::Kind::Tablet),
                         [](const auto& info) {
                             return std::string(info.param == ui::Device::Kind::Tablet ? "tablet" : "phone");
                         });

} // namespace
