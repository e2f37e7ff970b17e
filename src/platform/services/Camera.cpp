/*
 * Chooses the camera from the environment setting and builds the matching capture session, with a
 * picture file able to play the camera's part. The fake session reads and converts its file on a
 * worker, then returns to the main thread to hand over the frame or the capture. A shared alive
 * flag, cleared by the session's destructor, is checked there before the session or a completion
 * is touched. Sessions on real devices come from two functions defined elsewhere, and makeSession
 * turns a failure of either kind into one logged message.
 */
#include "platform/services/Camera.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <atomic>

// The session on real cameras (CameraMultimedia.cpp); null and `error` when none can be made.
std::unique_ptr<CaptureSession> makeMultimediaCaptureSession(QString* error);
// Defined in both build variants, with and without Qt Multimedia, so the calls here need no
// conditional compilation.
bool multimediaHasCamera();

namespace {

enum class CameraSetting { Devices, None, Fake };

// The variable is read again at each call. The path is what follows the five characters of
// "fake:", cleaned: "fake:/tmp/a/../face.png" gives "/tmp/face.png". A caller that needs only the
// kind passes null. An unknown value counts as no camera rather than falling back to the real
// devices.
CameraSetting cameraSetting(QString* fakePath)
{
    const QString value = qEnvironmentVariable("STW_CAMERA").trimmed();
    if (value.isEmpty())
        return CameraSetting::Devices;
    if (value == QLatin1String("none"))
        return CameraSetting::None;
    if (value.startsWith(QLatin1String("fake:"))) {
        if (fakePath)
            *fakePath = QDir::cleanPath(value.mid(5));
        return CameraSetting::Fake;
    }
    qCWarning(lcPlatform).noquote() << "camera: STW_CAMERA is neither \"none\" nor \"fake:<picture>\"; no camera";
    return CameraSetting::None;
}

// The live picture is shown small: it is decoded at most this large.
constexpr int kFakeFrameSide = 640;

// The capture of the fake camera: the file's JPEG bytes as they are; another picture encoded as JPEG.
QByteArray fakeCaptureData(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the capture failed: the camera's picture cannot be read (%1)").arg(file.errorString());
        return QByteArray();
    }
    // A camera picture is a few megabytes; a larger file is not one.
    if (file.size() > 64 * 1024 * 1024) {
        *error = QStringLiteral("the capture failed: the camera's picture is too large");
        return QByteArray();
    }
    const QByteArray bytes = file.readAll();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The limit is in megabytes and fits the pixel check below: 120 million pixels at 4 bytes each
    // take 480 million bytes. The product is computed in double because two large int sides could
    // overflow.
    reader.setAllocationLimit(512);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || double(size.width()) * size.height() > 120e6) {
        *error = QStringLiteral("the capture failed: the camera's picture is no usable picture");
        return QByteArray();
    }
    // A JPEG goes as it is (its EXIF orientation with it); whoever decodes the capture checks it whole.
    if (reader.format() == "jpeg")
        return bytes;
    // The encoded copy gets its orientation from the pixels, so the rotation has to be applied
    // while reading.
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        *error = QStringLiteral("the capture failed: the camera's picture cannot be decoded (%1)").arg(reader.errorString());
        return QByteArray();
    }
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "JPEG");
    writer.setQuality(92);
    if (!writer.write(picture)) {
        *error = QStringLiteral("the capture failed: the picture could not be encoded");
        return QByteArray();
    }
    return jpeg;
}

// Answers a null image for a file that cannot be read or is too large. Only the longer side
// decides the scale, so a picture that is rotated afterwards still fits: 4000 x 3000 is multiplied
// by 640 / 4000 = 0.16 and decoded at 640 x 480. Smaller pictures are not enlarged.
QImage fakeFrame(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(512);
    const QSize size = reader.size();
    if (!size.isValid() || double(size.width()) * size.height() > 120e6)
        return QImage();
    const int longer = std::max(size.width(), size.height());
    if (longer > kFakeFrameSide)
        reader.setScaledSize(size * (double(kFakeFrameSide) / longer));
    return reader.read();
}

// The camera of STW_CAMERA=fake:<picture>: a front camera that shows and captures that picture.
class FakeCaptureSession : public CaptureSession {
public:
    explicit FakeCaptureSession(QString path) : m_path(std::move(path)) {}
    // Work still under way holds its own reference to the flag and finds it false once the session
    // is gone.
    ~FakeCaptureSession() override { m_alive->store(false); }

    CameraPosition position() const override { return CameraPosition::Front; }
    QString deviceName() const override { return QStringLiteral("Fake camera (%1)").arg(QFileInfo(m_path).fileName()); }

    // Each start delivers a single frame, since the picture does not change. A second start while
    // running does nothing.
    void startRunning() override
    {
        if (m_running)
            return;
        m_running = true;
        auto alive = m_alive;
        // The worker gets a copy of the path, because the session may be destroyed while the file
        // is being decoded.
        const QString path = m_path;
        FakeCaptureSession* self = this;
        dispatchGlobal(DispatchPriority::Default, [alive, path, self] {
            const QImage frame = fakeFrame(path);
            dispatchMain([alive, self, frame] {
                // The flag has to be tested first: self may dangle when it is false. Sessions are
                // destroyed on the main thread, where this runs too, so the session cannot vanish
                // between the test and the use.
                if (!alive->load() || !self->m_running)
                    return;
                if (frame.isNull()) {
                    qCWarning(lcPlatform).noquote() << "camera: the fake camera's picture cannot be shown";
                    return;
                }
                self->deliverFrame(frame);
            });
        });
    }
    void stopRunning() override { m_running = false; }
    bool isRunning() const override { return m_running; }

    void captureStillImage(CaptureCompletion completion) override
    {
        auto alive = m_alive;
        if (!m_running) {
            dispatchMain([alive, completion] {
                if (alive->load() && completion)
                    completion(QByteArray(), QStringLiteral("the capture failed: the camera is not running"));
            });
            return;
        }
        const QString path = m_path;
        // Stopping the session after this point does not withdraw the capture; only destroying it
        // keeps the completion from being called.
        dispatchGlobal(DispatchPriority::Default, [alive, path, completion] {
            QString error;
            const QByteArray data = fakeCaptureData(path, &error);
            dispatchMain([alive, completion, data, error] {
                if (!alive->load())
                    return;
                if (!error.isEmpty())
                    qCWarning(lcPlatform).noquote() << "camera:" << error;
                if (completion)
                    completion(data, error);
            });
        });
    }

private:
    QString m_path;
    bool m_running = false;
    // Shared with the queued lambdas so that the flag outlives the session.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

} // namespace

bool Camera::hasMultimedia()
{
#ifdef STW_HAS_QT_MULTIMEDIA
    return true;
#else
    return false;
#endif
}

bool Camera::isAvailable()
{
    // Only the kind of camera matters here, so the path is not asked for, and the fake picture is
    // not opened.
    switch (cameraSetting(nullptr)) {
    case CameraSetting::None:
        return false;
    case CameraSetting::Fake:
        return true;
    case CameraSetting::Devices:
        return multimediaHasCamera();
    }
    return false;
}

std::unique_ptr<CaptureSession> Camera::makeSession(QString* error)
{
    QString fakePath;
    QString why;
    // Stays null on each failing branch, which leaves its reason in `why`; the common block below
    // logs it and passes it on.
    std::unique_ptr<CaptureSession> session;
    switch (cameraSetting(&fakePath)) {
    case CameraSetting::None:
        why = QStringLiteral("there is no camera");
        break;
    case CameraSetting::Fake:
        if (fakePath.isEmpty())
            why = QStringLiteral("the fake camera names no picture");
        else
            session = std::make_unique<FakeCaptureSession>(fakePath);
        break;
    case CameraSetting::Devices:
        session = makeMultimediaCaptureSession(&why);
        break;
    }
    if (!session) {
        const QString message = QStringLiteral("Couldn't add camera input: %1").arg(why);
        qCWarning(lcPlatform).noquote() << message;
        if (error)
            *error = message;
    }
    return session;
}
