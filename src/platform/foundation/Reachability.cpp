/*
 * Keeps one atomic status for the process and refreshes it from Qt's signals. The constructor
 * chooses the source once: a fixed value from the environment, the Qt backend, or the Wi-Fi
 * default. Backend signals end in updateFromBackend, which reads the whole state again, stores it
 * and posts only a real change while the notifier is started. The test calls write the same status
 * and use forced_ to hold the backend off.
 */
#include "platform/foundation/Reachability.h"

#include "platform/foundation/HandOver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#ifdef QT_NETWORK_LIB
#include <QNetworkInformation>
#endif

Reachability* Reachability::reachabilityForInternetConnection()
{
    // Never destroyed: other threads may read the status while the process exits.
    static Reachability* const shared = new Reachability();
    return shared;
}

Reachability::Reachability()
{
    const QString fixed = qEnvironmentVariable("STW_REACHABILITY").toLower();
    if (!fixed.isEmpty()) {
        initialStatus_ = fixed == QLatin1String("none") ? NotReachable
            : fixed == QLatin1String("wwan")            ? ReachableViaWWAN
                                                        : ReachableViaWiFi;
        status_ = initialStatus_;
        return;
    }
    // The choice is made once, in the first call of reachabilityForInternetConnection: if that
    // comes before the application object exists, no backend is attached afterwards.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return; // no event loop to hear a backend: Wi-Fi
    if (QThread::currentThread() == app->thread())
        attachBackend();
    else
        invokeHandedOver(app, [this] { attachBackend(); });
}

void Reachability::attachBackend()
{
#ifdef QT_NETWORK_LIB
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0)
    const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
#else
    const bool loaded = QNetworkInformation::load(QNetworkInformation::Feature::Reachability);
#endif
    QNetworkInformation* info = loaded ? QNetworkInformation::instance() : nullptr;
    if (!info) {
        qCDebug(lcNet) << "reachability: no network-information backend; reporting Wi-Fi";
        return;
    }
    // As a child of the application object it goes away with it, which cuts the connections while
    // this monitor lives on.
    context_ = new QObject(QCoreApplication::instance());
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, context_, [this] { updateFromBackend(); });
    QObject::connect(info, &QNetworkInformation::transportMediumChanged, context_, [this] { updateFromBackend(); });
    QObject::connect(info, &QNetworkInformation::isMeteredChanged, context_, [this] { updateFromBackend(); });
    backend_ = true;
    // Run directly from the constructor, this first read posts nothing: nobody has the pointer yet
    // to start the notifier.
    updateFromBackend();
#endif
}

void Reachability::updateFromBackend()
{
#ifdef QT_NETWORK_LIB
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info || forced_)
        return;
    NetworkStatus status = ReachableViaWiFi;
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        status = NotReachable;
        break;
    case QNetworkInformation::Reachability::Unknown:
        status = ReachableViaWiFi; // the backend cannot tell: assume a usable connection
        break;
    default:
        // A metered connection counts as WWAN whatever its medium, so metered Wi-Fi gives 2, not
        // 1.
        status = info->transportMedium() == QNetworkInformation::TransportMedium::Cellular || info->isMetered()
            ? ReachableViaWWAN
            : ReachableViaWiFi;
        break;
    }
    // The exchange stands first so that the status is stored even while the notifier is stopped; a
    // change in that time is not posted later. When two signals report one change, the second
    // finds the same value and posts nothing.
    if (status_.exchange(status) != status && notifying_) {
        qCInfo(lcNet) << "reachability changed to" << int(status);
        post();
    }
#endif
}

void Reachability::post()
{
    NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, this);
}

NetworkStatus Reachability::currentReachabilityStatus() const
{
    return NetworkStatus(status_.load());
}

bool Reachability::isReachable() const
{
    return currentReachabilityStatus() != NotReachable;
}

bool Reachability::isReachableViaWiFi() const
{
    return currentReachabilityStatus() == ReachableViaWiFi;
}

bool Reachability::startNotifier()
{
    notifying_ = true;
    return true;
}

void Reachability::stopNotifier()
{
    notifying_ = false;
}

bool Reachability::hasSystemBackend() const
{
    return backend_;
}

void Reachability::setStatusForTesting(NetworkStatus status)
{
    // Raised before the status is written, so that a backend update starting in between returns
    // early.
    forced_ = true;
    status_ = status;
    post();
}

void Reachability::clearStatusForTesting()
{
    // Must be lowered before the new read, or updateFromBackend would return at once. With a
    // backend, the test value stays readable until that read has run.
    forced_ = false;
    if (!backend_)
        status_ = initialStatus_;
    else if (QCoreApplication* app = QCoreApplication::instance())
        invokeHandedOver(app, [this] { updateFromBackend(); });
}
