#pragma once
// The application delegate launched for real in a test: its windows on the offscreen screen, the loopback
// product server as its server, and the shipped web-app folder.
#include "app/MGNAppDelegate.h"
#include "app/STWSplashScreenViewController.h"

#include "devserver/DevServer.h"
#include "support/Wait.h"

#include "data/DataOperationQueue.h"
#include "data/sync/APIRequest.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "offline/AppCache.h"
#include "offline/OfflineQueue.h"
#include "platform/app/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/Url.h"
#include "platform/sqlite/Database.h"
#include "platform/sqlite/ResultSet.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/WebTestSupport.h"
#include "reader/Reader.h"
#include "reader/ReaderControls.h"
#include "reader/ReaderLayout.h"
#include "reader/ReaderStyles.h"
#include "reader/ReaderWebView.h"
#include "screens/ErrorView.h"
#include "screens/MGNNavigationController.h"
#include "webapp/MGNAppController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

namespace apptest {

// The shipped web-app folder: the real first-run, tour and list pages.
class ShellPages {
public:
    Url url() const { return Url::fromLocalFile(QStringLiteral(STW_BUILD_RESOURCES_DIR "/manifest/cache/")); }
};

class TestAppDelegate : public MGNAppDelegate {
public:
    explicit TestAppDelegate(Url folder) : m_folder(std::move(folder)) {}

protected:
    Url webAppFolder() const override { return m_folder; }

private:
    Url m_folder;
};

// One value of the list database, read on its queue.
inline QString queryValue(const QString& sql)
{
    auto result = std::make_shared<QString>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    DataOperationQueue::mainQueue()->addOperationWithBlock([result, done, sql] {
        if (auto db = DataOperationQueue::mainQueue()->db()) {
            auto rows = db->executeQuery(sql);
            if (rows && rows->next())
                *result = rows->stringForColumnIndex(0);
        }
        *done = true;
    });
    test::waitUntil([&] { return done->load(); }, 20000);
    return *result;
}

inline int itemCount()
{
    return queryValue(QStringLiteral("SELECT COUNT(*) FROM items")).toInt();
}

// How many actions named `name` the server has applied for `username`.
inline int appliedCount(const devserver::DevServer& server, const QString& username, const QString& name)
{
    int n = 0;
    for (const QVariant& a : server.appliedActions(username))
        n += a.toMap().value(QStringLiteral("action")).toString() == name ? 1 : 0;
    return n;
}

// Counts "STWHasLoggedOut" while it lives.
struct LoggedOutCounter {
    LoggedOutCounter()
        : token(NotificationCenter::defaultCenter().addObserverForName(kHasLoggedOutNotification, nullptr,
                                                                       [this](const Notification&) { ++count; }))
    {
    }
    ~LoggedOutCounter() { NotificationCenter::defaultCenter().removeObserver(token); }
    int count = 0;
    NotificationToken token;
};

class AppTest : public ::testing::Test {
protected:
    explicit AppTest(ui::Device::Kind kind = ui::Device::Kind::Phone)
    {
        ui::Device::configure(kind, 2);
        ui::Device::current().setOrientation(ui::DeviceOrientation::Portrait);
        ui::Animations::setCompletesImmediately(true);
        ui::Screen::main().widget()->show();
    }

    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        // The seed database, as a process of its own starts with: the list an earlier test in this process
        // synced holds the items of that test's server, which is gone.
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
        APIRequest::setServerURLs(server.apiBaseUrl(), server.textServiceUrl());
        APIRequest::setPersistentConnections(false);
        Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);
    }

    void TearDown() override
    {
        EXPECT_TRUE(test::waitUntil([] { return Sync::mainDelegate()->requests().operationCount() == 0; }, 20000));
        ui::Application::sharedApplication().setDelegate(nullptr);
        AppDelegateServices::setShared(nullptr);
        delegate.reset();
        Reachability::reachabilityForInternetConnection()->clearStatusForTesting();
        APIRequest::setServerURLs({}, {});
    }

    void signIn(const QString& username = QStringLiteral("alice"))
    {
        const QString token = server.addAccount(username, QStringLiteral("secret"));
        STWUser::loggedInUser()->setUsername(username);
        STWUser::loggedInUser()->setAccessToken(token);
    }

    // Launches `with`, or a delegate of the shipped pages.
    void launch(std::shared_ptr<TestAppDelegate> with = nullptr)
    {
        delegate = with ? std::move(with) : std::make_shared<TestAppDelegate>(pages.url());
        AppDelegateServices::setShared(delegate);
        ui::Application::sharedApplication().setDelegate(delegate);
        ui::Application::sharedApplication().launch();
    }

    // The first screen of the stack presented over the root navigation controller, if any.
    std::shared_ptr<ui::ViewController> presentedScreen() const
    {
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(
            delegate->rootNavigation()->presentedViewController());
        if (!nav || nav->viewControllers().empty())
            return nullptr;
        return nav->viewControllers().front();
    }
    // The web-app host presented over the root navigation controller, if any.
    std::shared_ptr<MGNAppController> presentedHost() const
    {
        return std::dynamic_pointer_cast<MGNAppController>(presentedScreen());
    }
    // The native sign-in screen presented as the phone's first-run screen, once its opening animation ran.
    std::shared_ptr<STWSplashScreenViewController> presentedSignInScreen() const
    {
        auto screen = std::dynamic_pointer_cast<STWSplashScreenViewController>(presentedScreen());
        auto page = screen ? screen->signInPage() : nullptr;
        return page && page->didAnimateIn() ? screen : nullptr;
    }

    static bool waitReady(const std::shared_ptr<MGNAppController>& host)
    {
        return host && test::waitUntil([&] { return host->pageReady(); }, 60000);
    }

    // The downloads for offline reading that a sync starts have ended and the custom status bar that showed
    // them has gone again (it stays 2.5 s after the last one).
    bool waitForDownloadsAndStatusBarToEnd() const
    {
        return test::waitUntil([&] {
            OfflineQueue* queue = OfflineQueue::mainQueue();
            return !queue->isLoadingList() && queue->numberOfItemsInQueue() == 0 && !delegate->customStatusBarOn()
                && delegate->statusWindow()->isHidden();
        }, 90000); // the demo site's downloads take a while on a busy machine under the sanitizers
    }

    // The signed-in list, its page ready and its rows shown.
    // With `demo`, the demo site's items, whose articles the loopback server serves; else three items.
    std::shared_ptr<MGNAppController> launchList(bool demo = false)
    {
        signIn();
        if (demo ? server.seedDemo("alice") < 1 : server.seedItems("alice", 3) != 3)
            return nullptr;
        launch();
        auto host = delegate->webAppController();
        if (!host || !waitReady(host))
            return nullptr;
        const bool rows = test::waitUntil([&] {
            const int shown =
                host->stringByEvaluatingJavaScriptFromString("String(document.querySelectorAll('#rows .row').length)").toInt();
            return demo ? shown > 0 : shown == 3;
        }, 60000);
        return rows && waitForDownloadsAndStatusBarToEnd() ? host : nullptr;
    }

    // Taps the list's first row as the user does and waits until the reader shows its article: the reader, or
    // null when it never did.
    static std::shared_ptr<Reader> openFirstRow(MGNAppController& list)
    {
        if (!webtest::tapElement(*list.webView(), QStringLiteral("#rows .row:nth-child(1) .title"), 20000))
            return nullptr;
        const bool shown = test::waitUntil([] {
            if (!Reader::mainReaderExists())
                return false;
            auto reader = Reader::mainReader();
            return reader->viewIsVisible() && reader->loaded() && !reader->errorView();
        }, 30000);
        if (!shown && Reader::mainReaderExists()) {
            // Where it stopped, for a run that fails on a busy machine.
            auto reader = Reader::mainReader();
            ADD_FAILURE() << "the reader: visible " << reader->viewIsVisible() << ", loaded " << reader->loaded()
                          << ", view loading " << reader->viewTypeLoading() << ", loading remotely "
                          << reader->isLoadingRemotely() << ", page loading " << reader->webView()->isLoading()
                          << ", error page " << (reader->errorView() != nullptr);
            if (auto error = std::dynamic_pointer_cast<ErrorView>(reader->errorView()))
                ADD_FAILURE() << "its error: " << error->title().toStdString() << ": "
                              << error->description().toStdString();
        }
        return shown ? Reader::mainReader() : nullptr;
    }

    // Where a view is drawn on the screen, in points.
    static ui::Rect onScreen(const ui::View& view)
    {
        const ui::Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
        auto window = view.window();
        return window ? inWindow.offsetBy(window->frame().minX(), window->frame().minY()) : inWindow;
    }

    devserver::DevServer server;
    ShellPages pages;
    std::shared_ptr<TestAppDelegate> delegate;
};

} // namespace apptest
