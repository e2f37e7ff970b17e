// The avatar's pictures, each beside its floor measured in the same run:
// - shutter to editor: a 3264 x 2448 JPEG capture (turned by EXIF) from the fake front camera to the crop editor
//   showing it upright, capped and mirrored; floor: decoding the file, one QImage::scaled to the same size;
// - pick to editor: a 4000 x 3000 library JPEG to the crop editor showing it capped; floor: the same;
// - the upload's preparation: the 1280 x 1280 crop fitted into 650 and encoded as JPEG 0.8; floor: one
//   QImage::scaled to 650 x 650 and one JPEG encode.
// Goal: within 1.5x of the floor (release build).
#include "BenchMain.h"

#include "account/STWAvatarEditorViewController.h"
#include "account/STWAvatarPictures.h"
#include "platform/services/Camera.h"
#include "platform/sheets/PhotoLibraryScanner.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/PictureFiles.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <png.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <vector>

namespace {

// These are filled by prepare, used by the benchmarks and released at the end of main.
QTemporaryDir* g_dir = nullptr;
QString g_capturePath, g_libraryPath;
std::shared_ptr<ui::Window> g_window;
std::unique_ptr<CaptureSession> g_session;

// A photo-like picture: soft gradients with fine grain (flat colours would decode unrealistically fast).
QImage photoLike(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    QPainter p(&picture);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor(110, 160, 220));
    sky.setColorAt(0.6, QColor(230, 200, 170));
    sky.setColorAt(1, QColor(80, 120, 70));
    p.fillRect(picture.rect(), sky);
    // The painter has to be finished before the loop below writes to the pixels directly.
    p.end();
    // A fixed seed gives the same grain on every run, so the JPEG files and their decoding cost
    // stay comparable.
    QRandomGenerator random(42);
    for (int y = 0; y < size.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // The grain runs from -12 to 11 and is added alike to red, green and blue, so it
            // changes the brightness and hardly the hue. The gradient's channels lie between 70
            // and 230, which gives 58 to 241; the bounds matter only if the colours are changed.
            const int grain = int(random.bounded(24)) - 12;
            const QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + grain, 255), qBound(0, qGreen(c) + grain, 255), qBound(0, qBlue(c) + grain, 255));
        }
    }
    return picture;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool prepare()
{
    g_dir = new QTemporaryDir;
    g_capturePath = g_dir->filePath(QStringLiteral("capture.jpg"));
    g_libraryPath = g_dir->filePath(QStringLiteral("library.jpg"));
    // Orientation 6 means a quarter turn, so the 3264 x 2448 pixels stand upright as 2448 x 3264.
    // The library file carries no such tag from here and stays 4000 x 3000.
    if (!writeFile(g_capturePath, test::withExifOrientation(test::jpegOf(photoLike(QSize(3264, 2448)), 90), 6)) ||
        !writeFile(g_libraryPath, test::jpegOf(photoLike(QSize(4000, 3000)), 90)))
        return false;
    // The variable names the capture file, so it is set after the file is written and before the
    // session is made.
    qputenv("STW_CAMERA", ("fake:" + g_capturePath).toUtf8());
    g_session = Camera::makeSession();
    if (!g_session)
        return false;
    g_session->startRunning();
    ui::Device::configure(ui::Device::Kind::Phone, 2);
    g_window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
    g_window->makeKeyAndVisible();
    return true;
}

// The editor as the picker shows it: in the preview's 320 x 355, painted once with the picture.
void showInEditor(const ui::ImagePtr& picture)
{
    // A new editor is built on every call, so its construction and layout are part of the time
    // measured in both editor benchmarks.
    auto editor = std::make_shared<STWAvatarEditorViewController>();
    editor->view()->setFrame(ui::Rect(0, 0, 320, 355));
    editor->setSourceImage(picture);
    g_window->addSubview(editor->view());
    // Layout runs before the snapshot so that the picture is painted at its final place; the
    // snapshot is what forces the painting.
    ui::View::runLayoutPass();
    benchmark::DoNotOptimize(ui::Screen::main().snapshot());
    // Without this the editors of earlier iterations would pile up in the window and be painted
    // again in later snapshots.
    editor->view()->removeFromSuperview();
}

void BM_ShutterToEditor(benchmark::State& state)
{
    for (auto _ : state) {
        // The answer may come during the call or later from the event loop. A quit before exec has
        // no effect, so the flag keeps an early answer from leaving the loop waiting for the
        // timer.
        bool answered = false;
        QByteArray data;
        QEventLoop loop;
        g_session->captureStillImage([&](const QByteArray& jpeg, const QString&) {
            data = jpeg;
            answered = true;
            loop.quit();
        });
        // The loop is the timer's context object, so a timer still pending is dropped with it at
        // the end of the iteration. On a timeout `data` is still empty.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (!answered)
            loop.exec();
        ui::ImagePtr picture = STWAvatarPictures::capturedPicture(data, true);
        // The upright 2448 x 3264 divided by 2.55 is 960 x 1280. The check stops the run if the
        // turn or the cap is not applied, since the floor would then be measuring different work.
        if (!picture || picture->pixelSize() != QSize(960, 1280)) {
            state.SkipWithError("the capture did not become a 960 x 1280 picture");
            break;
        }
        showInEditor(picture);
    }
}
BENCHMARK(BM_ShutterToEditor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a picture's way in: decoding the file whole (upright) and one QImage::scaled to `size`.
void decodeAndScaleFloor(benchmark::State& state, const QString& path, QSize size)
{
    for (auto _ : state) {
        QImageReader reader(path);
        // Applies the EXIF turn, so the capture is already upright here and scaling it to 960 x
        // 1280 keeps its proportions even though the ratio is ignored.
        reader.setAutoTransform(true);
        reader.setAllocationLimit(1024);
        const QImage whole = reader.read();
        const QImage scaled = whole.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // A failed read leaves a null image, and scaling that gives null again, so this one test
        // covers both steps.
        if (scaled.isNull()) {
            state.SkipWithError("the floor's picture did not decode");
            break;
        }
        benchmark::DoNotOptimize(scaled.constBits());
    }
}

void BM_ShutterFloor(benchmark::State& state)
{
    decodeAndScaleFloor(state, g_capturePath, QSize(960, 1280));
}
BENCHMARK(BM_ShutterFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PickToEditor(benchmark::State& state)
{
    for (auto _ : state) {
        ui::ImagePtr picture = STWAvatarPictures::libraryPicture(g_libraryPath);
        // 4000 x 3000 divided by 3.125 is 1280 x 960, the size BM_PickFloor scales to.
        if (!picture || picture->pixelSize() != QSize(1280, 960)) {
            state.SkipWithError("the pick did not become a 1280 x 960 picture");
            break;
        }
        showInEditor(picture);
    }
}
BENCHMARK(BM_PickToEditor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PickFloor(benchmark::State& state)
{
    decodeAndScaleFloor(state, g_libraryPath, QSize(1280, 960));
}
BENCHMARK(BM_PickFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

ui::ImagePtr cropOf(const QString& path)
{
    // The lambda runs on the first call only, and later calls return that crop whatever path they
    // pass. Both callers pass the library file, so the preparation and its floor start from the
    // same pixels, and making the crop stays outside their timed loops.
    static ui::ImagePtr crop = [&] {
        ui::ImagePtr picture = STWAvatarPictures::libraryPicture(path);
        auto editor = std::make_shared<STWAvatarEditorViewController>();
        editor->view()->setFrame(ui::Rect(0, 0, 320, 355));
        editor->setSourceImage(picture);
        return editor->croppedImage();
    }();
    return crop;
}

void BM_UploadPreparation(benchmark::State& state)
{
    const ui::ImagePtr crop = cropOf(g_libraryPath);
    if (!crop || crop->pixelSize() != QSize(1280, 1280)) {
        state.SkipWithError("no 1280 x 1280 crop");
        return;
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray data = STWAvatarPictures::uploadData(crop);
        bytes = data.size();
        benchmark::DoNotOptimize(data.constData());
    }
    // The size of the last upload, to set beside the floor's: a large difference would mean the
    // two encodes are not doing like work.
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_UploadPreparation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UploadFloor(benchmark::State& state)
{
    const ui::ImagePtr crop = cropOf(g_libraryPath);
    if (!crop) {
        state.SkipWithError("no crop");
        return;
    }
    // Taken before the loop, so that the floor times only the scaling and the encoding.
    const QImage source = crop->qimage();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QImage scaled = source.scaled(QSize(650, 650), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QByteArray data = test::jpegOf(scaled, 80);
        bytes = data.size();
        benchmark::DoNotOptimize(data.constData());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_UploadFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The photo library's scan, its peak memory: the library's three photos, and with an 8,000 x 8,000 16-bit PNG
// among them (570 KB; 512 MB decoded whole). Run each alone (--benchmark_filter) and compare the peaks.
void writeSixteenBitPng(const QString& path, int side)
{
    FILE* out = fopen(QFile::encodeName(path).constData(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this setjmp, which then returns nonzero and
    // enters the cleanup branch. A failed open or allocation takes the same way out.
    if (!out || !png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (out)
            fclose(out);
        return;
    }
    png_init_io(png, out);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(side), png_uint_32(side), 16, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Four channels of two bytes make 8 bytes a pixel, so a row of 8,000 pixels is 64,000 bytes.
    // Only one row is held at a time, which keeps the writer itself from raising the peak being
    // measured.
    std::vector<png_byte> row(size_t(side) * 8);
    for (int y = 0; y < side; ++y) {
        // PNG stores the high byte of a sample first, so even `k` is the varying high byte and odd
        // `k` the constant low byte. For x = 1, y = 1, k = 2 the high byte is 7 + 3 = 10, and the
        // green sample is 0x0A80.
        for (int x = 0; x < side; ++x)
            for (int k = 0; k < 8; ++k)
                row[size_t(x) * 8 + size_t(k)] = png_byte(k % 2 ? 0x80 : (x * 7 + y * (k + 1)) & 0xff);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(out);
}

void scanLibrary(benchmark::State& state, bool withLargePng)
{
    // The pictures are made in this process before the timed loop, and their memory counts towards
    // the peak too. Both variants make the same three photos, so the difference between them comes
    // from the large PNG.
    QTemporaryDir library;
    for (int i = 0; i < 3; ++i)
        writeFile(library.filePath(QStringLiteral("photo%1.jpg").arg(i)), test::jpegOf(photoLike(QSize(4000, 3000)), 90));
    if (withLargePng)
        writeSixteenBitPng(library.filePath(QStringLiteral("large16.png")), 8000);
    int found = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        // Reset on every pass, so the counter shows the entries with a thumbnail from one scan and
        // not a running sum.
        found = 0;
        sheets::PhotoLibraryScanner::scanFolder(library.path(), 300, stop, [&](sheets::PhotoLibraryEntry e) {
            found += e.thumbnail ? 1 : 0;
        });
    }
    state.counters["pictures"] = found;
    state.counters["peakMB"] = bench::peakResidentMegabytes();
}

void BM_LibraryScanPeak(benchmark::State& state) { scanLibrary(state, false); }
// One iteration is enough, as the peak is a high-water mark of the process and does not fall again
// between scans.
BENCHMARK(BM_LibraryScanPeak)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LibraryScanWithLargePngPeak(benchmark::State& state) { scanLibrary(state, true); }
BENCHMARK(BM_LibraryScanWithLargePngPeak)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    const int result = bench::run<QApplication>(argc, argv, prepare);
    // Released here and not during static destruction after main. The session goes before the
    // folder that holds its capture file, and deleting `g_dir` removes that folder; it is still
    // null if prepare never ran, which delete accepts.
    g_session.reset();
    g_window.reset();
    delete g_dir;
    return result;
}
