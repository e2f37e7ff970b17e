/*
 * Runs one fetch of a profile picture from start to a final state, and tells observers and the
 * user how it ended. A start sets the loading state and calls fetchImage, which a source
 * overrides; its download runs on a shared queue and comes back through finishPictureDownload or
 * one of the loading methods. Good bytes are checked and written to a file in the background.
 * Results reach the members through onMain, so state, error and path change on the main thread.
 * Whether the fetch was automatic is remembered from its start and decides if alerts appear.
 */
#include "account/STWAvatarService.h"

#include "data/extras/StringAdditions.h"
#include "offline/AssetManager.h"
#include "platform/net/BoundedRequest.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/AlertView.h"

#include <QBuffer>
#include <QImageReader>

#include <typeinfo>

namespace {

// Whether `bytes` hold a picture the kit decodes, no larger than the largest side allowed. The header is read
// first, so a picture that claims a huge size is refused before anything is decoded; the check decodes at a
// small size (the picture is shown from the file later).
bool decodesAsAvatarPicture(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // A format that cannot tell its size without decoding gives an invalid size here and is
    // refused too.
    if (!size.isValid() || size.isEmpty() || size.width() > STWAvatarService::kMaximumSide
        || size.height() > STWAvatarService::kMaximumSide)
        return false;
    // 2000 x 1000 is decoded at 64 x 32. For a very thin picture the division gives zero, as 4096
    // x 1 gives 64 x 0, so each side is raised to at least 1.
    reader.setScaledSize(size.scaled(64, 64, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image;
    return reader.read(&image) && !image.isNull();
}

} // namespace

STWAvatarService::~STWAvatarService() = default;

ui::ImagePtr STWAvatarService::serviceIcon() const
{
    const QString name = serviceIconName();
    return name.isEmpty() ? nullptr : ui::Image::named(name);
}

void STWAvatarService::startFetchingImage(bool authorizingAutomatically)
{
    if (!isMainThread()) {
        // The whole call is repeated on the main thread, so the loading check and the state change
        // cannot interleave with another start.
        onMain([authorizingAutomatically](STWAvatarService& self) { self.startFetchingImage(authorizingAutomatically); });
        return;
    }
    // A tap during an automatic fetch is dropped before the flag below changes, so that fetch
    // still ends without an alert.
    if (isLoading())
        return;
    m_authorizingAutomatically = authorizingAutomatically;
    // State 2 at once: a second start before the first reply finds the source loading.
    setState(StateLoading);
    fetchImage();
}

void STWAvatarService::startFetchingImageIfAuthorized()
{
    if (isAuthorizedToAccessService())
        startFetchingImage(true);
}

void STWAvatarService::fetchImage()
{
    loadingFoundNoAccount();
}

ui::ImagePtr STWAvatarService::image() const
{
    return m_imagePath.isEmpty() ? nullptr : ui::Image::fromFile(m_imagePath);
}

void STWAvatarService::onMain(std::function<void(STWAvatarService&)> fn)
{
    // Needs a source owned by a shared_ptr: without one the weak pointer is empty and `fn` never
    // runs. The lock below keeps the source alive while `fn` works.
    std::weak_ptr<STWAvatarService> weak = weak_from_this();
    dispatchMain([weak, fn = std::move(fn)] {
        if (auto self = weak.lock())
            fn(*self);
    });
}

void STWAvatarService::setState(quint32 state)
{
    // Reporting the same state twice sends no second "loadingState" notification.
    if (m_loadingState == state)
        return;
    // Stored before the notification, so an observer that reads loadingState() sees the new value.
    m_loadingState = state;
    didChangeValueForKey(QStringLiteral("loadingState"));
}

void STWAvatarService::loadingStarted()
{
    onMain([](STWAvatarService& self) { self.setState(StateLoading); });
}

void STWAvatarService::loadingSucceededWithData(const QByteArray& data)
{
    // Held weakly, so a check still waiting or running does not keep a discarded source alive.
    std::weak_ptr<STWAvatarService> weak = weak_from_this();
    dispatchGlobal(DispatchPriority::Default, [weak, data] {
        if (!decodesAsAvatarPicture(data)) {
            qCInfo(lcAccount) << "avatar: the fetched bytes are no picture (" << data.size() << "bytes )";
            if (auto self = weak.lock())
                self->loadingHadError(avatarError(415, localizedString(QStringLiteral("The photo could not be read."))));
            return;
        }
        AssetManager* assets = AssetManager::generalManager();
        // The name ends in ".jpg" whatever the bytes are, so the format must not be judged from
        // it. Without an asset manager the path is empty and takes the same error branch as a
        // failed write.
        const QString path = assets ? assets->pathByCreatingTemporaryFileForData(
                                          data, randomASCIIStringWithLength(10) + QStringLiteral(".jpg"))
                                    : QString();
        auto self = weak.lock();
        if (!self)
            return;
        if (path.isEmpty()) {
            qCWarning(lcAccount) << "avatar: the fetched picture could not be kept as a temporary file";
            self->loadingHadError(avatarError(500, localizedString(QStringLiteral("The photo could not be saved."))));
            return;
        }
        self->onMain([path](STWAvatarService& s) { s.finishWithFile(path); });
    });
}

void STWAvatarService::finishWithFile(const QString& path)
{
    // The path is set and announced before state 1, so an observer waiting for that state can read
    // the picture at once.
    m_imagePath = path;
    didChangeValueForKey(QStringLiteral("imagePath"));
    didChangeValueForKey(QStringLiteral("image"));
    setState(StateLoaded);
}

void STWAvatarService::loadingHadError(const STWError& error)
{
    onMain([error](STWAvatarService& self) {
        // Set before the state changes, so observers of "loadingState" can already read the cause.
        // A later fetch does not clear it: error() describes the current outcome only in state 3.
        // When the state is 3 already, the "error" notification is the only one sent.
        self.m_error = error;
        self.setState(StateError);
        self.didChangeValueForKey(QStringLiteral("error"));
        self.showMessageWithTitle(self.alertTitleForError(error), self.alertDescriptionForError(error), false);
    });
}

void STWAvatarService::loadingFailedToObtainPermission()
{
    onMain([](STWAvatarService& self) {
        self.setState(StateNoPermission);
        self.showMessageWithTitle(self.noPermissionAlertTitle(), self.noPermissionAlertDescription(), false);
    });
}

void STWAvatarService::loadingFoundNoAccount()
{
    onMain([](STWAvatarService& self) {
        self.setState(StateNoAccount);
        self.showMessageWithTitle(self.noAccountAlertTitle(), self.noAccountAlertDescription(), false);
    });
}

void STWAvatarService::loadingCancelled()
{
    // A cancelled fetch returns to idle without an alert, and a path from an earlier success is
    // kept.
    onMain([](STWAvatarService& self) { self.setState(StateIdle); });
}

void STWAvatarService::showMessageWithTitle(const QString& title, const QString& description, bool)
{
    // Checked here, once for all outcomes, so the reporting methods need not know how the fetch
    // began.
    if (m_authorizingAutomatically)
        return;
    auto alert = std::make_shared<ui::AlertView>(title, description, nullptr, localizedString(QStringLiteral("OK")));
    alert->show();
}

QString STWAvatarService::noAccountAlertTitle() const
{
    return localizedString(QStringLiteral("No %@ Account")).replace(QStringLiteral("%@"), serviceName());
}

QString STWAvatarService::noAccountAlertDescription() const
{
    // replace() fills in each "%@", so the name may occur twice, as here, or any number of times
    // in a translation.
    return localizedString(QStringLiteral("No %@ account configured. Please open Settings app and select %@ to log in. "
                                          "Then, return to Stowly to choose an image."))
        .replace(QStringLiteral("%@"), serviceName());
}

QString STWAvatarService::noPermissionAlertTitle() const
{
    return localizedString(QStringLiteral("Couldn't Access %@")).replace(QStringLiteral("%@"), serviceName());
}

QString STWAvatarService::noPermissionAlertDescription() const
{
    return localizedString(QStringLiteral("Stowly is not authorized to access your %@ account. Please open Settings app, "
                                          "go to Privacy > %@ and turn Stowly \"On\". Then, return to Stowly to choose "
                                          "an image"))
        .replace(QStringLiteral("%@"), serviceName());
}

QString STWAvatarService::alertTitleForError(const STWError&) const
{
    return localizedString(QStringLiteral("Couldn't Fetch Photo"));
}

QString STWAvatarService::alertDescriptionForError(const STWError& error) const
{
    // An error made by avatarError shows its own text, such as "The photo could not be read." A
    // transport or HTTP error has another domain and gets the general sentence below.
    if (error.domain == kErrorDomain && !error.localizedDescription.isEmpty())
        return error.localizedDescription;
    return localizedString(QStringLiteral("Stowly was unable load a photo for %@. Please try again."))
        .replace(QStringLiteral("%@"), serviceName());
}

QString STWAvatarService::description() const
{
    // The name and the path go into one arg() call, so a "%4" inside the name is not taken for a
    // place to fill.
    return QStringLiteral("<%1 %2: %3 image: %4>")
        .arg(QString::fromLatin1(typeid(*this).name()))
        .arg(quintptr(this), 0, 16)
        .arg(serviceName(), m_imagePath);
}

STWError STWAvatarService::avatarError(int code, const QString& text)
{
    return {kErrorDomain, code, text};
}

OperationQueue& STWAvatarService::backgroundQueue()
{
    // Created on first use and never deleted, so downloads still running at exit do not lose their
    // queue.
    static OperationQueue* queue = new OperationQueue;
    return *queue;
}

void STWAvatarService::download(const UrlRequest& request,
                                std::function<void(const QByteArray&, const UrlResponse&, const UrlError&)> done)
{
    // The operation keeps its own copy of the request and of `done`, as the caller has returned by
    // the time it runs. The send blocks the queue's thread, not the caller's.
    backgroundQueue().addOperationWithBlock([request, done = std::move(done)] {
        UrlResponse response;
        UrlError error;
        const QByteArray body = sendBoundedSynchronousRequest(request, kMaximumDownloadBytes, &response, &error);
        // Replaces the text only and keeps the code, so callers can still recognise the case. The
        // division gives 10, hence "larger than 10 MB".
        if (error.code == kDownloadTooLargeCode)
            error.text = QStringLiteral("The picture is larger than %1 MB.").arg(kMaximumDownloadBytes / (1024 * 1024));
        // Called after failures too, so `done` must look at the error before it uses the body.
        done(body, response, error);
    });
}

void STWAvatarService::finishPictureDownload(const QByteArray& body, const UrlResponse& response, const UrlError& error)
{
    if (error.isError()) {
        qCInfo(lcAccount) << "avatar:" << serviceName() << "download failed, code" << error.code;
        // The transport's text stays readable through error(), but with this domain the base
        // class's alert does not show it.
        loadingHadError({QStringLiteral("NSURLErrorDomain"), error.code, error.text});
        return;
    }
    const int status = response.statusCode();
    // A 404 page or a 304 reply ends here, even when it carries a body, and its bytes are never
    // checked as a picture.
    if (status < 200 || status > 299) {
        qCInfo(lcAccount) << "avatar:" << serviceName() << "download answered status" << status;
        loadingHadError({QStringLiteral("HTTP"), status, QStringLiteral("HTTP status %1").arg(status)});
        return;
    }
    loadingSucceededWithData(body);
}
