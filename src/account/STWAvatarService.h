#pragma once
// One source of the user's existing profile picture (Gravatar, Facebook, a Twitter account) that the avatar
// picker offers as the new avatar.
//
// Use: make a source with `std::make_shared`, observe "loadingState" (and "imagePath", "error") with
// `observeValueForKey`, start it with `startFetchingImageIfAuthorized()` when the picker loads (an automatic
// fetch: it never alerts) and with `startFetchingImage(false)` when the user taps its row (alerts with the
// texts below). A fetch runs from state 2 to one end; any state may follow any other.
//
// The fetched bytes must be a picture the kit can decode and the reply a 2xx: anything else is an error
// (state 3). The picture is kept as a temporary file of the offline store's per-launch folder; a file that
// cannot be written is an error too. Downloads run on one shared background queue; every change of state,
// every notification and every alert happens on the main thread.
#include "data/sync/STWUser.h"
#include "platform/foundation/ObjectRuntime.h"
#include "platform/net/BoundedRequest.h"
#include "platform/net/UrlConnection.h"
#include "platform/ui/Image.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class OperationQueue;

class STWAvatarService : public rt::KeyValueObserving, public std::enable_shared_from_this<STWAvatarService> {
public:
    enum LoadingState : quint32 {
        StateIdle = 0,         // idle, or the fetch was cancelled
        StateLoaded = 1,       // `imagePath` names the picture
        StateLoading = 2,
        StateError = 3,        // `error` holds the cause
        StateNoPermission = 4, // no permission to use the system account
        StateNoAccount = 5,    // no account for this source
    };

    // The error domain whose descriptions the alert shows as they stand.
    static inline const QString kErrorDomain = QStringLiteral("STWAvatarService");

    STWAvatarService() = default;
    ~STWAvatarService() override;

    // The source's display name ("Gravatar"); none in the base.
    virtual QString serviceName() const { return {}; }
    // The text of the source's row in the picker.
    virtual QString serviceCellName() const { return serviceName(); }
    // The resource name of the source's icon ("avatar-picker-gravatar"); none in the base.
    virtual QString serviceIconName() const { return {}; }
    ui::ImagePtr serviceIcon() const;
    // Whether the source can be read without asking the user.
    virtual bool isAuthorizedToAccessService() const { return false; }

    bool isLoading() const { return m_loadingState == StateLoading; }
    // Starts a fetch; `authorizingAutomatically` (no user action) suppresses every alert. Nothing while a fetch
    // runs. Main thread (a call from another thread goes there first).
    void startFetchingImage(bool authorizingAutomatically);
    // An automatic fetch when the source is authorized; otherwise nothing.
    void startFetchingImageIfAuthorized();

    bool isAuthorizingAutomatically() const { return m_authorizingAutomatically; }
    quint32 loadingState() const { return m_loadingState; }
    const STWError& error() const { return m_error; }
    QString imagePath() const { return m_imagePath; }
    // The picture read from `imagePath` each time it is asked for; none without a path.
    ui::ImagePtr image() const;

    // The reporting operations: callable from any thread; each changes the state on the main thread.
    void loadingStarted();
    // Checks that the bytes decode as a picture (on a background thread), writes them as a temporary file, then
    // state 1; bytes that are no picture, or a file that cannot be written, give state 3.
    void loadingSucceededWithData(const QByteArray& data);
    void loadingHadError(const STWError& error);
    void loadingFailedToObtainPermission();
    void loadingFoundNoAccount();
    void loadingCancelled();

    // The alert (none while the fetch is automatic): `title`, `description`, one button "OK".
    void showMessageWithTitle(const QString& title, const QString& description, bool canRetry);

    // Alert texts.
    virtual QString noAccountAlertTitle() const;
    virtual QString noAccountAlertDescription() const;
    virtual QString noPermissionAlertTitle() const;
    virtual QString noPermissionAlertDescription() const;
    virtual QString alertTitleForError(const STWError& error) const;
    virtual QString alertDescriptionForError(const STWError& error) const;

    QString description() const;

    // The queue every source's downloads run on.
    static OperationQueue& backgroundQueue();
    static QSize desiredAvatarSize() { return QSize(640, 640); }
    // The largest side a fetched picture may have.
    static constexpr int kMaximumSide = 4096;
    // The most a service's picture (or its page) may weigh: a larger download ends there with an error.
    static constexpr qint64 kMaximumDownloadBytes = 10 * 1024 * 1024;
    // The error code of a download that passed it (the platform's "data length exceeds maximum").
    static constexpr int kDownloadTooLargeCode = kUrlErrorDataLengthExceedsMaximum;

    // The usual end of a picture download (any thread): a transport error or a non-2xx reply is an error, else
    // the bytes go to `loadingSucceededWithData`.
    void finishPictureDownload(const QByteArray& body, const UrlResponse& response, const UrlError& error);

    // An error of this class's domain with `text` as its description.
    static STWError avatarError(int code, const QString& text);

protected:
    // The source's own fetch; the base reports no account. Called on the main thread in state 2.
    virtual void fetchImage();

    // Sends `request` on the background queue; `done` runs there with the body, the reply and the error.
    static void download(const UrlRequest& request,
                         std::function<void(const QByteArray&, const UrlResponse&, const UrlError&)> done);
    std::weak_ptr<STWAvatarService> weakSelf() { return weak_from_this(); }

private:
    // Runs `fn` with this source on the main queue (nothing when the source went meanwhile).
    void onMain(std::function<void(STWAvatarService&)> fn);
    void setState(quint32 state);
    void finishWithFile(const QString& path);

    bool m_authorizingAutomatically = false;
    quint32 m_loadingState = StateIdle;
    STWError m_error;
    QString m_imagePath;
};

// Posted (main thread, object: the Twitter source without an account) when that source found the system's
// Twitter accounts; "services" holds the per-account sources (see STWTwitterAvatarService).
inline const QString STWAvatarServiceFoundMultipleAccountServicesNotification =
    QStringLiteral("STWAvatarServiceFoundMultipleAccountServicesNotification");
