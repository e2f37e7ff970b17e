// The command table of the list web-app host. Every handler gets the command's arguments in page order (a
// missing position reads as absent), answers only through callbacks and page notifications, and never trusts
// the page: a value of the wrong type makes the command do nothing, or answer as a missing value would.
#include "webapp/MGNAppController.h"

#include "webapp/ClosePage.h"
#include "webapp/JsonTypes.h"
#include "webapp/MGNNewPersonViewController.h"
#include "webapp/SettingsConfirmation.h"
#include "webapp/WebAppRouting.h"

#include "data/DataOperationQueue.h"
#include "data/extras/TextHelpers.h"
#include "data/list/Action.h"
#include "data/list/GetListOperation.h"
#include "data/list/GetNativeAttributesForItemsOperation.h"
#include "data/list/GetPendingItemNotificationsOperation.h"
#include "data/list/GetTagsOperation.h"
#include "data/list/ListDataOperation.h"
#include "data/list/STWNotification.h"
#include "data/services/AppDelegateServices.h"
#include "data/sync/APIRequest.h"
#include "data/sync/Iterations.h"
#include "data/sync/STWTracker.h"
#include "data/sync/STWUser.h"
#include "data/sync/Subscriptions.h"
#include "data/sync/Sync.h"
#include "offline/AppCache.h"
#include "offline/AssetManager.h"
#include "offline/OfflineQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/services/Pasteboard.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PickerView.h"
#include "platform/sheets/MailComposeViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "data/extras/BundleHelpers.h"
#include "screens/AlertCallbacks.h"
#include "screens/DrawingHelpers.h"
#include "screens/LoadingOverlay.h"
#include "screens/STWAppDetector.h"
#include "screens/Styles.h"
#include "screens/TransientErrorView.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <cstdio>

namespace {

using Args = QVariantList;
using Host = MGNAppController;

QVariant arg(const Args& a, int i)
{
    return i < a.size() ? a.at(i) : QVariant();
}
bool present(const Args& a, int i)
{
    return !isAbsentOrNull(arg(a, i));
}
WebFunction fn(const QVariant& v)
{
    return webFunctionValue(v);
}
WebFunction fnAt(const Args& a, int i)
{
    return fn(arg(a, i));
}
using webapp::isList;
using webapp::isMap;
using webapp::isString;
QString str(const QVariant& v)
{
    return isString(v) ? v.toString() : QString();
}

// The sign-in pages: the only pages that may hand the host an access token.
bool isSignInPage(const QString& fileName)
{
    const QString name = fileName.section(QLatin1Char('?'), 0, 0);
    static const QStringList pages{QStringLiteral("login.html"), QStringLiteral("login-mobile.html"),
                                   QStringLiteral("signup-mobile.html"), QStringLiteral("authorize.html"),
                                   QStringLiteral("login-authorize-mobile.html")};
    return pages.contains(name);
}

// Keys a page can never read: secrets live in the keychain only.
bool isSecretKey(const QString& key)
{
    return key == QLatin1String("password") || key == QLatin1String("accessToken");
}

// Registers `handler` with a weak link back to the host: the table does not keep its host alive.
void reg(Host& host, const QString& name, std::function<void(Host&, const Args&)> handler)
{
    std::weak_ptr<Host> weak = host.sharedAs<Host>();
    host.registerWebFunction(name, [weak, handler](const Args& a) {
        if (auto h = weak.lock())
            handler(*h, a);
    });
}

// Runs a database operation; `done` gets it on the main thread.
void queueOperation(const std::shared_ptr<DataOperation>& op, std::function<void(const DataOperationPtr&)> done)
{
    op->setCallback(std::move(done));
    DataOperationQueue::mainQueue()->addOperation(op);
}

// The three callbacks of a request dictionary.
struct Request {
    QVariantMap data;
    WebFunction onSuccess, onError, onComplete;
    explicit Request(const QVariant& v)
    {
        const QVariantMap m = isMap(v) ? v.toMap() : QVariantMap();
        data = m.value(QStringLiteral("data")).toMap();
        onSuccess = fn(m.value(QStringLiteral("onSuccess")));
        onError = fn(m.value(QStringLiteral("onError")));
        onComplete = fn(m.value(QStringLiteral("onComplete")));
    }
    void answer(bool ok, const QVariant& result, const QString& error) const
    {
        if (ok)
            onSuccess({result});
        else
            onError({error});
        onComplete({});
    }
};

// Page and navigation commands.
void registerPageCommands(Host& host)
{
    reg(host, QStringLiteral("log"), [](Host&, const Args& a) {
        const QString line = QStringLiteral("JS> %1: %2\n")
                                 .arg(QString::asprintf("%03.4fs", timeIntervalSinceProcessStart()), stringValue(arg(a, 0)));
        std::fputs(line.toUtf8().constData(), stdout);
        std::fflush(stdout);
    });
    reg(host, QStringLiteral("pv"), [](Host& h, const Args& a) {
        if (a.size() != 4)
            return;
        Action::action(QStringLiteral("pv"),
                       QVariantMap{{QStringLiteral("section"), a[0]}, {QStringLiteral("view"), a[1]},
                                   {QStringLiteral("version"), a[2]}, {QStringLiteral("event"), a[3]}},
                       h.actionContext())
            ->commitDelayedAction();
    });
    reg(host, QStringLiteral("pv_ab"), [](Host& h, const Args& a) {
        if (a.size() != 3)
            return;
        const QString test = stringValue(a[0]);
        if (boolValue(a[2]) && UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("sentActionForIteration_") + test))
            return;
        Action::action(QStringLiteral("pv_ab"),
                       QVariantMap{{QStringLiteral("ab_test"), a[0]}, {QStringLiteral("ab_test_option"), a[1]}},
                       h.actionContext())
            ->commitDelayedAction();
    });
    reg(host, QStringLiteral("pageIsReady"), [](Host& h, const Args& a) { h.pageIsReady(a); });
    reg(host, QStringLiteral("configurePage"), [](Host& h, const Args& a) {
        if (!isMap(arg(a, 0)))
            return;
        QVariantMap merged = h.pageConfiguration();
        const QVariantMap sent = a[0].toMap();
        for (auto it = sent.begin(); it != sent.end(); ++it) {
            if (isNullValue(it.value()))
                merged.remove(it.key());
            else
                merged.insert(it.key(), it.value());
        }
        h.setPageConfiguration(merged);
        if (auto web = h.webView())
            web->scrollView()->setScrollEnabled(!h.booleanPageConfigurationForKey(QStringLiteral("disableScrolling")));
        // The commands a page queues at its start are handled once its bootstrap has ended: what the
        // bootstrap applied from the configuration is applied again.
        h.applyPageConfiguration();
    });
    reg(host, QStringLiteral("notify"), [](Host& h, const Args& a) {
        if (!isString(arg(a, 0)))
            return;
        h.postWebNotification(a[0].toString(), present(a, 1) ? a[1] : QVariant(), str(arg(a, 2)));
    });
    reg(host, QStringLiteral("getAuthBundle"), [](Host& h, const Args&) {
        const QLocale locale;
        const QString language = QLocale::system().uiLanguages().value(0, QStringLiteral("en"));
        const int minutes = QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTime()) / 60;
        const QString bundle = QStringLiteral("&locale=%1&country=%2&timezone=%3")
                                   .arg(language, QLocale::territoryToCode(locale.territory()))
                                   .arg(minutes);
        h.postNotification(QStringLiteral("authBundle"), QVariantMap{{QStringLiteral("authBundle"), bundle}}, true);
    });
    reg(host, QStringLiteral("freezeView"), [](Host& h, const Args& a) {
        h.freezeView();
        fnAt(a, 0)({});
    });
    reg(host, QStringLiteral("unfreezeView"), [](Host& h, const Args& a) {
        h.unfreezeView();
        fnAt(a, 0)({});
    });
    reg(host, QStringLiteral("setAppStyle"), [](Host& h, const Args& a) {
        if (a.size() == 1)
            h.updateAppStyle();
    });
    reg(host, QStringLiteral("isOnWiFi"), [](Host&, const Args& a) { fnAt(a, 0)({appDelegate()->connectedWifi()}); });
    reg(host, QStringLiteral("canOpenUrl"), [](Host&, const Args& a) {
        if (a.size() < 2)
            return;
        const QUrl url(stringValue(a[0]), QUrl::TolerantMode);
        fnAt(a, 1)({STWAppDetector::sharedDetector().canOpenURL(url) ? 1 : 0});
    });
    reg(host, QStringLiteral("openableURLs"), [](Host&, const Args& a) {
        if (a.size() < 2)
            return;
        QList<QUrl> urls;
        for (const QVariant& v : a[0].toList()) {
            const QUrl url(stringValue(v), QUrl::StrictMode);
            if (url.isValid() && !url.isEmpty())
                urls << url;
        }
        const QList<QUrl> openable = STWAppDetector::sharedDetector().filteredArrayOfOpenableURLs(urls);
        QVariantList yes, no;
        for (const QUrl& url : urls)
            (openable.contains(url) ? yes : no) << url.toString(QUrl::FullyEncoded);
        fnAt(a, 1)({yes, no});
    });
    reg(host, QStringLiteral("showPage"), [](Host& h, const Args& a) { h.showPage(a); });
    reg(host, QStringLiteral("closePage"), [](Host& h, const Args&) {
        h.setClosing(true);
        mgn::close(h);
    });
    reg(host, QStringLiteral("closeAllPages"), [](Host& h, const Args&) {
        h.setClosing(true);
        ui::NavigationController* nav = h.navigationController();
        if (nav && nav->presentingViewController())
            nav->presentingViewController()->dismissViewControllerAnimated(true);
        else
            mgn::close(h);
    });
}

// Data and server commands.
void registerDataCommands(Host& host)
{
    reg(host, QStringLiteral("requestData.get"), [](Host& h, const Args& a) {
        if (a.isEmpty())
            return;
        const Request request(a[0]);
        auto op = std::make_shared<GetListOperation>();
        op->arguments().insert(QStringLiteral("params"), request.data);
        const bool append = intValue(request.data.value(QStringLiteral("offset"))) != 0
            || intValue(request.data.value(QStringLiteral("newFrom"))) != 0;
        std::weak_ptr<Host> weak = h.sharedAs<Host>();
        queueOperation(op, [request, append, weak](const DataOperationPtr& done) {
            const QVariantMap response = done->response();
            const bool ok = response.contains(QStringLiteral("list"));
            request.answer(ok, response, QStringLiteral("Could not get list"));
            if (auto host = weak.lock())
                host->addItemsToWatch(response.value(QStringLiteral("list")).toMap(), append);
        });
    });
    reg(host, QStringLiteral("requestData.actions"), [](Host& h, const Args& a) {
        const Request request(arg(a, 0));
        const JsonParseResult parsed = parseJson(str(request.data.value(QStringLiteral("actions"))));
        if (!parsed.ok() || !isList(parsed.value)) {
            request.answer(false, QVariant(), QStringLiteral("Could not save changes"));
            return;
        }
        auto op = std::make_shared<JSONActionsOperation>();
        op->setActions(parsed.value.toList());
        op->setContext(h.actionContext());
        queueOperation(op, [request](const DataOperationPtr& done) {
            request.answer(done->success(), done->response(), QStringLiteral("Could not save changes"));
        });
    });
    reg(host, QStringLiteral("requestData.getTags"), [](Host&, const Args& a) {
        const Request request(arg(a, 0));
        queueOperation(std::make_shared<GetTagsOperation>(), [request](const DataOperationPtr& done) {
            const QVariantMap response = done->response();
            request.answer(done->success(), response.value(QStringLiteral("tags"), QVariantList()).toList(),
                           QStringLiteral("Couldn't get list"));
        });
    });
    reg(host, QStringLiteral("requestData.apiRequest"), [](Host& h, const Args& a) {
        if (!isMap(arg(a, 0)))
            return;
        h.performApiRequest(a[0].toMap());
    });
    reg(host, QStringLiteral("requestData.abort"), [](Host&, const Args& a) {
        if (!isString(arg(a, 0)))
            return;
        if (auto request = APIRequest::requestForIdentifier(a[0].toString()))
            request->cancel();
    });
    reg(host, QStringLiteral("requestData"), [](Host&, const Args& a) {
        if (a.isEmpty())
            return;
        Request(a.last()).answer(false, QVariant(), QStringLiteral("Cannot handle request"));
    });
    reg(host, QStringLiteral("getNotifications"), [](Host&, const Args& a) {
        const WebFunction cb = fnAt(a, 0);
        queueOperation(std::make_shared<GetPendingItemNotificationsOperation>(), [cb](const DataOperationPtr& done) {
            QVariantList list;
            for (const auto& n : done->response().value(QStringLiteral("notifications")).value<STWNotificationList>())
                if (n)
                    list << n->dictionaryRepresentation();
            cb({QVariant(list)});
        });
    });
    reg(host, QStringLiteral("getNativeAttributesForItems"), [](Host& h, const Args& a) {
        if (a.size() != 3)
            return;
        const WebFunction cb = fnAt(a, 2);
        const QVariant list = a[0];
        if (!isMap(list) || list.toMap().isEmpty()) {
            cb({});
            return;
        }
        auto op = std::make_shared<GetNativeAttributesForItemsOperation>();
        op->arguments().insert(QStringLiteral("list"), list);
        const bool append = intValue(a[1]) != 0;
        std::weak_ptr<Host> weak = h.sharedAs<Host>();
        queueOperation(op, [cb, list, append, weak](const DataOperationPtr& done) {
            cb({done->response().value(QStringLiteral("attributes"), QVariantMap())});
            if (auto host = weak.lock())
                host->addItemsToWatch(list.toMap(), append);
        });
    });
    reg(host, QStringLiteral("loggedIn"), [](Host&, const Args& a) { appDelegate()->loggedIn(present(a, 0) && boolValue(a[0])); });
    reg(host, QStringLiteral("logout"), [](Host&, const Args&) { appDelegate()->logout(); });
    reg(host, QStringLiteral("setIterations"), [](Host&, const Args& a) {
        if (isMap(arg(a, 0)))
            Iterations::sharedIterations()->setTests(a[0].toMap());
        fnAt(a, 1)({});
    });
    reg(host, QStringLiteral("track"), [](Host&, const Args& a) {
        STWTracker::trackCampaign(intValue(arg(a, 0)), intValue(arg(a, 1)), intValue(arg(a, 2)), intValue(arg(a, 3)));
    });
    reg(host, QStringLiteral("loadBookmarkletToClipboard"), [](Host&, const Args& a) {
        const WebFunction cb = fnAt(a, 1);
        // The page's value is one form field: escaped, so it cannot add fields of its own.
        const QString params = QStringLiteral("bookmarklet=") + percentEscape(stringValue(arg(a, 0)));
        Sync::mainDelegate()->request(QStringLiteral("bookmarklet"), true, params, QStringLiteral("Bookmarklet"), 1,
                                      [cb](const APIRequestPtr& request) {
                                          const QVariantMap reply = request && request->success() ? request->JSONResponse() : QVariantMap();
                                          // The pasteboard is touched on the main thread only.
                                          dispatchMain([cb, reply] {
                                              const QString url = stringValue(reply.value(QStringLiteral("url")));
                                              if (url.isEmpty()) {
                                                  cb({});
                                                  return;
                                              }
                                              Pasteboard::generalPasteboard().setString(url);
                                              cb({url, STWUser::loggedInUser()->username(), reply.value(QStringLiteral("t"))});
                                          });
                                      });
    });
    reg(host, QStringLiteral("cancelDownload"), [](Host&, const Args&) { OfflineQueue::mainQueue()->cancelAllOperations(); });
    reg(host, QStringLiteral("clearOfflineFiles"), [](Host&, const Args&) { AssetManager::clearOfflineFiles(); });
    reg(host, QStringLiteral("listNeedsRefresh"), [](Host&, const Args&) {
        NotificationCenter::defaultCenter().post(QStringLiteral("listNeedsRefresh"));
    });
}

// Toolbar, spinner and scrolling commands.
void registerToolbarCommands(Host& host)
{
    reg(host, QStringLiteral("setToolbarVisible"), [](Host& h, const Args& a) {
        if (a.size() < 2 || a.size() > 4)
            return;
        const QString name = stringValue(a[0]);
        MGNToolbarPtr toolbar = h.toolbarNamed(name);
        if (!toolbar)
            return;
        if (present(a, 3))
            toolbar->updateWithDictionary(h.toolbarSettingsNamed(stringValue(a[3])));
        const bool visible = boolValue(a[1]);
        const bool animated = present(a, 2) && boolValue(a[2]);
        if (toolbar == h.bottomToolbar()) {
            h.setBottomToolbarHidden(!visible, animated);
            return;
        }
        h.setTopToolbarHidden(!visible, animated);
        ui::NavigationController* nav = h.navigationController();
        if (visible && nav && nav->viewControllers().size() >= 2)
            if (auto close = toolbar->itemByName(QStringLiteral("close"))) {
                close->setType(5);
                const QString title = h.parentTitle();
                close->setCustomTitle(title.isEmpty() ? QStringLiteral("Back") : title);
            }
    });
    reg(host, QStringLiteral("setToolbarTitle"), [](Host& h, const Args& a) {
        if (a.size() == 2)
            if (auto t = h.toolbarNamed(stringValue(a[0])))
                t->setTitle(stringValue(a[1]));
    });
    reg(host, QStringLiteral("updateToolbarWithConfig"), [](Host& h, const Args& a) {
        if (a.size() == 2)
            if (auto t = h.toolbarNamed(stringValue(a[0])))
                t->updateWithDictionary(h.toolbarSettingsNamed(stringValue(a[1])));
    });
    reg(host, QStringLiteral("setToolbarItemsNamed"), [](Host& h, const Args& a) {
        if (a.size() < 2 || a.size() > 3)
            return;
        if (auto t = h.toolbarNamed(stringValue(a[0])))
            t->setJSONItems(h.toolbarSettingsNamed(stringValue(a[1])).value(QStringLiteral("items")).toList(),
                            present(a, 2) && boolValue(a[2]));
    });
    reg(host, QStringLiteral("setToolbarItems"), [](Host& h, const Args& a) {
        if (a.size() < 2 || a.size() > 3 || !isList(a[1]))
            return;
        if (auto t = h.toolbarNamed(stringValue(a[0])))
            t->setJSONItems(a[1].toList(), present(a, 2) && boolValue(a[2]));
    });
    reg(host, QStringLiteral("replaceToolbarButton"), [](Host& h, const Args& a) {
        if (a.size() < 3 || a.size() > 4 || !isMap(a[2]))
            return;
        MGNToolbarPtr t = h.toolbarNamed(stringValue(a[0]));
        if (!t)
            return;
        auto old = t->itemByName(stringValue(a[1]));
        if (!old)
            return;
        std::vector<ui::BarButtonItemPtr> items = t->items();
        auto replacement = MGNBarButtonItem::buttonFromDictionary(a[2].toMap());
        if (!replacement)
            return;
        for (auto& item : items)
            if (item == old)
                item = replacement;
        t->setItems(items, present(a, 3) && boolValue(a[3]));
    });
    reg(host, QStringLiteral("setButtonEnabled"), [](Host& h, const Args& a) {
        if (a.size() != 3)
            return;
        if (auto t = h.toolbarNamed(stringValue(a[0])))
            if (auto button = t->buttonByName(stringValue(a[1])))
                button->setEnabled(boolValue(a[2]));
    });
    reg(host, QStringLiteral("changeToolbarButtonValue"), [](Host& h, const Args& a) {
        if (a.size() == 3)
            h.changeValue(stringValue(a[2]), stringValue(a[0]), stringValue(a[1]));
    });
    reg(host, QStringLiteral("setShadowVisible"), [](Host& h, const Args& a) {
        if (a.size() == 2)
            if (auto t = h.toolbarNamed(stringValue(a[0])))
                t->setShadowStyle(boolValue(a[1]) ? 1 : 0);
    });
    reg(host, QStringLiteral("topBarIsFixed"), [](Host& h, const Args& a) {
        if (a.size() == 1)
            h.setShowingSomethingFixed(boolValue(a[0]));
    });
    reg(host, QStringLiteral("contentSizeChanged"), [](Host&, const Args&) {});
    reg(host, QStringLiteral("showFullscreenSpinner"), [](Host& h, const Args& a) {
        if (a.isEmpty())
            return;
        if (boolValue(a[0]))
            showLoadingOverlayInView(*h.view(), a.size() == 2 && present(a, 1) ? stringValue(a[1]) : QString());
        else
            hideLoadingOverlay();
    });
    reg(host, QStringLiteral("showSpinner"), [](Host& h, const Args& a) {
        const QVariantMap spec = arg(a, 0).toMap();
        if (auto web = h.webView()) {
            if (spec.isEmpty()) {
                web->hideSpinner();
            } else {
                const QVariantMap r = spec.value(QStringLiteral("rect")).toMap();
                const QVariantMap s = spec.value(QStringLiteral("size")).toMap();
                const ui::Rect rect(doubleValue(r.value("x")), doubleValue(r.value("y")), doubleValue(r.value("width")),
                                    doubleValue(r.value("height")));
                const ui::Size size(doubleValue(s.value("width")), doubleValue(s.value("height")));
                std::optional<double> cap;
                if (spec.contains(QStringLiteral("cap")))
                    cap = doubleValue(spec.value(QStringLiteral("cap")));
                web->showSpinnerCenteredInRect(rect, size, boolValue(spec.value(QStringLiteral("fixed"))), cap);
            }
        }
        fnAt(a, 1)({});
    });
    reg(host, QStringLiteral("setSpinnerAsBlocked"), [](Host& h, const Args& a) {
        if (a.size() != 1 || !h.webView())
            return;
        if (boolValue(a[0]))
            h.webView()->blockSpinner();
        else
            h.webView()->unblockSpinner();
    });
    reg(host, QStringLiteral("performCallbackOnStartOfNativeScroll"), [](Host& h, const Args& a) {
        if (a.size() != 1 || !h.webView())
            return;
        const WebFunction cb = fn(a[0]);
        h.webView()->addScrollStartCallback([cb](const QVariantList&) { cb({}); });
    });
    reg(host, QStringLiteral("setLoadingNextPage"), [](Host& h, const Args& a) {
        if (a.size() != 1)
            return;
        h.setLoadingNextPage(boolValue(a[0]));
        if (auto web = h.webView()) {
            web->showAppendingSpinner(h.loadingNextPage());
            if (h.loadingNextPage() && !web->appendingSpinner()->superview())
                web->documentView()->addSubview(web->appendingSpinner());
        }
    });
    reg(host, QStringLiteral("flashScrollIndicators"), [](Host& h, const Args&) {
        if (auto web = h.webView())
            performAfter(0.2, [web] { web->flashScrollIndicators(); });
    });
    reg(host, QStringLiteral("popoverAppeared"), [](Host& h, const Args&) {
        h.killScroll();
        if (auto web = h.webView())
            web->blockSpinner();
    });
    reg(host, QStringLiteral("popoverDisappeared"), [](Host& h, const Args&) {
        if (auto web = h.webView()) {
            web->scrollView()->setScrollEnabled(true);
            web->unblockSpinner();
        }
    });
}

// Dialogs, options and mail.
void registerDialogCommands(Host& host)
{
    reg(host, QStringLiteral("showDialog"), [](Host& h, const Args& a) {
        if (a.isEmpty() || !isMap(a[0]))
            return;
        h.showDialog(a[0].toMap());
    });
    reg(host, QStringLiteral("showPrompt"), [](Host&, const Args& a) {
        const QVariantMap d = arg(a, 0).toMap();
        const QVariantMap cancel = d.value(QStringLiteral("cancel")).toMap();
        const QVariantMap action = d.value(QStringLiteral("action")).toMap();
        auto alert = std::make_shared<ui::AlertView>(stringValue(d.value("title")), stringValue(d.value("message")));
        alert->setAlertViewStyle(boolValue(d.value(QStringLiteral("secure"))) ? ui::AlertViewStyle::SecureTextInput
                                                                               : ui::AlertViewStyle::PlainTextInput);
        const QString first = str(d.value("cancelButton")).isEmpty() ? str(cancel.value("label")) : str(d.value("cancelButton"));
        const QString second = str(d.value("actionButton")).isEmpty() ? str(action.value("label")) : str(d.value("actionButton"));
        alert->addButtonWithTitle(first.isEmpty() ? QStringLiteral("Cancel") : first);
        if (!second.isEmpty())
            alert->addButtonWithTitle(second);
        const WebFunction onCancel = fn(cancel.value("callback")), onAction = fn(action.value("callback"));
        const WebFunction onHide = fn(d.value("onHide"));
        mgn::setCallback(*alert, [onCancel, onAction, onHide](ui::AlertView& shown, int index) {
            const auto field = shown.textFieldAtIndex(0);
            const QString text = field ? field->text() : QString();
            (index == 1 ? onAction : onCancel)({text});
            onHide({});
        });
        alert->show();
    });
    reg(host, QStringLiteral("showTransientError"), [](Host& h, const Args& a) {
        if (a.isEmpty() || !h.webView())
            return;
        TransientErrorView::showInView(*h.webView(), stringValue(a[0]), intValue(arg(a, 1)), stringValue(arg(a, 2)));
    });
    reg(host, QStringLiteral("confirmOptionChange"), [](Host&, const Args& a) {
        const WebFunction cb = fnAt(a, 2);
        if (!isString(arg(a, 0))) {
            cb({false}); // an option needs a name
            return;
        }
        const QString key = a[0].toString();
        if (!settings::isServerNotificationKey(key)) {
            cb({true});
            return;
        }
        settings::saveNotificationSetting(key, arg(a, 1), [cb](bool accepted) { cb({accepted}); });
    });
    reg(host, QStringLiteral("getOptions"), [](Host&, const Args& a) {
        if (a.isEmpty())
            return;
        const WebFunction cb = fn(a.last());
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        const QVariantList keys = a.size() == 2 ? arg(a, 0).toList() : defaults.arrayForKey(QStringLiteral("settingsKeys"));
        QVariantMap options;
        for (const QVariant& k : keys) {
            const QString key = stringValue(k);
            if (key.isEmpty() || isSecretKey(key))
                continue;
            QVariant value;
            if (key == QLatin1String("appVersion"))
                value = appShortVersion();
            else if (key == QLatin1String("appCacheRevision"))
                value = AppCache::mainCache()->installedRevision();
            else if (key == QLatin1String("username"))
                value = STWUser::loggedInUser()->username();
            else
                value = defaults.objectForKey(key);
            options.insert(key, value.isValid() ? value : nullValue());
        }
        cb({options});
    });
    reg(host, QStringLiteral("setOptions"), [](Host& h, const Args& a) {
        if (!isMap(arg(a, 0)))
            return;
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        QVariantList keys = defaults.arrayForKey(QStringLiteral("settingsKeys"));
        bool themeChanged = false;
        const QVariantMap options = a[0].toMap();
        for (auto it = options.begin(); it != options.end(); ++it) {
            const QString& key = it.key();
            if (key == QLatin1String("password"))
                continue; // never stored from a page
            if (key == QLatin1String("accessToken")) {
                // Only the sign-in pages hand over a token, and it goes to the keychain.
                if (isSignInPage(h.fileName()) && isString(it.value()) && !it.value().toString().isEmpty())
                    STWUser::loggedInUser()->setAccessToken(it.value().toString());
                continue;
            }
            if (key == QLatin1String("username")) {
                if (!isNullValue(it.value()))
                    STWUser::loggedInUser()->setUsername(stringValue(it.value()));
                continue;
            }
            if (isNullValue(it.value())) {
                keys.removeAll(key);
            } else if (defaults.setObject(it.value(), key) && !keys.contains(key)) {
                keys.append(key);
            }
            if (key == QLatin1String("textStyle"))
                themeChanged = true;
        }
        if (themeChanged)
            NotificationCenter::defaultCenter().post(MGNAppStyleChangedNotification);
        defaults.setObject(keys, QStringLiteral("settingsKeys"));
        defaults.synchronize();
        if (auto getOptions = h.webFunctionForCommand(QStringLiteral("getOptions")))
            getOptions({arg(a, 1)});
    });
    reg(host, QStringLiteral("getPickerOptions"), [](Host&, const Args& a) {
        const WebFunction cb = fnAt(a, 1);
        if (stringValue(arg(a, 0)) == QLatin1String("TwitterAccountIdentifier"))
            cb({}); // accounts are not listed without access to the account store
        else
            cb({QVariantMap()});
    });
}

// The picker's rows: titles and keys, in order; a selection runs `selected` with the row.
class PickerRows : public ui::PickerViewDataSource, public ui::PickerViewDelegate {
public:
    QStringList titles, keys;
    std::function<void(int row)> selected;
    int numberOfRowsInComponent(ui::PickerView*, int) override { return int(titles.size()); }
    std::optional<QString> titleForRow(ui::PickerView*, int row, int) override { return titles.value(row); }
    void didSelectRow(ui::PickerView*, int row, int) override
    {
        if (selected)
            selected(row);
    }
};

void hidePicker(Host& h)
{
    auto picker = h.pickerView();
    if (!picker)
        return;
    ui::View::animate(0.3, [picker] {
        ui::Rect f = picker->frame();
        f.origin.y += 180;
        picker->setFrame(f);
    });
    std::weak_ptr<Host> weak = h.sharedAs<Host>();
    performAfter(0.35, [weak, picker] {
        picker->removeFromSuperview();
        if (auto host = weak.lock())
            if (host->pickerView() == picker)
                host->setPickerView(nullptr, nullptr);
    });
}

// Pickers, accounts of sites, thumbnails, mail and sharing.
void registerSheetCommands(Host& host)
{
    reg(host, QStringLiteral("showAddContactScreen"), [](Host& h, const Args& a) {
        MGNNewPersonViewController::showFromHost(h, fnAt(a, 0));
    });
    reg(host, QStringLiteral("showPicker"), [](Host& h, const Args& a) {
        const QVariantMap spec = arg(a, 0).toMap();
        const QString delegate = str(spec.value(QStringLiteral("delegate")));
        const QString selector = str(spec.value(QStringLiteral("selector")));
        if (delegate.isEmpty() || selector.isEmpty())
            return;
        if (auto old = h.pickerView()) {
            old->removeFromSuperview();
            h.setPickerView(nullptr, nullptr);
        }
        auto rows = std::make_shared<PickerRows>();
        for (const QVariant& option : spec.value(QStringLiteral("options")).toList()) {
            rows->titles << stringValue(option.toMap().value(QStringLiteral("title")));
            rows->keys << stringValue(option.toMap().value(QStringLiteral("key")));
        }
        const ui::Rect frame = h.view()->frame();
        auto picker = std::make_shared<ui::PickerView>(ui::Rect(0, frame.height(), frame.width(), 180));
        picker->setShowsSelectionIndicator(true);
        picker->setDataSource(rows);
        picker->setDelegate(rows);
        const QVariantList fixed = spec.value(QStringLiteral("args")).toList();
        std::weak_ptr<Host> weak = h.sharedAs<Host>();
        std::weak_ptr<PickerRows> weakRows = rows;
        rows->selected = [weak, weakRows, delegate, selector, fixed](int row) {
            auto host = weak.lock();
            auto r = weakRows.lock();
            if (!host || !r)
                return;
            QVariantList arguments = fixed;
            arguments << r->keys.value(row) << r->titles.value(row);
            // The names are passed as JSON strings: a page cannot break out of the expression with them.
            host->stringByEvaluatingJavaScriptFromString(
                QStringLiteral("window[%1][%2].apply(window[%1], (%3))")
                    .arg(jsonString(delegate), jsonString(selector), jsonString(arguments)));
        };
        const int selected = rows->keys.indexOf(stringValue(spec.value(QStringLiteral("selected"))));
        picker->reloadAllComponents();
        if (spec.contains(QStringLiteral("selected")) && selected >= 0)
            picker->selectRow(selected, 0, false);
        h.setPickerView(picker, rows);
        h.view()->addSubview(picker);
        ui::View::animate(0.3, [picker] {
            ui::Rect f = picker->frame();
            f.origin.y -= 180;
            picker->setFrame(f);
        });
    });
    reg(host, QStringLiteral("hidePicker"), [](Host& h, const Args&) { hidePicker(h); });
    reg(host, QStringLiteral("getSubscriptions"), [](Host&, const Args& a) {
        if (a.isEmpty())
            return;
        Subscriptions* subscriptions = Subscriptions::currentSubscriptions();
        fnAt(a, 0)({QVariantMap{{QStringLiteral("templates"), subscriptions->templates()},
                                {QStringLiteral("templatesOrderedByName"), subscriptions->templatesOrderedByName()}}});
    });
    reg(host, QStringLiteral("subscriptionLogin"), [](Host&, const Args& a) {
        if (a.size() < 4)
            return;
        const WebFunction cb = fn(a[3]);
        Subscriptions::currentSubscriptions()->attemptLoginForHost(stringValue(a[0]), stringValue(a[1]), stringValue(a[2]),
                                                                  [cb](const QVariantList& result) { cb(result); });
    });
    reg(host, QStringLiteral("customLoginIsDone"), [](Host&, const Args& a) {
        if (isString(arg(a, 0)))
            Subscriptions::currentSubscriptions()->logIntoCustomHost(a[0].toString());
    });
    reg(host, QStringLiteral("loadImages"), [](Host& h, const Args& a) { h.loadImagesForWeb(a); });
    reg(host, QStringLiteral("createEmail"), [](Host& h, const Args& a) {
        if (a.isEmpty() || !isMap(a[0]) || !sheets::MailComposeViewController::canSendMail())
            return;
        const QVariantMap mail = a[0].toMap();
        QString body = stringValue(mail.value(QStringLiteral("message")));
        if (boolValue(mail.value(QStringLiteral("includeSupportData")))) {
            QStringList lines{QStringLiteral("iOS Version: %1").arg(ui::Device::current().systemVersion()),
                              QStringLiteral("Stowly Version: %1 (%2)").arg(appShortVersion()).arg(AppCache::mainCache()->installedRevision())};
            const QString user = STWUser::loggedInUser()->username();
            if (!user.isEmpty())
                lines << QStringLiteral("Stowly Username: %1").arg(user);
            body = QStringLiteral("%1<br/><br/>%2").arg(body, lines.join(QStringLiteral("<br/>")));
        }
        auto composer = std::make_shared<sheets::MailComposeViewController>();
        composer->setToRecipients({stringValue(mail.value(QStringLiteral("to")))});
        composer->setSubject(stringValue(mail.value(QStringLiteral("subject"))));
        composer->setMessageBody(body, true);
        composer->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
        std::weak_ptr<Host> weak = h.sharedAs<Host>();
        std::weak_ptr<sheets::MailComposeViewController> weakComposer = composer;
        composer->setCompletion([weak, weakComposer](MailComposeResult result) {
            if (auto c = weakComposer.lock())
                if (auto* presenter = c->presentingViewController())
                    presenter->dismissViewControllerAnimated(true);
            if (auto host = weak.lock())
                host->postNotification(QStringLiteral("emailSheetFinished"),
                                       QVariantMap{{QStringLiteral("fileName"), host->fileName()},
                                                   {QStringLiteral("emailWasSent"),
                                                    result == MailComposeResult::Sent ? QStringLiteral("1") : QStringLiteral("0")}},
                                       false);
        });
        h.presentViewController(composer, true);
    });
    reg(host, QStringLiteral("shareItem"), [](Host& h, const Args& a) {
        const WebFunction cb = fnAt(a, 2);
        QVariantMap item = arg(a, 0).toMap();
        item.insert(QStringLiteral("title"), stringValue(item.value(QStringLiteral("title"))).replace(QLatin1String("&amp;"), QLatin1String("&")));
        // The first sharing outcome answers; then every observer of this share goes, so it answers once.
        auto tokens = std::make_shared<std::vector<NotificationToken>>();
        auto answered = std::make_shared<bool>(false);
        for (const char* name : {"RLYSendDidFinish", "RLYSendDidFailWithError", "RLYSendDidCancel", "RLYDidCancel"}) {
            const bool sent = QLatin1String(name) == QLatin1String("RLYSendDidFinish");
            tokens->push_back(NotificationCenter::defaultCenter().addObserverForName(
                QString::fromLatin1(name), nullptr, [cb, sent, tokens, answered](const Notification&) {
                    if (*answered)
                        return;
                    *answered = true;
                    for (const NotificationToken& t : *tokens)
                        NotificationCenter::defaultCenter().removeObserver(t);
                    cb({sent});
                }));
        }
        ui::Rect rect(doubleValue(arg(a, 1).toMap().value("x")), doubleValue(arg(a, 1).toMap().value("y")),
                      doubleValue(arg(a, 1).toMap().value("width")), doubleValue(arg(a, 1).toMap().value("height")));
        if (h.topToolbar() && !h.isTopToolbarHidden())
            rect.origin.y += h.topToolbar()->frame().height();
        if (!webapp::presentSharePicker(h, item, QRectF(rect.origin.x, rect.origin.y, rect.width(), rect.height())))
            NotificationCenter::defaultCenter().post(QStringLiteral("RLYDidCancel")); // nothing to share with
    });
}

} // namespace

void MGNAppCommands::registerAll(MGNAppController& host)
{
    registerPageCommands(host);
    registerDialogCommands(host);
    registerDataCommands(host);
    registerToolbarCommands(host);
    registerSheetCommands(host);
    host.ignoreWebCommandWithName(QStringLiteral("queueTopBarStateChanged"));
}
