#pragma once
// The sharing subsystem's one helper (`currentHelper`): it presents every sharing screen (forms, sign-in
// pages, composers, the sharer itself) modally over the application, one at a time, and hears when each leaves;
// and it offers the class operations that walk the sharer classes (logging out of all, turning off auto-share,
// preparing before a menu shows). The non-screen class operations (credentials, favourites, texts) are those
// of `RLY` (data/services/RLY.h); the offline share queue is `RLYOfflineQueue`.
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>

class RLYSharer;

class RLYHelper {
public:
    static RLYHelper& currentHelper();

    // The controller sharing screens are presented from (not owned: the caller keeps it alive). Without one,
    // the key window's root controller is used.
    static void setRootViewController(const std::shared_ptr<ui::ViewController>& root);
    std::shared_ptr<ui::ViewController> rootViewController() const { return root_.lock(); }

    // Presents `controller` (put into a navigation controller unless it is one) from the top of the root's
    // chain of presented controllers. While another sharing screen shows, that one is dismissed first and
    // `controller` waits (a later call replaces the waiting one); it is presented kPendingDelay after the
    // dismissal was reported. `owner`: the share the screen belongs to; when its screens are all gone and
    // nothing of it is in flight, that share ends cancelled. Main thread.
    void showViewController(const std::shared_ptr<ui::ViewController>& controller, RLYSharer* owner = nullptr);
    // Dismisses the current screen, animated; nothing while a dismissal runs or without a current screen.
    void hideCurrentViewController(bool animated = true);
    // A sharing screen left the window. Counts only for the screen this helper presented (or one inside it),
    // once that screen is no longer in a window; any other report is ignored.
    void viewWasDismissed(const void* screen);
    void showPendingView();
    // The root followed through its chain of presented controllers; null without a root.
    std::shared_ptr<ui::ViewController> getTopViewController();

    std::shared_ptr<ui::ViewController> currentView() const { return current_; }
    std::shared_ptr<ui::ViewController> pendingView() const { return pending_; }
    bool isDismissingView() const { return dismissing_; }
    // Whether a screen of `owner` is shown or waiting.
    bool hasScreenOf(const RLYSharer* owner) const;
    // The share of `owner` has ended: its screen that waits to be shown never comes up.
    void dropWaitingScreenOf(const RLYSharer* owner);
    // Whether the screen shown now is one of `owner`.
    bool showsScreenOf(const RLYSharer* owner) const;

    // Logs out of every sharer of the list "services" and of every registered sharer that holds credentials.
    static void logoutOfAll();
    // `logout` of the class registered as `name`; nothing for an unknown name.
    static void logoutOfService(const QString& name);
    // Removes the auto-share default of the same sharers.
    static void turnOffAutoShare();
    // Lets every listed sharer class that needs it prepare, one after another on the main queue, then runs
    // `handler` on the main queue (also when nothing is listed).
    static void prepareForSharingWithHandler(std::function<void()> handler);

    // Forgets every screen (tests).
    void resetForTesting();

    static constexpr double kPendingDelay = 0.01;

private:
    RLYHelper();
    void forgetCurrent();
    void dismissCurrent(bool animated = true);
    static QStringList credentialedSharers();

    std::weak_ptr<ui::ViewController> root_;
    std::shared_ptr<ui::ViewController> current_;
    std::weak_ptr<RLYSharer> currentOwner_;
    std::shared_ptr<ui::ViewController> pending_;
    std::weak_ptr<RLYSharer> pendingOwner_;
    bool dismissing_ = false;
};
