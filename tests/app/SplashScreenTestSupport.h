#pragma once
// The first-run screen presented as the start view presents it (in a navigation stack with its bar hidden,
// modally over the window's root), against the loopback product server with its demo account; prompts and the
// application delegate's sign-in recorded; touches synthesised on the screen.
#include "app/STWRouter.h"
#include "app/STWSplashScreenViewController.h"
#include "devserver/DevServer.h"
#include "screens/ScreenFixtures.h"
#include "support/Wait.h"

#include "data/services/AppDelegateServices.h"
#include "data/services/STWSharedDelegate.h"
#include "data/sync/APIRequest.h"
#include "offline/AppCache.h"
#include "platform/foundation/Url.h"
#include "platform/services/UrlOpener.h"
#include "platform/ui/Screen.h"
#include "screens/LoadingOverlay.h"
#include "screens/MGNBarButtonItem.h"
#include "screens/MGNNavigationController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QWidget>

namespace splashtest {

// The delegate's sign-in, recorded.
class RecordingAppDelegate : public HeadlessAppDelegate {
public:
    void loggedIn(bool hasFetched) override
    {
        HeadlessAppDelegate::loggedIn(hasFetched);
        signIns.push_back(hasFetched);
    }
    std::vector<bool> signIns;
};

class SplashScreen : public ::testing::Test {
protected:
    explicit SplashScreen(ui::Device::Kind kind = ui::Device::Kind::TallPhone) : window(kind)
    {
        ui::Screen::main().widget()->show();
    }

    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        ASSERT_FALSE(server.addAccount(QStringLiteral("demo"), QStringLiteral("demo")).isEmpty());
        APIRequest::setServerURLs(server.apiBaseUrl(), server.textServiceUrl());
        APIRequest::setPersistentConnections(false);
        AppCache::mainCache()->setBaseURL(
            Url::fromLocalFile(QStringLiteral(STW_BUILD_RESOURCES_DIR "/manifest/cache/")));
        prompts = std::make_shared<HeadlessSharedDelegate>();
        STWSharedDelegate::setMainDelegate(prompts);
        delegate = std::make_shared<RecordingAppDelegate>();
        AppDelegateServices::setShared(delegate);
        UrlOpener::setDesktopOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
    }

    void TearDown() override
    {
        hideLoadingOverlay();
        UrlOpener::setDesktopOpener(nullptr);
        AppDelegateServices::setShared(nullptr);
        STWSharedDelegate::setMainDelegate(nullptr);
        AppCache::mainCache()->setBaseURL(Url());
        APIRequest::setServerURLs(QString(), QString());
    }

    // The screen from the router, presented over the window's root as the start view does; its opening
    // animation done.
    void present()
    {
        screen = std::dynamic_pointer_cast<STWSplashScreenViewController>(
            STWRouter::sharedRouter().viewControllerNamed(QStringLiteral("login.html"), {}, {}));
        ASSERT_TRUE(screen);
        modalNav = std::make_shared<MGNNavigationController>();
        modalNav->setNavigationBarHidden(true, false);
        // As a page presents it: the stack takes the screen's own presentation (a form sheet on tablets).
        modalNav->setModalPresentationStyle(screen->modalPresentationStyle());
        modalNav->pushViewController(screen, false);
        window.nav->presentViewController(modalNav, false);
        page = screen->signInPage();
        ASSERT_TRUE(page);
        ASSERT_TRUE(test::waitUntil([&] { return page->didAnimateIn(); }));
        // The toolbar slides in after the logo has risen; until it rests it takes no touches.
        ASSERT_TRUE(test::waitUntil([&] { return takesTouches(toolbarButton(QStringLiteral("Log In"))); }));
        settle();
    }

    // Whether a tap at the centre of `view` reaches it (or a view inside it).
    static bool takesTouches(const ui::ViewPtr& view)
    {
        if (!view)
            return false;
        for (ui::ViewPtr hit = ui::Screen::main().viewAt(centerOf(*view)).first; hit; hit = hit->superview())
            if (hit == view)
                return true;
        return false;
    }

    static void settle() { test::runEventsFor(50); }

    static ui::Point centerOf(const ui::View& view)
    {
        return view.convertPointToView(ui::Point(view.bounds().midX(), view.bounds().midY()), nullptr);
    }
    static void tap(const ui::View& view) { ui::Screen::main().tap(centerOf(view)); }

    // The toolbar item of the sign-in page titled `title`.
    std::shared_ptr<MGNButton> toolbarButton(const QString& title) const
    {
        for (const auto& item : screen->primaryToolbar()->items())
            if (auto mgnItem = std::dynamic_pointer_cast<MGNBarButtonItem>(item);
                mgnItem && mgnItem->button() && mgnItem->button()->accessibilityLabel() == title)
                return mgnItem->button();
        return nullptr;
    }
    void tapToolbar(const QString& title)
    {
        auto button = toolbarButton(title);
        ASSERT_TRUE(button) << title.toStdString();
        tap(*button);
        settle();
    }
    // Taps the field and types the text as the keyboard gives it.
    static void type(ui::TextField& field, const QString& text)
    {
        tap(field);
        ASSERT_TRUE(field.isEditing());
        field.insertText(text);
    }

    bool waitForPrompt(int count = 1)
    {
        return test::waitUntil([&] { return prompts->prompts().size() >= count; }, 30000);
    }

    screens_test::WindowFixture window;
    devserver::DevServer server;
    std::shared_ptr<HeadlessSharedDelegate> prompts;
    std::shared_ptr<RecordingAppDelegate> delegate;
    std::vector<QUrl> opened;
    std::shared_ptr<STWSplashScreenViewController> screen;
    std::shared_ptr<MGNNavigationController> modalNav;
    std::shared_ptr<STWSplashScreenPageController> page;
};

} // namespace splashtest
