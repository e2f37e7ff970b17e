#pragma once
// The device's cameras, as the platform's capture framework offers them: a capture session on one camera
// (the front one first, else the default one) with a live picture and still captures as JPEG data.
//
// Which camera there is comes from STW_CAMERA:
//   unset or empty   the video devices Qt Multimedia finds (none when the build has no Qt Multimedia);
//   "none"           no camera at all;
//   "fake:<picture>" one front camera whose live picture and captures are that picture file (for tests and
//                    machines without a camera): a JPEG is handed over as it is, EXIF and all; another picture
//                    is encoded as JPEG.
// Sessions are used on the main thread; their callbacks (frames, capture completions) come on the main
// thread too and never after the session is gone. Decoding and encoding run on worker threads.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>

enum class CameraPosition { Unspecified = 0, Back = 1, Front = 2 };

class CaptureSession {
public:
    using FrameHandler = std::function<void(const QImage& frame)>;
    // The JPEG data of a capture, or empty data and a readable error.
    using CaptureCompletion = std::function<void(const QByteArray& jpegData, const QString& error)>;

    virtual ~CaptureSession() = default;

    virtual CameraPosition position() const = 0;
    virtual QString deviceName() const = 0;
    // Starts and stops the live picture (the camera's light is on while it runs).
    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;
    virtual bool isRunning() const = 0;
    // Receives each live picture, upright, while the session runs.
    void setFrameHandler(FrameHandler handler) { m_frameHandler = std::move(handler); }
    // The last live picture (null before the first).
    QImage lastFrame() const { return m_lastFrame; }
    // Takes a still picture; `completion` runs once on the main thread. A session that is not running
    // answers with an error.
    virtual void captureStillImage(CaptureCompletion completion) = 0;

protected:
    void deliverFrame(const QImage& frame)
    {
        m_lastFrame = frame;
        if (m_frameHandler)
            m_frameHandler(frame);
    }

private:
    FrameHandler m_frameHandler;
    QImage m_lastFrame;
};

class Camera {
public:
    // Whether there is a camera (the photo row then offers "Take a Photo").
    static bool isAvailable();
    // A session on the front camera, else the default one; null and `error` ("Couldn't add camera input: ...")
    // when no camera input can be made.
    static std::unique_ptr<CaptureSession> makeSession(QString* error = nullptr);
    // Whether the build can use real cameras (Qt Multimedia was found).
    static bool hasMultimedia();
};
