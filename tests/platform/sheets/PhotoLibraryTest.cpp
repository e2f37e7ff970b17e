// The photo library sheet over a folder of good and bad files: the pictures show as upright thumbnails made
// off the main thread; a cut-short JPEG, a PNG claiming 30000 x 30000 pixels, a text file, link loops, a broken
// link and a link leading outside are skipped with a log line each; a tap picks, Cancel cancels; a popover on
// tablets, a modal sheet on phones; the grid's look on both.
#include "platform/sheets/PhotoLibraryScanner.h"
#include "platform/sheets/PhotoLibraryViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "support/LogRecorder.h"
#include "support/PictureFiles.h"
#include "support/Wait.h"
#include "support/ui/BarTaps.h"
#include "support/ui/ReferenceImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using sheets::PhotoLibraryViewController;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A picture of one of our own scenes (sky, hill, sun) in the given colours, as JPEG.
QByteArray scene(QSize size, QColor sky, QColor hill, int orientation = 0)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(sky);
    QPainter p(&picture);
    p.setPen(Qt::NoPen);
    p.setBrush(hill);
    p.drawEllipse(QPointF(size.width() * 0.4, size.height() * 1.1), size.width() * 0.8, size.height() * 0.6);
    p.setBrush(QColor(250, 220, 90));
    p.drawEllipse(QPointF(size.width() * 0.75, size.height() * 0.25), size.height() * 0.1, size.height() * 0.1);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 90);
    return orientation ? test::withExifOrientation(bytes, orientation) : bytes;
}

class PhotoLibraryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(library.isValid() && elsewhere.isValid());
        const QString root = library.path();
        ASSERT_TRUE(writeFile(root + "/a-portrait.jpg", test::withExifOrientation(test::markedJpeg(QSize(3264, 2448)), 6)));
        ASSERT_TRUE(writeFile(root + "/b-landscape.jpg", test::markedJpeg(QSize(4000, 3000))));
        QImage small(200, 200, QImage::Format_ARGB32);
        small.fill(QColor(40, 160, 90));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        small.save(&buffer, "PNG");
        ASSERT_TRUE(writeFile(root + "/c-small.png", png));
        ASSERT_TRUE(writeFile(root + "/cut.jpg", test::truncatedJpeg(test::markedJpeg(QSize(1600, 1200)))));
        ASSERT_TRUE(writeFile(root + "/huge.png", test::pngClaiming(30000, 30000)));
        ASSERT_TRUE(writeFile(root + "/notes.txt", "not a picture\n"));
        ASSERT_TRUE(writeFile(root + "/sub/d-nested.jpg", test::markedJpeg(QSize(640, 480))));
        ASSERT_TRUE(writeFile(elsewhere.path() + "/private.jpg", test::markedJpeg(QSize(64, 64))));
        ASSERT_TRUE(QFile::link(root, root + "/loop"));
        ASSERT_TRUE(QFile::link(root + "/sub/..", root + "/sub/back"));
        ASSERT_TRUE(QFile::link(root + "/self-link.jpg", root + "/self-link.jpg"));
        ASSERT_TRUE(QFile::link(elsewhere.path() + "/private.jpg", root + "/outside.jpg"));
        ui::Animations::setCompletesImmediately(true);
    }
    void TearDown() override
    {
        if (window)
            window->setHidden(true);
        ui::Animations::setCompletesImmediately(false);
    }
    void showWindow(ui::Device::Kind kind, double scale)
    {
        ui::Device::configure(kind, scale);
        window = std::make_shared<ui::Window>();
        base = std::make_shared<ui::ViewController>();
        window->setRootViewController(base);
        base->view()->setBackgroundColor(ui::Color::white(0.85));
        window->makeKeyAndVisible();
        anchor = std::make_shared<ui::View>(ui::Rect(20, 100, 280, 44));
        base->view()->addSubview(anchor);
    }
    std::shared_ptr<PhotoLibraryViewController> openLibrary()
    {
        auto sheet = std::make_shared<PhotoLibraryViewController>();
        sheet->setFolder(library.path());
        std::weak_ptr<PhotoLibraryViewController> weak = sheet; // the sheet keeps its completion
        sheet->setCompletion([this, weak](const QString& path) {
            answers << path;
            if (auto shown = weak.lock())
                shown->dismiss(false, {});
        });
        sheet->presentFrom(base, anchor.get(), false);
        return sheet;
    }
    QStringList expectedPictures() const
    {
        const QString root = library.path();
        return {root + "/a-portrait.jpg", root + "/b-landscape.jpg", root + "/c-small.png", root + "/sub/d-nested.jpg"};
    }

    QTemporaryDir library, elsewhere;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> base;
    std::shared_ptr<ui::View> anchor;
    QStringList answers;
};

TEST_F(PhotoLibraryFixture, ShowsThePicturesMarksTheUnusableOnesAndSkipsTheRestWithALogLine)
{
    test::LogRecorder log;
    showWindow(ui::Device::Kind::Phone, 2);
    auto sheet = openLibrary();
    // The thumbnails are made on a worker and arrive through the main queue: none is there yet.
    EXPECT_TRUE(sheet->isLoading());
    EXPECT_TRUE(sheet->entries().empty());
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isLoading(); }, 15000));
    EXPECT_EQ(sheet->picturePaths(), expectedPictures());
    EXPECT_EQ(sheet->skippedCount(), 4);
    // Files that are no usable picture are listed (a tile that says so), each with its reason.
    QStringList unusable, reasons;
    for (const auto& entry : sheet->entries())
        if (!entry.thumbnail) {
            unusable << QFileInfo(entry.path).fileName();
            reasons << entry.problem;
        }
    EXPECT_EQ(unusable, (QStringList{"cut.jpg", "huge.png", "notes.txt"}));
    ASSERT_EQ(reasons.size(), 3);
    EXPECT_TRUE(reasons[0].contains("cut short")) << reasons[0].toStdString();
    EXPECT_TRUE(reasons[1].contains("30000 x 30000")) << reasons[1].toStdString();
    EXPECT_TRUE(reasons[2].contains("not a picture")) << reasons[2].toStdString();
    for (const char* expected : {"cut.jpg - the JPEG picture is cut short", "huge.png - the picture claims 30000 x 30000",
                                 "notes.txt - not a picture", "loop - a folder already searched",
                                 "sub/back - a folder already searched", "self-link.jpg - a link that leads nowhere",
                                 "outside.jpg - a link that leads outside the library"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                << log.lines().join('\n').toStdString();
    // Upright by EXIF: the turned capture's thumbnail stands upright, the landscape one lies.
    const QSize portrait = sheet->entries()[0].thumbnail->pixelSize();
    const QSize landscape = sheet->entries()[1].thumbnail->pixelSize();
    EXPECT_GT(portrait.height(), portrait.width());
    EXPECT_GT(landscape.width(), landscape.height());
    EXPECT_LE(std::max(landscape.width(), landscape.height()), 600);
}

// Choosing a file that is no usable picture says why and keeps the sheet open: nothing is picked.
TEST_F(PhotoLibraryFixture, ATapOnAnUnusableFileSaysWhy)
{
    showWindow(ui::Device::Kind::Phone, 2);
    auto sheet = openLibrary();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isLoading(); }, 15000));
    ui::View::runLayoutPass();
    int huge = -1;
    for (size_t i = 0; i < sheet->entries().size(); ++i)
        if (sheet->entries()[i].path.endsWith("/huge.png"))
            huge = int(i);
    ASSERT_GE(huge, 0);
    const ui::Rect tile = sheet->thumbnailFrame(huge);
    ui::Screen::main().tap(sheet->gridView()->convertPointToView(ui::Point(tile.midX(), tile.midY()), nullptr));
    ASSERT_TRUE(test::waitUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 3000));
    const auto alert = ui::AlertView::visibleAlerts().back();
    EXPECT_EQ(alert->title(), "Can't Use This Picture");
    EXPECT_TRUE(alert->message().startsWith("huge.png: the picture claims 30000 x 30000 pixels")) << alert->message().toStdString();
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_EQ(base->presentedViewController(), sheet);
}

TEST_F(PhotoLibraryFixture, ATapOnAThumbnailPicksItsPicture)
{
    showWindow(ui::Device::Kind::Phone, 2);
    auto sheet = openLibrary();
    EXPECT_EQ(base->presentedViewController(), sheet);
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isLoading(); }, 15000));
    ui::View::runLayoutPass();
    const ui::Rect second = sheet->thumbnailFrame(1);
    ui::Screen::main().tap(sheet->gridView()->convertPointToView(ui::Point(second.midX(), second.midY()), nullptr));
    test::runEventsFor(30);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first(), library.path() + "/b-landscape.jpg");
    EXPECT_EQ(base->presentedViewController(), nullptr);
}

TEST_F(PhotoLibraryFixture, CancelAnswersWithNoPictureOnce)
{
    showWindow(ui::Device::Kind::Phone, 2);
    auto sheet = openLibrary();
    ui::View::runLayoutPass();
    ASSERT_TRUE(uitest::tapBarButtonItem(*sheet->bar(), sheet->cancelItem()));
    sheet->pick(0); // a late tap during the dismissal
    ASSERT_EQ(answers.size(), 1);
    EXPECT_TRUE(answers.first().isEmpty());
}

TEST_F(PhotoLibraryFixture, OnATabletItIsAPopoverAndATouchOutsideCancels)
{
    showWindow(ui::Device::Kind::Tablet, 1);
    auto sheet = openLibrary();
    ASSERT_TRUE(sheet->popover());
    EXPECT_TRUE(sheet->popover()->isPopoverVisible());
    EXPECT_EQ(base->presentedViewController(), nullptr);
    sheet->popover()->touchedOutside();
    test::runEventsFor(30);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_TRUE(answers.first().isEmpty());
}

TEST_F(PhotoLibraryFixture, AMissingFolderShowsNoPhotos)
{
    test::LogRecorder log;
    showWindow(ui::Device::Kind::Phone, 2);
    auto sheet = std::make_shared<PhotoLibraryViewController>();
    sheet->setFolder(library.path() + "/absent");
    sheet->presentFrom(base, anchor.get(), false);
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isLoading(); }, 5000));
    EXPECT_TRUE(sheet->entries().empty());
    EXPECT_TRUE(log.contains("photo library: no folder at"));
}

TEST(PhotoLibraryFolder, TheEnvironmentNamesTheLibrary)
{
    const QByteArray before = qgetenv("STW_PHOTO_LIBRARY");
    qputenv("STW_PHOTO_LIBRARY", "/srv/pictures/../photos/");
    EXPECT_EQ(sheets::PhotoLibraryScanner::defaultFolder(), "/srv/photos");
    qunsetenv("STW_PHOTO_LIBRARY");
    EXPECT_FALSE(sheets::PhotoLibraryScanner::defaultFolder().isEmpty());
    if (!before.isEmpty())
        qputenv("STW_PHOTO_LIBRARY", before);
}

// ---- looks -----------------------------------------------------------------------------------------------------

struct GridLook {
    const char* name;
    ui::Device::Kind kind;
    double scale;
};

class PhotoLibraryLookTest : public PhotoLibraryFixture, public ::testing::WithParamInterface<GridLook> {};

TEST_P(PhotoLibraryLookTest, TheGrid)
{
    // A library of our own scenes in several colours, one of them a turned capture.
    QTemporaryDir scenes;
    const QColor skies[] = {QColor(120, 170, 230), QColor(250, 180, 120), QColor(60, 70, 120), QColor(170, 210, 240)};
    const QColor hills[] = {QColor(70, 140, 80), QColor(160, 110, 60), QColor(40, 90, 60), QColor(120, 170, 90)};
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(writeFile(scenes.filePath(QStringLiteral("scene-%1.jpg").arg(i, 2, 10, QLatin1Char('0'))),
                              scene(i == 3 ? QSize(800, 600) : QSize(640, 480), skies[i % 4], hills[(i / 2) % 4],
                                    i == 3 ? 6 : 0)));
    // And a file that is no picture: its tile says it cannot be used.
    ASSERT_TRUE(writeFile(scenes.filePath(QStringLiteral("scene-04-notes.txt")), QByteArray("not a picture\n")));
    showWindow(GetParam().kind, GetParam().scale);
    auto sheet = std::make_shared<PhotoLibraryViewController>();
    sheet->setFolder(scenes.path());
    sheet->presentFrom(base, anchor.get(), false);
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isLoading(); }, 15000));
    ASSERT_EQ(sheet->entries().size(), 11u);
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("platform/sheets/reference"),
                                   QStringLiteral("photo-library-") + GetParam().name);
    sheet->dismiss(false, {});
}

// The bar across the sheet's top (the modal sheet's and the popover's): its title centred on the bar though
// only "Cancel" stands beside it, and its hairline along the bottom edge next to the grid, none above the bar.
TEST_P(PhotoLibraryLookTest, TheBarsTitleIsCentredAndItsHairlineBelow)
{
    showWindow(GetParam().kind, GetParam().scale);
    auto sheet = openLibrary();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isLoading(); }, 15000));
    ui::View::runLayoutPass();
    auto bar = sheet->bar();
    ASSERT_TRUE(bar);
    ui::ViewPtr label;
    for (const auto& item : bar->items())
        if (std::dynamic_pointer_cast<ui::Label>(item->view()))
            label = item->view();
    ASSERT_TRUE(label);
    EXPECT_EQ(std::static_pointer_cast<ui::Label>(label)->text(), QStringLiteral("Photos"));
    const ui::Rect title = label->frame();
    EXPECT_NEAR(title.midX(), bar->bounds().midX(), 1.0);
    EXPECT_GT(title.width(), 0);
    // Grey levels down the bar's left end (no button there): the top row is the bar's light fill like the rows
    // under it; the bottom row is the darker hairline.
    const QImage shot = uitest::settledScreenshot();
    const double scale = GetParam().scale;
    const ui::Rect inWindow = bar->convertRectToView(bar->bounds(), nullptr);
    const int x = int((inWindow.minX() + 4) * scale);
    auto grey = [&](int row) { return qGray(shot.pixel(x, row)); };
    const int top = int(std::ceil(inWindow.minY() * scale)), bottom = int(std::ceil(inWindow.maxY() * scale)) - 1;
    EXPECT_GE(grey(top), grey(top + int(3 * scale)) - 4) << "a line above the bar";
    EXPECT_LT(grey(bottom), grey(bottom - int(3 * scale)) - 20) << "no hairline under the bar";
    sheet->dismiss(false, {});
}

INSTANTIATE_TEST_SUITE_P(Devices, PhotoLibraryLookTest,
                         ::testing::Values(GridLook{"phone", ui::Device::Kind::Phone, 2},
                                           GridLook{"tablet", ui::Device::Kind::Tablet, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
