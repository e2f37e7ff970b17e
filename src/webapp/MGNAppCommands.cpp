// The command table of the list web-app host: one table, sorted by name, of every command a page may queue,
// with the number of arguments it takes and its handler. A command whose argument count breaks its rule does
// nothing. Every handler gets the command's arguments in page order (a missing position reads as absent),
// answers only through callbacks and page notifications, and never trusts the page: a value of the wrong type
// makes the command do nothing, or answer as a missing value would.
#include "webapp/MGNAppController.h"

#include "webapp/ClosePage.h"
#include "webapp/JsonTypes.h"
#include "webapp/MGNNewPersonViewController.h"
#include "webapp/SettingsConfirmation.h"
#include "webapp/SupportMail.h"
#include "webapp/WebAppPopover.h"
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
#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "data/sync/APIRequest.h"
#include "data/sync/Iterations.h"
#include "data/sync/STWTracker.h"
#include "data/sync/STWUser.h"
#include "data/sync/Subscriptions.h"
#include "data/sync/Sync.h"
#include "offline/AppCache.h"
#include "offline/AssetManager.h"
#include "offline/OfflineQueue.h"
#include "offline/TwitterAccountStore.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SortedTable.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/services/Pasteboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/sheets/MailComposeViewController.h"
#include "platform/ui/ImageView.h"
#include "data/extras/BundleHelpers.h"
#include "screens/DrawingHelpers.h"
#include "screens/LoadingOverlay.h"
#include "screens/STWAppDetector.h"
#include "screens/Styles.h"
#include "screens/TransientErrorView.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <cstdio>
#include <iterator>
#include <limits>
#include <string_view>

namespace {

using Args = QVariantList;
using Host = MGNAppController;

// Handlers read optional positions through this, because indexing a QVariantList past its end is
// not allowed. Only the upper bound is checked, so i must not be negative.
QVariant arg(const Args& a, int i)
{
    return i < a.size() ? a.at(i) : QVariant();
}
// False both for a position the page left out and for one it filled with null, so a page can send
// null to skip an argument and still fill a later one.
bool present(const Args& a, int i)
{
    return !isAbsentOrNull(arg(a, i));
}
// Handlers call the result without testing it first, even where the page may have sent no
// function, so they rely on a WebFunction made from a missing value being callable.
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
// Gives an empty string for a value that is not a text, a number included; nothing is converted.
// Use it where a value of another type has to count as missing.
QString str(const QVariant& v)
{
    return isString(v) ? v.toString() : QString();
}

// The sign-in pages: the only pages that may hand the host an access token.
bool isSignInPage(const QString& fileName)
{
    // The query is cut off first, so login.html?x=1 still matches login.html. The comparison is
    // exact and case-sensitive, so a name with a folder in front of it does not match.
    const QString name = fileName.section(QLatin1Char('?'), 0, 0);
    static const QStringList pages{QStringLiteral("login.html"), QStringLiteral("login-mobile.html"),
                                   QStringLiteral("signup-mobile.html"), QStringLiteral("authorize.html"),
                                   QStringLiteral("login-authorize-mobile.html")};
    return pages.contains(name);
}

// Keys a page can never read: secrets live in the keychain only.
bool isSecretKey(const QString& key)
{
    // getOptions leaves these keys out of its answer altogether. setOptions does not call this
    // function but tests the same two names itself, because it treats them differently: a password
    // is dropped, a token may go to the user object. A key added here therefore needs its own case
    // there.
    return key == QLatin1String("password") || key == QLatin1String("accessToken");
}


// Runs a database operation; `done` gets it on the main thread.
void queueOperation(const std::shared_ptr<DataOperation>& op, std::function<void(const DataOperationPtr&)> done)
{
    // The callback is set before the operation is queued; an operation already in the queue could
    // finish before it had one.
    op->setCallback(std::move(done));
    DataOperationQueue::mainQueue()->addOperation(op);
}

// The three callbacks of a request dictionary.
struct Request {
    QVariantMap data;
    WebFunction onSuccess, onError, onComplete;
    // A value that is no dictionary is read as an empty one, so data is empty and the three
    // callbacks are made from missing values. Handlers can therefore build a Request from whatever
    // the page sent.
    explicit Request(const QVariant& v)
    {
        const QVariantMap m = isMap(v) ? v.toMap() : QVariantMap();
        data = m.value(QStringLiteral("data")).toMap();
        onSuccess = fn(m.value(QStringLiteral("onSuccess")));
        onError = fn(m.value(QStringLiteral("onError")));
        onComplete = fn(m.value(QStringLiteral("onComplete")));
    }
    // Calls either onSuccess or onError, never both, and then onComplete without arguments. The
    // error is ignored when ok is true and the result when it is false, so a caller can pass both
    // without choosing. Call it once per request, since it keeps no record of having answered.
    void answer(bool ok, const QVariant& result, const QString& error) const
    {
        if (ok)
            onSuccess({result});
        else
            onError({error});
        onComplete({});
    }
};

// How many arguments a command takes; with another count it does nothing.
struct ArgumentRule {
    qsizetype min = 0;
    qsizetype max = std::numeric_limits<qsizetype>::max();
    // Both ends are included: between(2, 4) accepts 2, 3 and 4 arguments and refuses 1 and 5. The
    // defaults run from 0 to the largest qsizetype, so a rule that sets neither end accepts every
    // count.
    constexpr bool accepts(qsizetype count) const { return count >= min && count <= max; }
};
// Handlers under this rule can be reached with no arguments at all, so they must check a position,
// or read it through arg, present or fnAt, before they index it.
constexpr ArgumentRule any{};
// Lets a handler index a[0] to a[n - 1] directly. The values there can still be null or of the
// wrong type.
constexpr ArgumentRule exactly(qsizetype n)
{
    return {n, n};
}
// Sets only min and leaves max at its default, so surplus arguments are let through to the
// handler. Positions from n on have to be read as optional.
constexpr ArgumentRule atLeast(qsizetype n)
{
    return {n};
}
// Positions from min on are optional and are tested with present before they are read: under
// between(2, 3) the handler may index a[0] and a[1] directly, but not a[2].
constexpr ArgumentRule between(qsizetype min, qsizetype max)
{
    return {min, max};
}

// One row of the table. The handler is a plain function pointer, so the lambdas below cannot
// capture anything and work only on the host and arguments they are given. That, and a name that
// merely views a string literal, lets the whole table be constexpr and be checked while compiling.
struct Command {
    std::string_view name;
    ArgumentRule arguments;
    void (*handler)(Host&, const Args&); // none: the name is accepted and does nothing
};

// The whole table, sorted by name. A handler runs only when the argument count fits its rule.
constexpr Command kCommands[] = {
    {"canOpenUrl", atLeast(2), [](Host&, const Args& a) {
        // TolerantMode lets QUrl repair small mistakes such as an unescaped space, unlike
        // openableURLs, which parses strictly. The page gets the number 1 or 0, not a boolean.
        const QUrl url(stringValue(a[0]), QUrl::TolerantMode);
        fnAt(a, 1)({STWAppDetector::sharedDetector().canOpenURL(url) ? 1 : 0});
    }},
    {"cancelDownload", any, [](Host&, const Args&) { OfflineQueue::mainQueue()->cancelAllOperations(); }},
    {"changeToolbarButtonValue", exactly(3), [](Host& h, const Args& a) {
        // The page's order is not that of changeValue: its third argument goes first, followed by
        // its first and second.
        h.changeValue(stringValue(a[2]), stringValue(a[0]), stringValue(a[1]));
    }},
    {"clearOfflineFiles", any, [](Host&, const Args&) { AssetManager::clearOfflineFiles(); }},
    {"closeAllPages", any, [](Host& h, const Args&) {
        // Marked as closing before either route starts. If the host's navigation stack was itself
        // presented, dismissing it takes every page in the stack away at once; otherwise this does
        // the same as closePage.
        h.setClosing(true);
        ui::NavigationController* nav = h.navigationController();
        if (nav && nav->presentingViewController())
            nav->presentingViewController()->dismissViewControllerAnimated(true);
        else
            mgn::close(h);
    }},
    {"closePage", any, [](Host& h, const Args&) {
        // Set here because closeAnimated sets the flag only for a host that is still appearing.
        h.setClosing(true);
        mgn::close(h);
    }},
    {"configurePage", any, [](Host& h, const Args& a) {
        if (!isMap(arg(a, 0)))
            return;
        // What the page sends is merged into the configuration held so far: a null removes its
        // key, another value replaces it, and keys that were not sent stay. With {a: 1, b: 2}
        // held, sending {b: null, c: 3} leaves {a: 1, c: 3}.
        QVariantMap merged = h.pageConfiguration();
        const QVariantMap sent = a[0].toMap();
        for (auto it = sent.begin(); it != sent.end(); ++it) {
            if (isNullValue(it.value()))
                merged.remove(it.key());
            else
                merged.insert(it.key(), it.value());
        }
        // Stored before scrolling is set, so that the lookup by key below can see the new values.
        // Scrolling follows at once, even while the page is booting; the rest of the configuration
        // waits for the test at the end.
        h.setPageConfiguration(merged);
        if (auto web = h.webView())
            web->scrollView()->setScrollEnabled(!h.booleanPageConfigurationForKey(QStringLiteral("disableScrolling")));
        // A configuration sent while booting takes effect at the end of the boot; a later one at once.
        if (h.bootstrapFinished())
            h.applyPageConfiguration();
    }},
    {"confirmOptionChange", any, [](Host&, const Args& a) {
        // The callback gets one boolean: false when no name was sent, true at once for an option
        // that is no server notification key, and for the others whatever saveNotificationSetting
        // reports. It is copied into the closure, so the answer may come after this handler has
        // returned.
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
    }},
    {"contentSizeChanged", exactly(2), [](Host&, const Args&) {}},
    {"createEmail", atLeast(1), [](Host& h, const Args& a) {
        // Without a dictionary, or on a device that cannot send mail, the handler just returns: no
        // sheet appears, and the page gets no emailSheetFinished either.
        if (!isMap(a[0]) || !sheets::MailComposeViewController::canSendMail())
            return;
        const QVariantMap mail = a[0].toMap();
        QString body = stringValue(mail.value(QStringLiteral("message")));
        if (boolValue(mail.value(QStringLiteral("includeSupportData")))) {
            const QStringList lines = webapp::supportLines(STWUser::loggedInUser()->username(), {}, false);
            // Both texts go in through a single arg call, which replaces the markers in one pass,
            // so a %2 inside the page's own message is not mistaken for a marker. The lines are
            // joined with line-break tags because the body is set as HTML below.
            body = QStringLiteral("%1<br/><br/>%2").arg(body, lines.join(QStringLiteral("<br/>")));
        }
        auto composer = std::make_shared<sheets::MailComposeViewController>();
        composer->setToRecipients({stringValue(mail.value(QStringLiteral("to")))});
        composer->setSubject(stringValue(mail.value(QStringLiteral("subject"))));
        composer->setMessageBody(body, true);
        composer->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
        std::weak_ptr<Host> weak = h.sharedAs<Host>();
        // The composer holds its own completion, so a strong pointer to it in there would form a
        // cycle and keep it alive for good. The host is weak as well, since it may be gone before
        // the sheet is finished.
        std::weak_ptr<sheets::MailComposeViewController> weakComposer = composer;
        composer->setCompletion([weak, weakComposer](MailComposeResult result) {
            if (auto c = weakComposer.lock())
                if (auto* presenter = c->presentingViewController())
                    presenter->dismissViewControllerAnimated(true);
            // The sheet has been dismissed by now, whether or not the host still exists; only the
            // notification needs the host. emailWasSent is a text, "1" for Sent and "0" for any
            // other result.
            if (auto host = weak.lock())
                host->postNotification(QStringLiteral("emailSheetFinished"),
                                       QVariantMap{{QStringLiteral("fileName"), host->fileName()},
                                                   {QStringLiteral("emailWasSent"),
                                                    result == MailComposeResult::Sent ? QStringLiteral("1") : QStringLiteral("0")}},
                                       false);
        });
        h.presentViewController(composer, true);
    }},
    {"customLoginIsDone", any, [](Host&, const Args& a) {
        if (isString(arg(a, 0)))
            Subscriptions::currentSubscriptions()->logIntoCustomHost(a[0].toString());
    }},
    {"flashScrollIndicators", any, [](Host& h, const Args&) {
        if (auto web = h.webView())
            performAfter(0.2, [web] { web->flashScrollIndicators(); });
    }},
    {"freezeView", any, [](Host& h, const Args& a) {
        // The callback comes after the freeze, so a page can wait for it before it goes on.
        h.freezeView();
        fnAt(a, 0)({});
    }},
    {"getAuthBundle", any, [](Host& h, const Args&) {
        const QLocale locale;
        // The language is the first one the system lists for its interface, or en when it lists
        // none. The country comes from the default locale instead, so the two need not belong
        // together.
        const QString language = QLocale::system().uiLanguages().value(0, QStringLiteral("en"));
        // offsetFromUtc gives seconds east of UTC, daylight saving included for the moment asked
        // about, so the current time is passed. Two hours ahead gives 7200 / 60 = 120; three and a
        // half hours behind gives -12600 / 60 = -210.
        const int minutes = QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTime()) / 60;
        // The first field starts with an ampersand too, so the text is made to follow other query
        // fields, not to open a query.
        const QString bundle = QStringLiteral("&locale=%1&country=%2&timezone=%3")
                                   .arg(language, QLocale::territoryToCode(locale.territory()))
                                   .arg(minutes);
        h.postNotification(QStringLiteral("authBundle"), QVariantMap{{QStringLiteral("authBundle"), bundle}}, true);
    }},
    {"getNativeAttributesForItems", exactly(3), [](Host& h, const Args& a) {
        const WebFunction cb = fnAt(a, 2);
        const QVariant list = a[0];
        // An empty list is answered at once with no arguments. No operation is queued, and the
        // items the host watches stay as they are.
        if (!isMap(list) || list.toMap().isEmpty()) {
            cb({});
            return;
        }
        auto op = std::make_shared<GetNativeAttributesForItemsOperation>();
        op->arguments().insert(QStringLiteral("list"), list);
        const bool append = intValue(a[1]) != 0;
        // The operation may outlast the host. The page's callback is called either way; only the
        // list of watched items needs the host to be there.
        std::weak_ptr<Host> weak = h.sharedAs<Host>();
        queueOperation(op, [cb, list, append, weak](const DataOperationPtr& done) {
            cb({done->response().value(QStringLiteral("attributes"), QVariantMap())});
            if (auto host = weak.lock())
                host->addItemsToWatch(list.toMap(), append);
        });
    }},
    {"getNotifications", any, [](Host&, const Args& a) {
        const WebFunction cb = fnAt(a, 0);
        queueOperation(std::make_shared<GetPendingItemNotificationsOperation>(), [cb](const DataOperationPtr& done) {
            QVariantList list;
            for (const auto& n : done->response().value(QStringLiteral("notifications")).value<STWNotificationList>())
                if (n)
                    list << n->dictionaryRepresentation();
            // The inbox also asks to confirm each address a held share went to: one entry per address.
            QStringList addresses;
            // Shares held for the addresses A, B and A give two entries, and the one for A carries
            // the sender of its first share. Addresses are compared exactly, so a different case
            // makes a separate entry. Only the sender's name goes to the page, not the address.
            for (const QVariant& held : STWUser::loggedInUser()->unconfirmedShares()) {
                const QString email = stringValue(held.toMap().value(QStringLiteral("email")));
                if (email.isEmpty() || addresses.contains(email))
                    continue;
                addresses << email;
                list << QVariantMap{{QStringLiteral("notification_type"), 3},
                                    {QStringLiteral("friend"), QVariantMap{{QStringLiteral("name"),
                                                                           held.toMap().value(QStringLiteral("from"))}}}};
            }
            // Wrapped in a QVariant so that the page gets one argument holding the list; with the
            // bare list, the list itself could be taken for the arguments, one for each
            // notification.
            cb({QVariant(list)});
        });
    }},
    {"getOptions", atLeast(1), [](Host&, const Args& a) {
        // The callback is the last argument, whatever the count.
        const WebFunction cb = fn(a.last());
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        // Only with exactly two arguments is the first one read as the list of wanted keys. With
        // any other count the names in settingsKeys are answered, the list that setOptions keeps
        // up to date.
        const QVariantList keys = a.size() == 2 ? arg(a, 0).toList() : defaults.arrayForKey(QStringLiteral("settingsKeys"));
        QVariantMap options;
        for (const QVariant& k : keys) {
            const QString key = stringValue(k);
            if (key.isEmpty() || isSecretKey(key))
                continue;
            QVariant value;
            // appVersion, appCacheRevision and username are looked up at their source, so a
            // default stored under one of these names is not what the page gets.
            if (key == QLatin1String("appVersion"))
                value = appShortVersion();
            else if (key == QLatin1String("appCacheRevision"))
                value = AppCache::mainCache()->installedRevision();
            else if (key == QLatin1String("username"))
                value = STWUser::loggedInUser()->username();
            else
                value = defaults.objectForKey(key);
            // A key without a value goes out as an explicit null instead of being left out, so the
            // page can tell that it was looked up. Empty and secret names were skipped above and
            // do not appear.
            options.insert(key, value.isValid() ? value : nullValue());
        }
        cb({options});
    }},
    {"getPickerOptions", any, [](Host&, const Args& a) {
        const WebFunction cb = fnAt(a, 1);
        if (stringValue(arg(a, 0)) == QLatin1String("TwitterAccountIdentifier")) {
            // Here the list is the argument list itself: without accounts the callback is called
            // with no arguments, with accounts it gets one dictionary. For another picker name it
            // gets an empty dictionary.
            const QVariantMap choices = TwitterAccountStore::accountChoices();
            cb(choices.isEmpty() ? QVariantList() : QVariantList{choices});
        } else
            cb({QVariantMap()});
    }},
    {"getSubscriptions", atLeast(1), [](Host&, const Args& a) {
        Subscriptions* subscriptions = Subscriptions::currentSubscriptions();
        fnAt(a, 0)({QVariantMap{{QStringLiteral("templates"), subscriptions->templates()},
                                {QStringLiteral("templatesOrderedByName"), subscriptions->templatesOrderedByName()}}});
    }},
    {"hidePicker", any, [](Host& h, const Args&) { h.dialogs().hidePicker(); }},
    {"isOnWiFi", any, [](Host&, const Args& a) { fnAt(a, 0)({appDelegate()->connectedWifi()}); }},
    {"listNeedsRefresh", any, [](Host&, const Args&) {
        NotificationCenter::defaultCenter().post(QStringLiteral("listNeedsRefresh"));
    }},
    {"loadBookmarkletToClipboard", any, [](Host&, const Args& a) {
        const WebFunction cb = fnAt(a, 1);
        // The page's value is one form field: escaped, so it cannot add fields of its own.
        const QString params = QStringLiteral("bookmarklet=") + percentEscape(stringValue(arg(a, 0)));
        Sync::mainDelegate()->request(QStringLiteral("bookmarklet"), true, params, QStringLiteral("Bookmarklet"), 1,
                                      [cb](const APIRequestPtr& request) {
                                          // A missing or failed request becomes an empty reply, so
                                          // the single test on url below covers failure as well as
                                          // an answer without a url.
                                          const QVariantMap reply = request && request->success() ? request->JSONResponse() : QVariantMap();
                                          // The pasteboard is touched on the main thread only.
                                          dispatchMain([cb, reply] {
                                              const QString url = stringValue(reply.value(QStringLiteral("url")));
                                              // With nothing to copy, the pasteboard keeps its
                                              // content and the page sees a call without
                                              // arguments. On success it gets the url, the user
                                              // name and the reply's t.
                                              if (url.isEmpty()) {
                                                  cb({});
                                                  return;
                                              }
                                              Pasteboard::generalPasteboard().setString(url);
                                              cb({url, STWUser::loggedInUser()->username(), reply.value(QStringLiteral("t"))});
                                          });
                                      });
    }},
    {"loadImages", any, [](Host& h, const Args& a) { h.serverClient().loadImagesForWeb(a); }},
    {"log", any, [](Host&, const Args& a) {
        const QString line = QStringLiteral("JS> %1: %2\n")
                                 .arg(QString::asprintf("%03.4fs", timeIntervalSinceProcessStart()), stringValue(arg(a, 0)));
        // Written with fputs, not as a format, so a percent sign in the page's text is harmless.
        // The flush after it brings each line out at once even when stdout is a file or a pipe,
        // which is normally buffered in blocks.
        std::fputs(line.toUtf8().constData(), stdout);
        std::fflush(stdout);
    }},
    {"loggedIn", any, [](Host&, const Args& a) { appDelegate()->loggedIn(present(a, 0) && boolValue(a[0])); }},
    {"logout", any, [](Host&, const Args&) { appDelegate()->logout(); }},
    {"logoutOfShareServices", any, [](Host&, const Args&) { RLY::logoutOfAll(); }},
    {"notify", any, [](Host& h, const Args& a) {
        if (!isString(arg(a, 0)))
            return;
        // The second argument is passed on as it came, or as an invalid QVariant when it is
        // missing or null. The third counts only when it is a text.
        h.postWebNotification(a[0].toString(), present(a, 1) ? a[1] : QVariant(), str(arg(a, 2)));
    }},
    {"openableURLs", atLeast(2), [](Host&, const Args& a) {
        QList<QUrl> urls;
        for (const QVariant& v : a[0].toList()) {
            // Parsed strictly: an address that would need repair, or an empty one, is dropped here
            // and turns up in neither list of the answer.
            const QUrl url(stringValue(v), QUrl::StrictMode);
            if (url.isValid() && !url.isEmpty())
                urls << url;
        }
        const QList<QUrl> openable = STWAppDetector::sharedDetector().filteredArrayOfOpenableURLs(urls);
        // Both lists keep the page's order. The addresses go back fully encoded, so their spelling
        // can differ from what the page sent, and a page that looks them up by text has to allow
        // for that.
        QVariantList yes, no;
        for (const QUrl& url : urls)
            (openable.contains(url) ? yes : no) << url.toString(QUrl::FullyEncoded);
        fnAt(a, 1)({yes, no});
    }},
    {"pageIsReady", any, [](Host& h, const Args& a) { h.pageIsReady(a); }},
    {"performCallbackOnStartOfNativeScroll", exactly(1), [](Host& h, const Args& a) {
        if (!h.webView())
            return;
        const WebFunction cb = fn(a[0]);
        // Whatever the scroll reports is dropped; the page's function is called without arguments.
        h.webView()->addScrollStartCallback([cb](const QVariantList&) { cb({}); });
    }},
    {"popoverAppeared", any, [](Host& h, const Args&) { WebAppPopover::pageShowsPopover(h); }},
    {"popoverDisappeared", any, [](Host& h, const Args&) { WebAppPopover::pageHidesPopover(h); }},
    {"pv", exactly(4), [](Host& h, const Args& a) {
        Action::action(QStringLiteral("pv"),
                       QVariantMap{{QStringLiteral("section"), a[0]}, {QStringLiteral("view"), a[1]},
                                   {QStringLiteral("version"), a[2]}, {QStringLiteral("event"), a[3]}},
                       h.actionContext())
            ->commitDelayedAction();
    }},
    {"pv_ab", exactly(3), [](Host& h, const Args& a) {
        const QString test = stringValue(a[0]);
        // The flag stored for this test holds the action back only when the third argument is
        // true; otherwise the action is sent each time. The flag is only read here, not set.
        if (boolValue(a[2]) && UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("sentActionForIteration_") + test))
            return;
        Action::action(QStringLiteral("pv_ab"),
                       QVariantMap{{QStringLiteral("ab_test"), a[0]}, {QStringLiteral("ab_test_option"), a[1]}},
                       h.actionContext())
            ->commitDelayedAction();
    }},
    {"queueTopBarStateChanged", any, nullptr}, // accepted, does nothing
    {"replaceToolbarButton", between(3, 4), [](Host& h, const Args& a) {
        if (!isMap(a[2]))
            return;
        MGNToolbarPtr t = h.toolbarNamed(stringValue(a[0]));
        if (!t)
            return;
        auto old = t->itemByName(stringValue(a[1]));
        if (!old)
            return;
        // The items are copied, the one button is swapped by comparing pointers, and the whole
        // list is handed back, so the replacement takes the old button's place and the others keep
        // their order. An unknown toolbar or button, or a dictionary that makes no button, has
        // returned before the toolbar is touched.
        std::vector<ui::BarButtonItemPtr> items = t->items();
        auto replacement = MGNBarButtonItem::buttonFromDictionary(a[2].toMap());
        if (!replacement)
            return;
        for (auto& item : items)
            if (item == old)
                item = replacement;
        // The fourth argument counts as false when it is missing or null.
        t->setItems(items, present(a, 3) && boolValue(a[3]));
    }},
    {"requestData", atLeast(1), [](Host&, const Args& a) {
        // Fails at once, so the page's onError and onComplete still run and it is not left
        // waiting. The requests that are carried out have names of their own, such as
        // requestData.get.
        Request(a.last()).answer(false, QVariant(), QStringLiteral("Cannot handle request"));
    }},
    {"requestData.abort", any, [](Host&, const Args& a) {
        if (!isString(arg(a, 0)))
            return;
        if (auto request = APIRequest::requestForIdentifier(a[0].toString()))
            request->cancel();
    }},
    {"requestData.actions", any, [](Host& h, const Args& a) {
        const Request request(arg(a, 0));
        // The actions arrive as a JSON text inside data, not as a list. A value of another type
        // becomes an empty text, which is no JSON list and so ends in the error answer below.
        const JsonParseResult parsed = parseJson(str(request.data.value(QStringLiteral("actions"))));
        if (!parsed.ok() || !isList(parsed.value)) {
            request.answer(false, QVariant(), QStringLiteral("Could not save changes"));
            return;
        }
        auto op = std::make_shared<JSONActionsOperation>();
        op->setActions(parsed.value.toList());
        op->setContext(h.actionContext());
        // The request is copied into the closure with its callbacks, so it can be answered after
        // this handler has returned.
        queueOperation(op, [request](const DataOperationPtr& done) {
            request.answer(done->success(), done->response(), QStringLiteral("Could not save changes"));
        });
    }},
    {"requestData.apiRequest", any, [](Host& h, const Args& a) {
        if (!isMap(arg(a, 0)))
            return;
        h.serverClient().performApiRequest(a[0].toMap());
    }},
    {"requestData.get", atLeast(1), [](Host& h, const Args& a) {
        const Request request(a[0]);
        auto op = std::make_shared<GetListOperation>();
        op->arguments().insert(QStringLiteral("params"), request.data);
        // Decided by what the page asked for, before the operation runs: an offset of 30, or a
        // newFrom other than 0, gives true; an offset of 0 without newFrom gives false. It is
        // handed on with the items to watch.
        const bool append = intValue(request.data.value(QStringLiteral("offset"))) != 0
            || intValue(request.data.value(QStringLiteral("newFrom"))) != 0;
        std::weak_ptr<Host> weak = h.sharedAs<Host>();
        queueOperation(op, [request, append, weak](const DataOperationPtr& done) {
            const QVariantMap response = done->response();
            // Success means that the response has a list, not that the operation reports success
            // as in the neighbouring requests. A list with nothing in it still counts.
            const bool ok = response.contains(QStringLiteral("list"));
            request.answer(ok, response, QStringLiteral("Could not get list"));
            // Runs after the page has been answered, and after a failed request too, which then
            // passes an empty dictionary.
            if (auto host = weak.lock())
                host->addItemsToWatch(response.value(QStringLiteral("list")).toMap(), append);
        });
    }},
    {"requestData.getTags", any, [](Host&, const Args& a) {
        const Request request(arg(a, 0));
        queueOperation(std::make_shared<GetTagsOperation>(), [request](const DataOperationPtr& done) {
            const QVariantMap response = done->response();
            // A response without tags is turned into an empty list, so onSuccess gets a list in
            // that case too.
            request.answer(done->success(), response.value(QStringLiteral("tags"), QVariantList()).toList(),
                           QStringLiteral("Couldn't get list"));
        });
    }},
    {"setAppStyle", exactly(1), [](Host& h, const Args&) { h.updateAppStyle(); }}, // the style sent is not used
    {"setButtonEnabled", exactly(3), [](Host& h, const Args& a) {
        if (auto t = h.toolbarNamed(stringValue(a[0])))
            if (auto button = t->buttonByName(stringValue(a[1])))
                button->setEnabled(boolValue(a[2]));
    }},
    {"setIterations", any, [](Host&, const Args& a) {
        if (isMap(arg(a, 0)))
            Iterations::sharedIterations()->setTests(a[0].toMap());
        // Called even when the first argument was no dictionary and nothing was set, so a page
        // that waits for it is not held up.
        fnAt(a, 1)({});
    }},
    {"setLoadingNextPage", exactly(1), [](Host& h, const Args& a) {
        h.setLoadingNextPage(boolValue(a[0]));
        if (auto web = h.webView()) {
            web->showAppendingSpinner(h.loadingNextPage());
            // The spinner joins the document view the first time it is needed; the test for a
            // superview keeps later calls from adding it again.
            if (h.loadingNextPage() && !web->appendingSpinner()->superview())
                web->documentView()->addSubview(web->appendingSpinner());
        }
    }},
    {"setOptions", any, [](Host& h, const Args& a) {
        if (!isMap(arg(a, 0)))
            return;
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        // settingsKeys names the options stored from pages. getOptions falls back on it when it is
        // given no keys, so it has to follow the changes made in the loop below.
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
                // Leaves the loop's storage step out whether or not the token was accepted. A
                // token from another page is simply dropped, and none reaches the user defaults or
                // settingsKeys.
                continue;
            }
            if (key == QLatin1String("username")) {
                // A null is ignored and leaves the current name in place. The name belongs to the
                // user object, so it is not written to the defaults and not added to settingsKeys.
                if (!isNullValue(it.value()))
                    STWUser::loggedInUser()->setUsername(stringValue(it.value()));
                continue;
            }
            if (isNullValue(it.value())) {
                keys.removeAll(key);
            } else if (defaults.setObject(it.value(), key) && !keys.contains(key)) {
                // Reached only when setObject returned true and the name is not listed yet, so
                // settingsKeys gains no duplicates and no name whose value was refused.
                keys.append(key);
            }
            if (key == QLatin1String("textStyle"))
                themeChanged = true;
        }
        // Posted after the loop, so the other options sent along are stored by the time listeners
        // read them, and posted only once.
        if (themeChanged)
            NotificationCenter::defaultCenter().post(MGNAppStyleChangedNotification);
        // Must be written back before getOptions is called below, which reads the list afresh from
        // the defaults.
        defaults.setObject(keys, QStringLiteral("settingsKeys"));
        defaults.synchronize();
        // The page's callback is answered by getOptions itself. Called with the callback as its
        // only argument, it takes the branch for a count other than two and sends the options
        // named in settingsKeys, including those just stored.
        if (auto getOptions = h.webFunctionForCommand(QStringLiteral("getOptions")))
            getOptions({arg(a, 1)});
    }},
    {"setShadowVisible", exactly(2), [](Host& h, const Args& a) {
        if (auto t = h.toolbarNamed(stringValue(a[0])))
            t->setShadowStyle(boolValue(a[1]) ? 1 : 0);
    }},
    {"setSpinnerAsBlocked", exactly(1), [](Host& h, const Args& a) {
        if (!h.webView())
            return;
        if (boolValue(a[0]))
            h.webView()->blockSpinner();
        else
            h.webView()->unblockSpinner();
    }},
    {"setToolbarItems", between(2, 3), [](Host& h, const Args& a) {
        if (!isList(a[1]))
            return;
        if (auto t = h.toolbarNamed(stringValue(a[0])))
            t->setJSONItems(a[1].toList(), present(a, 2) && boolValue(a[2]));
    }},
    {"setToolbarItemsNamed", between(2, 3), [](Host& h, const Args& a) {
        // The page sends only a name; the items come from the host's settings. Settings without
        // items give an empty list, which is passed on to the toolbar all the same.
        if (auto t = h.toolbarNamed(stringValue(a[0])))
            t->setJSONItems(h.toolbarSettingsNamed(stringValue(a[1])).value(QStringLiteral("items")).toList(),
                            present(a, 2) && boolValue(a[2]));
    }},
    {"setToolbarTitle", exactly(2), [](Host& h, const Args& a) {
        if (auto t = h.toolbarNamed(stringValue(a[0])))
            t->setTitle(stringValue(a[1]));
    }},
    {"setToolbarVisible", between(2, 4), [](Host& h, const Args& a) {
        const QString name = stringValue(a[0]);
        MGNToolbarPtr toolbar = h.toolbarNamed(name);
        if (!toolbar)
            return;
        // The optional fourth argument names settings to apply first, so the toolbar has its new
        // content before it is shown or hidden.
        if (present(a, 3))
            toolbar->updateWithDictionary(h.toolbarSettingsNamed(stringValue(a[3])));
        const bool visible = boolValue(a[1]);
        const bool animated = present(a, 2) && boolValue(a[2]);
        // A toolbar other than the bottom one is treated as the top one from here on.
        if (toolbar == h.bottomToolbar()) {
            h.setBottomToolbarHidden(!visible, animated);
            return;
        }
        h.setTopToolbarHidden(!visible, animated);
        ui::NavigationController* nav = h.navigationController();
        // The stack counts this page too, so two or more means that there is a page below to
        // return to. The close button then takes that role: it is titled with the parent's title,
        // or Back when that is empty. Hiding the toolbar leaves the button alone.
        if (visible && nav && nav->viewControllers().size() >= 2)
            if (auto close = toolbar->itemByName(QStringLiteral("close"))) {
                close->setType(5);
                const QString title = h.parentTitle();
                close->setCustomTitle(title.isEmpty() ? QStringLiteral("Back") : title);
            }
    }},
    {"shareItem", any, [](Host& h, const Args& a) {
        const WebFunction cb = fnAt(a, 2);
        QVariantMap item = arg(a, 0).toMap();
        // Only the escaped ampersand is undone; other HTML entities stay as the page sent them.
        // The item has a title entry after this even if the page gave none.
        item.insert(QStringLiteral("title"), stringValue(item.value(QStringLiteral("title"))).replace(QLatin1String("&amp;"), QLatin1String("&")));
        // Only the outcome of this item's own share answers, and only once; another share's outcome or
        // cancel is not this page's.
        auto answered = std::make_shared<bool>(false);
        // The flag is shared through a pointer, so copies of this function see the same one; a
        // flag captured by value would let each copy answer once.
        webapp::ShareAnswer answer = [cb, answered](bool sent) {
            if (*answered)
                return;
            *answered = true;
            cb({sent});
        };
        ui::Rect rect(doubleValue(arg(a, 1).toMap().value("x")), doubleValue(arg(a, 1).toMap().value("y")),
                      doubleValue(arg(a, 1).toMap().value("width")), doubleValue(arg(a, 1).toMap().value("height")));
        // The page's rectangle does not count the top toolbar, so its height is added while the
        // toolbar shows: under a 44-point bar, y 100 becomes 144.
        if (h.topToolbar() && !h.isTopToolbarHidden())
            rect.origin.y += h.topToolbar()->frame().height();
        if (!webapp::presentSharePicker(h, item, QRectF(rect.origin.x, rect.origin.y, rect.width(), rect.height()),
                                        answer))
            answer(false); // nothing to share with
    }},
    {"showAddContactScreen", any, [](Host& h, const Args& a) {
        MGNNewPersonViewController::showFromHost(h, fnAt(a, 0));
    }},
    {"showConfirmation", atLeast(1), [](Host&, const Args& a) {
        STWSharedDelegate::mainDelegate()->displayCompleted(stringValue(a[0]));
    }},
    {"showDialog", atLeast(1), [](Host& h, const Args& a) {
        if (isMap(a[0]))
            h.dialogs().showDialog(a[0].toMap());
    }},
    {"showFullscreenSpinner", atLeast(1), [](Host& h, const Args& a) {
        // A text is used only when exactly two arguments were sent; with three or more the overlay
        // appears without one.
        if (boolValue(a[0]))
            showLoadingOverlayInView(*h.view(), a.size() == 2 && present(a, 1) ? stringValue(a[1]) : QString());
        else
            hideLoadingOverlay();
    }},
    {"showPage", any, [](Host& h, const Args& a) { h.showPage(a); }},
    {"showPicker", any, [](Host& h, const Args& a) {
        h.dialogs().showPicker(*h.view(), arg(a, 0).toMap(), std::static_pointer_cast<WebScriptTarget>(h.sharedAs<WebAppController>()));
    }},
    {"showPrompt", any, [](Host&, const Args& a) { WebAppDialogs::showPrompt(arg(a, 0).toMap()); }},
    {"showSpinner", any, [](Host& h, const Args& a) {
        const QVariantMap spec = arg(a, 0).toMap();
        if (auto web = h.webView()) {
            // An empty dictionary, a missing one and a value that is no dictionary all mean hiding
            // the spinner.
            if (spec.isEmpty()) {
                web->hideSpinner();
            } else {
                const QVariantMap r = spec.value(QStringLiteral("rect")).toMap();
                const QVariantMap s = spec.value(QStringLiteral("size")).toMap();
                const ui::Rect rect(doubleValue(r.value("x")), doubleValue(r.value("y")), doubleValue(r.value("width")),
                                    doubleValue(r.value("height")));
                const ui::Size size(doubleValue(s.value("width")), doubleValue(s.value("height")));
                // Stays unset unless the page sent the key, so a cap of 0 can be told from no cap.
                std::optional<double> cap;
                if (spec.contains(QStringLiteral("cap")))
                    cap = doubleValue(spec.value(QStringLiteral("cap")));
                web->showSpinnerCenteredInRect(rect, size, boolValue(spec.value(QStringLiteral("fixed"))), cap);
            }
        }
        // Called without a web view too, when nothing was shown or hidden.
        fnAt(a, 1)({});
    }},
    {"showTransientError", atLeast(1), [](Host& h, const Args& a) {
        if (!h.webView())
            return;
        // The number and the second text are optional under this rule, so they are read through
        // arg and not by index.
        TransientErrorView::showInView(*h.webView(), stringValue(a[0]), intValue(arg(a, 1)), stringValue(arg(a, 2)));
    }},
    {"subscriptionLogin", atLeast(4), [](Host&, const Args& a) {
        const WebFunction cb = fn(a[3]);
        // The result is the callback's whole argument list: the page gets one argument for each
        // entry, not one list.
        Subscriptions::currentSubscriptions()->attemptLoginForHost(stringValue(a[0]), stringValue(a[1]), stringValue(a[2]),
                                                                  [cb](const QVariantList& result) { cb(result); });
    }},
    {"topBarIsFixed", exactly(1), [](Host& h, const Args& a) {
        h.setShowingSomethingFixed(boolValue(a[0]));
    }},
    {"track", any, [](Host&, const Args& a) {
        STWTracker::trackCampaign(intValue(arg(a, 0)), intValue(arg(a, 1)), intValue(arg(a, 2)), intValue(arg(a, 3)));
    }},
    {"turnOffAutoShare", any, [](Host&, const Args&) { RLY::turnOffAutoShare(); }},
    {"unfreezeView", any, [](Host& h, const Args& a) {
        h.unfreezeView();
        fnAt(a, 0)({});
    }},
    {"updateToolbarWithConfig", exactly(2), [](Host& h, const Args& a) {
        if (auto t = h.toolbarNamed(stringValue(a[0])))
            t->updateWithDictionary(h.toolbarSettingsNamed(stringValue(a[1])));
    }},
};

// Stops the build when a command is out of order or listed twice. Names compare by character code,
// and a name comes before longer ones that begin with it: requestData before requestData.abort, pv
// before pv_ab.
static_assert(sortedAndUnique(kCommands, &Command::name), "the command table is kept sorted by name");

} // namespace

// Hands each row of the table to the host, as a function to call or, for a row without a handler,
// as a name to ignore. The function makes the two checks that handlers do not repeat: that the
// argument count fits and that the host is still there. The host must already be owned by a shared
// pointer, because a weak one is taken from it first.
void MGNAppCommands::registerAll(MGNAppController& host)
{
    std::weak_ptr<Host> weak = host.sharedAs<Host>();
    for (const Command& command : kCommands) {
        // The length is passed along because a string_view need not end in a zero. The names are
        // plain ASCII, so reading them as Latin-1 loses nothing.
        const QString name = QString::fromLatin1(command.name.data(), qsizetype(command.name.size()));
        if (!command.handler) {
            // Such a row must not reach the registration below, whose function would call a null
            // pointer.
            host.ignoreWebCommandWithName(name);
            continue;
        }
        // Weakly: the table does not keep its host alive.
        host.registerWebFunction(name, [weak, rule = command.arguments, handler = command.handler](const Args& a) {
            // This test is what lets handlers under exactly, atLeast and between index their
            // required arguments. With a wrong count, page functions among the arguments are not
            // called either.
            if (!rule.accepts(a.size()))
                return;
            // The lock also holds the host for the whole call, so a handler that closes its own
            // page does not lose the host halfway through.
            if (auto h = weak.lock())
                handler(*h, a);
        });
    }
}
