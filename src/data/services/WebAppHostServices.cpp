/*
 * Routes toolbar taps and web notifications for a list web-app host, and implements the host that
 * has no page. The two routing methods decide where a call goes and leave the work to virtual
 * methods; the headless host overrides those to record what arrives. Its recorded state is guarded
 * by a mutex, which is released before a page callback runs.
 */
#include "data/services/WebAppHostServices.h"

#include "data/extras/TextHelpers.h"
#include "data/extras/WebHelpers.h"
#include "platform/foundation/Values.h"

void WebAppHostServices::toolbarButtonTapped(const QVariantMap& item, const QString& value)
{
    if (stringForKey(item, QStringLiteral("delegate")) != QLatin1String("web")) {
        handleToolbarItem(item, value);
        return;
    }
    QString script = stringForKey(item, QStringLiteral("selector"));
    if (script.isEmpty())
        return;
    // Null and empty differ here: a null value leaves "%@" in the script, while an empty one still
    // goes through the replacement.
    if (!value.isNull())
        script.replace(QLatin1String("%@"), escapeForJavaScript(value));
    evaluateJavaScript(script);
}

bool WebAppHostServices::handleWebNotification(const QVariantMap& userInfo)
{
    const QVariant target = userInfo.value(QStringLiteral("target"));
    // An absent or null target addresses every host. With target "a", a host named "b" stops here
    // and returns false.
    if (!isAbsentOrNull(target) && stringValue(target) != notificationName())
        return false;
    const QVariant sender = userInfo.value(QStringLiteral("fileName"));
    if (!isAbsentOrNull(sender) && stringValue(sender) == fileName())
        return false;
    postNotification(stringForKey(userInfo, QStringLiteral("name")), userInfo.value(QStringLiteral("object")));
    return true;
}

HeadlessWebAppHost::HeadlessWebAppHost(const QString& notificationName, const QString& fileName)
    : notificationName_(notificationName)
    , fileName_(fileName)
{
    // The observer captures this, so the destructor has to remove it; otherwise a later
    // notification would call into a destroyed host.
    observer_ = NotificationCenter::defaultCenter().addObserverForName(
        QString::fromLatin1(kWebNotification), nullptr,
        [this](const Notification& notification) { handleWebNotification(notification.userInfo); });
}

HeadlessWebAppHost::~HeadlessWebAppHost()
{
    NotificationCenter::defaultCenter().removeObserver(observer_);
}

void HeadlessWebAppHost::postNotification(const QString& name, const QVariant& object)
{
    std::lock_guard lock(mutex_);
    posted_.append(PostedNotification{name, object});
}

QVariantMap HeadlessWebAppHost::itemsToWatch() const
{
    std::lock_guard lock(mutex_);
    return itemsToWatch_;
}

QList<WebAppHostServices::PageCallback>& HeadlessWebAppHost::reappearCallbacks()
{
    // The list is handed out by reference and used without mutex_, so it relies on main-thread use
    // alone.
    return reappearCallbacks_;
}

void HeadlessWebAppHost::setPostReadyFunction(PageCallback callback)
{
    std::lock_guard lock(mutex_);
    postReady_ = std::move(callback);
}

bool HeadlessWebAppHost::isPageReady() const
{
    std::lock_guard lock(mutex_);
    return pageReady_;
}

QString HeadlessWebAppHost::notificationName() const
{
    // The name is const and set in the constructor, so it is read without the lock.
    return notificationName_;
}

QString HeadlessWebAppHost::fileName() const
{
    return fileName_;
}

void HeadlessWebAppHost::setItemsToWatch(const QVariantMap& items)
{
    std::lock_guard lock(mutex_);
    itemsToWatch_ = items;
}

void HeadlessWebAppHost::pageDidReportReady()
{
    // The function is called after the lock is released, so it can call isPageReady() or
    // setPostReadyFunction() without deadlocking on the non-recursive mutex. It already sees the
    // page as ready.
    PageCallback callback;
    {
        std::lock_guard lock(mutex_);
        pageReady_ = true;
        callback = postReady_; // a copy: the stored function stays for the next report
    }
    if (callback)
        callback(QVariantList());
}

void HeadlessWebAppHost::viewDidReappear()
{
    // Callbacks added while these run wait for the next appearance.
    const QList<PageCallback> callbacks = std::exchange(reappearCallbacks_, {});
    // Empty functions are skipped because calling an empty std::function throws.
    for (const PageCallback& callback : callbacks) {
        if (callback)
            callback(QVariantList());
    }
}

QList<HeadlessWebAppHost::PostedNotification> HeadlessWebAppHost::postedNotifications() const
{
    std::lock_guard lock(mutex_);
    return posted_;
}

QStringList HeadlessWebAppHost::evaluatedScripts() const
{
    std::lock_guard lock(mutex_);
    return scripts_;
}

QList<QVariantMap> HeadlessWebAppHost::handledToolbarItems() const
{
    std::lock_guard lock(mutex_);
    return toolbarItems_;
}

void HeadlessWebAppHost::evaluateJavaScript(const QString& script)
{
    std::lock_guard lock(mutex_);
    scripts_ << script;
}

void HeadlessWebAppHost::handleToolbarItem(const QVariantMap& item, const QString& /*value*/)
{
    std::lock_guard lock(mutex_);
    toolbarItems_ << item;
}
