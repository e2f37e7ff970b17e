/*
 * Keeps one process-wide implementation of the screen services and provides the headless one used
 * by default. The headless object guards its state with a single mutex: showAlert stores an alert
 * with its callback, and answerAlert later takes that callback out and runs it.
 */
#include "offline/OfflineScreenServices.h"

#include "data/services/ServiceSlot.h"

namespace {
// A function-local static is built on first use, so the slot is ready even for callers that run
// during static initialisation.
ServiceSlot<OfflineScreenServices>& offlineScreenServicesSlot()
{
    static ServiceSlot<OfflineScreenServices> instance(
        [] { return std::make_shared<HeadlessOfflineScreenServices>(); });
    return instance;
}
} // namespace

std::shared_ptr<OfflineScreenServices> OfflineScreenServices::shared()
{
    return offlineScreenServicesSlot().get();
}

void OfflineScreenServices::setShared(std::shared_ptr<OfflineScreenServices> services)
{
    offlineScreenServicesSlot().set(std::move(services));
}

void HeadlessOfflineScreenServices::showAlert(const QString& title, const QString& message,
                                              const QString& cancelButton, const QStringList& otherButtons,
                                              AlertCallback callback)
{
    std::lock_guard lock(mutex_);
    alerts_.append({title, message, cancelButton, otherButtons, std::move(callback)});
}

bool HeadlessOfflineScreenServices::isWebAppVisibleInNavController()
{
    std::lock_guard lock(mutex_);
    return webAppVisible_;
}

STWStatusBarDelegate* HeadlessOfflineScreenServices::statusBarDelegate()
{
    std::lock_guard lock(mutex_);
    return delegate_;
}

// The pointer is stored as given and not owned; the lock covers the pointer, not the object behind
// it.
void HeadlessOfflineScreenServices::setStatusBarDelegate(STWStatusBarDelegate* delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

void HeadlessOfflineScreenServices::statusBarQueueUpdated()
{
    std::lock_guard lock(mutex_);
    ++queueUpdated_;
}

void HeadlessOfflineScreenServices::setWebAppVisible(bool visible)
{
    std::lock_guard lock(mutex_);
    webAppVisible_ = visible;
}

QList<HeadlessOfflineScreenServices::Alert> HeadlessOfflineScreenServices::alerts() const
{
    std::lock_guard lock(mutex_);
    return alerts_;
}

void HeadlessOfflineScreenServices::answerAlert(int index, int buttonIndex)
{
    // The callback is moved out under the lock but run after its release, because it may call back
    // into this object and mutex_ is not recursive.
    AlertCallback callback;
    {
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= alerts_.size())
            return;
        callback = std::move(alerts_[index].callback);
        // A moved-from std::function has an unspecified value, so it is cleared explicitly; a
        // second answer then finds nothing to call.
        alerts_[index].callback = nullptr;
    }
    if (callback)
        callback(buttonIndex);
}

int HeadlessOfflineScreenServices::queueUpdatedCount() const
{
    std::lock_guard lock(mutex_);
    return queueUpdated_;
}
