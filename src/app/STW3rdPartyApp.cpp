/*
 * Runs the code exchange with another app as a chain of callbacks around two process-wide slots.
 * performReverseAuthWithHandler() fills the slots, makes a new state value and asks the server for
 * a code; codeReceived() checks the reply and opens the other app. The app's callback URL only
 * sets a flag, which appReturned() reads when this application becomes active, so the URL has to
 * be handled before that notification. reverseAuthFinishedWithSuccess() is the common end: it
 * clears everything and then calls the handler.
 */
#include "app/STW3rdPartyApp.h"

#include "data/sync/APIRequest.h"
#include "data/sync/Sync.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/Values.h"
#include "platform/services/UrlOpener.h"
#include "screens/LoadingOverlay.h"
#include "screens/STWAppDetector.h"

#include <QRandomGenerator>
#include <QUrlQuery>

namespace {

// The exchange under way: the app that receives the callback's flag, and the one whose exchange runs.
std::shared_ptr<STW3rdPartyApp>& pendingApp()
{
    // The slots own the app while its exchange runs. The observer and the server request hold weak
    // pointers only, so without the slots the app could disappear halfway.
    static std::shared_ptr<STW3rdPartyApp> app;
    return app;
}
std::shared_ptr<STW3rdPartyApp>& activeApp()
{
    static std::shared_ptr<STW3rdPartyApp> app;
    return app;
}

// Four 32-bit words from the system's generator make 16 bytes, written as 32 hex digits. Hex needs
// no escaping, so codeReceived() can put the value into the URL as it is.
QString newState()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

} // namespace

std::shared_ptr<STW3rdPartyApp> STW3rdPartyApp::appFromDictionary(const QVariantMap& d)
{
    auto app = std::make_shared<STW3rdPartyApp>();
    app->m_name = stringValue(d.value(QStringLiteral("name")));
    // The fallbacks apply only when the key is absent: a `sortName` or `openURLScheme` that is
    // present but empty stays empty.
    app->m_sortName = d.contains(QStringLiteral("sortName")) ? stringValue(d.value(QStringLiteral("sortName"))) : app->m_name;
    app->m_scheme = stringValue(d.value(QStringLiteral("URLScheme")));
    app->m_openScheme = d.contains(QStringLiteral("openURLScheme")) ? stringValue(d.value(QStringLiteral("openURLScheme")))
                                                                   : app->m_scheme;
    app->m_appID = d.value(QStringLiteral("appID")).toLongLong();
    return app;
}

std::shared_ptr<STW3rdPartyApp> STW3rdPartyApp::activeReverseAuthApp()
{
    return activeApp();
}

bool STW3rdPartyApp::setPendingReverseAppSuccess(bool success, const QString& state)
{
    auto app = pendingApp();
    // Any app can open this application's URL: only the answer to this exchange's own request counts.
    if (!app || app->m_state.isEmpty() || state != app->m_state) {
        qCWarning(lcApp) << "a reverse authorization callback without this exchange's state was ignored";
        return false;
    }
    // The outcome is only recorded here. The handler hears of it from appReturned().
    app->m_pendingSuccess = success;
    return true;
}

bool STW3rdPartyApp::handleReverseCallback(const QUrl& url)
{
    if (url.host().compare(QLatin1String("reverse"), Qt::CaseInsensitive) != 0)
        return false;
    // The path starts with a slash, so field 0 is empty and field 1 is the word: "/success" gives
    // "success". Another word records a failure, yet the callback still counts as handled when its
    // state matches.
    const QString word = url.path().section(QLatin1Char('/'), 1, 1);
    const QString state = QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    return setPendingReverseAppSuccess(word == QLatin1String("success"), state);
}

bool STW3rdPartyApp::isOnDevice() const
{
    return !m_scheme.isEmpty() && STWAppDetector::sharedDetector().canOpenURL(QUrl(m_scheme + QLatin1Char(':')));
}

void STW3rdPartyApp::performReverseAuthWithHandler(ReverseAuthHandler handler)
{
    // Refused before any shared state is touched, so an exchange of another app carries on.
    if (!isOnDevice()) {
        if (handler)
            handler(false, QStringLiteral("The URL scheme was not found on this device."));
        return;
    }
    auto self = shared_from_this();
    // The earlier exchange is ended first, because ending it hides the loading overlay. Done
    // later, it would take down the overlay shown below for this one.
    if (auto previous = activeApp(); previous && previous != self)
        previous->reverseAuthFinishedWithSuccess(false);
    pendingApp() = self;
    activeApp() = self;
    m_pendingSuccess = false;
    m_state = newState();
    m_handler = std::move(handler);
    showLoadingOverlay(QStringLiteral("Setting up %1\u2026").arg(m_name));
    std::weak_ptr<STW3rdPartyApp> weak = self;
    m_activeObserver = NotificationCenter::defaultCenter().addObserverForName(
        UIApplicationDidBecomeActiveNotification, nullptr, [weak](const Notification&) {
            if (auto app = weak.lock())
                app->appReturned();
        });
    const QString params = formEncode({{QStringLiteral("app_id"), QString::number(m_appID)},
                                       {QStringLiteral("response_type"), QStringLiteral("reverse")}});
    // The reply is read in the request's callback, and the result crosses to the main thread by
    // value. A null request counts as a failure with an empty reply.
    Sync::mainDelegate()->request(QStringLiteral("oauth/request"), true, params, QStringLiteral("set up %1").arg(m_name), 1,
                                  [weak](const APIRequestPtr& r) {
                                      const QVariantMap reply = r ? r->JSONResponse() : QVariantMap();
                                      const bool ok = r && r->success();
                                      dispatchMain([weak, reply, ok] {
                                          if (auto app = weak.lock())
                                              app->codeReceived(reply, ok);
                                      });
                                  });
}

void STW3rdPartyApp::codeReceived(const QVariantMap& reply, bool succeeded)
{
    // The slot is also empty once this exchange has ended, so a late reply cannot open the other
    // app.
    if (activeApp().get() != this)
        return; // replaced by a newer exchange
    const QString code = stringValue(reply.value(QStringLiteral("code")));
    if (!succeeded || code.isEmpty()) {
        reverseAuthFinishedWithSuccess(false);
        return;
    }
    // The code goes only to the scheme the server has registered for this app.
    const QString registered = stringValue(reply.value(QStringLiteral("scheme")));
    if (registered.isEmpty() || registered.compare(m_scheme, Qt::CaseInsensitive) != 0) {
        reverseAuthFinishedWithSuccess(false, QStringLiteral("The URL scheme is not the one registered for this app."));
        return;
    }
    // "<scheme>:///reverse?code=<code>&state=<state>", each value escaped.
    UrlOpener::openURL(QUrl(QStringLiteral("%1:///reverse?code=%2&state=%3")
                                .arg(registered.toLower(), percentEscape(code), m_state),
                            QUrl::StrictMode));
}

void STW3rdPartyApp::appReturned()
{
    // Coming back without a callback, for instance by switching applications by hand, leaves the
    // flag false and ends the exchange as failed.
    const bool success = activeApp().get() == this && m_pendingSuccess;
    reverseAuthFinishedWithSuccess(success);
}

void STW3rdPartyApp::reverseAuthFinishedWithSuccess(bool success, const QString& error)
{
    if (m_activeObserver) {
        NotificationCenter::defaultCenter().removeObserver(*m_activeObserver);
        m_activeObserver.reset();
    }
    // The handler is taken out before the cleanup and called last, so it finds no exchange under
    // way and may start a new one. A moved-from std::function has an unspecified value, hence the
    // explicit null.
    ReverseAuthHandler handler = std::move(m_handler);
    m_handler = nullptr;
    hideLoadingOverlay();
    m_state.clear();
    m_pendingSuccess = false;
    if (pendingApp().get() == this)
        pendingApp().reset();
    // This can release the last lasting reference to the app. After it only locals and arguments
    // are used, no members.
    if (activeApp().get() == this)
        activeApp().reset();
    if (handler)
        handler(success, error);
}

void STW3rdPartyApp::open() const
{
    // A plain launch: the scheme alone, with no code or state.
    UrlOpener::openURL(QUrl(m_openScheme + QLatin1Char(':')));
}

QString STW3rdPartyApp::description() const
{
    // The several-argument form of arg() replaces all the markers in one pass, so a "%2" inside an
    // app's name is not expanded again.
    return QStringLiteral("<STW3rdPartyApp %1: %2 (%3:) hasReverseAuth: %4, isOnDevice: %5>")
        .arg(QString::number(quintptr(this), 16), m_name, m_scheme, m_hasReverseAuth ? QStringLiteral("YES") : QStringLiteral("NO"),
             isOnDevice() ? QStringLiteral("YES") : QStringLiteral("NO"));
}
