// The photo viewer over an article's images, on the offscreen screen with synthesised swipes: it starts at the
// image the page named (in "image_id" order), pages one image per swipe and reaches the last image (its content
// is as wide as all its pages), keeps the arrows and the caption in step, shows an empty page for an image
// that is not saved, and its reference images on phone and tablet.
#include "ReaderTestSupport.h"

#include "offline/Asset.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Toolbar.h"
#include "reader/PhotoViewController.h"
#include "support/Pictures.h"
#include "support/ui/ReferenceImage.h"

#include <QPainter>

namespace {

using readertest::ReaderScreen;
using readertest::writeFile;

// Saves a picture for the URL in the offline store (where the viewer reads it) and answers its image record.
QVariantMap savedImage(int id, const QString& caption, const QString& credit, QColor colour, bool save = true)
{
    const QString src = QStringLiteral("https://pics.example/rail/%1.png").arg(id);
    if (save) {
        const auto asset = Asset::assetFromUrl(src);
        EXPECT_TRUE(asset);
        QImage picture(480, 320, QImage::Format_RGB32);
        picture.fill(colour);
        QPainter p(&picture);
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("Lato"), 48));
        p.drawText(picture.rect(), Qt::AlignCenter, QString::number(id));
        p.end();
        QDir().mkpath(QFileInfo(asset->localPath()).absolutePath());
        EXPECT_TRUE(picture.save(asset->localPath(), "PNG")) << asset->localPath().toStdString();
    }
    return {{"image_id", id}, {"src", src}, {"caption", caption}, {"credit", credit}};
}

class PhotoViewerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true)); }

    // Five images keyed out of order (ids 30, 10, 50, 20, 40); the one with id 40 is not saved.
    QVariantMap images()
    {
        return {{"c", savedImage(30, "Platform three", "", QColor(40, 90, 140))},
                {"a", savedImage(10, "The old depot", "R. Fan", QColor(140, 60, 40))},
                {"e", savedImage(50, "", "K. Lee", QColor(60, 120, 60))},
                {"b", savedImage(20, "", "", QColor(120, 100, 30))},
                {"d", savedImage(40, "Missing", "", QColor(0, 0, 0), false)}};
    }

    std::shared_ptr<PhotoViewController> open(int start) { return open(images(), start); }
    std::shared_ptr<PhotoViewController> open(const QVariantMap& all, int start)
    {
        auto viewer = std::make_shared<PhotoViewController>(all, start);
        viewer->showModalFullscreen(true);
        EXPECT_TRUE(test::waitUntil([&] { return viewer->isViewLoaded() && viewer->pagingScrollView(); }, 10000));
        ui::View::runLayoutPass();
        return viewer;
    }

    // A quick swipe from right to left across the middle of the screen.
    static void swipeLeft()
    {
        ui::Screen& screen = ui::Screen::main();
        const ui::Rect b = screen.bounds();
        const double y = b.height() / 2;
        static double t = 100;
        t += 10; // each swipe later than the last
        const int id = screen.touchDown(ui::Point(b.width() * 0.8, y), t);
        for (int i = 1; i <= 6; ++i)
            screen.touchMove(id, ui::Point(b.width() * (0.8 - 0.1 * i), y), t += 0.016);
        screen.touchUp(id, ui::Point(b.width() * 0.2, y), t += 0.016);
        test::waitUntil([&] { return false; }, 50);
    }

    static bool settledOn(const std::shared_ptr<PhotoViewController>& viewer, int page)
    {
        const auto scroll = viewer->pagingScrollView();
        return !scroll->isDecelerating() && !scroll->isDragging() &&
               std::abs(scroll->contentOffset().x - scroll->frame().width() * page) < 0.5;
    }
};

TEST_F(PhotoViewerTest, SwipesReachTheLastImage)
{
    ReaderScreen screen(false);
    auto viewer = open(0);
    ASSERT_EQ(viewer->imageCount(), 5);
    const auto scroll = viewer->pagingScrollView();
    // Every page is a whole paging width: the content holds all five.
    EXPECT_DOUBLE_EQ(scroll->contentSize().width, scroll->frame().width() * 5);

    for (int page = 1; page <= 4; ++page) {
        swipeLeft();
        ASSERT_TRUE(test::waitUntil([&] { return settledOn(viewer, page); }, 10000))
            << "page " << page << " offset " << scroll->contentOffset().x;
        EXPECT_EQ(viewer->currentPage(), page);
    }
    // Past the last image a swipe stays on it.
    swipeLeft();
    ASSERT_TRUE(test::waitUntil([&] { return settledOn(viewer, 4); }, 10000));
    EXPECT_FALSE(viewer->right()->isEnabled());
    EXPECT_TRUE(viewer->left()->isEnabled());
    // The last page shows the last image by id (50) on screen.
    std::shared_ptr<ui::ImageScrollView> last;
    for (const auto& page : viewer->visiblePages())
        if (page->index() == 4)
            last = page;
    ASSERT_TRUE(last);
    ASSERT_TRUE(last->image());
    const ui::Rect onScreen = last->convertRectToView(last->bounds(), nullptr);
    EXPECT_GE(onScreen.minX(), 0);
    EXPECT_LE(onScreen.maxX(), ui::Screen::main().bounds().width());
}

TEST_F(PhotoViewerTest, StartsAtTheNamedImageWithItsCaptionAndStepsWithTheArrows)
{
    ReaderScreen screen(false);
    auto viewer = open(30); // the third image by id
    EXPECT_EQ(viewer->currentPage(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return viewer->caption() && viewer->caption()->text() == "Platform three"; }, 5000));
    viewer->moveForward(); // id 40: not saved, an empty page
    EXPECT_EQ(viewer->currentPage(), 3);
    EXPECT_EQ(viewer->caption()->text(), "Missing");
    for (const auto& page : viewer->visiblePages()) {
        if (page->index() == 3) {
            EXPECT_FALSE(page->image());
        }
    }
    viewer->moveForward();
    EXPECT_EQ(viewer->caption()->text(), "Photo by: K. Lee");
    viewer->goToPage(0);
    EXPECT_EQ(viewer->caption()->text(), "The old depot - Photo by: R. Fan");
    viewer->goToPage(1); // neither caption nor credit: no strip
    EXPECT_TRUE(viewer->captionWrapper()->isHidden());
}

TEST_F(PhotoViewerTest, ATapTogglesTheBars)
{
    ReaderScreen screen(false);
    auto viewer = open(10);
    auto nav = viewer->navigationController();
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->navigationBar()->alpha(), 1);
    const ui::Rect b = ui::Screen::main().bounds();
    ui::Screen::main().tap(ui::Point(b.width() / 2, b.height() / 2));
    ASSERT_TRUE(test::waitUntil([&] { return nav->navigationBar()->alpha() == 0; }, 5000));
    EXPECT_EQ(nav->toolbar()->alpha(), 0);
    ui::Screen::main().tap(ui::Point(b.width() / 2, b.height() / 2));
    ASSERT_TRUE(test::waitUntil([&] { return nav->navigationBar()->alpha() == 1; }, 5000));
}

// A photo larger than Qt decodes by default shows on its page, decoded no larger than the viewer shows it
// (twice the screen: its deepest zoom); stepping through, only the shown page and its neighbours stay decoded.
TEST_F(PhotoViewerTest, ALargePhotoShowsAndOnlyTheShownPagesNeighboursStayDecoded)
{
    ReaderScreen screen(false);
    QVariantMap all = images();
    const QString src = QStringLiteral("https://pics.example/rail/60.jpg");
    const auto asset = Asset::assetFromUrl(src);
    ASSERT_TRUE(asset);
    ASSERT_TRUE(writeFile(asset->localPath(), test::largePhoto()));
    all.insert("f", QVariantMap{{"image_id", 60}, {"src", src}, {"caption", "The yard"}, {"credit", ""}});
    auto viewer = open(all, 60);
    ASSERT_EQ(viewer->currentPage(), 5);
    ui::ImagePtr photo;
    for (const auto& page : viewer->visiblePages())
        if (page->index() == 5)
            photo = page->image();
    EXPECT_TRUE(photo) << "the large photo's page is blank";
    if (photo) {
        const ui::Rect bounds = ui::Screen::main().bounds();
        const double largest = 2 * std::max(bounds.width(), bounds.height()) * ui::Screen::main().scale();
        EXPECT_LE(photo->pixelSize().width(), largest);
        EXPECT_LE(photo->pixelSize().height(), largest);
        const QSize middle = photo->pixelSize() / 2;
        EXPECT_NEAR(photo->qimage().pixelColor(middle.width(), middle.height()).blue(), test::pictureColour().blue(), 8);
    }

    for (int shown = 4; shown >= 0; --shown) {
        viewer->moveBack();
        ASSERT_EQ(viewer->currentPage(), shown);
        for (int page = 0; page < viewer->imageCount(); ++page)
            if (std::abs(page - shown) > 1) {
                EXPECT_FALSE(viewer->holdsImage(page)) << "page " << page << " while " << shown << " shows";
            }
    }
}

class PhotoViewerLook : public PhotoViewerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PhotoViewerLook, MatchesReference)
{
    const bool tablet = GetParam();
    ReaderScreen screen(tablet);
    auto viewer = open(10);
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("reader/reference"),
                                   tablet ? "photo_viewer_tablet" : "photo_viewer_phone");
}

INSTANTIATE_TEST_SUITE_P(Devices, PhotoViewerLook, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tablet" : "Phone"; });

} // namespace
