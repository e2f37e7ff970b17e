// The reader's media and header in the real engine: the thumbnail service's answers for an article's images
// are handed to the template with their captions as text (markup in a caption stays text), and a tap on
// an image opens the photo viewer at that image; an item saved from a tweet shows the tweet header above the
// article, inside the scrolling content, with the content pushed down by its height.
#include "ReaderTestSupport.h"

#include "platform/ui/NavigationController.h"
#include "platform/web/WebTestSupport.h"
#include "reader/PhotoViewController.h"
#include "reader/TweetAttribution.h"
#include "screens/ModalNavController.h"
#include "offline/Asset.h"
#include "offline/ImageRequest.h"

#include <QBuffer>
#include <QImage>

namespace {

using readertest::ReaderScreen;
using readertest::savedItem;
using readertest::writeFile;

QString mediaFixture(const QString& name)
{
    QFile file(QStringLiteral(STW_READER_FIXTURES_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QByteArray png(QColor colour)
{
    QImage picture(600, 400, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

class ReaderMediaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
        // The article's pictures as the offline download saved them in the asset store.
        for (int i = 1; i <= 3; ++i) {
            const auto asset = Asset::assetFromUrl(picture(i));
            ASSERT_TRUE(asset);
            ASSERT_TRUE(writeFile(asset->localPath(), png(QColor(40 * i, 80, 120))));
        }
    }

    ItemPtr article(qint64 uniqueId)
    {
        EXPECT_TRUE(writeFile(AssetManager::generalManager()->pathForText(uniqueId), mediaFixture("long.html").toUtf8()));
        auto item = savedItem(uniqueId, 1000 + uniqueId, "https://railjournal.example/story-" + QString::number(uniqueId),
                              true, false);
        QVariantMap images;
        for (int i = 1; i <= 3; ++i)
            images.insert(QString::number(i), QVariantMap{{"image_id", i},
                                                          {"src", picture(i)},
                                                          {"caption", i == 2 ? "Signal box <b>north</b>" : ""},
                                                          {"credit", i == 2 ? "R. Fan" : ""}});
        item->setImages(images);
        return item;
    }

    static QString picture(int i) { return QStringLiteral("https://pics.example/story/pic%1.png").arg(i); }
};

TEST_F(ReaderMediaTest, ImagesArriveWithTextCaptionsAndATapOpensTheViewer)
{
    ReaderScreen screen(false);
    auto reader = screen.reader();
    ASSERT_TRUE(reader->showWithItem(article(611), false, std::nullopt, 1));
    ASSERT_TRUE(screen.waitShown(1, 611));
    // The thumbnail service's answers for the three images (sized files of the saved pictures), as it posts
    // them; an answer for another key (another item or orientation) is ignored.
    for (int i = 1; i <= 3; ++i) {
        auto request = ImageRequest::requestWithDictionary({{"imageId", QString::number(i)}, {"src", picture(i)},
                                                            {"width", 280.0},
                                                            {"notificationKey", reader->media().thumbNotificationKey()}});
        ASSERT_TRUE(request && request->asset());
        ASSERT_TRUE(writeFile(request->assetSizedPath(), png(QColor(40 * i, 80, 120))));
        reader->media().imageInfoFetched({{"request", QVariant::fromValue(request)}});
    }
    auto stale = ImageRequest::requestWithDictionary({{"imageId", "1"}, {"src", picture(1)}, {"width", 435.0},
                                                      {"notificationKey", "611:https://railjournal.example/story-611:L"}});
    reader->media().imageInfoFetched({{"request", QVariant::fromValue(stale)}});
    ASSERT_TRUE(test::waitUntil([&] {
        return screen.js("String(document.querySelectorAll('.MGN_figure img').length)") == "3";
    }, 30000));
    // The caption is the article's text: shown as text, its markup not parsed.
    EXPECT_EQ(screen.js("document.querySelector('.MGN_figure[data-image-id=\"2\"] .MGN_caption').textContent"),
              "Signal box <b>north</b>");
    EXPECT_EQ(screen.js("String(document.querySelectorAll('.MGN_figure b').length)"), "0");

    // Scrolled to the second image, which a tap then opens.
    const double top = screen.js("String(document.querySelector('.MGN_figure[data-image-id=\"2\"] img').getBoundingClientRect().top + window.scrollY)").toDouble();
    reader->webView()->scrollView()->setContentOffset(ui::Point(0, top - 100), false);
    test::waitUntil([] { return false; }, 300);
    ASSERT_TRUE(webtest::tapElement(*reader->webView(), ".MGN_figure[data-image-id=\"2\"] img"));
    std::shared_ptr<PhotoViewController> viewer;
    ASSERT_TRUE(test::waitUntil([&] {
        auto top = ModalNavController::topMostPresenter();
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(top);
        viewer = nav ? std::dynamic_pointer_cast<PhotoViewController>(nav->topViewController()) : nullptr;
        return viewer && viewer->isViewLoaded();
    }, 15000));
    EXPECT_EQ(viewer->imageCount(), 3);
    EXPECT_EQ(viewer->currentPage(), 1); // the image with id 2
    viewer->closeModal();
}

TEST_F(ReaderMediaTest, ATweetItemShowsTheTweetHeaderAboveTheArticle)
{
    ReaderScreen screen(false);
    auto reader = screen.reader();
    auto item = article(612);
    item->setMeta(QVariant("42"), 1);
    item->setMeta(QVariant("Trains are late again"), 2);
    item->setMeta(QVariant(qint64(1760000000)), 3);
    item->setMeta(QVariant("railfan"), 4);
    item->setMeta(QVariant("Rail Fan"), 5);
    item->setMeta(QVariant("Trains are late again"), 10);
    item->setMeta(QVariant("{}"), 11);
    ASSERT_TRUE(reader->showWithItem(item, false, std::nullopt, 1));
    ASSERT_TRUE(screen.waitShown(1, 612));
    auto header = std::dynamic_pointer_cast<STWTweetAttribution>(reader->header().attribution());
    ASSERT_TRUE(header);
    auto scroll = reader->webView()->scrollView();
    EXPECT_EQ(header->superview(), scroll);
    const double h = header->frame().height();
    EXPECT_GE(h, 123);
    EXPECT_DOUBLE_EQ(header->frame().origin.y, -h);
    EXPECT_GE(scroll->contentInset().top, h);
    EXPECT_DOUBLE_EQ(reader->layout().zeroY(), -h - reader->layout().statusBarSpace());

    // The next item without a tweet or shares takes the header away.
    ASSERT_TRUE(reader->showWithItem(article(613), false, std::nullopt, 1));
    ASSERT_TRUE(screen.waitShown(1, 613));
    EXPECT_FALSE(reader->header().attribution() && reader->header().attribution()->superview());
    EXPECT_DOUBLE_EQ(reader->layout().zeroY(), -reader->layout().statusBarSpace());
}

} // namespace
