#pragma once
// The phone and tablet application delegate: the windows (the main window, the status window and the dark
// window that dims the screen), the root navigation controller, the start view (the first-run screen, the
// sharing tour or the list web app "mobile.html"), the shell's own screens, the life-cycle steps that need
// screens, and the services other layers reach through `appDelegate()`. Main thread, except where noted.
//
// URLs from other apps go through `urls`, the clipboard prompt is `clipboard`, pushes go through the base's
// `push`.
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
class ActionSheetDelegate;
class Window;
class View;
enum class StatusBarAnimation;
}

class MGNAppDelegate : public STWAppDelegate, public MGNApplicationShell, public CrashReporterDelegate {
public:
    MGNAppDelegate();
    ~MGNAppDelegate() override;

    // ---- launch ----------------------------------------------------------------------------------------------
    using STWAppDelegate::applicationDidFinishLaunching;
    void applicationDidFinishLaunching() override;
    void finishInit() override;
    void afterFullyLoaded() override;
    void checkUpgradePath() override;
    void reachabilityChanged(const Notification& notification) override;
    // Asks the server for the account's user id when none is stored (the "getuser" call, its "hash" from the
    // settings file).
    void requestUserId();

    // ---- start view and shell screens ------------------------------------------------------------------------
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
    // A server system message: its page in the in-app browser, or an action sheet of its buttons and "Close".
    void showMarginoteSystemMessage(const QVariantMap& message) override;
    // The system message sheet's button handler.
    void actionSheetClickedButtonAtIndex(int index);
    std::shared_ptr<ui::ActionSheet> systemMessageSheet() const { return m_systemMessageSheet; }

    // ---- life cycle ------------------------------------------------------------------------------------------
    void finishUp(bool terminating) override;
    void applicationWillEnterForeground() override;
    void cleanUpMemory() override;
    void logout() override;
    void loggedIn(bool hasFetched) override;
    // After a sign-in through a page: the after-load step, then `checkIPU`.
    void loggedInAction() override;
    // Another reading app or a browser of the "ihttp" scheme is installed: the app detector can open
    // "instapaper://?" or an "ihttp" address.
    bool isIPU();
    // Tells the tracker (meta value 1 = "1") when `isIPU`; nothing otherwise.
    void checkIPU();

    // ---- services --------------------------------------------------------------------------------------------
    VorodIvevor* window() override { return m_window.get(); }
    MGNNavigationController* navigationController() override { return m_navigationController.get(); }
    ViewController* topViewController() override { return nullptr; } // the kit's screens: the shell's below
    std::shared_ptr<WebAppHostServices> webApp() override;
    std::shared_ptr<MGNAppController> webAppController() const { return m_webApp; }
    bool connected() override;
    bool connectedWifi() override;
    bool connectedPrompt(const QString& action) override;
    // The custom status bar. This program's screen has no system status bar (the delegate hides it at launch
    // and the screens start at the top edge; the system bar is never shown again), so the custom bar does not
    // replace a drawn one: it is drawn in the status window along the top edge, over the status-bar area, and
    // while it shows the screens make room for it (the main window starts below it), so no top bar is cut by
    // it. A tap on it reaches the main window as a tap on the status-bar area. A screen
    // that hides the status bar (the reader in full screen) holds the bar back until it shows it again. A
    // status bar taller than 20 points (a call) leaves the request ignored.
    bool customStatusBarOn() override { return m_customStatusBarOn; }
    void setCustomStatusBarOn(bool on, STWStatusBarDelegate* delegate) override;
    MGNStatusBar* statusBar() override { return m_statusBar.get(); }
    std::shared_ptr<ui::View> statusBarWrapper() const { return m_statusBarWrapper; }
    bool waitingToShowCustomStatusBar() const { return m_waitingToShowCustomStatusBar; }
    // A screen hides or shows the status bar (the reader entering or leaving full screen), with the platform's
    // animation; the custom bar goes and comes with it.
    void setStatusBarHidden(bool hidden, ui::StatusBarAnimation animation);
    MGNErrorPage* showError(const QString& title, const QString& description, const QString& button,
                            std::function<void()> callback) override;
    QVariantMap topViewActionContext() override;

    std::shared_ptr<ui::Window> statusWindow() const { return m_statusWindow; }
    std::shared_ptr<ui::Window> darkWindow() const { return m_darkWindow; }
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

    // Brightness in [0, 1]: the screen's own brightness above a quarter, the dark window's dimming below it
    // (or the dark window alone where the system cannot set the screen's brightness).
    void changeBrightness(double value) override;
    double getBrightness() const override;
    // The system can set the screen's brightness: a system of version 5 or later on a display whose backlight
    // the program drives. This program's screen has none (its brightness is a number nothing shows), so the dark
    // window shows the whole range unless a display with a backlight is declared.
    static bool screenBrightnessSettable();
    static void setDisplayHasBacklight(bool backlight);

    bool blockURLPopup() const { return clipboard.isBlocked(); }
    void setBlockURLPopup(bool block) { clipboard.setBlocked(block); }

    // ---- links -----------------------------------------------------------------------------------------------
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
    bool customStatusBarOn() const override { return m_customStatusBarOn; }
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
    static std::function<bool(const QUrl&)>& facebookAvatarSignOn();
    // The page file of the first-run screen for this device.
    static QString setupPageName();

    std::shared_ptr<VorodIvevor> m_window;
    std::shared_ptr<ui::Window> m_statusWindow;
    std::shared_ptr<ui::Window> m_darkWindow;
    std::shared_ptr<MGNNavigationController> m_navigationController;
    std::shared_ptr<MGNAppController> m_webApp;
    // Connects the links, pushes, the clipboard prompt, the router's screens and the shared prompts.
    void installServices();
    // A share finished: the server records its URL and sharer.
    static void recordFinishedShare(const void* sharer);

    bool m_customStatusBarOn = false;
    bool m_waitingToShowCustomStatusBar = false;
    bool m_screenHidesStatusBar = false; // a screen asked for no status bar (full screen)
    std::shared_ptr<ui::View> m_statusBarWrapper;
    std::shared_ptr<MGNStatusBar> m_statusBar;
    // The main window starts below the custom bar while it shows, at the top of the screen otherwise.
    void updateStatusBarRoom(bool animated);
    // The custom bar's frame: at the origin, the status window's long side by its short side.
    ui::Rect customStatusBarFrame() const;
    void layoutStatusBar();
    void animateCustomStatusBarAsHidden(bool hidden);
    bool m_observingTour = false;
    // The verify-account screen waiting for an update of the web-app files to complete.
    std::optional<NotificationToken> m_verifyAccountWait;
    // Takes the list host and every screen off the root navigation controller, at once, so each hears that it
    // disappears.
    void dropScreens();
    // Opens a link of a system message: inside, in the in-app browser, else with the system.
    void openSystemMessageLink(const QString& link, bool inside);

    QVariantMap m_systemMessage; // the message whose sheet is up, until a button is tapped
    std::shared_ptr<ui::ActionSheet> m_systemMessageSheet;
    std::shared_ptr<ui::ActionSheetDelegate> m_systemMessageSheetDelegate;
};
