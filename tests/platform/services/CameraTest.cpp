// The cameras of STW_CAMERA: none; a fake front camera whose live picture and capture are a picture file (a
// JPEG handed over as it is, EXIF and all; another picture encoded as JPEG); failing captures with a readable
// error on the main thread; no callback after the session is gone; the devices (none on this machine).
#include "platform/services/Camera.h"

#include "support/LogRecorder.h"
#include "support/PictureFiles.h"
#include "support/Wait.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Runs the camera code against different values of the STW_CAMERA environment variable. The
// fixture keeps the variable's old value for the length of a test and gives the test a temporary
// folder for the picture files that the fake camera reads. A test chooses a setting with useCamera
// before it makes a session, since the setting decides which camera it gets. Frames and capture
// answers arrive through the event loop, so the tests wait for them. The failing captures share
// one test body and differ only in a table of cases.
class CameraSettingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_before = qgetenv("STW_CAMERA");
        // qgetenv gives an empty array both for an unset variable and for an empty one. This flag
        // tells them apart, so that TearDown removes a variable that was not there before.
        m_had = qEnvironmentVariableIsSet("STW_CAMERA");
        // Checked after the old value is saved: TearDown runs even when this assertion fails, and
        // it writes that value back.
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        if (m_had)
            qputenv("STW_CAMERA", m_before);
        else
            qunsetenv("STW_CAMERA");
    }
    void useCamera(const QString& value) { qputenv("STW_CAMERA", value.toUtf8()); }
    QString writePicture(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, because a fatal assertion can only return from a void function.
        // The file is closed, and so fully written, when it goes out of scope at the return.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    struct Capture {
        bool done = false;
        bool onMain = false;
        QByteArray data;
        QString error;
    };
    // Starts a capture and runs events until its answer is in. The callback writes into the
    // caller's struct, which must therefore outlive the wait. A timeout ends only this helper: the
    // calling test goes on with done still false and empty fields.
    void capture(CaptureSession& session, Capture& result)
    {
        session.captureStillImage([&result](const QByteArray& data, const QString& error) {
            result.done = true;
            result.onMain = QThread::currentThread() == qApp->thread();
            result.data = data;
            result.error = error;
        });
        ASSERT_TRUE(test::waitUntil([&] { return result.done; }, 10000));
    }
    QTemporaryDir dir;

private:
    QByteArray m_before;
    bool m_had = false;
};

TEST_F(CameraSettingFixture, NoneMeansNoCamera)
{
    test::LogRecorder log;
    useCamera("none");
    EXPECT_FALSE(Camera::isAvailable());
    QString error;
    EXPECT_FALSE(Camera::makeSession(&error));
    EXPECT_TRUE(error.startsWith("Couldn't add camera input: ")) << error.toStdString();
    EXPECT_TRUE(log.contains("Couldn't add camera input"));
}

TEST_F(CameraSettingFixture, TheDevicesOfThisMachine)
{
    useCamera("");
    QString error;
    auto session = Camera::makeSession(&error);
    // This machine has no video device; a machine with one gets a session on it.
    EXPECT_EQ(Camera::isAvailable(), session != nullptr);
    // Without a device the reason must be given; with one there is no error to check.
    if (!session)
        EXPECT_TRUE(error.startsWith("Couldn't add camera input: ")) << error.toStdString();
}

TEST_F(CameraSettingFixture, TheFakeCameraShowsItsPictureUprightAndCapturesTheFileAsItIs)
{
    // Orientation 6 asks for a quarter turn, so the 3264 by 2448 file shows as 2448 by 3264. A
    // frame that ignored EXIF would be wider than high and fail below.
    const QByteArray jpeg = test::withExifOrientation(test::markedJpeg(QSize(3264, 2448)), 6);
    useCamera("fake:" + writePicture("capture.jpg", jpeg));
    ASSERT_TRUE(Camera::isAvailable());
    auto session = Camera::makeSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->position(), CameraPosition::Front);
    int frames = 0;
    session->setFrameHandler([&frames](const QImage&) { ++frames; });
    session->startRunning();
    EXPECT_EQ(frames, 0); // decoded on a worker, delivered on the main thread
    ASSERT_TRUE(test::waitUntil([&] { return frames > 0; }, 10000));
    const QImage frame = session->lastFrame();
    EXPECT_GT(frame.height(), frame.width()); // upright by EXIF
    // The live picture is scaled down: the long side shrinks from 3264 to at most 640, which makes
    // about 480 by 640 here.
    EXPECT_LE(std::max(frame.width(), frame.height()), 640);

    Capture result;
    capture(*session, result);
    EXPECT_TRUE(result.onMain);
    EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    // Byte equality shows that the capture keeps the full size and the EXIF data, although the
    // live frame was turned and scaled.
    EXPECT_EQ(result.data, jpeg);
}

TEST_F(CameraSettingFixture, AFakePngIsCapturedAsJpeg)
{
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    useCamera("fake:" + writePicture("capture.png", png));
    auto session = Camera::makeSession();
    ASSERT_TRUE(session);
    session->startRunning();
    Capture result;
    capture(*session, result);
    // Fatal, since the checks below read the captured bytes as a picture.
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    QBuffer in(&result.data);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    // The buffer has no file name to go by, so the format is found from the bytes themselves.
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(300, 200));
}

struct FailingCase {
    const char* name;
    const char* file; // written into the folder; null: none
    // Called only when file is set, so it may be null together with file.
    QByteArray (*bytes)();
    bool start;
    const char* error;
};

class FailingCaptureTest : public CameraSettingFixture, public ::testing::WithParamInterface<FailingCase> {};

// The session is made in every case, even for a missing file: the problem shows only in the
// capture's answer, which must still come, on the main thread and without data.
TEST_P(FailingCaptureTest, AnswersWithAClearError)
{
    test::LogRecorder log;
    const FailingCase c = GetParam();
    // Nothing writes gone.jpg into the new temporary folder, so that path leads to no file.
    const QString path = c.file ? writePicture(c.file, c.bytes()) : dir.filePath("gone.jpg");
    useCamera("fake:" + path);
    auto session = Camera::makeSession();
    ASSERT_TRUE(session);
    if (c.start)
        session->startRunning();
    Capture result;
    capture(*session, result);
    EXPECT_TRUE(result.onMain);
    EXPECT_TRUE(result.data.isEmpty());
    EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.error))) << result.error.toStdString();
}

// 30000 by 30000 is 900 million pixels, about 3.6 GB at four bytes each, and must get the same
// answer as a file that is no picture. The picture of not_running is a good one, so only the
// missing start can make it fail.
INSTANTIATE_TEST_SUITE_P(
    Captures, FailingCaptureTest,
    ::testing::Values(FailingCase{"missing_file", nullptr, nullptr, true, "cannot be read"},
                      FailingCase{"not_a_picture", "notes.jpg", [] { return QByteArray("plain words"); }, true,
                                  "no usable picture"},
                      FailingCase{"huge_png", "huge.png", [] { return test::pngClaiming(30000, 30000); }, true,
                                  "no usable picture"},
                      FailingCase{"not_running", "capture.jpg", [] { return test::markedJpeg(QSize(64, 48)); }, false,
                                  "not running"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraSettingFixture, NoAnswerAfterTheSessionIsGone)
{
    useCamera("fake:" + writePicture("capture.jpg", test::markedJpeg(QSize(640, 480))));
    auto session = Camera::makeSession();
    ASSERT_TRUE(session);
    session->startRunning();
    bool answered = false;
    session->captureStillImage([&answered](const QByteArray&, const QString&) { answered = true; });
    // Dropped before events run again, while the answer is still due.
    session.reset();
    // There is no event to wait for when nothing should happen, so a fixed 300 ms gives a late
    // answer the time to show up.
    test::runEventsFor(300);
    EXPECT_FALSE(answered);
}

TEST_F(CameraSettingFixture, AnUnknownSettingMeansNoCamera)
{
    test::LogRecorder log;
    useCamera("webcam0");
    EXPECT_FALSE(Camera::isAvailable());
    // The log line tells a wrong setting from a plain lack of cameras: isAvailable is false for
    // both.
    EXPECT_TRUE(log.contains("STW_CAMERA is neither"));
}

} // namespace
