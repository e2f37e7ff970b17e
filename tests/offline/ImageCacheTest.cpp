// The thumbnail service against a loopback image site.
#include "offline/Asset.h"
#include "offline/ImageCache.h"
#include "offline/ImageRequest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Reachability.h"
#include "support/Pictures.h"
#include "support/Wait.h"
#include "support/servers/LoopbackServer.h"
#include "OfflineTestSupport.h"
#include "QueueTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <atomic>
#include <mutex>
#include <tuple>

namespace {

// The tests read the size of the result, so the source is one flat colour at exactly the size
// asked for.
QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct NameCase {
    const char* name;
    QVariantMap dictionary;
    const char* expectedFile; // null: no request
};

class ImageRequestNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ImageRequestNames, SizedFileSitsNextToTheSource)
{
    const NameCase c = GetParam();
    const ImageRequestPtr request = ImageRequest::requestWithDictionary(c.dictionary);
    // A null name stands for a dictionary that yields no request, so there is nothing further to
    // look at.
    if (!c.expectedFile) {
        EXPECT_FALSE(request);
        return;
    }
    ASSERT_TRUE(request);
    // The name is the source's base name, the width and height in points, an optional -circle and
    // the extension.
    EXPECT_EQ(QFileInfo(request->assetSizedPath()).fileName(), QString::fromLatin1(c.expectedFile));
    // The sized file shares the folder of the downloaded source.
    EXPECT_EQ(QFileInfo(request->assetSizedPath()).path(), request->asset()->localPathHead());
}

// A width of 120.7 is cut to 120, not rounded to 121, and a missing size counts as 0. The circle
// mask changes the extension to .png, while wantsPNG leaves it at .jpg. The mailto and data
// addresses give no request.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageRequestNames,
    ::testing::Values(
        NameCase{"circle", {{"src", "https://img.example/a/face.png"}, {"width", 100}, {"height", 100}, {"circleMask", 1}},
                 "face_100-100-circle.png"},
        NameCase{"widthOnly", {{"src", "https://img.example/a/face.png"}, {"width", 120.7}, {"height", 0}}, "face_120-0.jpg"},
        NameCase{"pngStaysJpgNamed", {{"src", "https://img.example/a/face.png"}, {"width", 10}, {"height", 10}, {"wantsPNG", 1}},
                 "face_10-10.jpg"},
        NameCase{"noSize", {{"src", "https://img.example/a/face.png"}}, "face_0-0.jpg"},
        NameCase{"mailScheme", {{"src", "mailto:someone@example.com"}, {"width", 10}, {"height", 10}}, nullptr},
        NameCase{"dataScheme", {{"src", "data:image/png;base64,AAAA"}, {"width", 10}, {"height", 10}}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageRequestNames, ALongNameIsShortenedToWhatTheFileSystemTakes)
{
    // Longer than the 255 bytes that common file systems allow for one name.
    const QString longName = QString(300, QLatin1Char('n'));
    const ImageRequestPtr request = ImageRequest::requestWithDictionary(
        {{"src", "https://img.example/" + longName + ".png"}, {"width", 10}, {"height", 10}});
    ASSERT_TRUE(request);
    const QString file = QFileInfo(request->assetSizedPath()).fileName();
    // Measured in UTF-8 bytes, since the limit is one of bytes and not of characters.
    EXPECT_LE(file.toUtf8().size(), 255);
    // The shortening must spare the end: without the size in the name, two sizes of one picture
    // would share a file.
    EXPECT_TRUE(file.endsWith("_10-10.jpg"));
    // The folder is made first, so the write below can fail only because of the name itself.
    ASSERT_TRUE(QDir().mkpath(request->asset()->localPathHead()));
    EXPECT_TRUE(Paths::writeFileAtomically(request->assetSizedPath(), "x")) << "the shortened name can be written";
}

// Serves /img/<w>x<h>.png and counts requests; /missing.png is 404, and so is /failing.png once `failNow` is set.
class ImageCacheTest : public ::testing::Test {
protected:
    // Adds the routes, then starts the server, then begins to listen for answers. The handlers run
    // on server threads, which is why what they change is atomic.
    void SetUp() override
    {
        // The picture's size is taken from its address, so a test picks its source just by naming
        // it: /img/300x200.png is 300 by 200.
        server.server().Get(R"(/img/(\d+)x(\d+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
            ++sourceRequests;
            const QByteArray png = pngOf(std::stoi(req.matches[1]), std::stoi(req.matches[2]));
            // Built with an explicit length, because PNG data contains zero bytes that would end a
            // C string early.
            res.set_content(std::string(png.constData(), size_t(png.size())), "image/png");
        });
        server.server().Get("/slow.png", [this](const httplib::Request&, httplib::Response& res) {
            ++sourceRequests;
            // Holds the reply for up to ten seconds but gives up when the server stops, so
            // teardown need not wait it out.
            server.waitWhileRunning(10000);
            const QByteArray png = pngOf(8, 8);
            res.set_content(std::string(png.constData(), size_t(png.size())), "image/png");
        });
        const QByteArray webpBytes = test::encodedPicture(QSize(640, 480), "WEBP"); // empty without Qt's WebP plugin
        webp.assign(webpBytes.constData(), size_t(webpBytes.size()));
        // The handlers keep pointers to the members, so the bodies are read when a request comes
        // in and not when the route is made.
        for (const auto& [path, body, type] : {std::tuple{"/photo.jpg", &photo, "image/jpeg"},
                                               std::tuple{"/photo.webp", &webp, "image/webp"}}) {
            server.server().Get(path, [this, body, type](const httplib::Request&, httplib::Response& res) {
                ++sourceRequests;
                // A picture that was not set is answered as missing, so the route can be there for
                // every test.
                if (body->empty())
                    res.status = 404;
                else
                    res.set_content(*body, type);
            });
        }
        server.server().Get("/missing.png", [this](const httplib::Request&, httplib::Response& res) {
            ++sourceRequests;
            res.status = 404;
        });
        server.server().Get("/failing.png", [this](const httplib::Request&, httplib::Response& res) {
            ++sourceRequests;
            // Checks `failNow` about every 10 ms, at most 1000 times, and also ends when the
            // server stops. The source thus stays pending until a test decides that it fails.
            for (int waited = 0; !failNow && waited < 10000 && server.waitWhileRunning(10); waited += 10) {
            }
            res.status = 404;
        });
        ASSERT_TRUE(server.start());
        // The observer is registered under the fixture's address, which TearDown uses to remove
        // it.
        NotificationCenter::defaultCenter().addObserver(this, kImageInfoFetchedNotification, nullptr,
                                                        [this](const Notification& n) {
                                                            // The notification may be posted from another thread
                                                            // than the test's, so the list is locked here and in
                                                            // answeredCount().
                                                            std::lock_guard lock(mutex);
                                                            answered.append(n.userInfo.value("request").value<ImageRequestPtr>());
                                                        });
    }
    void TearDown() override
    {
        // Removed first: the callback uses this fixture, and operations still running below could
        // post again.
        NotificationCenter::defaultCenter().removeObserver(this);
        // A request is answered before its download and resize operations end: let them end before the
        // server and the process go.
        EXPECT_TRUE(test::drainQueue(ImageCache::mainCache()->downloadQueue()));
        EXPECT_TRUE(test::drainQueue(ImageCache::mainCache()->queue()));
        test::runEventsFor(20);
    }

    // Builds a request for a path on this server that may be fetched from its source. `extra` is a
    // copy, so the caller's map is left alone.
    ImageRequestPtr request(const QString& path, QVariantMap extra)
    {
        extra.insert("src", server.baseUrl() + path);
        extra.insert("tryToFetchFromSource", 1);
        // Tests for the key and not for its value, so a test can pass an empty one and have it
        // kept.
        if (!extra.contains("notificationKey"))
            extra.insert("notificationKey", "thumb");
        return ImageRequest::requestWithDictionary(extra);
    }
    int answeredCount()
    {
        std::lock_guard lock(mutex);
        return int(answered.size());
    }

    test::LoopbackServer server;
    std::string photo; // served as "/photo.jpg" when set before the server starts
    std::string webp;  // served as "/photo.webp"
    // Counts requests that reached a handler; the tests use it to prove that downloads were shared
    // or left out.
    std::atomic<int> sourceRequests{0};
    std::atomic<bool> failNow{false};
    std::mutex mutex;
    // Guarded by `mutex`; requests are appended in the order of their notifications.
    QList<ImageRequestPtr> answered;
};

TEST_F(ImageCacheTest, ACircleThumbnailIsAMaskedPngOfTheScreenSize)
{
    ImageRequestPtr r = request("/img/300x200.png", {{"width", 50}, {"height", 50}, {"circleMask", 1}});
    ASSERT_TRUE(r);
    ImageCache::mainCache()->makeImageRequest(r);
    ASSERT_TRUE(test::waitUntil([&] { return answeredCount() == 1; }));
    const QByteArray bytes = Paths::readFile(r->assetSizedPath());
    // The bytes are checked rather than the name, since other requests store PNG data under a .jpg
    // name.
    ASSERT_TRUE(bytes.startsWith("\x89PNG"));
    const QImage sized = QImage::fromData(bytes);
    EXPECT_EQ(sized.size(), QSize(100, 100)) << "50 points at scale 2";
    // The corner must be fully transparent and the centre fully opaque, which a picture without
    // the mask would not give.
    EXPECT_EQ(qAlpha(sized.pixel(0, 0)), 0) << "outside the circle";
    EXPECT_EQ(qAlpha(sized.pixel(50, 50)), 255);
    EXPECT_EQ(ImageCache::mainCache()->cachedPathForRequest(*r), r->assetSizedPath());

    // The same request again is answered from the record at once, with no fetch. (The first resize reports
    // before its operation ends: let it end, so the count below sees only what the second request queues.)
    ASSERT_TRUE(test::drainQueue(ImageCache::mainCache()->queue()));
    ImageRequestPtr again = request("/img/300x200.png", {{"width", 50}, {"height", 50}, {"circleMask", 1}});
    // A plain bool is enough: the callback runs inside makeImageRequest(), on this thread.
    bool called = false;
    again->setImageLoadedBlock([&](const QImage& image) { called = !image.isNull(); });
    ImageCache::mainCache()->makeImageRequest(again);
    EXPECT_TRUE(called) << "the callback comes before the notification, on the caller's thread";
    // Nothing was queued for the second request, so the answer came from the record and not from
    // another resize.
    EXPECT_EQ(ImageCache::mainCache()->queue()->operationCount(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return answeredCount() == 2; }));
    EXPECT_EQ(sourceRequests.load(), 1);
}

// Today's sites serve WebP photos: a thumbnail is made of one as of any other picture.
TEST_F(ImageCacheTest, AWebpPictureBecomesAThumbnail)
{
    // Without the plugin the route would answer 404 and the test would time out; this names the
    // real cause at once.
    ASSERT_FALSE(webp.empty()) << "Qt's WebP plugin is not installed";
    ImageRequestPtr r = request("/photo.webp", {{"width", 60}, {"height", 45}});
    ASSERT_TRUE(r);
    ImageCache::mainCache()->makeImageRequest(r);
    ASSERT_TRUE(test::waitUntil([&] { return answeredCount() == 1; }));
    const QImage sized(r->assetSizedPath());
    // The source is 640 by 480, the same 4:3 shape as 60 by 45, so the result has exactly the size
    // asked for.
    EXPECT_EQ(sized.size(), QSize(120, 90)) << "60 x 45 points at scale 2";
    EXPECT_EQ(ImageCache::mainCache()->cachedPathForRequest(*r), r->assetSizedPath());
}

// A picture that carries a screen scale is masked over all its pixels, not shrunk to its logical size first.
TEST(ImageCircle, MasksEveryPixelOfAScaledPictureAndKeepsItsScale)
{
    QImage picture(40, 40, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    // The picture now has 40 by 40 pixels but a logical size of 20 by 20, which is what a painter
    // works in by default.
    picture.setDevicePixelRatio(2.0);
    const QImage round = ImageFetcher::inCircle(picture);
    EXPECT_EQ(round.size(), QSize(40, 40));
    EXPECT_EQ(round.devicePixelRatio(), 2.0);
    EXPECT_EQ(qAlpha(round.pixel(0, 0)), 0) << "outside the circle";
    EXPECT_EQ(round.pixel(20, 20), QColor(Qt::red).rgba());
    // This point is about 14 pixels from the centre (20, 20) and so inside the radius of 20. A
    // circle drawn at the logical size would cover only the upper left quarter and leave it empty.
    EXPECT_EQ(round.pixel(30, 30), QColor(Qt::red).rgba()) << "the lower right of the circle is drawn too";
}

struct EncodingCase {
    const char* name;
    bool wantsPNG;
    // The first bytes the stored file must have: FF D8 begins a JPEG, 89 and "PNG" begin a PNG.
    QByteArray magic;
};

class ImageCacheEncoding : public ImageCacheTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(ImageCacheEncoding, JpegUnlessPngIsWanted)
{
    const EncodingCase c = GetParam();
    // The source is 80 by 40. A width of 20 points becomes 40 pixels, and a height of 0 lets the
    // proportions decide, which gives 20 pixels.
    ImageRequestPtr r = request("/img/80x40.png", {{"width", 20}, {"height", 0}, {"wantsPNG", c.wantsPNG ? 1 : 0}});
    ImageCache::mainCache()->makeImageRequest(r);
    ASSERT_TRUE(test::waitUntil([&] { return answeredCount() == 1; }));
    const QByteArray bytes = Paths::readFile(r->assetSizedPath());
    // The name ends in .jpg in both cases, so only the content tells the two encodings apart.
    EXPECT_TRUE(r->assetSizedPath().endsWith("_20-0.jpg"));
    EXPECT_TRUE(bytes.startsWith(c.magic));
    EXPECT_EQ(QImage::fromData(bytes).size(), QSize(40, 20)) << "width 20 points, proportional height";
}

INSTANTIATE_TEST_SUITE_P(Table, ImageCacheEncoding,
                         ::testing::Values(EncodingCase{"jpeg", false, QByteArray("\xFF\xD8", 2)},
                                           EncodingCase{"png", true, QByteArray("\x89PNG")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageCacheTest, ASmallSourceIsNotEnlargedUnlessAllowed)
{
    // 60 points would be 120 pixels, more than the source's 30, so the picture keeps its own size.
    ImageRequestPtr kept = request("/img/30x30.png", {{"width", 60}, {"height", 0}});
    // The width differs by one point, so that the two requests get separate files, _60-0 and
    // _61-0. With upscaling allowed, 61 points become 122 pixels.
    ImageRequestPtr enlarged = request("/img/30x30.png", {{"width", 61}, {"height", 0}, {"allowUpScale", 1}});
    ImageCache::mainCache()->makeImageRequest(kept);
    ImageCache::mainCache()->makeImageRequest(enlarged);
    ASSERT_TRUE(test::waitUntil([&] { return answeredCount() == 2; }));
    EXPECT_EQ(QImage(kept->assetSizedPath()).size(), QSize(30, 30));
    EXPECT_EQ(QImage(enlarged->assetSizedPath()).size(), QSize(122, 122));
}

class ImageCacheLargePhoto : public ImageCacheTest {
protected:
    // The photo is filled in before the base SetUp starts the server, so no server thread can read
    // it while it is being written.
    void SetUp() override
    {
        const QByteArray bytes = test::largePhoto();
        photo.assign(bytes.constData(), size_t(bytes.size()));
        ImageCacheTest::SetUp();
    }
};

// A photo larger than Qt decodes by default becomes its article slot's picture and its thumbnail, each at
// its own size.
TEST_F(ImageCacheLargePhoto, BecomesEverySizeAskedFor)
{
    ImageRequestPtr slot = request("/photo.jpg", {{"width", 280}, {"height", 0}, {"notificationKey", "slot"}});
    ImageRequestPtr thumbnail = request("/photo.jpg", {{"width", 50}, {"height", 40}});
    ImageCache::mainCache()->makeImageRequest(slot);
    ImageCache::mainCache()->makeImageRequest(thumbnail);
    // Decoding a photo this large takes longer, so the wait is longer than the usual one.
    ASSERT_TRUE(test::waitUntil([&] { return answeredCount() == 2; }, 20000));
    EXPECT_EQ(QImage(slot->assetSizedPath()).size(), QSize(560, 560)) << "280 points wide at scale 2";
    const QImage sized(thumbnail->assetSizedPath());
    // 50 by 40 points at scale 2. The slot's result above is square, so here the two given sides
    // decide the shape, not the proportions of the source.
    EXPECT_EQ(sized.size(), QSize(100, 80));
    const QColor middle = sized.pixelColor(50, 40);
    // JPEG changes colours slightly, hence a tolerance. A blank or failed picture of the right
    // size would not pass.
    EXPECT_NEAR(middle.blue(), test::pictureColour().blue(), 8) << "the photo itself";
    EXPECT_EQ(sourceRequests.load(), 1);
}

TEST_F(ImageCacheTest, TenSizesOfOneSourceShareOneDownload)
{
    // Sizes from 5 to 50 points are asked for in a row, without waiting, so later requests can
    // join a download already under way.
    for (int i = 1; i <= 10; ++i)
        ImageCache::mainCache()->makeImageRequest(request("/img/200x200.png", {{"width", i * 5}, {"height", i * 5}}));
    ASSERT_TRUE(test::waitUntil([&] { return answeredCount() == 10; }));
    EXPECT_EQ(sourceRequests.load(), 1);
    // The parked table is keyed by the source's address, and its entry must be gone once the
    // requests are answered.
    EXPECT_EQ(ImageCache::mainCache()->parkedCount(server.baseUrl() + "/img/200x200.png"), 0);
}

TEST_F(ImageCacheTest, ASourceFailingOnlineLeavesAMarkerAndLaterRequestsEndSilently)
{
    ImageRequestPtr first = request("/missing.png", {{"width", 10}, {"height", 10}});
    ImageCache::mainCache()->makeImageRequest(first);
    // The marker lies beside the place of the source file and belongs to the source, not to one
    // size.
    const QString marker = first->asset()->localPath() + ".nf";
    // The failure posts no notification here, as the count of 0 at the end shows, so the marker is
    // what the test can wait for.
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(marker); }));
    EXPECT_EQ(Paths::readFile(marker), "1");

    // Another size of the same source: it has no sized file of its own, yet the marker still keeps
    // it from being fetched.
    ImageCache::mainCache()->makeImageRequest(request("/missing.png", {{"width", 20}, {"height", 20}}));
    // A request that ends silently gives nothing to wait for, so a fixed time is allowed for an
    // unwanted fetch or answer to show up.
    test::runEventsFor(100);
    EXPECT_EQ(sourceRequests.load(), 1) << "the marker stops further downloads";
    EXPECT_EQ(answeredCount(), 0);
}

// Requests parked on a source download are answered however the download ends: without an image when the
// source fails, when the service is cancelled, or when its parked table is cleared. The download ends only
// once all three are parked: a source that fails first leaves its marker, and requests after that end unanswered.
class ImageCacheParked;
struct ParkedEnding {
    const char* name;
    const char* source;
    // Takes the fixture because one of the endings sets a flag in it; the forward declaration
    // above makes the type known here.
    void (*end)(ImageCacheParked&);
};

class ImageCacheParked : public ImageCacheTest, public ::testing::WithParamInterface<ParkedEnding> {
public:
    // Public because the table's lambdas are not members of the fixture and cannot reach the
    // protected `failNow`.
    void failTheSource() { failNow = true; }
};

TEST_P(ImageCacheParked, EveryParkedRequestIsAnswered)
{
    const ParkedEnding c = GetParam();
    // Both counters may be raised on other threads than the test's.
    std::atomic<int> calls{0};
    std::atomic<int> withImage{0};
    // Three different sizes, so the requests are distinct and share nothing but their source.
    for (int i = 1; i <= 3; ++i) {
        ImageRequestPtr r = request(c.source, {{"width", i * 10}, {"height", i * 10}});
        r->setImageLoadedBlock([&](const QImage& image) {
            ++calls;
            withImage += image.isNull() ? 0 : 1;
        });
        ImageCache::mainCache()->makeImageRequest(r);
    }
    // Once the one shared request has reached the server, the download is pending and the three
    // requests can be counted as parked.
    ASSERT_TRUE(test::waitUntil([&] { return sourceRequests == 1; }));
    EXPECT_EQ(ImageCache::mainCache()->parkedCount(server.baseUrl() + c.source), 3);
    c.end(*this);
    // Shorter than the ten seconds for which the server holds its reply, so the answers must come
    // from the ending and not from the source giving up by itself.
    ASSERT_TRUE(test::waitUntil([&] { return calls == 3; }, 8000)) << calls;
    EXPECT_EQ(withImage, 0);
    EXPECT_EQ(ImageCache::mainCache()->parkedCount(server.baseUrl() + c.source), 0);
    // The source download may still run (the table was only cleared): it ends without answering again.
    ImageCache::mainCache()->downloadQueue()->cancelAllOperations();
    test::runEventsFor(50);
    EXPECT_EQ(calls, 3) << "each request is answered once";
}

// The first two rows end the wait from the client's side while the server still holds its reply;
// the last lets the server answer 404.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageCacheParked,
    ::testing::Values(
        ParkedEnding{"queueCancelled", "/slow.png", [](ImageCacheParked&) { ImageCache::mainCache()->cancelAllOperations(); }},
        ParkedEnding{"cacheCleared", "/slow.png", [](ImageCacheParked&) { ImageCache::mainCache()->clearCache(); }},
        ParkedEnding{"sourceFailed", "/failing.png", [](ImageCacheParked& t) { t.failTheSource(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The ordering CI once met: the cancelled source download hands its parked requests to the resize queue, and
// the same cancel then drops them there before they run. They are answered all the same.
TEST_F(ImageCacheTest, ParkedRequestsHandedToTheResizeQueueAndCancelledThereAreAnswered)
{
    std::atomic<int> calls{0};
    for (int i = 1; i <= 3; ++i) {
        ImageRequestPtr r = request("/slow.png", {{"width", i * 10}, {"height", i * 10}});
        // An answer with an image would add 100, so a total of exactly 3 means three answers, none
        // of them with a picture.
        r->setImageLoadedBlock([&](const QImage& image) { calls += image.isNull() ? 1 : 100; });
        ImageCache::mainCache()->makeImageRequest(r);
    }
    ASSERT_TRUE(test::waitUntil([&] { return sourceRequests == 1; }));
    const QString source = server.baseUrl() + "/slow.png";
    // Suspended so that requests handed over stay in the resize queue instead of running before
    // they can be cancelled there.
    ImageCache::mainCache()->queue()->setSuspended(true);
    // Cancels the downloads alone; the resize queue must still be able to receive the parked
    // requests.
    ImageCache::mainCache()->downloadQueue()->cancelAllOperations();
    ASSERT_TRUE(test::waitUntil([&] { return ImageCache::mainCache()->queue()->operationCount() == 3; }, 8000))
        << "handed to the resize queue";
    // The requests have left the parked table, so clearing that table could no longer answer them.
    // The answers have to come from the cancelled resize operations.
    EXPECT_EQ(ImageCache::mainCache()->parkedCount(source), 0);
    ImageCache::mainCache()->cancelAllOperations();
    // Resumed after the cancel: the dropped operations can now leave the queue, but must not
    // resize anything.
    ImageCache::mainCache()->queue()->setSuspended(false);
    ASSERT_TRUE(test::waitUntil([&] { return calls == 3; }, 8000)) << calls;
    test::runEventsFor(50);
    EXPECT_EQ(calls, 3) << "each request once, without an image";
}

TEST_F(ImageCacheTest, AReplacedSourceIsResizedAgain)
{
    ImageRequestPtr r = request("/img/64x64.png", {{"width", 16}, {"height", 16}, {"notificationKey", ""}});
    std::atomic<int> calls{0};
    r->setImageLoadedBlock([&](const QImage&) { ++calls; });
    ImageCache::mainCache()->makeImageRequest(r);
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }));
    const QDateTime first = Paths::modificationDate(r->assetSizedPath());

    // A newer source: the sized file fails the age test and is made again.
    QImage bigger(128, 128, QImage::Format_RGB32);
    bigger.fill(Qt::blue);
    {
        // The sized file is dated ten seconds back, so the source written next is clearly newer,
        // however coarse the file system's times are. The file has to be open for its time to be
        // set.
        QFile sized(r->assetSizedPath());
        ASSERT_TRUE(sized.open(QIODevice::ReadWrite));
        ASSERT_TRUE(sized.setFileTime(first.addSecs(-10), QFileDevice::FileModificationTime));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    bigger.save(&buffer, "PNG");
    // Replaces the downloaded source on disk, without the server: red at 64 by 64 becomes blue at
    // 128 by 128.
    ASSERT_TRUE(Paths::writeFileAtomically(r->asset()->localPath(), png));
    ImageRequestPtr again = request("/img/64x64.png", {{"width", 16}, {"height", 16}, {"notificationKey", ""}, {"getUIImage", 1}});
    again->setGetUIImage(true);
    QImage result;
    again->setImageLoadedBlock([&](const QImage& image) {
        // Stored before the counter goes up, so the test sees a complete picture once it reads 2.
        result = image;
        ++calls;
    });
    ImageCache::mainCache()->makeImageRequest(again);
    ASSERT_TRUE(test::waitUntil([&] { return calls == 2; }));
    // Blue can come only from the replaced source; a stale sized file would still be red.
    EXPECT_EQ(result.pixelColor(5, 5), QColor(Qt::blue));
    // The new source was found on disk, so the resize needed no second download.
    EXPECT_EQ(sourceRequests.load(), 1);
}

} // namespace
