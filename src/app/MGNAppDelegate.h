#pragma once
// The phone and tablet application delegate: the windows (the main window, the custom status bar's window and the
// dark window that dims the screen), the root navigation controller, the start view (the first-run screen, the
// sharing tour or the list web app "mobile.html"), the shell's own screens, the life-cycle steps that need
// screens, and the services other layers reach through `appDelegate()`. Main thread, except where noted.
//
// Its parts own their state: the custom status bar (`MGNCustomStatusBar`), the brightness and its dark window
// (`MGNBrightness`), server system messages (`MGNSystemMessages`), the sharing and friends wiring
// (`MGNSharingWiring`), the links from other apps (`urls`, `STWOpenURLHandler`), the clipboard prompt
// (`clipboard`) and pushes (the base's `push`). Its own steps are one file a concern:
//   MGNAppDelegate.cpp           the launch: the windows, the services and screens wired once, the start-up and
//                                after-load steps, upgrades and the network's changes
//   MGNAppDelegateStartView.cpp  the start view and the shell's screens (first run, tour, verify account)
//   MGNAppDelegateLifeCycle.cpp  background, foreground and memory warnings
//   MGNAppDelegateSignIn.cpp     sign-in and sign-out
//   MGNAppDelegateLinks.cpp      URLs from other apps, sign-on returns, pushes, the clipboard prompt, mail
//   MGNAppDelegateServices.cpp   what other layers ask of the delegate: the screens on top, the network, errors
#include "app/MGNBrightness.h"
#include "app/MGNCustomStatusBar.h"
#include "app/MGNSharingWiring.h"
#include "app/MGNSystemMessages.h"
#include "app/STWAppDelegate.h"
#include "app/STWClipboardPrompt.h"
#include "app/STWOpenURLHandler.h"
#include "platform/services/CrashReporter.h"
#include "platform/foundation/Url.h"
#include "screens/MGNApplicationShell.h"

#include <QUrl>

#include <memory>
#include <optional>

class MGNAppController;
class MGNStatusBar;
class VorodIvevor;
class MGNNavigationController;
namespace ui {
class ActionSheet;
class Window;
class View;
enum class StatusBarAnimation;
}

class MGNAppDelegate : public STWAppDelegate, public MGNApplicationShell, public CrashReporterDelegate {
public:
    MGNAppDelegate();
    // Takes its screens with it (the shared reader among them) and hides its windows.
    ~MGNAppDelegate() override;

    // ---- launch (MGNAppDelegate.cpp) -------------------------------------------------------------------------
    using STWAppDelegate::applicationDidFinishLaunching;
    void applicationDidFinishLaunching() override;
    void finishInit() override;
    void afterFullyLoaded() override;
    void checkUpgradePath() override;
    void reachabilityChanged(const Notification& notification) override;
    // Asks the server for the account's user id when none is stored (the "getuser" call, its "hash" from the
    // settings file).
    void requestUserId();

    // ---- start view and shell screens (MGNAppDelegateStartView.cpp) ------------------------------------------
    void showStartView() override;
    void appCacheUpdateCompleted() override;
    void showSetup() override;
    void showStowlyTour();
    void updateTourReady(const Notification& notification);
    void showVerifyAccountScreen() override;
    bool isVisibleViewWebControllerNamed(const QString& fileName);
    virtual void showOpenedPushNotification() { push.showOpenedPushNotification(); }
    // The what's-new page, once after an update.
    virtual void showUpgradedPage();
    // A server system message (see `MGNSystemMessages`).
    void showMarginoteSystemMessage(const QVariantMap& message) override { m_systemMessages.show(message); }
    // The system message sheet's button handler.
    void actionSheetClickedButtonAtIndex(int index) { m_systemMessages.clickedButtonAtIndex(index); }
    std::shared_ptr<ui::ActionSheet> systemMessageSheet() const { return m_systemMessages.sheet(); }

    // ---- life cycle (MGNAppDelegateLifeCycle.cpp) ------------------------------------------------------------
    void finishUp(bool terminating) override;
    void applicationWillEnterForeground() override;
    void cleanUpMemory() override;

    // ---- sign-in and sign-out (MGNAppDelegateSignIn.cpp) -----------------------------------------------------
    void logout() override;
    void loggedIn(bool hasFetched) override;
    // After a sign-in through a page: the after-load step, then `checkIPU`.
    void loggedInAction() override;
    // Another reading app or a browser of the "ihttp" scheme is installed: the app detector can open
    // "instapaper://?" or an "ihttp" address.
    bool isIPU();
    // Tells the tracker (meta value 1 = "1") when `isIPU`; nothing otherwise.
    void checkIPU();

    // ---- services (MGNAppDelegateServices.cpp) ---------------------------------------------------------------
    VorodIvevor* window() override { return m_window.get(); }
    MGNNavigationController* navigationController() override { return m_navigationController.get(); }
    ViewController* topViewController() override { return nullptr; } // the kit's screens: the shell's below
    std::shared_ptr<WebAppHostServices> webApp() override;
    std::shared_ptr<MGNAppController> webAppController() const { return m_webApp; }
    bool connected() override;
    bool connectedWifi() override;
    bool connectedPrompt(const QString& action) override;
    // The custom status bar (see `MGNCustomStatusBar`).
    bool customStatusBarOn() override { return m_customStatusBar->isOn(); }
    void setCustomStatusBarOn(bool on, STWStatusBarDelegate* delegate) override { m_customStatusBar->setOn(on, delegate); }
    MGNStatusBar* statusBar() override { return m_customStatusBar->bar(); }
    std::shared_ptr<ui::View> statusBarWrapper() const { return m_customStatusBar->wrapper(); }
    bool waitingToShowCustomStatusBar() const { return m_customStatusBar->waitingToShow(); }
    // A screen hides or shows the status bar (the reader entering or leaving full screen), with the platform's
    // animation; the custom bar goes and comes with it.
    void setStatusBarHidden(bool hidden, ui::StatusBarAnimation animation)
    {
        m_customStatusBar->setStatusBarHidden(hidden, animation);
    }
    MGNErrorPage* showError(const QString& title, const QString& description, const QString& button,
                            std::function<void()> callback) override;
    QVariantMap topViewActionContext() override;

    std::shared_ptr<ui::Window> statusWindow() const { return m_customStatusBar->window(); }
    std::shared_ptr<ui::Window> darkWindow() const { return m_brightness.darkWindow(); }
    std::shared_ptr<VorodIvevor> mainWindow() const { return m_window; }
    std::shared_ptr<MGNNavigationController> rootNavigation() const { return m_navigationController; }
    // The modal screen of the root navigation controller when one is presented, else the root controller.
    std::shared_ptr<ui::ViewController> topNavController() const;
    std::shared_ptr<ui::ViewController> topFullscreenViewController() const;
    // The root navigation controller's top screen, then the chain of screens presented over it, to its end.
    std::shared_ptr<ui::ViewController> topScreen() const;
    // The start view is on screen and ready: the page on top reported ready, or the first-run screen's home view
    // came in.
    bool startViewIsReady() const;

    // Brightness in [0, 1] (see `MGNBrightness`).
    void changeBrightness(double value) override { m_brightness.change(value); }
    double getBrightness() const override { return m_brightness.value(); }
    static bool screenBrightnessSettable() { return MGNBrightness::screenBrightnessSettable(); }
    static void setDisplayHasBacklight(bool backlight) { MGNBrightness::setDisplayHasBacklight(backlight); }

    bool blockURLPopup() const { return clipboard.isBlocked(); }
    void setBlockURLPopup(bool block) { clipboard.setBlocked(block); }

    // ---- links (MGNAppDelegateLinks.cpp) ---------------------------------------------------------------------
    bool openURL(const QUrl& url, const QString& sourceApplication, const QVariant& annotation) override;
    void checkPasteboardForURL() override { clipboard.checkPasteboardForURL(); }
    bool sendEmail(const QString& htmlBody, const QString& subject, const QString& to) override;
    STWOpenURLHandler urls;
    STWClipboardPrompt clipboard;
    // A Facebook avatar source that waits for a sign-on takes the "fb<application id>:" return before the
    // Facebook sharer does: `handler` answers whether it took the address.
    static void setFacebookAvatarSignOn(std::function<bool(const QUrl&)> handler);

    // ---- MGNApplicationShell ---------------------------------------------------------------------------------
    std::shared_ptr<ui::NavigationController> rootNavigationController() const override;
    std::shared_ptr<ui::ViewController> topViewController() const override;
    bool customStatusBarOn() const override { return m_customStatusBar->isOn(); }
    void setCustomStatusBarOn(bool on) override { setCustomStatusBarOn(on, nullptr); }

protected:
    // The folder of the web-app files handed to the file cache at launch: the shipped one.
    virtual Url webAppFolder() const;
    // Whether the file cache is replacing the web-app files now.
    virtual bool webAppFilesUpdating() const;
    void willStartBackgroundDrain() override;
    void forgetWebSessions() override;
    void didLogOut() override;
    OperationQueue* authorizationRequestQueue() override;

private:
    // Launch: the windows and the root navigation controller.
    void makeWindows();
    // Launch: the router and the browser's screens, the shared prompts, the progress sources of the custom
    // status bar, and the reader's hooks into the shell.
    void installServices();
    // Launch (MGNAppDelegateLinks.cpp): links from other apps, sign-on returns, other apps' authorization
    // requests, pushes and the clipboard prompt.
    void installLinks();
    static std::function<bool(const QUrl&)>& facebookAvatarSignOn();
    // The page file of the first-run screen for this device.
    static QString setupPageName();
    // Takes the list host and every screen off the root navigation controller, at once, so each hears that it
    // disappears.
    void dropScreens();

    std::shared_ptr<VorodIvevor> m_window;
    std::shared_ptr<MGNNavigationController> m_navigationController;
    std::shared_ptr<MGNAppController> m_webApp;
    const std::shared_ptr<MGNCustomStatusBar> m_customStatusBar = std::make_shared<MGNCustomStatusBar>();
    MGNBrightness m_brightness;
    MGNSystemMessages m_systemMessages{[this] { return topScreen(); }};
    MGNSharingWiring m_sharing;
    bool m_observingTour = false;
    // The verify-account screen waiting for an update of the web-app files to complete.
    std::optional<NotificationToken> m_verifyAccountWait;
};
