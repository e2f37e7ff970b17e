// The capture session on real cameras, through Qt Multimedia (built only when CMake found it).
#include "platform/services/Camera.h"

#include "platform/foundation/Log.h"

#ifdef STW_HAS_QT_MULTIMEDIA

#include <QBuffer>
#include <QCamera>
#include <QCameraDevice>
#include <QImageCapture>
#include <QImageWriter>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

#include <map>

namespace {

// Takes the first front camera in the list. Without one the system's default is used, which is a
// null device when there is no camera, so callers have to test isNull.
QCameraDevice frontOrDefaultCamera()
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    for (const QCameraDevice& camera : cameras)
        if (camera.position() == QCameraDevice::FrontFace)
            return camera;
    return QMediaDevices::defaultVideoInput();
}

// Ties one camera device to a still capture and a video sink. Live frames go from the sink to
// deliverFrame; a capture is remembered in m_pending under its id until a result or an error with
// that id reaches finishCapture.
class MultimediaCaptureSession : public CaptureSession {
public:
    explicit MultimediaCaptureSession(const QCameraDevice& device) : m_device(device)
    {
        m_camera = new QCamera(device);
        m_capture = new QImageCapture;
        m_sink = new QVideoSink;
        // The capture session only refers to these three objects; this class owns them and deletes
        // them in its destructor.
        m_session.setCamera(m_camera);
        m_session.setImageCapture(m_capture);
        m_session.setVideoSink(m_sink);
        m_capture->setFileFormat(QImageCapture::JPEG);
        // Frames and captures come through queued connections on the main thread (the context objects live there).
        QObject::connect(m_sink, &QVideoSink::videoFrameChanged, m_sink, [this](const QVideoFrame& frame) {
            const QImage image = frame.toImage();
            // A queued frame can arrive after stopRunning, so the flag is checked at delivery.
            // Frames that cannot be converted to an image are skipped.
            if (m_running && !image.isNull())
                deliverFrame(image);
        }, Qt::QueuedConnection);
        QObject::connect(m_capture, &QImageCapture::imageCaptured, m_capture, [this](int id, const QImage& image) {
            finishCapture(id, image, QString());
        });
        // Errors take the same path as results, with a null image and a text. An error whose id is
        // not pending is ignored there.
        QObject::connect(m_capture, &QImageCapture::errorOccurred, m_capture,
                         [this](int id, QImageCapture::Error, const QString& text) {
                             finishCapture(id, QImage(), QStringLiteral("the capture failed: %1").arg(text));
                         });
        QObject::connect(m_camera, &QCamera::errorOccurred, m_camera, [](QCamera::Error, const QString& text) {
            qCWarning(lcPlatform).noquote() << "camera:" << text;
        });
    }
    // Open captures are dropped without an answer. The objects are detached before they are
    // deleted, while m_session still exists, since members are destroyed only after this body.
    // Deleting the context objects also discards calls still queued for them, which would
    // otherwise use a dead `this`.
    ~MultimediaCaptureSession() override
    {
        m_running = false;
        m_pending.clear();
        m_session.setVideoSink(nullptr);
        m_session.setImageCapture(nullptr);
        m_session.setCamera(nullptr);
        delete m_sink;
        delete m_capture;
        delete m_camera;
    }

    CameraPosition position() const override
    {
        switch (m_device.position()) {
        case QCameraDevice::FrontFace:
            return CameraPosition::Front;
        case QCameraDevice::BackFace:
            return CameraPosition::Back;
        default:
            return CameraPosition::Unspecified;
        }
    }
    QString deviceName() const override { return m_device.description(); }
    void startRunning() override
    {
        // Set before the camera starts, so that the first frame is not turned away by the check in
        // the frame handler.
        m_running = true;
        m_camera->start();
    }
    void stopRunning() override
    {
        // Cleared first, so that frames already queued are dropped. Captures in m_pending stay
        // there and can still be answered.
        m_running = false;
        m_camera->stop();
    }
    bool isRunning() const override { return m_running; }

    void captureStillImage(CaptureCompletion completion) override
    {
        // A capture that cannot start still answers later, on the main thread, as a running one does.
        auto failSoon = [this, completion](const QString& error) {
            qCWarning(lcPlatform).noquote() << "camera:" << error;
            // With m_capture as the context, the queued answer disappears if the session is
            // destroyed first.
            QMetaObject::invokeMethod(m_capture, [completion, error] {
                if (completion)
                    completion(QByteArray(), error);
            }, Qt::QueuedConnection);
        };
        if (!m_running || !m_capture->isReadyForCapture()) {
            failSoon(QStringLiteral("the capture failed: the camera is not ready"));
            return;
        }
        const int id = m_capture->capture();
        // A negative id means that no capture was started, so nothing is stored and failSoon gives
        // the only answer.
        if (id < 0) {
            failSoon(QStringLiteral("the capture failed: %1").arg(m_capture->errorString()));
            return;
        }
        // Moving is possible here because failSoon holds its own copy of the completion.
        m_pending[id] = std::move(completion);
    }

private:
    // Ends one capture: looks up its completion, encodes the image unless an error came with it,
    // and reports either data or an error, not both.
    void finishCapture(int id, const QImage& image, QString error)
    {
        auto it = m_pending.find(id);
        if (it == m_pending.end())
            return;
        // The entry is removed before the completion runs, so a second signal for the same id
        // finds nothing and the callback can start another capture without disturbing the
        // iterator.
        CaptureCompletion completion = std::move(it->second);
        m_pending.erase(it);
        QByteArray jpeg;
        if (error.isEmpty()) {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "JPEG");
            writer.setQuality(92);
            if (image.isNull() || !writer.write(image)) {
                error = QStringLiteral("the capture failed: the picture could not be encoded");
                // A failed write may have left some bytes behind, and an error has to come with
                // empty data.
                jpeg.clear();
            }
        }
        if (!error.isEmpty())
            qCWarning(lcPlatform).noquote() << "camera:" << error;
        if (completion)
            completion(jpeg, error);
    }

    QCameraDevice m_device;
    QMediaCaptureSession m_session;
    QCamera* m_camera = nullptr;
    QImageCapture* m_capture = nullptr;
    QVideoSink* m_sink = nullptr;
    bool m_running = false;
    // Completions of running captures by capture id; used on the main thread only, hence no lock.
    std::map<int, CaptureCompletion> m_pending;
};

} // namespace

bool multimediaHasCamera()
{
    return !QMediaDevices::videoInputs().isEmpty();
}

std::unique_ptr<CaptureSession> makeMultimediaCaptureSession(QString* error)
{
    const QCameraDevice device = frontOrDefaultCamera();
    if (device.isNull()) {
        if (error)
            *error = QStringLiteral("no video device was found");
        return nullptr;
    }
    return std::make_unique<MultimediaCaptureSession>(device);
}

#else

bool multimediaHasCamera()
{
    return false;
}

// Keeps the same signature as the real one, so the caller gets null and a reason, just as when no
// device is found.
std::unique_ptr<CaptureSession> makeMultimediaCaptureSession(QString* error)
{
    if (error)
        *error = QStringLiteral("this build has no camera support (Qt Multimedia was not found)");
    return nullptr;
}

#endif
