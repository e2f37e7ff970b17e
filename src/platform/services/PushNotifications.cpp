/*
 * Registers the program with a push service over HTTP, then holds a long-lived request open and
 * turns the data lines it receives into payloads for a handler. Registration yields a token, the
 * token opens the stream, and a stream that ends is opened again after a second while the token
 * lasts. The reply handlers compare a generation number, raised by unregistering, so that late
 * answers are ignored. Handlers should be set before registering, because an outcome without one
 * is dropped.
 */
#include "platform/services/PushNotifications.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

namespace {

constexpr qsizetype kMaxEvent = 256 * 1024; // one payload; a longer line is dropped
// The same key starts and cancels the delayed reconnect, so unregistering can call it off.
const QString kReconnectKey = QStringLiteral("stw.push.reconnect");

} // namespace

struct PushNotifications::Impl {
    QUrl service;
    bool serviceSet = false;
    int types = 0;
    QByteArray token;
    QNetworkAccessManager* network = nullptr; // lives as long as the process, as this object does
    // These pointers turn null once Qt deletes the reply, so a later abort cannot touch a finished
    // request that is gone.
    QPointer<QNetworkReply> registration;
    QPointer<QNetworkReply> stream;
    QByteArray pending; // bytes of the event stream not yet ended by a line break
    bool streamOpen = false;
    int generation = 0; // bumped by unregister, so late replies of an older registration are ignored
    std::function<void(const QByteArray&)> onToken;
    std::function<void(const PushRegistrationError&)> onFailure;
    std::function<void(const QVariantMap&)> onPayload;

    QNetworkAccessManager* nam()
    {
        if (!network)
            network = new QNetworkAccessManager;
        return network;
    }
    QUrl endpoint(const QString& path) const
    {
        QUrl url = service;
        QString base = url.path();
        if (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        url.setPath(base + path);
        return url;
    }
    void fail(const PushRegistrationError& error)
    {
        qCWarning(lcPlatform) << "push registration failed:" << error.text;
        if (onFailure)
            onFailure(error);
    }
    void openStream();
    void handleLine(const QByteArray& line);
};

PushNotifications& PushNotifications::shared()
{
    // Never destroyed, and its network manager neither: Qt frees the parts of a manager's requests that live on
    // its HTTP thread only while that thread's loop runs, so a manager deleted at the process's end (with the
    // application object, or in static destruction) could leave them behind unreferenced.
    static PushNotifications* const instance = new PushNotifications;
    return *instance;
}

PushNotifications::PushNotifications() : d(std::make_unique<Impl>()) {}

PushNotifications::~PushNotifications() = default;

void PushNotifications::setServiceUrl(const QUrl& url)
{
    d->service = url;
    d->serviceSet = true;
}

QUrl PushNotifications::serviceUrl() const
{
    if (d->serviceSet)
        return d->service;
    return QUrl(qEnvironmentVariable("STW_PUSH_URL"));
}

PushRegistrationError PushNotifications::notReachableError()
{
    // Stands both for a service address that is not http or https and for a request that got no
    // HTTP answer.
    return {QStringLiteral("NSURLErrorDomain"), -1009, QStringLiteral("The Internet connection appears to be offline.")};
}

void PushNotifications::setTokenHandler(std::function<void(const QByteArray&)> handler)
{
    d->onToken = std::move(handler);
}

void PushNotifications::setFailureHandler(std::function<void(const PushRegistrationError&)> handler)
{
    d->onFailure = std::move(handler);
}

void PushNotifications::setPayloadHandler(std::function<void(const QVariantMap&)> handler)
{
    d->onPayload = std::move(handler);
}

int PushNotifications::enabledRemoteNotificationTypes() const
{
    return d->token.isEmpty() ? 0 : d->types;
}

QByteArray PushNotifications::deviceToken() const
{
    return d->token;
}

bool PushNotifications::isConnected() const
{
    return d->streamOpen;
}

void PushNotifications::registerForRemoteNotificationTypes(int types)
{
    d->types = types & (RemoteNotificationTypeBadge | RemoteNotificationTypeSound | RemoteNotificationTypeAlert);
    // Fixes the address for the stream and its reconnects as well, since they read the stored
    // field and not the environment.
    d->service = serviceUrl();
    d->serviceSet = true;
    const QString scheme = d->service.scheme();
    if (!d->service.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        const PushRegistrationError error = notReachableError();
        nextTurn([this, error] { d->fail(error); }); // the outcome never comes inside the call
        return;
    }
    // The aborted request ends with a cancel error, which its handler passes over, leaving the
    // report to the newer request.
    if (d->registration)
        d->registration->abort();
    QNetworkRequest request(d->endpoint(QStringLiteral("/push/register")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(30000);
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("types"), QString::number(d->types));
    if (!d->token.isEmpty())
        form.addQueryItem(QStringLiteral("token"), QString::fromLatin1(d->token.toHex())); // same device, same token
    QNetworkReply* reply = d->nam()->post(request, form.query(QUrl::FullyEncoded).toUtf8());
    d->registration = reply;
    const int generation = d->generation;
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, generation] {
        reply->deleteLater();
        if (generation != d->generation)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::OperationCanceledError)
            return;
        // A status of 0 means no HTTP answer came at all. An error answer such as 500 does carry a
        // status and goes on to the token check, which gives the other failure.
        if (reply->error() != QNetworkReply::NoError && status == 0) {
            d->fail(notReachableError());
            return;
        }
        const QJsonObject json = QJsonDocument::fromJson(reply->readAll()).object();
        const QByteArray token = QByteArray::fromHex(json.value(QStringLiteral("token")).toString().toLatin1());
        // A body that is no JSON yields an empty token and fails here too; 16 bytes are 32 hex
        // digits. A token from an earlier registration stays in place after a failure.
        if (status != 200 || token.size() < 16) {
            d->fail({QStringLiteral("NSCocoaErrorDomain"), 3000,
                     QStringLiteral("The push service did not give a device token.")});
            return;
        }
        // The token is stored and the stream started before the handler runs, so a handler that
        // unregisters clears both.
        d->token = token;
        d->openStream();
        if (d->onToken)
            d->onToken(token);
    });
}

void PushNotifications::unregisterForRemoteNotifications()
{
    // Raised before the aborts, so that the finished handlers they set off already find their
    // generation outdated and neither report nor reconnect. The service address and the handlers
    // stay, and registering again works without setting them.
    ++d->generation;
    cancelPerform(kReconnectKey);
    d->types = 0;
    d->token.clear();
    d->streamOpen = false;
    if (d->registration)
        d->registration->abort();
    if (d->stream) {
        QNetworkReply* old = d->stream;
        d->stream = nullptr;
        old->abort();
    }
}

void PushNotifications::Impl::openStream()
{
    if (stream) {
        QNetworkReply* old = stream;
        stream = nullptr; // its finished signal must not schedule a reconnect
        old->abort();
    }
    // A half line from the old connection would otherwise be joined to the first line of the new
    // one.
    pending.clear();
    QUrl url = endpoint(QStringLiteral("/push/stream"));
    url.setQuery(QStringLiteral("token=") + QString::fromLatin1(token.toHex()));
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/event-stream");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // No transfer timeout is set: it would cut off a stream that is merely quiet.
    QNetworkReply* reply = nam()->get(request);
    stream = reply;
    const int gen = generation;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply, gen] {
        // The headers are enough to call the stream open; a first event may be long in coming.
        if (gen == generation && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
            streamOpen = true;
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply, gen] {
        if (gen != generation)
            return;
        // Network chunks do not follow line ends. A chunk "data: {" waits in the buffer until "}"
        // and a line break arrive, and a chunk with two full lines is handled as two.
        pending += reply->readAll();
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(newline);
            pending.remove(0, newline + 1);
            handleLine(line);
        }
        // Measured after the full lines are taken, so only an unfinished line counts.
        if (pending.size() > kMaxEvent) {
            qCWarning(lcPlatform) << "push: dropping an over-long event";
            pending.clear();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, gen] {
        reply->deleteLater();
        if (gen != generation || stream != reply)
            return;
        streamOpen = false;
        // The connection dropped (server restart, network change): connect again while registered.
        performAfter(kReconnectKey, 1.0, [this, gen] {
            if (gen == generation && !token.isEmpty())
                openStream();
        });
    });
}

void PushNotifications::Impl::handleLine(const QByteArray& raw)
{
    QByteArray line = raw;
    if (line.endsWith('\r'))
        line.chop(1);
    if (!line.startsWith("data:"))
        return; // comments (keep-alives), event names, blank separators
    QJsonParseError error{};
    // The five characters skipped are "data:", and the trim removes the blank that may follow.
    // Each such line must hold a complete JSON object, for lines are not joined.
    const QJsonDocument doc = QJsonDocument::fromJson(line.mid(5).trimmed(), &error);
    if (!doc.isObject()) {
        qCWarning(lcPlatform) << "push: a payload that is not a JSON object was dropped";
        return;
    }
    if (onPayload)
        onPayload(doc.object().toVariantMap());
}
