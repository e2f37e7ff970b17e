#pragma once
// What the data, offline and screen layers ask of a list web-app host: page notifications, the items the page
// watches, callbacks for when the page reappears or reports ready, toolbar items handled by the page, and the
// routing of "webNotification" to the right pages. The list web-app subsystem's host derives from this class;
// `HeadlessWebAppHost` stands in for it without a page.
#include "platform/foundation/NotificationCenter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <mutex>

class WebAppHostServices {
public:
    using PageCallback = std::function<void(const QVariantList& arguments)>;

    virtual ~WebAppHostServices() = default;

    // Hands a page notification to the page's `app.postNotification` (name and the object as JSON), evaluated on
    // the main thread without waiting: callable from any thread.
    virtual void postNotification(const QString& name, const QVariant& object) = 0;
    // The unique ids of the items the page shows now, as keys (decimal texts).
    virtual QVariantMap itemsToWatch() const = 0;
    // Callbacks run (with an empty list) and then removed when the page's view appears again. Main thread.
    virtual QList<PageCallback>& reappearCallbacks() = 0;
    // Keeps `callback` (replacing an earlier one); it runs with an empty list every time the page reports
    // ready, after the page is marked ready.
    virtual void setPostReadyFunction(PageCallback callback) = 0;
    virtual bool isPageReady() const = 0;

    // An item whose description has "delegate": "web" evaluates its "selector" in the page, its "%@" first
    // replaced by `value` (escaped for a string literal) when a value is given; any other item goes to
    // `handleToolbarItem`.
    void toolbarButtonTapped(const QVariantMap& item, const QString& value);

    // The page's notification name and file name, for the routing of "webNotification".
    virtual QString notificationName() const = 0;
    virtual QString fileName() const = 0;
    // Applies the routing rule to one "webNotification": with a "target", only the host whose page has that
    // notification name goes on; the page named by "fileName" (the sender) ignores it; otherwise "name" and
    // "object" go to `postNotification`. Returns whether it was passed on.
    bool handleWebNotification(const QVariantMap& userInfo);

protected:
    // Runs a script in the page.
    virtual void evaluateJavaScript(const QString& script) = 0;
    // A toolbar item that the page does not handle (the scroll-view screen's handling).
    virtual void handleToolbarItem(const QVariantMap& item, const QString& value) = 0;
};

// A host without a page: records what it would have handed to the page, keeps the watched items and the
// callbacks, and routes "webNotification" like a real host (it observes it from construction to destruction).
class HeadlessWebAppHost : public WebAppHostServices {
public:
    struct PostedNotification {
        QString name;
        QVariant object;
    };

    explicit HeadlessWebAppHost(const QString& notificationName = QString(), const QString& fileName = QString());
    ~HeadlessWebAppHost() override;

    void postNotification(const QString& name, const QVariant& object) override;
    QVariantMap itemsToWatch() const override;
    QList<PageCallback>& reappearCallbacks() override;
    void setPostReadyFunction(PageCallback callback) override;
    bool isPageReady() const override;
    QString notificationName() const override;
    QString fileName() const override;

    void setItemsToWatch(const QVariantMap& items);
    // The page reported ready: marks it ready, then runs the stored post-ready function.
    void pageDidReportReady();
    // The page's view appeared again: runs every reappear callback once and removes them.
    void viewDidReappear();

    QList<PostedNotification> postedNotifications() const;
    QStringList evaluatedScripts() const;
    QList<QVariantMap> handledToolbarItems() const;

protected:
    void evaluateJavaScript(const QString& script) override;
    void handleToolbarItem(const QVariantMap& item, const QString& value) override;

private:
    const QString notificationName_;
    const QString fileName_;
    mutable std::mutex mutex_;
    QVariantMap itemsToWatch_;
    QList<PageCallback> reappearCallbacks_;
    PageCallback postReady_;
    bool pageReady_ = false;
    QList<PostedNotification> posted_;
    QStringList scripts_;
    QList<QVariantMap> toolbarItems_;
    NotificationToken observer_;
};
