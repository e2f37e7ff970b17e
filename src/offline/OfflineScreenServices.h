#pragma once
// What the offline queue asks of the screens: alerts answered through a callback (the cellular-data prompt),
// whether the list page is the visible screen of its navigation controller, and the custom status bar's
// progress source and refresh. The screen framework registers its implementation at start-up; until then the
// headless one answers and records what would have been shown, so downloads run (and are tested) without
// screens. Main thread, except where stated.
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class STWStatusBarDelegate;

class OfflineScreenServices {
public:
    // The tapped button: 0 the cancel button, 1.. the other buttons in order.
    using AlertCallback = std::function<void(int buttonIndex)>;

    virtual ~OfflineScreenServices() = default;

    virtual void showAlert(const QString& title, const QString& message, const QString& cancelButton,
                           const QStringList& otherButtons, AlertCallback callback) = 0;
    // The list web-app host is the top screen of its navigation controller.
    virtual bool isWebAppVisibleInNavController() = 0;

    // The custom status bar: whether it exists yet, its progress source, and "the queue changed".
    virtual bool hasStatusBar() = 0;
    virtual STWStatusBarDelegate* statusBarDelegate() = 0;
    virtual void setStatusBarDelegate(STWStatusBarDelegate* delegate) = 0;
    virtual void statusBarQueueUpdated() = 0;

    // The registered implementation (the headless one until one is registered). Thread-safe.
    static std::shared_ptr<OfflineScreenServices> shared();
    // Registers `services`; null restores a fresh headless one.
    static void setShared(std::shared_ptr<OfflineScreenServices> services);
};

// Records alerts (a test answers them with `answerAlert`), keeps the status bar's delegate and counts its
// refreshes. Safe from any thread.
class HeadlessOfflineScreenServices : public OfflineScreenServices {
public:
    struct Alert {
        QString title;
        QString message;
        QString cancelButton;
        QStringList otherButtons;
        AlertCallback callback;
    };

    void showAlert(const QString& title, const QString& message, const QString& cancelButton,
                   const QStringList& otherButtons, AlertCallback callback) override;
    bool isWebAppVisibleInNavController() override;
    bool hasStatusBar() override { return true; }
    STWStatusBarDelegate* statusBarDelegate() override;
    void setStatusBarDelegate(STWStatusBarDelegate* delegate) override;
    void statusBarQueueUpdated() override;

    void setWebAppVisible(bool visible);
    QList<Alert> alerts() const;
    // Taps a button of the alert at `index` (removing its callback, so it is answered once).
    void answerAlert(int index, int buttonIndex);
    int queueUpdatedCount() const;

private:
    mutable std::mutex mutex_;
    QList<Alert> alerts_;
    bool webAppVisible_ = true;
    STWStatusBarDelegate* delegate_ = nullptr;
    int queueUpdated_ = 0;
};
